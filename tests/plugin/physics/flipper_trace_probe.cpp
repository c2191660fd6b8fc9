// Built into a test copy of JIX (with all of JIX's own code): after every
// physics step, one line per flipper joint to the file named by
// JIX_TEST_FLIPPER_TRACE: "tick joint host-flipper solenoid angle omega-y".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interceptions.h"
#include "physics/flipper_ext.h"
#include "physics/newton_hub.h"

namespace {

FILE* g_out = nullptr;

void AfterStep(const char* step) {
  // Announced before it runs: the real update of this step is done.
  if (!g_out || std::strcmp(step, "SampleFlipperStates()") != 0) return;
  for (std::size_t i = 0; i < flipperJoints.size(); ++i) {
    const FlipperJoint& j = flipperJoints[i];
    float m[16] = {}, w[3] = {};
    Real_NewtonBodyGetMatrix(j.body, m);
    Real_NewtonBodyGetOmega(j.body, w);
    std::fprintf(g_out, "%d %zu %s %d %.6f %.6f\n", NewtonFrameCount, i,
                 j.hostFlipper ? j.hostFlipper->name.c_str() : "-", j.solenoidOn ? 1 : 0,
                 double(FlipperBodyAngle(m)), double(w[1]));
  }
  std::fflush(g_out);
}

struct Load {
  Load() {
    const char* path = std::getenv("JIX_TEST_FLIPPER_TRACE");
    if (path && *path) g_out = std::fopen(path, "w");
    SetPhysicsStepRecorder(AfterStep);
  }
  ~Load() {
    if (g_out) std::fclose(g_out);
  }
} g_load;

}  // namespace
