// The frame hub: window list, frame limiter, the three paths of the host's
// swap, game start and end, and the end-of-frame pass.
#include "hub/frame_hub.h"

#include <GL/gl.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "elements/score_store.h"
#include "core/frame_queue.h"
#include "core/debug_log.h"
#include "core/module_globals.h"
#include "settings/host_player_settings.h"
#include "hub/hub_steps.h"
#include "core/interceptions.h"
#include "hub/window_snapshot.h"
#include "hud/controller.h"
#include "hud/draw_text.h"
#include "core/shader_loader.h"
#include "hud/keys.h"
#include "rejix/engine.h"
#include "rejix/tools.h"
#include "settings/settings.h"
#include "settings/reality_settings.h"
#include "tracking/samples.h"
#include "tracking/stereo_calibration.h"
#include "tracking/view.h"

#ifndef GL_FRAMEBUFFER_SRGB
#define GL_FRAMEBUFFER_SRGB 0x8DB9
#endif

#define TAG(FUNC) JIX_TAG("JIX", FUNC)

namespace hub {

FrameLimiterState Limiter = {25, -1, false, nullptr};
LoaderLinks loaderLinks;

namespace {
// Set by the end of a game, so that a second release of the game's context
// does not release everything again; a new game clears it.
bool g_gameEnded = false;
int g_makeCurrentCalls = 0;
}  // namespace


// A step through one of the loader's links, recorded under the loader's name.
#define LOADER_STEP(LINK, NAME)                  \
  do {                                           \
    ::hub::RecordStep(NAME);                     \
    if (loaderLinks.LINK) loaderLinks.LINK();    \
  } while (0)

#define STEP(CALL)      \
  do {                  \
    ::hub::RecordStep(#CALL); \
    CALL;               \
  } while (0)

// ---- window list ----

int WindowKind(HDC dc) {
  if (!dc) return kUnlisted;
  for (int i = 0; i < Windows.listed && i < 12; ++i)
    if (Windows.dc[i] == dc) return (Windows.listed >= 2 && i == Windows.listed - 1) ? kSecondWindow : kGameWindow;
  return kUnlisted;
}

void AddWindow(HDC dc, HGLRC rc) {
  // Past ten the pair still goes somewhere, but it is never listed.
  const int slot = Windows.pending < 10 ? Windows.pending++ : 10;
  Windows.dc[slot] = dc;
  Windows.rc[slot] = rc;
}

void RemoveContext(HGLRC rc) {
  if (!rc) return;
  for (int i = 0; i < 12; ++i)
    if (Windows.rc[i] == rc) {
      Windows.dc[i] = nullptr;
      Windows.rc[i] = nullptr;
      if (i == Windows.pending - 1) --Windows.pending;
      return;
    }
}

void CompactWindowList() {
  int kept = 0;
  for (int i = 0; i < Windows.pending && i < 12; ++i)
    if (Windows.rc[i]) {
      Windows.dc[kept] = Windows.dc[i];
      Windows.rc[kept] = Windows.rc[i];
      ++kept;
    }
  Windows.listed = kept;
  Windows.pending = 0;
}

// ---- frame limiter ----

int64_t LimiterRate(int mode, float physicsRate, int offset) {
  if (mode == 1) return 146;  // the "144 fps" choice
  const double rate = double(physicsRate) - double(offset);
  // Below one frame a second (or not a number) there is no period to arm.
  if (!(rate >= 1.0)) return 0;
  return rate > 1e7 ? int64_t(1e7) : int64_t(rate);
}

void ResetFrameLimiter() {
  Limiter.running = false;
  Limiter.lastSeenCount = -1;
  Limiter.offset = 25;
}

namespace {
// The physics rate as read, bounded: not a number or negative counts as 0.
float BoundedPhysicsRate() {
  const float rate = PhysicsFps;
  if (!(rate >= 0.0f)) return 0.0f;
  return rate > 1e6f ? 1e6f : rate;
}
}  // namespace

void LimitFrameRate() {
  const int mode = SettingsFrameLimiter;
  if (NewtonFrameCount < 3 || mode == 2) {
    ResetFrameLimiter();
    return;
  }
  const float physics = BoundedPhysicsRate();
  if (NewtonFrameCount == Limiter.lastSeenCount) {
    // No physics step since the last swap: slow down, but never below 100.
    Limiter.offset += 25;
    if (physics - float(Limiter.offset) < 100.0f) Limiter.offset = int(std::floor(physics - 100.0f));
  }
  Limiter.lastSeenCount = NewtonFrameCount;
  if (!Limiter.running) {
    Limiter.running = true;
    if (Limiter.timer) {
      CloseHandle(Limiter.timer);
      Limiter.timer = nullptr;
    }
    return;
  }
  const int64_t rate = LimiterRate(mode, physics, Limiter.offset);
  if (rate <= 0) return;  // no usable rate: the swap goes unthrottled
  if (!Limiter.timer) Limiter.timer = CreateWaitableTimerA(nullptr, TRUE, "WaitableTimer");
  else WaitForSingleObject(Limiter.timer, 100);
  if (Limiter.timer) {
    LARGE_INTEGER due;
    due.QuadPart = -10000000LL / rate;
    SetWaitableTimer(Limiter.timer, &due, 0, nullptr, nullptr, FALSE);
  }
}

void ResetHubState() {
  Windows = {};
  CurrentWindowKind = kUnlisted;
  FirstFrameDone = false;
  GameRendering = false;
  No3DDrawn = true;
  StartCountdown = 3;
  InFrameEnd = false;
  SnapshotRequest = false;
  SaveXmlRequest = false;
  QuadBufferStereo = false;
  StereoModeAtPixelFormat = 0;
  std::memset(CapturedHostMatrix, 0, sizeof CapturedHostMatrix);
  GamesStarted = GamesEnded = 0;
  g_gameEnded = false;
  ResetFrameLimiter();
  if (Limiter.timer) CloseHandle(Limiter.timer);
  Limiter.timer = nullptr;
}

// ---- contexts and pixel formats ----

BOOL MakeCurrentTracked(HDC dc, HGLRC rc) {
  ++g_makeCurrentCalls;
  CurrentWindowKind = WindowKind(dc);
  const BOOL result = Real_wglMakeCurrent(dc, rc);
  RE::AdvanceOrthoPassMarker();
  RE::ContextChanged();
  return result;
}

bool isStereo3dAvailable(HDC dc) {
  StereoModeAtPixelFormat = RealityStereoMode;
  if (RealityStereoMode != 4) {
    QuadBufferStereo = false;
    return false;
  }
  PIXELFORMATDESCRIPTOR pfd{};
  const int count = DescribePixelFormat(dc, 1, sizeof pfd, &pfd);
  QuadBufferStereo = false;
  for (int i = count; i >= 1 && !QuadBufferStereo; --i)
    QuadBufferStereo = DescribePixelFormat(dc, i, sizeof pfd, &pfd) && (pfd.dwFlags & PFD_STEREO);
  return QuadBufferStereo;
}

// ---- the swap ----

BOOL SwapHub(HDC dc) {
  ++DetourDepth;
  static const char* const kErrorFormats[3] = {"[matrix-stack-error: view = %d\n", "[matrix-stack-error: proj = %d\n",
                                               "[matrix-stack-error: tex = %d\n"};
  for (int i = 0; i < 3; ++i)
    if (MatrixStackErrors[i]) JIX_hudDebugLong(kErrorFormats[i], MatrixStackErrors[i]);
  MatrixStackErrors[0] = MatrixStackErrors[1] = MatrixStackErrors[2] = 0;
  SetBreadcrumb1(TAG("Routed_SwapBuffers"));
  RecordStep("swap");
  PushProfileSample({tracking::GetTimeMs(), 0, 1});
  LimitFrameRate();
  if (Windows.pending > 0) CompactWindowList();

  if (!FirstFrameDone) {
    SetBreadcrumb(TAG("Routed_SwapBuffers first frame"));
    RecordStep("path A");
    Real_SwapBuffers(dc);
    STEP(JIX::FirstFrame());
    FirstFrameDone = true;
    STEP(InitGlDebugOutput());
    // JIX's own GL slots hold the unresolved marker until a context is
    // current; resolved now, nothing that runs later (ball shadows with the
    // renderer off too) can jump to it.
    if (wglGetCurrentContext()) RE::ResolveGlEntryPoints();
    --DetourDepth;
    RecordStep("returns 0");
    return FALSE;
  }
  if (GameRendering) {
    SetBreadcrumb(TAG("Routed_SwapBuffers game frame"));
    RecordStep("path B");
    STEP(hud::EndFrameStats());
    glDisable(GL_FRAMEBUFFER_SRGB);
    InFrameEnd = true;
    STEP(RE::ClearFrameMarkers());
    FirstFrameDone = true;
    OnGameFrameEnd(dc);
    InFrameEnd = false;
    if (RE::NewRendererOff()) STEP(RE::ClearDrawThisFrame());
    else STEP(RE::BeginFrame());
    PushProfileSample({tracking::GetTimeMs(), 0, 0});
    --DetourDepth;
    RecordStep("returns 1");
    return TRUE;
  }
  RecordStep("path C");
  if (No3DDrawn) {
    StartCountdown = 3;
  } else if (StartCountdown > 0) {
    --StartCountdown;
  } else {
    GameRendering = true;
    STEP(hud::ResetFrameStats());
    STEP(hud::ForgetGlyphAdvances());
    STEP(JIX::s3d_CreateVertexBuffer());
    OnGameRenderingStart(dc);
  }
  const BOOL result = Real_SwapBuffers(dc);
  --DetourDepth;
  RecordStep(result ? "returns 1" : "returns 0");
  return result;
}

void OnGameRenderingStart(HDC dc) {
  SetBreadcrumb(TAG("OnGameRenderingStart"));
  RecordStep("OnGameRenderingStart");
  ++GamesStarted;
  g_gameEnded = false;
  STEP(ReJIX::Tools::SetModuleWithResources(JixModule));
  STEP(ReJIX::RE::Init());
  STEP(RE::ArmCustomModelsFirstFrame());
  STEP(pbo::Init());
  STEP(JIX::s3d_Init());
  STEP(RE::CreateRenderer());
  STEP(ResetLightSliders());
  STEP(ShadowsOnPlayfield::Init());
  STEP(InitJoystick(WindowFromDC(dc)));
  LOADER_STEP(gameStart, "plugins::GameStart()");
  tracking::SetHeadTrackingOff(DisableHeadTrackingSwitch());
  STEP(g_ScoreStore.Load());
  LOADER_STEP(syncActiveTracker, "plugins::SyncActiveTracker()");
  SetBreadcrumb(TAG("OnGameRenderingStart started"));
  STEP(WiiMoteCams::UpdateIRSensitivity(true));
  if (HostPlayerSettings.FullScreen != 0) STEP(FocusHostWindow());
  CameraPresetMessageDelay = 3;
  STEP(InitBallShadows());
  STEP(frame_queue::Start());
}

int OnGameFrameEnd(HDC dc) {
  const int kind = WindowKind(dc);
  if (kind == kGameWindow) STEP(DrawBallShadows());
  if (SaveXmlRequest) {
    SaveXmlRequest = false;
    STEP(SaveTableXmlIfMissing());
  }
  // A snapshot request waits for the game window's next real swap (the
  // stereo output serves it there), so that the file is the composed picture
  // the player is shown, not one eye or the buffer between two frames.
  if (kind != kGameWindow) {
    // The backglass (or a window JIX does not know): present it and give
    // the host its game context back with a clean depth buffer.
    RecordStep("SwapBuffers");
    Real_SwapBuffers(dc);
    STEP(MakeCurrentTracked(Windows.dc[0], Windows.rc[0]));
    STEP(glClear(GL_DEPTH_BUFFER_BIT));
    return 0;
  }
  STEP(SyncSettings());
  // Mode 3 chosen in the menu or by the table's settings.
  STEP(WiiMoteCams::StartIfChosen(LiveSettings.trackingMode));
  STEP(hud::BeginHudOverlay());
  STEP(ProcessKeyInput());
  STEP(DrawMiniPlayfieldOutlines());
  STEP(DrawFlipperTestResults());
  STEP(hud::DrawHud());
  STEP(CaptureKeys());
  STEP(hud::DrawFrameStats());
  STEP(RE::CustomModelsFrame(dc));
  RecordStep("restore host state");
  glEnable(GL_LIGHTING);
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glPopAttrib();
  ++SwapBufferCount;
  STEP(pbo::Update());
  STEP(RE::GifTex::UpdateAll());
  STEP(ShadowsOnPlayfield::Tick());
  JIX::s3d_EndFrame(dc);
  STEP(frame_queue::EndFrame());
  return 0;
}

void OnGameRenderingEnd() {
  if (g_gameEnded) return;  // released again in the same game: nothing left to release
  g_gameEnded = true;
  ++GamesEnded;
  RecordStep("OnGameRenderingEnd");
  LOADER_STEP(stopRunningTracker, "plugins::StopRunningTracker()");
  STEP(RE::ReleaseCustomModels());
  STEP(ClearSettingsWritten());
  STEP(SaveCalibrationFiles());
  STEP(JIX::s3d_Release());
  STEP(frame_queue::Release());
  STEP(ShadowsOnPlayfield::Release());
  LOADER_STEP(gameStop, "plugins::GameStop()");
  STEP(RE::ReleaseRenderer());
  STEP(pbo::Release());
  STEP(ReleaseBallShadows());
  STEP(JIX::s3d_DeleteVertexBuffer());
}

bool IsHostCameraStatic() {
  int32_t& c = view::HostCameraChangeCounter;
  if (c >= -10 && c <= -1) {
    --c;
    return true;
  }
  if (c >= 1 && c <= 10) {
    ++c;
    return false;
  }
  return !view::HostCameraUnchanged;
}


void GetTrackedPosition(PlayerPosition* p) {
  if (!p) return;
  StereoCalibration::TransformToTable(tracking::RawMid.Load(), *p);
  if (p->x == 0.0 && p->y == 0.0 && p->z == 0.0)
    *p = {LiveSettings.staticCam[0], LiveSettings.staticCam[1], LiveSettings.staticCam[2]};
}

// A singular capture (none yet, or a flattening matrix) gives the identity
// rather than infinities.
void InvertCapturedMatrix(float out[16]) {
  if (view::InvertMatrix(CapturedHostMatrix, out)) return;
  for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

bool FocusHostWindow() {
  static const char kTitle[] = "Future Pinball - \xA9 2008 BSP Software Design Solutions";
  for (int e = 0; e < Windows.listed && e < 12; ++e) {
    const HWND window = WindowFromDC(Windows.dc[e]);
    char title[261] = {};
    if (window) GetWindowTextA(window, title, 260);
    if (std::strcmp(title, kTitle) != 0) continue;
    if (IsWindow(window)) {
      const bool press = !(GetAsyncKeyState(VK_MENU) & 0x8000);
      if (press) keybd_event(VK_MENU, 0, 0, 0);
      SetForegroundWindow(window);
      if (press) keybd_event(VK_MENU, 0, KEYEVENTF_KEYUP, 0);
    }
    return false;
  }
  return true;
}

namespace {
bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}
}  // namespace

BOOL CALLBACK FindHostWindowAndTable(HWND window, LPARAM) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name - 1);
  if (!EqualNoCase(name, "futurepinball")) return TRUE;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId()) return TRUE;
  const HMENU menu = GetMenu(window);
  const int items = menu ? GetMenuItemCount(menu) : 0;
  if (items != 6 && items != 10) return TRUE;
  const int at = items == 6 ? 4 : 5;
  char text[MAX_PATH + 64] = {};
  GetMenuStringA(menu, UINT(at), text, int(sizeof text) - 1, MF_BYPOSITION);
  if (!EqualNoCase(text, "&Window")) return TRUE;
  const HMENU tables = GetSubMenu(menu, at);
  const int count = tables ? GetMenuItemCount(tables) : 0;
  for (int i = 2; i < count; ++i) {
    if (GetMenuState(tables, UINT(i), MF_BYPOSITION) != MF_CHECKED) continue;
    std::memset(text, 0, sizeof text);
    GetMenuStringA(tables, UINT(i), text, int(sizeof text) - 1, MF_BYPOSITION);
    const char* open = std::strchr(text, '(');
    const char* close = std::strrchr(text, ')');
    if (!open || !close || close < open) continue;
    const char* from = open;
    while (from < close && (*from == '(' || *from == ' ')) ++from;
    const char* to = close;  // one past the path
    while (to > from && (to[-1] == ')' || to[-1] == ' ')) --to;
    const std::size_t length = std::size_t(to - from);
    if (length <= 5) continue;
    char path[MAX_PATH + 64] = {};
    std::memcpy(path, from, length);
    char ext[5] = {};
    for (int k = 0; k < 4; ++k) ext[k] = char(std::toupper(static_cast<unsigned char>(path[length - 4 + k])));
    if (std::strcmp(ext, ".FPT") != 0) continue;
    if (StepRecorderSet()) {
      static char step[MAX_PATH + 96];
      std::snprintf(step, sizeof step, "TableInfo::ReadInfo(%s)", path);
      RecordStep(step);
    }
    TableInfo::ReadInfo(path);
  }
  return TRUE;
}

