// pinball-host playing the demo table with physics, for real: headless Mesa,
// the Newton library, table files from the table builder. The host's --trace
// gives each frame's step count and ball positions, --key gives scripted
// input, PNG frames are read back, and a plug-in loaded with --load records
// the host's Newton calls through the interception kit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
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
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
using host_runner::Find;
using host_runner::LoadPng;
using host_runner::PixelAt;
using host_runner::ReadText;
using host_runner::Rgb;
using hostformat::Element;
using hostformat::ElementKind;

fs::path FreshDir(const std::string& name) { return host_runner::FreshDir("pinball_physics", name); }

struct HostRun {
  bool ok = false;
  std::string log;
  std::string trace_text;
  std::vector<std::vector<std::string>> newton;  // the plug-in's lines, split at '|'
};

// pinball-host with `args`, its temporary folder and registry in `dir`.
HostRun RunHost(const fs::path& dir, std::vector<std::string> args) {
  std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
  env["HOST_NEWTON_FILE"] = (dir / "newton.txt").string();
  args.insert(args.begin(), PINBALL_HOST_PATH);

  const std::string log_path = (dir / "log.txt").string();
  fs::remove(dir / "newton.txt");
  HostRun r;
  const host_runner::Exit exit = host_runner::Spawn(args, env, log_path);
  if (!exit.spawned) return r;
  r.ok = exit.exited && exit.code == 0;
  r.log = ReadText(log_path);
  r.newton = host_runner::ReadFields(dir / "newton.txt");
  return r;
}

// ---- the trace ----

struct Vec {
  double x = 0, y = 0, z = 0;
};
struct TraceFrame {
  int frame = 0, steps = 0;
  long long total = 0;
  std::vector<Vec> balls;
};

std::vector<TraceFrame> ParseTrace(const std::string& text) {
  std::vector<TraceFrame> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    TraceFrame t;
    std::size_t n = 0;
    f >> t.frame >> t.steps >> t.total >> n;
    for (std::size_t i = 0; i < n && f; ++i) {
      Vec v;
      f >> v.x >> v.y >> v.z;
      t.balls.push_back(v);
    }
    if (!f) return {};
    out.push_back(t);
  }
  return out;
}

// ---- tables ----

constexpr uint32_t kBlue = 0x00C80000;
constexpr uint32_t kRed = 0x000000FF;

tablebuilder::TableSpec ColouredDemo() {
  tablebuilder::TableSpec spec = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  for (Element& e : *spec.elements) {
    if (e.kind == ElementKind::Playfield) e.colour = kBlue;
    if (e.kind == ElementKind::BallSpawn) e.colour = kRed;
  }
  return spec;
}

fs::path WriteTable(const fs::path& dir, const tablebuilder::TableSpec& spec) {
  return host_runner::WriteTable(dir, spec, "demo.fpt");
}

// Table order (x from the left edge, y from the far end, z up) to the world frame.
Vec World(const tablebuilder::TableSpec& spec, double x, double y, double z) {
  return {x - spec.width / 2.0, z, y - spec.length / 2.0};
}

// ---- pixels ----

bool IsRed(Rgb c) { return c.r > 120 && c.g < 100 && c.b < 100; }

// How many of the 3x3 pixels around the projection of `at` are red.
int RedAround(const host::Image& img, const host::Camera& cam, Vec at) {
  const float world[3] = {float(at.x), float(at.y), float(at.z)};
  float xy[2];
  if (!host::Project(cam, img.width, img.height, world, xy)) return -1;
  int red = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) red += IsRed(PixelAt(img, int(xy[0]) + dx, int(xy[1]) + dy));
  return red;
}

// ---- scripted input ----

