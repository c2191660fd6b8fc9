// Steps of the frame hub owned by other parts of JIX, each leaving the host's
// behaviour unchanged until its part lands. Three carry the hub's own
// contract and are built: the HUD overlay's pushes, the mono end of frame
// and the frame-time record (frame_hub.cpp).
#include "host/hub_pending.h"

#include <GL/gl.h>

#include "host/frame_hub.h"
#include "host/interceptions.h"
#include "host/plugins.h"

int MatrixStackErrors[3] = {0, 0, 0};
int SettingsFrameLimiter = 0;
float PhysicsFps = 0.0f;
int RealityStereoMode = 0;
bool HeadTrackingOff = false;
int CameraPresetMessageDelay = 0;

namespace hud {
void EndFrameStats() {}    // frame statistics: close the frame
void ResetFrameStats() {}  // frame statistics: start over at game start
void DrawFrameStats() {}   // frame statistics: the on-screen graph
// The end-of-frame pass pops these after JIX's drawing, so the host gets its
// own state back whatever JIX drew in between.
void BeginHudOverlay() {
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
}
void DrawHud() {}   // HUD: messages, menu, plug-in HUD, debug logs
void InitMenu() {}  // menus: rebuilt for the new context
void ShowMessage(const char*, float, float, float, int) {}  // HUD: timed message
}  // namespace hud

namespace RE {
void ResetRendererState() {}              // renderer: forget the table's captured lists
void OnHostMultMatrix(const float*) {}    // renderer: the host's matrix for the router
void ClearFrameMarkers() {}               // renderer: per-frame router markers
bool NewRendererOff() { return true; }    // renderer switch: off until the renderer lands
void ClearDrawThisFrame() {}              // renderer: draw-this-frame flag
void BeginFrame() {}                      // renderer: decide the next frame
void CustomModelsFrame(HDC) {}            // custom models: queued commands and drawing
void ArmCustomModelsFirstFrame() {}       // custom models: first-frame preparation
void ReleaseCustomModels() {}             // custom models: release
void CreateRenderer() {}                  // renderer: create
void ReleaseRenderer() {}                 // renderer: release
void AdvanceOrthoPassMarker() {}          // renderer: ortho-pass marker 102 -> 103, else -1
void ContextChanged() {}                  // renderer: context-change hook and uniform marker
namespace GifTex {
void UpdateAll() {}  // animated textures
}
}  // namespace RE

// renderer: texture-unit tracking
void APIENTRY Routed_glActiveTexture(unsigned int texture) {
  if (auto real = FunctionCast<void(APIENTRY*)(unsigned int)>(SavedProcEntry(1))) real(texture);
}
// renderer: program tracking and JIX's uniforms
void APIENTRY Routed_glUseProgramObjectARB(unsigned int program) {
  if (auto real = FunctionCast<void(APIENTRY*)(unsigned int)>(SavedProcEntry(2))) real(program);
}

namespace JIX {
void s3d_CreateVertexBuffer() {}  // stereo: composition quad
void s3d_DeleteVertexBuffer() {}  // stereo: its vertex array and buffer
void s3d_Init() {}                // stereo: start
void s3d_Release() {}             // stereo: release
// Mono: a pending snapshot first, then the frame is presented unless a
// tracker plug-in presented it itself.
void s3d_EndFrame(HDC dc) {
  hub::RecordStep("s3d_EndFrame");
  if (hub::SnapshotRequest) {
    hub::SaveSnapshots();
  }
  if (plugins::Presented) return;
  Real_SwapBuffers(dc);
}
namespace AnimSeq {
void Load(int) {}  // animation sequences from the table's files
}
}  // namespace JIX

namespace pbo {
void Init() {}     // pixel-buffer read-back: start
void Update() {}   // pixel-buffer read-back: per frame
void Release() {}  // pixel-buffer read-back: release
}  // namespace pbo
namespace ShadowsOnPlayfield {
void Init() {}     // shadow maps: start
void Tick() {}     // shadow maps: per frame
void Release() {}  // shadow maps: release
}  // namespace ShadowsOnPlayfield
namespace plugins {
void GameStart() {}          // plug-ins: game start notice
void GameStop() {}           // plug-ins: game stop notice
void SyncActiveTracker() {}  // plug-ins: start the chosen tracker
}  // namespace plugins
namespace ScoreStore {
void Load() {}  // high scores
}
namespace WiiMoteCams {
void Start() {}                     // camera trackers: start
void UpdateIRSensitivity(bool) {}   // camera trackers: sensitivity
}  // namespace WiiMoteCams
namespace view {
void ResetView() {}  // view: camera state back to the table's start
}
namespace calib {
void ApplyBoardCalibration(bool) {}  // board calibration
void ApplyThreePoints(bool) {}       // three-point calibration
}  // namespace calib
void ClearBallShadowList() {}        // ball shadows: forget the balls
void InitBallShadows() {}            // ball shadows: start
void ReleaseBallShadows() {}         // ball shadows: release
void DrawBallShadows() {}            // ball shadows: draw
void ResetLightSliders() {}          // light sliders back to the table's values
void InitJoystick(HWND) {}           // joystick: cooperative level on the game window
void SyncSettings() {}               // settings: apply changes of the live record
void SaveTableXmlIfMissing() {}      // settings: the table's XML
void ProcessKeyInput() {}            // keys: hot keys and menu keys
void CaptureKeys() {}                // keys: key capture for the menu
void DrawMiniPlayfieldOutlines() {}  // physics: mini-playfield outlines
void DrawFlipperTestResults() {}     // physics: flipper test results
void ClearMiniPlayfieldCaptures() {} // physics: mini-playfield captured bodies
void LoadConfigFiles() {}            // settings files
void ClearSettingsWritten() {}       // settings files: written flag
void SaveCalibrationFiles() {}       // settings files: calibration
namespace TableInfo {
void ReadInfo(const char*) {}       // table file: name, id and records of the open table
}
