// Projection and view builders against matrices worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rejix/engine.h"

namespace {

using ReJIX::RE::BuildProjectionMatrix;
using ReJIX::RE::BuildViewMatrix;

// Compares column-major m with rows given as written on paper.
void ExpectRows(const glm::mat4& m, const float (&rows)[4][4], float tol = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(m[c][r], rows[r][c], tol) << "row " << r << " column " << c;
}

TEST(EngineMatrices, ProjectionCentredEye) {
  // Reference 1440 x 900 shown in a 1440 x 900 viewport: half extents
  // (1.6, 1); eye 2 in front. Near 1, far 3:
  //   x: 2n/(r-l) = 2*1/(2*1.6*0.5) = 1.25, y: 2n/(t-b) = 2
  //   z: -(f+n)/(f-n) = -2, -2fn/(f-n) = -3.
  const float rows[4][4] = {{1.25f, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -2, -3}, {0, 0, -1, 0}};
  ExpectRows(BuildProjectionMatrix(0.1f, {1440, 900}, {1440, 900}, {0, 0, 2}, 1, 3), rows);
}

TEST(EngineMatrices, ProjectionFollowsViewportAndEyeOffset) {
  // Viewport 720 x 900 against reference height 900: half extents (0.8, 1).
  // Eye (2, -4, 4) with parallax 0.25: shift (0.5, -1). Near 2 (k = 0.5):
  //   l = (-0.8-0.5)*0.5 = -0.65, r = (0.8-0.5)*0.5 = 0.15,
  //   b = (-1+1)*0.5 = 0,        t = (1+1)*0.5 = 1.
  //   x: 2*2/0.8 = 5, (r+l)/(r-l) = -0.5/0.8 = -0.625
  //   y: 2*2/1 = 4,   (t+b)/(t-b) = 1
  //   z (far 6): -(8/4) = -2, -2*6*2/4 = -6.
  const float rows[4][4] = {{5, 0, -0.625f, 0}, {0, 4, 1, 0}, {0, 0, -2, -6}, {0, 0, -1, 0}};
  ExpectRows(BuildProjectionMatrix(0.25f, {1440, 900}, {720, 900}, {2, -4, 4}, 2, 6), rows);
}

TEST(EngineMatrices, ProjectionOfTheModelToolsCall) {
  // The model tool's call in a 1440 x 900 window: P[0] = d / hw.
  const glm::mat4 p = BuildProjectionMatrix(0.1f, {1440, 900}, {1440, 900}, {0, 0, 1.8796992f},
                                            2.0f, 2000.0f);
  EXPECT_NEAR(p[0][0], 1.8796992f / 1.6f, 1e-5f);
  EXPECT_NEAR(p[1][1], 1.8796992f, 1e-5f);
  EXPECT_NEAR(p[2][2], -2002.0f / 1998.0f, 1e-5f);
  EXPECT_NEAR(p[3][2], -2.0f * 2000.0f * 2.0f / 1998.0f, 1e-3f);
}

TEST(EngineMatrices, DegenerateProjectionsGiveIdentity) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    glm::vec2 reference, viewport;
    glm::vec3 eye;
    float n, f;
  } cases[] = {
      {{1440, 900}, {0, 900}, {0, 0, 2}, 1, 10},    // empty viewport
      {{1440, 0}, {100, 100}, {0, 0, 2}, 1, 10},    // no reference height
      {{1440, 900}, {100, 100}, {0, 0, 0}, 1, 10},  // eye in the window
      {{1440, 900}, {100, 100}, {0, 0, -1}, 1, 10}, // eye behind it
      {{1440, 900}, {100, 100}, {0, 0, 2}, 0, 10},  // near at the eye
      {{1440, 900}, {100, 100}, {0, 0, 2}, 5, 5},   // far not beyond near
      {{1440, 900}, {100, 100}, {nan, 0, 2}, 1, 10},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BuildProjectionMatrix(0.1f, c.reference, c.viewport, c.eye, c.n, c.f),
              glm::mat4(1.0f));
}

TEST(EngineMatrices, ViewLooksAlongForward) {
  // Camera at (0, 0, 10) looking down -z: the world moves by (0, 0, -10).
  const float straight[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -10}, {0, 0, 0, 1}};
  ExpectRows(BuildViewMatrix(0.15f, {0, 0, -1}, {0, 1, 0}, {0, 0, 10}, {0, 0, 1.88f}), straight);
  // Camera at (1, 2, 3) looking along +x (length 5: only its direction
  // counts): camera right = forward x up = +z, up = y, back = -x.
  //   x' = z - 3, y' = y - 2, z' = -(x - 1).
  const float sideways[4][4] = {{0, 0, 1, -3}, {0, 1, 0, -2}, {-1, 0, 0, 1}, {0, 0, 0, 1}};
  ExpectRows(BuildViewMatrix(0.15f, {5, 0, 0}, {0, 1, 0}, {1, 2, 3}, {0, 0, 1}), sideways);
}

TEST(EngineMatrices, EyeOffsetMovesTheCamera) {
  // Eye (2, 4) with parallax 0.5: the camera moves by (1, 2) in its frame.
  const float rows[4][4] = {{1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, -10}, {0, 0, 0, 1}};
  ExpectRows(BuildViewMatrix(0.5f, {0, 0, -1}, {0, 1, 0}, {0, 0, 10}, {2, 4, 1.88f}), rows);
}

TEST(EngineMatrices, WindowEdgeStaysPutWhenTheEyeMoves) {
  // A point on the window's right edge projects to x = 1 wherever the eye is.
  const glm::vec4 edge(1.6f, 0.0f, -2.0f, 1.0f);  // window plane 2 in front
  for (float ex : {-3.0f, 0.0f, 1.0f, 5.0f}) {
    const glm::vec3 eye(ex, 0.0f, 2.0f);
    const glm::mat4 p = BuildProjectionMatrix(0.2f, {1440, 900}, {1440, 900}, eye, 0.5f, 100);
    const glm::mat4 v = BuildViewMatrix(0.2f, {0, 0, -1}, {0, 1, 0}, {0, 0, 0}, eye);
    const glm::vec4 clip = p * v * edge;
    EXPECT_NEAR(clip.x / clip.w, 1.0f, 1e-5f) << "eye x " << ex;
  }
}

TEST(EngineMatrices, DegenerateViewsGiveIdentity) {
  EXPECT_EQ(BuildViewMatrix(0.1f, {0, 0, 0}, {0, 1, 0}, {1, 2, 3}, {0, 0, 1}), glm::mat4(1.0f));
  EXPECT_EQ(BuildViewMatrix(0.1f, {0, 2, 0}, {0, 1, 0}, {1, 2, 3}, {0, 0, 1}), glm::mat4(1.0f));
  EXPECT_EQ(BuildViewMatrix(0.1f, {0, 0, -1}, {0, 0, 0}, {1, 2, 3}, {0, 0, 1}), glm::mat4(1.0f));
}

}  // namespace
