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
#include "tracking/stereo_calibration.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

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

template <class Record>
std::vector<uint8_t> RecordBytes(const Record& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return std::vector<uint8_t>(p, p + sizeof r);
}

// Random bytes as a damaged disk leaves them.
std::vector<uint8_t> RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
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

// CalibrationBoardData.cfg: a board LED that is not a number, a captured dot
// and a screen point huge or infinite, a calibration kind of 9. Each takes
// the value of the board JIX starts from; the rest of the file stays.
TEST_F(DamagedFiles, ABoardValueOutOfRangeTakesItsDefaultAndIsNeverWrittenBack) {
  CalibrationBoardData good = calib::DefaultBoardData();
  good.boardLed[1][0] = 180.0;
  good.boardLed[3][1] = 120.5;
  for (int i = 0; i < 12; ++i) good.dotPair[i / 4][i % 4] = 100.0 + i;
  for (int i = 0; i < 9; ++i) good.screenPoint[i / 3][i % 3] = -40.0 + i;
  good.calibrationInForce = 1;
  CalibrationBoardData damaged = good;
  ASSERT_EQ(offsetof(CalibrationBoardData, boardLed[1][0]), 24u);
  damaged.boardLed[1][0] = kNaN;
  damaged.dotPair[1][2] = 1e300;
  damaged.screenPoint[2][2] = -kInf;
  damaged.calibrationInForce = 9;
  WriteAll(dir_ / "CalibrationBoardData.cfg", RecordBytes(damaged));

  LoadConfigFiles();
  CalibrationBoardData expected = good;
  expected.boardLed[1][0] = 178.5;
  expected.dotPair[1][2] = 0.0;
  expected.screenPoint[2][2] = 0.0;
  expected.calibrationInForce = 0;
  EXPECT_EQ(RecordBytes(calib::BoardData), RecordBytes(expected));
  EXPECT_EQ(Log(), "CalibrationBoardData.cfg: boardLed[1][0] = nan is outside -10000 to 10000: 178.5 used\n"
                   "CalibrationBoardData.cfg: dotPair[6] = 1.0000000000000001e+300 is outside -10000 to 10000: 0 used\n"
                   "CalibrationBoardData.cfg: screenPoint[8] = -inf is outside -100000 to 100000: 0 used\n" +
                       Line("CalibrationBoardData.cfg", "calibrationInForce", 9, "0 to 2", "0"));
  ClearSettingsWritten();
  SaveCalibrationFiles();
  EXPECT_EQ(ReadAll(dir_ / "CalibrationBoardData.cfg"), RecordBytes(expected));
}

// WiiMoteCams.dat: a sensitivity beyond the page's eight takes the level a
// missing file gives; the identity stays.
TEST_F(DamagedFiles, AWiiMoteLevelOutOfRangeTakesTheDefaultAndIsNeverWrittenBack) {
  for (const int32_t level : {8, -1, INT32_MIN, 1 << 30}) {
    SCOPED_TRACE(level);
    settings::ResetConfigFileState();
    fs::remove(dir_ / "JIX_debug.log");
    WiiMoteCamsData damaged = {0x1234u, 0x5678u, level, 0};
    WriteAll(dir_ / "WiiMoteCams.dat", RecordBytes(damaged));
    LoadConfigFiles();
    const WiiMoteCamsData expected = {0x1234u, 0x5678u, 7, 0};
    EXPECT_EQ(RecordBytes(WiiMoteCams::Data), RecordBytes(expected));
    EXPECT_EQ(Log(), Line("WiiMoteCams.dat", "level", level, "0 to 7", "7"));
    ClearSettingsWritten();
    SaveCalibrationFiles();
    EXPECT_EQ(ReadAll(dir_ / "WiiMoteCams.dat"), RecordBytes(expected));
  }
}

