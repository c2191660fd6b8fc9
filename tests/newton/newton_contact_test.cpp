// Contacts: where they are found, the begin/process/end contract, and pair
// defaults that callbacks change before the contacts are resolved.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Newton.h"
#include "newton_fixture.h"

namespace {

using namespace newton_test;

// One contact as Process read it, before the callback changed anything about it.
struct Seen {
  Vec position, normal;
};

// Holds both what the callbacks saw and what they are to do. Scene replaces the whole object, so a
// test sets these fields after it has made its Scene; set earlier, they would be lost. The numeric
// settings use -1 for "leave alone" because 0 is a value the tests need.
struct Recorder {
  std::vector<std::string> events;
  std::vector<Seen> contacts;
  std::vector<float> normalSpeeds;
  const NewtonBody* body0 = nullptr;
  const NewtonBody* body1 = nullptr;
  void* userData = nullptr;
  // What the callbacks do.
  int beginResult = 1;
  int processResult = 1;
  bool disable = false;
  float beginElasticity = -1;   // set as the pair default in begin when >= 0
  float endElasticity = -1;     // set as the pair default in end when >= 0
  float contactElasticity = -1; // per-contact, in process
  float processDefault = -1;    // pair default set in process, after the contact took its own
  const float* newNormal = nullptr;
  float contactSoftness = -1;
  bool frictionOff = false;
  NewtonWorld* world = nullptr;
  int group0 = 0, group1 = 0;
};

Recorder rec;

int Begin(const NewtonMaterial* m, const NewtonBody* b0, const NewtonBody* b1) {
  rec.events.push_back("begin");
  rec.body0 = b0;
  rec.body1 = b1;
  // The pair's user data is the pointer Scene registered, &rec, which CallbackContract checks.
  rec.userData = NewtonMaterialGetMaterialPairUserData(m);
  if (rec.beginElasticity >= 0)
    NewtonMaterialSetDefaultElasticity(rec.world, rec.group0, rec.group1, rec.beginElasticity);
  // Returning 0 drops the pair's contacts for this step, as DroppedContactsLetTheBallThrough
  // shows.
  return rec.beginResult;
}

int Process(const NewtonMaterial* m, const NewtonContact* c) {
  rec.events.push_back("process");
  Seen s;
  // Position, normal and speed are read before the changes below, so the record holds the engine's
  // own values even when newNormal replaces the direction.
  NewtonMaterialGetContactPositionAndNormal(m, s.position.data(), s.normal.data());
  rec.contacts.push_back(s);
  rec.normalSpeeds.push_back(NewtonMaterialGetContactNormalSpeed(m, c));
  if (rec.disable) NewtonMaterialDisableContact(m);
  if (rec.contactElasticity >= 0) NewtonMaterialSetContactElasticity(m, rec.contactElasticity);
  // The current contact already has its elasticity, so this reaches only later ones: with 0.3
  // before and 0.8 set here, a ball at 500 bounces at 150 now and at 400 on the next drop.
  if (rec.processDefault >= 0)
    NewtonMaterialSetDefaultElasticity(rec.world, rec.group0, rec.group1, rec.processDefault);
  if (rec.newNormal) NewtonMaterialSetContactNormalDirection(m, rec.newNormal);
  if (rec.contactSoftness >= 0) NewtonMaterialSetContactSoftness(m, rec.contactSoftness);
  if (rec.frictionOff) {
    // Friction acts along two tangent directions, 0 and 1. Both are switched off, or the contact
    // would still grip along the other.
    NewtonMaterialSetContactFrictionState(m, 0, 0);
    NewtonMaterialSetContactFrictionState(m, 0, 1);
  }
  return rec.processResult;
}

void End(const NewtonMaterial*) {
  rec.events.push_back("end");
  // Runs after the contacts took their elasticity, so restoring the default here does not weaken a
  // bounce that Begin has set up.
  if (rec.endElasticity >= 0)
    NewtonMaterialSetDefaultElasticity(rec.world, rec.group0, rec.group1, rec.endElasticity);
}

// A world with a ball group and a wall group whose pair reports to `rec`.
struct Scene {
  World w;
  int ballGroup, wallGroup;
  explicit Scene(bool wallFirst = false) {
    ballGroup = NewtonMaterialCreateGroupID(w);
    wallGroup = NewtonMaterialCreateGroupID(w);
    // Clears what the case before left, both records and settings, so cases in a loop don't affect
    // each other.
    rec = Recorder{};
    rec.world = w;
    // The order of the two groups at registration decides which body the callbacks get first;
    // wallFirst turns it round.
    rec.group0 = wallFirst ? wallGroup : ballGroup;
    rec.group1 = wallFirst ? ballGroup : wallGroup;
    NewtonMaterialSetCollisionCallback(w, rec.group0, rec.group1, &rec, Begin, Process, End);
  }
};

// One fixed shape, where it stands, and where the ball is put. `make` is a plain function pointer,
// so the lambdas in the table cannot capture anything. With `contacts` at 0, position and normal
// are not looked at.
struct GeometryCase {
  const char* name;
  NewtonCollision* (*make)(NewtonWorld*);
  Matrix place;
  Vec ball;
  int contacts;
  Vec position, normal;
};

// Half sizes are 50, 5 and 50, so the top face is at y 5 and the side face at x 50.
NewtonCollision* Slab(NewtonWorld* w) { return NewtonCreateBox(w, 100, 10, 100, nullptr); }
// The axis runs along x: the side is 10 from the axis and the caps are at x -20 and 20.
NewtonCollision* Rod(NewtonWorld* w) { return NewtonCreateCylinder(w, 10, 40, nullptr); }
NewtonCollision* SlabHull(NewtonWorld* w) {
  std::vector<float> pts;
  // The bits of i pick the signs of x, y and z, giving the eight corners of Slab: i = 5 has bits 0
  // and 2 set and gives (50, -5, 50). Thus the hull cases can expect the same contacts as the box
  // cases.
  for (int i = 0; i < 8; ++i) pts.insert(pts.end(), {i & 1 ? 50.f : -50.f, i & 2 ? 5.f : -5.f, i & 4 ? 50.f : -50.f});
  // 12 is the stride in bytes, three floats per point.
  return NewtonCreateConvexHull(w, 8, pts.data(), 12, nullptr);
}
NewtonCollision* Square(NewtonWorld* w) {
  // All four points lie in the plane y = 0, so this hull has no volume, and its contacts can come
  // from either side.
  const float pts[] = {-10, 0, -10, 10, 0, -10, 10, 0, 10, -10, 0, 10};
  return NewtonCreateConvexHull(w, 4, pts, 12, nullptr);
}

// A ball off an edge by (9, 9) is pushed along the diagonal, whose unit vector has both parts at
// about 0.7071.
const float kDiag = std::sqrt(0.5f);
// Each row says where an axis goes: x to y, and y to -x. Elements 12 to 14 are the translation.
// Turned like this, Slab is 10 thick along x, so moved to x = 100 its face is at 105, and a ball
// at 118 is 13 away.
const Matrix kTurnZ90 = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(NewtonContact, WhereAndWhichWay) {
  const GeometryCase cases[] = {
      {"box top", Slab, Translation(0, 0, 0), {0, 18, 0}, 1, {0, 5, 0}, {0, 1, 0}},
      {"box side", Slab, Translation(0, 0, 0), {63, 0, 0}, 1, {50, 0, 0}, {1, 0, 0}},
      {"box edge", Slab, Translation(0, 0, 0), {59, 14, 0}, 1, {50, 5, 0}, {kDiag, kDiag, 0}},
      {"centre inside the box", Slab, Translation(0, 0, 0), {10, 3, 0}, 1, {10, 5, 0}, {0, 1, 0}},
      {"box moved and turned", Slab, [] { Matrix m = kTurnZ90; m[12] = 100; return m; }(), {118, 0, 0}, 1,
       {105, 0, 0}, {1, 0, 0}},
      {"just apart", Slab, Translation(0, 0, 0), {0, 18.6f, 0}, 0, {}, {}},
      {"cylinder side", Rod, Translation(0, 0, 0), {0, 23, 0}, 1, {0, 10, 0}, {0, 1, 0}},
      {"cylinder cap", Rod, Translation(0, 0, 0), {33, 0, 0}, 1, {20, 0, 0}, {1, 0, 0}},
      {"cylinder rim", Rod, Translation(0, 0, 0), {29, 19, 0}, 1, {20, 10, 0}, {kDiag, kDiag, 0}},
      {"upright cylinder",
       [](NewtonWorld* w) {
         // The turn stands the cylinder's axis up along y, so the ball at z 23 meets the round
         // side at z 10, not a cap.
         const Matrix up = XUp();
         return NewtonCreateCylinder(w, 10, 40, up.data());
       },
       Translation(0, 0, 0), {0, 0, 23}, 1, {0, 0, 10}, {0, 0, 1}},
      {"sphere", [](NewtonWorld* w) { return NewtonCreateSphere(w, 20, 20, 20, nullptr); }, Translation(0, 0, 0),
       {0, 0, 33}, 1, {0, 0, 20}, {0, 0, 1}},
      {"hull face", SlabHull, Translation(0, 0, 0), {0, 18, 0}, 1, {0, 5, 0}, {0, 1, 0}},
      {"hull edge", SlabHull, Translation(0, 0, 0), {59, 14, 0}, 1, {50, 5, 0}, {kDiag, kDiag, 0}},
      {"centre inside the hull", SlabHull, Translation(0, 0, 0), {10, 3, 0}, 1, {10, 5, 0}, {0, 1, 0}},
      {"flat hull from above", Square, Translation(0, 0, 0), {0, 13, 0}, 1, {0, 0, 0}, {0, 1, 0}},
      {"flat hull from below", Square, Translation(0, 0, 0), {0, -13, 0}, 1, {0, 0, 0}, {0, -1, 0}},
      {"compound part",
       [](NewtonWorld* w) {
         // The sphere of radius 20 sits at x = 100, so the ball above it touches at y 20. The
         // position expected is in world coordinates, not those of the part.
         const Matrix a = Translation(-100, 0, 0), b = Translation(100, 0, 0);
         NewtonCollision* parts[] = {NewtonCreateBox(w, 10, 10, 10, a.data()), NewtonCreateSphere(w, 20, 20, 20, b.data())};
         return NewtonCreateCompoundCollision(w, 2, parts);
       },
       Translation(0, 0, 0), {100, 33, 0}, 1, {100, 20, 0}, {0, 1, 0}},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.w.Static(c.make(s.w), c.place, s.wallGroup);
    s.w.Ball(c.ball[0], c.ball[1], c.ball[2], s.ballGroup);
    s.w.Step();
    // Stops the test on a wrong count, since the lines below read contacts[0].
    ASSERT_EQ(rec.contacts.size(), static_cast<std::size_t>(c.contacts));
    if (!c.contacts) continue;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(rec.contacts[0].position[k], c.position[k], 1e-3);
      EXPECT_NEAR(rec.contacts[0].normal[k], c.normal[k], 1e-4);
    }
  }
}

