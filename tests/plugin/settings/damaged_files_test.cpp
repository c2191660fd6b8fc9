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
#include "tracking/player.h"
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
  damaged.F64(base + offsetof(Settings, viewExtra), -1.43e234);
  damaged.F64(base + offsetof(Settings, legacy256), 1e300);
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
                       Line("MyTable.cfg", "viewExtra", -1.43e234, "-100000 to 100000", "0") +
                       Line("MyTable.cfg", "tableScale[1]", 1e9, "0.001 to 1000", "1") +
                       Line("MyTable.cfg", "lightDiffuse", 1e100, "0 to 10", "1") +
                       Line("MyTable.cfg", "legacy256", 1e300, "-100000 to 100000", "0") +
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
// flag of 7), or a file cut short or empty, leaves the cameras not
// calibrated: the whole record zero, told once, and the file kept as it is
// until the player calibrates again; a clean file loads as it was saved.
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
    EXPECT_EQ(ReadAll(dir_ / "stereoCalibrationData.cfg"), damaged.b);
  }
  // Cut short, or empty: no part of a solve is one.
  for (const std::size_t size : {std::size_t(580), std::size_t(0)}) {
    SCOPED_TRACE(size);
    settings::ResetConfigFileState();
    fs::remove(dir_ / "JIX_debug.log");
    std::vector<uint8_t> cut = RecordBytes(good);
    cut.resize(size);
    WriteAll(dir_ / "stereoCalibrationData.cfg", cut);
    LoadConfigFiles();
    EXPECT_EQ(RecordBytes(StereoCalibration::Data), RecordBytes(StereoCalibrationData{}));
    EXPECT_EQ(Log(), std::string("stereoCalibrationData.cfg: ") + (size ? "is cut short" : "is empty") +
                         ": the cameras not calibrated, the file kept as it is\n");
    ClearSettingsWritten();
    SaveCalibrationFiles();
    EXPECT_EQ(ReadAll(dir_ / "stereoCalibrationData.cfg"), cut);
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
  ClearSettingsWritten();
  SaveCalibrationFiles();
  EXPECT_EQ(ReadAll(dir_ / "stereoCalibrationData.cfg"), flag);

  // The clean file: every value as saved, nothing in the log.
  settings::ResetConfigFileState();
  fs::remove(dir_ / "JIX_debug.log");
  WriteAll(dir_ / "stereoCalibrationData.cfg", RecordBytes(good));
  LoadConfigFiles();
  EXPECT_EQ(RecordBytes(StereoCalibration::Data), RecordBytes(good));
  EXPECT_EQ(Log(), "");
}

// The records a start loads, as bytes, and the log it leaves.
struct Loaded {
  std::vector<uint8_t> reality, live, table, defaults, board, cams, stereo;
  bool operator==(const Loaded&) const = default;
};

Loaded Current() {
  Loaded l;
  l.reality = RecordBytes(LiveReality);
  l.live = RecordBytes(LiveSettings);
  l.table.assign(TableSettingsSet.storage, TableSettingsSet.storage + kSettingsFileSize);
  l.defaults.assign(DefaultSettingsSet.storage, DefaultSettingsSet.storage + kSettingsFileSize);
  l.board = RecordBytes(calib::BoardData);
  l.cams = RecordBytes(WiiMoteCams::Data);
  l.stereo = RecordBytes(StereoCalibration::Data);
  return l;
}

// The globals as a fresh library load has them.
void FreshLoad() {
  LiveReality = RealitySettings();
  LiveSettings = LoadTimeSettings();
  TableSettingsSet = SettingsFile();
  DefaultSettingsSet = SettingsFile();
  SessionSettingsSet = SettingsFile();
  calib::BoardData = {};
  settingsWritten = false;
  settings::ResetLoadState();
  settings::ResetConfigFileState();
}

