// JIX in pinball-host serving the host's files and resources: the table copy
// kept in memory (the host plays with no usable temporary folder), the
// physics document taken from the table's pack, and a "!JIX" file opened by
// the table script reaching the model command entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host_runner.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
using host_runner::ReadText;
using host_runner::RemoveAtEnd;

struct HostRun {
  host_runner::Exit exit;
  std::string log;
  std::string trace;
  std::string steps;  // the hub's record, when asked for
};

// One run of the host on `table`; `jix` loads JIX (and the hub recorder),
// `blocked_temp` points the temporary folder below a plain file, where
// nothing can be created.
HostRun RunHost(const fs::path& dir, const fs::path& table, bool jix, bool blocked_temp, const std::string& tag) {
  std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
  if (blocked_temp) {
    std::ofstream(dir / "blocker") << "a file, not a folder";
    env["TMPDIR"] = (dir / "blocker" / "tmp").string();
  }
  const fs::path trace = dir / (tag + "_trace.txt");
  const fs::path record = dir / (tag + "_hub.txt");
  std::vector<std::string> argv = {PINBALL_HOST_PATH, "--table", table.string(), "--frames", "30",
                                   "--trace", trace.string()};
  if (jix) {
    fs::copy_file(JIX_LIBRARY_PATH, dir / "libJIX.so", fs::copy_options::overwrite_existing);
    argv.insert(argv.end(), {"--load", (dir / "libJIX.so").string(), "--load", HUB_RECORDER_PATH});
    env["JIX_HUB_RECORD"] = record.string();
  }
  HostRun r;
  const fs::path log = dir / (tag + "_log.txt");
  r.exit = host_runner::Spawn(argv, env, log.string());
  r.log = ReadText(log);
  r.trace = ReadText(trace);
  r.steps = ReadText(record);
  return r;
}

bool Ok(const HostRun& r) { return r.exit.spawned && r.exit.exited && r.exit.code == 0; }

tablebuilder::TableSpec TableWithCommand() {
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  const std::string anchor = "FuturePinball.AddDebugText \"Demo table ready\"\r\n";
  std::string& script = *spec.script;
  const std::size_t at = script.find(anchor);
  EXPECT_NE(at, std::string::npos);
  script.insert(at + anchor.size(),
                "Dim JixReply\r\n"
                "JixReply = FuturePinball.OpenTextFile(\"!JIXCREATE crate box 10 20 30 0 90 0\")\r\n"
                "FuturePinball.AddDebugText \"command file read: [\" & JixReply & \"]\"\r\n");
  return spec;
}

TEST(HostFilesInHost, TableCopyInMemoryPackResourceAndCommandChannel) {
  const fs::path dir = host_runner::FreshDir("hostfiles", "host");
  const RemoveAtEnd cleanup{dir};
  const fs::path table = host_runner::WriteTable(dir, TableWithCommand(), "table.fpt");

  // The host alone: it plays, through a temporary copy on disk.
  const HostRun plain = RunHost(dir, table, false, false, "plain");
  ASSERT_TRUE(Ok(plain)) << plain.log;
  EXPECT_NE(plain.log.find("240 steps per second"), std::string::npos) << plain.log;
  EXPECT_NE(plain.log.find("command file read: []"), std::string::npos) << plain.log;
  // Without a temporary folder the host alone cannot open its table.
  const HostRun stuck = RunHost(dir, table, false, true, "stuck");
  EXPECT_FALSE(Ok(stuck)) << stuck.log;
  EXPECT_NE(stuck.log.find("cannot open table"), std::string::npos) << stuck.log;

  // With JIX nothing goes to disk: the same game, and the script's command
  // reaches the model command entry.
  const HostRun with = RunHost(dir, table, true, true, "jix");
  ASSERT_TRUE(Ok(with)) << with.log;
  EXPECT_EQ(with.trace, plain.trace);
  EXPECT_NE(with.log.find("command file read: []"), std::string::npos) << with.log;
  EXPECT_NE(with.steps.find("RE::ParseModelCommand(CREATE crate box 10 20 30 0 90 0)\n"), std::string::npos)
      << with.steps;

  // The table's pack gives the physics document.
  std::string error;
  const std::string xml = host_runner::ReadText(fs::path(HOST_PHYSICS_XML));
  std::string packed = xml;
  const std::size_t fps = packed.find("fps=\"240\"");
  ASSERT_NE(fps, std::string::npos);
  packed.replace(fps, 9, "fps=\"120\"");
  ASSERT_TRUE(tablebuilder::WritePack((dir / "table.zip").string(),
                                      {{"XML/464.XML", std::vector<uint8_t>(packed.begin(), packed.end()), true}},
                                      &error))
      << error;
  const HostRun packRun = RunHost(dir, table, true, false, "pack");
  ASSERT_TRUE(Ok(packRun)) << packRun.log;
  EXPECT_NE(packRun.log.find("120 steps per second"), std::string::npos) << packRun.log;
  EXPECT_NE(packRun.trace, plain.trace);
  // The host's own document again without the pack.
  fs::remove(dir / "table.zip");
  const HostRun again = RunHost(dir, table, true, false, "again");
  ASSERT_TRUE(Ok(again)) << again.log;
  EXPECT_NE(again.log.find("240 steps per second"), std::string::npos) << again.log;
}

}  // namespace
