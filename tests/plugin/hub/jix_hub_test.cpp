// The frame hub in this process: the limiter's armed periods on a fake clock,
// the window list, and the swap paths over real windows and contexts (Mesa),
// with the hub's steps recorded and the real swaps counted below JIX.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "detours.h"
#include "settings/arcade_mode.h"
#include "gl_fixture.h"
#include "hud/keys.h"
#include "hud/messages.h"
#include "jix_folder.h"
#include "core/config_path.h"
#include "core/debug_log.h"
#include "entry/dllmain.h"
#include "loader/plugins.h"
#include "hub/frame_hub.h"
#include "hub/hub_steps.h"
#include "core/interceptions.h"
#include "settings/settings.h"
#include "settings/host_player_settings.h"
#include "files/fpt_file_reader/table_info.h"
#include "loader/view_glue.h"
#include "tracking/player.h"
#include "settings/reality_settings.h"
#include "tracking/samples.h"
#include "tracking/stereo_calibration.h"
#include "tracking/view.h"
#include "tracking/wiimote_cams.h"
#include "rejix/engine.h"
#include "rejix/tools.h"
#include "core/shader_loader.h"
#include "win/kernel.h"
#include "wiimote.h"
#include "windows.h"

#include <opencv2/imgcodecs.hpp>
#include <unistd.h>

namespace {

// ---- frame limiter ----------------------------------------------------------

struct LimiterCase {
  const char* name;
  int mode;
  float physicsFps;
  // One character per swap: 's' a physics step happened before it, '-' none.
  const char* steps;
  // The rate armed on each swap after the first (which only starts the
  // limiter); 0 = nothing armed (no timer).
  std::vector<int64_t> armed;
};

class LimiterClock : public testing::Test {
 protected:
  void SetUp() override {
    win::SetClock(&clock);
    hub::ResetHubState();
  }
  void TearDown() override {
    hub::ResetHubState();
    win::SetClock(nullptr);
    SettingsFrameLimiter = 0;
    PhysicsFps = 0;
    NewtonFrameCount = 0;
  }
  win::FakeClock clock;
};
class FrameLimiter : public LimiterClock, public testing::WithParamInterface<LimiterCase> {};
class LimiterReset : public LimiterClock {};

TEST_P(FrameLimiter, ArmsOnePeriodOfTheTargetRate) {
  const LimiterCase& c = GetParam();
  SettingsFrameLimiter = c.mode;
  PhysicsFps = c.physicsFps;
  NewtonFrameCount = 10;
  const std::string steps = c.steps;
  ASSERT_EQ(steps.size(), c.armed.size() + 1);
  std::vector<int64_t> armed;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] == 's') ++NewtonFrameCount;
    // Past any period armed so far: the wait returns at once.
    clock.AdvanceMilliseconds(1000);
    hub::LimitFrameRate();
    if (i == 0) {
      EXPECT_TRUE(hub::Limiter.running);
      EXPECT_EQ(hub::Limiter.timer, nullptr);
      continue;
    }
    LONGLONG due = 0;
    if (!hub::Limiter.timer || !win::GetTimerDueTime(hub::Limiter.timer, &due)) {
      armed.push_back(0);
      continue;
    }
    ASSERT_LT(due, 0) << "a relative due time";
    armed.push_back(10000000LL / -due);
    // The armed due time is exactly one period of the rate.
    EXPECT_EQ(due, -10000000LL / armed.back());
  }
  EXPECT_EQ(armed, c.armed) << c.name;
}

