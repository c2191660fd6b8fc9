// Loading a model package against importing the same model through Assimp,
// for real models of several formats (Assimp's test models, Debian package
// assimp-testmodels) and a large synthetic skinned glTF. The import and the
// load are timed in pairs, the order turned every pair; prints both times
// (medians) and the median of the pairs' ratios with its spread (the
// package load aims to be at least five times faster, every model), and
// the load of the same members deflated, against which the stored members
// were chosen.
//   bench_model_package [models folder]
#include <unistd.h>

#include <assimp/IOSystem.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_aim.h"
#include "../tests/vordex/gltf_fixture.h"
#include "rejix/model.h"
#include "rejix/tools.h"

using namespace ReJIX;
using namespace ReJIX::RE;

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Seconds of one call of f, or -1 when it fails.
template <typename F>
double Once(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  return f() ? Seconds(std::chrono::steady_clock::now() - t0) : -1;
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

bool LoadPackage(const Tools::AlignedMemory& pkg) {
  Assimp::IOSystem* zip = Tools::GetZipHandler(pkg.data(), pkg.size(), "rb");
  bool ok = zip && MaterialManager::LoadMaterials(zip);
  ok = ok && VertexManager::LoadVBO(zip) && LoadModels(zip);
  delete zip;
  ReleaseAllModels();
  return ok;
}

// The same members, deflated at the default level.
Tools::AlignedMemory Deflated(const Tools::AlignedMemory& pkg) {
  Tools::AlignedMemory out;
  Assimp::IOSystem* in = Tools::GetZipHandler(pkg.data(), pkg.size(), "rb");
  Assimp::IOSystem* zip = Tools::GetZipHandler(&out);
  for (const std::string& name : Tools::ListZipMembers(in)) {
    Tools::AlignedMemory m;
    Tools::LoadFileToMemory(m, name.c_str(), in);
    Tools::SaveFileFromMemory(m.data(), m.size(), name.c_str(), zip, 6);
  }
  delete zip;
  delete in;
  return out;
}

struct Row {
  std::string name;
  size_t stored = 0, deflated = 0;
  double import = 0, load = 0, loadDeflated = 0;
  bench::Figure ratio;  // import over load, pair by pair
};

bool Measure(const std::string& path, const std::string& label, Row& row) {
  row.name = label;
  Tools::AlignedMemory pkg;
  {
    Import::ImportedModel imp;
    if (!imp.Load(path.c_str(), nullptr, nullptr, true)) {
      std::printf("%-28s import failed: %s\n", label.c_str(), imp.GetError().c_str());
      return false;
    }
    ModelToDraw::Create(&imp, nullptr);
    Assimp::IOSystem* zip = Tools::GetZipHandler(&pkg);
    MaterialManager::SaveMaterials(zip);
    VertexManager::SaveVBO(zip);
    SaveModels(zip);
    delete zip;
    ReleaseAllModels();
  }
  const Tools::AlignedMemory deflated = Deflated(pkg);
  row.stored = pkg.size();
  row.deflated = deflated.size();
  const int runs = bench::Count(7, 1);
  std::vector<double> import, load;
  bench::Alternate(
      runs,
      [&] {
        return Once([&] {
          Import::ImportedModel imp;
          const bool ok = imp.Load(path.c_str(), nullptr, nullptr, true);
          ReleaseAllModels();
          return ok;
        });
      },
      [&] { return Once([&] { return LoadPackage(pkg); }); }, &import, &load);
  row.import = bench::MedianAndSpread(import).value;
  row.load = bench::MedianAndSpread(load).value;
  row.ratio = bench::PairRatios(load, import);
  row.loadDeflated = Best(runs, [&] { return LoadPackage(deflated); });
  const auto failed = [](const std::vector<double>& v) { return std::find(v.begin(), v.end(), -1.0) != v.end(); };
  if (failed(import) || failed(load) || row.loadDeflated < 0) {
    std::printf("%-28s a load failed (%s)\n", label.c_str(), LastPackageError());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string models = argc > 1 ? argv[1] : "/usr/share/assimp/models/";
  const char* files[] = {"FBX/spider.fbx",
                         "FBX/animation_with_skeleton.fbx",
                         "FBX/huesitos.fbx",
                         "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
                         "glTF/CesiumMilkTruck/CesiumMilkTruck.gltf",
                         "Collada/duck.dae",
                         "Collada/COLLADA.dae",
                         "OBJ/WusonOBJ.obj",
                         "OBJ/spider.obj",
                         "3DS/fels.3ds"};
  const auto dir = std::filesystem::temp_directory_path() / ("vordex_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string synthetic = (dir / "grid.gltf").string();
  if (!vxfixture::WriteText(synthetic, vxfixture::SkinnedModelGltf(bench::Count(160, 8)))) return 1;

  std::vector<Row> rows;
  bool ok = true;
  // A smoke run measures the first model and the synthetic one.
  const std::size_t fileCount = bench::Smoke() ? 1 : std::size(files);
  for (std::size_t i = 0; i < fileCount; ++i) {
    const char* f = files[i];
    Row r;
    if (Measure(models + f, f, r)) rows.push_back(r);
    else ok = false;
  }
  Row r;
  if (Measure(synthetic, "synthetic skinned glTF 161^2", r)) rows.push_back(r);
  std::filesystem::remove_all(dir);

  std::printf("%-52s %9s %9s %9s %7s %5s %7s %9s %9s\n", "model", "import", "load", "deflated", "ratio", "+-",
              "ratio-d", "stored B", "deflat. B");
  bench::Verdict all = bench::Verdict::kMet;
  for (const Row& x : rows) {
    all = bench::Worst(all, bench::Judge(x.ratio, 5.0, false));
    std::printf("%-52s %7.2fms %7.2fms %7.2fms %6.1fx %5.1f %6.1fx %9zu %9zu\n", x.name.c_str(), x.import * 1e3,
                x.load * 1e3, x.loadDeflated * 1e3, x.ratio.value, x.ratio.spread, x.import / x.loadDeflated,
                x.stored, x.deflated);
  }
  bench::Tell("a package loads at least 5x faster than its import, every model", all);
  // Exit 1 only when a model could not be measured.
  return ok ? 0 : 1;
}
