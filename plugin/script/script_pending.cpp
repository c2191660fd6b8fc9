// Placeholders for services of other parts (see script_pending.h): each keeps
// today's behaviour until its part replaces it.
#include "script/script_pending.h"

void DebugMemWatch() {}  // the developer memory watch (a once-a-frame diff of a watched 2048-byte block); nothing sets a block to watch yet
