// The frame hub's state that every part reads: the host's GL windows, the
// kind of the window being drawn, the frame's flags and the record of the
// frame's steps. The hub (hub/frame_hub.cpp) keeps them up to date.
#pragma once
#include <cstdint>

#include "windows.h"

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

// Records the hub's steps by name, for checking their order; null stops.
using StepRecorder = void (*)(const char* step);
void SetStepRecorder(StepRecorder recorder);
void RecordStep(const char* step);
// Whether a recorder is set (a step that costs work to name checks first).
bool StepRecorderSet();

}  // namespace hub
