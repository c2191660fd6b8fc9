// JIX's exports in this process, for what a plug-in in the host cannot set
// up: the guard around every export, the table id with and without a table
// and a changed one, units on a known cabinet, and refused texture names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "JIX.h"
#include "core/debug_log.h"
#include "files/fpt_file_reader/table_info.h"
#include "entry/dllmain.h"
#include "core/export_guard.h"
#include "loader/plugins.h"
#include "render/router/routed_gl.h"
#include "settings/host_player_settings.h"
#include "settings/settings.h"
#include "settings/reality_settings.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

fs::path DebugLogPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "JIX_debug.log"; }

std::string DebugLogText() {
  const fs::path log = DebugLogPath();
  std::FILE* f = std::fopen(log.c_str(), "rb");
  if (!f) return "";
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// Whatever an export's body throws stays in JIX: the caller gets the failure
// value and the log says what happened.
TEST(ExportGuard, ThrownExceptionsBecomeTheFailureValueAndALogLine) {
  fs::remove(DebugLogPath());
  EXPECT_EQ(plugins::ExportGuard("JIX_Answer", -1, [] { return 42; }), 42);
  EXPECT_EQ(plugins::ExportGuard("JIX_Boom", -1,
                                 []() -> int { throw std::runtime_error("boom in the body"); }),
            -1);
  EXPECT_EQ(plugins::ExportGuard("JIX_Odd", 0.5, []() -> double { throw 7; }), 0.5);
  bool reached = false;
  plugins::ExportGuard("JIX_Void", [&] {
    reached = true;
    throw std::bad_alloc();
  });
  EXPECT_TRUE(reached);
  const std::string log = DebugLogText();
  EXPECT_NE(log.find("JIX_Boom: boom in the body; the call did nothing\n"), std::string::npos) << log;
  EXPECT_NE(log.find("JIX_Odd: unknown exception"), std::string::npos) << log;
  EXPECT_NE(log.find("JIX_Void: std::bad_alloc"), std::string::npos) << log;
  EXPECT_EQ(log.find("JIX_Answer"), std::string::npos) << log;
}

// A top-level window of the host's main class, with a title.
struct HostMainWindow {
  explicit HostMainWindow(const char* className, const char* title) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    hwnd = CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                           nullptr);
    EXPECT_NE(hwnd, nullptr);
  }
  ~HostMainWindow() { DestroyWindow(hwnd); }
  HWND hwnd = nullptr;
};

class TableIdExport : public testing::Test {
 protected:
  void SetUp() override {
    std::memcpy(savedId_, TableInfo::TableId, sizeof savedId_);
    std::memcpy(savedName_, TableInfo::TableName, sizeof savedName_);
  }
  void TearDown() override {
    std::memcpy(TableInfo::TableId, savedId_, sizeof savedId_);
    std::memcpy(TableInfo::TableName, savedName_, sizeof savedName_);
  }
  static std::string Id() {
    char id[33];
    std::memset(id, '#', sizeof id);
    JIX_GetTableId(id, nullptr, nullptr);
    return std::string(id, sizeof id);
  }
  char savedId_[33];
  char savedName_[TableInfo::kNameSize];
};

// No table read: the id is left as it was. A '*' in the title of the host's
// main window (any letter case of its class) gives zeros; that window
// without one, or another window's title with one, does not.
TEST_F(TableIdExport, IdFollowsTheTableAndTheHostsUnsavedChanges) {
  TableInfo::TableId[0] = '\0';
  EXPECT_EQ(Id(), std::string(33, '#'));
  std::strcpy(TableInfo::TableId, "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(Id(), "0123456789ABCDEF0123456789ABCDEF#");
  {
    const HostMainWindow other("SomeEditorWindow", "Untitled *");
    EXPECT_EQ(Id(), "0123456789ABCDEF0123456789ABCDEF#");
  }
  {
    const HostMainWindow saved("FuturePinball", "Future Pinball - [table]");
    EXPECT_EQ(Id(), "0123456789ABCDEF0123456789ABCDEF#");
  }
  {
    const HostMainWindow main("FuturePinball", "Future Pinball - [table*]");
    EXPECT_EQ(Id(), std::string(32, '0') + "#");
  }
  EXPECT_EQ(Id(), "0123456789ABCDEF0123456789ABCDEF#");
  // Before any table the zeros still say "changed".
  TableInfo::TableId[0] = '\0';
  const HostMainWindow main("futurepinball", "Future Pinball - [new*]");
  EXPECT_EQ(Id(), std::string(32, '0') + "#");
}

// Units on the cabinet of the worked example: a 42-inch 1024 x 768 screen
// (25.2 inches along its height), front display edge 20 and rear 35 inches
// above the floor; the far end of the playfield lies at (0, 15 - front glass
// position, -20.2) inches.
TEST(UnitExports, KnownCabinet) {
  const RealitySettings saved = LiveReality;
  Reality::Geometry g;
  g.viewWidth = 1024, g.viewHeight = 768, g.tableLength = 1000, g.tableHeightA = 0, g.tableHeightB = 0;
  Reality::SetGeometry(g);
  LiveReality.screenDiagonalIn = 42.0;
  LiveReality.cabinetMode = 0;
  LiveReality.frontCabHeight = 20.0, LiveReality.frontGlassPos = 0.0;
  LiveReality.rearCabHeight = 35.0, LiveReality.rearGlassPos = 0.0;

  struct Case {
    int units;
    double length, tableUnits;
  };
  for (const Case c : {Case{0, 1.0, 1000.0 / 25.2}, Case{0, 25.2, 1000.0}, Case{1, 2.54, 1000.0 / 25.2},
                       Case{1, 64.008, 1000.0}}) {
    LiveReality.displayUnits = c.units;
    EXPECT_NEAR(JIX_convert_unitToFP(c.length), c.tableUnits, 1e-9) << c.units << " " << c.length;
  }

  const double farEnd[3] = {0.0, 0.0, -500.0};
  double real[3] = {}, back[3] = {};
  JIX_convert_FpToReal(farEnd, real);
  EXPECT_NEAR(real[0], 0.0, 1e-4);
  EXPECT_NEAR(real[1], 15.0, 1e-4);
  EXPECT_NEAR(real[2], -std::sqrt(25.2 * 25.2 - 15.0 * 15.0), 1e-4);  // about -20.2
  JIX_convert_RealToFp(real, back);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], farEnd[k], 1e-3) << k;
  JIX_convert_FpToReal(nullptr, real);  // skipped, no crash

  LiveReality = saved;
  Reality::ResetTransform();
}

