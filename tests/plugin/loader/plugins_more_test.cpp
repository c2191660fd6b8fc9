// The plug-in loader and the exported menu interface in this process: real
// plug-ins loaded from a "plugins" folder beside this test program, whose
// JIX calls bind to the JIX code linked into the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "JIX.h"
#include "detours.h"
#include "entry/dllmain.h"
#include "core/interceptions.h"
#include "gl_fixture.h"
#include "hub/frame_hub.h"
#include "rejix/font.h"
#include "tracking/samples.h"
#include "tracking/stereo_calibration.h"
#include "files/fpt_file_reader/table_info.h"
#include "loader/highscore.h"
#include "loader/plugin_menus.h"
#include "loader/plugins.h"
#include "settings/settings.h"
#include "hud/menu.h"
#include "hud/navigation.h"
#include "settings/reality_settings.h"

namespace {

namespace fs = std::filesystem;

fs::path PluginFolder() { return fs::read_symlink("/proc/self/exe").parent_path() / "plugins"; }

// Texts of a page up to its closing item (whose text is null).
std::vector<std::string> Texts(hud::CMenuBase** page) {
  std::vector<std::string> out;
  for (int k = 0; page && page[k] && page[k]->GetText(); ++k) out.emplace_back(page[k]->GetText());
  return out;
}

int CountItems(hud::CMenuBase** page) {
  int k = 0;
  while (page && page[k]) ++k;
  return k;
}

class PluginLoader : public testing::Test {
 protected:
  void SetUp() override {
    plugins::ResetForTests();
    fs::remove_all(PluginFolder());
    fs::create_directories(PluginFolder());
    savedMode_ = LiveSettings.trackingMode;
    LiveSettings.trackingMode = 0;
    unsetenv("HIGHSCORE_PLUGIN_THROW");
    unsetenv("HIGHSCORE_CAMVIEW_THROW");
  }
  void TearDown() override {
    hud::currentPage = nullptr;
    hud::currentIndex = 0;
    hud::menuStack = nullptr;
    plugins::ResetForTests();
    highscore::KeyReleased = nullptr;
    highscore::DrawOverlay = nullptr;
    LiveSettings.trackingMode = savedMode_;
    fs::remove_all(PluginFolder());
    unsetenv("HIGHSCORE_PLUGIN_THROW");
    unsetenv("HIGHSCORE_CAMVIEW_THROW");
  }

  void Install(const char* from, const char* as) { fs::copy_file(from, PluginFolder() / as); }

  int savedMode_ = 0;
};

// ---- an empty or missing folder ----

TEST_F(PluginLoader, EmptyOrMissingFolderLeavesEverythingEmpty) {
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "no folder" : "empty folder");
    if (remove) fs::remove_all(PluginFolder());
    plugins::Load();
    EXPECT_EQ(plugins::Count(), 0);
    EXPECT_TRUE(plugins::LoadProblems().empty());
    EXPECT_EQ(plugins::BuiltInModes(), settings::kBuiltInTrackingModes);
    EXPECT_EQ(int(hud::rootPages.size()), settings::kBuiltInTrackingModes);
    for (int mode = 0; mode < settings::kBuiltInTrackingModes + 2; ++mode) {
      LiveSettings.trackingMode = mode;
      EXPECT_EQ(plugins::GetActiveTrackerIndex(), -1) << mode;
    }
    EXPECT_TRUE(plugins::SwapBuffers(nullptr));
    EXPECT_EQ(plugins::GetCOM("anything.dll"), nullptr);
    EXPECT_TRUE(PluginEnterHighScore(1));
    EXPECT_EQ(highscore::KeyPressed, nullptr);
    // The "Plugins" item offers nothing.
    auto* item = dynamic_cast<hud::CMenuSwitchSubmenu*>(plugins::PluginsMenuItem());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->maxIndex, -1);
    plugins::Unload();
  }
}

// ---- the high-score plug-in ----

int LocalKeyReleased(int key) { return key == 'Q' ? 0 : key; }
void LocalDrawOverlay() {}

