// pinball-host run for real: headless Mesa, real table files written by the
// table builder, PNG frames read back, and libraries loaded with --load that
// watch the host's calls through the interception kit.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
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
#include "options.h"
#include "png_out.h"
#include "tablebuilder/table_builder.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using hostformat::Element;
using hostformat::ElementKind;
using host_runner::Find;
using host_runner::PixelAt;
using host_runner::ReadText;
using host_runner::RemoveAtEnd;
using host_runner::Rgb;

// ---- running the host ----

struct RunResult {
  bool exited = false;
  int exit_code = -1;
  int signal = 0;
  std::string log;                          // stderr and stdout
  std::vector<std::vector<std::string>> trace;  // the trace plug-in's lines, split at '|'
};

fs::path FreshDir(const std::string& name) { return host_runner::FreshDir("pinball_host", name); }

// Runs pinball-host with `args` in `dir`: its temporary folder, registry file
// and trace file all lie there, so runs do not meet.
RunResult RunHost(const fs::path& dir, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& extra_env = {}) {
  std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
  env["HOST_TRACE_FILE"] = (dir / "trace.txt").string();
  for (const auto& [k, v] : extra_env) env[k] = v;
  std::vector<std::string> argv_strings = {PINBALL_HOST_PATH};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());

  const std::string log_path = (dir / "log.txt").string();
  RunResult r;
  const host_runner::Exit exit = host_runner::Spawn(argv_strings, env, log_path);
  if (!exit.spawned) {
    r.log = "spawn failed";
    return r;
  }
  r.exited = exit.exited;
  r.exit_code = exit.code;
  r.signal = exit.signal;
  r.log = ReadText(log_path);
  r.trace = host_runner::ReadFields(dir / "trace.txt");
  return r;
}

// ---- tables ----

constexpr uint32_t kBlue = 0x00C80000;    // playfield
constexpr uint32_t kYellow = 0x0000E6E6;  // flippers
constexpr uint32_t kRed = 0x000000FF;     // ball

// The demo table with colours a pixel test can tell apart.
tablebuilder::TableSpec ColouredDemo() {
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  for (Element& e : *spec.elements) {
    if (e.kind == ElementKind::Playfield) e.colour = kBlue;
    if (e.kind == ElementKind::Flipper) e.colour = kYellow;
    if (e.kind == ElementKind::BallSpawn) e.colour = kRed;
  }
  return spec;
}

fs::path WriteTable(const fs::path& dir, const tablebuilder::TableSpec& spec, const std::string& name = "demo.fpt") {
  return host_runner::WriteTable(dir, spec, name);
}

// ---- frames ----

struct Frame {
  host::Image image;
  bool ok = false;
};

Frame LoadFrame(const fs::path& path) {
  Frame f;
  std::string error;
  f.ok = host_runner::DecodePng(path, f.image, error);
  return f;
}

// Most of the 3x3 pixels around the projection of `world` pass `test`.
template <typename Test>
::testing::AssertionResult Looks(const host::Image& img, const host::Camera& cam, const float world[3],
                                 Test test, const char* what) {
  float xy[2];
  if (!host::Project(cam, img.width, img.height, world, xy)) return ::testing::AssertionFailure() << "behind";
  int pass = 0;
  std::ostringstream seen;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const Rgb c = PixelAt(img, int(xy[0]) + dx, int(xy[1]) + dy);
      if (test(c)) ++pass;
      seen << " (" << c.r << "," << c.g << "," << c.b << ")";
    }
  if (pass >= 6) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << " expected at (" << int(xy[0]) << ", " << int(xy[1])
                                       << "), pixels:" << seen.str();
}

// The playfield may carry a faint reflection: blue must clearly dominate.
bool IsBlue(Rgb c) { return c.b > 120 && c.r < 90 && c.g < 90 && c.b > 2 * std::max(c.r, c.g); }
bool IsYellow(Rgb c) { return c.r > 100 && c.g > 100 && c.b < 80; }
bool IsRed(Rgb c) { return c.r > 120 && c.g < 100 && c.b < 100; }

// A table point (table units: x from the left edge, y from the far end, z up)
// in the host's world frame.
void World(const tablebuilder::TableSpec& spec, float x, float y, float z, float out[3]) {
  out[0] = x - float(spec.width) / 2;
  out[1] = z;
  out[2] = y - float(spec.length) / 2;
}

// The point `along` units from a flipper's pivot on its top face at `angle`.
void OnFlipper(const tablebuilder::TableSpec& spec, const Element& f, float angle_deg, float along, float out[3]) {
  const float a = angle_deg * 3.14159265f / 180;
  World(spec, f.x + along * std::sin(a), f.y - along * std::cos(a), f.z + f.height, out);
}

// The options are asked for and printed whole; a wrong one is refused with
// the usage and exit code 2.
TEST(HostRun, HelpPrintsTheOptionsAndAWrongOptionTheUsage) {
  const fs::path dir = FreshDir("help");
  const RunResult help = RunHost(dir, {"--help"});
  ASSERT_TRUE(help.exited) << help.log;
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.log, host::Help());
  const RunResult wrong = RunHost(dir, {"--table", "t.fpt", "--bogus"});
  ASSERT_TRUE(wrong.exited) << wrong.log;
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_EQ(wrong.log, "pinball-host: unknown option --bogus\n" + host::Usage());
}

