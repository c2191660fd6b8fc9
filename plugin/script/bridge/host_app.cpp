// The wrappers around the host application object. Each is one static object
// holding the real interface it stands for; its IUnknown calls reach what it
// holds, so the wrappers never own anything and are never freed.
#include "script/bridge/host_app.h"

#include <cctype>
#include <optional>
#include <string>

#include "core/module_globals.h"
#include "script/bridge/fp_script.h"
#include "script/bridge/bridge_services.h"

// Compared in two places: when the script's engine looks for the connection point, and when the
// host asks the sink for its event interface.
const IID IID_HostAppEvents = {0x5DB9BB72, 0x29A8, 0x4A2F, {0xAD, 0x4C, 0x33, 0xBB, 0x47, 0xD3, 0x8C, 0x61}};

// Converts into a local variant, so the argument itself is unchanged. The string "65" gives 65,
// the real 12.7 gives 13 and an empty variant gives 0. On failure `out` is not written. A VT_I4
// owns nothing, so the success path needs no clearing.
bool ArgumentAsInt(const VARIANT& arg, int* out) {
  VARIANT v;
  VariantInit(&v);
  if (FAILED(VariantChangeType(&v, &arg, 0, VT_I4)) || v.vt != VT_I4) {
    VariantClear(&v);
    return false;
  }
  *out = v.lVal;
  return true;
}

namespace {

// The last link of the chain: the host holds this in place of the engine's sink. During Advise the
// host asks it for the event interface, which fills sinkEvents, and from then on the host's events
// arrive at Invoke.
class JIX_FuturePinball_EventSink_IUnknown final : public IDispatch {
 public:
  IUnknown* sinkUnknown = nullptr;   // what the engine gave Advise
  IDispatch* sinkEvents = nullptr;   // the engine's sink as the event interface

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    InterceptionScope scope(JIX_TAG("host_app", "JIX_FuturePinball_EventSink_IUnknown::QueryInterface"));
    if (!sinkUnknown) return E_UNEXPECTED;
    const HRESULT hr = sinkUnknown->QueryInterface(riid, ppv);
    // The event interface is reached through IDispatch::Invoke, so one wrapper answers for both
    // identifiers. Keeping the wrapper in *ppv is what routes events through the key filter. The
    // reference just added belongs to the host and comes back through Release, so sinkEvents is a
    // borrowed pointer.
    if (SUCCEEDED(hr) && ppv && *ppv && (riid == IID_HostAppEvents || riid == IID_IDispatch)) {
      sinkEvents = static_cast<IDispatch*>(*ppv);
      *ppv = static_cast<IDispatch*>(this);
    }
    return hr;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return sinkUnknown ? sinkUnknown->AddRef() : 0; }
  ULONG STDMETHODCALLTYPE Release() override { return sinkUnknown ? sinkUnknown->Release() : 0; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* p) override {
    return sinkEvents ? sinkEvents->GetTypeInfoCount(p) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID lcid, ITypeInfo** pp) override {
    return sinkEvents ? sinkEvents->GetTypeInfo(i, lcid, pp) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID lcid, DISPID* ids) override {
    return sinkEvents ? sinkEvents->GetIDsOfNames(riid, names, n, lcid, ids) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* dp, VARIANT* result,
                                   EXCEPINFO* ex, UINT* argErr) override {
    InterceptionScope scope(JIX_TAG("host_app", "JIX_FuturePinball_EventSink_IUnknown::Invoke"));
    if (!sinkEvents) return E_UNEXPECTED;
    // DISPPARAMS holds arguments last first, so the event's first argument is the one at cArgs -
    // 1: with two arguments that is rgvarg[1].
    int key = 0;
    // A key event whose argument holds no number is not JIX's to judge.
    const bool keyEvent = (id == kHostKeyPressedEvent || id == kHostKeyReleasedEvent) && dp && dp->cArgs >= 1 &&
                          dp->rgvarg && ArgumentAsInt(dp->rgvarg[dp->cArgs - 1], &key);
    if (!keyEvent) return sinkEvents->Invoke(id, riid, lcid, flags, dp, result, ex, argErr);
    // The camera request looks at presses only and does not consume them: the same key goes on to
    // the high-score filter below.
    if (id == kHostKeyPressedEvent && CameraScriptObjectExists()) AnswerCameraPermission(key);
    const int passed = id == kHostKeyPressedEvent ? highscore::PassKeyPressed(key) : highscore::PassKeyReleased(key);
    if (passed == 0) {
      // The host may read or clear its result after S_OK, so it must hold a valid empty variant.
      if (result) VariantInit(result);
      return S_OK;  // swallowed: the script does not see it
    }
    // The script gets the key as a plain VT_I4 by value, whatever type the host sent. The key is
    // the one argument passed on.
    VARIANTARG arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = key;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    const HRESULT hr = sinkEvents->Invoke(id, riid, lcid, flags, &params, result, ex, argErr);
    VariantClear(&arg);
    return hr;
  }
};

