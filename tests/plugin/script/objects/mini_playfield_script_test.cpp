// The MiniPlayfield script object in this process: JIX attached by DllMain,
// the host's own script side announcing a Surface, a Bumper, a Kicker and a
// Toy (real element blocks in host memory) to the real script engine, and
// table scripts that make mini-playfields by number, by the Surface's name
// (also in a variable) and by the Surface object. Eased moves are stepped at
// chosen times; the slots are read back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "core/module_globals.h"
#include "elements/host_object_registry.h"
#include "entry/dllmain.h"
#include "files/fpt_file_reader/table_info.h"
#include "physics/mini_playfields.h"
#include "physics/newton_hub.h"
#include "physics_core_world.h"
#include "script/objects/script_classes.h"
#include "script/objects/script_objects.h"
#include "script_host.h"
#include "windows.h"
#include "win/com.h"

// The physics hub's refresh of the ball records (physics/ball_storage.h,
// whose BallInfo record shares its name with the script's ball object).
void RefreshBallStates();

namespace {

// Table coordinates have their origin at a corner and physics coordinates at the table's middle,
// so half of these sizes converts between them: physics x -100 is table x -100 + 250 = 150, and
// physics z -200 is table y -200 + 500 = 300.
constexpr float kW = 500, kL = 1000;
// The Surface's corners relative to the table centre: x1, z1 (bottom), y1, x2, z2 (top), y2.
constexpr float kCorners[6] = {-100, 0, -200, -20, 30, -100};
constexpr float kBumper[3] = {-60, 10, -150};  // physics coordinates, inside the Surface's box
// Both lie within the Surface's x range of -100 to -20 and its z range of -200 to -100, with
// heights above its bottom at 0.
constexpr float kKicker[3] = {-90, 5, -110};
// Outside the Surface's box in x as well as in z, so a capture that tests positions must leave
// this one out.
constexpr float kFarKicker[3] = {200, 5, 400};

// Each test first lets a script create objects through Run, then works on those objects and on the
// slots directly from C++. The slots, the slot counter, the clock and the object list are globals
// shared by all tests, which is why SetUp and TearDown reset them around every one.
class MiniPlayfieldScript : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { com::RegisterServer(CLSID_VBScript, VBSCRIPT_PATH); }
  // Attaching comes first because the rest of the setup writes to the state of the attached
  // module. The table size must be set before a script runs, since placing a box converts with
  // half of it.
  void SetUp() override {
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr));
    TableInfo::Width = int32_t(kW);
    TableInfo::Length = int32_t(kL);
    for (int i = 0; i < kMiniPlayfieldSlots; ++i) *MiniPlayfieldAt(i) = MiniPlayfieldState{};
    // The clock that moves start from, in milliseconds, while scripts give durations in seconds.
    // Tests set it by hand and pass later times to Animate.
    MiniPlayfieldFrameTime = 0;
    SwapBufferCount = 10;
    // The callback holds a pointer to this fixture. debug_ is declared after host_ and so is
    // destroyed before it; closing the host in TearDown ends the script while debug_ still exists.
    host_.debug_out = [this](const std::string& l) { debug_.push_back(l); };
  }
  // The order matters: the host closes first so that the script engine is gone before the objects
  // its variables refer to are deleted, and the detach comes last because the calls before it
  // still work on the module's state.
  void TearDown() override {
    host_.Close();
    DeleteScriptObjects();
    ForgetRootObject();
    ClearHostObjects();
    ResetMiniPlayfields();
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr));
  }
  // Builds a fresh set of elements on each call, replacing the handles kept in the fixture, and
  // returns whether the host started the script. It resets neither the slots nor debug_, so a
  // second Run in one test needs host_.Close() before it and sees what the first one left.
  bool Run(const std::string& script) {
    host::ScriptSetup setup;
    setup.script = script;
    setup.table_name = "MyTable";
    setup.table_mem = host::NewElement();
    surface_ = host::NewElement();
    // Six consecutive floats in the order of kCorners: x1, z1, y1, x2, z2, y2. The heights are the
    // second and fifth values, not the last of each corner.
    hostmem::Write(surface_, 220, kCorners, sizeof kCorners);
    bumper_ = host::NewElement();
    // Three floats at 2196 for a Bumper, but at 1772 for a Kicker: x, height, then the distance
    // along the table.
    hostmem::Write(bumper_, 2196, kBumper, sizeof kBumper);
    kicker_ = host::NewElement();
    hostmem::Write(kicker_, 1772, kKicker, sizeof kKicker);
    farKicker_ = host::NewElement();
    hostmem::Write(farKicker_, 1772, kFarKicker, sizeof kFarKicker);
    toy_ = host::NewElement();
    hostmem::Write(toy_, 2196, kBumper, sizeof kBumper);  // a toy's bytes there are no position
    // These names are what the scripts use, both as text and as objects. The two Kickers have the
    // same type and differ just in position, so capturing one and not the other can come only from
    // where they stand.
    setup.elements.push_back({"Ledge", host::HostType(2), surface_, 0, 0});
    setup.elements.push_back({"Bumper1", host::HostType(20), bumper_, 0, 0});
    setup.elements.push_back({"Kicker1", host::HostType(23), kicker_, 0, 0});
    setup.elements.push_back({"Kicker2", host::HostType(23), farKicker_, 0, 0});
    setup.elements.push_back({"Toy1", host::HostType(18), toy_, 0, 0});
    return host_.Start(setup);
  }
  std::string Debug() const { return testing::PrintToString(debug_); }
  // Looks for the text anywhere within a line, so a test can leave out what surrounds a message.
  bool Saw(const std::string& text) const {
    for (const std::string& l : debug_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Walks the object list from its tail towards newer entries. The pointer is borrowed: no
  // reference is added, so callers must not release it. Null means that no object has this slot
  // number.
  static MiniPlayfield* ObjectOf(int index) {
    for (MiniPlayfield* m = cfList<MiniPlayfield>::Tail(); m; m = m->Newer())
      if (m->index == index) return m;
    return nullptr;
  }
  // The results are in table order: across, along, height. Physics order is across, height, along,
  // so the Surface's top at 30, the second value there, comes out as the third value here.
  static void BoxInTable(int index, float lo[3], float hi[3], float c[3]) { GetMiniPlayfieldBoxInTable(index, lo, hi, c); }

  host::ScriptHost host_;
  std::vector<std::string> debug_;
  hostmem::Handle surface_ = 0, bumper_ = 0, kicker_ = 0, farKicker_ = 0, toy_ = 0;
};

// Reads three floats from a bare pointer, so the caller must pass at least three. The tolerance
// absorbs the rounding of float conversions.
void ExpectTriple(const float* got, float x, float y, float z, const char* what) {
  EXPECT_NEAR(got[0], x, 1e-3f) << what;
  EXPECT_NEAR(got[1], y, 1e-3f) << what;
  EXPECT_NEAR(got[2], z, 1e-3f) << what;
}

// The arguments come in pairs, minimum and maximum for across, along and height, followed by the
// pivot: 10 to 90, 20 to 80, 0 to 40, about (50, 50, 0). Just the full form is expected to
// activate its slot.
TEST_F(MiniPlayfieldScript, NumberFormMakesTheBoxAtRest) {
  ASSERT_TRUE(Run("Dim a, b\n"
                  "Set a = xJIX.CreateMiniPlayfield(0)\n"
                  "Set b = xJIX.CreateMiniPlayfield(10, 90, 20, 80, 0, 40, 50, 50, 0)\n"
                  "FuturePinball.AddDebugText \"made \" & IsObject(a) & \" \" & IsObject(b)\n"))
      << Debug();
  EXPECT_TRUE(Saw("made True True")) << Debug();
  float lo[3], hi[3], c[3];
  // Only the number 0: (0, 0, 0)-(100, 0, 1) about (0, 0, 0), flat along y.
  BoxInTable(0, lo, hi, c);
  ExpectTriple(lo, 0, 0, 0, "min");
  ExpectTriple(hi, 100, 0, 1, "max");
  ExpectTriple(c, 0, 0, 0, "pivot");
  EXPECT_EQ(MiniPlayfieldAt(0)->capture.active, 0);
  // The next call takes the next slot and places the box where it is.
  BoxInTable(1, lo, hi, c);
  ExpectTriple(lo, 10, 20, 0, "min");
  ExpectTriple(hi, 90, 80, 40, "max");
  EXPECT_EQ(MiniPlayfieldAt(1)->capture.active, 1);
  // Starts at 5 so that the expected 0 shows the call really writes the value.
  float p[3], r[3], s = 0, unused = 5;
  GetMiniPlayfieldMoveTarget(1, p, r, &s, &unused);
  ExpectTriple(p, 50, 50, 0, "at rest");
  EXPECT_FLOAT_EQ(s, 1);
  EXPECT_EQ(unused, 0);
  EXPECT_EQ(NextMiniPlayfieldNumber, 2);
}

// The three ways to name the Surface must give the same box. Names match whatever their case, and
// the slot keeps the name in lower case.
TEST_F(MiniPlayfieldScript, SurfaceByNameVariableOrObjectSpansItsHeightAndPivotsOnItsTop) {
  ASSERT_TRUE(Run("Dim a, b, c, d, n\n"
                  "Set a = xJIX.CreateMiniPlayfield(\"LEDGE\")\n"
                  "n = \"Ledge\"\n"
                  "Set b = xJIX.CreateMiniPlayfield(n)\n"
                  "Set c = xJIX.CreateMiniPlayfield(Ledge)\n"
                  "Set d = xJIX.CreateMiniPlayfield(\"ledge\", 50, 5, 1, -1, -1)\n"))
      << Debug();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    float lo[3], hi[3], c[3];
    // Traced from kCorners: across -100 + 250 = 150 to -20 + 250 = 230, along -200 + 500 = 300 to
    // -100 + 500 = 400, height 0 to 30 + 100 = 130. The pivot is the middle of both sides, (190,
    // 350), at the Surface's top of 30.
    BoxInTable(i, lo, hi, c);
    // From the bottom to 100 above the top; the pivot in the middle, on top.
    ExpectTriple(lo, 150, 300, 0, "min");
    ExpectTriple(hi, 230, 400, 130, "max");
    ExpectTriple(c, 190, 350, 30, "pivot");
    EXPECT_EQ(MiniPlayfieldAt(i)->name, "ledge");
    EXPECT_EQ(MiniPlayfieldAt(i)->capture.active, 1);
  }
  // Its own arguments: 50 above, 5 more at the bottom, the pivot at the
  // second corner across, the first along, at the bottom.
  float lo[3], hi[3], c[3];
  // The height runs from 0 + 5 to 30 + 50 = 80. The pivot arguments 1, -1, -1 select an end on
  // each axis, giving 230, 300 and 0; its height is the Surface's own bottom, not the box's raised
  // one at 5.
  BoxInTable(3, lo, hi, c);
  ExpectTriple(lo, 150, 300, 5, "min");
  ExpectTriple(hi, 230, 400, 80, "max");
  ExpectTriple(c, 230, 300, 0, "pivot");
  EXPECT_TRUE(debug_.empty()) << Debug();
}