// A calibration of the two cameras as a solve leaves it.
StereoCalibrationData SolvedCalibration() {
  StereoCalibrationData d{};
  const double camera[3][3] = {{800, 0, 508}, {0, 800, 380}, {0, 0, 1}};
  std::memcpy(d.leftCamera, camera, sizeof camera);
  std::memcpy(d.rightCamera, camera, sizeof camera);
  d.leftDistortion[0] = 0.125;
  d.rightDistortion[1] = -0.25;
  for (int i = 0; i < 3; ++i) d.leftRectification[i][i] = d.rightRectification[i][i] = 1.0;
  d.leftRectification[0][1] = -0.5;
  const double projection[3][4] = {{800, 0, 508, 0}, {0, 800, 380, 0}, {0, 0, 1, 0}};
  std::memcpy(d.leftProjection, projection, sizeof projection);
  std::memcpy(d.rightProjection, projection, sizeof projection);
  d.rightProjection[0][3] = -800.0 * 120.0;
  d.disparityToDepth[0][3] = -508;
  d.disparityToDepth[3][2] = 1.0 / 120.0;
  for (int i = 0; i < 4; ++i) d.transform[i][i] = 1.0;
  d.calibrated = 1;
  d.quality = 0.375;
  return d;
}

// stereoCalibrationData.cfg: one value no solve gives (not a number,
// infinite, huge, a rectification that is no rotation, a negative quality, a
// flag of 7) leaves the cameras not calibrated: the whole record zero, the
// record written back zero; a clean file loads as it was saved.
TEST_F(DamagedFiles, AStereoCalibrationValueOutOfRangeDropsTheCalibration) {
  const StereoCalibrationData good = SolvedCalibration();
  struct Case {
    std::size_t offset;
    double value;
    const char* line;
  };
  const Case cases[] = {
      {0, kNaN, "leftCamera[0] = nan is outside -1e+07 to 1e+07"},
      {offsetof(StereoCalibrationData, rightDistortion) + 8, kInf, "rightDistortion[1] = inf is outside -10000 to 10000"},
      {offsetof(StereoCalibrationData, leftRectification) + 8, 5.0, "leftRectification[1] = 5 is outside -1.001 to 1.001"},
      {offsetof(StereoCalibrationData, disparityToDepth) + 8 * 11, 1e300,
       "disparityToDepth[11] = 1.0000000000000001e+300 is outside -1e+09 to 1e+09"},
      {offsetof(StereoCalibrationData, transform) + 8 * 3, -1e12, "transform[3] = -1000000000000 is outside -1e+09 to 1e+09"},
      {offsetof(StereoCalibrationData, quality), -0.5, "quality = -0.5 is outside 0 to 1e+07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    settings::ResetConfigFileState();
    fs::remove(dir_ / "JIX_debug.log");
    Bytes damaged(0);
    damaged.b = RecordBytes(good);
    damaged.F64(c.offset, c.value);
    WriteAll(dir_ / "stereoCalibrationData.cfg", damaged.b);
    LoadConfigFiles();
    EXPECT_EQ(RecordBytes(StereoCalibration::Data), RecordBytes(StereoCalibrationData{}));
    EXPECT_EQ(Log(), std::string("stereoCalibrationData.cfg: ") + c.line +
                         ": 0 used\nstereoCalibrationData.cfg: the camera calibration is not used: calibrate again\n");
    ClearSettingsWritten();
    SaveCalibrationFiles();
    EXPECT_EQ(ReadAll(dir_ / "stereoCalibrationData.cfg"), RecordBytes(StereoCalibrationData{}));
  }
  // A flag byte of 7.
  settings::ResetConfigFileState();
  fs::remove(dir_ / "JIX_debug.log");
  std::vector<uint8_t> flag = RecordBytes(good);
  flag[offsetof(StereoCalibrationData, calibrated)] = 7;
  WriteAll(dir_ / "stereoCalibrationData.cfg", flag);
  LoadConfigFiles();
  EXPECT_EQ(RecordBytes(StereoCalibration::Data), RecordBytes(StereoCalibrationData{}));
  EXPECT_EQ(Log(), Line("stereoCalibrationData.cfg", "calibrated", 7, "0 to 1", "0") +
                       "stereoCalibrationData.cfg: the camera calibration is not used: calibrate again\n");

  // The clean file: every value as saved, nothing in the log.
  settings::ResetConfigFileState();
  fs::remove(dir_ / "JIX_debug.log");
  WriteAll(dir_ / "stereoCalibrationData.cfg", RecordBytes(good));
  LoadConfigFiles();
  EXPECT_EQ(RecordBytes(StereoCalibration::Data), RecordBytes(good));
  EXPECT_EQ(Log(), "");
}

// `bytes` as the check should leave them: each value of `table` outside its
// row replaced by that of `defaults`. Returns how many were.
int ReplaceOutOfRange(std::vector<uint8_t>& bytes, const void* defaults, std::span<const settings::FieldRange> table) {
  int replaced = 0;
  for (const settings::FieldRange& f : table)
    for (int e = 0; e < f.count; ++e) {
      const std::size_t size = f.kind == 'd' ? 8u : f.kind == 'b' ? 1u : 4u;
      const std::size_t at = f.offset + size * std::size_t(e);
      double v = bytes[at];
      if (f.kind == 'd') std::memcpy(&v, bytes.data() + at, 8);
      if (f.kind == 'i') {
        int32_t i;
        std::memcpy(&i, bytes.data() + at, 4);
        v = i;
      }
      if (v >= f.low && v <= f.high) continue;
      std::memcpy(bytes.data() + at, static_cast<const uint8_t*>(defaults) + at, size);
      ++replaced;
    }
  return replaced;
}

// Random bytes in each calibration file: every value in range is the file's
// and every other the default (for the cameras' calibration: none at all),
// one log line each and one for the calibration; the files written back
// hold nothing out of range.
TEST_F(DamagedFiles, RandomBytesInTheCalibrationFilesLeaveEveryValueInRange) {
  const std::vector<uint8_t> board = RandomBytes(sizeof(CalibrationBoardData), 7);
  const std::vector<uint8_t> cams = RandomBytes(sizeof(WiiMoteCamsData), 8);
  std::vector<uint8_t> stereo = RandomBytes(StereoCalibration::kFileSize, 9);
  WriteAll(dir_ / "CalibrationBoardData.cfg", board);
  WriteAll(dir_ / "WiiMoteCams.dat", cams);
  WriteAll(dir_ / "stereoCalibrationData.cfg", stereo);
  LoadConfigFiles();

  std::vector<uint8_t> expectedBoard = board;
  const CalibrationBoardData defaultBoard = calib::DefaultBoardData();
  const int boardReplaced = ReplaceOutOfRange(expectedBoard, &defaultBoard, calib::BoardRanges());
  EXPECT_EQ(RecordBytes(calib::BoardData), expectedBoard);
  std::vector<uint8_t> expectedCams = cams;
  const WiiMoteCamsData noCams = {0xFFFFFFFFu, 0xFFFFFFFFu, 7, 0};
  const int camsReplaced = ReplaceOutOfRange(expectedCams, &noCams, WiiMoteCams::Ranges());
  EXPECT_EQ(RecordBytes(WiiMoteCams::Data), expectedCams);
  const StereoCalibrationData none{};
  const int stereoReplaced = ReplaceOutOfRange(stereo, &none, StereoCalibration::Ranges());
  EXPECT_EQ(RecordBytes(StereoCalibration::Data), RecordBytes(none));
  ASSERT_GT(boardReplaced * camsReplaced * stereoReplaced, 0) << "random bytes that damage every file";

  const std::string log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), boardReplaced + camsReplaced + stereoReplaced + 1);
  EXPECT_NE(log.find("stereoCalibrationData.cfg: the camera calibration is not used: calibrate again\n"),
            std::string::npos);

  ClearSettingsWritten();
  SaveCalibrationFiles();
  EXPECT_EQ(ReadAll(dir_ / "CalibrationBoardData.cfg"), expectedBoard);
  EXPECT_EQ(ReadAll(dir_ / "WiiMoteCams.dat"), expectedCams);
  EXPECT_EQ(ReadAll(dir_ / "stereoCalibrationData.cfg"), RecordBytes(none));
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
