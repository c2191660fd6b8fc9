// Shadows in the stand-in host with JIX's new renderer, frames read back as
// pixels: a post's shadow on the playfield lands on the side away from its
// lamp, the ball's disc lies under the ball and goes with it, and the demo
// table's maps are built at the first start, kept in the cache and loaded
// from it (not rebuilt) at the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
using host_runner::PixelAt;
using host_runner::Rgb;

// JIX alone in `dir` with its new renderer on or off, as a player sets it.
void InstallJix(const fs::path& dir, bool rendererOn) {
  fs::create_directories(dir);
  fs::copy_file(JIX_LIBRARY_PATH, dir / "libJIX.so", fs::copy_options::overwrite_existing);
  const host_runner::Exit made =
      host_runner::Spawn({MAKE_JIX_SETTINGS, dir.string(), "--renderer", rendererOn ? "on" : "off"},
                         host_runner::HostEnvironment(dir), (dir / "settings.txt").string());
  EXPECT_TRUE(made.exited && made.code == 0) << host_runner::ReadText(dir / "settings.txt");
}

struct HostRun {
  bool ok = false;
  std::string log;
  std::map<int, host::Image> frames;  // by frame number
};

// One run of `table` with the JIX installed in `jix`, frames `every` apart
// up to `frames` kept. The host's frame-rate line is switched off (F).
HostRun Play(const fs::path& work, const fs::path& jix, const fs::path& table, int frames, int every) {
  HostRun r;
  const fs::path out = work / "out";
  fs::remove_all(out);
  fs::create_directories(out);
  const std::vector<std::string> argv = {PINBALL_HOST_PATH, "--table", table.string(), "--frames",
                                         std::to_string(frames), "--every", std::to_string(every),
                                         "--out", out.string(), "--key", "1:0x46:down", "--key", "2:0x46:up",
                                         "--load", (jix / "libJIX.so").string()};
  const host_runner::Exit e = host_runner::Spawn(argv, host_runner::HostEnvironment(work), (work / "log.txt").string());
  r.ok = e.exited && e.code == 0;
  r.log = host_runner::ReadText(work / "log.txt");
  if (!r.ok) return r;
  std::vector<int> saved;
  for (int f = every; f <= frames; f += every) saved.push_back(f);
  r.frames = host_runner::SavedFrames(work, saved, "SHADOWS_HOST_FRAMES", work.filename().string());
  return r;
}

// The window of the runs whose frames are compared. Lengths on the table's
// view below are given for a window 1024 pixels wide and scaled by kScale,
// pixel counts by its square. The overlay panels (displays, reels, the
// score card) keep their size in pixels and lie below row kPanelsTop.
constexpr int kWidth = 640, kHeight = 480;
constexpr double kScale = kWidth / 1024.0;
constexpr int kPanelsTop = 90;
int Len(double at1024) { return int(std::lround(at1024 * kScale)); }
int Count(double at1024) { return int(std::lround(at1024 * kScale * kScale)); }

// A table of its own in a fresh folder with JIX (renderer on) beside it,
// played once in a kWidth x kHeight window.
HostRun PlayTable(const std::string& name, const tablebuilder::TableSpec& spec, int frames, int every) {
  const fs::path dir = host_runner::FreshDir("shadows_host", name);
  const host_runner::RemoveAtEnd cleanup{dir};
  host_runner::WriteHostWindow(dir, false, kWidth, kHeight);
  InstallJix(dir / "jix", true);
  const fs::path table = host_runner::WriteTable(dir, spec, "table.fpt");
  return Play(dir, dir / "jix", table, frames, every);
}

// The demo table without shadow lines and `init` (the body of a JIX_Init
// sub) in their place; the flipper keys alone work the flippers, so the
// ball comes to rest on them.
tablebuilder::TableSpec DemoWithInit(const std::string& init) {
  tablebuilder::TableSpec spec = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  std::string& script = *spec.script;
  EXPECT_EQ(script.find(tablebuilder::DemoShadowScript()), std::string::npos);
  tablebuilder::RemoveDemoModel(spec);
  script += "\r\nSub JIX_Init\r\n" + init + "End Sub\r\n";
  return spec;
}

int Luma(const Rgb& p) { return p.r + p.g + p.b; }

// The pixels of `b` darker than in `a` by more than `threshold` (summed
// channels), and those brighter, with the darker ones' weighted centre.
struct Darkening {
  int darker = 0, brighter = 0;
  double x = 0, y = 0, weight = 0;
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  double CentreX() const { return weight > 0 ? x / weight : -1; }
  double CentreY() const { return weight > 0 ? y / weight : -1; }
};