TEST(HostRun, DrawsTheDemoTableHeadless) {
  const fs::path dir = FreshDir("draw");
  const RemoveAtEnd cleanup{dir};
  const tablebuilder::TableSpec spec = ColouredDemo();
  const fs::path table = WriteTable(dir, spec);
  const RunResult r = RunHost(dir, {"--table", table.string(), "--frames", "5", "--every", "2", "--out",
                                    (dir / "frames").string()});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.log;
  // Every second frame and the last.
  EXPECT_TRUE(fs::exists(dir / "frames/frame_00002.png"));
  EXPECT_TRUE(fs::exists(dir / "frames/frame_00004.png"));
  EXPECT_FALSE(fs::exists(dir / "frames/frame_00003.png"));
  const Frame f = LoadFrame(dir / "frames/frame_00005.png");
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.image.width, 1024);
  ASSERT_EQ(f.image.height, 768);

  host::PlayerSettings settings;  // the registry is empty: the defaults
  const host::Camera cam = host::DesktopCamera(float(spec.width), float(spec.length), settings);
  float p[3];
  // Clear of the lights' glows, the ledge and the inserts.
  for (auto [x, y] : {std::pair{100.0f, 650.0f}, {420.0f, 350.0f}, {265.0f, 820.0f}}) {
    SCOPED_TRACE(testing::Message() << "playfield at " << x << ", " << y);
    World(spec, x, y, 0, p);
    EXPECT_TRUE(Looks(f.image, cam, p, IsBlue, "playfield"));
  }
  for (const char* name : {"LeftFlipper", "RightFlipper"}) {
    SCOPED_TRACE(name);
    const Element& flipper = Find(spec, name);
    OnFlipper(spec, flipper, flipper.start_angle_deg, 35, p);
    EXPECT_TRUE(Looks(f.image, cam, p, IsYellow, "flipper"));
  }
  const Element& ball = Find(spec, "BallStart");
  World(spec, ball.x, ball.y, ball.z + 13.5f, p);
  EXPECT_TRUE(Looks(f.image, cam, p, IsRed, "ball"));
  // Off the table the frame shows the game room the playfield asks for.
  const auto corner = PixelAt(f.image, 2, 2);
  EXPECT_GT(corner.r + corner.g + corner.b, 60);
}

TEST(HostRun, TabLooksAtTheBackboxWhileHeld) {
  const fs::path dir = FreshDir("backbox");
  const RemoveAtEnd cleanup{dir};
  const tablebuilder::TableSpec spec = ColouredDemo();
  const fs::path table = WriteTable(dir, spec);
  const RunResult r = RunHost(dir, {"--table", table.string(), "--frames", "6", "--every", "3", "--out",
                                    (dir / "frames").string(), "--key", "1:tab:down", "--key", "4:tab:up"});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.log;
  const Frame held = LoadFrame(dir / "frames/frame_00003.png");
  const Frame released = LoadFrame(dir / "frames/frame_00006.png");
  ASSERT_TRUE(held.ok && released.ok);
  const host::PlayerSettings settings;
  const host::Camera desk = host::DesktopCamera(float(spec.width), float(spec.length), settings);
  const host::Camera box = host::BackboxCamera(float(spec.width), float(spec.length), float(spec.height_b),
                                               float(*spec.backbox_height), settings);
  // A playfield point near the far end, seen where each camera puts it.
  float p[3];
  World(spec, 420, 350, 0, p);
  EXPECT_TRUE(Looks(held.image, box, p, IsBlue, "playfield under the backbox camera"));
  EXPECT_TRUE(Looks(released.image, desk, p, IsBlue, "playfield under the desktop camera"));
  // The far edge of the playfield drops down the screen while Tab is held:
  // between its two heights the desktop view shows playfield, the backbox
  // view what lies beyond the table.
  float far_edge[3], a[2], b[2];
  World(spec, 150, 60, 0, far_edge);
  ASSERT_TRUE(host::Project(box, held.image.width, held.image.height, far_edge, a));
  ASSERT_TRUE(host::Project(desk, held.image.width, held.image.height, far_edge, b));
  ASSERT_GT(b[1] - a[1], 40) << "the two views put it far apart";
  const int x = int(a[0]), y = int((a[1] + b[1]) / 2);
  const Rgb rel = PixelAt(released.image, x, y), h = PixelAt(held.image, x, y);
  EXPECT_TRUE(IsBlue(rel)) << rel.r << "," << rel.g << "," << rel.b << " at " << x << "," << y;
  EXPECT_FALSE(IsBlue(h)) << h.r << "," << h.g << "," << h.b;
}

TEST(HostRun, FlipperKeyRaisesTheFlipper) {
  const fs::path dir = FreshDir("flipper");
  const RemoveAtEnd cleanup{dir};
  const tablebuilder::TableSpec spec = ColouredDemo();
  const fs::path table = WriteTable(dir, spec);
  const RunResult r = RunHost(dir,
                              {"--table", table.string(), "--frames", "6", "--out", (dir / "frames").string(),
                               "--load", TRACE_PLUGIN_PATH},
                              {{"HOST_TRACE_KEYS", "lshift fps"}});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.log;
  // The frame-rate key turned the "Fps: " text off.
  int texts = 0, fps = 0;
  for (const auto& l : r.trace) {
    if (l.empty() || l[0] != "glCallLists") continue;
    ++texts;
    fps += l.size() > 3 && l[3].rfind("Fps: ", 0) == 0;
  }
  EXPECT_EQ(fps, 0);
  EXPECT_EQ(texts, 0);
  const Frame f = LoadFrame(dir / "frames/frame_00006.png");
  ASSERT_TRUE(f.ok);
  const host::Camera cam = host::DesktopCamera(float(spec.width), float(spec.length), host::PlayerSettings{});
  const Element& left = Find(spec, "LeftFlipper");
  const Element& right = Find(spec, "RightFlipper");
  float p[3];
  OnFlipper(spec, left, left.start_angle_deg + left.swing_deg, 35, p);
  EXPECT_TRUE(Looks(f.image, cam, p, IsYellow, "raised left flipper"));
  OnFlipper(spec, left, left.start_angle_deg, 35, p);
  EXPECT_TRUE(Looks(f.image, cam, p, IsBlue, "playfield where the left flipper rested"));
  OnFlipper(spec, right, right.start_angle_deg, 35, p);
  EXPECT_TRUE(Looks(f.image, cam, p, IsYellow, "right flipper at rest"));
}

// ---- the trace of one run, shared by the tests that read it ----