TEST_F(PluginLoader, HighScorePluginBindsWhatItExportsAndKeepsTheRest) {
  // Bindings from before: those the plug-in lacks stay.
  highscore::KeyReleased = &LocalKeyReleased;
  highscore::DrawOverlay = &LocalDrawOverlay;
  // No high-score plug-in yet: binding finds nothing.
  JIX_HighScoreBind(0x4853);
  EXPECT_EQ(highscore::KeyPressed, nullptr);

  Install(HIGHSCORE_PLUGIN, "hiscore.dll");
  plugins::Load();
  ASSERT_EQ(plugins::Count(), 1) << (plugins::LoadProblems().empty() ? "" : plugins::LoadProblems()[0]);
  EXPECT_EQ(plugins::IdAt(0), 0x4853);
  HMODULE module = GetModuleHandleA((PluginFolder() / "hiscore.dll").c_str());
  ASSERT_NE(module, nullptr);
  auto entry = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };

  struct Binding {
    const char* name;
    void* bound;
    void* expected;
  };
  const Binding table[] = {
      {"JIX_IsHighScoreEnabled", reinterpret_cast<void*>(highscore::IsEnabled), entry("JIX_IsHighScoreEnabled")},
      {"JIX_DrawPause", reinterpret_cast<void*>(highscore::DrawPause), entry("JIX_DrawPause")},
      {"JIX_KeyPressed", reinterpret_cast<void*>(highscore::KeyPressed), entry("JIX_KeyPressed")},
      {"JIX_EnterHighScore", reinterpret_cast<void*>(highscore::EnterHighScore), entry("JIX_EnterHighScore")},
      // Not exported: the earlier binding stays, or nothing.
      {"JIX_KeyReleased", reinterpret_cast<void*>(highscore::KeyReleased), reinterpret_cast<void*>(&LocalKeyReleased)},
      {"JIX_DrawOverlay", reinterpret_cast<void*>(highscore::DrawOverlay), reinterpret_cast<void*>(&LocalDrawOverlay)},
      {"JIX_DrawEnterInitials", reinterpret_cast<void*>(highscore::DrawEnterInitials), nullptr},
  };
  for (const Binding& b : table) EXPECT_EQ(b.bound, b.expected) << b.name;
  EXPECT_NE(entry("JIX_KeyPressed"), nullptr);

  // The bound functions work through JIX's pointers.
  EXPECT_EQ(highscore::KeyPressed('Z'), 0);
  EXPECT_NE(highscore::KeyPressed('A'), 0);
  EXPECT_EQ(highscore::IsEnabled(), 1);
  highscore::DrawPause();
  auto pauses = reinterpret_cast<int (*)()>(entry("HighScorePauses"));
  ASSERT_NE(pauses, nullptr);
  EXPECT_EQ(pauses(), 1);
  // The plug-in takes over player 2's entry; player 1's runs in the host too.
  EXPECT_FALSE(PluginEnterHighScore(2));
  EXPECT_TRUE(PluginEnterHighScore(1));

  // Another id binds nothing, even with the plug-in loaded.
  highscore::KeyPressed = nullptr;
  JIX_HighScoreBind(20000);
  EXPECT_EQ(highscore::KeyPressed, nullptr);
  JIX_HighScoreBind(0x4853);
  EXPECT_EQ(reinterpret_cast<void*>(highscore::KeyPressed), entry("JIX_KeyPressed"));

  // Unloading drops what led into the library, and only that.
  plugins::Unload();
  EXPECT_EQ(highscore::KeyPressed, nullptr);
  EXPECT_EQ(highscore::IsEnabled, nullptr);
  EXPECT_EQ(highscore::DrawPause, nullptr);
  EXPECT_EQ(highscore::EnterHighScore, nullptr);
  EXPECT_EQ(highscore::KeyReleased, &LocalKeyReleased);
  EXPECT_TRUE(PluginEnterHighScore(2));
}