// Where to look: window x from x0 to x1, rows from y0 to y1 (all by default).
struct Window {
  int x0 = 0, y0 = 0, x1 = 1 << 30, y1 = 1 << 30;
};
Darkening Darker(const host::Image& a, const host::Image& b, int threshold, Window w = {}) {
  Darkening d;
  if (a.width != b.width || a.height != b.height) {
    ADD_FAILURE() << "frames of different sizes";
    return d;
  }
  // Window rows from the bottom; the overlay panels are left out.
  for (int y = std::max(kPanelsTop, w.y0); y < std::min(a.height, w.y1); ++y)
    for (int x = std::max(0, w.x0); x < std::min(a.width, w.x1); ++x) {
      const int change = Luma(PixelAt(b, x, y)) - Luma(PixelAt(a, x, y));
      if (change > threshold) ++d.brighter;
      if (change >= -threshold) continue;
      ++d.darker;
      d.x += double(x) * -change;
      d.y += double(y) * -change;
      d.weight += -change;
      d.x0 = std::min(d.x0, x), d.y0 = std::min(d.y0, y);
      d.x1 = std::max(d.x1, x), d.y1 = std::max(d.y1, y);
    }
  return d;
}

// ---- a post, a lamp and the ball --------------------------------------------

// The centre of the pixels matching `match`, above the overlay panels.
template <typename Match>
bool Centre(const host::Image& img, Match match, double* cx, double* cy) {
  double x = 0, y = 0;
  int n = 0;
  for (int row = kPanelsTop; row < img.height; ++row)
    for (int col = 0; col < img.width; ++col)
      if (match(PixelAt(img, col, row))) x += col, y += row, ++n;
  if (n < Count(20)) return false;
  *cx = x / n, *cy = y / n;
  return true;
}

bool Cyan(const Rgb& p) { return p.g > 150 && p.b > 150 && p.r < std::min(p.g, p.b) / 2; }
// Magenta: no other element of the demo table shows it above the overlay
// panels.
bool Magenta(const Rgb& p) { return p.r > 100 && p.b > 100 && p.g < std::min(p.r, p.b) / 2; }

// A cyan post in the open right half of the table, a white lamp raised
// above the table to its right, a little farther from the player, and a
// magenta ball; flipper shadows off. The lamp's map is built with real
// casts or left lit (passes 0), and the ball's shadows are on or off, so
// two runs differ in one shadow only. The lamp has no glow disc (width 0),
// and its sample points lie outside its bulb (radius 8): its own model
// casts nothing.
tablebuilder::TableSpec PostAndBallTable(bool lampCasts, bool ballShadows) {
  tablebuilder::TableSpec spec =
      DemoWithInit(std::string("  xJIX.DisableFlipperShadows\r\n  xJIX.ShadowMap \"PostLamp\", 200, ") +
                   (lampCasts ? "1" : "0") + ", 8, 2, 4, 0.15, 0.15\r\n" +
                   (ballShadows ? "" : "  xJIX.SetBallShadows 0, 1.2, 0.5, 1, True\r\n"));
  for (hostformat::Element& e : *spec.elements)
    if (e.name == "BallStart") e.colour = 0x00FF00FF;  // magenta
  hostformat::Element post;
  post.kind = hostformat::ElementKind::Toy;
  post.name = "ShadowPost";
  post.x = 400;
  post.y = 700;
  post.width = post.length = 16;
  post.height = 40;
  post.colour = 0x00FFFF00;  // cyan
  spec.elements->push_back(post);
  hostformat::Element lamp;
  lamp.kind = hostformat::ElementKind::Light;
  lamp.name = "PostLamp";
  lamp.x = 460;  // table y grows towards the player
  lamp.y = 640;
  lamp.z = 90;
  lamp.width = 0;
  lamp.colour = 0x00FFFFFF;
  lamp.colour_off = 0x00404040;
  lamp.flags = hostformat::kLit;
  spec.elements->push_back(lamp);
  return spec;
}

// The frames the checks read: the maps are built and in use by the first,
// the ball rolls there and lies elsewhere by the second.
constexpr int kFirst = 25, kSecond = 50;

