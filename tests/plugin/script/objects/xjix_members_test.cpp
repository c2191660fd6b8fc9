// xJIX's members in this process: the host's own script side runs real table
// scripts in the real script engine through JIX's creation interception, with
// a table, a surface, displays and a flipper in host memory; each member is
// called from the script and what it changed is read where it lives (the
// physics, the renderer's switches, the host's element blocks, the script's
// own debug text).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Newton.h"
#include "detours.h"
#include "core/interceptions.h"
#include "core/module_globals.h"
#include "elements/host_object_registry.h"
#include "entry/dllmain.h"
#include "files/fpt_file_reader/table_info.h"
#include "loader/highscore.h"
#include "physics/ball_storage.h"
#include "physics/magnetic_fields.h"
#include "physics/physics_settings.h"
#include "render/router/draw_list.h"
#include "render/router/routed_gl.h"
#include "render/router/texture_material.h"
#include "script/bridge/fp_script.h"
#include "script/objects/magnetic_field_script.h"
#include "script/objects/script_export.h"
#include "script/bridge/script_engine.h"
#include "jix_api.h"
#include "script/objects/script_objects.h"
#include "script/objects/xjix_members.h"
#include "script_host.h"
#include "win/com.h"

namespace {

void Attach(bool on) {
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  const DetourEntry e[] = {JIX_DETOUR(CoCreateInstance)};
  EXPECT_EQ(on ? AttachDetourList(e, 1) : DetachDetourList(e, 1), 0);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
}

constexpr uint32_t kFloorList = 4321;   // the surface's display list
constexpr std::size_t kSegments = 1944;  // a segment display's first vertex float
constexpr std::size_t kHudFade = 1016;   // a HUD display's fade state: three words

class XJixMembers : public testing::Test {
 protected:
  static void SetUpTestSuite() { com::RegisterServer(CLSID_VBScript, VBSCRIPT_PATH); }
  void SetUp() override {
    Attach(true);
    host_.debug_out = [this](const std::string& l) { debug_.push_back(l); };
    table_ = host::NewElement();
    floor_ = host::NewElement();
    hostmem::Set<uint32_t>(floor_, 1680, kFloorList);
    // Two segment displays: one standing on the backbox, one beside the table.
    for (hostmem::Handle* d : {&backboxSeg_, &tableSeg_}) {
      *d = host::NewElement();
      hostmem::Set<uint32_t>(*d, 456, 4);
      for (int i = 0; i < 30; ++i) hostmem::Set<float>(*d, kSegments + 4 * std::size_t(i), float(i));
    }
    hostmem::Set<int32_t>(backboxSeg_, 64, 2);
    hostmem::Set<float>(backboxSeg_, 436, -1.0f);
    flipper_ = host::NewElement();
    // A HUD display, half faded in.
    hud_ = host::NewElement();
    for (std::size_t i = 0; i < 3; ++i) hostmem::Set<float>(hud_, kHudFade + 4 * i, 0.5f);
  }
  void TearDown() override {
    ClearHostObjects();
    host_.Close();
    DeleteScriptObjects();
    ForgetRootObject();
    highscore::KeyPressed = nullptr;
    highscore::KeyReleased = nullptr;
    Attach(false);
  }
  bool Start(const std::string& script) {
    host::ScriptSetup setup;
    setup.script = script;
    setup.table_name = "MyTable";
    setup.table_mem = table_;
    setup.elements.push_back({"Floor", host::HostType(2), floor_, 0, 0});
    setup.elements.push_back({"Score", host::HostType(45), backboxSeg_, 0, 0});
    setup.elements.push_back({"Side", host::HostType(45), tableSeg_, 0, 0});
    setup.elements.push_back({"Flip", host::HostType(7), flipper_, 120, -60});
    setup.elements.push_back({"Hud", host::HostType(39), hud_, 0, 0});
    return host_.Start(setup);
  }
  void Call(const wchar_t* sub) {
    const int id = g_FPScript->GetScriptDispId(sub);
    ASSERT_GT(id, 0) << "no Sub " << std::string(sub, sub + std::wcslen(sub));
    g_FPScript->Invoke(id, nullptr);
  }
  bool Saw(const std::string& line) const {
    for (const std::string& l : debug_)
      if (l == line) return true;
    return false;
  }
  std::string Lines() const {
    std::string all;
    for (const std::string& l : debug_) all += l + "\n";
    return all;
  }

