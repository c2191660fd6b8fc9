// Damaged files of each kind the menus save, read the way a start reads
// them: every value outside the range its page allows (or not a number)
// takes its default with one line in JIX_debug.log, the values around it are
// kept, and what JIX writes afterwards never holds the damage.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "settings/field_ranges.h"
#include "settings_fixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string Text(const fs::path& p) {
  const std::vector<uint8_t> b = ReadAll(p);
  return std::string(b.begin(), b.end());
}

std::string Line(const char* source, const char* field, double bad, const char* range, const char* used) {
  char line[300];
  std::snprintf(line, sizeof line, "%s: %s = %.17g is outside %s: %s used\n", source, field, bad, range, used);
  return line;
}

class DamagedFiles : public LibraryFolderTest {
 protected:
  void SetUp() override {
    LibraryFolderTest::SetUp();
    fs::create_directories(dir_ / "cfg");
  }
  std::string Log() const { return Text(dir_ / "JIX_debug.log"); }
  fs::path TableFile() const { return dir_ / "cfg" / "MyTable.cfg"; }
};

std::vector<uint8_t> RecordBytes(const RealitySettings& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return std::vector<uint8_t>(p, p + sizeof r);
}

// Reality.dat: a cabinet the player set up, with damage in it. Gamma not a
// number or huge (bytes 160-167) once blacked out every frame.
TEST_F(DamagedFiles, ACabinetValueOutOfRangeTakesItsDefaultAndIsNeverWrittenBack) {
  for (const double gamma : {kNaN, 1e300}) {
    SCOPED_TRACE(gamma);
    settings::ResetConfigFileState();
    fs::remove(dir_ / "JIX_debug.log");
    RealitySettings good;
    good.screenDiagonalIn = 55.0;
    good.postProcess = 1;
    good.ppContrast = 1.5;
    good.stereoMode = 3;
    good.smallMenuScale = 1.25f;
    RealitySettings damaged = good;
    ASSERT_EQ(offsetof(RealitySettings, ppGamma), 160u);
    damaged.ppGamma = gamma;
    damaged.ppSaturation = -2.0;
    damaged.stereoSplit = 77;
    damaged.smallMenuScale = 40.0f;
    damaged.anaglyphBrightness[2][1] = 5.0f;
    WriteAll(dir_ / "Reality.dat", RecordBytes(damaged));

    LoadConfigFiles();
    RealitySettings expected = good;  // the defaults of the damaged values
    expected.smallMenuScale = RealitySettings().smallMenuScale;
    expected.loadedFromFile = 1;
    EXPECT_EQ(RecordBytes(LiveReality), RecordBytes(expected));
    const std::string log = Line("Reality.dat", "stereoSplit", 77, "0 to 1", "0") +
                            Line("Reality.dat", "ppGamma", gamma, "0.2 to 5", "1") +
                            Line("Reality.dat", "ppSaturation", -2, "0 to 10", "1") +
                            "Reality.dat: anaglyphBrightness[2][1] = 5 is outside -0.5 to 0.5: 0 used\n" +
                            Line("Reality.dat", "smallMenuScale", 40, "0.5 to 1.5", "0.8");
    EXPECT_EQ(Log(), log);

    // What the next save writes is the record as loaded: no damage in it.
    ClearSettingsWritten();
    SaveCalibrationFiles();
    EXPECT_EQ(ReadAll(dir_ / "Reality.dat"), RecordBytes(expected));
  }
}

