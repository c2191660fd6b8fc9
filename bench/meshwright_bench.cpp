// Meshwright's slow paths on real models (Debian package assimp-testmodels):
// Open Model (Assimp import and upload), Save as TGA and Load from TGA of the
// same model, each also up to the preview's first frame of the model (drawn
// and finished on the GPU). Every timed run starts with no model in the
// library, as a user opening a file or a package in a fresh Meshwright does:
// nothing of an earlier run (uploaded textures, vertex buffers) is reused.
// Medians of several runs.
//
// Both sides decode and upload the same texture images (the import reads
// them from the model's folder, the load from the package). "tex ms" is that
// shared work on its own (decode and upload of each distinct image, as the
// materials do it). A package keeps each image as the model brought it (its
// JPEG or PNG bytes), so the load can be no faster than that shared work:
// the aim is that the load beyond the images takes at most a tenth of the
// open beyond them. The open, the load and the images are timed in rounds,
// their order turned every other round, and each round gives its own share
// "rest": the load beyond the images over the open beyond them (at or
// below zero when the load measured no dearer than its images). Its median
// and "+-" spread: each model's verdict is "met" or "missed" only when the
// median is under or over a tenth by more than the spread ("cannot tell"
// else).
//   bench_meshwright [models folder] [runs]
//   bench_meshwright --repeat open|load MODEL N   (one path in a loop, to
//     run under a profiler; MODEL is a path)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <time.h>

#include <GL/glew.h>

#include "bench_aim.h"
#include "init_renderer.h"
#include "model_state.h"
#include "package_file.h"
#include "preview_frame.h"
#include "rejix/engine.h"
#include "rejix/shaders.h"
#include "rejix/texture.h"
#include "bench_gl.h"
#include "windows.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace RE = ReJIX::RE;

constexpr int kW = 640, kH = 480;
constexpr const char* kProgram = "JIX_anim_diffuse_normal";

// The preview's input with nothing pressed.
class StillInput : public meshwright::PreviewInput {
 public:
  Place GetWindow() override { return {0, 0, kW, kH}; }
  glm::ivec2 ReadMouse() override { return {}; }
  bool IsKeyPressed(meshwright::PreviewKey) override { return false; }
  int NumKeyStrokes(meshwright::PreviewKey) override { return 0; }
  void SetCursorPos(int, int) override {}
};