class HostTrace : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(FreshDir("trace"));
    spec_ = new tablebuilder::TableSpec(ColouredDemo());
    table_ = new fs::path(WriteTable(*dir_, *spec_));
    table_size_ = fs::file_size(*table_);
    // The table as a plain absolute path among the switches: a leading '/'
    // that names a file is the table, the others stay switches.
    result_ = new RunResult(RunHost(*dir_, {"--frames", "3", "--load", TRACE_PLUGIN_PATH, "/opengldbg",
                                            fs::absolute(*table_).string(), "/disableheadtracking", "/forcephysic",
                                            "C:\\physics\\custom.xml", "/castar"}));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete result_;
    delete table_;
    delete spec_;
    delete dir_;
  }
  void SetUp() override {
    ASSERT_TRUE(result_->exited && result_->exit_code == 0) << result_->log;
    ASSERT_FALSE(result_->trace.empty());
  }

  using Line = std::vector<std::string>;
  static const std::vector<Line>& T() { return result_->trace; }
  static bool Is(const Line& l, std::initializer_list<const char*> fields) {
    std::size_t i = 0;
    for (const char* f : fields) {
      if (i >= l.size() || (f && l[i] != f)) return false;
      ++i;
    }
    return true;
  }
  static std::size_t FindLine(std::size_t from, std::initializer_list<const char*> fields) {
    for (std::size_t i = from; i < T().size(); ++i)
      if (Is(T()[i], fields)) return i;
    return std::string::npos;
  }
  // Lines [begin, end) of game frame n (1-based), ending at its swap.
  static std::pair<std::size_t, std::size_t> FrameLines(int n) {
    std::size_t begin = 0;
    int seen = 0;
    for (std::size_t i = 0; i < T().size(); ++i) {
      if (Is(T()[i], {"SwapBuffers", "FuturePinballOpenGL"})) {
        if (++seen == n) return {begin, i};
        begin = i + 1;
      }
    }
    return {0, 0};
  }
  static std::string Field(const std::string& name, std::size_t index) {
    const std::size_t i = FindLine(0, {name.c_str()});
    return i == std::string::npos || index >= T()[i].size() ? std::string() : T()[i][index];
  }
  static std::string TablePath() {
    // The Windows form the host put on its command line.
    const std::string line = Field("CommandLine", 1);
    const std::size_t fpt = line.find(".fpt\"");
    const std::size_t open = line.rfind('"', fpt);
    return fpt == std::string::npos || open == std::string::npos ? std::string()
                                                                  : line.substr(open + 1, fpt + 4 - open - 1);
  }

  static fs::path* dir_;
  static tablebuilder::TableSpec* spec_;
  static fs::path* table_;
  static std::uintmax_t table_size_;
  static RunResult* result_;
};
fs::path* HostTrace::dir_ = nullptr;
tablebuilder::TableSpec* HostTrace::spec_ = nullptr;
fs::path* HostTrace::table_ = nullptr;
std::uintmax_t HostTrace::table_size_ = 0;
RunResult* HostTrace::result_ = nullptr;

TEST_F(HostTrace, CommandLineCarriesTheTableAndTheSwitches) {
  const std::string line = Field("CommandLine", 1);
  const std::string table = TablePath();
  ASSERT_FALSE(table.empty()) << line;
  EXPECT_EQ(table.find('/'), std::string::npos) << table;
  EXPECT_NE(table.find('\\'), std::string::npos) << table;
  EXPECT_EQ(table.substr(table.size() - 4), ".fpt");
  // Each switch as the libraries look for it: lower case, padded with blanks.
  std::string padded = " " + line + " ";
  std::transform(padded.begin(), padded.end(), padded.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* sw : {" /opengldbg ", " /disableheadtracking ", " /forcephysic c:\\physics\\custom.xml ", " /castar "})
    EXPECT_NE(padded.find(sw), std::string::npos) << sw << " in " << line;
  EXPECT_EQ(padded.find("/play"), std::string::npos);
  EXPECT_EQ(padded.find("jix-tracker.exe"), std::string::npos);
  // Already set when the launcher's library loads.
  EXPECT_EQ(Field("Loaded", 1), line);
}

TEST_F(HostTrace, WindowsAndMenuAreTheHostsOwn) {
  EXPECT_EQ(Field("MenuCount", 1), "10");
  EXPECT_EQ(T()[FindLine(0, {"MenuItem", "5"})][2], "&Window");
  const std::size_t w0 = FindLine(0, {"WindowMenu", "0"});
  ASSERT_NE(w0, std::string::npos);
  EXPECT_EQ(T()[w0][3], "&Cascade");
  EXPECT_EQ(T()[w0 + 1][3], "&Tile");
  const Line& item = T()[w0 + 2];
  EXPECT_EQ(item[2], std::to_string(MF_CHECKED));
  EXPECT_EQ(item[3], "1 demo (" + TablePath() + ")");
  // The game window's title byte for byte, and its client size.
  std::string hex;
  for (unsigned char c : std::string("Future Pinball - \xA9 2008 BSP Software Design Solutions")) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", c);
    hex += b;
  }
  const std::size_t game = FindLine(0, {"GameWindow"});
  ASSERT_NE(game, std::string::npos);
  EXPECT_EQ(T()[game][1], hex);
  EXPECT_EQ(T()[game][2], "1024");
  EXPECT_EQ(T()[game][3], "768");
  EXPECT_NE(FindLine(0, {"Window", "futurepinball", "1", "1"}), std::string::npos);
  EXPECT_NE(FindLine(0, {"Window", "FuturePinballEditor"}), std::string::npos);
  // The first SW_SHOW is the main window's.
  const std::size_t show = FindLine(0, {"ShowWindow"});
  ASSERT_NE(show, std::string::npos);
  EXPECT_TRUE(Is(T()[show], {"ShowWindow", "futurepinball", "5"}));
}

