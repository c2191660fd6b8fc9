// The script bridge in this process: the host's own script side (its site,
// application object and named items) creates the real script engine through
// JIX's creation interception, as the host program does, and runs real table
// scripts. A recorder below JIX's interception sees what reaches the engine.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "detours.h"
#include "JIX.h"
#include "elements/score_store.h"
#include "core/debug_text.h"
#include "core/interceptions.h"
#include "script/bridge/fp_script.h"
#include "script/bridge/host_app.h"
#include "script/bridge/script_engine.h"
#include "script/objects/script_objects.h"
#include "script/bridge/bridge_services.h"
#include "script_host.h"
#include "win/com.h"
#include "windows.h"

namespace {

// ---- a recorder between JIX and the engine ----

struct NamedItem {
  // An item as the engine receives it, with a null name stored as an empty one.
  std::wstring name;
  DWORD flags;
  // Member-wise equality lets a whole vector of items be compared at once, so order, names and
  // flags have to match together.
  bool operator==(const NamedItem&) const = default;
};
// Filled by RecordingEngine::AddNamedItem in call order, across engines. SetUp clears it, and a
// test that starts a second engine has to clear it again to see that engine's items alone.
std::vector<NamedItem> g_items;
// One entry for each ParseScriptText call that reaches the recorder, holding the text as it is
// after JIX's patch.
std::vector<std::wstring> g_parsed;

// Stands for the engine towards JIX: records the named items and the parsed
// texts, forwards everything.
class RecordingEngine final : public IActiveScript, public IActiveScriptParse32 {
 public:
  // Takes over one reference on each pointer without an AddRef. The last Release gives both back,
  // so the caller must not release them itself.
  RecordingEngine(IActiveScript* s, IActiveScriptParse32* p) : s_(s), p_(p) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Both bases carry their own IUnknown, so the cast picks the right subobject. IUnknown is
    // answered with the parse interface each time, which keeps the object's COM identity stable.
    // Interfaces other than these three come from the engine itself, and calls through them bypass
    // the recorder.
    if (riid == IID_IActiveScript) *ppv = static_cast<IActiveScript*>(this);
    else if (riid == IID_IActiveScriptParse32 || riid == IID_IUnknown) *ppv = static_cast<IActiveScriptParse32*>(this);
    else return s_->QueryInterface(riid, ppv);
    // Counts the recorder's own interfaces only; on the forwarded path above the engine has done
    // its own counting.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first because refs_ no longer exists once the object has deleted itself.
    const ULONG n = --refs_;
    if (n == 0) {
      // Gives back the two references the constructor took over; they are separate ones, even
      // though both belong to the same engine.
      s_->Release();
      p_->Release();
      delete this;
    }
    return n;
  }
  // The site goes to the engine unwrapped, so the engine's callbacks do not pass through the
  // recorder.
  HRESULT STDMETHODCALLTYPE SetScriptSite(IActiveScriptSite* site) override { return s_->SetScriptSite(site); }
  HRESULT STDMETHODCALLTYPE GetScriptSite(REFIID r, void** p) override { return s_->GetScriptSite(r, p); }
  HRESULT STDMETHODCALLTYPE SetScriptState(SCRIPTSTATE ss) override { return s_->SetScriptState(ss); }
  HRESULT STDMETHODCALLTYPE GetScriptState(SCRIPTSTATE* p) override { return s_->GetScriptState(p); }
  HRESULT STDMETHODCALLTYPE Close() override { return s_->Close(); }
  HRESULT STDMETHODCALLTYPE AddNamedItem(LPCOLESTR name, DWORD flags) override {
    // Recorded before forwarding, so an item shows up here even if the engine refuses it.
    g_items.push_back({name ? name : L"", flags});
    return s_->AddNamedItem(name, flags);
  }
  HRESULT STDMETHODCALLTYPE AddTypeLib(REFGUID g, DWORD a, DWORD b, DWORD c) override {
    return s_->AddTypeLib(g, a, b, c);
  }
  HRESULT STDMETHODCALLTYPE GetScriptDispatch(LPCOLESTR n, IDispatch** p) override {
    return s_->GetScriptDispatch(n, p);
  }
  HRESULT STDMETHODCALLTYPE GetCurrentScriptThreadID(SCRIPTTHREADID* p) override {
    return s_->GetCurrentScriptThreadID(p);
  }
  HRESULT STDMETHODCALLTYPE GetScriptThreadID(DWORD t, SCRIPTTHREADID* p) override {
    return s_->GetScriptThreadID(t, p);
  }
  HRESULT STDMETHODCALLTYPE GetScriptThreadState(SCRIPTTHREADID t, SCRIPTTHREADSTATE* p) override {
    return s_->GetScriptThreadState(t, p);
  }
  HRESULT STDMETHODCALLTYPE InterruptScriptThread(SCRIPTTHREADID t, const EXCEPINFO* e, DWORD f) override {
    return s_->InterruptScriptThread(t, e, f);
  }
  HRESULT STDMETHODCALLTYPE Clone(IActiveScript** p) override { return s_->Clone(p); }
  HRESULT STDMETHODCALLTYPE InitNew() override { return p_->InitNew(); }
  HRESULT STDMETHODCALLTYPE AddScriptlet(LPCOLESTR a, LPCOLESTR b, LPCOLESTR c, LPCOLESTR d, LPCOLESTR e,
                                         LPCOLESTR f, DWORD g, ULONG h, DWORD i, BSTR* j, EXCEPINFO* k) override {
    return p_->AddScriptlet(a, b, c, d, e, f, g, h, i, j, k);
  }
  HRESULT STDMETHODCALLTYPE ParseScriptText(LPCOLESTR code, LPCOLESTR item, IUnknown* ctx, LPCOLESTR delim,
                                            DWORD cookie, ULONG line, DWORD flags, VARIANT* result,
                                            EXCEPINFO* ex) override {
    // Stored before the engine gets the text, so it is there for the test even if the parse fails.
    g_parsed.push_back(code ? code : L"");
    return p_->ParseScriptText(code, item, ctx, delim, cookie, line, flags, result, ex);
  }

