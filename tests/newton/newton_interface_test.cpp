// The library's surface: names found by lookup and hookable, handles in the
// host-memory arena, state round trips, boxes, mass properties, bad input.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Newton.h"
#include "detours.h"
#include "newton_fixture.h"
#include "newton_stand_in.h"
#include "win/hostmem.h"
#include "windows.h"

namespace {

using namespace newton_test;

// Every function JIX resolves by name.
const char* const kResolvedNames[] = {
    "NewtonWorldForEachBodyDo", "NewtonSetWorldSize", "NewtonBodySetMaterialGroupID",
    "NewtonDestroyBody", "NewtonMaterialSetCollisionCallback", "NewtonCreateBox", "NewtonCreate",
    "NewtonUpdate", "NewtonCreateSphere", "NewtonCreateBody", "NewtonBodySetMatrix",
    "NewtonBodySetMassMatrix", "NewtonBodySetForce", "NewtonBodyAddForce", "NewtonAddBodyImpulse",
    "NewtonBodySetAngularDamping", "NewtonBodySetLinearDamping",
    "NewtonConvexCollisionCalculateInertialMatrix", "NewtonCreateCylinder", "NewtonCreateConvexHull",
    "NewtonCreateCompoundCollision", "NewtonUserJointSetRowMinimumFriction",
    "NewtonUserJointSetRowMaximumFriction", "NewtonUserJointSetRowAcceleration",
    "NewtonConstraintCreateUserJoint", "NewtonConstraintCreateSlider", "NewtonDestroyJoint",
    "NewtonBodySetOmega", "NewtonBodyGetVelocity", "NewtonBodyGetMatrix",
    "NewtonBodyGetMaterialGroupID", "NewtonMaterialSetDefaultElasticity",
    "NewtonMaterialSetDefaultSoftness", "NewtonMaterialSetDefaultFriction", "NewtonBodyGetMassMatrix",
    "NewtonWorldUnfreezeBody", "NewtonBodyGetAABB", "NewtonBodyGetOmega", "NewtonBodySetVelocity",
    "NewtonMaterialGetContactPositionAndNormal", "NewtonMaterialDisableContact",
    "NewtonJointGetUserData", "NewtonUserJointAddLinearRow", "NewtonUserJointAddAngularRow",
    "NewtonUserJointSetRowStiffness", "NewtonMaterialSetContactNormalDirection",
    "NewtonWorldGetVersion",
};

// Each name must resolve in the library already loaded and give the very address that the slot
// table holds for it. A hook attached to that address is then met by callers who found the
// function by name.
TEST(NewtonInterface, EveryResolvedNameIsAHookableExport) {
  // The count is fixed at compile time, so adding or dropping a name in the table means changing
  // this number too.
  static_assert(std::size(kResolvedNames) == 47);
  // RTLD_NOLOAD yields a handle only when the library is already in the process, so the test looks
  // at the copy it runs against and never loads a second one.
  void* lib = dlopen("libNewton.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : kResolvedNames) {
    SCOPED_TRACE(name);
    void* found = dlsym(lib, name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, detour_slots::FindStub(name));
  }
  // Host-only functions are plain exports, not kit slots.
  EXPECT_NE(dlsym(lib, "NewtonMaterialCreateGroupID"), nullptr);
  // A null slot beside a successful dlsym shows that the two lookups are separate: being exported
  // does not by itself make a function hookable.
  EXPECT_EQ(detour_slots::FindStub("NewtonMaterialCreateGroupID"), nullptr);
  // Even with RTLD_NOLOAD a successful dlopen takes a reference, which is given back here.
  dlclose(lib);
}

// Lookup through the Windows-style calls must end at the same stubs as dlsym does; otherwise a
// hook set through one route would miss callers that used the other.
TEST(NewtonInterface, TheModuleLayerHandsOutTheSameStubs) {
  HMODULE newton = GetModuleHandleA("Newton.dll");
  ASSERT_NE(newton, nullptr);
  for (const char* name : kResolvedNames) {
    SCOPED_TRACE(name);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(newton, name)), detour_slots::FindStub(name));
  }
}

