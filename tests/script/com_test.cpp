// COM and automation in libwin: BSTR, VARIANT and conversions, type
// descriptions with DispInvoke, connection points, creation by class.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "detours.h"
#include "stack_thread.h"
#include "win/activscp.h"
#include "win/com.h"

namespace {

using com::Variant;

// ---------------------------------------------------------------- BSTR

TEST(Bstr, LengthPrefixAndEmbeddedNul) {
  BSTR s = SysAllocString(L"pinball");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 7u);
  EXPECT_EQ(SysStringByteLen(s), 7u * sizeof(OLECHAR));
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);  // the length sits right before the text
  EXPECT_EQ(prefix, 7u * sizeof(OLECHAR));
  EXPECT_EQ(s[7], L'\0');
  SysFreeString(s);

  const wchar_t withNul[] = {L'a', 0, L'b'};
  BSTR t = SysAllocStringLen(withNul, 3);
  EXPECT_EQ(SysStringLen(t), 3u);
  EXPECT_EQ(t[2], L'b');
  EXPECT_TRUE(SysReAllocString(&t, L"xy"));
  EXPECT_EQ(com::ToString(t), L"xy");
  SysFreeString(t);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  BSTR blank = SysAllocStringLen(nullptr, 4);  // zero-filled
  EXPECT_EQ(SysStringLen(blank), 4u);
  EXPECT_EQ(blank[0], L'\0');
  SysFreeString(blank);
}

// ---------------------------------------------------------------- a counted object

// A dispatch object with a default value, counting its references.
class Counted : public com::DispatchObject {
 public:
  static ITypeInfo* Type() {
    com::TypeInfoBuilder b(GUID{0x11111111, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, L"Counted");
    b.PropertyGet(L"Value", DISPID_VALUE, VT_I4, [](com::Call& c) {
      c.result->vt = VT_I4;
      c.result->lVal = 77;
      return S_OK;
    });
    return b.Build();
  }
  explicit Counted(ITypeInfo* ti) : DispatchObject(ti) {}
  ULONG Refs() {
    AddRef();
    return Release();
  }
};

TEST(VariantTest, CopyAndClearOwnWhatTheyHold) {
  Variant a(L"text");
  Variant b;
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_NE(b.bstrVal, a.bstrVal);  // deep copy
  EXPECT_EQ(com::ToString(b.bstrVal), L"text");

  ITypeInfo* ti = Counted::Type();
  auto* obj = new Counted(ti);
  ti->Release();
  EXPECT_EQ(obj->Refs(), 1u);
  {
    Variant d(static_cast<IDispatch*>(obj));
    EXPECT_EQ(obj->Refs(), 2u);
    Variant e(d);
    EXPECT_EQ(obj->Refs(), 3u);
    ASSERT_EQ(VariantClear(&e), S_OK);
    EXPECT_EQ(e.vt, VT_EMPTY);
    EXPECT_EQ(obj->Refs(), 2u);
  }
  EXPECT_EQ(obj->Refs(), 1u);
  obj->Release();

  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 0x0FF0;
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
}

using testsupport::OnStackOf;

// An object that notes its number when its last reference goes.
class Noted final : public IUnknown {
 public:
  Noted(int id, std::vector<int>* log) : id_(id), log_(log) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) {
      log_->push_back(id_);
      delete this;
    }
    return n;
  }
  ULONG refs() const { return refs_; }

 private:
  int id_;
  std::vector<int>* log_;
  ULONG refs_ = 1;
};

