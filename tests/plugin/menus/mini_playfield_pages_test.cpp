// The mini-playfield, easing, mini-gravity and magnetic-field pages driven by
// keys, frame by frame, with JIX attached over the real Newton library: each
// row reaches the slot or the field it edits, and through it the physics
// (the box's placement, the gravity inside it, a field's pull on a ball).
// The frame gate's preview and animation passes run before every frame, as
// the renderer runs them; the clock is the driver's.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <string>

#include "core/library_clock.h"
#include "entry/dllmain.h"
#include "files/fpt_file_reader/table_info.h"
#include "hud/messages.h"
#include "menu_driver.h"
#include "menus/later_pages.h"
#include "menus/mini_playfield_pages.h"
#include "physics/magnetic_fields.h"
#include "physics/mini_playfields.h"
#include "physics/newton_hub.h"
#include "physics_core_world.h"
#include "script/objects/mini_playfield_object.h"
#include "script/objects/mini_playfield_script.h"
#include "script/objects/magnetic_field_script.h"
#include "script/objects/script_classes.h"
#include "script/objects/script_objects.h"

// The physics hub's ball records (physics/ball_storage.h, whose BallInfo
// record shares its name with the script's ball object).
void RefreshBallStates();
void ResetBallStorage();

namespace menutest {
namespace {

constexpr float kW = 500, kL = 1000;
constexpr const char* kCaptureLine = "#cf70##-Capture Sandbox#m350#";

struct P3 {
  float x, y, z;
};

class MiniPlayfieldPages : public MenuDriver {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr));
    MenuDriver::SetUp();
    TableInfo::Width = int32_t(kW);
    TableInfo::Length = int32_t(kL);
    ResetBallStorage();
    ResetMiniPlayfields();
    for (int i = 0; i < kMiniPlayfieldSlots; ++i) *MiniPlayfieldAt(i) = MiniPlayfieldState{};
    MiniPlayfieldFrameTime = 0;
    MiniPlayfieldDrawBoxes = 0;
    MiniPlayfieldShowOrigin = 0;
    menus::ResetMiniPlayfieldPages();
    menus::ResetMagneticFieldPage();
    SwapBufferCount = 100;
    // The renderer's frame gate: the preview, then the animation pass.
    beforeFrame_ = [] {
      MiniPlayfieldPreview();
      MiniPlayfieldAnimator();
      RebuildActiveMiniPlayfields();
      // The renderer's pass over the boxes it draws.
      for (MiniPlayfieldState* slot : ActiveMiniPlayfields) slot->UpdateTransform();
    };
  }
  void TearDown() override {
    beforeFrame_ = nullptr;
    DeleteScriptObjects();
    ResetMiniPlayfields();
    for (int i = 0; i < kMiniPlayfieldSlots; ++i) *MiniPlayfieldAt(i) = MiniPlayfieldState{};
    menus::ResetMiniPlayfieldPages();
    menus::ResetMagneticFieldPage();
    ResetBallStorage();
    MenuDriver::TearDown();
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr));
  }

  // A slot a script made (its object, then a box in table coordinates at
  // rest on its pivot).
  static void MakeSlot(int index, P3 min, P3 max, P3 centre) {
    ASSERT_NE(FindOrCreateMiniPlayfield(index), nullptr);
    const float lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z}, c[3] = {centre.x, centre.y, centre.z};
    const float rot[3] = {0, 0, 0};
    SetMiniPlayfieldBox(index, lo, hi, c);
    SetMiniPlayfieldMoveTarget(index, c, 1, rot);
  }
  static P3 Placement(int index) {
    float p[3] = {}, r[3] = {}, s = 0;
    GetMiniPlayfieldMoveTarget(index, p, r, &s, nullptr);
    return {p[0], p[1], p[2]};
  }
  static float PlacementScale(int index) {
    float p[3] = {}, r[3] = {}, s = 0;
    GetMiniPlayfieldMoveTarget(index, p, r, &s, nullptr);
    return s;
  }
  // A table point carried by the slot holding it (unchanged when none holds it).
  static P3 Carried(P3 t) {
    const float table[3] = {t.x, t.y, t.z};
    float p[3], out[3];
    TableToPhysics(table, p);
    RebuildActiveMiniPlayfields();
    MapThroughContainingMiniPlayfield(p);
    PhysicsToTable(p, out);
    return {out[0], out[1], out[2]};
  }
  // Frames without keys for `ms` milliseconds, 10 ms apart.
  void Wait(int ms) {
    for (int t = 0; t < ms; t += 10) {
      clock_.AdvanceMilliseconds(10);
      Frame();
    }
  }
  // Ctrl (and left Shift for the big step) with Right or Left on a column row.
  void Column(int column, int vk, int times, bool big = false) {
    hud::selectedColumn4F = column;
    if (big) win::SetKeyDown(VK_LSHIFT, true);
    for (int i = 0; i < times; ++i) PressWith(VK_LCONTROL, vk);
    if (big) win::SetKeyDown(VK_LSHIFT, false);
  }
  void Repeat(int vk, int times, bool big = false) {
    if (big) win::SetKeyDown(VK_LSHIFT, true);
    for (int i = 0; i < times; ++i) Press(vk);
    if (big) win::SetKeyDown(VK_LSHIFT, false);
  }
  // A slot a script made has no move time: one second for the moves below.
  void TimeOneSecond() {
    ASSERT_TRUE(Select("#-Time:"));
    ASSERT_EQ(Edit().time, 0);
    Repeat(VK_RIGHT, 10, true);
    ASSERT_NEAR(Edit().time, 1, 1e-5f);
  }
  static void EmptyTheClipboard() {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
  }
  static std::string LastMessage() {
    const auto messages = hud::QueuedMessages();
    return messages.empty() ? "" : messages.back().text;
  }
  static menus::MiniPlayfieldEdit& Edit() { return menus::miniPlayfieldEdit; }
};

