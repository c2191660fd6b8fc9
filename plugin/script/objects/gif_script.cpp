// The renderer's side of the script's animated GIFs: xJIX.LoadGif finds the
// table's GIF image (or shares the bytes of one already loaded) and each
// script Gif drives its own RE::GifTex through ScriptGifAnimation.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "JIX.h"
#include "elements/host_memory.h"
#include "elements/host_object_registry.h"  // FindTexture
#include "files/fpt_file_reader/table_info.h"
#include "render/textures/gif_texture.h"
#include "render/models/model_producers.h"  // QueueReplaceModelTexture
#include "script/objects/script_gif.h"

namespace RE {
namespace {

// Offset of the GL texture name in a host texture object.
constexpr std::size_t kTextureGlNameOffset = 560;
// The smallest file that holds a signature, a screen and a trailer.
constexpr int kMinGifBytes = 11;

class ScriptGif final : public ScriptGifAnimation {
 public:
  explicit ScriptGif(GifTex* tex) : tex_(tex) {}
  int FrameCount() const override { return tex_->FrameCount(); }
  int CurrentFrame() const override { return tex_->CurrentFrame(); }
  bool HoldFrame(int n) override { return Try([&] { tex_->SetFrame(n); }); }
  float Interval() const override { return tex_->Interval(); }
  void SetInterval(float ms) override { tex_->SetInterval(ms); }
  bool SetRange(int start, int end, int repeat) override { return Try([&] { tex_->SetRange(start, end, repeat); }); }
  void SetColourKey(int r, int g, int b) override { tex_->SetColourKey(r, g, b); }
  void ClearColourKey() override { tex_->ClearColourKey(); }
  bool ReplaceTexture(const wchar_t* textureName) override {
    const hostview::Handle texture = FindTexture(textureName);
    const GLuint glName = hostview::Get<uint32_t>(texture, kTextureGlNameOffset);
    if (!texture || !glName) return false;
    tex_->ReplaceTexture(glName);
    return true;
  }
  void RestoreTexture() override { tex_->RestoreTexture(); }
  void ShowOnModel(const std::string& instance, int part, int slot) override {
    QueueReplaceModelTexture(part, slot, instance, tex_.get());
  }

 private:
  // The decoder's "panic" is already on the debug log; the script hears of it
  // through the member's result.
  template <typename F>
  static bool Try(F&& f) {
    try {
      f();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  std::unique_ptr<GifTex> tex_;
};

GifTex* FindGifTex(const std::string& name) {
  for (GifTex* g = GifTex::Head(); g; g = g->Older())
    if (g->Name() == name) return g;
  return nullptr;
}

// The walk's search name and its last good image (a later match replaces an
// earlier one).
std::string g_searchName;
GifBytes g_found;

bool GifImageNameFilter(const std::string& name) {
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower == g_searchName;
}

bool GifImageConsumer(const std::string&, void* data, int size, bool) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!bytes || size < kMinGifBytes) return true;
  const std::string signature(reinterpret_cast<const char*>(bytes), 6);
  if (signature != "GIF89a" && signature != "GIF87a") return true;
  g_found = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + size);
  return true;  // copied: the walker frees its buffer
}

ScriptGifAnimation* LoadGifAnimation(const std::string& lowerName) {
  try {
    if (const GifTex* loaded = FindGifTex(lowerName)) return new ScriptGif(GifTex::CopyFrom(*loaded));
    g_searchName = lowerName;
    g_found.reset();
    TableInfo::EnumImages(GifImageConsumer, GifImageNameFilter, "gif");
    GifBytes bytes = std::move(g_found);
    g_found.reset();
    if (!bytes) return nullptr;
    return new ScriptGif(new GifTex(std::move(bytes), lowerName));
  } catch (const std::exception&) {
    JIX_hudDebugLong("Fail to load gif!");
    return nullptr;
  }
}

[[maybe_unused]] const bool LoadGifLinkSet = (ScriptLoadGif = LoadGifAnimation, true);

}  // namespace
}  // namespace RE
