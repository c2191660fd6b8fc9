// The camera and stereo pages in the stand-in host, driven by key presses:
// a desktop camera sequence recorded from the menu and played moves the
// view in the frames; the 3D mode switched on the stereo page splits the
// frames into two eye views, and the next start keeps it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "image_decode.h"
#include "marker_view.h"
#include "settings/player_position.h"
#include "settings/reality_settings.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
using host_runner::JixRun;

constexpr int kMenuKey = 192, kUp = 38, kDown = 40, kRight = 39, kEnter = 13;

void Tap(std::vector<std::string>& keys, int frame, int vk) {
  keys.push_back("--key");
  keys.push_back(std::to_string(frame) + ":" + std::to_string(vk) + ":down");
  keys.push_back("--key");
  keys.push_back(std::to_string(frame + 1) + ":" + std::to_string(vk) + ":up");
}

// Taps one key each `gap` frames from `frame` on; the frame after the last.
int Taps(std::vector<std::string>& keys, int frame, std::initializer_list<int> vks, int gap = 4) {
  for (int vk : vks) {
    Tap(keys, frame, vk);
    frame += gap;
  }
  return frame;
}

void WriteReality(const fs::path& dir, const RealitySettings& reality) {
  std::ofstream(dir / "Reality.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(&reality), sizeof reality);
}

// Pixels that differ between two frames by more than 40 on some channel,
// in columns x0 <= x < x1 of the first and the same columns moved by
// `shift` in the second.
int Changed(const host::Image& a, const host::Image& b, int x0 = 0, int x1 = 1 << 30, int shift = 0) {
  int n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = x0; x < x1 && x < a.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(a, x, y), q = host_runner::PixelAt(b, x + shift, y);
      if (std::abs(p.r - q.r) > 40 || std::abs(p.g - q.g) > 40 || std::abs(p.b - q.b) > 40) ++n;
    }
  return n;
}

// The desktop list, DEV options, Desktop Camera Animation: "[insert]" twice
// records the camera as two keyframes; the second one gets eye X 0 (the
// table's left edge) and 6 s, typed; then Play. With the menu closed the
// view swings towards the table's edge: far more than the table's own
// motion (ball, blinking lights) changes the frames. The frames are looked
// at as a whole, not at given times, since the host's frames take what the
// machine gives them.
TEST(CameraPagesInHost, SequenceRecordedFromTheMenuMovesTheView) {
  JixRun r = host_runner::PrepareJix("menus_camera", "sequence", false, 640, 480);
  const host_runner::RemoveAtEnd cleanup{r.dir};
  RealitySettings reality;
  reality.basicMenu = 0;  // the desktop list is the root
  WriteReality(r.dir, reality);
  const fs::path table = host_runner::WriteTable(r.dir, tablebuilder::DemoTable(), "table.fpt");
  std::vector<std::string> keys;
  Tap(keys, 1, 'F');
  Tap(keys, 30, kMenuKey);
  // Camera, Postprocess, Redefine keys, Plugins, Addons, Snapshot, DEV options.
  // No frame of the way there is looked at: the menu reads a press in a
  // frame, so the keys go two frames apart.
  int f = Taps(keys, 34, {kDown, kDown, kDown, kDown, kDown, kDown, kDown, kEnter}, 2);
  // Draw mode, Mode, JIX Textures, Mini-Playfield, Magnetic fields, Physics
  // Tweaks, Desktop Camera Animation.
  f = Taps(keys, f, {kDown, kDown, kDown, kDown, kDown, kDown, kDown, kEnter}, 2);
  // Row 1's "[insert]" twice; up to keyframe 2; eye X 0; T 6000 ms.
  f = Taps(keys, f, {kDown, kEnter, kEnter, kUp, '0'}, 2);
  f = Taps(keys, f, {kRight, kRight, kRight, kRight, kRight, kRight, kRight, '6', '0', '0', '0'}, 2);
  f = Taps(keys, f, {kDown, kDown, kEnter, kMenuKey}, 2);  // Play, and the menu closed
  // Each frame moves the clock (which the menus and the sequence run on) by
  // 100 ms at least: 80 frames hold the 6 s sequence however fast the build
  // draws, and a slower build's frames only make it longer.
  keys.insert(keys.end(), {"--clock-frame-ms", "100"});
  const int start = (f / 5 + 1) * 5, last = start + 80;
  host_runner::PlayJix(r, table, last, 5, host_runner::HostEnvironment(r.dir), keys);
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image host = host_runner::SavedFrame(r.dir, 25);
  int quiet = 0;
  for (int k = 10; k < 25; k += 5) quiet = std::max(quiet, Changed(host, host_runner::SavedFrame(r.dir, k)));
  int swing = 0;
  for (int k = start; k <= last; k += 5) swing = std::max(swing, Changed(host, host_runner::SavedFrame(r.dir, k)));
  EXPECT_GT(swing, quiet + 40000) << "the view moved towards the table's edge (quiet " << quiet << ")";
}