// A failed creation hands the script Nothing instead of raising an error, so the lines after it
// still run. It must not use up a slot number either, or later boxes would land in the wrong
// slots.
TEST_F(MiniPlayfieldScript, MissingSurfaceOrOtherObjectIsReportedAndMakesNothing) {
  ASSERT_TRUE(Run("Dim a, b\n"
                  "Set a = xJIX.CreateMiniPlayfield(\"NoSuch\")\n"
                  "Set b = xJIX.CreateMiniPlayfield(Toy1)\n"
                  "If a Is Nothing And b Is Nothing Then FuturePinball.AddDebugText \"nothing made\"\n"))
      << Debug();
  EXPECT_TRUE(Saw("**ERR: Missing surface: NoSuch")) << Debug();
  EXPECT_TRUE(Saw("**ERR: Cant create MP.")) << Debug();
  EXPECT_TRUE(Saw("nothing made")) << Debug();
  EXPECT_EQ(NextMiniPlayfieldNumber, 0);
  EXPECT_EQ(cfList<MiniPlayfield>::Count(), 0u);
}

// The slots are numbered 0 to 47. Each pass overwrites the variable, and the last one leaves it
// Nothing, yet 48 objects remain: a mini-playfield outlives the script's reference to it.
TEST_F(MiniPlayfieldScript, AFortyNinthMiniPlayfieldIsRefusedCleanly) {
  ASSERT_TRUE(Run("Dim i, a\n"
                  "For i = 1 To 49\n"
                  "  Set a = xJIX.CreateMiniPlayfield(0, 10, 0, 10, 0, 10, 5, 5, 5)\n"
                  "Next\n"
                  "If a Is Nothing Then FuturePinball.AddDebugText \"49th refused\"\n"))
      << Debug();
  EXPECT_TRUE(Saw("49th refused")) << Debug();
  EXPECT_TRUE(Saw("**ERR: No mini-playfield left")) << Debug();
  EXPECT_EQ(NextMiniPlayfieldNumber, 48);
  EXPECT_EQ(cfList<MiniPlayfield>::Count(), 48u);
  EXPECT_NE(ObjectOf(47), nullptr);
  EXPECT_EQ(ObjectOf(48), nullptr);
}

