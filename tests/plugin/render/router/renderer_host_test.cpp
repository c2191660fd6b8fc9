// The new renderer in the stand-in host: the demo table played with JIX
// loaded and its renderer switched on the way a player does (JIX's global
// settings), frames read back as pixels and compared with runs that differ
// in one thing only (a light's place, a texture's name, the ball's colour,
// trails), and with runs of the host alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "host_runner.h"
#include "image_decode.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
using host_runner::PixelAt;
using host_runner::Rgb;

// The frame the comparisons that follow the ball look at: it has rolled a
// while.
constexpr int kFrame = 40;
// The frame the comparisons of the still scene look at (lamps, lights,
// textures, shadow maps): JIX's start is over by frame 10, the ball is on
// the playfield.
constexpr int kSceneFrame = 20;

enum class Mode { HostAlone, RendererOff, RendererOn };

struct Options {
  Mode mode = Mode::RendererOn;
  double trails = -1;  // trail level, or none
  int frame = kFrame;  // the frame written
  int earlier = 0;     // an earlier frame also read back (one run serves two tests), or none
  std::vector<std::string> settings;  // more of JIX's settings (make-jix-settings' options)
  int width = 0, height = 0;          // the host's window, or its default size
  // JIX's shadow-map cache of an earlier run of the same table and lights
  // (Frames::shadowCache), or none: JIX loads the maps instead of building
  // them again.
  const std::string* shadowCache = nullptr;
};

struct Frames {
  bool ok = false;
  std::string log;
  host::Image frame;
  host::Image earlier;      // Options::earlier's frame
  std::string shadowCache;  // the shadow-map cache JIX saved, if any
};

// JIX's shadow-map cache in a run's folder, named after the table.
fs::path ShadowCachePath(const fs::path& dir) { return dir / "Cache" / "table-shadows.zip"; }

Frames Play(const std::string& name, const tablebuilder::TableSpec& spec, const Options& o) {
  Frames r;
  const fs::path dir = host_runner::FreshDir("renderer_host", name);
  const host_runner::RemoveAtEnd cleanup{dir};
  // Runs are compared pixel by pixel: without the custom model, whose swing
  // follows the clock.
  tablebuilder::TableSpec still = spec;
  tablebuilder::RemoveDemoModel(still);
  const fs::path table = host_runner::WriteTable(dir, still, "table.fpt");
  // Frames are written every `every`: both asked for, and few others.
  const int every = o.earlier > 0 ? std::gcd(o.earlier, o.frame) : o.frame;
  std::vector<std::string> argv = {PINBALL_HOST_PATH, "--table", table.string(), "--frames", std::to_string(o.frame),
                                   "--every", std::to_string(every), "--out", (dir / "out").string(),
                                   // F: the host's frame-rate line off, and with it JIX's frame statistics.
                                   "--key", "1:0x46:down", "--key", "2:0x46:up"};
  if (o.mode != Mode::HostAlone) {
    fs::copy_file(JIX_LIBRARY_PATH, dir / "libJIX.so");
    std::vector<std::string> settings = {MAKE_JIX_SETTINGS, dir.string(), "--renderer",
                                         o.mode == Mode::RendererOn ? "on" : "off"};
    if (o.trails >= 0) settings.insert(settings.end(), {"--trails", std::to_string(o.trails)});
    settings.insert(settings.end(), o.settings.begin(), o.settings.end());
    const host_runner::Exit made =
        host_runner::Spawn(settings, host_runner::HostEnvironment(dir), (dir / "settings.txt").string());
    EXPECT_TRUE(made.exited && made.code == 0) << host_runner::ReadText(dir / "settings.txt");
    argv.insert(argv.end(), {"--load", (dir / "libJIX.so").string()});
  }
  if (o.width > 0) host_runner::WriteHostWindow(dir, false, o.width, o.height);
  if (o.shadowCache) {
    fs::create_directories(ShadowCachePath(dir).parent_path());
    std::ofstream(ShadowCachePath(dir), std::ios::binary) << *o.shadowCache;
  }
  fs::create_directories(dir / "out");
  const host_runner::Exit e = host_runner::Spawn(argv, host_runner::HostEnvironment(dir), (dir / "log.txt").string());
  r.ok = e.exited && e.code == 0;
  r.log = host_runner::ReadText(dir / "log.txt");
  if (fs::exists(ShadowCachePath(dir))) r.shadowCache = host_runner::ReadText(ShadowCachePath(dir));
  if (!r.ok) return r;
  std::vector<int> saved = {o.frame};
  if (o.earlier > 0) saved.push_back(o.earlier);
  std::map<int, host::Image> at = host_runner::SavedFrames(dir, saved, "RENDERER_HOST_FRAMES", name);
  r.frame = std::move(at[o.frame]);
  if (o.earlier > 0) r.earlier = std::move(at[o.earlier]);
  return r;
}

Frames Play(const std::string& name, const tablebuilder::TableSpec& spec, Mode mode, int frame) {
  Options o;
  o.mode = mode;
  o.frame = frame;
  return Play(name, spec, o);
}

