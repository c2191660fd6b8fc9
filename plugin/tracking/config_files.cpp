#include "tracking/config_files.h"

#include <cstdio>
#include <cstring>
#include <string>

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
// A failed Reality.dat write was told; told again only after one succeeded.
bool g_realityFailureTold = false;

// Reads up to `size` bytes over `record`; false when the file cannot be opened.
bool ReadOver(const char* path, void* record, std::size_t size) {
  std::FILE* f = win::fopen_path(path, "rb");
  if (!f) return false;
  std::fread(record, 1, size, f);
  std::fclose(f);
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
  g_realityFailureTold = false;
  WiiMoteCams::ForgetLastWritten();
  StereoCalibration::ForgetLastWritten();
}
}  // namespace settings

void ClearSettingsWritten() { settingsWritten = false; }

void LoadConfigFiles() {
  calib::BoardData = calib::DefaultBoardData();
  if (ReadOver(Path("CalibrationBoardData", nullptr).c_str(), &calib::BoardData, sizeof calib::BoardData))
    calib::CheckBoardData(calib::BoardData, "CalibrationBoardData.cfg");

  LiveReality.loadedFromFile = 0;
  if (ReadOver(Path("Reality", "dat").c_str(), &LiveReality, sizeof LiveReality)) {
    LiveReality.loadedFromFile = 1;
    // A damaged value takes its default: the damage is never written back.
    settings::CheckReality(LiveReality, "Reality.dat");
  }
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
}

void SaveRealityIfChanged() {
  if (!g_forceReality && std::memcmp(&LiveReality, &g_realityWritten, sizeof LiveReality) == 0)
    return;
  const RealitySettings copy = LiveReality;
  // Recorded as written only once it is on disk, so the next save tries
  // again; the player hears of a failure once.
  if (!win::ReplaceFileContents(Path("Reality", "dat").c_str(), &copy, sizeof copy)) {
    if (!g_realityFailureTold && settings::hooks.showMessage)
      settings::hooks.showMessage("#cf00#Reality.dat save error!#m0#", 540.0f, 300.0f, 3.0f, 3000);
    g_realityFailureTold = true;
    return;
  }
  g_realityFailureTold = false;
  g_forceReality = false;
  g_realityWritten = copy;
}

void SaveCalibrationFiles() {
  if (settingsWritten) return;
  if (g_forceBoard || std::memcmp(&calib::BoardData, &g_boardWritten, sizeof g_boardWritten) != 0) {
    const CalibrationBoardData copy = calib::BoardData;
    if (win::ReplaceFileContents(Path("CalibrationBoardData", nullptr).c_str(), &copy,
                                 sizeof copy)) {
      g_forceBoard = false;
      g_boardWritten = copy;
    }
  }
  SaveRealityIfChanged();
  StereoCalibration::Save(Path("stereoCalibrationData", "cfg").c_str());
  WiiMoteCams::Save(Path("WiiMoteCams", "dat").c_str());
}