TEST_F(MiniPlayfieldScript, BumperAndKickerPositionsInTheBoxRideAPhysicalMove) {
  physics_test::World w;
  // At rest the pivot is at (190, 350, 30), so moving it to height 60 without turning or scaling
  // is a pure lift of 30.
  ASSERT_TRUE(Run("Dim a\n"
                  "Set a = xJIX.CreateMiniPlayfield(\"Ledge\")\n"
                  "a.PhysicsMove = True\n"
                  "a.MoveTo 190, 350, 60, 0, 0, 0, 1, 0\n"))
      << Debug();
  const MiniPlayfieldCapture& c = MiniPlayfieldAt(0)->capture;
  ASSERT_EQ(c.points.size(), 2u) << "the Bumper and the near Kicker, not the far one nor the Toy";
  RebuildActiveMiniPlayfields();
  MiniPlayfieldAt(0)->BuildMatrix();
  MiniPlayfieldsPreUpdate();
  // Raised by 30 during the physics update...
  EXPECT_FLOAT_EQ(hostmem::Get<float>(bumper_, 2196 + 4), kBumper[1] + 30);
  EXPECT_FLOAT_EQ(hostmem::Get<float>(kicker_, 1772 + 4), kKicker[1] + 30);
  EXPECT_FLOAT_EQ(hostmem::Get<float>(farKicker_, 1772 + 4), kFarKicker[1]);
  // The moved positions stay in host memory just between the pre-update and this call, so the two
  // must be paired.
  MiniPlayfieldsPostUpdate();
  // ...and back right after.
  EXPECT_FLOAT_EQ(hostmem::Get<float>(bumper_, 2196 + 4), kBumper[1]);
  EXPECT_FLOAT_EQ(hostmem::Get<float>(kicker_, 1772 + 4), kKicker[1]);
}

