#include "tracking/config_files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config_path.h"
#include "files/fpt_file_reader/table_info.h"
#include "settings/field_ranges.h"
#include "settings/settings.h"
#include "tracking/calibration_files.h"
#include "settings/reality_settings.h"
#include "tracking/stereo_calibration.h"
#include "win/kernel.h"

namespace settings {
void (*stereoOutputOn)() = nullptr;
}

namespace {

constexpr int32_t kCastarTrackingMode = 5;

// The first save writes the board whatever it holds: a flag, not a marker
// value, since a board file may hold any bytes, the marker's too.
CalibrationBoardData g_boardWritten = {};
bool g_forceBoard = true;
RealitySettings g_realityWritten;
bool g_forceReality = true;
// A refused Reality.dat is kept as it is until the player changes a value:
// the record it was replaced by, to compare with.
bool g_realityHeld = false;
RealitySettings g_realityAtLoad;

constexpr const char* kKept = "the defaults used, the file kept as it is";

// Whether the live record differs from `loaded` in a value the player sets:
// the rate shown and, under the automatic filter preset, the preset's values
// are JIX's own, rewritten every frame.
bool PlayerChanged(const RealitySettings& live, const RealitySettings& loaded) {
  RealitySettings a = live;
  a.rateShownFps = loaded.rateShownFps;
  if (a.filterManual == 0 && loaded.filterManual == 0) {
    a.filterType = loaded.filterType;
    a.rateExtraPasses = loaded.rateExtraPasses;
    a.rateDeadZone = loaded.rateDeadZone;
    a.rateSpare = loaded.rateSpare;
    a.rateScale = loaded.rateScale;
    a.rateExponent = loaded.rateExponent;
    a.rateRange = loaded.rateRange;
    a.rateLagMs = loaded.rateLagMs;
    a.rateSpeedSteps = loaded.rateSpeedSteps;
    a.rateFixedFpsOn = loaded.rateFixedFpsOn;
    a.rateFixedFps = loaded.rateFixedFps;
    a.rateFramesAhead = loaded.rateFramesAhead;
  }
  return std::memcmp(&a, &loaded, sizeof a) != 0;
}

// Reality.dat over the live record. False when it is refused whole
// (logged): the live record then holds the defaults.
bool LoadReality(const char* path) {
  std::vector<unsigned char> bytes;
  const settings::FileRead read = settings::ReadFileBytes(path, sizeof(RealitySettings), &bytes);
  LiveReality.loadedFromFile = 0;
  if (read == settings::FileRead::kMissing) return true;
  const char* fault = settings::SizeFault(read, bytes.size(), sizeof(RealitySettings));
  // A file cut short is read as far as it goes (an older, shorter record).
  if (fault && bytes.size() > 0 && bytes.size() < sizeof(RealitySettings)) {
    settings::LogFileDamage("Reality.dat", fault, "the values it lacks kept");
    fault = nullptr;
  }
  RealitySettings r = LiveReality;
  if (!fault) {
    std::memcpy(&r, bytes.data(), bytes.size());
    if (settings::MostlyImplausible(settings::RealityRanges(), &r)) fault = "holds mostly values out of range";
  }
  if (fault) {
    settings::LogFileDamage("Reality.dat", fault, kKept);
    LiveReality = RealitySettings();
    return false;
  }
  LiveReality = r;
  LiveReality.loadedFromFile = 1;
  // A damaged value takes its default: the damage is never written back.
  settings::CheckReality(LiveReality, "Reality.dat");
  return true;
}

std::string Path(const char* name, const char* ext) { return GetConfigPath(name, ext); }

}  // namespace

namespace settings {
void ResetConfigFileState() {
  g_boardWritten = {};
  g_forceBoard = true;
  g_realityWritten = RealitySettings();
  g_forceReality = true;
  g_realityHeld = false;
  WiiMoteCams::ForgetLastWritten();
  StereoCalibration::ForgetLastWritten();
}
}  // namespace settings

void ClearSettingsWritten() { settingsWritten = false; }

void LoadConfigFiles() {
  if (!calib::LoadBoardData(Path("CalibrationBoardData", nullptr).c_str())) {
    // Kept as it is until the board changes.
    g_boardWritten = calib::BoardData;
    g_forceBoard = false;
  }

  const bool realityUsed = LoadReality(Path("Reality", "dat").c_str());
  // A stored "forbidden" is the player's answer and stays; only a record
  // that came from no file starts with the new renderer allowed.
  if (!LiveReality.loadedFromFile && LiveReality.rendererState == 0) LiveReality.rendererState = 1;

  LoadSettings();

  StereoCalibration::Load(Path("stereoCalibrationData", "cfg").c_str());
  WiiMoteCams::Load(Path("WiiMoteCams", "dat").c_str());

  // The table reader's command-line reader decides, so both agree on it; the
  // physics paths stay as the table's reading settled them.
  TableInfo::ReadCommandLineSwitches();
  if (TableInfo::CastArSwitch) {
    LiveReality.rendererState = 2;
    LiveReality.stereoMode = 1;
    LiveReality.stereoSplit = 0;
    LiveReality.stereoOnStart = 0;
    if (settings::stereoOutputOn) settings::stereoOutputOn();
    LiveReality.basicMenu = 0;
    LiveReality.forceArcadeMode = 1;
    LiveSettings.activeTrackerId = TableInfo::ForcedTrackerId;
    LiveSettings.trackingMode = kCastarTrackingMode;
  }
  g_realityHeld = !realityUsed;
  if (g_realityHeld) {
    g_realityAtLoad = LiveReality;
    g_realityWritten = LiveReality;
    g_forceReality = false;
  }
}

void SaveRealityIfChanged() {
  if (!g_forceReality && std::memcmp(&LiveReality, &g_realityWritten, sizeof LiveReality) == 0)
    return;
  if (g_realityHeld && !PlayerChanged(LiveReality, g_realityAtLoad)) return;
  g_realityHeld = false;
  const RealitySettings copy = LiveReality;
  // Recorded as written only once it is on disk, so the next save tries
  // again; the player hears of a failure once.
  const bool ok = win::ReplaceFileContents(Path("Reality", "dat").c_str(), &copy, sizeof copy);
  settings::ReportSave("Reality.dat", ok);
  if (!ok) return;
  g_forceReality = false;
  g_realityWritten = copy;
}

void SaveCalibrationFiles() {
  if (settingsWritten) return;
  if (g_forceBoard || std::memcmp(&calib::BoardData, &g_boardWritten, sizeof g_boardWritten) != 0) {
    const CalibrationBoardData copy = calib::BoardData;
    const bool ok = win::ReplaceFileContents(Path("CalibrationBoardData", nullptr).c_str(), &copy, sizeof copy);
    settings::ReportSave("CalibrationBoardData.cfg", ok);
    if (ok) {
      g_forceBoard = false;
      g_boardWritten = copy;
    }
  }
  SaveRealityIfChanged();
  settings::ReportSave("stereoCalibrationData.cfg",
                       StereoCalibration::Save(Path("stereoCalibrationData", "cfg").c_str()));
  settings::ReportSave("WiiMoteCams.dat", WiiMoteCams::Save(Path("WiiMoteCams", "dat").c_str()));
}