// 10,000,000 / rate, inverted again, gives the rate back for every rate here.
INSTANTIATE_TEST_SUITE_P(
    Modes, FrameLimiter,
    testing::Values(
        LimiterCase{"144 fps mode", 1, 240, "ssss", {146, 146, 146}},
        LimiterCase{"144 fps mode, physics stopped", 1, 240, "s---", {146, 146, 146}},
        LimiterCase{"auto, steady physics", 0, 240, "ssss", {215, 215, 215}},
        LimiterCase{"auto, physics stops: offset steps down to 100", 0, 240, "s-------",
                    {190, 165, 140, 115, 100, 100, 100}},
        LimiterCase{"auto, offset never shrinks when steps resume", 0, 240, "s--sss", {190, 165, 165, 165, 165}},
        LimiterCase{"auto, physics 120 floors at 100 once stopped", 0, 120, "ss--", {95, 100, 100}},
        LimiterCase{"auto, physics 25.5 is no rate", 0, 25.5f, "ssss", {0, 0, 0}},
        LimiterCase{"auto, physics 25.5 stopped floors at 100", 0, 25.5f, "ss--", {0, 100, 100}},
        LimiterCase{"auto, physics 0 is no rate", 0, 0, "ssss", {0, 0, 0}},
        LimiterCase{"auto, physics 0 stopped floors at 100", 0, 0, "s--", {100, 100}},
        LimiterCase{"auto, physics not a number", 0, __builtin_nanf(""), "sss", {0, 0}},
        LimiterCase{"unknown mode counts as auto", 7, 240, "sss", {215, 215}}),
    [](const testing::TestParamInfo<LimiterCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(LimiterReset, OffOrTooFewPhysicsStepsNeverWaitAndReset) {
  struct Off {
    int mode;
    int count;
  };
  for (const Off off : {Off{2, 100}, Off{0, 2}, Off{1, 0}}) {
    SCOPED_TRACE(off.mode);
    hub::ResetHubState();
    PhysicsFps = 240;
    SettingsFrameLimiter = 0;
    NewtonFrameCount = 10;
    for (int i = 0; i < 4; ++i) {  // running, timer armed, offset grown
      clock.AdvanceMilliseconds(1000);
      hub::LimitFrameRate();
    }
    ASSERT_NE(hub::Limiter.timer, nullptr);
    ASSERT_NE(hub::Limiter.offset, 25);
    SettingsFrameLimiter = off.mode;
    NewtonFrameCount = off.count;
    for (int i = 0; i < 3; ++i) hub::LimitFrameRate();
    EXPECT_FALSE(hub::Limiter.running);
    EXPECT_EQ(hub::Limiter.offset, 25);
    EXPECT_EQ(hub::Limiter.lastSeenCount, -1);
    // Started again: the old timer is closed at once, a new one made later.
    SettingsFrameLimiter = 0;
    NewtonFrameCount = 20;
    hub::LimitFrameRate();
    EXPECT_TRUE(hub::Limiter.running);
    EXPECT_EQ(hub::Limiter.timer, nullptr);
  }
}

TEST(FrameLimiterRate, IsNeverZeroOrNegativeWhenArmed) {
  struct Rate {
    int mode;
    float fps;
    int offset;
    int64_t rate;
  };
  for (const Rate r : {Rate{1, 0, 25, 146}, Rate{0, 240, 25, 215}, Rate{0, 25.99f, 25, 0}, Rate{0, 25, 25, 0},
                       Rate{0, 0, 25, 0}, Rate{0, 10, 25, 0}, Rate{0, 0, -100, 100}, Rate{0, 1e30f, 25, 10000000}})
    EXPECT_EQ(hub::LimiterRate(r.mode, r.fps, r.offset), r.rate) << r.fps << " - " << r.offset;
}

// ---- window list ------------------------------------------------------------

HDC Dc(int i) { return reinterpret_cast<HDC>(uintptr_t(0x1000 + i)); }
HGLRC Rc(int i) { return reinterpret_cast<HGLRC>(uintptr_t(0x2000 + i)); }

TEST(HostWindowList, KindsFollowTheListedOrder) {
  hub::ResetHubState();
  hub::AddWindow(Dc(0), Rc(0));
  hub::CompactWindowList();
  EXPECT_EQ(hub::WindowKind(Dc(0)), hub::kGameWindow);  // alone: the game window
  hub::ResetHubState();
  hub::AddWindow(Dc(0), Rc(0));
  hub::AddWindow(Dc(1), Rc(1));
  EXPECT_EQ(hub::WindowKind(Dc(0)), hub::kUnlisted) << "listed only by a compaction";
  hub::CompactWindowList();
  EXPECT_EQ(hub::WindowKind(Dc(0)), hub::kGameWindow);
  EXPECT_EQ(hub::WindowKind(Dc(1)), hub::kSecondWindow);
  EXPECT_EQ(hub::WindowKind(Dc(2)), hub::kUnlisted);
  EXPECT_EQ(hub::WindowKind(nullptr), hub::kUnlisted);
}

TEST(HostWindowList, AnEleventhContextIsNeverListed) {
  hub::ResetHubState();
  for (int i = 0; i < 11; ++i) hub::AddWindow(Dc(i), Rc(i));
  EXPECT_EQ(hub::Windows.pending, 10);
  hub::CompactWindowList();
  EXPECT_EQ(hub::Windows.listed, 10);
  EXPECT_EQ(hub::WindowKind(Dc(10)), hub::kUnlisted);
  EXPECT_EQ(hub::WindowKind(Dc(9)), hub::kSecondWindow);
}

TEST(HostWindowList, DeletingAContextRemovesOnlyItsPair) {
  hub::ResetHubState();
  for (int i = 0; i < 3; ++i) hub::AddWindow(Dc(i), Rc(i));
  hub::RemoveContext(Rc(1));
  EXPECT_EQ(hub::Windows.pending, 3);
  hub::RemoveContext(Rc(2));  // the last pending slot: the count shrinks
  EXPECT_EQ(hub::Windows.pending, 2);
  hub::AddWindow(Dc(3), Rc(3));
  hub::CompactWindowList();
  EXPECT_EQ(hub::Windows.listed, 2);
  EXPECT_EQ(hub::WindowKind(Dc(0)), hub::kGameWindow);
  EXPECT_EQ(hub::WindowKind(Dc(1)), hub::kUnlisted);
  EXPECT_EQ(hub::WindowKind(Dc(3)), hub::kSecondWindow);
}

// ---- the swap paths over real contexts ---------------------------------------

std::vector<std::string> g_steps;
void Record(const char* step) { g_steps.push_back(step); }

// Real presentations, counted under JIX's use of SwapBuffers. While
// g_shownDc is set, the pictures presented in that window are kept (64 x 48,
// BGR, rows bottom-up).
int g_presented = 0;
HDC g_shownDc = nullptr;
std::vector<std::vector<uint8_t>> g_shown;
decltype(&SwapBuffers) Below_SwapBuffers = SwapBuffers;
BOOL WINAPI Counting_SwapBuffers(HDC dc) {
  ++g_presented;
  if (dc && dc == g_shownDc) {
    std::vector<uint8_t> picture(64 * 48 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 64, 48, GL_BGR, GL_UNSIGNED_BYTE, picture.data());
    g_shown.push_back(std::move(picture));
  }
  return Below_SwapBuffers(dc);
}

struct HostGl {
  explicit HostGl(const char* title) : window(64, 48, title) {}
  gltest::TestWindow window;
  HGLRC rc = nullptr;
};

class FrameHub : public testing::Test {
 protected:
  void SetUp() override {
    hub::ResetHubState();
    NewtonFrameCount = 0;  // limiter off
    g_steps.clear();
    g_presented = 0;
    hub::SetStepRecorder(Record);
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    ASSERT_EQ(DetourAttach(reinterpret_cast<void**>(&Below_SwapBuffers),
                           reinterpret_cast<void*>(&Counting_SwapBuffers)),
              NO_ERROR);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  }
  void TearDown() override {
    hub::SetStepRecorder(nullptr);
    for (HostGl* gl : {&game, &backglass})
      if (gl->rc) {
        Routed_wglMakeCurrent(gl->window.dc(), nullptr);
        Routed_wglDeleteContext(gl->rc);
      }
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    ASSERT_EQ(DetourDetach(reinterpret_cast<void**>(&Below_SwapBuffers),
                           reinterpret_cast<void*>(&Counting_SwapBuffers)),
              NO_ERROR);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
    hub::ResetHubState();
  }

  // The host's order: pixel format, context; made current afterwards.
  void Create(HostGl& gl) {
    const PIXELFORMATDESCRIPTOR pfd = gltest::HostDescriptor();
    const int format = Routed_ChoosePixelFormat(gl.window.dc(), &pfd);
    ASSERT_GT(format, 0);
    ASSERT_TRUE(Routed_SetPixelFormat(gl.window.dc(), format, &pfd));
    gl.rc = Routed_wglCreateContext(gl.window.dc());
    ASSERT_NE(gl.rc, nullptr);
  }
  // One host frame: optionally 3D, then the swap; returns what the host sees.
  BOOL Frame(bool draw3d) {
    Routed_wglMakeCurrent(game.window.dc(), game.rc);
    Routed_glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (draw3d) {
      const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      glMatrixMode(GL_MODELVIEW);
      Routed_glMultMatrixf(identity);
    }
    return Routed_SwapBuffers(game.window.dc());
  }
  int Count(const std::string& step) const { return int(std::count(g_steps.begin(), g_steps.end(), step)); }
  // The steps recorded from the n-th "swap" (1-based) up to the next.
  std::vector<std::string> SwapSteps(int n) const {
    std::vector<std::string> out;
    int seen = 0;
    for (const std::string& s : g_steps) {
      if (s == "swap") ++seen;
      if (seen == n) out.push_back(s);
      if (seen > n) break;
    }
    return out;
  }

  HostGl game{"game"};
  HostGl backglass{"backglass"};
};

TEST_F(FrameHub, ChoosingAPixelFormatRunsTheStartUpLoadsEveryTime) {
  const PIXELFORMATDESCRIPTOR pfd = gltest::HostDescriptor();
  EXPECT_GT(Routed_ChoosePixelFormat(game.window.dc(), &pfd), 0);
  EXPECT_GT(Routed_ChoosePixelFormat(game.window.dc(), &pfd), 0);
  const std::vector<std::string> once = {"JIX::Start",
                                         "WiiMoteCams::Arm()",
                                         "ReadGamePlayerRegistry()",
                                         "LoadConfigFiles()",
                                         "WiiMoteCams::StartIfChosen(LiveSettings.trackingMode)",
                                         "AnimSeq::Load(-1234)"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(g_steps, twice);
}

// A host main window: class "futurepinball" in any case, with its menu.
struct HostMainWindow {
  HostMainWindow(const char* cls, int items, int windowAt) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = cls;
    RegisterClassA(&wc);
    menu = CreateMenu();
    for (int i = 0; i < items; ++i) {
      if (i == windowAt) {
        tables = CreatePopupMenu();
        AppendMenuA(tables, MF_STRING, 100, "&Cascade");
        AppendMenuA(tables, MF_STRING, 101, "&Tile");
        AppendMenuA(menu, MF_POPUP, UINT_PTR(tables), "&WINDOW");
      } else {
        AppendMenuA(menu, MF_STRING, UINT_PTR(200 + i), "&Other");
      }
    }
    window = CreateWindowExA(0, cls, "Future Pinball", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, menu, nullptr,
                             nullptr);
  }
  ~HostMainWindow() { DestroyWindow(window); }
  void AddTable(const char* text, bool checked) {
    const int at = GetMenuItemCount(tables);
    AppendMenuA(tables, MF_STRING, UINT_PTR(300 + at), text);
    CheckMenuItem(tables, UINT(at), MF_BYPOSITION | (checked ? MF_CHECKED : MF_UNCHECKED));
  }
  HMENU menu = nullptr;
  HMENU tables = nullptr;
  HWND window = nullptr;
};

std::vector<std::string> TablesRead() {
  std::vector<std::string> read;
  for (const std::string& s : g_steps)
    if (s.rfind("TableInfo::ReadInfo(", 0) == 0) read.push_back(s.substr(20, s.size() - 21));
  return read;
}

TEST_F(FrameHub, PixelFormatChoiceReadsTheCheckedTableOfTheHostsWindowMenu) {
  HostMainWindow host("FuturePinball", 6, 4);
  host.AddTable("1 other (C:\\tables\\other.fpt)", false);
  host.AddTable("2 ((  C:\\tables\\Big (v2).FPT ) )", true);
  host.AddTable("3 notes (C:\\tables\\notes.txt)", true);
  host.AddTable("4 short (a.fpt)", true);
  const PIXELFORMATDESCRIPTOR pfd = gltest::HostDescriptor();
  EXPECT_GT(Routed_ChoosePixelFormat(game.window.dc(), &pfd), 0);
  EXPECT_EQ(TablesRead(), std::vector<std::string>{"C:\\tables\\Big (v2).FPT"});
}

TEST_F(FrameHub, WindowsWithAnotherMenuLayoutAreNotRead) {
  struct Layout {
    const char* cls;
    int items;
    int windowAt;
    bool read;
  };
  for (const Layout l : {Layout{"FUTUREPINBALL", 10, 5, true}, Layout{"futurepinball", 7, 4, false},
                         Layout{"futurepinball", 6, 3, false}, Layout{"notthehost", 6, 4, false}}) {
    SCOPED_TRACE(std::string(l.cls) + " " + std::to_string(l.items));
    g_steps.clear();
    HostMainWindow host(l.cls, l.items, l.windowAt);
    host.AddTable("1 t (C:\\t.fpt)", true);
    const PIXELFORMATDESCRIPTOR pfd = gltest::HostDescriptor();
    Routed_ChoosePixelFormat(game.window.dc(), &pfd);
    EXPECT_EQ(TablesRead().size(), l.read ? 1u : 0u);
  }
}

TEST_F(FrameHub, FirstSwapAfterAContextIsPresentedAndReportedAsFalse) {
  Create(game);
  EXPECT_EQ(Frame(true), FALSE);
  EXPECT_EQ(g_presented, 1);
  EXPECT_EQ(SwapSteps(1), (std::vector<std::string>{"swap", "path A", "JIX::FirstFrame()", "hud::InitMenu()",
                                                    "view::ResetView()", "ClearMiniPlayfieldCaptures()",
                                                    "calib::ApplyBoardCalibration(false)",
                                                    "calib::ApplyThreePoints(false)", "InitGlDebugOutput()",
                                                    "returns 0"}));
  EXPECT_EQ(Frame(true), TRUE);
  EXPECT_EQ(Count("path A"), 1);
  // Deleting any context runs the first-frame reset again.
  Create(backglass);
  ASSERT_TRUE(Routed_wglDeleteContext(backglass.rc));
  backglass.rc = nullptr;
  EXPECT_EQ(Frame(true), FALSE);
  EXPECT_EQ(Count("path A"), 2);
}

// The end of a game frame: with the global new-renderer switch off (state
// 0) the draw-this-frame flag is cleared; with it disabled or enabled the
// renderer decides for the next frame (a table may switch it on for itself).
TEST_F(FrameHub, RendererSwitchDecidesTheLastStepOfAFrame) {
  const int state = LiveReality.rendererState;
  Create(game);
  for (int i = 0; i < 5; ++i) Frame(true);
  ASSERT_TRUE(hub::GameRendering);
  const struct {
    int state;
    const char* step;
  } cases[] = {{0, "RE::ClearDrawThisFrame()"}, {1, "RE::BeginFrame()"}, {2, "RE::BeginFrame()"}};
  for (const auto& c : cases) {
    LiveReality.rendererState = c.state;
    g_steps.clear();
    EXPECT_EQ(Routed_SwapBuffers(game.window.dc()), TRUE);
    ASSERT_GE(g_steps.size(), 2u);
    EXPECT_EQ(g_steps[g_steps.size() - 2], c.step) << "state " << c.state;
  }
  LiveReality.rendererState = state;
}

// JIX's own GL slots are resolved by the first swap with the context current,
// also with the renderer off (which resolves nothing at game start), so no
// later caller jumps to the unresolved marker.
TEST_F(FrameHub, FirstSwapResolvesJixsGlSlotsWithTheRendererOff) {
  const int state = LiveReality.rendererState;
  LiveReality.rendererState = 0;
  Create(game);
  EXPECT_EQ(Frame(true), FALSE);
  EXPECT_TRUE(GlExt::AllResolved());
  ASSERT_TRUE(GlExt::Usable(reinterpret_cast<const void*>(GlExt::BindVertexArray)));
  GlExt::BindVertexArray(0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  LiveReality.rendererState = state;
}

TEST_F(FrameHub, GameRenderingStartsOnTheFourthSwapAfterTheHostDraws3D) {
  JixModule = GetModuleHandleA(nullptr);
  Create(game);
  Frame(false);  // path A
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Frame(false), TRUE);  // menus: held at 3
  EXPECT_EQ(Count("OnGameRenderingStart"), 0);
  EXPECT_EQ(hub::StartCountdown, 3);
  g_steps.clear();
  // A stencil-only clear counts as 3D; any other clear does not.
  Routed_wglMakeCurrent(game.window.dc(), game.rc);
  Routed_glClear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  EXPECT_TRUE(hub::No3DDrawn);
  Routed_glClear(GL_STENCIL_BUFFER_BIT);
  EXPECT_FALSE(hub::No3DDrawn);
  EXPECT_EQ(Routed_SwapBuffers(game.window.dc()), TRUE);  // swap 1: the first 3D frame
  for (int swap = 2; swap <= 4; ++swap) {
    EXPECT_EQ(Count("OnGameRenderingStart"), 0) << swap;
    Frame(false);
  }
  EXPECT_EQ(Count("OnGameRenderingStart"), 1);
  const std::vector<std::string> start = SwapSteps(4);
  const std::vector<std::string> expected = {
      "swap", "path C", "hud::ResetFrameStats()", "hud::ForgetGlyphAdvances()", "JIX::s3d_CreateVertexBuffer()",
      "OnGameRenderingStart",
      "ReJIX::Tools::SetModuleWithResources(JixModule)", "ReJIX::RE::Init()", "RE::ArmCustomModelsFirstFrame()",
      "pbo::Init()", "JIX::s3d_Init()", "RE::CreateRenderer()", "ResetLightSliders()",
      "ShadowsOnPlayfield::Init()", "InitJoystick(WindowFromDC(dc))", "plugins::GameStart()", "g_ScoreStore.Load()",
      "plugins::SyncActiveTracker()", "WiiMoteCams::UpdateIRSensitivity(true)", "InitBallShadows()", "frame_queue::Start()",
      "returns 1"};
  EXPECT_EQ(start, expected);
  // The rendering library started on the host's context, with JIX's module
  // as the source of its resources.
  EXPECT_TRUE(ReJIX::RE::IsInitialized());
  EXPECT_EQ(ReJIX::Tools::GetModuleWithResources(), JixModule);
  EXPECT_TRUE(hub::GameRendering);
  EXPECT_EQ(CameraPresetMessageDelay, 3);
  EXPECT_EQ(Frame(false), TRUE);
  EXPECT_EQ(Count("path B"), 1);
}

// A game in another tracking mode neither searches for WiiMotes nor waits
// for a search at its start; choosing mode 3 during the game starts one.
TEST_F(FrameHub, WiiMotesAreSearchedForOnlyOnceTrackingModeThreeIsChosen) {
  wiimote_sim::Reset();
  WiiMoteCams::ResetForTests();
  void (*const ownPause)(uint32_t) = WiiMoteCams::Pause;
  WiiMoteCams::Pause = [](uint32_t) {};
  Create(game);
  ASSERT_NE(LiveSettings.trackingMode, int32_t(kTrackingWiiMote));
  for (int i = 0; i < 6; ++i) Frame(true);
  ASSERT_TRUE(hub::GameRendering);
  EXPECT_FALSE(WiiMoteCams::IsRunning());
  EXPECT_EQ(wiimote_sim::ConnectAttempts(), 0);
  const int32_t mode = LiveSettings.trackingMode;
  LiveSettings.trackingMode = kTrackingWiiMote;
  Frame(true);
  bool ended = false;
  for (int i = 0; i < 5000 && !ended; ++i) {
    ended = !WiiMoteCams::IsRunning() && wiimote_sim::ConnectAttempts() > 0;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(wiimote_sim::ConnectAttempts(), 6);  // no device: the whole budget
  LiveSettings.trackingMode = mode;
  WiiMoteCams::ResetForTests();
  WiiMoteCams::Pause = ownPause;
  wiimote_sim::Reset();
}

TEST_F(FrameHub, EndOfFramePassRunsInOrderAndGivesTheHostItsStateBack) {
  Create(game);
  for (int i = 0; i < 5; ++i) Frame(true);
  ASSERT_TRUE(hub::GameRendering);
  Routed_wglMakeCurrent(game.window.dc(), game.rc);
  glMatrixMode(GL_PROJECTION);
  GLint depthBefore[2] = {};
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthBefore[0]);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depthBefore[1]);
  glDisable(GL_LIGHTING);
  g_steps.clear();
  const int swaps = SwapBufferCount, presented = g_presented;
  EXPECT_EQ(Routed_SwapBuffers(game.window.dc()), TRUE);
  EXPECT_EQ(g_steps, (std::vector<std::string>{
                         "swap", "path B", "hud::EndFrameStats()", "RE::ClearFrameMarkers()", "DrawBallShadows()",
                         "SyncSettings()", "WiiMoteCams::StartIfChosen(LiveSettings.trackingMode)",
                         "hud::BeginHudOverlay()", "ProcessKeyInput()",
                         "DrawMiniPlayfieldOutlines()", "DrawFlipperTestResults()", "hud::DrawHud()", "CaptureKeys()",
                         "hud::DrawFrameStats()", "RE::CustomModelsFrame(dc)", "restore host state", "pbo::Update()",
                         "RE::GifTex::UpdateAll()", "ShadowsOnPlayfield::Tick()", "s3d_EndFrame",
                         "frame_queue::EndFrame()", "RE::BeginFrame()", "returns 1"}));
  EXPECT_EQ(SwapBufferCount, swaps + 1);
  EXPECT_EQ(g_presented, presented + 1) << "the mono end of frame presents once";
  GLint depthAfter[2] = {}, modeAfter = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depthAfter[0]);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depthAfter[1]);
  glGetIntegerv(GL_MATRIX_MODE, &modeAfter);
  EXPECT_EQ(depthAfter[0], depthBefore[0]);
  EXPECT_EQ(depthAfter[1], depthBefore[1]);
  EXPECT_EQ(modeAfter, GL_PROJECTION);
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING)) << "the attribute pop undoes the lighting switch";
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // The frame-time record: the interval closed at entry, the next opened.
  hud::FrameTimingEvent opened{}, closed{};
  ASSERT_TRUE(ProfileSampleAt(0, &opened));
  ASSERT_TRUE(ProfileSampleAt(1, &closed));
  EXPECT_EQ(opened.closes, 0);
  EXPECT_EQ(closed.closes, 1);
  EXPECT_EQ(opened.series, 0);
  EXPECT_LE(closed.timeMs, opened.timeMs);
}

