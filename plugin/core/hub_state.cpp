/*
 * Holds the frame hub's shared flags, window list and counters with their load-time values, and
 * passes step names to an optional recorder.
 */
#include "core/hub_state.h"

namespace hub {

HostWindowList Windows = {};
int CurrentWindowKind = kUnlisted;
bool FirstFrameDone = false;
bool GameRendering = false;
bool No3DDrawn = true;
int StartCountdown = 3;
bool InFrameEnd = false;
bool SnapshotRequest = false;
bool SaveXmlRequest = false;
bool QuadBufferStereo = false;
int32_t StereoModeAtPixelFormat = 0;
float CapturedHostMatrix[16] = {};
int GamesStarted = 0;
int GamesEnded = 0;

namespace {
StepRecorder g_recorder = nullptr;
}  // namespace

void SetStepRecorder(StepRecorder recorder) { g_recorder = recorder; }
bool StepRecorderSet() { return g_recorder != nullptr; }
void RecordStep(const char* step) {
  // Without a recorder a step costs one null test and leaves no trace.
  if (g_recorder) g_recorder(step);
}

}  // namespace hub
