// The Camera page driven by keys: presets captured from the desktop camera,
// edited by typed numbers, moved to, copied as a line of script, saved into
// Reality.dat and the table's settings and read back.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/config_path.h"
#include "files/fpt_file_reader/table_info.h"
#include "jix_folder.h"  // files beside a library of the process's own
#include "menu_driver.h"
#include "menus/camera_pages.h"
#include "menus/config_pages.h"
#include "tracking/camera_control.h"
#include "tracking/config_files.h"
#include "tracking/view.h"

namespace {

// Walk indices of the page's lines.
constexpr int kKeyLine = 2;
constexpr int kGlobalBright[3] = {4, 9, 14};  // absolute row, set; +1 unset; +2 offsets set; +3 unset
constexpr int kGlobalSave = 18, kGlobalGrey = 19;
constexpr int kTableBright[3] = {21, 26, 31};
constexpr int kTableSave = 35, kTableGrey = 36;
constexpr int kHostAbs = 38, kHostOffsets = 39, kLowBack = 40;

CameraPreset Preset(float eyeX, float eyeY, float eyeZ, float atX, float atY, float atZ, float fov) {
  CameraPreset p{};
  const float v[7] = {eyeX, eyeY, eyeZ, atX, atY, atZ, fov};
  std::memcpy(p.v, v, sizeof v);
  return p;
}

class CameraPage : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    savedCfg_ = view::Cfg;
    view::Cfg.tableWidth = 500;
    view::Cfg.tableLength = 1000;
    camctl::ResetDesktopCamera();
    std::memset(LiveReality.globalCameraPresets, 0, sizeof LiveReality.globalCameraPresets);
    std::memset(LiveSettings.tablePresets, 0, sizeof LiveSettings.tablePresets);
    hud::selectedColumnMulti = 0;
    SetCamera({10, 300, -400}, {0, 0, 100}, 45.0f);
  }
  void TearDown() override {
    camctl::ResetDesktopCamera();
    view::Cfg = savedCfg_;
    MenuDriver::TearDown();
  }
  // The desktop camera as the camera control last showed it (world axes:
  // x across, y up, z along).
  static void SetCamera(std::array<float, 3> eye, std::array<float, 3> at, float fov) {
    DesktopCameraPose& c = camctl::Desktop.current;
    std::memcpy(c.eye, eye.data(), sizeof c.eye);
    std::memcpy(c.at, at.data(), sizeof c.at);
    c.fov = fov;
  }
  // As the desktop list's Camera line opens it.
  void OpenFromDesktopList() {
    Open(hud::desktopMenuPage);
    Select(1);
    Press(VK_RETURN);
    ASSERT_EQ(hud::currentPage, hud::cameraPage);
  }
  static RealitySettings StoredReality() {
    std::ifstream in(win::ToLinuxPath(GetConfigPath("Reality", "dat")), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    RealitySettings r;
    if (bytes.size() == sizeof r) std::memcpy(&r, bytes.data(), sizeof r);
    return r;
  }

 private:
  view::Config savedCfg_;
};

// With every preset unset only the dim lines and the grey Save lines show;
// Shift+Enter on Global 1's dim line captures the camera (offsets zeroed),
// the bright lines appear with the cursor moved up onto them, and "* Save *"
// shows until it is used, which writes Reality.dat and leaves the cursor on
// the grey line. The next start reads the preset back.
TEST_F(CameraPage, CaptureIntoAnUnsetGlobalPresetThenSaveToRealityDat) {
  OpenFromDesktopList();
  Frame();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(At(kGlobalBright[i]), "") << i;
    EXPECT_NE(At(kGlobalBright[i] + 1), "") << i;
    EXPECT_EQ(At(kTableBright[i]), "") << i;
  }
  EXPECT_EQ(At(kGlobalSave), "");
  EXPECT_EQ(At(kGlobalGrey), "\\-7\\#c777#Save#m350#");
  EXPECT_EQ(At(kTableGrey), "\\-7\\#c777#Save#m350#");

  menus::cameraGlobalRows[0].v[9] = 12.0f;  // an offset the capture clears
  Select(kGlobalBright[0] + 1);
  PressWith(VK_SHIFT, VK_RETURN);
  const CameraPreset& row = menus::cameraGlobalRows[0];
  EXPECT_FLOAT_EQ(row.v[0], 10.0f);
  EXPECT_FLOAT_EQ(row.v[1], -400.0f) << "Y is the pose's third coordinate";
  EXPECT_FLOAT_EQ(row.v[2], 300.0f) << "Z is the height";
  EXPECT_FLOAT_EQ(row.v[5], 0.0f);
  EXPECT_FLOAT_EQ(row.v[4], 100.0f);
  EXPECT_FLOAT_EQ(row.v[6], 45.0f);
  EXPECT_FLOAT_EQ(row.v[9], 0.0f);
  EXPECT_EQ(hud::currentIndex, kGlobalBright[0]) << "the cursor moved up onto the bright line";
  EXPECT_NE(At(kGlobalBright[0]), "");
  EXPECT_EQ(At(kGlobalBright[0] + 1), "");
  EXPECT_EQ(At(kGlobalSave), "\\-7\\* Save *#m350#");
  EXPECT_EQ(At(kGlobalGrey), "");
  EXPECT_FLOAT_EQ(LiveReality.globalCameraPresets[0].v[6], 0.0f) << "not stored before Save";

  Select(kGlobalSave);
  camctl::Desktop.request = camctl::kNone;
  Press(VK_RETURN);
  EXPECT_EQ(std::memcmp(&LiveReality.globalCameraPresets[0], &row, sizeof row), 0);
  EXPECT_EQ(hud::currentIndex, kGlobalGrey);
  EXPECT_EQ(At(kGlobalSave), "");
  EXPECT_EQ(camctl::Desktop.request, camctl::kRelease) << "the grey Save line is no preset line: the camera goes back";
  const RealitySettings stored = StoredReality();
  EXPECT_EQ(std::memcmp(&stored.globalCameraPresets[0], &row, sizeof row), 0);

  const RealitySettings edited = LiveReality;
  LiveReality = RealitySettings();
  LoadConfigFiles();
  EXPECT_EQ(std::memcmp(LiveReality.globalCameraPresets, edited.globalCameraPresets,
                        sizeof edited.globalCameraPresets),
            0);
  std::filesystem::remove(win::ToLinuxPath(GetConfigPath("Reality", "dat")));
}

