// The tracker shared-memory block: its protocol, header, scale, the writer
// in each tracking mode, the tracker list bytes, and a reader in this
// process against a writer process hammering the same named block.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host_runner.h"
#include "tracking/filters.h"
#include "tracking/player.h"
#include "tracking/samples.h"
#include "tracking/shared_memory.h"
#include "tracking/stereo_calibration.h"
#include "shm_pattern.h"

using namespace tracking;

namespace {

SharedPositionBuffer Buffer(const TrackerSharedBlock& b, int i) { return b.buffer[i]; }

TEST(SharedBlockProtocol, BuffersAlternateAndADamagedIndexRestartsAtZero) {
  TrackerSharedBlock block{};
  block.index = 1;  // as a new mapping
  SharedWrite w;
  w.point1 = {1, 2, 3};
  w.point2 = {4, 5, 6};
  w.time1 = 10;
  w.time2 = 20;
  w.axis = {0, 3, 4};
  w.counter = 7;
  w.scale = 2.0;
  WriteBlock(block, w);
  EXPECT_EQ(block.index, 0u);
  SharedPositionBuffer b = Buffer(block, 0);
  // (s x, -s z, s y); the axis reordered the same way, then unit length.
  EXPECT_EQ(b.point1[0], 2.0);
  EXPECT_EQ(b.point1[1], -6.0);
  EXPECT_EQ(b.point1[2], 4.0);
  EXPECT_EQ(b.point2[0], 8.0);
  EXPECT_EQ(b.point2[1], -12.0);
  EXPECT_EQ(b.point2[2], 10.0);
  EXPECT_EQ(b.time1, 10.0);
  EXPECT_EQ(b.time2, 20.0);
  EXPECT_DOUBLE_EQ(b.axis[0], 0.0);
  EXPECT_DOUBLE_EQ(b.axis[1], -0.8);
  EXPECT_DOUBLE_EQ(b.axis[2], 0.6);
  EXPECT_EQ(b.counter, 7);

  w.counter = 8;
  WriteBlock(block, w);
  EXPECT_EQ(block.index, 1u);
  EXPECT_EQ(Buffer(block, 1).counter, 8);
  EXPECT_EQ(Buffer(block, 0).counter, 7);  // the other buffer untouched

  block.index = 7;
  w.counter = 9;
  WriteBlock(block, w);
  EXPECT_EQ(block.index, 0u);
  EXPECT_EQ(Buffer(block, 0).counter, 9);

  SharedPositionBuffer read{};
  ASSERT_TRUE(ReadBlock(block, read));
  EXPECT_EQ(read.counter, 9);
  block.index = 7;
  EXPECT_FALSE(ReadBlock(block, read));
}

TEST(SharedBlockProtocol, HeaderSizeAndScale) {
  double w = 0, h = 0;
  // A 3:4:5 screen of 50 inches: 40 x 30 inches.
  PhysicalSizeMm(1600, 1200, 50.0, w, h);
  EXPECT_NEAR(w, 40 * 25.4, 1e-9);
  EXPECT_NEAR(h, 30 * 25.4, 1e-9);
  struct Case {
    double widthMm, x0, current, expected;
  } cases[] = {
      {1080.0, -250.0, 1.0, 1080.0 * 1050.0 / 1080.0 / 500.0},
      {1080.0, 250.0, 1.0, 1080.0 * 1050.0 / 1080.0 / 500.0},
      {1080.0, 0.5, 3.0, 3.0},  // |2 x0| = 1: no three-point set-up
      {1080.0, 0.0, 1.0, 1.0},
      {1080.0, NAN, 1.0, 1.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(BlockScale(c.widthMm, c.x0, c.current), c.expected) << c.x0;
}

// The tracker list bytes for plug-ins 5, 0x5000 and 9, none with
// JIX_updateVP, and with one that has it.
TEST(TrackerList, BytesInLoadOrder) {
  char out[kTrackerListSize];
  std::vector<int32_t> ids;
  const std::vector<TrackerListEntry> plugins = {{5, "#c777#Plugin:#r160# #cfff#Cam X", false},
                                                 {0x5000, "#c777#Plugin:#r160# #cfff#Bloom", false},
                                                 {9, "Odd#Name", false},
                                                 {11, "#cfff#Viewer", true}};
  const std::size_t used = BuildTrackerList(plugins, out, &ids);
  const std::string expected = std::string("Cam X\0\x05\0\0\0", 10) + std::string("Name\0\x09\0\0\0", 9) +
                               std::string("WiiMote Cam\0\x01\x80\0\0", 16) + std::string("Tovrin\0\x02\x80\0\0", 11) +
                               std::string("\0\0", 2);
  ASSERT_EQ(used, expected.size());
  EXPECT_EQ(std::string(out, used), expected);
  EXPECT_EQ(ids, (std::vector<int32_t>{5, 9, kWiiMoteCamId, kTovrinId}));
}

// Many long names: whole entries are left out, the list stays inside its
// buffer and still ends with both built-in trackers.
TEST(TrackerList, OverlongListStaysWellFormed) {
  std::vector<TrackerListEntry> plugins;
  // 107 bytes an entry: 19 would leave no room for the built-in two.
  for (int i = 0; i < 40; ++i) plugins.push_back({i, "#cfff#" + std::string(102, char('a' + i % 26)), false});
  plugins.push_back({99, std::string(5000, 'z'), false});  // longer than the buffer alone
  char out[kTrackerListSize];
  std::memset(out, 0x55, sizeof out);
  std::vector<int32_t> ids;
  const std::size_t used = BuildTrackerList(plugins, out, &ids);
  ASSERT_LE(used, kTrackerListSize);
  // Walk it as the tracker program does.
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < used && out[at] != '\0') {
    const std::size_t len = std::strlen(out + at);
    ASSERT_LE(at + len + 5, used);
    names.push_back(std::string(out + at, len));
    at += len + 5;
  }
  ASSERT_EQ(at + 2, used);
  EXPECT_EQ(out[at + 1], '\0');
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[names.size() - 2], "WiiMote Cam");
  EXPECT_EQ(names.back(), "Tovrin");
  EXPECT_EQ(names.size(), ids.size());
  // 2048 bytes hold 18 entries of 107 bytes beside the built-in two.
  EXPECT_EQ(names.size(), 18u + 2u);
  for (std::size_t i = 0; i + 2 < names.size(); ++i) EXPECT_EQ(names[i].size(), 102u);
}

// The writer over a real named mapping, fed by a source of the test's.
class SharedMemoryWriter : public ::testing::Test {
 protected:
  static SharedMemoryInputs inputs;
  static SharedMemoryInputs Inputs() { return inputs; }
  static PlayerPosition Position(const SharedMemoryInputs& in, int32_t counter) {
    lastCounter = counter;
    if (duringWrite) duringWrite();
    return {in.staticCam.x + counter, in.staticCam.y, in.staticCam.z};
  }
  static int32_t lastCounter;
  // Runs inside a write, after its look at the block and before its stores.
  static void (*duringWrite)();

