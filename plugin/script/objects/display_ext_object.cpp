// The display extension objects, the Trails object and the xJIX members that
// hand them out. Each display object keeps what the script set and forwards
// it to the host display's wrapper, which changes the display or its drawing.
#include "script/objects/display_ext_object.h"

#include <cstring>

#include "elements/host_object_registry.h"
#include "render/balls/ball_trails.h"  // RE::ScriptTrails
#include "render/router/routed_gl.h"    // RE::DefaultDmdBaseColour
#include "script/bridge/script_engine.h"  // HeldScriptEngine
#include "script/objects/script_classes.h"

namespace {

// Host type numbers, matched against a wrapper's hostType in the look-ups and used as switch
// labels in MakeExtObject.
constexpr int kHudDMD = 39, kDispDMD = 40, kDispReel = 44, kDispSeg = 45;

// Script colours run 0 to 255, the drawing side takes 0 to 1: 51 becomes 0.2. Nothing is clamped,
// so 510 becomes 2.0.
void Scaled(float out[3], float r, float g, float b) {
  out[0] = r / 255.0f;
  out[1] = g / 255.0f;
  out[2] = b / 255.0f;
}

// Converts to the COM boolean, where true is -1 and not 1. A null `out` is refused, but the caller
// has already worked out `v` by then.
HRESULT GiveBool(VARIANT_BOOL* out, bool v) {
  if (!out) return E_POINTER;
  *out = v ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// The wrapper of `name` when it is a display of `type`, else null.
RE::CFpScriptObject* DisplayWrapper(const std::wstring& name, int type) {
  // A name can belong to a table object of another kind, so the type is compared too; a mismatch
  // counts as no display at all.
  RE::CFpScriptObject* w = FindHostObject(name.c_str());
  return w && w->hostType == type ? w : nullptr;
}

// Find or make: the live object of the same wrapper (a name of no display of
// this type shares the one object without a wrapper, so asking again does
// not pile up objects).
template <class T>
T* FindOrCreate(const std::wstring& name, int type) {
  RE::CFpScriptObject* w = DisplayWrapper(name, type);
  // A null `w` matches here as well, which is how unknown names come to share one object. After
  // DetachDisplayExts several objects can carry a null wrapper; the first one met from the tail is
  // then handed out.
  for (T* o = cfList<T>::Tail(); o; o = o->Newer()) {
    if (o->wrapper == w) {
      // The reference belongs to the caller, who has to release it just as for a new object.
      o->AddRef();
      return o;
    }
  }
  T* o = new T;
  o->wrapper = w;
  return o;
}

// The colour is kept even without a wrapper, so the call succeeds and merely has no display to
// change.
template <class T>
HRESULT SetMatrix(T& o, float r, float g, float b) {
  Scaled(o.matrixColour, r, g, b);
  if (o.wrapper) o.wrapper->SetDmdColor(o.matrixColour);
  return S_OK;
}

// A plain background colour and the full-colour background exclude each other: setting the colour
// switches full colour off, in the object and in the display. A script that wants full colour has
// to set FullColorBackground after this call.
template <class T>
HRESULT SetBackground(T& o, float r, float g, float b) {
  o.backgroundSet = true;
  Scaled(o.backgroundColour, r, g, b);
  if (o.wrapper) o.wrapper->SetDmdTint(o.backgroundColour);
  o.fullColourBackground = false;
  if (o.wrapper) o.wrapper->SetDmdProgram(false);
  return S_OK;
}

// The flag is stored first and the display gets the stored value, so the property reads back the
// same with or without a wrapper.
template <class T>
HRESULT PutFullColour(T& o, VARIANT_BOOL v) {
  o.fullColourBackground = v != 0;
  if (o.wrapper) o.wrapper->SetDmdProgram(o.fullColourBackground);
  return S_OK;
}

HRESULT PutVisible(RE::CFpScriptObject* w, VARIANT_BOOL v) {
  if (w) w->SetVisible(v != 0);
  return S_OK;
}
// Without a wrapper the answer is visible, even after the script has set Visible to false, because
// PutVisible stores nothing in the object.
HRESULT GetVisible(RE::CFpScriptObject* w, VARIANT_BOOL* out) { return GiveBool(out, !w || w->IsVisible()); }

}  // namespace

// ---- DispDMDExt, HudDMDExt.

HRESULT DispDMDExt::SetMatrixColor(FLOAT Red, FLOAT Green, FLOAT Blue) { return SetMatrix(*this, Red, Green, Blue); }
HRESULT DispDMDExt::SetBackgroundMatrixColor(FLOAT Red, FLOAT Green, FLOAT Blue) {
  return SetBackground(*this, Red, Green, Blue);
}
HRESULT DispDMDExt::get_FullColorBackground(VARIANT_BOOL* retval) { return GiveBool(retval, fullColourBackground); }
HRESULT DispDMDExt::put_FullColorBackground(VARIANT_BOOL value) { return PutFullColour(*this, value); }
HRESULT DispDMDExt::SetMatrixBaseColor(FLOAT Red, FLOAT Green, FLOAT Blue) {
  Scaled(matrixColour, Red, Green, Blue);
  if (wrapper) wrapper->SetDmdAddColor(matrixColour);
  return S_OK;
}
HRESULT DispDMDExt::get_Visible(VARIANT_BOOL* retval) { return GetVisible(wrapper, retval); }
HRESULT DispDMDExt::put_Visible(VARIANT_BOOL value) { return PutVisible(wrapper, value); }

HRESULT HudDMDExt::SetMatrixColor(FLOAT Red, FLOAT Green, FLOAT Blue) { return SetMatrix(*this, Red, Green, Blue); }
HRESULT HudDMDExt::SetBackgroundMatrixColor(FLOAT Red, FLOAT Green, FLOAT Blue) {
  return SetBackground(*this, Red, Green, Blue);
}
HRESULT HudDMDExt::get_FullColorBackground(VARIANT_BOOL* retval) { return GiveBool(retval, fullColourBackground); }
HRESULT HudDMDExt::put_FullColorBackground(VARIANT_BOOL value) { return PutFullColour(*this, value); }

// ---- DispReelExt, DispSegExt.

HRESULT DispReelExt::get_Visible(VARIANT_BOOL* retval) { return GetVisible(wrapper, retval); }
HRESULT DispReelExt::put_Visible(VARIANT_BOOL value) { return PutVisible(wrapper, value); }
HRESULT DispSegExt::get_Visible(VARIANT_BOOL* retval) { return GetVisible(wrapper, retval); }
HRESULT DispSegExt::put_Visible(VARIANT_BOOL value) { return PutVisible(wrapper, value); }

// ---- Trails.

HRESULT Trails::get_Level(FLOAT* retval) {
  if (!retval) return E_POINTER;
  *retval = float(RE::ScriptTrails.level);
  return S_OK;
}
// Setting the level also decides whether trails are on: 0.5 turns them on, 0 or a negative level
// turns them off. A script that wants a level kept but not shown sets Enabled to false afterwards.
HRESULT Trails::put_Level(FLOAT value) {
  RE::ScriptTrails.level = value;
  RE::ScriptTrails.enabled = value > 0;
  return S_OK;
}
// The settings live in the global RE::ScriptTrails and not in the object, so every Trails object
// reads and changes the same ones.
HRESULT Trails::Color(FLOAT Red, FLOAT Green, FLOAT Blue) {
  Scaled(RE::ScriptTrails.color, Red, Green, Blue);
  return S_OK;
}
HRESULT Trails::get_Enabled(VARIANT_BOOL* retval) { return GiveBool(retval, RE::ScriptTrails.enabled); }
// Leaves the level alone: after Level 0.5 and Enabled false, Level still reads 0.5.
HRESULT Trails::put_Enabled(VARIANT_BOOL value) {
  RE::ScriptTrails.enabled = value != 0;
  return S_OK;
}

// ---- Look-ups.

DispDMDExt* FindOrCreateDispDMDExt(const std::wstring& name) { return FindOrCreate<DispDMDExt>(name, kDispDMD); }
HudDMDExt* FindOrCreateHudDMDExt(const std::wstring& name) { return FindOrCreate<HudDMDExt>(name, kHudDMD); }
DispReelExt* FindOrCreateDispReelExt(const std::wstring& name) { return FindOrCreate<DispReelExt>(name, kDispReel); }
DispSegExt* FindOrCreateDispSegExt(const std::wstring& name) { return FindOrCreate<DispSegExt>(name, kDispSeg); }

namespace {
// Walks the live objects of one class. Only the pointer is cleared; the colours and flags the
// script set stay readable.
template <class T>
void Detach() {
  for (T* o = cfList<T>::Tail(); o; o = o->Newer()) o->wrapper = nullptr;
}
}  // namespace

// Each display class that holds a wrapper needs its line here. One left out would keep a pointer
// to a host object that is gone, and the next script call on it would follow that pointer.
void DetachDisplayExts() {
  Detach<DispDMDExt>();
  Detach<HudDMDExt>();
  Detach<DispReelExt>();
  Detach<DispSegExt>();
}

// The look-ups add a reference for the caller, and nothing here gives it back, so it goes out with
// the dispatch pointer.
IDispatch* MakeExtObject(const std::wstring& name, int hostType) {
  switch (hostType) {
    case 7: {
      FlipperExt* f = GetFlipperExt(name.c_str());
      return f ? f->Dispatch() : nullptr;
    }
    // These five host types share the one light extension class.
    case 29:
    case 30:
    case 31:
    case 38:
    case 46: return FindOrCreateLightExt(name)->Dispatch();
    case kHudDMD: return FindOrCreateHudDMDExt(name)->Dispatch();
    case kDispDMD: return FindOrCreateDispDMDExt(name)->Dispatch();
    case kDispReel: return FindOrCreateDispReelExt(name)->Dispatch();
    case kDispSeg: return FindOrCreateDispSegExt(name)->Dispatch();
    default: return nullptr;
  }
}

// ---- xJIX members.

HRESULT xJIX::DispDMD(BSTR DispDMDName, IDispDMDExt** retval) {
  if (!retval) return S_OK;
  *retval = FindOrCreateDispDMDExt(com::ToString(DispDMDName))->Interface();
  return S_OK;
}

HRESULT xJIX::HudDMD(BSTR HudDMDName, IHudDMDExt** retval) {
  if (!retval) return S_OK;
  *retval = FindOrCreateHudDMDExt(com::ToString(HudDMDName))->Interface();
  return S_OK;
}

// Sets the shared default only; no display's wrapper is called and no object's own colour changes.
HRESULT xJIX::SetDefaultMatrixBaseColor(FLOAT Red, FLOAT Green, FLOAT Blue) {
  Scaled(RE::DefaultDmdBaseColour, Red, Green, Blue);
  return S_OK;
}

HRESULT xJIX::CreateAllExt() {
  // The maker is installed before CreateExtItems is called, so it is already in place while the
  // items are created.
  CreateExtObject = MakeExtObject;
  CreateExtItems(HeldScriptEngine());
  return S_OK;
}