  host::ScriptHost host_;
  std::vector<std::string> debug_;
  hostmem::Handle table_ = 0, floor_ = 0, backboxSeg_ = 0, tableSeg_ = 0, flipper_ = 0, hud_ = 0;
};

struct ConstantCase {
  const char* name;
  int value;
};

TEST_F(XJixMembers, ConstantsAnswerTheirValues) {
  const ConstantCase cases[] = {
      {"xJIX.easeLinear", 0},        {"xJIX.easeInQuad", 1},        {"xJIX.easeOutQuad", 2},
      {"xJIX.easeInOutQuad", 3},     {"xJIX.easeInCubic", 4},       {"xJIX.easeOutCubic", 5},
      {"xJIX.easeInOutCubic", 6},    {"xJIX.easeInQuart", 7},       {"xJIX.easeOutQuart", 8},
      {"xJIX.easeInOutQuart", 9},    {"xJIX.easeInQuint", 10},      {"xJIX.easeOutQuint", 11},
      {"xJIX.easeInOutQuint", 12},   {"xJIX.easeInSine", 13},       {"xJIX.easeOutSine", 14},
      {"xJIX.easeInOutSine", 15},    {"xJIX.easeInExpo", 16},       {"xJIX.easeOutExpo", 17},
      {"xJIX.easeInOutExpo", 18},    {"xJIX.easeInCirc", 19},       {"xJIX.easeOutCirc", 20},
      {"xJIX.easeInOutCirc", 21},    {"xJIX.easeInElastic", 22},    {"xJIX.easeOutElastic", 23},
      {"xJIX.easeInOutElastic", 24}, {"xJIX.easeInBack", 25},       {"xJIX.easeOutBack", 26},
      {"xJIX.easeInOutBack", 27},    {"xJIX.easeInBounce", 28},     {"xJIX.easeOutBounce", 29},
      {"xJIX.easeInOutBounce", 30},  {"xJIX.orderXYZ", 0},          {"xJIX.orderXZY", 1},
      {"xJIX.orderYXZ", 2},          {"xJIX.orderYZX", 3},          {"xJIX.orderZXY", 4},
      {"xJIX.orderZYX", 5},          {"xJIX.Reset", 2},             {"xJIX.ASAP", 1},
      {"xJIX.Append", 0},            {"xJIX_Camera_Desktop", 0},    {"xJIX_Camera_Cabinet", 1},
      {"xJIX_Camera_VR", 2},
  };
  std::string script;
  for (const ConstantCase& c : cases)
    script += std::string("FuturePinball.AddDebugText \"") + c.name + " \" & " + c.name + "\n";
  ASSERT_TRUE(Start(script));
  for (const ConstantCase& c : cases) EXPECT_TRUE(Saw(std::string(c.name) + " " + std::to_string(c.value))) << Lines();
}

// Switches and values the script puts: each line runs alone, then the value
// is read where its owner keeps it.
struct PutCase {
  const char* line;
  bool (*holds)();
  void (*before)() = [] {};  // puts the value where the line must move it from
};

TEST_F(XJixMembers, PutsReachTheirOwners) {
  const PutCase cases[] = {
      {"xJIX.BallSpeedLimit = 499", [] { return CustomBallSettings.speedLimit == 0.0f; }},
      {"xJIX.BallSpeedLimit = 500", [] { return CustomBallSettings.speedLimit == 500.0f; }},
      {"xJIX.BallSpeedLimit = 1800.5", [] { return CustomBallSettings.speedLimit == 1800.5f; }},
      {"xJIX.DrawCustomModelsLast = False", [] { return !RE::DrawCustomModelsLast; },
       [] { RE::DrawCustomModelsLast = true; }},
      {"xJIX.DrawCustomModelsLast = True", [] { return RE::DrawCustomModelsLast; },
       [] { RE::DrawCustomModelsLast = false; }},
      {"xJIX.GameRoom = 1", [] { return RE::GameRoomVisible; }, [] { RE::GameRoomVisible = false; }},
      {"xJIX.GameRoom = 0", [] { return !RE::GameRoomVisible; }, [] { RE::GameRoomVisible = true; }},
      {"xJIX.VisibleCabParts = 5", [] { return RE::VisibleCabParts == 5; }},
      {"xJIX.SetDefaultMatrixBaseColor 255, 51, 0",
       [] {
         return std::fabs(RE::DefaultDmdBaseColour[0] - 1.0f) < 1e-6f &&
                std::fabs(RE::DefaultDmdBaseColour[1] - 0.2f) < 1e-6f && RE::DefaultDmdBaseColour[2] == 0.0f;
       }},
      {"xJIX.DrawCustomModelsWithSurface \"FLOOR\"", [] { return RE::ModelSurfaceList == int(kFloorList); }},
      {"xJIX.DrawCustomModelsWithSurface \"NoSuchSurface\"", [] { return RE::ModelSurfaceList == -1; }},
      {"xJIX.ListPositionByTextureName = \"NoSuchTexture\"", [] { return RE::WatchedTexture == -1; }},
      {"xJIX.ListPositionByTextureName = \"Checker\"", [] { return RE::WatchedTexture == 2; },
       [] { RE::TextureNameList = {"", "Wood", "Checker"}; }},
      {"xJIX.PhysicsXML = \"<document><physics fps=\"\"500\"\" name=\"\"From script\"\"><flipper omega=\"\"47\"\" "
       "rotationSpeedChart=\"\"{0,20},{10,80}\"\" /></physics></document>\"",
       [] { return LivePhysics.name == "From script" && LivePhysics.flipperOmega == 47.0f; }},
  };
  for (const PutCase& c : cases) {
    // Values the line must change.
    CustomBallSettings.speedLimit = 1234;
    RE::VisibleCabParts = -1;
    RE::DefaultDmdBaseColour[0] = RE::DefaultDmdBaseColour[1] = RE::DefaultDmdBaseColour[2] = 0.5f;
    RE::ModelSurfaceList = 7;
    RE::WatchedTexture = 3;
    LivePhysics.name = "before";
    c.before();
    ASSERT_TRUE(Start(std::string(c.line) + "\n"));
    EXPECT_TRUE(c.holds()) << c.line << "\n" << Lines();
    RE::TextureNameList.clear();
    ClearHostObjects();
    host_.Close();
  }
}

// The script engine turns any non-zero number into True on its way to a
// VARIANT_BOOL member; called directly, only True (-1) switches these on.
TEST_F(XJixMembers, OnlyTrueSwitchesModelsLastAndFlipperShadowRemovalOn) {
  ASSERT_TRUE(Start("Dim a\n"));
  IJIXVBS* root = nullptr;
  ASSERT_EQ(CurrentRootObject()->QueryInterface(IID_IJIXVBS, reinterpret_cast<void**>(&root)), S_OK);
  IxJIX* x = nullptr;
  ASSERT_EQ(root->get_xJIX(&x), S_OK);
  root->Release();
  ASSERT_NE(x, nullptr);
  static int removeFlippers = -1;
  const auto renderers = ScriptShadows.setRemoveFlippers;
  ScriptShadows.setRemoveFlippers = [](bool remove) { removeFlippers = remove ? 1 : 0; };
  const struct {
    VARIANT_BOOL value;
    bool on;
  } cases[] = {{VARIANT_TRUE, true}, {1, false}, {VARIANT_FALSE, false}, {2, false}};
  for (const auto& c : cases) {
    RE::DrawCustomModelsLast = !c.on;
    removeFlippers = -1;
    EXPECT_EQ(x->put_DrawCustomModelsLast(c.value), S_OK);
    EXPECT_EQ(RE::DrawCustomModelsLast, c.on) << c.value;
    EXPECT_EQ(x->put_RemoveFlippersFromShadowmaps(c.value), S_OK);
    EXPECT_EQ(removeFlippers, c.on ? 1 : 0) << c.value;
  }
  ScriptShadows.setRemoveFlippers = renderers;
  x->Release();
}

TEST_F(XJixMembers, GettersReadTheirOwners) {
  ASSERT_TRUE(Start("Sub Show\n"
                    "  FuturePinball.AddDebugText \"frames \" & xJIX.FrameCounter & \" ticks \" & xJIX.NewtonCounter\n"
                    "  FuturePinball.AddDebugText \"last \" & xJIX.DrawCustomModelsLast & \" room \" & xJIX.GameRoom\n"
                    "End Sub\n"));
  SwapBufferCount = 4242;
  NewtonFrameCount = 17;
  RE::DrawCustomModelsLast = true;
  RE::GameRoomVisible = false;
  Call(L"Show");
  EXPECT_TRUE(Saw("frames 4242 ticks 17")) << Lines();
  EXPECT_TRUE(Saw("last True room False")) << Lines();
}

// Keys: the host's codes; the high-score plug-in's callbacks decide what a
// pressed or released key becomes (0: swallowed), without them the key passes.
TEST_F(XJixMembers, KeyMembersAskTheHostAndTheHighScorePlugin) {
  ASSERT_TRUE(Start("Sub Keys\n"
                    "  FuturePinball.AddDebugText \"codes \" & xJIX.GetKeyCode(0) & \" \" & "
                    "FuturePinball.GetKeyCode(0) & \" \" & xJIX.GetKeyCode(1) & \" \" & FuturePinball.GetKeyCode(1)\n"
                    "  FuturePinball.AddDebugText \"pressed \" & xJIX.FuturePinball_KeyPressed(65) & \" \" & "
                    "xJIX.FuturePinball_KeyPressed(66)\n"
                    "  FuturePinball.AddDebugText \"released \" & xJIX.FuturePinball_KeyReleased(65) & \" \" & "
                    "xJIX.FuturePinball_KeyReleased(66)\n"
                    "End Sub\n"));
  Call(L"Keys");
  EXPECT_TRUE(Saw("pressed 65 66")) << Lines();
  EXPECT_TRUE(Saw("released 65 66")) << Lines();
  bool codes = false;
  for (const std::string& l : debug_) {
    if (l.rfind("codes ", 0) != 0) continue;
    codes = true;
    int a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(std::sscanf(l.c_str(), "codes %d %d %d %d", &a, &b, &c, &d), 4) << l;
    EXPECT_EQ(a, b) << "the left flipper key, as the host answers it";
    EXPECT_EQ(c, d) << "the right flipper key";
    EXPECT_NE(a, c);
  }
  EXPECT_TRUE(codes) << Lines();

  debug_.clear();
  highscore::KeyPressed = [](int key) { return key == 65 ? 0 : 1; };
  highscore::KeyReleased = [](int key) { return key == 66 ? 0 : 1; };
  Call(L"Keys");
  EXPECT_TRUE(Saw("pressed 0 66")) << Lines();
  EXPECT_TRUE(Saw("released 65 0")) << Lines();
}

// Both high-score members run the host's own entry (no high-score plug-in);
// the host reports the player back to the script.
TEST_F(XJixMembers, HighScoreMembersRunTheHostsEntry) {
  const char* const members[] = {"EnterHighScore", "EnterPinballHighScore"};
  for (const char* m : members) {
    ASSERT_TRUE(Start(std::string("Sub FuturePinball_NameEntryComplete(p, initials)\n"
                                  "  FuturePinball.AddDebugText \"entry \" & p & \" \" & initials\nEnd Sub\n"
                                  "Sub Ask\n  xJIX.") +
                      m + " 3\nEnd Sub\n"));
    debug_.clear();
    Call(L"Ask");
    host_.Frame(0);
    EXPECT_TRUE(Saw("entry 3 AAA")) << m << "\n" << Lines();
    ClearHostObjects();
    host_.Close();
  }
}

// Members that do nothing still answer: the lines after them run.
TEST_F(XJixMembers, HideHudSafeAndFixScoreSucceedAndPluginsNotLoadedGiveNothing) {
  ASSERT_TRUE(Start("xJIX.HideHudSafe\nxJIX.FixScore\n"
                    "FuturePinball.AddDebugText \"after \" & (xJIX.Get(\"nosuch.dll\") Is Nothing) & \" \" & "
                    "(xJIX.Get(\"\") Is Nothing)\n"));
  EXPECT_TRUE(Saw("after True True")) << Lines();
}

// The table item, through the host's own site: one object, cached, a new
// reference for each read.
TEST_F(XJixMembers, TableIsTheHostsTableItem) {
  ASSERT_TRUE(Start("Sub Show\n"
                    "  Dim t\n  Set t = xJIX.Table\n"
                    "  FuturePinball.AddDebugText \"table \" & t.Name & \" \" & (t Is xJIX.Table) & \" \" & "
                    "(t Is MyTable)\n"
                    "End Sub\n"));
  Call(L"Show");
  EXPECT_TRUE(Saw("table MyTable True True")) << Lines();
}

// Backbox displays go and come through their wrappers; a display beside the
// table stays. The HUD's displays fade out and back in.
TEST_F(XJixMembers, BackboxAndHudDisplaysAreHiddenAndShown) {
  ASSERT_TRUE(Start("Sub Hide\n  xJIX.HideAllDispOnBackbox\nEnd Sub\nSub Show\n  xJIX.ShowAllDispOnBackbox\nEnd Sub\n"
                    "Sub HudOff\n  xJIX.HideHud\nEnd Sub\nSub HudOn\n  xJIX.ShowHud\nEnd Sub\n"));
  const auto at = [](hostmem::Handle d, int i) { return hostmem::Get<float>(d, kSegments + 4 * std::size_t(i)); };
  Call(L"Hide");
  EXPECT_EQ(at(backboxSeg_, 3), 10003.0f) << "moved out of sight";
  EXPECT_EQ(at(tableSeg_, 3), 3.0f);
  Call(L"Show");
  EXPECT_EQ(at(backboxSeg_, 3), 3.0f);
  EXPECT_EQ(at(tableSeg_, 3), 3.0f);
  // HUD displays: hidden is a fade state of all zeros, shown an opacity of 1.
  const auto fade = [&](std::size_t i) { return hostmem::Get<float>(hud_, kHudFade + 4 * i); };
  Call(L"HudOff");
  EXPECT_EQ(fade(0), 0.0f);
  EXPECT_EQ(fade(1), 0.0f);
  EXPECT_EQ(fade(2), 0.0f);
  Call(L"HudOn");
  EXPECT_EQ(fade(0), 1.0f);
  EXPECT_EQ(fade(1), 0.0f);
  EXPECT_EQ(fade(2), 0.0f);
  EXPECT_EQ(at(backboxSeg_, 3), 3.0f) << "the backbox displays stay";
}

// CreateAllExt adds "<name>ext" items; the flipper's is its FlipperExt.
TEST_F(XJixMembers, CreateAllExtAddsTheFlippersExtensionItem) {
  ASSERT_TRUE(Start("xJIX.CreateAllExt\n"
                    "Sub Show\n"
                    "  FuturePinball.AddDebugText \"ext \" & (FlipExt Is xJIX.Flipper(\"flip\"))\n"
                    "End Sub\n"));
  EXPECT_NE(FindExtItem(L"flipext"), nullptr);
  EXPECT_EQ(FindExtItem(L"floorext"), nullptr) << "a surface has no extension";
  Call(L"Show");
  EXPECT_TRUE(Saw("ext True")) << Lines();
  // The table's spelling, in the item list and in the set-up export.
  std::string names;
  ListExtItemNames(names, 7);
  EXPECT_EQ(names, "FlipExt");
  EXPECT_EQ(script::DefinedFlippersLine(), "' --- Defined Flippers: FlipExt\n");
}

// The set-up export of magnetic fields, pasted back as a table's script,
// makes the fields the player set up: place, reach, strength, a horizontal
// pull and a limited one.
TEST_F(XJixMembers, MagneticFieldsExportedAndPastedBackAreTheSame) {
  ASSERT_TRUE(Start("Sub Make\n"
                    "  Set A = xJIX.CreateMagneticField(100, 200, 5, 50, 2.5): A.Horizontal = True: A.MaxForce = 1.5\n"
                    "  Set B = xJIX.CreateMagneticField(300.25, 400, 0, 75, 1): B.MaxForce = 0.125\n"
                    "  Set C = xJIX.CreateMagneticField(20, 30, 0, 10, 4)\n"
                    "End Sub\n"));
  Call(L"Make");
  ASSERT_EQ(physics::MagneticFieldCount(), 3);
  std::vector<physics::MagneticFieldData> made;
  for (int i = 0; i < 3; ++i) made.push_back(*physics::MagneticFieldAt(i));
  const std::string text = script::BuildMagneticFieldsScript();
  host_.Close();
  DeleteScriptObjects();
  ASSERT_EQ(physics::MagneticFieldCount(), 0);

  ASSERT_TRUE(Start(text)) << text;
  ASSERT_EQ(physics::MagneticFieldCount(), 3) << text;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const physics::MagneticFieldData& a = made[size_t(i)];
    const physics::MagneticFieldData& b = *physics::MagneticFieldAt(i);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(b.centre[k], a.centre[k]);
    EXPECT_FLOAT_EQ(b.range, a.range);
    EXPECT_FLOAT_EQ(b.strength, a.strength);
    EXPECT_EQ(b.active, a.active);
    EXPECT_EQ(b.horizontal, a.horizontal);
    EXPECT_FLOAT_EQ(b.maxForce, a.maxForce);
  }
  EXPECT_TRUE(made[0].horizontal);
  EXPECT_FLOAT_EQ(made[1].maxForce, 0.125f);
}

