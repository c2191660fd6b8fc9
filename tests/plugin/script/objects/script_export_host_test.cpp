// The set-up export in pinball-host: a table script tweaks the flippers and
// makes a magnetic field and a camera sequence; the init script JIX exports
// from that run, pasted into the table script of a second run (JIX calls its
// JIX_Init when the game starts), exports the same text again, and the
// flipper it tweaked turns at the tweaked speed.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;

// A physics document with a flat chart: the solenoid turns the flipper at
// half its omega from the start.
const char kPhysicsXml[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<document>\n"
    "<physics fps=\"240\" slope=\"6.5\" name=\"Export test\">\n"
    "  <ball gravity=\"4000\" mass=\"18\" damping=\"0.3\" newtonDamping=\"0.001\" />\n"
    "  <flipper mass=\"40\" omega=\"36\" releaseOmega=\"18\" newtonDamping=\"0.1\" "
    "rotationSpeedChart=\"{0,50},{100,50}\" />\n"
    "</physics>\n"
    "</document>\n";

const char kFlipperItems[] =
    "Dim LeftFlipperExt, RightFlipperExt\r\n"
    "Set LeftFlipperExt = xJIX.Flipper(\"LeftFlipper\")\r\n"
    "Set RightFlipperExt = xJIX.Flipper(\"RightFlipper\")\r\n";

const char kSetUp[] =
    "LeftFlipperExt.Omega = 72\r\n"
    "LeftFlipperExt.Mass = 55\r\n"
    "RightFlipperExt.ReleaseOmega = 30\r\n"
    "RightFlipperExt.SetMaterial 0.5, 0.2, 0.3, 0.25\r\n"
    "Dim Field1\r\n"
    "Set Field1 = xJIX.CreateMagneticField(20, 30, 0, 10, 0.5)\r\n"
    "xJIX.Camera.DesktopSequenceBegin 1\r\n"
    "xJIX.Camera.DesktopSequenceAddEntry 1, 2, 3, 4, 5, 6, 45, 100\r\n"
    "xJIX.Camera.DesktopSequenceEnd\r\n";

struct HostRun {
  bool ok = false;
  std::string log, exported, extended, texture;
  double leftOnOmega = 0;  // the left flipper's largest omega with its solenoid on
};

HostRun Play(const std::string& name, const std::string& setUp, const char* texture = nullptr) {
  HostRun run;
  const fs::path dir = host_runner::FreshDir("script_export", name);
  const host_runner::RemoveAtEnd cleanup{dir};
  const fs::path jix = dir / "libJIX.so";
  fs::copy_file(JIX_EXPORT_PROBE_PATH, jix, fs::copy_options::overwrite_existing);
  tablebuilder::TableSpec spec = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  spec.script = tablebuilder::XmlCommentLines(kPhysicsXml) + kFlipperItems + setUp + *spec.script;
  const fs::path table = host_runner::WriteTable(dir, spec, "table.fpt");

  // A small window: the exported text and the flipper record are read, never pixels.
  host_runner::WriteHostWindow(dir, false, 320, 240);
  std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
  env["JIX_TEST_EXPORT_FILE"] = (dir / "export.txt").string();
  env["JIX_TEST_EXPORT_FRAME"] = "55";
  env["JIX_TEST_EXPORT_FLIPPERS"] = (dir / "flippers.txt").string();
  if (texture) env["JIX_TEST_EXPORT_TEXTURE"] = texture;
  const std::string log = (dir / "log.txt").string();
  const host_runner::Exit e = host_runner::Spawn({PINBALL_HOST_PATH, "--table", table.string(), "--frames", "60",
                                                  "--key", "20:lshift:down", "--key", "40:lshift:up", "--load",
                                                  jix.string()},
                                                 env, log);
  run.log = host_runner::ReadText(log);
  run.ok = e.exited && e.code == 0;
  run.exported = host_runner::ReadText(dir / "export.txt");
  run.extended = host_runner::ReadText(dir / "export.txt.extended");
  run.texture = host_runner::ReadText(dir / "export.txt.texture");
  std::istringstream in(host_runner::ReadText(dir / "flippers.txt"));
  int tick = 0, on = 0;
  std::string flipper;
  double omega = 0;
  while (in >> tick >> flipper >> on >> omega)
    if (flipper == "LeftFlipper" && on && std::abs(omega) > std::abs(run.leftOnOmega)) run.leftOnOmega = omega;
  return run;
}

TEST(SetUpExportInHost, ExportedInitScriptRecreatesTheSetUp) {
  const HostRun first = Play("first", kSetUp);
  ASSERT_TRUE(first.ok) << first.log;
  const std::string& text = first.exported;
  ASSERT_FALSE(text.empty()) << first.log;
  // The names line up in one column; the left flipper's release speed is the
  // document's and is not written.
  EXPECT_NE(text.find("Sub JIX_Init()\n"
                      "'------------- Set Camera Seq -----------\n"
                      "  xJIX.Camera.DesktopSequenceBegin 1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("'------------- Set Flippers -----------\n"
                      "   LeftFlipperExt.Mass    =         55\n"
                      "   LeftFlipperExt.Omega   =         72\n"
                      "   RightFlipperExt.ReleaseOmega  =         30\n"
                      "   RightFlipperExt.SetMaterial         0.5,        0.2,        0.3,       0.25\n"
                      "'   SetLightsParamsInJIX()\n"
                      "End Sub\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Set MagneticField_0        = xJIX.CreateMagneticField(     20,      30,       0,      10,     0.5)\n"),
            std::string::npos)
      << text;

  // The extended script: the table's physics document as comments, the
  // extension items the table has (the display by JIX's lower-case key), the init script and the pre-hit stubs.
  const std::string& ext = first.extended;
  EXPECT_NE(ext.find("'=============================== PHYSICS XML ===========================\n"
                     "'<?xml version=\"1.0\" encoding=\"utf-8\"?>\n'<document>\n"),
            std::string::npos)
      << ext;
  EXPECT_NE(ext.find("\n'<flipper mass=\"40\" omega=\"36\" releaseOmega=\"18\" "), std::string::npos) << ext;
  EXPECT_NE(ext.find("\nxJIX.CreateAllExt()\n' --- Defined Flippers: LeftFlipperExt, RightFlipperExt\n"
                     "' --- Defined DispDMDs: DisplayExt\n\n" +
                     text + "\n'Sub LeftFlipper_prehit()\n"),
            std::string::npos)
      << ext;

  // Pasted into the table script in place of the set-up.
  const HostRun second = Play("second", text);
  ASSERT_TRUE(second.ok) << second.log;
  EXPECT_EQ(second.exported, text);
  // The solenoid turns the left flipper at half the tweaked omega, as in the first run.
  EXPECT_NEAR(std::abs(second.leftOnOmega), 36, 0.5) << second.log;
  EXPECT_NEAR(second.leftOnOmega, first.leftOnOmega, 1e-3);

  // Without the set-up the flipper turns at half the document's omega.
  const HostRun plain = Play("plain", "");
  ASSERT_TRUE(plain.ok) << plain.log;
  EXPECT_NEAR(std::abs(plain.leftOnOmega), 18, 0.5);
  EXPECT_EQ(plain.exported.find("Set Flippers"), std::string::npos) << plain.exported;
}

// A texture's material: set in JIX_Init (JIX calls it once the host's
// textures exist), exported, and the export run in JIX_Init of a second run.
TEST(SetUpExportInHost, TextureScriptRecreatesTheMaterial) {
  const std::string setUp =
      "Sub JIX_Init\r\n"
      "  Dim t\r\n"
      "  Set t = xJIX.GetTexture(\"Checker\")\r\n"
      "  t.shininess = 40\r\n"
      "  t.specularLevel = 0.5\r\n"
      "  t.SetSpecularColor 255, 127.5, 0\r\n"
      "  t.SetColor 255, 127.5, 0\r\n"
      "  t.latlongRotation = 90\r\n"
      "  t.brightness = 1.25\r\n"
      "End Sub\r\n";
  const HostRun first = Play("texture1", setUp, "Checker");
  ASSERT_TRUE(first.ok) << first.log;
  EXPECT_EQ(first.texture,
            "Dim texChecker\n"
            "Set texChecker = xJIX.GetTexture(\"Checker\")\n"
            "texChecker.shininess =     40\n"
            "texChecker.specularLevel =    0.5\n"
            "texChecker.SetSpecularColor    255,  127.5,      0\n"
            "texChecker.SetColor    255,  127.5,      0\n"
            "texChecker.latlongRotation =     90\n"
            "texChecker.brightness =   1.25\n"
            "' ---------------------------------------------- End texChecker\n")
      << first.log;

  const HostRun second = Play("texture2", "Sub JIX_Init\r\n" + first.texture + "End Sub\r\n", "Checker");
  ASSERT_TRUE(second.ok) << second.log;
  EXPECT_EQ(second.texture, first.texture) << second.log;
  EXPECT_EQ(second.log.find("**ERR"), std::string::npos) << second.log;

  const HostRun plain = Play("texture0", "", "Checker");
  ASSERT_TRUE(plain.ok) << plain.log;
  EXPECT_EQ(plain.texture,
            "Dim texChecker\nSet texChecker = xJIX.GetTexture(\"Checker\")\n"
            "' ---------------------------------------------- End texChecker\n");
}

}  // namespace
