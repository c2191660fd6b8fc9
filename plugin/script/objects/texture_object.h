// The script's Texture: how one host texture reacts to light, edited in the
// renderer's material record of that texture.
#pragma once

#include "script/objects/script_object.h"

// Holds no material data, only an index: accessors look the record up on every call, because the
// records can grow and a kept pointer could go stale. When no record exists at the index, puts
// still return S_OK.
class Texture final : public ListedObject<Texture, ITexture> {
 public:
  // The texture's GL name, also its index among the material records; 0
  // when the texture was not found (record 0 belongs to no host texture).
  explicit Texture(unsigned glName = 0) : textureIndex(glName) {}
  unsigned textureIndex = 0;

  // Tests the index alone, not whether a material record exists for it.
  HRESULT STDMETHODCALLTYPE get_isValid(VARIANT_BOOL* retval) override;
  // A name that is not found stores 0, which the getter reads back as "[no texture]".
  HRESULT STDMETHODCALLTYPE put_normalMap(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_normalMap(BSTR* retval) override;
  HRESULT STDMETHODCALLTYPE put_specularMap(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_specularMap(BSTR* retval) override;
  // Stored as given, with no range check; the record holds a double, the script sees a float.
  HRESULT STDMETHODCALLTYPE put_shininess(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_shininess(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_specularLevel(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_specularLevel(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_heightMap_bias(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_heightMap_bias(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_heightMap_scale(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_heightMap_scale(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_specularBalance(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_specularBalance(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_specularColorRed(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_specularColorRed(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_specularColorGreen(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_specularColorGreen(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_specularColorBlue(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_specularColorBlue(FLOAT* retval) override;
  // Takes components on a 0 to 255 scale and divides by 255, so 51 is stored as 0.2. The single
  // put_specularColor members do not scale: 51 stays 51 there.
  HRESULT STDMETHODCALLTYPE SetSpecularColor(FLOAT Red, FLOAT Green, FLOAT Blue) override;
  HRESULT STDMETHODCALLTYPE put_normalMapScale(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_normalMapScale(FLOAT* retval) override;
  // Any non-zero value switches it on.
  HRESULT STDMETHODCALLTYPE put_latlong(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_latlong(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_latlongRotation(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_latlongRotation(FLOAT* retval) override;
  // Also sets the record's useColor flag, which no member of this class clears again.
  HRESULT STDMETHODCALLTYPE SetColor(FLOAT Red, FLOAT Green, FLOAT Blue) override;
  // Sets the record's colorScale and leaves useColor as it is.
  HRESULT STDMETHODCALLTYPE put_brightness(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_brightness(FLOAT* retval) override;

 private:
  // Private, so code outside the class cannot put a Texture on the stack or delete one directly.
  ~Texture() override = default;
};