TEST_F(HostTrace, OpensTheTableThroughItsTemporaryCopy) {
  const std::string table = TablePath();
  const std::size_t open = FindLine(0, {"CreateFileA", table.c_str()});
  ASSERT_NE(open, std::string::npos);
  EXPECT_TRUE(Is(T()[open], {"CreateFileA", nullptr, "80000000", "1", "ok"}));  // GENERIC_READ, FILE_SHARE_READ
  // The whole copy in ONE write, then the storage, then its deletion.
  std::size_t copy = std::string::npos;
  for (std::size_t i = open; i < T().size() && copy == std::string::npos; ++i)
    if (Is(T()[i], {"CreateFileA"}) && T()[i][1].size() > 12 &&
        T()[i][1].substr(T()[i][1].size() - 13) == "\\FPTMP$$$.fpm")
      copy = i;
  ASSERT_NE(copy, std::string::npos);
  const std::string fpm = T()[copy][1];
  EXPECT_EQ(fpm.find('/'), std::string::npos) << fpm;
  EXPECT_TRUE(Is(T()[copy], {"CreateFileA", nullptr, "40000000", nullptr, "ok"}));  // GENERIC_WRITE
  EXPECT_EQ(FindLine(open + 1, {"CloseHandle", table.c_str()}) < copy, true);
  ASSERT_TRUE(Is(T()[copy + 1], {"WriteFile", fpm.c_str()}));
  EXPECT_EQ(T()[copy + 1][2], std::to_string(table_size_));
  EXPECT_TRUE(Is(T()[copy + 2], {"CloseHandle", fpm.c_str()}));
  // Next the copy is opened as storage; only the storage layer's own reads of
  // the file come in between.
  const std::size_t stg = FindLine(copy, {"StgOpenStorage", fpm.c_str(), "00000000"});
  ASSERT_NE(stg, std::string::npos);
  for (std::size_t k = copy + 3; k < stg; ++k) EXPECT_TRUE(Is(T()[k], {"ReadFile", "?"})) << "line " << k;
  const std::size_t del = FindLine(copy, {"DeleteFileA", fpm.c_str()});
  ASSERT_NE(del, std::string::npos);
  int writes = 0;
  for (std::size_t i = copy; i < del; ++i) writes += Is(T()[i], {"WriteFile", fpm.c_str()});
  EXPECT_EQ(writes, 1);

  // The image goes out to "FPTMP$$$.bmp" and comes back before the next file.
  const std::string bmp = fpm.substr(0, fpm.size() - 3) + "bmp";
  const std::size_t out = FindLine(copy, {"CreateFileA", bmp.c_str(), "40000000"});
  ASSERT_NE(out, std::string::npos);
  EXPECT_LT(stg, out);
  std::size_t i = out + 1;
  while (i < T().size() && Is(T()[i], {"WriteFile", bmp.c_str()})) ++i;
  EXPECT_GT(i, out + 1);
  EXPECT_TRUE(Is(T()[i++], {"CloseHandle", bmp.c_str()}));
  EXPECT_TRUE(Is(T()[i++], {"CreateFileA", bmp.c_str(), "80000000"}));  // exactly GENERIC_READ
  EXPECT_TRUE(Is(T()[i++], {"GetFileSize", bmp.c_str()}));
  while (i < T().size() && Is(T()[i], {"ReadFile", bmp.c_str()}) && T()[i][3] != "0") ++i;
  EXPECT_TRUE(Is(T()[i++], {"ReadFile", bmp.c_str(), nullptr, "0"}));  // read until nothing comes
  EXPECT_TRUE(Is(T()[i++], {"CloseHandle", bmp.c_str()}));
  EXPECT_TRUE(Is(T()[i++], {"DeleteFileA", bmp.c_str()}));
  // Nothing is left behind in the temporary folder.
  for (const auto& entry : fs::directory_iterator(*dir_ / "tmp"))
    EXPECT_EQ(entry.path().filename().string().find("FPTMP"), std::string::npos) << entry.path();
}

TEST_F(HostTrace, BootsInTheHostsOrder) {
  const std::size_t table = FindLine(0, {"CreateFileA", TablePath().c_str()});
  const std::size_t xml = FindLine(0, {"FindResourceA", "null", "464", "XML", "ok"});
  const std::size_t choose = FindLine(0, {"ChoosePixelFormat"});
  ASSERT_NE(xml, std::string::npos);
  ASSERT_NE(choose, std::string::npos);
  EXPECT_LT(table, xml);
  EXPECT_LT(xml, choose);
  const Line& pfd = T()[choose];
  EXPECT_EQ(std::stoul(pfd[1], nullptr, 16) & 0x25u, 0x25u);  // window, GL, double buffer
  EXPECT_EQ(pfd[2], "0");                                      // RGBA
  EXPECT_EQ(pfd[3], "24");
  EXPECT_EQ(pfd[4], "8");
  const char* order[] = {"SetPixelFormat", "wglCreateContext", "wglMakeCurrent", "wglGetProcAddress",
                         "wglGetProcAddress"};
  std::size_t at = choose;
  for (const char* name : order) {
    const std::size_t next = FindLine(at + 1, {name});
    ASSERT_NE(next, std::string::npos) << name;
    at = next;
  }
  EXPECT_NE(FindLine(choose, {"wglGetProcAddress", "glActiveTexture"}), std::string::npos);
  EXPECT_NE(FindLine(choose, {"wglGetProcAddress", "glUseProgramObjectARB"}), std::string::npos);
  // The font first: texture 1, then lists 1..224.
  const std::size_t tex = FindLine(choose, {"glGenTextures"});
  ASSERT_NE(tex, std::string::npos);
  EXPECT_TRUE(Is(T()[tex], {"glGenTextures", "1", "1"}));
  EXPECT_TRUE(Is(T()[tex + 1], {"glBindTexture", "3553", "1"}));
  EXPECT_TRUE(Is(T()[tex + 2], {"glTexImage2D"}));
  const std::size_t lists = FindLine(0, {"glGenLists"});
  EXPECT_TRUE(Is(T()[lists], {"glGenLists", "224", "1"}));
  // The logo bitmap's texture is the first one after its lookup.
  const std::size_t logo = FindLine(0, {"FindResourceA", "null", "333", "BMP", "ok"});
  ASSERT_NE(logo, std::string::npos);
  EXPECT_TRUE(Is(T()[FindLine(logo, {"glGenTextures"})], {"glGenTextures", "1"}));
  // The game context is released at the end, after the last swap.
  std::size_t last_swap = 0;
  for (std::size_t i = 0; i < T().size(); ++i)
    if (Is(T()[i], {"SwapBuffers"})) last_swap = i;
  EXPECT_NE(FindLine(last_swap, {"wglMakeCurrent", "null"}), std::string::npos);
}

