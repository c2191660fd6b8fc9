// Reality and Snapshot utility driven by keys: the mode's list is the rest
// of the page, cabinet lengths are shown and typed in the chosen unit, the
// steps of the screen lines, every key on a list reaching Reality.dat and
// the cabinet transform, and the snapshot choices written with the record.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/config_path.h"
#include "jix_folder.h"  // files beside a library of the process's own
#include "menu_driver.h"
#include "tracking/config_files.h"
#include "tracking/setup_hud.h"

namespace {

RealitySettings StoredReality() {
  std::ifstream in(win::ToLinuxPath(GetConfigPath("Reality", "dat")), std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  RealitySettings r;
  r.cabinetMode = -1;
  if (bytes.size() == sizeof r) std::memcpy(&r, bytes.data(), sizeof r);
  return r;
}

class RealityPages : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    trackhud::ResetForTests();
    std::filesystem::remove(win::ToLinuxPath(GetConfigPath("Reality", "dat")));
    settings::ResetConfigFileState();
    ClearSettingsWritten();
    savedGeometry_ = Reality::CurrentGeometry();
    LiveReality.screenDiagonalIn = 42.0;
    LiveReality.displayUnits = 0;
    LiveReality.cabinetMode = 0;
    LiveReality.shiftY = 0.5;
    LiveReality.frontGlassPos = 2.0;
    LiveReality.rearGlassPos = 3.0;
    LiveReality.frontCabHeight = 30.0;
    LiveReality.rearCabHeight = 40.0;
    LiveReality.screenAngleDeg = 12.0;
  }
  void TearDown() override {
    Reality::SetGeometry(savedGeometry_);
    Reality::ResetTransform();
    std::filesystem::remove(win::ToLinuxPath(GetConfigPath("Reality", "dat")));
    MenuDriver::TearDown();
  }
  // Types a number the way a player does (digits, point, digits).
  void Type(const std::string& number) {
    for (char c : number) Press(c == '.' ? VK_DECIMAL : c);
  }

  Reality::Geometry savedGeometry_;
};

const std::vector<std::string> kRealityHead = {
    "Reality#m350#",
    "back to previous menu#m350#",
    "\\-7#2\\#caaa##-Physical dimensions#m350#",
    "#@21#-TV size:#r165##+ #cfff#42.0#r65##- inch",
};

// Cab shows the five cabinet lengths; Desktop replaces them (and the back
// line) with the TV angle at once; Down stops at the list's back line.
TEST_F(RealityPages, ModeReplacesTheLinesBelowIt) {
  Open(hud::realityPage);
  Frame();
  std::vector<std::string> cab = kRealityHead;
  cab.insert(cab.end(), {"#@01#-Units:#r165##+ #cfff#inch >", "\\-7#-7\\#-Mode:#r165##+ #cfff#Cab >",
                         "#@12#-Shift-Y:#r165##+ #cfff#0.50 #r65##-inch",
                         "#@01#-Front glass pos.:#r165##+ #cfff#2.00 #r65##-inch",
                         "#@01#-Rear glass pos.:#r165##+ #cfff#3.00 #r65##-inch",
                         "#@01#-Front Cab Height:#r165##+ #cfff#30.00 #r65##-inch",
                         "#@01#-Rear Cab Height:#r165##+ #cfff#40.00 #r65##-inch",
                         "\\-7\\back to previous menu#m350#"});
  EXPECT_EQ(Texts(), cab);
  ASSERT_TRUE(Select("\\-7#-7\\#-Mode:"));
  Press(VK_RIGHT);
  EXPECT_EQ(LiveReality.cabinetMode, 1);
  std::vector<std::string> desktop = kRealityHead;
  desktop.insert(desktop.end(), {"#@01#-Units:#r165##+ #cfff#inch >", "\\-7#-7\\#-Mode:#r165##+ #cfff#< Desktop",
                                 "#@01#-TV angle:#r165##+ #cfff#12.0#r65##- deg", "\\-7\\back to previous menu#m350#"});
  EXPECT_EQ(Texts(), desktop);
  for (int i = 0; i < 5; ++i) Press(VK_DOWN);
  EXPECT_EQ(Selected(), "\\-7\\back to previous menu#m350#");
  EXPECT_EQ(hud::currentIndex, 7) << "the list's last line, numbered on from the mode line";
}

