// Composed frames against the distribution's GIF library: it reads every
// image (rows placed in display order, its graphic control blocks), the
// test lays them on a picture by the animation's rules, and each frame of
// ours must match pixel for pixel, in order and after backward seeks.
#include <gtest/gtest.h>

#include "gif_fixtures.h"
#include "render/gif_frames.h"

using namespace giftest;

namespace {

// Every composed frame, row 0 at the bottom, from the library's reading.
std::vector<std::vector<uint32_t>> ComposeWithLibrary(const Bytes& bytes) {
  MemIn in{&bytes};
  int error = 0;
  GifFileType* g = DGifOpen(&in, ReadMem, &error);
  EXPECT_NE(g, nullptr);
  if (!g) return {};
  EXPECT_EQ(DGifSlurp(g), GIF_OK);
  const int w = g->SWidth, h = g->SHeight;
  uint32_t background = 0xFF000000u;
  const ColorMapObject* global = g->SColorMap;
  if (global && g->SBackGroundColor < global->ColorCount) {
    const GifColorType c = global->Colors[g->SBackGroundColor];
    background |= uint32_t(c.Red) | uint32_t(c.Green) << 8 | uint32_t(c.Blue) << 16;
  }
  std::vector<uint32_t> picture(size_t(w) * size_t(h), background);
  std::vector<std::vector<uint32_t>> frames;
  bool clear = true;  // a control block's disposal 2 or 3 clears before its image and the next ones without one
  for (int i = 0; i < g->ImageCount; ++i) {
    const SavedImage& image = g->SavedImages[i];
    GraphicsControlBlock gcb{};
    const bool hasGcb = DGifSavedExtensionToGCB(g, i, &gcb) == GIF_OK && image.ExtensionBlockCount > 0;
    const int transparent = hasGcb ? gcb.TransparentColor : -1;
    if (hasGcb) clear = gcb.DisposalMode == 2 || gcb.DisposalMode == 3;
    if (clear) std::fill(picture.begin(), picture.end(), background);
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : global;
    const GifImageDesc& d = image.ImageDesc;
    for (int y = 0; map && y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int sx = d.Left + x, sy = d.Top + y;
        const int index = image.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
        if (sx >= w || sy >= h || index == transparent || index >= map->ColorCount) continue;
        const GifColorType c = map->Colors[index];
        picture[size_t(h - 1 - sy) * size_t(w) + size_t(sx)] =
            0xFF000000u | uint32_t(c.Red) | uint32_t(c.Green) << 8 | uint32_t(c.Blue) << 16;
      }
    }
    frames.push_back(picture);
  }
  DGifCloseFile(g, &error);
  return frames;
}

size_t FirstDifference(const std::vector<uint32_t>& a, const uint32_t* b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return i;
  return a.size();
}

}  // namespace

TEST(GifFrames, ComposedFramesEqualTheLibrarysImages) {
  for (const auto& [name, spec] : GeneratedSet()) {
    for (bool libraryWriter : {false, true}) {
      const std::string what = name + (libraryWriter ? " (library writer)" : " (our writer)");
      SCOPED_TRACE(what);
      const Bytes bytes = libraryWriter ? WriteGifWithLibrary(spec) : WriteGif(spec);
      const auto expected = ComposeWithLibrary(bytes);
      ASSERT_EQ(expected.size(), spec.frames.size());
      RE::GifFrames frames;
      std::string why;
      ASSERT_TRUE(frames.Open(std::make_shared<const std::vector<uint8_t>>(bytes), &why)) << why;
      ASSERT_EQ(frames.FrameCount(), int(expected.size()));
      std::vector<uint32_t> picture(size_t(frames.Width()) * size_t(frames.Height()), frames.Background());
      frames.SetTarget(picture.data());
      // In order, then each frame again after a backward seek.
      for (int n = 0; n < frames.FrameCount(); ++n) {
        ASSERT_TRUE(frames.Seek(n, false, &why)) << why;
        EXPECT_EQ(FirstDifference(expected[size_t(n)], picture.data()), picture.size()) << "frame " << n;
      }
      for (int n = frames.FrameCount() - 2; n >= 0; --n) {
        ASSERT_TRUE(frames.Seek(n, false, &why)) << why;
        EXPECT_EQ(FirstDifference(expected[size_t(n)], picture.data()), picture.size()) << "back to frame " << n;
      }
    }
  }
}

TEST(GifFrames, ImagesLargerThanAnyScreenAreRefusedBeforeDecoding) {
  // 4,097 x 4,097 declared on a 10 x 10 screen: refused for its size, not
  // after decoding seventeen million pixels.
  GifSpec s;
  s.screenWidth = 10;
  s.screenHeight = 10;
  s.globalMap = {0x0000FF, 0x00FF00};
  FrameSpec f;
  f.indices = {1};
  s.frames = {f};
  Bytes bytes = WriteGif(s);
  const size_t descriptor = 13 + 6 + 1;  // after the screen, the map and ","
  for (size_t at : {descriptor + 4, descriptor + 6}) {
    bytes[at] = 0x01;
    bytes[at + 1] = 0x10;
  }
  RE::GifFrames frames;
  std::string why;
  EXPECT_FALSE(frames.Open(std::make_shared<const std::vector<uint8_t>>(bytes), &why));
  EXPECT_NE(why.find("larger than shown"), std::string::npos) << why;
  EXPECT_EQ(frames.FrameCount(), 0);
}
