// The script text that recreates mini-playfields: golden texts of slots made
// by table scripts through the real script engine (by numbers, by a Surface's
// name, with every optional line), the Surface-form creation text and its
// optional arguments, the move text, the page texts, and round trips: the
// text run as the table script makes the same slots and exports the same text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "entry/dllmain.h"
#include "elements/host_object_registry.h"
#include "files/fpt_file_reader/table_info.h"
#include "physics/mini_playfields.h"
#include "script/objects/mini_playfield_object.h"
#include "script/objects/mini_playfield_script.h"
#include "script/objects/script_classes.h"
#include "script/objects/script_export.h"
#include "script/objects/script_objects.h"
#include "script_host.h"
#include "win/com.h"
#include "windows.h"

namespace {

// Runs short VBScript programs in a real script host and compares the text built from the
// resulting slots, character by character, with the text expected. The fixture's Run gives the
// host three Surfaces and starts a script; the slots it fills are global state, which the script::
// text functions then read. Because slots, script objects and host items outlive a single run,
// Forget has to come between two runs in one test. Several tests feed the produced text back into
// Run and compare the slots or the text again. The page texts need none of this, as they are built
// from plain arguments.
constexpr float kW = 500, kL = 1000;
// Corners relative to the table centre: x1, z1 (bottom), y1, x2, z2 (top), y2.
// In table coordinates the Ledge spans (150, 300, 0)-(230, 400, 30).
constexpr float kLedge[6] = {-100, 0, -200, -20, 30, -100};
// A Surface of no width: both corners on x = 200.
constexpr float kPost[6] = {-50, 0, -200, -50, 30, -100};
// The name of a Surface the script cannot hold as an item.
const std::string kOddSurface = "side \"b\"";

// Follows the Dim on the same line: the apostrophe starts a VBScript comment, so the nine labels
// over the nine arguments of the Set line below do not affect a run of the text.
constexpr const char* kColumns =
    "      '                             Xmin     Xmax     Ymin     Ymax     Zmin     Zmax     CenX     CenY     CenZ\n";

// Each test starts with the DLL attached, a 500 by 1000 table and blank slots. Lines the host
// reports collect in debug_, so a test can demand that a script ran without a message, or with
// exactly the one it printed itself.
class MiniPlayfieldText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { com::RegisterServer(CLSID_VBScript, VBSCRIPT_PATH); }
  void SetUp() override {
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr));
    // The table size places the Surfaces: their corners are relative to the centre (250, 500), so
    // Ledge's x1 of -100 becomes 150 and its y1 of -200 becomes 300. Another size would change the
    // numbers in the golden texts.
    TableInfo::Width = int32_t(kW);
    TableInfo::Length = int32_t(kL);
    ClearSlots();
    // Set once per test and still in force after Forget, which the second runs rely on when they
    // check debug_.
    host_.debug_out = [this](const std::string& l) { debug_.push_back(l); };
  }
  // Forget comes before the detach, so the engine and the script objects are taken down while the
  // DLL is still attached.
  void TearDown() override {
    Forget();
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr));
  }
  // Overwrites every slot with a default state and sets the shared frame time back to zero, so no
  // placement, name or easing from an earlier script shows up in the next text.
  static void ClearSlots() {
    for (int i = 0; i < kMiniPlayfieldSlots; ++i) *MiniPlayfieldAt(i) = MiniPlayfieldState{};
    MiniPlayfieldFrameTime = 0;
  }
  // The engine, the script objects, the host's items and the slots all gone.
  void Forget() {
    // The engine closes first, while the objects its script variables refer to still exist;
    // deleting those objects comes after.
    host_.Close();
    DeleteScriptObjects();
    ForgetRootObject();
    ClearHostObjects();
    ResetMiniPlayfields();
    ClearSlots();
    // Cleared last, so that a line logged during the teardown is not counted against the next
    // script.
    debug_.clear();
  }
  // Starts the script in a host holding Ledge, Post and the oddly named Surface, and returns
  // whether the start succeeded. It does not clear anything itself: slots already taken stay
  // taken, so a second call in one test needs Forget first.
  bool Run(const std::string& script) {
    host::ScriptSetup setup;
    setup.script = script;
    setup.table_name = "MyTable";
    setup.table_mem = host::NewElement();
    auto surface = [&](const std::string& name, const float* corners) {
      const hostmem::Handle h = host::NewElement();
      // The six corner floats, 24 bytes, go into the element's memory at 220 in the order x1, z1,
      // y1, x2, z2, y2.
      hostmem::Write(h, 220, corners, 6 * sizeof(float));
      setup.elements.push_back({name, host::HostType(2), h, 0, 0});
    };
    surface("Ledge", kLedge);
    surface("Post", kPost);
    // Same corners as Ledge, so its slot gets the same box and only the handling of the name
    // differs.
    surface(kOddSurface, kLedge);
    return host_.Start(setup);
  }
  std::string Debug() const { return testing::PrintToString(debug_); }

  host::ScriptHost host_;
  std::vector<std::string> debug_;
};