// Arrays nested directly in arrays, 100,000 deep: level k holds its object
// before the next level when k is even, after it when k is odd; the innermost
// holds a string. A copy and both releases run on a small stack, which calls
// nested as deep as the arrays would overrun; the copy is whole and separate,
// a copy that meets a bad array on the way leaves nothing behind, and the
// release frees every cell in the order nested releases would.
TEST(VariantTest, DeeplyNestedArraysAreCopiedAndFreedWithoutRecursion) {
  constexpr int kLevels = 100000;
  std::vector<int> log;
  std::vector<Noted*> objects(kLevels);
  // Built innermost first, each level wrapping the one built before it.
  Variant top;
  top.vt = VT_ARRAY | VT_VARIANT;
  top.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  ASSERT_NE(top.parray, nullptr);
  VARIANT* leaf = static_cast<VARIANT*>(top.parray->pvData);
  leaf->vt = VT_BSTR;
  leaf->bstrVal = SysAllocString(L"innermost");
  SAFEARRAY* innermost = top.parray;
  for (int k = kLevels - 1; k >= 0; --k) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    ASSERT_NE(a, nullptr);
    VARIANT* cells = static_cast<VARIANT*>(a->pvData);
    VARIANT& obj = cells[k % 2 ? 1 : 0];
    VARIANT& next = cells[k % 2 ? 0 : 1];
    objects[size_t(k)] = new Noted(k, &log);
    obj.vt = VT_UNKNOWN;
    obj.punkVal = objects[size_t(k)];
    next = top;  // moved: the new level owns it
    top.parray = a;
  }
  // Level k's cells: {the object, the next level} or the other way round.
  auto walk = [&](const VARIANT& v, const std::function<void(int, const VARIANT*)>& level) {
    const VARIANT* at = &v;
    for (int k = 0; k < kLevels; ++k) {
      ASSERT_EQ(at->vt, VT_ARRAY | VT_VARIANT);
      ASSERT_EQ(at->parray->rgsabound[0].cElements, 2u);
      const VARIANT* cells = static_cast<const VARIANT*>(at->parray->pvData);
      level(k, cells);
      at = &cells[k % 2 ? 0 : 1];
    }
    ASSERT_EQ(at->vt, VT_ARRAY | VT_VARIANT);
    ASSERT_EQ(at->parray->rgsabound[0].cElements, 1u);
    const VARIANT* cells = static_cast<const VARIANT*>(at->parray->pvData);
    level(kLevels, cells);
  };
  auto refsAre = [&](ULONG n) {
    for (Noted* o : objects)
      if (o->refs() != n) return false;
    return true;
  };

  OnStackOf(256 << 10, [&] {
    // A bad array innermost: the copy fails and what it made so far goes.
    innermost->fFeatures &= USHORT(~FADF_VARIANT);
    Variant failed;
    EXPECT_EQ(VariantCopy(&failed, &top), E_INVALIDARG);
    EXPECT_EQ(failed.vt, VT_EMPTY);
    EXPECT_TRUE(refsAre(1));
    innermost->fFeatures |= FADF_VARIANT;

    Variant copy;
    ASSERT_EQ(VariantCopy(&copy, &top), S_OK);
    EXPECT_TRUE(refsAre(2));
    std::vector<const VARIANT*> original;
    original.reserve(kLevels + 1);
    walk(top, [&](int, const VARIANT* cells) { original.push_back(cells); });
    walk(copy, [&](int k, const VARIANT* cells) {
      ASSERT_NE(cells, original[size_t(k)]);  // cells of its own
      if (k == kLevels) {
        ASSERT_EQ(cells[0].vt, VT_BSTR);
        ASSERT_NE(cells[0].bstrVal, original[size_t(k)][0].bstrVal);
        ASSERT_EQ(com::ToString(cells[0].bstrVal), L"innermost");
        return;
      }
      const VARIANT& obj = cells[k % 2 ? 1 : 0];
      ASSERT_EQ(obj.vt, VT_UNKNOWN);
      ASSERT_EQ(obj.punkVal, objects[size_t(k)]);
    });

    ASSERT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);
    EXPECT_TRUE(refsAre(1));
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(VariantClear(&top), S_OK);
    EXPECT_EQ(top.vt, VT_EMPTY);
  });
  // Even levels on the way in, odd ones on the way back out.
  std::vector<int> order;
  for (int k = 0; k < kLevels; k += 2) order.push_back(k);
  for (int k = kLevels - 1; k >= 0; k -= 2) order.push_back(k);
  EXPECT_EQ(log, order);
}

struct ChangeCase {
  const char* what;
  std::function<Variant()> src;
  VARTYPE vt;
  USHORT flags;
  HRESULT hr;
  std::function<void(const VARIANT&)> check;
};

// A memory budget bounds the strings and arrays made on a thread while it is
// the thread's: what would pass it is not made (a null string,
// E_OUTOFMEMORY) and the failure is noted once; what is freed, on any
// thread, is given back, to the byte; outside the budget nothing is charged.
TEST(MemBudget, BoundsWhatIsMadeAndTakesBackWhatIsFreed) {
  const uint32_t budget = MemBudgetNew(1 << 20);
  ASSERT_NE(budget, 0u);
  ASSERT_NE(MemBudgetNew(1 << 20), budget);
  MemBudgetFailed();
  const uint32_t before = MemBudgetUse(budget);
  // Strings: 100,000 characters twice fit a megabyte; three times do not.
  BSTR a = SysAllocStringLen(nullptr, 100000);
  BSTR b = SysAllocStringLen(nullptr, 100000);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const size_t two = MemBudgetHeld(budget);
  EXPECT_GE(two, 2 * (100000 + 1) * sizeof(OLECHAR));
  EXPECT_LT(two, 2 * (100000 + 1) * sizeof(OLECHAR) + 4096);
  EXPECT_FALSE(MemBudgetFailed());
  EXPECT_EQ(SysAllocStringLen(nullptr, 100000), nullptr);
  EXPECT_TRUE(MemBudgetFailed());
  EXPECT_FALSE(MemBudgetFailed()) << "noted once";
  EXPECT_EQ(MemBudgetHeld(budget), two);
  // A copy that does not fit leaves its target empty and says so.
  VARIANT s, copy;
  VariantInit(&s);
  VariantInit(&copy);
  s.vt = VT_BSTR;
  s.bstrVal = a;
  EXPECT_EQ(VariantCopy(&copy, &s), E_OUTOFMEMORY);
  EXPECT_EQ(copy.vt, VT_EMPTY);
  EXPECT_TRUE(MemBudgetFailed());
  // Arrays: their cells count; one too large is refused, a copy or a growth
  // past the bound too, and the array stays as it was.
  SAFEARRAYBOUND big{40000, 0};  // 40,000 cells of 24 bytes and more
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 1, &big), nullptr);
  EXPECT_TRUE(MemBudgetFailed());
  SysFreeString(b);
  const size_t one = MemBudgetHeld(budget);
  EXPECT_EQ(one, two / 2);
  SAFEARRAYBOUND small{10000, 0};
  SAFEARRAY* arr = SafeArrayCreate(VT_VARIANT, 1, &small);
  ASSERT_NE(arr, nullptr);
  EXPECT_GE(MemBudgetHeld(budget) - one, 10000 * sizeof(VARIANT));
  EXPECT_LT(MemBudgetHeld(budget) - one, 10000 * sizeof(VARIANT) + 256);
  SAFEARRAY* twice = nullptr;
  EXPECT_EQ(SafeArrayCopy(arr, &twice), S_OK);  // 480 KB of a megabyte and a string
  SAFEARRAY* thrice = nullptr;
  EXPECT_EQ(SafeArrayCopy(arr, &thrice), E_OUTOFMEMORY);
  EXPECT_EQ(thrice, nullptr);
  SAFEARRAYBOUND grown{30000, 0};
  EXPECT_EQ(SafeArrayRedim(arr, &grown), E_OUTOFMEMORY);
  LONG ub = 0;
  SafeArrayGetUBound(arr, 1, &ub);
  EXPECT_EQ(ub, 9999);
  SAFEARRAYBOUND shrunk{10, 0};
  EXPECT_EQ(SafeArrayRedim(arr, &shrunk), S_OK);
  MemBudgetFailed();
  // Freed on another thread, outside any budget: all is given back.
  MemBudgetUse(before);
  struct Freeing {
    BSTR a;
    SAFEARRAY* arr;
    SAFEARRAY* twice;
  } freeing{a, arr, twice};
  pthread_t t;
  ASSERT_EQ(pthread_create(
                &t, nullptr,
                [](void* p) -> void* {
                  auto* f = static_cast<Freeing*>(p);
                  SysFreeString(f->a);
                  SafeArrayDestroy(f->arr);
                  SafeArrayDestroy(f->twice);
                  return nullptr;
                },
                &freeing),
            0);
  pthread_join(t, nullptr);
  EXPECT_EQ(MemBudgetHeld(budget), 0u);
  // Outside it, nothing more is charged.
  BSTR outside = SysAllocStringLen(nullptr, 1000000);
  ASSERT_NE(outside, nullptr);
  EXPECT_EQ(MemBudgetHeld(budget), 0u);
  SysFreeString(outside);
}