TEST_F(PluginLoader, HighScorePluginThatFailsAfterBindingLeavesNoBinding) {
  setenv("HIGHSCORE_PLUGIN_THROW", "1", 1);
  Install(HIGHSCORE_PLUGIN, "hiscore.dll");
  plugins::Load();
  EXPECT_EQ(plugins::Count(), 0);
  ASSERT_EQ(plugins::LoadProblems().size(), 1u);
  EXPECT_NE(plugins::LoadProblems()[0].find("hiscore.dll"), std::string::npos);
  EXPECT_EQ(highscore::KeyPressed, nullptr);
  EXPECT_EQ(highscore::EnterHighScore, nullptr);
  EXPECT_EQ(highscore::IsEnabled, nullptr);
  EXPECT_TRUE(PluginEnterHighScore(2));
}

// A plug-in callback that throws inside an export stops in the export:
// JIX_menu_create returns to the plug-in's JIX_load, which goes on to bind
// its high-score set, and the log says what was thrown.
TEST_F(PluginLoader, CallbackThrowingInsideAnExportReturnsToThePlugin) {
  const fs::path log = fs::read_symlink("/proc/self/exe").parent_path() / "JIX_debug.log";
  fs::remove(log);
  setenv("HIGHSCORE_CAMVIEW_THROW", "1", 1);
  Install(HIGHSCORE_PLUGIN, "hiscore.dll");
  plugins::Load();
  EXPECT_EQ(plugins::Count(), 1);
  EXPECT_TRUE(plugins::LoadProblems().empty());
  EXPECT_NE(highscore::KeyPressed, nullptr);
  EXPECT_NE(plugins::GetMenu(0x4853), nullptr);
  std::ifstream in(log, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("JIX_menu_create: no view kind; the call did nothing"), std::string::npos) << text;
}

// ---- menus: submenus, view modes, the cursor ----

TEST_F(PluginLoader, SubmenuHandlesCountDownAndAddToTheirOwnList) {
  plugins::Load();
  EXPECT_EQ(JIX_create_submenu(), -1);
  EXPECT_EQ(JIX_create_submenu(), -2);
  JIX_menu_add_info(-2, "second");
  JIX_menu_add_info(-1, "first");
  JIX_menu_add_info(-2, "second again");
  // Handle 0 is a plug-in id (a tracker may take 0), never the first submenu;
  // unknown handles add nothing.
  for (int unknown : {0, -3, -1000, 12345}) JIX_menu_add_info(unknown, "lost");
  EXPECT_EQ(Texts(plugins::SubmenuPage(-1)), (std::vector<std::string>{"first"}));
  EXPECT_EQ(Texts(plugins::SubmenuPage(-2)), (std::vector<std::string>{"second", "second again"}));
  // Each list ends with its closing item.
  EXPECT_EQ(CountItems(plugins::SubmenuPage(-2)), 3);
  EXPECT_EQ(plugins::SubmenuPage(-3), nullptr);
  EXPECT_EQ(plugins::SubmenuPage(0), nullptr);

  // A link made before the submenu got its items opens all of them.
  JIX_menu_add_submenu(-1, "to second", -2, "help");
  JIX_menu_add_info(-2, "added after the link");
  auto* link = dynamic_cast<hud::CMenuSubMenu*>(plugins::SubmenuPage(-1)[1]);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->childPage, plugins::SubmenuPage(-2));
  EXPECT_EQ(Texts(link->childPage), (std::vector<std::string>{"second", "second again", "added after the link"}));
}

TEST_F(PluginLoader, SubmenuCamInfoSetsTheFirstItemsViewMode) {
  plugins::Load();
  struct Case {
    int type;
    int mode;
  };
  const Case cases[] = {{1, 4}, {2, 2}, {7, 3}, {0, 3}, {-1, 3}, {3, 3}};
  const int sub = JIX_create_submenu();
  JIX_menu_add_info(sub, "line");
  for (const Case& c : cases) {
    JIX_set_submenu_cam_info(sub, c.type);
    EXPECT_EQ(plugins::SubmenuPage(sub)[0]->viewMode, c.mode) << "type " << c.type;
  }
  // Set before the first item: the item takes it when added.
  const int empty = JIX_create_submenu();
  JIX_set_submenu_cam_info(empty, 1);
  JIX_menu_add_info(empty, "later");
  EXPECT_EQ(plugins::SubmenuPage(empty)[0]->viewMode, 4);
  // Plug-in ids and unknown handles are left alone.
  JIX_set_submenu_cam_info(5, 1);
  JIX_set_submenu_cam_info(-50, 1);
  EXPECT_EQ(plugins::SubmenuPage(sub)[0]->viewMode, 3);
}