// The table section saves into the live settings record (the settings sync
// writes the table's file); its grey line keeps the cursor and the camera
// is let go there.
TEST_F(CameraPage, TableSaveStoresIntoTheSettingsRecord) {
  LiveSettings.tablePresets[1] = Preset(0, -400, 300, 0, 100, 0, 50.0f);
  OpenFromDesktopList();
  Frame();
  EXPECT_NE(At(kTableBright[1]), "");
  Select(kTableBright[1]);
  hud::selectedColumnMulti = 0;
  Press('7');
  EXPECT_FLOAT_EQ(menus::cameraTableRows[1].v[0], 7.0f);
  EXPECT_FLOAT_EQ(LiveSettings.tablePresets[1].v[0], 0.0f);
  EXPECT_EQ(At(kTableSave), "\\-7\\* Save *#m350#");
  Select(kTableSave);
  Press(VK_RETURN);
  EXPECT_FLOAT_EQ(LiveSettings.tablePresets[1].v[0], 7.0f);
  EXPECT_EQ(hud::currentIndex, kTableGrey);
  EXPECT_EQ(At(kTableSave), "");
  EXPECT_EQ(camctl::Desktop.request, camctl::kRelease);
  // Unsaved edits are lost when the page is opened again.
  Select(kTableBright[1]);
  Press('9');
  OpenFromDesktopList();
  EXPECT_FLOAT_EQ(menus::cameraTableRows[1].v[0], 7.0f);
}

// The table presets saved on the page reach the table's settings file
// through the settings sync, and the next start of the table reads them.
TEST_F(CameraPage, TablePresetsSurviveARestartOfTheTable) {
  const SettingsFile savedTable = TableSettingsSet, savedDefault = DefaultSettingsSet,
                     savedSession = SessionSettingsSet;
  char savedName[sizeof TableInfo::TableName];
  std::memcpy(savedName, TableInfo::TableName, sizeof savedName);
  std::snprintf(TableInfo::TableName, sizeof TableInfo::TableName, "%s", "menus_camera_table");
  settings::ResetLoadState();
  LoadSettings();
  LiveSettings.tablePresets[1] = Preset(0, -400, 300, 0, 100, 0, 50.0f);
  SyncSettings();
  OpenFromDesktopList();
  Select(kTableBright[1]);
  hud::selectedColumnMulti = 0;
  Press('3');
  Press('3');
  Select(kTableSave);
  Press(VK_RETURN);
  SyncSettings();
  const CameraPreset saved = LiveSettings.tablePresets[1];
  EXPECT_FLOAT_EQ(saved.v[0], 33.0f);

  LiveSettings = LoadTimeSettings();
  TableSettingsSet = SettingsFile();
  settings::ResetLoadState();
  LoadSettings();
  EXPECT_EQ(std::memcmp(&LiveSettings.tablePresets[1], &saved, sizeof saved), 0);
  OpenFromDesktopList();
  EXPECT_FLOAT_EQ(menus::cameraTableRows[1].v[0], 33.0f);

  std::filesystem::remove(win::ToLinuxPath(GetTableConfigPath()));
  std::filesystem::remove(win::ToLinuxPath(GetConfigPath("default", "cfg")));
  std::memcpy(TableInfo::TableName, savedName, sizeof savedName);
  settings::ResetLoadState();
  TableSettingsSet = savedTable;
  DefaultSettingsSet = savedDefault;
  SessionSettingsSet = savedSession;
}

