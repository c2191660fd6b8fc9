// Ball and flipper shadow shapes: the flipper outline, the ball disc as the
// ball rests, rises and sinks, the shader parameters, the ring and the
// flipper switches.
#include <gtest/gtest.h>

#include <cmath>

#include "render/shadows/ball_shadows.h"

namespace {
using namespace ballshadows;

TEST(BallShadowShapes, FlipperOutline) {
  const float a = 10, b = 5, c = 40;
  const FlipperShadow f = MakeFlipperShadow(a, b, nullptr, c);
  const float s = std::asin((a - b) / c), t = std::cos(s), q = -(a - b) / c;
  struct V {
    int i;
    float x, z, u, v;
  };
  const V expected[] = {{0, 0, 0, 0, 0},          {1, 0, -c, 0, 0},          {2, t * b, q * b - c, t, q},
                        {3, b, -c - b, 1, -1},    {5, -b, -c - b, -1, -1},   {6, -t * b, q * b - c, -t, q},
                        {7, -t * a, q * a, -t, q}, {9, -a, a, -1, 1},         {13, t * a, q * a, t, q}};
  for (const V& e : expected) {
    EXPECT_FLOAT_EQ(f.outline[e.i][0], e.x) << e.i;
    EXPECT_FLOAT_EQ(f.outline[e.i][1], e.z) << e.i;
    EXPECT_EQ(f.outline[e.i][2], 1.0f);
    EXPECT_FLOAT_EQ(f.outline[e.i][3], e.u) << e.i;
    EXPECT_FLOAT_EQ(f.outline[e.i][4], e.v) << e.i;
  }
  EXPECT_TRUE(f.enabled);
  // Circles that pass each other: the outline stays finite.
  const FlipperShadow odd = MakeFlipperShadow(30, 1, nullptr, 5);
  for (const auto& v : odd.outline)
    for (float x : v) EXPECT_TRUE(std::isfinite(x));
}

TEST(BallShadowShapes, FlipperQuadsFollowTheBodyAndSpreadOutward) {
  const FlipperShadow f = MakeFlipperShadow(10, 5, nullptr, 40);
  Settings st;
  st.radiusSoft = 1.2f;
  Quad quads[7];
  const float yaw = 0.5f;
  MakeFlipperQuads(f, 100, 200, yaw, 2.0f, nullptr, st, quads);
  // Quad 1 (7, 0, 6, 1): corner 1 is the base centre, at the flipper.
  EXPECT_FLOAT_EQ(quads[1].corner[1].x, 100);
  EXPECT_FLOAT_EQ(quads[1].corner[1].z, 200);
  EXPECT_FLOAT_EQ(quads[1].corner[1].y, 2.0f);
  // Vertex 9 (-a, a) spread by o about the base centre, then turned by the yaw.
  const float o = 3.0f / 12.5f + 1.2f;
  const float x = -10 * o, z = 10 * o;
  const QuadVertex& v9 = quads[2].corner[1];
  EXPECT_NEAR(v9.x, x * std::cos(yaw) - z * std::sin(yaw) + 100, 1e-4);
  EXPECT_NEAR(v9.z, x * std::sin(yaw) + z * std::cos(yaw) + 200, 1e-4);
  EXPECT_FLOAT_EQ(v9.u, -o);
  EXPECT_FLOAT_EQ(v9.v, o);
}

TEST(BallShadowShapes, BallDisc) {
  Settings st;
  st.radiusSoft = 1.2f;
  st.maxLevel = 1.0f;
  const float e = 13.5f;
  const float o = 3.0f / 13.5f + 1.2f;
  Quad q;
  // At rest: half-extent o x e, 0.5 above the ball's bottom.
  ASSERT_TRUE(MakeBallQuad(10, e, 20, e, nullptr, st, &q));
  EXPECT_FLOAT_EQ(q.corner[0].y, 0.5f);
  EXPECT_FLOAT_EQ(q.corner[0].x, 10 - o * e);
  EXPECT_FLOAT_EQ(q.corner[3].x, 10 + o * e);
  EXPECT_FLOAT_EQ(q.corner[0].z, 20 - o * e);
  EXPECT_FLOAT_EQ(q.corner[3].z, 20 + o * e);
  EXPECT_FLOAT_EQ(q.corner[3].u, o);
  // Rising: half way to m radii the disc is half as wide; at m radii none.
  ASSERT_TRUE(MakeBallQuad(0, e + 0.5f + 0.5f * e, 0, e, nullptr, st, &q));
  EXPECT_NEAR(q.corner[3].x, o * e / 2, 1e-3);
  EXPECT_FALSE(MakeBallQuad(0, e + 0.5f + e, 0, e, nullptr, st, &q));
  st.maxLevel = 0;  // no limit
  EXPECT_TRUE(MakeBallQuad(0, e + 0.5f + 5 * e, 0, e, nullptr, st, &q));
  // Sunk below the surface: no disc once h <= 0.1.
  EXPECT_FALSE(MakeBallQuad(0, 0.0f, 0, e, nullptr, st, &q));
  // On a mini-playfield the quad is moved by its transform.
  const float mini[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 100, 0, 1};
  ASSERT_TRUE(MakeBallQuad(0, e, 0, e, mini, st, &q));
  EXPECT_FLOAT_EQ(q.corner[0].y, 100.5f);
}

TEST(BallShadowShapes, ParamsAlwaysFadeOutward) {
  struct Case {
    float soft, hard, dark;
    float expected[3];
  };
  const Case cases[] = {{0.5f, 0.5f, 0.7f, {0.5f, 0.4995f, 0.7f}},
                        {1.2f, 0.5f, 0.65f, {1.2f, 0.5f, 0.65f}},
                        {0.2f, 0.9f, 1.0f, {0.2f, 0.1995f, 1.0f}}};
  for (const Case& c : cases) {
    Settings st;
    st.radiusSoft = c.soft, st.radiusHard = c.hard, st.darkLevel = c.dark;
    float p[3];
    ShadowParams(st, p);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(p[i], c.expected[i]) << c.soft << " " << i;
  }
}

TEST(BallShadowShapes, RingWraps) {
  struct Case {
    int end, flippers, balls, start;
  };
  const Case cases[] = {{0, 2, 3, 0}, {480, 2, 6, 480}, {480, 2, 7, 0}, {500, 0, 0, 500}, {500, 0, 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(RingStart(c.end, c.flippers, c.balls), c.start) << c.end << " " << c.balls;
}

TEST(BallShadowShapes, FlipperSwitches) {
  FlipperShadows.clear();
  const auto* b1 = reinterpret_cast<const NewtonBody*>(0x10);
  const auto* b2 = reinterpret_cast<const NewtonBody*>(0x20);
  AddFlipperShadow(10, 5, b1, 40);
  AddFlipperShadow(10, 5, b2, 40);
  DisableFlipperShadow(nullptr);
  EXPECT_FALSE(FlipperShadows[0].enabled);
  EXPECT_FALSE(FlipperShadows[1].enabled);
  EnableFlipperShadow(b2);
  EXPECT_FALSE(FlipperShadows[0].enabled);
  EXPECT_TRUE(FlipperShadows[1].enabled);
  EnableFlipperShadow(nullptr);
  EXPECT_TRUE(FlipperShadows[0].enabled);
  FlipperShadows.clear();
}

}  // namespace