TEST_F(PluginLoader, MenuPositionNamesThePluginOrSubmenuUnderTheCursor) {
  Install(HIGHSCORE_PLUGIN, "hiscore.dll");
  plugins::Load();
  ASSERT_EQ(plugins::Count(), 1);
  JIX_menu_add_info(0x4853, "score line");
  const int first = JIX_create_submenu();
  const int second = JIX_create_submenu();
  JIX_menu_add_info(second, "a");
  JIX_menu_add_info(second, "b");
  ASSERT_EQ(first, -1);

  struct Case {
    const char* name;
    hud::CMenuBase** page;
    int index;
    int menu, item;
  };
  const Case cases[] = {
      {"plug-in list", plugins::GetMenu(0x4853), 1, 0x4853, 1},
      {"first submenu", plugins::SubmenuPage(first), 0, -1, 0},
      {"second submenu", plugins::SubmenuPage(second), 1, -2, 1},
      {"a mode page", hud::rootPages[0], 0, -1, -1},
      {"no page", nullptr, 3, -1, -1},
  };
  for (const Case& c : cases) {
    hud::currentPage = c.page;
    hud::currentIndex = c.index;
    int menu = 77, item = 77;
    JIX_get_menu_position(&menu, &item);
    EXPECT_EQ(menu, c.menu) << c.name;
    EXPECT_EQ(item, c.item) << c.name;
    // Either output may be left out.
    JIX_get_menu_position(nullptr, &item);
    JIX_get_menu_position(&menu, nullptr);
    EXPECT_EQ(menu, c.menu) << c.name;
  }
  // A list that grew still answers: the HUD follows it to its new storage.
  hud::currentPage = plugins::SubmenuPage(second);
  hud::currentIndex = 2;
  JIX_menu_add_info(second, "c");
  int menu = 0, item = 0;
  JIX_get_menu_position(&menu, &item);
  EXPECT_EQ(menu, -2);
  EXPECT_EQ(item, 2);
}

// ---- copied texts ----

TEST_F(PluginLoader, CopiedTextsBeyondTheFirstThousandStayPut) {
  plugins::Load();
  const int sub = JIX_create_submenu();
  constexpr int kLines = 1500;
  char buffer[32];
  for (int k = 0; k < kLines; ++k) {
    std::snprintf(buffer, sizeof buffer, "line %d", k);
    JIX_menu_add_info(sub, buffer);
    // The plug-in reuses its buffer: JIX kept its own copy.
    std::snprintf(buffer, sizeof buffer, "overwritten");
  }
  hud::CMenuBase** page = plugins::SubmenuPage(sub);
  ASSERT_EQ(CountItems(page), kLines + 1);
  const char* firstText = page[0]->GetText();
  for (int k = 0; k < kLines; ++k) {
    std::snprintf(buffer, sizeof buffer, "line %d", k);
    ASSERT_STREQ(page[k]->GetText(), buffer) << k;
  }
  // More texts still leave the earlier ones where they were.
  for (int k = 0; k < 600; ++k) plugins::CopyText("more");
  EXPECT_EQ(plugins::SubmenuPage(sub)[0]->GetText(), firstText);
  EXPECT_STREQ(firstText, "line 0");
  EXPECT_EQ(plugins::CopyText(nullptr), nullptr);
}

// ---- JIX values handed out as indexes ----

