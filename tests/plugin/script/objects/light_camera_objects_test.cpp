// The light, display and camera script objects in this process: the host's
// own script side runs a real table script against host element blocks, with
// JIX's engine interception in place; the script's calls reach the objects
// through dispatch, and the test reads what they wrote into host memory, the
// live settings, the HUD queue and camera control. The permission timeout
// runs on the fake clock.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "log_lines.h"
#include "core/debug_log.h"
#include "core/interceptions.h"
#include "core/library_clock.h"
#include "detours.h"
#include "elements/host_object_registry.h"
#include "entry/dllmain.h"
#include "hud/messages.h"
#include "render/balls/ball_trails.h"
#include "render/router/renderer.h"
#include "render/router/routed_gl.h"
#include "script/objects/light_ext_object.h"
#include "script/objects/script_classes.h"
#include "script/bridge/script_engine.h"
#include "script/objects/script_objects.h"
#include "script_host.h"
#include "settings/host_player_settings.h"
#include "settings/reality_settings.h"
#include "settings/settings.h"
#include "tracking/camera_control.h"
#include "tracking/camera_sequences.h"
#include "tracking/view.h"
#include "win/com.h"
#include "win/kernel.h"

namespace {

// Hooks CoCreateInstance when on is true and unhooks it when false, inside one Detours
// transaction, so SetUp and TearDown must call it in pairs. A failed ASSERT returns only from this
// helper; the caller carries on with its next statement.
void Attach(bool on) {
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  const DetourEntry e[] = {JIX_DETOUR(CoCreateInstance)};
  EXPECT_EQ(on ? AttachDetourList(e, 1) : DetachDetourList(e, 1), 0);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
}

// Procedures the test calls; each one does one thing through xJIX.
const char kScript[] =
    "Dim L, F, D\n"
    "Sub MakeExt\n  xJIX.CreateAllExt\n  Set L = LampExt\n  Set F = StrobeExt\n"
    "  Set D = xJIX.DispDMD(\"Screen\")\nEnd Sub\n"
    "Sub LitOddly\n  L.SetLitColor 300, -5, 127.6\nEnd Sub\n"
    "Sub UnlitBlue\n  L.SetUnlitColor 0, 0, 255\nEnd Sub\n"
    "Sub OnBackbox\n  L.isOnBackbox = True\n  Answer = L.isOnBackbox\nEnd Sub\n"
    "Sub Radius\n  L.GlowRadius = 7.9\nEnd Sub\n"
    "Sub HugeRadius\n  L.GlowRadius = 1E+30\nEnd Sub\n"
    "Sub NegativeHugeRadius\n  L.GlowRadius = -1E+30\nEnd Sub\n"
    "Sub HalfBright\n  L.brightness = 0.5\nEnd Sub\n"
    "Sub OwnGlow\n  L.SetGlowColor 0, 255, 0\nEnd Sub\n"
    "Sub TwoGlows\n  L.SetGlowColor 0, 255, 0\n  Lamp2Ext.SetGlowColor 0, 0, 255\nEnd Sub\n"
    "Sub MoveFlasher\n  F.SetPosition 300, 500, 25\nEnd Sub\n"
    "Sub MatrixBlue\n  D.SetMatrixColor 0, 0, 255\nEnd Sub\n"
    "Sub BaseRed\n  D.SetMatrixBaseColor 255, 0, 0\nEnd Sub\n"
    "Sub HudGreen\n  xJIX.HudDMD(\"Corner\").SetMatrixColor 0, 255, 0\n"
    "  Answer = (xJIX.HudDMD(\"Corner\") Is xJIX.HudDMD(\"CORNER\"))\nEnd Sub\n"
    "Sub DefaultBase\n  xJIX.SetDefaultMatrixBaseColor 0, 51, 102\nEnd Sub\n"
    "Sub TrailsOff\n  xJIX.Trails.Level = 0\nEnd Sub\n"
    "Sub TrailsOn\n  xJIX.Trails.Enabled = True\n  xJIX.Trails.Color 255, 0, 51\nEnd Sub\n"
    "Sub LightsBackup\n  xJIX.Lights.Backup\nEnd Sub\n"
    "Sub LightsChange\n  xJIX.Lights.SetMainLightPosition 1, 2, 3\n"
    "  xJIX.Lights.SetMainLightProperties 4, 5, 6, 7\n  xJIX.Lights.SetOtherLightsAttenuation 8, 9, 10\n"
    "  xJIX.Lights.SetPostprocessingForNewRenderer 1.1, 0.12, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9\n"
    "  xJIX.Lights.BallSpecular = 0.25\nEnd Sub\n"
    "Sub LightsRestore\n  xJIX.Lights.Restore\nEnd Sub\n"
    "Sub WildLights\n  xJIX.Lights.SetPostprocessing 1.5, -3, 1E+30, 2\n"
    "  xJIX.Lights.SetMainLightProperties 2, 1E+20, 0.5, 0.25\n  xJIX.Lights.BallShininess = -1\nEnd Sub\n"
    "Sub NewRendererOn\n  xJIX.Lights.EnableNewRenderer = True\nEnd Sub\n"
    "Dim Answer\n"
    "Sub ReadNewRenderer\n  Answer = xJIX.Lights.EnableNewRenderer\nEnd Sub\n"
    "Sub Ask\n  xJIX.Camera.RequestForControl\nEnd Sub\n"
    "Sub AskQuietly\n  xJIX.Camera.RequestForControl True\nEnd Sub\n"
    "Sub ReadControl\n  Answer = xJIX.Camera.ScriptControl\nEnd Sub\n"
    "Sub ReadAspect\n  Answer = xJIX.Camera.AspectRatio\nEnd Sub\n"
    "Sub LookDown\n  xJIX.Camera.DesktopSet 100, 200, 300, 110, 210, 0, 45, 0\nEnd Sub\n"
    "Sub CabinetNow\n  xJIX.Camera.CabinetSet 1, 2, 3, 1, 1, 1, 10, 20, 30, 0\nEnd Sub\n"
    "Sub FillAndPlay\n  xJIX.Camera.DesktopSequenceBegin 150\n"
    "  xJIX.Camera.DesktopSequenceAddEntry 1, 2, 3, 4, 5, 6, 40, 100\n"
    "  xJIX.Camera.DesktopSequenceAddEntry 1, 2, 3, 4, 5, 6, 40, 100\n"
    "  xJIX.Camera.DesktopSequenceAddEntry 1, 2, 3, 4, 5, 6, 40, 100\n"
    "  xJIX.Camera.DesktopSequenceEnd\n  xJIX.Camera.DesktopSequencePlay 99\nEnd Sub\n"
    "Sub WildKeyframes\n  xJIX.Camera.DesktopSequenceBegin 7\n"
    "  xJIX.Camera.DesktopSequenceAddEntry 1, 2, 3, 4, 5, 6, 40, 100\n"
    "  xJIX.Camera.DesktopSequenceAddEntry 1, 2, 3, 4, 5, 6, 200, 100\n"
    "  xJIX.Camera.DesktopSequenceAddEntry 1, 2, 3, 4, 5, 6, 41, 100\n"
    "  xJIX.Camera.DesktopSequenceEnd\n  xJIX.Camera.CabinetSequenceBegin 7\n"
    "  xJIX.Camera.CabinetSequenceAddEntry 1, 2, 3, 1, 0, 1, 0, 0, 0, 100\n"
    "  xJIX.Camera.CabinetSequenceAddEntry 1, 2, 3, 1, 1, 1, 0, 0, 0, -1\n"
    "  xJIX.Camera.CabinetSequenceAddEntry 1, 2, 3, 1, 1, 1, 0, 90, 0, 100\n"
    "  xJIX.Camera.CabinetSequenceEnd\nEnd Sub\n";

// Byte offsets into an element's host memory block. Packed colours hold red in the low byte, as
// 0x00BBGGRR. The material starts with red as a float and has its alpha 12 bytes on. kGlowPointer
// comes to 1652, just below the material at 1656. Offset 1632 depends on the element's type: a
// flasher keeps its light's handle there, while SetUp hangs a bulb's model chain on it.
constexpr std::size_t kLit = 832, kUnlit = 840, kLevel = 404, kGlowRadius = 828, kMaterial = 1656,
                      kCurrent = 408, kGlowPointer = 413 * 4, kFlasherLightPointer = 1632;

// Builds a fresh script host and fresh element blocks for each test. A test runs a script
// procedure with Run or Ask, then reads the result from host memory by offset or from the
// program's globals. SetUp resets LiveSettings, but not the default settings, LiveReality, the
// camera requests or the sequence slots, so a test that depends on those saves or resets them
// itself.
class ScriptLightObjects : public testing::Test {
 protected:
  // One registration serves the whole suite. It must come before the first host starts, because
  // the script engine's class has to be known to COM by then.
  static void SetUpTestSuite() { com::RegisterServer(CLSID_VBScript, VBSCRIPT_PATH); }
  void SetUp() override {
    // The fake clock goes in before the host starts, so the permission timeout is measured on time
    // that a test moves with AdvanceMilliseconds and not on real time.
    win::SetClock(&clock_);
    Attach(true);
    LiveSettings = BuiltInDefaultSettings();
    // Each test begins without camera permission, so a granted answer can only come from what the
    // test itself does.
    LiveSettings.scriptCameraAllowed = 0;
    host::ScriptSetup setup;
    setup.script = kScript;
    bulb_ = host::NewElement();
    flasher_ = host::NewElement();
    dmd_ = host::NewElement();
    ASSERT_NE(bulb_ * flasher_ * dmd_, 0u);
    hostmem::Set<uint32_t>(bulb_, kLit, 0x000000FF);    // red
    hostmem::Set<uint32_t>(bulb_, kUnlit, 0x00000040);  // dark red
    hostmem::Set<float>(bulb_, kLevel, 100.0f);
    const float position[3] = {-100, 15, 50};
    hostmem::Write(bulb_, 1636, position, sizeof position);
    glow_ = host::NewElement();
    // The link to the glow is the glow block's handle, stored as a 32-bit value in the bulb. All
    // links and start values are written before MakeExt runs, since that is when the script
    // objects are created over these blocks.
    hostmem::Set<uint32_t>(bulb_, kGlowPointer, glow_);
    // Both bulbs get display list 5, so the list number alone cannot tell them apart. The tests
    // that dispatch lists rely on this and choose the bulb by the translation of the draw.
    host::AttachModelChain(bulb_, 1632, 5);
    // A second bulb drawn with the same list, elsewhere.
    bulb2_ = host::NewElement();
    glow2_ = host::NewElement();
    hostmem::Set<uint32_t>(bulb2_, kLit, 0x0000FF00);
    hostmem::Set<float>(bulb2_, kLevel, 100.0f);
    const float position2[3] = {80, 15, -40};
    hostmem::Write(bulb2_, 1636, position2, sizeof position2);
    hostmem::Set<uint32_t>(bulb2_, kGlowPointer, glow2_);
    host::AttachModelChain(bulb2_, 1632, 5);
    flasherLight_ = host::NewElement();
    hostmem::Set<uint32_t>(flasher_, kFlasherLightPointer, flasherLight_);
    // The element's name decides the script's name for its wrapper: Lamp becomes LampExt after
    // CreateAllExt. The host type decides the kind of wrapper; here 29 is a bulb, 38 a flasher, 40
    // a table DMD and 39 a HUD DMD.
    setup.elements.push_back({"Lamp", host::HostType(29), bulb_, 0, 0});
    setup.elements.push_back({"Lamp2", host::HostType(29), bulb2_, 0, 0});
    setup.elements.push_back({"Strobe", host::HostType(38), flasher_, 0, 0});
    setup.elements.push_back({"Screen", host::HostType(40), dmd_, 0, 0});
    hud_ = host::NewElement();
    setup.elements.push_back({"Corner", host::HostType(39), hud_, 0, 0});
    ASSERT_TRUE(host_.Start(setup));
    // Fills the script globals L, F and D, which the later procedures use without checking. No
    // test may run those procedures before this call.
    Run("MakeExt");
  }
  // Undoes SetUp step by step. The host objects are cleared while the host is still open, and the
  // hook is removed only after the host and the script objects are gone. Some tests have already
  // cleared or deleted the objects, so both calls must cope with empty lists.
  void TearDown() override {
    ClearHostObjects();
    host_.Close();
    DeleteScriptObjects();
    ForgetRootObject();
    Attach(false);
    // Unpinning has to come first, because ClearMessages leaves a pinned permission prompt in the
    // queue and it would show up in the next test.
    hud::UnpinMessages();
    hud::ClearMessages();
    // The clock is a member of this fixture, so the global pointer to it must be dropped before
    // the fixture is destroyed.
    win::SetClock(nullptr);
  }
  // Calls a procedure of the table script through the engine's dispatch.
  void Run(const char* sub) {
    IDispatch* script = nullptr;
    ASSERT_TRUE(SUCCEEDED(host_.engine()->GetScriptDispatch(nullptr, &script)) && script) << sub;
    // Widening char by char is enough because the procedure names are plain ASCII. The copy is
    // also needed since LPOLESTR points to writable text.
    std::wstring name(sub, sub + std::strlen(sub));
    LPOLESTR names[1] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << sub;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Calls the procedure without arguments and drops any result. A run-time error inside the
    // script shows here as a result other than S_OK, so every Run also checks that the procedure
    // went through without raising one.
    EXPECT_EQ(script->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              S_OK)
        << sub;
    script->Release();
  }
  // The script's Answer after running `sub`.
  VARIANT Ask(const char* sub) {
    // Works in two steps: the procedure stores its result in the script global Answer, which is
    // then read as a property. If the script or the name cannot be found, the variant stays
    // VT_EMPTY. Answer keeps its value between calls, so the procedure named here must set it. The
    // callers read only booleans and a float, which own no memory and need no VariantClear.
    Run(sub);
    IDispatch* script = nullptr;
    VARIANT v;
    VariantInit(&v);
    if (FAILED(host_.engine()->GetScriptDispatch(nullptr, &script)) || !script) return v;
    wchar_t answer[] = L"Answer";
    LPOLESTR names[1] = {answer};
    DISPID id = DISPID_UNKNOWN;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id) == S_OK)
      script->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
    script->Release();
    return v;
  }
  bool Allowed() {
    VARIANT v = Ask("ReadControl");
    // Both the type and the value are checked, so a failed read, which gives VT_EMPTY, counts as
    // not allowed.
    return v.vt == VT_BOOL && v.boolVal == VARIANT_TRUE;
  }
  void Press(int vk) {
    // Key down and key up follow each other with no time passing on the fake clock, so the moment
    // of the answer is set only by the AdvanceMilliseconds calls around it.
    host_.KeyChanged(vk, true);
    host_.KeyChanged(vk, false);
  }
  std::vector<float> Floats(hostmem::Handle h, std::size_t offset, int n) {
    std::vector<float> v(std::size_t(n), 0.0f);
    hostmem::Read(h, offset, v.data(), sizeof(float) * v.size());
    return v;
  }

  // Declared before host_, so it is destroyed after it: members go in reverse order.
  win::FakeClock clock_;
  host::ScriptHost host_;
  hostmem::Handle hud_ = 0;
  hostmem::Handle bulb_ = 0, bulb2_ = 0, flasher_ = 0, dmd_ = 0, glow_ = 0, glow2_ = 0, flasherLight_ = 0;
};