// One script and the exact export expected after it; what labels the case in a failure.
struct SlotCase {
  const char* what;
  std::string script;
  std::string text;
};

// The exported names come from the Surface or the slot number, not from the script's variables a,
// b and c. Ledge gives mp_ledge with Zmax 130, its top of 30 plus the default 100, and a pivot at
// the middle of its top, (190, 350, 30). In the second case the flat slot 0 is skipped but keeps
// its number, so c is MiniPlayField_2. Its neighbour's Time of 2, set after MoveTo, appears as
// MoveTo's last argument.
TEST_F(MiniPlayfieldText, ActiveSlotsGoldenTexts) {
  const std::vector<SlotCase> cases = {
      {"by numbers, all defaults: three lines",
       "Dim a\nSet a = xJIX.CreateMiniPlayfield(10, 90, 20, 80, 0, 40, 50, 50, 0)\n",
       std::string("Dim MiniPlayField_0") + kColumns +
           "Set MiniPlayField_0      = xJIX.CreateMiniPlayfield(     10,      90,      20,      80,       0,      40,"
           "      50,      50,       0)\n"
           "MiniPlayField_0.MoveTo      50,      50,       0,       0,       0,       0,       1,       0\n"},
      {"a flat box stays inactive and is left out; a Surface names its slot; every optional line",
       "Dim a, b, c\n"
       "Set a = xJIX.CreateMiniPlayfield(0)\n"
       "Set b = xJIX.CreateMiniPlayfield(\"Ledge\")\n"
       "b.MoveTo 200, 350, 12.5, 10, -20, 30, 1.5, 0\n"
       "b.Time = 2\n"
       "b.EasingPosition = 1\n"
       "b.EasingRotation = 30\n"
       "b.EasingScale = 14\n"
       "b.RotationOrder = 4\n"
       "b.Inertia = 62.5\n"
       "b.SetGravity 12, 45, 0.5\n"
       "Set c = xJIX.CreateMiniPlayfield(0, 100, 0, 100, 0, 10, 50, 50, 0)\n"
       "c.EasingScale = 2\n",
       std::string("Dim mp_ledge") + kColumns +
           "Set mp_ledge      = xJIX.CreateMiniPlayfield(    150,     230,     300,     400,       0,     130,"
           "     190,     350,      30)\n"
           "mp_ledge.MoveTo     200,     350,    12.5,      10,     -20,      30,     1.5,       2\n"
           "mp_ledge.EasingPosition = xJIX.easeInQuad\n"
           "mp_ledge.EasingRotation = xJIX.easeInOutBounce\n"
           "mp_ledge.EasingScale    = xJIX.easeOutSine\n"
           "mp_ledge.RotationOrder  = xJIX.orderZXY\n"
           "mp_ledge.Inertia        = 62.5\n"
           "mp_ledge.SetGravity      12,      45,     0.5\n"
           "\n"
           "Dim MiniPlayField_2" +
           kColumns +
           "Set MiniPlayField_2      = xJIX.CreateMiniPlayfield(      0,     100,       0,     100,       0,      10,"
           "      50,      50,       0)\n"
           "MiniPlayField_2.MoveTo      50,      50,       0,       0,       0,       0,       1,       0\n"
           "MiniPlayField_2.EasingScale    = xJIX.easeOutQuad\n"},
      {"a name that cannot be a variable: the slot goes by its number",
       "Dim a\nSet a = xJIX.CreateMiniPlayfield(\"side \"\"b\"\"\")\n",
       std::string("Dim MiniPlayField_0") + kColumns +
           "Set MiniPlayField_0      = xJIX.CreateMiniPlayfield(    150,     230,     300,     400,       0,     130,"
           "     190,     350,      30)\n"
           "MiniPlayField_0.MoveTo     190,     350,      30,       0,       0,       0,       1,       0\n"},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the slots of the previous case would remain, and a new one would no longer be
    // slot 0.
    Forget();
    ASSERT_TRUE(Run(c.script)) << Debug();
    ASSERT_TRUE(debug_.empty()) << Debug();
    EXPECT_EQ(script::CopyMiniPlayfieldScript(), c.text);
  }
}

