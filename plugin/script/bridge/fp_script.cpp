/*
 * Calls run in two directions here: into the table script through the held engine's dispatch, and
 * out to the host through the application object that BindHost keeps. CallInit empties the table
 * of script Subs and looks them all up again, so later ticks and key events go out by cached
 * DISPID and a Sub the script lacks is skipped. BindHost must have run before the host methods do
 * anything. EngineClosed ends both directions by emptying the cache and releasing the host object.
 * One static instance serves the library, and its links for core are set during static
 * initialisation.
 */
#include "script/bridge/fp_script.h"

#include "core/crash_report.h"
#include "core/debug_text.h"

#include <cstdarg>
#include <cwchar>
#include <string>

#include "script/bridge/script_engine.h"
#include "script/bridge/bridge_services.h"
#include "settings/reality_settings.h"
#include "tracking/view.h"
#include "windows.h"

namespace {

FPScript g_instance;

// Indexed by FPScript::Sub, so order and count must follow the enum: kKeyPressed is 2 and finds
// the third name. A missing entry would be a null pointer, which CacheScriptDispIds would turn
// into a std::wstring.
const wchar_t* const kSubNames[FPScript::kSubs] = {
    L"JIX_Init",
    L"JIX_Testing",
    L"FuturePinball_KeyPressed_JIXPatched",
    L"FuturePinball_KeyReleased_JIXPatched",
    L"FuturePinball_NameEntryComplete",
    L"NewtonPhysicsTick",
    L"DrawFrameTick",
};

// The engine's script dispatch while it runs (started or connected), else null.
// The host sets the connected state; "started" is the other running one.
IDispatch* RunningScriptDispatch(bool connectedToo) {
  // The engine here is the real one, not JIX's wrapper, and it is null once the engine was closed.
  // A non-null result carries a reference the caller must release.
  IActiveScript* engine = HeldScriptEngine();
  if (!engine) return nullptr;
  SCRIPTSTATE state = SCRIPTSTATE_UNINITIALIZED;
  if (FAILED(engine->GetScriptState(&state))) return nullptr;
  if (state != SCRIPTSTATE_STARTED && !(connectedToo && state == SCRIPTSTATE_CONNECTED)) return nullptr;
  IDispatch* disp = nullptr;
  if (FAILED(engine->GetScriptDispatch(nullptr, &disp))) return nullptr;
  return disp;
}

}  // namespace

FPScript* const g_FPScript = &g_instance;

namespace {

// The parts below the bridge write the host's debug text and reach the
// table script through core's links.
struct BridgeLinks {
  // Runs after g_instance is constructed, since both live in this file and are initialised in
  // order of definition.
  BridgeLinks() {
    HostDebugTextLink = [](const wchar_t* format, va_list args) { return g_instance.AddDebugTextV(format, args); };
    ScriptBridgeLink = &g_instance;
  }
};
const BridgeLinks bridgeLinks;

}  // namespace

// The dispatch is fetched anew for each call and released after it, so no reference to the script
// outlives the call. A null item name asks for the script's global procedures. The arguments stay
// the caller's to clear.
HRESULT FPScript::CallScript(int dispid, VARIANTARG* args, UINT count) {
  IActiveScript* engine = HeldScriptEngine();
  if (!engine) return E_UNEXPECTED;
  IDispatch* disp = nullptr;
  if (FAILED(engine->GetScriptDispatch(nullptr, &disp)) || !disp) return E_UNEXPECTED;
  DISPPARAMS params{args, nullptr, count, 0};
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = disp->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                                  nullptr);
  // The return value is not used, but a Function may have returned a string or an object that has
  // to be freed.
  VariantClear(&result);
  disp->Release();
  return hr;
}

// What lands in `result` belongs to the caller, who clears it. With no host bound, or a method the
// host lacks, nothing is called and `result` stays as it was.
HRESULT FPScript::CallHost(DISPID id, WORD flags, VARIANTARG* args, UINT count, VARIANT* result) {
  if (!host_ || id == DISPID_UNKNOWN) return E_UNEXPECTED;
  DISPPARAMS params{args, nullptr, count, 0};
  return host_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, nullptr);
}