TEST(HostPhysicsOptions, KeyEventsParse) {
  struct Case {
    const char* text;
    bool ok;
    int frame, vk;
    bool down;
  };
  const Case cases[] = {
      {"450:lshift:down", true, 450, 0xA0, true}, {"3:RSHIFT:Up", true, 3, 0xA1, false},
      {"7:pause:down", true, 7, 0x13, true},      {"9:a:down", true, 9, 'A', true},
      {"9:0x41:up", true, 9, 0x41, false},        {"12:160:down", true, 12, 160, true},
      {"0:lshift:down", false, 0, 0, false},      {"5:lshift:held", false, 0, 0, false},
      {"5:nokey:down", false, 0, 0, false},       {"5:256:down", false, 0, 0, false},
      {"5:lshift", false, 0, 0, false},           {"x:lshift:down", false, 0, 0, false},
      {"", false, 0, 0, false},                   {"5:0x1FF:down", false, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    host::KeyEvent k;
    k.frame = -7;
    EXPECT_EQ(host::ParseKeyEvent(c.text, k), c.ok);
    if (!c.ok) {
      EXPECT_EQ(k.frame, -7);  // untouched
      continue;
    }
    EXPECT_EQ(k.frame, c.frame);
    EXPECT_EQ(k.vk, c.vk);
    EXPECT_EQ(k.down, c.down);
  }
  host::Options o;
  std::string error;
  const char* argv[] = {"pinball-host", "--table", "t.fpt", "--key", "4:lshift:down", "--key", "9:lshift:up",
                        "--trace", "out.txt", "--frame-rate", "30"};
  ASSERT_TRUE(host::ParseOptions(11, argv, o, error)) << error;
  ASSERT_EQ(o.keys.size(), 2u);
  EXPECT_EQ(o.keys[1].frame, 9);
  EXPECT_FALSE(o.keys[1].down);
  EXPECT_EQ(o.trace_file, "out.txt");
  EXPECT_EQ(o.frame_rate, 30);
  const char* bad[] = {"pinball-host", "--table", "t.fpt", "--frame-rate", "0"};
  EXPECT_FALSE(host::ParseOptions(5, bad, o, error));
  const char* bad_key[] = {"pinball-host", "--table", "t.fpt", "--key", "4:lshift"};
  EXPECT_FALSE(host::ParseOptions(5, bad_key, o, error));
}

// ---- one game of the demo table, played twice with the same input ----

constexpr int kFrames = 540;
// The frames the first run saves: 640x480, the default window's shape at a
// quarter of its pixels, where the ball still covers a 3x3 spot.
constexpr int kShotWidth = 640, kShotHeight = 480;
constexpr int kPress = 450;  // the ball lies still on the flippers by then
constexpr int kRelease = 480;

class DemoGame : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(FreshDir("game"));
    spec_ = new tablebuilder::TableSpec(ColouredDemo());
    const fs::path table = WriteTable(*dir_, *spec_);
    const std::vector<std::string> args = {"--table",
                                           table.string(),
                                           "--frames",
                                           std::to_string(kFrames),
                                           "--key",
                                           std::to_string(kPress) + ":lshift:down",
                                           "--key",
                                           std::to_string(kRelease) + ":lshift:up"};
    std::vector<std::string> first = args;
    for (const std::string& a : {std::string("--trace"), (*dir_ / "trace1.txt").string(), std::string("--out"),
                                 (*dir_ / "frames").string(), std::string("--every"), std::string("20")})
      first.push_back(a);
    std::vector<std::string> second = args;
    second.push_back("--trace");
    second.push_back((*dir_ / "trace2.txt").string());
    host_runner::WriteHostWindow(*dir_, false, kShotWidth, kShotHeight);
    first_ = new HostRun(RunHost(*dir_, first));
    // The second run gives only its trace: a small window, which the
    // physics does not see.
    host_runner::WriteHostWindow(*dir_, false, 320, 240);
    second_ = new HostRun(RunHost(*dir_, second));
    first_->trace_text = ReadText(*dir_ / "trace1.txt");
    second_->trace_text = ReadText(*dir_ / "trace2.txt");
    trace_ = new std::vector<TraceFrame>(ParseTrace(first_->trace_text));
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete trace_;
    delete second_;
    delete first_;
    delete spec_;
    delete dir_;
  }
  void SetUp() override {
    ASSERT_TRUE(first_->ok) << first_->log;
    ASSERT_TRUE(second_->ok) << second_->log;
    ASSERT_EQ(trace_->size(), std::size_t(kFrames)) << first_->trace_text.substr(0, 400);
  }
  static const TraceFrame& At(int frame) { return (*trace_)[std::size_t(frame - 1)]; }
  static const Vec& BallAt(int frame) {
    static const Vec none;
    const TraceFrame& t = At(frame);
    EXPECT_EQ(t.balls.size(), 1u) << "frame " << frame;
    return t.balls.empty() ? none : t.balls[0];
  }

  static fs::path* dir_;
  static tablebuilder::TableSpec* spec_;
  static HostRun* first_;
  static HostRun* second_;
  static std::vector<TraceFrame>* trace_;
};
fs::path* DemoGame::dir_ = nullptr;
tablebuilder::TableSpec* DemoGame::spec_ = nullptr;
HostRun* DemoGame::first_ = nullptr;
HostRun* DemoGame::second_ = nullptr;
std::vector<TraceFrame>* DemoGame::trace_ = nullptr;

