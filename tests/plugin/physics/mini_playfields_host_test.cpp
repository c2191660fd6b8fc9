// Mini-playfields in pinball-host with the built JIX: the demo table's script
// makes mini-playfields and moves them. A box over the whole table that moves
// its bodies lifts the playfield and the ball rides up with it (the host's
// physics trace); a box around a toy, moved across the table, shows the toy's
// pixels moved; scripts asking for slots or settings that are not there are
// answered cleanly. The mechanics scene tilted keeps the glows and the
// reflections of what its box tilts whole.
#include <gtest/gtest.h>

#include <algorithm>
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
using hostformat::Element;
using hostformat::ElementKind;

constexpr float kLiftPerTick = 0.1f;
constexpr int kLiftFrom = 40, kLiftTo = 400;  // physics ticks
constexpr float kLift = kLiftPerTick * float(kLiftTo - kLiftFrom);

struct Sample {
  int frame = 0;
  int balls = 0;
  float x = 0, y = 0, z = 0;
  float x2 = 0, y2 = 0, z2 = 0;  // the second ball, when there is one
};

std::vector<Sample> ReadTrace(const fs::path& path) {
  std::vector<Sample> out;
  std::istringstream in(host_runner::ReadText(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    Sample s;
    int steps = 0;
    long long total = 0;
    if (!(l >> s.frame >> steps >> total >> s.balls)) continue;
    if (s.balls > 0) l >> s.x >> s.y >> s.z;
    if (s.balls > 1) l >> s.x2 >> s.y2 >> s.z2;
    out.push_back(s);
  }
  return out;
}

tablebuilder::TableSpec TableWith(const std::string& script) {
  tablebuilder::TableSpec spec = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  tablebuilder::RemoveDemoModel(spec);
  spec.script = *spec.script + "\r\n" + script;
  return spec;
}

TEST(MiniPlayfieldsInHost, TheBallRidesABoxThatLiftsTheTable) {
  // The trace alone is read: a small window.
  host_runner::JixRun run = host_runner::PrepareJix("minipf", "lift", false, 320, 240);
  const host_runner::RemoveAtEnd cleanup{run.dir};
  std::ostringstream script;
  script << "Dim Lift, Ticks2, Extra, i\r\n"
            "Ticks2 = 0\r\n"
            "Sub NewtonPhysicsTick()\r\n"
            "  Ticks2 = Ticks2 + 1\r\n"
            "  If Ticks2 = " << kLiftFrom << " Then\r\n"
            "    Set Lift = xJIX.CreateMiniPlayfield(0, 530, 0, 1100, -30, 300, 265, 550, 0)\r\n"
            "    Lift.PhysicsMove = True\r\n"
            "    Lift.RotationOrder = 77\r\n"
            "    Lift.Easing = 99\r\n"
            "    For i = 1 To 48\r\n"
            "      Set Extra = xJIX.CreateMiniPlayfield(0)\r\n"
            "    Next\r\n"
            "    If Extra Is Nothing Then FuturePinball.AddDebugText \"no slot for the 49th\"\r\n"
            "  ElseIf Ticks2 > " << kLiftFrom << " And Ticks2 <= " << kLiftTo << " Then\r\n"
            "    Lift.MoveTo 265, 550, (Ticks2 - " << kLiftFrom << ") * " << kLiftPerTick << ", 0, 0, 0, 1, 0\r\n"
            "  End If\r\n"
            "End Sub\r\n";
  const fs::path table = host_runner::WriteTable(run.dir, TableWith(script.str()), "table.fpt");
  const fs::path trace = run.dir / "trace.txt";
  host_runner::PlayJix(run, table, 150, 0, host_runner::HostEnvironment(run.dir), {"--trace", trace.string()});
  ASSERT_TRUE(run.ok) << run.log;
  EXPECT_NE(run.log.find("no slot for the 49th"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("**ERR: No mini-playfield left"), std::string::npos) << run.log;

  const std::vector<Sample> samples = ReadTrace(trace);
  ASSERT_GE(samples.size(), 140u);
  // Before the box: the ball lies on the playfield.
  const Sample& before = samples[5];
  ASSERT_EQ(before.balls, 1);
  EXPECT_NEAR(before.y, 13.5f, 1.5f);
  // After the lift: it lies on the lifted playfield.
  const Sample& after = samples.back();
  ASSERT_EQ(after.balls, 1);
  EXPECT_NEAR(after.y, 13.5f + kLift, 3.0f) << "the ball rides the lifted table";
  // On the way up it rose with the box.
  float highest = 0;
  for (const Sample& s : samples) highest = std::max(highest, s.y);
  EXPECT_LT(highest, 13.5f + kLift + 3.0f);
}

// Pixels of the magenta toy: their mean column, and how many there are.
struct Spot {
  double x = 0;
  int count = 0;
};
Spot MagentaSpot(const host::Image& img) {
  Spot s;
  double sum = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(img, x, y);
      if (p.r > 120 && p.b > 120 && p.g < 70 && std::abs(p.r - p.b) < 60) {
        sum += x;
        ++s.count;
      }
    }
  if (s.count) s.x = sum / s.count;
  return s;
}

// One run for both places: the toy in its box as placed (frame 20), then the
// box moved across the table at once (Time 0) at physics tick 82, within
// frame 21 (four ticks a frame), and the toy drawn where it went (frame 21).
// The frame after keeps the rest of the table as it was: a screen overlay
// of the demo changes colour, to magenta among others, as the run goes on.
struct ToySpots {
  Spot still, moved;
};
ToySpots ToyRun() {
  host_runner::JixRun run = host_runner::PrepareJix("minipf", "toy", false, 640, 480);
  const host_runner::RemoveAtEnd cleanup{run.dir};
  tablebuilder::TableSpec spec = TableWith(
      "Dim Carrier, T4\r\n"
      "T4 = 0\r\n"
      "Set Carrier = xJIX.CreateMiniPlayfield(360, 440, 260, 340, -10, 80, 400, 300, 0)\r\n"
      "Sub NewtonPhysicsTick()\r\n"
      "  T4 = T4 + 1\r\n"
      "  If T4 = 82 Then Carrier.MoveTo 150, 300, 0, 0, 0, 0, 1, 0\r\n"
      "End Sub\r\n");
  Element toy;
  toy.kind = ElementKind::Toy;
  toy.name = "MagentaToy";
  toy.x = 400;
  toy.y = 300;
  toy.width = 40;
  toy.length = 40;
  toy.height = 40;
  toy.colour = 0x00FF00FF;
  spec.elements->push_back(toy);
  const fs::path table = host_runner::WriteTable(run.dir, spec, "table.fpt");
  host_runner::PlayJix(run, table, 21, 20, host_runner::HostEnvironment(run.dir));
  EXPECT_TRUE(run.ok) << run.log;
  EXPECT_EQ(run.log.find("[err?]"), std::string::npos) << run.log;
  return {MagentaSpot(host_runner::SavedFrame(run.dir, 20)), MagentaSpot(host_runner::SavedFrame(run.dir, 21))};
}

TEST(MiniPlayfieldsInHost, AToysListIsDrawnWhereItsBoxWasMoved) {
  const ToySpots spots = ToyRun();
  const Spot& still = spots.still;
  const Spot& moved = spots.moved;
  ASSERT_GT(still.count, 50) << "the toy is seen";
  ASSERT_GT(moved.count, 50) << "the moved toy is seen";
  // 250 units to the left across the table.
  EXPECT_LT(moved.x, still.x - 60) << still.x << " " << moved.x;
}

// The ball at each frame of a run with a bumper at (100, 600) and
// a box around it that moves its bodies, put (or not) in the ball's way.
std::vector<Sample> BumperRun(const std::string& name, bool moved) {
  // The trace alone is read: a small window.
  host_runner::JixRun run = host_runner::PrepareJix("minipf", name, false, 320, 240);
  const host_runner::RemoveAtEnd cleanup{run.dir};
  std::ostringstream script;
  script << "Dim Carrier, T3\r\n"
            "T3 = 0\r\n"
            "Sub NewtonPhysicsTick()\r\n"
            "  T3 = T3 + 1\r\n"
            "  If T3 = 40 Then\r\n"
            "    Set Carrier = xJIX.CreateMiniPlayfield(60, 140, 560, 640, -10, 60, 100, 600, 0)\r\n"
            "    Carrier.PhysicsMove = True\r\n"
         << (moved ? "    Carrier.MoveTo 420, 600, 0, 0, 0, 0, 1, 0\r\n" : "")
         << "  End If\r\n"
            "End Sub\r\n";
  tablebuilder::TableSpec spec = TableWith(script.str());
  Element bumper;
  bumper.kind = ElementKind::Bumper;
  bumper.name = "Bumper1";
  bumper.x = 100;
  bumper.y = 600;
  bumper.width = 25;
  bumper.height = 40;
  bumper.colour = 0x000080FF;
  spec.elements->push_back(bumper);
  const fs::path table = host_runner::WriteTable(run.dir, spec, "table.fpt");
  const fs::path trace = run.dir / "trace.txt";
  host_runner::PlayJix(run, table, 120, 0, host_runner::HostEnvironment(run.dir), {"--trace", trace.string()});
  EXPECT_TRUE(run.ok) << run.log;
  return ReadTrace(trace);
}

TEST(MiniPlayfieldsInHost, ABumperMovedByItsBoxKicksFromWhereTheBoxTookIt) {
  const std::vector<Sample> still = BumperRun("bumper_still", false);
  const std::vector<Sample> moved = BumperRun("bumper_moved", true);
  ASSERT_GE(still.size(), 100u);
  ASSERT_EQ(moved.size(), still.size());
  // The ball comes straight down the table at x 420 and passes y 600 (50
  // along from the middle) while the bumper stays at its place...
  ASSERT_EQ(still.back().balls, 1);
  EXPECT_GT(still.back().z, 100.0f);
  EXPECT_NEAR(still.back().x, 420 - 265, 0.5f);
  // ...and is thrown back up the table where the box put the bumper in its way.
  ASSERT_EQ(moved.back().balls, 1);
  EXPECT_LT(moved.back().z, 50.0f - 25.0f);
  float widest = 0;
  for (std::size_t i = 0; i < still.size(); ++i)
    if (still[i].balls == 1 && moved[i].balls == 1) widest = std::max(widest, std::fabs(moved[i].z - still[i].z));
  EXPECT_GT(widest, 100.0f);
}

// Clear cyan pixels: green and blue high and alike, red near none.
int CyanPixels(const host::Image& img) {
  int n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(img, x, y);
      if (p.r < 40 && p.g > 90 && p.b > 90 && std::abs(p.g - p.b) < 20) ++n;
    }
  return n;
}

