// The player position: once per frame, where the player's eye is.
#pragma once
#include <cstdint>

#include "tracking/filters.h"
#include "settings/player_position.h"

namespace tracking {

// What the player-position code reads from the rest of JIX. The host bridge
// fills it on the host's thread before the frame asks for the position.
struct PlayerInputs {
  int32_t frame = 0;  // the swap counter
  int32_t trackingMode = kTrackingHostCamera;
  PlayerPosition staticCam{500.0, 650.0, 0.0};
  // Camera imitation per coordinate: amplitude, period (s), phase (s).
  double jitter[3][3] = {{0.0, 2.0, 0.0}, {0.0, 2.0, 0.0}, {0.0, 2.0, 0.0}};
  int32_t stereoMode = 0;
  int32_t forceArcadeMode = 0;
  int32_t activeTrackerId = -1;  // the selected tracker plug-in, -1 in built-in modes
  bool pluginViewActive = false;   // a tracker plug-in draws the view itself
  bool hostCameraActive = false;   // the host moved its own camera this frame
  PlayerPosition hostEye;          // the eye of that camera
};
extern PlayerInputs Inputs;

// The filter settings in use (the reality settings' filter fields).
extern FilterParams FilterConfig;

// "Cam Filtering Test" values (not saved).
extern bool ShowDots;
extern bool FakeCam;
extern double FakeCamRange;
extern double FakeCamFps;
extern double FakeCamFpsSpread;
extern double FakeCamDelayMs;

// 0 live, 1 static camera, 2 hold the last live position.
extern int32_t FreezeMode;

// Head tracking switched off from the host's command line, read at each game
// start; when off, the game starts with the view held at the static camera.
extern bool HeadTrackingOff;
void SetHeadTrackingOff(bool off);

// With set false: the player position of the current frame. With set true:
// the given position becomes it for the rest of the frame.
void GetPlayerPosition(double& x, double& y, double& z, bool set);
// The automatic preset and the status text; once per frame.
void SelectFilterAndStatus();
// Appends the status to the host's "Fps: " line. text is replaced by a
// pointer to a 1024-character buffer of JIX's, length by its length.
void AppendFilterStatus(const char*& text, int32_t& length);
// Called after each append: the host drew its frame-rate line this frame,
// which is what asks for the frame statistics overlay. Set by JIX's entry.
extern void (*StatusLineShown)();
// The status text of this frame.
const char* FilterStatus();

// The camera imitation's wobble and its fake camera frames.
void TovrinWobble(PlayerPosition& p, const double jitter[3][3], double now);
void TovrinJitter(PlayerPosition& p, double& t);

// The preset the current tracker chooses (0 to 5).
int32_t FilterPresetFor(int32_t trackerId, int32_t trackingMode);
void ApplyFilterPreset(int32_t preset, FilterParams& p);

// Every filter's state back to load time, and the frame cache emptied.
void ResetPlayerPositionState();

}  // namespace tracking