using SetForceFn = void (*)(const NewtonBody*, const dFloat*);
// Starts as the public function. Attaching rewrites it to a way into the unhooked function, and
// detaching restores it. Routed_SetForce has to call through this pointer, because calling
// NewtonBodySetForce by name while attached would lead back into itself.
SetForceFn Real_SetForce = NewtonBodySetForce;
// Counts entries into the hook. It outlives a single test run, so the test sets it to zero before
// stepping.
int routedForces = 0;
// Doubles every force the host sets, as an interception may.
void Routed_SetForce(const NewtonBody* body, const dFloat* force) {
  ++routedForces;
  // The caller's array is const and may be used again, so the doubled force goes into a local
  // copy.
  const float twice[3] = {2 * force[0], 2 * force[1], 2 * force[2]};
  Real_SetForce(body, twice);
}

// Runs one attach or detach as a whole transaction. Commit is called even when the first step
// failed, so that no transaction stays open, and the earlier error is the one reported.
LONG Transact(bool attach) {
  DetourTransactionBegin();
  DetourUpdateThread(nullptr);
  auto* pointer = reinterpret_cast<void**>(&Real_SetForce);
  auto* detour = reinterpret_cast<void*>(&Routed_SetForce);
  const LONG e = attach ? DetourAttach(pointer, detour) : DetourDetach(pointer, detour);
  const LONG c = DetourTransactionCommit();
  return e ? e : c;
}

// The hooked call is not made by the test body: w.Step() runs the ball's Gravity callback, and
// that calls NewtonBodySetForce. One ball and one step give one routed call.
TEST(NewtonInterface, InterceptionSeesTheCallsMadeInsideTheStep) {
  World w;
  // This must come after the World is built, since its constructor sets the shared acceleration
  // back to zero.
  GravityAcceleration() = {0, -100, 0};
  NewtonBody* ball = w.Ball(0, 0, 0);
  ASSERT_EQ(Transact(true), NO_ERROR);
  routedForces = 0;
  w.Step();
  ASSERT_EQ(Transact(false), NO_ERROR);
  EXPECT_EQ(routedForces, 1);
  // An acceleration of -100 doubled to -200 for 1/240 s gives about -0.833.
  EXPECT_NEAR(Velocity(ball)[1], -200 * kStep, 1e-5);  // the doubled force acted
  w.Step();
  // The count stays at 1 after the detach, so the second step used the plain function. It adds
  // only -100/240, which brings the speed to -300/240 = -1.25.
  EXPECT_EQ(routedForces, 1);
  EXPECT_NEAR(Velocity(ball)[1], -300 * kStep, 1e-5);
}

// A body pointer must turn into a 32-bit handle and back without loss. The handle is also stored
// in a block from the same arena and read out again, and the pointer recovered that way must still
// work in library calls.
TEST(NewtonInterface, BodiesLiveInTheHostMemoryArena) {
  World w;
  NewtonBody* ball = w.Ball(0, 20, 0);
  const hostmem::Handle h = hostmem::HandleOf(ball);
  // Zero stands for no handle, so this has to hold before the handle is turned back into an
  // address.
  ASSERT_NE(h, 0u);
  EXPECT_EQ(hostmem::Address(h), ball);
  // The host keeps bodies as 32-bit handles in its element memory.
  const hostmem::Handle element = hostmem::Alloc(64);
  ASSERT_TRUE(hostmem::Set<uint32_t>(element, 8, h));
  auto* again = static_cast<NewtonBody*>(hostmem::Address(hostmem::Get<uint32_t>(element, 8)));
  EXPECT_EQ(again, ball);
  EXPECT_EQ(Position(again)[1], 20.0f);
  hostmem::Free(element);
}