hostformat::Element& Element(tablebuilder::TableSpec& spec, const std::string& name) {
  for (hostformat::Element& e : *spec.elements)
    if (e.name == name) return e;
  ADD_FAILURE() << "no element " << name;
  static hostformat::Element none;
  return none;
}

// What differs between two frames of the same size: the pixels whose largest
// channel difference exceeds `threshold`, their count and their box, and the
// centres of the pixels that got brighter and of those that got darker
// (weighted by the change).
struct Difference {
  int count = 0;
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  double brighterX = 0, brighterWeight = 0, darkerX = 0, darkerWeight = 0;
  double BrighterX() const { return brighterWeight > 0 ? brighterX / brighterWeight : -1; }
  double DarkerX() const { return darkerWeight > 0 ? darkerX / darkerWeight : -1; }
};

int Luma(const Rgb& p) { return p.r + p.g + p.b; }

// `skip`: pixels left out (may be null).
Difference Compare(const host::Image& a, const host::Image& b, int threshold,
                   const std::vector<bool>* skip = nullptr) {
  Difference d;
  if (a.width != b.width || a.height != b.height) {
    ADD_FAILURE() << "frames of different sizes";
    return d;
  }
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (skip && (*skip)[std::size_t(y) * a.width + x]) continue;
      const Rgb p = PixelAt(a, x, y), q = PixelAt(b, x, y);
      const int most = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
      if (most <= threshold) continue;
      ++d.count;
      d.x0 = std::min(d.x0, x);
      d.y0 = std::min(d.y0, y);
      d.x1 = std::max(d.x1, x);
      d.y1 = std::max(d.y1, y);
      const int change = Luma(q) - Luma(p);
      if (change > 0) {
        d.brighterX += double(x) * change;
        d.brighterWeight += change;
      } else {
        d.darkerX += double(x) * -change;
        d.darkerWeight += -change;
      }
    }
  return d;
}

// The pixels where two frames differ by more than `threshold`.
std::vector<bool> Changed(const host::Image& a, const host::Image& b, int threshold) {
  std::vector<bool> out(std::size_t(a.width) * a.height, false);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const Rgb p = PixelAt(a, x, y), q = PixelAt(b, x, y);
      out[std::size_t(y) * a.width + x] =
          std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) > threshold;
    }
  return out;
}

// A box of the frame in picture rows (0 at the top), and the mean colour of
// a frame over it.
struct Region {
  const char* name;
  int x0, top, x1, bottom;
};
struct Mean {
  double r = 0, g = 0, b = 0;
};
Mean MeanOver(const host::Image& img, const Region& box) {
  Mean m;
  int n = 0;
  for (int row = box.top; row < box.bottom; ++row)
    for (int x = box.x0; x < box.x1; ++x) {
      const Rgb p = PixelAt(img, x, img.height - 1 - row);
      m.r += p.r, m.g += p.g, m.b += p.b;
      ++n;
    }
  if (n) m.r /= n, m.g /= n, m.b /= n;
  return m;
}
std::string Show(const Mean& m) {
  char text[64];
  std::snprintf(text, sizeof text, "(%.1f, %.1f, %.1f)", m.r, m.g, m.b);
  return text;
}
// Each channel of `got` within `margin` levels plus `share` of the
// reference's channel, above or below.
void ExpectNear(const Mean& got, const Mean& want, double margin, double share, const std::string& what) {
  const double gotC[3] = {got.r, got.g, got.b}, wantC[3] = {want.r, want.g, want.b};
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(gotC[c], wantC[c], margin + share * wantC[c])
        << what << ": " << Show(got) << " against " << Show(want) << ", channel " << c;
}

