// The per-frame cost of custom-model playback: 20 instances of the skinned
// glTF fixture (grid 8, looping its animation) evaluated and their bone
// blocks written by the frame update, against the bare pose computation and
// bone upload of the rendering library for the same 20 poses (the floor the
// update cannot go below). Aim: under 1 ms a frame for the 20.
//   bench_model_playback
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_aim.h"
#include "../tests/vordex/gltf_fixture.h"
#include "render/models/model_command.h"
#include "render/models/model_instance.h"
#include "rejix/model.h"

namespace {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("bench_model_playback_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "model.gltf").string();
  if (!vxfixture::WriteText(path, vxfixture::SkinnedModelGltf(8))) return 1;
  ReJIX::RE::Import::ImportedModel imp;
  if (!imp.Load(path.c_str(), nullptr, nullptr, true)) {
    std::printf("import failed: %s\n", imp.GetError().c_str());
    return 1;
  }
  ReJIX::RE::ModelToDraw::Create(&imp, "JIX_anim_diffuse_normal");
  RE::RegisterModelPackage("pack", ReJIX::RE::GetNumOfModels() - 1, 1);
  constexpr int kInstances = 20;
  for (int i = 0; i < kInstances; ++i) {
    const float v[6] = {float(i), 0, 0, 0, 0, 0};
    const std::string name = "m" + std::to_string(i);
    RE::ModelCommand* c = RE::ModelCommand::Create(RE::CREATE, name, "pack", v, 0, false);
    RE::ExecuteModelCommand(*c, 0.0);
    delete c;
    RE::ModelCommand* a = RE::ModelCommand::Animate(name, "A", RE::RESET, true);
    RE::ExecuteModelCommand(*a, 0.0);
    delete a;
  }
  const int kFrames = bench::Count(2000, 10);
  // JIX's frame update: evaluation, root motion bookkeeping, matrices, bones.
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < kFrames; ++f) RE::UpdateModelAnimationsAt(f / 60.0);
  const double update = Seconds(std::chrono::steady_clock::now() - t0) / kFrames;
  // The library alone: the same 20 poses written into the same blocks.
  t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < kFrames; ++f)
    for (const auto& [name, inst] : RE::ModelInstances())
      inst->GetAnimation(0)->UpdateUBO(std::fmod(f / 60.0, 2.0), inst->parts[0]->firstBone, glm::mat4(1.0f),
                                        inst->bones);
  const double bare = Seconds(std::chrono::steady_clock::now() - t0) / kFrames;
  std::printf("20 animated instances: frame update %.3f ms, bare poses %.3f ms, ratio %.2f\n", update * 1e3,
              bare * 1e3, update / bare);
  bench::Aim("the frame update of 20 animated instances under 1 ms", update < 1e-3);
  RE::ReleaseModelInstances();
  RE::ClearModelPackages();
  ReJIX::RE::ReleaseAllModels();
  fs::remove_all(dir);
  return 0;
}
