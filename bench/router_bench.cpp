// Per-frame cost of the display-list router: the same host-like frame (lists
// placed with materials, colours and matrices) drawn on Mesa with the GL
// interceptions detached and attached, in one run; prints the ratio.
#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_aim.h"
#include "detours.h"
#include "gl_fixture.h"
#include "core/interceptions.h"
#include "core/gl_state_cache.h"
#include "render/routed_gl.h"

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

void Frame(const std::vector<GLuint>& lists) {
  const float spec[4] = {0.5f, 0.5f, 0.5f, 1}, diff[4] = {0.8f, 0.7f, 0.6f, 1};
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1f, 0.2f, 0.3f, 1};
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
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
  glFinish();
}

double TimeFrames(const std::vector<GLuint>& lists, int frames) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) Frame(lists);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / frames;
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
  const int frames = bench::Count(200, 2), rounds = bench::Count(3, 1);
  TimeFrames(lists, bench::Count(20, 1));  // warm-up
  double plain = 0, routed = 0;
  for (int round = 0; round < rounds; ++round) {
    plain += TimeFrames(lists, frames);
    Attach(true);
    GlStateCache::InitAtLoad();
    routed += TimeFrames(lists, frames);
    Attach(false);
  }
  plain /= rounds;
  routed /= rounds;
  std::printf("host frame (600 placed lists): %.3f ms without the router, %.3f ms with it\n", plain, routed);
  std::printf("router cost: %.3f ms per frame, %.1f %% of the host's frame\n", routed - plain,
              100.0 * (routed - plain) / plain);
  bench::Aim("the router under 10 % of the host's frame", routed - plain < 0.10 * plain);
  return 0;
}