  void SetUp() override {
    win::SetClock(&clock);
    InitSampleRing();
    StereoCalibration::SetData(nullptr, 0);
    name = "JIX-Tracker-Test-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    SetSharedMemoryName(name.c_str());
    inputs = SharedMemoryInputs{};
    inputs.viewWidthPx = 1600;
    inputs.viewHeightPx = 1200;
    inputs.screenDiagonalIn = 50;
    inputs.staticCam = {10, 600, 500};
    SetSharedMemorySource({Inputs, Position, nullptr});
    duringWrite = nullptr;
    messages.clear();
    savedMessage_ = SharedMemoryMessage;
    SharedMemoryMessage = [](const char* text) { messages.push_back(text); };
  }
  void TearDown() override {
    SharedMemoryMessage = savedMessage_;
    if (!shmName.empty()) shm_unlink(shmName.c_str());
    UnmapSharedMemory();
    SetSharedMemorySource({});
    SetSharedMemoryName(nullptr);
    ResetSampleRing();
    win::SetClock(nullptr);
  }
  // The block as another process sees it: the shm object behind the name.
  std::string ShmObject() {
    const char* prefix = std::getenv("JIX_SHM_PREFIX");
    shmName = "/" + std::string(prefix ? prefix : "jix-") + name;
    return shmName;
  }
  // Another process cuts the block to `size` bytes (making it when missing).
  void OtherProcessSizes(off_t size) {
    const std::string object = ShmObject();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT, 0600);
      _exit(fd >= 0 && ftruncate(fd, size) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  off_t ObjectSize() {
    const int fd = shm_open(ShmObject().c_str(), O_RDONLY, 0);
    struct stat st {};
    const bool ok = fd >= 0 && fstat(fd, &st) == 0;
    if (fd >= 0) close(fd);
    return ok ? st.st_size : -1;
  }

  win::FakeClock clock;
  std::string name, shmName;
  static std::vector<std::string> messages;
  void (*savedMessage_)(const char*) = nullptr;
};
std::vector<std::string> SharedMemoryWriter::messages;
SharedMemoryInputs SharedMemoryWriter::inputs;
int32_t SharedMemoryWriter::lastCounter = -1;
void (*SharedMemoryWriter::duringWrite)() = nullptr;
std::string g_shrinkObject;  // what duringWrite cuts to 0 bytes

TEST_F(SharedMemoryWriter, ModesBelowFivePublishOnePointTwice) {
  inputs.trackingMode = kTrackingStaticCam;
  clock.Advance(5'000'000);
  ASSERT_TRUE(MapSharedMemory());
  TrackerSharedBlock* block = MappedBlock();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->index, 1u);
  EXPECT_NEAR(block->widthMm, 40 * 25.4, 1e-9);
  EXPECT_NEAR(block->heightMm, 30 * 25.4, 1e-9);
  int64_t start = 0;
  double msPerTick = 0;
  RingClockOrigin(start, msPerTick);
  EXPECT_EQ(block->counterStart, start);
  EXPECT_EQ(block->msPerTick, msPerTick);

