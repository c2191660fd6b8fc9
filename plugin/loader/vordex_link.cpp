#include "loader/vordex_link.h"

#include "core/lazy_module.h"
#include "rejix/engine.h"
#include "rejix/font.h"
#include "rejix/texture.h"
#include "rejix/tools.h"

namespace vordex_link {
namespace {

LazyModule g_library(kLibraryName, "The rendering library",
                     "models, fonts and the HUD's engine text stay off");

}  // namespace

HMODULE Module() { return g_library.Module(); }

bool Loaded() { return g_library.Loaded(); }

void* Resolve(const char* exportName) { return g_library.Resolve(exportName); }

namespace {

// The library's function of type Fn, resolved on the first call through
// this forwarder (a static local: once, thread-safe); null when missing.
template <typename Fn>
Fn BindExport(const char* exportName) {
  return reinterpret_cast<Fn>(Resolve(exportName));
}

}  // namespace
}  // namespace vordex_link

// ---- the forwarders: each one the library's function of the same
// declaration, member functions called with the object as first argument.



namespace ReJIX::Tools {

void SetModuleWithResources(HMODULE module) {
  static const auto fn = vordex_link::BindExport<void (*)(HMODULE)>("_ZN5ReJIX5Tools22SetModuleWithResourcesEP11HINSTANCE__");
  if (fn) fn(module);
}

namespace dbg {
bool CreateLog(const char* path) {
  static const auto fn = vordex_link::BindExport<bool (*)(const char*)>("_ZN5ReJIX5Tools3dbg9CreateLogEPKc");
  return fn && fn(path);
}
}  // namespace dbg

AlignedMemory::~AlignedMemory() {
  // A buffer that never held bytes was never given any by the library: no
  // reason to load it now (this runs at JIX's unload).
  if (!data_) return;
  static const auto fn = vordex_link::BindExport<void (*)(AlignedMemory*)>("_ZN5ReJIX5Tools13AlignedMemoryD1Ev");
  if (fn) fn(this);
}

bool CImage::Decode(const void* bytes, std::size_t size, int channels) {
  static const auto fn =
      vordex_link::BindExport<bool (*)(CImage*, const void*, std::size_t, int)>("_ZN5ReJIX5Tools6CImage6DecodeEPKvmi");
  return fn && fn(this, bytes, size, channels);
}

// Archives: without the library there is none to open, read or write.
bool LoadFileToMemory(AlignedMemory& out, const char* name, Assimp::IOSystem* zip) {
  static const auto fn = vordex_link::BindExport<bool (*)(AlignedMemory&, const char*, Assimp::IOSystem*)>(
      "_ZN5ReJIX5Tools16LoadFileToMemoryERNS0_13AlignedMemoryEPKcPN6Assimp8IOSystemE");
  return fn && fn(out, name, zip);
}

bool SaveFileFromMemory(const void* data, std::size_t size, const char* name, Assimp::IOSystem* zip) {
  static const auto fn = vordex_link::BindExport<bool (*)(const void*, std::size_t, const char*, Assimp::IOSystem*)>(
      "_ZN5ReJIX5Tools18SaveFileFromMemoryEPKvmPKcPN6Assimp8IOSystemE");
  return fn && fn(data, size, name, zip);
}

}  // namespace ReJIX::Tools