 private:
  // Private, so the object can be neither placed on the stack nor deleted from outside; Release is
  // the way it ends.
  ~RecordingEngine() = default;
  // Starts at one: this is the reference that Under_CoCreateInstance hands to its caller.
  ULONG refs_ = 1;
  IActiveScript* s_;
  IActiveScriptParse32* p_;
};

// Detours needs the address of this pointer: attaching redirects it to the code below the
// interception, and detaching restores it. Calling CoCreateInstance directly from the recorder
// would enter the interception again.
decltype(&CoCreateInstance) Below_CoCreateInstance = CoCreateInstance;
// Creates the object normally, then swaps a script engine for a RecordingEngine around it. The
// caller gets the same HRESULT and one reference, as it would without the recorder.
HRESULT Under_CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD ctx, REFIID iid, LPVOID* ppv) {
  const HRESULT hr = Below_CoCreateInstance(clsid, outer, ctx, iid, ppv);
  // Failures, null results and requests for another interface pass unchanged; an engine is
  // recognised by the parse interface being asked for.
  if (FAILED(hr) || iid != IID_IActiveScriptParse32 || !*ppv) return hr;
  auto* parse = static_cast<IActiveScriptParse32*>(*ppv);
  IActiveScript* script = nullptr;
  // The query adds the second reference the recorder needs. If the object has no IActiveScript, it
  // is returned unwrapped.
  if (FAILED(parse->QueryInterface(IID_IActiveScript, reinterpret_cast<void**>(&script)))) return hr;
  *ppv = static_cast<IActiveScriptParse32*>(new RecordingEngine(script, parse));
  // Nothing is released here, because the recorder now owns both the creation's reference and the
  // query's.
  return hr;
}

// The recorder under JIX's interception, then JIX's on top, as after JIX loads.
void Attach(bool on) {
  // A fatal assertion leaves only this helper, not the test that called it; the test still
  // continues with the failure noted.
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  // Attach and detach share one signature, so a single pointer serves both directions.
  auto op = on ? DetourAttach : DetourDetach;
  if (on) {
    // The detour attached last is entered first. Attaching the recorder before JIX's function puts
    // it underneath, where it sees the items and texts JIX has already changed.
    EXPECT_EQ(op(reinterpret_cast<void**>(&Below_CoCreateInstance), reinterpret_cast<void*>(&Under_CoCreateInstance)),
              NO_ERROR);
    EXPECT_EQ(op(reinterpret_cast<void**>(&Real_CoCreateInstance), reinterpret_cast<void*>(&Routed_CoCreateInstance)),
              NO_ERROR);
  } else {
    // Taken off in the reverse order, the top layer first, so that the chain of saved pointers
    // unwinds correctly.
    EXPECT_EQ(op(reinterpret_cast<void**>(&Real_CoCreateInstance), reinterpret_cast<void*>(&Routed_CoCreateInstance)),
              NO_ERROR);
    EXPECT_EQ(op(reinterpret_cast<void**>(&Below_CoCreateInstance), reinterpret_cast<void*>(&Under_CoCreateInstance)),
              NO_ERROR);
  }
  // The changes queued above take effect together at the commit.
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
}

// ---- the host's script side ----

class Bridge : public testing::Test {
 protected:
  // Runs once for the suite, so that creating CLSID_VBScript finds the engine library before the
  // first test starts a script.
  static void SetUpTestSuite() { com::RegisterServer(CLSID_VBScript, VBSCRIPT_PATH); }

  // Starts from empty records, since both vectors are globals that outlive a test, and puts the
  // interceptions in place before a script can create its engine.
  void SetUp() override {
    g_items.clear();
    g_parsed.clear();
    Attach(true);
    // Collects the host's debug output in order; the scripts report through it, so most tests read
    // their results from debug_.
    host_.debug_out = [this](const std::string& line) { debug_.push_back(line); };
  }
  // The host closes while the interceptions are still attached, then JIX's script objects go, and
  // the detours come off last. Close also runs for tests that have closed the host already or
  // never started it.
  void TearDown() override {
    host_.Close();
    DeleteScriptObjects();
    ForgetRootObject();
    // The callbacks are globals, and the key test leaves one set after its last case; clearing
    // them keeps it out of later tests.
    highscore::KeyPressed = nullptr;
    highscore::KeyReleased = nullptr;
    Attach(false);
  }

