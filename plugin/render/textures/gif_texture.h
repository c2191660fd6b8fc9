// Animated GIF textures: a table script's GIF shown in place of one of the
// host's textures (or on a custom model's texture slot), stepped on physics
// time and uploaded once a frame. All live animations form one list.
#pragma once
#include <GL/gl.h>

#include <string>

#include "core/live_list.h"
#include "render/textures/gif_frames.h"
#include "render/textures/texture_stream.h"

namespace RE {

class GifTex final : public cfList<GifTex> {
 public:
  // The one failure text: creation or a seek that cannot decode the file.
  static constexpr const char* kPanic = "panic";

  // Counts the frames (decoding each) and makes the texture stream; throws
  // std::runtime_error("panic") when the file cannot be shown. Needs a
  // current context.
  GifTex(GifBytes data, std::string name);
  // A second animation of another's bytes, with its own stream.
  static GifTex* CopyFrom(const GifTex& other);
  ~GifTex() override;

  // Frame n modulo the frame count becomes current; throws "panic".
  void SeekFrame(int n);
  // Steps by the physics time elapsed since the last call.
  void Advance();
  // Shows the animation in place of host texture `slot` (0: none); another
  // animation that held the slot loses it.
  void ReplaceTexture(GLuint slot);
  void RestoreTexture();
  // Once a frame: animations in use advance and upload.
  static void UpdateAll();

  // The script's controls.
  int FrameCount() const { return frames_.FrameCount(); }
  int CurrentFrame() const { return frames_.CurrentFrame(); }
  float Interval() const { return interval_; }
  void SetInterval(float ms) { interval_ = ms; }
  // Plays start .. end, then continues from repeat (negative end or repeat:
  // the one before).
  void SetRange(int start, int end, int repeat);
  // Seeks n and holds it (start = end = repeat = n).
  void SetFrame(int n);
  void Step() { SetFrame(CurrentFrame() + 1); }
  void Stop() { SetFrame(CurrentFrame()); }
  void SetColourKey(int r, int g, int b);
  void ClearColourKey();

  const std::string& Name() const { return name_; }
  GLuint HostSlot() const { return hostSlot_; }
  bool FirstFramePending() const { return firstPending_; }
  GLuint Texture() const { return stream_.CurrentTexture(); }
  pbo::TextureStream& Stream() { return stream_; }
  // What the picture holds now (row 0 at the bottom).
  const uint32_t* Pixels() { return stream_.Pixels(); }
  int Width() const { return frames_.Width(); }
  int Height() const { return frames_.Height(); }

  // Set by the custom models when a model's texture slot shows this
  // animation: the texture set, its slot (0 to 3) and the entry replaced.
  struct ModelBinding {
    bool active = false;
    int textureSet = -1;
    int slot = -1;
    GLuint replacedEntry = 0;
  } modelBinding;

 private:
  struct CopyTag {};
  GifTex(const GifTex& other, CopyTag);
  void MakeStream();
  int Wrap(int n) const;

  GifFrames frames_;
  pbo::TextureStream stream_;
  std::string name_;
  float interval_ = 25.0f;
  float timeLeft_ = 25.0f;
  int start_ = 0, end_ = 0, repeat_ = 0;
  long long lastTick_ = -1;
  bool firstPending_ = true;
  GLuint hostSlot_ = 0;
  uint64_t textureBytes_ = 0;  // its share of the table's texture total
};

}  // namespace RE