// The mechanics scene of the demo: its box tilts the table sideways about
// its long axis and back; the ball rolls on, down the slope and towards the
// lowered side, always lying on the turned playfield. The custom ball made
// at the magnet is drawn cyan and stays held there.
TEST(MiniPlayfieldsInHost, TheMechanicsDemoTiltsTheTableUnderTheBallAndItsMagnetHoldsTheCustomBall) {
  namespace tb = tablebuilder;
  host_runner::JixRun run = host_runner::PrepareJix("minipf", "mechanics", false, 640, 480);
  const host_runner::RemoveAtEnd cleanup{run.dir};
  // Without the shadow maps, most of the start of a run with JIX's default
  // settings: the trace and a ball's colour are read, not shading.
  const fs::path table =
      host_runner::WriteTable(run.dir, tb::MechanicsDemoTable(tb::Mechanics::On, tb::DemoShadows::Off), "table.fpt");
  const fs::path trace = run.dir / "trace.txt";
  constexpr int kFrames = 200;
  host_runner::PlayJix(run, table, kFrames, 40, host_runner::HostEnvironment(run.dir), {"--trace", trace.string()});
  ASSERT_TRUE(run.ok) << run.log;
  EXPECT_NE(run.log.find("custom ball 1 0 0"), std::string::npos) << run.log;

  const std::vector<Sample> samples = ReadTrace(trace);
  ASSERT_EQ(samples.size(), std::size_t(kFrames));
  EXPECT_NEAR(samples[5].y, 13.5f, 0.5f) << "flat before the tilt";
  // Four physics ticks a frame: from the tilt's end until the way back the
  // first ball lies on the playfield turned by the full angle.
  const double radians = (tb::kMechanicsTiltTo - tb::kMechanicsTiltFrom) * tb::kMechanicsTiltPerTick * 3.14159265358979 / 180.0;
  for (int f = tb::kMechanicsTiltTo / 4 + 1; f <= tb::kMechanicsLevelFrom / 4; ++f) {
    const Sample& s = samples[std::size_t(f - 1)];
    ASSERT_GE(s.balls, 1);
    EXPECT_NEAR(s.y, 13.5 - s.x * std::sin(radians), 0.6) << "frame " << f << " x " << s.x;
  }
  // It rolled on while the box moved: down the table, and to the lowered side.
  const Sample& start = samples[std::size_t(tb::kMechanicsTiltFrom / 4)];
  const Sample& tilted = samples[std::size_t(tb::kMechanicsTiltTo / 4)];
  EXPECT_GT(tilted.z - start.z, 200.0f) << "the ball rolls down the tilting table";
  EXPECT_GT(tilted.x - start.x, 30.0f) << "and towards its lowered side";

  // The magnet holds the custom ball where it was made, tilted or level.
  const float mx = tb::kMechanicsMagnet[0] - 265.0f, mz = tb::kMechanicsMagnet[1] - 550.0f;
  for (int f = tb::kMechanicsBallTick + 5; f <= kFrames; ++f) {
    const Sample& s = samples[std::size_t(f - 1)];
    ASSERT_EQ(s.balls, 2) << "frame " << f;
    EXPECT_LT(std::hypot(s.x2 - mx, s.z2 - mz), 3.0f) << "frame " << f;
  }

  EXPECT_EQ(CyanPixels(host_runner::SavedFrame(run.dir, 40)), 0) << "no custom ball before it is made";
  for (int f = 80; f <= kFrames; f += 40)
    EXPECT_GT(CyanPixels(host_runner::SavedFrame(run.dir, f)), 30) << "frame " << f;
}