// Random bytes of each file's own size in every file a start reads: each is
// refused whole with one log line, the start is a start without files, and
// no file is written until the player changes something in it.
TEST_F(DamagedFiles, RandomBytesInEveryFileGiveACleanStartAndStayAsTheyAre) {
  const struct {
    fs::path file;
    std::size_t size;
  } files[] = {
      {"Reality.dat", kRealityFileSize},     {"default.cfg", kSettingsFileSize},
      {"cfg/MyTable.cfg", kSettingsFileSize}, {"CalibrationBoardData.cfg", sizeof(CalibrationBoardData)},
      {"WiiMoteCams.dat", sizeof(WiiMoteCamsData)}, {"stereoCalibrationData.cfg", StereoCalibration::kFileSize},
  };
  std::vector<std::vector<uint8_t>> random;
  for (const auto& f : files) {
    random.push_back(RandomBytes(f.size, 40 + unsigned(random.size())));
    WriteAll(dir_ / f.file, random.back());
  }
  LoadConfigFiles();
  const Loaded damaged = Current();
  const std::string kept = "the defaults used, the file kept as it is\n";
  EXPECT_EQ(Log(), "CalibrationBoardData.cfg: holds mostly values out of range: " + kept +
                       "Reality.dat: holds mostly values out of range: " + kept +
                       "default.cfg: holds no version JIX wrote: " + kept + "MyTable.cfg: holds no version JIX wrote: " +
                       kept +
                       "stereoCalibrationData.cfg: holds mostly values out of range: the cameras not calibrated, the "
                       "file kept as it is\n"
                       "WiiMoteCams.dat: holds mostly values out of range: no stored camera, the file kept as it is\n");

  // Frames and the game's end write nothing, the filter preset's own values
  // in the cabinet record included.
  LiveReality.rateRange = 100.0;
  LiveReality.rateFramesAhead = 0.5;
  LiveReality.filterType = 5;
  for (int frame = 0; frame < 3; ++frame) SyncSettings();
  ClearSettingsWritten();
  SaveCalibrationFiles();
  for (std::size_t i = 0; i < random.size(); ++i) EXPECT_EQ(ReadAll(dir_ / files[i].file), random[i]) << files[i].file;

  // The player's change writes its file.
  LiveReality.eyeSeparationCm = 7.0;
  LiveSettings.tableAngle = 2.0;
  SyncSettings();
  ClearSettingsWritten();
  SaveCalibrationFiles();
  EXPECT_EQ(ReadAll(dir_ / "Reality.dat"), RecordBytes(LiveReality));
  EXPECT_EQ(ReadAll(dir_ / "cfg/MyTable.cfg"),
            std::vector<uint8_t>(TableSettingsSet.storage, TableSettingsSet.storage + kSettingsFileSize));
  EXPECT_EQ(ReadAll(dir_ / "WiiMoteCams.dat"), random[4]);

  // The same start without any file.
  for (const auto& f : files) fs::remove(dir_ / f.file);
  FreshLoad();
  LoadConfigFiles();
  EXPECT_TRUE(damaged == Current());
}

// Damage a start used to mend without a word: each case leaves one line
// naming the file and what was taken instead.
TEST_F(DamagedFiles, EveryDamagedFileLeavesOneLine) {
  LoadSettings();
  const std::vector<uint8_t> defaults = ReadAll(dir_ / "default.cfg");
  ASSERT_EQ(defaults.size(), kSettingsFileSize);
  Bytes nan(0);
  nan.b = defaults;
  nan.F64(offsetof(Settings, lightSize), kNaN);
  RealitySettings cabinet;
  cabinet.screenDiagonalIn = 55.0;
  std::vector<uint8_t> cut = RecordBytes(cabinet);
  cut.resize(100);
  const struct {
    const char* file;
    std::vector<uint8_t> bytes;  // empty: a folder in the file's place
    const char* line;
  } cases[] = {
      {"Reality.dat", {}, "Reality.dat: cannot be read: the defaults used, the file kept as it is\n"},
      {"Reality.dat", cut, "Reality.dat: is cut short: the values it lacks kept\n"},
      {"default.cfg", {}, "default.cfg: cannot be read: the defaults used, the file kept as it is\n"},
      {"default.cfg", std::vector<uint8_t>(defaults.begin(), defaults.begin() + 2000),
       "default.cfg: is cut short: the defaults used for what it lacks\n"},
      {"cfg/MyTable.cfg", nan.b, "MyTable.cfg: lightSize = nan is outside 0 to 100: 1 used\n"},
      {"WiiMoteCams.dat", std::vector<uint8_t>(17, 0),
       "WiiMoteCams.dat: is longer than its record: no stored camera, the file kept as it is\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fs::remove(dir_ / "default.cfg");
    FreshLoad();
    LoadSettings();  // a clean default.cfg
    FreshLoad();
    fs::remove(dir_ / "JIX_debug.log");
    fs::remove_all(dir_ / c.file);
    if (c.bytes.empty())
      fs::create_directories(dir_ / c.file);
    else
      WriteAll(dir_ / c.file, c.bytes);
    LoadConfigFiles();
    EXPECT_EQ(Log(), c.line);
    if (std::string(c.file) == "Reality.dat" && !c.bytes.empty()) {
      EXPECT_EQ(LiveReality.screenDiagonalIn, 55.0);
    }
    fs::remove_all(dir_ / c.file);
  }
}

// The automatic filter presets store what the cabinet file's check takes:
// every preset saved and loaded again leaves no line and every value as it was.
TEST_F(DamagedFiles, EveryAutomaticFilterPresetLoadsAgainWithoutDamage) {
  for (int32_t preset = 0; preset < 6; ++preset) {
    SCOPED_TRACE(preset);
    FreshLoad();
    fs::remove(dir_ / "JIX_debug.log");
    tracking::FilterParams p;
    tracking::ApplyFilterPreset(preset, p);
    RealitySettings& r = LiveReality;
    r.filterType = p.filterType;
    r.rateExtraPasses = p.rateExtraPasses;
    r.rateDeadZone = p.rateDeadZone;
    r.rateSpare = p.rateSpare;
    r.rateScale = p.rateScale;
    r.rateExponent = p.rateExponent;
    r.rateRange = p.rateRange;
    r.rateLagMs = p.rateLagMs;
    r.rateSpeedSteps = p.rateSpeedSteps;
    r.rateFixedFpsOn = p.rateFixedFpsOn;
    r.rateFixedFps = p.rateFixedFps;
    r.rateFramesAhead = p.rateFramesAhead;
    SaveRealityIfChanged();
    RealitySettings saved = LiveReality;
    saved.loadedFromFile = 1;
    FreshLoad();
    LoadConfigFiles();
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(RecordBytes(LiveReality), RecordBytes(saved));
  }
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
