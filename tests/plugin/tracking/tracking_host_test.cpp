// Head tracking in the stand-in host: a tracker plug-in beside JIX pushes a
// known head path from its own thread, and a marker on the table lands where
// the line from that eye through the marker meets the screen plane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "head_path.h"
#include "settings/settings.h"
#include "host_runner.h"
#include "image_decode.h"
#include "tablebuilder/table_builder.h"
#include "stereo_rig.h"
#include "marker_view.h"
#include "tracking/calibration_files.h"
#include "tracking/camera_dots.h"
#include "settings/reality_settings.h"
#include "tracking/stereo_calibration.h"

namespace {

namespace fs = std::filesystem;
using host_runner::RemoveAtEnd;
using namespace marker_view;

struct HostRun : host_runner::JixRun {
  std::vector<std::string> record;
};

// What a run adds beside JIX before the host starts, and to its environment.
using Prepare = std::function<void(const fs::path& dir, std::map<std::string, std::string>& env)>;

HostRun Play(const std::string& name, int frames, int every, const std::vector<std::string>& switches,
             const Prepare& prepare = nullptr) {
  HostRun r{host_runner::PrepareJix("tracking_host", name, true, 800, 600), {}};
  fs::create_directories(r.dir / "plugins");
  fs::copy_file(HEAD_PATH_PLUGIN, r.dir / "plugins" / "head_path.dll");
  WriteTrackerSettings(r.dir);
  const fs::path table = host_runner::WriteTable(r.dir, MarkerTable(), "table.fpt");
  std::map<std::string, std::string> env = host_runner::HostEnvironment(r.dir);
  env["JIX_PLUGIN_RECORD"] = (r.dir / "record.txt").string();
  if (prepare) prepare(r.dir, env);
  host_runner::PlayJix(r, table, frames, every, env, switches);
  r.record = host_runner::ReadLines(r.dir / "record.txt");
  return r;
}

host::Image Frame(const HostRun& r, int frame) { return host_runner::SavedFrame(r.dir, frame); }

std::size_t Find(const std::vector<std::string>& lines, const std::string& prefix) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return lines.size();
}

constexpr double kTolerance = 3.0;  // pixels

TEST(TrackingInHost, PushedHeadPositionsMoveTheViewAsProjected) {
  const tablebuilder::TableSpec spec = MarkerTable();
  // Frame 25 comes before the tracker's switch of head, frame 50 after it
  // (the switch is at the host's kSwitchFrame-th ask, and every frame waits
  // until the head in force has settled).
  const HostRun r = Play("path", 50, 25, {});
  const RemoveAtEnd cleanup{r.dir};
  ASSERT_TRUE(r.ok) << r.log;
  ASSERT_LT(Find(r.record, "headpath|JIX_PluginStart"), r.record.size()) << "started from the settings at game start";
  ASSERT_LT(Find(r.record, "headpath|switch"), r.record.size()) << r.log;
  EXPECT_EQ(Find(r.record, "headpath|unsettled"), r.record.size()) << "every frame saw its head pushed";
  EXPECT_LT(Find(r.record, "headpath|JIX_PluginStop|wrongIdAnswer=150"), r.record.size())
      << "a push under another id is refused with the running tracker's id";

  const Pixel first = MarkerCentre(Frame(r, 25)), second = MarkerCentre(Frame(r, 50));
  const Pixel wantFirst = Predicted(head_path::kFirst, spec), wantSecond = Predicted(head_path::kSecond, spec);
  ASSERT_GT(first.count, 40) << "the marker is seen";
  ASSERT_GT(second.count, 40) << "the marker is seen";
  EXPECT_NEAR(first.x, wantFirst.x, kTolerance);
  EXPECT_NEAR(first.y, wantFirst.y, kTolerance);
  EXPECT_NEAR(second.x, wantSecond.x, kTolerance);
  EXPECT_NEAR(second.y, wantSecond.y, kTolerance);
  // The move itself, well beyond the tolerance: the head goes right and
  // towards the far end, and the marker, below the screen, goes with it.
  EXPECT_GT(second.x - first.x, 4 * kTolerance);
  EXPECT_GT(second.y - first.y, 4 * kTolerance);
  EXPECT_NEAR(second.x - first.x, wantSecond.x - wantFirst.x, kTolerance);
  EXPECT_NEAR(second.y - first.y, wantSecond.y - wantFirst.y, kTolerance);
}

TEST(TrackingInHost, HeadTrackingDisabledOnTheCommandLineHoldsTheStaticCamera) {
  const tablebuilder::TableSpec spec = MarkerTable();
  const HostRun r = Play("off", 50, 25, {"/disableheadtracking"});
  const RemoveAtEnd cleanup{r.dir};
  ASSERT_TRUE(r.ok) << r.log;
  ASSERT_LT(Find(r.record, "headpath|switch"), r.record.size()) << "the tracker ran and pushed" << r.log;
  const Pixel want = Predicted(kStaticCam, spec);
  for (int frame : {25, 50}) {
    const Pixel seen = MarkerCentre(Frame(r, frame));
    ASSERT_GT(seen.count, 40) << "frame " << frame;
    EXPECT_NEAR(seen.x, want.x, kTolerance) << "frame " << frame;
    EXPECT_NEAR(seen.y, want.y, kTolerance) << "frame " << frame;
  }
}

// Two simulated WiiMotes placed as the synthetic rig's cameras, calibrated
// from it, watch one LED on the player's head; the head stands where a
// table point maps through the three-point set-up JIX applies at its first
// frame. Tracking mode 3 moves the view to that head.
struct WiiMoteRig {
  stereo_rig::Rig rig = stereo_rig::HorizontalRig(200.0);
  StereoCalibrationData data{};
  CalibrationBoardData board{};
  // Table to camera world: the screen plane 1500 mm in front of the
  // cameras, the player's height towards them, the table's z down the
  // image. A mirror mapping: the three-point basis is left-handed, for the
  // dots' upward y, while the rig's pixels run downward.
  static stereo_rig::Vec3 World(const PlayerPosition& t) { return {-t.x, t.z - 500.0, 1500.0 - t.y}; }
};