TEST_F(HostTrace, ListsAreCompiledTheHostsWay) {
  // Ball lists: compiled while a ball model is the last resource looked up.
  std::set<std::string> ball_lists;
  int model = 0, compiled = 0, compounds = 0;
  for (std::size_t i = FindLine(0, {"ChoosePixelFormat"}); i < FrameLines(1).second; ++i) {
    const Line& l = T()[i];
    if (Is(l, {"FindResourceA"})) model = (l[3] == "MODEL") ? std::stoi(l[2]) : 0;
    if (!Is(l, {"glNewList"})) continue;
    // One list: one glDrawArrays from 32-byte interleaved arrays, or a compound.
    std::size_t end = FindLine(i, {"glEndList"});
    ASSERT_NE(end, std::string::npos);
    int draws = 0, calls = 0;
    bool stride = false;
    std::string mode, count;
    for (std::size_t k = i + 1; k < end; ++k) {
      if (Is(T()[k], {"glVertexPointer", "3", "32"})) stride = true;
      if (Is(T()[k], {"glDrawArrays"})) {
        ++draws;
        mode = T()[k][1];
        count = T()[k][3];
      }
      if (Is(T()[k], {"glCallList"})) {
        ++calls;
        EXPECT_TRUE(Is(T()[k - 2], {"glPushMatrix"}) && Is(T()[k - 1], {"glMultMatrixf"}) &&
                    Is(T()[k + 1], {"glPopMatrix"}));
      }
    }
    if (draws) {
      ++compiled;
      EXPECT_EQ(draws, 1) << "list " << l[1];
      EXPECT_TRUE(stride) << "list " << l[1];
    }
    if (calls) ++compounds;
    if (model == 437 || model == 438) {
      ball_lists.insert(l[1]);
      EXPECT_EQ(mode, std::to_string(GL_TRIANGLES));
      EXPECT_LT(std::stoi(count), 4000);
    }
  }
  EXPECT_EQ(ball_lists.size(), 3u);  // two from 437, one from 438
  EXPECT_GT(compiled, 10);
  EXPECT_GE(compounds, 2);  // the flippers

  // In a frame each ball is placed with exactly the ball sequence, and no
  // other list is placed that way.
  const auto [begin, end] = FrameLines(2);
  int balls = 0;
  for (std::size_t i = begin + 4; i < end; ++i) {
    if (!Is(T()[i], {"glCallList"})) continue;
    const bool sequence = Is(T()[i - 4], {"glMaterialf", "1028", "5633"}) && Is(T()[i - 3], {"glColor4fv"}) &&
                          Is(T()[i - 2], {"glPushMatrix"}) && Is(T()[i - 1], {"glMultMatrixf"});
    if (ball_lists.count(T()[i][1])) {
      ++balls;
      EXPECT_TRUE(sequence) << "ball call at line " << i;
      EXPECT_TRUE(Is(T()[i + 1], {"glPopMatrix"}));
    } else {
      EXPECT_FALSE(sequence) << "list " << T()[i][1] << " placed like a ball";
    }
  }
  EXPECT_EQ(balls, 4);  // two texture passes each for the ball and its reflection
}

TEST_F(HostTrace, FrameFollowsTheHostsOrder) {
  // Frames 2 and 3: frame 1's lines also hold the loading.
  for (int n = 2; n <= 3; ++n) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    const auto [begin, end] = FrameLines(n);
    ASSERT_LT(begin, end);
    // Camera at depth 0.
    const std::size_t cam = FindLine(begin, {"glMatrixMode", "5889"});
    ASSERT_LT(cam, end);
    const char* camera[] = {"glMatrixMode", "glLoadIdentity", "glFrustum", "glMatrixMode", "glLoadIdentity",
                            "glMultMatrixf", "glTranslated"};
    for (int k = 0; k < 7; ++k) EXPECT_TRUE(Is(T()[cam + k], {camera[k]})) << camera[k];
    EXPECT_TRUE(Is(T()[cam + 3], {"glMatrixMode", "5888"}));

    // Lights: each table light starts with its position; light 0's ambient,
    // diffuse and specular, then LAST its position at depth 0, then the push.
    std::size_t last_light = 0, first_call = end;
    std::set<std::string> started;
    int table_lights = 0;
    for (std::size_t i = begin; i < end; ++i) {
      if (Is(T()[i], {"glCallList"}) && first_call == end) first_call = i;
      if (!Is(T()[i], {"glLightfv"})) continue;
      last_light = i;
      const std::string& light = T()[i][1];
      if (light != "0" && started.insert(light).second) {
        ++table_lights;
        EXPECT_EQ(T()[i][2], std::to_string(GL_POSITION)) << "light " << light;
        EXPECT_EQ(T()[i][7], "1");  // a point: w = 1
      }
    }
    EXPECT_EQ(table_lights, 5);  // the two bulbs lit in the demo, the stone blocks' two and its flasher
    ASSERT_GT(last_light, 3u);
    EXPECT_TRUE(Is(T()[last_light], {"glLightfv", "0", std::to_string(GL_POSITION).c_str(), "1"}));
    EXPECT_TRUE(Is(T()[last_light - 1], {"glLightfv", "0", std::to_string(GL_SPECULAR).c_str()}));
    EXPECT_TRUE(Is(T()[last_light - 2], {"glLightfv", "0", std::to_string(GL_DIFFUSE).c_str()}));
    EXPECT_TRUE(Is(T()[last_light - 3], {"glLightfv", "0", std::to_string(GL_AMBIENT).c_str()}));
    EXPECT_TRUE(Is(T()[last_light + 1], {"glPushMatrix"}));
    EXPECT_LT(last_light, first_call);

    // Reflection pass before the normal pass: stencil, clip plane 0, mirrored.
    const std::size_t stencil = FindLine(begin, {"glClear", "1024"});
    ASSERT_LT(stencil, end);
    const std::size_t clip = FindLine(stencil, {"glEnable", "12288"});
    ASSERT_LT(clip, end);
    EXPECT_TRUE(Is(T()[clip + 1], {"glClipPlane", "0"}));
    EXPECT_TRUE(Is(T()[clip + 2], {"glPushMatrix"}));
    EXPECT_TRUE(Is(T()[clip + 3], {"glScalef", "1", "-1", "1"}));
    const std::size_t unclip = FindLine(clip, {"glDisable", "12288"});
    ASSERT_LT(unclip, end);
    EXPECT_TRUE(Is(T()[unclip - 1], {"glPopMatrix"}));

    // The logo quad is the last thing drawn, then exactly the overlay sequence.
    const std::size_t overlay = [&, begin = begin, end = end] {
      for (std::size_t i = begin; i + 1 < end; ++i)
        if (Is(T()[i], {"glDisable", "2929"}) && Is(T()[i + 1], {"glDisable", "2896"})) return i;
      return end;
    }();
    ASSERT_LT(overlay, end);
    const std::vector<std::vector<const char*>> sequence = {
        {"glDisable", "2929"}, {"glDisable", "2896"}, {"glMatrixMode", "5889"}, {"glLoadIdentity"},
        {"glOrtho", "0", "1024", "0", "768", "-1", "1"}, {"glMatrixMode", "5890"}, {"glLoadIdentity"},
        {"glMatrixMode", "5888"}, {"glLoadIdentity"}, {"glLoadIdentity"}};
    for (std::size_t k = 0; k < sequence.size(); ++k) {
      const Line& l = T()[overlay + k];
      for (std::size_t f = 0; f < sequence[k].size(); ++f)
        EXPECT_TRUE(f < l.size() && l[f] == sequence[k][f]) << "overlay step " << k;
    }
    std::size_t logo = end;
    for (std::size_t i = begin; i < overlay; ++i)
      if (Is(T()[i], {"glBegin", "7"})) logo = i;  // GL_QUADS
    ASSERT_LT(logo, overlay);
    EXPECT_TRUE(Is(T()[logo - 1], {"glColor4f", "1", "1", "1", "0.7"}));
    for (std::size_t i = logo; i < overlay; ++i) {
      EXPECT_FALSE(Is(T()[i], {"glCallList"}));
      EXPECT_FALSE(Is(T()[i], {"glBegin"}) && i != logo);
    }
    // The frame-rate text with the list font.
    const std::size_t fps = FindLine(overlay, {"glCallLists"});
    ASSERT_LT(fps, end);
    EXPECT_GT(std::stoi(T()[fps][1]), 10);
    EXPECT_EQ(T()[fps][3].rfind("Fps: ", 0), 0u) << T()[fps][3];

    // Balanced: back at the base of the stack when the frame is swapped.
    int depth = 0, max_depth = 0;
    for (std::size_t i = begin; i < end; ++i) {
      if (Is(T()[i], {"glPushMatrix"})) max_depth = std::max(max_depth, ++depth);
      if (Is(T()[i], {"glPopMatrix"})) --depth;
      EXPECT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
    EXPECT_GE(max_depth, 3);  // camera, mirror, object
    EXPECT_TRUE(Is(T()[end], {"SwapBuffers", "FuturePinballOpenGL", "1"}));
  }
}

