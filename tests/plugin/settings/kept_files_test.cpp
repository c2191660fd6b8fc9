// Every kind of file JIX keeps, saved in place (the file has a second name)
// by a writer killed at the worst moment, the file emptied and not yet
// written: the next start reads every value of that save, both names hold
// it again and the log says what happened.
#include <sys/wait.h>

#include <functional>

#include "hud/keys.h"
#include "rejix/tools.h"
#include "settings_fixture.h"
#include "tracking/stereo_calibration.h"
#include "write_faults.h"

namespace {

class KeptFiles : public LibraryFolderTest {
 protected:
  void SetUp() override {
    LibraryFolderTest::SetUp();
    fs::create_directories(dir_ / "cfg");
  }
  std::string Log() const {
    const std::vector<uint8_t> b = ReadAll(dir_ / "JIX_debug.log");
    return std::string(b.begin(), b.end());
  }
  // The globals as a fresh library load has them, and no file but the log.
  void FreshStart() {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name != "libhostcore_anchor.so" && name != "JIX_debug.log" && name != "cfg") fs::remove_all(entry.path());
    }
    for (const auto& entry : fs::directory_iterator(dir_ / "cfg")) fs::remove_all(entry.path());
    ResetSettingsGlobals();
    KeyBindings = kDefaultKeyBindings;
    ResetKeyConfigState();
  }
};

// A solve as the calibration leaves it: every value in its range.
StereoCalibrationData Solved() {
  StereoCalibrationData d{};
  const double camera[3][3] = {{800, 0, 508}, {0, 800, 380}, {0, 0, 1}};
  std::memcpy(d.leftCamera, camera, sizeof camera);
  std::memcpy(d.rightCamera, camera, sizeof camera);
  for (int i = 0; i < 3; ++i) d.leftRectification[i][i] = d.rightRectification[i][i] = 1.0;
  for (int i = 0; i < 4; ++i) d.transform[i][i] = 1.0;
  d.calibrated = 1;
  d.quality = 0.375;
  return d;
}

struct Kind {
  const char* file;  // below the library folder
  // In the writer: the player's values, then JIX's save of them.
  std::function<void()> changeAndSave;
  // A start's read, then the values the change set.
  std::function<void()> load;
  std::function<std::vector<double>()> values;
  std::vector<double> expected;
};

TEST_F(KeptFiles, ASaveStoppedAfterTheFileWasEmptiedLosesNoValue) {
  namespace Tools = ReJIX::Tools;
  const fs::path package = dir_ / "model.fpm";
  std::vector<uint8_t> packageBytes(70000);
  for (std::size_t i = 0; i < packageBytes.size(); ++i) packageBytes[i] = uint8_t(i * 7 + i / 251);
  Tools::AlignedMemory packageRead;
  const Kind kinds[] = {
      {"Reality.dat",
       [] {
         LiveReality.screenDiagonalIn = 61.0;
         LiveReality.ppContrast = 1.375;
         SaveRealityIfChanged();
       },
       [] { LoadConfigFiles(); },
       [] { return std::vector<double>{LiveReality.screenDiagonalIn, LiveReality.ppContrast}; }, {61.0, 1.375}},
      {"CalibrationBoardData.cfg",
       [] {
         calib::BoardData = calib::DefaultBoardData();
         calib::BoardData.boardLed[1][0] = 170.25;
         SaveCalibrationFiles();
       },
       [] { LoadConfigFiles(); }, [] { return std::vector<double>{calib::BoardData.boardLed[1][0]}; }, {170.25}},
      {"WiiMoteCams.dat",
       [] {
         WiiMoteCams::Data = {0x1234u, 0x56u, 5, 0};
         SaveCalibrationFiles();
       },
       [] { LoadConfigFiles(); },
       [] {
         return std::vector<double>{double(WiiMoteCams::Data.leftIdLow), double(WiiMoteCams::Data.leftIdHigh),
                                    double(WiiMoteCams::Data.level)};
       },
       {double(0x1234u), double(0x56u), 5}},
      {"stereoCalibrationData.cfg",
       [] {
         StereoCalibration::Data = Solved();
         SaveCalibrationFiles();
       },
       [] { LoadConfigFiles(); },
       [] {
         return std::vector<double>{StereoCalibration::Data.quality, double(StereoCalibration::Data.calibrated),
                                    StereoCalibration::Data.leftCamera[0][2]};
       },
       {0.375, 1, 508}},
      {"cfg/MyTable.cfg",
       [] {
         LoadSettings();
         SyncSettings();
         LiveSettings.lightDiffuse = 0.25;
         LiveSettings.tableAngle = 2.5;
         SyncSettings();
       },
       [] { LoadSettings(); }, [] { return std::vector<double>{LiveSettings.lightDiffuse, LiveSettings.tableAngle}; },
       {0.25, 2.5}},
      {"default.cfg",
       [] {
         LoadSettings();
         for (int k = 0; k < 3; ++k) TableSettingsSet.Slot(k).lightDiffuse = 0.625;
         OnSaveAsDefault();
       },
       [] { LoadSettings(); },
       [] {
         return std::vector<double>{DefaultSettingsSet.Slot(0).lightDiffuse, DefaultSettingsSet.Slot(2).lightDiffuse};
       },
       {0.625, 0.625}},
      {"jix.cfg",
       [] {
         KeyBindings.code[8] = 'J';
         LoadKeyConfig(true);
       },
       [] { LoadKeyConfig(false); }, [] { return std::vector<double>{double(KeyBindings.code[8])}; }, {double('J')}},
      {"model.fpm",
       [&] { Tools::SaveFileFromMemory(packageBytes.data(), packageBytes.size(), package.c_str(), nullptr); },
       [&] { ASSERT_TRUE(Tools::LoadFileToMemory(packageRead, package.c_str())); },
       [&] {
         const bool same = packageRead.size() == packageBytes.size() &&
                           std::memcmp(packageRead.data(), packageBytes.data(), packageBytes.size()) == 0;
         return std::vector<double>{double(packageRead.size()), double(same)};
       },
       {double(packageBytes.size()), 1}},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.file);
    FreshStart();
    const fs::path file = dir_ / kind.file, other = dir_ / (std::string(kind.file) + ".other");
    // Any older content; a second name makes the save write in place.
    WriteAll(file, {'o', 'l', 'd'});
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);

    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      win::SetInPlaceWriteHook([](const std::string&) { ::_exit(7); });
      kind.changeAndSave();
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "stopped with the file emptied";
    ASSERT_EQ(fs::file_size(file), 0u);
    const fs::path copy = dir_ / (std::string(kind.file) + ".pending");
    const std::vector<uint8_t> saved = ReadAll(copy);
    ASSERT_GT(saved.size(), 3u);

    // The writer's changes died with it: this process reads as a new start.
    testing::internal::CaptureStderr();
    kind.load();
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(kind.values(), kind.expected);
    EXPECT_EQ(ReadAll(file), saved);
    EXPECT_EQ(ReadAll(other), saved);
    EXPECT_FALSE(fs::exists(copy));
    const std::string note =
        file.string() + ": its last save was stopped before it ended; the copy it made is put back";
    EXPECT_NE((Log() + stderrText).find(note), std::string::npos) << Log() << stderrText;
  }
}

