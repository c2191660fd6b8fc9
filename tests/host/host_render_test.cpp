// pinball-host run for real (headless Mesa), watched by libraries loaded with
// --load: its shader resources and programs, the dot-matrix display drawn from
// live element memory, the ball passes by the player settings, the texture
// unit states of a frame, and the editor's colour and image dialogs.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "camera.h"
#include "host_runner.h"
#include "image_decode.h"
#include "tablebuilder/table_builder.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using host_runner::ReadText;
using hostformat::Element;
using hostformat::ElementKind;
using Line = std::vector<std::string>;

struct HostRun {
  bool ok = false;  // exited with 0
  std::string log;
  std::vector<Line> trace;
};

// A fresh folder for one run, removed when the test ends.
struct Folder {
  fs::path dir;
  explicit Folder(const std::string& name) {
    dir = host_runner::FreshDir("pinball_render", name);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// pinball-host with `args` and both libraries loaded; the trace comes last, so
// its detours sit on top and record what the probe answered.
HostRun RunHost(const fs::path& dir, std::vector<std::string> args, const std::map<std::string, std::string>& extra = {}) {
  std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
  env["HOST_TRACE_FILE"] = (dir / "trace.txt").string();
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> argv_strings = {PINBALL_HOST_PATH, "--load", PROBE_PLUGIN_PATH, "--load", TRACE_PLUGIN_PATH};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());

  const std::string log_path = (dir / "log.txt").string();
  HostRun r;
  const host_runner::Exit exit = host_runner::Spawn(argv_strings, env, log_path);
  if (!exit.spawned) return r;
  r.ok = exit.exited && exit.code == 0;
  r.log = ReadText(log_path);
  r.trace = host_runner::ReadFields(dir / "trace.txt");
  return r;
}

fs::path WriteTable(const fs::path& dir, const tablebuilder::TableSpec& spec) {
  return host_runner::WriteTable(dir, spec, "table.fpt");
}

void SetPlayerValues(const fs::path& dir, std::initializer_list<std::pair<const char*, DWORD>> values) {
  win::SetRegistryFile((dir / "registry.reg").string());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Future Pinball\\GamePlayer", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  for (const auto& [name, value] : values)
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(key);
  win::SetRegistryFile("");
}

bool Is(const Line& l, std::initializer_list<const char*> fields) {
  std::size_t i = 0;
  for (const char* f : fields) {
    if (i >= l.size() || (f && l[i] != f)) return false;
    ++i;
  }
  return true;
}

std::size_t Find(const std::vector<Line>& t, std::size_t from, std::initializer_list<const char*> fields) {
  for (std::size_t i = from; i < t.size(); ++i)
    if (Is(t[i], fields)) return i;
  return t.size();
}

// Lines [begin, end) of game frame n (1-based), ending at its swap.
std::pair<std::size_t, std::size_t> FrameLines(const std::vector<Line>& t, int n) {
  std::size_t begin = 0;
  int seen = 0;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (Is(t[i], {"SwapBuffers", "FuturePinballOpenGL"})) {
      if (++seen == n) return {begin, i};
      begin = i + 1;
    }
  return {0, 0};
}

// The texture made by the first glGenTextures after bitmap `id` was looked up.
std::string BitmapTexture(const std::vector<Line>& t, int id) {
  const std::string ids = std::to_string(id);
  const std::size_t at = Find(t, 0, {"FindResourceA", "null", ids.c_str(), "BMP", "ok"});
  const std::size_t gen = Find(t, at, {"glGenTextures", "1"});
  return gen < t.size() ? t[gen][2] : "";
}

// Ball placements: glCallList right after shininess, colour vector, push, matrix.
bool IsBallCall(const std::vector<Line>& t, std::size_t i) {
  return i >= 4 && Is(t[i], {"glCallList"}) && Is(t[i - 4], {"glMaterialf", "1028", "5633"}) &&
         Is(t[i - 3], {"glColor4fv"}) && Is(t[i - 2], {"glPushMatrix"}) && Is(t[i - 1], {"glMultMatrixf"}) &&
         i + 1 < t.size() && Is(t[i + 1], {"glPopMatrix"});
}

// The main window's title as a library saw it at the first swap.
std::string MainTitle(const std::vector<Line>& t) {
  const std::size_t at = Find(t, 0, {"MainTitle"});
  return at < t.size() && t[at].size() > 1 ? t[at][1] : std::string();
}

// ---- pixels ----

struct Mean {
  double r = 0, g = 0, b = 0;
};

// The mean colour of the (2k+1)^2 pixels around the projection of `world`.
Mean MeanAround(const host::Image& img, const host::Camera& cam, const float world[3], int k) {
  Mean m;
  if (img.width <= 0 || img.height <= 0) return m;
  float xy[2];
  if (!host::Project(cam, img.width, img.height, world, xy)) {
    ADD_FAILURE() << "behind the camera";
    return m;
  }
  int n = 0;
  for (int dy = -k; dy <= k; ++dy)
    for (int dx = -k; dx <= k; ++dx) {
      const int x = int(xy[0]) + dx, row = img.height - 1 - (int(xy[1]) + dy);
      if (x < 0 || x >= img.width || row < 0 || row >= img.height) continue;
      const uint8_t* p = &img.pixels[(std::size_t(row) * img.width + x) * img.channels];
      m.r += p[0];
      m.g += p[1];
      m.b += p[2];
      ++n;
    }
  if (n) m.r /= n, m.g /= n, m.b /= n;
  return m;
}

Mean MeanAround(const fs::path& png, const host::Camera& cam, const float world[3], int k) {
  return MeanAround(host_runner::LoadPng(png), cam, world, k);
}

std::string Show(const Mean& m) {
  std::ostringstream s;
  s << "(" << int(m.r) << ", " << int(m.g) << ", " << int(m.b) << ")";
  return s.str();
}

// The display of the demo table: the middle of its dots, in the world frame.
void DisplayCentre(const tablebuilder::TableSpec& spec, float out[3]) {
  for (const Element& e : *spec.elements)
    if (e.kind == ElementKind::DispDMD) {
      // A little off the middle: clear of the picture's two dark rows.
      out[0] = e.x - float(spec.width) / 2 + e.width * 0.1f;
      out[1] = e.z + e.height * 0.5f;
      out[2] = e.y - float(spec.length) / 2;
      return;
    }
  ADD_FAILURE() << "no display in the table";
}

// The runs several tests read (Runs(), below).
struct ThreeRuns {
  HostRun with, bare, faded;
  fs::path with_png, bare_png, faded_png;
};
const ThreeRuns& Runs();

// ---- shaders ----

TEST(HostRender, ShaderResourcesAndProgramsThroughTheirEntryPoints) {
  const HostRun& r = Runs().with;
  ASSERT_TRUE(r.ok) << r.log;
  const auto& t = r.trace;
  // Every shader is looked up by number with the string type, vertex before
  // fragment for each program, after the context exists.
  const std::size_t context = Find(t, 0, {"wglMakeCurrent", "context"});
  std::vector<std::string> order;
  for (std::size_t i = context; i < t.size(); ++i)
    if (Is(t[i], {"FindResourceA", "null", nullptr, "SHADERS", "ok"})) order.push_back(t[i][2]);
  const std::vector<std::string> expected = {"514", "513", "514", "515", "522", "516", "526", "517"};
  EXPECT_EQ(order, expected);
  // The logo bitmaps each get their texture right after their lookup.
  for (int id : {333, 378}) EXPECT_FALSE(BitmapTexture(t, id).empty()) << id;
  // The entry points, each asked for by its exact name.
  std::set<std::string> asked;
  for (const Line& l : t)
    if (Is(l, {"wglGetProcAddress"}) && l.size() > 1) asked.insert(l[1]);
  for (const char* name : {"glActiveTexture", "glUseProgramObjectARB", "glCreateShaderObjectARB", "glShaderSourceARB",
                           "glCompileShaderARB", "glCreateProgramObjectARB", "glAttachObjectARB", "glLinkProgramARB",
                           "glGetUniformLocationARB", "glUniform1iARB", "glUniform2fARB", "glUniform4fvARB"})
    EXPECT_TRUE(asked.count(name)) << name;
  // All four programs built; the display's is bound in every frame, and every
  // bind is undone before the frame ends.
  const std::size_t at = r.log.find("programs: display ");
  ASSERT_NE(at, std::string::npos) << r.log;
  unsigned dmd = 0, flat = 0, halo = 0, cabinet = 0;
  ASSERT_EQ(std::sscanf(r.log.c_str() + at, "programs: display %u, screen display %u, halo %u, cabinet %u", &dmd,
                        &flat, &halo, &cabinet),
            4);
  EXPECT_TRUE(dmd && flat && halo && cabinet) << r.log.substr(at, 80);
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    const auto [begin, end] = FrameLines(t, n);
    ASSERT_LT(begin, end);
    const std::string id = std::to_string(dmd);
    const std::size_t use = Find(t, begin, {"glUseProgramObjectARB", id.c_str()});
    ASSERT_LT(use, end);
    std::string last = "0";
    for (std::size_t i = begin; i < end; ++i)
      if (Is(t[i], {"glUseProgramObjectARB"})) last = t[i][1];
    EXPECT_EQ(last, "0");
  }
}