  WriteSharedMemory();
  EXPECT_EQ(block->index, 0u);
  const SharedPositionBuffer b0 = block->buffer[0];
  EXPECT_EQ(lastCounter, 0);
  EXPECT_EQ(b0.counter, 1);  // the writer's counter after its step
  const double p[3] = {10.0, -500.0, 600.0};  // unscaled without a three-point set-up
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(b0.point1[k], p[k]);
    EXPECT_EQ(b0.point2[k], p[k]);
  }
  EXPECT_NEAR(b0.time1, 5.0, 1e-9);  // the ring clock's now
  EXPECT_EQ(b0.time2, b0.time1);
  EXPECT_EQ(b0.axis[0], 1.0);

  WriteSharedMemory();
  EXPECT_EQ(block->index, 1u);
  EXPECT_EQ(block->buffer[1].counter, 2);
  EXPECT_EQ(block->buffer[1].point1[0], 11.0);

  // The camera imitation: the scale is the height in mm over 1071.
  inputs.trackingMode = kTrackingTovrin;
  WriteSharedMemory();
  const double s = 30 * 25.4 / 1071.0;
  EXPECT_NEAR(block->buffer[0].point1[0], 12.0 * s, 1e-9);
  EXPECT_NEAR(block->buffer[0].point1[1], -500.0 * s, 1e-9);
  EXPECT_NEAR(block->buffer[0].point1[2], 600.0 * s, 1e-9);
}

// A tracker plug-in's mode: the two points are the rate filter's start and
// target, the counter the smoothing count; the host's own filter state is
// not touched.
TEST_F(SharedMemoryWriter, TrackerModesPublishTheRateFilterSegment) {
  inputs.trackingMode = kTrackingFirstPlugin;
  inputs.activeTrackerId = 7;
  ASSERT_TRUE(MapSharedMemory());
  TrackerSharedBlock* block = MappedBlock();
  // 30 pushes at 60 Hz walking along x; each push writes the block.
  for (int i = 0; i < 30; ++i) {
    clock.Advance(16'666'667);
    TestingSetCamXYZ(100.0 + i, 300.0, 400.0);
  }
  const SharedPositionBuffer b = block->buffer[block->index];
  EXPECT_EQ(b.counter, GetSmoothCount());
  EXPECT_GT(b.counter, 0);
  EXPECT_LT(b.time1, b.time2);
  // Both points lie on the path (y, z fixed), the target at or ahead of the
  // first sample.
  EXPECT_NEAR(b.point2[1], -400.0, 1e-6);
  EXPECT_NEAR(b.point2[2], 300.0, 1e-6);
  EXPECT_GT(b.point2[0], 100.0);
}