TEST_F(MiniPlayfieldText, RotationOrderNames) {
  // Indexed by the order's number. Order 0 has no entry because it is the default and adds no
  // line.
  const char* const lines[6] = {nullptr, "XZY", "YXZ", "YZX", "ZXY", "ZYX"};
  ASSERT_TRUE(Run("Dim a\nSet a = xJIX.CreateMiniPlayfield(0, 100, 0, 100, 0, 10, 50, 50, 0)\n")) << Debug();
  const std::string plain = script::CopyMiniPlayfieldScript();
  for (int order = 0; order < 6; ++order) {
    SCOPED_TRACE(order);
    // Written straight into the slot, so one script run serves all six orders.
    MiniPlayfieldAt(0)->rotationOrder = order;
    const std::string expected =
        lines[order] ? plain + "MiniPlayField_0.RotationOrder  = xJIX.order" + lines[order] + "\n" : plain;
    EXPECT_EQ(script::CopyMiniPlayfieldScript(), expected);
  }
  // Three lines, Dim, Set and MoveTo, show that plain holds no optional line; otherwise appending
  // the order line at its end would not give the expected text.
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 3);
}

struct SurfaceCase {
  const char* args;  // after the Surface's name
  const char* text;  // the arguments the creation text writes after the name
};

// The creation text of a slot made from a Surface writes only the arguments
// that differ from their defaults, and running it makes the same box.
TEST_F(MiniPlayfieldText, SurfaceFormWritesTheArgumentsOffTheirDefaults) {
  // The second row spells out the defaults: 100, 0, 0, 0, 1. Arguments are positional, so one off
  // its default brings those before it along: 5 in second place also writes the 100. The last
  // three go together: 0.5 in fourth place still writes the final 1, while a lone 50 drops
  // everything after it.
  const SurfaceCase cases[] = {
      {"", ""},
      {", 100, 0, 0, 0, 1", ""},
      {", 50", ", 50"},
      {", 100, 5", ", 100, 5"},
      {", 100, 0, 1, -1, -1", ", 100, 0, 1, -1, -1"},
      {", 12.5, 0, 0, 0.5, 1", ", 12.5, 0, 0, 0.5, 1"},
      {", 100, 0, 0, 0, 0.25", ", 100, 0, 0, 0, 0.25"},
  };
  for (const SurfaceCase& c : cases) {
    SCOPED_TRACE(c.args);
    Forget();
    ASSERT_TRUE(Run(std::string("Dim a\nSet a = xJIX.CreateMiniPlayfield(\"Ledge\"") + c.args + ")\n")) << Debug();
    // Read before Forget wipes the slot; the box made by the text is compared with these copies.
    float lo[3], hi[3], pivot[3];
    GetMiniPlayfieldBoxInTable(0, lo, hi, pivot);
    const std::string text = script::CopyMiniPlayfieldCreateScript(0);
    // The Surface is passed as the bare item ledge. VBScript ignores case, so that finds the
    // host's Ledge.
    EXPECT_EQ(text, std::string("Dim mp_ledge\nSet mp_ledge = xJIX.CreateMiniPlayfield(ledge") + c.text + ")\n");
    Forget();
    ASSERT_TRUE(Run(text)) << Debug() << text;
    ASSERT_TRUE(debug_.empty()) << Debug() << text;
    float lo2[3], hi2[3], pivot2[3];
    GetMiniPlayfieldBoxInTable(0, lo2, hi2, pivot2);
    // A small tolerance, since the numbers have gone through decimal text and been computed again.
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(lo2[k], lo[k], 1e-3f) << k;
      EXPECT_NEAR(hi2[k], hi[k], 1e-3f) << k;
      EXPECT_NEAR(pivot2[k], pivot[k], 1e-3f) << k;
    }
  }
}