// With Units on cm a length in inches is shown in centimetres, and a number
// typed there is taken in centimetres.
TEST_F(RealityPages, CabinetLengthsAreShownAndTypedInTheChosenUnit) {
  Open(hud::realityPage);
  Frame();
  ASSERT_TRUE(Select("#@01#-Units:"));
  Press(VK_RIGHT);
  EXPECT_EQ(LiveReality.displayUnits, 1);
  EXPECT_EQ(Line("#@01#-Front Cab Height:"), "#@01#-Front Cab Height:#r165##+ #cfff#76.20 #r65##-cm");
  ASSERT_TRUE(Select("#@01#-Front Cab Height:"));
  Type("100");
  EXPECT_NEAR(LiveReality.frontCabHeight, 100.0 / 2.54, 1e-9);
  EXPECT_EQ(Line("#@01#-Front Cab Height:"), "#@01#-Front Cab Height:#r165##+ #cfff#100.00 #r65##-cm");
  // Steps are of the stored inches: 0.05 in, 1 in with Shift.
  Press(VK_RIGHT);
  EXPECT_NEAR(LiveReality.frontCabHeight, 100.0 / 2.54 + 0.05, 1e-9);
  PressWith(VK_LSHIFT, VK_LEFT);
  EXPECT_NEAR(LiveReality.frontCabHeight, 100.0 / 2.54 - 0.95, 1e-9);
  ASSERT_TRUE(Select("#@01#-Units:"));
  Press(VK_LEFT);
  EXPECT_EQ(Line("#@01#-Front Cab Height:"), "#@01#-Front Cab Height:#r165##+ #cfff#38.42 #r65##-inch");
}

// TV size and TV angle step by 1.0, and by 0.1 with Left Shift held.
TEST_F(RealityPages, ScreenLinesStepByOneAndATenthWithShift) {
  struct Case {
    const char* line;
    int32_t mode;
    double* field;
  } cases[] = {{"#@21#-TV size:", 0, &LiveReality.screenDiagonalIn},
               {"#@01#-TV angle:", 1, &LiveReality.screenAngleDeg}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LiveReality.cabinetMode = c.mode;
    Open(hud::realityPage);
    Frame();
    ASSERT_TRUE(Select(c.line));
    const double start = *c.field;
    Press(VK_RIGHT);
    EXPECT_NEAR(*c.field, start + 1.0, 1e-12);
    PressWith(VK_LSHIFT, VK_LEFT);
    EXPECT_NEAR(*c.field, start + 0.9, 1e-12);
  }
}

// Each key on the lists re-applies the cabinet transform and writes
// Reality.dat: a higher rear cabinet tilts the table in the cabinet's
// frame, and the file holds the new height.
TEST_F(RealityPages, ListKeysReachTheCabinetTransformAndRealityDat) {
  Reality::Geometry g = Reality::CurrentGeometry();
  g.viewWidth = 1920, g.viewHeight = 1080;
  g.tableLength = 2000, g.tableHeightA = 0, g.tableHeightB = 0;
  Reality::SetGeometry(g);
  Reality::ResetTransform();
  Reality::UpdateTransform();
  float before[16];
  std::memcpy(before, Reality::FpToReal, sizeof before);

  Open(hud::realityPage);
  Frame();
  ASSERT_TRUE(Select("#@01#-Rear Cab Height:"));
  PressWith(VK_LSHIFT, VK_RIGHT);
  PressWith(VK_LSHIFT, VK_RIGHT);
  EXPECT_NEAR(LiveReality.rearCabHeight, 42.0, 1e-12);
  EXPECT_NEAR(StoredReality().rearCabHeight, 42.0, 1e-12) << "written by the list's callback";
  Reality::UpdateTransform();
  // The table's far end rises in the cabinet's frame: its Y row changes.
  double moved = 0.0;
  for (int i = 0; i < 16; ++i) moved += std::fabs(Reality::FpToReal[i] - before[i]);
  EXPECT_GT(moved, 0.01);

  // The desktop list's key as well: the tilt now comes from the angle.
  ASSERT_TRUE(Select("\\-7#-7\\#-Mode:"));
  Press(VK_RIGHT);
  EXPECT_EQ(StoredReality().cabinetMode, 1);
  ASSERT_TRUE(Select("#@01#-TV angle:"));
  Press(VK_LEFT);
  EXPECT_NEAR(StoredReality().screenAngleDeg, 11.0, 1e-12);
}

