// Placeholders for services of other parts (see script_pending.h): each keeps
// today's behaviour until its part replaces it.
#include "script/script_pending.h"

void DebugMemWatch() {}      // developer memory watch