TEST_F(DemoGame, SameInputGivesTheSameTrace) {
  EXPECT_EQ(first_->trace_text, second_->trace_text);
  // Frames in order, four steps of 1/240 s per 1/60 s frame, counted up.
  for (int f = 1; f <= kFrames; ++f) {
    EXPECT_EQ(At(f).frame, f);
    EXPECT_EQ(At(f).steps, 4);
    EXPECT_EQ(At(f).total, 4LL * f);
  }
}

TEST_F(DemoGame, BallRollsDownTheSlopeFromItsSpawn) {
  const Element& spawn = Find(*spec_, "BallStart");
  const Vec start = World(*spec_, spawn.x, spawn.y, 13.5);
  // Placed at the spawn, resting on the playfield.
  EXPECT_NEAR(BallAt(1).x, start.x, 0.01);
  EXPECT_NEAR(BallAt(1).y, start.y, 0.01);
  EXPECT_NEAR(BallAt(1).z, start.z, 1.0);
  // Then faster and faster towards the player, on the playfield.
  double last_step = 0;
  for (int f = 2; f <= 100; ++f) {
    const double step = BallAt(f).z - BallAt(f - 1).z;
    EXPECT_GT(step, 0) << "frame " << f;
    EXPECT_GE(step, last_step - 1e-3) << "frame " << f;
    EXPECT_NEAR(BallAt(f).y, 13.5, 0.1) << "frame " << f;
    last_step = step;
  }
  EXPECT_GT(BallAt(100).z - BallAt(1).z, 300);
  // Before it reaches the flippers it runs into the right guide and turns.
  double least_x = BallAt(1).x;
  for (int f = 1; f < kPress; ++f) least_x = std::min(least_x, BallAt(f).x);
  EXPECT_LT(least_x, start.x - 100);
  EXPECT_NE(first_->log.find("wall hits"), std::string::npos) << first_->log;
}

TEST_F(DemoGame, FlipperSendsTheBallBackUpTheTable) {
  // Lying still on the flippers before the key goes down.
  const Vec rest = BallAt(kPress - 1);
  EXPECT_GT(rest.z, 400);
  EXPECT_NEAR(BallAt(kPress - 20).z, rest.z, 1.0);
  // After: away from the player, far up the table, within half a second.
  double top = rest.z;
  for (int f = kPress; f <= kPress + 30; ++f) top = std::min(top, BallAt(f).z);
  EXPECT_LT(top, rest.z - 200);
  EXPECT_LT(BallAt(kPress + 3).z, rest.z - 20);
  const std::size_t note = first_->log.find("LeftFlipper struck the ball ");
  ASSERT_NE(note, std::string::npos) << first_->log;
  EXPECT_GE(std::atoi(first_->log.c_str() + note + 28), 1) << first_->log;
  EXPECT_NE(first_->log.find("RightFlipper struck the ball 0 times"), std::string::npos) << first_->log;
}

TEST_F(DemoGame, BallIsDrawnWhereTheBodyIs) {
  host::PlayerSettings window;
  window.width = kShotWidth;
  window.height = kShotHeight;
  const host::Camera cam = host::DesktopCamera(float(spec_->width), float(spec_->length), window);
  const host::Image early = LoadPng(*dir_ / "frames/frame_00020.png");
  const host::Image later = LoadPng(*dir_ / "frames/frame_00100.png");
  ASSERT_EQ(early.width, kShotWidth);
  ASSERT_EQ(later.width, kShotWidth);
  const Vec a = BallAt(20), b = BallAt(100);
  EXPECT_GT(b.z - a.z, 100);  // far enough apart not to overlap
  EXPECT_GE(RedAround(early, cam, a), 7);
  EXPECT_GE(RedAround(later, cam, b), 7);
  EXPECT_EQ(RedAround(early, cam, b), 0);
  EXPECT_EQ(RedAround(later, cam, a), 0);
}

// ---- the host's Newton calls, as a plug-in sees them ----

