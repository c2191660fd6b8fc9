// Placeholders for services of other parts (see script_pending.h): each keeps
// today's behaviour until its part replaces it.
#include "script/script_pending.h"

bool CameraScriptObjectExists() { return false; }  // script objects: the Camera singleton
void AnswerCameraPermission(int) {}               // camera permission prompt



void DebugMemWatch() {}      // developer memory watch
void UpdateLightExts() {}    // light extension objects

void SnapshotLastBallContact() {}  // ball contact snapshot

std::string GetMiniPlayfieldScript() { return {}; }  // mini-playfield objects: their set-up text