// Calls on destroyed objects and on memory that never was an object must do nothing or return a
// neutral value, and must leave the remaining live body as it was.
TEST(NewtonInterface, StaleAndForeignHandlesAreIgnored) {
  World w;
  // The ball gets a group other than 0, so a result of 0 after its destruction means the handle
  // was refused and not that the old field was read.
  const int group = NewtonMaterialCreateGroupID(w);
  NewtonBody* ball = w.Ball(0, 20, 0, group);
  NewtonBody* other = w.Ball(100, 20, 0);
  NewtonJoint* joint = NewtonConstraintCreateUserJoint(w, 1, nullptr, ball, nullptr);
  int seen = 0;
  // The callback is a plain function pointer, so its lambda cannot capture `seen`. A static
  // pointer can be used without capture, and it is set anew on each run.
  static int* counter;
  counter = &seen;
  NewtonDestroyBody(w, ball);  // takes its joint along
  // The joint is already gone with its body, so this second destroy has to be a harmless no-op.
  NewtonDestroyJoint(w, joint);
  const Matrix m = Translation(5, 5, 5);
  NewtonBodySetMatrix(ball, m.data());
  EXPECT_EQ(NewtonBodyGetMaterialGroupID(ball), 0);
  EXPECT_EQ(NewtonJointGetUserData(joint), nullptr);
  NewtonWorldForEachBodyDo(w, [](const NewtonBody*) { ++*counter; });
  // Two bodies were made and one destroyed, so the walk must visit just the other.
  EXPECT_EQ(seen, 1);
  // A pointer that is not one of ours at all.
  float stack[64] = {};
  EXPECT_EQ(NewtonBodyGetMaterialGroupID(reinterpret_cast<NewtonBody*>(stack)), 0);
  NewtonUpdate(reinterpret_cast<NewtonWorld*>(stack), kStep);
  // Here the body is real and only the world is foreign. The call must be dropped as a whole,
  // which the position read below confirms.
  NewtonDestroyBody(reinterpret_cast<NewtonWorld*>(stack), other);
  EXPECT_EQ(Position(other)[0], 100.0f);
}

// A benchmark turns the handle checks off to see what they cost: live
// handles are served alike, and once they are back on, a foreign pointer is
// ignored again.
TEST(NewtonInterface, HandleChecksOffServeLiveHandlesAndComeBackOn) {
  World w;
  NewtonBody* ball = w.Ball(0, 20, 0);
  const Matrix set = Translation(3, 4, 5);
  float got[16] = {};
  // Between this call and the one that turns the checks on again, only live handles may be passed
  // in.
  NewtonStandInCheckHandles(0);
  NewtonBodySetMatrix(ball, set.data());
  NewtonBodyGetMatrix(ball, got);
  // The switch takes no world, so it is not undone when `w` goes away. It has to be back on before
  // the foreign pointer below is tried and before other tests run.
  NewtonStandInCheckHandles(1);
  // Copying into vectors makes the comparison go element by element; bare arrays would compare as
  // addresses.
  EXPECT_EQ(std::vector<float>(got, got + 16), std::vector<float>(set.data(), set.data() + 16));
  // The block is readable and filled with non-zero words, so a group number taken from it would
  // not come out as the expected 0.
  std::vector<uint32_t> foreign(4096, 0x01010101u);
  EXPECT_EQ(NewtonBodyGetMaterialGroupID(reinterpret_cast<NewtonBody*>(foreign.data())), 0);
}