class NewtonCalls : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(FreshDir("calls"));
    spec_ = new tablebuilder::TableSpec(ColouredDemo());
    const fs::path table = WriteTable(*dir_, *spec_);
    run_ = new HostRun(RunHost(*dir_, {"--table", table.string(), "--frames", "4", "--frame-rate", "30", "--key",
                                   "1:lshift:down", "--load", NEWTON_PLUGIN_PATH}));
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete run_;
    delete spec_;
    delete dir_;
  }
  void SetUp() override {
    ASSERT_TRUE(run_->ok) << run_->log;
    ASSERT_FALSE(L().empty());
  }
  using Line = std::vector<std::string>;
  static const std::vector<Line>& L() { return run_->newton; }
  static bool Is(const Line& l, const char* name) { return !l.empty() && l[0] == name; }
  static std::size_t Next(std::size_t from, const char* name) {
    for (std::size_t i = from; i < L().size(); ++i)
      if (Is(L()[i], name)) return i;
    return L().size();
  }
  static float F(const Line& l, std::size_t i) { return i < l.size() ? std::strtof(l[i].c_str(), nullptr) : NAN; }
  // The 16 floats of a matrix field run starting at field `i`.
  static std::vector<float> M(const Line& l, std::size_t i) {
    std::vector<float> m;
    for (std::size_t k = i; k < i + 16 && k < l.size(); ++k) m.push_back(F(l, k));
    return m;
  }

  static fs::path* dir_;
  static tablebuilder::TableSpec* spec_;
  static HostRun* run_;
};
fs::path* NewtonCalls::dir_ = nullptr;
tablebuilder::TableSpec* NewtonCalls::spec_ = nullptr;
HostRun* NewtonCalls::run_ = nullptr;

TEST_F(NewtonCalls, WorldMaterialsAndFloorComeFirst) {
  const std::size_t create = Next(0, "NewtonCreate");
  ASSERT_LT(create, L().size());
  const Line& size = L()[create + 1];
  ASSERT_TRUE(Is(size, "NewtonSetWorldSize"));
  const float w = float(spec_->width), len = float(spec_->length);
  const float expected[6] = {-w / 2 - 200, -200, -len / 2 - 200, w / 2 + 200, 1000, len / 2 + 200};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(F(size, std::size_t(1 + i)), expected[i]) << i;

  // One callback set for the ball's pair with every group, the ball's group first.
  const std::size_t box = Next(0, "NewtonCreateBox");
  std::set<int> groups;
  std::set<std::string> begins, processes, ends;
  for (std::size_t i = create; i < box; ++i) {
    const Line& l = L()[i];
    if (!Is(l, "NewtonMaterialSetCollisionCallback")) continue;
    EXPECT_EQ(l[1], "2");
    groups.insert(std::stoi(l[2]));
    begins.insert(l[3]);
    processes.insert(l[4]);
    ends.insert(l[5]);
  }
  EXPECT_EQ(groups.size(), 35u);
  EXPECT_EQ(*groups.begin(), 0);
  EXPECT_EQ(*groups.rbegin(), 34);
  EXPECT_EQ(begins.size(), 1u);
  EXPECT_EQ(processes.size(), 1u);
  EXPECT_EQ(ends.size(), 1u);
  EXPECT_EQ(Next(box, "NewtonMaterialSetCollisionCallback"), L().size());

  // The floor: the first box, 10 high, the table's size, its top face at y = 0,
  // its body in the playfield group.
  ASSERT_LT(box, L().size());
  const Line& floor = L()[box];
  EXPECT_EQ(F(floor, 1), w);
  EXPECT_EQ(F(floor, 2), 10.0f);
  EXPECT_EQ(F(floor, 3), len);
  EXPECT_EQ(F(floor, 4 + 13), -5.0f);
  const std::size_t body = Next(box, "NewtonCreateBody");
  ASSERT_LT(body, L().size());
  const std::size_t group = Next(body, "NewtonBodySetMaterialGroupID");
  ASSERT_LT(group, L().size());
  EXPECT_EQ(L()[group][1], L()[body][1]);
  EXPECT_EQ(L()[group][2], "3");
  // Every later box is a wall in a group of its own kind, none 10 high.
  int walls = 0;
  for (std::size_t i = box + 1; i < L().size(); ++i) {
    if (!Is(L()[i], "NewtonCreateBox")) continue;
    ++walls;
    EXPECT_NE(F(L()[i], 2), 10.0f);
    const std::size_t g = Next(Next(i, "NewtonCreateBody"), "NewtonBodySetMaterialGroupID");
    ASSERT_LT(g, L().size());
    EXPECT_EQ(L()[g][2], "15");
  }
  EXPECT_EQ(walls, 5);
}