// Stands for the host's connection point of its application events. Advise is the one call that
// differs, putting g_sink between the host and the engine.
class JIX_FuturePinball_ConnectionPoint final : public IConnectionPoint {
 public:
  IConnectionPoint* real = nullptr;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return real ? real->QueryInterface(riid, ppv) : E_UNEXPECTED;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return real ? real->AddRef() : 0; }
  ULONG STDMETHODCALLTYPE Release() override { return real ? real->Release() : 0; }
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* p) override {
    return real ? real->GetConnectionInterface(p) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** pp) override {
    return real ? real->GetConnectionPointContainer(pp) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  // The cookie came from the real point in Advise, so it can go back unchanged.
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override { return real ? real->Unadvise(cookie) : E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** pp) override {
    return real ? real->EnumConnections(pp) : E_UNEXPECTED;
  }
};

// Handed out by the dispatch wrapper, so that the engine's search for the event connection point
// passes through FindConnectionPoint here.
class JIX_FuturePinball_ConnectionPointContainer final : public IConnectionPointContainer {
 public:
  IConnectionPointContainer* real = nullptr;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return real ? real->QueryInterface(riid, ppv) : E_UNEXPECTED;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return real ? real->AddRef() : 0; }
  ULONG STDMETHODCALLTYPE Release() override { return real ? real->Release() : 0; }
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** pp) override {
    return real ? real->EnumConnectionPoints(pp) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** pp) override;
};

// A script call arrives in two steps: GetIDsOfNames turns the name into a DISPID, then Invoke gets
// that number alone. The wrapper notes the numbers of three members in the first step in order to
// recognise them in the second.
class JIX_FuturePinbal_Dispatch final : public IDispatch {
 public:
  IDispatch* real = nullptr;
  // The host's members as last named by the script; unset until named, so a
  // member the host numbers 0 is never mistaken for one of them.
  std::optional<DISPID> lookAtBackbox, lookAtPlayfield, enterHighScore;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return real ? real->AddRef() : 0; }
  ULONG STDMETHODCALLTYPE Release() override { return real ? real->Release() : 0; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* p) override {
    return real ? real->GetTypeInfoCount(p) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID lcid, ITypeInfo** pp) override {
    return real ? real->GetTypeInfo(i, lcid, pp) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID lcid, DISPID* ids) override {
    if (!real) return E_UNEXPECTED;
    const HRESULT hr = real->GetIDsOfNames(riid, names, n, lcid, ids);
    if (SUCCEEDED(hr) && names && ids && n >= 1 && names[0]) {
      // Script names ignore case, so "LookAtBackbox" is compared as "LOOKATBACKBOX". Characters
      // outside ASCII become '?', which none of the three names contains. Only names[0] is the
      // member; further entries name its parameters.
      std::string upper;
      for (const wchar_t* c = names[0]; *c; ++c)
        upper += (*c > 0 && *c < 128) ? char(std::toupper(static_cast<unsigned char>(*c))) : '?';
      if (upper == "LOOKATBACKBOX")
        lookAtBackbox = ids[0];
      else if (upper == "LOOKATPLAYFIELD")
        lookAtPlayfield = ids[0];
      else if (upper == "ENTERHIGHSCORE")
        enterHighScore = ids[0];
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* dp, VARIANT* result,
                                   EXCEPINFO* ex, UINT* argErr) override {
    InterceptionScope scope(JIX_TAG("host_app", "JIX_FuturePinbal_Dispatch::Invoke"));
    if (!real) return E_UNEXPECTED;
    // The flag only records which view the script asked for. The call itself still goes to the
    // host below.
    if (lookAtBackbox && id == *lookAtBackbox) LookAtBackboxActive = true;
    if (lookAtPlayfield && id == *lookAtPlayfield) LookAtBackboxActive = false;
    int player = 0;
    // Any other argument count, or an argument that is no number, goes to the host, which judges
    // it itself.
    if (enterHighScore && id == *enterHighScore && dp && dp->cArgs == 1 && dp->rgvarg &&
        ArgumentAsInt(dp->rgvarg[0], &player)) {
      if (result) VariantInit(result);
      // The bridge asks the plug-in first and then calls the host through its own unwrapped
      // object, so the call does not return to this wrapper.
      g_FPScript->EnterHighScore(player);
      return S_OK;
    }
    return real->Invoke(id, riid, lcid, flags, dp, result, ex, argErr);
  }
};

