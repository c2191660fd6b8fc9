// The tracker program runs JIX on its own: it lists the trackers (a tracker
// plug-in beside JIX among them), selects one and pumps head positions into
// the shared block, which this process reads while it runs.
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "head_path.h"
#include "settings/settings.h"
#include "host_runner.h"
#include "tracking/shared_memory.h"

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  fs::path dir;
  std::vector<std::vector<std::string>> lines;
  std::string log;
  host_runner::Exit exit;
  long cleanReads = 0;
  SharedPositionBuffer seen{};  // the newest buffer this process read
  bool sawBlock = false;
  std::vector<SharedPositionBuffer> reads;
};

// The static camera of the settings beside JIX.
constexpr double kStatic[3] = {-60.0, 600.0, 560.0};

void WriteSettings(const fs::path& dir) {
  SettingsFile file;
  for (int i = 0; i < 3; ++i) file.Slot(i) = BuiltInDefaultSettings();
  file.Upgrade();
  for (int i = 0; i < 3; ++i) {
    Settings& s = file.Slot(i);
    for (int k = 0; k < 3; ++k) s.staticCam[k] = kStatic[k];
    for (auto& axis : s.jitter) axis[0] = 0.0;  // no camera-imitation wobble
  }
  std::ofstream out(dir / "default.cfg", std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.storage), sizeof file.storage);
}

bool Near(const double a[3], double x, double y, double z, double tol) {
  return std::abs(a[0] - x) <= tol && std::abs(a[1] - y) <= tol && std::abs(a[2] - z) <= tol;
}

std::string Prefix(const std::string& name) { return "jixtp" + std::to_string(getpid()) + name + "-"; }

// Runs the tracker program with `id` for `writes` writes, reading the
// block from here until it ends.
ProgramRun Track(const std::string& name, int id, int writes) {
  ProgramRun r;
  r.dir = host_runner::FreshDir("tracker_program", name);
  WriteSettings(r.dir);
  fs::copy_file(JIX_LIBRARY_PATH, r.dir / "libJIX.so");
  fs::create_directories(r.dir / "plugins");
  fs::copy_file(HEAD_PATH_PLUGIN, r.dir / "plugins" / "head_path.dll");
  std::ofstream(r.dir / "registry.reg") << "[HKEY_CURRENT_USER\\Software\\Future Pinball\\GamePlayer]\n"
                                           "\"Width\"=dword:00000640\n"
                                           "\"Height\"=dword:000004b0\n";
  std::map<std::string, std::string> env = host_runner::HostEnvironment(r.dir);
  const std::string prefix = Prefix(name);
  env["JIX_SHM_PREFIX"] = prefix;
  setenv("JIX_SHM_PREFIX", prefix.c_str(), 1);
  const pid_t pid = host_runner::Start({TRACKER_PROGRAM_PATH, (r.dir / "libJIX.so").string(), std::to_string(id),
                                        std::to_string(writes), "2000"},
                                       env, (r.dir / "log.txt").string());
  HANDLE h = nullptr;
  TrackerSharedBlock* block = nullptr;
  for (int waited = 0; waited < 60000; ++waited) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      r.exit.spawned = true;
      break;
    }
    if (!h) h = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, tracking::kSharedMemoryName);
    if (h && !block)
      block = static_cast<TrackerSharedBlock*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, tracking::kSharedMemorySize));
    if (block) {
      SharedPositionBuffer b;
      if (tracking::ReadBlock(*block, b) && b.counter != 0) {
        ++r.cleanReads;
        r.seen = b;
        if (r.reads.size() < 100000) r.reads.push_back(b);
        r.sawBlock = true;
      }
    }
    usleep(1000);
  }
  if (block) UnmapViewOfFile(block);
  if (h) CloseHandle(h);
  unsetenv("JIX_SHM_PREFIX");
  if (!r.exit.spawned) r.exit = host_runner::Wait(pid, 60);
  r.log = host_runner::ReadText(r.dir / "log.txt");
  r.lines = host_runner::ReadFields(r.dir / "log.txt");
  return r;
}

std::vector<std::string> Line(const ProgramRun& r, const std::string& first) {
  for (const auto& l : r.lines)
    if (!l.empty() && l[0] == first) return l;
  return {};
}