TEST_F(NewtonCalls, FlippersAreBuiltInTheHostsPattern) {
  int flippers = 0;
  for (std::size_t i = 0; i < L().size(); ++i) {
    if (!Is(L()[i], "NewtonCreateCompoundCollision")) continue;
    ++flippers;
    SCOPED_TRACE(testing::Message() << "compound at line " << i);
    ASSERT_GE(i, 3u);
    EXPECT_EQ(L()[i][1], "3");
    // Cylinder, cylinder, hull, compound, body: nothing in between.
    const Line& c1 = L()[i - 3];
    const Line& c2 = L()[i - 2];
    const Line& hull = L()[i - 1];
    ASSERT_TRUE(Is(c1, "NewtonCreateCylinder") && Is(c2, "NewtonCreateCylinder") &&
                Is(hull, "NewtonCreateConvexHull"));
    ASSERT_TRUE(Is(L()[i + 1], "NewtonCreateBody"));
    const std::string body = L()[i + 1][1];
    // Which flipper: the pose it is given names its pivot.
    const std::size_t pose = Next(i, "NewtonBodySetMatrix");
    ASSERT_LT(pose, L().size());
    ASSERT_EQ(L()[pose][1], body);
    const std::vector<float> m = M(L()[pose], 2);
    ASSERT_EQ(m.size(), 16u);
    const Element* e = nullptr;
    for (const Element& c : *spec_->elements) {
      if (c.kind != ElementKind::Flipper) continue;
      const Vec p = World(*spec_, c.x, c.y, c.z);
      if (std::fabs(m[12] - p.x) < 1e-3 && std::fabs(m[13] - p.y) < 1e-3 && std::fabs(m[14] - p.z) < 1e-3) e = &c;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(std::atan2(m[2], m[10]) * 57.2958, e->start_angle_deg, 1e-3);
    EXPECT_EQ(m[1], 0.0f);
    EXPECT_EQ(m[5], 1.0f);
    const float r1 = e->base_radius, r2 = e->tip_radius, d = e->flipper_length;
    EXPECT_EQ(F(c1, 1), r1);
    EXPECT_EQ(F(c2, 1), r2);
    EXPECT_EQ(F(c1, 2), e->height);
    EXPECT_EQ(F(c2, 3 + 14), -d);  // the tip circle at z = -d
    EXPECT_EQ(F(c1, 3 + 14), 0.0f);
    // The hull: 8 points, 12-byte stride, the exact pattern.
    ASSERT_EQ(hull[1], "8");
    ASSERT_EQ(hull[2], "12");
    ASSERT_EQ(hull.size(), 3u + 24u);
    auto p = [&](int k, int c) { return F(hull, std::size_t(3 + 3 * k + c)); };
    const float xs[4] = {-r1, r1, r2, -r2};
    const float zs[4] = {0, 0, -d, -d};
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(p(k, 0), xs[k % 4]) << "point " << k;
      EXPECT_EQ(p(k, 2), zs[k % 4]) << "point " << k;
      EXPECT_EQ(p(k, 1), p(k < 4 ? 0 : 4, 1)) << "point " << k;
    }
    EXPECT_NE(p(0, 1), p(4, 1));
    // Group (rubber), mass from the physics document, pose, then the 6-DOF joint.
    const std::size_t group = Next(i, "NewtonBodySetMaterialGroupID");
    const std::size_t mass = Next(i, "NewtonBodySetMassMatrix");
    const std::size_t joint = Next(i, "NewtonConstraintCreateUserJoint");
    ASSERT_LT(joint, L().size());
    EXPECT_LT(group, mass);
    EXPECT_LT(mass, pose);
    EXPECT_LT(pose, joint);
    EXPECT_EQ(L()[group][1], body);
    const int g = std::stoi(L()[group][2]);
    EXPECT_TRUE(g >= 23 && g <= 34) << g;
    EXPECT_EQ(L()[mass][1], body);
    EXPECT_EQ(F(L()[mass], 2), 40.0f);
    EXPECT_EQ(L()[joint][1], "6");
    EXPECT_EQ(L()[joint][2], body);
    EXPECT_EQ(L()[joint][3], "0");
  }
  EXPECT_EQ(flippers, 2);
}