TEST_F(MiniPlayfieldText, CreationTextFallsBackToTheNumbers) {
  // The four creations take slots 0 to 3 in order. Update moves the first slot's Xmax from 230 to
  // 231, just enough for the box to stop matching Ledge while the slot keeps its name.
  ASSERT_TRUE(Run("Dim a, b, c, d\n"
                  "Set a = xJIX.CreateMiniPlayfield(\"Ledge\")\n"
                  "a.Update 150, 231, 300, 400, 0, 130, 190, 350, 30\n"
                  "Set b = xJIX.CreateMiniPlayfield(\"Post\")\n"
                  "Set c = xJIX.CreateMiniPlayfield(0, 100, 0, 100, 0, 10, 12.5, 0, 0)\n"
                  "Set d = xJIX.CreateMiniPlayfield(\"side \"\"b\"\"\")\n"))
      << Debug();
  ASSERT_TRUE(debug_.empty()) << Debug();
  // The box no longer spans its Surface.
  EXPECT_EQ(script::CopyMiniPlayfieldCreateScript(0),
            std::string("Dim mp_ledge") + kColumns +
                "Set mp_ledge      = xJIX.CreateMiniPlayfield(    150,     231,     300,     400,       0,     130,"
                "     190,     350,      30)");
  // A Surface of no width has no pivot fraction across it: the numbers, never nan or inf.
  EXPECT_EQ(script::CopyMiniPlayfieldCreateScript(1),
            std::string("Dim mp_post") + kColumns +
                "Set mp_post      = xJIX.CreateMiniPlayfield(    200,     200,     300,     400,       0,     130,"
                "     200,     350,      30)");
  // Unnamed.
  EXPECT_EQ(script::CopyMiniPlayfieldCreateScript(2),
            std::string("Dim MiniPlayField_2") + kColumns +
                "Set MiniPlayField_2      = xJIX.CreateMiniPlayfield(      0,     100,       0,     100,       0,"
                "      10,    12.5,       0,       0)");
  // A Surface whose name is no identifier is passed by its name, the slot by
  // its number.
  const std::string odd = script::CopyMiniPlayfieldCreateScript(3);
  // Inside a VBScript literal a quote is doubled, so side "b" is written with two quotes on each
  // side of the b. This form ends in a newline, which lets the next statement be appended
  // directly.
  EXPECT_EQ(odd, "Dim MiniPlayField_3\nSet MiniPlayField_3 = xJIX.CreateMiniPlayfield(\"side \"\"b\"\"\")\n");
  Forget();
  // IsObject shows that the variable the text declares really received the slot.
  ASSERT_TRUE(Run(odd + "If IsObject(MiniPlayField_3) Then FuturePinball.AddDebugText \"made\"\n")) << Debug() << odd;
  EXPECT_EQ(debug_, std::vector<std::string>{"made"});
  // After Forget the text fills slot 0, although its variable is still called MiniPlayField_3: the
  // number in the name does not choose the slot. The name must come back with its quotes single
  // again.
  EXPECT_EQ(MiniPlayfieldAt(0)->name, kOddSurface);
  EXPECT_EQ(MiniPlayfieldAt(0)->capture.active, 1);
}

