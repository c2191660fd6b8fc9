// Placeholders of physics/physics_pending.h: each leaves the host's physics
// unchanged until the part that owns it lands.
#include "physics/physics_pending.h"