// Runs shared by the tests: the demo table played by the host alone, by JIX
// with its renderer off and with it on.
class RendererInHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Options o;
    o.earlier = kSceneFrame;
    o.mode = Mode::HostAlone;
    hostAlone_ = new Frames(Play("host_alone", tablebuilder::DemoTable(), o));
    o.mode = Mode::RendererOn;
    rendererOn_ = new Frames(Play("renderer_on", tablebuilder::DemoTable(), o));
  }
  static void TearDownTestSuite() {
    delete hostAlone_;
    delete rendererOn_;
    delete rendererOff_;
    rendererOff_ = nullptr;
    for (Frames*& f : shadowed_) {
      delete f;
      f = nullptr;
    }
    for (Frames*& f : unlocked_) {
      delete f;
      f = nullptr;
    }
  }
  // Their frames at kFrame (Frames::frame) and at kSceneFrame.
  static const Frames& HostAlone() { return *hostAlone_; }
  static const Frames& RendererOn() { return *rendererOn_; }
  static const host::Image& HostScene() { return hostAlone_->earlier; }
  static const host::Image& OnScene() { return rendererOn_->earlier; }
  // The demo table with JIX's renderer off at kSceneFrame, played when a
  // test first asks.
  static const Frames& RendererOff() {
    if (!rendererOff_)
      rendererOff_ = new Frames(Play("renderer_off", tablebuilder::DemoTable(), Mode::RendererOff, kSceneFrame));
    return *rendererOff_;
  }
  // The demo table with its shadow maps at kSceneFrame, host alone,
  // renderer off and on, played when a test first asks. The maps do not
  // depend on the renderer: the run with it on loads those the run with it
  // off built and saved.
  static const Frames& Shadowed(Mode mode) {
    Frames*& f = shadowed_[int(mode)];
    if (!f) {
      static const char* const names[] = {"host_shadows", "renderer_off_shadows", "renderer_on_shadows"};
      Options o;
      o.mode = mode;
      o.frame = kSceneFrame;
      if (mode == Mode::RendererOn && !Shadowed(Mode::RendererOff).shadowCache.empty())
        o.shadowCache = &Shadowed(Mode::RendererOff).shadowCache;
      f = new Frames(Play(names[int(mode)],
                          tablebuilder::DemoTable(tablebuilder::DemoPlay::Auto, tablebuilder::DemoShadows::On), o));
    }
    return *f;
  }
  // The demo table with the main light unlocked at kSceneFrame, renderer
  // off and on (its source gamma 1: lit as fixed function lights), played
  // when a test first asks.
  static const Frames& Unlocked(Mode mode) {
    Frames*& f = unlocked_[mode == Mode::RendererOn ? 1 : 0];
    if (!f) {
      Options o;
      o.mode = mode;
      o.frame = kSceneFrame;
      o.settings = {"--light-unlocked"};
      if (mode == Mode::RendererOn) o.settings.insert(o.settings.end(), {"--source-gamma", "1"});
      f = new Frames(Play(mode == Mode::RendererOn ? "renderer_on_unlocked" : "renderer_off_unlocked",
                          tablebuilder::DemoTable(), o));
    }
    return *f;
  }
  static tablebuilder::TableSpec RedBallTable() {
    tablebuilder::TableSpec red = tablebuilder::DemoTable();
    Element(red, "BallStart").colour = 0x000000FF;
    return red;
  }

 private:
  static Frames* hostAlone_;
  static Frames* rendererOn_;
  static Frames* rendererOff_;
  static Frames* shadowed_[3];
  static Frames* unlocked_[2];
};
Frames* RendererInHost::unlocked_[2] = {};
Frames* RendererInHost::shadowed_[3] = {};
Frames* RendererInHost::hostAlone_ = nullptr;
Frames* RendererInHost::rendererOn_ = nullptr;
Frames* RendererInHost::rendererOff_ = nullptr;

// With the renderer off the host draws every list itself: its flat overlay
// pass (the bottom rows: displays, reels, the checker panel) is the host's to
// the pixel, and the 3D pass differs from the host alone only by JIX's light
// handling, which changes the colour of lit surfaces but not what is drawn.
// With it on, JIX's programs draw the table: the 3D pass is no longer the
// host's, while the overlay pass still is.
TEST_F(RendererInHost, OffDrawsTheHostsPixelsOnDrawsItsOwn) {
  ASSERT_TRUE(HostAlone().ok) << HostAlone().log;
  ASSERT_TRUE(RendererOn().ok) << RendererOn().log;
  const Frames& off = RendererOff();
  ASSERT_TRUE(off.ok) << off.log;
  const host::Image& host = HostScene();
  const int w = host.width, h = host.height;
  std::vector<bool> overlay(std::size_t(w) * h, false), scene(std::size_t(w) * h, false);
  // The overlay pass's panels at the bottom left: the checker image, the
  // score digits and the reels (window rows grow upwards).
  // The score card at the left is left out: with JIX the table script plays
  // its animated GIF there.
  const int panels[2][4] = {{162, 20, 398, 72}, {422, 20, 538, 72}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool inPanel = false;
      for (const auto& p : panels) inPanel |= x >= p[0] && x < p[2] && y >= p[1] && y < p[3];
      overlay[std::size_t(y) * w + x] = !inPanel;  // left out of the comparison
      scene[std::size_t(y) * w + x] = y < 75;
    }
  EXPECT_EQ(Compare(host, off.frame, 0, &overlay).count, 0) << "renderer off: the host's overlay pass";
  EXPECT_EQ(Compare(host, OnScene(), 0, &overlay).count, 0) << "renderer on: the host's overlay pass";
  // What is drawn where: a pixel of the host alone that differs from its
  // right neighbour (an edge) does so with the renderer off too.
  int edges = 0, kept = 0;
  for (int y = 75; y < h; ++y)
    for (int x = 0; x + 1 < w; ++x) {
      auto edge = [&](const host::Image& img) {
        return std::abs(Luma(PixelAt(img, x, y)) - Luma(PixelAt(img, x + 1, y))) > 90;
      };
      if (!edge(host)) continue;
      ++edges;
      kept += edge(off.frame) ? 1 : 0;
    }
  ASSERT_GT(edges, 1000);
  EXPECT_GT(kept, edges * 3 / 4) << "renderer off: the host's geometry";
  // Under the same lights JIX's programs keep the host's colours: they
  // differ from fixed function in small steps over much of the scene (light
  // worked out per pixel, not at the corners and between them).
  const Difference on = Compare(off.frame, OnScene(), 4, &scene);
  EXPECT_GT(on.count, w * h / 50) << "renderer on: JIX's drawing";
}

tablebuilder::TableSpec WithoutMirror() {
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  for (hostformat::Element& e : *spec.elements)
    if (e.kind == hostformat::ElementKind::Playfield) e.flags &= ~uint32_t(hostformat::kReflective);
  return spec;
}