// The help panel's text of each line that has one.
TEST_F(RealityPages, LinesCarryTheirHelpTexts) {
  const char* steps = "LEFT/RIGHT change value +/- 1.0, SHIFT+LEFT/RIGTH - +/- 0.1";
  struct Case {
    hud::CMenuBase** page;
    int32_t mode;
    const char* line;
    const char* help;
  } cases[] = {
      {hud::realityPage, 0, "#@21#-TV size:", steps},
      {hud::realityPage, 0, "#@01#-Units:", "Units [inches / cm]"},
      {hud::realityPage, 0, "#@12#-Shift-Y:", "Distance from surface, used in \"3 points\" setup"},
      {hud::realityPage, 0, "#@01#-Front glass pos.:", "Distance from the glass to display - front"},
      {hud::realityPage, 0, "#@01#-Rear glass pos.:", "Distance from the glass to display - rear"},
      {hud::realityPage, 0, "#@01#-Front Cab Height:", "Cabin height from the floor - front"},
      {hud::realityPage, 0, "#@01#-Rear Cab Height:", "Cabin height from the floor - rear"},
      {hud::realityPage, 1, "#@01#-TV angle:", steps},
      {hud::snapshotPage, 0, "#-Flip playfield:", "Flip playfield image before save."},
      {hud::snapshotPage, 0, "#-Rotate playfield:", "Rotate playfield image before save."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LiveReality.cabinetMode = c.mode;
    Open(c.page);
    Frame();
    ASSERT_TRUE(Select(c.line));
    const char* help = hud::GetSelectedItem()->help;
    EXPECT_STREQ(help ? help : "", c.help);
  }
}

// Choices a damaged Reality.dat may hold show the nearest choice there is,
// and the mode's list follows what is shown.
TEST_F(RealityPages, DamagedChoicesShowTheNearestChoice) {
  LiveReality.cabinetMode = 7;
  LiveReality.displayUnits = -2;
  Open(hud::realityPage);
  Frame();
  EXPECT_EQ(Line("\\-7#-7\\#-Mode:"), "\\-7#-7\\#-Mode:#r165##+ #cfff#< Desktop");
  EXPECT_TRUE(Shows("#@01#-TV angle:"));
  EXPECT_EQ(Line("#@01#-Units:"), "#@01#-Units:#r165##+ #cfff#inch >");
  LiveReality.flipPlayfield = 12;
  LiveReality.rotatePlayfield = -1;
  Open(hud::snapshotPage);
  Frame();
  EXPECT_EQ(Line("#-Flip playfield:"), "#-Flip playfield:#r165##+ #cfff#< both");
  EXPECT_EQ(Line("#-Rotate playfield:"), "#-Rotate playfield:#r165##+ #cfff#0 deg. >");
}

const std::vector<std::string> kSnapshotLines = {
    "#caaa##-Snapshot utility#m350#",
    "\\0#-7\\back to previous menu#m350#",
    "#-Flip playfield:#r165##+ #cfff#none >",
    "#-Rotate playfield:#r165##+ #cfff#0 deg. >",
    "\\-7\\back to previous menu#m350#",
};

// Flip and rotate step through their four choices each; they are written
// with the whole record at the next save of Reality.dat, and the file then
// holds them.
TEST_F(RealityPages, SnapshotChoicesAreStoredWithTheRecord) {
  LiveReality.flipPlayfield = 0;
  LiveReality.rotatePlayfield = 0;
  Open(hud::snapshotPage);
  Frame();
  EXPECT_EQ(Texts(), kSnapshotLines);
  const char* flips[] = {"< vertical >", "< horizontal >", "< both", "< both"};
  const char* turns[] = {"< 90 deg. >", "< 180 deg. >", "< 270 deg.", "< 270 deg."};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(Select("#-Flip playfield:"));
    Press(VK_RIGHT);
    EXPECT_EQ(Selected(), std::string("#-Flip playfield:#r165##+ #cfff#") + flips[i]);
    ASSERT_TRUE(Select("#-Rotate playfield:"));
    Press(VK_RIGHT);
    EXPECT_EQ(Selected(), std::string("#-Rotate playfield:#r165##+ #cfff#") + turns[i]);
  }
  EXPECT_EQ(LiveReality.flipPlayfield, 3);
  EXPECT_EQ(LiveReality.rotatePlayfield, 3);
  Press(VK_LEFT);
  EXPECT_EQ(LiveReality.rotatePlayfield, 2);
  SaveCalibrationFiles();  // what the key closing the menu runs
  const RealitySettings stored = StoredReality();
  EXPECT_EQ(stored.flipPlayfield, 3);
  EXPECT_EQ(stored.rotatePlayfield, 2);
}

}  // namespace