// ---- the display ----

TEST(HostRender, DisplayDrawsItsListsWithTheWordsInItsMemory) {
  const HostRun& r = Runs().with;
  ASSERT_TRUE(r.ok) << r.log;
  const auto& t = r.trace;
  const auto [begin, end] = FrameLines(t, 2);
  // The display's program bind, then its colour and its three lists, then 0.
  std::size_t use = begin;
  for (; use < end; ++use)
    if (Is(t[use], {"glUseProgramObjectARB"}) && t[use][1] != "0" && Is(t[use + 1], {"glColor4fv"})) break;
  ASSERT_LT(use, end);
  EXPECT_TRUE(Is(t[use + 1], {"glColor4fv", "1", nullptr, nullptr, "1"}));  // orange: red 1, alpha 1
  EXPECT_TRUE(Is(t[use + 2], {"glCallList"}));
  EXPECT_TRUE(Is(t[use + 3], {"glCallList"}));
  EXPECT_TRUE(Is(t[use + 4], {"glCallList"}));
  EXPECT_TRUE(Is(t[use + 5], {"glUseProgramObjectARB", "0"}));
  // Picture on unit 0 and the dots on unit 1 before it.
  std::size_t unit1 = use, unit0 = use;
  while (unit1 > begin && !Is(t[unit1], {"glActiveTexture", "1"})) --unit1;
  while (unit0 > unit1 && !Is(t[unit0], {"glActiveTexture", "0"})) --unit0;
  EXPECT_TRUE(Is(t[unit1 + 2], {"glBindTexture", "3553"}));
  EXPECT_TRUE(Is(t[unit0 + 2], {"glBindTexture", "3553"}));
  const std::string picture = t[unit0 + 2][2];
  // That picture is the 128 x 32 RGBA texture made at load.
  const std::size_t gen = Find(t, 0, {"glGenTextures", "1", picture.c_str()});
  ASSERT_LT(gen, t.size());
  EXPECT_TRUE(Is(t[gen + 1], {"glBindTexture", "3553", picture.c_str()}));
  EXPECT_TRUE(Is(t[gen + 2], {"glTexImage2D", "128", "32", std::to_string(GL_RGBA).c_str(),
                              std::to_string(GL_UNSIGNED_BYTE).c_str()}));
}