// Setters must store the floats they are given unchanged, so most checks here use exact equality
// and no tolerance.
TEST(NewtonInterface, StateReadsBackExactly) {
  World w;
  NewtonBody* b = w.Ball(0, 0, 0);
  // A true rotation about y, with cosine 0.6 and sine 0.8 (0.36 + 0.64 = 1). The tiny 1e-7 in the
  // translation would show any rounding on the way through.
  const Matrix m = {0.6f, 0, -0.8f, 0, 0, 1, 0, 0, 0.8f, 0, 0.6f, 0, 1.25f, -3.5f, 1e-7f, 1};
  NewtonBodySetMatrix(b, m.data());
  Matrix back;
  NewtonBodyGetMatrix(b, back.data());
  EXPECT_EQ(0, std::memcmp(m.data(), back.data(), sizeof m));
  const float v[3] = {1.1f, -2.2f, 3.3f}, o[3] = {0, 7.5f, 0};
  NewtonBodySetVelocity(b, v);
  NewtonBodySetOmega(b, o);
  EXPECT_EQ(Velocity(b), (Vec{1.1f, -2.2f, 3.3f}));
  EXPECT_EQ(Omega(b), (Vec{0, 7.5f, 0}));
  // The three moments differ, so a mix-up of axes would show when the middle one is read back as
  // 2.
  NewtonBodySetMassMatrix(b, 2.5f, 1, 2, 3);
  float mass, ix, iy, iz;
  NewtonBodyGetMassMatrix(b, &mass, &ix, &iy, &iz);
  EXPECT_EQ(mass, 2.5f);
  EXPECT_EQ(iy, 2.0f);
  const float damp[3] = {0.25f, 0.5f, 0.75f};
  NewtonBodySetLinearDamping(b, 0.125f);
  NewtonBodySetAngularDamping(b, damp);
  float dampBack[3];
  NewtonBodyGetAngularDamping(b, dampBack);
  EXPECT_EQ(NewtonBodyGetLinearDamping(b), 0.125f);
  EXPECT_EQ(dampBack[2], 0.75f);
  int data = 0;
  NewtonBodySetUserData(b, &data);
  EXPECT_EQ(NewtonBodyGetUserData(b), &data);
  EXPECT_EQ(NewtonBodyGetWorld(b), w.get());
  EXPECT_EQ(NewtonWorldGetVersion(w), NEWTON_VERSION);
  // NaN is refused rather than stored.
  const float bad[3] = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
  NewtonBodySetVelocity(b, bad);
  // The x velocity of 1.1 set earlier is still there, so the refused call left the old state
  // standing.
  EXPECT_EQ(Velocity(b)[0], 1.1f);
}

// Group 0 exists from the start and new ones count up from 1. Setting an id that was not handed
// out, too high or negative, is ignored and the body keeps its last valid group.
TEST(NewtonInterface, MaterialGroupsMustExist) {
  World w;
  EXPECT_EQ(NewtonMaterialGetDefaultGroupID(w), 0);
  EXPECT_EQ(NewtonMaterialCreateGroupID(w), 1);
  EXPECT_EQ(NewtonMaterialCreateGroupID(w), 2);
  NewtonBody* b = w.Ball(0, 0, 0, 2);
  EXPECT_EQ(NewtonBodyGetMaterialGroupID(b), 2);
  NewtonBodySetMaterialGroupID(b, 3);  // not created
  EXPECT_EQ(NewtonBodyGetMaterialGroupID(b), 2);
  NewtonBodySetMaterialGroupID(b, -1);
  EXPECT_EQ(NewtonBodyGetMaterialGroupID(b), 2);
}

// One shape, the matrix its body is placed with, and the world-space box expected from both.
// `make` is a plain function pointer, so each case builds its shape in whatever world the loop
// passes in.
struct BoxCase {
  const char* name;
  NewtonCollision* (*make)(NewtonWorld*);
  Matrix place;
  Vec lo, hi;
};