TEST(VariantTest, ChangeTypeTable) {
  static SHORT i2 = 7;
  static Variant inner(L"9");
  auto i4 = [](LONG v) { return [v](const VARIANT& r) { EXPECT_EQ(r.vt, VT_I4); EXPECT_EQ(r.lVal, v); }; };
  auto str = [](const wchar_t* s) {
    return [s](const VARIANT& r) { EXPECT_EQ(r.vt, VT_BSTR); EXPECT_EQ(com::ToString(r.bstrVal), s); };
  };
  auto r8 = [](double v) { return [v](const VARIANT& r) { EXPECT_EQ(r.vt, VT_R8); EXPECT_DOUBLE_EQ(r.dblVal, v); }; };
  auto none = [](const VARIANT&) {};
  auto make = [](auto v) { return [v]() { return Variant(v); }; };
  std::vector<ChangeCase> cases = {
      {"i2 to text", make(int16_t(5)), VT_BSTR, 0, S_OK, str(L"5")},
      {"2.5 rounds to even", make(2.5), VT_I4, 0, S_OK, i4(2)},
      {"3.5 rounds to even", make(3.5), VT_I4, 0, S_OK, i4(4)},
      {"-2.5 rounds to even", make(-2.5), VT_I4, 0, S_OK, i4(-2)},
      {"padded number text", make(L" 42 "), VT_I4, 0, S_OK, i4(42)},
      {"hex text", make(L"&HFF"), VT_I4, 0, S_OK, i4(255)},
      {"exponent text", make(L"1e3"), VT_R8, 0, S_OK, r8(1000)},
      {"letters are no number", make(L"abc"), VT_I4, 0, DISP_E_TYPEMISMATCH, none},
      {"inf is no number", make(L"inf"), VT_R8, 0, DISP_E_TYPEMISMATCH, none},
      {"too big for i2", make(int32_t(70000)), VT_I2, 0, DISP_E_OVERFLOW, none},
      {"true is -1", make(true), VT_I4, 0, S_OK, i4(-1)},
      {"bool text without flag", make(true), VT_BSTR, 0, S_OK, str(L"-1")},
      {"bool text with alpha flag", make(false), VT_BSTR, VARIANT_ALPHABOOL, S_OK, str(L"False")},
      {"text True", make(L"True"), VT_BOOL, 0, S_OK,
       [](const VARIANT& r) { EXPECT_EQ(r.vt, VT_BOOL); EXPECT_EQ(r.boolVal, VARIANT_TRUE); }},
      {"empty is zero", []() { return Variant(); }, VT_I4, 0, S_OK, i4(0)},
      {"empty is blank text", []() { return Variant(); }, VT_BSTR, 0, S_OK, str(L"")},
      {"real text", make(0.1), VT_BSTR, 0, S_OK, str(L"0.1")},
      {"large real text", make(1e20), VT_BSTR, 0, S_OK, str(L"1E+20")},
      {"real to currency", make(1.5), VT_CY, 0, S_OK,
       [](const VARIANT& r) { EXPECT_EQ(r.vt, VT_CY); EXPECT_EQ(r.cyVal.int64, 15000); }},
      {"currency text",
       []() { Variant v; v.vt = VT_CY; v.cyVal.int64 = 12345; return v; }, VT_BSTR, 0, S_OK, str(L"1.2345")},
      {"by-reference short",
       []() { Variant v; v.vt = VT_BYREF | VT_I2; v.piVal = &i2; return v; }, VT_I4, 0, S_OK, i4(7)},
      {"by-reference variant",
       []() { Variant v; v.vt = VT_BYREF | VT_VARIANT; v.pvarVal = &inner; return v; }, VT_I4, 0, S_OK, i4(9)},
      {"null is no number", []() { Variant v; v.vt = VT_NULL; return v; }, VT_I4, 0, DISP_E_TYPEMISMATCH, none},
      {"number is no object", make(int32_t(1)), VT_DISPATCH, 0, DISP_E_TYPEMISMATCH, none},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Variant src = c.src();
    Variant dst;
    HRESULT hr = VariantChangeType(&dst, &src, c.flags, c.vt);
    EXPECT_EQ(hr, c.hr);
    if (SUCCEEDED(hr)) c.check(dst);
  }
}