// Static Cam mode's Config, Stereo 3D: the 3D mode stepped to split screen.
// The frame then shows the marker in both halves, each the view squeezed to
// half the width; Reality.dat keeps the mode for the next start.
TEST(CameraPagesInHost, StereoModeFromTheMenuSplitsTheFrame) {
  using namespace marker_view;
  JixRun r = host_runner::PrepareJix("menus_camera", "stereo", true, kWidth, kHeight);
  const host_runner::RemoveAtEnd cleanup{r.dir};
  WriteTrackerSettings(r.dir, kTrackingStaticCam);
  RealitySettings reality;
  reality.basicMenu = 0;
  reality.stereoMode = 0;
  reality.stereoOnStart = 0;
  WriteReality(r.dir, reality);
  const fs::path table = host_runner::WriteTable(r.dir, MarkerTable(), "table.fpt");
  std::vector<std::string> keys;
  Tap(keys, 20, kMenuKey);  // the Static Cam page, its mode line selected
  int f = Taps(keys, 24, {kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kEnter}, 2);
  f = Taps(keys, f, {kDown, kDown, kDown, kEnter}, 2);  // Menu type, Reality, Stereo 3D
  f = Taps(keys, f, {kDown, kDown, kDown, kDown, kRight, kMenuKey}, 2);  // 3D mode: split screen
  const int last = (f / 5 + 3) * 5;
  host_runner::PlayJix(r, table, last, 5, host_runner::HostEnvironment(r.dir), keys);
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image mono = host_runner::SavedFrame(r.dir, 15), split = host_runner::SavedFrame(r.dir, last);
  const Pixel whole = MarkerCentre(mono);
  ASSERT_GT(whole.count, 20) << r.log;
  const Pixel left = MarkerCentre(split, 0, kWidth / 2), right = MarkerCentre(split, kWidth / 2, kWidth);
  EXPECT_GT(left.count, 10) << "the left eye's half";
  EXPECT_GT(right.count, 10) << "the right eye's half";
  EXPECT_NEAR(left.x, whole.x / 2, 6.0);
  EXPECT_NEAR(right.x - kWidth / 2, whole.x / 2, 6.0);
  EXPECT_LT(whole.count, 2 * std::max(left.count, right.count) + whole.count / 2 + 20);

  std::ifstream in(r.dir / "Reality.dat", std::ios::binary);
  RealitySettings stored;
  ASSERT_TRUE(in.read(reinterpret_cast<char*>(&stored), sizeof stored));
  EXPECT_EQ(stored.stereoMode, 1);

  host_runner::PlayJix(r, table, 20, 5, host_runner::HostEnvironment(r.dir));
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image restarted = host_runner::SavedFrame(r.dir, 20);
  EXPECT_GT(MarkerCentre(restarted, 0, kWidth / 2).count, 10);
  EXPECT_GT(MarkerCentre(restarted, kWidth / 2, kWidth).count, 10) << "the next start splits the frame";
}

}  // namespace