TEST(NewtonContact, CallbackContract) {
  Scene s;
  // Two boxes side by side under the ball: two contacts of one pair.
  const Matrix left = Translation(-50, -5, 0), right = Translation(50, -5, 0);
  NewtonCollision* parts[] = {NewtonCreateBox(s.w, 100, 10, 100, left.data()),
                              NewtonCreateBox(s.w, 100, 10, 100, right.data())};
  NewtonCollision* floor = NewtonCreateCompoundCollision(s.w, 2, parts);
  // The compound stays usable after its parts are released, so the test gives up its own hold on
  // them here.
  NewtonReleaseCollision(s.w, parts[0]);
  NewtonReleaseCollision(s.w, parts[1]);
  NewtonBody* wall = s.w.Static(floor, Translation(0, 0, 0), s.wallGroup);
  NewtonBody* ball = s.w.Ball(0, 13.4f, 0, s.ballGroup);
  SetVelocity(ball, 0, -500, 0);
  s.w.Step();
  EXPECT_EQ(rec.events, (std::vector<std::string>{"begin", "process", "process", "end"}));
  // body0 is the ball: its group is the pair's first, though the wall came first.
  EXPECT_EQ(rec.body0, ball);
  EXPECT_EQ(rec.body1, wall);
  EXPECT_EQ(rec.userData, &rec);
  ASSERT_EQ(rec.normalSpeeds.size(), 2u);
  // The ball moves down at 500 and the speed is reported as plus 500: approaching counts as
  // positive.
  EXPECT_NEAR(rec.normalSpeeds[0], 500, 1e-3);
  // Outside a process callback there is no contact to read.
  NewtonMaterial* none = nullptr;
  // Filled with 9 so that a getter that writes zeros can be told from one that writes nothing.
  float pos[3] = {9, 9, 9}, normal[3] = {9, 9, 9};
  NewtonMaterialGetContactPositionAndNormal(none, pos, normal);
  EXPECT_EQ(pos[1], 0.0f);
  NewtonMaterialDisableContact(none);
}

