#include "script/objects/texture_object.h"

#include <cstdint>
#include <string>

#include "elements/host_memory.h"
#include "elements/host_object_registry.h"  // FindTexture
#include "render/router/texture_material.h"
#include "script/objects/script_classes.h"

namespace {

// Offset of the GL texture name in a host texture object.
constexpr std::size_t kTextureGlNameOffset = 560;

// The GL name of the host texture of that name; 0 when there is none (the
// lookup reports it on the host's debug text).
unsigned GlNameOf(const wchar_t* name) {
  const hostview::Handle texture = FindTexture(name ? name : L"");
  return texture ? hostview::Get<uint32_t>(texture, kTextureGlNameOffset) : 0u;
}

// "[no texture]" unless the GL name names a texture the host named.
std::wstring GlTextureName(int32_t glName) {
  if (glName > 0 && std::size_t(glName) < RE::TextureNameList.size() && !RE::TextureNameList[std::size_t(glName)].empty()) {
    const std::string& n = RE::TextureNameList[std::size_t(glName)];
    return std::wstring(n.begin(), n.end());  // one byte, one character
  }
  return L"[no texture]";
}

}  // namespace

namespace {
// The record the object edits; null when the index lies beyond the records
// (then puts change nothing and getters leave their result alone).
RE::TextureMaterial* Record(unsigned index) {
  return index < RE::TextureMaterials.size() ? &RE::TextureMaterials[index] : nullptr;
}
HRESULT GetDouble(unsigned index, double RE::TextureMaterial::*field, FLOAT* out) {
  if (!out) return E_POINTER;
  if (const RE::TextureMaterial* m = Record(index)) *out = float(m->*field);
  return S_OK;
}
HRESULT PutDouble(unsigned index, double RE::TextureMaterial::*field, FLOAT value) {
  if (RE::TextureMaterial* m = Record(index)) m->*field = value;
  return S_OK;
}
HRESULT GetMap(unsigned index, int32_t RE::TextureMaterial::*field, BSTR* out) {
  if (!out) return E_POINTER;
  const RE::TextureMaterial* m = Record(index);
  *out = SysAllocString(m ? GlTextureName(m->*field).c_str() : L"[no texture]");
  return S_OK;
}
HRESULT PutMap(unsigned index, int32_t RE::TextureMaterial::*field, BSTR name) {
  RE::TextureMaterial* m = Record(index);
  if (!m) return S_OK;
  const unsigned gl = GlNameOf(name);
  // The lookup may have grown the records: take the record again.
  if ((m = Record(index))) m->*field = int32_t(gl);
  return S_OK;
}
}  // namespace

HRESULT Texture::get_isValid(VARIANT_BOOL* retval) {
  if (!retval) return E_POINTER;
  *retval = textureIndex != 0 ? 1 : 0;
  return S_OK;
}
HRESULT Texture::put_normalMap(BSTR value) { return PutMap(textureIndex, &RE::TextureMaterial::normalMap, value); }
HRESULT Texture::get_normalMap(BSTR* retval) { return GetMap(textureIndex, &RE::TextureMaterial::normalMap, retval); }
HRESULT Texture::put_specularMap(BSTR value) {
  return PutMap(textureIndex, &RE::TextureMaterial::specularMap, value);
}
HRESULT Texture::get_specularMap(BSTR* retval) {
  return GetMap(textureIndex, &RE::TextureMaterial::specularMap, retval);
}

#define TEXTURE_DOUBLE(member)                                                                              \
  HRESULT Texture::put_##member(FLOAT value) { return PutDouble(textureIndex, &RE::TextureMaterial::member, value); } \
  HRESULT Texture::get_##member(FLOAT* retval) {                                                           \
    return GetDouble(textureIndex, &RE::TextureMaterial::member, retval);                                  \
  }
TEXTURE_DOUBLE(shininess)
TEXTURE_DOUBLE(specularLevel)
TEXTURE_DOUBLE(heightMap_bias)
TEXTURE_DOUBLE(heightMap_scale)
TEXTURE_DOUBLE(specularBalance)
TEXTURE_DOUBLE(specularColorRed)
TEXTURE_DOUBLE(specularColorGreen)
TEXTURE_DOUBLE(specularColorBlue)
TEXTURE_DOUBLE(normalMapScale)
TEXTURE_DOUBLE(latlongRotation)
#undef TEXTURE_DOUBLE

HRESULT Texture::SetSpecularColor(FLOAT Red, FLOAT Green, FLOAT Blue) {
  if (RE::TextureMaterial* m = Record(textureIndex)) {
    m->specularColorRed = double(Red) / 255.0;
    m->specularColorGreen = double(Green) / 255.0;
    m->specularColorBlue = double(Blue) / 255.0;
  }
  return S_OK;
}
HRESULT Texture::put_latlong(VARIANT_BOOL value) {
  if (RE::TextureMaterial* m = Record(textureIndex)) m->latlong = value != 0 ? 1 : 0;
  return S_OK;
}
HRESULT Texture::get_latlong(VARIANT_BOOL* retval) {
  if (!retval) return E_POINTER;
  if (const RE::TextureMaterial* m = Record(textureIndex)) *retval = m->latlong ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT Texture::SetColor(FLOAT Red, FLOAT Green, FLOAT Blue) {
  if (RE::TextureMaterial* m = Record(textureIndex)) {
    m->useColor = true;
    m->color[0] = Red / 255.0f;
    m->color[1] = Green / 255.0f;
    m->color[2] = Blue / 255.0f;
  }
  return S_OK;
}
HRESULT Texture::put_brightness(FLOAT value) {
  if (RE::TextureMaterial* m = Record(textureIndex)) m->colorScale = value;
  return S_OK;
}
HRESULT Texture::get_brightness(FLOAT* retval) {
  if (!retval) return E_POINTER;
  if (const RE::TextureMaterial* m = Record(textureIndex)) *retval = m->colorScale;
  return S_OK;
}

// ---- xJIX.GetTexture.

HRESULT xJIX::GetTexture(BSTR TextureName, ITexture** retval) {
  if (!retval) return S_OK;
  const unsigned gl = GlNameOf(TextureName);
  // Marked first: marking makes the record the object edits.
  if (gl) RE::MarkTextureEdited(int(gl));
  auto* t = new Texture(gl);
  *retval = t->Interface();
  return S_OK;
}