// EnumBalls: balls of the ball pool (real bodies), fastest first.
class EnumBallsTest : public XJixMembers {
 protected:
  void SetUp() override {
    XJixMembers::SetUp();
    world_ = NewtonCreate(nullptr, nullptr);
    NewtonCollision* sphere = NewtonCreateSphere(world_, 13.5f, 13.5f, 13.5f, nullptr);
    const float speeds[5] = {3, 9, 1, 7, 5};
    for (float s : speeds) {
      const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      NewtonBody* b = NewtonCreateBody(world_, sphere);
      NewtonBodySetMatrix(b, m);
      bodies_.push_back(b);
      BallInfo* r = BallPool.Acquire(b);
      ASSERT_NE(r, nullptr);
      r->velocity[0] = s;
    }
    NewtonReleaseCollision(world_, sphere);
  }
  void TearDown() override {
    ResetBallStorage();
    for (NewtonBody* b : bodies_) NewtonDestroyBody(world_, b);
    NewtonDestroy(world_);
    XJixMembers::TearDown();
  }
  NewtonWorld* world_ = nullptr;
  std::vector<NewtonBody*> bodies_;
};

TEST_F(EnumBallsTest, FastestFirstCutAfterMax) {
  struct Case {
    int max;
    std::vector<int> order;  // indices into bodies_
  };
  const Case cases[] = {{3, {1, 3, 4}}, {0, {1, 3, 4, 0, 2}}, {-2, {1, 3, 4, 0, 2}}, {1, {1}}, {900, {1, 3, 4, 0, 2}}};
  for (const Case& c : cases) {
    std::vector<const NewtonBody*> expected;
    for (int i : c.order) expected.push_back(bodies_[std::size_t(i)]);
    EXPECT_EQ(BallsForEnumBalls(c.max), expected) << "max " << c.max;
  }
}