// Three runs shared by the post's and the ball's tests (a JIX start with
// its renderer costs as much as dozens of frames): the lamp lit and no ball
// shadows (the base both compare with), the lamp casting, the ball's
// shadows on.
struct PostAndBallRuns {
  HostRun base, casts, ball;
};
const PostAndBallRuns& Runs() {
  static const PostAndBallRuns runs = {
      PlayTable("base", PostAndBallTable(false, false), kSecond, kFirst),
      PlayTable("casts", PostAndBallTable(true, false), kFirst, kFirst),
      PlayTable("ball", PostAndBallTable(false, true), kSecond, kFirst),
  };
  return runs;
}

// Around the post, the lamp darkens the playfield on the post's far side
// from it: left of the post and nearer the player. A map laid over the
// playfield mirrored across the table puts the shadow right of the post,
// one mirrored along it puts it beyond the post (hidden behind it in this
// view) or far from it; a map not used puts none.
TEST(ShadowsInHost, PostShadowFallsAwayFromItsLamp) {
  const HostRun& lit = Runs().base;
  const HostRun& casts = Runs().casts;
  ASSERT_TRUE(lit.ok && casts.ok) << lit.log << casts.log;
  const host::Image& base = lit.frames.at(kFirst);
  double px = 0, py = 0;
  ASSERT_TRUE(Centre(base, Cyan, &px, &py)) << "the cyan post";
  // Window x grows to the right, window rows towards the far end.
  EXPECT_GT(px, base.width / 2) << "the post stands right of the table's middle";
  // Beyond the post the window stops short of the green lamp's glow disc,
  // whose own shadow from this lamp lies up there.
  Window around;
  around.x0 = int(px) - Len(60), around.x1 = int(px) + Len(60);
  around.y0 = int(py) - Len(60), around.y1 = int(py) + Len(20);
  const Darkening shadow = Darker(base, casts.frames.at(kFirst), 6, around);
  EXPECT_GT(shadow.darker, Count(50)) << "the lamp's shadow next to the post";
  EXPECT_EQ(shadow.brighter, 0) << "a shadow only darkens";
  EXPECT_LT(shadow.CentreX(), px) << "away from the lamp: left of the post";
  EXPECT_LT(shadow.CentreY(), py) << "away from the lamp: nearer the player than the post";
  EXPECT_LT(shadow.x1, px + Len(8)) << "nothing right of the post";
}

