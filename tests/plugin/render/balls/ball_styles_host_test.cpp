// Custom balls in the stand-in host running JIX: the demo table's script
// makes a styled ball through xJIX and lets the host create it at its kicker
// with the colour JIX returned; JIX draws it in the style's colour, read back
// from the frames the host writes. A ball texture pack beside JIX, picked
// with the next-ball key, puts its bitmaps on the host's ball.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "image_decode.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 120;
constexpr int kCreateTick = 60;  // the spawn's own ball has rolled away by then

// The demo table, its timer making one ball at BallStart at kCreateTick:
// through xJIX_CreateBall with the returned colour when `styled`, else
// with a colour whose red is not JIX's marker.
enum class Make { Styled, Plain, Fading };

tablebuilder::TableSpec StyledDemo(Make make) {
  tablebuilder::TableSpec spec = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  std::string& script = *spec.script;
  const std::string hook = "  If AutoPlay Then PlayBall\r\n";
  const std::size_t at = script.find(hook);
  EXPECT_NE(at, std::string::npos) << "the demo script's timer changed";
  if (at != std::string::npos)
    script.insert(at, "  If Ticks = " + std::to_string(kCreateTick) + " Then MakeStyledBall\r\n");
  script += std::string("\r\nSub MakeStyledBall()\r\n"
                        "  On Error Resume Next\r\n"
                        "  Dim Info\r\n"
                        "  Set Info = xJIX_CreateBall(0, 255, 255, \"\", \"\", \"\")\r\n") +
            (make == Make::Styled ? "  BallStart.CreateBall Info.Red, Info.Green, Info.Blue\r\n"
             : make == Make::Plain
                 ? "  BallStart.CreateBall Info.Red + 1, Info.Green, Info.Blue\r\n"
                 // From a definition of the manager, faded out over 0.2 s.
                 : "  Set Info = xJIX.BallManager.CreateCustomBall(xJIX.BallManager.DefineCustomBall(0, 255, 255, "
                   "\"\", \"\", \"\"))\r\n"
                   "  BallStart.CreateBall Info.Red, Info.Green, Info.Blue\r\n"
                   "  xJIX.BallManager.SetBallOpacityWithEasing Info.BallNumber, 0, 0.2, xJIX.easeLinear\r\n") +
            "  FuturePinball.AddDebugText \"styled ball \" & Info.Red & \" \" & Info.Green & \" \" & Info.Blue\r\n"
            "End Sub\r\n";
  return spec;
}

struct HostRun {
  bool ok = false;
  std::string log;
  std::vector<host::Image> frames;  // every 10th frame from kCreateTick + 10 to the last
  std::string settings;             // the table's settings file as JIX left it
};

using Packs = std::vector<std::pair<std::string, std::vector<tablebuilder::PackMember>>>;

HostRun Play(const std::string& name, const tablebuilder::TableSpec& spec, const Packs& packs = {},
             const std::vector<std::string>& keys = {}, const std::string& settings = {},
             const std::vector<std::string>& more = {}, int frames = kFrames) {
  HostRun r;
  host_runner::JixRun jix = host_runner::PrepareJix("ball_styles_host", name, false, 640, 480);
  const host_runner::RemoveAtEnd cleanup{jix.dir};
  // The table's settings as an earlier game left them.
  if (!settings.empty()) std::ofstream(jix.dir / "demo.cfg", std::ios::binary) << settings;
  if (!packs.empty()) fs::create_directories(jix.dir / "balls");
  for (const auto& [file, members] : packs) {
    std::string error;
    EXPECT_TRUE(tablebuilder::WritePack((jix.dir / "balls" / file).string(), members, &error)) << error;
  }
  const fs::path table = host_runner::WriteTable(jix.dir, spec, "demo.fpt");
  std::vector<std::string> switches;
  for (const std::string& k : keys) switches.insert(switches.end(), {"--key", k});
  switches.insert(switches.end(), more.begin(), more.end());
  host_runner::PlayJix(jix, table, frames, 10, host_runner::HostEnvironment(jix.dir), switches);
  r.ok = jix.ok;
  r.log = jix.log;
  for (int f = kCreateTick + 10; f <= frames; f += 10) r.frames.push_back(host_runner::SavedFrame(jix.dir, f));
  r.settings = host_runner::ReadText(jix.dir / "demo.cfg");
  return r;
}

