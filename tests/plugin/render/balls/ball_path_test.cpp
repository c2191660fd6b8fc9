// The ball path's decisions: settings clamped in place, the pass kept with the
// screen turned, the ball's colour, and the spherical twin list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "render/balls/ball_path.h"
#include "settings/settings.h"

namespace {

// Each row sets three fields together, and the rows pin the ranges 0 to 10 for reflection, 0.1 to
// 1000 for shininess and 0.1 to 100 for specular. NaN must land on the lower bound, which a clamp
// of plain comparisons can miss because every ordered comparison with NaN is false.
TEST(BallPath, SettingsAreClampedAndWrittenBack) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float in[3];   // reflection, shininess, specular
    float out[3];
  } cases[] = {
      {{1, 50, 2}, {1, 50, 2}},
      {{-1, 0, 0}, {0, 0.1f, 0.1f}},
      {{11, 2000, 101}, {10, 1000, 100}},
      {{nan, nan, nan}, {0, 0.1f, 0.1f}},
  };
  for (const auto& c : cases) {
    Settings s{};
    s.ballReflection = c.in[0];
    s.ballShininess = c.in[1];
    s.ballSpecular = c.in[2];
    float shininess, specular;
    RE::ClampBallSettings(s, false, &shininess, &specular);
    // NaN equals nothing, itself included, so a NaN left in the settings fails these checks too.
    EXPECT_EQ(s.ballReflection, c.out[0]);
    EXPECT_EQ(s.ballShininess, c.out[1]);
    EXPECT_EQ(s.ballSpecular, c.out[2]);
    EXPECT_EQ(shininess, c.out[1]);
    EXPECT_EQ(specular, c.out[2]);
  }
  Settings s{};
  s.ballShininess = 50;
  s.ballSpecular = 2;
  float shininess, specular;
  // With the flag true the outputs no longer repeat the settings: 50 and 2 give 20 and 5, where
  // false returned them as they were.
  RE::ClampBallSettings(s, true, &shininess, &specular);
  EXPECT_FLOAT_EQ(shininess, 20);
  EXPECT_FLOAT_EQ(specular, 5);
}

TEST(BallPath, LayersAndTheKeptPass) {
  const int ball[3] = {11, 12, 13};
  // The layer is the id's index in the array; an id that isn't there, 0 included, gives 3.
  EXPECT_EQ(RE::BallLayer(11, ball), 0);
  EXPECT_EQ(RE::BallLayer(12, ball), 1);
  EXPECT_EQ(RE::BallLayer(13, ball), 2);
  EXPECT_EQ(RE::BallLayer(14, ball), 3);
  EXPECT_EQ(RE::BallLayer(0, ball), 3);
  EXPECT_EQ(RE::BallPassMode(false, false), 0);
  EXPECT_EQ(RE::BallPassMode(true, false), 2);
  // The first flag wins when both are set; the second counts only alone.
  EXPECT_EQ(RE::BallPassMode(true, true), 2);
  EXPECT_EQ(RE::BallPassMode(false, true), 3);

  // Layer 1 always draws; 0, 2, 3 only as the pass mode says.
  const struct {
    // The draw column follows from the pass mode: a layer other than 1 draws when its number
    // equals the mode. With dirt and mirrors both set the mode is 2, so layer 2 draws and layer 3
    // doesn't, though layer 3 still takes its mirror.
    int layer;
    bool dirt, mirrors;
    bool draw, take, takeMirror, mirror;
  } cases[] = {
      {0, false, false, true, true, false, false},  {0, true, false, false, true, false, false},
      {0, false, true, false, true, false, true},    {1, false, false, true, true, false, false},
      {1, true, true, true, true, false, false},     {2, true, false, true, false, false, false},
      {2, false, false, false, false, false, false}, {2, true, true, true, false, false, true},
      {3, false, true, true, false, true, true},     {3, true, true, false, false, true, true},
      {3, false, false, false, false, true, false},
  };
  for (const auto& c : cases) {
    const RE::BallPassPlan p = RE::PlanBallPass(c.layer, c.dirt, c.mirrors, true);
    const std::string what = std::to_string(c.layer) + (c.dirt ? " dirt" : "") + (c.mirrors ? " mirrors" : "");
    EXPECT_EQ(p.draw, c.draw) << what;
    EXPECT_EQ(p.takeTextures, c.take) << what;
    EXPECT_EQ(p.takeMirror, c.takeMirror) << what;
    EXPECT_EQ(p.mirror, c.mirror) << what;
    EXPECT_EQ(p.dirt, c.dirt) << what;
  }
  // The same layer and flags gave a mirror in the table above; only the last argument differs.
  EXPECT_FALSE(RE::PlanBallPass(3, false, true, false).mirror) << "no reflection texture yet";
}