TEST_F(MiniPlayfieldScript, MovesEaseFromWhereTheBoxIsTowardsTheTargets) {
  ASSERT_TRUE(Run("Dim a\n"
                  "Set a = xJIX.CreateMiniPlayfield(0, 100, 0, 100, 0, 10, 50, 50, 0)\n"
                  "a.RotationOrder = 6\n"))
      << Debug();
  MiniPlayfield* m = ObjectOf(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(MiniPlayfieldAt(0)->rotationOrder, 0) << "order 6 is ignored";
  m->put_RotationOrder(3);
  EXPECT_EQ(MiniPlayfieldAt(0)->rotationOrder, 3);
  float p[3], r[3], s = 0;
  // Time 0: at once.
  m->MoveTo(60, 70, 5, 10, 0, 0, 2, 0);
  GetMiniPlayfieldMoveTarget(0, p, r, &s, nullptr);
  ExpectTriple(p, 60, 70, 5, "placed at once");
  ExpectTriple(r, 10, 0, 0, "turned at once");
  EXPECT_FLOAT_EQ(s, 2);
  // Time 2, linear: from where it is over two seconds; 350 is reached by
  // turning -20, not +340.
  MiniPlayfieldFrameTime = 1000;
  // Half way, x is (60 + 160) / 2 = 110 and the scale (2 + 4) / 2 = 3. For the shorter turn the
  // start is taken as 10 + 360 = 370 while the target stays 350, so the angle passes 360 and ends
  // exactly on the number the script gave.
  m->MoveTo(160, 70, 5, 350, 0, 0, 4, 2);
  EXPECT_DOUBLE_EQ(m->startTime, 1000);
  EXPECT_DOUBLE_EQ(m->endTime, 3000);
  m->Animate(2000);
  GetMiniPlayfieldMoveTarget(0, p, r, &s, nullptr);
  ExpectTriple(p, 110, 70, 5, "half way");
  EXPECT_NEAR(r[0], 360, 1e-3f);
  EXPECT_FLOAT_EQ(s, 3);
  // Each getter hands out a reference the caller owns, hence the Release calls below.
  IVec3DRW* current = nullptr;
  IVec3DRW* target = nullptr;
  ASSERT_EQ(m->get_CurrentPosition(&current), S_OK);
  ASSERT_EQ(m->get_TargetPosition(&target), S_OK);
  float cx = 0, tx = 0;
  current->get_X(&cx);
  target->get_X(&tx);
  EXPECT_FLOAT_EQ(cx, 110);
  EXPECT_FLOAT_EQ(tx, 160);
  current->Release();
  target->Release();
  IVec3DRW* rot = nullptr;
  ASSERT_EQ(m->get_CurrentRotation(&rot), S_OK);
  float rx = 1;
  rot->get_X(&rx);
  EXPECT_NEAR(rx, 0, 1e-3f) << "360 reads as 0";
  rot->Release();
  // A time past the end at 3000 gives exactly the target, with no overshoot. A startTime of 0 then
  // marks that no move is running.
  m->Animate(3500);
  GetMiniPlayfieldMoveTarget(0, p, r, &s, nullptr);
  ExpectTriple(p, 160, 70, 5, "arrived");
  EXPECT_NEAR(r[0], 350, 1e-3f);
  EXPECT_EQ(m->startTime, 0) << "the move ended";
  // Across 180 downwards: -170 is reached from 170 by turning +20.
  m->MoveTo(160, 70, 5, 170, 0, 0, 4, 0);
  MiniPlayfieldFrameTime = 7000;
  // Here the start 170 is taken as 170 - 360 = -190, so the turn to -170 is +20 and passes -180
  // half way.
  m->MoveTo(160, 70, 5, -170, 0, 0, 4, 2);
  m->Animate(8000);
  GetMiniPlayfieldMoveTarget(0, p, r, &s, nullptr);
  EXPECT_NEAR(r[0], -180, 1e-3f) << "half way through -180";
  m->Animate(9500);
  GetMiniPlayfieldMoveTarget(0, p, r, &s, nullptr);
  EXPECT_NEAR(r[0], -170, 1e-3f) << "arrived";
  // An eased curve: InQuad at half time is a quarter of the way.
  m->put_EasingPosition(1);
  MiniPlayfieldFrameTime = 5000;
  // From 160 to 200 in one second: at half time the curve gives 0.5 x 0.5 = 0.25, so x is 160 +
  // 0.25 x 40 = 170. A linear move would be at 180.
  m->MoveTo(200, 70, 5, 350, 0, 0, 4, 1);
  m->Animate(5500);
  GetMiniPlayfieldMoveTarget(0, p, r, &s, nullptr);
  EXPECT_NEAR(p[0], 170, 1e-3f);
}

// Writing to the vector that Position returns must reach the mini-playfield itself. The
// coordinates not written keep their targets, so y stays at the pivot's 50, and the duration is
// the Time set before: 2 seconds, or 2000 on the clock.
TEST_F(MiniPlayfieldScript, PuttingOneCoordinateStartsAMoveWithTheCurrentTime) {
  ASSERT_TRUE(Run("Dim a\n"
                  "Set a = xJIX.CreateMiniPlayfield(0, 100, 0, 100, 0, 10, 50, 50, 0)\n"
                  "a.Time = 2\n"
                  "a.Position.X = 80\n"))
      << Debug();
  MiniPlayfield* m = ObjectOf(0);
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m->startTime, 0) << "a move runs";
  EXPECT_FLOAT_EQ(m->end.position[0], 80);
  EXPECT_FLOAT_EQ(m->end.position[1], 50);
  EXPECT_NEAR(m->endTime - m->startTime, 2000, 1e-6);
}