TEST(NewtonContact, CallbacksSeeTheBodiesInTheOrderTheyWereRegistered) {
  Scene s(/*wallFirst=*/true);
  // The ball is made first here, yet the wall must come out as body0: the order follows the groups
  // as registered, not the order of creation.
  NewtonBody* ball = s.w.Ball(0, 18, 0, s.ballGroup);
  NewtonBody* wall = s.w.Static(Slab(s.w), Translation(0, 0, 0), s.wallGroup);
  s.w.Step();
  EXPECT_EQ(rec.body0, wall);
  EXPECT_EQ(rec.body1, ball);
  ASSERT_EQ(rec.contacts.size(), 1u);
  EXPECT_NEAR(rec.contacts[0].normal[1], -1, 1e-6);  // towards body0, the wall
}

// A ball falling at 500 onto a floor whose pair elasticity is 0.3, and what
// the callbacks do to it before the contact is resolved.
struct BounceCase {
  // A negative setting is left out. The expected speed is 500 times the elasticity that counted,
  // so 0.3 gives 150 and 0.5 gives 250.
  const char* name;
  float beginElasticity, endElasticity, contactElasticity, processDefault;
  float bounce;          // upward speed after the step
  float nextBounce;      // after a second drop
};

TEST(NewtonContact, CallbacksChangeTheDefaultsBeforeResolution) {
  const BounceCase cases[] = {
      {"defaults as set", -1, -1, -1, -1, 150, 150},
      {"begin sets 0: no bounce", 0, -1, -1, -1, 0, 0},
      {"begin sets 1", 1, -1, -1, -1, 500, 500},
      {"begin sets 1, end restores", 1, 0.3f, -1, -1, 500, 500},
      {"contact elasticity in process", -1, -1, 0.5f, -1, 250, 250},
      {"default set in process counts from the next contact", -1, -1, -1, 0.8f, 150, 400},
  };
  for (const BounceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    NewtonMaterialSetDefaultElasticity(s.w, s.ballGroup, s.wallGroup, 0.3f);
    s.w.Floor(s.wallGroup);
    NewtonBody* ball = s.w.Ball(0, 13.4f, 0, s.ballGroup);
    rec.beginElasticity = c.beginElasticity;
    rec.endElasticity = c.endElasticity;
    rec.contactElasticity = c.contactElasticity;
    rec.processDefault = c.processDefault;
    SetVelocity(ball, 0, -500, 0);
    s.w.Step();
    EXPECT_NEAR(Velocity(ball)[1], c.bounce, 1e-2);
    // Puts the ball back to the same height and speed, so the second bounce differs only through
    // the pair default that the first step left behind.
    const Matrix again = Translation(0, 13.4f, 0);
    NewtonBodySetMatrix(ball, again.data());
    SetVelocity(ball, 0, -500, 0);
    // Turned off for the second drop, so 400 can come only from the 0.8 stored during the first.
    rec.processDefault = -1;
    s.w.Step();
    EXPECT_NEAR(Velocity(ball)[1], c.nextBounce, 1e-2);
  }
}