TEST_F(NewtonCalls, FlipperMemoryNamesItsBodyAndFollowsItsAngle) {
  const Element& left = Find(*spec_, "LeftFlipper");
  const Element& right = Find(*spec_, "RightFlipper");
  std::map<std::string, const Element*> by_body;
  for (const Line& l : L()) {
    if (!Is(l, "FlipperBlocks")) continue;
    EXPECT_EQ(l[2], "1") << "blocks naming body " << l[1];
  }
  // The bodies the poses name are the ones element memory holds.
  std::vector<Line> first_swap, last_swap;
  bool seen_swap = false;
  std::vector<Line> current;
  for (const Line& l : L()) {
    if (Is(l, "FlipperMemory")) current.push_back(l);
    if (Is(l, "SwapBuffers")) {
      if (!seen_swap) first_swap = current;
      seen_swap = true;
      last_swap = current;
      current.clear();
    }
  }
  ASSERT_EQ(first_swap.size(), 2u);
  ASSERT_EQ(last_swap.size(), 2u);
  for (const Line& l : first_swap) {
    EXPECT_EQ(l[1], l[3]);  // H(2048) == the body
    const Vec lp = World(*spec_, left.x, left.y, left.z), rp = World(*spec_, right.x, right.y, right.z);
    const float x = F(l, 5), y = F(l, 6), z = F(l, 7);
    const bool is_left = std::fabs(x - lp.x) < 1e-3 && std::fabs(y - lp.y) < 1e-3 && std::fabs(z - lp.z) < 1e-3;
    const bool is_right = std::fabs(x - rp.x) < 1e-3 && std::fabs(y - rp.y) < 1e-3 && std::fabs(z - rp.z) < 1e-3;
    ASSERT_TRUE(is_left || is_right) << x << " " << y << " " << z;
    by_body[l[1]] = is_left ? &left : &right;
    // A body handle that SetMatrix calls name.
    bool named = false;
    for (const Line& m : L()) named = named || (Is(m, "NewtonBodySetMatrix") && m[1] == l[1]);
    EXPECT_TRUE(named);
  }
  ASSERT_EQ(by_body.size(), 2u);
  // The left key was down from the first frame: after four frames the left
  // flipper stands at the end of its swing, the right one at rest.
  for (const Line& l : last_swap) {
    const Element* e = by_body[l[1]];
    ASSERT_NE(e, nullptr);
    const float end = e == &left ? e->start_angle_deg + e->swing_deg : e->start_angle_deg;
    EXPECT_EQ(std::stoi(l[4]), int(std::lround(end))) << e->name;
  }
  // Its solenoid turned into an omega about y alone, positive for a swing to the left.
  std::string left_body;
  for (const auto& [body, e] : by_body)
    if (e == &left) left_body = body;
  int omegas = 0;
  for (const Line& l : L()) {
    if (!Is(l, "NewtonBodySetOmega")) continue;
    EXPECT_EQ(l[1], left_body);
    EXPECT_EQ(F(l, 2), 0.0f);
    EXPECT_EQ(F(l, 3), 36.0f);
    EXPECT_EQ(F(l, 4), 0.0f);
    ++omegas;
  }
  // On the change and again before every step of the travel, up to the step
  // that brought the blade to its end (at the document's 36 about y and 240
  // steps a second).
  const double perStep = 36.0 * 180.0 / 3.14159265358979 / 240.0;
  EXPECT_EQ(omegas, int(std::ceil(std::fabs(left.swing_deg) / perStep))) << left.swing_deg;
}

TEST_F(NewtonCalls, BallIsBuiltInTheHostsOrder) {
  const std::size_t sphere = Next(0, "NewtonCreateSphere");
  ASSERT_LT(sphere + 9, L().size());
  const Line& s = L()[sphere];
  EXPECT_EQ(F(s, 1), 13.5f);
  EXPECT_EQ(F(s, 2), 13.5f);
  EXPECT_EQ(F(s, 3), 13.5f);
  EXPECT_EQ(s[4], "null");
  const char* order[] = {"NewtonCreateBody",           "NewtonBodySetMaterialGroupID",   "NewtonBodySetMassMatrix",
                         "NewtonBodySetMatrix",        "NewtonBodySetLinearDamping",     "NewtonBodySetAngularDamping",
                         "NewtonConstraintCreateUserJoint", "NewtonBodySetMatrix"};
  for (std::size_t k = 0; k < 8; ++k) EXPECT_TRUE(Is(L()[sphere + 1 + k], order[k])) << order[k];
  const std::string body = L()[sphere + 1][1];
  EXPECT_EQ(L()[sphere + 2][2], "2");
  const float I = std::trunc(2 * 13.5f * 13.5f * 18.0f) * 0.2f;
  EXPECT_EQ(F(L()[sphere + 3], 2), 18.0f);
  for (std::size_t k = 3; k <= 5; ++k) EXPECT_EQ(F(L()[sphere + 3], k), I);
  const std::vector<float> created = M(L()[sphere + 4], 2);
  const std::vector<float> expected = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 13.5f, 0, 1};
  EXPECT_EQ(created, expected);
  EXPECT_EQ(L()[sphere + 7][1], "1");
  EXPECT_EQ(L()[sphere + 7][2], body);
  EXPECT_EQ(L()[sphere + 7][3], "0");
  const Element& spawn = Find(*spec_, "BallStart");
  const Vec at = World(*spec_, spawn.x, spawn.y, 13.5);
  const std::vector<float> launch = M(L()[sphere + 8], 2);
  ASSERT_EQ(launch.size(), 16u);
  EXPECT_EQ(launch[12], float(at.x));
  EXPECT_EQ(launch[13], float(at.y));
  EXPECT_EQ(launch[14], float(at.z));
}

