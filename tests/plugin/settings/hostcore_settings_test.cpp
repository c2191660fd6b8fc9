// The host's player settings, read from a registry file of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "settings/host_player_settings.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

class PlayerSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / ("hostcore_registry_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("JIX_REGISTRY_FILE", File().c_str(), 1);
    win::SetRegistryFile("");  // back to the environment, and forget what was read
  }
  void TearDown() override {
    unsetenv("JIX_REGISTRY_FILE");
    win::SetRegistryFile("");
    fs::remove_all(dir_);
  }
  std::string File() const { return (dir_ / "registry.reg").string(); }
  // Writes the registry file as the host's own settings would be kept.
  void WriteRegistry(const std::string& body) {
    std::ofstream(File()) << body;
    win::SetRegistryFile("");
  }
  std::string ReadRegistry() const {
    std::ifstream in(File());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

std::map<std::string, int32_t> Values() {
  std::map<std::string, int32_t> out;
  for (const HostPlayerValue& v : kHostPlayerValues) out[v.name] = HostPlayerSettings.*v.field;
  return out;
}

std::string Dword(const char* name, uint32_t value) {
  char line[128];
  std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\n", name, value);
  return line;
}

const std::map<std::string, int32_t> kDefaults = {
    {"ArcadeCameraX", 0},      {"ArcadeCameraY", 500},    {"ArcadeCameraZ", 650},
    {"RotateDegrees", 0},      {"Height", 768},           {"Width", 1024},
    {"SecondMonitorEnable", 0}, {"SecondMonitorHeight", 768}, {"SecondMonitorWidth", 1024},
    {"ArcadeMode", 0},         {"BallDirt", 0},           {"RenderBallMirrors", 0},
    {"FullScreen", 0}};

TEST_F(PlayerSettings, WithoutTheKeyEveryValueIsItsDefault) {
  HostPlayerSettings.Width = 1;  // left over from an earlier read
  ReadGamePlayerRegistry();
  EXPECT_EQ(Values(), kDefaults);
  EXPECT_EQ(HostScreenWidth, 1024);
  EXPECT_EQ(HostScreenHeight, 768);
  EXPECT_FALSE(fs::exists(File()));  // read, never written
}

TEST_F(PlayerSettings, EveryValueIsReadAndOthersKeepTheirDefaults) {
  // Each value alone, set to something other than its default.
  uint32_t distinct = 1000;
  for (const HostPlayerValue& v : kHostPlayerValues) {
    const uint32_t value = ++distinct;
    WriteRegistry("[HKEY_CURRENT_USER\\Software\\Future Pinball\\GamePlayer]\n" + Dword(v.name, value));
    const std::string before = ReadRegistry();
    ReadGamePlayerRegistry();
    std::map<std::string, int32_t> expected = kDefaults;
    expected[v.name] = int32_t(value);
    EXPECT_EQ(Values(), expected) << v.name;
    EXPECT_EQ(ReadRegistry(), before);
  }
}

TEST_F(PlayerSettings, TheScreenTurnsWithOddRotations) {
  struct Case {
    uint32_t rotate;
    int32_t width, height;
  };
  const Case cases[] = {{0, 1920, 1080}, {1, 1080, 1920}, {2, 1920, 1080}, {3, 1080, 1920}};
  for (const Case& c : cases) {
    WriteRegistry("[HKEY_CURRENT_USER\\Software\\Future Pinball\\GamePlayer]\n" + Dword("Width", 1920) +
                  Dword("Height", 1080) + Dword("RotateDegrees", c.rotate) + Dword("ArcadeMode", 1));
    ReadGamePlayerRegistry();
    EXPECT_EQ(HostScreenWidth, c.width) << c.rotate;
    EXPECT_EQ(HostScreenHeight, c.height) << c.rotate;
    EXPECT_EQ(HostPlayerSettings.Width, 1920);
    EXPECT_EQ(HostPlayerSettings.RotateDegrees, int32_t(c.rotate));
    EXPECT_EQ(HostPlayerSettings.ArcadeMode, 1);
  }
}

TEST_F(PlayerSettings, OnlyDwordsCountAndOtherKeysAreIgnored) {
  WriteRegistry(
      "[HKEY_CURRENT_USER\\Software\\Future Pinball\\GamePlayer]\n"
      "\"Width\"=\"1920\"\n"
      "\"Height\"=hex(3):00,04,00,00\n" +
      Dword("arcadecameraz", 0xFFFFFFFF) +  // names compare without case
      "[HKEY_CURRENT_USER\\Software\\Future Pinball\\Other]\n" + Dword("BallDirt", 1) +
      "[HKEY_LOCAL_MACHINE\\Software\\Future Pinball\\GamePlayer]\n" + Dword("FullScreen", 1));
  ReadGamePlayerRegistry();
  std::map<std::string, int32_t> expected = kDefaults;
  expected["ArcadeCameraZ"] = -1;
  EXPECT_EQ(Values(), expected);
}

TEST_F(PlayerSettings, ASecondReadForgetsValuesThatWereRemoved) {
  WriteRegistry("[HKEY_CURRENT_USER\\Software\\Future Pinball\\GamePlayer]\n" + Dword("Width", 640));
  ReadGamePlayerRegistry();
  EXPECT_EQ(HostScreenWidth, 640);
  WriteRegistry("[HKEY_CURRENT_USER\\Software\\Future Pinball\\GamePlayer]\n");
  ReadGamePlayerRegistry();
  EXPECT_EQ(HostScreenWidth, 1024);
}

}  // namespace
