// JIX's NVRAM binding and score store against the stand-in host's own NVRAM
// object, handed out by a script site as the host's is; and the packed score
// form on its own.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "elements/nv_ram.h"
#include "elements/score_pack.h"
#include "elements/score_store.h"
#include "host_com_objects.h"
#include "win/com.h"

namespace {

// A script site that offers one NVRAM object under the host's item name.
class Site final : public IActiveScriptSite {
 public:
  explicit Site(IDispatch* nv) : nv_(nv) {}
  // The reference calls are stubs that always report 1: the site lives on the test's stack, so no
  // caller's Release can end its life.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetLCID(LCID*) override { return E_NOTIMPL; }
  // The name is checked before the mask, so a wrong name or a site built without an object gives
  // TYPE_E_ELEMENTNOTFOUND whatever was asked. The mask must equal SCRIPTINFO_IUNKNOWN exactly; a
  // request that adds type information gets E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** unk, ITypeInfo** ti) override {
    ++asked;
    if (!name || std::wstring(name) != L"FuturePinballnvRam" || !nv_) return TYPE_E_ELEMENTNOTFOUND;
    if (mask != SCRIPTINFO_IUNKNOWN || !unk) return E_INVALIDARG;
    if (ti) *ti = nullptr;
    // By COM's rules the returned pointer carries a reference of its own, which the caller has to
    // release.
    nv_->AddRef();
    *unk = nv_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }
  int asked = 0;

 private:
  // Borrowed without a reference, so the object must outlive the site. Null stands for a script
  // site that has no such item.
  IDispatch* nv_;
};

// The host's object, reached directly (not through CnvRAM).
class Host {
 public:
  Host() : nv_(host::NvRamObject::Make()) {}
  // Gives back the one reference held since Make. Tests declare the Host before the binding, so
  // the binding is destroyed first and lets go of the object while it still exists.
  ~Host() {
    if (nv_) nv_->Release();
  }
  IDispatch* dispatch() const { return nv_; }
  host::NvRamObject* object() const { return nv_; }

  // Works on a copy because GetIDsOfNames takes non-const strings. The id starts as DISPID_UNKNOWN
  // (-1), which is what a lookup that sets nothing returns.
  DISPID Id(const std::wstring& name) const {
    std::wstring n = name;
    LPOLESTR names[1] = {n.data()};
    DISPID id = DISPID_UNKNOWN;
    nv_->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    return id;
  }
  // Index 0 means a plain variable: the argument count becomes 0 and the index is not passed. The
  // result of Invoke is dropped here, so a failed read shows up through the type checks in Int and
  // Text.
  com::Variant Get(const std::wstring& name, int index = 0) const {
    VARIANT i;
    VariantInit(&i);
    i.vt = VT_I4;
    i.lVal = index;
    DISPPARAMS dp{&i, nullptr, UINT(index ? 1 : 0), 0};
    com::Variant r;
    nv_->Invoke(Id(name), IID_NULL, 0, DISPATCH_PROPERTYGET, &dp, &r, nullptr, nullptr);
    return r;
  }
  // A value that is not VT_I4 comes back as -12345, a number no test stores, so a wrong type fails
  // the comparison and cannot pass as 0.
  int32_t Int(const std::wstring& name, int index = 0) const {
    const com::Variant v = Get(name, index);
    return v.vt == VT_I4 ? v.lVal : -12345;
  }
  std::wstring Text(const std::wstring& name) const {
    const com::Variant v = Get(name);
    return v.vt == VT_BSTR ? com::ToString(v.bstrVal) : L"<not text>";
  }
  // COM expects arguments last to first, so the value sits at position 0 and the index behind it.
  // A property put must also name its value argument DISPID_PROPERTYPUT. With index 0 the count is
  // 1 and the second slot is ignored.
  void Put(const std::wstring& name, const VARIANT& value, int index = 0) const {
    VARIANT args[2];
    args[0] = value;
    VariantInit(&args[1]);
    args[1].vt = VT_I4;
    args[1].lVal = index;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS dp{args, &named, UINT(index ? 2 : 1), 1};
    // ASSERT_EQ leaves only this helper on failure; the calling test is marked failed but runs on.
    ASSERT_EQ(nv_->Invoke(Id(name), IID_NULL, 0, DISPATCH_PROPERTYPUT, &dp, nullptr, nullptr, nullptr), S_OK)
        << std::string(name.begin(), name.end());
  }
  void PutInt(const std::wstring& name, int32_t v, int index = 0) const { Put(name, com::Variant(v), index); }
  // The length is passed explicitly, so the text is copied by count and not up to its first zero
  // character.
  void PutText(const std::wstring& name, const std::wstring& text) const {
    com::Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
    Put(name, v);
  }