TEST_F(PluginLoader, AdditionalDataIndexesLeadToJixValues) {
  int index[10];
  JIX_menu_additional_data(&index[0], &index[1], &index[2], &index[3], &index[4], &index[5], &index[6], &index[7],
                           &index[8], &index[9]);
  const void* const expected[10] = {&LiveReality.screenDiagonalIn, &LiveReality.displayUnits,
                                    &LiveReality.latencyMs,         &LiveReality.latencyMinDist,
                                    &LiveSettings.tableTranslate[1], &LiveSettings.tableTranslate[2],
                                    &LiveSettings.tableAngle,        &TableInfo::Slope,
                                    &LiveReality.latencyMs,          &LiveReality.latencyMinDist};
  for (int k = 0; k < 10; ++k) {
    EXPECT_GT(index[k], 0) << k;
    EXPECT_EQ(JIX_menu_data_pointer(index[k]), expected[k]) << k;
  }
  // The same value has one index.
  EXPECT_EQ(index[2], index[8]);
  EXPECT_EQ(index[3], index[9]);

  int x = 0, y = 0, z = 0;
  JIX_menu_additional_data2(&x, &y, &z);
  EXPECT_EQ(JIX_menu_data_pointer(x), &LiveSettings.staticCam[0]);
  EXPECT_EQ(JIX_menu_data_pointer(y), &LiveSettings.staticCam[1]);
  EXPECT_EQ(JIX_menu_data_pointer(z), &LiveSettings.staticCam[2]);

  // Asking again hands out the same indexes; null outputs are skipped.
  int again = 0;
  JIX_menu_additional_data(nullptr, nullptr, &again, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr);
  EXPECT_EQ(again, index[2]);

  // A plug-in writes through the address it got back.
  const double saved = LiveReality.latencyMs;
  *static_cast<double*>(JIX_menu_data_pointer(index[2])) = 12.5;
  EXPECT_EQ(LiveReality.latencyMs, 12.5);
  LiveReality.latencyMs = saved;

  // Anything else is no address.
  int largest = 0;
  for (int v : index) largest = std::max(largest, v);
  for (int v : {x, y, z}) largest = std::max(largest, v);
  for (int bad : {0, -1, largest + 1, 1 << 30}) EXPECT_EQ(JIX_menu_data_pointer(bad), nullptr) << bad;
}

// ---- a tracker plug-in in the game's frames ----

// Real presentations, counted below JIX's use of SwapBuffers.
int g_realSwaps = 0;
decltype(&SwapBuffers) Below_SwapBuffers = SwapBuffers;
BOOL WINAPI CountingSwapBuffers(HDC dc) {
  ++g_realSwaps;
  return Below_SwapBuffers(dc);
}

// The presenting tracker loaded and chosen; a game window whose game has
// started (the tracker then runs).
class TrackerInGame : public PluginLoader {
 protected:
  void SetUp() override {
    PluginLoader::SetUp();
    unsetenv("TRACKER_PRESENTS");
    unsetenv("TRACKER_STOP_THROWS");
    hub::ResetHubState();
    NewtonFrameCount = 0;  // limiter off
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    ASSERT_EQ(DetourAttach(reinterpret_cast<void**>(&Below_SwapBuffers),
                           reinterpret_cast<void*>(&CountingSwapBuffers)),
              NO_ERROR);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
    Install(PRESENTING_PLUGIN, "presenter.dll");
    plugins::Load();
    ASSERT_EQ(plugins::Count(), 1) << (plugins::LoadProblems().empty() ? "" : plugins::LoadProblems()[0]);
    LiveSettings.trackingMode = settings::kBuiltInTrackingModes;  // the first tracker's page
  }
  void TearDown() override {
    if (rc) {
      unsetenv("TRACKER_STOP_THROWS");
      Routed_wglMakeCurrent(window.dc(), nullptr);
      Routed_wglDeleteContext(rc);
    }
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    ASSERT_EQ(DetourDetach(reinterpret_cast<void**>(&Below_SwapBuffers),
                           reinterpret_cast<void*>(&CountingSwapBuffers)),
              NO_ERROR);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
    hub::ResetHubState();
    unsetenv("TRACKER_PRESENTS");
    unsetenv("TRACKER_STOP_THROWS");
    PluginLoader::TearDown();
  }