TEST_F(MiniPlayfieldScript, LegacyCallsPlaceSlotZeroFromABoxInPhysicsCoordinates) {
  // The box pairs here are across, height, along, unlike CreateMiniPlayfield's. After them come
  // the shift (10, 5, 0) and the scale 2.
  ASSERT_TRUE(Run("xJIX.MiniPlayfield -50, 50, 0, 40, -50, 50, 10, 5, 0, 2\n"
                  "xJIX.CreateMiniPlayfieldFromSurface Ledge\n"
                  "xJIX.CreateMiniPlayfieldFromSurface Nothing\n"))
      << Debug();
  // The box is still the one from the first call, although two CreateMiniPlayfieldFromSurface
  // calls followed it.
  const MiniPlayfieldCapture& c = MiniPlayfieldAt(0)->capture;
  ExpectTriple(c.boxMin, -50, 0, -50, "min as given");
  ExpectTriple(c.boxMax, 50, 40, 50, "max as given");
  ExpectTriple(c.centre, 0, 0, 0, "pivot in the middle of the floor");
  // Moved by (10 across, 5 up, 0 along), scaled by 2; without half the table.
  ExpectTriple(c.position, 20 - kW / 2, 10, 0 - kL / 2, "xJIX placement");
  EXPECT_FLOAT_EQ(c.scale, 2);
  EXPECT_EQ(c.active, 1);
  EXPECT_NE(HudDebugText().find("found"), std::string::npos);
  ClearHudDebugLogs();
  host_.Close();
  // The root object's form adds half the table.
  ASSERT_TRUE(Run("xJIX_MiniPlayfield -50, 50, 0, 40, -50, 50, 10, 5, 0, 2\n")) << Debug();
  ExpectTriple(MiniPlayfieldAt(0)->capture.position, 20, 10, 0, "root placement");
}