 private:
  host::NvRamObject* nv_;
};

// The host's object bound to a binding and a store of its own.
struct Rig {
  // Declaration order matters here. The site needs the host's object, and the store and the
  // binding point at each other: the store is given the address of nv before nv is constructed,
  // which holds only while ScoreStore's constructor just keeps the pointer. Destruction runs
  // backwards, so nv goes before the site and the host.
  Host host;
  Site site{host.dispatch()};
  ScoreStore store{&nv};
  CnvRAM nv{&store};
  Rig() { nv.BindFromSite(&site); }
  // A new process: a fresh store and binding over the same host values.
  void Restart() {
    // Unbinding comes first, while the old store is still in place to be told. The new store is
    // assigned into the same object, so the pointer held by nv stays valid. Host values are
    // untouched, which is how a test sees what a second run would find.
    nv.Reset();
    store = ScoreStore(&nv);
    nv.BindFromSite(&site);
  }
};

// ---- the binding ----

TEST(NvRam, UnboundDoesNothingAndSaysSo) {
  Host host;
  CnvRAM nv(nullptr);
  // -1 is the "not found" answer of FindIndex; the ids 1, 5 and 9 below are arbitrary, since
  // without an object no id can be valid.
  EXPECT_EQ(nv.FindIndex("nvScore"), -1);
  int out = 77;
  std::string text = "kept";
  EXPECT_EQ(nv.GetInt(&out, 1), E_UNEXPECTED);
  EXPECT_EQ(nv.GetStr(&text, 5), E_UNEXPECTED);
  EXPECT_EQ(nv.SetIntAt(9, 1, 1), E_UNEXPECTED);
  // A failed read must leave the caller's variable as it was, so the outputs start with
  // recognisable values and not with 0 or an empty string.
  EXPECT_EQ(out, 77);
  EXPECT_EQ(text, "kept");
  // No site: the binding stays empty.
  nv.BindFromSite(nullptr);
  EXPECT_FALSE(nv.bound());
  // A site without the item: still empty.
  Site empty(nullptr);
  nv.BindFromSite(&empty);
  EXPECT_FALSE(nv.bound());
  EXPECT_EQ(host.Int(L"nvScore", 1), 0);
}

// One text as the host stores it, in wide characters, and the bytes GetStr should return for it.
struct TextCase {
  const char* name;
  std::wstring host;
  std::string read;
};

// The cut happens on reading: the host is given the full text directly, and the binding shortens
// it. The limits seen here are 3 for the names, 16 for the title, 8 for the text and 32 for nvS14;
// "AB" is below its limit and comes back whole.
TEST(NvRam, TextsAreCutToTheirVariablesLengthAndKeepLowBytes) {
  Host host;
  Site site(host.dispatch());
  CnvRAM nv(nullptr);
  nv.BindFromSite(&site);
  ASSERT_TRUE(nv.bound());
  const std::vector<TextCase> cases = {
      {"nvHighScoreName", L"ABCDE", "ABC"},
      {"nvHighScore4Name", L"WXYZ", "WXY"},
      {"nvSpecialHighScoreName", L"AB", "AB"},
      {"nvSpecialHighScoreTitle", L"0123456789abcdefghij", "0123456789abcdef"},
      {"nvSpecialHighScoreText", L"0123456789", "01234567"},
      {"nvS14", std::wstring(40, L'x'), std::string(32, 'x')},
      {"nvMyTableText", L"\x0141\x00E9z", "A\xE9z"},  // characters above 255 keep their low byte
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Widens the name character by character, which is enough because the names are plain ASCII.
    host.PutText(std::wstring(c.name, c.name + std::strlen(c.name)), c.host);
    const DISPID id = nv.FindIndex(c.name);
    ASSERT_NE(id, -1);
    std::string out;
    EXPECT_EQ(nv.GetStr(&out, id), S_OK);
    EXPECT_EQ(out, c.read);
  }
}

