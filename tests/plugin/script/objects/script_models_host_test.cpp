// The demo table in pinball-host with JIX loaded, its script driving JIX's
// Model, ModelPart, ModelAnimation and Texture objects: the model that the
// script moved and recoloured is seen in the frames where the script put
// it and in the colours it gave it, the GIF frame it chose holds on the
// score card, and what the objects read back (the animation list, the
// table position, a texture's material record) is on the host's debug
// text; with JIX's renderer on, a normal map the script gives a texture
// shades it. Runs differ in one thing only (the model package there or
// not, the script's texture edit made or not).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "host_runner.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
namespace tb = tablebuilder;

// The window every run plays in: llvmpipe's time goes with the pixels. The
// table's 3D pass scales with the window, the overlays (the score card) keep
// their size in pixels. Counts of the model's pixels and distances across
// were read at the host's default window (1024x768) and are scaled to this
// one: a count by the window's area, a distance by its width.
constexpr int kWidth = 640, kHeight = 480;
double Across(double x) { return x * kWidth / 1024; }
int Pixels(double n) { return int(std::lround(n * kWidth * kHeight / (1024.0 * 768))); }

struct Frames {
  bool ok = false;
  std::string log;
  std::map<int, host::Image> at;
};

// With `renderer`, JIX's new renderer is switched on as a player does.
Frames PlayFrames(const std::string& name, const tb::TableSpec& spec, const std::vector<int>& list,
                  bool renderer = false) {
  Frames r;
  const fs::path dir = host_runner::FreshDir("script_models_host", name);
  const host_runner::RemoveAtEnd cleanup{dir};
  const fs::path table = host_runner::WriteTable(dir, spec, "demo.fpt");
  const int last = *std::max_element(list.begin(), list.end());
  int every = 0;
  for (int f : list) every = std::gcd(every, f);
  fs::copy_file(JIX_LIBRARY_PATH, dir / "libJIX.so");
  if (renderer) {
    const host_runner::Exit made = host_runner::Spawn({MAKE_JIX_SETTINGS, dir.string(), "--renderer", "on"},
                                                      host_runner::HostEnvironment(dir), (dir / "settings.txt").string());
    EXPECT_TRUE(made.exited && made.code == 0) << host_runner::ReadText(dir / "settings.txt");
  }
  // F: the frame-rate line off.
  const std::vector<std::string> argv = {PINBALL_HOST_PATH, "--table", table.string(), "--frames", std::to_string(last),
                                         "--every", std::to_string(every), "--out", (dir / "out").string(), "--load",
                                         (dir / "libJIX.so").string(), "--key", "1:0x46:down", "--key", "2:0x46:up"};
  host_runner::WriteHostWindow(dir, false, kWidth, kHeight);
  const host_runner::Exit e = host_runner::Spawn(argv, host_runner::HostEnvironment(dir), (dir / "log.txt").string());
  r.ok = e.exited && e.code == 0;
  r.log = host_runner::ReadText(dir / "log.txt");
  if (!r.ok) return r;
  r.at = host_runner::SavedFrames(dir, list, "SCRIPT_MODELS_FRAMES", name);
  return r;
}

bool Differs(const host::Image& a, const host::Image& b, int x, int y) {
  const host_runner::Rgb p = host_runner::PixelAt(a, x, y), q = host_runner::PixelAt(b, x, y);
  return std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) > 24;
}