TEST_F(EnumBallsTest, CallbackGetsOneBallObjectPerBallAndTheFirstCallbackStays) {
  ASSERT_TRUE(Start("Dim n, m\nn = 0\nm = 0\n"
                    "Sub EnumBallsCallback(b)\n  If IsObject(b) Then n = n + 1\nEnd Sub\n"
                    "Sub Other(b)\n  m = m + 1\nEnd Sub\n"
                    "Sub Three\n  xJIX.EnumBalls 3\n  FuturePinball.AddDebugText \"three \" & n\nEnd Sub\n"
                    "Sub All\n  n = 0\n  xJIX.EnumBalls -2\n  FuturePinball.AddDebugText \"all \" & n\nEnd Sub\n"
                    "Sub Named\n  n = 0\n  xJIX.EnumBalls 2, 0, \"Other\"\n"
                    "  FuturePinball.AddDebugText \"named \" & n & \" \" & m\nEnd Sub\n"));
  Call(L"Three");
  Call(L"All");
  Call(L"Named");
  EXPECT_TRUE(Saw("three 3")) << Lines();
  EXPECT_TRUE(Saw("all 5")) << Lines();
  // The first callback found stays for the life of the root object.
  EXPECT_TRUE(Saw("named 2 0")) << Lines();
}

