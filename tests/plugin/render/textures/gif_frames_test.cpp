// Composed frames, against two references: the distribution's GIF library
// reads every image (rows placed in display order, its graphic control
// blocks) and the test lays them on a picture by the format's rules; and
// the frames ImageMagick composed from files gifsicle made (data/gif_frames,
// remade by make_fixtures.py there). Each frame of ours must match pixel for
// pixel, in order, after backward seeks and after jumps.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "gif_fixtures.h"
#include "render/textures/gif_frames.h"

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
  auto at = [&](int sx, int sy) -> uint32_t& { return picture[size_t(h - 1 - sy) * size_t(w) + size_t(sx)]; };
  std::vector<std::vector<uint32_t>> frames;
  // A control block covers the image after it. After an image is shown its
  // rectangle goes to the background (2) or back to what it covered (3).
  int lastDisposal = 0, lastLeft = 0, lastTop = 0, lastWidth = 0, lastHeight = 0;
  std::vector<uint32_t> before;
  for (int i = 0; i < g->ImageCount; ++i) {
    const SavedImage& image = g->SavedImages[i];
    GraphicsControlBlock gcb{};
    const bool hasGcb = DGifSavedExtensionToGCB(g, i, &gcb) == GIF_OK && image.ExtensionBlockCount > 0;
    const int transparent = hasGcb ? gcb.TransparentColor : -1;
    if (lastDisposal == 2 || lastDisposal == 3) {
      for (int y = lastTop; y < std::min(h, lastTop + lastHeight); ++y)
        for (int x = lastLeft; x < std::min(w, lastLeft + lastWidth); ++x)
          at(x, y) = lastDisposal == 2 ? background : before[size_t(h - 1 - y) * size_t(w) + size_t(x)];
    }
    before = picture;
    const GifImageDesc& d = image.ImageDesc;
    lastDisposal = hasGcb ? gcb.DisposalMode : 0;
    lastLeft = d.Left, lastTop = d.Top, lastWidth = d.Width, lastHeight = d.Height;
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : global;
    for (int y = 0; map && y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int sx = d.Left + x, sy = d.Top + y;
        const int index = image.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
        if (sx >= w || sy >= h || index == transparent || index >= map->ColorCount) continue;
        const GifColorType c = map->Colors[index];
        at(sx, sy) = 0xFF000000u | uint32_t(c.Red) | uint32_t(c.Green) << 8 | uint32_t(c.Blue) << 16;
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

namespace {

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One reference frame as we compose it, row 0 at the bottom. The other
// program leaves transparent whatever no image covers (nothing drawn yet, or
// disposed to the background); we show the background colour there.
bool ReadReferenceFrame(const std::string& path, int w, int h, uint32_t background, std::vector<uint32_t>* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (int(image.width) != w || int(image.height) != h ||
      !png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  out->assign(size_t(w) * size_t(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
      (*out)[size_t(h - 1 - y) * size_t(w) + size_t(x)] =
          p[3] == 0 ? background : 0xFF000000u | p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
  return true;
}

// How many pixels differ, and where the first one is (x, y from the top).
std::string Differences(const std::vector<uint32_t>& want, const uint32_t* got, int w, int h) {
  size_t count = 0;
  std::string first;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = size_t(h - 1 - y) * size_t(w) + size_t(x);
      if (want[i] == got[i]) continue;
      if (count++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, " (first at %d,%d: %08X, not %08X)", x, y, got[i], want[i]);
        first = text;
      }
    }
  return count ? std::to_string(count) + " pixels differ" + first : "";
}

}  // namespace

// Disposal after the frame, of its rectangle only (2: background, 3: what
// was there), transparency, offsets, interlacing, local colour maps, and
// frames with no control block at all.
TEST(GifFrames, ComposedFramesEqualAnotherProgramsOnItsFiles) {
  const std::pair<const char*, int> files[] = {
      {"background_rect", 3}, {"disposals", 7},  {"previous_first", 4},     {"transparency", 6},
      {"local_maps", 5},      {"no_control", 4}, {"no_control_partial", 3}, {"interlaced", 4},
  };
  for (const auto& [name, count] : files) {
    SCOPED_TRACE(name);
    const std::string base = std::string(GIF_FRAMES_DIR) + "/" + name;
    const Bytes bytes = ReadFile(base + ".gif");
    ASSERT_FALSE(bytes.empty());
    RE::GifFrames frames;
    std::string why;
    ASSERT_TRUE(frames.Open(std::make_shared<const std::vector<uint8_t>>(bytes), &why)) << why;
    ASSERT_EQ(frames.FrameCount(), count);
    const int w = frames.Width(), h = frames.Height();
    std::vector<std::vector<uint32_t>> expected(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n)
      ASSERT_TRUE(ReadReferenceFrame(base + "-" + std::to_string(n) + ".png", w, h, frames.Background(),
                                     &expected[size_t(n)]))
          << "frame " << n;
    std::vector<uint32_t> picture(size_t(w) * size_t(h), 0);
    frames.SetTarget(picture.data());
    // In order, backwards (each from the file's start), then jumps.
    std::vector<int> order;
    for (int n = 0; n < count; ++n) order.push_back(n);
    for (int n = count - 2; n >= 0; --n) order.push_back(n);
    std::mt19937 rng(7);
    for (int k = 0; k < 2 * count; ++k) order.push_back(int(rng() % uint32_t(count)));
    for (const int n : order) {
      ASSERT_TRUE(frames.Seek(n, false, &why)) << why;
      EXPECT_EQ(Differences(expected[size_t(n)], picture.data(), w, h), "") << "frame " << n;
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

// The stop check is asked before each row an image decodes: answering yes
// halfway through the second of three frames gives the file up as stopped
// with nothing kept; never answering yes, every row of every frame asks
// once and the file opens whole.
TEST(GifFrames, AStopAskedForBetweenRowsGivesTheFileUp) {
  GifSpec s;
  s.screenWidth = 8;
  s.screenHeight = 8;
  s.globalMap = {0x0000FF, 0x00FF00};
  for (int k = 0; k < 3; ++k) {
    FrameSpec f;
    f.width = 8;
    f.height = 8;
    f.indices.assign(64, uint8_t(k & 1));
    s.frames.push_back(f);
  }
  const auto bytes = std::make_shared<const std::vector<uint8_t>>(WriteGif(s));
  static int asks, stopAt;
  RE::GifFrames frames;
  frames.stopCheck = [] { return ++asks >= stopAt; };
  std::string why;

  asks = 0, stopAt = 8 + 4;
  EXPECT_FALSE(frames.Open(bytes, &why));
  EXPECT_EQ(why, "stopped: the program is ending");
  EXPECT_EQ(asks, stopAt) << "no row decoded after the stop";
  EXPECT_EQ(frames.FrameCount(), 0);

  asks = 0, stopAt = 1 << 30;
  why.clear();
  ASSERT_TRUE(frames.Open(bytes, &why)) << why;
  EXPECT_EQ(asks, 3 * 8);
  EXPECT_EQ(frames.FrameCount(), 3);
}