TEST_F(MiniPlayfieldText, MoveTextOfANamedSlot) {
  ASSERT_TRUE(Run("Dim a\n"
                  "Set a = xJIX.CreateMiniPlayfield(\"Ledge\")\n"
                  "a.MoveTo 200, 0, 12.5, 10, -20, 30, 1.5, 0\n"))
      << Debug();
  // The eight MoveTo arguments are spread over four statements: the closing 1.5 and 0 become Scale
  // and Time, the other six Position and Rotation. Values of 0 are written too.
  EXPECT_EQ(script::CopyMiniPlayfieldMoveScript(0),
            "mp_ledge.Time = 0\n"
            "mp_ledge.Scale = 1.5\n"
            "Call mp_ledge.Position.Set(200, 0, 12.5)\n"
            "Call mp_ledge.Rotation.Set(10, -20, 30)\n");
}

// Calls the page functions with plain values, the slot number first, so neither the engine nor a
// filled slot is needed. Fractions and negative numbers are included to check the column padding.
TEST(MiniPlayfieldPageText, TextsOfTheEditedSlot) {
  EXPECT_EQ(script::MiniPlayfieldPageCreateScript(3, 0, 12.5, -3, 100, 0, 40, 6.25, 50, 0),
            std::string("Dim MiniPlayField_3  ") + kColumns +
                "Set MiniPlayField_3        = xJIX.CreateMiniPlayfield(      0,    12.5,      -3,     100,       0,"
                "      40,    6.25,      50,       0)");
  EXPECT_EQ(script::MiniPlayfieldPageMoveScript(3, 1, 2, 3, 4, 5, 6, 0.5, 2),
            "'                              DstX     DstY     DstZ     RotX     RotY     RotZ    Scale     Time\n"
            "Call MiniPlayField_3.MoveTo(      1,       2,       3,       4,       5,       6,     0.5,       2)");
  // Compares just the start of the header: for a two-digit slot the padding before DstX is one
  // space shorter than for slot 3.
  EXPECT_EQ(script::MiniPlayfieldPageMoveScript(12, 0, 0, 0, 0, 0, 0, 1, 0).substr(0, 40),
            "'                             DstX     D");
  // All five lines appear, even easeLinear for easing 0, unlike the slot export, which leaves out
  // settings at their defaults.
  EXPECT_EQ(script::MiniPlayfieldPageEasingScript(7, 0, 30, 14, 5, 100),
            "MiniPlayField_7.EasingPosition = xJIX.easeLinear\n"
            "MiniPlayField_7.EasingRotation = xJIX.easeInOutBounce\n"
            "MiniPlayField_7.EasingScale    = xJIX.easeOutSine\n"
            "MiniPlayField_7.RotationOrder  = xJIX.orderZYX\n"
            "MiniPlayField_7.Inertia        = 100\n");
  EXPECT_EQ(script::MiniPlayfieldPageGravityScript(47, 9, -12.5, 1),
            "Call MiniPlayField_47.SetGravity(       9,   -12.5,       1)\n");
}