struct AngleCase {
  float in, out;
};

// The result lies above -180 and up to 180 inclusive, so -180 itself becomes 180, and 190 becomes
// 190 - 360 = -170. Decimals past the second are cut off, not rounded: 10.456 gives 10.45. Values
// that are not finite become 0.
TEST(MiniPlayfieldAngles, NormaliseToTheHalfTurnEitherSide) {
  const std::vector<AngleCase> cases = {{-180, 180}, {190, -170}, {540, 180}, {-540, 180}, {180, 180},
                                        {-179.99f, -179.99f}, {359, -1}, {720, 0}, {10.456f, 10.45f},
                                        // Whatever a script puts there gives an angle.
                                        {1e30f, 120}, {-3e12f, -88}};
  for (const AngleCase& c : cases) {
    float a[3] = {c.in, 0, 0};
    NormalizeAngles(a);
    EXPECT_NEAR(a[0], c.out, 1e-4f) << c.in;
  }
  float none[3] = {std::nanf(""), INFINITY, -INFINITY};
  NormalizeAngles(none);
  EXPECT_EQ(none[0], 0);
  EXPECT_EQ(none[1], 0);
  EXPECT_EQ(none[2], 0);
}

// Easing sets all three curves at once, and an index out of range falls back to 0, the linear one.
// Setting GravityAngle alone turns the override on and leaves the rotation at 0 and the scale at
// 1.
TEST_F(MiniPlayfieldScript, EasingsOutOfRangeAreLinearAndGravityMembersSwitchTheOverrideOn) {
  ASSERT_TRUE(Run("Dim a\n"
                  "Set a = xJIX.CreateMiniPlayfield(0, 100, 0, 100, 0, 10, 50, 50, 0)\n"
                  "a.Easing = 5\n"
                  "a.EasingRotation = 40\n"
                  "a.GravityAngle = 15\n"
                  "a.Collidable = False\n"
                  "FuturePinball.AddDebugText \"gravity \" & a.GravityAngle & \" \" & a.GravityRotation & \" \" & a.GravityScale & \" \" & a.Collidable\n"))
      << Debug();
  int ep = -1, er = -1, es = -1;
  float t = -1;
  GetMiniPlayfieldEasing(0, &ep, &er, &es, &t);
  EXPECT_EQ(ep, 5);
  EXPECT_EQ(er, 0);
  EXPECT_EQ(es, 5);
  MiniPlayfield* m = ObjectOf(0);
  m->put_Easing(40);
  GetMiniPlayfieldEasing(0, &ep, &er, &es, &t);
  EXPECT_EQ(ep + er + es, 0);
  const MiniPlayfieldState* s = MiniPlayfieldAt(0);
  EXPECT_TRUE(s->gravityOverride);
  EXPECT_FLOAT_EQ(s->gravityAngle, 15);
  EXPECT_FLOAT_EQ(s->gravityRotation, 0);
  EXPECT_FLOAT_EQ(s->gravityScale, 1);
  EXPECT_FALSE(s->capture.collidable);
  EXPECT_TRUE(Saw("gravity 15 0 1 False")) << Debug();
}

