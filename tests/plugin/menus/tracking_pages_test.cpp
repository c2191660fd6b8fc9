// Player Tracking Options driven by keys: Auto hides the hand-chosen
// smoothing, each mode shows its own list, the chosen filter changes the
// head position trace, every key on the page saves while smoothing is
// chosen by hand, and the tester page drives the camera imitation's values.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/config_path.h"
#include "loader/view_glue.h"
#include "jix_folder.h"  // files beside a library of the process's own
#include "menu_driver.h"
#include "menus/tracking_pages.h"
#include "tracking/config_files.h"
#include "tracking/player.h"
#include "tracking/samples.h"

namespace {

constexpr int kLeds = 3, kEye = 4, kFiltering = 5, kToolsTitle = 6, kTester = 7, kMode = 9;

RealitySettings StoredReality() {
  std::ifstream in(win::ToLinuxPath(GetConfigPath("Reality", "dat")), std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  RealitySettings r;
  r.filterType = -1;
  if (bytes.size() == sizeof r) std::memcpy(&r, bytes.data(), sizeof r);
  return r;
}

class TrackingPage : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    LiveReality.filterManual = 0;
    LiveReality.filterType = kFilterNone;
    std::filesystem::remove(win::ToLinuxPath(GetConfigPath("Reality", "dat")));
    ClearSettingsWritten();
  }
  void TearDown() override {
    std::filesystem::remove(win::ToLinuxPath(GetConfigPath("Reality", "dat")));
    MenuDriver::TearDown();
  }
};

// Auto ends the page after Filtering; Manual shows the tools and the mode,
// and each mode its own lines in place of the last.
TEST_F(TrackingPage, FilteringAndModeReplaceTheLinesBelowThem) {
  Open(hud::playerTrackingPage);
  Frame();
  EXPECT_EQ(At(kFiltering), "#-Filtering:#r165##+ #cfff#Auto >");
  EXPECT_EQ(At(kFiltering + 1), "\\0#-7\\back to previous menu#m350#");
  EXPECT_EQ(At(kMode), "");
  Select(kFiltering);
  Press(VK_RIGHT);
  EXPECT_EQ(LiveReality.filterManual, 1);
  EXPECT_EQ(At(kToolsTitle), "\\-7#2\\#caaa##-JIX Tools#m350#");
  EXPECT_EQ(At(kMode), "#-Mode:#r165##+ #cfff#None >");
  EXPECT_EQ(At(10), "\\-7\\back to previous menu#m350#");
  struct Case {
    int mode;
    int line;
    const char* text;
  } cases[] = {
      {1, 11, "#-Latency:#r165##+ #cfff#50#- ms"},
      {2, 11, "#-Speed modifier:#r165##+ #cfff#5.00"},
      {3, 16, "#-Steps:#r165##+ #cfff#4"},
      {4, 11, "#-in future:#r165##+ #cfff#100.0 ms"},
      {5, 11, "#-Set Framerate:#r165##+ #cfff#auto >"},
  };
  Select(kMode);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Press(VK_RIGHT);
    EXPECT_EQ(LiveReality.filterType, c.mode);
    EXPECT_EQ(At(c.line), c.text);
  }
  // Down never leaves the shown list.
  for (int i = 0; i < 30; ++i) Press(VK_DOWN);
  EXPECT_EQ(hud::currentIndex, 22);
  EXPECT_EQ(At(22), "\\-7\\back to previous menu#m350#");
}

// Predict v3: the editable frame rate in manual mode, the measured one
// (shown only) in auto mode.
TEST_F(TrackingPage, FrameRateLineFollowsSetFramerate) {
  LiveReality.filterManual = 1;
  LiveReality.filterType = kFilterRate;
  LiveReality.rateFixedFpsOn = 0;
  LiveReality.rateFixedFps = 60;
  LiveReality.rateShownFps = 29.97;
  Open(hud::playerTrackingPage);
  Frame();
  EXPECT_EQ(At(12), "");
  EXPECT_EQ(At(13), "#-Framerate:#r165##+ #cfff#29.97");
  Select(11);
  Press(VK_DOWN);
  EXPECT_EQ(hud::currentIndex, 15) << "the measured line is not selectable";
  Select(11);
  Press(VK_RIGHT);
  EXPECT_EQ(LiveReality.rateFixedFpsOn, 1);
  EXPECT_EQ(At(12), "#-Framerate:#r165##+ #cfff#60.00");
  EXPECT_EQ(At(13), "");
}

