// Placeholders for services of other parts (see script_pending.h): each keeps
// today's behaviour until its part replaces it.
#include "script/script_pending.h"

#include "core/hub_state.h"

void RegisterHostFlipper(const char*) {}                // flipper extension
// flipper extension: no extension knows its body yet; the look-up is only
// shown in the hub's step record.
FlipperExt* FindFlipperExtByBody(const NewtonBody*) {
  hub::RecordStep("FindFlipperExtByBody");
  return nullptr;
}
void FlipperExtOnPreHit(FlipperExt*) {}  // flipper extension: the hit record

bool CameraScriptObjectExists() { return false; }  // script objects: the Camera singleton
void AnswerCameraPermission(int) {}               // camera permission prompt



void DebugMemWatch() {}      // developer memory watch
void UpdateLightExts() {}    // light extension objects

void SnapshotLastBallContact() {}  // ball contact snapshot