// Each row is where a local axis ends up: x goes to +y and y to -x. The ellipsoid with radii 10,
// 20, 30 therefore reaches 20 along world x and 10 along world y.
const Matrix kTurnZ90 = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(NewtonInterface, BoundingBoxes) {
  // For the box turned 45 degrees, the half sizes 1 and 3 both lean on world x, giving 1 * s + 3 *
  // s = 4s, about 2.83. Its half height of 2 is unaffected.
  const float s = std::sqrt(0.5f);
  const BoxCase cases[] = {
      {"ball", [](NewtonWorld* w) { return NewtonCreateSphere(w, 13.5f, 13.5f, 13.5f, nullptr); },
       Translation(1.5f, 13.5f, -7.25f), {1.5f - 13.5f, 0, -7.25f - 13.5f}, {15, 27, 6.25f}},
      {"turned ball", [](NewtonWorld* w) { return NewtonCreateSphere(w, 13.5f, 13.5f, 13.5f, nullptr); },
       TurnY(0.3f, 100, 0, 0), {86.5f, -13.5f, -13.5f}, {113.5f, 13.5f, 13.5f}},
      {"offset sphere",
       [](NewtonWorld* w) {
         // The offset belongs to the shape and not the body: centre 5 with radius 2 spans 3 to 7
         // while the body stays at the origin.
         const Matrix o = Translation(5, 0, 0);
         return NewtonCreateSphere(w, 2, 2, 2, o.data());
       },
       Translation(0, 0, 0), {3, -2, -2}, {7, 2, 2}},
      {"ellipsoid on its side", [](NewtonWorld* w) { return NewtonCreateSphere(w, 10, 20, 30, nullptr); },
       kTurnZ90, {-20, -10, -30}, {20, 10, 30}},
      {"box turned 45", [](NewtonWorld* w) { return NewtonCreateBox(w, 2, 4, 6, nullptr); },
       TurnY(0.78539816f), {-4 * s, -2, -4 * s}, {4 * s, 2, 4 * s}},
      {"cylinder along x", [](NewtonWorld* w) { return NewtonCreateCylinder(w, 3, 10, nullptr); },
       Translation(0, 0, 0), {-5, -3, -3}, {5, 3, 3}},
      {"upright cylinder",
       [](NewtonWorld* w) {
         // The offset stands the length of 10 upright, so with the body at y = 10 the box runs
         // from 5 to 15, and the radius of 3 shows in x and z.
         const Matrix up = XUp();
         return NewtonCreateCylinder(w, 3, 10, up.data());
       },
       Translation(0, 10, 0), {-3, 5, -3}, {3, 15, 3}},
      {"hull",
       [](NewtonWorld* w) {
         // The last point, (1, 1, 1), lies inside the tetrahedron of the other four (1/4 + 1/5 +
         // 1/6 < 1) and must not affect the box.
         const float pts[] = {0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 1, 1, 1};
         return NewtonCreateConvexHull(w, 5, pts, 12, nullptr);
       },
       Translation(1, 1, 1), {1, 1, 1}, {5, 6, 7}},
      {"compound",
       [](NewtonWorld* w) {
         const Matrix a = Translation(-10, 0, 0), b = Translation(10, 0, 0);
         NewtonCollision* parts[] = {NewtonCreateBox(w, 2, 2, 2, a.data()), NewtonCreateSphere(w, 1, 1, 1, b.data())};
         NewtonCollision* c = NewtonCreateCompoundCollision(w, 2, parts);
         // The test's references to the parts end here, before the box is read, so the compound
         // must keep what it needs of them by itself.
         NewtonReleaseCollision(w, parts[0]);
         NewtonReleaseCollision(w, parts[1]);
         return c;
       },
       Translation(0, 0, 0), {-11, -1, -1}, {11, 1, 1}},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    NewtonBody* b = w.Static(c.make(w), c.place);
    Vec lo, hi;
    NewtonBodyGetAABB(b, lo.data(), hi.data());
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(lo[k], c.lo[k], 1e-4);
      EXPECT_NEAR(hi[k], c.hi[k], 1e-4);
    }
  }
}

// Compares exactly, where the table above allows 1e-4. The expected values use the same float
// arithmetic, centre minus and plus radius, so even a thin safety margin around the ball would
// fail.
TEST(NewtonInterface, BallBoxIsCentrePlusMinusRadiusExactly) {
  World w;
  NewtonBody* ball = w.Ball(123.456f, 13.5f, -987.654f);
  Vec lo, hi;
  NewtonBodyGetAABB(ball, lo.data(), hi.data());
  EXPECT_EQ(lo, (Vec{123.456f - 13.5f, 13.5f - 13.5f, -987.654f - 13.5f}));
  EXPECT_EQ(hi, (Vec{123.456f + 13.5f, 13.5f + 13.5f, -987.654f + 13.5f}));
}

// Expected moments for a mass of 1, taken about the centre of mass, and `origin`, which is that
// centre in the shape's own space.
struct InertiaCase {
  const char* name;
  NewtonCollision* (*make)(NewtonWorld*);
  Vec inertia, origin;
};