// Each write through the binding is checked on the host's object directly, so a mistake made the
// same way in reading and writing cannot cancel itself out.
TEST(NvRam, IntegersPlainAndIndexedWithTheHostsArgumentOrder) {
  Host host;
  Site site(host.dispatch());
  CnvRAM nv(nullptr);
  nv.BindFromSite(&site);
  const DISPID score = nv.FindIndex("nvScore");
  const DISPID special = nv.FindIndex("nvSpecialHighScore");
  ASSERT_NE(score, -1);
  ASSERT_NE(special, -1);
  // Value first, index second: value 3 at index 2, not value 2 at index 3.
  EXPECT_EQ(nv.SetIntAt(3, score, 2), S_OK);
  EXPECT_EQ(host.Int(L"nvScore", 2), 3);
  EXPECT_EQ(host.Int(L"nvScore", 3), 0);
  EXPECT_EQ(nv.SetInt(-42, special), S_OK);
  EXPECT_EQ(host.Int(L"nvSpecialHighScore"), -42);
  int out = 0;
  EXPECT_EQ(nv.GetIntAt(&out, score, 2), S_OK);
  EXPECT_EQ(out, 3);
  EXPECT_EQ(nv.GetInt(&out, special), S_OK);
  EXPECT_EQ(out, -42);
  // Strings by index reach a plain variable's only value.
  const DISPID mine = nv.FindIndex("nvMine");
  ASSERT_NE(mine, -1);
  EXPECT_EQ(nv.SetStrAt("abc", mine, 1), S_OK);
  std::string text;
  EXPECT_EQ(nv.GetStrAt(&text, mine, 1), S_OK);
  EXPECT_EQ(text, "abc");
  // Bytes widen one to one, 0xE9 to U+00E9, the reverse of the low-byte rule for reading. The text
  // is not treated as UTF-8.
  EXPECT_EQ(nv.SetStr("\xE9t\xE9", mine), S_OK);
  EXPECT_EQ(host.Text(L"nvMine"), L"\x00E9t\x00E9");
}