// Pixels of a clear cyan: green and blue high and alike, red near none. The
// demo table has none (its lights are red, green, blue and yellow, its
// marquee's blue is half green, its light-blue block has red in it).
int CyanPixels(const host::Image& img) {
  int n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(img, x, y);
      if (p.r < 40 && p.g > 90 && p.b > 90 && std::abs(p.g - p.b) < 20) ++n;
    }
  return n;
}

std::string Counts(const HostRun& r) {
  std::string s;
  for (const host::Image& f : r.frames) s += std::to_string(CyanPixels(f)) + " ";
  return s;
}

// A pack whose three bitmaps are of one colour (0x00BBGGRR).
std::vector<tablebuilder::PackMember> PackOf(uint32_t colour) {
  const std::vector<uint8_t> bmp = tablebuilder::MakeBmp(32, 32, [colour](int, int) { return colour; });
  return {{"BMP/269.BMP", bmp}, {"BMP/334.BMP", bmp}, {"BMP/452.BMP", bmp, false}};
}

// The stored pack's name in slot `slot` of a settings file ("" when short).
std::string StoredPack(const std::string& file, int slot) {
  const std::size_t at = std::size_t(slot) * 1024 + 480;
  if (file.size() < at + 128) return "";
  return std::string(file.c_str() + at);
}

// The settings file with `name` as the stored pack in every slot.
std::string WithStoredPack(std::string file, const std::string& name) {
  for (int slot = 0; slot < 3; ++slot) {
    const std::size_t at = std::size_t(slot) * 1024 + 480;
    if (file.size() < at + 128) break;
    std::fill(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + 128), '\0');
    file.replace(at, name.size(), name);
  }
  return file;
}

// Packs listed: "._A.zip" (a desktop's leftover, skipped), "A.zip" (cyan),
// "B.zip" (grey), "Broken.zip" (no ball bitmap: dropped). Previous (P) at
// 75, 85, 95 and next (N) at 105: B, A, none, A, so the game ends with A
// chosen. One run for the cycling and for the game the stored-pack test
// continues.
const HostRun& CycleRun() {
  static const HostRun run = [] {
    const Packs packs = {{"._A.zip", PackOf(0x00FFFF00)},
                         {"A.zip", PackOf(0x00FFFF00)},
                         {"B.zip", PackOf(0x00808080)},
                         {"Broken.zip", {{"BMP/100.BMP", tablebuilder::MakeBmp(4, 4, [](int, int) { return 0u; })}}}};
    return Play("cycle", tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys), packs,
                {"75:0x50:down", "76:0x50:up", "85:0x50:down", "86:0x50:up", "95:0x50:down", "96:0x50:up",
                 "105:0x4E:down", "106:0x4E:up"});
  }();
  return run;
}

const Packs& TwoPacks() {
  static const Packs packs = {{"A.zip", PackOf(0x00FFFF00)}, {"B.zip", PackOf(0x00808080)}};
  return packs;
}

// A script-made ball whose red is not JIX's marker, in a game whose stored
// pack "a" differs from the pack A beside JIX in case only: neither the ball
// nor the host's own may show a pack's or a style's colour. One run for the
// plain-ball check and the exact-name check.
const HostRun& PlainRun() {
  static const HostRun run = [] {
    std::string settings = CycleRun().settings;
    if (!settings.empty()) settings = WithStoredPack(settings, "a");
    return Play("plain", StyledDemo(Make::Plain), TwoPacks(), {}, settings);
  }();
  return run;
}

TEST(BallStylesInHost, TheScriptsStyledBallIsDrawnInItsStylesColour) {
  const HostRun styled = Play("styled", StyledDemo(Make::Styled));
  ASSERT_TRUE(styled.ok) << styled.log;
  ASSERT_NE(styled.log.find("styled ball 1 0 0"), std::string::npos) << styled.log;
  const HostRun& plain = PlainRun();
  ASSERT_TRUE(plain.ok) << plain.log;
  ASSERT_NE(plain.log.find("styled ball 1 0 0"), std::string::npos) << plain.log;
  // Every saved frame shows the cyan ball with its style; a ball whose red
  // is not the marker is drawn as the host drew it (near black).
  for (std::size_t i = 0; i < styled.frames.size(); ++i) {
    EXPECT_GT(CyanPixels(styled.frames[i]), 30) << "frame " << i << ": " << Counts(styled);
    EXPECT_EQ(CyanPixels(plain.frames[i]), 0) << "frame " << i << ": " << Counts(plain);
  }
}