// The values come from the solid-body formulas. Sphere: 0.4 * 2 * 2 = 1.6. Box: the squares of the
// two other sides over 12. Cylinder: r * r / 2 = 2 along its x axis and (3 * r * r + h * h) / 12 =
// 4 across it.
TEST(NewtonInterface, InertiaPerUnitMass) {
  const InertiaCase cases[] = {
      {"sphere", [](NewtonWorld* w) { return NewtonCreateSphere(w, 2, 2, 2, nullptr); }, {1.6f, 1.6f, 1.6f}, {0, 0, 0}},
      {"box", [](NewtonWorld* w) { return NewtonCreateBox(w, 2, 4, 6, nullptr); },
       {(16 + 36) / 12.0f, (4 + 36) / 12.0f, (4 + 16) / 12.0f}, {0, 0, 0}},
      {"cylinder", [](NewtonWorld* w) { return NewtonCreateCylinder(w, 2, 6, nullptr); },
       {2, (12 + 36) / 12.0f, (12 + 36) / 12.0f}, {0, 0, 0}},
      {"offset box",
       [](NewtonWorld* w) {
         // Moving the box changes only the centre. The moments stay those of the centred box,
         // which shows that they are not taken about the local origin.
         const Matrix o = Translation(3, 4, 5);
         return NewtonCreateBox(w, 2, 4, 6, o.data());
       },
       {(16 + 36) / 12.0f, (4 + 36) / 12.0f, (4 + 16) / 12.0f}, {3, 4, 5}},
      {"hull of a box",
       [](NewtonWorld* w) {
         std::vector<float> pts;
         // The three bits of i pick the sign of each coordinate, so i = 5 gives (1, -2, 3). The
         // eight corners make a 2 x 4 x 6 box, and the hull must match the box case.
         for (int i = 0; i < 8; ++i) pts.insert(pts.end(), {i & 1 ? 1.f : -1.f, i & 2 ? 2.f : -2.f, i & 4 ? 3.f : -3.f});
         return NewtonCreateConvexHull(w, 8, pts.data(), 12, nullptr);
       },
       {(16 + 36) / 12.0f, (4 + 36) / 12.0f, (4 + 16) / 12.0f}, {0, 0, 0}},
      {"two boxes end to end",
       [](NewtonWorld* w) {
         const Matrix a = Translation(-1, 0, 0), b = Translation(1, 0, 0);
         // Side by side the two make one 4 x 4 x 6 box. About y each part has 40/12 of its own
         // plus 1 for its distance from the middle, which gives the expected 52/12.
         NewtonCollision* parts[] = {NewtonCreateBox(w, 2, 4, 6, a.data()), NewtonCreateBox(w, 2, 4, 6, b.data())};
         return NewtonCreateCompoundCollision(w, 2, parts);
       },
       {(16 + 36) / 12.0f, (16 + 36) / 12.0f, (16 + 16) / 12.0f}, {0, 0, 0}},
  };
  for (const InertiaCase& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    NewtonCollision* shape = c.make(w);
    ASSERT_NE(shape, nullptr);
    Vec inertia, origin;
    NewtonConvexCollisionCalculateInertialMatrix(shape, inertia.data(), origin.data());
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(inertia[k], c.inertia[k], 1e-4);
      EXPECT_NEAR(origin[k], c.origin[k], 1e-4);
    }
  }
}

