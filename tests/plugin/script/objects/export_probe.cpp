// Built into a test copy of JIX (with all of JIX's own code): at the frame
// given by $JIX_TEST_EXPORT_FRAME it writes the set-up export (the init
// script) into $JIX_TEST_EXPORT_FILE and the extended one into the same name
// with ".extended" added, and with $JIX_TEST_EXPORT_TEXTURE set, the script of
// the texture of that name into the name with ".texture" added; after every physics step, one line per
// flipper joint into $JIX_TEST_EXPORT_FLIPPERS: "tick name solenoid omega-y".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/hub_state.h"
#include "core/interceptions.h"
#include "physics/flipper_ext.h"
#include "physics/newton_hub.h"
#include "render/router/texture_material.h"
#include "script/objects/script_export.h"

namespace {

const char* g_exportPath = nullptr;
long g_exportFrame = 0;
long g_frames = 0;
FILE* g_flippers = nullptr;

void Write(const std::string& path, const std::string& text) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

void OnFrameStep(const char* step) {
  if (std::strcmp(step, "swap") != 0 || ++g_frames != g_exportFrame || !g_exportPath) return;
  Write(g_exportPath, script::BuildInitScript());
  Write(std::string(g_exportPath) + ".extended", script::BuildExtendedInitScript());
  if (const char* texture = std::getenv("JIX_TEST_EXPORT_TEXTURE"))
    Write(std::string(g_exportPath) + ".texture", script::BuildTextureScript(RE::FindTextureIndex(texture)));
}

void OnPhysicsStep(const char* step) {
  // Announced before it runs: the real update of this step is done.
  if (!g_flippers || std::strcmp(step, "SampleFlipperStates()") != 0) return;
  for (const FlipperJoint& j : flipperJoints) {
    float w[3] = {};
    Real_NewtonBodyGetOmega(j.body, w);
    std::fprintf(g_flippers, "%d %s %d %.6f\n", NewtonFrameCount, j.hostFlipper ? j.hostFlipper->name.c_str() : "-",
                 j.solenoidOn ? 1 : 0, double(w[1]));
  }
}

struct Load {
  Load() {
    g_exportPath = std::getenv("JIX_TEST_EXPORT_FILE");
    const char* frame = std::getenv("JIX_TEST_EXPORT_FRAME");
    g_exportFrame = frame ? std::strtol(frame, nullptr, 10) : 0;
    const char* flippers = std::getenv("JIX_TEST_EXPORT_FLIPPERS");
    if (flippers && *flippers) g_flippers = std::fopen(flippers, "w");
    hub::SetStepRecorder(OnFrameStep);
    SetPhysicsStepRecorder(OnPhysicsStep);
  }
  ~Load() {
    if (g_flippers) std::fclose(g_flippers);
  }
} g_load;

}  // namespace