// The mirror finish of the playfield: the host's mirrored pass draws dimmed
// images of the ball, the lamps and the walls under them. Where the host
// alone shows them (its frame differs from one of the same table without the
// finish), JIX's renderer shows them too, and the ball's image stands out
// from the playfield beside it as much as the host's does, above or below:
// the host dims it once (its colour's alpha is that dimming, already in red,
// green and blue) and lays the room bitmap over it unlit, multiplying what
// the first pass drew. The ball it mirrors keeps the host's colour.
TEST_F(RendererInHost, MirroredPassShowsTheImagesUnderTheTable) {
  ASSERT_TRUE(HostAlone().ok) << HostAlone().log;
  ASSERT_TRUE(RendererOn().ok) << RendererOn().log;
  const Frames hostPlain = Play("host_no_mirror", WithoutMirror(), Mode::HostAlone, kFrame);
  const Frames onPlain = Play("renderer_no_mirror", WithoutMirror(), Mode::RendererOn, kFrame);
  ASSERT_TRUE(hostPlain.ok && onPlain.ok) << hostPlain.log << onPlain.log;
  const std::vector<bool> images = Changed(HostAlone().frame, hostPlain.frame, 8);
  const int w = HostAlone().frame.width, h = HostAlone().frame.height;
  int mirrored = 0, shown = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!images[std::size_t(y) * w + x]) continue;
      ++mirrored;
      const Rgb p = PixelAt(RendererOn().frame, x, y), q = PixelAt(onPlain.frame, x, y);
      const bool differs = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) > 8;
      shown += differs ? 1 : 0;
    }
  ASSERT_GT(mirrored, 500) << "the host's mirror images";
  EXPECT_GT(shown, mirrored * 3 / 4) << "renderer on: the mirror images where the host has them";

  // The ball at this frame, its image just below it, and the plain
  // playfield left and right of the image.
  const Region ball{"ball", 601, 255, 611, 265};
  const Region image{"ball's image", 600, 268, 613, 279};
  const Region left{"left of it", 578, 268, 591, 279}, right{"right of it", 624, 268, 637, 279};
  const auto contrast = [&](const host::Image& frame) {
    const Mean m = MeanOver(frame, image), l = MeanOver(frame, left), r = MeanOver(frame, right);
    return Mean{m.r - (l.r + r.r) / 2, m.g - (l.g + r.g) / 2, m.b - (l.b + r.b) / 2};
  };
  const Mean hostContrast = contrast(HostAlone().frame);
  ASSERT_GT(hostContrast.g, 40) << "the host's image of the ball: " << Show(hostContrast);
  ASSERT_NEAR(contrast(hostPlain.frame).g, 0, 2) << "no image without the finish";
  ExpectNear(contrast(RendererOn().frame), hostContrast, 6, 0.15, "renderer on, the ball's image on the playfield");
  ExpectNear(MeanOver(RendererOn().frame, ball), MeanOver(HostAlone().frame, ball), 4, 0.06,
             "renderer on, the ball");
}

// The demo table as the demo plays it (with its shadow maps) and without
// them: the playfield away from the lamps, where the host alone shows its
// plain colour. JIX at its defaults, renderer off or on, lights it in the
// same hue and as brightly, within a small margin above or below; the shadow
// maps darken it a little more (the sky's soft shadow), never brighten it. Over the shadow maps JIX draws the playfield with its own
// program, renderer off too; without them, renderer off, the host draws it
// under JIX's lights. The playfield has no texture: what an earlier draw
// left bound must not colour it.
TEST_F(RendererInHost, PlayfieldAwayFromTheLampsIsLitAsTheHostLightsIt) {
  ASSERT_TRUE(HostAlone().ok) << HostAlone().log;
  ASSERT_TRUE(RendererOn().ok) << RendererOn().log;
  ASSERT_TRUE(RendererOff().ok) << RendererOff().log;
  const Frames& hostShadows = Shadowed(Mode::HostAlone);
  const Frames& offShadows = Shadowed(Mode::RendererOff);
  const Frames& onShadows = Shadowed(Mode::RendererOn);
  ASSERT_TRUE(hostShadows.ok && offShadows.ok && onShadows.ok) << hostShadows.log << offShadows.log
                                                               << onShadows.log;
  struct Run {
    const char* name;
    const host::Image* host;
    const host::Image* frame;
    double least;  // the darkest share of the host's colour
  };
  const Run runs[] = {
      {"shadow maps, renderer off", &hostShadows.frame, &offShadows.frame, 0.9},
      {"shadow maps, renderer on", &hostShadows.frame, &onShadows.frame, 0.9},
      {"no shadow maps, renderer off", &HostScene(), &RendererOff().frame, 0.97},
      {"no shadow maps, renderer on", &HostScene(), &OnScene(), 0.97},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    const host::Image& host = *run.host;
    const int w = host.width, h = host.height;
    // The plain playfield: the host's most frequent green in the 3D pass (a
    // flat playfield under a distant light has one colour).
    std::map<int, int> greens;
    for (int y = 75; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgb p = PixelAt(host, x, y);
        if (p.g > p.r + 20 && p.g > p.b + 20) ++greens[(p.r << 16) | (p.g << 8) | p.b];
      }
    ASSERT_FALSE(greens.empty());
    const int plain = std::max_element(greens.begin(), greens.end(), [](const auto& a, const auto& b) {
                        return a.second < b.second;
                      })->first;
    const Rgb base{plain >> 16, (plain >> 8) & 255, plain & 255};
    long r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = 75; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgb p = PixelAt(host, x, y);
        if (std::abs(p.r - base.r) > 3 || std::abs(p.g - base.g) > 3 || std::abs(p.b - base.b) > 3) continue;
        const Rgb q = PixelAt(*run.frame, x, y);
        r += q.r;
        g += q.g;
        b += q.b;
        ++n;
      }
    ASSERT_GT(n, 20000) << "the plain playfield";
    const double mr = double(r) / n, mg = double(g) / n, mb = double(b) / n;
    EXPECT_GT(mg, mr + 10) << "green, as the host draws it";
    EXPECT_GT(mg, mb + 10) << "green, as the host draws it";
    // Each channel the host's, but for the edges of what is drawn and what
    // the shadow maps darken.
    const double least = run.least, most = 1.03;
    const std::string means = "mean " + std::to_string(mr) + ", " + std::to_string(mg) + ", " + std::to_string(mb) +
                              " against the host's " + std::to_string(base.r) + ", " + std::to_string(base.g) +
                              ", " + std::to_string(base.b);
    EXPECT_GE(mr, base.r * least) << means;
    EXPECT_GE(mg, base.g * least) << means;
    EXPECT_GE(mb, base.b * least) << means;
    EXPECT_LE(mr, base.r * most) << means;
    EXPECT_LE(mg, base.g * most) << means;
    EXPECT_LE(mb, base.b * most) << means;
  }
}

