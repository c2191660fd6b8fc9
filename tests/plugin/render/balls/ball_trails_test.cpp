// Ball trails: the snapshot ring recorded per physics step, its expiry, the
// fade read back while a ball is drawn, and the trail settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "core/interceptions.h"
#include "render/balls/ball_trails.h"
#include "render/router/routed_gl.h"
#include "settings/settings.h"
#include "settings/reality_settings.h"

namespace {

// Distinct bodies; only their addresses matter.
const NewtonBody* Body(int i) {
  static char bodies[300];
  return reinterpret_cast<const NewtonBody*>(&bodies[i]);
}

void At(float m[16], float x, float y, float z) {
  const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
  std::memcpy(m, id, sizeof id);
}

void Record(RE::BallTrailRing& r, int body, float x, float speed, uint32_t tick) {
  float m[16];
  At(m, x, 0, 0);
  r.Record(Body(body), m, m, speed, tick);
}

// Every alpha the ring yields for the ball at `x`, with the x of each step.
std::vector<std::pair<float, float>> Steps(RE::BallTrailRing& r, float x, double level, uint32_t now) {
  std::vector<std::pair<float, float>> out;
  const float t[3] = {x, 0, 0};
  if (!r.FindBall(t)) return out;
  float a;
  const float* local;
  while (r.NextStep(level, now, &a, &local)) out.push_back({a, local[12]});
  return out;
}

TEST(TrailRing, OnlyBallsOfSpeed100AndMoreLeaveSnapshots) {
  RE::BallTrailRing r;
  r.Expire(0, 100);
  Record(r, 0, 1, 99.9f, 0);
  EXPECT_EQ(r.Count(), 0);
  Record(r, 1, 2, 100.0f, 0);
  EXPECT_EQ(r.Count(), 1);
  EXPECT_EQ(r.StepBalls(), 2);  // both are known for this step
}

TEST(TrailRing, AStepAdvancesFor254BallsAndKnows255) {
  RE::BallTrailRing r;
  r.Expire(0, 100);
  for (int i = 0; i < 260; ++i) Record(r, i, float(i), 500, 0);
  EXPECT_EQ(r.Count(), 254);
  EXPECT_EQ(r.StepBalls(), 255);
}

TEST(TrailRing, AFullRingLosesItsOldestSnapshot) {
  RE::BallTrailRing r;
  for (uint32_t tick = 0; tick < 1100; ++tick) {
    r.Expire(tick, 100000);
    Record(r, 0, float(tick), 3000, tick);
  }
  EXPECT_EQ(r.Count(), RE::kTrailRingSize - 1);
  // The oldest left is tick 1100 - 1023 (its x is its tick).
  const auto steps = Steps(r, 1099, 10000.0, 1099);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front().second, 77.0f);
}

TEST(TrailRing, ExpiryDropsOldSnapshotsAndForgetsTheStep) {
  RE::BallTrailRing r;
  for (uint32_t tick = 0; tick < 10; ++tick) {
    r.Expire(tick, 1000);
    Record(r, 0, 0, 3000, tick * 10);
  }
  r.Expire(150, 100);  // ticks 50..90 are at most 100 old
  EXPECT_EQ(r.Count(), 5);
  EXPECT_EQ(r.StepBalls(), 0);
  const float t[3] = {0, 0, 0};
  EXPECT_FALSE(r.FindBall(t));  // no ball recorded in this step yet
}

TEST(TrailRing, TheDrawnBallIsFoundByItsPlace) {
  RE::BallTrailRing r;
  r.Expire(0, 100);
  float m[16];
  At(m, 10, 20, 30);
  r.Record(Body(3), m, m, 500, 0);
  const float near[3] = {10.00004f, 20.00004f, 30};
  const float off[3] = {10.00006f, 20.00006f, 30};
  EXPECT_TRUE(r.FindBall(near));
  EXPECT_FALSE(r.FindBall(off));
}

