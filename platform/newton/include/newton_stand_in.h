// What this library adds to the real one's interface: checking every handle
// it is given before following it, which the real library does not do. A
// benchmark turns the checks off to see what they cost; nothing else should.
#pragma once

#include "Newton.h"

extern "C" {
// Off: every handle is taken as live and of its kind, unchecked. On by
// default.
NEWTON_API void NewtonStandInCheckHandles(int on);
}