// A tracker that presented an earlier frame and not this one: the frame is
// still presented, once.
TEST_F(FrameHub, AnEarlierPluginPresentationDoesNotKeepThisFramesSwapAway) {
  Create(game);
  for (int i = 0; i < 5; ++i) Frame(true);
  ASSERT_TRUE(hub::GameRendering);
  const int presented = g_presented;
  plugins::Presented = true;
  EXPECT_EQ(Frame(true), TRUE);
  EXPECT_EQ(g_presented, presented + 1);
  EXPECT_FALSE(plugins::Presented);
}

TEST_F(FrameHub, BackglassSwapGivesTheGameContextBackAndItsReleaseDoesNotEndTheGame) {
  Create(game);
  Create(backglass);
  for (int i = 0; i < 5; ++i) Frame(true);
  ASSERT_TRUE(hub::GameRendering);
  EXPECT_EQ(hub::WindowKind(game.window.dc()), hub::kGameWindow);
  EXPECT_EQ(hub::WindowKind(backglass.window.dc()), hub::kSecondWindow);

  Routed_wglMakeCurrent(backglass.window.dc(), backglass.rc);
  EXPECT_EQ(hub::CurrentWindowKind, hub::kSecondWindow);
  glClearColor(0, 0, 1, 1);
  Routed_glClear(GL_COLOR_BUFFER_BIT);
  g_steps.clear();
  const int presented = g_presented, swaps = SwapBufferCount;
  EXPECT_EQ(Routed_SwapBuffers(backglass.window.dc()), TRUE);
  EXPECT_EQ(g_steps, (std::vector<std::string>{"swap", "path B", "hud::EndFrameStats()", "RE::ClearFrameMarkers()",
                                               "SwapBuffers", "MakeCurrentTracked(Windows.dc[0], Windows.rc[0])",
                                               "glClear(GL_DEPTH_BUFFER_BIT)", "RE::BeginFrame()",
                                               "returns 1"}));
  EXPECT_EQ(g_presented, presented + 1);
  EXPECT_EQ(SwapBufferCount, swaps) << "only game frames count";
  EXPECT_EQ(wglGetCurrentContext(), game.rc);
  EXPECT_EQ(hub::CurrentWindowKind, hub::kGameWindow);

  g_steps.clear();
  Routed_wglMakeCurrent(backglass.window.dc(), nullptr);
  EXPECT_EQ(Count("OnGameRenderingEnd"), 0);
  Routed_wglMakeCurrent(game.window.dc(), nullptr);
  EXPECT_EQ(Count("OnGameRenderingEnd"), 1);
  Routed_wglMakeCurrent(game.window.dc(), nullptr);
  EXPECT_EQ(Count("OnGameRenderingEnd"), 1) << "a second release ends nothing again";
  EXPECT_EQ(hub::GamesEnded, 1);
  EXPECT_EQ(g_steps, (std::vector<std::string>{"OnGameRenderingEnd", "plugins::StopRunningTracker()",
                                           "RE::ReleaseCustomModels()", "ClearSettingsWritten()",
                                           "SaveCalibrationFiles()", "JIX::s3d_Release()", "frame_queue::Release()",
                                           "ShadowsOnPlayfield::Release()", "plugins::GameStop()",
                                           "RE::ReleaseRenderer()", "pbo::Release()",
                                           "ReleaseBallShadows()",
                                           "JIX::s3d_DeleteVertexBuffer()"}));
}