TEST_F(MiniPlayfieldScript, OnlyBallObjectsAreTrackedAndAreHeldWhileTracked) {
  ASSERT_TRUE(Run("Dim a\nSet a = xJIX.CreateMiniPlayfield(0, 100, 0, 100, 0, 10, 50, 50, 0)\n")) << Debug();
  MiniPlayfield* m = ObjectOf(0);
  ASSERT_NE(m, nullptr);
  // Another script object is no ball.
  MagneticField* field = new MagneticField;
  m->put_TrackedBall(field->Dispatch());
  // An address that is not null, so the check below proves that the getter clears the result when
  // nothing is tracked.
  IBallInfo* got = reinterpret_cast<IBallInfo*>(1);
  ASSERT_EQ(m->get_TrackedBall(&got), S_OK);
  EXPECT_EQ(got, nullptr);
  VARIANT_BOOL exists = VARIANT_TRUE;
  m->get_TrackedBallExist(&exists);
  EXPECT_EQ(exists, VARIANT_FALSE);
  field->Release();
  // A ball object is held while tracked, let go when tracking stops.
  BallInfo* ball = new BallInfo;
  m->put_TrackedBall(ball->Dispatch());
  // One reference belongs to this test and one to the mini-playfield. The getter below adds
  // another for its caller, which is released at once.
  EXPECT_EQ(ball->References(), 2u);
  ASSERT_EQ(m->get_TrackedBall(&got), S_OK);
  EXPECT_EQ(got, ball->Interface());
  got->Release();
  // Its body is no ball in play: it does not exist, and tracking ends.
  m->get_TrackedBallExist(&exists);
  EXPECT_EQ(exists, VARIANT_FALSE);
  EXPECT_EQ(m->trackedBall, nullptr);
  EXPECT_EQ(ball->References(), 1u);
  ball->Release();
}