// A bulb moved to the right: on the playfield (a flat surface the bulb
// stands over), where the host's own lighting changes nothing, JIX's
// per-pixel lighting brightens it right of the old place and darkens it left
// of it. The walls and the room stay out: at JIX's defaults the table's
// lights reach them at any distance, and each turns to the light with its
// own face.
TEST_F(RendererInHost, LitHighlightMovesWithTheLight) {
  tablebuilder::TableSpec moved = tablebuilder::DemoTable();
  Element(moved, "PlainLight").x += 60;
  const Frames hostMoved = Play("host_light_moved", moved, Mode::HostAlone, kSceneFrame);
  const Frames onMoved = Play("renderer_light_moved", moved, Mode::RendererOn, kSceneFrame);
  ASSERT_TRUE(hostMoved.ok && onMoved.ok) << hostMoved.log << onMoved.log;
  // The bulb's own model, what the host's lighting changes and all but the
  // playfield (the host's green) stay out.
  std::vector<bool> left = Changed(HostScene(), hostMoved.frame, 8);
  const host::Image& host = HostScene();
  for (int y = 0; y < host.height; ++y)
    for (int x = 0; x < host.width; ++x) {
      const Rgb p = PixelAt(host, x, y);
      if (!(p.g > p.r + 20 && p.g > p.b + 20)) left[std::size_t(y) * host.width + x] = true;
    }
  // The table's lights are faint (they light the room at any distance): the
  // spot changes the playfield by a few levels.
  const Difference d = Compare(OnScene(), onMoved.frame, 3, &left);
  EXPECT_GT(d.count, 200) << "the light's spot moved";
  EXPECT_GT(d.BrighterX(), d.DarkerX() + 10) << "brighter to the right, darker to the left";
}

// The stone block's normal map named by the convention shades it: renamed
// so that no colour map claims it, the block is drawn as its plain copy.
// The host alone draws both alike.
TEST_F(RendererInHost, NormalMappedTextureIsShadedUnlikeItsPlainCopy) {
  tablebuilder::TableSpec plain = tablebuilder::DemoTable();
  for (tablebuilder::TableImage& i : plain.images)
    if (i.name == "Stone-NormalMap") i.name = "Stone-Bumps";
  const Frames onPlain = Play("renderer_no_normal_map", plain, Mode::RendererOn, kSceneFrame);
  const Frames hostPlain = Play("host_no_normal_map", plain, Mode::HostAlone, kSceneFrame);
  ASSERT_TRUE(onPlain.ok && hostPlain.ok) << onPlain.log << hostPlain.log;
  EXPECT_EQ(Compare(HostScene(), hostPlain.frame, 0).count, 0) << "the host ignores the name";
  const Difference d = Compare(OnScene(), onPlain.frame, 12);
  EXPECT_GT(d.count, 300) << "the bumps shade the block";
  // Only the block changes: the left part of the far end.
  const int w = OnScene().width;
  EXPECT_LT(d.x1, w / 2) << "nothing on the right half, where the plain block lies";
}

