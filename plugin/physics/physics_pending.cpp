// Placeholders of physics/physics_pending.h: each leaves the host's physics
// unchanged until the part that owns it lands.
#include "physics/physics_pending.h"

#include <cstdio>

#include "core/hub_state.h"

void StepFlipperTest() {}                                              // flipper tester
bool IsTestBallHeld(const NewtonBody*) { return false; }               // flipper tester
void NoteFlipperTestContact(const NewtonBody*, const NewtonBody*) {}   // flipper tester

void BindBallStyleToBody(const NewtonBody*) {}  // ball styles
void UnbindBallStyle(const NewtonBody*) {}      // ball styles
float GetBallOpacity(const NewtonBody*) { return 1.0f; }  // ball styles: all balls opaque
// ball styles: no ball has one; the host's look at its own size.
bool ApplyCustomBallStyle(float*, unsigned int*, float* sizeScale) {
  if (sizeScale) *sizeScale = 1.0f;
  return false;
}
void LoadBallTextures() {}  // ball textures
void FreeBallTextures() {}  // ball textures
// ball styles: until the style table lands, a definition shows only in the
// hub's step record.
void DefineCustomBallStyle(int marker, int style, int red, int green, int blue, const char* texture1,
                           const char* texture2, const char* texture3) {
  char line[400];
  std::snprintf(line, sizeof line, "DefineCustomBallStyle(%d, %d, %d, %d, %d, %.100s, %.100s, %.100s)", marker,
                style, red, green, blue, texture1, texture2, texture3);
  hub::RecordStep(line);
}
void UpdateCustomBallStyle(int style, int red, int green, int blue, const char* texture1, const char* texture2,
                           const char* texture3) {
  char line[400];
  std::snprintf(line, sizeof line, "UpdateCustomBallStyle(%d, %d, %d, %d, %.100s, %.100s, %.100s)", style, red,
                green, blue, texture1, texture2, texture3);
  hub::RecordStep(line);
}