// ---- play mode and the registry ----

TEST(HostRun, PlayModeAndRegistrySizes) {
  const fs::path dir = FreshDir("play");
  const RemoveAtEnd cleanup{dir};
  const fs::path table = WriteTable(dir, ColouredDemo(), "My Table.fpt");
  // The player settings the host (and JIX) read: the window size as the
  // help tells a user to set it, its lines copied into the registry file.
  const std::string help = host::Help();
  const std::size_t from = help.find("  [HKEY_CURRENT_USER");
  ASSERT_NE(from, std::string::npos) << help;
  std::string text, help_line;
  for (std::istringstream in(help.substr(from)); std::getline(in, help_line) && help_line.rfind("  ", 0) == 0;)
    text += help_line.substr(2) + "\n";
  std::ofstream(dir / "registry.reg") << text;

  const RunResult r = RunHost(dir, {"/play", "--table", table.string(), "--frames", "2", "--out",
                                    (dir / "frames").string(), "--load", TRACE_PLUGIN_PATH});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.log;
  auto find = [&](std::initializer_list<const char*> fields) -> const std::vector<std::string>* {
    for (const auto& l : r.trace) {
      std::size_t i = 0;
      bool ok = true;
      for (const char* f : fields) ok = ok && i < l.size() && (!f || l[i] == f), ++i;
      if (ok) return &l;
    }
    return nullptr;
  };
  ASSERT_NE(find({"MenuCount", "6"}), nullptr);
  ASSERT_NE(find({"MenuItem", "4", "&Window"}), nullptr);
  EXPECT_EQ(find({"Window", "FuturePinballEditor"}), nullptr);
  const auto* item = find({"WindowMenu", "2"});
  ASSERT_NE(item, nullptr);
  EXPECT_NE((*item)[3].find("1 My Table ("), std::string::npos) << (*item)[3];
  const auto* line = find({"CommandLine"});
  ASSERT_NE(line, nullptr);
  EXPECT_NE((*line)[1].find(" /play \""), std::string::npos) << (*line)[1];
  EXPECT_NE((*line)[1].find("My Table.fpt\""), std::string::npos);
  const auto* game = find({"GameWindow"});
  ASSERT_NE(game, nullptr);
  EXPECT_EQ((*game)[2], "640");
  EXPECT_EQ((*game)[3], "480");
  EXPECT_NE(find({"glOrtho", "0", "640", "0", "480", "-1", "1"}), nullptr);
  const Frame f = LoadFrame(dir / "frames/frame_00002.png");
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(f.image.width, 640);
  EXPECT_EQ(f.image.height, 480);
}