// Without a running script the cache is left as it stands, which after Reset means no Sub can be
// called.
void FPScript::CacheScriptDispIds() {
  IDispatch* disp = RunningScriptDispatch(true);
  if (!disp) return;
  for (int i = 0; i < kSubs; ++i) {
    std::wstring name = kSubNames[i];
    LPOLESTR names[1] = {name.data()};
    // A name the script lacks leaves DISPID_UNKNOWN here. The slot is still marked cached, which
    // tells "looked up and missing" from "not looked up".
    DISPID id = DISPID_UNKNOWN;
    disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    subs_[i] = id;
    cached_[i] = true;
  }
  disp->Release();
  BindPreHitHandlers();
}

void FPScript::CallScriptSub(int index) {
  if (index < 0 || index >= kSubs || !cached_[index] || subs_[index] == DISPID_UNKNOWN) return;
  CallScript(subs_[index], nullptr, 0);
}

// Reset comes first so that a failed lookup cannot leave DISPIDs of an earlier script callable;
// JIX_Init can be called only after the lookup.
void FPScript::CallInit() {
  Reset();
  CacheScriptDispIds();
  CallScriptSub(kJixInit);
}

void FPScript::CallTesting() { CallScriptSub(kJixTesting); }

void FPScript::KeyPressed(int key) {
  if (!cached_[kKeyPressed] || subs_[kKeyPressed] == DISPID_UNKNOWN) return;
  VARIANTARG arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = key;
  CallScript(subs_[kKeyPressed], &arg, 1);
}

void FPScript::KeyReleased(int key) {
  // The high-score code hears of the release before the Sub is checked, so it also gets keys when
  // the script has no handler. Its answer 0 keeps the key from the script.
  if (highscore::PassKeyReleased(key) == 0) return;
  if (!cached_[kKeyReleased] || subs_[kKeyReleased] == DISPID_UNKNOWN) return;
  VARIANTARG arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = key;
  CallScript(subs_[kKeyReleased], &arg, 1);
}

int FPScript::NameEntryComplete(int a, int b) {
  if (!cached_[kNameEntryComplete] || subs_[kNameEntryComplete] == DISPID_UNKNOWN) return 0;
  VARIANTARG args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_I4;  // the last argument comes first
  args[0].lVal = b;
  args[1].vt = VT_I4;
  args[1].lVal = a;
  CallScript(subs_[kNameEntryComplete], args, 2);
  return 1;
}

void FPScript::BindHost() {
  IActiveScriptSite* site = HeldHostSite();
  if (!site) return;
  IUnknown* unk = nullptr;
  // The host's own site: the object comes unwrapped, so JIX's calls through it
  // are not taken for the script's.
  if (FAILED(site->GetItemInfo(L"FuturePinball", SCRIPTINFO_IUNKNOWN, &unk, nullptr)) || !unk) return;
  IDispatch* disp = nullptr;
  if (FAILED(unk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)))) disp = nullptr;
  unk->Release();
  if (!disp) return;
  // The old object is released only after the new one is in hand: a failed lookup above keeps the
  // earlier binding, and binding the same object again cannot drop its last reference.
  if (host_) host_->Release();
  host_ = disp;
  // These lookups go through host_, so they must follow its assignment. A name the host lacks
  // gives -1, the value of DISPID_UNKNOWN, which the callers test.
  hostEnterHighScore_ = GetHostDispId("EnterHighScore");
  hostGetKeyCode_ = GetHostDispId("GetKeyCode");
  hostAddDebugText_ = GetHostDispId("AddDebugText");
}

void FPScript::Reset() {
  for (int i = 0; i < kSubs; ++i) {
    subs_[i] = 0;
    cached_[i] = false;
  }
}

void FPScript::EngineClosed() {
  Reset();
  if (host_) {
    IDispatch* host = host_;
    // Cleared before Release, so a call that comes back in during the release finds no host.
    host_ = nullptr;
    host->Release();
  }
  hostEnterHighScore_ = hostGetKeyCode_ = hostAddDebugText_ = DISPID_UNKNOWN;
}