TEST_F(FrameHub, ANewContextStartsTheNextGame) {
  Create(game);
  for (int i = 0; i < 5; ++i) Frame(true);
  // The last table's flipper outlines go with its context.
  AddFlipperShadow(1.0f, 0.5f, nullptr, 3.0f);
  Routed_wglMakeCurrent(game.window.dc(), nullptr);
  Routed_wglDeleteContext(game.rc);
  game.rc = nullptr;
  Create(game);
  EXPECT_FALSE(hub::GameRendering);
  EXPECT_TRUE(hub::No3DDrawn);
  EXPECT_TRUE(ballshadows::FlipperShadows.empty());
  for (int i = 0; i < 5; ++i) Frame(true);
  EXPECT_EQ(hub::GamesStarted, 2);
  Routed_wglMakeCurrent(game.window.dc(), nullptr);
  EXPECT_EQ(hub::GamesEnded, 2);
}

TEST_F(FrameHub, ProcAddressHandsOutJixsReplacementsForThreeNames) {
  Create(game);
  // No context current: the real lookup finds nothing and nothing is kept.
  ASSERT_EQ(SavedProcEntry(1), nullptr);
  EXPECT_EQ(Routed_wglGetProcAddress("glActiveTexture"), nullptr);
  EXPECT_EQ(SavedProcEntry(1), nullptr);
  ASSERT_TRUE(Routed_wglMakeCurrent(game.window.dc(), game.rc));
  const PROC active = Routed_wglGetProcAddress("glActiveTexture");
  EXPECT_EQ(active, FunctionCast<PROC>(&Routed_glActiveTexture));
  EXPECT_EQ(SavedProcEntry(1), wglGetProcAddress("glActiveTexture"));
  EXPECT_EQ(Routed_wglGetProcAddress("glUseProgramObjectARB"), FunctionCast<PROC>(&Routed_glUseProgramObjectARB));
  EXPECT_EQ(Routed_wglGetProcAddress("glactivetexture"), wglGetProcAddress("glactivetexture")) << "exact names only";
  EXPECT_EQ(Routed_wglGetProcAddress("glCreateShaderObjectARB"), wglGetProcAddress("glCreateShaderObjectARB"));
  // The replacement reaches the real function.
  FunctionCast<void (*)(unsigned int)>(active)(GL_TEXTURE1);
  GLint unit = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  EXPECT_EQ(unit, GL_TEXTURE1);
  FunctionCast<void (*)(unsigned int)>(active)(GL_TEXTURE0);
  // Kept once: a later null lookup still hands out the replacement.
  Routed_wglMakeCurrent(game.window.dc(), nullptr);
  EXPECT_EQ(Routed_wglGetProcAddress("glActiveTexture"), active);
}

