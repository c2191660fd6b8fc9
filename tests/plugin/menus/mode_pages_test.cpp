// The tracking modes' root pages and the WiiMote set-up pages, driven by
// keys: the lines change the settings they show, the WiiMote page saves the
// cameras' set-up after every key its lines leave, the board page edits the
// board's LEDs and Set Point takes a point.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "tracking/setup_hud.h"
#include "menu_driver.h"
#include "menus/menu_pages.h"
#include "menus/mode_pages.h"
#include "core/config_path.h"
#include "tracking/calibration_files.h"
#include "tracking/camera_dots.h"
#include "tracking/samples.h"
#include "tracking/wiimote_cams.h"

namespace menutest {
namespace {

namespace fs = std::filesystem;

// "C:\\a\\b" as the kernel layer maps it: "/a/b".
fs::path LinuxPath(std::string path) {
  if (path.rfind("C:", 0) == 0) path.erase(0, 2);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

class ModePages : public MenuDriver {};

// The Static Cam page shows the camera three ways; each line edits
// Settings.staticCam.
TEST_F(ModePages, StaticCamLinesEditTheStaticCamera) {
  LiveSettings.trackingMode = 2;
  LiveSettings.staticCam[0] = 10;
  LiveSettings.staticCam[1] = 500;
  LiveSettings.staticCam[2] = 650;
  struct Case {
    const char* line;
    int component;   // the component that moves by `delta` in table units, -1: any
    double delta;
  };
  const Case cases[] = {
      {"#@25#-Cam X:#r165##+ #cfff#10.0", 0, 1.0},
      {"#@04#-Cam Y:#r165##+ #cfff#650.0", 2, 1.0},
      {"#@03#-Cam Z:#r165##+ #cfff#500.0", 1, 1.0},
      {"#-Cam Y:#r165##+ #cfff#", 2, 1.0},   // display units; steps in table units
      {"#-Cam Z:#r165##+ #cfff#", 1, 1.0},
      {"#@25#-Cam X:#r165##+ #cfff#", -1, 0},  // real-world inches
      {"#@04#-Cam Y:#r165##+ #cfff#", -1, 0},
      {"#@03#-Cam Z:#r165##+ #cfff#", -1, 0},
  };
  Open();
  ASSERT_EQ(hud::currentPage, hud::modeStaticCamPage);
  int from = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The next line from the last one with this start.
    bool found = false;
    for (int n = 0; n < 40 && !found; ++n) {
      Press(VK_DOWN);
      found = hud::currentIndex > from && Selected().rfind(c.line, 0) == 0;
    }
    ASSERT_TRUE(found) << Selected();
    from = hud::currentIndex;
    double before[3];
    std::copy(LiveSettings.staticCam, LiveSettings.staticCam + 3, before);
    Press(VK_RIGHT);
    double moved = 0;
    for (int k = 0; k < 3; ++k) moved += std::fabs(LiveSettings.staticCam[k] - before[k]);
    EXPECT_GT(moved, 1e-6) << "the line changed the camera";
    if (c.component >= 0) {
      EXPECT_NEAR(LiveSettings.staticCam[c.component], before[c.component] + c.delta, 1e-9);
    }
  }
}

TEST_F(ModePages, TovrinLinesEditTheSway) {
  LiveSettings.trackingMode = 4;
  Open();
  ASSERT_TRUE(Select("#-X:#r165##+ #cfff#0.000"));
  Press(VK_RIGHT);
  EXPECT_DOUBLE_EQ(LiveSettings.jitter[0][0], 1.0);
  ASSERT_TRUE(Select("#-Y:#r165##+ #cfff#0.000"));
  Press(VK_RIGHT);
  EXPECT_DOUBLE_EQ(LiveSettings.jitter[2][0], 1.0) << "Y is element 2";
  ASSERT_TRUE(Select("#-Z:#r165##+ #cfff#0.000"));
  Press(VK_RIGHT);
  EXPECT_DOUBLE_EQ(LiveSettings.jitter[1][0], 1.0) << "Z is element 1";
}

TEST_F(ModePages, WiiMotePageSavesTheCamerasAfterEveryKey) {
  const fs::path file = LinuxPath(GetConfigPath("WiiMoteCams", "dat"));
  fs::remove(file);
  WiiMoteCams::ForgetLastWritten();
  WiiMoteCams::Data.level = 7;
  LiveSettings.trackingMode = 3;
  Open();
  ASSERT_EQ(hud::currentPage, hud::modeWiiMotePage);
  ASSERT_TRUE(Select("#-Sesitivity:#r165##+ #cfff#< Max"));
  Press(VK_LEFT);
  EXPECT_EQ(WiiMoteCams::Data.level, 6);
  EXPECT_EQ(Line("#-Sesitivity:"), "#-Sesitivity:#r165##+ #cfff#< Wii 5 >");
  WiiMoteCamsData saved{};
  std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(&saved), sizeof saved);
  EXPECT_EQ(saved.level, 6) << "written by the page's key callback";
  fs::remove(file);
}

TEST_F(ModePages, WiiMotePageShowsTheTrackedHeadSwapped) {
  LiveSettings.trackingMode = 3;
  tracking::RawMid.Store({1.5, 2.5, 3.5});
  Open();
  EXPECT_EQ(Line("#-Cam:"), "#-Cam:#r160##+ #cfff#1.5#r70#,#l5# 3.5#r70#,#l5# 2.5#r70#");
  tracking::RawMid.Store({});
}

TEST_F(ModePages, BoardPageEditsTheLedPositions) {
  calib::BoardData = calib::DefaultBoardData();
  LiveSettings.trackingMode = 3;
  Open();
  ASSERT_TRUE(Select("Calibration Board#m350#"));
  Press(VK_RETURN);
  ASSERT_EQ(hud::currentPage, hud::calibrationBoardPage);
  EXPECT_EQ(Selected(), "back to previous menu#m350#");
  struct Case {
    const char* line;
    double* value;
    double expected;
  };
  const Case cases[] = {
      {"#-p2 X:#r165##+ #cfff#178.5", &calib::BoardData.boardLed[1][0], 178.6},
      {"#-p2 Y:#r165##+ #cfff#0.0", &calib::BoardData.boardLed[1][1], 0.1},
      {"#-p3 X:#r165##+ #cfff#0.0", &calib::BoardData.boardLed[2][0], 0.1},
      {"#-p3 Y:#r165##+ #cfff#122.0", &calib::BoardData.boardLed[2][1], 122.1},
      {"#-p4 X:#r165##+ #cfff#177.0", &calib::BoardData.boardLed[3][0], 177.1},
      {"#-p4 Y:#r165##+ #cfff#122.0", &calib::BoardData.boardLed[3][1], 122.1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Select(c.line)) << c.line;
    Press(VK_RIGHT);
    EXPECT_NEAR(*c.value, c.expected, 1e-9) << c.line;
  }
  // The back line at the end pops to the WiiMote page.
  ASSERT_TRUE(Select("back to previous menu#m350#"));
  EXPECT_GT(hud::currentIndex, 7);
  Press(VK_RETURN);
  EXPECT_EQ(hud::currentPage, hud::modeWiiMotePage);
  calib::BoardData = calib::DefaultBoardData();
}

// A board line keeps to the range the board file is loaded with, typed or
// stepped: the next start reads back what the page showed.
TEST_F(ModePages, BoardLinesKeepToTheRangeTheFileIsLoadedWith) {
  calib::BoardData = calib::DefaultBoardData();
  Open(hud::calibrationBoardPage);
  ASSERT_TRUE(Select("#-p3 X:#r165##+ #cfff#0.0"));
  for (int i = 0; i < 6; ++i) Press('9');
  EXPECT_EQ(calib::BoardData.boardLed[2][0], 10000.0);
  EXPECT_EQ(Selected(), "#-p3 X:#r165##+ #cfff#10000.0");
  calib::BoardData.boardLed[2][0] = -1e300;
  Press(VK_LEFT);
  EXPECT_EQ(calib::BoardData.boardLed[2][0], -10000.0);
  calib::BoardData.boardLed[2][0] = std::nan("");
  Press(VK_RIGHT);
  EXPECT_EQ(calib::BoardData.boardLed[2][0], -10000.0);
  Press(VK_RIGHT);
  EXPECT_DOUBLE_EQ(calib::BoardData.boardLed[2][0], -9999.9);
  calib::BoardData = calib::DefaultBoardData();
}

TEST_F(ModePages, SetPointTakesThePointBothCamerasSee) {
  LiveSettings.trackingMode = 3;
  Open();
  ASSERT_TRUE(Select("\"3 Points\"#m350#"));
  Press(VK_RETURN);
  ASSERT_EQ(hud::currentPage, hud::threePointsPage);
  EXPECT_EQ(Selected(), "Set Point#m350#");
  trackhud::Step = 0;
  {
    std::lock_guard<std::mutex> lock(tracking::DotsMutex);
    tracking::LeftDots.count = 1;
    tracking::RightDots.count = 1;
    tracking::LeftDots.dots[0].x = 100;
    tracking::RightDots.dots[0].x = 120;
  }
  Press(VK_RETURN);
  EXPECT_EQ(trackhud::Step, 1) << "one point taken";
  EXPECT_EQ(hud::currentPage, hud::threePointsPage) << "Set Point stays on the page";
  {
    std::lock_guard<std::mutex> lock(tracking::DotsMutex);
    tracking::LeftDots.count = 0;
    tracking::RightDots.count = 0;
  }
  trackhud::ResetForTests();
}

}  // namespace
}  // namespace menutest