  void StartGame() {
    const PIXELFORMATDESCRIPTOR pfd = gltest::HostDescriptor();
    const int format = ChoosePixelFormat(window.dc(), &pfd);
    ASSERT_GT(format, 0);
    ASSERT_TRUE(SetPixelFormat(window.dc(), format, &pfd));
    rc = Routed_wglCreateContext(window.dc());
    ASSERT_NE(rc, nullptr);
    for (int i = 0; i < 5; ++i) Frame();
    ASSERT_TRUE(hub::GameRendering);
    ASSERT_EQ(plugins::RunningTracker, 0) << "the game's start runs the chosen tracker";
    // The first game frame settles the settings slot, which brings the
    // slot's own tracking mode: choose the tracker again.
    Frame();
    LiveSettings.trackingMode = settings::kBuiltInTrackingModes;
    plugins::SyncActiveTracker();
    ASSERT_EQ(plugins::GetActiveTrackerIndex(), 0);
  }
  // One host frame with 3D; what the host is told.
  BOOL Frame() {
    Routed_wglMakeCurrent(window.dc(), rc);
    const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glMatrixMode(GL_MODELVIEW);
    Routed_glMultMatrixf(identity);
    return Routed_SwapBuffers(window.dc());
  }
  // A counter the plug-in keeps.
  int Counter(const char* name) {
    HMODULE module = GetModuleHandleA((PluginFolder() / "presenter.dll").c_str());
    auto read = module ? reinterpret_cast<int (*)()>(GetProcAddress(module, name)) : nullptr;
    EXPECT_NE(read, nullptr) << name;
    return read ? read() : -1;
  }
  bool Reported(const std::string& what) const {
    for (const std::string& p : plugins::LoadProblems())
      if (p.find(what) != std::string::npos) return true;
    return false;
  }

  gltest::TestWindow window{64, 48, "game"};
  HGLRC rc = nullptr;
};

TEST_F(TrackerInGame, ATrackerThatPresentsTheFrameItselfTakesJixsOwnSwapAway) {
  StartGame();
  // Either way the frame reaches the screen exactly once: by the tracker's
  // own swap, or else by JIX's.
  for (const bool presents : {false, true, false}) {
    SCOPED_TRACE(presents ? "presenting" : "not presenting");
    if (presents)
      setenv("TRACKER_PRESENTS", "1", 1);
    else
      unsetenv("TRACKER_PRESENTS");
    const int swaps = g_realSwaps, presented = Counter("PresentingTrackerPresented");
    EXPECT_EQ(Frame(), TRUE);
    EXPECT_EQ(Counter("PresentingTrackerPresented") - presented, presents ? 1 : 0);
    EXPECT_EQ(g_realSwaps - swaps, 1);
  }
}

// A tracker whose stop throws: the game's end and the library's unload stop
// it through the same guard as every other plug-in call.
TEST_F(TrackerInGame, TheTrackersStopIsGuardedAtGameEnd) {
  StartGame();
  setenv("TRACKER_STOP_THROWS", "1", 1);
  const int stops = Counter("PresentingTrackerStops");
  EXPECT_NO_THROW(Routed_wglMakeCurrent(window.dc(), nullptr));
  EXPECT_EQ(Counter("PresentingTrackerStops"), stops + 1);
  EXPECT_EQ(plugins::RunningTracker, -1);
  EXPECT_TRUE(Reported("presenter.dll: JIX_PluginStop threw: the tracker cannot stop"));
}

TEST_F(TrackerInGame, TheTrackersStopIsGuardedAtUnload) {
  plugins::SyncActiveTracker();
  ASSERT_EQ(plugins::RunningTracker, 0);
  ASSERT_EQ(Counter("PresentingTrackerStarts"), 1);
  setenv("TRACKER_STOP_THROWS", "1", 1);
  EXPECT_NO_THROW(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr));
  EXPECT_TRUE(Reported("presenter.dll: JIX_PluginStop threw: the tracker cannot stop"));
  EXPECT_EQ(plugins::RunningTracker, -1);
  EXPECT_EQ(plugins::Count(), 0) << "unloaded after the stop";
}

// ---- exports: camera dots and the ticker ----