TEST(ViewExports, ScaleStaticCameraAndCpuSpeed) {
  const Settings saved = LiveSettings;
  JIX_SetScale(1.75);
  for (double s : LiveSettings.tableScale) EXPECT_EQ(s, 1.75);
  LiveSettings.staticCam[0] = 1, LiveSettings.staticCam[1] = 2, LiveSettings.staticCam[2] = 3;
  double cam[3] = {};
  EXPECT_EQ(JIX_GetStaticCam(cam), cam);
  EXPECT_EQ(cam[2], 3.0);
  EXPECT_EQ(JIX_GetStaticCam(nullptr), nullptr);
  int speed = 0;
  EXPECT_EQ(JIX_GetCpuSpeed(&speed), &speed);
  EXPECT_EQ(speed, 1234);
  LiveSettings = saved;
}

// A texture name beyond any GL name is refused, so the replacement table
// never grows to it; a real one is replaced and handed back.
TEST(TextureExports, ReplacementTableTakesOnlyPlausibleNames) {
  RE::TextureReplacementTable.clear();
  for (const int name : {0, -1, (1 << 20) + 1, 0x7FFFFFFF}) {
    EXPECT_EQ(JIX_ReplaceTexture(name, 5), 0) << name;
    EXPECT_TRUE(RE::TextureReplacementTable.empty()) << name;
  }
  EXPECT_EQ(JIX_ReplaceTexture(40, -2), 0) << "a negative replacement";
  EXPECT_TRUE(RE::TextureReplacementTable.empty());
  EXPECT_EQ(JIX_ReplaceTexture(40, 7), 0);
  EXPECT_EQ(JIX_ReplaceTexture(40, 9), 7);
  EXPECT_EQ(JIX_ReplaceTexture(40, 0), 9);
  EXPECT_EQ(JIX_GetTextureId(nullptr), 0u);
  RE::TextureReplacementTable.clear();
}

// While the selected tracker supplies the view, plug-ins draw at 1080 x 1080;
// otherwise at the host's screen size.
TEST(DrawExports, SizeIsThePluginViewsWhileATrackerSuppliesIt) {
  const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path() / "plugins";
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy_file(VIEW_TRACKER_PLUGIN, folder / "viewtracker.dll");
  const int savedMode = LiveSettings.trackingMode;
  const int32_t savedWidth = HostScreenWidth, savedHeight = HostScreenHeight;
  HostScreenWidth = 1280, HostScreenHeight = 720;
  plugins::ResetForTests();
  plugins::Load();
  ASSERT_EQ(plugins::Count(), 1);

  struct Case {
    int mode;
    int width, height;
  };
  for (const Case c : {Case{settings::kBuiltInTrackingModes, 1080, 1080}, Case{0, 1280, 720}}) {
    LiveSettings.trackingMode = c.mode;
    plugins::SyncActiveTracker();
    ++SwapBufferCount;  // the view's owner is settled once a frame
    EXPECT_EQ(JIX_GetWidth(), c.width) << c.mode;
    EXPECT_EQ(JIX_GetHeight(), c.height) << c.mode;
  }

  plugins::ResetForTests();
  LiveSettings.trackingMode = savedMode;
  HostScreenWidth = savedWidth, HostScreenHeight = savedHeight;
  fs::remove_all(folder);
}

}  // namespace