// A red ball is drawn red by JIX's ball programs, the white one grey to
// white, where the two frames differ.
TEST_F(RendererInHost, BallTakesItsCustomColour) {
  ASSERT_TRUE(RendererOn().ok) << RendererOn().log;
  const Frames red = Play("renderer_red_ball", RedBallTable(), Mode::RendererOn, kSceneFrame);
  ASSERT_TRUE(red.ok) << red.log;
  const host::Image& onRed = red.frame;
  const std::vector<bool> same = [&] {
    std::vector<bool> v = Changed(OnScene(), onRed, 24);
    v.flip();
    return v;
  }();
  const Difference d = Compare(OnScene(), onRed, 24);
  ASSERT_GT(d.count, 50) << "the ball's pixels";
  long redExcess = 0, whiteSpread = 0;
  int n = 0;
  for (int y = d.y0; y <= d.y1; ++y)
    for (int x = d.x0; x <= d.x1; ++x) {
      if (same[std::size_t(y) * onRed.width + x]) continue;
      const Rgb r = PixelAt(onRed, x, y), wv = PixelAt(OnScene(), x, y);
      redExcess += r.r - std::max(r.g, r.b);
      whiteSpread += std::max({wv.r, wv.g, wv.b}) - std::min({wv.r, wv.g, wv.b});
      ++n;
    }
  EXPECT_GT(redExcess / n, 60) << "red over green and blue";
  EXPECT_LT(whiteSpread / n, 40) << "the white ball has no hue";
}

// Trails on: fading copies of the fast ball behind it (towards the far end,
// where it came from), none ahead.
TEST_F(RendererInHost, TrailFollowsAFastBall) {
  // Later, when the ball has gathered speed down the table, the red ball
  // without trails and with them. Nothing is placed by hand: a smaller
  // window does.
  Options o;
  o.frame = 100;
  o.width = 640;
  o.height = 480;
  const Frames without = Play("renderer_fast_ball", RedBallTable(), o);
  o.trails = 1.0;
  const Frames with = Play("renderer_trail", RedBallTable(), o);
  ASSERT_TRUE(without.ok && with.ok) << without.log << with.log;
  // The ball: its red pixels in the frame without trails.
  double ballY = 0;
  int ballPixels = 0;
  for (int y = 0; y < without.frame.height; ++y)
    for (int x = 0; x < without.frame.width; ++x) {
      const Rgb p = PixelAt(without.frame, x, y);
      if (p.r > 120 && p.r > 2 * std::max(p.g, p.b)) {
        ballY += y;
        ++ballPixels;
      }
    }
  ASSERT_GT(ballPixels, 20) << "the red ball";
  ballY /= ballPixels;
  const Difference d = Compare(without.frame, with.frame, 12);
  ASSERT_GT(d.count, 30) << "a trail";
  // Window rows grow upwards, towards the far end.
  EXPECT_GT((d.y0 + d.y1) / 2.0, ballY) << "behind the ball, up the table";
}

// The flippers are compound lists (blade and cap called from one list):
// drawn through their nested calls, each by JIX's programs. Coloured blue,
// both show blue at the near end, left and right.
TEST_F(RendererInHost, CompoundFlipperListsAreDrawn) {
  tablebuilder::TableSpec blue = tablebuilder::DemoTable();
  Element(blue, "LeftFlipper").colour = 0x00FF0000;
  Element(blue, "RightFlipper").colour = 0x00FF0000;
  const Frames onBlue = Play("renderer_blue_flippers", blue, Mode::RendererOn, kSceneFrame);
  ASSERT_TRUE(onBlue.ok) << onBlue.log;
  const int w = onBlue.frame.width, h = onBlue.frame.height;
  int left = 0, right = 0;
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb b = PixelAt(onBlue.frame, x, y), o = PixelAt(OnScene(), x, y);
      const bool nowBlue = b.b > 100 && b.b > 2 * std::max(b.r, b.g);
      const bool wasBlue = o.b > 100 && o.b > 2 * std::max(o.r, o.g);
      if (!nowBlue || wasBlue) continue;
      ++(x < w / 2 ? left : right);
    }
  EXPECT_GT(left, 100) << "the left flipper";
  EXPECT_GT(right, 100) << "the right flipper";
}

// Lit lamps shine by their material's emission, as the host's fixed-function
// lighting draws them: the arrow lamp (a green bar across the middle of the
// table), where lighting it changes the host's own frame, is about as bright
// in JIX's frame as in the host's.
TEST_F(RendererInHost, LitLampsGlowAsTheHostDrawsThem) {
  ASSERT_TRUE(HostAlone().ok && RendererOn().ok) << HostAlone().log << RendererOn().log;
  tablebuilder::TableSpec dark = tablebuilder::DemoTable();
  Element(dark, "ArrowLight").flags &= ~hostformat::kLit;
  const Frames hostDark = Play("host_lamp_off", dark, Mode::HostAlone, kSceneFrame);
  ASSERT_TRUE(hostDark.ok) << hostDark.log;
  const host::Image& host = HostScene();
  const host::Image& jix = OnScene();
  const std::vector<bool> lit = Changed(hostDark.frame, host, 60);
  // The bar's box on the screen (rows grow upwards), away from other lamps.
  const int x0 = host.width * 45 / 100, x1 = host.width * 55 / 100;
  const int y0 = host.height * 62 / 100, y1 = host.height * 69 / 100;
  long hostLuma = 0, jixLuma = 0;
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      if (!lit[std::size_t(y) * host.width + x]) continue;
      hostLuma += Luma(PixelAt(host, x, y));
      jixLuma += Luma(PixelAt(jix, x, y));
      ++n;
    }
  ASSERT_GT(n, 300) << "the lamp's pixels";
  const double ratio = double(jixLuma) / double(hostLuma);
  EXPECT_GT(ratio, 0.75) << "JIX's lamp against the host's, over " << n << " pixels";
  EXPECT_LT(ratio, 1.3) << "JIX's lamp against the host's, over " << n << " pixels";
}

