// Custom ball styles: a table script gives a ball its own colour, opacity,
// size and textures. The host only lets a script pick a ball's colour, so the
// style's id travels in that colour (red = the active marker, green = id &
// 0xFF, blue = id >> 8) and is decoded again each time the host draws a ball.
// Host thread only.
#pragma once
#include "Newton.h"

struct CustomBallStyle {
  float r = 192.0f / 255.0f, g = 192.0f / 255.0f, b = 192.0f / 255.0f;  // 0..1
  float opacity = 1.0f;
  // GL texture names per slot: 0 room reflection, 1 playfield reflection,
  // 2 dirt; 0 or -1 keep the host's.
  int textures[3] = {-1, -1, -1};
  float size = 1.0f;  // scale on the drawn ball
  bool active = false;
};

namespace ballstyles {

// A colour carries 16 bits of id; larger ones could never be decoded.
inline constexpr int kMaxStyleId = 0xFFFF;
// The style table grows in steps of this many records.
inline constexpr int kGrowStep = 4096;

// Record `id`, -1 the default style; null when the table does not reach it.
CustomBallStyle* Find(int id);
// Records in the table (a multiple of kGrowStep, 0 before the first).
int TableSize();
int ActiveMarker();
int PendingStyle();
void SetPendingStyle(int id);
// The default style back to grey, opaque, the host's textures, size 1.
void ResetDefaultStyle();

// Makes `id` pending and defines it: colour r/255, g/255, b/255, opaque, the
// three texture names (slot order), size from the ball radius, active. An
// id outside 0..kMaxStyleId is refused and reported (false).
bool Define(int marker, int id, int red, int green, int blue, const int textures[3]);
// Colour and textures of `id` (-1: the default style, which becomes active);
// only a record that exists and is active is changed.
void Update(int id, int red, int green, int blue, const int textures[3]);
// Opacity of an existing active record, clamped to 0..1; false otherwise.
bool SetOpacity(int id, float opacity);
// The style bound to a ball body, -1 when none.
int StyleOfBody(const NewtonBody* body);
// Everything back to the state at load (tests and a new process).
void ResetAll();

}  // namespace ballstyles

// The pending style goes to this new ball body (-1 when none was defined),
// replacing an earlier binding; the pending id is cleared.
void BindBallStyleToBody(const NewtonBody* body);
// The body is gone: its binding goes too.
void UnbindBallStyle(const NewtonBody* body);
// The opacity of the body's style when it is bound to an active one, else 1.
float GetBallOpacity(const NewtonBody* body);
// The host draws a ball with `colour` (RGBA, premultiplied by alpha) and the
// three bound textures (0 none): the style decoded from the colour replaces
// colour and textures and gives the size scale the caller draws with. True
// when the default style or an active style applied; `isDefault` tells which.
bool ApplyCustomBallStyle(float colour[4], unsigned int textures[3], float* sizeScale, bool* isDefault = nullptr);