// Export, forget everything, run the export as the table script, export
// again: the same text and the same slots.
TEST_F(MiniPlayfieldText, ExportRunAsTheTableScriptRecreatesTheSlots) {
  // The three easings get different numbers, 3, 4 and 5, so that a mix-up between position,
  // rotation and scale would show. The second box has a fractional edge, 100.5, to check that it
  // survives the text.
  ASSERT_TRUE(Run("Dim a, b\n"
                  "Set a = xJIX.CreateMiniPlayfield(10, 90, 20, 80, 0, 40, 50, 50, 0)\n"
                  "a.MoveTo 60, 70, 5, 10, 0, -30, 2, 0\n"
                  "a.Time = 1.5\n"
                  "a.EasingPosition = 3\n"
                  "a.EasingRotation = 4\n"
                  "a.EasingScale = 5\n"
                  "a.RotationOrder = 2\n"
                  "a.Inertia = 40\n"
                  "a.SetGravity 6, 90, 0.75\n"
                  "Set b = xJIX.CreateMiniPlayfield(0, 100.5, 0, 100, 0, 10, 50, 50, 0)\n"))
      << Debug();
  // A name no script could hold, given by the page.
  SetMiniPlayfieldName(1, "it's \"odd\"\nline");
  const std::string first = script::BuildInitScript();
  // The section heading must be followed directly by slot 0's Dim line.
  ASSERT_NE(first.find("'------------- Set Mini-playfields -----------\nDim MiniPlayField_0 "), std::string::npos)
      << first;
  // Slot 1 goes by its number despite the name given above, whose quotes and line break would
  // break the script if used as a variable.
  ASSERT_NE(first.find("Set MiniPlayField_1 "), std::string::npos) << first;

  Forget();
  // Proves the slots are gone, so the checks below cannot pass on what the first run left behind.
  ASSERT_FALSE(MiniPlayfieldAt(0)->capture.active);
  // The appended call runs last; finding its line alone in debug_ means the whole export ran
  // without a message.
  ASSERT_TRUE(Run(first + "FuturePinball.AddDebugText \"recreated\"\n")) << Debug() << first;
  EXPECT_EQ(debug_, std::vector<std::string>{"recreated"}) << first;
  // The MoveTo with its time eases the slot to its placement: step it there.
  MiniPlayfield* m = FindOrCreateMiniPlayfield(0);
  ASSERT_NE(m, nullptr);
  // The original move had time 0 and Time was set afterwards, but the export writes 1.5 into
  // MoveTo itself, so here the slot is still on its way.
  ASSERT_GT(m->endTime, m->startTime) << "the move takes its time";
  // One past the end time, so the move is finished and the slot stands at its target when the
  // second export is taken.
  m->Animate(m->endTime + 1);
  EXPECT_EQ(script::BuildInitScript(), first);

  // Equal texts could share the same omission, so the slots themselves are checked against the
  // values in the first script.
  const MiniPlayfieldState* s = MiniPlayfieldAt(0);
  ASSERT_EQ(s->capture.active, 1);
  float lo[3], hi[3], c[3], p[3], r[3], scale = 0;
  GetMiniPlayfieldBoxInTable(0, lo, hi, c);
  EXPECT_FLOAT_EQ(lo[0], 10);
  EXPECT_FLOAT_EQ(hi[1], 80);
  EXPECT_FLOAT_EQ(hi[2], 40);
  // The move's target is read back here; the time is not asked for and is checked with the easings
  // below.
  GetMiniPlayfieldMoveTarget(0, p, r, &scale, nullptr);
  EXPECT_FLOAT_EQ(p[0], 60);
  EXPECT_FLOAT_EQ(p[1], 70);
  EXPECT_FLOAT_EQ(p[2], 5);
  EXPECT_FLOAT_EQ(r[0], 10);
  EXPECT_FLOAT_EQ(r[2], -30);
  EXPECT_FLOAT_EQ(scale, 2);
  int ep = 0, er = 0, es = 0;
  float time = 0;
  GetMiniPlayfieldEasing(0, &ep, &er, &es, &time);
  EXPECT_EQ(ep, 3);
  EXPECT_EQ(er, 4);
  EXPECT_EQ(es, 5);
  EXPECT_FLOAT_EQ(time, 1.5f);
  EXPECT_EQ(s->rotationOrder, 2);
  EXPECT_FLOAT_EQ(s->inertia, 40);
  EXPECT_TRUE(s->gravityOverride);
  EXPECT_FLOAT_EQ(s->gravityAngle, 6);
  EXPECT_FLOAT_EQ(s->gravityRotation, 90);
  EXPECT_FLOAT_EQ(s->gravityScale, 0.75f);
  // Slot 1 is checked as well, since the export has to recreate more than the first slot.
  GetMiniPlayfieldBoxInTable(1, lo, hi, c);
  EXPECT_EQ(MiniPlayfieldAt(1)->capture.active, 1);
  EXPECT_FLOAT_EQ(hi[0], 100.5f);
}

}  // namespace