// Camera dots from any plug-in end in a sample of the transformed raw point.
// The triangulation that turns dots into a head is not there yet, so the
// point is the last raw one; the eye axis follows a recent two-eye result
// only while a stereo mode is set.
TEST_F(PluginLoader, CameraDotsPushTheTriangulatedHead) {
  ASSERT_FALSE(StereoCalibration::IsTransformValid());
  const int32_t savedStereo = LiveReality.stereoMode;
  const double dots[8] = {100, 200, 300, 400, -1, -1, 0, 0};
  struct Case {
    const char* what;
    int countA, countB;
    bool recentTwoEyes;
    int stereo;
    bool stampsPush;
  };
  const Case cases[] = {
      {"dots in both cameras", 2, 1, false, 0, true},
      {"no dots: the push time stays", 0, 0, false, 0, false},
      {"counts beyond a block are bounded", 1000, -5, false, 0, true},
      {"two eyes recent, stereo off", 2, 2, true, 0, true},
      {"two eyes recent, stereo on", 2, 2, true, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tracking::ResetSampleRing();
    LiveReality.stereoMode = c.stereo;
    tracking::LastPushMs.store(-1000.0);
    tracking::TwoEyesPushMs.store(c.recentTwoEyes ? tracking::GetTimeMs() : -5000.0);
    const double before = tracking::GetTimeMs();
    JIX_push_raw_cam(dots, c.countA, dots, c.countB);
    ASSERT_EQ(tracking::Ring.count, 1);
    const tracking::TrackerSample s = tracking::Ring.At(0);
    EXPECT_GE(s.sampleMs, before);
    // Without a calibration the transform gives the origin.
    EXPECT_EQ((PlayerPosition{s.x, s.y, s.z}), (PlayerPosition{0, 0, 0}));
    if (c.stampsPush)
      EXPECT_GE(tracking::LastPushMs.load(), before);
    else
      EXPECT_EQ(tracking::LastPushMs.load(), -1000.0);
    // Both eyes transform to the origin too: their axis is (0, 0, 0).
    const bool eyes = c.recentTwoEyes && c.stereo != 0;
    const PlayerPosition axis = eyes ? PlayerPosition{0, 0, 0} : PlayerPosition{1, 0, 0};
    EXPECT_EQ((PlayerPosition{s.axisX, s.axisY, s.axisZ}), axis);
  }
  // A null block counts as no dots.
  tracking::LastPushMs.store(-1000.0);
  JIX_push_raw_cam(nullptr, 4, nullptr, 4);
  EXPECT_EQ(tracking::LastPushMs.load(), -1000.0);
  LiveReality.stereoMode = savedStereo;
  tracking::ResetSampleRing();
}

// The ticker prints copies of the text across its window, only with a
// plug-in font (the default font becomes it once a plug-in styles it).
TEST_F(PluginLoader, PrintScrollFillsItsWindowWithTheTextOnlyWithAPluginFont) {
  plugins::GameStop();  // no plug-in font
  ReJIX::RE::IFont* font = ReJIX::RE::GetDefaultFont();
  ASSERT_NE(font, nullptr);
  font->ClearQueue();
  JIX_PrintScroll("tick", 0, 400);
  EXPECT_EQ(font->QueuedGlyphs(), 0u);

  JIX_SetCursor(10, 20);
  const float em = font->style.size;
  const float period = JIX_CalcWidth("tick", 0) + em;
  ASSERT_GT(period, em);
  struct Window {
    int offset, width;
    std::size_t copies;
  };
  // Copies start at cursor - (offset mod period), one period apart, while
  // they start inside the window.
  const int half = int(period / 2), wide = int(2.5f * period), some = int(1.2f * period);
  // An offset past a whole period wraps round to the same copies.
  for (const Window w : {Window{0, half, 1}, Window{0, wide, 3}, Window{half, wide, 3},
                         Window{half + int(period), wide, 3}, Window{0, some, 2},
                         Window{int(0.9f * period), some, 3}, Window{0, 0, 0}, Window{0, -50, 0}}) {
    font->ClearQueue();
    JIX_Print("tick", 0);
    const std::size_t one = font->QueuedGlyphs();
    ASSERT_GT(one, 0u);
    font->ClearQueue();
    JIX_SetCursor(10, 20);
    JIX_PrintScroll("tick", w.offset, w.width);
    EXPECT_EQ(font->QueuedGlyphs(), w.copies * one) << w.offset << " " << w.width;
    EXPECT_EQ(font->CursorX(), 10.0f) << "the ticker leaves the cursor";
  }
  JIX_PrintScroll(nullptr, 0, 100);  // no text: nothing
  font->ClearQueue();
  plugins::GameStop();
}

}  // namespace
