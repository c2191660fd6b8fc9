// Where the shadow maps come from at a table's start (the table's own
// "-shadows" image, the cache file, a full build) and the files they go to.
#include <GL/gl.h>
#include <GL/glext.h>

#include <rejix/tools.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/debug_log.h"
#include "core/kept_file.h"
#include "files/fpt_file_reader/table_info.h"
#include "hud/messages.h"
#include "render/router/renderer_steps.h"
#include "render/shadows/shadow_files.h"
#include "render/shadows/shadow_script.h"
#include "render/shadows/shadows_on_playfield.h"
#include "core/config_path.h"
#include "windows.h"
#include "core/gl_calls.h"  // last: the gl* names below are its pointers

namespace {
struct ZipDeleter {
  void operator()(Assimp::IOSystem* zip) const { ReJIX::Tools::ReleaseZipHandler(zip); }
};
using ZipHandle = std::unique_ptr<Assimp::IOSystem, ZipDeleter>;

std::vector<std::string> LightNames(const std::vector<ShadowLight>& lights) {
  std::vector<std::string> names;
  for (const ShadowLight& l : lights) names.push_back(l.samples.empty() ? std::string() : NarrowName(l.samples[0].name));
  return names;
}

// The "Cache" folder beside the library, made when missing; false when it
// is not a folder.
bool EnsureCacheFolder(bool create) {
  const std::string folder = GetConfigPath("Cache", "");
  DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES && create) {
    CreateDirectoryA(folder.c_str(), nullptr);
    attributes = GetFileAttributesA(folder.c_str());
  }
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}


// The table image walk: each "-shadows" image is tried until one loads.
bool g_imageLoaded = false;
bool ConsumeShadowImage(const std::string&, void* data, int size, bool) {
  if (g_imageLoaded || size <= 0) return true;  // a loaded image ends the search
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (!shadows::LooksLikeShadowImage(bytes, std::size_t(size))) return true;
  Assimp::IOSystem* zip = ReJIX::Tools::GetZipHandler(bytes + shadows::kTgaZipPrefixSize,
                                                      std::size_t(size) - shadows::kTgaZipPrefixSize, "rb");
  g_imageLoaded = g_ShadowsOnPlayfield->LoadZip(zip);
  return true;
}
// Every "-shadows" image goes to the consumer, which checks the size.
bool ShadowImageFilter(const std::string& name) { return shadows::IsShadowImageName(name, 41); }
}  // namespace

std::string ShadowsOnPlayfield_t::CachePath() const {
  if (!TableInfo::TableName[0]) return "";
  const std::string name = std::string("Cache\\") + TableInfo::TableName + "-shadows";
  return GetConfigPath(name.c_str(), "zip");
}

namespace {
double SecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}
// One line in JIX_debug.log per table start: where the maps came from and
// what they cost.
void LogMaps(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogMaps(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  WriteDebugLog(line);
}
}  // namespace

bool ShadowsOnPlayfield_t::LoadOrBuild() {
  if (lights_.empty()) return false;
  RE::CaptureProgressBackground();
  const auto began = std::chrono::steady_clock::now();
  const int count = int(lights_.size());
  loadedFromCache_ = false;
  g_imageLoaded = false;
  TableInfo::EnumImages(ConsumeShadowImage, ShadowImageFilter, "tga");
  if (loadedFromCache_) {
    LogMaps("Shadow maps: %d lights loaded from the table's image in %.3f s\n", count, SecondsSince(began));
    return true;
  }
  if (LoadCacheFile()) {
    LogMaps("Shadow maps: %d lights loaded from the cache %s in %.3f s\n", count, CachePath().c_str(),
            SecondsSince(began));
    return true;
  }
  const uint64_t castsBefore = casts_;
  for (int i = 0; i < count; ++i) {
    char text[512];
    const std::string name = lights_[std::size_t(i)].samples.empty() ? "" : NarrowName(lights_[std::size_t(i)].samples[0].name);
    std::snprintf(text, sizeof text, "Shadow map %d / %d\n%.400s", i + 1, count, name.c_str());
    RE::ShowProgressText(text);
    BuildMaps(i, false);
  }
  // Maps made without the map pass or without anything captured (the
  // renderer off: nothing offered to the capture) are lit throughout; kept
  // in the cache they would stand for this light set at every later start.
  if (!fbo_ || !castProgram_ || casterDraws_.empty()) {
    LogMaps("Shadow maps: %d lights, nothing to cast from (%s); not saved in the cache\n", count,
            fbo_ && castProgram_ ? "no geometry captured" : "no map surface");
    return true;
  }
  RE::ShowProgressText("Save in cache.");
  SaveCache();
  RE::ShowProgressText("Done.");
  LogMaps("Shadow maps: %d lights built (%llu casts) in %.3f s, saved in %s\n", count,
          static_cast<unsigned long long>(casts_ - castsBefore), SecondsSince(began), CachePath().c_str());
  return true;
}