// A ball faster than 2000 leaves full-strength snapshots, fading linearly
// over 200 x level ticks; other balls' snapshots are passed over.
TEST(TrailRing, SnapshotsFadeWithAgeAndRiseWithSpeed) {
  RE::BallTrailRing r;
  const double level = 0.5;  // lifetime 100 ticks
  const double k = 0.2 * std::pow(level, 0.75) + 0.07;
  struct Snap {
    float speed;
    uint32_t tick;
    int body;
    double expected;  // < 0: not drawn
  };
  const Snap snaps[] = {
      {2500, 0, 0, -1},                           // 100 old at 100: a = 1 - 1 = 0
      {2500, 10, 0, 1 - 90 / 100.0},              // full strength, 90 old
      {2500, 10, 1, -1},                          // another ball
      {1050, 50, 0, 0.5 - 50 / 100.0},            // half strength, 50 old: 0, not drawn
      {1050, 80, 0, 0.5 - 20 / 100.0},
      {101.7f, 100, 0, -1},                       // strength under 0.001
      {2000, 100, 0, 1.0},                        // new and full
  };
  for (const Snap& s : snaps) {
    r.Expire(s.tick, 100000);
    float m[16];
    At(m, float(s.tick), 0, 0);
    r.Record(Body(s.body), m, m, s.speed, s.tick);
  }
  // The last step holds body 0 at x 100.
  std::vector<std::pair<float, float>> expected;
  for (const Snap& s : snaps)
    if (s.expected > 0.001) expected.push_back({float(s.expected * k), float(s.tick)});
  const auto got = Steps(r, 100, level, 100);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].first, expected[i].first, 1e-6) << i;
    EXPECT_EQ(got[i].second, expected[i].second) << i;
  }
  // Level 0: no trail (and no division by a lifetime of 0).
  EXPECT_TRUE(Steps(r, 100, 0.0, 100).empty());
}

class Trails : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = LiveSettings;
    LiveReality = RealitySettings{};
    RE::ScriptTrails = {};
    RE::BallTrail.Clear();
    NewtonFrameCount = 0;
  }
  void TearDown() override {
    LiveSettings = saved_;
    LiveReality = RealitySettings{};
    RE::ScriptTrails = {};
    RE::BallTrail.Clear();
    NewtonFrameCount = 0;
    Real_NewtonBodyGetMatrix = nullptr;
    Real_NewtonBodyGetVelocity = nullptr;
  }
  Settings saved_;
};

// The physics step's own calls, over Newton's body queries.
std::map<const NewtonBody*, std::pair<float, float>> g_bodies;  // x, speed
void APIENTRY FakeGetMatrix(const NewtonBody* body, dFloat* m) { At(m, g_bodies[body].first, 0, 0); }
void APIENTRY FakeGetVelocity(const NewtonBody* body, dFloat* v) {
  const float s = g_bodies[body].second;
  v[0] = s * 0.6f;
  v[1] = 0;
  v[2] = s * 0.8f;
}

// Expiry keeps snapshots as long as a level above 0.5 fades them (200 x
// level ticks), not only 100 ticks.
TEST_F(Trails, SnapshotsLiveAsLongAsTheirFade) {
  Real_NewtonBodyGetMatrix = FakeGetMatrix;
  Real_NewtonBodyGetVelocity = FakeGetVelocity;
  LiveReality.trailsLevel = 1.0;  // lifetime 200
  g_bodies[Body(0)] = {0, 3000};
  for (int tick = 0; tick <= 150; ++tick) {
    NewtonFrameCount = tick;
    g_bodies[Body(0)].first = float(tick);
    RE::ExpireBallTrail();
    RE::RecordBallTrail(Body(0));
  }
  EXPECT_EQ(RE::BallTrail.Count(), 151);
  RE::LastObjectMatrix[12] = 150;
  RE::LastObjectMatrix[13] = RE::LastObjectMatrix[14] = 0;
  ASSERT_TRUE(RE::FindTrailBall());
  float a;
  const float* local;
  ASSERT_TRUE(RE::BallTrail.NextStep(1.0, 150, &a, &local));
  EXPECT_EQ(local[12], 0.0f);  // tick 0, 150 old, still drawn
  EXPECT_NEAR(a, (1 - 150 / 200.0) * 0.27, 1e-6);
  // A small level keeps the 100 ticks.
  LiveReality.trailsLevel = 0.1;
  NewtonFrameCount = 151;
  RE::ExpireBallTrail();
  EXPECT_EQ(RE::BallTrail.Count(), 100);  // ticks 51..150
  RE::LastObjectMatrix[12] = 0;
}

