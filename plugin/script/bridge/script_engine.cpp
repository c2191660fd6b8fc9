// The wrappers of the script engine's parse and engine interfaces and of the
// host's script site. Each is one static object holding the real interface;
// IUnknown calls go to what it holds, so its life is that of the engine (or
// the host's site). Only a few calls gain work; everything else is forwarded.
#include "script/bridge/script_engine.h"

#include <cwctype>
#include <regex>

#include "elements/nv_ram.h"
#include "core/module_globals.h"
#include "core/debug_log.h"
#include "hud/frame_stats.h"
#include "core/interceptions.h"
#include "script/bridge/fp_script.h"
#include "script/objects/xjix_members.h"
#include "script/bridge/host_app.h"
#include "script/objects/script_objects.h"
#include "script/bridge/bridge_services.h"
#include "tracking/samples.h"

// Set anew by ApplyFixScoreRules for each text; ParseScriptText then keeps it on for as long as
// the same engine is in use.
bool ScorePatchActive = false;

namespace {

// Type identifiers of the host items that need more than registration.
const GUID kHostFlipperType = {0x5A758F98, 0xEF10, 0x47F7, {0xAD, 0x17, 0x96, 0x4B, 0x10, 0x6B, 0x18, 0xC9}};
const GUID kHostNvRamType = {0x974B65A3, 0xF767, 0x4C02, {0x89, 0xF0, 0x70, 0x27, 0xD1, 0x24, 0x55, 0x17}};
const GUID kHostAppType = {0xCA0ECBCC, 0x279C, 0x4183, {0x8A, 0x3F, 0x0F, 0x4B, 0xDA, 0x3C, 0xFF, 0x1B}};

// Script runs can nest when a script call into the host raises another event. Start times are kept
// per depth, and depths from 9 on share the last slot.
constexpr int kTimedLevels = 10;
int g_nesting = 0;
double g_startMs[kTimedLevels] = {};

// Converts character by character, so the result has the length of the input.
std::wstring Upper(const std::wstring& s) {
  std::wstring u = s;
  for (wchar_t& c : u) c = wchar_t(std::towupper(wint_t(c)));
  return u;
}

// Null gives an empty string, and a character outside ASCII becomes '?': "Flügel" gives "Fl?gel".
std::string Narrow(const wchar_t* s) {
  std::string out;
  for (; s && *s; ++s) out += (*s > 0 && *s < 128) ? char(*s) : '?';
  return out;
}

// One name to redirect. The literal is a cheap first test that spares most lines the regular
// expression.
struct ScoreFixRule {
  std::wregex expression;
  std::wstring replacement;
  std::wstring literal;  // upper-cased: a line must hold it before the expression is tried
};

// Built once, on first use, because compiling the expressions is costly.
const std::vector<ScoreFixRule>& ScoreFixRules() {
  static const std::vector<ScoreFixRule> rules = [] {
    std::vector<ScoreFixRule> r;
    const auto flags = std::regex_constants::ECMAScript | std::regex_constants::icase | std::regex_constants::optimize;
    // With nvScore, "x = nvScore2.Value" becomes "x = xJIX.PatchednvScore2.Value". The
    // neighbouring groups protect other names: "mynvScore2", "a.nvScore2" and "nvScore5" do not
    // match. The groups before and after are put back, so a line break that served as the closing
    // character survives. A name already replaced follows the letter "d" and cannot match again.
    for (const wchar_t* name : {L"nvHighScore", L"nvScore", L"nvSpecialScore", L"nvSpecialHighScore"}) {
      const std::wstring n = name;
      r.push_back(ScoreFixRule{std::wregex(L"(^|[^0-9a-zA-Z_.])" + n + L"([1-4]|)([^0-9a-zA-Z_])", flags),
                               L"$1xJIX.Patched" + n + L"$2$3", Upper(n)});
    }
    return r;
  }();
  return rules;
}

// ---- the wrappers ----

class MyIActiveScriptSite;

// The host holds this in place of the engine's parse interface. It leads to the engine wrapper
// through QueryInterface and rewrites the table script in ParseScriptText.
class MyIActiveScriptParse32 final : public IActiveScriptParse32 {
 public:
  IActiveScriptParse32* real = nullptr;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return real ? real->AddRef() : 0; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE InitNew() override {
    SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScriptParse32::InitNew"));
    return real ? real->InitNew() : E_UNEXPECTED;
  }
  // Scriptlet code reaches the engine as given; the text patch applies to ParseScriptText.
  HRESULT STDMETHODCALLTYPE AddScriptlet(LPCOLESTR defaultName, LPCOLESTR code, LPCOLESTR itemName,
                                         LPCOLESTR subItemName, LPCOLESTR eventName, LPCOLESTR delimiter,
                                         DWORD cookie, ULONG startLine, DWORD flags, BSTR* name,
                                         EXCEPINFO* excep) override {
    SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScriptParse32::AddScriptlet"));
    if (!real) return E_UNEXPECTED;
    return real->AddScriptlet(defaultName, code, itemName, subItemName, eventName, delimiter, cookie, startLine,
                              flags, name, excep);
  }
  HRESULT STDMETHODCALLTYPE ParseScriptText(LPCOLESTR code, LPCOLESTR itemName, IUnknown* context,
                                            LPCOLESTR delimiter, DWORD cookie, ULONG startLine, DWORD flags,
                                            VARIANT* result, EXCEPINFO* excep) override;
};

// The engine interface as the host sees it. It puts JIX's site between engine and host, announces
// JIX's library item and notices when the engine is closed or freed.
class MyIActiveScript final : public IActiveScript {
 public:
  IActiveScript* real = nullptr;
  // Set when the parse wrapper hands out a new engine and used up by the first AddNamedItem, so
  // the library item is announced once per engine.
  bool libraryItemPending = false;
  bool closed = false;  // after Close the engine runs nothing more

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return real ? real->AddRef() : 0; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE SetScriptSite(IActiveScriptSite* site) override;
  HRESULT STDMETHODCALLTYPE GetScriptSite(REFIID riid, void** ppv) override {
    return real ? real->GetScriptSite(riid, ppv) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE SetScriptState(SCRIPTSTATE ss) override {
    SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScript::SetScriptState"));
    const HRESULT hr = real ? real->SetScriptState(ss) : E_UNEXPECTED;
    SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScript::SetScriptState"));
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetScriptState(SCRIPTSTATE* p) override {
    return real ? real->GetScriptState(p) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE AddNamedItem(LPCOLESTR name, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE AddTypeLib(REFGUID lib, DWORD major, DWORD minor, DWORD flags) override {
    return real ? real->AddTypeLib(lib, major, minor, flags) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE GetScriptDispatch(LPCOLESTR itemName, IDispatch** pp) override {
    return real ? real->GetScriptDispatch(itemName, pp) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentScriptThreadID(SCRIPTTHREADID* p) override {
    return real ? real->GetCurrentScriptThreadID(p) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE GetScriptThreadID(DWORD threadId, SCRIPTTHREADID* p) override {
    return real ? real->GetScriptThreadID(threadId, p) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE GetScriptThreadState(SCRIPTTHREADID id, SCRIPTTHREADSTATE* p) override {
    return real ? real->GetScriptThreadState(id, p) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE InterruptScriptThread(SCRIPTTHREADID id, const EXCEPINFO* ex, DWORD flags) override {
    return real ? real->InterruptScriptThread(id, ex, flags) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE Clone(IActiveScript** pp) override { return real ? real->Clone(pp) : E_UNEXPECTED; }
};

// The site as the engine sees it. Item lookups are answered from JIX's own objects first and then
// from the host, and entering and leaving script code is timed here.
class MyIActiveScriptSite final : public IActiveScriptSite {
 public:
  IActiveScriptSite* real = nullptr;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!real) return E_UNEXPECTED;
    const HRESULT hr = real->QueryInterface(riid, ppv);
    // The engine asking for the site again gets the wrapper, not the host's.
    if (SUCCEEDED(hr) && ppv && *ppv && riid == IID_IActiveScriptSite) *ppv = static_cast<IActiveScriptSite*>(this);
    return hr;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return real ? real->AddRef() : 0; }
  ULONG STDMETHODCALLTYPE Release() override {
    if (!real) return 0;
    const ULONG n = real->Release();
    if (n == 0) real = nullptr;  // the host's site is gone
    return n;
  }
  HRESULT STDMETHODCALLTYPE GetLCID(LCID* p) override { return real ? real->GetLCID(p) : E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** ppunk, ITypeInfo** ppti) override;
  HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR* p) override {
    return real ? real->GetDocVersionString(p) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT* result, const EXCEPINFO* ex) override {
    return real ? real->OnScriptTerminate(result, ex) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE ss) override {
    return real ? real->OnStateChange(ss) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* error) override {
    return real ? real->OnScriptError(error) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE OnEnterScript() override;
  HRESULT STDMETHODCALLTYPE OnLeaveScript() override;
};

// The parse and engine wrappers stand for two interfaces of one engine, so a last Release through
// either must clear both. That is the work of EngineGone.
MyIActiveScriptParse32 g_parse;
MyIActiveScript g_engine;
MyIActiveScriptSite g_site;

// The engine's last reference went through a wrapper: nothing held may be used.
void EngineGone() {
  // The held pointers go first, so HeldScriptEngine and HeldHostSite already give null while the
  // bridge and the NVRAM object let go of theirs.
  g_parse.real = nullptr;
  g_engine.real = nullptr;
  g_engine.libraryItemPending = false;
  g_site.real = nullptr;
  g_FPScript->EngineClosed();
  ForgetHostTable();
  g_nvRAM->Reset();  // the host's objects go with the engine
}

HRESULT MyIActiveScriptParse32::QueryInterface(REFIID riid, void** ppv) {
  SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScriptParse32::QueryInterface"));
  if (!real) return E_UNEXPECTED;
  const HRESULT hr = real->QueryInterface(riid, ppv);
  if (SUCCEEDED(hr) && ppv && *ppv) {
    if (riid == IID_IActiveScript) {
      // The reference just added is the host's and comes back through the wrapper's Release.
      g_engine.real = static_cast<IActiveScript*>(*ppv);
      *ppv = static_cast<IActiveScript*>(&g_engine);
      // A new engine has not been told of the library item yet, and `closed` may still be set from
      // the engine before it. Without clearing it HeldScriptEngine would keep giving null.
      g_engine.libraryItemPending = true;
      g_engine.closed = false;
      ForgetRootObject();
    } else if (riid == IID_IActiveScriptParse32) {
      // Asking again must not reach the engine around the text patch.
      *ppv = static_cast<IActiveScriptParse32*>(this);
    }
  }
  SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScriptParse32::QueryInterface"));
  return hr;
}

ULONG MyIActiveScriptParse32::Release() {
  if (!real) return 0;
  const ULONG n = real->Release();
  // At zero the engine object no longer exists. Clearing the pointers makes a later call on a
  // wrapper return 0 or E_UNEXPECTED instead of reaching freed memory.
  if (n == 0) EngineGone();
  return n;
}

HRESULT MyIActiveScriptParse32::ParseScriptText(LPCOLESTR code, LPCOLESTR itemName, IUnknown* context,
                                                LPCOLESTR delimiter, DWORD cookie, ULONG startLine, DWORD flags,
                                                VARIANT* result, EXCEPINFO* excep) {
  SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScriptParse32::ParseScriptText"));
  // Frame count, NVRAM, backbox view and camera start afresh with each parsed text, before the
  // engine sees any of it, since parsing may already run the script's top-level code.
  NewtonFrameCount = 0;
  g_nvRAM->Reset();
  LookAtBackboxActive = false;
  const std::wstring text = code ? std::wstring(code) : std::wstring();
  camctl::ResetDesktopCamera();
  camctl::ResetCabinetCamera();
  bool knows = false, models = false;
  // PatchScriptText overwrites the global flag, so its old value is saved here. If the table
  // script held xJIX.FixScore and a snippet "x = 1" follows, the patch sets the flag to false and
  // the line below restores it to true.
  const bool hadScorePatch = ScorePatchActive;
  const std::wstring patched = PatchScriptText(text, &knows, &models);
  // A later, smaller text of the same engine (a host snippet) does not switch
  // off what the table script asked for.
  ScriptKnowsJix = ScriptKnowsJix || knows;
  ScriptUsesModels = ScriptUsesModels || models;
  ScorePatchActive = ScorePatchActive || hadScorePatch;
  if (!real) return E_UNEXPECTED;
  // A null text stays null instead of becoming an empty one. `patched` lives until this function
  // returns, which covers the engine's use of the pointer during the call.
  const HRESULT hr = real->ParseScriptText(code ? patched.c_str() : nullptr, itemName, context, delimiter, cookie,
                                           startLine, flags, result, excep);
  SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScriptParse32::ParseScriptText"));
  return hr;
}

HRESULT MyIActiveScript::QueryInterface(REFIID riid, void** ppv) {
  if (!real) return E_UNEXPECTED;
  const HRESULT hr = real->QueryInterface(riid, ppv);
  if (SUCCEEDED(hr) && ppv && *ppv) {
    if (riid == IID_IActiveScript) *ppv = static_cast<IActiveScript*>(this);
    // The parse interface only ever through its wrapper, or the text patch is lost.
    else if (riid == IID_IActiveScriptParse32) {
      g_parse.real = static_cast<IActiveScriptParse32*>(*ppv);
      *ppv = static_cast<IActiveScriptParse32*>(&g_parse);
    }
  }
  return hr;
}

// The engine counts references through both of its wrapped interfaces, so either Release may be
// the last.
ULONG MyIActiveScript::Release() {
  if (!real) return 0;
  const ULONG n = real->Release();
  if (n == 0) EngineGone();
  return n;
}

HRESULT MyIActiveScript::SetScriptSite(IActiveScriptSite* site) {
  SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScript::SetScriptSite"));
  if (!real) return E_UNEXPECTED;
  // A null site is passed on for the engine to judge and leaves the held site as it is.
  if (!site) return real->SetScriptSite(nullptr);
  // Set before the call, because the engine calls back into the site while taking it, and g_site
  // can forward nothing without its real site.
  g_site.real = site;
  const HRESULT hr = real->SetScriptSite(&g_site);
  SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScript::SetScriptSite"));
  return hr;
}

HRESULT MyIActiveScript::Close() {
  SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScript::Close"));
  // The real Close runs while g_site still forwards, since the engine reports its state change to
  // the site and releases it from there.
  const HRESULT hr = real ? real->Close() : E_UNEXPECTED;
  // A closed engine runs nothing more and has let go of the host's site: the
  // bridge lets go of the host object and forgets the site.
  closed = true;
  // The engine pointer is kept, unlike in EngineGone: the host still holds references and must be
  // able to release them through the wrappers.
  g_site.real = nullptr;
  g_FPScript->EngineClosed();
  ForgetHostTable();
  g_nvRAM->Reset();
  SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScript::Close"));
  return hr;
}

HRESULT MyIActiveScript::AddNamedItem(LPCOLESTR name, DWORD flags) {
  SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScript::AddNamedItem"));
  if (!real) return E_UNEXPECTED;
  if (libraryItemPending) {
    // The library item goes in ahead of the host's first item, and the flag is cleared before the
    // engine is called.
    libraryItemPending = false;
    real->AddNamedItem(kLibraryItemName, kLibraryItemFlags);  // the engine's answer does not matter
  }
  const HRESULT hr = real->AddNamedItem(name, flags);
  // Learn about the item now, not only when the script first uses it.
  if (name) {
    IUnknown* unk = nullptr;
    ITypeInfo* ti = nullptr;
    // These two lookups are made for their side effects in GetItemInfo: the type information
    // request registers the item and binds flippers, NVRAM and the host object. What they return
    // is released at once, and their outcome does not change the engine's answer.
    if (SUCCEEDED(g_site.GetItemInfo(name, SCRIPTINFO_IUNKNOWN, &unk, nullptr)) && unk) unk->Release();
    if (SUCCEEDED(g_site.GetItemInfo(name, SCRIPTINFO_ITYPEINFO, nullptr, &ti)) && ti) ti->Release();
  }
  SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScript::AddNamedItem"));
  return hr;
}

HRESULT MyIActiveScriptSite::GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** ppunk, ITypeInfo** ppti) {
  SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScriptSite::GetItemInfo"));
  // JIX's own objects take precedence over host items of the same name. Only "not found" moves on
  // to the host; another error, such as E_INVALIDARG, goes straight back to the engine.
  HRESULT hr = GetOwnItemInfo(name, mask, ppunk, ppti);
  if (hr == TYPE_E_ELEMENTNOTFOUND) hr = real ? real->GetItemInfo(name, mask, ppunk, ppti) : TYPE_E_ELEMENTNOTFOUND;
  if (SUCCEEDED(hr) && name) {
    // The script's way to the application object starts with this wrapper. BindHost asks the
    // host's site directly and so gets the object without it.
    if (mask == SCRIPTINFO_IUNKNOWN && ppunk && *ppunk && std::wcscmp(name, kHostAppItemName) == 0)
      *ppunk = WrapHostAppUnknown(*ppunk);
    if (mask == SCRIPTINFO_ITYPEINFO && ppti && *ppti) {
      TYPEATTR* attr = nullptr;
      if (SUCCEEDED((*ppti)->GetTypeAttr(&attr)) && attr) {
        // Copied out, because ReleaseTypeAttr frees the structure it is read from.
        const GUID type = attr->guid;
        (*ppti)->ReleaseTypeAttr(attr);
        // Registration covers every item with type information and comes before the extra work for
        // the three types below.
        RegisterHostItem(name, ppti);
        if (type == kHostFlipperType)
          RegisterHostFlipper(Narrow(name).c_str());
        else if (type == kHostNvRamType)
          g_nvRAM->Bind();
        else if (type == kHostAppType)
          g_FPScript->BindHost();
      }
    }
  }
  SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScriptSite::GetItemInfo"));
  return hr;
}

HRESULT MyIActiveScriptSite::OnEnterScript() {
  InterceptionScope scope(JIX_TAG("script_engine", "MyIActiveScriptSite::OnEnterScript"));
  const double now = tracking::GetTimeMs();
  // Stored under the depth before it is raised, and OnLeaveScript lowers the depth before reading,
  // so both use the same slot: the outermost run writes and reads slot 0. At depth 12 the slot is
  // 9.
  if (ScriptSpeedDebug != 0) g_startMs[g_nesting < kTimedLevels ? g_nesting : kTimedLevels - 1] = now;
  ++g_nesting;
  // Taken on each entry, nested ones included, so the contact a run reads is the one at its start.
  ballq::SnapshotLastBallContact();
  PushProfileSample({now, 2, 0});
  const HRESULT hr = real ? real->OnEnterScript() : E_UNEXPECTED;
  SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScriptSite::OnEnterScript"));
  return hr;
}

HRESULT MyIActiveScriptSite::OnLeaveScript() {
  InterceptionScope scope(JIX_TAG("script_engine", "MyIActiveScriptSite::OnLeaveScript"));
  // The time is read after the host's handler, so the measured span includes it, along with any
  // nested runs.
  const HRESULT hr = real ? real->OnLeaveScript() : E_UNEXPECTED;
  const double now = tracking::GetTimeMs();
  PushProfileSample({now, 2, 1});
  // A leave without a matching enter must not push the depth below zero, as it is used as an
  // index.
  if (g_nesting > 0) --g_nesting;
  if (ScriptSpeedDebug != 0) {
    const int level = g_nesting < kTimedLevels ? g_nesting : kTimedLevels - 1;
    JIX_hudDebugLong("VBS SpeedDebug [%d]: %.3f\n", g_nesting, now - g_startMs[level]);
  }
  SetBreadcrumb1(JIX_TAG("script_engine", "MyIActiveScriptSite::OnLeaveScript"));
  return hr;
}

}  // namespace

// The script opts in by containing "xJIX.FixScore", in exactly this case; otherwise the text comes
// back unchanged. The flag is rewritten on each call, so a caller that wants to keep it must save
// it first.
std::wstring ApplyFixScoreRules(const std::wstring& text) {
  ScorePatchActive = text.find(L"xJIX.FixScore") != std::wstring::npos;
  if (!ScorePatchActive) return text;
  std::wstring out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t at = 0;
  while (at < text.size()) {
    // One unit: up to the first line break, with every break that follows.
    std::size_t end = text.find_first_of(L"\r\n", at);
    if (end == std::wstring::npos) {
      end = text.size();
    } else {
      // In "a\r\n\r\nb" the first unit is "a\r\n\r\n" and the second is "b". Keeping the breaks in
      // the unit matters: the expressions need a character after the name, and for a name at the
      // end of a line that is the break. A unit holds at least one character, so the loop moves
      // on.
      end = text.find_first_not_of(L"\r\n", end);
      if (end == std::wstring::npos) end = text.size();
    }
    std::wstring unit = text.substr(at, end - at);
    for (const ScoreFixRule& rule : ScoreFixRules()) {
      // Compared in upper case because the expressions ignore case too; a case-sensitive test
      // would skip lines they could match.
      if (Upper(unit).find(rule.literal) == std::wstring::npos) continue;
      unit = std::regex_replace(unit, rule.expression, rule.replacement);
    }
    out += unit;
    at = end;
  }
  return out;
}

// Score names are replaced first, and the searches and the version change then work on the result.
// Neither change removes a line feed, so line numbers in script errors still fit the author's
// text. Either output pointer may be null.
std::wstring PatchScriptText(const std::wstring& text, bool* knowsJix, bool* usesModels) {
  std::wstring out = ApplyFixScoreRules(text);
  static const std::wstring kVersion = L"Const JIX_VERSION";
  const std::size_t version = out.find(kVersion);
  const bool knows = version != std::wstring::npos;
  // The call is found in any case, while the two quoted command words below must be in capitals.
  const bool createModel = Upper(out).find(L"XJIX.CREATEMODEL") != std::wstring::npos;
  const bool models = createModel || out.find(L"\"CREATE \"") != std::wstring::npos ||
                      out.find(L"\"REPLACE \"") != std::wstring::npos;
  if (knows) {
    // Everything from the constant up to the line feed is replaced, so "Const JIX_VERSION = 250 '
    // old" becomes "Const JIX_VERSION = 301". On a last line without a line feed the replacement
    // runs to the end of the text. Only the first declaration is changed.
    const std::size_t lineEnd = out.find(L'\n', version);
    out.replace(version, lineEnd == std::wstring::npos ? std::wstring::npos : lineEnd - version,
                L"Const JIX_VERSION = 301");
  }
  // A script that creates models through xJIX counts as knowing JIX even without the version
  // constant.
  if (knowsJix) *knowsJix = knows || createModel;
  if (usesModels) *usesModels = models;
  return out;
}

// Gives the real engine, not the wrapper, and adds no reference, so the pointer must not be kept
// beyond the current use. After Close it is null although the engine may still exist.
IActiveScript* HeldScriptEngine() { return g_engine.closed ? nullptr : g_engine.real; }
// The host's own site, borrowed in the same way. Items asked for here bypass GetItemInfo of the
// wrapper, so they are neither wrapped nor registered.
IActiveScriptSite* HeldHostSite() { return g_site.real; }
// The NVRAM binding asks the host's own site for its object.
[[maybe_unused]] const bool NvRamSiteLinkSet = (NvRamHostSite = HeldHostSite, true);

HRESULT GetOwnItemInfo(LPCOLESTR name, DWORD mask, IUnknown** ppunk, ITypeInfo** ppti) {
  // Requested outputs are nulled first, so that no failure path leaves the engine a stale pointer.
  if (ppunk && (mask & SCRIPTINFO_IUNKNOWN)) *ppunk = nullptr;
  if (ppti && (mask & SCRIPTINFO_ITYPEINFO)) *ppti = nullptr;
  if (!name) return TYPE_E_ELEMENTNOTFOUND;
  IDispatch* object = nullptr;
  if (std::wcscmp(name, kLibraryItemName) == 0) {
    // A request for neither kind counts as not found, which lets GetItemInfo put it to the host.
    if (!(mask & (SCRIPTINFO_IUNKNOWN | SCRIPTINFO_ITYPEINFO))) return TYPE_E_ELEMENTNOTFOUND;
    object = GetRootObject();
    if (!object) return E_OUTOFMEMORY;
  } else {
    object = FindExtItem(name);
    if (!object) return TYPE_E_ELEMENTNOTFOUND;
  }
  // Every pointer handed out carries its own reference: the engine releases
  // what it is given, and must not take the object's own count with it.
  bool served = false;
  if ((mask & SCRIPTINFO_IUNKNOWN) && ppunk) {
    object->AddRef();
    *ppunk = object;
    served = true;
  }
  if ((mask & SCRIPTINFO_ITYPEINFO) && ppti) {
    // GetTypeInfo already returns a reference for the caller, so none is added here as it is for
    // the object.
    if (SUCCEEDED(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, ppti)) && *ppti) served = true;
  }
  // The name is JIX's own but nothing asked for could be given. The error differs from "not
  // found", so the host is not asked for it.
  return served ? S_OK : E_INVALIDARG;
}

IActiveScriptParse32* WrapScriptEngine(IActiveScriptParse32* parse) {
  // The creation's reference passes to the host with the wrapper, so none is added. g_engine is
  // filled later, when the host asks this wrapper for IActiveScript.
  g_parse.real = parse;
  // A new engine: its texts decide the flags afresh.
  ScriptKnowsJix = false;
  ScriptUsesModels = false;
  ScorePatchActive = false;
  return &g_parse;
}