// The first link, returned in place of the host's IUnknown. It exists to swap the IDispatch the
// engine asks it for.
class JIX_FuturePinbal_Unknown final : public IUnknown {
 public:
  IUnknown* real = nullptr;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return real ? real->AddRef() : 0; }
  ULONG STDMETHODCALLTYPE Release() override { return real ? real->Release() : 0; }
};

// There is one wrapper of each kind. Wrapping again replaces the held pointer, so a wrapper
// pointer given out earlier then speaks for the newest object.
JIX_FuturePinbal_Unknown g_unknown;
JIX_FuturePinbal_Dispatch g_dispatch;
JIX_FuturePinball_ConnectionPointContainer g_container;
JIX_FuturePinball_ConnectionPoint g_point;
JIX_FuturePinball_EventSink_IUnknown g_sink;

HRESULT JIX_FuturePinbal_Unknown::QueryInterface(REFIID riid, void** ppv) {
  InterceptionScope scope(JIX_TAG("host_app", "JIX_FuturePinbal_Unknown::QueryInterface"));
  if (!real) return E_UNEXPECTED;
  const HRESULT hr = real->QueryInterface(riid, ppv);
  if (SUCCEEDED(hr) && ppv && *ppv && riid == IID_IDispatch) {
    // The reference QueryInterface added goes to the caller along with the wrapper, whose Release
    // passes it back to the real object. Nothing is added here, or the host object would outlive
    // its users.
    g_dispatch.real = static_cast<IDispatch*>(*ppv);
    *ppv = static_cast<IDispatch*>(&g_dispatch);
  }
  return hr;
}

HRESULT JIX_FuturePinbal_Dispatch::QueryInterface(REFIID riid, void** ppv) {
  InterceptionScope scope(JIX_TAG("host_app", "JIX_FuturePinbal_Dispatch::QueryInterface"));
  if (!real) return E_UNEXPECTED;
  const HRESULT hr = real->QueryInterface(riid, ppv);
  if (SUCCEEDED(hr) && ppv && *ppv) {
    // The container leads to the event connection point, so it has to be wrapped for key events to
    // reach the filter.
    if (riid == IID_IConnectionPointContainer) {
      g_container.real = static_cast<IConnectionPointContainer*>(*ppv);
      *ppv = static_cast<IConnectionPointContainer*>(&g_container);
    } else if (riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);  // still the wrapper
    }
  }
  return hr;
}

HRESULT JIX_FuturePinball_ConnectionPointContainer::FindConnectionPoint(REFIID riid, IConnectionPoint** pp) {
  InterceptionScope scope(JIX_TAG("host_app", "JIX_FuturePinball_ConnectionPointContainer::FindConnectionPoint"));
  if (!real) return E_UNEXPECTED;
  const HRESULT hr = real->FindConnectionPoint(riid, pp);
  // Connection points for other interfaces are handed out as they are.
  if (SUCCEEDED(hr) && pp && *pp && riid == IID_HostAppEvents) {
    g_point.real = *pp;
    *pp = &g_point;
  }
  return hr;
}

HRESULT JIX_FuturePinball_ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  InterceptionScope scope(JIX_TAG("host_app", "JIX_FuturePinball_ConnectionPoint::Advise"));
  if (!real) return E_UNEXPECTED;
  if (!sink) return real->Advise(sink, cookie);
  // Both fields are set before the real Advise, because the host calls AddRef and QueryInterface
  // on g_sink while it runs. Clearing sinkEvents keeps events from reaching an earlier engine's
  // sink.
  g_sink.sinkUnknown = sink;
  g_sink.sinkEvents = nullptr;
  return real->Advise(static_cast<IDispatch*>(&g_sink), cookie);
}

}  // namespace

IUnknown* WrapHostAppUnknown(IUnknown* unk) {
  if (!unk) return nullptr;
  // Kept without a reference of its own; see the ownership rule in the header.
  g_unknown.real = unk;
  return &g_unknown;
}
