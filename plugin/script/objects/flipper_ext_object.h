// The FlipperExt script object: a table script's handle on one host flipper's
// physics (mass, solenoid-on and release speeds, contact material, and what
// the last pre-hit saw). Reached through xJIX.Flipper(name) and the
// flipper's extension item. One object per flipper; the physics side is
// FlipperExtState (physics/flipper_ext_state.h).
#pragma once
#include <string>
#include <vector>

#include "physics/flipper_ext_state.h"
#include "script/objects/script_object.h"

class FlipperExt final : public ListedObject<FlipperExt, IFlipperExt>, public FlipperExtState {
 public:
  explicit FlipperExt(std::wstring name = {}, const NewtonBody* body = nullptr)
      : FlipperExtState(std::move(name), body) {}

  HRESULT STDMETHODCALLTYPE get_Mass(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_Mass(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_Omega(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_Omega(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE SetMaterial(FLOAT elasticCoef, FLOAT softnessCoef, FLOAT staticFriction,
                                        FLOAT kineticFriction) override;
  HRESULT STDMETHODCALLTYPE get_angle(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE get_ContactPoint(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE get_BallHSpeed(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE get_BallVSpeed(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE get_Hit(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE get_AngleDiff(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE get_ReleaseOmega(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_ReleaseOmega(FLOAT value) override;

 private:
  ~FlipperExt() override = default;
};

// The object of the flipper of that name: the live one with its body (or,
// while the body is unknown, its name) with a reference added; else a new one
// (two references: the caller's and the list's). Null for a null name.
FlipperExt* GetFlipperExt(const wchar_t* name);
FlipperExt* FindFlipperExtByName(const std::wstring& name);
FlipperExt* FindFlipperExtByBody(const NewtonBody* body);
// Before the table's pre-hit handler: the extension records the hit.
void FlipperExtOnPreHit(FlipperExt* ext);

// The host announced a flipper item by name (its object and type through the
// host's script site).
void RegisterHostFlipper(const char* name);

// The flipper tweak page: the values of a flipper's object (made when
// missing) and the page's edits put back into it.
void GetFlipperExtSettings(FlipperSettings& out, const wchar_t* name);
void ApplyFlipperTweaks(const FlipperSettings& in, const wchar_t* name);
// The names of the live objects in creation order; refreshes each one's
// material-differs flag.
std::vector<std::wstring> ListFlipperExts();
