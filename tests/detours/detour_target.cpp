// A library with hookable exports, standing in for any stand-in library.
#include "detour_target.h"

#include "detours.h"

DETOUR_HOOKABLE(int, Twice, (int x), (x)) { return 2 * x; }
DETOUR_HOOKABLE(int, TwicePlusOne, (int x), (x)) { return Twice(x) + 1; }
