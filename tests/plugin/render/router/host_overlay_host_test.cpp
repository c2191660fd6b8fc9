// The host's overlay pass, pause screen and initials screen in the stand-in
// host running JIX: with a high-score plug-in the host's dimming box, frame
// lines and text give way to the plug-in's drawing; without one the host's
// own screens show. Frames are read back as pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "image_decode.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
using host_runner::ReadText;
using host_runner::RemoveAtEnd;

struct HostRun {
  fs::path dir;
  std::string log;
  bool ok = false;
};

// Frames 1-20: the game runs from frame 5 on; pause pressed at frame 15 and
// again at 17 (frames 15 and 16 paused), Enter at frame 20 starts the
// initials entry; frames 10, 15 and 20 are written.
HostRun Play(const std::string& name, bool withPlugin) {
  HostRun r;
  r.dir = host_runner::FreshDir("overlay", name);
  fs::copy_file(JIX_LIBRARY_PATH, r.dir / "libJIX.so");
  fs::create_directories(r.dir / "plugins");
  if (withPlugin) fs::copy_file(SCREENS_PLUGIN, r.dir / "plugins" / "screens.dll");
  tablebuilder::TableSpec table = tablebuilder::DemoTable();
  std::string& script = *table.script;
  const std::string at = "  KeyCount = KeyCount + 1\r\n";
  const std::size_t where = script.find(at);
  EXPECT_NE(where, std::string::npos);
  if (where != std::string::npos)
    script.insert(where + at.size(), "  If KeyCode = 13 Then FuturePinball.EnterHighScore 1\r\n");
  const fs::path file = host_runner::WriteTable(r.dir, table, "table.fpt");
  const std::map<std::string, std::string> env = host_runner::HostEnvironment(r.dir);
  const std::vector<std::string> argv = {PINBALL_HOST_PATH, "--table", file.string(), "--frames", "20",
                                         "--out", (r.dir / "out").string(), "--every", "5",
                                         "--load", (r.dir / "libJIX.so").string(),
                                         "--key", "15:pause:down", "--key", "16:pause:up",
                                         "--key", "17:pause:down", "--key", "18:pause:up",
                                         "--key", "20:enter:down"};
  const host_runner::Exit exit = host_runner::Spawn(argv, env, (r.dir / "log.txt").string());
  r.ok = exit.exited && exit.code == 0;
  r.log = ReadText(r.dir / "log.txt");
  return r;
}

host::Image Frame(const HostRun& r, int frame) { return host_runner::SavedFrame(r.dir, frame); }

int CountColour(const host::Image& img, int r, int g, int b) {
  int n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(img, x, y);
      if (std::abs(p.r - r) < 40 && std::abs(p.g - g) < 40 && std::abs(p.b - b) < 40) ++n;
    }
  return n;
}

// Mean brightness of a box of the frame (window coordinates, y up).
double Brightness(const host::Image& img, int x0, int y0, int x1, int y1) {
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(img, x, y);
      sum += p.r + p.g + p.b;
      ++n;
    }
  return n ? sum / n : 0;
}

// The colours: the plug-in's blue, magenta and pink, the host's frame lines.
struct Seen {
  int blue, magenta, pink, lines;
};
Seen Look(const host::Image& img) {
  return {CountColour(img, 0, 0, 255), CountColour(img, 255, 0, 255), CountColour(img, 255, 0, 128),
          CountColour(img, 51, 255, 255)};
}

// Inside the pause box (364..665 x 115..652 on 1024 x 768), away from the
// plug-in's block and the host's text.
constexpr int kBox[4] = {380, 130, 460, 280};

TEST(HostOverlayInHost, ThePluginDrawsOverThePauseAndInitialsScreens) {
  const HostRun r = Play("plugin", true);
  RemoveAtEnd cleanup{r.dir};
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image playing = Frame(r, 10), paused = Frame(r, 15), initials = Frame(r, 20);
  ASSERT_GT(playing.width, 0);
  ASSERT_GT(paused.width, 0);
  ASSERT_GT(initials.width, 0);

  const Seen a = Look(playing), b = Look(paused), c = Look(initials);
  // The overlay pass: the plug-in's strip (120 x 24) every frame.
  EXPECT_GT(a.blue, 2000);
  EXPECT_GT(b.blue, 2000);
  EXPECT_GT(c.blue, 2000);
  EXPECT_LT(a.magenta + a.pink, 100);
  // Paused: the plug-in's block (90 x 100), none of the host's frame lines,
  // and no dimming (the box stays as bright as while playing).
  EXPECT_GT(b.magenta, 8000);
  EXPECT_LT(b.lines, 100);
  EXPECT_GT(Brightness(paused, kBox[0], kBox[1], kBox[2], kBox[3]),
            0.8 * Brightness(playing, kBox[0], kBox[1], kBox[2], kBox[3]));
  // Initials: the other block (120 x 80), not the pause one.
  EXPECT_GT(c.pink, 8000);
  EXPECT_LT(c.magenta, 100);
  EXPECT_LT(c.lines, 100);
}

// Without a high-score plug-in the host's own screens are left alone.
TEST(HostOverlayInHost, WithoutThePluginTheHostsScreensShow) {
  const HostRun r = Play("host", false);
  RemoveAtEnd cleanup{r.dir};
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image playing = Frame(r, 10), paused = Frame(r, 15), initials = Frame(r, 20);
  ASSERT_GT(paused.width, 0);
  const Seen a = Look(playing), b = Look(paused), c = Look(initials);
  EXPECT_LT(a.lines, 100);
  EXPECT_GT(b.lines, 1000);
  EXPECT_GT(c.lines, 1000);
  EXPECT_LT(b.blue + b.magenta + b.pink, 100);
  EXPECT_LT(Brightness(paused, kBox[0], kBox[1], kBox[2], kBox[3]),
            0.5 * Brightness(playing, kBox[0], kBox[1], kBox[2], kBox[3]));
}

}  // namespace
