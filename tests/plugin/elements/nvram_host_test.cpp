// 64-bit scores in pinball-host with JIX loaded: a table script's high score
// above the host's 32-bit range survives a new game and a second run of the
// host, through the host's NVRAM file and the strings JIX packs into it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "host_runner.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;

struct HostRun {
  bool ok = false;
  std::string log;
};

HostRun RunOnce(const fs::path& dir, const fs::path& table, const fs::path& jix, const std::string& name) {
  const std::string log = (dir / (name + ".txt")).string();
  // The log and the saved scores are read, never pixels: a small window.
  host_runner::WriteHostWindow(dir, false, 320, 240);
  std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
  env["JIX_PLUGIN_RECORD"] = (dir / "record.txt").string();
  const host_runner::Exit exit =
      host_runner::Spawn({PINBALL_HOST_PATH, "--table", table.string(), "--frames", "12", "--load", jix.string()},
                         env, log);
  HostRun r;
  r.log = host_runner::ReadText(log);
  r.ok = exit.spawned && exit.exited && exit.code == 0;
  return r;
}

bool Has(const std::string& log, const std::string& line) {
  return log.find("AddDebugText: " + line + "\n") != std::string::npos;
}

TEST(NvRamInHost, HighScoreAboveTheHostsRangeSurvivesANewGameAndASecondRun) {
  const fs::path dir = host_runner::FreshDir("nvram_host", "scores");
  const host_runner::RemoveAtEnd cleanup{dir};
  const fs::path jix = dir / "libJIX.so";
  fs::copy_file(JIX_LIBRARY_PATH, jix, fs::copy_options::overwrite_existing);

  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  spec.script =
      "xJIX.FixScore\r\n"
      "FuturePinball.AddDebugText \"start \" & nvHighScore1 & \" host \" & FuturePinballnvRam.nvHighScore(1)\r\n"
      "If nvHighScore1 < 5000000000 Then\r\n"
      "  nvHighScore1 = 5000000123\r\n"
      "  nvScore1 = 4000000000\r\n"
      "  FuturePinball.AddDebugText \"set \" & nvHighScore1 & \" score \" & nvScore1\r\n"
      "End If\r\n"
      "FuturePinball.StartGame 1\r\n"
      "FuturePinball.AddDebugText \"new game \" & nvHighScore1 & \" score \" & nvScore1\r\n";
  const fs::path table = host_runner::WriteTable(dir, spec, "scores.fpt");

  const HostRun first = RunOnce(dir, table, jix, "first");
  ASSERT_TRUE(first.ok) << first.log;
  EXPECT_TRUE(Has(first.log, "start 0 host 0")) << first.log;
  EXPECT_TRUE(Has(first.log, "set 5000000123 score 4000000000")) << first.log;
  // The host cleared its scores for the new game; the high score stays.
  EXPECT_TRUE(Has(first.log, "new game 5000000123 score 0")) << first.log;
  ASSERT_TRUE(fs::exists(dir / "scores.nv"));

  const HostRun second = RunOnce(dir, table, jix, "second");
  ASSERT_TRUE(second.ok) << second.log;
  // Back from the packed strings; the host's own integer is its clamped copy.
  EXPECT_TRUE(Has(second.log, "start 5000000123 host 2147483647")) << second.log;
  EXPECT_FALSE(Has(second.log, "set 5000000123 score 4000000000")) << second.log;
  EXPECT_TRUE(Has(second.log, "new game 5000000123 score 0")) << second.log;
}

// A plug-in in C reaches the same values through the exported functions,
// and what it writes is kept for the next run.
TEST(NvRamInHost, PluginReadsAndWritesThroughTheExports) {
  const fs::path dir = host_runner::FreshDir("nvram_host", "plugin");
  const host_runner::RemoveAtEnd cleanup{dir};
  const fs::path jix = dir / "libJIX.so";
  fs::copy_file(JIX_LIBRARY_PATH, jix, fs::copy_options::overwrite_existing);
  fs::create_directories(dir / "plugins");
  fs::copy_file(NVRAM_PLUGIN, dir / "plugins" / "nvram.dll");

  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  spec.script =
      "xJIX.FixScore\r\n"
      "FuturePinball.AddDebugText \"second \" & nvHighScore(2)\r\n"
      "nvHighScore1 = 5000000123\r\n"
      "FuturePinballnvRam.nvHighScoreName = \"ABCDE\"\r\n";
  const fs::path table = host_runner::WriteTable(dir, spec, "plugged.fpt");

  const HostRun first = RunOnce(dir, table, jix, "first");
  ASSERT_TRUE(first.ok) << first.log;
  EXPECT_TRUE(Has(first.log, "second 0")) << first.log;
  const std::string record = host_runner::ReadText(dir / "record.txt");
  EXPECT_NE(record.find("nvram|high1|0|5000000123\n"), std::string::npos) << record;
  EXPECT_NE(record.find("nvram|name|0|ABC\n"), std::string::npos) << record;
  EXPECT_NE(record.find("nvram|missing|-1|12345\n"), std::string::npos) << record;
  // The host holds the saturated copy of high score 2.
  EXPECT_NE(record.find("nvram|high2|0|0|2147483646\n"), std::string::npos) << record;

  const HostRun second = RunOnce(dir, table, jix, "second");
  ASSERT_TRUE(second.ok) << second.log;
  EXPECT_TRUE(Has(second.log, "second 6000000000")) << second.log;
}

}  // namespace