// The ball's pixels: their centre and their radius (from their count).
struct Ball {
  int pixels = 0;
  double x = 0, y = 0, radius = 0;
};
Ball FindMagentaBall(const host::Image& img) {
  Ball b;
  for (int y = kPanelsTop; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (Magenta(PixelAt(img, x, y))) {
        b.x += x, b.y += y;
        ++b.pixels;
      }
  if (b.pixels) b.x /= b.pixels, b.y /= b.pixels;
  b.radius = std::sqrt(b.pixels / 3.14159);
  return b;
}

// Ball shadows off in one run: what the other adds is the ball's disc,
// dark, around the ball's own pixels and nowhere else, in a frame where the
// ball rolls and in a later one where it lies elsewhere.
TEST(ShadowsInHost, BallShadowLiesUnderTheBall) {
  const HostRun& with = Runs().ball;
  const HostRun& without = Runs().base;
  ASSERT_TRUE(with.ok && without.ok) << with.log << without.log;
  double lastX = -1, lastY = -1;
  for (int frame : {kFirst, kSecond}) {
    SCOPED_TRACE(frame);
    const Ball ball = FindMagentaBall(with.frames.at(frame));
    ASSERT_GT(ball.pixels, Count(20)) << "the magenta ball";
    const Darkening disc = Darker(without.frames.at(frame), with.frames.at(frame), 6);
    EXPECT_EQ(disc.brighter, 0);
    EXPECT_GT(disc.darker, Count(15)) << "the disc round the ball";
    // Centred on the ball (the disc lies under its lowest point, a little
    // nearer the player than its centre in this view)...
    EXPECT_LT(std::abs(disc.CentreX() - ball.x), ball.radius) << disc.CentreX() << " vs " << ball.x;
    EXPECT_LT(disc.CentreY(), ball.y + ball.radius * 0.5) << "under the ball, not above it";
    EXPECT_GT(disc.CentreY(), ball.y - 2 * ball.radius);
    // ...and nothing far from it.
    EXPECT_GT(disc.x0, ball.x - 3 * ball.radius);
    EXPECT_LT(disc.x1, ball.x + 3 * ball.radius);
    EXPECT_GT(disc.y0, ball.y - 3 * ball.radius);
    EXPECT_LT(disc.y1, ball.y + 3 * ball.radius);
    if (lastX >= 0) {
      EXPECT_GT(std::hypot(ball.x - lastX, ball.y - lastY), 2 * ball.radius) << "the ball moved";
    }
    lastX = ball.x, lastY = ball.y;
  }
}

// ---- the demo table's maps and the cache -----------------------------------

struct FileState {
  bool exists = false;
  std::string bytes;
  fs::file_time_type time;
};
FileState Look(const fs::path& p) {
  FileState s;
  std::error_code ec;
  s.exists = fs::exists(p, ec);
  if (s.exists) {
    s.bytes = host_runner::ReadText(p);
    s.time = fs::last_write_time(p, ec);
  }
  return s;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The demo table as a player runs it twice: the first start builds its
// maps and keeps them in "Cache" beside JIX; the second loads them from
// there and builds nothing (the file untouched, the log says so), drawing
// the same pixels. A changed light set is stale: the third start builds
// again and replaces the file. The change there is every light's passes
// to 0, so that rebuild casts nothing and costs no more than a load.
TEST(ShadowsInHost, DemoMapsAreBuiltOnceThenLoadedFromTheCache) {
  tablebuilder::TableSpec demoWithShadows =
      tablebuilder::DemoTable(tablebuilder::DemoPlay::Auto, tablebuilder::DemoShadows::On);
  tablebuilder::RemoveDemoModel(demoWithShadows);
  const fs::path dir = host_runner::FreshDir("shadows_host", "demo_cache");
  const host_runner::RemoveAtEnd cleanup{dir};
  const fs::path jix = dir / "jix";
  InstallJix(jix, true);
  const fs::path table = host_runner::WriteTable(dir, demoWithShadows, "demo.fpt");
  const fs::path cache = jix / "Cache" / "demo-shadows.zip";
  const fs::path log = jix / "JIX_debug.log";
  // The maps, the cache and the log do not depend on the window, and the
  // frames are compared with each other: a small window spares the
  // rasteriser.
  host_runner::WriteHostWindow(dir, false, 320, 240);

  const HostRun first = Play(dir, jix, table, 12, 12);
  ASSERT_TRUE(first.ok) << first.log;
  const FileState built = Look(cache);
  ASSERT_TRUE(built.exists) << host_runner::ReadText(log);
  EXPECT_EQ(Count(host_runner::ReadText(log), "Shadow maps: 3 lights built"), 1) << host_runner::ReadText(log);

  const HostRun second = Play(dir, jix, table, 12, 12);
  ASSERT_TRUE(second.ok) << second.log;
  const std::string afterSecond = host_runner::ReadText(log);
  EXPECT_EQ(Count(afterSecond, "Shadow maps: 3 lights built"), 1) << "not built again:\n" << afterSecond;
  EXPECT_EQ(Count(afterSecond, "Shadow maps: 3 lights loaded from the cache"), 1) << afterSecond;
  const FileState loaded = Look(cache);
  EXPECT_TRUE(loaded.bytes == built.bytes) << "the cache is not written again";
  EXPECT_EQ(loaded.time, built.time);
  const host::Image& a = first.frames.at(12);
  const host::Image& b = second.frames.at(12);
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  EXPECT_TRUE(a.pixels == b.pixels) << "the loaded maps draw what the built ones drew";

  // No passes for any light: the stored light set no longer matches.
  tablebuilder::TableSpec changed = demoWithShadows;
  std::string& script = *changed.script;
  int passesChanged = 0;
  for (const std::string light : {"\"Ambient light\", 120, ", "\"StoneLight\", 160, ", "\"PlainLight\", 160, "}) {
    const std::size_t at = script.find(light + "1,");
    if (at == std::string::npos) continue;
    script[at + light.size()] = '0';
    ++passesChanged;
  }
  ASSERT_EQ(passesChanged, 3) << script;
  host_runner::WriteTable(dir, changed, "demo.fpt");
  const HostRun third = Play(dir, jix, table, 12, 12);
  ASSERT_TRUE(third.ok) << third.log;
  const std::string afterThird = host_runner::ReadText(log);
  EXPECT_EQ(Count(afterThird, "Shadow maps: 3 lights built"), 2) << afterThird;
  EXPECT_EQ(Count(afterThird, "Shadow maps: 3 lights built (0 casts)"), 1) << "the changed set built:\n" << afterThird;
  EXPECT_TRUE(Look(cache).bytes != built.bytes) << "the stale file is replaced";
}

}  // namespace