// A typed field of view below 10 makes the row unset: its bright lines go
// and the cursor moves down onto the dim variant.
TEST_F(CameraPage, TypedFieldOfViewBelowTenUnsetsTheRow) {
  LiveReality.globalCameraPresets[1] = Preset(0, -400, 300, 0, 100, 0, 45.0f);
  OpenFromDesktopList();
  Select(kGlobalBright[1]);
  Frame();
  for (int i = 0; i < 6; ++i) Press(VK_RIGHT);
  EXPECT_EQ(hud::selectedColumnMulti, 6);
  Press('5');
  EXPECT_FLOAT_EQ(menus::cameraGlobalRows[1].v[6], 5.0f);
  EXPECT_EQ(hud::currentIndex, kGlobalBright[1] + 1);
  EXPECT_EQ(At(kGlobalBright[1]), "");
  EXPECT_NE(At(kGlobalBright[1] + 1), "");
}

// Enter on a preset line moves the desktop camera to it (offsets in half
// table sizes), over 333 ms; any line that is no preset line lets the camera
// go back to the host's.
TEST_F(CameraPage, EnterMovesTheCameraAndOtherLinesReleaseIt) {
  CameraPreset p = Preset(20, -300, 250, 0, 150, 10, 40.0f);
  p.v[7] = 10.0f;  // eye X + 10 % of the half width
  p.v[8] = -20.0f;
  LiveSettings.tablePresets[2] = p;
  OpenFromDesktopList();
  Select(kTableBright[2] + 2);  // the offset line of Table 3
  Frame();
  Press(VK_RETURN);
  ASSERT_EQ(camctl::Desktop.request, camctl::kScriptMove);
  const DesktopCameraPose& target = camctl::Desktop.script.main;
  EXPECT_NEAR(target.eye[0], 20 + 10 * 0.005 * 500, 1e-3);
  EXPECT_NEAR(target.eye[2], -300 - 20 * 0.005 * 1000, 1e-3);
  EXPECT_NEAR(target.eye[1], 250, 1e-3);
  EXPECT_NEAR(target.at[2], 150, 1e-3);
  EXPECT_FLOAT_EQ(target.fov, 40.0f);
  EXPECT_DOUBLE_EQ(target.delay, 333.0);
  for (int line : {kKeyLine, kLowBack, kHostAbs, kTableGrey}) {
    SCOPED_TRACE(line);
    camctl::Desktop.request = camctl::kNone;
    Select(line);
    Frame();
    EXPECT_EQ(camctl::Desktop.request, camctl::kRelease);
    EXPECT_DOUBLE_EQ(camctl::Desktop.requestDelay, 400.0);
  }
}

// Ctrl+C copies the row as one line of script in corner coordinates, each
// number right-aligned in seven characters with at most one decimal; an
// unset row gives the half table sizes.
TEST_F(CameraPage, CtrlCCopiesTheRowAsDesktopSetScript) {
  CameraPreset p = Preset(0, -400, 300, 0, 100, 0, 45.6f);
  p.v[7] = 10.0f;
  LiveReality.globalCameraPresets[2] = p;
  OpenFromDesktopList();
  struct Case {
    int line;
    const char* text;
  } cases[] = {
      {kGlobalBright[2], "xJIX.Camera.DesktopSet     275,     100,     300,     250,     600,       0,    45.6,     400\n"},
      {kTableBright[0] + 1,
       "xJIX.Camera.DesktopSet     250,     500,       0,     250,     500,       0,       0,     400\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    hud::ClearMessages();
    Select(c.line);
    Frame();
    PressWith(VK_CONTROL, 'C');
    EXPECT_EQ(menutest::Clipboard(), c.text);
    const std::vector<hud::HudMessage> shown = hud::QueuedMessages();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "#c0f0#CLIPBOARD: xJIX.Camera.DesktopSet.#m0#");
  }
  EXPECT_EQ(hud::currentIndex, kTableBright[0] + 1) << "an unset row keeps its dim line";
}

// The Last FP lines show the camera in use, whatever Table 3 holds, and act
// on no preset.
TEST_F(CameraPage, LastLinesShowTheCurrentCameraAndTouchNoPreset) {
  LiveSettings.tablePresets[2] = Preset(1, 2, 3, 4, 5, 6, 30.0f);
  OpenFromDesktopList();
  SetCamera({50.0f, 200.0f, -250.0f}, {0, 0, 0}, 33.5f);
  Select(kHostAbs);
  Frame();
  EXPECT_NE(At(kHostAbs), "");
  EXPECT_NE(At(kHostOffsets), "");
  EXPECT_FLOAT_EQ(menus::cameraHostRow.v[0], 50.0f);
  EXPECT_FLOAT_EQ(menus::cameraHostRow.v[1], -250.0f);
  EXPECT_FLOAT_EQ(menus::cameraHostRow.v[2], 200.0f);
  EXPECT_FLOAT_EQ(menus::cameraHostRow.v[6], 33.5f);
  EXPECT_FLOAT_EQ(menus::cameraHostRow.v[7], 20.0f) << "50 of a 500 wide table";
  EXPECT_FLOAT_EQ(menus::cameraHostRow.v[8], -50.0f);
  PressWith(VK_SHIFT, VK_RETURN);
  EXPECT_FLOAT_EQ(menus::cameraTableRows[2].v[0], 1.0f);
  EXPECT_EQ(hud::currentIndex, kHostAbs);
}

}  // namespace