  // Top-level statements have run by the time this returns, so a test can check their output at
  // once. Subs run later, when something invokes them.
  bool Start(const std::string& script) {
    host::ScriptSetup setup;
    setup.script = script;
    return host_.Start(setup);
  }

  // The host's application object, as the host's own site hands it out.
  host::AppObject* App() {
    // The site JIX holds exists only while there is an engine, so this gives null before Start and
    // after Close.
    IActiveScriptSite* site = HeldHostSite();
    if (!site) return nullptr;
    IUnknown* unk = nullptr;
    if (FAILED(site->GetItemInfo(L"FuturePinball", SCRIPTINFO_IUNKNOWN, &unk, nullptr)) || !unk) return nullptr;
    // The casts retrace the object's inheritance one step at a time, because a direct cast from
    // IUnknown could not adjust the pointer. They hold only for the host's own object, which is
    // why the host's site is asked.
    auto* app = static_cast<host::AppObject*>(static_cast<com::DispatchObject*>(static_cast<IDispatch*>(unk)));
    // The returned pointer is therefore borrowed: a test that uses it past host_.Close() must take
    // a reference first.
    unk->Release();  // the host keeps its own reference
    return app;
  }

  // Compares whole lines, so "v301" does not match a longer line containing it.
  bool Saw(const std::string& line) const {
    for (const std::string& l : debug_)
      if (l == line) return true;
    return false;
  }
  // Ends each line with a newline and gives an empty string when there was no output. Comparing
  // the whole result also catches extra lines and a wrong order.
  std::string Lines() const {
    std::string all;
    for (const std::string& l : debug_) all += l + "\n";
    return all;
  }

  host::ScriptHost host_;
  std::vector<std::string> debug_;
};

TEST_F(Bridge, LibraryItemGoesAheadOfTheHostsFirstItemOncePerEngine) {
  // The script is trivial because only the items registered around it matter here.
  ASSERT_TRUE(Start("Dim a\n"));
  const std::vector<NamedItem> expected = {
      {L"JIXVBS_FUNCTIONS_LIBRARY", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE | SCRIPTITEM_GLOBALMEMBERS},
      {L"FuturePinball", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE},
      {L"FuturePinballnvRam", SCRIPTITEM_ISVISIBLE},
      {L"HostTimer", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE},
  };
  // An exact comparison: a library item added twice, or after the host's first one, would fail.
  EXPECT_EQ(g_items, expected);
  EXPECT_NE(HeldScriptEngine(), nullptr);

  // A second engine gets the library item again, ahead of its own first item.
  host_.Close();
  // Without this the first engine's items would still be at the front, and the check below would
  // pass on old data.
  g_items.clear();
  ASSERT_TRUE(Start("Dim b\n"));
  // Fatal, because front() on an empty vector is undefined.
  ASSERT_FALSE(g_items.empty());
  EXPECT_EQ(g_items.front().name, L"JIXVBS_FUNCTIONS_LIBRARY");
  EXPECT_EQ(g_items.size(), expected.size());
}

TEST_F(Bridge, TableScriptTextReachesTheEnginePatched) {
  ASSERT_TRUE(Start("Const JIX_VERSION = 250 ' old\r\nFuturePinball.AddDebugText \"v\" & JIX_VERSION\r\n"));
  ASSERT_EQ(g_parsed.size(), 1u);
  // The rewrite covers the rest of the version line, comment and CR included, and leaves a bare
  // LF. The second line keeps its CR LF, which shows that nothing else was touched.
  EXPECT_EQ(g_parsed[0], L"Const JIX_VERSION = 301\nFuturePinball.AddDebugText \"v\" & JIX_VERSION\r\n");
  // The engine ran the rewritten constant: the script concatenates "v" with 301, not with its own
  // 250.
  EXPECT_TRUE(Saw("v301")) << Lines();
  EXPECT_TRUE(ScriptKnowsJix);
  EXPECT_FALSE(ScriptUsesModels);
}

TEST_F(Bridge, ScriptReachesXJIXThroughTheLibraryItem) {
  // xJIX is not a named item of its own, as the item list in the first test shows; the script gets
  // it as a global name.
  ASSERT_TRUE(Start("FuturePinball.AddDebugText \"sine \" & xJIX.easeInSine & \" quad \" & xJIX.easeInQuad\n"));
  EXPECT_TRUE(Saw("sine 13 quad 1")) << Lines();
}

