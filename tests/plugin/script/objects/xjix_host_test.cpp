// xJIX in pinball-host with JIX loaded: a plug-in's own object reaches the
// table script by the plug-in's file name, with references that balance, and
// EnumBalls hands the script one object per ball in play.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host_runner.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;

TEST(XJixInHost, PluginObjectsReachTheScriptByFileName) {
  const fs::path dir = host_runner::FreshDir("xjix", "get");
  const host_runner::RemoveAtEnd cleanup{dir};
  const fs::path jix = dir / "libJIX.so";
  fs::copy_file(JIX_LIBRARY_PATH, jix, fs::copy_options::overwrite_existing);
  fs::create_directories(dir / "plugins");
  fs::copy_file(COM_PLUGIN, dir / "plugins" / "70_Answer.dll");

  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  spec.script =
      "Dim a\r\n"
      "Set a = xJIX.Get(\"70_answer.DLL\")\r\n"
      "FuturePinball.AddDebugText \"answer \" & a.Answer & \" \" & (xJIX.Get(\"70_Other.dll\") Is Nothing) & \" \" & "
      "(xJIX.Get(\"70_Answer\") Is Nothing)\r\n"
      "Set a = Nothing\r\n" +
      *spec.script;
  const fs::path table = host_runner::WriteTable(dir, spec, "get.fpt");
  const std::string log = (dir / "log.txt").string();
  const host_runner::Exit exit = host_runner::Spawn(
      {PINBALL_HOST_PATH, "--table", table.string(), "--frames", "10", "--load", jix.string()},
      host_runner::HostEnvironment(dir), log);
  const std::string out = host_runner::ReadText(log);
  ASSERT_TRUE(exit.spawned);
  EXPECT_TRUE(exit.exited && exit.code == 0) << out;
  // By its file name in any letter case; another name, or the name without
  // its extension, gives Nothing.
  EXPECT_NE(out.find("AddDebugText: answer 42 True True\n"), std::string::npos) << out;
  // Every reference the script got went back.
  EXPECT_NE(out.find("com plug-in: 0 references left"), std::string::npos) << out;
}

// The demo table's ball, handed to EnumBallsCallback from the physics tick:
// one object per ball in play (max 0: every ball).
TEST(XJixInHost, EnumBallsHandsEveryBallInPlayToTheCallback) {
  const fs::path dir = host_runner::FreshDir("xjix", "enum");
  const host_runner::RemoveAtEnd cleanup{dir};
  const fs::path jix = dir / "libJIX.so";
  fs::copy_file(JIX_LIBRARY_PATH, jix, fs::copy_options::overwrite_existing);

  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  spec.script =
      "Dim n, steps\r\nn = 0\r\nsteps = 0\r\n"
      "Sub EnumBallsCallback(b)\r\n  n = n + 1\r\nEnd Sub\r\n"
      "Sub NewtonPhysicsTick()\r\n"
      "  steps = steps + 1\r\n"
      "  If steps = 100 Then\r\n"
      "    xJIX.EnumBalls\r\n"
      "    xJIX.EnumBalls 1\r\n"
      "    FuturePinball.AddDebugText \"balls \" & n & \" at tick \" & xJIX.NewtonCounter\r\n"
      "  End If\r\n"
      "End Sub\r\n" +
      *spec.script;
  const fs::path table = host_runner::WriteTable(dir, spec, "enum.fpt");
  const std::string log = (dir / "log.txt").string();
  const host_runner::Exit exit = host_runner::Spawn(
      {PINBALL_HOST_PATH, "--table", table.string(), "--frames", "60", "--load", jix.string()},
      host_runner::HostEnvironment(dir), log);
  const std::string out = host_runner::ReadText(log);
  ASSERT_TRUE(exit.spawned);
  EXPECT_TRUE(exit.exited && exit.code == 0) << out;
  // The demo table has one ball: once for all balls, once for at most one.
  EXPECT_NE(out.find("AddDebugText: balls 2 at tick "), std::string::npos) << out;
}

// A radius of 0 or below is refused on the debug text and the balls keep
// theirs: a ball made afterwards is in play (a ball of no size never is).
TEST(XJixInHost, ABallRadiusOfNoSizeIsRefusedAndBallsAreStillMade) {
  const fs::path dir = host_runner::FreshDir("xjix", "radius");
  const host_runner::RemoveAtEnd cleanup{dir};
  const fs::path jix = dir / "libJIX.so";
  fs::copy_file(JIX_LIBRARY_PATH, jix, fs::copy_options::overwrite_existing);

  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  spec.script =
      "Dim n, steps\r\nn = 0\r\nsteps = 0\r\n"
      "Sub EnumBallsCallback(b)\r\n  n = n + 1\r\nEnd Sub\r\n"
      "Sub NewtonPhysicsTick()\r\n"
      "  steps = steps + 1\r\n"
      "  If steps = 20 Then\r\n"
      "    xJIX.BallRadius = 0\r\n"
      "    xJIX.BallRadius = -3\r\n"
      "    BallStart.CreateBall 255, 255, 255\r\n"
      "  End If\r\n"
      "  If steps = 100 Then\r\n"
      "    xJIX.EnumBalls\r\n"
      "    FuturePinball.AddDebugText \"balls \" & n\r\n"
      "  End If\r\n"
      "End Sub\r\n" +
      *spec.script;
  const fs::path table = host_runner::WriteTable(dir, spec, "radius.fpt");
  const std::string log = (dir / "log.txt").string();
  const host_runner::Exit exit = host_runner::Spawn(
      {PINBALL_HOST_PATH, "--table", table.string(), "--frames", "60", "--load", jix.string()},
      host_runner::HostEnvironment(dir), log);
  const std::string out = host_runner::ReadText(log);
  ASSERT_TRUE(exit.spawned);
  EXPECT_TRUE(exit.exited && exit.code == 0) << out;
  const std::string zero = "AddDebugText: **ERR: BallRadius 0 refused: it must be above 0.\n";
  const std::string negative = "AddDebugText: **ERR: BallRadius -3 refused: it must be above 0.\n";
  const std::size_t first = out.find(zero);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find(negative, first), std::string::npos) << out;
  // The demo table's own ball and the one made after the refusals.
  EXPECT_NE(out.find("AddDebugText: balls 2\n"), std::string::npos) << out;
}

}  // namespace