TEST_F(Trails, RecordingUsesTheBodysSpeed) {
  Real_NewtonBodyGetMatrix = FakeGetMatrix;
  Real_NewtonBodyGetVelocity = FakeGetVelocity;
  g_bodies[Body(1)] = {5, 99};
  g_bodies[Body(2)] = {6, 101};
  RE::ExpireBallTrail();
  RE::RecordBallTrail(Body(1));
  RE::RecordBallTrail(Body(2));
  RE::RecordBallTrail(nullptr);
  EXPECT_EQ(RE::BallTrail.Count(), 1);
  EXPECT_EQ(RE::BallTrail.StepBalls(), 2);
}

TEST_F(Trails, OnLevelAndColourFromSettingsOrScript) {
  const struct {
    int state;
    int global;
    bool script;
    bool on;
  } cases[] = {
      {0, 1, false, false}, {1, 0, false, false}, {1, 1, false, true}, {2, 0, false, true},
      {3, 0, false, true},  {0, 0, true, true},   {-1, 1, false, false},
  };
  for (const auto& c : cases) {
    LiveSettings.trailsState = c.state;
    LiveReality.trailsDefault = c.global;
    RE::ScriptTrails.enabled = c.script;
    EXPECT_EQ(RE::TrailsOn(), c.on) << c.state << ' ' << c.global << ' ' << c.script;
  }
  RE::ScriptTrails = {};
  LiveReality.trailsLevel = 0.4;
  EXPECT_DOUBLE_EQ(RE::TrailLevel(), 0.4);
  LiveReality.trailsColors = 2;
  EXPECT_EQ(RE::TrailColour()[0], 1.0f);
  EXPECT_EQ(RE::TrailColour()[1], 0.0f);
  LiveReality.trailsColors = 10;  // 0094FF
  EXPECT_FLOAT_EQ(RE::TrailColour()[1], 0x94 / 255.0f);
  LiveReality.trailsColors = 99;  // out of range: white
  EXPECT_EQ(RE::TrailColour()[1], 1.0f);
  RE::ScriptTrails.enabled = true;
  RE::ScriptTrails.level = 2;
  RE::ScriptTrails.color[1] = 0.25f;
  EXPECT_DOUBLE_EQ(RE::TrailLevel(), 2);
  EXPECT_EQ(RE::TrailColour()[1], 0.25f);
}

TEST(TrailColours, ParsedFromTheFirstHexDigit) {
  const struct {
    const char* text;
    bool ok;
    float rgb[3];
  } cases[] = {
      {"FFFF7f", true, {1, 1, 0x7f / 255.0f}},
      {"#b6ff00", true, {0xb6 / 255.0f, 1, 0}},
      {"  0026FF", true, {0, 0x26 / 255.0f, 1}},
      {"FF00", false, {0, 0, 0}},
      {"", false, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    float rgb[3];
    EXPECT_EQ(RE::ParseTrailColour(c.text, rgb), c.ok) << c.text;
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(rgb[i], c.rgb[i]) << c.text << ' ' << i;
  }
  for (const char* hex : RE::kTrailColours) {
    float rgb[3];
    EXPECT_TRUE(RE::ParseTrailColour(hex, rgb)) << hex;
  }
}

}  // namespace