// The host's member 0 takes one argument like EnterHighScore: it must still
// reach the host before and after the script named EnterHighScore.
TEST_F(Bridge, HostMemberZeroStillReachesTheHost) {
  // StartGame 3 runs during Start, before Later has asked for EnterHighScore. Later then uses that
  // name first and member 0 second, so both sides of the lookup are covered.
  ASSERT_TRUE(Start("FuturePinball.StartGame 3\n"
                    "Sub Later\n  FuturePinball.EnterHighScore 2\n  FuturePinball.StartGame 2\nEnd Sub\n"));
  EXPECT_EQ(host_.players(), 3);
  IActiveScript* engine = HeldScriptEngine();
  ASSERT_NE(engine, nullptr);
  // A real Sub has a positive id here; stopping otherwise keeps an invalid id out of Invoke.
  const int later = g_FPScript->GetScriptDispId(L"Later");
  ASSERT_GT(later, 0);
  g_FPScript->Invoke(later, nullptr);
  // The count changes from 3 to 2 only if the second StartGame reached the host and was not taken
  // for EnterHighScore.
  EXPECT_EQ(host_.players(), 2);
}

TEST_F(Bridge, LookAtCallsSwitchTheBackboxFlagAndReachTheHost) {
  ASSERT_TRUE(Start("Sub Back\n FuturePinball.LookAtBackbox\nEnd Sub\nSub Play\n FuturePinball.LookAtPlayfield\nEnd Sub\n"));
  // The flag is a global that an earlier run may have left set, so it is put into a known state
  // before the first call.
  LookAtBackboxActive = false;
  g_FPScript->Invoke(g_FPScript->GetScriptDispId(L"Back"), nullptr);
  EXPECT_TRUE(LookAtBackboxActive);
  // JIX's flag and the host's own state are checked separately: setting the flag without
  // forwarding the call would pass the line above and fail here.
  EXPECT_TRUE(host_.looking_at_backbox());
  g_FPScript->Invoke(g_FPScript->GetScriptDispId(L"Play"), nullptr);
  EXPECT_FALSE(LookAtBackboxActive);
  EXPECT_FALSE(host_.looking_at_backbox());
}

// One-argument EnterHighScore goes to JIX, which (without a high-score
// plug-in) runs the host's entry through the host's own object: the entry
// completes and the host reports it to the script.
TEST_F(Bridge, EnterHighScoreIsDivertedAndTheHostEntryStillRuns) {
  // The argument is a real, 2.0, and has to come back to the script as player 2.
  ASSERT_TRUE(Start("Sub FuturePinball_NameEntryComplete(p, initials)\n"
                    "  FuturePinball.AddDebugText \"entry \" & p & \" \" & initials\nEnd Sub\n"
                    "Sub Ask\n  FuturePinball.EnterHighScore 2.0\nEnd Sub\n"));
  g_FPScript->Invoke(g_FPScript->GetScriptDispId(L"Ask"), nullptr);
  // The host's report to the script is looked for after a frame has run, not straight after the
  // request.
  host_.Frame(0);
  EXPECT_TRUE(Saw("entry 2 AAA")) << Lines();
}

// One key event fired at the host's object, with the plug-in callback in force and the output
// expected from the script.
struct KeyCase {
  const char* name;
  // 2001 is the pressed event and 2002 the released one; it also decides which callback slot the
  // case fills.
  DISPID event;
  // The variant type differs between cases (16-bit, 32-bit, real), since the bridge has to convert
  // each to the same key number.
  com::Variant key;
  // Null stands for no plug-in.
  int (*callback)(int);
  const char* seen;  // the line the script writes, or null when swallowed
};

// Zero tells the bridge that the plug-in has used the key, so the script does not see it.
int Swallow(int) { return 0; }
// A nonzero answer lets the key through. It differs from the keys tested: passing the answer on by
// mistake would print "down 8" instead of "down 43".
int Pass(int) { return 7; }
// The exception has to stop inside the bridge; the event then goes on as if there were no
// callback.
int Throw(int) { throw std::runtime_error("key callback failed"); }

