// Magnetic fields: the force law one field puts on a ball, and the script
// object whose record acts while it lives.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "files/fpt_file_reader/table_info.h"
#include "physics/magnetic_fields.h"
#include "script/objects/script_classes.h"

namespace {

using physics::MagneticFieldData;
using physics::MagneticForce;

const NewtonBody* Ball(int n) { return reinterpret_cast<const NewtonBody*>(std::uintptr_t(0x1000 * n)); }
constexpr float kG = 4000;

struct Pull {
  bool applied;
  float f[3];
};
Pull ForceOn(const MagneticFieldData& field, const NewtonBody* ball, float x, float y, float z) {
  Pull p{false, {7, 7, 7}};
  const float at[3] = {x, y, z};
  p.applied = MagneticForce(field, ball, at, kG, p.f);
  return p;
}
float Length(const Pull& p) { return std::sqrt(p.f[0] * p.f[0] + p.f[1] * p.f[1] + p.f[2] * p.f[2]); }

TEST(MagneticField, UnboundFieldsPullWithinTheirRangeByTheInverseSquareLaw) {
  MagneticFieldData f;
  f.strength = 2;
  f.range = 100;
  // A ball 100 to the side, exactly at the reach: pulled towards the centre
  // by strength x G / ((5 + 100) x 0.01)^2.
  const Pull at = ForceOn(f, Ball(1), 100, 0, 0);
  ASSERT_TRUE(at.applied);
  EXPECT_NEAR(at.f[0], -2 * kG / (1.05f * 1.05f), 0.5f);
  EXPECT_EQ(at.f[1], 0);
  EXPECT_EQ(at.f[2], 0);
  EXPECT_FALSE(ForceOn(f, Ball(1), 100.01f, 0, 0).applied) << "just beyond the reach";
  // Nearer is stronger; a negative strength pushes with the same law.
  EXPECT_GT(Length(ForceOn(f, Ball(1), 0, 0, 50)), Length(at));
  f.strength = -2;
  const Pull push = ForceOn(f, Ball(1), 100, 0, 0);
  EXPECT_NEAR(push.f[0], -at.f[0], 1e-3f);
  // Range 0 reaches no ball away from the centre; a ball on the centre has no
  // direction and gets nothing.
  f.range = 0;
  EXPECT_FALSE(ForceOn(f, Ball(1), 0.5f, 0, 0).applied);
  EXPECT_FALSE(ForceOn(f, Ball(1), 0, 0, 0).applied);
  f.range = 100;
  const Pull centre = ForceOn(f, Ball(1), 0, 0, 0);
  EXPECT_FALSE(centre.applied);
  EXPECT_EQ(centre.f[0], 7) << "the force is left alone";
}

TEST(MagneticField, BoundFieldsFollowTheirBallLikeASpringCappedAtThreeRanges) {
  MagneticFieldData f;
  f.strength = 1;
  f.range = 10;
  f.ballBody = Ball(2);
  EXPECT_FALSE(ForceOn(f, Ball(3), 5, 0, 0).applied) << "another ball";
  const float r = Length(ForceOn(f, Ball(2), 10, 0, 0));
  EXPECT_NEAR(r, kG, 0.5f);
  EXPECT_NEAR(Length(ForceOn(f, Ball(2), 5, 0, 0)), r / 2, 0.5f);
  EXPECT_NEAR(Length(ForceOn(f, Ball(2), 40, 0, 0)), Length(ForceOn(f, Ball(2), 30, 0, 0)), 0.5f);
  EXPECT_NEAR(Length(ForceOn(f, Ball(2), 30, 0, 0)), 3 * kG, 1.0f);
  EXPECT_TRUE(ForceOn(f, Ball(2), 0, 0, 100000).applied);
  EXPECT_FALSE(ForceOn(f, Ball(2), 0, 0, 100001).applied);
}

TEST(MagneticField, HorizontalFieldsNeverLiftAndMaxForceLimitsTheDownwardPull) {
  MagneticFieldData f;
  f.strength = 10;
  f.range = 1000;
  f.centre[1] = -200;  // below the ball
  const Pull down = ForceOn(f, Ball(1), 30, 0, 0);
  ASSERT_TRUE(down.applied);
  EXPECT_LT(down.f[1], -kG) << "strongly downwards";
  f.maxForce = 0.5f;
  const Pull limited = ForceOn(f, Ball(1), 30, 0, 0);
  EXPECT_FLOAT_EQ(limited.f[1], -0.5f * kG);
  EXPECT_FLOAT_EQ(limited.f[0], down.f[0]) << "the side pull stays";
  f.centre[1] = 200;  // above: an upward pull is not limited
  EXPECT_GT(ForceOn(f, Ball(1), 30, 0, 0).f[1], 0.5f * kG);
  f.horizontal = true;
  const Pull flat = ForceOn(f, Ball(1), 30, 0, 0);
  EXPECT_EQ(flat.f[1], 0);
  EXPECT_LT(flat.f[0], 0);
}

class MagneticFieldObject : public ::testing::Test {
 protected:
  void SetUp() override {
    TableInfo::Width = 500;
    TableInfo::Length = 1000;
  }
  void TearDown() override { DeleteScriptObjects(); }
};

TEST_F(MagneticFieldObject, CreatedAtATablePointItActsUntilTheGameEnds) {
  xJIX& root = *new xJIX;
  const std::unique_ptr<xJIX, void (*)(xJIX*)> hold(&root, [](xJIX* r) { r->Release(); });
  IMagneticField* made = nullptr;
  ASSERT_EQ(root.CreateMagneticField(300, 400, 12, 80, 1.5f, &made), S_OK);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(physics::MagneticFieldCount(), 1);
  const MagneticFieldData& d = *physics::MagneticFieldAt(0);
  EXPECT_EQ(d.centre[0], 50);   // 300 - 500 / 2
  EXPECT_EQ(d.centre[1], 12);   // the height
  EXPECT_EQ(d.centre[2], -100); // 400 - 1000 / 2
  EXPECT_EQ(d.range, 80);
  EXPECT_EQ(d.strength, 1.5f);
  EXPECT_TRUE(d.active);
  float v = 0;
  made->get_X(&v);
  EXPECT_EQ(v, 300);
  made->put_Y(640);
  made->get_Y(&v);
  EXPECT_EQ(v, 640);
  EXPECT_EQ(d.centre[2], 140);
  made->put_Horizontal(VARIANT_TRUE);
  EXPECT_TRUE(d.horizontal);

  // A ball object binds the field to its ball; Nothing unbinds it.
  BallInfo* ball = new BallInfo;
  ball->body = Ball(4);
  made->put_SingleBall(ball);
  EXPECT_EQ(d.ballBody, Ball(4));
  made->put_SingleBall(nullptr);
  EXPECT_EQ(d.ballBody, nullptr);
  ball->Release();

  // No result asked for: nothing is made.
  EXPECT_EQ(root.CreateMagneticField(1, 2, 3, 4, 5, nullptr), S_OK);
  EXPECT_EQ(physics::MagneticFieldCount(), 1);

  // The script still holds it, but the game's end stops it acting.
  DeleteScriptObjects();
  EXPECT_EQ(physics::MagneticFieldCount(), 0);
  EXPECT_EQ(made->Release(), 0u);
}

TEST_F(MagneticFieldObject, TheNthFieldIsMadeWhenMissing) {
  xJIX& root = *new xJIX;
  const std::unique_ptr<xJIX, void (*)(xJIX*)> hold(&root, [](xJIX* r) { r->Release(); });
  IMagneticField* first = nullptr;
  root.CreateMagneticField(0, 0, 0, 1, 1, &first);
  MagneticField* fourth = GetMagneticField(3);
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(physics::MagneticFieldCount(), 4);
  EXPECT_EQ(physics::MagneticFieldAt(3), &fourth->data);
  EXPECT_FALSE(fourth->data.active);
  EXPECT_EQ(fourth->data.k1, 5.0f);
  EXPECT_EQ(GetMagneticField(0), static_cast<MagneticField*>(first));
  EXPECT_EQ(GetMagneticField(3), fourth);
  EXPECT_EQ(GetMagneticField(-1), nullptr);
  first->Release();
}

}  // namespace
