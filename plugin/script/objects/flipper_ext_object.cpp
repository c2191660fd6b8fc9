// The FlipperExt script class, xJIX.Flipper, Physics.SetMaterial and the
// flipper services of the tweak page and the exporters.
#include "script/objects/flipper_ext_object.h"

#include <algorithm>

#include "elements/host_object_registry.h"
#include "physics/body_materials.h"
#include "physics/flipper_ext.h"
#include "script/objects/script_classes.h"
#include "script/bridge/script_engine.h"

namespace {

// `T` is deduced from both arguments, so the value must have exactly the type `out` points to. The
// value is worked out before the null check.
template <typename T>
HRESULT Give(T* out, T value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// Holds only while every state in the list is the base part of a FlipperExt; the cast does not
// check it. It also moves the pointer, since FlipperExtState is the second base class.
FlipperExt* AsObject(FlipperExtState* s) { return s ? static_cast<FlipperExt*>(s) : nullptr; }

// The object of that name with one reference for the caller, made when
// missing.
FlipperExt* ObjectForPage(const wchar_t* name) { return name ? GetFlipperExt(name) : nullptr; }

}  // namespace

// ---- members ---------------------------------------------------------------------

HRESULT FlipperExt::get_Mass(FLOAT* retval) { return Give(retval, GetMass()); }
HRESULT FlipperExt::put_Mass(FLOAT value) {
  PutMass(value);
  return S_OK;
}
HRESULT FlipperExt::get_Omega(FLOAT* retval) { return Give(retval, GetOmega()); }
HRESULT FlipperExt::put_Omega(FLOAT value) {
  PutOmega(value);
  return S_OK;
}
// The script method has the same name as the state's, so the base call is qualified; without that
// it would call itself.
HRESULT FlipperExt::SetMaterial(FLOAT elasticCoef, FLOAT softnessCoef, FLOAT staticFriction, FLOAT kineticFriction) {
  FlipperExtState::SetMaterial(elasticCoef, softnessCoef, staticFriction, kineticFriction);
  return S_OK;
}
HRESULT FlipperExt::get_angle(FLOAT* retval) { return Give(retval, GetAngle()); }
HRESULT FlipperExt::get_ContactPoint(FLOAT* retval) { return Give(retval, ContactPoint); }
HRESULT FlipperExt::get_BallHSpeed(FLOAT* retval) { return Give(retval, BallHSpeed); }
HRESULT FlipperExt::get_BallVSpeed(FLOAT* retval) { return Give(retval, BallVSpeed); }
HRESULT FlipperExt::get_Hit(VARIANT_BOOL* retval) {
  return Give(retval, VARIANT_BOOL(Hit ? VARIANT_TRUE : VARIANT_FALSE));
}
HRESULT FlipperExt::get_AngleDiff(FLOAT* retval) { return Give(retval, GetAngleDiff()); }
HRESULT FlipperExt::get_ReleaseOmega(FLOAT* retval) { return Give(retval, GetReleaseOmega()); }
HRESULT FlipperExt::put_ReleaseOmega(FLOAT value) {
  PutReleaseOmega(value);
  return S_OK;
}

// The reference GetFlipperExt adds passes to the script with the interface pointer. A name without
// a flipper still gives an object, so the script can set values before the body exists.
HRESULT xJIX::Flipper(BSTR FlipperName, IFlipperExt** retval) {
  if (!retval) return S_OK;
  *retval = nullptr;
  const std::wstring name = com::ToString(FlipperName);
  if (FlipperExt* ext = GetFlipperExt(name.c_str())) *retval = ext->Interface();
  return S_OK;
}

// SetBodyMaterial takes the body between the softness and the static friction. The script gets
// S_OK whatever the look-up found.
HRESULT Physics::SetMaterial(BSTR FPObjectName, FLOAT elasticCoef, FLOAT softnessCoef, FLOAT staticFriction,
                             FLOAT kineticFriction) {
  const std::wstring name = com::ToString(FPObjectName);
  SetBodyMaterial(elasticCoef, softnessCoef, FindObjectBody(name.c_str()), staticFriction, kineticFriction);
  return S_OK;
}

// ---- look-ups ----------------------------------------------------------------------

FlipperExt* GetFlipperExt(const wchar_t* name) {
  if (!name) return nullptr;
  // The body identifies a flipper better than its name, so a known body is searched for first, and
  // the name is tried only while no body answers to it.
  const NewtonBody* body = FindObjectBody(name);
  FlipperExt* found = nullptr;
  if (body)
    for (FlipperExtState* s : FlipperExtStates())
      if (s->body == body) {
        found = AsObject(s);
        break;
      }
  // Asked for again before its body exists (or by a name no body answers
  // to): still the one object.
  if (!found && !body) found = FindFlipperExtByName(name);
  if (found) {
    found->AddRef();
    return found;
  }
  FlipperExt* made = new FlipperExt(name, body);
  made->LookUpBody();  // marks a body still missing before the first step
  return made;
}

FlipperExt* FindFlipperExtByName(const std::wstring& name) { return AsObject(FindFlipperExtStateByName(name)); }
FlipperExt* FindFlipperExtByBody(const NewtonBody* body) { return AsObject(FindFlipperExtStateByBody(body)); }

void FlipperExtOnPreHit(FlipperExt* ext) {
  if (ext) ext->OnPreHit();
}

// Asks the host's script site for the item's object and its type information in separate calls, so
// a failure of one still lets the other be registered.
void RegisterHostFlipper(const char* name) {
  IActiveScriptSite* site = HeldHostSite();
  if (!name || !site) return;
  const std::string narrow = name;
  const std::wstring wide(narrow.begin(), narrow.end());
  IUnknown* unk = nullptr;
  ITypeInfo* ti = nullptr;
  if (FAILED(site->GetItemInfo(wide.c_str(), SCRIPTINFO_IUNKNOWN, &unk, nullptr))) unk = nullptr;
  if (FAILED(site->GetItemInfo(wide.c_str(), SCRIPTINFO_ITYPEINFO, nullptr, &ti))) ti = nullptr;
  RegisterHostFlipperItem(name, unk, ti);
  // GetItemInfo handed over a reference with each pointer; both are given back once the
  // registration has returned.
  if (ti) ti->Release();
  if (unk) unk->Release();
}

// ---- the tweak page and the exporters --------------------------------------------

void GetFlipperExtSettings(FlipperSettings& out, const wchar_t* name) {
  out = FlipperSettings{};
  FlipperExt* ext = ObjectForPage(name);
  if (!ext) return;
  out.mass = ext->GetMass();
  out.omega = ext->GetOmega();
  out.releaseOmega = ext->GetReleaseOmega();
  out.massChanged = ext->massChanged;
  out.omegaChanged = ext->omegaChanged;
  ReadFlipperExtMaterial(*ext, out);
  ext->Release();
}

void ApplyFlipperTweaks(const FlipperSettings& in, const wchar_t* name) {
  FlipperExt* ext = ObjectForPage(name);
  if (!ext) return;
  ext->PutMass(in.mass);
  ext->PutOmega(in.omega);
  ext->PutReleaseOmega(in.releaseOmega);
  // The body must be looked up before the class material is read, as the material is found through
  // it.
  ext->LookUpBody();
  const float* fallback = ext->body ? FlipperClassMaterial(ext->body) : nullptr;
  // Softness comes before elasticity here, to match the order of the class material; SetMaterial
  // takes the two the other way round.
  const float mine[4] = {in.softnessCoef, in.elasticCoef, in.staticFriction, in.kineticFriction};
  // Values equal to the class material are not stored as the flipper's own: four times -1 is
  // passed instead. The comparison is exact, so changing just one of the four passes all four page
  // values. Without a body there is nothing to compare with, and the page values are passed as
  // they are.
  if (fallback && std::equal(mine, mine + 4, fallback))
    ext->FlipperExtState::SetMaterial(-1, -1, -1, -1);
  else
    ext->FlipperExtState::SetMaterial(in.elasticCoef, in.softnessCoef, in.staticFriction, in.kineticFriction);
  ext->Release();
}

// The material read into `ignored` is dropped; the call is made for the flag it refreshes on the
// object. No references are taken, as only names are returned.
std::vector<std::wstring> ListFlipperExts() {
  std::vector<std::wstring> out;
  for (FlipperExtState* s : FlipperExtStates()) {
    FlipperSettings ignored;
    ReadFlipperExtMaterial(*s, ignored);
    out.push_back(s->name);
  }
  return out;
}
