// Meshwright's slow paths on real models (Debian package assimp-testmodels):
// Open Model (Assimp import and upload) up to the preview's first frame of
// the model (drawn and finished on the GPU), Save as TGA and Load from TGA of
// the same model. Prints each and the ratio of the open to the package load,
// which aims at 10 or more.
//   bench_meshwright [models folder]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "init_renderer.h"
#include "model_state.h"
#include "package_file.h"
#include "preview_frame.h"
#include "rejix/engine.h"
#include "rejix/shaders.h"
#include "bench_gl.h"
#include "windows.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double BestSeconds(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    if (!f()) return -1;
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

constexpr int kW = 640, kH = 480;

// The preview's input with nothing pressed.
class StillInput : public meshwright::PreviewInput {
 public:
  Place GetWindow() override { return {0, 0, kW, kH}; }
  glm::ivec2 ReadMouse() override { return {}; }
  bool IsKeyPressed(meshwright::PreviewKey) override { return false; }
  int NumKeyStrokes(meshwright::PreviewKey) override { return 0; }
  void SetCursorPos(int, int) override {}
};

}  // namespace

int main(int argc, char** argv) {
  const std::string models = argc > 1 ? argv[1] : "/usr/share/assimp/models";
  if (!bench::MakeGlContext("MeshwrightBench", kW, kH)) {
    std::fprintf(stderr, "bench_meshwright: no GL context\n");
    return 1;
  }
  meshwright::UseEmbeddedShaders();
  if (!ReJIX::RE::Init() || ReJIX::RE::ShaderManager::AddShadersFromResources("JIX") <= 0) {
    std::fprintf(stderr, "bench_meshwright: the library cannot start\n");
    return 1;
  }
  const int program = ReJIX::RE::ShaderManager::FindProgram("JIX_anim_diffuse_normal");
  const std::string pkg = (std::filesystem::temp_directory_path() / "bench_meshwright.tga").string();
  StillInput input;
  meshwright::PreviewFrame preview(meshwright::Clock::System());
  std::printf("%-40s %10s %12s %10s %10s %8s\n", "model", "open ms", "1st frame ms", "save ms", "load ms",
              "open/load");
  int below = 0;
  for (const char* file : {"OBJ/spider.obj", "3DS/fels.3ds", "MD5/SimpleCube.md5mesh",
                           "glTF2/simple_skin/simple_skin.gltf", "glTF/CesiumMilkTruck/CesiumMilkTruck.gltf",
                           "FBX/huesitos.fbx"}) {
    const std::string path = models + "/" + file;
    const double open = BestSeconds(5, [&] {
      return meshwright::OpenModel(path, program, "JIX_anim_diffuse_normal").ok;
    });
    // From the open to the model's first frame, finished on the GPU.
    const double first = BestSeconds(5, [&] {
      if (!meshwright::OpenModel(path, program, "JIX_anim_diffuse_normal").ok) return false;
      preview.RenderFrame(input, meshwright::State());
      glFinish();
      return preview.drawCalls > 0;
    });
    if (open < 0) {
      std::printf("%-40s cannot be opened\n", file);
      continue;
    }
    const double save =
        BestSeconds(5, [&] { return meshwright::SaveModelPackage(pkg, meshwright::kPackagePixel).ok; });
    const double load = BestSeconds(5, [&] { return meshwright::LoadModelPackage(pkg).ok; });
    const double ratio = load > 0 ? open / load : 0;
    below += ratio < 10;
    std::printf("%-40s %10.2f %12.2f %10.2f %10.2f %8.1f\n", file, open * 1e3, first * 1e3, save * 1e3,
                load * 1e3, ratio);
  }
  std::filesystem::remove(pkg);
  meshwright::State() = meshwright::ModelState{};
  ReJIX::RE::ReleaseAll();
  std::printf("aim: open/load >= 10 for every model; %d below\n", below);
  return 0;
}
