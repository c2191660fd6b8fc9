// The set-up export: the table-script texts that recreate the lights,
// magnetic fields, camera sequences, flipper tweaks and texture materials,
// against golden texts, and run as table scripts through the real script
// engine (created through JIX's interception, as the host does) to recreate
// the same set-up: export, run, export again, equal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/interceptions.h"
#include "detours.h"
#include "files/fpt_file_reader/table_info.h"
#include "hud/host_links.h"
#include "hud/messages.h"
#include "physics/flipper_ext.h"
#include "physics/magnetic_fields.h"
#include "physics/physics_settings.h"
#include "render/router/texture_material.h"
#include "script/objects/flipper_ext_object.h"
#include "script/objects/lights_script.h"
#include "script/objects/magnetic_field_script.h"
#include "script/objects/script_export.h"
#include "script/objects/script_objects.h"
#include "script/objects/script_text.h"
#include "script_host.h"
#include "settings/reality_settings.h"
#include "settings/settings.h"
#include "tracking/camera_sequences.h"
#include "win/com.h"
#include "windows.h"

namespace {

// ---- the live state the export reads, put back after each test ----

void ClearSetUp() {
  DeleteScriptObjects();
  for (auto& s : camseq::DesktopSlots) s.clear();
  for (auto& s : camseq::CabinetSlots) s.clear();
  camseq::CurrentDesktopSlot = camseq::CurrentCabinetSlot = -1;
  flipperJoints.clear();
  for (const char*& n : flipperNames) n = nullptr;
  RE::TextureNameList.clear();
  RE::TextureMaterials.clear();
  while (physics::MagneticFieldCount() > 0) physics::RemoveMagneticField(physics::MagneticFieldAt(0));
}

// Two flipper joints named as the identification names them.
void TwoFlippers(const char* first, const char* second) {
  flipperJoints.resize(2);
  flipperNames[0] = first;
  flipperNames[1] = second;
}

class SetUpExport : public testing::Test {
 protected:
  void SetUp() override {
    ClearSetUp();
    savedWidth_ = TableInfo::Width;
    savedLength_ = TableInfo::Length;
    TableInfo::Width = 500;
    TableInfo::Length = 1000;
    savedReleaseOmega_ = LivePhysics.loadedFlipperReleaseOmega;
  }
  void TearDown() override {
    ClearSetUp();
    TableInfo::Width = savedWidth_;
    TableInfo::Length = savedLength_;
    LivePhysics.loadedFlipperReleaseOmega = savedReleaseOmega_;
  }
  int32_t savedWidth_ = 0, savedLength_ = 0;
  float savedReleaseOmega_ = 0;
};

// ---- lights ----

Settings LightSettings() {
  Settings s{};
  s.lightSystem = 3;
  s.mainLightPos[0] = 10.25;
  s.mainLightPos[1] = -300;
  s.mainLightPos[2] = 1200.5;
  s.lightSize = 1;
  s.lightDiffuse = 0.125;
  s.lightSpecular = 2.5;
  s.ambient = 0.3;
  s.attenuation1[0] = 1;
  s.attenuation1[1] = 0.001;
  s.attenuation1[2] = 0;
  s.attenuation2[0] = 0.5;
  s.attenuation2[1] = 0.25;
  s.attenuation2[2] = 0.0625;
  // src gamma, src specular, out diffuse, out specular, specular colour,
  // brightness, contrast, gamma, saturation
  const double pipeline[9] = {2.2, 1, 0.9, 0.8, 0.7, 0.1, 1.2, 1.1, 1.3};
  std::memcpy(s.colorPipeline, pipeline, sizeof pipeline);
  s.ballReflection = 1.0f;
  s.ballShininess = 80.0f;
  s.ballSpecular = 1.0f;
  return s;
}

TEST(LightsExport, GoldenTextWithTheBallDefaultsCommentedOut) {
  const Settings s = LightSettings();
  RealitySettings r;
  r.postProcess = 1;
  r.ppContrast = 1.5;
  r.ppBrightness = -0.25;
  r.ppGamma = 1;
  r.ppSaturation = 0;
  EXPECT_EQ(script::BuildLightsScript(s, r),
            "Sub SetLightsParamsInJIX()\n"
            "   xJIX.Lights.EnableNewRenderer             = TRUE\n"
            "   xJIX.Lights.MainLightLock                 = FALSE\n"
            "   xJIX.Lights.SetMainLightPosition              10.2, 1200.5,   -300\n"
            "   xJIX.Lights.SetMainLightProperties               1,  0.125,    2.5,    0.3\n"
            "   xJIX.Lights.SetMainLightAttenuation              1,  0.001,      0\n"
            "   xJIX.Lights.SetOtherLightsAttenuation          0.5,   0.25,  0.062\n"
            "   xJIX.Lights.EnablePostprocessing          = TRUE\n"
            "   xJIX.Lights.SetPostprocessing                  1.5,  -0.25,      1,      0\n"
            "   xJIX.Lights.SetPostprocessingForNewRenderer    1.2,    0.1,    1.1,    1.3,    2.2,      1,    0.9,    0.8,    0.7\n"
            "'  xJIX.Lights.BallReflection =      1\n"
            "'  xJIX.Lights.BallShininess =     80\n"
            "'  xJIX.Lights.BallSpecular =      1\n"
            "End Sub\n\n");
}

TEST(LightsExport, LockedLightPositionAndChangedBallLines) {
  Settings s = LightSettings();
  s.lockLightPosition = 1;
  s.lightSystem = 1;
  s.ballReflection = 0.5f;
  s.ballShininess = 20.0f;
  s.ballSpecular = 2.0f;
  const std::string t = script::BuildLightsScript(s, RealitySettings{});
  EXPECT_NE(t.find("   xJIX.Lights.EnableNewRenderer             = FALSE\n"), std::string::npos) << t;
  EXPECT_NE(t.find("   xJIX.Lights.MainLightLock                 = TRUE\n"), std::string::npos) << t;
  EXPECT_NE(t.find("\n'  xJIX.Lights.SetMainLightPosition  "), std::string::npos) << t;
  EXPECT_NE(t.find("\n   xJIX.Lights.BallReflection =    0.5\n"), std::string::npos) << t;
  EXPECT_NE(t.find("\n   xJIX.Lights.BallShininess =     20\n"), std::string::npos) << t;
  EXPECT_NE(t.find("\n   xJIX.Lights.BallSpecular =      2\n"), std::string::npos) << t;
}

// ---- magnetic fields ----

struct FieldSpec {
  float x, y, z, range, strength;
  bool active;
};

// Fields as the script makes them: centre in physics coordinates.
std::vector<physics::MagneticFieldData> MakeFields(const std::vector<FieldSpec>& specs) {
  std::vector<physics::MagneticFieldData> out(specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    out[i].centre[0] = specs[i].x - float(TableInfo::Width) / 2;
    out[i].centre[1] = specs[i].z;
    out[i].centre[2] = specs[i].y - float(TableInfo::Length) / 2;
    out[i].range = specs[i].range;
    out[i].strength = specs[i].strength;
    out[i].active = specs[i].active;
  }
  return out;
}

TEST_F(SetUpExport, MagneticFieldsPullingOnlyAndNumberedOverEveryField) {
  std::vector<physics::MagneticFieldData> fields = MakeFields({
      {100, 200, 0, 50, 2.5f, true},   // 0: written
      {10, 20, 30, 50, -1, true},      // 1: pushes
      {10, 20, 30, 0, 3, true},        // 2: no range
      {10, 20, 30, 40, 3, false},      // 3: switched off
      {250.5f, 990, 12.125f, 75, 1, true},  // 4: written
  });
  for (auto& f : fields) physics::AddMagneticField(&f);
  EXPECT_EQ(script::BuildMagneticFieldsScript(),
            "Dim MagneticField_0        '                                X        Y        Z    Range Strength\n"
            "Set MagneticField_0        = xJIX.CreateMagneticField(    100,     200,       0,      50,     2.5)\n"
            "Dim MagneticField_4        '                                X        Y        Z    Range Strength\n"
            "Set MagneticField_4        = xJIX.CreateMagneticField(  250.5,     990,  12.125,      75,       1)\n");
  EXPECT_EQ(script::MagneticFieldsSection(),
            "'------------- Set Magnetic fields -----------\n" + script::BuildMagneticFieldsScript() + "\n");
  for (auto& f : fields) physics::RemoveMagneticField(&f);
  EXPECT_EQ(script::MagneticFieldsSection(), "");
}

// A field's options are written where they differ from a new field's: a
// horizontal field, a limited pull, a field bound to one ball (said in a
// comment: no name in the text could hold the ball).
TEST_F(SetUpExport, MagneticFieldOptionsThatDifferAreWritten) {
  std::vector<physics::MagneticFieldData> fields = MakeFields({
      {100, 200, 0, 50, 2.5f, true},
      {300, 400, 5, 75, 1, true},
      {10, 20, 30, 40, 2, true},
  });
  fields[0].horizontal = true;
  fields[0].maxForce = 1.5f;
  fields[1].maxForce = 0.25f;
  const int ball = 0;
  fields[2].ballBody = reinterpret_cast<const NewtonBody*>(&ball);
  for (auto& f : fields) physics::AddMagneticField(&f);
  EXPECT_EQ(script::BuildMagneticFieldsScript(),
            "Dim MagneticField_0        '                                X        Y        Z    Range Strength\n"
            "Set MagneticField_0        = xJIX.CreateMagneticField(    100,     200,       0,      50,     2.5)\n"
            "MagneticField_0.Horizontal = True\n"
            "MagneticField_0.MaxForce = 1.5\n"
            "Dim MagneticField_1        '                                X        Y        Z    Range Strength\n"
            "Set MagneticField_1        = xJIX.CreateMagneticField(    300,     400,       5,      75,       1)\n"
            "MagneticField_1.MaxForce = 0.25\n"
            "Dim MagneticField_2        '                                X        Y        Z    Range Strength\n"
            "Set MagneticField_2        = xJIX.CreateMagneticField(     10,      20,      30,      40,       2)\n"
            "' MagneticField_2.SingleBall = (the ball it pulls alone)\n");
  for (auto& f : fields) physics::RemoveMagneticField(&f);
  EXPECT_EQ(script::MagneticFieldPageScript(3, 1, 2, 3, 4, 5, script::FieldOptions{true, 2, false}),
            "Dim MagneticField_3        '                                X        Y        Z    Range Strength\n"
            "Set MagneticField_3        = xJIX.CreateMagneticField(      1,       2,       3,       4,       5)\n"
            "MagneticField_3.Horizontal = True\n"
            "MagneticField_3.MaxForce = 2");
}

TEST(MagneticFieldPageText, TextOfTheEditedField) {
  EXPECT_EQ(script::MagneticFieldPageScript(12, 0, 12.5, -3, 100, 0.125),
            "Dim MagneticField_12       '                                X        Y        Z    Range Strength\n"
            "Set MagneticField_12       = xJIX.CreateMagneticField(      0,    12.5,      -3,     100,   0.125)");
}

// ---- flippers ----

// Names padded to one column: LExt five blanks, RightExt one. Without a body
// in the physics a flipper reads the live physics values; the flags say which
// of them the script set.
TEST_F(SetUpExport, FlipperTweaksLineUpTheirEqualsSigns) {
  LivePhysics.flipperMass = 2.5f;
  LivePhysics.flipperOmega = 30;
  LivePhysics.flipperReleaseOmega = 12.25f;
  LivePhysics.loadedFlipperReleaseOmega = 18;
  TwoFlippers("L", "Right");
  FlipperExt* l = GetFlipperExt(L"L");
  FlipperExt* right = GetFlipperExt(L"Right");
  ASSERT_TRUE(l && right);
  l->put_Mass(3);
  right->put_Omega(40);
  l->Release();
  right->Release();
  EXPECT_EQ(script::FlippersSection(),
            "'------------- Set Flippers -----------\n"
            "   LExt.Mass       =        2.5\n"
            "   LExt.ReleaseOmega      =      12.25\n"
            "   RightExt.Omega  =         30\n"
            "   RightExt.ReleaseOmega  =      12.25\n");
  // The loaded release speed is not written.
  LivePhysics.loadedFlipperReleaseOmega = 12.25f;
  EXPECT_EQ(script::FlippersSection(),
            "'------------- Set Flippers -----------\n"
            "   LExt.Mass       =        2.5\n"
            "   RightExt.Omega  =         30\n");
  EXPECT_EQ(script::DefinedFlippersLine(), "' --- Defined Flippers: LExt, RightExt\n");
  EXPECT_EQ(script::PreHitSubs(),
            "\n'Sub L_prehit()\n' Custom pre-hit subroutine for L\n'End Sub\n"
            "\n'Sub Right_prehit()\n' Custom pre-hit subroutine for Right\n'End Sub\n"
            "\nSub OnPreHitFlipperExt(FlipperExt)\n' Pre-hit subroutine for flipper\nEnd Sub\n");
}

TEST_F(SetUpExport, EveryRecognisedFlipperGetsItsExtension) {
  LivePhysics.loadedFlipperReleaseOmega = LivePhysics.flipperReleaseOmega;
  TwoFlippers("Left", "Right");
  EXPECT_EQ(script::DefinedFlippersLine(), "") << "none made yet";
  EXPECT_EQ(script::FlippersSection(), "") << "nothing changed: no lines";
  EXPECT_EQ(script::DefinedFlippersLine(), "' --- Defined Flippers: LeftExt, RightExt\n");
  flipperJoints.clear();
  EXPECT_EQ(script::FlippersSection(), "");
}

// ---- textures ----

TEST_F(SetUpExport, TextureScriptGoldenText) {
  RE::TextureNameList = {"", "ramp-1 (old)", "ramp-NormalMap", "ramp-SpecularMap"};
  RE::TextureMaterial m;
  m.normalMap = 2;
  m.normalMapScale = 1.5;
  m.heightMap_bias = 0;  // not above 0: left out
  m.heightMap_scale = 0.25;
  m.specularMap = 3;
  m.shininess = 40;
  m.specularLevel = 0.5;
  m.specularBalance = 0.125;
  m.specularColorRed = 1;
  m.specularColorGreen = 0.5;
  m.specularColorBlue = 0;
  m.useColor = true;
  m.color[0] = 1;
  m.color[1] = 0.5f;
  m.color[2] = 0;
  m.latlong = 1;
  m.latlongRotation = 90;
  m.colorScale = 1.25f;
  EXPECT_EQ(script::BuildTextureScript(1, m),
            "Dim texramp_1old\n"
            "Set texramp_1old = xJIX.GetTexture(\"ramp-1 (old)\")\n"
            "texramp_1old.normalMap = \"ramp-NormalMap\"\n"
            "texramp_1old.normalMapScale =    1.5\n"
            "texramp_1old.heightMap_scale =   0.25\n"
            "texramp_1old.specularMap = \"ramp-SpecularMap\"\n"
            "texramp_1old.shininess =     40\n"
            "texramp_1old.specularLevel =    0.5\n"
            "texramp_1old.specularBalance =  0.125\n"
            "texramp_1old.SetSpecularColor    255,  127.5,      0\n"
            "texramp_1old.SetColor    255,  127.5,      0\n"
            "texramp_1old.latlong = TRUE\n"
            "texramp_1old.latlongRotation =     90\n"
            "texramp_1old.brightness =   1.25\n"
            "' ---------------------------------------------- End texramp_1old\n");
  // An untouched material: only the fetch.
  EXPECT_EQ(script::BuildTextureScript(3, RE::TextureMaterial{}),
            "Dim texramp_SpecularMap\nSet texramp_SpecularMap = xJIX.GetTexture(\"ramp-SpecularMap\")\n"
            "' ---------------------------------------------- End texramp_SpecularMap\n");
  EXPECT_EQ(script::BuildTextureScript(4, m), "") << "outside the texture list";
  EXPECT_EQ(script::BuildTextureScript(-1, m), "");
  EXPECT_EQ(script::TextureNameOf(0), "");
  EXPECT_EQ(script::TextureNameOf(9), "");
}

// ---- the whole init script ----

TEST_F(SetUpExport, EmptySetUpStartsWithTheLightsSub) {
  EXPECT_EQ(script::BuildInitScript(),
            script::BuildLightsScript() + "\nSub JIX_Init()\n'   SetLightsParamsInJIX()\nEnd Sub\n");
}

TEST_F(SetUpExport, InitScriptGoldenWithFieldsAndSequences) {
  std::vector<physics::MagneticFieldData> fields = MakeFields({{100, 200, 0, 50, 2.5f, true}});
  physics::AddMagneticField(&fields[0]);
  camseq::DesktopSequenceBegin(1);
  camseq::DesktopSequenceAddEntry(1, 2, 3, 4, 5, 6, 45.25, 100);
  camseq::DesktopSequenceEnd();
  camseq::CabinetSequenceBegin(0);
  camseq::CabinetSequenceAddEntry(1, 2, 3, 1, 1, 1.5, 0, 90, 0, 500);
  camseq::CabinetSequenceEnd();
  EXPECT_EQ(script::BuildInitScript(),
            "'------------- Set Magnetic fields -----------\n"
            "Dim MagneticField_0        '                                X        Y        Z    Range Strength\n"
            "Set MagneticField_0        = xJIX.CreateMagneticField(    100,     200,       0,      50,     2.5)\n"
            "\n"
            "\n" +
                script::BuildLightsScript() +
                "\n"
                "Sub JIX_Init()\n"
                "'------------- Set Camera Seq -----------\n"
                "  xJIX.Camera.DesktopSequenceBegin 1\n"
                "    xJIX.Camera.DesktopSequenceAddEntry       1,       2,       3,       4,       5,       6,   45.25,     100\n"
                "  xJIX.Camera.DesktopSequenceEnd\n"
                "\n"
                "  xJIX.Camera.CabinetSequenceBegin 0\n"
                "    xJIX.Camera.CabinetSequenceAddEntry       1,       2,       3,       1,       1,     1.5,       0,      90,       0,     500\n"
                "  xJIX.Camera.CabinetSequenceEnd\n"
                "\n"
                "'   SetLightsParamsInJIX()\n"
                "End Sub\n");
  physics::RemoveMagneticField(&fields[0]);
}

TEST_F(SetUpExport, ExtendedScriptFramesTheInitScript) {
  TwoFlippers("L", "Right");
  script::FlippersSection();  // the extensions exist before the list names them
  const std::string bar = "' " + std::string(101, '#') + "\n";
  const std::string t = script::BuildExtendedInitScript();
  const std::string head = bar + "' " + std::string(38, '#') + " JIX Initalization " + std::string(44, '#') + "\n" + bar;
  const std::string tail =
      "\n" + bar + "' " + std::string(33, '#') + " End of JIX Initialization " + std::string(41, '#') + "\n" + bar;
  ASSERT_EQ(t.substr(0, head.size()), head);
  ASSERT_GE(t.size(), tail.size());
  EXPECT_EQ(t.substr(t.size() - tail.size()), tail);
  EXPECT_EQ(bar.size(), 104u);
  const std::string middle =
      "\nxJIX.CreateAllExt()\n' --- Defined Flippers: LExt, RightExt\n\n" + script::BuildInitScript() +
      script::PreHitSubs();
  EXPECT_NE(t.find(PhysicsXmlAsComment() + middle), std::string::npos) << t;
}

TEST_F(SetUpExport, ChordLinksCopyTheScriptsWithTheirMessages) {
  ASSERT_NE(hud::hostLinks.copyInitScript, nullptr);
  ASSERT_NE(hud::hostLinks.copyExtendedInitScript, nullptr);
  struct Case {
    void (*copy)();
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {hud::hostLinks.copyInitScript, script::BuildInitScript(), "#c0f0#CLIPBOARD: JIX_Init.#m0#"},
      {hud::hostLinks.copyExtendedInitScript, script::BuildExtendedInitScript(),
       "#c0f0#CLIPBOARD: EXTENDED JIX_Init.#m0#"},
  };
  for (const Case& c : cases) {
    hud::PushMessage(10, 10, 1.0f, false, 60000, "earlier message");
    c.copy();
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_TEXT);
    const char* text = data ? static_cast<const char*>(GlobalLock(data)) : nullptr;
    EXPECT_EQ(text ? std::string(text) : std::string("<none>"), c.text);
    if (data) GlobalUnlock(data);
    CloseClipboard();
    const std::vector<hud::HudMessage> queue = hud::QueuedMessages();
    ASSERT_EQ(queue.size(), 1u) << "the earlier messages are dropped";
    EXPECT_EQ(queue[0].text, c.message);
    EXPECT_EQ(queue[0].x, 540);
    EXPECT_EQ(queue[0].y, 300);
    EXPECT_FLOAT_EQ(queue[0].size, 3.0f);
    EXPECT_TRUE(queue[0].shadow);
    hud::ClearMessages();
  }
}

