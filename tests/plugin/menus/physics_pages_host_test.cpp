// The Physics Tweaks page in the stand-in host, driven by key presses: a
// preset from the presets file beside JIX, used from the page, changes the
// ball's course from that frame on; the page is drawn over the table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "image_decode.h"
#include "settings/reality_settings.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
using host_runner::JixRun;

constexpr int kMenuKey = 192, kDown = 40, kEnter = 13;

void Tap(std::vector<std::string>& keys, int frame, int vk) {
  keys.push_back("--key");
  keys.push_back(std::to_string(frame) + ":" + std::to_string(vk) + ":down");
  keys.push_back("--key");
  keys.push_back(std::to_string(frame + 1) + ":" + std::to_string(vk) + ":up");
}

int Taps(std::vector<std::string>& keys, int frame, int vk, int count, int gap = 4) {
  for (int i = 0; i < count; ++i) {
    Tap(keys, frame, vk);
    frame += gap;
  }
  return frame;
}

struct Ball {
  double x, y, z;
};

// "frame steps total_steps balls x y z ...": the first ball of each frame
// (none: NaN).
std::vector<Ball> BallTrack(const std::string& trace) {
  std::vector<Ball> out;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::vector<double> f;
    for (double v; in >> v;) f.push_back(v);
    if (f.size() >= 7 && f[3] >= 1)
      out.push_back({f[4], f[5], f[6]});
    else
      out.push_back({NAN, NAN, NAN});
  }
  return out;
}

// The stand-in host's own document with the ball's gravity and the slope
// changed: nothing else differs from what the world was built with.
std::string Preset(const char* name, const char* gravity) {
  return tablebuilder::PhysicsDocumentText({.name = name, .slope = "9", .gravity = gravity});
}

struct PageRun {
  JixRun r;
  std::vector<Ball> track;
  std::string presetsAfter;
  int pageShown = 0;  // a saved frame with the page open
  int enter = 0;      // the frame of the Enter on "Use preset"
};
constexpr int kEvery = 5;

// The desktop list, DEV options, Physics Tweaks, down to "Use preset", Enter
// there, the menu closed; `presets` is written beside JIX first ("" none).
// Without `looked` no frame is read, only the trace: a small window, and no
// frame saved but the last.
PageRun PlayUsingPreset(const std::string& name, const std::string& presets, int frames, bool looked) {
  PageRun run;
  run.r = host_runner::PrepareJix("menus_physics", name, false, looked ? 640 : 320, looked ? 480 : 240);
  RealitySettings reality;
  reality.basicMenu = 0;  // the desktop list is the root
  std::ofstream(run.r.dir / "Reality.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(&reality), sizeof reality);
  if (!presets.empty()) std::ofstream(run.r.dir / "XML_Presets.txt", std::ios::binary) << presets;
  const fs::path table = host_runner::WriteTable(run.r.dir, tablebuilder::DemoTable(), "table.fpt");
  std::vector<std::string> keys;
  Tap(keys, 1, 'F');
  Tap(keys, 30, kMenuKey);
  // Camera, Postprocess, Redefine keys, Plugins, Addons, Snapshot, DEV options.
  int f = Taps(keys, 34, kDown, 7);
  f = Taps(keys, f, kEnter, 1);
  // From the back line: Draw mode, Mode, JIX Textures, Mini-Playfield, Magnetic fields, Physics Tweaks.
  f = Taps(keys, f, kDown, 6);
  f = Taps(keys, f, kEnter, 1);
  run.pageShown = (f / kEvery + 2) * kEvery;
  // From the back line: slope, the four ball lines, Flippers Tweaks, the
  // material name and its four lines, the preset line, Use preset.
  f = Taps(keys, f, kDown, 13);
  run.enter = f;
  f = Taps(keys, f, kEnter, 1);
  Tap(keys, f, kMenuKey);
  const fs::path trace = run.r.dir / "trace.txt";
  keys.insert(keys.end(), {"--trace", trace.string()});
  host_runner::PlayJix(run.r, table, frames, looked ? kEvery : 0, host_runner::HostEnvironment(run.r.dir), keys);
  run.track = BallTrack(host_runner::ReadText(trace));
  if (fs::exists(run.r.dir / "XML_Presets.txt")) run.presetsAfter = host_runner::ReadText(run.r.dir / "XML_Presets.txt");
  return run;
}

double Distance(const Ball& a, const Ball& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(PhysicsPagesInHost, PresetUsedFromThePageChangesTheBallsCourse) {
  const std::string presets = Preset("Light", "500") + "\n\r" + Preset("Heavy", "12000") + "\n\r";
  const int frames = 260;
  PageRun plain = PlayUsingPreset("plain", "", frames, false);
  const host_runner::RemoveAtEnd cleanPlain{plain.r.dir};
  PageRun used = PlayUsingPreset("used", presets, frames, true);
  const host_runner::RemoveAtEnd cleanUsed{used.r.dir};
  ASSERT_TRUE(plain.r.ok) << plain.r.log;
  ASSERT_TRUE(used.r.ok) << used.r.log;
  ASSERT_EQ(plain.track.size(), std::size_t(frames));
  ASSERT_EQ(used.track.size(), std::size_t(frames));
  const int enter = used.enter;
  ASSERT_LT(used.pageShown, enter);

  // The same course up to the frame of the Enter: the page itself, with the
  // presets listed, changed nothing.
  for (int i = 0; i < enter - 1; ++i)
    ASSERT_EQ(Distance(plain.track[std::size_t(i)], used.track[std::size_t(i)]), 0.0) << "frame " << i + 1;
  // From then on the first preset's weak gravity (with the table's
  // gravity force recognised and replaced): the ball drifts apart.
  double apart = 0;
  for (int i = enter; i < frames; ++i) {
    const Ball a = plain.track[std::size_t(i)], b = used.track[std::size_t(i)];
    if (std::isnan(a.x) || std::isnan(b.x)) continue;
    apart = std::max(apart, Distance(a, b));
  }
  EXPECT_GT(apart, 30.0) << "the preset's gravity reached the ball";
  EXPECT_EQ(used.presetsAfter, presets) << "using a preset writes nothing";

  // The page, drawn over the table while it is open, differs from the table
  // alone in the menu's half far more than two frames without it do (the
  // ball and the lights).
  auto changed = [](const host::Image& a, const host::Image& b) {
    int n = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width / 2; ++x) {
        const host_runner::Rgb p = host_runner::PixelAt(a, x, y), q = host_runner::PixelAt(b, x, y);
        if (std::abs(p.r - q.r) > 40 || std::abs(p.g - q.g) > 40 || std::abs(p.b - q.b) > 40) ++n;
      }
    return n;
  };
  const host::Image alone = host_runner::SavedFrame(used.r.dir, 25);
  const int quiet = changed(alone, host_runner::SavedFrame(used.r.dir, frames));
  const int page = changed(alone, host_runner::SavedFrame(used.r.dir, used.pageShown));
  EXPECT_GT(page, quiet + 5000) << "the page's lines over the table";
}

}  // namespace
