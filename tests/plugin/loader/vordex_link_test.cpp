// The rendering library comes in on first use: not with JIX, but at the first
// call that needs it, and then it draws; without it the host plays on.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "host_runner.h"
#include "hud/draw_text.h"
#include "loader/vordex_link.h"
#include "tablebuilder/table_builder.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

bool Mapped(const char* part) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// ---- in this process: the HUD's engine text through the forwarders ----

TEST(VordexLink, TheLibraryComesWithTheFirstTextAndTheTextIsDrawn) {
  EXPECT_FALSE(Mapped("/libvordex.so")) << "loaded before anything needed it";
  EXPECT_FALSE(vordex_link::Loaded());
  EXPECT_FALSE(Mapped("/libopencv_imgcodecs.so"));

  constexpr int kW = 256, kH = 64;
  gltest::GlWindow window(kW, kH);
  glViewport(0, 0, kW, kH);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kW, 0, kH, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const double width = hud::DrawTextEngineFont("WHW", 20, 20, 1.0f, false);
  hud::FlushText();
  glFinish();
  std::vector<uint8_t> px(std::size_t(kW) * kH * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());

  EXPECT_TRUE(vordex_link::Loaded());
  EXPECT_TRUE(Mapped("/libvordex.so"));
  EXPECT_FALSE(Mapped("/libopencv_imgcodecs.so")) << "the library decodes its font without OpenCV's codecs";
  EXPECT_FALSE(Mapped("/libgdal.so"));
  EXPECT_GT(width, 10.0);
  int lit = 0, left = kW, right = -1;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (px[(std::size_t(y) * kW + x) * 4] > 128) {
        ++lit;
        left = std::min(left, x);
        right = std::max(right, x);
      }
  EXPECT_GT(lit, 40) << "no text drawn";
  // The text starts at its pen and is as wide as the library measured it.
  EXPECT_NEAR(left, 20, 4);
  EXPECT_NEAR(right - left, width, 6);
}

// ---- in the stand-in host ----

using host_runner::ReadText;
using host_runner::RemoveAtEnd;

struct HostRun {
  bool ok = false;
  std::string log;
};

HostRun RunHost(const fs::path& dir, const std::string& host, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {host};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string log = (dir / "log.txt").string();
  const host_runner::Exit exit = host_runner::Spawn(argv, host_runner::HostEnvironment(dir), log);
  return {exit.spawned && exit.exited && exit.code == 0, ReadText(log)};
}

TEST(VordexLinkInHost, JixBringsTheLibraryAtGameStartAndNeverTheImageCodecs) {
  const fs::path dir = host_runner::FreshDir("vordex_link", "host");
  const RemoveAtEnd cleanup{dir};
  fs::create_directories(dir / "jix");
  const fs::path jix = dir / "jix" / "libJIX.so";
  fs::copy_file(JIX_LIBRARY_PATH, jix);
  const fs::path table = host_runner::WriteTable(dir, tablebuilder::DemoTable(), "table.fpt");
  auto run = [&](int frames) {
    return RunHost(dir, PINBALL_HOST_PATH,
                   {"--table", table.string(), "--frames", std::to_string(frames), "--load", jix.string(), "--load",
                    MODULES_PROBE_PATH});
  };
  // Three frames: the table loaded (its images pass through JIX's temporary
  // files) and drawn, the game not yet started (that is the fifth swap).
  const HostRun before = run(3);
  ASSERT_TRUE(before.ok) << before.log;
  EXPECT_NE(before.log.find("3 frames drawn"), std::string::npos) << before.log;
  // Nor the GL loader or the stereo solver's OpenCV, which no frame needs.
  EXPECT_NE(before.log.find("modules-probe: attach vordex=0 imgcodecs=0 gdal=0 glew=0 calib3d=0"), std::string::npos)
      << before.log;
  EXPECT_NE(before.log.find("modules-probe: detach vordex=0 imgcodecs=0 gdal=0 glew=0 calib3d=0"), std::string::npos)
      << before.log;
  // Thirty: the game started and the library came with it.
  const HostRun after = run(30);
  ASSERT_TRUE(after.ok) << after.log;
  EXPECT_NE(after.log.find("30 frames drawn"), std::string::npos) << after.log;
  // The library decodes the table's model textures itself: the
  // distribution's codec stack (OpenCV's codecs, gdal) never comes with it.
  EXPECT_NE(after.log.find("modules-probe: detach vordex=1 imgcodecs=0 gdal=0 "), std::string::npos) << after.log;
  EXPECT_NE(after.log.find(" calib3d=0 "), std::string::npos) << "a game without cameras needs no solver\n" << after.log;
  EXPECT_EQ(ReadText(dir / "jix" / "JIX_debug.log").find("rendering library"), std::string::npos);
}

TEST(VordexLinkInHost, WithoutTheLibraryTheFailureIsLoggedAndTheHostPlaysOn) {
  // The host and its own libraries in a folder of their own, with JIX but
  // without the rendering library beside either.
  const fs::path dir = host_runner::FreshDir("vordex_link", "missing");
  const RemoveAtEnd cleanup{dir};
  const fs::path bin = fs::path(PINBALL_HOST_PATH).parent_path();
  for (const char* name : {"pinball-host", "libwin.so", "libopengl32.so", "libdetours.so", "libNewton.so",
                           "libvbscript.so", "libdinput.so",
                           "libwiimote.so"})
    fs::copy_file(bin / name, dir / name);
  const fs::path jix = dir / "libJIX.so";
  fs::copy_file(JIX_LIBRARY_PATH, jix);
  const fs::path table = host_runner::WriteTable(dir, tablebuilder::DemoTable(), "table.fpt");
  const HostRun r = RunHost(dir, (dir / "pinball-host").string(),
                        {"--table", table.string(), "--frames", "30", "--load", jix.string()});
  ASSERT_TRUE(r.ok) << r.log;
  EXPECT_NE(r.log.find("30 frames drawn"), std::string::npos) << r.log;
  const std::string debug = ReadText(dir / "JIX_debug.log");
  EXPECT_NE(debug.find("The rendering library vordex.dll cannot be loaded"), std::string::npos) << debug;
  // Reported once, though every frame's HUD text asks for it.
  EXPECT_EQ(debug.find("cannot be loaded"), debug.rfind("cannot be loaded")) << debug;
}

}  // namespace
