// The frames of a GIF animation composed into an RGBA picture: the block
// walk between images, disposal, the transparent index and a colour key.
// No GL here: the animated texture (gif_texture.h) owns the picture's
// memory and carries it to the GPU.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/input_limits.h"
#include "render/textures/gif_decoder.h"

namespace RE {

using GifBytes = std::shared_ptr<const std::vector<uint8_t>>;

class GifFrames {
 public:
  // Largest logical screen shown: each side, and the area.
  static constexpr int kMaxSide = input_limits::kMaxGifSide;
  static constexpr int64_t kMaxPixels = input_limits::kMaxGifPixels;

  GifFrames() = default;
  ~GifFrames();
  GifFrames(const GifFrames&) = delete;
  GifFrames& operator=(const GifFrames&) = delete;

  // Reads the logical screen and counts the frames by decoding each one
  // without output. False, with the reason, when the file cannot be shown.
  bool Open(GifBytes data, std::string* why);
  // Shares another's bytes, screen, frame count and background.
  void OpenLike(const GifFrames& other);

  // The picture the frames are drawn into: Width() x Height() pixels,
  // red in the lowest byte, row 0 the bottom row.
  void SetTarget(uint32_t* pixels) { target_ = pixels; }

  // Makes frame n (modulo the count) current: forward from the present
  // frame, or from the file's start when going back. `force` decodes even
  // when n is current. False, with the reason, when an image fails.
  bool Seek(int n, bool force, std::string* why);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int FrameCount() const { return frameCount_; }
  int CurrentFrame() const { return current_; }
  uint32_t Background() const { return background_; }
  const GifBytes& Data() const { return data_; }

  // Asked between the rows of an image while set: true gives up the image
  // (Open and Seek fail with "stopped").
  bool (*stopCheck)() = nullptr;

  // r | g << 8 | b << 16 drawn as `replacement` instead; -1 none.
  int colourKey = -1;
  uint32_t replacement = 0;
  uint32_t alphaMask = 0xFF000000u;

 private:
  bool Restart(std::string* why);
  bool DrawImage(std::string* why);
  void CloseDecoder();
  // The last image's disposal, applied before the next image is drawn.
  void DisposeLast();
  void FillRect(int x0, int y0, int x1, int y1, uint32_t colour);

  GifBytes data_;
  GifReader reader_;
  GifDecoder* decoder_ = nullptr;
  uint32_t* target_ = nullptr;
  std::vector<uint8_t> line_;
  int width_ = 0, height_ = 0;
  int frameCount_ = 0;
  int current_ = -1;
  uint32_t background_ = 0xFF000000u;
  // From the control block before the next image; it covers that image
  // only, so both go back to none once the image is drawn.
  int disposal_ = 0;
  int transparent_ = -1;
  // The image last drawn: its disposal and its rectangle on the screen
  // (x0, y0 inclusive, x1, y1 exclusive; GIF rows, top first), and for
  // disposal 3 what the rectangle held before it was drawn.
  struct Drawn {
    int disposal = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  } last_;
  std::vector<uint32_t> saved_;
};

}  // namespace RE