TEST_F(NewtonCalls, EveryStepSetsTheBallsGravityOnce) {
  std::string ball;
  for (std::size_t i = 0; i + 1 < L().size(); ++i)
    if (Is(L()[i], "NewtonCreateSphere")) ball = L()[i + 1][1];
  ASSERT_FALSE(ball.empty());
  const float t = 6.0f * float(3.14159265358979323846 / 180.0);
  const float g[3] = {0, -std::cos(t) * 18.0f * 4000.0f, std::sin(t) * 18.0f * 4000.0f};
  int updates = 0, frames = 0, per_frame = 0;
  bool inside = false;
  int forces = 0;
  bool iterated = false;
  for (const Line& l : L()) {
    if (Is(l, "NewtonUpdate") && l[1] == "begin") {
      ASSERT_FALSE(inside);
      EXPECT_FALSE(iterated) << "a step after the frame's body iteration";
      EXPECT_EQ(F(l, 2), 1.0f / 240.0f);
      inside = true;
      forces = 0;
    } else if (Is(l, "NewtonUpdate") && l[1] == "end") {
      EXPECT_EQ(forces, 1);
      inside = false;
      ++updates;
      ++per_frame;
    } else if (Is(l, "NewtonBodySetForce")) {
      EXPECT_TRUE(inside);
      EXPECT_EQ(l[1], ball);
      EXPECT_EQ(l[5], "1");
      for (int k = 0; k < 3; ++k) EXPECT_EQ(F(l, std::size_t(2 + k)), g[k]) << k;
      ++forces;
    } else if (Is(l, "NewtonWorldForEachBodyDo")) {
      EXPECT_FALSE(inside);
      EXPECT_FALSE(iterated) << "two body iterations in one frame";
      iterated = true;
    } else if (Is(l, "SwapBuffers")) {
      ++frames;
      EXPECT_TRUE(iterated);
      EXPECT_EQ(per_frame, 8);  // 240 steps per second at 30 frames per second
      per_frame = 0;
      iterated = false;
    } else if (Is(l, "NewtonUserJointSetRowMinimumFriction")) {
      EXPECT_TRUE(inside);
    }
  }
  EXPECT_EQ(frames, 4);
  EXPECT_EQ(updates, 32);
  // Rolling friction: the minimum, then the maximum of the same size.
  for (std::size_t i = 0; i + 1 < L().size(); ++i) {
    if (!Is(L()[i], "NewtonUserJointSetRowMinimumFriction")) continue;
    ASSERT_TRUE(Is(L()[i + 1], "NewtonUserJointSetRowMaximumFriction"));
    EXPECT_LT(F(L()[i], 1), 0);
    EXPECT_EQ(F(L()[i], 1), -F(L()[i + 1], 1));
  }
}

// ---- drain, new ball, pause ----

