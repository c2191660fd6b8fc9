#include "render/textures/gif_texture.h"

#include <cmath>
#include <stdexcept>

#include "core/debug_log.h"
#include "core/end_request.h"
#include "core/interceptions.h"       // NewtonFrameCount
#include "physics/physics_settings.h"  // PhysicsFps
#include "render/router/renderer_steps.h"     // SetModelTextureEntry
#include "render/router/routed_gl.h"          // SetTextureReplacement
#include "render/textures/texture_budget.h"

namespace RE {
namespace {
// Time owed beyond this many intervals is dropped rather than played frame
// by frame (a long stall would otherwise decode thousands of frames).
constexpr float kMaxIntervalsBehind = 1000.0f;

[[noreturn]] void Panic(const std::string& why, const std::string& name) {
  WriteDebugLog(("GIF \"" + name + "\": " + why + ".\n").c_str());
  throw std::runtime_error(GifTex::kPanic);
}
}  // namespace

GifTex::GifTex(GifBytes data, std::string name) : name_(std::move(name)) {
  // Counting the frames decodes each (a large animation takes most of a
  // second): a request to end the program gives the load up between rows.
  frames_.stopCheck = HostAsksToEnd;
  std::string why;
  const bool opened = frames_.Open(std::move(data), &why);
  frames_.stopCheck = nullptr;
  if (!opened) Panic(why, name_);
  MakeStream();
}

// Each animation, a copy too, has a frame of its own (any copy may show
// another frame), so copies of one file count once each.
GifTex::GifTex(const GifTex& other, CopyTag) : name_(other.name_) {
  frames_.OpenLike(other.frames_);
  MakeStream();
}

GifTex* GifTex::CopyFrom(const GifTex& other) { return new GifTex(other, CopyTag{}); }

void GifTex::MakeStream() {
  // The frame, the stream's two textures and its unpack buffer, four bytes a
  // pixel each; taken from the table's texture total before any is made.
  const uint64_t cost = uint64_t(frames_.Width()) * uint64_t(frames_.Height()) * 16;
  if (cost > TableTextureRoom()) {
    const std::string size = cost >= (uint64_t(1) << 20) ? std::to_string((cost + (1 << 20) - 1) >> 20) + " MB"
                                                         : std::to_string((cost + 1023) >> 10) + " KB";
    Panic("not loaded: its " + std::to_string(frames_.Width()) + " x " + std::to_string(frames_.Height()) +
              " frames take " + size + " of textures, and the table's textures may take " +
              std::to_string(TableTextureBudget() >> 20) + " MB together (JIX_TEXTURE_MB)",
          name_);
  }
  // A large stream takes most of a second to make: a request to end the
  // program gives the load up between its steps.
  if (!stream_.Init(frames_.Width(), frames_.Height(), frames_.Background(), HostAsksToEnd))
    Panic("stopped: the program is ending", name_);
  textureBytes_ = cost;
  GifTextureBytes += cost;
  stream_.useArrays = true;
  frames_.SetTarget(stream_.Pixels());
}

GifTex::~GifTex() {
  // A slot left pointing at the texture deleted below would bind a dead
  // name on the host's next draw.
  if (hostSlot_ && hostSlot_ < TextureReplacementTable.size() &&
      TextureReplacementTable[hostSlot_] == stream_.CurrentTexture())
    SetTextureReplacement(hostSlot_, 0);
  stream_.Release();
  GifTextureBytes -= textureBytes_;
}

int GifTex::Wrap(int n) const {
  const int count = FrameCount();
  if (count <= 0) return 0;
  n %= count;
  return n < 0 ? n + count : n;
}

void GifTex::SeekFrame(int n) {
  std::string why;
  const int before = frames_.CurrentFrame();
  if (!frames_.Seek(n, firstPending_, &why)) Panic(why, name_);
  if (frames_.CurrentFrame() != before || firstPending_) stream_.MarkChanged();
}

void GifTex::Advance() {
  const long long tick = NewtonFrameCount;
  if (firstPending_) {
    SeekFrame(std::max(CurrentFrame(), 0));
    lastTick_ = tick;
    return;
  }
  if (!(interval_ >= 5.0f)) return;
  if (start_ == end_ && end_ == repeat_) return;
  if (end_ == repeat_ && repeat_ == CurrentFrame()) return;
  if (lastTick_ == -1) lastTick_ = tick;
  if (tick == lastTick_) return;
  const float fps = PhysicsFps;
  // No physics rate (no physics document yet) or a counter that went back:
  // no time to play, only the new reference.
  if (!(fps > 0.0f) || tick < lastTick_) {
    lastTick_ = tick;
    return;
  }
  timeLeft_ -= float(double(tick - lastTick_) * 1000.0 / double(fps));
  lastTick_ = tick;
  if (timeLeft_ < -interval_ * kMaxIntervalsBehind) timeLeft_ = std::fmod(timeLeft_, interval_);
  while (timeLeft_ < 0.0f) {
    timeLeft_ += interval_;
    SeekFrame(CurrentFrame() == end_ ? repeat_ : CurrentFrame() + 1);
  }
}

void GifTex::UpdateAll() {
  for (GifTex* g = Head(); g; g = g->Older()) {
    if (!g->hostSlot_ && !g->modelBinding.active) {
      // Unused: time does not pile up.
      g->lastTick_ = NewtonFrameCount;
      continue;
    }
    try {
      g->Advance();
    } catch (const std::exception&) {
      // Reported by Panic; the animation stops showing.
      g->RestoreTexture();
      g->modelBinding.active = false;
      continue;
    }
    g->stream_.Upload();
    if (g->hostSlot_) SetTextureReplacement(g->hostSlot_, g->stream_.CurrentTexture());
    if (g->modelBinding.active)
      SetModelTextureEntry(g->modelBinding.textureSet, g->modelBinding.slot, g->stream_.CurrentTexture());
    g->firstPending_ = false;
  }
}

void GifTex::ReplaceTexture(GLuint slot) {
  if (hostSlot_) SetTextureReplacement(hostSlot_, 0);
  if (slot) {
    for (GifTex* g = Head(); g; g = g->Older()) {
      if (g != this && g->hostSlot_ == slot) {
        SetTextureReplacement(slot, 0);
        g->hostSlot_ = 0;
      }
    }
  }
  hostSlot_ = slot;
  // While the first frame is pending, the next UpdateAll binds it.
  if (slot && !firstPending_) SetTextureReplacement(slot, stream_.CurrentTexture());
}

void GifTex::RestoreTexture() {
  if (hostSlot_) SetTextureReplacement(hostSlot_, 0);
  hostSlot_ = 0;
}

void GifTex::SetRange(int start, int end, int repeat) {
  start_ = Wrap(start);
  end_ = end < 0 ? start_ : Wrap(end);
  repeat_ = repeat < 0 ? end_ : Wrap(repeat);
  timeLeft_ = interval_;
  lastTick_ = NewtonFrameCount;
  SeekFrame(start_);
}

void GifTex::SetFrame(int n) {
  SeekFrame(n);
  start_ = end_ = repeat_ = CurrentFrame();
}

void GifTex::SetColourKey(int r, int g, int b) {
  frames_.colourKey = (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16;
}

void GifTex::ClearColourKey() { frames_.colourKey = -1; }

}  // namespace RE