namespace ReJIX::RE {

bool Init() {
  static const auto fn = vordex_link::BindExport<bool (*)()>("_ZN5ReJIX2RE4InitEv");
  return fn && fn();
}

IFont* GetDefaultFont() {
  static const auto fn = vordex_link::BindExport<IFont* (*)()>("_ZN5ReJIX2RE14GetDefaultFontEv");
  return fn ? fn() : nullptr;
}

IFont* IFont::CreateFonts(Texture2D* texture, const char* description) {
  static const auto fn =
      vordex_link::BindExport<IFont* (*)(Texture2D*, const char*)>("_ZN5ReJIX2RE5IFont11CreateFontsEPNS0_9Texture2DEPKc");
  return fn ? fn(texture, description) : nullptr;
}

float IFont::CalcWidth(const char* text, int n) const {
  static const auto fn = vordex_link::BindExport<float (*)(const IFont*, const char*, int)>("_ZNK5ReJIX2RE5IFont9CalcWidthEPKci");
  return fn ? fn(this, text, n) : 0.0f;
}

void IFont::SetCursor(float x, float y, float align) {
  static const auto fn = vordex_link::BindExport<void (*)(IFont*, float, float, float)>("_ZN5ReJIX2RE5IFont9SetCursorEfff");
  if (fn) fn(this, x, y, align);
}

float IFont::Print(const char* text, int n, bool at_position, float x, float y) {
  static const auto fn =
      vordex_link::BindExport<float (*)(IFont*, const char*, int, bool, float, float)>("_ZN5ReJIX2RE5IFont5PrintEPKcibff");
  return fn ? fn(this, text, n, at_position, x, y) : 0.0f;
}

void IFont::PrintScrolled(const char* text, int n, float offset, float width) {
  static const auto fn = vordex_link::BindExport<void (*)(IFont*, const char*, int, float, float)>(
      "_ZN5ReJIX2RE5IFont13PrintScrolledEPKciff");
  if (fn) fn(this, text, n, offset, width);
}

void IFont::Clip(float x0, float y0, float x1, float y1) {
  static const auto fn = vordex_link::BindExport<void (*)(IFont*, float, float, float, float)>("_ZN5ReJIX2RE5IFont4ClipEffff");
  if (fn) fn(this, x0, y0, x1, y1);
}

const FontGlyph* IFont::Glyph(uint32_t code) const {
  static const auto fn = vordex_link::BindExport<const FontGlyph* (*)(const IFont*, uint32_t)>("_ZNK5ReJIX2RE5IFont5GlyphEj");
  return fn ? fn(this, code) : nullptr;
}

void IFont::Flush() {
  static const auto fn = vordex_link::BindExport<void (*)(IFont*)>("_ZN5ReJIX2RE5IFont5FlushEv");
  if (fn) fn(this);
}

Texture2D::Texture2D(const Tools::CImage* image, int flags) {
  // Without the library the texture stays empty (id 0), as for a bad image.
  static const auto fn =
      vordex_link::BindExport<void (*)(Texture2D*, const Tools::CImage*, int)>("_ZN5ReJIX2RE9Texture2DC1EPKNS_5Tools6CImageEi");
  if (fn) fn(this, image, flags);
}

Texture2D::~Texture2D() {
  // The library keeps a list of its textures: one it saw must leave it.
  if (!vordex_link::Loaded()) return;
  static const auto fn = vordex_link::BindExport<void (*)(Texture2D*)>("_ZN5ReJIX2RE9Texture2DD1Ev");
  if (fn) fn(this);
}

int Texture2D::LoadTexture(const char* name, Assimp::IOSystem* archive) {
  // Without the library nothing can be read: as a missing member.
  static const auto fn = vordex_link::BindExport<int (*)(Texture2D*, const char*, Assimp::IOSystem*)>(
      "_ZN5ReJIX2RE9Texture2D11LoadTextureEPKcPN6Assimp8IOSystemE");
  return fn ? fn(this, name, archive) : 1;
}

Texture2DArray::~Texture2DArray() {
  // The library keeps a list of its arrays: an array it ever saw must leave
  // it. Without the library loaded it saw none.
  if (!vordex_link::Loaded()) return;
  static const auto fn = vordex_link::BindExport<void (*)(Texture2DArray*)>("_ZN5ReJIX2RE14Texture2DArrayD1Ev");
  if (fn) fn(this);
}

bool Texture2DArray::Create() {
  static const auto fn = vordex_link::BindExport<bool (*)(Texture2DArray*)>("_ZN5ReJIX2RE14Texture2DArray6CreateEv");
  return fn && fn(this);
}

bool Texture2DArray::SetEmpty(int width, int height, int layers) {
  static const auto fn =
      vordex_link::BindExport<bool (*)(Texture2DArray*, int, int, int)>("_ZN5ReJIX2RE14Texture2DArray8SetEmptyEiii");
  return fn && fn(this, width, height, layers);
}

void Texture2DArray::Release() {
  if (!vordex_link::Loaded()) return;
  static const auto fn = vordex_link::BindExport<void (*)(Texture2DArray*)>("_ZN5ReJIX2RE14Texture2DArray7ReleaseEv");
  if (fn) fn(this);
}

}  // namespace ReJIX::RE