TEST(HostRender, DisplayShowsWhatItsMemorySaysEachFrame) {
  const tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  float centre[3];
  DisplayCentre(spec, centre);
  const host::Camera cam = host::DesktopCamera(float(spec.width), float(spec.length), host::PlayerSettings{});
  struct Case {
    const char* probe;
    const char* note;  // what the probe says it did
    bool (*after)(const Mean&);
  };
  const Case cases[] = {
      {"colour", "probe: display colour set", [](const Mean& m) { return m.g > 40 && m.g > 3 * m.r && m.g > 3 * m.b; }},
      {"program", "probe: display program", [](const Mean& m) { return m.b > 60 && m.b > 3 * m.r && m.b > 3 * m.g; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.probe);
    Folder f(std::string("display_") + c.probe);
    const HostRun r = RunHost(f.dir,
                          {"--table", WriteTable(f.dir, spec).string(), "--frames", "5", "--every", "1", "--out",
                           (f.dir / "frames").string()},
                          {{"HOST_PROBE_DMD", c.probe}});
    ASSERT_TRUE(r.ok) << r.log;
    ASSERT_NE(r.log.find(c.note), std::string::npos) << r.log;
    // Before the write the display shows its own orange dots.
    const Mean before = MeanAround(f.dir / "frames" / host_runner::SavedFrameName(2), cam, centre, 6);
    EXPECT_TRUE(before.r > 60 && before.r > 1.5 * before.g && before.g > 1.5 * before.b) << Show(before);
    // After it, the host draws with what it found there.
    const Mean after = MeanAround(f.dir / "frames" / host_runner::SavedFrameName(4), cam, centre, 6);
    EXPECT_TRUE(c.after(after)) << Show(after);
    if (std::string(c.probe) == "program") {
      // The host bound the new word, and set the uniforms on the program bound.
      const std::string id = r.log.substr(r.log.find(c.note) + std::strlen(c.note) + 1);
      const auto [begin, end] = FrameLines(r.trace, 4);
      EXPECT_LT(Find(r.trace, begin, {"glUseProgramObjectARB", id.substr(0, id.find('\n')).c_str()}), end);
      EXPECT_NE(r.log.find("probe: uniforms tex0=0 tex1=1 cells=128,32 scale=1,1"), std::string::npos) << r.log;
    }
  }
}

// --clock-frame-ms: the clock every part reads moves at least that far a
// frame, and the rest of a quicker frame is skipped on it, not slept out.
TEST(HostRender, ClockFrameMsSkipsTheRestOfAQuickFrame) {
  // Far longer than a frame takes here, even on a busy machine.
  constexpr long long kFrameNs = 4000LL * 1000000;
  Folder f("clock_frames");
  const HostRun r = RunHost(f.dir, {"--table", WriteTable(f.dir, tablebuilder::DemoTable()).string(), "--frames", "8",
                                    "--clock-frame-ms", "4000"},
                            {{"HOST_PROBE_CLOCK", "1"}});
  ASSERT_TRUE(r.ok) << r.log;
  std::vector<std::pair<long long, long long>> swaps;  // clock, real
  std::istringstream in(r.log);
  for (std::string line; std::getline(in, line);) {
    int n = 0;
    long long clock = 0, real = 0;
    if (std::sscanf(line.c_str(), "probe: swap %d clock %lld real %lld", &n, &clock, &real) == 3)
      swaps.emplace_back(clock, real);
  }
  ASSERT_EQ(swaps.size(), 8u) << r.log;
  // From swap to swap after the first (whose frame began before the start's
  // work). A frame ends at least kFrameNs on the clock after the last one
  // ended, and a swap comes after the part of its frame drawn before it, which
  // took real time shorter than the interval it ends. So from swap to swap
  // the clock moves at least kFrameNs less the previous interval's real
  // time, however busy the machine.
  int quick = 0;
  for (std::size_t i = 2; i < swaps.size(); ++i) {
    const long long clock = swaps[i].first - swaps[i - 1].first, real = swaps[i].second - swaps[i - 1].second;
    const long long realBefore = swaps[i - 1].second - swaps[i - 2].second;
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    EXPECT_GE(clock, kFrameNs - realBefore);
    // Frames drawn in well under their time took little real time: the clock
    // ran on without them (sleeping keeps the two together).
    if (real < kFrameNs / 4 && realBefore < kFrameNs / 4) {
      ++quick;
      EXPECT_GE(clock - real, kFrameNs / 2);
    }
  }
  EXPECT_GT(quick, 0) << "no frame took under a second";
}

TEST(HostRender, ScreenDisplayDrawsInTheFlatPass) {
  Folder f("hud");
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  Element hud;
  hud.kind = ElementKind::HudDMD;
  hud.name = "ScreenDisplay";
  hud.x = 700;
  hud.y = 600;
  hud.width = 256;
  hud.height = 64;
  hud.colour = 0x0000FF00;  // green
  spec.elements->push_back(hud);
  const HostRun r = RunHost(f.dir, {"--table", WriteTable(f.dir, spec).string(), "--frames", "2", "--out",
                                (f.dir / "frames").string()});
  ASSERT_TRUE(r.ok) << r.log;
  EXPECT_NE(r.log.find("2 dot-matrix displays"), std::string::npos) << r.log;
  // Drawn in the flat pass, after the overlay projection, with its program.
  const auto [begin, end] = FrameLines(r.trace, 2);
  std::size_t ortho = begin;
  for (; ortho < end; ++ortho)
    if (Is(r.trace[ortho], {"glOrtho", "0", "1024", "0", "768", "-1", "1"})) break;
  ASSERT_LT(ortho, end);
  std::size_t use = ortho;
  for (; use < end; ++use)
    if (Is(r.trace[use], {"glUseProgramObjectARB"}) && r.trace[use][1] != "0") break;
  ASSERT_LT(use, end);
  EXPECT_TRUE(Is(r.trace[use + 1], {"glColor4fv", "0", "1", "0", "1"}));
  // The pixels: green dots on the screen where it was placed.
  host::Image img;
  std::string error;
  ASSERT_TRUE(host_runner::DecodePng(f.dir / "frames" / host_runner::SavedFrameName(2), img, error)) << error;
  double g = 0, rb = 0;
  for (int y = 610; y < 650; ++y)
    for (int x = 740; x < 900; ++x) {
      const uint8_t* p = &img.pixels[(std::size_t(img.height - 1 - y) * img.width + x) * img.channels];
      g += p[1];
      rb += p[0] + p[2];
    }
  EXPECT_GT(g, 4 * rb);
  EXPECT_GT(g / (40 * 160), 40);
}

// ---- balls ----

TEST(HostRender, BallPassesFollowThePlayerSettings) {
  struct Case {
    DWORD dirt, mirrors;
    std::vector<std::string> passes;  // bitmap ids; "mirror" for the mirror texture
  };
  const Case cases[] = {
      {0, 0, {"269", "334"}},
      {1, 0, {"334", "452"}},
      {0, 1, {"334", "mirror"}},
      {1, 1, {"334", "452", "mirror"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "BallDirt " << c.dirt << ", RenderBallMirrors " << c.mirrors);
    // Both off are the host's defaults: the shared run of the demo table,
    // with no player settings stored, is that case.
    const bool defaults = c.dirt == 0 && c.mirrors == 0;
    HostRun own;
    if (!defaults) {
      Folder f("balls_" + std::to_string(c.dirt) + std::to_string(c.mirrors));
      SetPlayerValues(f.dir, {{"BallDirt", c.dirt}, {"RenderBallMirrors", c.mirrors}});
      own = RunHost(f.dir, {"--table", WriteTable(f.dir, tablebuilder::DemoTable()).string(), "--frames", "2"});
    }
    const HostRun& r = defaults ? Runs().with : own;
    ASSERT_TRUE(r.ok) << r.log;
    const auto& t = r.trace;
    std::map<std::string, std::string> bitmap_of;
    for (int id : {269, 334, 452}) {
      const std::string tex = BitmapTexture(t, id);
      ASSERT_FALSE(tex.empty()) << id;
      bitmap_of[tex] = std::to_string(id);
    }
    // Each ball placement, with the unit-0 texture bound for it.
    const auto [begin, end] = FrameLines(t, 2);
    std::vector<std::string> seen;
    std::string unit = "0", bound[8];
    bool enabled[8] = {};
    for (std::size_t i = begin; i < end; ++i) {
      const Line& l = t[i];
      if (Is(l, {"glActiveTexture"})) unit = l[1];
      const int u = std::clamp(std::atoi(unit.c_str()), 0, 7);
      if (Is(l, {"glBindTexture", "3553"})) bound[u] = l[2];
      if (Is(l, {"glEnable", "3553"})) enabled[u] = true;
      if (Is(l, {"glDisable", "3553"})) enabled[u] = false;
      if (!IsBallCall(t, i)) continue;
      ASSERT_TRUE(enabled[0]) << "line " << i;
      const auto it = bitmap_of.find(bound[0]);
      seen.push_back(it == bitmap_of.end() ? "mirror" : it->second);
    }
    // The reflected ball, then the ball, each with every pass in order.
    std::vector<std::string> want = c.passes;
    want.insert(want.end(), c.passes.begin(), c.passes.end());
    EXPECT_EQ(seen, want);
  }
}

// ---- texture unit states ----

// The state code a library derives from the units when a list is called:
// active units, sphere/reflection generation per unit, units not in GL_ADD.
TEST(HostRender, FrameHoldsTheTextureUnitStatesLibrariesMap) {
  const HostRun& r = Runs().with;
  ASSERT_TRUE(r.ok) << r.log;
  const auto& t = r.trace;
  struct Unit {
    bool enabled = false, gen = false, reflection = false;
    std::string bound = "0";
    int env = GL_MODULATE;
  } units[8];
  int active = 0;
  std::set<uint32_t> codes;
  bool program = false;
  const auto [begin, end] = FrameLines(t, 2);
  for (std::size_t i = 0; i < end; ++i) {
    const Line& l = t[i];
    Unit& u = units[active];
    if (Is(l, {"glActiveTexture"})) active = std::clamp(std::atoi(l[1].c_str()), 0, 7);
    else if (Is(l, {"glBindTexture", "3553"})) u.bound = l[2];
    else if (Is(l, {"glEnable", "3553"}) || Is(l, {"glDisable", "3553"})) u.enabled = l[0] == "glEnable";
    else if (Is(l, {"glEnable", std::to_string(GL_TEXTURE_GEN_S).c_str()})) u.gen = true;
    else if (Is(l, {"glDisable", std::to_string(GL_TEXTURE_GEN_S).c_str()})) u.gen = false;
    else if (Is(l, {"glTexGenf", std::to_string(GL_S).c_str(), std::to_string(GL_TEXTURE_GEN_MODE).c_str()}))
      u.reflection = std::atof(l[3].c_str()) == float(GL_REFLECTION_MAP);
    else if (Is(l, {"glTexEnvi", nullptr, std::to_string(GL_TEXTURE_ENV_MODE).c_str()})) u.env = std::atoi(l[3].c_str());
    else if (Is(l, {"glUseProgramObjectARB"})) program = l[1] != "0";
    if (i < begin || !Is(l, {"glCallList"}) || program || IsBallCall(t, i)) continue;
    uint32_t code = 0;
    for (int k = 0; k < 8; ++k) {
      const Unit& v = units[k];
      if (!v.enabled || v.bound == "0") continue;
      code |= 1u << k;
      if (v.gen) code |= (v.reflection ? 3u : 1u) << (8 + 4 * k);
      if (v.env != GL_ADD) code |= 1u << (24 + k);
    }
    codes.insert(code);
  }
  auto hex = [](uint32_t c) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", c);
    return std::string(b);
  };
  std::string all;
  for (uint32_t c : codes) all += hex(c) + " ";
  // Unit 0 textured; unit 1 alone, sphere-mapped; unit 1 sphere-mapped over a
  // textured unit 0; both units multiplying.
  for (uint32_t want : {0x01000001u, 0x00001002u, 0x01001003u, 0x03000003u})
    EXPECT_TRUE(codes.count(want)) << hex(want) << " missing; seen: " << all;
  // No list drawn in a state that has no program to map to.
  const std::set<uint32_t> known = {0x00000000, 0x00000002, 0x00001002, 0x00003002, 0x01000001, 0x01000101,
                                    0x01000301, 0x01000003, 0x01001003, 0x01003003, 0x02000002, 0x02001002,
                                    0x02003002, 0x03000003, 0x03001003, 0x03003003};
  for (uint32_t c : codes) EXPECT_TRUE(known.count(c)) << hex(c) << " has no program";
  // Generation modes go through the float call.
  EXPECT_LT(Find(t, 0, {"glTexGenf", std::to_string(GL_S).c_str(), std::to_string(GL_TEXTURE_GEN_MODE).c_str(),
                        std::to_string(GL_SPHERE_MAP).c_str()}),
            t.size());
}

// ---- editor dialogs ----

std::string Hex(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

TEST(HostRender, EditorColourIsReadBackFromTheControlsAnswer) {
  struct Case {
    const char* what;
    const char* mend;
    const char* logged;
  };
  // Without the mend, the control answers its text's length ("#996633": 7).
  const Case cases[] = {
      {"mended", "1", "editor: element colour 0x336699"},
      {"as the control answers", "0", "editor: element colour 0x000007"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder f(std::string("colour_") + c.mend);
    const HostRun r = RunHost(f.dir,
                          {"--table", WriteTable(f.dir, tablebuilder::DemoTable()).string(), "--frames", "1",
                           "--editor-command", "colour"},
                          {{"HOST_PROBE_COLOUR", "0x336699"}, {"HOST_PROBE_MEND", c.mend}});
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_NE(r.log.find(c.logged), std::string::npos) << r.log;
    // The table changed: the main window's title says so.
    EXPECT_NE(MainTitle(r.trace).find('*'), std::string::npos) << MainTitle(r.trace);
    // The host's sequence: control 368, its colour shown, the dialog, the
    // chosen colour shown, the text asked for.
    const auto& t = r.trace;
    const std::size_t item = Find(t, 0, {"GetDlgItem", "368", "ok"});
    ASSERT_LT(item, t.size());
    EXPECT_TRUE(Is(t[item + 1], {"SendMessageA", "1127", "368"}));
    EXPECT_TRUE(Is(t[item + 2], {"ChooseColorA", "1", std::to_string(0x336699).c_str()}));
    EXPECT_TRUE(Is(t[item + 3], {"SendMessageA", "1127", "368", std::to_string(0x336699).c_str()}));
    EXPECT_TRUE(Is(t[item + 4], {"SendMessageA", "13", "368", "text"}));
  }
}

TEST(HostRender, EditorImageDialogGetsTheExactFilter) {
  Folder f("image");
  const HostRun r = RunHost(f.dir,
                        {"--table", WriteTable(f.dir, tablebuilder::DemoTable()).string(), "--frames", "1",
                         "--editor-command", "import-image", "--editor-command", "import-image"},
                        {{"HOST_PROBE_FILE", "C:\\Art\\ramp.gif"}});
  ASSERT_TRUE(r.ok) << r.log;
  const std::string filter("All Image Files\0*.bmp;*.jpg;*.tga;\0Windows or OS/2 Bitmap (*.bmp)\0*.bmp\0"
                           "Jpeg (*.jpg,*.jpeg)\0*.jpg;*.jpeg\0TrueVision Targa (*.tga)\0*.tga\0\0",
                           137);
  ASSERT_EQ(filter.find(std::string("\0\0", 2)), 135u);  // 135 bytes, then the pair
  int dialogs = 0;
  for (const Line& l : r.trace) {
    if (!Is(l, {"GetOpenFileNameA"})) continue;
    ++dialogs;
    EXPECT_EQ(l[2], Hex(filter));
    EXPECT_EQ(l[3], "C:\\Art\\ramp.gif");
  }
  EXPECT_EQ(dialogs, 2);
  EXPECT_NE(r.log.find("editor: image file C:\\Art\\ramp.gif"), std::string::npos) << r.log;
}

TEST(HostRender, EditorCommandsNeedTheEditor) {
  Folder f("play");
  const HostRun r = RunHost(f.dir, {"/play", "--table", WriteTable(f.dir, tablebuilder::DemoTable()).string(), "--frames",
                                "1", "--editor-command", "colour"},
                        {{"HOST_PROBE_COLOUR", "0x336699"}});
  ASSERT_TRUE(r.ok) << r.log;
  EXPECT_NE(r.log.find("needs the editor"), std::string::npos) << r.log;
  EXPECT_EQ(Find(r.trace, 0, {"ChooseColorA"}), r.trace.size());
  const std::string title = MainTitle(r.trace);
  EXPECT_NE(title.find("Future Pinball"), std::string::npos) << title;
  EXPECT_EQ(title.find('*'), std::string::npos) << title;
}

// ---- the further element kinds ----

// The demo table without the further kinds, the cabinet and the room.
tablebuilder::TableSpec BareDemo() {
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  std::vector<Element> kept;
  for (Element e : *spec.elements) {
    if (static_cast<uint32_t>(e.kind) >= static_cast<uint32_t>(ElementKind::Surface)) continue;
    e.flags &= ~(hostformat::kCabinet | hostformat::kGameRoom);
    kept.push_back(e);
  }
  spec.elements = kept;
  return spec;
}

const Element& Named(const tablebuilder::TableSpec& spec, const std::string& name) {
  for (const Element& e : *spec.elements)
    if (e.name == name) return e;
  static const Element none;
  ADD_FAILURE() << "no element " << name;
  return none;
}

// The mean colour of a (2k+1)^2 block around screen point (x, y) (pixels,
// origin bottom-left).
Mean MeanAtScreen(const host::Image& img, float x, float y, int k) {
  const host::Camera flat = [] {
    host::Camera c;
    c.arcade = true;
    c.left = 0, c.right = 1024, c.bottom = 0, c.top = 768, c.near_plane = -1, c.far_plane = 1;
    c.rotation = host::Identity();
    return c;
  }();
  const float at[3] = {x, y, 0};
  return MeanAround(img, flat, at, k);
}

double Distance(const Mean& a, const Mean& b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// The demo with every kind, without the further ones, and with two screen
// elements faded out by the table script; frame 3 of each. The first is the
// plain demo table, whose trace most tests here read: one run for all.
const ThreeRuns& Runs() {
  static ThreeRuns runs = [] {
    ThreeRuns t;
    static Folder a("kinds_with"), b("kinds_bare"), c("kinds_faded");
    // Without the cabinet and the room, so that hidden means as bare.
    tablebuilder::TableSpec faded = tablebuilder::DemoTable();
    (*faded.elements)[0].flags &= ~(hostformat::kCabinet | hostformat::kGameRoom);
    faded.script = *faded.script + "ScoreDigits.Fadeout\r\nScoreCard.Fadeout\r\n";
    const std::pair<Folder*, tablebuilder::TableSpec> jobs[] = {
        {&a, tablebuilder::DemoTable()}, {&b, BareDemo()}, {&c, faded}};
    HostRun* out[] = {&t.with, &t.bare, &t.faded};
    fs::path* png[] = {&t.with_png, &t.bare_png, &t.faded_png};
    for (int i = 0; i < 3; ++i) {
      const fs::path dir = jobs[i].first->dir;
      *out[i] = RunHost(dir, {"--table", WriteTable(dir, jobs[i].second).string(), "--frames", "3", "--out",
                              (dir / "frames").string()});
      *png[i] = dir / "frames" / host_runner::SavedFrameName(3);
    }
    return t;
  }();
  return runs;
}

TEST(HostRender, EveryFurtherKindShowsInAFrame) {
  const ThreeRuns& r = Runs();
  ASSERT_TRUE(r.with.ok) << r.with.log;
  ASSERT_TRUE(r.bare.ok) << r.bare.log;
  const tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  const float W = float(spec.width), L = float(spec.length);
  const host::Camera cam = host::DesktopCamera(W, L, host::PlayerSettings{});
  struct Spot {
    const char* what;
    float world[3];  // world frame
  };
  auto on_table = [&](const std::string& name, float height) {
    const Element& e = Named(spec, name);
    const bool corners = e.kind == ElementKind::Surface || e.kind == ElementKind::ShapeableLight;
    const float x = corners ? (e.x + e.x2) / 2 : e.x, y = corners ? (e.y + e.y2) / 2 : e.y;
    return std::array<float, 3>{x - W / 2, height, y - L / 2};
  };
  auto standing = [&](const std::string& name, float across) {
    const Element& e = Named(spec, name);
    return std::array<float, 3>{e.x - W / 2 + across * e.width, e.z + 0.5f * e.height, e.y - L / 2};
  };
  const std::pair<const char*, std::array<float, 3>> spots[] = {
      {"Ledge", on_table("Ledge", 30)},
      {"Flasher1", on_table("Flasher1", 30)},
      {"Insert1", on_table("Insert1", 0.3f)},
      {"ArrowLight", on_table("ArrowLight", 0.3f)},
      {"CheckerLight", on_table("CheckerLight", 0.3f)},
      {"BackboxDigits", standing("BackboxDigits", -0.4f)},
      {"BackboxReels", standing("BackboxReels", -0.33f)},
      {"cabinet side", {-W / 2 * 1.045f, 55, 0}},
      {"game room", {-W * 1.2f, -700, L * 0.3f}},
  };
  const host::Image with_png = host_runner::LoadPng(r.with_png), bare_png = host_runner::LoadPng(r.bare_png);
  for (const auto& [what, world] : spots) {
    SCOPED_TRACE(what);
    const Mean with = MeanAround(with_png, cam, world.data(), 3);
    const Mean bare = MeanAround(bare_png, cam, world.data(), 3);
    EXPECT_GT(Distance(with, bare), 40) << Show(with) << " against " << Show(bare);
  }
  // The screen elements, in the flat pass.
  for (const char* name : {"ScoreCard", "ScoreDigits", "CreditReels"}) {
    SCOPED_TRACE(name);
    const Element& e = Named(spec, name);
    const Mean with = MeanAtScreen(with_png, e.x + e.width / 2, e.y + e.height * 0.25f, 6);
    const Mean bare = MeanAtScreen(bare_png, e.x + e.width / 2, e.y + e.height * 0.25f, 6);
    EXPECT_GT(Distance(with, bare), 40) << Show(with) << " against " << Show(bare);
  }
}

// A faded-out screen element is hidden: the host reads its fade state each
// frame from the words the element's Fadeout cleared. (The faded run has no
// cabinet or room, like the bare one.)
TEST(HostRender, FadedScreenElementsAreHidden) {
  const ThreeRuns& r = Runs();
  ASSERT_TRUE(r.faded.ok) << r.faded.log;
  const tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  const host::Image faded_png = host_runner::LoadPng(r.faded_png), with_png = host_runner::LoadPng(r.with_png),
                    bare_png = host_runner::LoadPng(r.bare_png);
  for (const char* name : {"ScoreCard", "ScoreDigits", "CreditReels"}) {
    SCOPED_TRACE(name);
    const Element& e = Named(spec, name);
    const float x = e.x + e.width / 2, y = e.y + e.height * 0.25f;
    const Mean faded = MeanAtScreen(faded_png, x, y, 6);
    const Mean shown = MeanAtScreen(with_png, x, y, 6);
    const Mean bare = MeanAtScreen(bare_png, x, y, 6);
    if (std::string(name) == "CreditReels") { EXPECT_LT(Distance(faded, shown), 6) << Show(faded); }
    else EXPECT_LT(Distance(faded, bare), 6) << Show(faded) << " against " << Show(bare) << "\n" << r.faded.log;
  }
}

// Cabinet parts and the room are model resources, each looked up right before
// its one list is compiled.
TEST(HostRender, CabinetAndRoomModelsCompileAfterTheirLookup) {
  const ThreeRuns& r = Runs();
  ASSERT_TRUE(r.with.ok) << r.with.log;
  const auto& t = r.with.trace;
  for (const char* id : {"337", "338", "351", "391"}) {
    SCOPED_TRACE(id);
    const std::size_t at = Find(t, 0, {"FindResourceA", "null", id, "MODEL", "ok"});
    ASSERT_LT(at, t.size());
    const std::size_t next = Find(t, at + 1, {"FindResourceA"});
    int lists = 0;
    for (std::size_t i = at; i < next; ++i) lists += Is(t[i], {"glNewList"});
    EXPECT_EQ(lists, 1);
  }
  // Without the playfield's asking, none of them is looked up.
  for (const char* id : {"337", "391"})
    EXPECT_EQ(Find(r.bare.trace, 0, {"FindResourceA", "null", id}), r.bare.trace.size()) << id;
}

// In the reflection pass every colour is the normal pass's colour times one
// factor, alpha included.
TEST(HostRender, ReflectionDimsAlphaWithTheColour) {
  const ThreeRuns& r = Runs();
  ASSERT_TRUE(r.with.ok) << r.with.log;
  const auto& t = r.with.trace;
  const auto [begin, end] = FrameLines(t, 2);
  const std::string clip = std::to_string(GL_CLIP_PLANE0);
  const std::size_t on = Find(t, begin, {"glEnable", clip.c_str()});
  const std::size_t off = Find(t, on, {"glDisable", clip.c_str()});
  ASSERT_LT(off, end);
  auto colours = [&](std::size_t from, std::size_t to) {
    std::vector<std::array<double, 4>> out;
    for (std::size_t i = from; i < to; ++i)
      if (Is(t[i], {"glColor4f"}) && t[i].size() == 5)
        out.push_back({std::stod(t[i][1]), std::stod(t[i][2]), std::stod(t[i][3]), std::stod(t[i][4])});
    return out;
  };
  const auto mirrored = colours(on, off);
  auto normal = colours(off, end);
  ASSERT_GE(mirrored.size(), 10u);
  // The normal pass starts with the playfield and the table body, which are
  // not mirrored; the rest come in the same order.
  ASSERT_GE(normal.size(), mirrored.size() + 2);
  normal.erase(normal.begin(), normal.begin() + 2);
  const double k = mirrored[0][3] / normal[0][3];
  EXPECT_GT(k, 0.05);
  EXPECT_LT(k, 0.95);
  for (std::size_t i = 0; i < mirrored.size(); ++i) {
    SCOPED_TRACE(i);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(mirrored[i][c], k * normal[i][c], 2e-3 + 1e-4 * normal[i][c]) << c;
  }
}

// With the screen turned, the projection is the window's frustum alone: the
// turn is in the camera's matrix.
TEST(HostRender, TurnedScreenSetsTheProjectionAlone) {
  Folder f("turned");
  SetPlayerValues(f.dir, {{"RotateDegrees", 1}});
  const HostRun r = RunHost(f.dir, {"--table", WriteTable(f.dir, tablebuilder::DemoTable()).string(), "--frames", "2"});
  ASSERT_TRUE(r.ok) << r.log;
  const auto& t = r.trace;
  const auto [begin, end] = FrameLines(t, 2);
  const std::string projection = std::to_string(GL_PROJECTION);
  const std::size_t mode = Find(t, begin, {"glMatrixMode", projection.c_str()});
  ASSERT_LT(mode + 2, end);
  EXPECT_TRUE(Is(t[mode + 1], {"glLoadIdentity"}));
  ASSERT_TRUE(Is(t[mode + 2], {"glFrustum"})) << t[mode + 2][0];
  // The frustum of the 1024 x 768 window, wider than tall.
  const double right = std::stod(t[mode + 2][2]), top = std::stod(t[mode + 2][4]);
  EXPECT_NEAR(right / top, 1024.0 / 768.0, 1e-4);
  // Then the modelview: identity, the camera's matrix, its translation.
  EXPECT_TRUE(Is(t[mode + 3], {"glMatrixMode", std::to_string(GL_MODELVIEW).c_str()}));
  EXPECT_TRUE(Is(t[mode + 4], {"glLoadIdentity"}));
  EXPECT_TRUE(Is(t[mode + 5], {"glMultMatrixf"}));
}

}  // namespace