// The vector passed is a change of velocity at the given point and not a momentum: at the centre,
// the ball of mass 18 gains the full 30 and no spin.
TEST(NewtonInterface, ImpulseChangesThePointVelocityAtOnce) {
  World w;
  NewtonBody* b = w.Ball(10, 0, 0);
  const float dv[3] = {0, 0, 30}, centre[3] = {10, 0, 0};
  NewtonAddBodyImpulse(b, dv, centre);
  EXPECT_EQ(Velocity(b), (Vec{0, 0, 30}));
  EXPECT_EQ(Omega(b), (Vec{0, 0, 0}));
  // Off the centre the body also turns; the point still gains exactly |dv|.
  const float edge[3] = {10 + kBallRadius, 0, 0};
  // With inertia 0.4 * m * R * R, a push at the rim moves the point 3.5 times as much as the
  // centre. The centre gains 30 / 3.5, about 8.57, and spin supplies the other 21.43 at the point.
  NewtonAddBodyImpulse(b, dv, edge);
  const Vec v = Velocity(b), o = Omega(b);
  const float pointZ = v[2] + (o[0] * 0 - o[1] * kBallRadius);  // (v + w x r).z with r = (R, 0, 0)
  EXPECT_NEAR(pointZ, 60, 1e-3);
  // The centre must gain something, but less than the point does, so its speed ends between the
  // old 30 and the point's 60.
  EXPECT_GT(v[2], 30);
  EXPECT_LT(v[2], 60);
  // Static bodies take no impulse.
  NewtonBody* wall = w.Static(NewtonCreateBox(w, 1, 1, 1, nullptr), Translation(0, 0, 0));
  NewtonAddBodyImpulse(wall, dv, centre);
  EXPECT_EQ(Velocity(wall), (Vec{0, 0, 0}));
}

// `make` takes a second world so that a case can mix in a part that belongs elsewhere; the other
// cases ignore it.
struct BadShape {
  const char* name;
  NewtonCollision* (*make)(NewtonWorld*, NewtonWorld*);
};