TEST_F(MiniPlayfieldScript, ATrackedBallCarriesTheBoxAndItsTurnWhenAsked) {
  physics_test::World w;
  NewtonBody* body = w.Ball({30, 13.5f, -40});
  // A quarter turn about the height axis, as the ball's record holds it.
  const physics_test::Matrix turned = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 30, 13.5f, -40, 1};
  NewtonBodySetMatrix(body, turned.data());
  // Tracking reads the ball records rather than the body, so they must be refreshed after each
  // change of the body's matrix.
  RefreshBallStates();
  ASSERT_TRUE(Run("Dim a\nSet a = xJIX.CreateMiniPlayfield(0, 100, 0, 100, 0, 10, 50, 50, 0)\n")) << Debug();
  MiniPlayfield* m = ObjectOf(0);
  ASSERT_NE(m, nullptr);
  BallInfo* ball = new BallInfo;
  ball->body = body;
  m->put_TrackedBall(ball->Dispatch());
  // The test can let go here because the mini-playfield holds its own reference while it tracks
  // the ball.
  ball->Release();
  VARIANT_BOOL exists = VARIANT_FALSE;
  m->get_TrackedBallExist(&exists);
  EXPECT_EQ(exists, VARIANT_TRUE);
  // Idle: the box follows the ball; without TraceBallRotation, unturned.
  m->Animate(100);
  float p[3], r[3], s = 0;
  GetMiniPlayfieldMoveTarget(0, p, r, &s, nullptr);
  // The ball at physics (30, 13.5, -40) is at 30 + 250 = 280 across, -40 + 500 = 460 along and
  // height 13.5.
  ExpectTriple(p, 30 + kW / 2, -40 + kL / 2, 13.5f, "on the ball");
  EXPECT_FALSE(MiniPlayfieldAt(0)->capture.useExplicitMatrix);
  m->put_TraceBallRotation(VARIANT_TRUE);
  m->Animate(200);
  const MiniPlayfieldCapture& c = MiniPlayfieldAt(0)->capture;
  ASSERT_TRUE(c.useExplicitMatrix);
  // The first twelve values are the rotation rows. The place starts at index 12, where the ball's
  // 30 must have been cleared, since the position is carried separately.
  for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(c.explicitMatrix[i], turned[std::size_t(i)]) << i;
  EXPECT_FLOAT_EQ(c.explicitMatrix[12], 0) << "the turn without the place";
  // Stopped: the box stays where the ball left it.
  m->TrackedBallStop();
  // The ball really moves and its record is refreshed, so a box that still followed it would go to
  // (250, 500).
  NewtonBodySetMatrix(body, physics_test::Translation(0, 13.5f, 0).data());
  RefreshBallStates();
  m->Animate(300);
  GetMiniPlayfieldMoveTarget(0, p, r, &s, nullptr);
  ExpectTriple(p, 30 + kW / 2, -40 + kL / 2, 13.5f, "left behind");
}

// The script creates nothing, so the object for slot 7 must come from the move itself. Indexes
// outside 0 to 47 add no object.
TEST_F(MiniPlayfieldScript, SlotOperationsMakeTheObjectTheyNeedAndIgnoreOtherIndexes) {
  ASSERT_TRUE(Run("Dim a\n")) << Debug();
  MoveMiniPlayfield(7, 10, 20, 30, 0, 0, 0, 1, 0);
  MiniPlayfield* m = ObjectOf(7);
  ASSERT_NE(m, nullptr);
  float p[3], r[3], s = 0;
  GetMiniPlayfieldMoveTarget(7, p, r, &s, nullptr);
  ExpectTriple(p, 10, 20, 30, "moved");
  SetMiniPlayfieldEasing(7, 3, 40, 2, 1.5f);
  int ep, er, es;
  float t;
  GetMiniPlayfieldEasing(7, &ep, &er, &es, &t);
  EXPECT_EQ(ep, 3);
  EXPECT_EQ(er, 0);
  EXPECT_EQ(es, 2);
  EXPECT_FLOAT_EQ(t, 1.5f);
  const std::size_t before = cfList<MiniPlayfield>::Count();
  MoveMiniPlayfield(48, 1, 2, 3, 0, 0, 0, 1, 0);
  SetMiniPlayfieldEasing(-1, 1, 1, 1, 1);
  // Starts at 9 to show that an index out of range still writes 0 to the outputs instead of
  // leaving them as they were.
  ep = 9;
  GetMiniPlayfieldEasing(48, &ep, &er, &es, &t);
  EXPECT_EQ(ep, 0);
  EXPECT_EQ(FindOrCreateMiniPlayfield(48), nullptr);
  EXPECT_EQ(cfList<MiniPlayfield>::Count(), before);
}

}  // namespace