TEST_F(Bridge, KeyEventsReachTheScriptThroughTheBridge) {
  // The Subs print k + 1, so key 42 shows as 43, and key 0 shows as 1 when a plug-in lets it
  // through. Without a plug-in, key 0 is dropped.
  ASSERT_TRUE(Start("Sub FuturePinball_KeyPressed(k)\n  FuturePinball.AddDebugText \"down \" & (k + 1)\nEnd Sub\n"
                    "Sub FuturePinball_KeyReleased(k)\n  FuturePinball.AddDebugText \"up \" & (k + 1)\nEnd Sub\n"));
  host::AppObject* app = App();
  ASSERT_NE(app, nullptr);
  const KeyCase cases[] = {
      {"pressed I4", 2001, com::Variant(int32_t(42)), nullptr, "down 43"},
      {"pressed I2", 2001, com::Variant(int16_t(42)), nullptr, "down 43"},
      {"released I4", 2002, com::Variant(int32_t(42)), nullptr, "up 43"},
      {"pressed real", 2001, com::Variant(42.0), nullptr, "down 43"},
      {"wide key", 2001, com::Variant(int32_t(70000)), nullptr, "down 70001"},
      {"pressed key 0", 2001, com::Variant(int32_t(0)), nullptr, nullptr},
      {"released key 0", 2002, com::Variant(int16_t(0)), nullptr, nullptr},
      {"plug-in swallows", 2001, com::Variant(int32_t(42)), &Swallow, nullptr},
      {"plug-in swallows release", 2002, com::Variant(int32_t(42)), &Swallow, nullptr},
      {"plug-in passes: the key, not its answer", 2001, com::Variant(int32_t(42)), &Pass, "down 43"},
      {"plug-in passes key 0", 2002, com::Variant(int32_t(0)), &Pass, "up 1"},
      {"plug-in throws: as without one", 2001, com::Variant(int32_t(42)), &Throw, "down 43"},
      {"plug-in throws on release", 2002, com::Variant(int32_t(42)), &Throw, "up 43"},
  };
  for (const KeyCase& c : cases) {
    debug_.clear();
    // Both slots are written for each case, so a callback from the case before cannot act on this
    // one.
    highscore::KeyPressed = c.event == 2001 ? c.callback : nullptr;
    highscore::KeyReleased = c.event == 2002 ? c.callback : nullptr;
    // The result is 1 for swallowed keys too, so it says nothing about whether the script saw the
    // key; the lines below decide that.
    EXPECT_EQ(app->Fire(c.event, {c.key}), 1) << c.name;
    if (c.seen) {
      // Equality with the full output also proves that the Sub ran exactly once.
      EXPECT_EQ(Lines(), std::string(c.seen) + "\n") << c.name;
    } else {
      EXPECT_EQ(Lines(), "") << c.name;
    }
  }
}

TEST_F(Bridge, TableAuthorErrorsReachTheHostsDebugText) {
  ASSERT_TRUE(Start("Dim a\n"));
  // The return value is the number of characters written: 32 for this text, without the newline
  // that Lines() adds.
  EXPECT_EQ(g_FPScript->AddDebugText(L"**ERR: Texture \"%ls\" not found.", L"wood"), 32);
  EXPECT_EQ(Lines(), "**ERR: Texture \"wood\" not found.\n");

  debug_.clear();
  const std::wstring longText(5000, L'x');
  // 5000 characters do not fit, so the call returns -1, yet the first 4095 are still shown.
  // Callers must not take -1 to mean that nothing was printed.
  EXPECT_EQ(g_FPScript->AddDebugText(L"%ls", longText.c_str()), -1);
  ASSERT_EQ(debug_.size(), 1u);
  EXPECT_EQ(debug_[0], std::string(4095, 'x'));

  // The parts below the bridge (elements, renderer) write through core's link.
  debug_.clear();
  // The same contract through the other entry point: 30 characters here, and -1 with cut output
  // for the long text.
  EXPECT_EQ(HostDebugText(L"**ERR: Model \"%ls\" not found.", L"cube"), 30);
  EXPECT_EQ(HostDebugText(L"%ls", longText.c_str()), -1);
  EXPECT_EQ(Lines(), "**ERR: Model \"cube\" not found.\n" + std::string(4095, 'x') + "\n");
}

TEST_F(Bridge, BridgeCallsTheScriptsSubsByName) {
  ASSERT_TRUE(Start("Sub DrawFrameTick\n  FuturePinball.AddDebugText \"frame\"\nEnd Sub\n"
                    "Sub NewtonPhysicsTick\n  FuturePinball.AddDebugText \"tick\"\nEnd Sub\n"
                    "Sub JIX_Testing\n  FuturePinball.AddDebugText \"testing\"\nEnd Sub\n"
                    "Sub FuturePinball_NameEntryComplete(a, b)\n  FuturePinball.AddDebugText a & \"-\" & b\nEnd Sub\n"
                    "Sub FuturePinball_KeyPressed_JIXPatched(k)\n  FuturePinball.AddDebugText \"k\" & k\nEnd Sub\n"));
  // Nothing is cached before the first physics tick's initialisation.
  g_FPScript->NewtonPhysicsTick();
  // Before CallInit the tick is silently skipped, although the script does have the Sub.
  EXPECT_EQ(Lines(), "");
  g_FPScript->CallInit();  // the script has no JIX_Init: the others still run
  // A missing Sub is cached as well: its id becomes DISPID_UNKNOWN (-1), which differs from the 0
  // of a name not yet looked up.
  EXPECT_TRUE(g_FPScript->SubCached(FPScript::kJixInit));
  EXPECT_EQ(g_FPScript->SubDispId(FPScript::kJixInit), DISPID_UNKNOWN);
  g_FPScript->CallTesting();
  g_FPScript->NewtonPhysicsTick();
  g_FPScript->DrawFrameTick();
  // Returns 1 when the script's Sub was called; after Reset the same call gives 0.
  EXPECT_EQ(g_FPScript->NameEntryComplete(1, 2), 1);
  g_FPScript->KeyPressed(5);
  g_FPScript->KeyReleased(5);  // the script has no released Sub
  // The order of the lines is the order of the calls above, and the missing released Sub adds
  // nothing.
  EXPECT_EQ(Lines(), "testing\ntick\nframe\n1-2\nk5\n");
  EXPECT_EQ(g_FPScript->GetKeyCode(0), VK_LSHIFT);
  // The narrow-name lookup, done afresh, has to agree with the id cached by CallInit.
  EXPECT_EQ(g_FPScript->GetScriptDispIdA("DrawFrameTick"), g_FPScript->SubDispId(FPScript::kFrameTick));
  EXPECT_EQ(g_FPScript->GetScriptDispId(L"NoSuchSub"), DISPID_UNKNOWN);

  // The game's rendering ends: nothing is called until the next initialisation.
  debug_.clear();
  // Drops the cached ids while the engine is still running, so the calls below stay silent
  // although the Subs exist.
  g_FPScript->Reset();
  g_FPScript->DrawFrameTick();
  EXPECT_EQ(g_FPScript->NameEntryComplete(1, 2), 0);
  EXPECT_EQ(Lines(), "");
}