// Each creator must answer unusable input with null. Worlds are made anew for every case, so
// nothing carries over from one to the next.
TEST(NewtonInterface, BadShapesAreRefused) {
  const BadShape cases[] = {
      {"zero radius", [](NewtonWorld* w, NewtonWorld*) { return NewtonCreateSphere(w, 0, 1, 1, nullptr); }},
      {"NaN radius",
       [](NewtonWorld* w, NewtonWorld*) {
         return NewtonCreateSphere(w, std::numeric_limits<float>::quiet_NaN(), 1, 1, nullptr);
       }},
      {"flat box", [](NewtonWorld* w, NewtonWorld*) { return NewtonCreateBox(w, 1, 0, 1, nullptr); }},
      {"negative cylinder", [](NewtonWorld* w, NewtonWorld*) { return NewtonCreateCylinder(w, 1, -2, nullptr); }},
      {"hull of two points",
       [](NewtonWorld* w, NewtonWorld*) {
         const float p[] = {0, 0, 0, 1, 1, 1};
         return NewtonCreateConvexHull(w, 2, p, 12, nullptr);
       }},
      {"hull on a line",
       [](NewtonWorld* w, NewtonWorld*) {
         // Four points would be enough in number, but they lie on one line and span no area.
         // Points in one plane are accepted, as the flat hull test shows.
         const float p[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
         return NewtonCreateConvexHull(w, 4, p, 12, nullptr);
       }},
      {"hull without points", [](NewtonWorld* w, NewtonWorld*) { return NewtonCreateConvexHull(w, 8, nullptr, 12, nullptr); }},
      {"hull stride too small",
       [](NewtonWorld* w, NewtonWorld*) {
         // A point takes 12 bytes, so with a stride of 8 neighbouring points would overlap.
         const float p[32] = {};
         return NewtonCreateConvexHull(w, 4, p, 8, nullptr);
       }},
      {"hull of too many points",
       [](NewtonWorld* w, NewtonWorld*) {
         std::vector<float> p;
         // The points wind outwards at changing heights, so they do span a volume and their number
         // is what gets the hull refused.
         for (int i = 0; i < 65; ++i) p.insert(p.end(), {std::cos(i * 0.1f) * i, std::sin(i * 0.1f) * i, float(i % 7)});
         return NewtonCreateConvexHull(w, 65, p.data(), 12, nullptr);
       }},
      {"compound of nothing", [](NewtonWorld* w, NewtonWorld*) { return NewtonCreateCompoundCollision(w, 0, nullptr); }},
      {"compound with a null part",
       [](NewtonWorld* w, NewtonWorld*) {
         NewtonCollision* parts[] = {NewtonCreateBox(w, 1, 1, 1, nullptr), nullptr};
         NewtonCollision* c = NewtonCreateCompoundCollision(w, 2, parts);
         // The compound was refused, yet the box was made by this case and is still its own to
         // release.
         NewtonReleaseCollision(w, parts[0]);
         return c;
       }},
      {"compound with another world's part",
       [](NewtonWorld* w, NewtonWorld* other) {
         NewtonCollision* parts[] = {NewtonCreateBox(other, 1, 1, 1, nullptr)};
         return NewtonCreateCompoundCollision(w, 1, parts);
       }},
      {"NaN offset",
       [](NewtonWorld* w, NewtonWorld*) {
         Matrix m = Translation(0, 0, 0);
         // Element 13 is the y of the translation; an infinite value there must be refused like
         // NaN.
         m[13] = std::numeric_limits<float>::infinity();
         return NewtonCreateBox(w, 1, 1, 1, m.data());
       }},
      {"no world", [](NewtonWorld*, NewtonWorld*) { return NewtonCreateBox(nullptr, 1, 1, 1, nullptr); }},
  };
  for (const BadShape& c : cases) {
    SCOPED_TRACE(c.name);
    World w, other;
    EXPECT_EQ(c.make(w, other), nullptr);
  }
}

// A square in the plane y = 0 with a fifth point in its middle. The box must come out with no
// thickness at all, lower and upper y both exactly 0.
TEST(NewtonInterface, FlatHullsAreAccepted) {
  World w;
  const float square[] = {-10, 0, -10, 10, 0, -10, 10, 0, 10, -10, 0, 10, 0, 0, 0};
  NewtonCollision* hull = NewtonCreateConvexHull(w, 5, square, 12, nullptr);
  ASSERT_NE(hull, nullptr);
  NewtonBody* b = w.Static(hull, Translation(0, 0, 0));
  Vec lo, hi;
  NewtonBodyGetAABB(b, lo.data(), hi.data());
  EXPECT_EQ(lo, (Vec{-10, 0, -10}));
  EXPECT_EQ(hi, (Vec{10, 0, 10}));
}

// Refusal means null here too. Joints are refused for 0 or 65 rows, for no first body, for one
// body used on both sides, and for a body of another world.
TEST(NewtonInterface, BadBodiesAndJointsAreRefused) {
  World w, other;
  NewtonCollision* foreign = NewtonCreateBox(other, 1, 1, 1, nullptr);
  EXPECT_EQ(NewtonCreateBody(w, foreign), nullptr);
  EXPECT_EQ(NewtonCreateBody(w, nullptr), nullptr);
  NewtonBody* ball = w.Ball(0, 0, 0);
  NewtonBody* stranger = other.Ball(0, 0, 0);
  EXPECT_EQ(NewtonConstraintCreateUserJoint(w, 0, nullptr, ball, nullptr), nullptr);
  EXPECT_EQ(NewtonConstraintCreateUserJoint(w, 65, nullptr, ball, nullptr), nullptr);
  EXPECT_EQ(NewtonConstraintCreateUserJoint(w, 1, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(NewtonConstraintCreateUserJoint(w, 1, nullptr, ball, ball), nullptr);
  EXPECT_EQ(NewtonConstraintCreateUserJoint(w, 1, nullptr, ball, stranger), nullptr);
  const float pivot[3] = {0, 0, 0}, zero[3] = {0, 0, 0};
  // A slider needs a direction to slide along, and a zero vector gives none.
  EXPECT_EQ(NewtonConstraintCreateSlider(w, pivot, zero, ball, nullptr), nullptr);
  EXPECT_EQ(NewtonConstraintCreateSlider(w, nullptr, pivot, ball, nullptr), nullptr);
  // Steps that are not steps move nothing.
  SetVelocity(ball, 100, 0, 0);
  for (float dt : {0.0f, -kStep, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    NewtonUpdate(w, dt);
  // At a speed of 100 even one real step would have moved the ball by about 0.42, so an exact 0
  // shows that all four calls were ignored.
  EXPECT_EQ(Position(ball)[0], 0.0f);
  // The refused body did not take over the box, so the test drops its own reference, in the world
  // that made the box.
  NewtonReleaseCollision(other, foreign);
}

}  // namespace