void ExpectAt(P3 got, P3 want, float tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

// ---- the Mini-Playfield page ------------------------------------------------------------

TEST_F(MiniPlayfieldPages, AnEmptySlotOffersCreationAndTheToolsOnly) {
  Open(hud::miniPlayfieldPage);
  Frame();
  const std::vector<std::string> want = {
      "DEV Mini-Playfield#m350#",
      "\\-7\\back to previous menu#m350#",
      "#-Idx:#r165##+ #cfff#0 >",
      "Create new mini-playfield#m350#",
      "Calc Center#m350#",
      "#c777##-Physics#m350#",
      "#c777##-Tools#m350#",
      "#-Draw 3D Boxes:#r165##+ #cfff#No > ",
      "#-Objects position:#r165##+ #cfff#Target >",
      "\\-7\\back to previous menu#m350#",
  };
  EXPECT_EQ(Texts(), want);
  EXPECT_TRUE(MiniPlayfieldBoxFlash) << "the title shows the box flashing";
}

TEST_F(MiniPlayfieldPages, CreatePlacesABoxOverTheTableCentreThatCarriesWhatIsInIt) {
  Open(hud::miniPlayfieldPage);
  Frame();
  ASSERT_TRUE(Select("Create new"));
  Press(VK_RETURN);
  const menus::MiniPlayfieldEdit& e = Edit();
  ExpectAt({e.min[0], e.min[1], e.min[2]}, {200, 450, 0}, 0, "Min");
  ExpectAt({e.max[0], e.max[1], e.max[2]}, {300, 550, 100}, 0, "Max");
  ExpectAt({e.centre[0], e.centre[1], e.centre[2]}, {250, 500, 50}, 0, "Center");
  ExpectAt({e.position[0], e.position[1], e.position[2]}, {250, 500, 150}, 0, "Position");
  EXPECT_EQ(Selected(), "Delete mini-playfield#m350#") << "the cursor moved down";
  EXPECT_TRUE(Shows(kCaptureLine));
  EXPECT_TRUE(Shows("#-Min:"));
  EXPECT_FALSE(Shows("Create new"));
  // The slot holds the box and stands on the target: a point in the box is
  // carried up by 100 (pivot at height 50, placed at 150).
  Frame();
  float mn[3], mx[3], c[3];
  GetMiniPlayfieldBoxInTable(0, mn, mx, c);
  ExpectAt({mn[0], mn[1], mn[2]}, {200, 450, 0}, 1e-3f, "slot min");
  ExpectAt({mx[0], mx[1], mx[2]}, {300, 550, 100}, 1e-3f, "slot max");
  ExpectAt(Placement(0), {250, 500, 150}, 1e-3f, "slot placement");
  EXPECT_EQ(MiniPlayfieldAt(0)->capture.active, 1);
  ExpectAt(Carried({260, 510, 20}), {260, 510, 120}, 1e-2f, "a point in the box");
  ExpectAt(Carried({100, 100, 20}), {100, 100, 20}, 0, "a point outside");

  // Delete empties the box: the slot carries nothing and creation is offered again.
  ASSERT_TRUE(Select("Delete mini-playfield"));
  Press(VK_RETURN);
  Frame();
  EXPECT_TRUE(Shows("Create new mini-playfield"));
  EXPECT_FALSE(Shows(kCaptureLine));
  EXPECT_EQ(MiniPlayfieldAt(0)->capture.active, 0);
  ExpectAt(Carried({260, 510, 20}), {260, 510, 20}, 0, "nothing carried after delete");
}

TEST_F(MiniPlayfieldPages, CalcCenterMovesThePivotAndThePositionTogether) {
  MakeSlot(0, {0, 0, 0}, {10, 20, 30}, {0, 0, 0});
  const float five[3] = {5, 5, 5}, rot[3] = {0, 0, 0};
  SetMiniPlayfieldMoveTarget(0, five, 1, rot);
  Open(hud::miniPlayfieldPage);
  Frame();
  ASSERT_TRUE(Select("Calc Center"));
  Press(VK_RETURN);
  const menus::MiniPlayfieldEdit& e = Edit();
  ExpectAt({e.centre[0], e.centre[1], e.centre[2]}, {5, 10, 15}, 1e-5f, "Center");
  ExpectAt({e.position[0], e.position[1], e.position[2]}, {10, 15, 20}, 1e-5f, "Position");
  Frame();
  float mn[3], mx[3], c[3];
  GetMiniPlayfieldBoxInTable(0, mn, mx, c);
  ExpectAt({c[0], c[1], c[2]}, {5, 10, 15}, 1e-3f, "slot pivot");
  ExpectAt(Placement(0), {10, 15, 20}, 1e-3f, "slot placement");
}

TEST_F(MiniPlayfieldPages, RowsEditTheSlotLive) {
  MakeSlot(0, {200, 450, 0}, {300, 550, 100}, {250, 500, 50});
  Open(hud::miniPlayfieldPage);
  Frame();
  // Position: Ctrl+Right steps 0.2, with left Shift 5.
  ASSERT_TRUE(Select("#-Position:"));
  Column(0, VK_RIGHT, 1);
  Column(2, VK_RIGHT, 2, true);
  Frame();
  ExpectAt(Placement(0), {250.2f, 500, 60}, 1e-3f, "moved at once to the edited target");
  ExpectAt(Carried({250, 500, 10}), {250.2f, 500, 20}, 1e-2f, "what the box holds rides along");
  // Max: the box grows; a point that was outside is now held.
  ASSERT_TRUE(Select("#-Max:"));
  Column(0, VK_RIGHT, 10, true);
  Frame();
  float mn[3], mx[3], c[3];
  GetMiniPlayfieldBoxInTable(0, mn, mx, c);
  EXPECT_NEAR(mx[0], 350, 1e-3f);
  ExpectAt(Carried({340, 500, 10}), {340.2f, 500, 20}, 1e-2f, "held after the box grew");
  // Scale.
  ASSERT_TRUE(Select("\\-7\\#-Scale:"));
  Press(VK_RIGHT);
  Frame();
  EXPECT_NEAR(PlacementScale(0), 1.01f, 1e-5f);
  // Collidable and Move reach the slot's physics flags.
  ASSERT_TRUE(Select("#-Collidable:"));
  Press(VK_LEFT);
  ASSERT_TRUE(Select("#-Move:"));
  Press(VK_RIGHT);
  EXPECT_EQ(Line("#-Move:"), "#-Move:#r165##+ #cfff#< Yes");
  EXPECT_FALSE(MiniPlayfieldAt(0)->capture.collidable);
  EXPECT_TRUE(MiniPlayfieldAt(0)->capture.physicsMove);
  // Draw 3D Boxes and Objects position are the renderer's page values.
  ASSERT_TRUE(Select("#-Draw 3D Boxes:"));
  Repeat(VK_RIGHT, 2);
  EXPECT_EQ(MiniPlayfieldDrawBoxes, 2);
  EXPECT_EQ(Line("#-Draw 3D Boxes:"), "#-Draw 3D Boxes:#r165##+ #cfff#< Never");
  ASSERT_TRUE(Select("#-Objects position:"));
  Press(VK_RIGHT);
  EXPECT_EQ(MiniPlayfieldShowOrigin, 1);
}

TEST_F(MiniPlayfieldPages, ChangingOnlyTimeStartsAMoveToTheSameTarget) {
  MakeSlot(0, {200, 450, 0}, {300, 550, 100}, {250, 500, 50});
  Open(hud::miniPlayfieldPage);
  Frame();
  MiniPlayfield* m = FindOrCreateMiniPlayfield(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->startTime, 0) << "loading moves nothing";
  ASSERT_TRUE(Select("#-Time:"));
  EXPECT_EQ(Line("#-Time:"), "#-Time:#r165##+ #cfff#0.000 sec.");
  Repeat(VK_RIGHT, 5);
  Frame();
  int ep, er, es;
  float t = 0;
  GetMiniPlayfieldEasing(0, &ep, &er, &es, &t);
  EXPECT_NEAR(t, 0.05f, 1e-5f);
  EXPECT_NE(m->startTime, 0) << "a move over the new time runs";
  EXPECT_NEAR(m->endTime - m->startTime, 50, 1e-2);
  ExpectAt({m->end.position[0], m->end.position[1], m->end.position[2]}, {250, 500, 50}, 1e-3f, "same target");
  // Nothing changed: no further move starts.
  Wait(1200);
  EXPECT_EQ(m->startTime, 0);
}

TEST_F(MiniPlayfieldPages, ChangingIdxLoadsTheOtherSlotAndLeavesTheFirstAsApplied) {
  MakeSlot(0, {200, 450, 0}, {300, 550, 100}, {250, 500, 50});
  MakeSlot(5, {10, 20, 0}, {30, 40, 10}, {20, 30, 5});
  MiniPlayfieldAt(5)->capture.physicsMove = true;
  MiniPlayfieldAt(5)->inertia = 40;
  Open(hud::miniPlayfieldPage);
  Frame();
  ASSERT_TRUE(Select("#-Position:"));
  Column(1, VK_RIGHT, 2, true);
  Frame();
  ExpectAt(Placement(0), {250, 510, 50}, 1e-3f, "slot 0 edited");
  ASSERT_TRUE(Select("#-Idx:"));
  Repeat(VK_RIGHT, 5);
  EXPECT_EQ(MiniPlayfieldDevIndex, 5);
  EXPECT_EQ(Line("#-Idx:"), "#-Idx:#r165##+ #cfff#< 5 >");
  // Loaded in the frame the index changed.
  const menus::MiniPlayfieldEdit& e = Edit();
  ExpectAt({e.min[0], e.min[1], e.min[2]}, {10, 20, 0}, 1e-3f, "slot 5's box");
  ExpectAt({e.position[0], e.position[1], e.position[2]}, {20, 30, 5}, 1e-3f, "slot 5's placement");
  EXPECT_EQ(e.move, 1);
  EXPECT_EQ(e.inertia, 40);
  Wait(100);
  ExpectAt(Placement(0), {250, 510, 50}, 1e-3f, "slot 0 keeps what was applied");
  ExpectAt(Placement(5), {20, 30, 5}, 1e-3f, "slot 5 untouched by slot 0's values");
}

// The menu consults the hooks while it moves the cursor, so the slot hook
// runs twice in a frame with a navigation key. That second run continues the
// page: it must not replace the edited target with the slot's placement,
// which lags the target while the box moves.
TEST_F(MiniPlayfieldPages, ANavigationKeyDuringAMoveKeepsTheEditedTarget) {
  MakeSlot(0, {200, 450, 0}, {300, 550, 100}, {250, 500, 50});
  Open(hud::miniPlayfieldPage);
  Frame();
  ASSERT_TRUE(Select("#-Position:"));
  Column(0, VK_RIGHT, 8, true);  // x 290, at once (no move time)
  Frame();
  ExpectAt(Placement(0), {290, 500, 50}, 1e-3f, "on the edited target");
  // The script moves the box away; it is half way after 500 ms.
  MoveMiniPlayfield(0, 190, 500, 50, 0, 0, 0, 1, 1);
  Wait(500);
  const P3 mid = Placement(0);
  EXPECT_GT(mid.x, 200);
  EXPECT_LT(mid.x, 280);
  ASSERT_TRUE(Select("\\-7\\#-Scale:"));
  Press(VK_UP);  // Up consults every line above, the slot hook among them
  EXPECT_EQ(Edit().position[0], 290) << "the page still holds its target";
  // The next edit sends the box to the page's target, not to where it was.
  ASSERT_TRUE(Select("\\-7\\#-Scale:"));
  Press(VK_RIGHT);
  ExpectAt(Placement(0), {290, 500, 50}, 1e-3f, "back on the page's target");
  EXPECT_NEAR(PlacementScale(0), 1.01f, 1e-5f);
}

TEST_F(MiniPlayfieldPages, HiddenForTwoFramesThePageLoadsTheSlotAgain) {
  MakeSlot(0, {200, 450, 0}, {300, 550, 100}, {250, 500, 50});
  Open(hud::miniPlayfieldPage);
  Frame();
  // The script moves the slot while the page is away.
  hud::menuOpen = false;
  hud::currentPage = nullptr;
  ++SwapBufferCount;
  ++SwapBufferCount;
  ++SwapBufferCount;
  MoveMiniPlayfield(0, 100, 200, 30, 0, 0, 0, 2, 0);
  Open(hud::miniPlayfieldPage);
  Frame();
  const menus::MiniPlayfieldEdit& e = Edit();
  ExpectAt({e.position[0], e.position[1], e.position[2]}, {100, 200, 30}, 1e-3f, "loaded");
  EXPECT_EQ(e.scale, 2);
  Frame();
  ExpectAt(Placement(0), {100, 200, 30}, 1e-3f, "and nothing moved back");
}

// ---- the preview ------------------------------------------------------------------------

TEST_F(MiniPlayfieldPages, PlayWithoutAStartPreviewsTheMoveFromTheRestPlacement) {
  MakeSlot(0, {200, 450, 0}, {300, 550, 100}, {250, 500, 50});
  Open(hud::miniPlayfieldPage);
  Frame();
  ASSERT_TRUE(Select("#-Position:"));
  Column(0, VK_RIGHT, 4, true);  // target x 270
  ASSERT_TRUE(Select("\\-7\\#-Scale:"));
  Repeat(VK_RIGHT, 5, true);  // target scale 1.5
  Frame();
  ExpectAt(Placement(0), {270, 500, 50}, 1e-3f, "on the target");
  EXPECT_NEAR(PlacementScale(0), 1.5f, 1e-5f);
  TimeOneSecond();
  ASSERT_TRUE(Select("Play"));
  Press(VK_RETURN);
  EXPECT_TRUE(menus::miniPlayfieldPreviewPlaying);
  EXPECT_EQ(Selected(), "Stop#m350#") << "the cursor moved down onto Stop";
  EXPECT_FALSE(Shows("Play#m350#"));
  // The preview started at the frame after Enter (16 ms ago).
  const double t0 = tracking::GetTimeMs() - 16;
  auto waitUntil = [&](double ms) {
    while (tracking::GetTimeMs() - t0 < ms) {
      clock_.AdvanceMilliseconds(10);
      Frame();
    }
  };
  waitUntil(150);
  EXPECT_NEAR(Placement(0).x, 270, 1e-3f) << "standing on the target";
  waitUntil(700);
  EXPECT_NEAR(Placement(0).x, 260, 1.0f) << "half way to the rest placement";
  waitUntil(1300);
  EXPECT_NEAR(Placement(0).x, 250, 1e-3f) << "resting on the pivot";
  EXPECT_NEAR(PlacementScale(0), 1, 1e-5f) << "at its own size";
  waitUntil(1900);
  EXPECT_NEAR(Placement(0).x, 260, 1.0f) << "half way back";
  waitUntil(2500);
  EXPECT_NEAR(Placement(0).x, 270, 1e-3f);
  EXPECT_NEAR(PlacementScale(0), 1.5f, 1e-5f);
  EXPECT_TRUE(menus::miniPlayfieldPreviewPlaying);
  waitUntil(2650);
  EXPECT_FALSE(menus::miniPlayfieldPreviewPlaying);
  EXPECT_EQ(Selected(), "Play#m350#") << "the cursor moved up";
  EXPECT_TRUE(Shows("Set start position")) << "no start was set";
  ExpectAt(Placement(0), {270, 500, 50}, 1e-3f, "left on the target");
}

TEST_F(MiniPlayfieldPages, SetStartThenPlayPreviewsFromTheStartAndStopPutsTheBoxOnTheTarget) {
  MakeSlot(0, {200, 450, 0}, {300, 550, 100}, {250, 500, 50});
  Open(hud::miniPlayfieldPage);
  Frame();
  ASSERT_TRUE(Select("#-Position:"));
  Column(2, VK_RIGHT, 6, true);  // start height 80
  ASSERT_TRUE(Select("Set start position"));
  Press(VK_RETURN);
  EXPECT_FALSE(Shows("Set start position"));
  EXPECT_TRUE(Shows("Replace start position"));
  EXPECT_EQ(Selected(), "Replace start position#m350#");
  ASSERT_EQ(menus::miniPlayfieldPreviewRecords.size(), 10u);
  EXPECT_EQ(menus::miniPlayfieldPreviewRecords[0].slot, 0);
  EXPECT_EQ(menus::miniPlayfieldPreviewRecords[0].start.position[2], 80);
  ASSERT_TRUE(Select("#-Position:"));
  Column(2, VK_LEFT, 6, true);  // target height 50
  TimeOneSecond();
  ASSERT_TRUE(Select("Play"));
  Press(VK_RETURN);
  Wait(1300);
  EXPECT_NEAR(Placement(0).z, 80, 1e-3f) << "at the start pose set";
  ASSERT_EQ(Selected(), "Stop#m350#");
  Wait(300);
  Press(VK_RETURN);
  EXPECT_FALSE(menus::miniPlayfieldPreviewPlaying);
  EXPECT_EQ(Selected(), "Play#m350#");
  ExpectAt(Placement(0), {250, 500, 50}, 1e-3f, "stopped on the target at once");
  Wait(2000);
  ExpectAt(Placement(0), {250, 500, 50}, 1e-3f, "and stays there");
}

// The preview ends by moving the cursor up onto Play; an Enter in that very
// frame starts the next preview (it is not taken for the one still running).
TEST_F(MiniPlayfieldPages, PlayPressedAsThePreviewEndsStartsItAgain) {
  MakeSlot(0, {200, 450, 0}, {300, 550, 100}, {250, 500, 50});
  Open(hud::miniPlayfieldPage);
  Frame();
  TimeOneSecond();
  ASSERT_TRUE(Select("Play"));
  Press(VK_RETURN);
  ASSERT_TRUE(menus::miniPlayfieldPreviewPlaying);
  // Enter goes down in the frame whose preview pass ends the preview.
  bool ended = false;
  beforeFrame_ = [&ended] {
    MiniPlayfieldPreview();
    if (!ended && !menus::miniPlayfieldPreviewPlaying) {
      ended = true;
      win::SetKeyDown(VK_RETURN, true);
    }
    MiniPlayfieldAnimator();
    RebuildActiveMiniPlayfields();
  };
  Wait(2700);
  ASSERT_TRUE(ended);
  win::SetKeyDown(VK_RETURN, false);
  EXPECT_TRUE(menus::miniPlayfieldPreviewPlaying) << "Play again";
  EXPECT_EQ(Selected(), "Stop#m350#");
  // It runs through its phases and ends like the first.
  ended = true;
  Wait(2700);
  EXPECT_FALSE(menus::miniPlayfieldPreviewPlaying) << "the second preview ended";
  EXPECT_EQ(Selected(), "Play#m350#");
}

// ---- the Easing page ----------------------------------------------------------------------

TEST_F(MiniPlayfieldPages, TheEasingPageSetsTheSlotsCurvesOrderAndInertia) {
  MakeSlot(0, {200, 450, 0}, {300, 550, 100}, {250, 500, 50});
  Open(hud::miniPlayfieldPage);
  Frame();
  EXPECT_EQ(At(10), "\\-7\\Easing:#+ #cfff##-#-Linear / Linear / Linear / XYZ");
  Select(10);
  Press(VK_RETURN);
  ASSERT_EQ(hud::currentPage, hud::miniPlayfieldEasingPage);
  ASSERT_TRUE(Select("#-Position:"));
  Press(VK_RIGHT);
  EXPECT_EQ(Line("#-Position:"), "#-Position:#r165##+ #cfff#< InQuad >");
  ASSERT_TRUE(Select("#-Scale:"));
  Repeat(VK_RIGHT, 30);
  Press(VK_RIGHT);  // the last curve stays
  EXPECT_EQ(Line("#-Scale:"), "#-Scale:#r165##+ #cfff#< InOutBounce");
  ASSERT_TRUE(Select("#-Rotation order:"));
  Repeat(VK_RIGHT, 5);
  EXPECT_EQ(Line("#-Rotation order:"), "#-Rotation order:#r165##+ #cfff#< ZYX");
  ASSERT_TRUE(Select("#-Inertia:"));
  Repeat(VK_LEFT, 3);
  Frame();
  int ep, er, es;
  float t;
  GetMiniPlayfieldEasing(0, &ep, &er, &es, &t);
  EXPECT_EQ(ep, 1);
  EXPECT_EQ(er, 0);
  EXPECT_EQ(es, 30);
  EXPECT_EQ(MiniPlayfieldAt(0)->rotationOrder, 5);
  EXPECT_FLOAT_EQ(MiniPlayfieldAt(0)->inertia, 97);
  // Back on the main page the caption names them.
  ASSERT_TRUE(Select("\\-7\\back"));
  Press(VK_RETURN);
  ASSERT_EQ(hud::currentPage, hud::miniPlayfieldPage);
  EXPECT_EQ(At(10), "\\-7\\Easing:#+ #cfff##-#-InQuad / Linear / InOutBounce / ZYX");
  // Values outside the tables read Unknown and the order is not written.
  Edit().easingRotation = 31;
  Edit().rotationOrder = 6;
  Frame();
  EXPECT_EQ(At(10), "\\-7\\Easing:#+ #cfff##-#-InQuad / Unknown / InOutBounce / Unknown");
  EXPECT_EQ(MiniPlayfieldAt(0)->rotationOrder, 5);
}

// ---- the Mini-Gravity page ------------------------------------------------------------------

TEST_F(MiniPlayfieldPages, TheMiniGravityPageTiltsTheGravityInsideTheBox) {
  MakeSlot(0, {0, 0, 0}, {500, 1000, 100}, {250, 500, 0});
  Open(hud::miniPlayfieldPage);
  Frame();
  ASSERT_TRUE(Select("Mini-Gravity"));
  Press(VK_RETURN);
  ASSERT_EQ(hud::currentPage, hud::miniGravityPage);
  const float inside[3] = {0, 10, 0};
  float g[3] = {0, -4000, 0};
  RebuildActiveMiniPlayfields();
  ASSERT_EQ(ActiveMiniPlayfieldHolding(inside), MiniPlayfieldAt(0));
  TransformGravityByMiniPlayfield(g, inside);
  EXPECT_EQ(g[1], -4000) << "no override yet";
  ASSERT_TRUE(Select("#-g-Enabled:"));
  Press(VK_RIGHT);
  EXPECT_EQ(Line("#-g-Enabled:"), "#-g-Enabled:#r165##+ #cfff#< on");
  ASSERT_TRUE(Select("#-g-Angle:"));
  win::SetKeyDown(VK_LSHIFT, true);
  Press(VK_RIGHT);  // 10 degrees
  win::SetKeyDown(VK_LSHIFT, false);
  ASSERT_TRUE(Select("#-g-Scale:"));
  Repeat(VK_LEFT, 5, true);  // 0.5
  Frame();
  const MiniPlayfieldState* s = MiniPlayfieldAt(0);
  EXPECT_TRUE(s->gravityOverride);
  EXPECT_NEAR(s->gravityAngle, 10, 1e-5f);
  EXPECT_NEAR(s->gravityScale, 0.5f, 1e-5f);
  float h[3] = {0, -4000, 0};
  RebuildActiveMiniPlayfields();
  TransformGravityByMiniPlayfield(h, inside);
  const float a = 10 * 3.14159265f / 180;
  EXPECT_NEAR(h[1], -2000 * std::cos(a), 0.1f);
  EXPECT_NEAR(h[2], 2000 * std::sin(a), 0.1f);
}

// ---- copies to the clipboard ----------------------------------------------------------------

TEST_F(MiniPlayfieldPages, CtrlCCopiesTheTextOfTheSelectedRow) {
  MakeSlot(3, {200, 450, 0}, {300, 550, 100}, {250, 500, 50});
  MiniPlayfieldDevIndex = 3;
  Open(hud::miniPlayfieldPage);
  Frame();
  struct Case {
    int row;
    std::string text, message;
  };
  const Case cases[] = {
      {6, script::MiniPlayfieldPageCreateScript(3, 200, 300, 450, 550, 0, 100, 250, 500, 50),
       "#c0f0#CLIPBOARD: CreateMiniPlayfield.#m0#"},
      {8, script::MiniPlayfieldPageCreateScript(3, 200, 300, 450, 550, 0, 100, 250, 500, 50),
       "#c0f0#CLIPBOARD: CreateMiniPlayfield.#m0#"},
      {10, script::MiniPlayfieldPageEasingScript(3, 0, 0, 0, 0, 100), "#c0f0#CLIPBOARD: Easing.#m0#"},
      {12, script::MiniPlayfieldPageMoveScript(3, 250, 500, 50, 0, 0, 0, 1, 0), "#c0f0#CLIPBOARD: MoveTo.#m0#"},
      {15, script::MiniPlayfieldPageMoveScript(3, 250, 500, 50, 0, 0, 0, 1, 0), "#c0f0#CLIPBOARD: MoveTo.#m0#"},
  };
  for (const Case& c : cases) {
    EmptyTheClipboard();
    hud::ClearMessages();
    Select(c.row);
    PressWith(VK_CONTROL, 'C');
    EXPECT_EQ(Clipboard(), c.text) << "row " << c.row;
    EXPECT_EQ(LastMessage(), c.message) << "row " << c.row;
  }
  EXPECT_NE(Clipboard().find("Call MiniPlayField_3.MoveTo("), std::string::npos) << Clipboard();
  // Calc Center has no copy: nothing copied, nothing announced.
  EmptyTheClipboard();
  hud::ClearMessages();
  ASSERT_TRUE(Select("Calc Center"));
  PressWith(VK_CONTROL, 'C');
  EXPECT_EQ(Clipboard(), "");
  EXPECT_EQ(LastMessage(), "");
}

TEST_F(MiniPlayfieldPages, ANamedSlotIsCopiedByItsScriptAndABadNameNeverReachesTheText) {
  MakeSlot(0, {200, 450, 0}, {300, 550, 100}, {250, 500, 50});
  SetMiniPlayfieldName(0, "Lift\" : CreateObject(\"x\") '");
  Open(hud::miniPlayfieldPage);
  Frame();
  Select(7);
  PressWith(VK_CONTROL, 'C');
  const std::string create = Clipboard();
  EXPECT_EQ(create, script::CopyMiniPlayfieldCreateScript(0));
  EXPECT_EQ(create.find("CreateObject"), std::string::npos) << create;
  Select(13);
  PressWith(VK_CONTROL, 'C');
  const std::string move = Clipboard();
  EXPECT_EQ(move, script::CopyMiniPlayfieldMoveScript(0));
  EXPECT_EQ(move.find("CreateObject"), std::string::npos) << move;
  EXPECT_EQ(LastMessage(), "#c0f0#CLIPBOARD: MoveTo.#m0#");
}

TEST_F(MiniPlayfieldPages, TheEasingAndGravityPagesCopyOnAnyRow) {
  MakeSlot(0, {0, 0, 0}, {500, 1000, 100}, {250, 500, 0});
  Open(hud::miniPlayfieldPage);
  Frame();
  Open(hud::miniPlayfieldEasingPage);
  Frame();
  ASSERT_TRUE(Select("#-Inertia:"));
  Press(VK_LEFT);
  PressWith(VK_CONTROL, 'C');
  EXPECT_EQ(Clipboard(), script::MiniPlayfieldPageEasingScript(0, 0, 0, 0, 0, 99));
  EXPECT_EQ(LastMessage(), "#c0f0#CLIPBOARD: Easing.#m0#");
  Open(hud::miniGravityPage);
  Frame();
  ASSERT_TRUE(Select("#-g-Rotation:"));
  Press(VK_RIGHT);
  PressWith(VK_CONTROL, 'C');
  EXPECT_EQ(Clipboard(), script::MiniPlayfieldPageGravityScript(0, 9, 1, 1));
  EXPECT_EQ(LastMessage(), "#c0f0#CLIPBOARD: Set Mini-Playfield Gravity.#m0#");
}

// ---- the Magnetic Fields page -------------------------------------------------------------

class MagneticFieldsPage : public MiniPlayfieldPages {};

TEST_F(MagneticFieldsPage, TheSelectedFieldIsLoadedAndItsRowsChangeItsPull) {
  MagneticField* f = GetMagneticField(0);
  ASSERT_NE(f, nullptr);
  f->put_X(300);
  f->put_Y(400);
  f->put_Z(12);
  f->put_Range(80);
  f->put_Strength(1.4f);
  f->data.active = true;
  Open(hud::magneticFieldsPage);
  Frame();
  EXPECT_EQ(Line("#-X:"), "#-X:#r165##+ #cfff#300.000");
  EXPECT_EQ(Line("#-Y:"), "#-Y:#r165##+ #cfff#400.000");
  EXPECT_EQ(Line("#-Z:"), "#-Z:#r165##+ #cfff#12.000");
  EXPECT_EQ(Line("#-R:"), "#-R:#r165##+ #cfff#80.000");
  EXPECT_EQ(Line("#-Strength:"), "#-Strength:#r165##+ #cfff#1.400");
  // A ball 70 units along the table from the centre feels the pull.
  const float ball[3] = {50, 12, -30};
  float force[3] = {};
  EXPECT_TRUE(physics::MagneticForce(f->data, nullptr, ball, 4000, force));
  // Shrinking the range leaves it out of reach.
  ASSERT_TRUE(Select("#-R:"));
  Repeat(VK_LEFT, 3, true);  // 65
  EXPECT_NEAR(f->data.range, 65, 1e-4f);
  EXPECT_FALSE(physics::MagneticForce(f->data, nullptr, ball, 4000, force));
  // X moves the centre (physics x = X - W/2).
  ASSERT_TRUE(Select("#-X:"));
  Press(VK_RIGHT);
  EXPECT_NEAR(f->data.centre[0], 50.2f, 1e-4f);
  ASSERT_TRUE(Select("#-MaxForce:"));
  Press(VK_RIGHT);
  EXPECT_NEAR(f->data.maxForce, 0.2f, 1e-6f);
  // Strength down to zero: the field no longer counts as active, and a page
  // shown again loads it with strength 0.
  ASSERT_TRUE(Select("#-Strength:"));
  Repeat(VK_LEFT, 6);
  EXPECT_NEAR(f->data.strength, 0.2f, 1e-4f);
  EXPECT_TRUE(f->data.active);
  Press(VK_LEFT);
  EXPECT_NEAR(f->data.strength, 0, 1e-4f);
  EXPECT_FALSE(f->data.active);
}

TEST_F(MagneticFieldsPage, AnIndexAboveFifteenIsClampedAndMissingFieldsAreMade) {
  ASSERT_EQ(physics::MagneticFieldCount(), 0);
  Open(hud::magneticFieldsPage);
  Frame();
  EXPECT_EQ(physics::MagneticFieldCount(), 1) << "field 0 made to show it";
  menus::magneticFieldDevIndex = 20;
  Frame();
  EXPECT_EQ(menus::magneticFieldDevIndex, 15);
  EXPECT_EQ(Line("#-Idx:"), "#-Idx:#r165##+ #cfff#< 15 >");
  EXPECT_EQ(physics::MagneticFieldCount(), 16);
  // Right stops at 15 too.
  ASSERT_TRUE(Select("#-Idx:"));
  Press(VK_RIGHT);
  EXPECT_EQ(Line("#-Idx:"), "#-Idx:#r165##+ #cfff#< 15 >");
  EXPECT_EQ(physics::MagneticFieldCount(), 16);
  // Another number loads that field; editing reaches it and not field 15.
  GetMagneticField(3)->put_Range(33);
  GetMagneticField(3)->data.strength = 2;
  GetMagneticField(3)->data.active = true;
  menus::magneticFieldDevIndex = 3;
  Frame();
  EXPECT_EQ(Line("#-R:"), "#-R:#r165##+ #cfff#33.000");
  ASSERT_TRUE(Select("#-R:"));
  Press(VK_RIGHT);
  EXPECT_NEAR(GetMagneticField(3)->data.range, 33.2f, 1e-4f);
  EXPECT_EQ(GetMagneticField(15)->data.range, 0);
}

TEST_F(MagneticFieldsPage, AssignBindsTheNearestBallAndClearUnbindsIt) {
  Open(hud::magneticFieldsPage);
  Frame();
  ASSERT_TRUE(Select("Assign Ball (pendulum)"));
  Press(VK_RETURN);
  EXPECT_EQ(GetMagneticField(0)->data.ballBody, nullptr) << "no ball on the table";
  EXPECT_TRUE(Shows("Assign Ball (pendulum)"));
  EXPECT_FALSE(Shows("Clear Ball (magnet)"));

  physics_test::World w;
  w.Floor();
  NewtonBody* far = w.Ball({200, 13.5f, 400});
  NewtonBody* near = w.Ball({20, 13.5f, -10});
  RefreshBallStates();
  Press(VK_RETURN);
  EXPECT_EQ(GetMagneticField(0)->data.ballBody, near);
  EXPECT_NE(GetMagneticField(0)->data.ballBody, far);
  EXPECT_FALSE(Shows("Assign Ball (pendulum)"));
  ASSERT_TRUE(Select("Clear Ball (magnet)"));
  Press(VK_RETURN);
  EXPECT_EQ(GetMagneticField(0)->data.ballBody, nullptr);
  EXPECT_TRUE(Shows("Assign Ball (pendulum)"));
  DeleteScriptObjects();
}

TEST_F(MagneticFieldsPage, CtrlCCopiesTheFieldAndReplacesTheMessages) {
  Open(hud::magneticFieldsPage);
  Frame();
  ASSERT_TRUE(Select("#-Strength:"));
  Repeat(VK_RIGHT, 5);
  ASSERT_TRUE(Select("#-R:"));
  Repeat(VK_RIGHT, 2);
  hud::PushMessage(10, 10, 1.0f, false, 3000, "an older message");
  EmptyTheClipboard();
  PressWith(VK_CONTROL, 'C');
  EXPECT_EQ(Clipboard(), script::MagneticFieldPageScript(0, kW / 2, kL / 2, 0, 0.4, 1.0));
  const auto messages = hud::QueuedMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "#c0f0#CLIPBOARD: CreateMagneticField.#m0#");
}

}  // namespace
}  // namespace menutest