TEST_F(EnumBallsTest, WithoutTheCallbackNothingIsCalled) {
  ASSERT_TRUE(Start("Sub Go\n  xJIX.EnumBalls 0, 0, \"Missing\"\n  FuturePinball.AddDebugText \"went on\"\nEnd Sub\n"));
  Call(L"Go");
  EXPECT_TRUE(Saw("went on")) << Lines();
}


// FindObject: the closest non-ball body to a table point, by material group
// or any; the object reads its body afresh and knows when the body is gone.
class FindObjectTest : public XJixMembers {
 protected:
  void SetUp() override {
    XJixMembers::SetUp();
    // The reads JIX makes through the real library once it is attached.
    saved_ = {Real_NewtonBodyGetMatrix, Real_NewtonBodyGetVelocity, Real_NewtonBodyGetMaterialGroupID};
    Real_NewtonBodyGetMatrix = &NewtonBodyGetMatrix;
    Real_NewtonBodyGetVelocity = &NewtonBodyGetVelocity;
    Real_NewtonBodyGetMaterialGroupID = &NewtonBodyGetMaterialGroupID;
    TableInfo::Width = 500;
    TableInfo::Length = 1000;
    world_ = NewtonCreate(nullptr, nullptr);
    NewtonCollision* box = NewtonCreateBox(world_, 10, 10, 10, nullptr);
    const int groups[2] = {NewtonMaterialCreateGroupID(world_), NewtonMaterialCreateGroupID(world_)};
    // Physics places (x, y up, z along): table (50, 600, 5) and (450, 600, 0).
    const float places[2][3] = {{-200, 5, 100}, {200, 0, 100}};
    for (int i = 0; i < 2; ++i) {
      float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, places[i][0], places[i][1], places[i][2], 1};
      NewtonBody* b = NewtonCreateBody(world_, box);
      NewtonBodySetMatrix(b, m);
      NewtonBodySetMaterialGroupID(b, groups[i]);
      bodies_.push_back(b);
      groups_[i] = groups[i];
      ASSERT_NE(ObjectPool.Acquire(b), nullptr);
    }
    NewtonReleaseCollision(world_, box);
  }
  void TearDown() override {
    ResetBallStorage();
    for (NewtonBody* b : bodies_) NewtonDestroyBody(world_, b);
    NewtonDestroy(world_);
    TableInfo::Width = TableInfo::Length = 0;
    Real_NewtonBodyGetMatrix = saved_.matrix;
    Real_NewtonBodyGetVelocity = saved_.velocity;
    Real_NewtonBodyGetMaterialGroupID = saved_.group;
    XJixMembers::TearDown();
  }
  NewtonWorld* world_ = nullptr;
  std::vector<NewtonBody*> bodies_;
  int groups_[2] = {};
  struct {
    decltype(Real_NewtonBodyGetMatrix) matrix;
    decltype(Real_NewtonBodyGetVelocity) velocity;
    decltype(Real_NewtonBodyGetMaterialGroupID) group;
  } saved_{};
};

