// Geometry capture: welding, tangents, normals, bounding boxes and the list
// records, from host-style interleaved arrays (position, normal, texture
// coordinate; 32 bytes a vertex), and once through the host's own list
// compilation on Mesa.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gl_fixture.h"
#include "core/interceptions.h"
#include "render/router/renderer.h"
#include "render/router/routed_gl.h"
#include "settings/reality_settings.h"

namespace {

struct HostVertex {
  float p[3];
  float n[3];
  float uv[2];
};
static_assert(sizeof(HostVertex) == 32);

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    RE::RendererModeAtReset = 1;
    RE::ResetRendererCaptures();
    RE::CurrentCompiledList = 7;
  }
  void TearDown() override {
    RE::CurrentCompiledList = 0;
    RE::ResetRendererCaptures();
  }
  // Captures with the arrays present as asked.
  static void Draw(GLenum mode, const std::vector<HostVertex>& v, bool uv = true, bool normals = true) {
    const float* base = v.empty() ? nullptr : v[0].p;
    RE::CaptureArrays(mode, GLsizei(v.size()), base, uv && base ? v[0].uv : nullptr,
                      normals && base ? v[0].n : nullptr);
  }
  static std::vector<uint32_t> Indices() { return RE::CapturedIndices; }
  static const RE::Vertex& At(uint32_t i) { return RE::CapturedVertices.at(i); }
};

HostVertex V(float x, float y, float z, float u = 0, float w = 0, float nx = 0, float ny = 0, float nz = 1) {
  return HostVertex{{x, y, z}, {nx, ny, nz}, {u, w}};
}

void ExpectVec(const float* got, float x, float y, float z, const char* what) {
  EXPECT_NEAR(got[0], x, 1e-5) << what;
  EXPECT_NEAR(got[1], y, 1e-5) << what;
  EXPECT_NEAR(got[2], z, 1e-5) << what;
}

// Two triangles sharing an edge keep four vertices; the shared ones are
// reused in order, and the counters say so.
TEST_F(Capture, SharedVerticesAreWelded) {
  Draw(GL_TRIANGLES, {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1), V(0, 1, 0, 0, 1), V(1, 0, 0, 1, 0),
                      V(1, 1, 0, 1, 1)});
  EXPECT_EQ(Indices(), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
  EXPECT_EQ(RE::CapturedVertices.size(), 4u);
  EXPECT_EQ(RE::CaptureCounters.submitted, 6u);
  EXPECT_EQ(RE::CaptureCounters.welded, 2u);
  EXPECT_EQ(RE::CaptureCounters.added, 4u);
}

// Vertices that differ in any of position, texture coordinate or normal stay
// apart, also when they share a hash (x and y swapped XOR to the same value),
// and the walk goes past a colliding vertex to the equal one behind it.
TEST_F(Capture, DifferentVerticesStayApartAlongTheHashChain) {
  const HostVertex a = V(3, 5, 0, 0.25f, 0.5f);
  const HostVertex swapped = V(5, 3, 0, 0.25f, 0.5f);
  const struct {
    HostVertex other;
    const char* what;
  } cases[] = {
      {swapped, "position (same hash)"},
      {V(3, 5, 0, 0.5f, 0.25f), "texture coordinate (same hash)"},
      {V(3, 5, 0, 0.25f, 0.5f, 0, 1, 0), "normal"},
  };
  for (const auto& c : cases) {
    RE::ResetRendererCaptures();
    Draw(GL_POINTS, {a, c.other, a});
    EXPECT_EQ(Indices(), (std::vector<uint32_t>{0, 1, 0})) << c.what;
  }
}

// The weld looks back 1,024 vertices: a duplicate of the vertex exactly that
// far back is reused, one further back is added anew.
TEST_F(Capture, WeldLooksBack1024Vertices) {
  for (int between : {1023, 1024}) {
    RE::ResetRendererCaptures();
    std::vector<HostVertex> v{V(-1, -1, -1)};
    for (int i = 0; i < between; ++i) v.push_back(V(float(i), 0, 0));
    v.push_back(V(-1, -1, -1));
    Draw(GL_POINTS, v);
    const uint32_t last = Indices().back();
    if (between == 1023)
      EXPECT_EQ(last, 0u) << "1,024 vertices back";
    else
      EXPECT_EQ(last, uint32_t(between + 1)) << "1,025 vertices back";
  }
}

// Tangents follow the texture's u direction; no texture coordinates or a
// degenerate mapping give none. Normals come out normalised.
TEST_F(Capture, TangentsFollowTheTextureDirection) {
  const struct {
    bool uv;
    float u1, v1, u2, v2;  // texture coordinates of the second and third vertex
    float tx, ty, tz;
    const char* what;
  } cases[] = {
      {true, 1, 0, 0, 1, 1, 0, 0, "u along x"},
      {true, 0, 1, 1, 0, 0, 1, 0, "u along y"},
      {true, -1, 0, 0, 1, -1, 0, 0, "u against x"},
      {false, 1, 0, 0, 1, 0, 0, 0, "no texture coordinates"},
      {true, 1, 0, 2, 0, 0, 0, 0, "degenerate mapping"},
  };
  for (const auto& c : cases) {
    RE::ResetRendererCaptures();
    Draw(GL_TRIANGLES, {V(0, 0, 0, 0, 0, 0, 0, 5), V(2, 0, 0, c.u1, c.v1, 0, 0, 5), V(0, 3, 0, c.u2, c.v2, 0, 0, 5)},
         c.uv);
    for (uint32_t i = 0; i < 3; ++i) {
      ExpectVec(At(i).tangent, c.tx, c.ty, c.tz, c.what);
      ExpectVec(At(i).normal, 0, 0, 1, c.what);
    }
  }
}

