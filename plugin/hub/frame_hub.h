// The frame hub: the host's buffer swap is JIX's heartbeat. It keeps the
// list of the host's GL windows, throttles the swaps to the physics rate,
// starts JIX's rendering side a few frames after the host first draws its
// table, runs the end-of-frame pass and releases everything at game end.
#pragma once
#include "tracking/player_position.h"
#include <cstdint>

#include "windows.h"

#include "hud/frame_stats.h"  // hud::FrameTimingEvent

// The frame-time record: a ring of the newest events.
inline constexpr int kProfileRingSize = 256;
void PushProfileSample(const hud::FrameTimingEvent& event);
// Events pushed so far (the ring keeps the newest kProfileRingSize).
int64_t ProfileSampleCount();
// The event pushed `back` events ago (0 = newest); false when there is none.
bool ProfileSampleAt(int back, hud::FrameTimingEvent* out);

namespace hub {

// The host's GL windows. New pairs go in at the pending count; an eleventh
// pair before a compaction lands in slot 10 and is never listed.
struct HostWindowList {
  HDC dc[12];
  HGLRC rc[12];
  int pending;
  int listed;
};
extern HostWindowList Windows;

inline constexpr int kGameWindow = 0;
inline constexpr int kSecondWindow = 3;
inline constexpr int kUnlisted = 4;
// 0 the game window, 3 the last listed one when two or more are listed (the
// backglass), 4 not listed.
int WindowKind(HDC dc);
void AddWindow(HDC dc, HGLRC rc);
void RemoveContext(HGLRC rc);
void CompactWindowList();

// Kind of the window most recently made current through MakeCurrentTracked.
extern int CurrentWindowKind;

extern bool FirstFrameDone;   // set by the first swap after a context change
extern bool GameRendering;    // from game start until the next context creation
extern bool No3DDrawn;        // until the host multiplies a matrix or clears the stencil alone
extern int StartCountdown;    // swaps to wait once the host draws 3D
extern bool InFrameEnd;       // while the end-of-frame pass draws JIX's own things
extern bool SnapshotRequest;
extern bool SaveXmlRequest;
extern bool QuadBufferStereo;
// The stereo mode when the host last chose its pixel format (a change to or
// from shutter glasses acts after a restart).
extern int32_t StereoModeAtPixelFormat;
extern float CapturedHostMatrix[16];
// Games started and ended since load.
extern int GamesStarted;
extern int GamesEnded;

// Frame limiter: waits on a waitable timer armed one period ahead.
struct FrameLimiterState {
  int offset;
  int lastSeenCount;
  bool running;
  HANDLE timer;
};
extern FrameLimiterState Limiter;
// The rate the limiter arms for: 146 in the 144 fps mode, else the physics
// rate minus the offset; 0 when that is not a usable rate.
int64_t LimiterRate(int mode, float physicsRate, int offset);
void LimitFrameRate();
void ResetFrameLimiter();

// Restores every flag to its state at load (and closes the limiter's timer).
void ResetHubState();

BOOL MakeCurrentTracked(HDC dc, HGLRC rc);
bool isStereo3dAvailable(HDC dc);
// The three paths of the host's swap.
BOOL SwapHub(HDC dc);
void OnGameRenderingStart(HDC dc);
int OnGameFrameEnd(HDC dc);
void OnGameRenderingEnd();
bool FocusHostWindow();
// Whether the host's camera stays put: steps the view's change counter away
// from 0 while it lies within -10..10.
bool IsHostCameraStatic();
// The forced arcade mode of the cabinet record or the host's own.
bool IsArcadeMode();
// The last raw tracker point in table units through the stereo calibration;
// the static camera of the live settings when that gives (0, 0, 0).
void GetTrackedPosition(PlayerPosition* p);
// The inverse of the host matrix captured at glMultMatrixf.
void InvertCapturedMatrix(float out[16]);
// EnumWindows callback: reads the open table named in the host main
// window's Window menu (its checked entry). Always TRUE.
BOOL CALLBACK FindHostWindowAndTable(HWND window, LPARAM);
// One PNG per listed window, named after the table, in the snapshot folders
// of the key file; the playfield turned by the cabinet record's settings.
void SaveSnapshots();

// Records the hub's steps by name, for checking their order; null stops.
using StepRecorder = void (*)(const char* step);
void SetStepRecorder(StepRecorder recorder);
void RecordStep(const char* step);

}  // namespace hub

namespace JIX {
// Start-up loads, on every pixel-format choice.
void Start();
// The reset of the first swap after a context change.
void FirstFrame();
}  // namespace JIX