WiiMoteRig MakeWiiMoteRig(const tablebuilder::TableSpec& spec) {
  using namespace stereo_rig;
  WiiMoteRig w;
  const std::vector<Vec3> board = {{0, 0, 0}, {178.5, 0, 0}, {0, 122, 0}, {177, 122, 0}};
  // Noisy views: a calibration quality like real cameras', so that dots
  // rounded to pixels pass the plausibility bound.
  const Views v = MakeViews(w.rig, board, 20, {89, 61, 0}, 1000.0, 0.3, 7);
  std::vector<PlayerPosition> object;
  for (Vec3 p : board) object.push_back(P(p));
  StereoCalibration::SetData(nullptr, 0);
  EXPECT_TRUE(StereoCalibration::Calibrate(v.left.data(), v.right.data(), 20, object.data(), 4));
  EXPECT_GT(StereoCalibration::Data.quality, 0.01);
  w.data = StereoCalibration::Data;
  // The screen targets JIX computes from the host's view and the table.
  calib::ScreenGeometry g;
  g.viewWidth = g.registryWidth = kWidth;
  g.viewHeight = g.registryHeight = kHeight;
  g.tableWidth = spec.width;
  g.slantedLength = std::sqrt(double(spec.length) * spec.length + double(spec.height_a - spec.height_b) * (spec.height_a - spec.height_b));
  const RealitySettings r;
  g.screenDiagonalIn = r.screenDiagonalIn;
  g.shiftY = r.shiftY;
  g.frontGlassPos = r.frontGlassPos;
  g.rearGlassPos = r.rearGlassPos;
  g.unitsPerInch = g.slantedLength / (g.screenDiagonalIn * kHeight / std::hypot(double(kWidth), double(kHeight)));
  const calib::ScreenTargets t = calib::ComputeTargets(g);
  EXPECT_EQ(t.tilt, 0.0);
  // Screen points in tracker coordinates: the targets carried into the
  // world and seen by the rectified left camera.
  w.board = calib::DefaultBoardData();
  for (int i = 0; i < 3; ++i) {
    const Vec3 q = Rectified(WiiMoteRig::World(t.target[i]));
    w.board.screenPoint[i][0] = q.x;
    w.board.screenPoint[i][1] = q.y;
    w.board.screenPoint[i][2] = q.z;
  }
  w.board.calibrationInForce = 2;
  StereoCalibration::SetData(nullptr, 0);
  return w;
}

Prepare WiiMoteScene(const WiiMoteRig& w, const head_path::Head& head) {
  return [w, head](const fs::path& dir, std::map<std::string, std::string>& env) {
    WriteTrackerSettings(dir, 3);
    std::ofstream(dir / "stereoCalibrationData.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(&w.data), sizeof w.data);
    std::ofstream(dir / "CalibrationBoardData.cfg", std::ios::binary)
        .write(reinterpret_cast<const char*>(&w.board), sizeof w.board);
    // The left camera first: with no identity stored it becomes the left.
    const stereo_rig::Vec3 at = WiiMoteRig::World({head.x, head.y, head.z});
    std::ofstream script(dir / "wiimotes.txt");
    script << "interval 5\n";
    script << "device 1001 80 0 1300 508 380 0 0 0 0\n";
    script << "device 1002 70 0 1250 508 372 0.04 -200 0 0\n";
    script << "head 0 " << at.x << " " << at.y << " " << at.z << "\n";
    env["JIX_WIIMOTE_SCRIPT"] = (dir / "wiimotes.txt").string();
  };
}

TEST(TrackingInHost, WiiMoteHeadMovesTheViewAsProjected) {
  const tablebuilder::TableSpec spec = MarkerTable();
  const WiiMoteRig rig = MakeWiiMoteRig(spec);
  // Two heads both cameras see. The cameras connect and report while JIX
  // starts (frames 1 to 10 take seconds); by then the view stands at the
  // head, and frame 50 is some seconds later still.
  const head_path::Head heads[2] = {{-100.0, 550.0, 650.0}, {100.0, 700.0, 450.0}};
  Pixel seen[2], want[2];
  for (int k = 0; k < 2; ++k) {
    const HostRun r = Play("wii" + std::to_string(k), 50, 50, {}, WiiMoteScene(rig, heads[k]));
    const RemoveAtEnd cleanup{r.dir};
    ASSERT_TRUE(r.ok) << r.log;
    seen[k] = MarkerCentre(Frame(r, 50));
    want[k] = Predicted(heads[k], spec);
    ASSERT_GT(seen[k].count, 40) << r.log;
    EXPECT_NEAR(seen[k].x, want[k].x, kTolerance) << "head " << k;
    EXPECT_NEAR(seen[k].y, want[k].y, kTolerance) << "head " << k;
  }
  // Neither is the static camera's view, and the move is the predicted one.
  const Pixel still = Predicted(kStaticCam, spec);
  EXPECT_GT(std::hypot(seen[0].x - still.x, seen[0].y - still.y), 2 * kTolerance);
  EXPECT_GT(std::abs(seen[1].x - seen[0].x), 2 * kTolerance);
  EXPECT_NEAR(seen[1].x - seen[0].x, want[1].x - want[0].x, kTolerance);
  EXPECT_NEAR(seen[1].y - seen[0].y, want[1].y - want[0].y, kTolerance);
}

}  // namespace
