// Tracking mode 3: two WiiMotes as a stereo pair of infrared cameras. They
// are connected on a thread of their own, their cameras switched on at the
// stored sensitivity, and every infrared report becomes the dot lists of the
// triangulation. WiiMoteCams.dat keeps the left camera's identity and the
// level (calibration_files).
#pragma once
#include <cstdint>

#include "tracking/calibration_files.h"
#include "tracking/camera_dots.h"

class wiimote;

namespace WiiMoteCams {

constexpr int32_t kLevels = 8;
// Camera register blocks per sensitivity level: 9 bytes to 0xB00000 and 2
// bytes to 0xB0001A.
extern const uint8_t kLevelBlock1[kLevels][9];
extern const uint8_t kLevelBlock2[kLevels][2];
// Menu labels of the levels, in order.
extern const char* const kLevelLabels[kLevels];

// The two kit objects: A is connected first.
wiimote& CameraA();
wiimote& CameraB();

// Marks every dot invalid, makes tracking::OnCamDots the dot callback and
// starts the connect thread unless both cameras are connected. True.
bool Start();
// The game's start: what Start does, except that the connect thread waits
// until tracking mode 3 is chosen (StartIfChosen). Searching for devices
// costs up to 1.5 s of retries that no other mode needs.
void Arm();
// Starts the connect thread armed by Arm once `trackingMode` is 3; cheap
// enough to call every frame.
void StartIfChosen(int32_t trackingMode);
// The thread body: five retries shared by both cameras.
void ConnectThread();
// The kit's state-change callback of both objects (reader threads).
void OnStateChange(wiimote& w, uint32_t changed);
// Sends the stored level to both cameras when it changed or when forced;
// waits up to 20 x 50 ms for a connect thread still running.
void UpdateIRSensitivity(bool force);
// Switches one camera's infrared camera on at `level` (clamped to 0..7).
void EnableIRLevel(wiimote& w, int32_t level);
// Mean dot size over both cameras' dots; 0 unless both see as many dots.
double GetAverageDotSize();

bool IsRunning();
bool BothConnected();

// One camera slot as the set-up pages show it (slot 0: the left camera).
struct Slot {
  int32_t battery = 0;
  tracking::Dot dots[4];
  int32_t sizes[4] = {};
};
Slot GetSlot(int32_t slot);

// The dot callback; null until Start.
using DotCallback = void (*)(const void* left, int32_t leftCount, const void* right, int32_t rightCount);
void SetDotCallback(DotCallback callback);

// The pauses of the connect thread and the level writes (tests shorten them).
extern void (*Pause)(uint32_t ms);

// Ends a connect thread still searching without waiting out its retries
// (the library's unload); later starts are refused.
void Stop();

// Disconnects both cameras and forgets the connect state (tests).
void ResetForTests();

}  // namespace WiiMoteCams