int FPScript::GetHostDispId(const char* name) {
  if (!host_ || !name) return -1;
  std::wstring wide;
  // Bytes widen one to one. Through unsigned char, 0xE4 becomes 0x00E4; a signed char would give
  // 0xFFE4.
  for (const char* c = name; *c; ++c) wide += wchar_t(static_cast<unsigned char>(*c));
  LPOLESTR names[1] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(host_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return -1;
  return id;
}

void FPScript::EnterHighScore(int player) {
  // The plug-in is asked first, and the host's own entry follows only when it returns non-zero.
  if (!PluginEnterHighScore(player) || hostEnterHighScore_ == DISPID_UNKNOWN) return;
  VARIANTARG arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = player;
  VARIANT result;
  VariantInit(&result);
  CallHost(hostEnterHighScore_, DISPATCH_METHOD, &arg, 1, &result);
  VariantClear(&result);
}

int FPScript::GetKeyCode(int keyid) {
  if (hostGetKeyCode_ == DISPID_UNKNOWN) return 0;
  VARIANTARG arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = keyid;
  VARIANT result;
  VariantInit(&result);
  int code = 0;
  // A failed call or a result of another type than VT_I4 gives 0, the same as an unbound host.
  if (SUCCEEDED(CallHost(hostGetKeyCode_, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &arg, 1, &result)) &&
      result.vt == VT_I4)
    code = result.lVal;
  VariantClear(&result);
  return code;
}

int FPScript::GetScriptDispId(const wchar_t* name) {
  if (!name) return -1;
  IDispatch* disp = RunningScriptDispatch(true);
  if (!disp) return -1;
  std::wstring n = name;
  LPOLESTR names[1] = {n.data()};
  DISPID id = DISPID_UNKNOWN;
  disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  disp->Release();
  return id;
}

int FPScript::GetScriptDispIdA(const char* name) {
  if (!name) return -1;
  std::wstring wide;
  for (const char* c = name; *c; ++c) wide += wchar_t(static_cast<unsigned char>(*c));
  return GetScriptDispId(wide.c_str());
}

void FPScript::InvokeWithObject(int dispid, IDispatch* obj) {
  if (dispid == 0 || dispid == DISPID_UNKNOWN) return;
  VARIANTARG arg;
  VariantInit(&arg);
  arg.vt = VT_DISPATCH;
  arg.pdispVal = obj;
  // VariantClear below releases the object held in the argument, so this reference balances it and
  // the caller's own stays intact. A null object is passed as an empty object reference.
  if (obj) obj->AddRef();
  CallScript(dispid, &arg, 1);
  VariantClear(&arg);
}

int FPScript::AddDebugText(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = AddDebugTextV(format, args);
  va_end(args);
  return written;
}

int FPScript::AddDebugTextV(const wchar_t* format, va_list args) {
  if (!format) return -1;
  int written = std::vswprintf(text_, kDebugTextChars, format, args);
  text_[kDebugTextChars - 1] = 0;
  if (written < 0) written = -1;
  if (hostAddDebugText_ == DISPID_UNKNOWN || !host_) return written;
  VARIANTARG arg;
  VariantInit(&arg);
  // The type is set only once the string exists; from then on VariantClear frees it.
  arg.bstrVal = SysAllocString(text_);
  if (!arg.bstrVal) return written;
  arg.vt = VT_BSTR;
  VARIANT result;
  VariantInit(&result);
  CallHost(hostAddDebugText_, DISPATCH_METHOD, &arg, 1, &result);
  VariantClear(&result);
  VariantClear(&arg);
  return written;
}

void FPScript::Invoke(int dispid, IDispatch* obj) {
  if (obj) {
    InvokeWithObject(dispid, obj);
    return;
  }
  if (dispid == 0 || dispid == DISPID_UNKNOWN) return;
  CallScript(dispid, nullptr, 0);
}

void FPScript::NewtonPhysicsTick() { CallScriptSub(kPhysicsTick); }

void FPScript::DrawFrameTick() {
  // Everything of JIX's own runs before the script's Sub.
  if (LiveReality.hideOverlays == 2) HideHudOverlays();
  DebugMemWatch();
  UpdateLightExts();
  UpdateBallShadows();
  CallScriptSub(kFrameTick);
}

// The block the first host light call of each frame runs.
void RunFirstLightTasks(bool hideOverlays) {
  // Same order as FPScript::DrawFrameTick, but the caller decides about the overlays and
  // DebugMemWatch is not run.
  if (hideOverlays) HideHudOverlays();
  UpdateLightExts();
  UpdateBallShadows();
  g_FPScript->CallScriptSub(FPScript::kFrameTick);
}

bool IsMemoryReadable(const void* address, unsigned length) {
  return IsReadable(reinterpret_cast<uintptr_t>(address), length);
}
