// Geometry capture at table load: the host compiles its meshes into display
// lists through JIX's interceptions (glNewList, the pointer calls,
// glDrawArrays, glEndList) on Mesa, once with the new renderer off (the host's
// own compile, the baseline) and once with it on (every draw captured and
// welded), in alternating rounds. The capture's cost is the thread's CPU
// inside the interceptions with the renderer on and the driver's entry
// points behind them doing nothing (JIX's work alone, which cannot go below
// zero); prints its rate with its spread, the capture alone, and the
// load-time ratio.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_aim.h"
#include "gl_fixture.h"
#include "core/interceptions.h"
#include "render/router/renderer.h"
#include "render/router/routed_gl.h"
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

// Compiles every mesh into a list of its own through the interceptions;
// returns milliseconds of the thread's CPU. `jixOnly`: the driver's entry
// points behind the interceptions do nothing.
double Load(const std::vector<std::vector<HostVertex>>& meshes, int state, bool jixOnly = false) {
  LiveReality.rendererState = state;
  RE::ResetRendererState();
  std::vector<GLuint> lists;
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  double ms = 0;
  {
    bench::Silence quiet;
    if (jixOnly) {
      quiet.Add(Real_glNewList).Add(Real_glEndList).Add(Real_glDrawArrays);
      quiet.Add(Real_glVertexPointer).Add(Real_glNormalPointer).Add(Real_glTexCoordPointer);
    }
    const double t0 = bench::ThreadCpuUs();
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
    ms = (bench::ThreadCpuUs() - t0) / 1000;
  }
  for (GLuint l : lists) glDeleteLists(l, 1);
  return ms;
}

// The capture alone over the same arrays.
double CaptureOnly(const std::vector<std::vector<HostVertex>>& meshes) {
  RE::RendererModeAtReset = 1;
  RE::ResetRendererCaptures();
  const double t0 = bench::ThreadCpuUs();
  GLuint list = 1;
  for (const auto& m : meshes) {
    RE::CurrentCompiledList = list++;
    RE::CaptureArrays(GL_TRIANGLES, GLsizei(m.size()), m[0].p, m[0].uv, m[0].n);
  }
  RE::CurrentCompiledList = 0;
  return (bench::ThreadCpuUs() - t0) / 1000;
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
  std::vector<double> plain, captured, jix, alone;
  const int rounds = bench::Count(9, 2);
  bench::Alternate(rounds, [&] { return Load(meshes, 0); }, [&] { return Load(meshes, 1); }, &plain, &captured);
  for (int r = 0; r < rounds; ++r) {
    jix.push_back(Load(meshes, 1, true));
    alone.push_back(CaptureOnly(meshes));
  }
  const bench::Figure p = bench::MedianAndSpread(plain), c = bench::MedianAndSpread(captured);
  const bench::Figure own = bench::MedianAndSpread(jix), a = bench::MedianAndSpread(alone);
  const double mv = double(vertices) / 1e6;
  std::printf("table load: %zu vertices in %zu lists, thread CPU, %d rounds\n", vertices, meshes.size(), rounds);
  std::printf("host compile without capture: %.1f ms +- %.1f; with capture: %.1f ms +- %.1f (ratio %.2f)\n", p.value,
              p.spread, c.value, c.spread, c.value / p.value);
  std::printf("JIX's work inside the interceptions with capture: %.1f ms +- %.1f, %.2f million vertices/s\n",
              own.value, own.spread, mv / own.value * 1000);
  // 5 million vertices a second: the load's vertices in vertices / 5000 ms.
  bench::AimBelow("capture at least 5 million vertices a second", own, double(vertices) / 5000.0);
  std::printf("capture alone: %.1f ms +- %.1f, %.2f million vertices/s; welded %llu of %llu\n", a.value, a.spread,
              mv / a.value * 1000, static_cast<unsigned long long>(RE::CaptureCounters.welded),
              static_cast<unsigned long long>(RE::CaptureCounters.submitted));
  LiveReality.rendererState = 0;
  RE::ResetRendererState();
  return 0;
}