// An empty library, untimed: what a fresh start has.
void Empty() {
  meshwright::RemoveCurrentModel();
  RE::Optimize();
  glFinish();
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Median seconds of `runs` calls of f, each after `before` (untimed), and
// their spread; -1 when a call fails.
template <typename B, typename F>
bench::Figure SecondsOf(int runs, B&& before, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    before();
    const auto t0 = Clock::now();
    if (!f()) return {-1, 0};
    t.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return bench::MedianAndSpread(t);
}

template <typename B, typename F>
double MedianSeconds(int runs, B&& before, F&& f) {
  return SecondsOf(runs, before, f).value;
}

// The current model's distinct texture images, decoded and uploaded as its
// materials do, finished on the GPU.
bool UploadTexturesOnce() {
  const meshwright::ModelState& s = meshwright::State();
  if (!s.currentModel || !s.currentModel->GetModel()) return false;
  std::set<const std::vector<uint8_t>*> seen;
  std::vector<RE::Texture2D*> made;
  bool ok = true;
  for (RE::PartMaterial* m : s.currentModel->GetModel()->GetMaterials())
    for (int slot = 0; slot < RE::PartMaterial::kTextureSlots; ++slot) {
      const std::vector<uint8_t>& b = m->TextureBytes(slot);
      if (b.empty() || !seen.insert(&b).second) continue;
      made.push_back(new RE::Texture2D());
      ok = made.back()->LoadFromMemory(b.data(), b.size()) == 0 && ok;
    }
  glFinish();
  for (RE::Texture2D* t : made) delete t;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool repeat = argc == 5 && std::string(argv[1]) == "--repeat";
  const std::string models = argc > 1 && !repeat ? argv[1] : "/usr/share/assimp/models";
  const int runs = argc > 2 && !repeat ? std::max(1, std::atoi(argv[2])) : bench::Count(9, 1);
  if (!bench::MakeGlContext("MeshwrightBench", kW, kH)) {
    std::fprintf(stderr, "bench_meshwright: no GL context\n");
    return 1;
  }
  meshwright::UseEmbeddedShaders();
  if (!RE::Init() || RE::ShaderManager::AddShadersFromResources("JIX") <= 0) {
    std::fprintf(stderr, "bench_meshwright: the library cannot start\n");
    return 1;
  }
  const int program = RE::ShaderManager::FindProgram(kProgram);
  const std::string pkg = (std::filesystem::temp_directory_path() / "bench_meshwright.tga").string();
  StillInput input;
  meshwright::PreviewFrame preview(meshwright::Clock::System());
  auto frame = [&] {
    preview.RenderFrame(input, meshwright::State());
    glFinish();
    return preview.drawCalls > 0;
  };
  if (repeat) {
    const bool isOpen = std::string(argv[2]) == "open";
    const std::string path = argv[3];
    const int n = std::max(1, std::atoi(argv[4]));
    if (!meshwright::OpenModel(path, program, kProgram).ok ||
        !meshwright::SaveModelPackage(pkg, meshwright::kPackagePixel).ok) {
      std::fprintf(stderr, "bench_meshwright: cannot open or save %s\n", path.c_str());
      return 1;
    }
    // Also this thread's processor time: on a busy machine it leaves out
    // the waits for a processor, which the wall clock counts.
    auto cpu = [] {
      timespec ts{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
      return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    };
    std::vector<double> wall, thread;
    for (int i = 0; i < n; ++i) {
      Empty();
      const auto t0 = Clock::now();
      const double c0 = cpu();
      const bool ok = isOpen ? meshwright::OpenModel(path, program, kProgram).ok
                             : meshwright::LoadModelPackage(pkg).ok;
      thread.push_back(cpu() - c0);
      wall.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      if (!ok) return 1;
    }
    std::printf("%s %s: median of %d runs %.4f ms, thread time %.4f ms\n", argv[2], path.c_str(), n,
                Median(wall) * 1e3, Median(thread) * 1e3);
    std::filesystem::remove(pkg);
    return 0;
  }
  std::printf("medians of %d runs, each from an empty library; times in ms\n", runs);
  std::printf("%-42s %8s %8s %7s %8s %8s %7s %9s %7s %6s %s\n", "model", "open", "open+1st", "save", "load",
              "load+1st", "tex", "open/load", "rest", "+-", "aim (rest under 0.1)");
  bench::Verdict all = bench::Verdict::kMet;
  const char* const files[] = {"OBJ/spider.obj", "3DS/fels.3ds", "MD5/SimpleCube.md5mesh",
                               "glTF2/simple_skin/simple_skin.gltf", "glTF/CesiumMilkTruck/CesiumMilkTruck.gltf",
                               "FBX/huesitos.fbx"};
  // A smoke run opens, saves and loads the first model once.
  const std::size_t fileCount = bench::Smoke() ? 1 : std::size(files);
  for (std::size_t i = 0; i < fileCount; ++i) {
    const char* file = files[i];
    const std::string path = models + "/" + file;
    auto open = [&] { return meshwright::OpenModel(path, program, kProgram).ok; };
    auto load = [&] { return meshwright::LoadModelPackage(pkg).ok; };
    Empty();
    if (!open()) {  // also warms the file cache and the GL driver for this model
      std::printf("%-42s cannot be opened\n", file);
      continue;
    }
    const double openFrame = MedianSeconds(runs, Empty, [&] { return open() && frame(); });
    const double save = MedianSeconds(runs, [] {}, [&] {
      return meshwright::SaveModelPackage(pkg, meshwright::kPackagePixel).ok;
    });
    Empty();
    load();  // warms the file cache
    const double loadFrame = MedianSeconds(runs, Empty, [&] { return load() && frame(); });
    // Rounds of the open, the load and the images (decoded and uploaded
    // with the model a side just made still there), their order turned
    // every other round.
    std::vector<double> openS, loadS, texS, restShare;
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r) {
      const auto timed = [&](std::vector<double>& into, auto&& before, auto&& f) {
        before();
        const auto t0 = Clock::now();
        ok = f() && ok;
        into.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      };
      if (r % 2 == 0) {
        timed(openS, Empty, open);
        timed(loadS, Empty, load);
        timed(texS, [] {}, UploadTexturesOnce);
      } else {
        timed(loadS, Empty, load);
        timed(texS, [] {}, UploadTexturesOnce);
        timed(openS, Empty, open);
      }
      restShare.push_back((loadS.back() - texS.back()) / (openS.back() - texS.back()));
    }
    if (!ok) {
      std::printf("%-42s failed while timed\n", file);
      return 1;
    }
    const double openT = Median(openS), loadT = Median(loadS), texT = Median(texS);
    const bench::Figure rest = bench::MedianAndSpread(restShare);
    const bench::Verdict v = bench::Judge(rest, 0.1, true);
    all = bench::Worst(all, v);
    std::printf("%-42s %8.2f %8.2f %7.2f %8.3f %8.2f %7.2f %9.1f %7.3f %6.3f %s\n", file, openT * 1e3,
                openFrame * 1e3, save * 1e3, loadT * 1e3, loadFrame * 1e3, texT * 1e3, openT / loadT, rest.value,
                rest.spread, bench::VerdictName(v));
  }
  std::filesystem::remove(pkg);
  meshwright::State() = meshwright::ModelState{};
  RE::ReleaseAll();
  bench::Tell("a package's load beyond the images both sides decode at least 10x faster than the rest of the open, "
              "every model",
              all);
  return 0;
}