TEST_F(FindObjectTest, ClosestBodyByGroupWithItsPlaceInTableUnits) {
  const std::string show =
      "  FuturePinball.AddDebugText o.Exist & \" \" & o.Material & \" \" & o.Position.X & \" \" & o.Position.Y & "
      "\" \" & o.Position.Z\n";
  ASSERT_TRUE(Start("Dim o\n"
                    "Sub Near(t)\n  Set o = xJIX.FindObject(60, 590, t)\n" + show + "End Sub\n"
                    "Sub Far(t)\n  Set o = xJIX.FindObject(440, 610, t)\n" + show + "End Sub\n"
                    "Sub Root(t)\n  Set o = xJIX_FindObject(60, 590, t)\n" + show + "End Sub\n"
                    "Sub Again\n" + show + "End Sub\n"));
  IDispatch* script = nullptr;
  ASSERT_EQ(HeldScriptEngine()->GetScriptDispatch(nullptr, &script), S_OK);
  const auto call = [&](const wchar_t* name, int arg) {
    DISPID id = 0;
    LPOLESTR n = const_cast<LPOLESTR>(name);
    ASSERT_EQ(script->GetIDsOfNames(IID_NULL, &n, 1, 0, &id), S_OK);
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_I4;
    a.lVal = arg;
    DISPPARAMS p{&a, nullptr, 1, 0};
    EXPECT_EQ(script->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
  };
  const std::string first = "True " + std::to_string(groups_[0]) + " 50 600 5";
  const std::string second = "True " + std::to_string(groups_[1]) + " 450 600 0";
  call(L"Near", -1);
  EXPECT_TRUE(Saw(first)) << Lines();
  debug_.clear();
  call(L"Far", -1);
  EXPECT_TRUE(Saw(second)) << "the closest of all\n" << Lines();
  debug_.clear();
  call(L"Root", groups_[1]);
  EXPECT_TRUE(Saw(second)) << "the closest of that group\n" << Lines();
  // The body's record goes: the object no longer exists.
  debug_.clear();
  ObjectPool.Release(bodies_[1]);
  Call(L"Again");
  ASSERT_EQ(debug_.size(), 1u) << Lines();
  EXPECT_EQ(debug_[0].rfind("False ", 0), 0u) << Lines();
  script->Release();
}

}  // namespace