// A file of random bytes: every value with a range is the file's where it
// lies in range and the default where not; the record written back holds
// nothing outside a range.
TEST_F(DamagedFiles, RandomBytesInTheCabinetFileLeaveEveryValueInRange) {
  std::mt19937 random(49);
  std::vector<uint8_t> bytes(kRealityFileSize);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  WriteAll(dir_ / "Reality.dat", bytes);
  LoadConfigFiles();
  const RealitySettings defaults;
  const auto* live = reinterpret_cast<const uint8_t*>(&LiveReality);
  const auto* def = reinterpret_cast<const uint8_t*>(&defaults);
  int replaced = 0;
  auto value = [](const uint8_t* at, char kind) {
    double d = 0;
    float f = 0;
    int32_t i = 0;
    if (kind == 'd') std::memcpy(&d, at, 8);
    if (kind == 'f') std::memcpy(&f, at, 4);
    if (kind == 'i') std::memcpy(&i, at, 4);
    return kind == 'd' ? d : kind == 'f' ? double(f) : double(i);
  };
  for (const settings::FieldRange& f : settings::RealityRanges())
    for (int e = 0; e < f.count; ++e) {
      const std::size_t at = f.offset + (f.kind == 'd' ? 8u : 4u) * std::size_t(e);
      const double file = value(bytes.data() + at, f.kind), now = value(live + at, f.kind);
      const double lo = f.kind == 'f' ? double(float(f.low)) : f.low, hi = f.kind == 'f' ? double(float(f.high)) : f.high;
      const bool inRange = file >= lo && file <= hi;
      SCOPED_TRACE(f.name);
      if (inRange) {
        EXPECT_EQ(std::memcmp(live + at, bytes.data() + at, f.kind == 'd' ? 8 : 4), 0);
      } else {
        EXPECT_EQ(std::memcmp(live + at, def + at, f.kind == 'd' ? 8 : 4), 0) << now;
        ++replaced;
      }
    }
  // One log line per value replaced.
  const std::string log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), replaced);
  EXPECT_GT(replaced, 0);
  ClearSettingsWritten();
  SaveCalibrationFiles();
  EXPECT_EQ(ReadAll(dir_ / "Reality.dat"), RecordBytes(LiveReality));
}

// The table's settings file with finite, absurd values: the values around
// them stay, the damaged ones take the table's defaults, and the file is not
// rewritten until the player changes something; then without the damage.
TEST_F(DamagedFiles, ATableFileValueOutOfRangeTakesTheDefaultAndIsNeverWrittenBack) {
  LoadSettings();
  LiveSettings.lightSpecular = 0.5;
  LiveSettings.tableAngle = 3.0;
  SyncSettings();
  const std::vector<uint8_t> good = ReadAll(TableFile());
  ASSERT_EQ(good.size(), kSettingsFileSize);
  const int slot = CurrentSettingsSlot();

  Bytes damaged(0);
  damaged.b = good;
  const std::size_t base = std::size_t(slot) * kSettingsSlotSize;
  damaged.F64(base + offsetof(Settings, lightDiffuse), 1e100);
  damaged.F64(base + offsetof(Settings, ambient), -5.0);
  damaged.I32(base + offsetof(Settings, lightSystem), 99);
  damaged.F64(base + offsetof(Settings, tableScale) + 8, 1e9);
  damaged.F64(base + offsetof(Settings, colorPipeline) + 7 * 8, 1e300);
  damaged.F32(base + offsetof(Settings, ballShininess), 1e30f);
  damaged.F64(offsetof(Settings, lightDiffuse), -1.0);  // slot 0 as well
  WriteAll(TableFile(), damaged.b);

  settings::ResetLoadState();
  fs::remove(dir_ / "JIX_debug.log");
  LoadSettings();
  EXPECT_EQ(std::vector<uint8_t>(TableSettingsSet.storage, TableSettingsSet.storage + kSettingsFileSize), good);
  // Slot 0, then the current slot; within a slot in record order.
  EXPECT_EQ(Log(), Line("MyTable.cfg", "lightDiffuse", -1, "0 to 10", "1") +
                       Line("MyTable.cfg", "tableScale[1]", 1e9, "0.001 to 1000", "1") +
                       Line("MyTable.cfg", "lightDiffuse", 1e100, "0 to 10", "1") +
                       Line("MyTable.cfg", "lightSystem", 99, "0 to 3", "2") +
                       Line("MyTable.cfg", "ambient", -5, "-1 to 10", "0.125") +
                       Line("MyTable.cfg", "colorPipeline[7]", 1e300, "0.2 to 5", "1") +
                       Line("MyTable.cfg", "ballShininess", double(1e30f), "0.1 to 1000", "80"));

  // Nothing changed: the damaged file stays as it is on later frames.
  for (int frame = 0; frame < 3; ++frame) SyncSettings();
  EXPECT_EQ(ReadAll(TableFile()), damaged.b);
  // A change writes the whole set, and none of the damage.
  LiveSettings.tableAngle = 4.0;
  SyncSettings();
  Bytes written(0);
  written.b = ReadAll(TableFile());
  Bytes expected(0);
  expected.b = good;
  expected.F64(base + offsetof(Settings, tableAngle), 4.0);
  EXPECT_EQ(written.b, expected.b);
}

