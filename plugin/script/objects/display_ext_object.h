// Display extension objects (a DMD on the table or on the HUD, reels,
// segment displays) and the ball-trail settings of the Trails object. The
// display objects forward to the host display's wrapper.
#pragma once
#include <string>

#include "elements/host_element_wrappers.h"
#include "script/objects/script_object.h"

class DispDMDExt final : public ListedObject<DispDMDExt, IDispDMDExt> {
 public:
  float matrixColour[3] = {0, 0, 0};
  float backgroundColour[3] = {0, 0, 0};
  bool backgroundSet = false;
  bool fullColourBackground = false;
  RE::CFpScriptObject* wrapper = nullptr;  // null: no DMD of that name

  HRESULT STDMETHODCALLTYPE SetMatrixColor(FLOAT Red, FLOAT Green, FLOAT Blue) override;
  HRESULT STDMETHODCALLTYPE SetBackgroundMatrixColor(FLOAT Red, FLOAT Green, FLOAT Blue) override;
  HRESULT STDMETHODCALLTYPE get_FullColorBackground(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_FullColorBackground(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE SetMatrixBaseColor(FLOAT Red, FLOAT Green, FLOAT Blue) override;
  HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL value) override;
};

class HudDMDExt final : public ListedObject<HudDMDExt, IHudDMDExt> {
 public:
  float matrixColour[3] = {0, 0, 0};
  float backgroundColour[3] = {0, 0, 0};
  bool backgroundSet = false;
  bool fullColourBackground = false;
  RE::CFpScriptObject* wrapper = nullptr;

  HRESULT STDMETHODCALLTYPE SetMatrixColor(FLOAT Red, FLOAT Green, FLOAT Blue) override;
  HRESULT STDMETHODCALLTYPE SetBackgroundMatrixColor(FLOAT Red, FLOAT Green, FLOAT Blue) override;
  HRESULT STDMETHODCALLTYPE get_FullColorBackground(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_FullColorBackground(VARIANT_BOOL value) override;
};

class DispReelExt final : public ListedObject<DispReelExt, IDispReelExt> {
 public:
  RE::CFpScriptObject* wrapper = nullptr;
  HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL value) override;
};

class DispSegExt final : public ListedObject<DispSegExt, IDispSegExt> {
 public:
  RE::CFpScriptObject* wrapper = nullptr;
  HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL value) override;
};

class Trails final : public IDispatchImpl<ITrails> {
 public:
  HRESULT STDMETHODCALLTYPE get_Level(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_Level(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE Color(FLOAT Red, FLOAT Green, FLOAT Blue) override;
  HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL value) override;
};

// The object of a display by name (any letter case), with a reference added
// for the caller: the live one for that display, else a new one. A name that
// is no display of the class's type gives one shared object that does
// nothing.
DispDMDExt* FindOrCreateDispDMDExt(const std::wstring& name);
HudDMDExt* FindOrCreateHudDMDExt(const std::wstring& name);
DispReelExt* FindOrCreateDispReelExt(const std::wstring& name);
DispSegExt* FindOrCreateDispSegExt(const std::wstring& name);

// The game's host objects are gone: every live display object lets go of its
// display's wrapper, so one the script still holds does nothing from now on.
void DetachDisplayExts();

// The extension object of a table object by host type (null for a type
// without one); xJIX.CreateAllExt installs it as CreateExtObject.
IDispatch* MakeExtObject(const std::wstring& name, int hostType);