TEST_F(ScriptLightObjects, ColoursAreClampedRoundedAndPacked) {
  Run("LitOddly");
  // SetLitColor 300, -5, 127.6 gives red 255 (clamped), green 0 (clamped) and blue 128 (rounded,
  // hex 80). With red in the low byte that packs to 0x008000FF.
  EXPECT_EQ(hostmem::Get<uint32_t>(bulb_, kLit), 0x008000FFu);
  Run("UnlitBlue");
  EXPECT_EQ(hostmem::Get<uint32_t>(bulb_, kUnlit), 0x00FF0000u);
  Run("Radius");
  // Unlike a colour channel, the radius is cut and not rounded: 7.9 is stored as 7.
  EXPECT_EQ(hostmem::Get<int32_t>(bulb_, kGlowRadius), 7);
  // Out of the int's range: held at its ends, not converted blindly.
  Run("HugeRadius");
  EXPECT_GT(hostmem::Get<int32_t>(bulb_, kGlowRadius), 2147483000);
  Run("NegativeHugeRadius");
  EXPECT_LT(hostmem::Get<int32_t>(bulb_, kGlowRadius), -2147483000);
}

TEST_F(ScriptLightObjects, ObjectsTheScriptKeepsPastTheGameEndDoNothing) {
  // The game's rendering ends: the host objects and their wrappers go, while
  // the script still holds its LightExt and DMD object.
  ClearHostObjects();
  DeleteScriptObjects();
  // The script's references keep the objects alive, so these calls must still succeed, as Run
  // expects S_OK. They just have no element to write to any more, and the blocks keep the values
  // from SetUp.
  Run("LitOddly");
  Run("Radius");
  Run("MatrixBlue");
  UpdateLightExts();
  EXPECT_EQ(hostmem::Get<uint32_t>(bulb_, kLit), 0x000000FFu);
  EXPECT_EQ(hostmem::Get<int32_t>(bulb_, kGlowRadius), 0);
  EXPECT_EQ(Floats(dmd_, 824, 3), (std::vector<float>{0, 0, 0}));
}