// The model's pixels (where the frame with it differs from the one without)
// by colour, and the centre of the plinth's (blue or red: the arm swings on
// the model's own clock).
struct ModelPixels {
  int all = 0, blue = 0, red = 0, yellow = 0, green = 0;
  double sx = 0;
  double cx() const { return blue + red ? sx / (blue + red) : -1; }
};
ModelPixels Model(const host::Image& with, const host::Image& without) {
  ModelPixels m;
  for (int y = 0; y < with.height; ++y)
    for (int x = 0; x < with.width; ++x) {
      if (!Differs(with, without, x, y)) continue;
      const host_runner::Rgb p = host_runner::PixelAt(with, x, y);
      ++m.all;
      if (p.b > 150 && p.b > p.r + 80 && p.b > p.g + 60) ++m.blue, m.sx += x;
      if (p.r > 150 && p.r > p.g + 80 && p.r > p.b + 80) ++m.red, m.sx += x;
      if (p.r > 150 && p.g > 110 && p.b < p.g / 2) ++m.yellow;
      if (p.g > 120 && p.g > p.r + 60 && p.g > p.b + 60) ++m.green;
    }
  return m;
}
std::string Show(const ModelPixels& m) {
  return std::to_string(m.all) + " pixels (blue " + std::to_string(m.blue) + ", red " + std::to_string(m.red) +
         ", yellow " + std::to_string(m.yellow) + ", green " + std::to_string(m.green) + ") about x " +
         std::to_string(int(m.cx()));
}

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The demo script's model (DemoModel: made at tick 1, moved every 100
// ticks, its plinth recoloured at tick 200) with, after that, its arm made
// green through ModelPart and a texture's material edited through Texture;
// the objects' answers go to the debug text.
TEST(ScriptModelsInHost, TheScriptsModelMovesAndTakesTheColoursItsObjectsGive) {
  tb::TableSpec spec = tb::DemoTable(tb::DemoPlay::Keys);
  const std::string timer = "  If Ticks = 1 Then StartModel\r\n";
  const size_t at = spec.script->find(timer);
  ASSERT_NE(at, std::string::npos);
  spec.script->insert(at + timer.size(),
                      "  If Ticks = 30 Then ReportModel\r\n"
                      "  If Ticks = 40 Then WrongType\r\n"
                      "  If Ticks = 270 Then ArmGreenAndTextureBlue\r\n");
  *spec.script +=
      "Dim Tex, NoTex\r\n"
      "Sub ReportModel()\r\n"
      "  FuturePinball.AddDebugText \"model: \" & DemoModel.NumAnimations & \" \" & "
      "DemoModel.Animation(0).NumFrames & \" \" & DemoModel.Animation(4).NumFrames & \" \" & "
      "Round(DemoModel.Position.X) & \" \" & Round(DemoModel.Position.Y) & \" \" & DemoModel.Reflections\r\n"
      "  On Error Resume Next\r\n"
      "  DemoModel.Part(\"three\").Kd.r = 1\r\n"
      "  FuturePinball.AddDebugText \"wrong type: \" & Err.Number\r\n"
      "  Err.Clear\r\n"
      "  Marquee.ReplaceModelTexture xJIX.Lights\r\n"
      "  FuturePinball.AddDebugText \"not a model: \" & Err.Number\r\n"
      "  Err.Clear\r\n"
      "  Marquee.ReplaceModelTexture DemoModel.Part(7), 1\r\n"
      "  FuturePinball.AddDebugText \"a part: \" & Err.Number\r\n"
      "End Sub\r\n"
      "Sub WrongType()\r\n"
      "  DemoModel.Position.X = \"left\"\r\n"
      "End Sub\r\n"
      "Sub ArmGreenAndTextureBlue()\r\n"
      "  DemoModel.Part(1).Kd.Set 0.05, 1, 0.05\r\n"
      "  Marquee.CurrentFrame = 6\r\n"
      "  Set Tex = xJIX.GetTexture(\"Checker\")\r\n"
      "  Tex.SetColor 0, 0, 255\r\n"
      "  Tex.brightness = 0.75\r\n"
      "  Tex.SetSpecularColor 255, 51, 0\r\n"
      "  Tex.latlong = 5\r\n"
      "  Tex.specularMap = \"Stone-SpecularMap\"\r\n"
      "  Tex.normalMap = \"NoSuchMap\"\r\n"
      "  Set NoTex = xJIX.GetTexture(\"NoSuchTexture\")\r\n"
      "  NoTex.shininess = 5\r\n"
      "  FuturePinball.AddDebugText \"texture: \" & Tex.isValid & \" \" & NoTex.isValid & \" \" & Tex.normalMap & "
      "\" \" & Tex.specularMap & \" \" & Tex.latlong & \" \" & Tex.brightness & \" \" & "
      "Round(Tex.specularColorGreen, 2) & \" \" & Tex.specularColorBlue\r\n"
      "End Sub\r\n";
  tb::TableSpec bare = spec;
  tb::RemoveDemoModel(bare);

  // Ticks trail frames by up to 40. 40: first place; 140: second place;
  // 270: the plinth's new colour at the first place again; 350 and 390: the
  // arm green, the marquee GIF held on its frame 6 modulo 4.
  const std::vector<int> list = {40, 140, 270, 350, 390};
  const Frames with = PlayFrames("with", spec, list);
  const Frames without = PlayFrames("without", bare, list);
  ASSERT_TRUE(with.ok && without.ok) << with.log << without.log;

  // What the objects read back, in the host's log.
  EXPECT_TRUE(Has(with.log, "model: 1 3 0 100 700 True")) << with.log;
  EXPECT_TRUE(Has(with.log, "texture: True False [no texture] Stone-SpecularMap True 0.75 0.2 0")) << with.log;
  EXPECT_TRUE(Has(with.log, "**ERR: Texture \"NoSuchTexture\" not found.")) << with.log;
  EXPECT_TRUE(Has(with.log, "**ERR: Texture \"NoSuchMap\" not found.")) << with.log;
  // Wrong arguments: the script's errors (E_INVALIDARG as the number for
  // what is not a model), and the game plays on (the frames below come
  // after them).
  EXPECT_TRUE(Has(with.log, "wrong type: 13")) << with.log;
  EXPECT_TRUE(Has(with.log, "not a model: -2147024809")) << with.log;
  EXPECT_TRUE(Has(with.log, "a part: 0")) << with.log;
  const size_t error = with.log.find("script error");
  EXPECT_NE(error, std::string::npos) << with.log;
  EXPECT_EQ(with.log.find("script error", error + 1), std::string::npos) << "one: " << with.log;

  const ModelPixels first = Model(with.at.at(40), without.at.at(40));
  const ModelPixels second = Model(with.at.at(140), without.at.at(140));
  const ModelPixels recoloured = Model(with.at.at(270), without.at.at(270));
  const ModelPixels green = Model(with.at.at(350), without.at.at(350));
  SCOPED_TRACE("40: " + Show(first) + "; 140: " + Show(second) + "; 270: " + Show(recoloured) + "; 350: " +
               Show(green));
  ASSERT_GT(first.all, Pixels(400));
  ASSERT_GT(second.all, Pixels(400));
  // Position.X moved it across, and back.
  EXPECT_GT(second.cx() - first.cx(), Across(20));
  EXPECT_LT(std::abs(recoloured.cx() - first.cx()), Across(10));
  // Kd: the blue plinth turned red; the arm stays yellow until its part
  // turns green.
  EXPECT_GT(first.blue, first.all / 3);
  EXPECT_LT(first.red, Pixels(20));
  EXPECT_GT(recoloured.red, first.all / 3);
  EXPECT_LT(recoloured.blue, Pixels(20));
  EXPECT_GT(recoloured.yellow, Pixels(60));
  EXPECT_LT(recoloured.green, Pixels(20));
  EXPECT_GT(green.green, Pixels(60));
  EXPECT_LT(green.yellow, Pixels(20));

  // The score card shows the marquee frame the script chose (frame 2,
  // magenta) and holds it, where it would have moved on by a frame.
  const uint32_t held = tb::DemoMarqueeColours()[2];
  for (const Frames* run : {&with, &without}) {
    for (int f : {350, 390}) {
      const host::Image& img = run->at.at(f);
      int shown = 0;
      for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
          const host_runner::Rgb p = host_runner::PixelAt(img, x, y);
          if (std::abs(p.r - int(held & 0xFF)) < 12 && std::abs(p.g - int(held >> 8 & 0xFF)) < 12 &&
              std::abs(p.b - int(held >> 16 & 0xFF)) < 12)
            ++shown;
        }
      // The card is an overlay: as many pixels at any window.
      EXPECT_GT(shown, 2000) << "frame " << f;
    }
  }

}