// The light that glows add to the playfield over a box of a frame (window
// coordinates, both ends in): the sum over its pixels of each channel above
// the playfield's own colour.
long GlowLight(const host::Image& img, const host_runner::Rgb& playfield, int x0, int x1, int y0, int y1) {
  long sum = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(img, x, y);
      sum += std::max(0, p.r - playfield.r) + std::max(0, p.g - playfield.g) + std::max(0, p.b - playfield.b);
    }
  return sum;
}

// The mechanics scene at the full tilt, with the new renderer: the glows of
// the lamps in the tilted box and the reflections of the flasher and the
// green lamp in the tilted playfield give as much light as in the same run's
// level frame. A glow cut along the tilt axis, or a reflection cut away to a
// dark underside (the mirrored pass drawn for the flat playfield) loses a
// sixth to a quarter of it.
TEST(MiniPlayfieldsInHost, TheTiltedMechanicsSceneKeepsItsGlowsAndReflectionsWhole) {
  namespace tb = tablebuilder;
  constexpr int kWidth = 320, kHeight = 240;
  host_runner::JixRun run = host_runner::PrepareJix("minipf", "mechanics_glows", false, kWidth, kHeight);
  const host_runner::RemoveAtEnd cleanup{run.dir};
  const std::map<std::string, std::string> env = host_runner::HostEnvironment(run.dir);
  const host_runner::Exit made = host_runner::Spawn({MAKE_JIX_SETTINGS, run.dir.string(), "--renderer", "on"}, env,
                                                    (run.dir / "settings.txt").string());
  ASSERT_TRUE(made.exited && made.code == 0) << host_runner::ReadText(run.dir / "settings.txt");
  const fs::path table = host_runner::WriteTable(run.dir, tb::MechanicsDemoTable(), "table.fpt");
  // Eight frames a second of game time: 30 physics ticks a frame, so the
  // tilted frame ends where the box starts back and the level one comes
  // after it is level again.
  constexpr int kTicks = 30, kTilted = 16, kLevel = 30;
  static_assert(tb::kMechanicsTiltTo <= (kTilted - 1) * kTicks && kTilted * kTicks <= tb::kMechanicsLevelFrom);
  static_assert(tb::kMechanicsLevelTo <= (kLevel - 1) * kTicks);
  host_runner::PlayJix(run, table, kLevel, kTilted, env, {"--frame-rate", "8"});
  ASSERT_TRUE(run.ok) << run.log;
  const host::Image tilted = host_runner::SavedFrame(run.dir, kTilted);
  const host::Image level = host_runner::SavedFrame(run.dir, kLevel);
  ASSERT_EQ(tilted.width, kWidth);
  ASSERT_EQ(level.width, kWidth);
  // A spot of bare playfield right of the green lamp.
  const host_runner::Rgb playfield = host_runner::PixelAt(level, 200, 115);
  ASSERT_LT(playfield.r + playfield.g + playfield.b, 250) << "bare playfield";
  // Boxes wider than the glows by the few pixels the tilt moves them.
  const struct {
    const char* name;
    int x0, x1, y0, y1;
  } regions[] = {
      {"the big white glow, left of the tilt axis", 136, 160, 111, 149},
      {"the big white glow, right of the tilt axis", 161, 186, 111, 149},
      {"the flasher and its reflection", 184, 207, 121, 153},
      {"the green lamp and its reflection", 174, 190, 113, 129},
  };
  for (const auto& r : regions) {
    const long flat = GlowLight(level, playfield, r.x0, r.x1, r.y0, r.y1);
    const long turned = GlowLight(tilted, playfield, r.x0, r.x1, r.y0, r.y1);
    ASSERT_GT(flat, 10000) << r.name << ": the box holds a glow";
    EXPECT_NEAR(double(turned), double(flat), 0.1 * double(flat)) << r.name;
  }
}

}  // namespace