// The renderer's teardown at the game's end releases the script's objects
// through the link the script objects fill: their lists are empty after it,
// and what the script still holds acts on nothing.
TEST_F(ScriptLightObjects, TheRenderersGameEndReleasesTheScriptObjects) {
  // Only the two bulbs and the flasher are in this list; the table DMD and the HUD DMD are not.
  ASSERT_EQ(cfList<LightExt>::Count(), 3u);  // LampExt, Lamp2Ext, StrobeExt
  RE::ReleaseRenderer();
  EXPECT_EQ(cfList<LightExt>::Count(), 0u);
  Run("LitOddly");
  UpdateLightExts();
  EXPECT_EQ(hostmem::Get<uint32_t>(bulb_, kLit), 0x000000FFu);
}

TEST_F(ScriptLightObjects, ALightOnTheBackboxIgnoresPuts) {
  VARIANT on = Ask("OnBackbox");
  EXPECT_EQ(on.boolVal, VARIANT_TRUE);
  Run("LitOddly");
  Run("Radius");
  EXPECT_EQ(hostmem::Get<uint32_t>(bulb_, kLit), 0x000000FFu);
  EXPECT_EQ(hostmem::Get<int32_t>(bulb_, kGlowRadius), 0);
}

TEST_F(ScriptLightObjects, TheFrameUpdateMixesColoursByLevelAndBrightness) {
  Run("HalfBright");
  struct Case {
    float level;
    float red;  // the material's red: unlit 64 and lit 255 at half brightness
  };
  // The level is clamped to 0 to 100 and then blends unlit into lit, with brightness scaling the
  // lit part only. At level 50 and brightness 0.5, red is 64 * 0.5 + 255 * 0.5 * 0.5 = 95.75, or
  // about 0.375 of full. Level -10 gives the plain unlit 64, and level 150 gives 127.5, which is
  // 0.5.
  const Case cases[] = {{-10, 64 / 255.0f}, {0, 64 / 255.0f}, {50, (64 * 0.5f + 255 * 0.25f) / 255.0f},
                        {150, 255 * 0.5f / 255.0f}};
  for (const Case& c : cases) {
    hostmem::Set<float>(bulb_, kLevel, c.level);
    UpdateLightExts();
    EXPECT_NEAR(Floats(bulb_, kMaterial, 1)[0], c.red, 1e-5) << c.level;
    EXPECT_NEAR(Floats(bulb_, kCurrent, 1)[0], c.red, 1e-5) << c.level;
  }
}