TEST_F(FrameHub, ChoosePixelFormatArbAddsStereoOnlyInQuadBufferMode) {
  Create(game);
  ASSERT_TRUE(Routed_wglMakeCurrent(game.window.dc(), game.rc));
  using ChooseArb = BOOL (*)(HDC, const int*, const FLOAT*, UINT, int*, UINT*);
  const auto choose = FunctionCast<ChooseArb>(Routed_wglGetProcAddress("wglChoosePixelFormatARB"));
  ASSERT_EQ(FunctionCast<void*>(choose), FunctionCast<void*>(&Routed_wglChoosePixelFormatARB));
  const int attribs[] = {0x2010 /* support OpenGL */, 1, 0x2011 /* double buffer */, 1, 0};
  for (const bool quad : {false, true}) {
    hub::QuadBufferStereo = quad;
    int formats[8] = {};
    UINT found = 0;
    ASSERT_TRUE(choose(game.window.dc(), attribs, nullptr, 8, formats, &found));
    ASSERT_GT(found, 0u);
    PIXELFORMATDESCRIPTOR pfd{};
    ASSERT_GT(DescribePixelFormat(game.window.dc(), formats[0], sizeof pfd, &pfd), 0);
    EXPECT_EQ((pfd.dwFlags & PFD_STEREO) != 0, quad) << formats[0];
  }
  hub::QuadBufferStereo = false;
}