// The table's lights given a distance falloff in JIX's settings (the host's
// own bulbs have none): JIX's frame darkens where they light it, and nothing
// gets brighter.
TEST_F(RendererInHost, TableLightsFadeWithDistance) {
  ASSERT_TRUE(RendererOn().ok) << RendererOn().log;
  Options o;
  o.frame = kSceneFrame;
  o.settings = {"--table-light-falloff", "1", "4", "2"};
  const Frames faded = Play("renderer_light_falloff", tablebuilder::DemoTable(), o);
  ASSERT_TRUE(faded.ok) << faded.log;
  const Difference d = Compare(OnScene(), faded.frame, 8);
  EXPECT_GT(d.count, 2000) << "the table's lights dimmed";
  EXPECT_GT(d.darkerWeight, 20 * d.brighterWeight) << "darker, not brighter";
}

// The whole frame is lit as the host lights it: on a grid of cells over
// the frame, each cell's mean colour is within a small margin of the host's,
// above or below, renderer off (fixed function under JIX's lights) and on
// (JIX's programs under the same lights). Two of JIX's settings light the
// frame their own way and are set aside here: the main light locked at the
// player (JIX's default in desktop view), which lights the far end of the
// table more than the host's lamp over the player's end does, and the
// renderer's source gamma (2.2 by default), which lights in linear light, so
// that a surface under less than full light (the cabinet's front in the
// ambient alone, the flippers' sides) shows brighter than fixed function
// makes it. Cells that show a feature's own picture are named with their
// reason.
TEST_F(RendererInHost, WholeFrameIsLitAsTheHostLightsIt) {
  ASSERT_TRUE(HostAlone().ok) << HostAlone().log;
  const Frames& off = Unlocked(Mode::RendererOff);
  const Frames& on = Unlocked(Mode::RendererOn);
  ASSERT_TRUE(off.ok && on.ok) << off.log << on.log;
  struct Named {
    Region box;
    const char* reason;
  };
  const Named named[] = {
      {{"score card", 0, 672, 160, 768}, "the table script plays its animated GIF there"},
      {{"dot-matrix display", 384, 32, 640, 96}, "the table script tints its dots cyan through xJIX"},
  };
  constexpr int kCell = 32;
  const host::Image& host = HostScene();
  const struct {
    const char* name;
    const host::Image* frame;
  } runs[] = {{"renderer off", &off.frame}, {"renderer on", &on.frame}};
  for (const auto& run : runs)
    for (int top = 0; top + kCell <= host.height; top += kCell)
      for (int x0 = 0; x0 + kCell <= host.width; x0 += kCell) {
        const int cx = x0 + kCell / 2, cy = top + kCell / 2;
        bool excused = false;
        for (const Named& n : named)
          excused |= cx >= n.box.x0 && cx < n.box.x1 && cy >= n.box.top && cy < n.box.bottom;
        if (excused) continue;
        const Region cell{"cell", x0, top, x0 + kCell, top + kCell};
        ExpectNear(MeanOver(*run.frame, cell), MeanOver(host, cell), 4, 0.06,
                   std::string(run.name) + ", cell at x " + std::to_string(x0) + ", row " + std::to_string(top));
      }
}

// A lamp's glow is light added over the playfield, writing no depth: with
// the shadow maps on, the playfield around and under each glow keeps the
// colour it has without them, renderer off and on.
TEST_F(RendererInHost, GlowsCastNoShadow) {
  ASSERT_TRUE(RendererOn().ok) << RendererOn().log;
  ASSERT_TRUE(RendererOff().ok) << RendererOff().log;
  const Frames& offShadows = Shadowed(Mode::RendererOff);
  const Frames& onShadows = Shadowed(Mode::RendererOn);
  ASSERT_TRUE(offShadows.ok && onShadows.ok) << offShadows.log << onShadows.log;
  const Region glows[] = {
      {"green lamp's glow", 560, 360, 600, 395},
      {"yellow lamp's glow", 488, 438, 536, 480},
      {"red lamp's glow", 422, 360, 464, 392},
  };
  const struct {
    const char* name;
    const host::Image* plain;
    const host::Image* shadowed;
  } runs[] = {{"renderer off", &RendererOff().frame, &offShadows.frame},
              {"renderer on", &OnScene(), &onShadows.frame}};
  for (const auto& run : runs)
    for (const Region& glow : glows)
      ExpectNear(MeanOver(*run.shadowed, glow), MeanOver(*run.plain, glow), 5, 0.0,
                 std::string(run.name) + ", " + glow.name);
}