TEST(VariantTest, ChangeTypeInPlaceAndThroughDefaultValue) {
  Variant v(L"123");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I2), S_OK);
  EXPECT_EQ(v.vt, VT_I2);
  EXPECT_EQ(v.iVal, 123);

  ITypeInfo* ti = Counted::Type();
  auto* obj = new Counted(ti);
  ti->Release();
  Variant o(static_cast<IDispatch*>(obj));
  Variant r;
  ASSERT_EQ(VariantChangeType(&r, &o, 0, VT_I4), S_OK);
  EXPECT_EQ(r.lVal, 77);
  EXPECT_EQ(VariantChangeType(&r, &o, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
  o.Clear();
  EXPECT_EQ(obj->Refs(), 1u);
  obj->Release();
}

// ---------------------------------------------------------------- GUID text

TEST(GuidText, RoundTripAndBadInput) {
  wchar_t buf[64];
  EXPECT_EQ(StringFromGUID2(CLSID_VBScript, buf, 64), 39);
  EXPECT_STREQ(buf, L"{B54F3741-5B07-11CF-A4B0-00AA004A55E8}");
  EXPECT_EQ(StringFromGUID2(CLSID_VBScript, buf, 38), 0);
  CLSID c{};
  ASSERT_EQ(CLSIDFromString(L"{b54f3741-5b07-11cf-a4b0-00aa004a55e8}", &c), S_OK);
  EXPECT_TRUE(c == CLSID_VBScript);
  const wchar_t* bad[] = {L"B54F3741-5B07-11CF-A4B0-00AA004A55E8", L"{B54F3741-5B07-11CF-A4B0-00AA004A55E}",
                          L"{B54F3741-5B07-11CF-A4B0-00AA004A55EG}", L"{B54F3741+5B07-11CF-A4B0-00AA004A55E8}",
                          L""};
  for (const wchar_t* s : bad) EXPECT_EQ(CLSIDFromString(s, &c), CO_E_CLASSSTRING) << s;
}

// ---------------------------------------------------------------- DispInvoke

const GUID kCalcGuid = {0x2F4FB16A, 0xE1E6, 0x4D9C, {0xAF, 0x01, 0xFD, 0x6A, 0x0C, 0xB8, 0x5C, 0x86}};

// A calculator described member by member, with a spy on each call.
class Calc : public com::DispatchObject {
 public:
  int calls = 0;
  LONG value = 0;
  LONG scores[4] = {};

  static Calc* Make() {
    com::TypeInfoBuilder b(kCalcGuid, L"ICalc");
    b.Doc(L"A calculator");
    b.Method(L"Add", 1, {com::In(L"a", VT_I4), com::Opt(L"b", VT_I4, Variant(int32_t(10)))}, VT_I4,
             [](com::Call& c) {
               Self(c)->calls++;
               c.result->vt = VT_I2;  // declared VT_I4: DispInvoke converts it
               c.result->iVal = SHORT(c.args[0].lVal + c.args[1].lVal);
               return S_OK;
             })
        .Doc(L"Adds two numbers");
    b.Method(L"Swap", 2, {com::In(L"x", VT_BYREF | VT_I4), com::In(L"y", VT_BYREF | VT_I4)}, VT_EMPTY,
             [](com::Call& c) {
               Self(c)->calls++;
               std::swap(*c.args[0].plVal, *c.args[1].plVal);
               return S_OK;
             });
    b.Method(L"Describe", 3, {com::Opt(L"v", VT_VARIANT)}, VT_BSTR, [](com::Call& c) {
      Self(c)->calls++;
      const VARIANT& v = c.args[0];
      bool missing = v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
      c.result->vt = VT_BSTR;
      c.result->bstrVal = SysAllocString(missing ? L"missing" : L"given");
      return S_OK;
    });
    b.Method(L"Greet", 4, {com::In(L"name", VT_BSTR), com::Opt(L"punct", VT_BSTR, Variant(L"!"))}, VT_BSTR,
             [](com::Call& c) {
               Self(c)->calls++;
               std::wstring s = L"Hi " + com::ToString(c.args[0].bstrVal) + com::ToString(c.args[1].bstrVal);
               c.result->vt = VT_BSTR;
               c.result->bstrVal = SysAllocString(s.c_str());
               return S_OK;
             });
    b.Method(L"Store", 5, {com::In(L"out", VT_BYREF | VT_VARIANT)}, VT_EMPTY, [](com::Call& c) {
      Self(c)->calls++;
      VariantClear(c.args[0].pvarVal);
      c.args[0].pvarVal->vt = VT_BSTR;
      c.args[0].pvarVal->bstrVal = SysAllocString(L"set");
      return S_OK;
    });
    b.PropertyGet(L"Value", DISPID_VALUE, VT_I4, [](com::Call& c) {
      c.result->vt = VT_I4;
      c.result->lVal = Self(c)->value;
      return S_OK;
    });
    b.PropertyPut(L"Value", DISPID_VALUE, VT_I4, [](com::Call& c) {
      Self(c)->calls++;
      Self(c)->value = c.args[0].lVal;
      return S_OK;
    });
    b.PropertyGet(
        L"Score", 6, VT_I4,
        [](com::Call& c) {
          c.result->vt = VT_I4;
          c.result->lVal = Self(c)->scores[c.args[0].iVal & 3];
          return S_OK;
        },
        {com::In(L"idx", VT_I2)});
    b.PropertyPut(
        L"Score", 6, VT_I4,
        [](com::Call& c) {
          Self(c)->calls++;
          Self(c)->scores[c.args[0].iVal & 3] = c.args[1].lVal;
          return S_OK;
        },
        {com::In(L"idx", VT_I2)});
    ITypeInfo* ti = b.Build();
    auto* calc = new Calc(ti);
    ti->Release();
    return calc;
  }

  // Invokes with arguments in declaration order (reversed here, as callers must).
  HRESULT Call(DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result = nullptr, UINT* argErr = nullptr,
               std::vector<DISPID> named = {}) {
    std::vector<VARIANT> rg(args.rbegin(), args.rend());
    // Named arguments come first in rgvarg.
    std::vector<VARIANT> all;
    for (size_t i = 0; i < named.size(); ++i) all.push_back(args[args.size() - named.size() + i]);
    for (size_t i = 0; i + named.size() < args.size(); ++i) all.push_back(args[args.size() - named.size() - 1 - i]);
    DISPPARAMS dp{all.empty() ? nullptr : all.data(), named.empty() ? nullptr : named.data(), UINT(all.size()),
                  UINT(named.size())};
    if (result) VariantClear(result);  // an out parameter: the callee does not free what it held
    return Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result, nullptr, argErr);
  }

 private:
  explicit Calc(ITypeInfo* ti) : DispatchObject(ti) {}
  static Calc* Self(com::Call& c) { return static_cast<Calc*>(static_cast<com::DispatchObject*>(c.self)); }
};