TEST(TrackerProgram, ListsSelectsAndPublishesThePluginsHead) {
  const ProgramRun r = Track("plugin", head_path::kTrackerId, 300);
  const host_runner::RemoveAtEnd cleanup{r.dir};
  ASSERT_TRUE(r.log.find("done") != std::string::npos) << r.log;
  std::vector<std::vector<std::string>> trackers;
  for (const auto& l : r.lines)
    if (l.size() == 3 && l[0] == "tracker") trackers.push_back(l);
  ASSERT_EQ(trackers.size(), 3u) << r.log;
  EXPECT_EQ(trackers[0][1], "Head Path");
  EXPECT_EQ(trackers[0][2], std::to_string(head_path::kTrackerId));
  EXPECT_EQ(trackers[1][1], "WiiMote Cam");
  EXPECT_EQ(trackers[1][2], "32769");
  EXPECT_EQ(trackers[2][1], "Tovrin");
  EXPECT_EQ(trackers[2][2], "32770");
  EXPECT_EQ(Line(r, "select"), (std::vector<std::string>{"select", std::to_string(head_path::kTrackerId), "1"}));
  // The plug-in pushes its first head from its own thread; the block carries
  // the rate filter's segment reordered (x, -z, y), scale 1 without a
  // three-point set-up. Its target is the predicted head, or the static
  // camera (the writer's input) when two writes fall within a millisecond.
  const head_path::Head h = head_path::kFirst;
  ASSERT_TRUE(r.sawBlock);
  EXPECT_GT(r.cleanReads, 10);
  int head = 0, other = 0;
  for (const SharedPositionBuffer& b : r.reads) {
    if (Near(b.point2, h.x, -h.z, h.y, 0.01)) ++head;
    else if (!Near(b.point2, kStatic[0], -kStatic[2], kStatic[1], 0.01)) ++other;
    EXPECT_LE(b.time1, b.time2);
    EXPECT_DOUBLE_EQ(b.axis[0], 1.0);
    EXPECT_GT(b.counter, 0) << "the smoothing count";
  }
  EXPECT_GT(head, 0) << "the plug-in's head reached the block";
  EXPECT_EQ(other, 0);
  const std::vector<std::string> last = Line(r, "last");
  ASSERT_EQ(last.size(), 6u) << r.log;
  EXPECT_GT(std::stoi(last[1]), 0);
  // A camera tracker finds the image buffers from the list on, not after Kill.
  EXPECT_EQ(Line(r, "buffers"), (std::vector<std::string>{"buffers", "1", "0"})) << r.log;
}

TEST(TrackerProgram, BuiltInCameraImitationAndAnUnknownId) {
  ProgramRun r = Track("tovrin", 0x8002, 50);
  host_runner::RemoveAtEnd cleanup{r.dir};
  ASSERT_TRUE(r.log.find("done") != std::string::npos) << r.log;
  EXPECT_EQ(Line(r, "select"), (std::vector<std::string>{"select", "32770", "1"}));
  const std::vector<std::string> last = Line(r, "last");
  ASSERT_EQ(last.size(), 6u) << r.log;
  // One write per GetData: the writer's own counter.
  EXPECT_EQ(last[1], "50");
  // The static camera at mm per 1071 of the 42-inch 1600 x 1200 view's height.
  const double s = 42.0 * 25.4 * 1200.0 / 2000.0 / 1071.0;
  EXPECT_NEAR(std::stod(last[2]), kStatic[0] * s, 1e-3);
  EXPECT_NEAR(std::stod(last[3]), -kStatic[2] * s, 1e-3);
  EXPECT_NEAR(std::stod(last[4]), kStatic[1] * s, 1e-3);
  ASSERT_TRUE(r.sawBlock);
  EXPECT_EQ(r.seen.point1[0], r.seen.point2[0]);
  EXPECT_EQ(r.seen.time1, r.seen.time2);

  ProgramRun unknown = Track("unknown", 12345, 1);
  host_runner::RemoveAtEnd cleanup2{unknown.dir};
  EXPECT_EQ(Line(unknown, "select"), (std::vector<std::string>{"select", "12345", "0"})) << unknown.log;
}

}  // namespace
