// What the command language calls outside itself, for the fuzz build: the
// hub's step record, the debug logs and the ball styles do nothing here.
#include <cstdarg>

#include "core/debug_log.h"
#include "render/balls/ball_textures.h"

namespace hub {
void RecordStep(const char*) {}
}  // namespace hub

void WriteDebugLog(const char*) {}
void JIX_hudDebugLong(const char*, ...) {}

// The colour check as the library has it; the styles trap on a colour it let by.
bool BallColourInRange(int red, int green, int blue, const char*) {
  return red >= 0 && red <= 255 && green >= 0 && green <= 255 && blue >= 0 && blue <= 255;
}
void DefineCustomBallStyle(int, int style, int red, int green, int blue, const char*, const char*, const char*) {
  if (style < 0 || style > 0xFFFF || !BallColourInRange(red, green, blue, nullptr)) __builtin_trap();
}
void UpdateCustomBallStyle(int style, int red, int green, int blue, const char*, const char*, const char*) {
  if (style < -1 || style > 0xFFFF || !BallColourInRange(red, green, blue, nullptr)) __builtin_trap();
}