// Another process shrinks the mapped block: the next write grows it back
// (header included) instead of touching pages past its end.
TEST_F(SharedMemoryWriter, ABlockShrunkByAnotherProcessIsGrownBackBeforeTheWrite) {
  inputs.trackingMode = kTrackingStaticCam;
  ASSERT_TRUE(MapSharedMemory());
  TrackerSharedBlock* block = MappedBlock();
  WriteSharedMemory();
  const int32_t first = block->buffer[0].counter;  // the writer's own count goes on from earlier tests
  OtherProcessSizes(0);
  EXPECT_EQ(win::MappedViewBacking(block), 0u);
  WriteSharedMemory();
  EXPECT_EQ(ObjectSize(), off_t(kSharedMemorySize));
  ASSERT_EQ(MappedBlock(), block);
  EXPECT_EQ(block->index, 0u);  // a fresh block names buffer 1; the write took 0
  EXPECT_EQ(block->buffer[0].counter, first + 1);
  EXPECT_EQ(block->buffer[0].point1[0], 10.0 + first);
  EXPECT_NEAR(block->widthMm, 40 * 25.4, 1e-9);
  EXPECT_TRUE(messages.empty());
}

// The block shrinks to nothing between the write's look at it and its
// stores: the write goes through the block's descriptor, so it costs no
// fault; the block is grown back once, its header written again, and the
// position lands whole. In a child, so a fault would show as its signal.
TEST_F(SharedMemoryWriter, ABlockShrunkDuringTheWriteCostsNoFault) {
  inputs.trackingMode = kTrackingStaticCam;
  ASSERT_TRUE(MapSharedMemory());
  TrackerSharedBlock* block = MappedBlock();
  WriteSharedMemory();
  WriteSharedMemory();
  ASSERT_EQ(block->writeSequence, 2u);
  ASSERT_EQ(block->index, 1u);
  const SharedPositionBuffer before = block->buffer[1];
  g_shrinkObject = ShmObject();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    duringWrite = [] {
      const int fd = shm_open(g_shrinkObject.c_str(), O_RDWR, 0);
      if (fd < 0 || ftruncate(fd, 0) != 0) _exit(20);
      close(fd);
    };
    WriteSharedMemory();
    _exit(messages.empty() && MappedBlock() != nullptr ? 0 : 21);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  ASSERT_EQ(WEXITSTATUS(status), 0) << "a fault under the sanitizer ends the child with 1";

  // Grown back empty, then: header, sequence 1, buffer 0 named (a fresh
  // block names 1), the next position in it and nothing in buffer 1.
  ASSERT_EQ(ObjectSize(), off_t(kSharedMemorySize));
  EXPECT_EQ(block->writeSequence, 1u);
  EXPECT_EQ(block->index, 0u);
  int64_t start = 0;
  double msPerTick = 0;
  RingClockOrigin(start, msPerTick);
  EXPECT_EQ(block->counterStart, start);
  EXPECT_EQ(block->msPerTick, msPerTick);
  EXPECT_NEAR(block->widthMm, 40 * 25.4, 1e-9);
  EXPECT_NEAR(block->heightMm, 30 * 25.4, 1e-9);
  SharedPositionBuffer expected = before;
  expected.counter = before.counter + 1;
  expected.point1[0] = expected.point2[0] = before.point1[0] + 1;
  const SharedPositionBuffer got = block->buffer[0];
  EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
      << got.counter << " " << got.point1[0] << " " << got.point1[1] << " " << got.point1[2] << " " << got.time1;
  const SharedPositionBuffer empty{};
  const SharedPositionBuffer other = block->buffer[1];
  EXPECT_EQ(std::memcmp(&other, &empty, sizeof other), 0);
}

// A block another process left shorter than its size (but sized) is found
// at the start: it gets the write's one try to grow, and is used whole.
TEST_F(SharedMemoryWriter, AShortBlockFoundAtTheStartIsGrownOnce) {
  inputs.trackingMode = kTrackingStaticCam;
  OtherProcessSizes(100);
  ASSERT_TRUE(MapSharedMemory());
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(ObjectSize(), off_t(kSharedMemorySize));
  TrackerSharedBlock* block = MappedBlock();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->index, 1u);
  EXPECT_NEAR(block->widthMm, 40 * 25.4, 1e-9);
  WriteSharedMemory();
  EXPECT_EQ(block->index, 0u);
  EXPECT_EQ(block->buffer[0].counter, lastCounter + 1);
  EXPECT_EQ(block->buffer[0].point1[0], 10.0 + lastCounter);
}

