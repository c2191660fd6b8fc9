// Files beside the library: their names, the start-up load and the
// save-on-change of the cabinet and calibration records, byte for byte.
#include <algorithm>
#include <fstream>

#include "core/config_path.h"
#include "settings/field_ranges.h"
#include "settings_fixture.h"
#include "tracking/stereo_calibration.h"

namespace {

// A byte image with a recognisable value in every byte.
Bytes Pattern(std::size_t n, unsigned seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b.b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// Every value of `table` set within its range (a value outside takes its
// default), the other bytes left as they are.
void WithinRanges(Bytes& b, std::span<const settings::FieldRange> table) {
  for (const settings::FieldRange& f : table)
    for (int e = 0; e < f.count; ++e) {
      const double v = f.low + (f.high - f.low) * (0.25 + 0.5 * e / f.count);
      if (f.kind == 'd') b.F64(f.offset + 8 * std::size_t(e), v);
      if (f.kind == 'f') b.F32(f.offset + 4 * std::size_t(e), float(v));
      if (f.kind == 'i') b.I32(f.offset + 4 * std::size_t(e), int32_t(f.high));
      if (f.kind == 'b') b.b.at(f.offset + std::size_t(e)) = uint8_t(f.high);
    }
}

class ConfigFilesTest : public LibraryFolderTest {
 protected:
  std::string Folder() const { return win::ToLinuxPath(GetConfigPath("x", "")); }
};

TEST_F(ConfigFilesTest, ConfigPathNamesFilesBesideTheLibrary) {
  const struct {
    const char* name;
    const char* ext;
    const char* file;
  } cases[] = {{"Reality", "dat", "Reality.dat"},
               {"JIX_CRASH", "log", "JIX_CRASH.log"},
               {"MyTable", nullptr, "MyTable.cfg"},
               {"cfg\\MyTable", nullptr, "cfg/MyTable.cfg"},
               {"plugins", "", "plugins"}};
  for (const auto& c : cases) {
    const std::string path = GetConfigPath(c.name, c.ext);
    EXPECT_EQ(path.find('/'), std::string::npos) << path;  // a Windows path
    EXPECT_EQ(fs::path(win::ToLinuxPath(path)), dir_ / c.file);
  }
  // Into a caller's buffer: too small is refused, not cut.
  char small[8];
  EXPECT_FALSE(FormatConfigPath(nullptr, "Reality", "dat", small, sizeof small));
  EXPECT_STREQ(small, "");
}

TEST_F(ConfigFilesTest, NoFilesGiveDefaultsAndTheFirstSaveCreatesThem) {
  LiveReality.rendererState = 0;
  LoadConfigFiles();
  const Bytes board = [] {
    Bytes b(272);
    std::memcpy(b.b.data(), &calib::BoardData, 272);
    return b;
  }();
  EXPECT_EQ(board.F64(24), 178.5);
  EXPECT_EQ(board.F64(56), 122.0);
  EXPECT_EQ(board.F64(72), 177.0);
  EXPECT_EQ(board.F64(80), 122.0);
  EXPECT_EQ(board.F64(0), 0.0);
  EXPECT_EQ(LiveReality.loadedFromFile, 0);
  EXPECT_EQ(LiveReality.rendererState, 1);
  EXPECT_EQ(WiiMoteCams::Data.level, 7);
  EXPECT_EQ(WiiMoteCams::Data.leftIdLow, 0xFFFFFFFFu);

  // Creating default.cfg counted as a settings write.
  EXPECT_TRUE(settingsWritten);
  ClearSettingsWritten();
  SaveCalibrationFiles();
  EXPECT_EQ(ReadAll(dir_ / "CalibrationBoardData.cfg"), board.b);
  const auto reality = ReadAll(dir_ / "Reality.dat");
  ASSERT_EQ(reality.size(), kRealityFileSize);
  EXPECT_EQ(std::memcmp(reality.data(), &LiveReality, kRealityFileSize), 0);
  EXPECT_EQ(ReadAll(dir_ / "WiiMoteCams.dat").size(), 16u);
  EXPECT_EQ(ReadAll(dir_ / "stereoCalibrationData.cfg").size(), StereoCalibration::kFileSize);

  // Nothing changed: nothing written again.
  fs::remove(dir_ / "Reality.dat");
  fs::remove(dir_ / "CalibrationBoardData.cfg");
  SaveRealityIfChanged();
  SaveCalibrationFiles();
  EXPECT_FALSE(fs::exists(dir_ / "Reality.dat"));
  EXPECT_FALSE(fs::exists(dir_ / "CalibrationBoardData.cfg"));

  // Settings just written: calibration waits.
  LiveReality.eyeSeparationCm = 7;
  calib::BoardData.calibrationInForce = 2;
  settingsWritten = true;
  SaveCalibrationFiles();
  EXPECT_FALSE(fs::exists(dir_ / "Reality.dat"));
  ClearSettingsWritten();
  SaveCalibrationFiles();
  EXPECT_TRUE(fs::exists(dir_ / "Reality.dat"));
  Bytes written(0);
  written.b = ReadAll(dir_ / "CalibrationBoardData.cfg");
  ASSERT_EQ(written.b.size(), 272u);
  EXPECT_EQ(written.I32(264), 2);
}

TEST_F(ConfigFilesTest, EveryFileRoundTripsByteForByte) {
  Bytes board = Pattern(272, 3);
  WithinRanges(board, calib::BoardRanges());
  Bytes reality = Pattern(kRealityFileSize, 11);
  WithinRanges(reality, settings::RealityRanges());
  reality.I32(224, 1);  // renderer state is kept when not 0
  reality.I32(512, 1);  // loaded-from-file reads 1 after a load
  Bytes stereo = Pattern(StereoCalibration::kFileSize, 5);
  WithinRanges(stereo, StereoCalibration::Ranges());
  stereo.b[865] = 0;  // the transform is never valid right after a load
  std::fill(stereo.b.begin() + 880, stereo.b.end(), 0);
  Bytes cams = Pattern(16, 9);
  WithinRanges(cams, WiiMoteCams::Ranges());
  WriteAll(dir_ / "CalibrationBoardData.cfg", board.b);
  WriteAll(dir_ / "Reality.dat", reality.b);
  WriteAll(dir_ / "stereoCalibrationData.cfg", stereo.b);
  WriteAll(dir_ / "WiiMoteCams.dat", cams.b);

  LoadConfigFiles();
  EXPECT_EQ(LiveReality.loadedFromFile, 1);
  for (const char* f : {"CalibrationBoardData.cfg", "Reality.dat", "stereoCalibrationData.cfg",
                        "WiiMoteCams.dat"})
    fs::remove(dir_ / f);
  ClearSettingsWritten();
  SaveCalibrationFiles();
  EXPECT_EQ(ReadAll(dir_ / "CalibrationBoardData.cfg"), board.b);
  EXPECT_EQ(ReadAll(dir_ / "Reality.dat"), reality.b);
  EXPECT_EQ(ReadAll(dir_ / "stereoCalibrationData.cfg"), stereo.b);
  EXPECT_EQ(ReadAll(dir_ / "WiiMoteCams.dat"), cams.b);

  // set3points.dat: the three points, then the four corners.
  ThreePointsRecord three = {};
  for (int i = 0; i < 9; ++i) three.points[i / 3][i % 3] = 1.5 * i;
  for (int i = 0; i < 8; ++i) three.corners[i / 2][i % 2] = 100.0 + i;
  ASSERT_TRUE(calib::WriteThreePoints(GetConfigPath("set3points", "dat"), three));
  Bytes written(0);
  written.b = ReadAll(dir_ / "set3points.dat");
  ASSERT_EQ(written.b.size(), 136u);
  EXPECT_EQ(written.F64(8 * 8), 12.0);
  EXPECT_EQ(written.F64(72), 100.0);
  EXPECT_EQ(written.F64(128), 107.0);
}

// The new renderer's stored state is the player's last answer, every value
// of it: a "forbidden" stays forbidden at the next start.
TEST_F(ConfigFilesTest, StoredNewRendererStateIsKeptAtStart) {
  for (const int32_t stored : {0, 1, 2}) {
    RealitySettings file;
    file.rendererState = stored;
    std::ofstream(dir_ / "Reality.dat", std::ios::binary).write(reinterpret_cast<const char*>(&file), sizeof file);
    LiveReality.rendererState = 1 - stored % 2;
    LoadConfigFiles();
    EXPECT_EQ(LiveReality.loadedFromFile, 1);
    EXPECT_EQ(LiveReality.rendererState, stored);
  }
}

// A board read and saved at once is written whole with the bytes read, even
// when those bytes look like a board that was never written (-1.0, then
// zeros); the short one is a fuzzer's find.
TEST_F(ConfigFilesTest, BoardReadAndSavedIsWrittenAsRead) {
  Bytes found(0);
  found.b = ReadAll(FOUND_DIR "/board_record_not_saved_as_read");
  ASSERT_EQ(found.b.size(), 153u);
  Bytes marker(272);
  marker.F64(0, -1.0);
  for (const Bytes* file : {&found, &marker}) {
    settings::ResetConfigFileState();
    WriteAll(dir_ / "CalibrationBoardData.cfg", file->b);
    LoadConfigFiles();
    // What the load left in the record: the file's bytes, the rest defaults
    // (all of them lie inside the found file's 153 bytes).
    Bytes expected(272);
    std::copy(file->b.begin(), file->b.end(), expected.b.begin());
    ASSERT_EQ(std::memcmp(&calib::BoardData, expected.b.data(), 272), 0) << file->b.size();
    fs::remove(dir_ / "CalibrationBoardData.cfg");
    ClearSettingsWritten();
    SaveCalibrationFiles();
    EXPECT_EQ(ReadAll(dir_ / "CalibrationBoardData.cfg"), expected.b) << file->b.size();
  }
}

TEST_F(ConfigFilesTest, ShortFilesFillOnlyTheirLeadingBytes) {
  Bytes board(16);
  board.F64(8, -4.0);
  WriteAll(dir_ / "CalibrationBoardData.cfg", board.b);
  Bytes reality(8);
  reality.F64(0, 55.0);
  WriteAll(dir_ / "Reality.dat", reality.b);
  Bytes cams(4);
  cams.I32(0, 0x1234);
  WriteAll(dir_ / "WiiMoteCams.dat", cams.b);
  LoadConfigFiles();
  EXPECT_EQ(calib::BoardData.boardLed[0][1], -4.0);
  EXPECT_EQ(calib::BoardData.boardLed[1][0], 178.5);
  EXPECT_EQ(LiveReality.screenDiagonalIn, 55.0);
  EXPECT_EQ(LiveReality.eyeSeparationCm, 6.5);
  EXPECT_EQ(LiveReality.loadedFromFile, 1);
  EXPECT_EQ(WiiMoteCams::Data.leftIdLow, 0x1234u);
  EXPECT_EQ(WiiMoteCams::Data.leftIdHigh, 0xFFFFFFFFu);
  EXPECT_EQ(WiiMoteCams::Data.level, 7);
}

TEST_F(ConfigFilesTest, OlderStereoLayoutIsConverted) {
  Bytes old(StereoCalibration::kOldFileSize);
  old.F64(0, 800.0);      // left camera matrix (0, 0)
  old.F64(144, 0.125);    // left distortion, first of five
  old.F64(184, -0.25);    // right distortion, first of five
  old.F64(688, 3.0);      // transform (0, 0)
  old.b[817] = 1;         // transform valid
  old.F64(824, 0.75);     // quality
  WriteAll(dir_ / "stereoCalibrationData.cfg", old.b);
  LoadConfigFiles();
  EXPECT_EQ(StereoCalibration::Data.leftCamera[0][0], 800.0);
  EXPECT_EQ(StereoCalibration::Data.leftDistortion[0], 0.125);
  EXPECT_EQ(StereoCalibration::Data.rightDistortion[0], -0.25);
  EXPECT_EQ(StereoCalibration::Data.transform[0][0], 3.0);
  EXPECT_EQ(StereoCalibration::Data.quality, 0.75);
  EXPECT_EQ(StereoCalibration::Data.verticalPair, 0);
  EXPECT_EQ(StereoCalibration::Data.transformValid, 0);
  ClearSettingsWritten();
  SaveCalibrationFiles();  // written back in the current layout
  Bytes now(0);
  now.b = ReadAll(dir_ / "stereoCalibrationData.cfg");
  ASSERT_EQ(now.b.size(), StereoCalibration::kFileSize);
  EXPECT_EQ(now.F64(208), -0.25);
  EXPECT_EQ(now.F64(872), 0.75);
}

TEST_F(ConfigFilesTest, FailedSavesAreRetriedUntilTheyLand) {
  static std::vector<std::string> messages;
  messages.clear();
  settings::hooks.showMessage = [](const char* text, float, float, float, int) { messages.push_back(text); };
  LoadConfigFiles();
  // Folders where the files belong: every write fails.
  const char* const names[] = {"CalibrationBoardData.cfg", "Reality.dat", "stereoCalibrationData.cfg",
                               "WiiMoteCams.dat"};
  for (const char* name : names) fs::create_directories(dir_ / name);
  ClearSettingsWritten();
  SaveCalibrationFiles();
  EXPECT_TRUE(fs::is_directory(dir_ / "Reality.dat"));
  // Each failure is told once, however often it is tried.
  LiveReality.eyeSeparationCm = 7;
  SaveRealityIfChanged();
  SaveCalibrationFiles();
  std::vector<std::string> told;
  for (const char* name : names) told.push_back(std::string("#cf00#") + name + " save error!#m0#");
  EXPECT_EQ(messages, told);
  EXPECT_FALSE(WiiMoteCams::Save(GetConfigPath("WiiMoteCams", "dat")));
  for (const char* name : names) fs::remove(dir_ / name);
  // Nothing changed since, yet the owed writes happen now.
  SaveCalibrationFiles();
  EXPECT_EQ(ReadAll(dir_ / "Reality.dat").size(), kRealityFileSize);
  EXPECT_EQ(ReadAll(dir_ / "CalibrationBoardData.cfg").size(), 272u);
  EXPECT_EQ(ReadAll(dir_ / "WiiMoteCams.dat").size(), 16u);
  EXPECT_EQ(ReadAll(dir_ / "stereoCalibrationData.cfg").size(), StereoCalibration::kFileSize);
  EXPECT_EQ(messages, told);
  // After a write went through, a new failure is told again.
  fs::remove(dir_ / "Reality.dat");
  fs::create_directories(dir_ / "Reality.dat");
  LiveReality.eyeSeparationCm = 6;
  SaveRealityIfChanged();
  told.push_back(told[1]);
  EXPECT_EQ(messages, told);
}

TEST_F(ConfigFilesTest, CastArStartValues) {
  static bool stereoOn;
  stereoOn = false;
  settings::stereoOutputOn = [] { stereoOn = true; };
  win::SetCommandLine("host.exe /CastAR /open table.fpt");
  LoadConfigFiles();
  settings::stereoOutputOn = nullptr;
  EXPECT_EQ(LiveReality.rendererState, 2);
  EXPECT_EQ(LiveReality.stereoMode, 1);
  EXPECT_EQ(LiveReality.stereoSplit, 0);
  EXPECT_EQ(LiveReality.stereoOnStart, 0);
  EXPECT_EQ(LiveReality.basicMenu, 0);
  EXPECT_EQ(LiveReality.forceArcadeMode, 1);
  EXPECT_EQ(LiveSettings.activeTrackerId, 4098);
  EXPECT_EQ(LiveSettings.trackingMode, 5);
  EXPECT_TRUE(stereoOn);
  EXPECT_EQ(CurrentSettingsSlot(), 0);
}

// "/castar" counts only as a whole switch, and the table reader and the
// start-up agree on it: the same reader decides for both.
TEST_F(ConfigFilesTest, CastArIsAWholeSwitchForBothReaders) {
  const struct {
    const char* line;
    bool castar;
  } cases[] = {
      {"host.exe /castar", true},
      {"host.exe \"c:\\my /castar tables\\t.fpt\"", false},
      {"host.exe /castarx table.fpt", false},
      {"host.exe \"/castar\"", true},
      {"host.exe c:\\x /castar", true},
  };
  for (const auto& c : cases) {
    LiveReality = RealitySettings();
    LiveSettings = LoadTimeSettings();
    settings::ResetLoadState();
    win::SetCommandLine((std::string(c.line) + " /forcephysic forced.xml").c_str());
    TableInfo::XmlPath = "default.xml";  // the table's reading fell back: forced.xml is missing
    LoadConfigFiles();
    EXPECT_EQ(TableInfo::XmlPath, "default.xml") << c.line;
    EXPECT_EQ(LiveReality.rendererState == 2, c.castar) << c.line;
    EXPECT_EQ(LiveSettings.activeTrackerId == 4098, c.castar) << c.line;
    TableInfo::ParseCommandLine();
    EXPECT_EQ(TableInfo::CastArSwitch, c.castar) << c.line;
  }
  win::SetCommandLine("host.exe");
  TableInfo::Reset();
}

}  // namespace