// Two saves in a row of a table's file with a second name whose writes into
// the file fail (EIO): the first cannot write the old content back either and
// leaves its whole copy beside the emptied file; the second writes that copy's
// content back, not the emptied file's. The next start reads the first
// change's values, through either name.
TEST_F(KeptFiles, TwoFailedSavesInARowLeaveTheTableFileWhole) {
  const fs::path file = dir_ / "cfg" / "MyTable.cfg", other = dir_ / "cfg" / "Other.cfg";
  FreshStart();
  LoadSettings();
  SyncSettings();
  LiveSettings.lightDiffuse = 0.25;
  SyncSettings();
  ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
  ASSERT_TRUE(writefaults::Arm(file, {1, 2}));
  LiveSettings.lightDiffuse = 0.5;
  SyncSettings();
  ASSERT_TRUE(settings::TableWritePending());
  ASSERT_EQ(fs::file_size(file), 0u);
  ASSERT_TRUE(writefaults::Arm(file, {1}));
  LiveSettings.lightDiffuse = 0.75;
  SyncSettings();
  writefaults::Disarm();
  EXPECT_TRUE(settings::TableWritePending());
  EXPECT_EQ(fs::file_size(file), kSettingsFileSize);
  EXPECT_FALSE(fs::exists(dir_ / "cfg" / "MyTable.cfg.pending"));

  ResetSettingsGlobals();
  LoadSettings();
  EXPECT_EQ(LiveSettings.lightDiffuse, 0.5);
  EXPECT_EQ(ReadAll(other), ReadAll(file));
}

// The table's file in the cfg folder that a save cannot write (read-only,
// or a folder in its place): the save is told as failed and nothing goes to
// the older place beside the library, which a start reads only while the
// cfg folder holds nothing of that name.
TEST_F(KeptFiles, ATableFileTheSaveCannotReachIsToldAndNothingIsWrittenElsewhere) {
  const fs::path file = dir_ / "cfg" / "MyTable.cfg";
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder" : "read-only");
    FreshStart();
    fs::remove(dir_ / "JIX_debug.log");
    LoadSettings();
    LiveSettings.lightDiffuse = 0.98;
    SyncSettings();
    ASSERT_EQ(ReadAll(file).size(), kSettingsFileSize);
    if (folder) {
      fs::remove(file);
      fs::create_directory(file);
    } else {
      fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const std::vector<uint8_t> before = folder ? std::vector<uint8_t>{} : ReadAll(file);

    settings::ResetLoadState();
    LoadSettings();
    SyncSettings();  // the start's
    LiveSettings.lightDiffuse = 0.96;
    SyncSettings();
    EXPECT_TRUE(settings::TableWritePending());
    EXPECT_FALSE(fs::exists(dir_ / "MyTable.cfg"));
    EXPECT_NE(Log().find("MyTable.cfg: cannot be saved: the change is kept until a save succeeds"), std::string::npos)
        << Log();
    if (!folder) {
      EXPECT_EQ(ReadAll(file), before);
      settings::ResetLoadState();
      LoadSettings();
      EXPECT_EQ(LiveSettings.lightDiffuse, 0.98);
      fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    }
  }
}

}  // namespace