TEST_F(ScriptLightObjects, TheGlowTakesItsOwnColourAtLockedBrightness) {
  hostmem::Set<float>(bulb_, kMaterial + 12, 1.0f);  // the material's alpha
  RE::LastHostColour[3] = 1.0f;
  Run("HalfBright");
  UpdateLightExts();
  // The lit colour at full glow brightness: the lock ignores the light's 0.5.
  EXPECT_NEAR(Floats(glow_, 8, 3)[0], 1.0f, 1e-5);
  // Until now the glow followed the lit red. After this its red must fall from 1 to 0 and its
  // green rise to 1, which shows that the glow colour replaces the lit colour and is not mixed
  // with it.
  Run("OwnGlow");
  UpdateLightExts();
  const std::vector<float> g = Floats(glow_, 8, 3);
  EXPECT_NEAR(g[0], 0.0f, 1e-5);
  EXPECT_NEAR(g[1], 1.0f, 1e-5);
}

TEST_F(ScriptLightObjects, TheBulbsGlowListIsSkippedWhereTheBulbStands) {
  // The bulb's glow list (one above its own) drawn where the bulb stands.
  ASSERT_EQ(LightListType(5), 29);
  ASSERT_EQ(LightListType(6), 29);
  const float at[3] = {-100, 0, 50};
  hostmem::Set<float>(bulb_, 196, 0.0f);
  std::memcpy(RE::LastHostTranslation, at, sizeof at);
  unsigned list = 6;
  RE::DispatchDisplayList(&list, nullptr);
  // The dispatcher changes the list number through the pointer, and 0 means that nothing is drawn.
  // In the second half only x differs, 100 in place of -100, and list 6 passes through unchanged.
  EXPECT_EQ(list, 0u);
  // Elsewhere the list is another bulb's.
  RE::LastHostTranslation[0] = 100;
  list = 6;
  RE::DispatchDisplayList(&list, nullptr);
  EXPECT_EQ(list, 6u);
}