bool ShadowsOnPlayfield_t::LoadCacheFile() {
  const std::string path = CachePath();
  if (path.empty() || !EnsureCacheFolder(false) || !TableInfo::FileExists(path.c_str())) return false;
  return LoadZip(ReJIX::Tools::GetZipHandler(path.c_str(), 0, "rb"));
}

bool ShadowsOnPlayfield_t::LoadZip(Assimp::IOSystem* handler) {
  ZipHandle zip(handler);
  if (!zip) return false;
  RE::ShowProgressText("Loading shadow maps.");
  std::vector<uint8_t> layers;
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  const bool ok = !lights_.empty() &&
                  shadows::ReadCacheArchive(zip.get(), BuildShadowMapInitSub(*this),
                                            shadows::LightMemberNames(LightNames(lights_)), mapWidth_, mapHeight_,
                                            layers);
  if (ok) {
    if (mapArray_) glDeleteTextures(1, &mapArray_), mapArray_ = 0;
    CreateLayerArray(layers.data(), int(lights_.size()), kLayerBytes, int(lights_.size()));
  }
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  zip.reset();
  loadedFromCache_ = ok;
  return ok;
}

bool ShadowsOnPlayfield_t::SaveZip(const char* path) {
  std::vector<uint8_t> all = ReadAllLayers();
  ZipHandle zip(ReJIX::Tools::GetZipHandler(path, 0, "wb"));
  if (!zip) return false;
  const std::vector<std::string> members = shadows::LightMemberNames(LightNames(lights_));
  bool ok = true;
  for (std::size_t i = 0; i < lights_.size(); ++i) {
    // A light without a layer yet is stored fully lit.
    std::vector<uint8_t> lit;
    const uint8_t* layer = nullptr;
    if (i < std::size_t(layerCount_) && !all.empty()) {
      layer = all.data() + i * kLayerBytes;
    } else {
      lit.assign(kLayerBytes, 255);
      layer = lit.data();
    }
    std::vector<uint8_t> png;
    ok = shadows::EncodeGreyPng(layer, mapWidth_, mapHeight_, png) &&
         ReJIX::Tools::SaveFileFromMemory(png.data(), png.size(), members[i].c_str(), zip.get()) && ok;
  }
  const std::string text = BuildShadowMapInitSub(*this);
  ok = ReJIX::Tools::SaveFileFromMemory(text.data(), text.size(), "shadowmaps.txt", zip.get()) && ok;
  return ok;
}

void ShadowsOnPlayfield_t::SaveCache() {
  const std::string path = CachePath();
  if (path.empty() || !EnsureCacheFolder(true)) return;
  SaveZip(path.c_str());
}

void ShadowsOnPlayfield_t::ExportTga() {
  SaveCache();
  if (!TableInfo::TableName[0]) return;
  // A cache that cannot be read whole exports nothing: a short copy would
  // take the place of a good image.
  std::string archive, why;
  const std::string path = CachePath();
  const KeptRead read = ReadKeptFile(path.c_str(), ReJIX::Tools::kMaxArchiveBytes, &archive, &why);
  if (read != KeptRead::kRead || archive.size() > ReJIX::Tools::kMaxArchiveBytes) {
    if (read != KeptRead::kMissing)
      WriteDebugLog(("shadow maps not exported: " + (why.empty() ? path + " is too large" : why) + "\n").c_str());
    return;
  }
  std::vector<uint8_t> out = shadows::TgaZipPrefix();
  out.insert(out.end(), archive.begin(), archive.end());
  const std::string name = std::string(TableInfo::TableName) + "-shadows.tga";
  win::ReplaceFileContents(name.c_str(), out.data(), out.size());
}

void ShadowsOnPlayfield_t::ExportLightTga(int index) {
  if (index < 0 || index >= int(lights_.size())) return;
  std::vector<uint8_t> layer(kLayerBytes, 255);
  ReadLayer(layer.data(), index);
  std::vector<uint8_t> rgba(kLayerBytes * 4);
  // Flipped: the map's first row is the file's bottom row.
  for (int y = 0; y < mapHeight_; ++y)
    for (int x = 0; x < mapWidth_; ++x) {
      uint8_t* p = &rgba[(std::size_t(y) * mapWidth_ + x) * 4];
      p[0] = p[1] = p[2] = 0;
      p[3] = uint8_t(255 - layer[std::size_t(mapHeight_ - 1 - y) * mapWidth_ + x]);
    }
  std::vector<uint8_t> tga;
  shadows::WriteTgaRle(rgba.data(), mapHeight_, tga, mapWidth_);
  const ShadowLight& l = lights_[std::size_t(index)];
  // The name comes from the table: kept to a plain file name in this folder.
  const std::string name =
      shadows::SafeFileName(l.samples.empty() ? std::string() : NarrowName(l.samples[0].name)) + ".tga";
  win::ReplaceFileContents(name.c_str(), tga.data(), tga.size());
  hud::ShowMessage(540, 300, 3.0f, true, 2000, "%s saved.", name.c_str());
}
