// The frame hub: the host's buffer swap is JIX's heartbeat. It keeps the
// list of the host's GL windows, throttles the swaps to the physics rate,
// starts JIX's rendering side a few frames after the host first draws its
// table, runs the end-of-frame pass and releases everything at game end.
#pragma once
#include "settings/player_position.h"
#include <cstdint>

#include "windows.h"

#include "core/hub_state.h"
#include "hud/frame_stats.h"  // hud::FrameTimingEvent, the frame-time record

namespace hub {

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

// The plug-in loader's steps at game start and end. The loader fills them
// when the library loads (loader/plugin_links.cpp); a null link does nothing.
struct LoaderLinks {
  void (*gameStart)() = nullptr;
  void (*syncActiveTracker)() = nullptr;
  void (*stopRunningTracker)() = nullptr;
  void (*gameStop)() = nullptr;
};
extern LoaderLinks loaderLinks;

}  // namespace hub

namespace JIX {
// Start-up loads, on every pixel-format choice.
void Start();
// The reset of the first swap after a context change.
void FirstFrame();
}  // namespace JIX
