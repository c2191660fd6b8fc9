// Renderer start-up: its log lines in order, the shader list it fills, and
// the stop when the clock has no frequency.
#include <fstream>
#include <sstream>

#include "shader_list.h"
#include "tool_fixture.h"

namespace {

using namespace tooltest;
namespace RE = ReJIX::RE;

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(f, l);) out.push_back(l);
  return out;
}

meshwright::Clock FakeClock(long long frequency, std::vector<long long> ticks) {
  meshwright::Clock c;
  c.frequency = [frequency](long long* f) {
    *f = frequency;
    return frequency > 0;
  };
  auto at = std::make_shared<size_t>(0);
  c.counter = [ticks, at] { return ticks[std::min((*at)++, ticks.size() - 1)]; };
  return c;
}

class InitRendererTest : public ToolTest {};

TEST_F(InitRendererTest, LogsTheLimitsAndTheBuildTimeThenFillsTheList) {
  const std::string log = Path("vordex.log");
  ASSERT_TRUE(ReJIX::Tools::dbg::CreateLog(log.c_str()));
  RE::Config::GetOptimize().maxTextureWidth = 17;
  int fills = 0;
  std::string error;
  ASSERT_TRUE(meshwright::InitRenderer(FakeClock(4000, {1000, 1030}), [&] { ++fills; }, &error)) << error;
  ReJIX::Tools::dbg::CloseLog();
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(RE::Config::GetOptimize().maxTextureWidth, 4096);
  EXPECT_EQ(RE::Config::GetOptimize().maxTextureHeight, 4096);
  const char* expected[] = {"Init Renderer",
                            "Info:",
                            "GL_MAX_UNIFORM_BUFFER_BINDINGS: ",
                            "GL_MAX_UNIFORM_BLOCK_SIZE: ",
                            "GL_MAX_VERTEX_UNIFORM_BLOCKS: ",
                            "GL_MAX_FRAGMENT_UNIFORM_BLOCKS: ",
                            "GL_MAX_GEOMETRY_UNIFORM_BLOCKS: ",
                            "GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT: ",
                            "ComplileShaderPrograms: 7.500"};
  std::vector<std::string> lines = Lines(log);
  size_t at = 0;
  for (const char* want : expected) {
    SCOPED_TRACE(want);
    while (at < lines.size() && lines[at].find(want) == std::string::npos) ++at;
    ASSERT_LT(at, lines.size()) << "missing or out of order";
    if (std::string(want).back() == ' ') {
      const int value = std::atoi(lines[at].c_str() + lines[at].find(want) + std::strlen(want));
      EXPECT_GT(value, 0) << lines[at];
    }
    ++at;
  }
  int starts = 0;
  for (const std::string& l : lines) starts += l.find("Init Renderer") != std::string::npos;
  EXPECT_EQ(starts, 1);
  EXPECT_GE(RE::ShaderManager::FindProgram("JIX_anim_diffuse_normal"), 0);
}

TEST_F(InitRendererTest, NoCounterFrequencyStopsTheStart) {
  int fills = 0;
  std::string error;
  EXPECT_FALSE(meshwright::InitRenderer(FakeClock(0, {0}), [&] { ++fills; }, &error));
  EXPECT_EQ(error, "QueryPerformanceFrequency() failed");
  EXPECT_EQ(fills, 0);
}

TEST(ShaderList, SortedWithoutTheCombinerEachRowItsOwnProgram) {
  const std::vector<std::string> programs = {"JIX_diffuse_normal", "JIX_anim_diffuse_normal", "JIX_diffuse",
                                             "JIX_anim_diffuse", "ReJIX_TextureCombiner"};
  const meshwright::ShaderList first = meshwright::BuildShaderList(programs, std::nullopt);
  const std::vector<std::string> rows = {"JIX_anim_diffuse", "JIX_anim_diffuse_normal", "JIX_diffuse",
                                         "JIX_diffuse_normal"};
  ASSERT_EQ(first.rows, rows);
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(rows[r]);
    EXPECT_EQ(programs[size_t(first.ProgramOfRow(int(r)))], rows[r]);
  }
  EXPECT_EQ(first.selected, 1) << "the default program";
  EXPECT_EQ(first.SelectedProgram(), 1);

  struct Case {
    const char* what;
    std::vector<std::string> programs;
    std::optional<int> previous;
    int selected;
  } cases[] = {
      {"refill keeps the choice", programs, 3, 0},
      {"refill with program 0", programs, 0, 3},
      {"default missing: row 0", {"B", "A"}, std::nullopt, 0},
      {"previous program without a row", programs, 4, -1},
      {"no programs", {}, std::nullopt, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(meshwright::BuildShaderList(c.programs, c.previous).selected, c.selected);
  }
  EXPECT_EQ(meshwright::ShaderList{}.SelectedProgram(), 0) << "no selection gives program 0";
}

}  // namespace
