// Colour curves, paths, the resource module and the debug log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "rejix/tools.h"

namespace fs = std::filesystem;
namespace Tools = ReJIX::Tools;

// Checks the Tools helpers against fixed expectations: sRGB conversion of packed and float
// colours, absolute paths in Windows form, resource lookup and the debug log. The tests share no
// variables, but two depend on call order. A resource has to be registered before it is looked up,
// and log lines reach the file only between CreateLog and CloseLog.
TEST(Srgb, EveryByteSurvivesTheRoundTrip) {
  for (uint32_t v = 0; v < 256; ++v) {
    // The channels get different values, so mixing them up in one direction would show. As 7 is
    // odd, v * 7 modulo 256 also takes each byte value once: v = 100 packs red 100, green 155 and
    // blue 188.
    const uint32_t packed = v | ((255 - v) << 8) | (((v * 7) & 255) << 16);
    EXPECT_EQ(Tools::convertToSRGB(Tools::convertFromSRGB(packed)), packed) << v;
  }
}

TEST(Srgb, CurvesHaveTheirKnownShape) {
  EXPECT_FLOAT_EQ(Tools::convertFromSRGB(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(Tools::convertFromSRGB(1.0f), 1.0f);
  EXPECT_NEAR(Tools::convertFromSRGB(0.5f), 0.21404f, 1e-4);
  EXPECT_NEAR(Tools::convertToSRGB(0.5f), 0.73536f, 1e-4);
  // Red in the low byte, alpha left 0; out-of-range values clamp.
  EXPECT_EQ(Tools::convertToSRGB(glm::vec3(1.0f, 0.0f, 0.0f)), 0x0000FFu);
  // -3 clamps to 0, 7 to 255, and NAN comes out as 0, which leaves only green set.
  EXPECT_EQ(Tools::convertToSRGB(glm::vec3(-3.0f, 7.0f, NAN)), 0x00FF00u);
  const glm::vec3 blue = Tools::convertFromSRGB(0xFF0000u);
  EXPECT_EQ(blue, glm::vec3(0, 0, 1));
}

TEST(Paths, MakeAbsolutePath) {
  char cwd[4096];
  ASSERT_GT(GetCurrentDirectoryA(sizeof cwd, cwd), 0u);
  const std::string here = cwd;
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"C:\\a\\b\\..\\c.png", "C:\\a\\c.png"},
      {"d:/x/./y.bmp", "d:\\x\\y.bmp"},
      {"\\tex\\a.tga", "C:\\tex\\a.tga"},
      {"C:\\..\\..\\a", "C:\\a"},
      {"C:\\", "C:\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(Tools::MakeAbsolutePath(c.in), c.out) << c.in;
  const std::string rel = Tools::MakeAbsolutePath("sub\\img.png");
  EXPECT_EQ(rel, Tools::MakeAbsolutePath(here + "\\sub\\img.png"));
  EXPECT_EQ(rel.substr(rel.size() - 12), "\\sub\\img.png");
}

TEST(Resources, LookupThroughTheModule) {
  const char text[] = "void main() {}";
  // The main program as the resource module.
  Tools::SetModuleWithResources(nullptr);
  // sizeof counts the terminating null, so 1 is taken off to register just the characters compared
  // below.
  ASSERT_TRUE(win::RegisterResource(nullptr, "GLSL", "vordex_test_shader", text, sizeof text - 1));
  const void* data = nullptr;
  std::size_t size = 0;
  ASSERT_TRUE(Tools::FindModuleResource("VORDEX_TEST_SHADER", "glsl", &data, &size));
  EXPECT_EQ(std::string(static_cast<const char*>(data), size), text);
  // A failed lookup clears both outputs, so the pointer from the earlier hit does not linger.
  EXPECT_FALSE(Tools::FindModuleResource("absent", "GLSL", &data, &size));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(Tools::FindModuleResource(nullptr, "GLSL", &data, &size));
}

TEST(Log, WritesLinesAndCutsLongOnes) {
  const fs::path dir = fs::temp_directory_path() / ("vordex_log_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "test.log").string();
  Tools::dbg::log("before the log: %d", 1);  // goes nowhere
  ASSERT_TRUE(Tools::dbg::CreateLog(path.c_str()));
  EXPECT_EQ(Tools::dbg::LogPath(), path);
  Tools::dbg::log("Init Renderer %s %d", "ok", 7);
  Tools::dbg::log("%s", std::string(10000, 'x').c_str());
  Tools::dbg::CloseLog();
  Tools::dbg::log("after close");
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  std::string first, second, third;
  std::getline(all, first);
  std::getline(all, second);
  EXPECT_EQ(first, "Init Renderer ok 7");
  EXPECT_EQ(second.size(), 4096u);
  // No third line: the call after CloseLog wrote nothing, and the long text was cut to 4096
  // characters, not wrapped.
  EXPECT_FALSE(std::getline(all, third));
  EXPECT_FALSE(Tools::dbg::CreateLog((dir / "no" / "such" / "x.log").c_str()));
  fs::remove_all(dir);
}
