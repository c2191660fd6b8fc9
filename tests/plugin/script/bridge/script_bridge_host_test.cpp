// The script bridge in pinball-host with JIX loaded: the table script reaches
// xJIX by name, its text arrives patched, the host's member 0 still reaches
// the host, key events reach the script's Subs, and the run ends without a
// leak (the sanitizers check the child at exit).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_runner.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;

TEST(ScriptBridgeInHost, TableScriptUsesXJIXAndSeesKeysThroughJix) {
  const fs::path dir = host_runner::FreshDir("script_bridge", "host");
  const host_runner::RemoveAtEnd cleanup{dir};
  const fs::path jix = dir / "libJIX.so";
  fs::copy_file(JIX_LIBRARY_PATH, jix, fs::copy_options::overwrite_existing);

  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  spec.script =
      "Const JIX_VERSION = 250 ' the table's own version\r\n"
      "FuturePinball.AddDebugText \"jix \" & JIX_VERSION & \" sine \" & xJIX.easeInSine\r\n"
      "FuturePinball.StartGame 2\r\n"
      "Sub FuturePinball_KeyPressed(k)\r\n"
      "  FuturePinball.AddDebugText \"pressed \" & k\r\n"
      "End Sub\r\n"
      "Sub FuturePinball_KeyReleased(k)\r\n"
      "  FuturePinball.AddDebugText \"released \" & k\r\n"
      "End Sub\r\n";
  const fs::path table = host_runner::WriteTable(dir, spec, "bridge.fpt");

  const std::string log = (dir / "log.txt").string();
  const host_runner::Exit exit = host_runner::Spawn(
      {PINBALL_HOST_PATH, "--table", table.string(), "--frames", "30", "--key", "10:lshift:down", "--key",
       "20:lshift:up", "--load", jix.string()},
      host_runner::HostEnvironment(dir), log);
  const std::string out = host_runner::ReadText(log);
  ASSERT_TRUE(exit.spawned);
  EXPECT_TRUE(exit.exited && exit.code == 0) << out;
  // The version line was rewritten before the engine parsed it; xJIX answered
  // through the type library.
  EXPECT_NE(out.find("AddDebugText: jix 301 sine 13\n"), std::string::npos) << out;
  // Member 0 of the application object (one argument, like EnterHighScore).
  EXPECT_NE(out.find("game started for 2 player(s)"), std::string::npos) << out;
  const std::size_t pressed = out.find("AddDebugText: pressed 160\n");
  const std::size_t released = out.find("AddDebugText: released 160\n");
  EXPECT_NE(pressed, std::string::npos) << out;
  EXPECT_NE(released, std::string::npos) << out;
  EXPECT_LT(pressed, released);
}

// The table script's DrawFrameTick runs once a frame, from the first light
// call of the frame, once the script has started.
TEST(ScriptBridgeInHost, DrawFrameTickRunsOnceEachFrame) {
  const fs::path dir = host_runner::FreshDir("script_bridge", "tick");
  const host_runner::RemoveAtEnd cleanup{dir};
  const fs::path jix = dir / "libJIX.so";
  fs::copy_file(JIX_LIBRARY_PATH, jix, fs::copy_options::overwrite_existing);

  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  spec.script =
      "Dim ticks\r\n"
      "ticks = 0\r\n"
      "Sub DrawFrameTick()\r\n"
      "  ticks = ticks + 1\r\n"
      "  FuturePinball.AddDebugText \"tick \" & ticks\r\n"
      "End Sub\r\n";
  const fs::path table = host_runner::WriteTable(dir, spec, "tick.fpt");
  const std::string log = (dir / "log.txt").string();
  const int frames = 40;
  const host_runner::Exit exit = host_runner::Spawn(
      {PINBALL_HOST_PATH, "--table", table.string(), "--frames", std::to_string(frames), "--load", jix.string()},
      host_runner::HostEnvironment(dir), log);
  const std::string out = host_runner::ReadText(log);
  ASSERT_TRUE(exit.spawned);
  EXPECT_TRUE(exit.exited && exit.code == 0) << out;
  // Numbered without a gap or a repeat: one call per frame, and every frame
  // after the script started gets one.
  int last = 0;
  for (std::size_t at = out.find("AddDebugText: tick "); at != std::string::npos;
       at = out.find("AddDebugText: tick ", at + 1)) {
    const int n = std::atoi(out.c_str() + at + 19);
    EXPECT_EQ(n, last + 1) << out;
    last = n;
  }
  EXPECT_GE(last, frames - 10) << out;
  EXPECT_LE(last, frames) << out;
}

}  // namespace
