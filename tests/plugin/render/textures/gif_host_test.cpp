// The demo table's animated marquee in the stand-in host running JIX: the
// table script loads the GIF image through xJIX.LoadGif and puts it on a
// screen card in place of the card's texture; the card's pixels, read back
// from the frames the host writes, step through the GIF's frame colours in
// order as physics time passes. Without JIX the card keeps its own texture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host_runner.h"
#include "image_decode.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 60;
constexpr int kEvery = 3;

struct HostRun {
  bool ok = false;
  std::string log;
  std::vector<host_runner::Rgb> card;  // the card's middle, frame kEvery, 2 kEvery, ...
};

// The mean colour of a 5 x 5 box around a point of the host's 1024 x 768
// screen space (origin bottom-left).
host_runner::Rgb ScreenColour(const host::Image& img, float x, float y) {
  const int cx = int(x * float(img.width) / 1024.0f), cy = int(y * float(img.height) / 768.0f);
  int r = 0, g = 0, b = 0, n = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const host_runner::Rgb p = host_runner::PixelAt(img, cx + dx, cy + dy);
      if (p.r < 0) continue;
      r += p.r, g += p.g, b += p.b, ++n;
    }
  return n ? host_runner::Rgb{r / n, g / n, b / n} : host_runner::Rgb{-1, -1, -1};
}

HostRun Play(const std::string& name, bool withJix) {
  HostRun r;
  const fs::path dir = host_runner::FreshDir("gif_host", name);
  const host_runner::RemoveAtEnd cleanup{dir};
  const tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  const fs::path table = host_runner::WriteTable(dir, spec, "demo.fpt");
  std::vector<std::string> argv = {PINBALL_HOST_PATH, "--table", table.string(), "--frames", std::to_string(kFrames),
                                   "--every", std::to_string(kEvery), "--out", (dir / "out").string()};
  if (withJix) {
    fs::copy_file(JIX_LIBRARY_PATH, dir / "libJIX.so");
    argv.insert(argv.end(), {"--load", (dir / "libJIX.so").string()});
  }
  const host_runner::Exit exit = host_runner::Spawn(argv, host_runner::HostEnvironment(dir), (dir / "log.txt").string());
  r.log = host_runner::ReadText(dir / "log.txt");
  r.ok = exit.spawned && exit.exited && exit.code == 0;
  const hostformat::Element& card = host_runner::Find(spec, "ScoreCard");
  for (int f = kEvery; f <= kFrames; f += kEvery) {
    const host::Image img = host_runner::SavedFrame(dir, f);
    r.card.push_back(ScreenColour(img, card.x + card.width / 2, card.y + card.height / 2));
  }
  return r;
}

// Index of the GIF frame whose colour the pixel shows, -1 for none.
int GifFrameOf(const host_runner::Rgb& p) {
  const std::vector<uint32_t> colours = tablebuilder::DemoMarqueeColours();
  for (size_t i = 0; i < colours.size(); ++i) {
    const int r = int(colours[i] & 0xFF), g = int(colours[i] >> 8 & 0xFF), b = int(colours[i] >> 16 & 0xFF);
    if (std::abs(p.r - r) <= 3 && std::abs(p.g - g) <= 3 && std::abs(p.b - b) <= 3) return int(i);
  }
  return -1;
}

std::string Show(const std::vector<host_runner::Rgb>& colours) {
  std::string s;
  for (const host_runner::Rgb& p : colours)
    s += "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + ") ";
  return s;
}

TEST(GifInHost, TheDemoMarqueeStepsThroughTheGifsFramesOnItsCard) {
  const HostRun run = Play("jix", true);
  ASSERT_TRUE(run.ok) << run.log;
  ASSERT_EQ(run.card.size(), size_t(kFrames / kEvery));
  const int count = int(tablebuilder::DemoMarqueeColours().size());
  std::vector<int> frames;
  for (const host_runner::Rgb& p : run.card) frames.push_back(GifFrameOf(p));
  // Until the script's first timer tick the card shows its own texture;
  // from then on every sample is one of the GIF's colours exactly, and the
  // card changes only to the GIF's next frame (samples lie closer together
  // than one frame interval).
  size_t first = 0;
  while (first < frames.size() && frames[first] < 0) ++first;
  ASSERT_LT(first, frames.size()) << "the GIF never showed: " << Show(run.card);
  EXPECT_LE(first, 3u) << Show(run.card);
  EXPECT_EQ(frames[first], 0) << "the range starts at frame 0: " << Show(run.card);
  int changes = 0;
  for (size_t i = first + 1; i < frames.size(); ++i) {
    ASSERT_GE(frames[i], 0) << "sample " << i << ": " << Show(run.card);
    if (frames[i] == frames[i - 1]) continue;
    EXPECT_EQ(frames[i], (frames[i - 1] + 1) % count) << Show(run.card);
    ++changes;
  }
  // About a second of physics time at 200 ms a frame: it plays round.
  EXPECT_GE(changes, count) << Show(run.card);
}

TEST(GifInHost, WithoutJixTheCardKeepsItsOwnTexture) {
  const HostRun run = Play("bare", false);
  ASSERT_TRUE(run.ok) << run.log;
  for (const host_runner::Rgb& p : run.card) {
    EXPECT_EQ(GifFrameOf(p), -1) << Show(run.card);
    // Red, white or a mix of the two: the checker.
    EXPECT_GE(p.r, 200) << Show(run.card);
    EXPECT_NEAR(p.g, p.b, 3) << Show(run.card);
  }
}

}  // namespace