TEST(HostRun, ArcadeCameraAndBackglassFromTheRegistry) {
  const fs::path dir = FreshDir("arcade");
  const RemoveAtEnd cleanup{dir};
  const fs::path table = WriteTable(dir, ColouredDemo());
  win::SetRegistryFile((dir / "registry.reg").string());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Future Pinball\\GamePlayer", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::pair<const char*, DWORD> values[] = {{"ArcadeMode", 1},         {"ArcadeCameraX", 30},
                                                  {"ArcadeCameraY", 450},    {"ArcadeCameraZ", 700},
                                                  {"SecondMonitorEnable", 1}, {"SecondMonitorWidth", 320},
                                                  {"SecondMonitorHeight", 240}};
  for (const auto& [name, value] : values)
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(key);
  win::SetRegistryFile("");

  const RunResult r = RunHost(dir, {"--table", table.string(), "--frames", "2", "--load", TRACE_PLUGIN_PATH});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.log;
  auto at = [&](std::size_t from, std::initializer_list<const char*> fields) {
    for (std::size_t i = from; i < r.trace.size(); ++i) {
      std::size_t k = 0;
      bool ok = true;
      for (const char* f : fields) ok = ok && k < r.trace[i].size() && (!f || r.trace[i][k] == f), ++k;
      if (ok) return i;
    }
    return r.trace.size();
  };
  // The arcade projection and the camera translation (-Z, -Y, -X).
  const std::size_t ortho = at(0, {"glOrtho", "0", "1024", "0", "768", "1", "10000"});
  ASSERT_LT(ortho, r.trace.size());
  EXPECT_EQ(r.trace[ortho - 1][0], "glLoadIdentity");
  EXPECT_EQ(r.trace[ortho + 3][0], "glMultMatrixf");
  const std::vector<std::string> translate = {"glTranslated", "-700", "-450", "-30"};
  EXPECT_EQ(r.trace[ortho + 4], translate);
  // Two contexts before the first swap, the game window swapped first.
  const std::size_t first_swap = at(0, {"SwapBuffers"});
  int contexts = 0;
  for (std::size_t i = 0; i < first_swap; ++i) contexts += r.trace[i][0] == "wglCreateContext";
  EXPECT_EQ(contexts, 2);
  ASSERT_LT(first_swap, r.trace.size());
  EXPECT_EQ(r.trace[first_swap][1], "FuturePinballOpenGL");
  const std::size_t backglass = at(first_swap + 1, {"SwapBuffers"});
  ASSERT_LT(backglass, r.trace.size());
  EXPECT_EQ(r.trace[backglass][1], "FuturePinballBackglass");
  // Back to the game context by making it current, never by releasing it.
  const std::size_t next = at(backglass, {"wglMakeCurrent"});
  ASSERT_LT(next, r.trace.size());
  EXPECT_EQ(r.trace[next][1], "context");
}

// ---- the code patch ----

TEST(HostRun, PatchingTheComparisonRaisesTheElementLimit) {
  const fs::path dir = FreshDir("limit");
  const RemoveAtEnd cleanup{dir};
  tablebuilder::TableSpec spec = ColouredDemo();
  const std::size_t own = spec.elements->size();
  for (std::size_t i = own; i < 900; ++i) {
    Element peg;
    peg.kind = ElementKind::Toy;
    peg.name = "Peg" + std::to_string(i);
    peg.x = 40 + float(i % 40) * 11;
    peg.y = 40 + float(i / 40) * 11;
    peg.width = peg.length = peg.height = 2;
    peg.colour = 0x00808080;
    spec.elements->push_back(peg);
  }
  const fs::path table = WriteTable(dir, spec);
  const RunResult plain = RunHost(dir, {"--table", table.string(), "--frames", "1"});
  ASSERT_TRUE(plain.exited && plain.exit_code == 0) << plain.log;
  EXPECT_NE(plain.log.find("elements: 800 of 900 accepted (limit 800)"), std::string::npos) << plain.log;

  const RunResult patched = RunHost(dir, {"--table", table.string(), "--frames", "1", "--load", PATCH_PLUGIN_PATH});
  ASSERT_TRUE(patched.exited && patched.exit_code == 0) << patched.log;
  const std::size_t note = patched.log.find("host-patch: ");
  ASSERT_NE(note, std::string::npos) << patched.log;
  EXPECT_GE(std::atoi(patched.log.c_str() + note + 12), 1) << patched.log;
  EXPECT_NE(patched.log.find("elements: 900 of 900 accepted (limit 62240)"), std::string::npos) << patched.log;
}

// ---- failures ----

TEST(HostRun, FaultsOnPurposeAtTheChosenFrame) {
  const fs::path dir = FreshDir("fault");
  const RemoveAtEnd cleanup{dir};
  const fs::path table = WriteTable(dir, ColouredDemo());
  const RunResult r = RunHost(dir, {"--table", table.string(), "--frames", "5", "--fault-at-frame", "3"});
  EXPECT_FALSE(r.exited && r.exit_code == 0);
  EXPECT_NE(r.log.find("faulting on purpose"), std::string::npos) << r.log;
  // Killed by the fault, or reported by the address sanitizer that caught it.
  EXPECT_TRUE(r.signal == SIGSEGV || r.log.find("SEGV") != std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("frames drawn"), std::string::npos);
}

TEST(HostRun, RefusesWhatItCannotOpen) {
  const fs::path dir = FreshDir("refuse");
  const RemoveAtEnd cleanup{dir};
  std::ofstream(dir / "junk.fpt") << "this is not a compound file";
  // 60,000 streams of one storage linked in one chain: the storage reader's
  // recursion over the links would run out of stack.
  {
    std::vector<tablebuilder::DirectoryEntry> chain(60002);
    chain[0].name = "Root Entry";
    chain[0].type = 5;
    chain[0].child = 1;
    chain[1].name = "Future Pinball";
    chain[1].type = 1;
    chain[1].child = 2;
    for (uint32_t i = 2; i < chain.size(); ++i) {
      chain[i].name = "Image " + std::to_string(i);
      chain[i].type = 2;
      if (i + 1 < chain.size()) chain[i].next = i + 1;
    }
    std::string error;
    ASSERT_TRUE(tablebuilder::WriteFileWhole((dir / "chain.fpt").string(), tablebuilder::BuildBareDirectory(chain), &error))
        << error;
  }
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"missing table", {"--table", (dir / "missing.fpt").string()}, 1, "cannot open table"},
      {"not a compound file", {"--table", (dir / "junk.fpt").string()}, 1, "not a compound file"},
      {"directory in one long chain", {"--table", (dir / "chain.fpt").string()}, 1,
       "the table's directory is refused: a storage holds more than 8192 entries"},
      {"no table", {"--frames", "2"}, 2, "no table given"},
      {"absolute path naming no file", {(dir / "missing.fpt").string(), "--frames", "2"}, 2,
       "no table given (" + (dir / "missing.fpt").string() + " names no file)"},
      {"bad option", {"--table", "x.fpt", "--frames", "-3"}, 2, "--frames"},
      {"missing library", {"--table", (dir / "junk.fpt").string(), "--load", (dir / "nothing.so").string()}, 1,
       "cannot load"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = RunHost(dir, c.args);
    EXPECT_TRUE(r.exited) << r.log;
    EXPECT_EQ(r.exit_code, c.code) << r.log;
    EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
  }
}