TEST_F(FrameHub, StereoModeAsksForAStereoPixelFormat) {
  // JIX::Start re-reads Reality.dat beside the module: none may be left by
  // earlier tests, so the mode set here stays in force.
  std::remove(win::ToLinuxPath(GetConfigPath("Reality", "dat")).c_str());
  for (const int mode : {0, 4}) {
    RealityStereoMode = mode;
    const PIXELFORMATDESCRIPTOR pfd = gltest::HostDescriptor();
    const int format = Routed_ChoosePixelFormat(game.window.dc(), &pfd);
    ASSERT_GT(format, 0);
    PIXELFORMATDESCRIPTOR chosen{};
    DescribePixelFormat(game.window.dc(), format, sizeof chosen, &chosen);
    EXPECT_EQ(hub::QuadBufferStereo, mode == 4);
    EXPECT_EQ((chosen.dwFlags & PFD_STEREO) != 0, mode == 4);
  }
  RealityStereoMode = 0;
  hub::QuadBufferStereo = false;
}

TEST_F(FrameHub, MatrixStackErrorsGoToTheLongLogOnce) {
  Create(game);
  Routed_wglMakeCurrent(game.window.dc(), game.rc);
  MatrixStackErrors[1] = 4;
  MatrixStackErrors[2] = 2;
  const std::string before = HudDebugLongText();
  Routed_SwapBuffers(game.window.dc());
  Routed_SwapBuffers(game.window.dc());
  const std::string after = HudDebugLongText();
  EXPECT_NE(after.find("[matrix-stack-error: proj = 4\n"), std::string::npos) << after;
  EXPECT_NE(after.find("[matrix-stack-error: tex = 2\n"), std::string::npos) << after;
  EXPECT_EQ(after.find("view ="), std::string::npos);
  EXPECT_EQ(MatrixStackErrors[1], 0);
}


// The limiter on at a low rate holds real game frames to it: physics at 50
// steps a second (one step per swap) arms 25 frames a second, one period of
// 40 ms per swap. Once the first two swaps have started it and made its
// timer, ten swaps wait out at least nine full periods (the tenth's start
// lies inside the measured span).
TEST_F(FrameHub, TheLimiterHoldsGameFramesToItsRateOnTheRealClock) {
  Create(game);
  for (int i = 0; i < 5; ++i) Frame(true);
  ASSERT_TRUE(hub::GameRendering);
  SettingsFrameLimiter = 0;
  PhysicsFps = 50;
  NewtonFrameCount = 10;
  auto frame = [&] {
    ++NewtonFrameCount;
    EXPECT_EQ(Frame(true), TRUE);
  };
  frame();
  frame();
  ASSERT_NE(hub::Limiter.timer, nullptr);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) frame();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 9 * 40.0);
  EXPECT_EQ(hub::Limiter.offset, 25) << "a step before every swap: the rate stays";
  SettingsFrameLimiter = 0;
  PhysicsFps = 0;
  NewtonFrameCount = 0;
}

// The snapshot key's request, served at the end of a game frame: one PNG per
// window, in the key file's folders, named after the table; the playfield
// turned by the cabinet record. Backglass shots sharing the folder get a
// suffix; a second shot takes the next number.
TEST_F(FrameHub, SnapshotsGoToTheKeyFileFoldersNamedAfterTheTable) {
  namespace fs = std::filesystem;
  const fs::path base = fs::path(testing::TempDir()) / ("hub_snapshots_" + std::to_string(getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "play");
  fs::create_directories(base / "box");
  char savedPlay[260], savedBox[260], savedTable[sizeof TableInfo::TableName];
  std::memcpy(savedPlay, SnapShotPath, sizeof savedPlay);
  std::memcpy(savedBox, SnapShotBackboxPath, sizeof savedBox);
  std::memcpy(savedTable, TableInfo::TableName, sizeof savedTable);
  const RealitySettings savedReality = LiveReality;

  Create(game);
  Create(backglass);
  for (int i = 0; i < 5; ++i) Frame(true);
  ASSERT_TRUE(hub::GameRendering);
  // Set after the start-up loads, which read the settings files again.
  std::snprintf(SnapShotPath, sizeof SnapShotPath, "%s", (base / "play").c_str());
  std::snprintf(SnapShotBackboxPath, sizeof SnapShotBackboxPath, "%s", (base / "box").c_str());
  std::snprintf(TableInfo::TableName, sizeof TableInfo::TableName, "%s", "Demo Table");
  LiveReality.flipPlayfield = 0;
  LiveReality.rotatePlayfield = 1;

  hub::SnapshotRequest = true;
  EXPECT_EQ(Frame(true), TRUE);
  EXPECT_FALSE(hub::SnapshotRequest);
  EXPECT_EQ(wglGetCurrentContext(), game.rc) << "the game's context is current again";
  const cv::Mat play = cv::imread((base / "play" / "Demo Table.png").string());
  const cv::Mat box = cv::imread((base / "box" / "Demo Table.png").string());
  ASSERT_FALSE(play.empty());
  ASSERT_FALSE(box.empty());
  // Both windows are 64 x 48: only the playfield is turned a quarter.
  EXPECT_EQ(play.cols, 48);
  EXPECT_EQ(play.rows, 64);
  EXPECT_EQ(box.cols, 64);
  EXPECT_EQ(box.rows, 48);
  EXPECT_FALSE(fs::exists(base / "play" / "snapshot.png"));

  std::snprintf(SnapShotBackboxPath, sizeof SnapShotBackboxPath, "%s", SnapShotPath);
  hub::SnapshotRequest = true;
  Frame(true);
  EXPECT_TRUE(fs::exists(base / "play" / "Demo Table2.png"));
  EXPECT_TRUE(fs::exists(base / "play" / "Demo Tablebackglass.png"));

  // Into a folder that is missing: nothing is written, and the player is told.
  std::snprintf(SnapShotPath, sizeof SnapShotPath, "%s", (base / "missing").c_str());
  std::snprintf(SnapShotBackboxPath, sizeof SnapShotBackboxPath, "%s", SnapShotPath);
  hub::SnapshotRequest = true;
  Frame(true);
  EXPECT_FALSE(fs::exists(base / "missing"));
  std::vector<std::string> texts;
  for (const hud::HudMessage& m : hud::QueuedMessages()) texts.push_back(m.text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "#cf00#Snapshot save error!#m0#"), texts.end());

  std::memcpy(SnapShotPath, savedPlay, sizeof savedPlay);
  std::memcpy(SnapShotBackboxPath, savedBox, sizeof savedBox);
  std::memcpy(TableInfo::TableName, savedTable, sizeof savedTable);
  LiveReality = savedReality;
  fs::remove_all(base);
}