TEST(HostPhysics, DrainedBallComesBackAtTheSpawnAndPauseStopsTheSteps) {
  const fs::path dir = FreshDir("drain");
  tablebuilder::TableSpec spec = ColouredDemo();
  // Without flippers the ball runs off the near end of the table.
  std::vector<Element> kept;
  for (const Element& e : *spec.elements)
    if (e.kind != ElementKind::Flipper) kept.push_back(e);
  spec.elements = kept;
  const fs::path table = WriteTable(dir, spec);
  const HostRun r = RunHost(dir, {"--table", table.string(), "--frames", "320", "--trace", (dir / "t.txt").string(),
                              "--key", "20:pause:down", "--key", "21:pause:up", "--key", "40:pause:down", "--key",
                              "41:pause:up"});
  ASSERT_TRUE(r.ok) << r.log;
  const std::vector<TraceFrame> t = ParseTrace(ReadText(dir / "t.txt"));
  fs::remove_all(dir);
  ASSERT_EQ(t.size(), 320u);
  // Paused from frame 20 to 39: no steps, the ball where it was.
  for (int f = 20; f < 40; ++f) {
    EXPECT_EQ(t[std::size_t(f - 1)].steps, 0) << f;
    EXPECT_EQ(t[std::size_t(f - 1)].total, t[18].total) << f;
    ASSERT_EQ(t[std::size_t(f - 1)].balls.size(), 1u);
    EXPECT_EQ(t[std::size_t(f - 1)].balls[0].z, t[18].balls[0].z) << f;
  }
  EXPECT_EQ(t[39].steps, 4);
  EXPECT_GT(t[39].balls[0].z, t[18].balls[0].z);
  // Drained below the table, then a new ball at the spawn after a while.
  int gone = 0, back = 0;
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (t[i - 1].balls.size() == 1 && t[i].balls.empty()) gone = t[i].frame;
    if (gone && !back && t[i].balls.size() == 1) back = t[i].frame;
  }
  ASSERT_GT(gone, 40);
  ASSERT_GT(back, gone);
  EXPECT_GE(back - gone, 20);  // half a second of game time, at least
  const Vec last_seen = t[std::size_t(gone - 2)].balls[0];
  EXPECT_GT(last_seen.z, spec.length / 2.0 - 60);  // it left over the near edge
  const Element& spawn = Find(spec, "BallStart");
  const Vec start = World(spec, spawn.x, spawn.y, 13.5);
  EXPECT_NEAR(t[std::size_t(back - 1)].balls[0].x, start.x, 0.01);
  EXPECT_NEAR(t[std::size_t(back - 1)].balls[0].z, start.z, 1.0);
  const std::size_t drained = r.log.find(" balls drained");
  ASSERT_NE(drained, std::string::npos) << r.log;
  const std::size_t number = r.log.rfind(' ', drained - 1);
  EXPECT_GE(std::atoi(r.log.c_str() + number + 1), 1) << r.log;
}

// ---- the demo table as shipped ----

// It plays by itself: its script flips whenever the ball comes down to the
// flippers, so the ball goes back up the table again and again, never lies
// still on the flippers (where the table played by keys alone leaves it), and
// none drains.
TEST(DemoAutoPlay, TheScriptKeepsTheBallInPlay) {
  const fs::path dir = FreshDir("autoplay");
  // The trace and the log are read, never pixels: a small window.
  host_runner::WriteHostWindow(dir, false, 320, 240);
  const tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  constexpr int kPlayed = 1500;  // 25 s of game time
  const HostRun r = RunHost(dir, {"--table", WriteTable(dir, spec).string(), "--frames", std::to_string(kPlayed),
                                  "--trace", (dir / "t.txt").string()});
  ASSERT_TRUE(r.ok) << r.log;
  const std::vector<TraceFrame> t = ParseTrace(ReadText(dir / "t.txt"));
  fs::remove_all(dir);
  ASSERT_EQ(t.size(), std::size_t(kPlayed));
  int climbs = 0;
  bool down_at_flippers = false;
  for (const TraceFrame& f : t) {
    ASSERT_EQ(f.balls.size(), 1u) << "frame " << f.frame;
    const double y = f.balls[0].z + spec.length / 2.0;  // table order
    if (y > 900) down_at_flippers = true;
    if (down_at_flippers && y < spec.length / 2.0) {
      ++climbs;
      down_at_flippers = false;
    }
  }
  EXPECT_GE(climbs, 3) << "back from the flippers past the middle of the table";
  for (std::size_t i = 0; i + 60 <= t.size(); i += 10) {
    double least = 1e9, most = -1e9;
    for (std::size_t j = i; j < i + 60; ++j) {
      least = std::min(least, t[j].balls[0].z);
      most = std::max(most, t[j].balls[0].z);
    }
    EXPECT_GT(most - least, 5.0) << "still for a second from frame " << t[i].frame;
  }
  // Every climb starts at a flipper the script turned on: struck on its way
  // up, or thrown back by a blade already up.
  int strikes = 0, raised = 0;
  for (const char* side : {"LeftFlipper struck the ball ", "RightFlipper struck the ball "}) {
    const std::size_t at = r.log.find(side);
    ASSERT_NE(at, std::string::npos) << r.log;
    strikes += std::atoi(r.log.c_str() + at + std::strlen(side));
    const char* const met = " times and met it raised ";
    const std::size_t m = r.log.find(met, at);
    ASSERT_NE(m, std::string::npos) << r.log;
    raised += std::atoi(r.log.c_str() + m + std::strlen(met));
  }
  EXPECT_GE(strikes, 1);
  EXPECT_GE(strikes + raised, climbs);
  EXPECT_NE(r.log.find(" 0 balls drained"), std::string::npos) << r.log;
}

}  // namespace