// The whole colour after the brightness factor and the lock. In the host's
// mirror pass the alpha (the mirror's dimming, 0.35 here) is already in red,
// green and blue: the factors alone apply there.
TEST(BallPath, ColourByBrightnessFactorAndLock) {
  // 191.25 / 192 = 0.99609375; the 0.75 must match the one passed to AdjustBallColour below.
  const float lock = float(0.75 * 255.0 / 192.0);
  const struct {
    const char* what;
    float colour[4];
    // Outside the mirror pass the factor and the lock each bring in the alpha once. Factor 4 at
    // alpha 0.5 doubles the colour, and blue reaches 2 without being capped. Factor 1 with the
    // lock gives 0.5 x 0.5 x 0.5 = 0.125, times the lock value. Alpha itself stays as it came.
    float factor;
    bool lock;
    bool mirrored;
    float want[4];
  } cases[] = {
      {"factor 0: unchanged", {0.5f, 0.25f, 1, 0.5f}, 0, false, false, {0.5f, 0.25f, 1, 0.5f}},
      {"factor 4 x alpha 0.5", {0.5f, 0.25f, 1, 0.5f}, 4, false, false, {1, 0.5f, 2, 0.5f}},
      {"locked, opaque", {0.5f, 0.5f, 0.5f, 1}, 0, true, false, {0.5f * lock, 0.5f * lock, 0.5f * lock, 1}},
      {"factor 1 and locked, alpha 0.5", {0.5f, 0.5f, 0.5f, 0.5f}, 1, true, false,
       {0.125f * lock, 0.125f * lock, 0.125f * lock, 0.5f}},
      {"mirrored, factor 2", {0.35f, 0.35f, 0.175f, 0.35f}, 2, false, true, {0.7f, 0.7f, 0.35f, 0.35f}},
      {"mirrored, locked", {0.35f, 0.35f, 0.35f, 0.35f}, 0, true, true,
       {0.35f * lock, 0.35f * lock, 0.35f * lock, 0.35f}},
      {"mirrored, factor 1 and locked", {0.35f, 0.175f, 0.35f, 0.35f}, 1, true, true,
       {0.35f * lock, 0.175f * lock, 0.35f * lock, 0.35f}},
  };
  for (const auto& c : cases) {
    float got[4];
    // The colour is changed in place, so each row works on a copy.
    std::memcpy(got, c.colour, sizeof got);
    RE::AdjustBallColour(got, c.factor, c.lock, 0.75, c.mirrored);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], c.want[i]) << c.what << ", channel " << i;
  }
}

TEST(BallPath, SphericalTwinForWideTextures) {
  const std::vector<GLuint> lists = {5, 6, 7, 8};
  // One entry fewer than the lists, so the fourth list has no twin to look up; 0 marks a twin that
  // wasn't made.
  const GLuint twins[3] = {15, 16, 0};
  EXPECT_EQ(RE::SphericalTwin(5, 2.0f, lists, twins), 15u);
  EXPECT_EQ(RE::SphericalTwin(6, 1.81f, lists, twins), 16u);
  // The limit is exclusive: 1.81 switches to the twin, 1.8 keeps the original.
  EXPECT_EQ(RE::SphericalTwin(6, 1.8f, lists, twins), 6u);
  EXPECT_EQ(RE::SphericalTwin(7, 2.0f, lists, twins), 7u) << "no twin made";
  EXPECT_EQ(RE::SphericalTwin(8, 2.0f, lists, twins), 8u) << "only the first three";
  // A list that isn't among the ball's own comes back unchanged, however wide the texture.
  EXPECT_EQ(RE::SphericalTwin(9, 2.0f, lists, twins), 9u);
}

}  // namespace