TEST(HostRun, SkipsBrokenImagesAndElements) {
  const fs::path dir = FreshDir("broken");
  const RemoveAtEnd cleanup{dir};
  tablebuilder::TableSpec spec = ColouredDemo();
  spec.images[0].data.resize(40);  // a BMP cut short
  spec.elements.reset();           // and no element stream at all
  const fs::path table = WriteTable(dir, spec);
  const RunResult r = RunHost(dir, {"--table", table.string(), "--frames", "2", "--out", (dir / "f").string()});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.log;
  EXPECT_NE(r.log.find("image \"Checker\" not loaded"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("no element stream"), std::string::npos) << r.log;
  EXPECT_TRUE(LoadFrame(dir / "f/frame_00002.png").ok);
}

// Images whose packed data declares far more than its bytes can give (3 bytes
// claiming 64 MB each) are refused before anything is allocated for them, as
// JIX's reader refuses them; the table still plays.
TEST(HostRun, RefusesPackedImagesLargerThanTheirBytesGive) {
  const fs::path dir = FreshDir("lzo_bound");
  const RemoveAtEnd cleanup{dir};
  tablebuilder::TableSpec spec = ColouredDemo();
  constexpr int kForged = 1000;
  for (int i = 0; i < kForged; ++i) {
    tablebuilder::TableImage img;
    img.stream_name = "Image " + std::to_string(1000 + i);
    img.name = "Forged" + std::to_string(i);
    img.import_path = "c:\\forged.bmp";
    // "zLZO", 64 MB, then three bytes of LZO data.
    img.data = {'z', 'L', 'Z', 'O', 0x00, 0x00, 0x00, 0x04, 0x11, 0x00, 0x00};
    spec.images.push_back(img);
  }
  const fs::path table = WriteTable(dir, spec);
  const RunResult r = RunHost(dir, {"--table", table.string(), "--frames", "1", "--out", (dir / "f").string()});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.log.substr(0, 4000);
  std::size_t refused = 0;
  for (std::size_t at = 0; (at = r.log.find("more than its 3 packed bytes can give", at)) != std::string::npos; ++at)
    ++refused;
  EXPECT_EQ(refused, std::size_t(kForged)) << r.log.substr(0, 4000);
  EXPECT_TRUE(LoadFrame(dir / "f/frame_00001.png").ok);
}

// A 256 x 256 picture of one colour, as a PNG (`tga` false) or a run-length
// TGA of 32-bit pixels: a few kilobytes that decode to 256 KB.
std::vector<uint8_t> SolidPicture(const fs::path& dir, bool tga, uint8_t shade) {
  constexpr int kSide = 256;
  if (tga) {
    std::vector<uint8_t> out(18, 0);
    out[2] = 10;  // run-length true colour
    out[12] = out[14] = 0;
    out[13] = out[15] = kSide >> 8;
    out[16] = 32;
    out[17] = 8;
    for (int run = 0; run < kSide * kSide / 128; ++run) out.insert(out.end(), {0xFF, shade, shade, 0, 0xFF});
    return out;
  }
  const fs::path path = dir / ("solid" + std::to_string(shade) + ".png");
  std::string error;
  EXPECT_TRUE(host::WritePng(path.string(), kSide, kSide, std::vector<uint8_t>(kSide * kSide * 3, shade), error))
      << error;
  const std::string bytes = ReadText(path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The table's pictures: one decode for each distinct stream (forty entries
// naming the sectors of one PNG share its picture), and a bound on them all
// together (here 1 MB: four of eight 256 x 256 pictures, PNGs and run-length
// TGAs), each picture past it left out with a line; the table plays.
TEST(HostRun, PicturesAreDecodedOnceEachAndWithinTheirBound) {
  const fs::path dir = FreshDir("pictures");
  const RemoveAtEnd cleanup{dir};
  {
    tablebuilder::TableSpec spec = ColouredDemo();
    spec.images.clear();
    for (int k = 1; k <= 40; ++k) {
      tablebuilder::TableImage img;
      img.stream_name = "Image " + std::to_string(k);
      img.name = "Shared";
      img.import_path = "c:\\art\\shared.png";
      img.data = k == 1 ? SolidPicture(dir, false, 200) : std::vector<uint8_t>{1, 2, 3};
      spec.images.push_back(img);
    }
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(tablebuilder::BuildTable(spec, &file, &error)) << error;
    uint32_t shared = 0;
    ASSERT_TRUE(tablebuilder::ShareFirstImageStream(&file, &shared, &error)) << error;
    ASSERT_TRUE(tablebuilder::WriteFileWhole((dir / "shared.fpt").string(), file, &error)) << error;
    const RunResult r = RunHost(dir, {"--table", (dir / "shared.fpt").string(), "--frames", "1"});
    ASSERT_TRUE(r.exited && r.exit_code == 0) << r.log;
    EXPECT_NE(r.log.find("pictures: 1 decoded, 39 more names share them, 0 left out past the bound; 10 MB of 512 MB"),
              std::string::npos)
        << r.log;
  }
  tablebuilder::TableSpec spec = ColouredDemo();
  spec.images.clear();
  for (int k = 1; k <= 8; ++k) {
    tablebuilder::TableImage img;
    img.stream_name = "Image " + std::to_string(k);
    img.name = "Picture" + std::to_string(k);
    img.import_path = k % 2 ? "c:\\art\\p.png" : "c:\\art\\p.tga";
    img.data = SolidPicture(dir, k % 2 == 0, uint8_t(20 * k));
    spec.images.push_back(img);
  }
  const fs::path table = WriteTable(dir, spec, "eight.fpt");
  const RunResult r = RunHost(dir, {"--table", table.string(), "--frames", "1", "--picture-mb", "1"});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.log;
  EXPECT_NE(r.log.find("pictures: 4 decoded, 0 more names share them, 4 left out past the bound; 1 MB of 1 MB"),
            std::string::npos)
      << r.log;
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = r.log.find("left out: the table's pictures would pass 1 MB", at)) != std::string::npos;
       ++at)
    ++lines;
  EXPECT_EQ(lines, 4u) << r.log;
}

}  // namespace
