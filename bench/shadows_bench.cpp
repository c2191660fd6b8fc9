// Shadow maps on Mesa: casts per second, the full build of a table laid out
// like the demo table (its posts, walls and four lamps plus the ambient
// light, at their default amounts) and the load of the same maps from the
// cache, with the ratio of the two (aim: the load at least 20x faster).
#include <GL/glew.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <rejix/tools.h>

#include "bench_gl.h"
#include "files/fpt_file_reader/table_info.h"
#include "render/gl_state_shadow.h"
#include "render/renderer.h"
#include "render/shadow_script.h"
#include "render/shadows_on_playfield.h"

namespace {
using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A prism of `sides` around (cx, cz), from y0 to y1, as captured list `list`.
void CapturePrism(GLuint list, float cx, float cz, float r, float y0, float y1, int sides) {
  const uint32_t base = uint32_t(RE::CapturedPositions.size() / 3);
  for (int i = 0; i < sides; ++i) {
    const float a = 6.2831853f * float(i) / float(sides);
    for (float y : {y0, y1}) {
      const float p[3] = {cx + r * std::cos(a), y, cz + r * std::sin(a)};
      RE::CapturedPositions.insert(RE::CapturedPositions.end(), p, p + 3);
    }
  }
  RE::CapturedListEntry e;
  e.mode = GL_TRIANGLES;
  e.first = uint32_t(RE::CapturedIndices.size());
  for (int i = 0; i < sides; ++i) {
    const uint32_t a = base + uint32_t(2 * i), b = base + uint32_t(2 * ((i + 1) % sides));
    for (uint32_t v : {a, b, b + 1, a, b + 1, a + 1}) RE::CapturedIndices.push_back(v);
    if (i >= 2)  // the top
      for (uint32_t v : {base + 1, base + uint32_t(2 * (i - 1)) + 1, a + 1}) RE::CapturedIndices.push_back(v);
  }
  e.count = uint32_t(RE::CapturedIndices.size()) - e.first;
  if (RE::CapturedList.size() <= list) RE::CapturedList.resize(list + 1);
  RE::CapturedList[list] = e;
}

struct ZipDelete {
  void operator()(Assimp::IOSystem* zip) const { ReJIX::Tools::ReleaseZipHandler(zip); }
};
}  // namespace

int main() {
  if (!bench::MakeGlContext("shadows_bench", 64, 64)) {
    std::fprintf(stderr, "no GL context\n");
    return 1;
  }
  glewExperimental = GL_TRUE;
  glewInit();
  TableInfo::Width = 530;
  TableInfo::Length = 1100;
  GlStateShadow::State.colorMask = 15;
  GlStateShadow::State.depthTest = true;
  RE::ResetRendererCaptures();
  RE::CapturedPositions.clear();
  // The demo table's casters: posts, the logo toy and the walls' rails.
  GLuint list = 10;
  const float posts[][2] = {{-150, -300}, {150, -300}, {-100, 0}, {100, 0}, {0, 150}, {-180, 300}, {180, 300}};
  for (const auto& p : posts) CapturePrism(list++, p[0], p[1], 8, 0, 60, 24);
  CapturePrism(list++, 0, -450, 40, 30, 90, 48);
  CapturePrism(list++, -255, 0, 6, 0, 40, 8);
  CapturePrism(list++, 255, 0, 6, 0, 40, 8);

  ShadowsOnPlayfield_t& s = *g_ShadowsOnPlayfield;
  ResetLightList();
  s.Init();
  s.Tick();
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (GLuint l = 10; l < list; ++l) s.CaptureDraw(identity, int(l));

  // Casts per second: one lamp of 300 casts.
  const wchar_t* names[] = {L"Light1", L"Light2", L"Light3", L"Light4"};
  const float lamps[][2] = {{-100, 50}, {100, 50}, {0, -100}, {0, 200}};
  for (int i = 0; i < 4; ++i) {
    AddLightListEntry(names[i], 29, nullptr);
    const int k = s.AddBulbLight(names[i], -1);
    ShadowLight& l = s.MutableLights()[std::size_t(k)];
    l.samples[0].position[0] = lamps[i][0];
    l.samples[0].position[1] = 120;
    l.samples[0].position[2] = lamps[i][1];
  }
  s.AddAmbientLight();
  const int saved = s.MutableLights()[0].amount;
  s.MutableLights()[0].amount = 300;
  uint64_t before = s.CastCount();
  auto t0 = Clock::now();
  s.BuildLight(0);
  auto t1 = Clock::now();
  const double castRate = double(s.CastCount() - before) / Seconds(t0, t1);
  s.MutableLights()[0].amount = saved;

  // The full build: every light at its defaults.
  before = s.CastCount();
  t0 = Clock::now();
  s.BuildMaps(-1, false);
  t1 = Clock::now();
  const double build = Seconds(t0, t1);
  const uint64_t casts = s.CastCount() - before;

  const std::string path =
      (std::filesystem::temp_directory_path() / ("shadows_bench_" + std::to_string(getpid()) + ".zip")).string();
  s.SaveZip(path.c_str());
  t0 = Clock::now();
  const bool loaded = s.LoadZip(ReJIX::Tools::GetZipHandler(path.c_str(), 0, "rb"));
  t1 = Clock::now();
  const double load = Seconds(t0, t1);
  std::filesystem::remove(path);
  const int lights = s.GetLightCount();
  s.Release();

  std::printf("shadow casts per second:   %.1f\n", castRate);
  std::printf("full build (%d lights, %llu casts): %.3f s\n", lights,
              static_cast<unsigned long long>(casts), build);
  std::printf("cache load%s:             %.3f s\n", loaded ? "" : " (FAILED)", load);
  std::printf("build / load:              %.1fx (aim: at least 20x)\n", build / load);
  return loaded ? 0 : 1;
}
