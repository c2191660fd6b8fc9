// Placeholders of physics/physics_pending.h: each leaves the host's physics
// unchanged until the part that owns it lands.
#include "physics/physics_pending.h"

void StepFlipperTest() {}                                              // flipper tester
bool IsTestBallHeld(const NewtonBody*) { return false; }               // flipper tester
void NoteFlipperTestContact(const NewtonBody*, const NewtonBody*) {}   // flipper tester

