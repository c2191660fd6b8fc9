// Per-frame cost of the display-list router: the same host-like frame (lists
// placed with materials, colours and matrices) drawn on Mesa with the GL
// interceptions detached (the host's frame), against the thread's CPU of
// that frame through the interceptions with the driver's entry points behind
// them doing nothing (the router's own work, which cannot go below zero), in
// alternating rounds; prints both with their spread and the ratio.
#include <GL/gl.h>

#include <cstdio>
#include <vector>

#include "bench_aim.h"
#include "detours.h"
#include "gl_fixture.h"
#include "core/interceptions.h"
#include "core/gl_state_cache.h"
#include "render/router/routed_gl.h"

namespace {

std::vector<GLuint> MakeLists(int n) {
  std::vector<GLuint> lists;
  for (int i = 0; i < n; ++i) {
    const GLuint l = glGenLists(1);
    glNewList(l, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    glVertex3f(0, 0, 0), glVertex3f(1, 0, 0), glVertex3f(0, 1, 0);
    glEnd();
    glEndList();
    lists.push_back(l);
  }
  return lists;
}

// `driver`: the clear and the finish, which no interception sees, are made
// (left out when only the router's own work is timed).
void Frame(const std::vector<GLuint>& lists, bool driver) {
  const float spec[4] = {0.5f, 0.5f, 0.5f, 1}, diff[4] = {0.8f, 0.7f, 0.6f, 1};
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1f, 0.2f, 0.3f, 1};
  if (driver) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glPushMatrix();
  for (GLuint l : lists) {
    glMaterialfv(GL_FRONT, GL_SPECULAR, spec);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diff);
    glMaterialf(GL_FRONT, GL_SHININESS, 16);
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    glMultMatrixf(m);
    glCallList(l);
    glPopMatrix();
  }
  glPopMatrix();
  if (driver) glFinish();
}

double TimeFrames(const std::vector<GLuint>& lists, int frames, bool driver = true) {
  const double t0 = bench::ThreadCpuUs();
  for (int i = 0; i < frames; ++i) Frame(lists, driver);
  return (bench::ThreadCpuUs() - t0) / 1000 / frames;
}

void Attach(bool on) {
  const DetourEntry extra[] = {JIX_DETOUR(glMultMatrixf)};
  DetourTransactionBegin();
  if (on) {
    AttachDetourList(GlDetours, GlDetourCount);
    AttachDetourList(extra, 1);
  } else {
    DetachDetourList(GlDetours, GlDetourCount);
    DetachDetourList(extra, 1);
  }
  DetourTransactionCommit();
}

}  // namespace

int main() {
  gltest::GlWindow window(256, 256);
  const std::vector<GLuint> lists = MakeLists(600);
  const int frames = bench::Count(200, 2), rounds = bench::Count(9, 2);
  TimeFrames(lists, bench::Count(20, 1));  // warm-up
  // The router alone: what the frame reaches behind the interceptions does
  // nothing, and the clear and the finish, which no interception sees, are
  // left out.
  auto routerOnly = [&] {
    Attach(true);
    GlStateCache::InitAtLoad();
    double ms = 0;
    {
      bench::Silence quiet;
      quiet.Add(Real_glMaterialfv).Add(Real_glMaterialf).Add(Real_glColor4fv).Add(Real_glColor4f);
      quiet.Add(Real_glColor3f).Add(Real_glColor4ub).Add(Real_glNormal3f).Add(Real_glCallList).Add(Real_glCallLists);
      quiet.Add(Real_glPushMatrix).Add(Real_glPopMatrix).Add(Real_glMatrixMode).Add(Real_glLoadIdentity);
      quiet.Add(Real_glMultMatrixf).Add(Real_glEnable).Add(Real_glDisable).Add(Real_glBindTexture);
      ms = TimeFrames(lists, frames, false);
    }
    Attach(false);
    return ms;
  };
  std::vector<double> plain, routed;
  bench::Alternate(rounds, [&] { return TimeFrames(lists, frames); }, routerOnly, &plain, &routed);
  const bench::Figure host = bench::MedianAndSpread(plain), router = bench::MedianAndSpread(routed);
  std::vector<double> share;
  for (std::size_t i = 0; i < plain.size(); ++i) share.push_back(100.0 * routed[i] / plain[i]);
  const bench::Figure percent = bench::MedianAndSpread(share);
  std::printf("host frame (600 placed lists, thread CPU, %d rounds alternating): %.3f ms +- %.3f\n", rounds,
              host.value, host.spread);
  std::printf("router's own work: %.3f ms +- %.3f per frame, %.1f %% +- %.1f of the host's frame\n", router.value,
              router.spread, percent.value, percent.spread);
  bench::AimBelow("the router under 10 % of the host's frame", percent, 10);
  return 0;
}
