// Loading a model package against importing the same model through Assimp.
// Prints both times and their ratio (the package load aims to be at least
// five times faster).
#include <unistd.h>

#include <assimp/IOSystem.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "../tests/vordex/gltf_fixture.h"
#include "rejix/model.h"
#include "rejix/tools.h"

using namespace ReJIX;
using namespace ReJIX::RE;

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

template <typename F>
double Best(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!f()) return -1;
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - t0));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int grid = argc > 1 ? std::atoi(argv[1]) : 160;  // 161 x 161 vertices
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vordex_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "model.gltf").string();
  if (!vxfixture::WriteText(path, vxfixture::SkinnedModelGltf(grid))) return 1;

  // The package of the same model, held in memory as a table image would be.
  Tools::AlignedMemory pkg;
  {
    Import::ImportedModel imp;
    if (!imp.Load(path.c_str(), nullptr, nullptr, true)) return 1;
    ModelToDraw::Create(&imp, nullptr);
    Assimp::IOSystem* zip = Tools::GetZipHandler(&pkg);
    MaterialManager::SaveMaterials(zip);
    VertexManager::SaveVBO(zip);
    SaveModels(zip);
    delete zip;
    ReleaseAllModels();
  }

  const int runs = 7;
  const double import = Best(runs, [&] {
    Import::ImportedModel imp;
    const bool ok = imp.Load(path.c_str(), nullptr, nullptr, true);
    ReleaseAllModels();
    return ok;
  });
  const double load = Best(runs, [&] {
    Assimp::IOSystem* zip = Tools::GetZipHandler(pkg.data(), pkg.size(), "rb");
    bool ok = zip && MaterialManager::LoadMaterials(zip);
    ok = ok && VertexManager::LoadVBO(zip) && LoadModels(zip);
    delete zip;
    ReleaseAllModels();
    return ok;
  });
  std::filesystem::remove_all(dir);
  if (import < 0 || load < 0) {
    std::printf("model package bench: a load failed (%s)\n", LastPackageError());
    return 1;
  }
  const double ratio = import / load;
  std::printf("model: %d vertices, package %zu bytes\n", (grid + 1) * (grid + 1) + 3, pkg.size());
  std::printf("assimp import:  %9.3f ms\n", import * 1e3);
  std::printf("package load:   %9.3f ms\n", load * 1e3);
  std::printf("ratio: %.1fx (aim: at least 5x) %s\n", ratio, ratio >= 5.0 ? "ok" : "BELOW AIM");
  return 0;
}
