// Stereo in the stand-in host running JIX: side-by-side output shows the
// marker table twice, each half seen from one eye, the eyes half the eye
// distance either side of the static camera; the marker's parallax between
// the halves is what the screen geometry predicts. And the host's own word
// on a stereo pixel format the driver cannot draw.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "host_runner.h"
#include "marker_view.h"
#include "settings/player_position.h"
#include "settings/reality_settings.h"

namespace {

namespace fs = std::filesystem;
using host_runner::RemoveAtEnd;
using namespace marker_view;

using HostRun = host_runner::JixRun;

HostRun Play(const std::string& name, const RealitySettings& reality, int frames) {
  HostRun r = host_runner::PrepareJix("stereo_host", name, true, 800, 600);
  WriteTrackerSettings(r.dir, kTrackingStaticCam);
  std::ofstream(r.dir / "Reality.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(&reality), sizeof reality);
  const fs::path table = host_runner::WriteTable(r.dir, MarkerTable(), "table.fpt");
  host_runner::PlayJix(r, table, frames, 0, host_runner::HostEnvironment(r.dir));
  return r;
}

TEST(StereoInHost, SideBySideHalvesSeeTheMarkerFromEachEye) {
  const tablebuilder::TableSpec spec = MarkerTable();
  RealitySettings reality;
  reality.stereoMode = 1;
  reality.stereoSplit = 0;
  reality.stereoOnStart = 0;
  reality.eyeSeparationCm = 20.0;  // a wide parallax, well above the tolerance
  const HostRun r = Play("sbs", reality, 40);
  const RemoveAtEnd cleanup{r.dir};
  ASSERT_TRUE(r.ok) << r.log;
  const host::Image img = host_runner::SavedFrame(r.dir, 40);
  ASSERT_EQ(img.width, kWidth) << r.log;

  // Each eye half the eye distance from the static camera along the table's
  // x: the screen's height in inches (its 42-inch diagonal at 4:3) shows the
  // table's slanted length.
  const double screenHeightIn = reality.screenDiagonalIn * kHeight / std::hypot(kWidth, kHeight);
  const double span = std::hypot(spec.length, spec.height_a - spec.height_b);
  const double half = reality.eyeSeparationCm / 2.0 / 2.54 * span / screenHeightIn;
  head_path::Head leftEye = kStaticCam, rightEye = kStaticCam;
  leftEye.x -= half;
  rightEye.x += half;
  const Pixel wantLeft = Predicted(leftEye, spec), wantRight = Predicted(rightEye, spec);

  // Each half holds the whole view squeezed to half the width; the right
  // half's eye also carries the one-pixel shift (half a window pixel here).
  const Pixel left = MarkerCentre(img, 0, kWidth / 2), right = MarkerCentre(img, kWidth / 2, kWidth);
  ASSERT_GT(left.count, 20) << "the left eye sees the marker\n" << r.log;
  ASSERT_GT(right.count, 20) << "the right eye sees the marker\n" << r.log;
  constexpr double kTolerance = 2.0;
  EXPECT_NEAR(left.x, wantLeft.x / 2, kTolerance);
  EXPECT_NEAR(right.x, kWidth / 2 + wantRight.x / 2 - 0.5, kTolerance);
  EXPECT_NEAR(left.y, wantLeft.y, kTolerance);
  EXPECT_NEAR(right.y, wantRight.y, kTolerance);
  // The parallax itself, well beyond the tolerance.
  const double parallax = (right.x - kWidth / 2) - left.x;
  EXPECT_GT(std::abs(parallax), 4 * kTolerance);
  EXPECT_NEAR(parallax, (wantRight.x - wantLeft.x) / 2 - 0.5, kTolerance);
}

TEST(StereoInHost, HostSaysTheStereoFormatHasOneBackBuffer) {
  RealitySettings reality;
  reality.stereoMode = 4;
  const HostRun shutter = Play("shutter", reality, 8);
  const RemoveAtEnd cleanShutter{shutter.dir};
  ASSERT_TRUE(shutter.ok) << shutter.log;
  EXPECT_NE(shutter.log.find("quad-buffer stereo; the driver draws one back buffer only (GL_STEREO false)"),
            std::string::npos)
      << shutter.log;
  reality.stereoMode = 1;
  const HostRun split = Play("split", reality, 8);
  const RemoveAtEnd cleanSplit{split.dir};
  ASSERT_TRUE(split.ok) << split.log;
  EXPECT_NE(split.log.find(": mono"), std::string::npos) << split.log;
  EXPECT_EQ(split.log.find("quad-buffer"), std::string::npos) << split.log;
}

}  // namespace