// Every failure must return an error and leave the output alone; out and text are therefore
// checked once, after all the failing reads that use them.
TEST(NvRam, FailedReadsAndWritesAreReported) {
  Host host;
  Site site(host.dispatch());
  CnvRAM nv(nullptr);
  nv.BindFromSite(&site);
  const DISPID score = nv.FindIndex("nvScore");
  const DISPID name = nv.FindIndex("nvHighScoreName");
  host.PutText(L"nvHighScoreName", L"ZED");
  host.PutInt(L"nvScore", 5, 1);
  int out = 99;
  std::string text = "kept";
  // Out of the host's range: refused by the host, and said so.
  EXPECT_TRUE(FAILED(nv.GetIntAt(&out, score, 5)));
  EXPECT_TRUE(FAILED(nv.SetIntAt(1, score, 5)));
  // Cut to 16 bits, 0x12345 would become 0x2345 and address another element, so the binding has to
  // refuse it before the host is asked.
  EXPECT_EQ(nv.GetIntAt(&out, score, 0x12345), E_INVALIDARG);  // no 16-bit index
  // A string where an integer is asked for, and the other way round.
  EXPECT_EQ(nv.GetInt(&out, name), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(nv.GetStrAt(&text, score, 1), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(out, 99);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(nv.FindIndex("NoSuchThing"), -1);
  // Here the binding is bound, yet -1 still fails: a caller may pass on the result of a failed
  // FindIndex without checking it first.
  EXPECT_EQ(nv.GetInt(&out, -1), E_UNEXPECTED);
}

TEST(NvRam, ResetUnbindsAndAsksTheScoresToReload) {
  Rig r;
  ASSERT_NE(r.nv.FindIndex("nvScore"), -1);
  // Load clears the pending flag because the binding is bound. Reset then has to set it again
  // through the store pointer that nv was given, or the next table would show the previous table's
  // scores.
  r.store.Load();
  EXPECT_FALSE(r.store.reload_pending());
  r.nv.Reset();
  EXPECT_TRUE(r.store.reload_pending());
  for (const char* n : {"nvScore", "nvS14", "nvHighScoreName", "nvAnything"}) EXPECT_EQ(r.nv.FindIndex(n), -1) << n;
  int out = 5;
  EXPECT_EQ(r.nv.GetInt(&out, 1), E_UNEXPECTED);
  EXPECT_EQ(out, 5);
  // The next announcement binds again.
  r.nv.BindFromSite(&r.site);
  EXPECT_NE(r.nv.FindIndex("nvScore"), -1);
}

// A host object numbering its variables its own way: each name's DISPID is
// its position in `names` plus `base`; every variable holds `value`.
class NumberedNv final : public IDispatch {
 public:
  NumberedNv(std::vector<std::wstring> names, std::wstring value) : names_(std::move(names)), value_(std::move(value)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IDispatch && riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  // Counts without ever deleting, since the object lives on the stack. The public count lets the
  // test check that each reference taken was returned.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Ids start at 10 in the order of the list, so the same name gets another number when the list
  // is reordered.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == names[0]) return ids[0] = DISPID(i + 10), S_OK;
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  // The id is ignored and the same long text is returned for every variable. Any difference in
  // length seen by the test must therefore come from the binding. Calls without a result pointer
  // succeed and store nothing.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* r, EXCEPINFO*, UINT*) override {
    if (!r) return S_OK;
    r->vt = VT_BSTR;
    r->bstrVal = SysAllocStringLen(value_.data(), UINT(value_.size()));
    return S_OK;
  }
  ULONG refs = 1;

 private:
  std::vector<std::wstring> names_;
  std::wstring value_;
};

// In the first object nvHighScoreName is 10 and nvGreeting 11; in the second they are swapped. If
// the binding kept lengths by number across a Reset, the greeting would be cut to 3 and the name
// to 32. A name without a length of its own gets 32.
TEST(NvRam, LengthsFollowTheBoundObjectsNumbering) {
  const std::wstring long_text(40, L'q');
  NumberedNv first({L"nvHighScoreName", L"nvGreeting"}, long_text);
  NumberedNv second({L"nvGreeting", L"nvHighScoreName"}, long_text);
  Site first_site(&first), second_site(&second);
  CnvRAM nv(nullptr);

  nv.BindFromSite(&first_site);
  std::string out;
  ASSERT_EQ(nv.GetStr(&out, nv.FindIndex("nvHighScoreName")), S_OK);
  EXPECT_EQ(out.size(), 3u);
  ASSERT_EQ(nv.GetStr(&out, nv.FindIndex("nvGreeting")), S_OK);
  EXPECT_EQ(out.size(), 32u);

  // Another table's object gives the names the other's numbers.
  nv.Reset();
  nv.BindFromSite(&second_site);
  ASSERT_EQ(nv.GetStr(&out, nv.FindIndex("nvGreeting")), S_OK);
  EXPECT_EQ(out.size(), 32u);
  ASSERT_EQ(nv.GetStr(&out, nv.FindIndex("nvHighScoreName")), S_OK);
  EXPECT_EQ(out.size(), 3u);
  nv.Reset();
  // Back at the initial 1: both the site's reference and any the binding took itself have been
  // released, for each object.
  EXPECT_EQ(first.refs, 1u);
  EXPECT_EQ(second.refs, 1u);
}

// ---- the packed form ----

TEST(ScorePack, ElevenValuesRoundTripAtEveryPosition) {
  // The largest value that fits in 50 bits, 1125899906842623. Next to small neighbours it shows
  // whether bits spill into the next value.
  const int64_t big = (int64_t(1) << 50) - 1;
  const std::vector<std::array<int64_t, 11>> tables = {
      {0, 1, 2147483647, 2147483648LL, big, 5, 6, 7, 8, 9, 10},
      {big, big, big, big, big, big, big, big, big, big, big},
      {1, 2, 3, 4, 5, 2147483648LL, big, 2147483647, 0, 1, big},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {922337203685477, 1, 922337203685477, 3, 4, 922337203685477, 6, 7, 8, 9, 922337203685477},
  };
  for (const auto& values : tables) {
    const std::string text = scorepack::Pack(values);
    // Eleven values of 50 bits are 550 bits, rounded up to 69 bytes; Base64 turns those into 92
    // characters, and the leading '@' makes 93. That divides into three strings of 31, each below
    // the 32 characters the binding returns.
    ASSERT_EQ(text.size(), 93u);
    EXPECT_EQ(text[0], '@');
    std::array<uint64_t, 11> back{};
    ASSERT_TRUE(scorepack::Unpack(text, &back)) << text;
    for (int k = 0; k < 11; ++k) EXPECT_EQ(back[k], uint64_t(values[k])) << "value " << k + 1 << " of " << text;
  }
  // Negative values are packed as 0.
  std::array<int64_t, 11> negative{};
  // A single positive value among the negatives shows that a negative one becomes 0 by itself and
  // does not disturb its neighbours.
  negative.fill(-7);
  negative[3] = 12;
  std::array<uint64_t, 11> back{};
  ASSERT_TRUE(scorepack::Unpack(scorepack::Pack(negative), &back));
  for (int k = 0; k < 11; ++k) EXPECT_EQ(back[k], k == 3 ? 12u : 0u) << k;
}

TEST(ScorePack, TheBitStreamIsLittleEndianFiftyBitsAValue) {
  // Value 1 at position k sets bit 50k: the sixth value (bit 250) is bit 58 of
  // byte-word 3, that is bit 2 of byte 31.
  std::array<int64_t, 11> values{};
  values[5] = 1;
  const std::string text = scorepack::Pack(values);
  std::vector<uint8_t> bytes;
  // The leading '@' marks the form and is no part of the Base64 text, so it is removed before
  // decoding.
  ASSERT_TRUE(scorepack::Base64Decode(std::string_view(text).substr(1), &bytes));
  ASSERT_EQ(bytes.size(), 69u);
  for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], i == 31 ? 4 : 0) << i;
}