TEST_F(Bridge, WithoutAnEngineNothingIsCalled) {
  // No engine was ever wrapped in this test, or it is gone.
  ASSERT_EQ(HeldScriptEngine(), nullptr);
  // Without an engine a lookup gives -1, the same answer as for an unknown name.
  EXPECT_EQ(g_FPScript->GetScriptDispId(L"JIX_Init"), -1);
  g_FPScript->CallInit();
  // Still 0, not DISPID_UNKNOWN: CallInit without an engine must not record the Sub as missing, or
  // the next game would inherit that.
  EXPECT_EQ(g_FPScript->SubDispId(FPScript::kJixInit), 0);
  EXPECT_EQ(g_FPScript->GetKeyCode(0), 0);
  // The text is formatted and counted even with no host to show it: "**ERR: 5" has 8 characters.
  EXPECT_EQ(g_FPScript->AddDebugText(L"**ERR: %d", 5), 8);
}

// When the game ends every reference JIX took is given back: the host's
// object is held by nobody but the test once the host let it go.
TEST_F(Bridge, ReferencesBalanceWhenTheGameEnds) {
  // The script keeps xJIX in a variable, so a reference is still held from the script's side when
  // the game ends.
  ASSERT_TRUE(Start("Dim m\nSet m = xJIX\nSub FuturePinball_KeyPressed(k)\nEnd Sub\n"));
  host::AppObject* app = App();
  ASSERT_NE(app, nullptr);
  ASSERT_NE(g_FPScript->HostObject(), nullptr);
  // Keeps the object alive past Close, so that its count can be read afterwards.
  app->AddRef();
  host_.Close();
  EXPECT_EQ(HeldScriptEngine(), nullptr);
  EXPECT_EQ(HeldHostSite(), nullptr);
  EXPECT_EQ(g_FPScript->HostObject(), nullptr);
  // Zero means that the test held the last reference; one kept by JIX would leave 1 or more.
  EXPECT_EQ(app->Release(), 0u);
}

// ---- NVRAM and the 64-bit scores through the bridge ----

// The host announces its NVRAM item after the parse: JIX is bound while the
// script runs, and lets the object go with the engine.
TEST_F(Bridge, NvRamIsBoundWhileTheScriptRunsAndFreedWithTheEngine) {
  ASSERT_TRUE(Start("Dim a\n"));
  EXPECT_TRUE(g_CnvRAM.bound());
  const DISPID score = g_nvRAM->FindIndex("nvScore");
  // -1 is the answer for an unknown name, so the calls below are made with a real id.
  ASSERT_NE(score, -1);
  // The arguments are value, id and index: 812 goes to entry 3 and is read back from there.
  EXPECT_EQ(g_nvRAM->SetIntAt(812, score, 3), S_OK);
  int out = 0;
  EXPECT_EQ(g_nvRAM->GetIntAt(&out, score, 3), S_OK);
  EXPECT_EQ(out, 812);
  host_.Close();
  EXPECT_FALSE(g_CnvRAM.bound());
  // Once unbound, a name that resolved before is no longer found.
  EXPECT_EQ(g_nvRAM->FindIndex("nvScore"), -1);
}

