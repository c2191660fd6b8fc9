// A damaged Reality.dat in the stand-in host: post-processing gamma that is
// not a number or huge, or a file of random bytes, once drew every frame
// black and was written back. The frames of such a start equal those of a
// start whose file holds the defaults in place of the damage, and the file
// JIX leaves holds no damaged value.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host_runner.h"
#include "settings/field_ranges.h"
#include "settings/reality_settings.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
using host_runner::JixRun;

constexpr int kFrames = 30;

void WriteBytes(const fs::path& path, const void* data, std::size_t size) {
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

// One start with `reality` as Reality.dat (its bytes as given); the last frame.
struct Start {
  host::Image frame;
  std::vector<uint8_t> realityAfter;
  std::string log;
};

Start Play(const std::string& name, const std::vector<uint8_t>& reality) {
  JixRun r = host_runner::PrepareJix("damaged_files_host", name, true, 320, 240);
  const host_runner::RemoveAtEnd cleanup{r.dir};
  WriteBytes(r.dir / "Reality.dat", reality.data(), reality.size());
  tablebuilder::TableSpec still = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  tablebuilder::RemoveDemoModel(still);
  host_runner::WriteTable(r.dir, still, "table.fpt");
  host_runner::PlayJix(r, r.dir / "table.fpt", kFrames, 0, host_runner::HostEnvironment(r.dir));
  EXPECT_TRUE(r.ok) << r.log;
  Start s;
  s.frame = host_runner::SavedFrame(r.dir, kFrames);
  const std::string after = host_runner::ReadText(r.dir / "Reality.dat");
  s.realityAfter.assign(after.begin(), after.end());
  s.log = r.log;
  return s;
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
  const Start reference = Play("clean", Bytes(clean));
  ASSERT_GT(Lit(reference.frame), reference.frame.width * reference.frame.height / 2);
  for (const double gamma : {std::numeric_limits<double>::quiet_NaN(), 1e300}) {
    SCOPED_TRACE(gamma);
    RealitySettings damaged = clean;
    damaged.ppGamma = gamma;
    const Start s = Play(gamma == 1e300 ? "huge" : "nan", Bytes(damaged));
    EXPECT_EQ(Differing(s.frame, reference.frame), 0);
    EXPECT_NE(s.log.find("Reality.dat: ppGamma = "), std::string::npos) << s.log;
    // What JIX wrote back is the record the clean start wrote.
    EXPECT_EQ(s.realityAfter, reference.realityAfter);
  }
}

TEST(DamagedRealityInHost, RandomBytesAreDrawnAsTheirValuesInRange) {
  std::mt19937 random(4949);
  std::vector<uint8_t> bytes(kRealityFileSize);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  // The same file with every value outside its range at its default.
  RealitySettings checked;
  std::memcpy(&checked, bytes.data(), sizeof checked);
  ASSERT_GT(settings::CheckReality(checked, "test"), 0);
  const Start reference = Play("checked", Bytes(checked));
  ASSERT_GT(Lit(reference.frame), reference.frame.width * reference.frame.height / 2);
  const Start s = Play("random", bytes);
  EXPECT_EQ(Differing(s.frame, reference.frame), 0);
  EXPECT_EQ(s.realityAfter, reference.realityAfter);
  RealitySettings after;
  ASSERT_EQ(s.realityAfter.size(), sizeof after);
  std::memcpy(&after, s.realityAfter.data(), sizeof after);
  EXPECT_EQ(settings::CheckReality(after, "test"), 0) << "a damaged value written back";
}

}  // namespace
