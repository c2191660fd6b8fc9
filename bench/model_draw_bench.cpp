// Custom-model drawing: 1,000 instances of one model (the skinned glTF
// fixture's grid and triangle, 2,000 parts) drawn by JIX's normal pass in
// batches of 256 parts, against the same parts drawn one draw call each
// (the slot written, the common block uploaded, the mesh bound, one
// instance drawn), both on the same context and finished with glFinish.
// Three ratios of the thread's CPU a frame (the rasteriser on this thread),
// each the median of rounds of both ways in turn (the order turned every
// round) with its spread:
//   "as drawn": every fragment shaded. On a software renderer the fragment
//     work, the same for both ways, dominates and hides what batching saves.
//   "scissored": the same draws submitted, vertices shaded and primitives
//     set up, but a 1 x 1 scissor leaves almost no fragments. The software
//     renderer still runs its vertex stage once per instance either way.
//   "rasterizer off": the draws submitted and nothing drawn: the cost of
//     submitting 1,000 instances, which is what batching cuts and what the
//     aim is about (a hardware GPU runs the vertex stage for all instances of
//     a batch at once).
// Aim: the batches at least 5x faster. Under perf, JIX's own per-part work
// on the batched path (visibility, the slot writes, the batch splits) is
// about 5% of it; the driver's instanced draws most of the rest: on the
// software renderer each instance of an instanced draw still costs the
// driver a quarter to a third of a draw of its own, which bounds the
// scissored ratio (about 3.5x on a loaded machine, 4 to 7x with the
// rasterizer off). The block uploads (one a batch, the buffer orphaned then
// written) are about a tenth of the best batched frame with the rasterizer
// off: with the uploads left out (a trial, not kept) it was 1.22 ms against
// 1.38 ms, best of five alternating runs; one glBufferData carrying the data
// instead was slower (1.85 ms). Most of what batching saves here is the
// one-draw path's uploads: 2,000 whole blocks a frame (without them it was
// 2.7 ms, with them 10 ms).
//   bench_model_draw
#include <GL/glew.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_aim.h"
#include "../tests/vordex/gltf_fixture.h"
#include "bench_gl.h"
#include "entry/dllmain.h"
#include "render/models/model_draw.h"
#include "render/models/model_frame.h"
#include "render/models/model_instance.h"
#include "core/shader_loader.h"
#include "rejix/engine.h"
#include "rejix/model.h"
#include "rejix/shaders.h"
#include "rejix/tools.h"

namespace {

using namespace ReJIX::RE;

HMODULE ThisModule() {
  static int anchor = 0;
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&anchor), &module);
  return module;
}

// Every shown part, one draw call each.
void DrawOneByOne() {
  ShaderManager::uniformBufferObject* common = ShaderManager::GetUBO_Common();
  ShaderManager::GetUBO_Bones(0)->Update();
  MeshToDraw::ForceRestart();
  for (const RE::ModelDrawItem& item : RE::ModelDrawList()) {
    item.params->UpdateUniform(item.mesh->GetTexturesSet(), 0, common);
    common->Update();
    item.mesh->Use(0);
    const DrawRecord& r = item.mesh->GetDrawRecord();
    glDrawElementsInstancedBaseVertex(GL_TRIANGLES, r.indexCount, r.indexType,
                                      reinterpret_cast<const void*>(uintptr_t(r.firstIndex) * r.IndexSize()), 1,
                                      r.baseVertex);
  }
}

template <typename F>
double PerFrame(F draw, int frames) {
  draw();  // warm: programs, vertex arrays, the sort
  glFinish();
  const double t0 = bench::ThreadCpuUs();
  for (int f = 0; f < frames; ++f) {
    ++SwapBufferCount;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    glFinish();
  }
  return (bench::ThreadCpuUs() - t0) * 1e-6 / frames;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  // The rasteriser on this thread, so that the thread's CPU clock holds
  // the whole of a frame and another process's work none of it.
  setenv("LP_NUM_THREADS", "0", 1);
  if (!bench::MakeGlContext("ModelDrawBench", 256, 256)) return 1;
  glewExperimental = GL_TRUE;
  glewInit();
  ReJIX::Tools::SetModuleWithResources(ThisModule());
  if (!Init()) return 1;
  RE::ResolveGlEntryPoints();
  const fs::path dir = fs::temp_directory_path() / ("bench_model_draw_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "model.gltf").string();
  if (!vxfixture::WriteText(path, vxfixture::SkinnedModelGltf(4))) return 1;
  {
    Import::ImportedModel imp;
    if (!imp.Load(path.c_str(), nullptr, nullptr, true)) {
      std::printf("import failed: %s\n", imp.GetError().c_str());
      return 1;
    }
    ModelToDraw::Create(&imp, "JIX_anim_diffuse_normal");
  }
  RE::RegisterModelPackage("pack", GetNumOfModels() - 1, 1);
  RE::InitModelShaders();
  RE::ModelsReady = true;
  const int kInstances = bench::Count(1000, 20);
  for (int i = 0; i < kInstances; ++i) {
    RE::ModelInstance* m = RE::CreateModelInstance("pack", "m" + std::to_string(i), 0.0, false, false, false);
    if (!m) return 1;
    m->SetPosition(float(i % 40) - 20.0f, float(i / 40) - 12.0f, 0.0f);
  }
  RE::UpdateModelAnimationsAt(0.0);
  glViewport(0, 0, 256, 256);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-25, 25, -25, 25, -10, 10);
  glMatrixMode(GL_MODELVIEW);
  const double none[3] = {0, 0, 0};
  RE::SetModelCamera(false, none);
  RE::MakeModelView();

  const int kFrames = bench::Count(10, 1), kRounds = bench::Count(7, 1);
  std::printf("renderer %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  enum Mode { kDrawn, kScissored, kRasterizerOff };
  static const char* const kModeName[] = {"as drawn", "scissored", "rasterizer off"};
  for (const Mode mode : {kDrawn, kScissored, kRasterizerOff}) {
    if (mode == kScissored) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(0, 0, 1, 1);
    }
    if (mode == kRasterizerOff) glEnable(GL_RASTERIZER_DISCARD);
    std::vector<double> batchedS, singleS;
    bench::Alternate(
        kRounds, [&] { return PerFrame([] { RE::DrawModelsNow(); }, kFrames); },
        [&] { return PerFrame(DrawOneByOne, kFrames); }, &batchedS, &singleS);
    const double batched = bench::MedianAndSpread(batchedS).value, single = bench::MedianAndSpread(singleS).value;
    const bench::Figure ratio = bench::PairRatios(batchedS, singleS);
    std::printf("%d instances (%zu parts), %s: batches of 256 %.3f ms a frame, one draw per part %.3f ms, "
                "ratio %.1fx +- %.1f\n",
                kInstances, RE::ModelDrawList().size(), kModeName[mode], batched * 1e3, single * 1e3, ratio.value,
                ratio.spread);
    if (mode == kRasterizerOff)
      bench::AimAbove("submission through the batches at least 5x one draw per instance", ratio, 5);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_RASTERIZER_DISCARD);
  }
  RE::ModelsReady = false;
  RE::ReleaseModelInstances();
  RE::ReleaseSharedModelParams();
  RE::ClearModelPackages();
  ReleaseAll();
  fs::remove_all(dir);
  return 0;
}