void SaveSnapshots() {
  SnapshotWindow windows[12];
  const int count = Windows.listed < 12 ? Windows.listed : 12;
  for (int e = 0; e < count; ++e) windows[e] = {Windows.dc[e], Windows.rc[e]};
  SnapshotOptions options;
  options.folder = GetSnapshotPath();
  options.backboxFolder = GetBackboxSnapshotPath();
  // Before any table is read there is no name to give the file.
  options.tableName = settings::TableName()[0] ? settings::TableName() : "snapshot";
  options.flip = LiveReality.flipPlayfield;
  options.rotate = LiveReality.rotatePlayfield;
  options.makeCurrent = Real_wglMakeCurrent;
  // Only a file actually written is announced; none written (a folder that
  // is missing, a full disk) is told as a failed save.
  const int saved = SaveWindowSnapshots(
      windows, count, options,
      [](const char*) { hud::ShowMessage(540, 300, 3.0f, true, 3000, "#ceea#Snapshot saved#m0#"); });
  if (count > 0) settings::ReportSave("Snapshot", saved > 0);
  SnapshotRequest = false;
}

}  // namespace hub

namespace JIX {

void Start() {
  hub::RecordStep("JIX::Start");
  STEP(WiiMoteCams::Arm());
  STEP(ReadGamePlayerRegistry());
  STEP(LoadConfigFiles());
  // The cameras are searched for only in the mode that uses them.
  STEP(WiiMoteCams::StartIfChosen(LiveSettings.trackingMode));
  STEP(AnimSeq::Load(-1234));
}

void FirstFrame() {
  SetBreadcrumb1(TAG("JIX::FirstFrame"));
  STEP(hud::InitMenu());
  STEP(view::ResetView());
  STEP(ClearMiniPlayfieldCaptures());
  STEP(calib::ApplyBoardCalibration(false));
  STEP(calib::ApplyThreePoints(false));
}

}  // namespace JIX