TEST_F(Bridge, FixedScoresKeepSixtyFourBitsWhileTheHostHoldsClampedCopies) {
  // FixScore makes the patch redirect the bare score names to JIX's store. Names after a dot, such
  // as FuturePinballnvRam.nvHighScore(1), stay as they are and read the host's copy, so one line
  // can print both.
  ASSERT_TRUE(Start(
      "xJIX.FixScore\r\n"
      "nvHighScore1 = 5000000123\r\n"
      "nvScore2 = 3000000000.75\r\n"
      "FuturePinball.AddDebugText \"high \" & nvHighScore1 & \" \" & FuturePinballnvRam.nvHighScore(1)\r\n"
      "FuturePinball.AddDebugText \"score \" & nvScore2 & \" \" & FuturePinballnvRam.nvScore(2)\r\n"
      "FuturePinball.AddDebugText \"packed \" & Left(FuturePinballnvRam.nvS14, 1) & Len(FuturePinballnvRam.nvS16)\r\n"
      "FuturePinball.StartGame 1\r\n"
      "FuturePinball.AddDebugText \"new game \" & nvScore2 & \" \" & nvHighScore1\r\n"));
  EXPECT_TRUE(Saw("high 5000000123 2147483647")) << Lines();
  // The fraction is cut, not rounded: 3000000000.75 becomes 3000000000. The host's copy is held at
  // the 32-bit maximum.
  EXPECT_TRUE(Saw("score 3000000000 2147483647")) << Lines();
  EXPECT_TRUE(Saw("packed @31")) << Lines();
  // Starting a game resets the player's score in the 64-bit store but keeps the high score.
  EXPECT_TRUE(Saw("new game 0 5000000123")) << Lines();

  // The exported functions see the same store while the patch is active.
  long long v = 0;
  EXPECT_EQ(JIX_nvGetInt64(&v, "nvHighScore1"), 0);
  EXPECT_EQ(v, 5000000123LL);
  EXPECT_EQ(JIX_nvGetInt64AtIdx(&v, "nvHighScore", 1), 0);
  EXPECT_EQ(v, 5000000123LL);
  EXPECT_EQ(JIX_nvSetInt64(9000000000LL, "nvHighScore10"), 0);
  // The value written through the exported function is read straight from the store, which shows
  // that both use the same one.
  EXPECT_EQ(g_ScoreStore.GetHighScore(10), 9000000000LL);
  int host = 0;
  EXPECT_EQ(JIX_nvGetIntAtIdx(&host, "nvHighScore", 10), 0);
  // The clamped copy depends on the entry: entry 1 showed 2147483647, and entry 10 gets 9 less,
  // 2147483638. The host's copies therefore stay distinct when the real scores exceed 32 bits.
  EXPECT_EQ(host, 2147483638);
}

TEST_F(Bridge, ExportedNvRamFunctionsByName) {
  // Both strings are longer than what comes back: the name is read as three characters and nvS15
  // as 31.
  ASSERT_TRUE(Start("FuturePinballnvRam.nvHighScoreName = \"ABCDE\"\r\nFuturePinballnvRam.nvS15 = String(40, \"z\")\r\n"));
  int out = 31;
  // Not a variable of the host: -1, nothing written.
  EXPECT_EQ(JIX_nvGetInt(&out, "NoSuchVariable"), -1);
  // 31 was stored beforehand so that a write on the failing path would be noticed.
  EXPECT_EQ(out, 31);
  EXPECT_EQ(JIX_nvSetInt(5, "NoSuchVariable"), -1);
  char text[32];
  // Filling the buffer means that a terminator found later was written by the function and was not
  // there by chance.
  std::memset(text, '#', sizeof text);
  EXPECT_EQ(JIX_nvGetStr(text, "nvHighScoreName"), 0);
  EXPECT_STREQ(text, "ABC");
  EXPECT_EQ(JIX_nvGetStr(text, "nvS15"), 0);
  EXPECT_EQ(std::string(text), std::string(31, 'z'));  // cut to 31 and terminated
  EXPECT_EQ(JIX_nvSetStr("PLAYER", "nvSpecialHighScoreTitle"), 0);
  // Written by the bare name and read back as entry 1: both address the same slot.
  EXPECT_EQ(JIX_nvGetStrAtIdx(text, "nvSpecialHighScoreTitle", 1), 0);
  EXPECT_STREQ(text, "PLAYER");
  EXPECT_EQ(JIX_nvSetIntAtIdx(-4, "nvSpecialScore", 4), 0);
  EXPECT_EQ(JIX_nvGetIntAtIdx(&out, "nvSpecialScore", 4), 0);
  EXPECT_EQ(out, -4);
  // A failure of the host is reported, the output kept.
  out = 31;
  // Entry 4 worked above and entry 5 does not exist; the error comes back as a negative value.
  // Reading a string variable as an integer fails in the same way.
  EXPECT_LT(JIX_nvGetIntAtIdx(&out, "nvSpecialScore", 5), 0);
  EXPECT_LT(JIX_nvGetInt(&out, "nvHighScoreName"), 0);
  EXPECT_EQ(out, 31);
  // Without the score patch the 64-bit functions reach the host's integers.
  ScorePatchActive = false;
  long long v = 0;
  // 0x100000005 is 2^32 + 5. The host keeps the low 32 bits, so 5 is read back; nothing is clamped
  // on this path.
  EXPECT_EQ(JIX_nvSetInt64(0x100000005LL, "nvScore1"), 0);
  EXPECT_EQ(JIX_nvGetInt64(&v, "nvScore1"), 0);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(JIX_nvSetInt64AtIdx(-3, "nvScore", 2), 0);
  EXPECT_EQ(JIX_nvGetInt64AtIdx(&v, "nvScore", 2), 0);
  // The sign survives the way through 32 bits and back to 64.
  EXPECT_EQ(v, -3);
}

// ---- the text patch, without an engine ----

struct PatchCase {
  const char* name;
  const wchar_t* in;
  const wchar_t* out;
  // The expected state of ScorePatchActive and of the two output flags after the patch.
  bool scorePatch, knowsJix, usesModels;
};