// default.cfg damaged: the damaged values take the built-in record's,
// upgraded (diffuse 1, not the 0 of the record before its upgrade).
TEST_F(DamagedFiles, ADefaultFileValueOutOfRangeTakesTheUpgradedBuiltInValue) {
  LoadSettings();
  const std::vector<uint8_t> good = ReadAll(dir_ / "default.cfg");
  ASSERT_EQ(good.size(), kSettingsFileSize);
  Bytes damaged(0);
  damaged.b = good;
  for (int k = 0; k < 3; ++k) {
    const std::size_t base = std::size_t(k) * kSettingsSlotSize;
    damaged.F64(base + offsetof(Settings, lightDiffuse), 1e100);
    damaged.F64(base + offsetof(Settings, lightSize), kNaN);
    damaged.I32(base + offsetof(Settings, frameLimiterMode), -4);
  }
  WriteAll(dir_ / "default.cfg", damaged.b);
  settings::ResetLoadState();
  DefaultSettingsSet = SettingsFile();
  LoadSettings();
  EXPECT_EQ(std::vector<uint8_t>(DefaultSettingsSet.storage, DefaultSettingsSet.storage + kSettingsFileSize), good);
  EXPECT_EQ(DefaultSettingsSet.Slot(2).lightDiffuse, 1.0);
  EXPECT_EQ(DefaultSettingsSet.Slot(2).lightSize, 1.0);
  // And a table without a file of its own starts from them.
  EXPECT_EQ(LiveSettings.lightDiffuse, 1.0);
  EXPECT_EQ(LiveSettings.frameLimiterMode, 0);
}

// The defaults themselves lie within the ranges: a damaged value never
// gives way to one the check would refuse.
TEST_F(DamagedFiles, EveryDefaultLiesInItsRange) {
  SettingsFile builtIn;
  builtIn.Slot(0) = BuiltInDefaultSettings();
  SettingsFile upgraded;
  settings::SettingsFromBytes(nullptr, 0, builtIn, builtIn, upgraded);
  const RealitySettings reality;
  auto check = [](std::span<const settings::FieldRange> table, const uint8_t* record) {
    for (const settings::FieldRange& f : table)
      for (int e = 0; e < f.count; ++e) {
        SCOPED_TRACE(f.name);
        const std::size_t at = f.offset + (f.kind == 'd' ? 8u : 4u) * std::size_t(e);
        double v = 0;
        if (f.kind == 'd') std::memcpy(&v, record + at, 8);
        if (f.kind == 'f') {
          float x;
          std::memcpy(&x, record + at, 4);
          v = x;
        }
        if (f.kind == 'i') {
          int32_t x;
          std::memcpy(&x, record + at, 4);
          v = x;
        }
        EXPECT_GE(v, f.kind == 'f' ? double(float(f.low)) : f.low);
        EXPECT_LE(v, f.kind == 'f' ? double(float(f.high)) : f.high);
      }
  };
  check(settings::RealityRanges(), reinterpret_cast<const uint8_t*>(&reality));
  for (int k = 0; k < 3; ++k) check(settings::SettingsRanges(), reinterpret_cast<const uint8_t*>(&upgraded.Slot(k)));
}

}  // namespace
