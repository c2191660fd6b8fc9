// The per-frame cost of custom-model playback: 20 instances of the skinned
// glTF fixture (grid 8, looping its animation) evaluated and their bone
// blocks written by the frame update, against the bare pose computation and
// bone upload of the rendering library for the same 20 poses (the floor the
// update cannot go below), frames paced as a game paces them (60 Hz, the
// caches as cold as a game leaves them between frames), each in a frame of
// its own, in pairs of frames of alternating order, on the thread's CPU
// clock. Aim:
// the update under 1.5x the bare poses (the median of the frames' ratios,
// beaten by its spread): posing an instance twice, or every part apart,
// misses it.
//   bench_model_playback
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_aim.h"
#include "../tests/vordex/gltf_fixture.h"
#include "render/models/model_command.h"
#include "render/models/model_instance.h"
#include "rejix/model.h"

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
  const int kFrames = bench::Count(600, 10);
  // JIX's frame update: evaluation, root motion bookkeeping, matrices, bones.
  int frame = 0;
  const auto update = [&] {
    const double t0 = bench::ThreadCpuUs();
    RE::UpdateModelAnimationsAt(frame / 60.0);
    return bench::ThreadCpuUs() - t0;
  };
  // The library alone: the same 20 poses written into the same blocks.
  const auto bare = [&] {
    const double t0 = bench::ThreadCpuUs();
    for (const auto& [name, inst] : RE::ModelInstances())
      inst->GetAnimation(0)->UpdateUBO(std::fmod(frame / 60.0, 2.0), inst->parts[0]->firstBone, glm::mat4(1.0f),
                                        inst->bones);
    return bench::ThreadCpuUs() - t0;
  };
  // Each in a frame of its own, so that both find the caches as a game's
  // frame leaves them; a pair of frames gives one ratio.
  std::vector<double> bareUs, updateUs;
  bench::FramePacer pacer;
  const auto paced = [&](auto&& f) {
    pacer.Next();
    ++frame;
    return f();
  };
  bench::Alternate(kFrames / 2, [&] { return paced(bare); }, [&] { return paced(update); }, &bareUs, &updateUs);
  const bench::Figure u = bench::MedianAndSpread(updateUs), b = bench::MedianAndSpread(bareUs);
  const bench::Figure ratio = bench::PairRatios(bareUs, updateUs);
  std::printf("20 animated instances, frames paced at %.1f ms, thread CPU a frame: update %.1f +- %.1f us, bare poses "
              "%.1f +- %.1f us, ratio %.2f +- %.2f\n",
              pacer.PeriodMs(), u.value, u.spread, b.value, b.spread, ratio.value, ratio.spread);
  bench::AimBelow("the frame update of 20 animated instances under 1.5x the bare poses", ratio, 1.5);
  RE::ReleaseModelInstances();
  RE::ClearModelPackages();
  ReJIX::RE::ReleaseAllModels();
  fs::remove_all(dir);
  return 0;
}