// With JIX's renderer on, a normal map the script gives a texture through
// its Texture object shades it: the plain stone block, whose texture has no
// map of its own, turns bumpy like its normal-mapped twin on the left; the
// rest of the picture stays as it was.
TEST(ScriptModelsInHost, ANormalMapGivenThroughTextureShadesTheTexture) {
  tb::TableSpec plain = tb::DemoTable(tb::DemoPlay::Keys);
  tb::RemoveDemoModel(plain);  // its swing follows the clock
  tb::TableSpec mapped = plain;
  const std::string timer = "  If Ticks = 1 Then StartModel\r\n";
  const size_t at = mapped.script->find(timer);
  ASSERT_NE(at, std::string::npos);
  mapped.script->insert(at + timer.size(), "  If Ticks = 1 Then GiveNormalMap\r\n");
  *mapped.script +=
      "Sub GiveNormalMap()\r\n"
      "  Dim Plain\r\n"
      "  Set Plain = xJIX.GetTexture(\"StonePlain\")\r\n"
      "  Plain.normalMap = \"Stone-NormalMap\"\r\n"
      "  FuturePinball.AddDebugText \"normal map: \" & Plain.normalMap\r\n"
      "End Sub\r\n";
  const Frames before = PlayFrames("renderer_plain", plain, {60}, true);
  const Frames after = PlayFrames("renderer_mapped", mapped, {60}, true);
  ASSERT_TRUE(before.ok && after.ok) << before.log << after.log;
  EXPECT_TRUE(Has(after.log, "normal map: Stone-NormalMap")) << after.log;
  const host::Image &a = before.at.at(60), &b = after.at.at(60);
  int changed = 0, x0 = a.width, x1 = -1;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (!Differs(a, b, x, y)) continue;
      ++changed;
      x0 = std::min(x0, x), x1 = std::max(x1, x);
    }
  EXPECT_GT(changed, Pixels(300)) << "the bumps shade the plain block";
  EXPECT_GT(x0, a.width / 2) << "only the right half, where the plain block lies: " << x0 << ".." << x1;
}

}  // namespace