struct CalcTest : ::testing::Test {
  Calc* calc = Calc::Make();
  ~CalcTest() override { calc->Release(); }
  DISPID Id(const wchar_t* name) {
    std::wstring n = name;
    LPOLESTR names[1] = {n.data()};
    DISPID id = 12345;
    EXPECT_EQ(calc->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    return id;
  }
};

TEST_F(CalcTest, NamesResolveWithoutCaseIncludingParameters) {
  EXPECT_EQ(Id(L"aDD"), 1);
  EXPECT_EQ(Id(L"SCORE"), 6);
  std::wstring a = L"add", b = L"B", z = L"zz";
  LPOLESTR names[2] = {a.data(), b.data()};
  DISPID ids[2];
  ASSERT_EQ(calc->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 1);  // the second parameter
  LPOLESTR unknown[1] = {z.data()};
  DISPID id = 5;
  EXPECT_EQ(calc->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  EXPECT_EQ(calc->GetIDsOfNames(IID_IDispatch, names, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(CalcTest, ArgumentsAreConvertedAndOptionalOnesFilled) {
  Variant r;
  ASSERT_EQ(calc->Call(1, DISPATCH_METHOD, {Variant(int32_t(1))}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_I4);  // the member's VT_I2 became the declared type
  EXPECT_EQ(r.lVal, 11);   // b defaulted to 10
  ASSERT_EQ(calc->Call(1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Variant(int16_t(2)), Variant(2.6)}, &r), S_OK);
  EXPECT_EQ(r.lVal, 5);  // 2.6 rounds to 3
  ASSERT_EQ(calc->Call(1, DISPATCH_METHOD, {Variant(L"5"), com::MissingArg()}, &r), S_OK);
  EXPECT_EQ(r.lVal, 15);
  // A named argument for the second parameter.
  ASSERT_EQ(calc->Call(1, DISPATCH_METHOD, {Variant(int32_t(1)), Variant(int32_t(100))}, &r, nullptr, {1}), S_OK);
  EXPECT_EQ(r.lVal, 101);

  ASSERT_EQ(calc->Call(3, DISPATCH_METHOD, {}, &r), S_OK);
  EXPECT_EQ(com::ToString(r.bstrVal), L"missing");
  ASSERT_EQ(calc->Call(3, DISPATCH_METHOD, {Variant(int32_t(0))}, &r), S_OK);
  EXPECT_EQ(com::ToString(r.bstrVal), L"given");
  ASSERT_EQ(calc->Call(4, DISPATCH_METHOD, {Variant(L"Ann")}, &r), S_OK);
  EXPECT_EQ(com::ToString(r.bstrVal), L"Hi Ann!");
  ASSERT_EQ(calc->Call(4, DISPATCH_METHOD, {Variant(L"Bo"), Variant(L"?")}, &r), S_OK);
  EXPECT_EQ(com::ToString(r.bstrVal), L"Hi Bo?");
}

TEST_F(CalcTest, BadCallsFailBeforeTheMemberRuns) {
  struct Bad {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<Variant> args;
    HRESULT hr;
  };
  std::vector<Bad> bad = {
      {"too many", 1, DISPATCH_METHOD, {Variant(int32_t(1)), Variant(int32_t(2)), Variant(int32_t(3))},
       DISP_E_BADPARAMCOUNT},
      {"required missing", 1, DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT},
      {"required marked missing", 1, DISPATCH_METHOD, {com::MissingArg()}, DISP_E_PARAMNOTOPTIONAL},
      {"not a number", 1, DISPATCH_METHOD, {Variant(L"x")}, DISP_E_TYPEMISMATCH},
      {"overflow", 1, DISPATCH_METHOD, {Variant(1e12)}, DISP_E_OVERFLOW},
      {"unknown member", 99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {"put on a method", 1, DISPATCH_PROPERTYPUT, {Variant(int32_t(1))}, DISP_E_MEMBERNOTFOUND},
      {"put without the named value", DISPID_VALUE, DISPATCH_PROPERTYPUT, {Variant(int32_t(1))},
       DISP_E_PARAMNOTOPTIONAL},
  };
  for (Bad& b : bad) {
    SCOPED_TRACE(b.what);
    std::vector<VARIANT> args(b.args.begin(), b.args.end());
    Variant r;
    EXPECT_EQ(calc->Call(b.id, b.flags, args, &r), b.hr);
  }
  EXPECT_EQ(calc->calls, 0);

  // The faulty argument is named by its place in rgvarg.
  UINT argErr = 99;
  Variant one(int32_t(1)), letter(L"x");
  EXPECT_EQ(calc->Call(1, DISPATCH_METHOD, {one, letter}, nullptr, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);
}

TEST_F(CalcTest, ByReferenceArgumentsAreWrittenBack) {
  LONG x = 1, y = 2;
  VARIANT rx, ry;
  rx.vt = ry.vt = VT_BYREF | VT_I4;
  rx.plVal = &x;
  ry.plVal = &y;
  ASSERT_EQ(calc->Call(2, DISPATCH_METHOD, {rx, ry}), S_OK);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 1);

  // Script variables arrive as references to VARIANTs holding other types.
  Variant vx(int16_t(5)), vy(L"6");
  VARIANT px, py;
  px.vt = py.vt = VT_BYREF | VT_VARIANT;
  px.pvarVal = &vx;
  py.pvarVal = &vy;
  ASSERT_EQ(calc->Call(2, DISPATCH_METHOD, {px, py}), S_OK);
  EXPECT_EQ(vx.vt, VT_I4);
  EXPECT_EQ(vx.lVal, 6);
  EXPECT_EQ(vy.vt, VT_I4);
  EXPECT_EQ(vy.lVal, 5);

  Variant out(int32_t(3));
  VARIANT po;
  po.vt = VT_BYREF | VT_VARIANT;
  po.pvarVal = &out;
  ASSERT_EQ(calc->Call(5, DISPATCH_METHOD, {po}), S_OK);
  EXPECT_EQ(com::ToString(out.bstrVal), L"set");
}

TEST_F(CalcTest, PropertiesPlainAndIndexed) {
  DISPID put = DISPID_PROPERTYPUT;
  Variant v(int16_t(42));
  DISPPARAMS dp{&v, &put, 1, 1};
  ASSERT_EQ(calc->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYPUT, &dp, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(calc->value, 42);
  Variant r;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(calc->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &r, nullptr,
                         nullptr),
            S_OK);
  EXPECT_EQ(r.lVal, 42);

  // Indexed put: rgvarg[0] the value (named), rgvarg[1] the index.
  VARIANT args[2];
  args[0] = Variant(int32_t(9000));
  args[1] = Variant(int32_t(2));
  DISPPARAMS idp{args, &put, 2, 1};
  ASSERT_EQ(calc->Invoke(6, IID_NULL, 0, DISPATCH_PROPERTYPUT, &idp, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(calc->scores[2], 9000);
  Variant idx(int16_t(2));
  DISPPARAMS gdp{&idx, nullptr, 1, 0};
  ASSERT_EQ(calc->Invoke(6, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &gdp, &r, nullptr, nullptr), S_OK);
  EXPECT_EQ(r.lVal, 9000);
}

TEST_F(CalcTest, DescriptionAnswersItsQuestions) {
  ITypeInfo* ti = nullptr;
  EXPECT_EQ(calc->GetTypeInfo(1, 0, &ti), DISP_E_BADINDEX);
  EXPECT_EQ(ti, nullptr);
  ASSERT_EQ(calc->GetTypeInfo(0, 0, &ti), S_OK);
  TYPEATTR* a = nullptr;
  ASSERT_EQ(ti->GetTypeAttr(&a), S_OK);
  EXPECT_TRUE(a->guid == kCalcGuid);
  EXPECT_EQ(a->typekind, TKIND_DISPATCH);
  const UINT funcs = a->cFuncs;
  ti->ReleaseTypeAttr(a);

  // Greet's second parameter is optional with "!" as its default.
  bool seen = false;
  for (UINT i = 0; i < funcs; ++i) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(ti->GetFuncDesc(i, &f), S_OK);
    if (f->memid == 4) {
      seen = true;
      ASSERT_EQ(f->cParams, 2);
      const PARAMDESC& p = f->lprgelemdescParam[1].paramdesc;
      EXPECT_TRUE(p.wParamFlags & PARAMFLAG_FOPT);
      EXPECT_TRUE(p.wParamFlags & PARAMFLAG_FHASDEFAULT);
      ASSERT_NE(p.pparamdescex, nullptr);
      EXPECT_EQ(com::ToString(p.pparamdescex->varDefaultValue.bstrVal), L"!");
      EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_BSTR);
    }
    ti->ReleaseFuncDesc(f);
  }
  EXPECT_TRUE(seen);

  BSTR names[3] = {};
  UINT n = 0;
  ASSERT_EQ(ti->GetNames(1, names, 3, &n), S_OK);
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(com::ToString(names[0]), L"Add");
  EXPECT_EQ(com::ToString(names[2]), L"b");
  for (UINT i = 0; i < n; ++i) SysFreeString(names[i]);
  BSTR name = nullptr, doc = nullptr;
  ASSERT_EQ(ti->GetDocumentation(1, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(com::ToString(doc), L"Adds two numbers");
  SysFreeString(name);
  SysFreeString(doc);
  ti->Release();

  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(calc->QueryInterface(IID_IConnectionPoint, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
}

TEST(DispGetParamTest, PositionalAndNamed) {
  Variant named5(int32_t(7)), second(L"12"), first(int16_t(3));
  VARIANT args[3] = {named5, second, first};  // named first, then the positions last first
  DISPID named = 5;
  DISPPARAMS dp{args, &named, 3, 1};
  Variant r;
  UINT err = 0;
  ASSERT_EQ(DispGetParam(&dp, 1, VT_I4, &r, &err), S_OK);
  EXPECT_EQ(r.lVal, 12);
  r.Clear();
  ASSERT_EQ(DispGetParam(&dp, 5, VT_BSTR, &r, &err), S_OK);
  EXPECT_EQ(com::ToString(r.bstrVal), L"7");
  r.Clear();
  EXPECT_EQ(DispGetParam(&dp, 2, VT_I4, &r, &err), DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(DispGetParam(&dp, 0, VT_DISPATCH, &r, &err), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(err, 2u);
}

// ---------------------------------------------------------------- type libraries

ITypeLib* MakeLib() {
  ITypeInfo* ti = Counted::Type();
  com::TypeLibBuilder b(GUID{0xE56C7F43, 0x4110, 0x4C3E, {0x87, 0xDB, 0x54, 0xAD, 0xC8, 0xAD, 0xAC, 0xC9}},
                        L"TestLib");
  b.Add(ti);
  ti->Release();
  return b.Build();
}

TEST(TypeLib, LoadedByModulePathAndIndex) {
  ASSERT_TRUE(com::RegisterTypeLibResource(reinterpret_cast<void*>(&MakeLib), 1, &MakeLib));
  Dl_info info{};
  ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&MakeLib), &info));
  std::string file = info.dli_fname;
  file = file.substr(file.find_last_of('/') + 1);
  std::wstring path = L"C:\\Games\\";
  for (char c : file) path += wchar_t(std::toupper(static_cast<unsigned char>(c)));  // any case
  ITypeLib* lib = nullptr;
  ASSERT_EQ(LoadTypeLib((path + L"\\1").c_str(), &lib), S_OK);
  ITypeInfo* ti = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(GUID{0x11111111, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}, &ti), S_OK);
  ti->Release();
  EXPECT_EQ(lib->GetTypeInfoOfGuid(kCalcGuid, &ti), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(lib->GetTypeInfoCount(), 1u);
  lib->Release();
  EXPECT_EQ(LoadTypeLib((path + L"\\2").c_str(), &lib), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadTypeLib(L"C:\\other.dll\\1", &lib), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(lib, nullptr);
}

// ---------------------------------------------------------------- connection points

const IID kEventsIid = {0x5DB9BB72, 0x29A8, 0x4A2F, {0xAD, 0x4C, 0x33, 0xBB, 0x47, 0xD3, 0x8C, 0x61}};

// An event source: its connection points live beside its dispatch.
class Source : public com::DispatchObject, public IConnectionPointContainer {
 public:
  com::ConnectionPoints points{this};
  explicit Source(ITypeInfo* ti) : DispatchObject(ti) { points.Add(kEventsIid); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return DispatchObject::QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return DispatchObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return DispatchObject::Release(); }
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** pp) override {
    return points.EnumConnectionPoints(pp);
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** pp) override {
    return points.FindConnectionPoint(riid, pp);
  }

 protected:
  void* QueryExtra(REFIID riid) override {
    return riid == IID_IConnectionPointContainer ? static_cast<IConnectionPointContainer*>(this) : nullptr;
  }
};

// A sink that answers the event interface (or not) and records what it is told.
class Sink : public IDispatch {
 public:
  explicit Sink(bool answers) : answers_(answers) {}
  std::vector<std::pair<DISPID, LONG>> got;
  ULONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || (answers_ && riid == kEventsIid)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // lives on the stack
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* p) override { *p = 0; return S_OK; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    Variant v;
    if (dp->cArgs == 1) VariantChangeType(&v, &dp->rgvarg[0], 0, VT_I4);
    got.emplace_back(id, v.vt == VT_I4 ? v.lVal : -1);
    return S_OK;
  }

 private:
  bool answers_;
};

TEST(ConnectionPoints, AdviseFireUnadvise) {
  ITypeInfo* ti = Counted::Type();
  auto* src = new Source(ti);
  ti->Release();
  IConnectionPointContainer* cpc = nullptr;
  ASSERT_EQ(src->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc)), S_OK);
  IConnectionPoint* cp = nullptr;
  EXPECT_EQ(cpc->FindConnectionPoint(IID_IDispatch, &cp), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(cpc->FindConnectionPoint(kEventsIid, &cp), S_OK);
  IID iid{};
  cp->GetConnectionInterface(&iid);
  EXPECT_TRUE(iid == kEventsIid);

  Sink a(true), b(true), deaf(false);
  DWORD ca = 0, cb = 0, cd = 0;
  ASSERT_EQ(cp->Advise(&a, &ca), S_OK);
  ASSERT_EQ(cp->Advise(&b, &cb), S_OK);
  EXPECT_EQ(cp->Advise(&deaf, &cd), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(deaf.refs, 1u);
  EXPECT_NE(ca, cb);
  EXPECT_GT(a.refs, 1u);

  com::ConnectionPoint* point = src->points.Find(kEventsIid);
  EXPECT_EQ(point->Fire(2001, {Variant(int16_t(42))}), 2);
  ASSERT_EQ(cp->Unadvise(ca), S_OK);
  EXPECT_EQ(cp->Unadvise(ca), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(a.refs, 1u);
  EXPECT_EQ(point->Fire(2002, {Variant(int32_t(7))}), 1);
  EXPECT_EQ(a.got, (std::vector<std::pair<DISPID, LONG>>{{2001, 42}}));
  EXPECT_EQ(b.got, (std::vector<std::pair<DISPID, LONG>>{{2001, 42}, {2002, 7}}));

  IEnumConnections* e = nullptr;
  ASSERT_EQ(cp->EnumConnections(&e), S_OK);
  CONNECTDATA cd2[2];
  ULONG fetched = 0;
  EXPECT_EQ(e->Next(2, cd2, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(cd2[0].dwCookie, cb);
  cd2[0].pUnk->Release();
  e->Release();

  cp->Release();
  cpc->Release();
  src->Release();  // the source goes away with b still advised: b is let go
  EXPECT_EQ(b.refs, 1u);
}

// ---------------------------------------------------------------- creation

const CLSID kTestClsid = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};

class CalcFactory : public IClassFactory {
 public:
  int created = 0;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    ++created;
    Calc* c = Calc::Make();
    HRESULT hr = c->QueryInterface(riid, ppv);
    c->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

using CoCreateFn = HRESULT (*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
CoCreateFn Real_CoCreateInstance = CoCreateInstance;
int g_routed = 0;
HRESULT Routed_CoCreateInstance(REFCLSID c, LPUNKNOWN o, DWORD ctx, REFIID r, LPVOID* ppv) {
  ++g_routed;
  return Real_CoCreateInstance(c, o, ctx, r, ppv);
}

TEST(Creation, FactoryTableModulesAndInterception) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  CoUninitialize();
  CoUninitialize();

  CalcFactory factory;
  IDispatch* d = nullptr;
  EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&d)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(d, nullptr);
  com::RegisterClassFactory(kTestClsid, &factory);
  ASSERT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&d)),
            S_OK);
  EXPECT_EQ(factory.created, 1);
  d->Release();
  EXPECT_EQ(CoCreateInstance(kTestClsid, reinterpret_cast<IUnknown*>(&factory), CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&d)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(d, nullptr);

  // Every caller's creation reaches an attached detour.
  DetourTransactionBegin();
  DetourAttach(reinterpret_cast<void**>(&Real_CoCreateInstance), reinterpret_cast<void*>(&Routed_CoCreateInstance));
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  auto looked = reinterpret_cast<CoCreateFn>(dlsym(RTLD_DEFAULT, "CoCreateInstance"));
  ASSERT_NE(looked, nullptr);
  ASSERT_EQ(looked(kTestClsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&d)), S_OK);
  d->Release();
  EXPECT_EQ(g_routed, 1);
  DetourTransactionBegin();
  DetourDetach(reinterpret_cast<void**>(&Real_CoCreateInstance), reinterpret_cast<void*>(&Routed_CoCreateInstance));
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  com::RegisterClassFactory(kTestClsid, nullptr);
  EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&d)),
            REGDB_E_CLASSNOTREG);

  // A server module that is not there.
  com::RegisterServer(kTestClsid, "no_such_server.dll");
  EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&d)),
            CO_E_DLLNOTFOUND);
  com::RegisterServer(kTestClsid, nullptr);
}

}  // namespace
