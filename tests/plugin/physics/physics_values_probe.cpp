// Built into a test copy of JIX (with all of JIX's own code): sets the ball
// and slow-motion values that menus and script objects set later, from the
// environment of the pinball-host run, once at load (ball radius, needed
// before the table is built) and again before every physics step, so that
// nothing the table or its document sets overrides them.
//   JIX_TEST_BALL_RADIUS  JIX_TEST_BALL_GRAVITY  JIX_TEST_SPEED_LIMIT
//   JIX_TEST_SLOW_MOTION (a level 0..7)
#include <cstdlib>
#include <cstring>

#include "physics/ball_storage.h"
#include "physics/newton_hub.h"
#include "physics/physics_settings.h"

namespace {

struct Values {
  float radius = -1, gravity = -1, speedLimit = -1;
  int slowMotion = -1;
} g_values;

float Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtof(v, nullptr) : -1.0f;
}

void BeforeStep(const char* step) {
  if (std::strcmp(step, "ResetWork()") != 0 && std::strcmp(step, "LimitBallSpeeds()") != 0) return;
  if (g_values.speedLimit >= 0) CustomBallSettings.speedLimit = g_values.speedLimit;
  if (g_values.gravity >= 0) LivePhysics.ballGravity = g_values.gravity;
  if (g_values.slowMotion >= 0) {
    SlowMotion.enabled = true;
    SlowMotion.level = g_values.slowMotion;
  }
}

struct Load {
  Load() {
    g_values.radius = Env("JIX_TEST_BALL_RADIUS");
    g_values.gravity = Env("JIX_TEST_BALL_GRAVITY");
    g_values.speedLimit = Env("JIX_TEST_SPEED_LIMIT");
    g_values.slowMotion = int(Env("JIX_TEST_SLOW_MOTION"));
    if (g_values.radius > 0) {
      CustomBallSettings.radiusOverride = true;
      CustomBallSettings.radius = g_values.radius;
    }
    SetPhysicsStepRecorder(BeforeStep);
  }
} g_load;

}  // namespace