// ---- names that try to break out ----

TEST(ExportedNames, StringLiteralsAndComments) {
  EXPECT_EQ(script::StringLiteral("plain"), "\"plain\"");
  EXPECT_EQ(script::StringLiteral("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(script::StringLiteral("a\nb"), "\"a\" & Chr(10) & \"b\"");
  EXPECT_EQ(script::StringLiteral("\r\n"), "\"\" & Chr(13) & Chr(10)");
  EXPECT_EQ(script::StringLiteral(""), "\"\"");
  EXPECT_EQ(script::CommentSafe("a\r\nb\tc"), "a  b c");
  EXPECT_TRUE(script::IsIdentifier("Left_Flipper2Ext"));
  EXPECT_FALSE(script::IsIdentifier("1Ext"));
  EXPECT_FALSE(script::IsIdentifier("L R"));
  EXPECT_FALSE(script::IsIdentifier(""));
  EXPECT_EQ(script::ScriptIdentifier("ramp-1 (old)"), "ramp_1old");
}

// ---- through the real script engine ----

class ExportInEngine : public SetUpExport {
 protected:
  static void SetUpTestSuite() { com::RegisterServer(CLSID_VBScript, VBSCRIPT_PATH); }
  void SetUp() override {
    SetUpExport::SetUp();
    Route(true);
    host_ = std::make_unique<host::ScriptHost>();
    host_->debug_out = [this](const std::string& line) { debug_.push_back(line); };
  }
  void TearDown() override {
    host_->Close();
    host_.reset();
    DeleteScriptObjects();
    ForgetRootObject();
    Route(false);
    SetUpExport::TearDown();
  }
  static void Route(bool on) {
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    auto op = on ? DetourAttach : DetourDetach;
    EXPECT_EQ(op(reinterpret_cast<void**>(&Real_CoCreateInstance), reinterpret_cast<void*>(&Routed_CoCreateInstance)),
              NO_ERROR);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  }
  // Runs a table script in a fresh engine (the last one ends first).
  bool Run(const std::string& script) {
    host_->Close();
    host::ScriptSetup setup;
    setup.script = script;
    return host_->Start(setup);
  }
  std::string Lines() const {
    std::string all;
    for (const std::string& l : debug_) all += l + "\n";
    return all;
  }
  bool Saw(const std::string& text) const { return Lines().find(text) != std::string::npos; }

  std::unique_ptr<host::ScriptHost> host_;
  std::vector<std::string> debug_;
};

TEST_F(ExportInEngine, InitScriptRecreatesTheSetUp) {
  // The set-up, made by a table script.
  ASSERT_TRUE(Run("Dim f1, f2\n"
                  "Set f1 = xJIX.CreateMagneticField(120, 340, 5, 60, 2.5)\n"
                  "Set f2 = xJIX.CreateMagneticField(400.5, 900, 0, 30.25, 0.75)\n"
                  "xJIX.Camera.DesktopSequenceBegin 2\n"
                  "xJIX.Camera.DesktopSequenceAddEntry 1, 2, 3, 4, 5, 6, 45, 100\n"
                  "xJIX.Camera.DesktopSequenceAddEntry 7, 8, 9, 10, 11, 12, 50, 200\n"
                  "xJIX.Camera.DesktopSequenceEnd\n"
                  "FuturePinball.AddDebugText \"set up\"\n"));
  ASSERT_TRUE(Saw("set up")) << Lines();
  const std::string first = script::BuildInitScript();
  for (const char* part : {"Set MagneticField_0 ", "Set MagneticField_1 ", "DesktopSequenceBegin 2"})
    EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << first;

  // Everything gone, then the exported text run as the table script.
  host_->Close();
  ClearSetUp();
  ASSERT_EQ(physics::MagneticFieldCount(), 0);
  debug_.clear();
  // JIX calls JIX_Init when the physics starts; without physics here, the
  // script calls it.
  ASSERT_TRUE(Run(first + "JIX_Init\nFuturePinball.AddDebugText \"recreated\"\n"));
  ASSERT_TRUE(Saw("recreated")) << Lines() << first;
  EXPECT_EQ(script::BuildInitScript(), first);

  // What the set-up does: the fields pull where they were made, the
  // sequence holds its key frames.
  ASSERT_EQ(physics::MagneticFieldCount(), 2);
  const physics::MagneticFieldData* f = physics::MagneticFieldAt(0);
  EXPECT_FLOAT_EQ(f->centre[0], 120 - 250);
  EXPECT_FLOAT_EQ(f->centre[2], 340 - 500);
  const float atRest[3] = {f->centre[0] + 20, f->centre[1], f->centre[2]};
  float force[3] = {0, 0, 0};
  ASSERT_TRUE(physics::MagneticForce(*f, nullptr, atRest, 9.8f, force));
  EXPECT_LT(force[0], 0) << "the ball is pulled back towards the centre";
  ASSERT_EQ(camseq::DesktopSlots[2].size(), 2u);
  EXPECT_DOUBLE_EQ(camseq::DesktopSlots[2][1].fov, 50);
}

// The extended script pasted whole: its banners, physics comment and stubs
// are comments or empty Subs, so the engine runs it without a word.
TEST_F(ExportInEngine, ExtendedScriptRunsAsATableScript) {
  LivePhysics.templateText =
      "<?xml version=\"1.0\"?>\r\n<document>\r\n<physics fps=\"240\" slope=\"6\">\r\n"
      "<flipper mass=\"40\" omega=\"36\" releaseOmega=\"18\" />\r\n</physics>\r\n</document>";
  TwoFlippers("L", "Right");
  std::vector<physics::MagneticFieldData> fields = MakeFields({{100, 200, 0, 50, 2.5f, true}});
  physics::AddMagneticField(&fields[0]);
  script::FlippersSection();
  const std::string text = script::BuildExtendedInitScript();
  physics::RemoveMagneticField(&fields[0]);
  LivePhysics.templateText.clear();
  ASSERT_NE(text.find("'<flipper mass="), std::string::npos) << text;
  ASSERT_TRUE(Run("Dim LExt, RightExt\nSet LExt = xJIX.Flipper(\"L\")\nSet RightExt = xJIX.Flipper(\"Right\")\n" + text +
                  "JIX_Init\nFuturePinball.AddDebugText \"end\"\n"));
  EXPECT_EQ(debug_, std::vector<std::string>{"end"}) << text;
  EXPECT_EQ(physics::MagneticFieldCount(), 1);
}

// The lights Sub run by a table script sets the same light values again.
TEST_F(ExportInEngine, LightsSubRecreatesTheLightSettings) {
  const Settings savedSettings = LiveSettings;
  const RealitySettings savedReality = LiveReality;
  Settings& s = LiveSettings;
  s.lightSystem = 3;
  s.lockLightPosition = 0;
  s.mainLightPos[0] = 10.5;
  s.mainLightPos[1] = -300;
  s.mainLightPos[2] = 1200.5;
  s.lightSize = 1.5;
  s.lightDiffuse = 0.125;
  s.lightSpecular = 2.5;
  s.ambient = 0.25;
  const double a1[3] = {1, 0.002, 0.25}, a2[3] = {0.5, 0.25, 0.125};
  std::memcpy(s.attenuation1, a1, sizeof a1);
  std::memcpy(s.attenuation2, a2, sizeof a2);
  const double pipeline[9] = {2.2, 1, 0.875, 0.75, 0.625, 0.125, 1.25, 1.125, 1.375};
  std::memcpy(s.colorPipeline, pipeline, sizeof pipeline);
  s.ballReflection = 0.5f;
  s.ballShininess = 40.0f;
  s.ballSpecular = 1.0f;
  LiveReality.rendererState = 1;  // the new renderer allowed
  LiveReality.postProcess = 1;
  LiveReality.ppContrast = 1.5;
  LiveReality.ppBrightness = -0.25;
  LiveReality.ppGamma = 0.875;
  LiveReality.ppSaturation = 0.5;
  const std::string first = script::BuildLightsScript();

  // Other values, then the Sub run by the script.
  const Settings wanted = LiveSettings;
  Settings other = LightSettings();
  LiveSettings = other;
  LiveReality = RealitySettings{};
  LiveReality.rendererState = 1;
  ASSERT_NE(script::BuildLightsScript(), first);
  ASSERT_TRUE(Run(first + "SetLightsParamsInJIX\nFuturePinball.AddDebugText \"set\"\n"));
  EXPECT_EQ(debug_, std::vector<std::string>{"set"});
  EXPECT_EQ(script::BuildLightsScript(), first);
  EXPECT_EQ(LiveSettings.lightSystem, 3);
  EXPECT_DOUBLE_EQ(LiveSettings.lightDiffuse, wanted.lightDiffuse);
  EXPECT_FLOAT_EQ(LiveSettings.ballReflection, 0.5f);
  LiveSettings = savedSettings;
  LiveReality = savedReality;
}

TEST_F(ExportInEngine, StringLiteralsGiveBackTheNameAndRunNothing) {
  // Each name, and the same name spelt out character by character.
  const std::string names[] = {
      "say \"hi\"",
      "two\r\nlines",
      "x\")\nFuturePinball.AddDebugText \"escaped\"\n'",
  };
  std::string script;
  for (const std::string& n : names) {
    std::string spelt = "\"\"";
    for (unsigned char c : n) spelt += " & Chr(" + std::to_string(int(c)) + ")";
    script += "FuturePinball.AddDebugText \"same \" & (" + script::StringLiteral(n) + " = " + spelt + ") & \" \" & Len(" +
              script::StringLiteral(n) + ")\n";
  }
  ASSERT_TRUE(Run(script + "FuturePinball.AddDebugText \"end\"\n"));
  std::vector<std::string> expected;
  for (const std::string& n : names) expected.push_back("same True " + std::to_string(n.size()));
  expected.push_back("end");
  EXPECT_EQ(debug_, expected) << "a name ran as code, or came back changed";
}

TEST_F(ExportInEngine, ExportedNamesThatTryToBreakOutStayInert) {
  // A texture and a flipper whose names carry quotes and line breaks.
  const std::string evil = "wood\")\nFuturePinball.AddDebugText \"escaped\"\n'";
  RE::TextureNameList = {"", evil};
  TwoFlippers("L\nFuturePinball.AddDebugText \"escaped\"\n", "Right");
  FlipperExt* bad = GetFlipperExt(L"L\nFuturePinball.AddDebugText \"escaped\"\n");
  ASSERT_NE(bad, nullptr);
  bad->put_Mass(4);
  bad->Release();
  const std::string text = script::BuildTextureScript(1, RE::TextureMaterial{}) + script::FlippersSection() +
                           script::DefinedFlippersLine() + script::PreHitSubs();
  EXPECT_NE(text.find("'  L FuturePinball.AddDebugText \"escaped\" Ext.Mass "), std::string::npos) << text;
  ASSERT_TRUE(Run("Dim RightExt\nSet RightExt = xJIX.Flipper(\"Right\")\n" + text + "FuturePinball.AddDebugText \"end\"\n"));
  EXPECT_TRUE(Saw("end")) << Lines() << text;
  for (const std::string& l : debug_) EXPECT_NE(l, "escaped") << "a name ran as code:\n" << text;
}

}  // namespace