TEST(ScriptTextPatch, ScoreFixVersionLineAndModelFlags) {
  // A score name is replaced only with a separate character on both sides, and that character
  // belongs to the match. So a name at the end of the text stays, and in nvScore1+nvScore2 the
  // plus sign is used up by the first name, leaving the second unchanged.
  const PatchCase cases[] = {
      {"no marker: untouched", L"nvScore1 = 5\n", L"nvScore1 = 5\n", false, false, false},
      {"marker case matters", L"' xjix.fixscore\nnvScore1 = 5\n", L"' xjix.fixscore\nnvScore1 = 5\n", false, false,
       false},
      {"assignment", L"xJIX.FixScore\nnvScore1 = 5\n", L"xJIX.FixScore\nxJIX.PatchednvScore1 = 5\n", true, false,
       false},
      {"name in any case", L"xJIX.FixScore\nNVSCORE1 = 5\n", L"xJIX.FixScore\nxJIX.PatchednvScore1 = 5\n", true,
       false, false},
      {"no digit, line break after", L"xJIX.FixScore\r\nx = nvHighScore\r\ny = 1",
       L"xJIX.FixScore\r\nx = xJIX.PatchednvHighScore\r\ny = 1", true, false, false},
      {"member, prefix, digit 5, end of text",
       L"xJIX.FixScore\na = obj.nvScore1\nb = mynvScore1\nc = nvScore5\nd = nvScore1",
       L"xJIX.FixScore\na = obj.nvScore1\nb = mynvScore1\nc = nvScore5\nd = nvScore1", true, false, false},
      {"one character apart: only the first", L"xJIX.FixScore\nx = nvScore1+nvScore2\n",
       L"xJIX.FixScore\nx = xJIX.PatchednvScore1+nvScore2\n", true, false, false},
      {"special scores", L"xJIX.FixScore\nnvSpecialScore2 = nvSpecialHighScore \n",
       L"xJIX.FixScore\nxJIX.PatchednvSpecialScore2 = xJIX.PatchednvSpecialHighScore \n", true, false, false},
      {"version line with comment and CR LF", L"Const JIX_VERSION = 250 ' old\r\nDim a\r\n",
       L"Const JIX_VERSION = 301\nDim a\r\n", false, true, false},
      {"first occurrence only, even in a comment", L"' Const JIX_VERSION = 1\nConst JIX_VERSION = 2\n",
       L"' Const JIX_VERSION = 301\nConst JIX_VERSION = 2\n", false, true, false},
      {"version line at the end", L"Dim a\nConst JIX_VERSION = 250", L"Dim a\nConst JIX_VERSION = 301", false, true,
       false},
      {"quoted CREATE", L"x = \"CREATE \"\n", L"x = \"CREATE \"\n", false, false, true},
      {"quoted REPLACE", L"x = \"REPLACE \"\n", L"x = \"REPLACE \"\n", false, false, true},
      {"CREATE without quotes", L"' CREATE a model\n", L"' CREATE a model\n", false, false, false},
      {"CreateModel in any case", L"Set m = XJix.createmodel(\"a\")\n", L"Set m = XJix.createmodel(\"a\")\n", false,
       true, true},
  };
  for (const PatchCase& c : cases) {
    // Both flags start as the opposite of what is expected, so a flag that PatchScriptText leaves
    // unwritten fails the case.
    bool knows = !c.knowsJix, models = !c.usesModels;
    EXPECT_EQ(PatchScriptText(c.in, &knows, &models), std::wstring(c.out)) << c.name;
    // This global carries over from case to case. The version-line cases expect false right after
    // cases that set it, so the patch has to clear it as well as set it.
    EXPECT_EQ(ScorePatchActive, c.scorePatch) << c.name;
    EXPECT_EQ(knows, c.knowsJix) << c.name;
    EXPECT_EQ(models, c.usesModels) << c.name;
  }
}

TEST(ScriptTextPatch, LongLineDoesNotExhaustTheStack) {
  std::wstring text = L"xJIX.FixScore\n";
  // The space before the name separates it from the run of letters; without it the name would
  // count as part of a longer word and stay.
  text += std::wstring(200000, L'a') + L" nvScore3 = 1\n";
  const std::wstring out = ApplyFixScoreRules(text);
  EXPECT_NE(out.find(L" xJIX.PatchednvScore3 = 1\n"), std::wstring::npos);
  // One replacement inserts "xJIX.Patched", 12 characters, and the long line is otherwise kept in
  // full.
  EXPECT_EQ(out.size(), text.size() + 12);
}

TEST(ScriptMemory, ReadableRanges) {
  static const char data[64] = {1};
  EXPECT_TRUE(IsMemoryReadable(data, sizeof data));
  // An address this close to null is not mapped; the function has to answer false instead of
  // faulting on it.
  EXPECT_FALSE(IsMemoryReadable(reinterpret_cast<const void*>(uintptr_t(16)), 4));
}

}  // namespace
