// Damaged files in the stand-in host. Post-processing gamma that is not a
// number or huge once drew every frame black and was written back: such a
// start draws as one whose Reality.dat holds the default in its place, and
// the file JIX leaves holds no damaged value. Random bytes in every file JIX
// reads draw as a start without files, and every file stays as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host_runner.h"
#include "settings/reality_settings.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
using host_runner::JixRun;

constexpr int kFrames = 30;

void WriteBytes(const fs::path& path, const void* data, std::size_t size) {
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

// One start with the given files beside JIX (their bytes as given); the
// last frame, the files as JIX left them and the logs.
struct Start {
  host::Image frame;
  std::vector<std::vector<uint8_t>> filesAfter;
  std::string log;
};

using Files = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

Start Play(const std::string& name, const Files& files) {
  JixRun r = host_runner::PrepareJix("damaged_files_host", name, true, 320, 240);
  const host_runner::RemoveAtEnd cleanup{r.dir};
  for (const auto& [file, bytes] : files) WriteBytes(r.dir / file, bytes.data(), bytes.size());
  tablebuilder::TableSpec still = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  tablebuilder::RemoveDemoModel(still);
  host_runner::WriteTable(r.dir, still, "table.fpt");
  host_runner::PlayJix(r, r.dir / "table.fpt", kFrames, 0, host_runner::HostEnvironment(r.dir));
  EXPECT_TRUE(r.ok) << r.log;
  Start s;
  s.frame = host_runner::SavedFrame(r.dir, kFrames);
  for (const auto& f : files) {
    const std::string after = host_runner::ReadText(r.dir / f.first);
    s.filesAfter.emplace_back(after.begin(), after.end());
  }
  s.log = r.log;
  return s;
}

std::vector<uint8_t> RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

std::vector<uint8_t> Bytes(const RealitySettings& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return std::vector<uint8_t>(p, p + sizeof r);
}

// Pixels whose channels differ by more than 8, below the frame statistics
// (their timings differ from run to run).
int Differing(const host::Image& a, const host::Image& b) {
  if (a.width != b.width || a.height != b.height) return a.width * a.height + 1;
  int n = 0;
  for (int y = 0; y < a.height * 3 / 4; ++y)
    for (int x = 0; x < a.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(a, x, y), q = host_runner::PixelAt(b, x, y);
      if (std::abs(p.r - q.r) > 8 || std::abs(p.g - q.g) > 8 || std::abs(p.b - q.b) > 8) ++n;
    }
  return n;
}

// Pixels brighter than black.
int Lit(const host::Image& a) {
  int n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(a, x, y);
      if (p.r + p.g + p.b > 30) ++n;
    }
  return n;
}

TEST(DamagedRealityInHost, GammaNotANumberOrHugeIsDrawnAsTheDefault) {
  RealitySettings clean;
  clean.postProcess = 1;
  clean.ppContrast = 1.2;
  const Start reference = Play("clean", {{"Reality.dat", Bytes(clean)}});
  ASSERT_GT(Lit(reference.frame), reference.frame.width * reference.frame.height / 2);
  for (const double gamma : {std::numeric_limits<double>::quiet_NaN(), 1e300}) {
    SCOPED_TRACE(gamma);
    RealitySettings damaged = clean;
    damaged.ppGamma = gamma;
    const Start s = Play(gamma == 1e300 ? "huge" : "nan", {{"Reality.dat", Bytes(damaged)}});
    EXPECT_EQ(Differing(s.frame, reference.frame), 0);
    EXPECT_NE(s.log.find("Reality.dat: ppGamma = "), std::string::npos) << s.log;
    // What JIX wrote back is the record the clean start wrote.
    EXPECT_EQ(s.filesAfter, reference.filesAfter);
  }
}

// Random bytes in every file JIX reads: each is refused whole, the frames
// are those of a start without any file, and every file stays as it was.
TEST(DamagedRealityInHost, RandomBytesInEveryFileDrawAsACleanStart) {
  const std::pair<const char*, std::size_t> names[] = {
      {"Reality.dat", kRealityFileSize},
      {"default.cfg", 3072},
      {"table.cfg", 3072},
      {"jix.cfg", 600},
      {"CalibrationBoardData.cfg", 272},
      {"stereoCalibrationData.cfg", 1160},
      {"WiiMoteCams.dat", 16},
  };
  std::mt19937 random(4949);
  Files files;
  for (const auto& [name, size] : names) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    files.emplace_back(name, bytes);
  }
  const Start reference = Play("fresh", {});
  ASSERT_GT(Lit(reference.frame), reference.frame.width * reference.frame.height / 2);
  const Start s = Play("random", files);
  EXPECT_EQ(Differing(s.frame, reference.frame), 0);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(s.filesAfter[i], files[i].second) << files[i].first;
    EXPECT_NE(s.log.find(std::string(files[i].first) + ": "), std::string::npos) << files[i].first << s.log;
  }
}

// A table settings file that was refused (random bytes, empty, cut short
// before its version; in the cfg folder or at the older place) or a folder in
// its place: a start where the player changes nothing tells of it once and
// leaves it as it was. The start works out values for itself (the slot of
// the advanced menu outside arcade mode, the local renderer state): no
// change, and no save is tried.
TEST(RefusedTableFileInHost, AStartWithoutAChangeLeavesItAsItWas) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<uint8_t> bytes;  // none in a folder
    const char* told;
  };
  const Case cases[] = {
      {"random", "cfg/table.cfg", RandomBytes(3072, 66), "table.cfg: holds no version JIX wrote"},
      {"empty", "table.cfg", {}, "table.cfg: is empty"},
      {"short", "cfg/table.cfg", RandomBytes(100, 67), "table.cfg: is cut short before its version"},
      {"folder", "cfg/table.cfg", {}, "table.cfg: cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JixRun r = host_runner::PrepareJix("refused_table_file_host", c.name, false, 320, 240);
    const host_runner::RemoveAtEnd cleanup{r.dir};
    // The advanced menu's settings as a player's JIX folder holds them.
    const host_runner::Exit made = host_runner::Spawn({MAKE_JIX_SETTINGS, r.dir.string(), "--renderer", "off"},
                                                      host_runner::HostEnvironment(r.dir),
                                                      (r.dir / "settings.txt").string());
    ASSERT_TRUE(made.exited && made.code == 0) << host_runner::ReadText(r.dir / "settings.txt");
    const fs::path file = r.dir / c.file;
    fs::create_directories(file.parent_path());
    const bool folder = std::string(c.name) == "folder";
    if (folder)
      fs::create_directory(file);
    else
      WriteBytes(file, c.bytes.data(), c.bytes.size());
    tablebuilder::TableSpec still = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
    tablebuilder::RemoveDemoModel(still);
    host_runner::WriteTable(r.dir, still, "table.fpt");
    host_runner::PlayJix(r, r.dir / "table.fpt", 40, 0, host_runner::HostEnvironment(r.dir));
    EXPECT_TRUE(r.ok) << r.log;
    if (folder)
      EXPECT_TRUE(fs::is_directory(file));
    else
      EXPECT_EQ(host_runner::ReadText(file), std::string(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(fs::exists(r.dir / "cfg" / "table.cfg"), std::string(c.file) == "cfg/table.cfg");
    EXPECT_EQ(fs::exists(r.dir / "table.cfg"), std::string(c.file) == "table.cfg");
    const std::size_t told = r.log.find(c.told);
    EXPECT_NE(told, std::string::npos) << r.log;
    EXPECT_EQ(r.log.find(c.told, told + 1), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("cannot be saved"), std::string::npos) << r.log;
  }
}

}  // namespace