// While Manual, every key on the page reaches Reality.dat, the lines above
// the lists included; on Auto the page saves nothing.
TEST_F(TrackingPage, ManualSavesEveryKeyAutoSavesNothing) {
  LiveReality.filterManual = 0;
  Open(hud::playerTrackingPage);
  Frame();
  Select(kEye);
  Press(VK_RIGHT);
  EXPECT_EQ(LiveReality.irEye, 1);
  EXPECT_FALSE(std::filesystem::exists(win::ToLinuxPath(GetConfigPath("Reality", "dat"))));
  Select(kFiltering);
  Press(VK_RIGHT);
  EXPECT_EQ(StoredReality().filterManual, 1);
  EXPECT_EQ(StoredReality().irEye, 1);
  Select(kLeds);
  Press(VK_RIGHT);
  EXPECT_EQ(StoredReality().irLedCount, 1);
  Select(kMode);
  Press(VK_RIGHT);
  Press(VK_RIGHT);  // Accel mk3
  Select(11);
  Press('0');
  Press(VK_DECIMAL);
  Press('0');
  Press('5');
  // Clamped on the page to the filter's range, the one the loader holds it to.
  EXPECT_EQ(At(11), "#-Speed modifier:#r165##+ #cfff#0.10");
  const RealitySettings stored = StoredReality();
  EXPECT_EQ(stored.filterType, kFilterMk3);
  EXPECT_DOUBLE_EQ(stored.mk3Speed, 0.1);
  tracking::FilterParams p;
  p.mk3Speed = LiveReality.mk3Speed;
  tracking::ClampFilterParams(p);
  EXPECT_DOUBLE_EQ(p.mk3Speed, 0.1);
}

// The filter chosen on the page changes the head position trace: a step of
// the tracked head is followed at once with None and blended over the
// latency with Latency.
TEST_F(TrackingPage, ChosenFilterShapesThePositionTrace) {
  Open(hud::playerTrackingPage);
  Select(kFiltering);
  Press(VK_RIGHT);
  Select(kMode);
  Frame();
  auto trace = [&] {
    SyncFilterConfig();
    tracking::InitSampleRing();
    tracking::ResetPlayerPositionState();
    tracking::Inputs = tracking::PlayerInputs{};
    tracking::Inputs.trackingMode = kTrackingWiiMote;
    tracking::Inputs.frame = 1;
    std::vector<double> xs;
    tracking::TestingSetCamXYZ(10, 60, 20);
    for (int f = 0; f < 12; ++f) {
      if (f == 2) tracking::TestingSetCamXYZ(60, 60, 20);
      clock_.AdvanceMilliseconds(20);
      ++tracking::Inputs.frame;
      double x, y, z;
      tracking::GetPlayerPosition(x, y, z, false);
      xs.push_back(x);
    }
    tracking::ResetSampleRing();
    return xs;
  };
  const std::vector<double> none = trace();
  Press(VK_RIGHT);  // Latency
  ASSERT_EQ(LiveReality.filterType, kFilterLatency);
  Select(11);
  Press('2');
  Press('0');
  Press('0');
  ASSERT_DOUBLE_EQ(LiveReality.latencyMs, 200.0);
  const std::vector<double> latency = trace();
  EXPECT_DOUBLE_EQ(none[2], 60.0) << "no filter: the step at once";
  EXPECT_GT(latency[4], 15.0);
  EXPECT_LT(latency[4], 55.0) << "blending over 200 ms";
  EXPECT_GT(latency[11], latency[4]);
}

// The tester page: its switches drive the tracking code's flags (and show
// a flag changed elsewhere), its numbers the camera imitation.
TEST_F(TrackingPage, TesterPageDrivesTheCameraImitation) {
  LiveReality.filterManual = 1;
  Open(hud::playerTrackingPage);
  Select(kTester);
  Press(VK_RETURN);
  ASSERT_EQ(hud::currentPage, hud::camFilteringTesterPage);
  Frame();
  EXPECT_EQ(At(3), "#-Fake CAM:#r165##+ #cfff#NO >");
  Select(3);
  Press(VK_RIGHT);
  EXPECT_TRUE(tracking::FakeCam);
  EXPECT_EQ(At(3), "#-Fake CAM:#r165##+ #cfff#< YES");
  Select(2);
  Press(VK_RIGHT);
  EXPECT_TRUE(tracking::ShowDots);
  tracking::ShowDots = false;  // switched off elsewhere
  Frame();
  EXPECT_EQ(menus::showDebugDotsChoice, 0);
  EXPECT_EQ(At(2), "#-Show dots:#r165##+ #cfff#NO >");
  struct Case {
    int line;
    double* value;
    double start, after;
  } cases[] = {{4, &tracking::FakeCamRange, 0, 10},
               {5, &tracking::FakeCamFps, 15, 25},
               {6, &tracking::FakeCamFpsSpread, 0, 10},
               {7, &tracking::FakeCamDelayMs, 100, 110}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    *c.value = c.start;
    Select(c.line);
    win::SetKeyDown(VK_LSHIFT, true);
    Press(VK_RIGHT);
    win::SetKeyDown(VK_LSHIFT, false);
    EXPECT_DOUBLE_EQ(*c.value, c.after);
  }
  EXPECT_EQ(At(7), "#-Cam Delay:#r165##+ #cfff#110.0 [ms]");
  Select(3);
  Press(VK_LEFT);
  EXPECT_FALSE(tracking::FakeCam);
  tracking::FakeCamRange = 0;
  tracking::FakeCamFps = 15;
  tracking::FakeCamFpsSpread = 0;
  tracking::FakeCamDelayMs = 100;
}

}  // namespace