// `passes` says whether the ball ends below the floor, `begins` whether a callback ran at all. The
// two differ for a pair that is not collidable: the ball passes and no callback is called.
struct PassCase {
  const char* name;
  int beginResult, processResult;
  bool disable, collidable, passes, begins;
};

TEST(NewtonContact, DroppedContactsLetTheBallThrough) {
  const PassCase cases[] = {
      {"kept", 1, 1, false, true, false, true},
      {"begin returns 0", 0, 1, false, true, true, true},
      {"process returns 0", 1, 0, false, true, true, true},
      {"process disables", 1, 1, true, true, true, true},
      {"pair not collidable", 1, 1, false, false, true, false},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    NewtonMaterialSetDefaultCollidable(s.w, s.ballGroup, s.wallGroup, c.collidable);
    s.w.Floor(s.wallGroup);
    NewtonBody* ball = s.w.Ball(0, 13.4f, 0, s.ballGroup);
    rec.beginResult = c.beginResult;
    rec.processResult = c.processResult;
    rec.disable = c.disable;
    SetVelocity(ball, 0, -500, 0);
    GravityAcceleration() = {0, -4000, 0};
    s.w.Step(20);
    // The floor's top is at 0, so a ball that was held stays above it, while one that was let
    // through has fallen past -20 after the 20 steps.
    EXPECT_EQ(Position(ball)[1] < -20, c.passes);
    EXPECT_EQ(!rec.events.empty(), c.begins);
  }
}