// Shadow maps only take light away: with them on, no pixel of the frame is
// brighter than without them, renderer off and on. The margin is rounding,
// and with the renderer off also the step from the host's playfield, lit at
// the corners of its triangles and blended between them, to the maps'
// program, which lights every pixel (up to 10 levels between the lamps).
TEST_F(RendererInHost, ShadowMapsNeverAddLight) {
  ASSERT_TRUE(RendererOn().ok) << RendererOn().log;
  ASSERT_TRUE(RendererOff().ok) << RendererOff().log;
  const Frames& offShadows = Shadowed(Mode::RendererOff);
  const Frames& onShadows = Shadowed(Mode::RendererOn);
  ASSERT_TRUE(offShadows.ok && onShadows.ok) << offShadows.log << onShadows.log;
  const struct {
    const char* name;
    const host::Image* plain;
    const host::Image* shadowed;
    int margin;
  } runs[] = {{"renderer off", &RendererOff().frame, &offShadows.frame, 12},
              {"renderer on", &OnScene(), &onShadows.frame, 3}};
  for (const auto& run : runs) {
    const host::Image& a = *run.plain;
    const host::Image& b = *run.shadowed;
    ASSERT_TRUE(a.width == b.width && a.height == b.height) << run.name;
    int brighter = 0, x0 = a.width, y0 = a.height, x1 = -1, y1 = -1, most = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        const Rgb p = PixelAt(a, x, y), q = PixelAt(b, x, y);
        const int gain = std::max({q.r - p.r, q.g - p.g, q.b - p.b});
        most = std::max(most, gain);
        if (gain <= run.margin) continue;
        ++brighter;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    EXPECT_EQ(brighter, 0) << run.name << ": pixels brighter with the shadow maps, in x " << x0 << ".." << x1
                           << ", window rows " << y0 << ".." << y1 << ", by up to " << most << " levels";
  }
}

// The demo table whose ball is a custom ball of the script's (white, the
// host making it in JIX's marker colour), of the given opacity, or opaque.
tablebuilder::TableSpec CustomBallTable(const char* opacity) {
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  Element(spec, "BallStart").colour = 0x00000001;  // marker 1, style 0
  std::string& script = *spec.script;
  const std::string hook = "  If AutoPlay Then PlayBall\r\n";
  const std::size_t at = script.find(hook);
  EXPECT_NE(at, std::string::npos) << "the demo script's timer changed";
  if (at != std::string::npos) script.insert(at, "  If Ticks = 1 Then MakeBallStyle\r\n");
  script += std::string("\r\nSub MakeBallStyle()\r\n") + (opacity ? "  xJIX.BallOpacity = " : "") +
            (opacity ? opacity : "") + (opacity ? "\r\n" : "") +
            "  xJIX_CreateBall 255, 255, 255, \"\", \"\", \"\"\r\n"
            "End Sub\r\n";
  return spec;
}

// A half-opaque ball shows what lies behind it: over the ball's pixels
// (where the opaque ball's frame differs from the invisible ball's, both
// with the renderer off) its frame's mean is about the mean of those two
// frames, above or below, with the renderer off and on. The host lays the
// room's reflection over its ball in a second pass that multiplies what the
// first drew, and so darkens what shows through the ball too (by up to a
// tenth here): hence the wide margin. Small frames: the ball and what lies
// behind it are all that is looked at.
TEST_F(RendererInHost, HalfOpaqueBallShowsWhatLiesBehindIt) {
  Options o;
  o.mode = Mode::RendererOff;
  o.width = 512;
  o.height = 384;
  const Frames opaque = Play("ball_opaque", CustomBallTable(nullptr), o);
  const Frames none = Play("ball_invisible", CustomBallTable("0"), o);
  const Frames offHalf = Play("ball_half_off", CustomBallTable("0.5"), o);
  o.mode = Mode::RendererOn;
  const Frames onHalf = Play("ball_half_on", CustomBallTable("0.5"), o);
  ASSERT_TRUE(opaque.ok && none.ok && offHalf.ok && onHalf.ok) << opaque.log << none.log << offHalf.log
                                                               << onHalf.log;
  const std::vector<bool> ball = Changed(opaque.frame, none.frame, 24);
  const struct {
    const char* name;
    const host::Image* frame;
  } runs[] = {{"renderer off", &offHalf.frame}, {"renderer on", &onHalf.frame}};
  for (const auto& run : runs) {
    Mean got, want;
    int n = 0;
    for (int y = 0; y < o.height; ++y)
      for (int x = 0; x < o.width; ++x) {
        if (!ball[std::size_t(y) * o.width + x]) continue;
        const Rgb a = PixelAt(opaque.frame, x, y), b = PixelAt(none.frame, x, y), h = PixelAt(*run.frame, x, y);
        got.r += h.r, got.g += h.g, got.b += h.b;
        want.r += (a.r + b.r) / 2.0, want.g += (a.g + b.g) / 2.0, want.b += (a.b + b.b) / 2.0;
        ++n;
      }
    ASSERT_GT(n, 20) << "the ball's pixels";
    got.r /= n, got.g /= n, got.b /= n;
    want.r /= n, want.g /= n, want.b /= n;
    ExpectNear(got, want, 4, 0.12,
               std::string(run.name) + ": the half-opaque ball against the mix of the opaque and the invisible one");
  }
}

}  // namespace
