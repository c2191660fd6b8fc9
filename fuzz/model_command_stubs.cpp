// What the command language calls outside itself, for the fuzz build: the
// hub's step record, the debug logs and the ball styles do nothing here.
#include <cstdarg>

#include "core/debug_log.h"
#include "render/ball_textures.h"

namespace hub {
void RecordStep(const char*) {}
}  // namespace hub

void WriteDebugLog(const char*) {}
void JIX_hudDebugLong(const char*, ...) {}

void DefineCustomBallStyle(int, int style, int, int, int, const char*, const char*, const char*) {
  if (style < 0 || style > 0xFFFF) __builtin_trap();
}
void UpdateCustomBallStyle(int style, int, int, int, const char*, const char*, const char*) {
  if (style < -1 || style > 0xFFFF) __builtin_trap();
}