// The colour the light's list is drawn with.
float g_drawnWith[4] = {0, 0, 0, 0};
// Takes the place of the renderer's colour4fv, which is a plain function pointer and so cannot
// carry state; the colour goes into a global instead. The argument must point to four floats.
void RecordColour(const float* c) { std::memcpy(g_drawnWith, c, sizeof g_drawnWith); }

TEST_F(ScriptLightObjects, TwoBulbsOnOneListEachGetTheirOwnGlow) {
  Run("TwoGlows");
  for (hostmem::Handle b : {bulb_, bulb2_}) hostmem::Set<float>(b, kMaterial + 12, 1.0f);
  RE::LastHostColour[3] = 1.0f;
  // The renderer's table is shared by all tests, so the real entry is put back at the end. The
  // checks in between are EXPECTs, which do not leave the test early and skip that step.
  void (*const saved)(const float*) = RE::Renderer.colour4fv;
  RE::Renderer.colour4fv = RecordColour;
  // The host draws list 5 at the second bulb.
  const float at2[3] = {80, 15, -40};
  std::memcpy(RE::LastHostTranslation, at2, sizeof at2);
  unsigned list = 5;
  RE::DispatchDisplayList(&list, nullptr);
  // No UpdateLightExts runs in this test: the dispatch itself writes the glow, and only for the
  // bulb standing at the translation. The first bulb's glow therefore stays at zero until list 5
  // is drawn at its own position.
  EXPECT_EQ(Floats(glow2_, 8, 3), (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(Floats(glow_, 8, 3), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(g_drawnWith[1], 1.0f);  // the second bulb's lit green
  EXPECT_EQ(g_drawnWith[0], 0.0f);
  // Then at the first.
  const float at1[3] = {-100, 15, 50};
  std::memcpy(RE::LastHostTranslation, at1, sizeof at1);
  list = 5;
  RE::DispatchDisplayList(&list, nullptr);
  EXPECT_EQ(Floats(glow_, 8, 3), (std::vector<float>{0, 1, 0}));
  EXPECT_EQ(g_drawnWith[0], 1.0f);  // the first bulb's lit red
  RE::Renderer.colour4fv = saved;
}

TEST_F(ScriptLightObjects, AFlashersLightFollowsItsPosition) {
  Run("MoveFlasher");
  const std::vector<float> p = Floats(flasherLight_, 24, 3);
  // The script counts from the table's corner with height last, while the host block counts from
  // the table's centre with height in the middle. So 300, 500, 25 becomes 300 less half the width,
  // 25, and 500 less half the length.
  EXPECT_NEAR(p[0], float(300 - view::Cfg.tableWidth / 2), 1e-3);
  EXPECT_NEAR(p[1], 25.0f, 1e-5);
  EXPECT_NEAR(p[2], float(500 - view::Cfg.tableLength / 2), 1e-3);
}

TEST_F(ScriptLightObjects, DisplayAndTrailMembersReachTheirTargets) {
  Run("MatrixBlue");
  EXPECT_EQ(Floats(dmd_, 824, 3), (std::vector<float>{0, 0, 1}));
  // One colour is written twice: in full at 824 and at half strength 32 bytes further on, so a
  // blue of 255 gives 1 and 0.5.
  EXPECT_EQ(Floats(dmd_, 856, 3), (std::vector<float>{0, 0, 0.5f}));
  Run("BaseRed");
  DispDMDExt* d = cfList<DispDMDExt>::Head();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->matrixColour[0], 1.0f);
  EXPECT_EQ(d->matrixColour[2], 0.0f);
  Run("DefaultBase");
  // SetDefaultMatrixBaseColor got 0, 51, 102, and channels are stored as a share of 255: 51 / 255
  // = 0.2 and 102 / 255 = 0.4.
  EXPECT_FLOAT_EQ(RE::DefaultDmdBaseColour[1], 0.2f);
  EXPECT_FLOAT_EQ(RE::DefaultDmdBaseColour[2], 0.4f);
  RE::ScriptTrails.enabled = true;
  Run("TrailsOff");
  EXPECT_FALSE(RE::ScriptTrails.enabled);
  Run("TrailsOn");
  EXPECT_TRUE(RE::ScriptTrails.enabled);
  // Setting Level to 0 also switched the trails off, but setting Enabled does not bring a level
  // back: the trails are on with level 0.
  EXPECT_EQ(RE::ScriptTrails.level, 0.0);
  EXPECT_FLOAT_EQ(RE::ScriptTrails.color[2], 0.2f);
}

TEST_F(ScriptLightObjects, AHudDmdIsFoundInAnyCaseAndColoured) {
  VARIANT same = Ask("HudGreen");
  EXPECT_EQ(same.vt, VT_BOOL);
  EXPECT_EQ(same.boolVal, VARIANT_TRUE);
  // The HUD DMD has the same pair of colours as the table DMD, full and half strength 32 bytes
  // apart, but starting at 556.
  EXPECT_EQ(Floats(hud_, 556, 3), (std::vector<float>{0, 1, 0}));
  EXPECT_EQ(Floats(hud_, 588, 3), (std::vector<float>{0, 0.5f, 0}));
}

TEST_F(ScriptLightObjects, RestoreBringsBackTheWholeSettingsRecord) {
  Run("LightsBackup");
  const Settings before = LiveSettings;
  Run("LightsChange");
  EXPECT_EQ(LiveSettings.mainLightPos[1], 3.0);  // X, Z, Y
  // The arguments are not stored in the order they are passed: the first, 1.1, lands in slot 6 and
  // the fifth, 1.5, in slot 0.
  EXPECT_EQ(LiveSettings.colorPipeline[6], 1.1f);
  EXPECT_EQ(LiveSettings.colorPipeline[0], 1.5f);
  // Proves that the record really changed; without it the comparison after Restore could pass on a
  // record that was never touched.
  EXPECT_NE(std::memcmp(&before, &LiveSettings, sizeof before), 0);
  Run("LightsRestore");
  EXPECT_EQ(std::memcmp(&before, &LiveSettings, sizeof before), 0);
}

// Without a Backup, Restore brings back the table's defaults as loaded (the
// built-in record upgraded: diffuse 1, size 1, ...), never the record before
// its upgrade; the slot in use and the player's camera answer stay.
TEST_F(ScriptLightObjects, RestoreWithoutBackupBringsBackTheUpgradedDefaults) {
  const SettingsFile savedDefaults = DefaultSettingsSet;
  const RealitySettings savedReality = LiveReality;
  SettingsFile builtIn;
  builtIn.Slot(0) = BuiltInDefaultSettings();
  // With no file bytes given, the defaults are made from the built-in record alone, upgraded on
  // the way.
  settings::SettingsFromBytes(nullptr, 0, builtIn, builtIn, DefaultSettingsSet);
  const int slot = CurrentSettingsSlot();
  LiveSettings.slotMarker = slot;
  // Differs from the 0 set in SetUp, so the comparison below shows that Restore leaves the
  // player's answer as it is.
  LiveSettings.scriptCameraAllowed = 1;
  Run("LightsChange");
  Run("LightsRestore");
  Settings expected = DefaultSettingsSet.Slot(slot);
  expected.slotMarker = slot;
  expected.scriptCameraAllowed = 1;
  EXPECT_EQ(std::memcmp(&expected, &LiveSettings, sizeof expected), 0);
  EXPECT_EQ(LiveSettings.version, kSettingsVersion);
  EXPECT_EQ(LiveSettings.lightDiffuse, 1.0);
  EXPECT_EQ(LiveSettings.lightSize, 1.0);
  EXPECT_EQ(LiveSettings.lightSpecular, 0.75);
  EXPECT_EQ(LiveSettings.ambient, 0.125);
  DefaultSettingsSet = savedDefaults;
  LiveReality = savedReality;
}

// Values a script sets outside the range their page allows take their
// defaults, each with a line in JIX_debug.log; the others are kept.
TEST_F(ScriptLightObjects, LightValuesOutOfRangeTakeTheirDefaults) {
  const SettingsFile savedDefaults = DefaultSettingsSet;
  const RealitySettings savedReality = LiveReality;
  SettingsFile builtIn;
  builtIn.Slot(0) = BuiltInDefaultSettings();
  settings::SettingsFromBytes(nullptr, 0, builtIn, builtIn, DefaultSettingsSet);
  const std::string logPath = win::ToLinuxPath((LogModuleFolder() + "\\JIX_debug.log").c_str());
  auto readLog = [&] {
    std::ifstream in(logPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The log may already hold lines from earlier, so only the text added after this point is
  // compared.
  const std::string before = readLog();
  Run("WildLights");
  // Each value is judged alone, so one bad argument does not spoil its neighbours. Of
  // SetPostprocessing 1.5, -3, 1E+30, 2 the first and last are kept, while brightness falls back
  // to 0 and gamma to 1.
  EXPECT_EQ(LiveReality.ppContrast, 1.5);
  EXPECT_EQ(LiveReality.ppBrightness, 0.0);
  EXPECT_EQ(LiveReality.ppGamma, 1.0);
  EXPECT_EQ(LiveReality.ppSaturation, 2.0);
  EXPECT_EQ(LiveSettings.lightSize, 2.0);
  EXPECT_EQ(LiveSettings.lightDiffuse, 1.0);
  EXPECT_EQ(LiveSettings.lightSpecular, 0.5);
  EXPECT_EQ(LiveSettings.ambient, 0.25);
  EXPECT_EQ(LiveSettings.ballShininess, 80.0f);
  const std::string log = readLog();
  // Must be an ASSERT, because substr throws when its start lies past the end of the text.
  ASSERT_GE(log.size(), before.size());
  EXPECT_EQ(jixtest::LinesStartingWith(log.substr(before.size()), "xJIX.Lights: "),
            "xJIX.Lights: ppBrightness = -3 is outside -0.8 to 0.8: 0 used\n"
            "xJIX.Lights: ppGamma = 1.0000000150474662e+30 is outside 0.2 to 5: 1 used\n"
            "xJIX.Lights: lightDiffuse = 1.0000000200408773e+20 is outside 0 to 10: 1 used\n"
            "xJIX.Lights: ballShininess = -1 is outside 0.1 to 1000: 80 used\n");
  DefaultSettingsSet = savedDefaults;
  LiveReality = savedReality;
}

// A keyframe the script adds with a value outside its column's range (the
// range a sequence file is read with) is left out and told on the host's
// debug text; the others are kept in order.
TEST_F(ScriptLightObjects, SequenceKeyframesOutOfRangeAreLeftOutAndTold) {
  camseq::InitDesktopSlots();
  camseq::InitCabinetSlots();
  std::vector<std::string> told;
  host_.debug_out = [&](const std::string& line) { told.push_back(line); };
  Run("WildKeyframes");
  // The fields of view were 40, 200 and 41. The middle entry is dropped and the next one moves up,
  // so index 1 holds 41 and no gap is left.
  ASSERT_EQ(camseq::DesktopSlots[7].size(), 2u);
  EXPECT_EQ(camseq::DesktopSlots[7][0].fov, 40.0f);
  EXPECT_EQ(camseq::DesktopSlots[7][1].fov, 41.0f);
  ASSERT_EQ(camseq::CabinetSlots[7].size(), 1u);
  EXPECT_EQ(camseq::CabinetSlots[7][0].rY, 90.0);
  EXPECT_EQ(told, (std::vector<std::string>{
                      "**ERR: DesktopSequenceAddEntry: fov 200 is outside 1 to 179: keyframe left out.",
                      "**ERR: CabinetSequenceAddEntry: scale y 0 is outside 0.005 to 1000: keyframe left out.",
                      "**ERR: CabinetSequenceAddEntry: delay -1 is outside 0 to 3.6e+06: keyframe left out."}));
  camseq::InitDesktopSlots();
  camseq::InitCabinetSlots();
}

TEST_F(ScriptLightObjects, TheNewRendererStaysOffWhileForbidden) {
  AllowNewRenderer(LiveReality, false);
  Run("NewRendererOn");
  // The put is ignored without a script error: the light system stays at 2 and the property reads
  // back False. Once allowed, the same call sets it to 3.
  EXPECT_EQ(LiveSettings.lightSystem, 2);
  VARIANT v = Ask("ReadNewRenderer");
  EXPECT_EQ(v.vt, VT_BOOL);
  EXPECT_EQ(v.boolVal, VARIANT_FALSE);
  AllowNewRenderer(LiveReality, true);
  Run("NewRendererOn");
  EXPECT_EQ(LiveSettings.lightSystem, 3);
}

// ---- Camera.

TEST_F(ScriptLightObjects, ThePlayerIsAskedEvenWhenTheScriptAsksQuietly) {
  for (const char* sub : {"Ask", "AskQuietly"}) {
    // The second round needs this, as the first round's prompt is still unanswered and pinned.
    hud::UnpinMessages();
    hud::ClearMessages();
    Run(sub);
    const std::vector<hud::HudMessage> m = hud::QueuedMessages();
    ASSERT_EQ(m.size(), 5u) << sub;
    EXPECT_EQ(m[0].text, "#caaa#Permission for Game to take over camera control.#m0#");
    EXPECT_EQ(m[0].x, 540);
    EXPECT_EQ(m[0].y, 330);
    EXPECT_EQ(m[1].text, "#cf00#Deny#l0#");
    EXPECT_EQ(m[2].text, "#c0f0#Allow#r0#");
    EXPECT_EQ(m[3].text, "#cffff#Left Flipper#l0#");
    EXPECT_EQ(m[4].text, "#cffff#Right Flipper#r0#");
    // The prompt outlives the game's own clearing of messages.
    hud::ClearMessages();
    EXPECT_EQ(hud::QueuedMessages().size(), 5u) << sub;
  }
}

TEST_F(ScriptLightObjects, InCabinetModeControlIsGrantedAtOnce) {
  HostPlayerSettings.ArcadeMode = 1;
  hud::ClearMessages();
  Run("Ask");
  // The answer is kept in a local so that ArcadeMode can be put back before any check is made.
  const bool allowed = Allowed();
  HostPlayerSettings.ArcadeMode = 0;
  EXPECT_TRUE(allowed);
  EXPECT_TRUE(hud::QueuedMessages().empty());
}

TEST_F(ScriptLightObjects, TheFlipperKeysAnswerWithinThirtySeconds) {
  Run("Ask");
  Press(VK_RETURN);  // not an answer
  EXPECT_FALSE(Allowed());
  clock_.AdvanceMilliseconds(29000);
  Press(VK_RSHIFT);
  EXPECT_TRUE(Allowed());
  EXPECT_TRUE(hud::QueuedMessages().empty());
  // Asking again while control is already granted opens a new request, and its answer replaces the
  // old one: Left Shift takes the permission away.
  Run("Ask");
  Press(VK_LSHIFT);
  EXPECT_FALSE(Allowed());
}

TEST_F(ScriptLightObjects, ALateAnswerIsNoAnswer) {
  Run("Ask");
  clock_.AdvanceMilliseconds(31000);
  Press(VK_RSHIFT);
  EXPECT_FALSE(Allowed());
  // The request is gone: a second press in time for nothing changes nothing.
  Press(VK_RSHIFT);
  EXPECT_FALSE(Allowed());
}

TEST_F(ScriptLightObjects, CameraMovesWaitForPermission) {
  // The requests are global and may be left over from another test. The reset is what makes
  // requested null, which is checked below.
  camctl::ResetDesktopCamera();
  camctl::ResetCabinetCamera();
  const int desktopBefore = camctl::Desktop.request, cabinetBefore = camctl::Cabinet.request;
  Run("LookDown");
  Run("CabinetNow");
  Run("FillAndPlay");
  EXPECT_EQ(camctl::Desktop.request, desktopBefore);
  EXPECT_EQ(camctl::Cabinet.request, cabinetBefore);
  EXPECT_EQ(camctl::Desktop.requested, nullptr);
  // Building the sequence needs no permission; the id was clamped.
  EXPECT_EQ(camseq::DesktopSlots[99].size(), 3u);

  Run("Ask");
  Press(VK_RSHIFT);
  ASSERT_TRUE(Allowed());
  Run("LookDown");
  EXPECT_EQ(camctl::Desktop.request, camctl::kScriptMove);
  const DesktopCameraPose& pose = camctl::Desktop.script.main;
  EXPECT_NEAR(pose.eye[0], float(100 - view::Cfg.tableWidth / 2), 1e-3);
  EXPECT_NEAR(pose.eye[1], 300.0f, 1e-5);
  EXPECT_NEAR(pose.eye[2], float(200 - view::Cfg.tableLength / 2), 1e-3);
  // LookDown passes 0 as its last argument, the delay, and the pose holds 1 instead. CabinetSet
  // treats its 0 in the same way.
  EXPECT_EQ(pose.delay, 1.0);
  Run("CabinetNow");
  EXPECT_EQ(camctl::Cabinet.request, camctl::kScriptMove);
  EXPECT_EQ(camctl::Cabinet.scriptMain.k.delay, 1.0);
  Run("FillAndPlay");
  // The camera points at the slot itself and not at a copy. The script filled it as id 150, which
  // was clamped to 99.
  EXPECT_EQ(camctl::Desktop.requested, &camseq::DesktopSlots[99]);
}

TEST_F(ScriptLightObjects, AspectRatioIsHeightOverWidth) {
  HostScreenWidth = 1024;
  HostScreenHeight = 768;
  VARIANT v = Ask("ReadAspect");
  // The property is a Single, so the variant must be VT_R4 before fltVal may be read; 768 / 1024
  // gives 0.75.
  ASSERT_EQ(v.vt, VT_R4);
  EXPECT_FLOAT_EQ(v.fltVal, 0.75f);
}

}  // namespace