// A block another process made without a size: one try, one line, and the
// writes after it leave it alone (each try waits for the maker).
TEST_F(SharedMemoryWriter, ABlockWithoutSizeIsGivenUpAfterOneTry) {
  inputs.trackingMode = kTrackingStaticCam;
  OtherProcessSizes(0);
  for (int i = 0; i < 3; ++i) WriteSharedMemory();
  EXPECT_EQ(MappedBlock(), nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(name), std::string::npos) << messages[0];
  // Unmapping starts afresh: once the block has its size it is used.
  OtherProcessSizes(off_t(kSharedMemorySize));
  UnmapSharedMemory();
  WriteSharedMemory();
  ASSERT_NE(MappedBlock(), nullptr);
  EXPECT_EQ(MappedBlock()->buffer[0].counter, lastCounter + 1);
  EXPECT_EQ(messages.size(), 1u);
}

// Shrunk where it cannot grow again (here: this process may not make files
// longer than 100 bytes): given up with one line, in a child process so the
// limit stays there.
TEST_F(SharedMemoryWriter, AShrunkBlockThatCannotGrowIsGivenUpWithOneLine) {
  inputs.trackingMode = kTrackingStaticCam;
  ASSERT_TRUE(MapSharedMemory());
  const std::string object = ShmObject();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit small = {100, 100};
    const int fd = shm_open(object.c_str(), O_RDWR, 0);
    if (fd < 0 || setrlimit(RLIMIT_FSIZE, &small) != 0 || ftruncate(fd, 0) != 0) _exit(10);
    for (int i = 0; i < 3; ++i) WriteSharedMemory();
    if (MappedBlock() != nullptr) _exit(11);
    _exit(messages.size() == 1 ? 0 : 12 + int(std::min<std::size_t>(messages.size(), 50)));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A writer process hammers the block; this process reads it in a tight loop
// and never takes a mixed buffer.
TEST(SharedBlockAcrossProcesses, NoTornReadUnderATightLoopOfWrites) {
  const std::string prefix = "jixtest" + std::to_string(getpid()) + "-";
  setenv("JIX_SHM_PREFIX", prefix.c_str(), 1);
  const std::string name = "JIX-Tracker-Shared-Memory";
  const std::filesystem::path dir = host_runner::FreshDir("tracking_shm", "torn");
  host_runner::RemoveAtEnd cleanup{dir};
  std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
  env["JIX_SHM_PREFIX"] = prefix;
  const pid_t writer = host_runner::Start({SHM_WRITER_PATH, name, "1500"}, env, (dir / "writer.txt").string());
  ASSERT_GT(writer, 0);
  HANDLE h = nullptr;
  for (int i = 0; i < 5000 && !h; ++i) {
    h = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    if (!h) usleep(1000);
  }
  ASSERT_NE(h, nullptr) << host_runner::ReadText(dir / "writer.txt");
  auto* block = static_cast<TrackerSharedBlock*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, kSharedMemorySize));
  ASSERT_NE(block, nullptr);
  long clean = 0, retried = 0, mixed = 0;
  int32_t lastCounter = -1;
  bool backwards = false;
  for (;;) {
    SharedPositionBuffer b;
    if (!ReadBlock(*block, b)) {
      ++retried;
    } else if (b.counter > 0) {
      ++clean;
      if (!shm_pattern::Consistent(b)) ++mixed;
      if (b.counter < lastCounter) backwards = true;
      lastCounter = b.counter;
      if (b.counter >= shm_pattern::kLastCounter) break;
    }
    if (clean + retried > 400'000'000) break;
  }
  UnmapViewOfFile(block);
  CloseHandle(h);
  const host_runner::Exit e = host_runner::Wait(writer, 60);
  unsetenv("JIX_SHM_PREFIX");
  EXPECT_TRUE(e.exited && e.code == 0) << host_runner::ReadText(dir / "writer.txt");
  EXPECT_EQ(mixed, 0) << clean << " clean reads, " << retried << " retried";
  EXPECT_FALSE(backwards);
  EXPECT_EQ(lastCounter, shm_pattern::kLastCounter);
  EXPECT_GT(clean, 1000);
  std::printf("clean reads %ld, retried %ld\n", clean, retried);
}

}  // namespace