TEST(BallStylesInHost, TheNextBallKeyPutsThePacksBitmapsOnTheBall) {
  // Taps of the next-ball key (N), each one frame long (no key repeat):
  // at frame 75 the pack, at frame 105 none again.
  const HostRun run = Play("pack", tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys),
                           {{"Cyan.zip", PackOf(0x00FFFF00)}},
                           {"75:0x4E:down", "76:0x4E:up", "105:0x4E:down", "106:0x4E:up"});
  ASSERT_TRUE(run.ok) << run.log;
  ASSERT_EQ(run.frames.size(), 6u);
  // Frames 70 .. 120: before the key the ball is the host's; with the pack
  // it is cyan; after the second press it is the host's again.
  EXPECT_EQ(CyanPixels(run.frames[0]), 0) << Counts(run);
  for (int i : {1, 2, 3}) EXPECT_GT(CyanPixels(run.frames[std::size_t(i)]), 30) << i << ": " << Counts(run);
  for (int i : {4, 5}) EXPECT_EQ(CyanPixels(run.frames[std::size_t(i)]), 0) << i << ": " << Counts(run);
}

TEST(BallStylesInHost, PacksCycleInListOrderWithoutLeftoversAndEmptyOnes) {
  const HostRun& run = CycleRun();
  ASSERT_TRUE(run.ok) << run.log;
  ASSERT_EQ(run.frames.size(), 6u);
  // Frames 70 .. 120: none, B, A, none, A, A.
  const bool cyan[6] = {false, false, true, false, true, true};
  for (std::size_t i = 0; i < 6; ++i) {
    if (cyan[i]) {
      EXPECT_GT(CyanPixels(run.frames[i]), 30) << i << ": " << Counts(run);
    } else {
      EXPECT_EQ(CyanPixels(run.frames[i]), 0) << i << ": " << Counts(run);
    }
  }
  // The choice is kept with the settings.
  EXPECT_EQ(StoredPack(run.settings, 1), "A");
}

TEST(BallStylesInHost, TheStoredPackIsPickedAgainByItsExactName) {
  // A game in which the player ended with A (the cycling game).
  const HostRun& first = CycleRun();
  ASSERT_TRUE(first.ok) << first.log;
  ASSERT_EQ(StoredPack(first.settings, 1), "A");
  // The next game, with packs A and B beside JIX, starts with A, no key
  // pressed.
  const HostRun again = Play("again", tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys), TwoPacks(), {},
                             first.settings);
  ASSERT_TRUE(again.ok) << again.log;
  for (std::size_t i = 0; i < again.frames.size(); ++i)
    EXPECT_GT(CyanPixels(again.frames[i]), 30) << i << ": " << Counts(again);
  EXPECT_EQ(StoredPack(again.settings, 1), "A");
  // A name that differs in case names no pack: none is used, the name goes
  // (the game that also makes a plain ball by script).
  const HostRun& other = PlainRun();
  ASSERT_TRUE(other.ok) << other.log;
  for (std::size_t i = 0; i < other.frames.size(); ++i)
    EXPECT_EQ(CyanPixels(other.frames[i]), 0) << i << ": " << Counts(other);
  EXPECT_EQ(StoredPack(other.settings, 1), "");
}

TEST(BallStylesInHost, AFadedOutBallIsNoLongerDrawn) {
  // At least 10 ms a frame: the 0.2 s fade is over well before the last
  // frame, 30 frames (at least 0.3 s) after the ball came.
  const HostRun run = Play("fading", StyledDemo(Make::Fading), {}, {}, {}, {"--clock-frame-ms", "10"}, kCreateTick + 30);
  ASSERT_TRUE(run.ok) << run.log;
  ASSERT_NE(run.log.find("styled ball 1 1 0"), std::string::npos) << run.log;
  EXPECT_EQ(CyanPixels(run.frames.back()), 0) << Counts(run);
}

}  // namespace
