// Built into a test copy of JIX (with all of JIX's own code): after every
// physics step, one line per flipper joint to the file named by
// JIX_TEST_FLIPPER_TRACE: "tick joint host-flipper solenoid angle omega-y";
// and, for every flipper extension that saw a pre-hit in the step, one line
// to the file named by JIX_TEST_FLIPPER_HITS: "tick name contact-points
// first-point-dropped own-elasticity" (-1: the body has no material of its
// own).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interceptions.h"
#include "elements/host_object_registry.h"
#include "physics/body_materials.h"
#include "physics/flipper_ext.h"
#include "physics/flipper_ext_state.h"
#include "physics/newton_hub.h"

namespace {

FILE* g_out = nullptr;
FILE* g_hits = nullptr;

void WriteHits() {
  for (const FlipperExtState* s : FlipperExtStates()) {
    if (!s->body || s->preHitTick != NewtonFrameCount) continue;
    const float* own = GetBodyMaterial(s->body, false);
    const bool dropped = s->contactDisabled && s->disabledTick == NewtonFrameCount;
    std::fprintf(g_hits, "%d %ls %d %d %.4f\n", NewtonFrameCount, s->name.c_str(), s->contactCount, dropped ? 1 : 0,
                 own ? double(own[1]) : -1.0);
  }
  std::fflush(g_hits);
}

void AfterStep(const char* step) {
  // Announced before it runs: the real update of this step is done.
  if (std::strcmp(step, "SampleFlipperStates()") != 0) return;
  if (g_hits) WriteHits();
  if (!g_out) return;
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
    const char* hits = std::getenv("JIX_TEST_FLIPPER_HITS");
    if (hits && *hits) g_hits = std::fopen(hits, "w");
    SetPhysicsStepRecorder(AfterStep);
  }
  ~Load() {
    if (g_out) std::fclose(g_out);
    if (g_hits) std::fclose(g_hits);
  }
} g_load;

}  // namespace