// A fan's first triangle feeds all three of its vertices; every further one
// (i, 0, i - 1) only vertex i, so the centre keeps the first tangent.
TEST_F(Capture, FanTrianglesFeedOnlyTheirNewVertex) {
  Draw(GL_TRIANGLE_FAN, {V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1), V(-1, 0, 0, 1, 0)});
  ExpectVec(At(0).tangent, 1, 0, 0, "centre");
  ExpectVec(At(1).tangent, 1, 0, 0, "second");
  ExpectVec(At(2).tangent, 1, 0, 0, "third: not fed by the later triangle");
  ExpectVec(At(3).tangent, -1, 0, 0, "fourth");
}

// The list's record: the last draw's mode, range and arrays, and a box over
// the triangles with area only (a degenerate one far away stays out; with
// none at all the box is empty); other modes leave the box empty.
TEST_F(Capture, ListRecordKeepsTheLastDrawAndItsBox) {
  Draw(GL_TRIANGLES, {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)});
  Draw(GL_TRIANGLES, {V(-2, 0, 1), V(3, 0, 1), V(0, 4, 2), V(50, 50, 50), V(60, 60, 60), V(70, 70, 70)}, false);
  const RE::CapturedListEntry* e = RE::CapturedListFor(7);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mode, GLenum(GL_TRIANGLES));
  EXPECT_EQ(e->first, 3u);
  EXPECT_EQ(e->count, 6u);
  EXPECT_EQ(e->arrays, RE::kHasNormals);
  ExpectVec(e->boxMin, -2, 0, 1, "min");
  ExpectVec(e->boxMax, 3, 4, 2, "max");

  RE::CurrentCompiledList = 9;
  Draw(GL_TRIANGLE_FAN, {V(0, 0, 0), V(1, 1, 1), V(2, 2, 2), V(3, 3, 3)}, true, false);
  RE::CurrentCompiledList = 12;
  Draw(GL_QUADS, {V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)});
  for (GLuint list : {9u, 12u}) {
    e = RE::CapturedListFor(list);
    ASSERT_NE(e, nullptr);
    ExpectVec(e->boxMin, 1e10f, 1e10f, 1e10f, "empty box");
    ExpectVec(e->boxMax, -1e10f, -1e10f, -1e10f, "empty box");
  }
  EXPECT_EQ(RE::CapturedListFor(9)->arrays, RE::kHasTexCoords);
  EXPECT_EQ(RE::CaptureCounters.triangles, 2u);
  EXPECT_EQ(RE::CaptureCounters.fans, 1u);
  EXPECT_EQ(RE::CaptureCounters.otherModes, 1u);
  EXPECT_EQ(RE::CapturedListFor(8), nullptr);
}

// Nothing is captured outside a list, for no vertices or without a position
// array; a reset empties everything.
TEST_F(Capture, NothingOutsideAListOrWithoutVertices) {
  Draw(GL_TRIANGLES, {});
  RE::CaptureArrays(GL_TRIANGLES, 3, nullptr, nullptr, nullptr);
  RE::CurrentCompiledList = 0;
  Draw(GL_TRIANGLES, {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)});
  EXPECT_TRUE(RE::CapturedIndices.empty());
  EXPECT_TRUE(RE::CapturedList.empty());
  RE::CurrentCompiledList = 7;
  Draw(GL_TRIANGLES, {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)});
  RE::ResetRendererCaptures();
  EXPECT_TRUE(RE::CapturedVertices.empty());
  EXPECT_EQ(RE::CapturedListFor(7), nullptr);
}

// Compound lists: known from the nested calls the drawing recorded.
TEST_F(Capture, CompoundListsComeFromTheNestedCalls) {
  RE::NestedListCalls[40].push_back(RE::NestedListCall{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 41});
  EXPECT_TRUE(RE::IsCompoundList(40));
  EXPECT_FALSE(RE::IsCompoundList(41));
  EXPECT_FALSE(RE::IsCompoundList(100000));
}

// The host compiling a list through JIX's interceptions: its arrays reach the
// capture, and the real list still draws.
TEST(CaptureFromHost, ListCompiledThroughTheInterceptions) {
  gltest::GlWindow window(32, 32);
  const int savedState = LiveReality.rendererState;
  LiveReality.rendererState = 1;
  RE::ResetRendererState();
  const HostVertex quad[4] = {V(-1, -1, 0, 0, 0), V(1, -1, 0, 1, 0), V(1, 1, 0, 1, 1), V(-1, 1, 0, 0, 1)};
  const GLuint list = glGenLists(1);
  Routed_glNewList(list, GL_COMPILE);
  Routed_glVertexPointer(3, GL_FLOAT, 32, quad[0].p);
  Routed_glNormalPointer(GL_FLOAT, 32, quad[0].n);
  glEnableClientState(GL_VERTEX_ARRAY);
  Routed_glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glDisableClientState(GL_VERTEX_ARRAY);
  Routed_glEndList();
  const RE::CapturedListEntry* e = RE::CapturedListFor(list);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mode, GLenum(GL_TRIANGLE_FAN));
  EXPECT_EQ(e->count, 4u);
  EXPECT_EQ(e->arrays, RE::kHasNormals);
  ExpectVec(e->boxMin, -1, -1, 0, "min");
  ExpectVec(e->boxMax, 1, 1, 0, "max");
  EXPECT_EQ(RE::CurrentCompiledList, 0u);

  gltest::SetPixelSpace(32, 32);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor4f(0, 1, 0, 1);
  glCallList(list);
  EXPECT_EQ(gltest::ReadPixel(16, 16), gltest::kGreen);
  glDeleteLists(list, 1);
  LiveReality.rendererState = savedState;
  RE::ResetRendererState();
}

}  // namespace