TEST(NewtonContact, NormalDirectionCanBeReplaced) {
  Scene s;
  NewtonMaterialSetDefaultElasticity(s.w, s.ballGroup, s.wallGroup, 1);
  NewtonMaterialSetDefaultFriction(s.w, s.ballGroup, s.wallGroup, 0, 0);
  s.w.Floor(s.wallGroup);
  NewtonBody* ball = s.w.Ball(0, 13.4f, 0, s.ballGroup);
  NewtonBodySetMassMatrix(ball, kBallMass, 1e12f, 1e12f, 1e12f);  // no spin from the slanted push
  const float slanted[3] = {3, 4, 0};  // normalised to (0.6, 0.8, 0)
  rec.newNormal = slanted;
  SetVelocity(ball, 0, -500, 0);
  s.w.Step();
  // The velocity (0, -500, 0) along the normal (0.6, 0.8, 0) is -400. Elasticity 1 turns that part
  // round, adding 800 times the normal: x becomes 480 and y -500 + 640 = 140. Friction is 0 so
  // that nothing acts across the normal.
  EXPECT_NEAR(Velocity(ball)[0], 480, 1e-2);
  EXPECT_NEAR(Velocity(ball)[1], 140, 1e-2);
}

TEST(NewtonContact, PairDefaultsBelongToTheirPair) {
  World w;
  const int ball = NewtonMaterialCreateGroupID(w), soft = NewtonMaterialCreateGroupID(w),
            hard = NewtonMaterialCreateGroupID(w);
  NewtonMaterialSetDefaultElasticity(w, ball, soft, 0.1f);
  NewtonMaterialSetDefaultElasticity(w, hard, ball, 0.9f);  // either order names the pair
  // The two floors span x -200 to 0 and 0 to 200, and each ball falls on the middle of its own.
  // Balls at 100 with 0.1 and 0.9 bounce at 10 and 90; a default shared between pairs would make
  // them equal.
  w.Static(NewtonCreateBox(w, 100, 10, 100, nullptr), Translation(-100, -5, 0), soft);
  w.Static(NewtonCreateBox(w, 100, 10, 100, nullptr), Translation(100, -5, 0), hard);
  NewtonBody* a = w.Ball(-100, 13.4f, 0, ball);
  NewtonBody* b = w.Ball(100, 13.4f, 0, ball);
  SetVelocity(a, 0, -100, 0);
  SetVelocity(b, 0, -100, 0);
  w.Step();
  EXPECT_NEAR(Velocity(a)[1], 10, 1e-3);
  EXPECT_NEAR(Velocity(b)[1], 90, 1e-3);
}

// A contactSoftness of -1 leaves the pair's value in force; the last case shows 0.25 on the
// contact winning over 1 on the pair.
struct SoftCase {
  const char* name;
  float pairSoftness, contactSoftness;
  float shareLeft;  // of the overlap beyond the slop, after one step
};

TEST(NewtonContact, SoftnessLeavesPartOfTheOverlap) {
  const SoftCase cases[] = {
      {"hard", 0, -1, 0},
      {"half", 0.5f, -1, 0.5f},
      {"soft", 1, -1, 1},
      {"per contact", 1, 0.25f, 0.25f},
  };
  // The slop is an overlap that is left alone even by a hard contact, so the ball starts 5 deep,
  // well beyond it.
  const float slop = 5e-3f * kBallRadius, overlap = 5;
  for (const SoftCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    NewtonMaterialSetDefaultSoftness(s.w, s.ballGroup, s.wallGroup, c.pairSoftness);
    rec.contactSoftness = c.contactSoftness;
    s.w.Floor(s.wallGroup);
    NewtonBody* ball = s.w.Ball(0, kBallRadius - overlap, 0, s.ballGroup);
    s.w.Step();
    const float left = kBallRadius - Position(ball)[1];
    // Only the overlap past the slop is shared out. A hard contact leaves just the slop, a
    // softness of 0.5 leaves 2.5 plus half the slop, and 1 leaves all 5.
    EXPECT_NEAR(left, slop + c.shareLeft * (overlap - slop), 1e-3);
    EXPECT_EQ(Velocity(ball), (Vec{0, 0, 0}));  // pushed out, not launched
  }
}

// `rolls` tells which end state to expect: sliding turned into rolling, or the start speed kept
// without any spin.
struct FrictionCase {
  const char* name;
  float staticFriction, kineticFriction;
  bool contactFrictionOff;
  bool rolls;
};

