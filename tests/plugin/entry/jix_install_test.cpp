// JIX as a user has it: the build installed (the simulator in host/, JIX
// with the libraries it ships in jix/), then JIX's folder moved away from
// the host's, given its settings as the README shows, and loaded by the
// installed host. The platform's libraries are the host's, already in its
// process: JIX must not look for them beside itself or in a folder next to
// its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host_runner.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
using host_runner::ReadText;

TEST(JixInstall, JixLoadsFromAFolderAwayFromTheHosts) {
  const fs::path dir = host_runner::FreshDir("jix_install", "away");
  const host_runner::RemoveAtEnd cleanup{dir};
  const auto env = host_runner::HostEnvironment(dir);
  host_runner::WriteHostWindow(dir, false, 320, 240);

  const fs::path install = dir / "install";
  const host_runner::Exit installed = host_runner::Spawn(
      {CMAKE_COMMAND_PATH, "--install", BUILD_DIR, "--prefix", install.string()}, env, (dir / "install.txt").string());
  ASSERT_TRUE(installed.exited && installed.code == 0) << ReadText(dir / "install.txt");
  // No host/ beside it, so nothing can be found there.
  const fs::path jix = dir / "elsewhere" / "jix2";
  fs::create_directories(jix.parent_path());
  fs::rename(install / "jix", jix);
  ASSERT_FALSE(fs::exists(jix.parent_path() / "host"));
  const host_runner::Exit made = host_runner::Spawn({MAKE_JIX_SETTINGS_PATH, jix.string(), "--renderer", "on"}, env,
                                                    (dir / "settings.txt").string());
  ASSERT_TRUE(made.exited && made.code == 0) << ReadText(dir / "settings.txt");

  const fs::path table = host_runner::WriteTable(dir, tablebuilder::DemoTable(), "demo.fpt");
  const host_runner::Exit run = host_runner::Spawn({(install / "host" / "pinball-host").string(), "--table",
                                                    table.string(), "--frames", "3", "--load",
                                                    (jix / "libJIX.so").string()},
                                                   env, (dir / "log.txt").string());
  const std::string log = ReadText(dir / "log.txt"), jixLog = ReadText(jix / "JIX_debug.log");
  EXPECT_TRUE(run.exited && run.code == 0) << log;
  // JIX runs: it raised the host's element limit.
  EXPECT_NE(log.find("(limit 62240)"), std::string::npos) << log;
  // The libraries it loads when first needed came too: the rendering library
  // from its folder, the controller library from the host's.
  EXPECT_EQ(jixLog.find("cannot be loaded"), std::string::npos) << jixLog;
  EXPECT_TRUE(fs::exists(jix / "default.cfg"));
}

}  // namespace