// The snapshot key saves the picture the player is shown next: in every
// stereo mode, pressed on either frame of a pair, the file is the first
// picture presented from the frame of the press on (the eyes composed), not
// the frame drawn before the composition. Each frame is cleared in a colour
// of its own, so one eye, the buffer between two frames and the composed
// picture all differ.
TEST_F(FrameHub, SnapshotIsThePictureShownAtTheNextSwap) {
  namespace fs = std::filesystem;
  const fs::path base = fs::path(testing::TempDir()) / ("hub_shown_" + std::to_string(getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  char savedPlay[260], savedTable[sizeof TableInfo::TableName];
  std::memcpy(savedPlay, SnapShotPath, sizeof savedPlay);
  std::memcpy(savedTable, TableInfo::TableName, sizeof savedTable);
  const RealitySettings savedReality = LiveReality;
  const HostPlayerSettingsRecord savedHost = HostPlayerSettings;

  Create(game);
  // The registry's size, read when the pixel format was chosen, is the window's.
  HostPlayerSettings.Width = 64;
  HostPlayerSettings.Height = 48;
  LiveReality.stereoOnStart = 0;
  for (int i = 0; i < 5; ++i) Frame(true);
  ASSERT_TRUE(hub::GameRendering);
  std::snprintf(SnapShotPath, sizeof SnapShotPath, "%s", base.c_str());
  std::snprintf(TableInfo::TableName, sizeof TableInfo::TableName, "%s", "Shown");
  LiveReality.flipPlayfield = 0;
  LiveReality.rotatePlayfield = 0;
  LiveReality.postProcess = 0;

  int frame = 0;
  auto coloured = [&] {
    ++frame;
    glClearColor(float(frame * 37 % 256) / 255, float(frame * 71 % 256) / 255, float(frame * 113 % 256) / 255, 1);
    Frame(true);
  };
  // Keys count once the camera preset's message has had its frames.
  for (int i = 0; i < 4; ++i) coloured();
  g_shownDc = game.window.dc();
  for (int mode = 0; mode <= 3; ++mode)
    for (int offset = 0; offset < 2; ++offset) {
      SCOPED_TRACE("stereo mode " + std::to_string(mode) + ", offset " + std::to_string(offset));
      LiveReality.stereoMode = mode;
      // Four frames a press, and one more before the second: one press on
      // each frame of a pair.
      for (int i = 0; i <= offset; ++i) coloured();
      for (const fs::directory_entry& e : fs::directory_iterator(base)) fs::remove(e.path());
      g_shown.clear();
      win::SetKeyDown(44, true);  // the snapshot key's default
      coloured();
      win::SetKeyDown(44, false);
      coloured();
      coloured();
      ASSERT_FALSE(g_shown.empty()) << "a picture presented";
      const cv::Mat saved = cv::imread((base / "Shown.png").string());
      ASSERT_EQ(saved.cols, 64);
      ASSERT_EQ(saved.rows, 48);
      ASSERT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 1) << "one file a press";
      const std::vector<uint8_t>& shown = g_shown.front();
      int off = 0;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
          for (int c = 0; c < 3; ++c)
            off += saved.at<cv::Vec3b>(47 - y, x)[c] != shown[(std::size_t(y) * 64 + x) * 3 + c] ? 1 : 0;
      EXPECT_EQ(off, 0) << "channels off the picture shown";
    }
  g_shownDc = nullptr;
  g_shown.clear();

  std::memcpy(SnapShotPath, savedPlay, sizeof savedPlay);
  std::memcpy(TableInfo::TableName, savedTable, sizeof savedTable);
  LiveReality = savedReality;
  HostPlayerSettings = savedHost;
  glClearColor(0, 0, 0, 0);
  fs::remove_all(base);
}

// ---- queries the hot keys and the renderer ask of the hub ------------------

struct CameraStaticCase {
  int32_t counter;
  bool unchanged;
  bool result;
  int32_t counterAfter;
};
TEST(HostCameraStatic, StepsTheCounterAwayFromZeroWithinTen) {
  const CameraStaticCase cases[] = {
      {-11, false, true, -11}, {-11, true, false, -11}, {-10, true, true, -11}, {-1, true, true, -2},
      {0, false, true, 0},     {0, true, false, 0},     {1, false, false, 2},   {10, false, false, 11},
      {11, false, true, 11},   {11, true, false, 11},
  };
  for (const CameraStaticCase& c : cases) {
    view::HostCameraChangeCounter = c.counter;
    view::HostCameraUnchanged = c.unchanged;
    EXPECT_EQ(hub::IsHostCameraStatic(), c.result) << c.counter << " " << c.unchanged;
    EXPECT_EQ(view::HostCameraChangeCounter, c.counterAfter) << c.counter << " " << c.unchanged;
  }
  view::HostCameraChangeCounter = 0;
}

TEST(CapturedMatrix, InverseTimesTheCaptureIsTheIdentityAndASingularOneGivesIdentity) {
  const float m[16] = {2, 0, 0, 0, 0, 0, 3, 0, 0, -1, 0, 0, 5, 6, 7, 1};  // scale, turn, move
  std::memcpy(hub::CapturedHostMatrix, m, sizeof m);
  float inv[16];
  hub::InvertCapturedMatrix(inv);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += m[k * 4 + r] * inv[c * 4 + k];
      EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
    }
  std::memset(hub::CapturedHostMatrix, 0, sizeof hub::CapturedHostMatrix);
  hub::InvertCapturedMatrix(inv);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(inv[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
}

TEST(ArcadeMode, EitherTheForcedSwitchOrTheHostsValue) {
  const int32_t forced = LiveReality.forceArcadeMode;
  const DWORD host = HostPlayerSettings.ArcadeMode;
  for (int f = 0; f < 2; ++f)
    for (DWORD h = 0; h < 2; ++h) {
      LiveReality.forceArcadeMode = f;
      HostPlayerSettings.ArcadeMode = h;
      EXPECT_EQ(IsArcadeMode(), f != 0 || h != 0) << f << h;
    }
  LiveReality.forceArcadeMode = forced;
  HostPlayerSettings.ArcadeMode = host;
}

TEST(TrackedPosition, WithoutACalibrationTheStaticCameraStands) {
  ASSERT_FALSE(StereoCalibration::IsTransformValid());
  const double saved[3] = {LiveSettings.staticCam[0], LiveSettings.staticCam[1], LiveSettings.staticCam[2]};
  LiveSettings.staticCam[0] = 12;
  LiveSettings.staticCam[1] = 700;
  LiveSettings.staticCam[2] = -40;
  tracking::RawMid.Store({1, 2, 3});
  PlayerPosition p;
  hub::GetTrackedPosition(&p);
  EXPECT_EQ(p, (PlayerPosition{12, 700, -40}));
  hub::GetTrackedPosition(nullptr);  // nothing to fill: no fault
  std::memcpy(LiveSettings.staticCam, saved, sizeof saved);
}

// The glue hands the reality settings' filter fields to the player-position
// code and takes back what a preset wrote; the view size (after rotation) and
// the table's dimensions reach the cabinet transform.
TEST(ViewGlue, FilterFieldsAndGeometryFollowTheRecords) {
  const RealitySettings savedReality = LiveReality;
  const HostPlayerSettingsRecord savedHost = HostPlayerSettings;
  const tracking::FilterParams savedFilters = tracking::FilterConfig;
  const view::Config savedCfg = view::Cfg;
  const Reality::Geometry savedGeometry = Reality::CurrentGeometry();
  const int32_t savedTable[4] = {TableInfo::Width, TableInfo::Length, TableInfo::HeightA, TableInfo::HeightB};

  LiveReality.filterType = kFilterPredictV2;
  LiveReality.filterManual = 1;
  LiveReality.mk3Speed2 = 12.5;
  LiveReality.predictV2FutureMs = 77.0;
  LiveReality.rateFramesAhead = 2.25;
  tracking::FilterConfig = tracking::FilterParams{};
  HostPlayerSettings.Width = 1920;
  HostPlayerSettings.Height = 1080;
  HostPlayerSettings.RotateDegrees = 1;
  TableInfo::Width = 500;
  TableInfo::Length = 1200;
  TableInfo::HeightA = 30;
  TableInfo::HeightB = 90;
  Reality::SetGeometry(Reality::Geometry{});

  SyncViewConfig();
  const tracking::FilterParams& f = tracking::FilterConfig;
  EXPECT_EQ(f.filterType, kFilterPredictV2);
  EXPECT_EQ(f.filterManual, 1);
  EXPECT_EQ(f.mk3Speed2, 12.5);
  EXPECT_EQ(f.predictV2FutureMs, 77.0);
  EXPECT_EQ(f.rateFramesAhead, 2.25);
  const Reality::Geometry& g = Reality::CurrentGeometry();
  EXPECT_EQ(g.viewWidth, 1080.0);  // a quarter turn swaps the sides
  EXPECT_EQ(g.viewHeight, 1920.0);
  EXPECT_EQ(g.tableLength, 1200.0);
  EXPECT_EQ(g.tableHeightA, 30.0);
  EXPECT_EQ(g.tableHeightB, 90.0);
  EXPECT_GT(Reality::ScreenLengthInches(), 0.0);

  // A preset chosen in the frame lands in the record after the take-back.
  tracking::ApplyFilterPreset(1, tracking::FilterConfig);
  TakeBackViewConfig();
  EXPECT_EQ(LiveReality.filterType, kFilterRate);
  EXPECT_EQ(LiveReality.rateExponent, 2.5);
  EXPECT_EQ(LiveReality.rateRange, 500.0);
  EXPECT_EQ(LiveReality.predictV2FutureMs, 77.0);

  // A menu change after that reaches the filters at the next sync.
  LiveReality.latencyMs = 321.0;
  SyncViewConfig();
  EXPECT_EQ(f.latencyMs, 321.0);
  EXPECT_EQ(f.filterType, kFilterRate);

  LiveReality = savedReality;
  HostPlayerSettings = savedHost;
  tracking::FilterConfig = savedFilters;
  view::Cfg = savedCfg;
  Reality::SetGeometry(savedGeometry);
  TableInfo::Width = savedTable[0];
  TableInfo::Length = savedTable[1];
  TableInfo::HeightA = savedTable[2];
  TableInfo::HeightB = savedTable[3];
}

TEST(FocusHostWindow, GivesTheHostsTitledWindowTheFocusWithAltPressedAroundIt) {
  static const char kTitle[] = "Future Pinball - \xA9 2008 BSP Software Design Solutions";
  hub::ResetHubState();
  gltest::TestWindow other(32, 32, "other");
  gltest::TestWindow host(32, 32, kTitle);
  hub::AddWindow(other.dc(), reinterpret_cast<HGLRC>(1));
  hub::AddWindow(host.dc(), reinterpret_cast<HGLRC>(2));
  hub::CompactWindowList();
  SetForegroundWindow(other.hwnd());
  win::SetKeyDown(VK_MENU, false);
  EXPECT_FALSE(hub::FocusHostWindow());
  EXPECT_EQ(GetForegroundWindow(), host.hwnd());
  EXPECT_FALSE(GetAsyncKeyState(VK_MENU) & 0x8000) << "Alt released again";

  // Alt already held by the player stays held.
  SetForegroundWindow(other.hwnd());
  win::SetKeyDown(VK_MENU, true);
  EXPECT_FALSE(hub::FocusHostWindow());
  EXPECT_EQ(GetForegroundWindow(), host.hwnd());
  EXPECT_TRUE(GetAsyncKeyState(VK_MENU) & 0x8000);
  win::SetKeyDown(VK_MENU, false);

  // Without the title (a different host build): nothing found, focus kept.
  SetWindowTextA(host.hwnd(), "Future Pinball");
  SetForegroundWindow(other.hwnd());
  EXPECT_TRUE(hub::FocusHostWindow());
  EXPECT_EQ(GetForegroundWindow(), other.hwnd());
  hub::ResetHubState();
}

}  // namespace