TEST(NewtonContact, FrictionTurnsSlidingIntoRolling) {
  const FrictionCase cases[] = {
      {"no friction", 0, 0, false, false},
      {"friction", 0.9f, 0.5f, false, true},
      {"friction switched off per contact", 0.9f, 0.5f, true, false},
  };
  for (const FrictionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    World& w = s.w;
    GravityAcceleration() = {0, -4000, 0};
    NewtonMaterialSetDefaultFriction(w, s.ballGroup, s.wallGroup, c.staticFriction, c.kineticFriction);
    rec.frictionOff = c.contactFrictionOff;
    w.Floor(s.wallGroup);
    NewtonBody* ball = w.Ball(0, 13.5f, 0, s.ballGroup);
    SetVelocity(ball, 300, 0, 0);
    w.Step(240);
    const Vec v = Velocity(ball), o = Omega(ball);
    EXPECT_NEAR(Position(ball)[1], 13.5f, 0.2f);
    if (c.rolls) {
      EXPECT_NEAR(v[0], 300 * 5.0f / 7.0f, 3);  // a solid ball keeps 5/7 when it starts rolling
      // Rolling without slipping ties spin to speed: moving towards +x means turning about -z,
      // hence the minus sign.
      EXPECT_NEAR(o[2] * kBallRadius, -v[0], 1);
    } else {
      // With nothing acting along the floor the ball keeps its 300, and the spin must be exactly
      // 0, since no contact may have turned it.
      EXPECT_NEAR(v[0], 300, 1e-3);
      EXPECT_EQ(o[2], 0.0f);
    }
  }
}

TEST(NewtonContact, BallRestsOnACompoundFlipperShape) {
  // A flipper as the host builds it: two upright cylinders and a hull between.
  struct Drop {
    const char* name;
    float x, z;
    bool rests;
  };
  // The blade narrows from 12 to 6 on each side, so halfway along, at z -40, it reaches 9 from the
  // middle. A ball dropped at x 40 is 31 clear of it and falls past.
  const Drop drops[] = {{"on the pivot", 0, 0, true},
                        {"on the blade", 0, -40, true},
                        {"on the tip", 0, -80, true},
                        {"beside it", 40, -40, false}};
  for (const Drop& d : drops) {
    SCOPED_TRACE(d.name);
    Scene s;
    GravityAcceleration() = {0, -4000, 0};
    const Matrix base = XUp(), tip = XUp(0, 0, -80);
    const float r1 = 12, r2 = 6, len = 80;
    // Four corners at the bottom, y -10, and the same four at the top, y 10, matching the height
    // of 20 of the cylinders. The wide end lies at the pivot and the narrow one at the tip.
    const float hull[] = {-r1, -10, 0, r1, -10, 0, r2, -10, -len, -r2, -10, -len,
                          -r1, 10, 0,  r1, 10, 0,  r2, 10, -len,  -r2, 10, -len};
    NewtonCollision* parts[] = {NewtonCreateCylinder(s.w, r1, 20, base.data()),
                                NewtonCreateCylinder(s.w, r2, 20, tip.data()),
                                NewtonCreateConvexHull(s.w, 8, hull, 12, nullptr)};
    // Checked before the compound is built, so a hull that could not be made ends the test here
    // and not in a later call.
    ASSERT_NE(parts[2], nullptr);
    NewtonCollision* flipper = NewtonCreateCompoundCollision(s.w, 3, parts);
    for (NewtonCollision* p : parts) NewtonReleaseCollision(s.w, p);
    s.w.Static(flipper, Translation(0, 0, 0), s.wallGroup);
    NewtonBody* ball = s.w.Ball(d.x, 30, d.z, s.ballGroup);
    s.w.Step(240);
    const Vec p = Position(ball);
    if (d.rests) {
      // The shape's top is at y 10, so a resting ball has its centre one radius above that. The x
      // and z checks make sure that it stayed where it landed and did not creep off the narrow
      // blade.
      EXPECT_NEAR(p[1], 10 + kBallRadius, 0.2f);
      EXPECT_NEAR(p[0], d.x, 0.5f);
      EXPECT_NEAR(p[2], d.z, 0.5f);
      EXPECT_FALSE(rec.contacts.empty());
    } else {
      EXPECT_LT(p[1], -100);
      // The miss must leave no contact at all; one here would mean that the shape reaches further
      // than its parts do.
      EXPECT_TRUE(rec.contacts.empty());
    }
  }
}

}  // namespace
