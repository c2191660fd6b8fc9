// Light script objects: LightExt extends one host light (colours, position,
// glow colour, radius and brightness), Lights edits the live light and
// post-processing settings and the global light factors. Host thread only.
#pragma once
#include <string>

#include "elements/host_element_wrappers.h"
#include "script/objects/script_object.h"
#include "settings/settings.h"

class LightExt final : public ListedObject<LightExt, ILightExt> {
 public:
  // The wrapper of `name` and its light record; a light of the five host
  // light types registers its display list.
  explicit LightExt(const std::wstring& name = {});

  RE::CFpScriptObject* wrapper = nullptr;
  RE::LightRecord* state = nullptr;  // null when the wrapper has none
  bool detached = false;
  float glowRadius = 0;
  bool glowRadiusSet = false;
  unsigned listId = 0;
  bool customGlow = false;
  uint32_t glowColour = 0x00FF00;
  bool glowBrightnessSet = false;
  float glowBrightnessValue = 1.0f;

  // The glow pass: the host's current colour for the light's list and the
  // glow object's colour.
  void ApplyGlow();

  HRESULT STDMETHODCALLTYPE SetLitColor(FLOAT Red, FLOAT Green, FLOAT Blue) override;
  HRESULT STDMETHODCALLTYPE SetUnlitColor(FLOAT Red, FLOAT Green, FLOAT Blue) override;
  HRESULT STDMETHODCALLTYPE SetPosition(FLOAT X, FLOAT Y, FLOAT Z, VARIANT_BOOL glowStaysWithModel) override;
  HRESULT STDMETHODCALLTYPE get_GlowRadius(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_GlowRadius(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE put_DetachLight(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_brightness(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_brightness(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_GlowBrightness(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_GlowBrightness(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE SetGlowColor(FLOAT Red, FLOAT Green, FLOAT Blue) override;
  HRESULT STDMETHODCALLTYPE get_isOnBackbox(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_isOnBackbox(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_X(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE get_Y(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE get_Z(FLOAT* retval) override;

 private:
  ~LightExt() override = default;
  bool Usable() const { return state && !state->backbox; }
};

class Lights final : public IDispatchImpl<ILights> {
 public:
  Lights();
  HRESULT STDMETHODCALLTYPE get_EnableNewRenderer(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_EnableNewRenderer(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_MainLightLock(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_MainLightLock(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE SetMainLightPosition(FLOAT X, FLOAT Y, FLOAT Z) override;
  HRESULT STDMETHODCALLTYPE SetMainLightProperties(FLOAT size, FLOAT diffuse, FLOAT specular, FLOAT ambient) override;
  HRESULT STDMETHODCALLTYPE SetMainLightAttenuation(FLOAT constant, FLOAT linear, FLOAT quadratic) override;
  HRESULT STDMETHODCALLTYPE SetOtherLightsAttenuation(FLOAT constant, FLOAT linear, FLOAT quadratic) override;
  HRESULT STDMETHODCALLTYPE SetPostprocessing(FLOAT contrast, FLOAT brightness, FLOAT gamma,
                                              FLOAT saturation) override;
  HRESULT STDMETHODCALLTYPE SetPostprocessingForNewRenderer(FLOAT contrast, FLOAT brightness, FLOAT gamma,
                                                            FLOAT saturation, FLOAT srcGamma, FLOAT srcSpecular,
                                                            FLOAT outDiffuse, FLOAT outSpecular,
                                                            FLOAT outSepecularColor) override;
  HRESULT STDMETHODCALLTYPE Backup() override;
  HRESULT STDMETHODCALLTYPE Restore() override;
  HRESULT STDMETHODCALLTYPE get_EnablePostprocessing(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_EnablePostprocessing(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_brightness(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_brightness(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_GlowBrightness(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_GlowBrightness(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_LockGlowBrightness(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_LockGlowBrightness(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_LockFlasherBrightness(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_LockFlasherBrightness(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_BallReflection(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_BallReflection(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_BallShininess(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_BallShininess(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_BallSpecular(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_BallSpecular(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_BallBrightness(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_BallBrightness(FLOAT value) override;

 private:
  Settings backup_;
  bool backedUp_ = false;  // Restore without a Backup restores the defaults
};

// The LightExt of a host light, with a reference added for the caller; a
// second request for the same light hands out the same object.
LightExt* FindOrCreateLightExt(const std::wstring& name);
// Once per frame: glow radius and colour, flasher placement and colours, and
// the host's material colours of every live LightExt.
void UpdateLightExts();
// Before the host calls a light's display list (type: the host light type of
// the list): matches the LightExt by list and position, may skip the list
// (id set to 0) and sets the light's colour.
void OnLightDisplayList(unsigned* listId, int type);
// The host type registered for a display list, 0 for none.
int LightListType(unsigned listId);
// The game's host objects are gone: every live LightExt lets go of its
// light, so one the script still holds does nothing from now on.
void DetachLightExts();