TEST(ScorePack, Base64MatchesTheStandardAlphabet) {
  const std::string raw = "Many hands make light work.";
  const std::string encoded = scorepack::Base64Encode(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
  EXPECT_EQ(encoded, "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu");
  // The 16 bits split into 62, 63 and 60 (the last four bits filled up with zeros), which are '+',
  // '/' and '8'. No '=' padding is written.
  const uint8_t two[] = {0xFB, 0xFF};
  EXPECT_EQ(scorepack::Base64Encode(two, 2), "+/8");
  std::vector<uint8_t> back;
  ASSERT_TRUE(scorepack::Base64Decode("+/8", &back));
  EXPECT_EQ(back, std::vector<uint8_t>(two, two + 2));
}

TEST(ScorePack, TextOutsideTheAlphabetIsRefused) {
  std::array<int64_t, 11> values{};
  values[0] = 5000000000;
  const std::string good = scorepack::Pack(values);
  std::array<uint64_t, 11> back{};
  // Unpack must not touch its output when it refuses a text. The 42s are checked after all the
  // refused calls.
  back.fill(42);
  for (const char bad : {'=', '-', '_', ' ', '\0', '\x80', '*'}) {
    std::string text = good;
    text[40] = bad;
    EXPECT_FALSE(scorepack::Unpack(text, &back)) << int(bad);
  }
  // The length has to be exactly 93 and the first character '@'; one character less or another
  // mark is refused although the rest is good.
  EXPECT_FALSE(scorepack::Unpack(good.substr(0, 92), &back));
  EXPECT_FALSE(scorepack::Unpack("#" + good.substr(1), &back));
  for (uint64_t v : back) EXPECT_EQ(v, 42u);
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(scorepack::Base64Decode("AAAAA", &bytes));  // no encoding is five characters long
}

// Ten values of nine digits after "HS_" also make 93 characters. Each digit carries 6 bits, so a
// value has up to 54 bits. Both '/' and '_' count as 63 here, and '-' as 62, unlike the newer
// form, which refuses '-' and '_'.
TEST(ScorePack, OlderFormDigitsLeastSignificantFirst) {
  std::string text = "HS_";
  text += "BAAAAAAAA";            // 1
  text += "AB-AAAAAA";            // 64 + 62 * 4096
  text += "_////////";            // 63 + 63 * 64 + ... = 64^9 - 1
  for (int i = 3; i < 10; ++i) text += "AAAAAAAAA";
  std::array<uint64_t, 10> v{};
  ASSERT_TRUE(scorepack::UnpackOld(text, &v));
  EXPECT_EQ(v[0], 1u);
  EXPECT_EQ(v[1], 64u + 62u * 4096u);
  EXPECT_EQ(v[2], (uint64_t(1) << 54) - 1);
  EXPECT_EQ(v[3], 0u);
  std::string bad = text;
  bad[20] = '=';
  EXPECT_FALSE(scorepack::UnpackOld(bad, &v));
  EXPECT_FALSE(scorepack::UnpackOld("HT_" + text.substr(3), &v));
}

// ---- the store against the host's object ----

TEST(ScoreStoreHost, ScoresAboveTheHostsRangeStayWhileTheHostHoldsItsCopy) {
  Rig r;
  r.store.SetScore(1, 3000000000);
  EXPECT_EQ(r.host.Int(L"nvScore", 1), 2147483647);
  EXPECT_EQ(r.store.GetScore(1), 3000000000);
  // A new game: the host's reset wins, and the store keeps 0.
  r.host.PutInt(L"nvScore", 0, 1);
  EXPECT_EQ(r.store.GetScore(1), 0);
  // The store took over the 0 at the last read. Raising the host's value again does not bring
  // 3000000000 back, and a saturated host value is not taken as a score.
  r.host.PutInt(L"nvScore", 2147483647, 1);
  EXPECT_EQ(r.store.GetScore(1), 0);
  // Negative scores go to the host as their low 32 bits.
  r.store.SetScore(2, -5);
  EXPECT_EQ(r.host.Int(L"nvScore", 2), -5);
  // -4294967305 is -2^32 - 9, so its low 32 bits are -9.
  r.store.SetScore(3, -4294967296LL - 9);
  EXPECT_EQ(r.host.Int(L"nvScore", 3), -9);
  // Another index: nothing.
  r.store.SetScore(5, 9);
  EXPECT_EQ(r.store.GetScore(5), 0);
  EXPECT_EQ(r.store.GetScore(0), 0);
}

struct ThresholdCase {
  int32_t host;
  int64_t expected;
};

// The limit lies at 2147483637, ten below the 32-bit maximum: that value still counts as a
// saturated copy, while 2147483636 is a real score and wins. The margin is needed because
// saturated high scores are written as low as 2147483638, for the tenth place.
TEST(ScoreStoreHost, OnlyAnUnsaturatedLowerHostValueWins) {
  for (const ThresholdCase c : {ThresholdCase{2147483647, 6000000000}, ThresholdCase{2147483637, 6000000000},
                                ThresholdCase{2147483636, 2147483636}, ThresholdCase{100, 100},
                                ThresholdCase{-3, -3}}) {
    SCOPED_TRACE(c.host);
    Rig r;
    r.store.SetSpecialScore(2, false, 6000000000);
    r.host.PutInt(L"nvSpecialScore", c.host, 2);
    EXPECT_EQ(r.store.GetSpecialScore(2), c.expected);
    r.store.SetSpecialHighScore(6000000000);
    r.host.PutInt(L"nvSpecialHighScore", c.host);
    EXPECT_EQ(r.store.GetSpecialHighScore(), c.expected);
  }
}

// Equal copies would lose the ranking on the host, so place i is capped at 2147483647 - (i - 1):
// place 1 gets the maximum and place 10 gets 2147483638. A value below its cap, such as
// 2147483600, is passed on unchanged.
TEST(ScoreStoreHost, SaturatedHighScoresKeepTheirOrderOnTheHost) {
  Rig r;
  for (int i = 1; i <= 10; ++i) r.store.SetHighScore(i, false, 5000000000 - i);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(r.host.Int(L"nvHighScore", i), 2147483647 - (i - 1)) << i;
  r.store.SetHighScore(10, false, 2147483600);
  EXPECT_EQ(r.host.Int(L"nvHighScore", 10), 2147483600);
  r.store.SetHighScore(11, true, 7);  // no such high score
  EXPECT_EQ(r.store.GetHighScore(11), 0);
}

TEST(ScoreStoreHost, PackedOnlyWhenAValueLeavesTheHostsRange) {
  Rig r;
  // 2147483647 is the last value the host can hold itself, so the strings must stay empty even
  // with the flag set to true.
  r.store.SetHighScore(1, true, 2147483647);
  r.store.SetSpecialScore(1, true, 2147483647);
  EXPECT_EQ(r.host.Text(L"nvS14"), L"");
  r.store.SetHighScore(10, true, 5000000000);
  EXPECT_EQ(r.host.Int(L"nvHighScore", 10), 2147483638);
  const std::wstring s14 = r.host.Text(L"nvS14");
  ASSERT_EQ(s14.size(), 31u);
  EXPECT_EQ(s14[0], L'@');
  EXPECT_EQ(r.host.Text(L"nvS15").size(), 31u);
  EXPECT_EQ(r.host.Text(L"nvS16").size(), 31u);
}

struct StoreRoundTrip {
  int64_t set;
  int64_t back;
};

// The high scores are set with false and only the last write passes true; that one write has to
// pack all of them. Ten high scores and special score 1 make up the eleven packed values.
TEST(ScoreStoreHost, HighScoresComeBackFromThePackedStrings) {
  const int64_t big = (int64_t(1) << 50) - 1;
  const std::vector<StoreRoundTrip> cases = {
      {1, 1},
      {2147483647, 2147483647},
      {2147483648LL, 2147483648LL},
      {big, 922337203685477},  // above the store's limit: clamped
      {1000000000000000LL, 922337203685477},
      {6000000000, 6000000000},
      {8000000001, 8000000001},
      {2147483649LL, 2147483649LL},
      {-20, -20},  // packed as 0, so the host's copy (its low 32 bits) comes back
      {3, 3},
  };
  Rig r;
  for (std::size_t i = 0; i < cases.size(); ++i) r.store.SetHighScore(int(i) + 1, false, cases[i].set);
  r.store.SetSpecialScore(1, true, 7000000000);
  r.Restart();
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(r.store.GetHighScore(int(i) + 1), cases[i].back) << "high score " << i + 1;
  EXPECT_EQ(r.store.GetSpecialScore(1), 7000000000);
  // Restored values went to the host again as saturated copies.
  EXPECT_EQ(r.host.Int(L"nvHighScore", 6), 2147483642);
}

TEST(ScoreStoreHost, HostValuesFillWhatThePackedFormDoesNotBeat) {
  Rig r;
  r.store.SetHighScore(1, false, 9000000000);
  r.store.SetHighScore(2, true, 0);
  r.Restart();
  // The host's table was edited since: 2 now holds more, 1 holds its copy.
  r.host.PutInt(L"nvHighScore", 4000, 2);
  EXPECT_EQ(r.store.GetHighScore(1), 9000000000);
  EXPECT_EQ(r.store.GetHighScore(2), 4000);  // a packed 0 gives way to the host
  EXPECT_EQ(r.store.GetHighScore(3), 0);
}

TEST(ScoreStoreHost, OlderFormAndPlainHostValues) {
  Rig r;
  // "HS_" text: high score 1 is 1, high score 2 is 64^5 (above the host's range).
  std::string text = "HS_BAAAAAAAA" + std::string("AAAAABAAA");
  for (int i = 2; i < 10; ++i) text += "AAAAAAAAA";
  // The 93 characters are laid out as the store expects them: 31 in each of the three strings,
  // joined in the order nvS14, nvS15, nvS16.
  r.host.PutText(L"nvS14", std::wstring(text.begin(), text.begin() + 31));
  r.host.PutText(L"nvS15", std::wstring(text.begin() + 31, text.begin() + 62));
  r.host.PutText(L"nvS16", std::wstring(text.begin() + 62, text.end()));
  r.host.PutInt(L"nvHighScore", 55, 3);
  r.Restart();
  EXPECT_EQ(r.store.GetHighScore(1), 1);
  EXPECT_EQ(r.store.GetHighScore(2), int64_t(1) << 30);
  EXPECT_EQ(r.store.GetHighScore(3), 55);  // 0 in the text: the host's value
  EXPECT_EQ(r.host.Int(L"nvHighScore", 1), 0);  // the older form does not write the host

  // Damaged packed text: the host's integers.
  Rig d;
  d.store.SetHighScore(1, true, 5000000000);
  std::wstring s15 = d.host.Text(L"nvS15");
  ASSERT_EQ(s15.size(), 31u);
  // One bad character in the middle string makes the whole joined text unreadable. No part of it
  // is used, so high score 1 falls back to the host's saturated copy and not to 5000000000.
  s15[4] = L'!';
  d.host.PutText(L"nvS15", s15);
  d.Restart();
  EXPECT_EQ(d.store.GetHighScore(1), 2147483647);
}

TEST(ScoreStoreHost, LoadWaitsForTheBindingAndReadsOncePerScript) {
  Host host;
  Site site(host.dispatch());
  // Store and binding need each other's address. The store is first built without a binding and
  // then replaced in place, so the pointer nv already holds stays good.
  ScoreStore store(nullptr);
  CnvRAM nv(&store);
  store = ScoreStore(&nv);
  host.PutInt(L"nvHighScore", 700, 4);
  // Asked before the host announced its object: nothing read yet, and the
  // flag stays for the bind.
  EXPECT_EQ(store.GetHighScore(4), 0);
  EXPECT_TRUE(store.reload_pending());
  nv.BindFromSite(&site);
  EXPECT_EQ(store.GetHighScore(4), 700);
  host.PutInt(L"nvHighScore", 800, 4);
  // After a load the store answers from its own copy, so a later change on the host, even to a
  // higher value, stays unseen until Reset asks for a reload.
  EXPECT_EQ(store.GetHighScore(4), 700);  // read once
  // A new script parse: read again.
  nv.Reset();
  nv.BindFromSite(&site);
  EXPECT_EQ(store.GetHighScore(4), 800);
}

// Clamp bounds both signs by the same amount. HostCopy limits to the 32-bit maximum, and
// HostHighCopy lowers that cap by one for each place after the first, so 2147483647 in second
// place becomes 2147483646 while 100 in tenth place stays 100.
TEST(ScoreStore, ClampAndHostCopies) {
  EXPECT_EQ(ScoreStore::Clamp(1000000000000000LL), 922337203685477);
  EXPECT_EQ(ScoreStore::Clamp(INT64_MIN), -922337203685477);
  EXPECT_EQ(ScoreStore::HostCopy(3000000000), 2147483647);
  EXPECT_EQ(ScoreStore::HostCopy(-1), -1);
  EXPECT_EQ(ScoreStore::HostCopy(2147483647), 2147483647);
  EXPECT_EQ(ScoreStore::HostHighCopy(1, 2147483647), 2147483647);
  EXPECT_EQ(ScoreStore::HostHighCopy(2, 2147483647), 2147483646);
  EXPECT_EQ(ScoreStore::HostHighCopy(10, 100), 100);
}

}  // namespace
