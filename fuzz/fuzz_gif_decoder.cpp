// The GIF decoder and frame composition over any bytes: open (which decodes
// every image once), then every frame forward, a backward seek and a colour
// key, drawing into a picture of the logical screen's size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/textures/gif_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
  RE::GifFrames frames;
  if (!frames.Open(bytes, nullptr)) return 0;
  if (frames.FrameCount() < 1 || frames.Width() < 1 || frames.Height() < 1) __builtin_trap();
  std::vector<uint32_t> picture(size_t(frames.Width()) * size_t(frames.Height()));
  frames.SetTarget(picture.data());
  const int count = frames.FrameCount() < 16 ? frames.FrameCount() : 16;
  for (int n = 0; n < count; ++n) {
    if (!frames.Seek(n, n == 0, nullptr)) __builtin_trap();  // it decoded once already
    if (frames.CurrentFrame() != n) __builtin_trap();
  }
  frames.colourKey = 0xFF00FF;
  if (!frames.Seek(count + 1, false, nullptr)) __builtin_trap();
  return 0;
}
