// Placeholders for services of other parts (see script_pending.h): each keeps
// today's behaviour until its part replaces it.
#include "script/script_pending.h"

void DebugMemWatch() {}      // developer memory watch
std::string GetMiniPlayfieldScript() { return {}; }  // mini-playfield slots: their set-up text
