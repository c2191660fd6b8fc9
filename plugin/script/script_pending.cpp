// Placeholders for services of other parts (see script_pending.h): each keeps
// today's behaviour until its part replaces it.
#include "script/script_pending.h"

bool CameraScriptObjectExists() { return false; }  // script objects: the Camera singleton
void AnswerCameraPermission(int) {}               // camera permission prompt



void DebugMemWatch() {}      // developer memory watch
void UpdateLightExts() {}    // light extension objects

IDispatch* MakePendingExtItemObject(const std::wstring&, int) { return nullptr; }  // light and display extensions

void SnapshotLastBallContact() {}  // ball contact snapshot
