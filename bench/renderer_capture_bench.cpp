// Geometry capture at table load: the host compiles its meshes into display
// lists through JIX's interceptions (glNewList, the pointer calls,
// glDrawArrays, glEndList) on Mesa, once with the new renderer off (the host's
// own compile, the baseline) and once with it on (every draw captured and
// welded). Prints the capture rate over the real path, the capture alone, and
// the load-time ratio.
#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_aim.h"
#include "gl_fixture.h"
#include "core/interceptions.h"
#include "render/renderer.h"
#include "render/routed_gl.h"
#include "settings/reality_settings.h"

namespace {

struct HostVertex {
  float p[3], n[3], uv[2];
};

// A bumpy grid drawn as plain triangles, as the host does: every inner
// vertex appears six times.
std::vector<HostVertex> Mesh(int cells, float offset) {
  std::vector<HostVertex> v;
  v.reserve(std::size_t(cells) * cells * 6);
  auto at = [&](int i, int j) {
    const float x = float(i) / cells, y = float(j) / cells;
    const float z = 0.1f * std::sin(x * 9 + offset) * std::cos(y * 7);
    return HostVertex{{x * 100 + offset, y * 100, z}, {0, 0, 1}, {x, y}};
  };
  for (int i = 0; i < cells; ++i)
    for (int j = 0; j < cells; ++j) {
      const HostVertex a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      for (const HostVertex& q : {a, b, c, a, c, d}) v.push_back(q);
    }
  return v;
}

using Clock = std::chrono::steady_clock;

// Compiles every mesh into a list of its own through the interceptions;
// returns milliseconds.
double Load(const std::vector<std::vector<HostVertex>>& meshes, int state) {
  LiveReality.rendererState = state;
  RE::ResetRendererState();
  std::vector<GLuint> lists;
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  const auto t0 = Clock::now();
  for (const auto& m : meshes) {
    const GLuint list = glGenLists(1);
    Routed_glNewList(list, GL_COMPILE);
    Routed_glVertexPointer(3, GL_FLOAT, 32, m[0].p);
    Routed_glNormalPointer(GL_FLOAT, 32, m[0].n);
    Routed_glTexCoordPointer(2, GL_FLOAT, 32, m[0].uv);
    Routed_glDrawArrays(GL_TRIANGLES, 0, GLsizei(m.size()));
    Routed_glEndList();
    lists.push_back(list);
  }
  glFinish();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  for (GLuint l : lists) glDeleteLists(l, 1);
  return ms;
}

// The capture alone over the same arrays.
double CaptureOnly(const std::vector<std::vector<HostVertex>>& meshes) {
  RE::RendererModeAtReset = 1;
  RE::ResetRendererCaptures();
  const auto t0 = Clock::now();
  GLuint list = 1;
  for (const auto& m : meshes) {
    RE::CurrentCompiledList = list++;
    RE::CaptureArrays(GL_TRIANGLES, GLsizei(m.size()), m[0].p, m[0].uv, m[0].n);
  }
  RE::CurrentCompiledList = 0;
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main() {
  gltest::GlWindow window(64, 64);
  std::vector<std::vector<HostVertex>> meshes;
  std::size_t vertices = 0;
  for (int i = 0; i < bench::Count(40, 2); ++i) {
    meshes.push_back(Mesh(bench::Count(64, 8), float(i) * 0.37f));
    vertices += meshes.back().size();
  }
  Load(meshes, 0);  // warm-up
  double plain = 0, captured = 0, alone = 0;
  const int rounds = bench::Count(3, 1);
  for (int r = 0; r < rounds; ++r) {
    plain += Load(meshes, 0);
    captured += Load(meshes, 1);
    alone += CaptureOnly(meshes);
  }
  plain /= rounds;
  captured /= rounds;
  alone /= rounds;
  const double capture = captured - plain;
  std::printf("table load: %zu vertices in %zu lists\n", vertices, meshes.size());
  std::printf("host compile without capture: %.1f ms; with capture: %.1f ms (ratio %.2f)\n", plain, captured,
              captured / plain);
  const double rate = capture > 0 ? double(vertices) / capture / 1000.0 : 0.0;
  std::printf("capture over the real path: %.2f million vertices/s\n", rate);
  bench::Aim("capture at least 5 million vertices a second", capture <= 0 || rate >= 5.0);
  std::printf("capture alone: %.2f million vertices/s; welded %llu of %llu\n", double(vertices) / alone / 1000.0,
              static_cast<unsigned long long>(RE::CaptureCounters.welded),
              static_cast<unsigned long long>(RE::CaptureCounters.submitted));
  LiveReality.rendererState = 0;
  RE::ResetRendererState();
  return 0;
}
