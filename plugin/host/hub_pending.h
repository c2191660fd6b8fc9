// Steps the frame hub runs that belong to other parts of JIX. Until each
// part lands, its step leaves the host's behaviour unchanged
// (hub_pending.cpp); the part that builds it replaces the body.
#pragma once
#include "windows.h"

// Values the hub reads from other parts' records.
extern int MatrixStackErrors[3];   // GL state shadow: modelview, projection, texture
extern int SettingsFrameLimiter;   // Settings: 0 auto, 1 "144 fps", 2 off
extern float PhysicsFps;           // physics document's <physics fps>
extern int RealityStereoMode;      // RealitySettings stereo mode (4 = quad buffer)
extern bool HeadTrackingOff;       // tracking: head tracking switched off
extern int CameraPresetMessageDelay;

namespace hud {
void EndFrameStats();
void ResetFrameStats();
void DrawFrameStats();
void BeginHudOverlay();  // built: pushes the host's attributes and both matrices
void DrawHud();
void InitMenu();
}  // namespace hud
namespace RE {
void ResetRendererState();
void OnHostMultMatrix(const float* m);
void ClearFrameMarkers();
bool NewRendererOff();
void ClearDrawThisFrame();
void BeginFrame();
void CustomModelsFrame(HDC dc);
void ArmCustomModelsFirstFrame();
void ReleaseCustomModels();
void CreateRenderer();
void ReleaseRenderer();
void AdvanceOrthoPassMarker();
void ContextChanged();
namespace GifTex {
void UpdateAll();
}
}  // namespace RE
namespace JIX {
void s3d_CreateVertexBuffer();
void s3d_DeleteVertexBuffer();
void s3d_Init();
void s3d_Release();
void s3d_EndFrame(HDC dc);  // built: the mono path
namespace AnimSeq {
void Load(int which);
}
}  // namespace JIX
namespace pbo {
void Init();
void Update();
void Release();
}  // namespace pbo
namespace ShadowsOnPlayfield {
void Init();
void Tick();
void Release();
}  // namespace ShadowsOnPlayfield
namespace plugins {
void GameStart();
void GameStop();
void SyncActiveTracker();
}  // namespace plugins
namespace ScoreStore {
void Load();
}
namespace WiiMoteCams {
void Start();
void UpdateIRSensitivity(bool force);
}  // namespace WiiMoteCams
namespace view {
void ResetView();
}
namespace calib {
void ApplyBoardCalibration(bool save);
void ApplyThreePoints(bool save);
}  // namespace calib
void ClearBallShadowList();
void InitBallShadows();
void ReleaseBallShadows();
void DrawBallShadows();
void ResetLightSliders();
void InitJoystick(HWND window);
void SyncSettings();
void SaveTableXmlIfMissing();
void ProcessKeyInput();
void CaptureKeys();
void DrawMiniPlayfieldOutlines();
void DrawFlipperTestResults();
void ClearMiniPlayfieldCaptures();
void LoadConfigFiles();
void ClearSettingsWritten();
void SaveCalibrationFiles();
namespace TableInfo {
void ReadInfo(const char* path);
}
namespace hud {
void ShowMessage(const char* text, float x, float y, float scale, int ms);
}
