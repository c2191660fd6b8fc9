#include "settings/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config_path.h"
#include "files/fpt_file_reader/table_info.h"
#include "settings/field_ranges.h"
#include "settings/host_player_settings.h"
#include "settings/reality_settings.h"
#include "win/kernel.h"

Settings LiveSettings = LoadTimeSettings();
SettingsFile TableSettingsSet;
SettingsFile DefaultSettingsSet;
SettingsFile SessionSettingsSet;
bool settingsWritten = false;

namespace settings {

Hooks hooks;

namespace {

char g_tableName[260] = {};
// The table path LoadSettings loaded last (empty: none yet).
std::string g_lastLoadedPath;
bool g_fileRead = false;
// A table-file write failed: the set holds changes the file lacks; the next
// change writes them all again.
bool g_tableWritePending = false;
// The table's file was refused: it is kept as it is until the player changes
// a value. What the start derives by itself (the slot, the basic menu's
// light values, the local renderer state) up to the first sync is none, and
// so are the values every sync works out afresh (DerivedOnly).
bool g_tableHeld = false;
// The set as the first sync of a held file left it (`g_heldSynced`).
SettingsFile g_heldSet;
bool g_heldSynced = false;

}  // namespace

void SanitizeTableName(const char* in, char* out, std::size_t size) {
  if (!out || size == 0) return;
  std::size_t n = 0;
  for (const char* p = in ? in : ""; *p && n + 1 < size; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const bool unsafe = c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
                        c == '"' || c == '<' || c == '>' || c == '|';
    out[n++] = unsafe ? '_' : static_cast<char>(c);
  }
  out[n] = 0;
  // "." and ".." name folders, not files.
  if (std::strcmp(out, ".") == 0 || std::strcmp(out, "..") == 0)
    for (std::size_t i = 0; out[i]; ++i) out[i] = '_';
}

const char* TableName() {
  SanitizeTableName(TableInfo::TableName, g_tableName, sizeof g_tableName);
  return g_tableName;
}

void ResetLoadState() {
  ForgetSaveReports();
  g_lastLoadedPath.clear();
  g_fileRead = false;
  g_tableWritePending = false;
  g_tableHeld = false;
  g_heldSynced = false;
}

bool SettingsFileRead() { return g_fileRead; }

namespace {
// The files whose failed save the player was told of.
std::vector<std::string>& ToldFailures() {
  static std::vector<std::string> told;
  return told;
}
}  // namespace

void ReportSave(const char* file, bool ok) {
  if (!file) return;
  std::vector<std::string>& told = ToldFailures();
  const auto at = std::find(told.begin(), told.end(), file);
  if (ok) {
    if (at != told.end()) told.erase(at);
    return;
  }
  if (at != told.end()) return;
  told.emplace_back(file);
  LogFileDamage(file, "cannot be saved", "the change is kept until a save succeeds");
  if (hooks.showMessage) {
    char text[400];
    std::snprintf(text, sizeof text, "#cf00#%s save error!#m0#", file);
    hooks.showMessage(text, 540.0f, 300.0f, 3.0f, 3000);
  }
}

void ForgetSaveReports() { ToldFailures().clear(); }

bool TableWritePending() { return g_tableWritePending; }

}  // namespace settings

using settings::hooks;

namespace {

unsigned char* Bytes(Settings& s) { return reinterpret_cast<unsigned char*>(&s); }
const unsigned char* Bytes(const Settings& s) { return reinterpret_cast<const unsigned char*>(&s); }

void CopySharedBlock(Settings& to, const Settings& from) {
  std::memcpy(Bytes(to) + kSharedBlockBegin, Bytes(from) + kSharedBlockBegin,
              kSharedBlockEnd - kSharedBlockBegin);
}

// Whether `a` and `b` differ only in what each sync works out for itself:
// the slot marks, the local renderer state (from the light system) and the
// tracker plug-in's id (from the tracking mode).
bool DerivedOnly(const SettingsFile& a, const SettingsFile& b) {
  for (int k = 0; k < 3; ++k) {
    Settings x = a.Slot(k);
    const Settings& y = b.Slot(k);
    x.slotMarker = y.slotMarker;
    x.localNrState = y.localNrState;
    x.activeTrackerId = y.activeTrackerId;
    if (std::memcmp(&x, &y, sizeof x) != 0) return false;
  }
  return true;
}

// Equal over all 816 bytes apart from the slot marker.
bool SameIgnoringMarker(const Settings& a, const Settings& b) {
  const std::size_t m = offsetof(Settings, slotMarker);
  return std::memcmp(Bytes(a), Bytes(b), m) == 0 &&
         std::memcmp(Bytes(a) + m + 4, Bytes(b) + m + 4, sizeof(Settings) - m - 4) == 0;
}

bool HostArcadeMode() { return HostPlayerSettings.ArcadeMode != 0; }

void StampVersions(SettingsFile& set) {
  for (int i = 0; i < 3; ++i) set.Slot(i).version = kSettingsVersion;
}

bool WriteSet(SettingsFile& set, const char* path) {
  if (!path || !path[0]) return false;
  return win::ReplaceFileContents(path, set.storage, sizeof set.storage);
}

// The table's file in the cfg folder when there is one, else at the older
// place beside the library (a fresh install has no cfg folder). The older
// place only while the cfg folder holds nothing of that name: LoadSettings
// reads it only then, and a save it would not read is a failed one.
bool WriteTableFile(SettingsFile& set) {
  if (!settings::TableName()[0]) return false;
  StampVersions(set);
  const DWORD folder = GetFileAttributesA(GetConfigPath("cfg", ""));
  if (folder != INVALID_FILE_ATTRIBUTES && (folder & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s", GetTableConfigPath());
    if (WriteSet(set, path)) return true;
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return false;
  }
  return WriteSet(set, GetConfigPath(settings::TableName(), nullptr));
}

// Writes the live set. A failure is told once and not retried every frame:
// the set keeps the change and the next change writes the whole set again.
void WriteLiveSet() {
  if (!settings::TableName()[0]) {
    settings::g_tableWritePending = false;
    return;
  }
  const bool ok = WriteTableFile(TableSettingsSet);
  if (ok) settingsWritten = true;
  settings::g_tableWritePending = !ok;
  char name[300];
  std::snprintf(name, sizeof name, "%s.cfg", settings::TableName());
  settings::ReportSave(name, ok);
}

// A read file's bytes, never null (an empty file is one); null for none.
const unsigned char* FileBytes(settings::FileRead read, const std::vector<unsigned char>& bytes) {
  static const unsigned char kNone = 0;
  if (read != settings::FileRead::kRead) return nullptr;
  return bytes.empty() ? &kNone : bytes.data();
}

void TakeMarkedSlot(const SettingsFile& set) {
  int a = set.MarkedSlot();
  if (LiveReality.basicMenu) a = 2;
  LiveSettings = set.Slot(a);
  LiveSettings.slotMarker = a;
}

void UpgradeSlot(SettingsFile& set, int index) {
  Settings& s = set.Slot(index);
  if (s.version == 0) {
    s.version = 1;
    s.lightSize = 1.0;
    s.lightSpecular = s.legacyView72 == 1 ? 0.75 : 0.0;
    s.lightDiffuse = 1.0;
    for (auto& axis : s.jitter) {
      axis[0] = 0.0;
      axis[1] = 2.0;
      axis[2] = 0.0;
    }
    s.legacy248 = 1;
    s.legacy256 = 0.0;
    s.lightSystem = 2;
  }
  if (s.version == 1) {
    s.version = 2;
    s.tableAngle = s.tableAngle / static_cast<double>(3.1415927410125732f);
  }
  if (s.version == 2) {
    s.version = 3;
    if (settings::SettingsFileRead() && hooks.fitScaleRatio) {
      const double k = hooks.fitScaleRatio();
      for (double& v : s.tableScale) v *= k;
    }
  }
  if (s.version == 3) {
    s.version = 4;
    s.lightSystem = 2;
  }
  if (s.version == 4) {
    s.version = 5;
    s.activeTrackerId = -1;
  }
  if (s.version == 5) {
    s.version = 6;
    s.backboxMode = 0;
  }
  if (s.version == 6) {
    s.version = 7;
    // The translation becomes relative to the scale; a scale of 0 (or not a
    // number) has none, and the translation stays as it was.
    for (int k = 0; k < 2; ++k)
      if (std::isfinite(s.tableScale[k]) && s.tableScale[k] != 0.0) s.tableTranslate[k] /= s.tableScale[k];
  }
  if (s.version == 7) {
    s.version = 8;
    s.ambient = 0.125;
    s.attenuation1[0] = 1.0;
    s.attenuation1[1] = 0.0;
    s.attenuation1[2] = 0.0;
    s.attenuation2[0] = 1.0;
    s.attenuation2[1] = 0.0;
    s.attenuation2[2] = 0.0;
    s.localNrState = 1;
  }
  if (s.version == 8) {
    s.version = 9;
    s.lockLightPosition = HostArcadeMode() ? 0 : 1;
  }
  if (s.version == 9) s.version = 10;
  if (s.version < 20) {
    s.version = 20;
    const int32_t global = LiveReality.rendererState;
    if ((global == 2 && s.localNrState != 0) || (global == 1 && s.localNrState == 2)) {
      s.lightSystem = 3;
      if (global > 1) LiveReality.rendererState = 1;
    }
    s.slotMarker = 0;
    // An old file held one record: it becomes all three slots.
    set.Slot(1) = set.Slot(0);
    set.Slot(2) = set.Slot(1);
    set.Slot(1).slotMarker = 0;
    set.Slot(2).slotMarker = 0;
    set.Slot(0).slotMarker = kActiveSlotMarker;
  }
  bool allZero = true;
  for (double v : s.colorPipeline) allZero = allZero && v == 0.0;
  if (allZero) {
    static constexpr double kPipeline[9] = {2.2, 1, 1, 1, 0.2, 0, 1, 1, 1};
    std::memcpy(s.colorPipeline, kPipeline, sizeof kPipeline);
  }
  if (s.version < 21) {
    s.version = 21;
    s.ballBrightness = kDefaultBallBrightness;
    s.lockBallBrightness = 0;
    s.ballTexture[0] = 0;
  }
  if (s.version < 22) {
    s.version = 22;
    float values[4] = {1.2f, 0.5f, 0.65f, 1.0f};
    if (hooks.ballShadowValues) hooks.ballShadowValues(values);
    std::memcpy(s.ballShadow, values, sizeof values);
  }
  if (s.version < 23) {
    s.version = 23;
    s.ballShadowFlag = 1;
  }
  if (s.version < 24) {
    s.version = 24;
    s.frameLimiterMode = 0;
  }
  if (s.version < 25) {
    s.version = 25;
    s.ballReflection = 1.0f;
    s.ballShininess = 80.0f;
    s.ballSpecular = 1.0f;
  }
  // A damaged name must not run past its field.
  s.ballTexture[sizeof s.ballTexture - 1] = 0;
}

}  // namespace

namespace settings {

void OverlaySettingsBytes(SettingsFile& set, const unsigned char* bytes, std::size_t size) {
  if (!bytes) return;
  std::memcpy(set.storage, bytes, std::min(size, sizeof set.storage));
}

namespace {

// Why `size` bytes are no settings file JIX wrote; null when they may be one.
const char* WholeFileFault(const unsigned char* bytes, std::size_t size) {
  if (size > kSettingsFileSize) return "is longer than a settings file";
  constexpr std::size_t kVersionEnd = offsetof(Settings, version) + sizeof(int32_t);
  if (size < kVersionEnd) return size == 0 ? "is empty" : "is cut short before its version";
  for (std::size_t k = 0; k < kSettingsSlotCount && k * kSettingsSlotSize + kVersionEnd <= size; ++k) {
    int32_t version;
    std::memcpy(&version, bytes + k * kSettingsSlotSize + offsetof(Settings, version), sizeof version);
    if (version < 0 || version > kMaxSettingsVersion) return "holds no version JIX wrote";
  }
  return nullptr;
}

}  // namespace

bool SettingsFromBytes(const unsigned char* bytes, std::size_t size, const SettingsFile& base,
                       const SettingsFile& fallback, SettingsFile& out, const char* source) {
  if (!bytes) size = 0;
  const char* refused = bytes ? WholeFileFault(bytes, size) : nullptr;
  SettingsFile set = base;
  if (!refused) {
    OverlaySettingsBytes(set, bytes, size);
    set.Upgrade();
    // A file of one record (the old layout, or one cut inside its first
    // slot): that record serves all three slots, as the old layout's upgrade does.
    if (size > 0 && size <= kSettingsSlotSize) {
      for (int i = 1; i < 3; ++i) {
        set.Slot(i) = set.Slot(0);
        set.Slot(i).slotMarker = 0;
      }
    }
    for (int i = 0; i < 3 && !refused; ++i)
      if (MostlyImplausible(SettingsRanges(), &set.Slot(i))) refused = "holds mostly values out of range";
  }
  if (refused) {
    out = fallback;
    LogFileDamage(source, refused, "the defaults used, the file kept as it is");
    return false;
  }
  int32_t version = 0;
  if (size >= offsetof(Settings, version) + sizeof version)
    std::memcpy(&version, bytes + offsetof(Settings, version), sizeof version);
  // Three slots cut short: what the file lacks comes from `base`.
  if (version >= 20 && size < kSettingsFileSize)
    LogFileDamage(source, "is cut short", "the defaults used for what it lacks");
  // No value that no page allows (or that is not a number) reaches the view.
  for (int i = 0; i < 3; ++i) CheckSettings(set.Slot(i), fallback.Slot(i), source);
  out = set;
  return true;
}

}  // namespace settings

SettingsFile::SettingsFile() {
  std::memset(storage, 0, sizeof storage);
  for (int i = 0; i < 3; ++i) {
    slot[i] = reinterpret_cast<Settings*>(storage + i * kSettingsSlotSize);
    Settings& s = *slot[i];
    s.kickState = 1;
    s.trailsState = 1;
    s.lockBallBrightness = 0;
    s.ballBrightness = kDefaultBallBrightness;
    s.ballTexture[0] = 0;
    for (auto& p : s.tablePresets) p = MakeCameraPreset(0);
  }
  slot[0]->slotMarker = kActiveSlotMarker;
}

void SettingsFile::Upgrade() {
  for (int i = 0; i < 3; ++i) UpgradeSlot(*this, i);
}

int SettingsFile::MarkedSlot() const {
  if (Slot(2).slotMarker == kActiveSlotMarker) return 2;
  if (Slot(1).slotMarker == kActiveSlotMarker) return 1;
  return 0;
}

bool SettingsFile::Save(const char* name) {
  StampVersions(*this);
  bool ok;
  if (name) {
    ok = WriteSet(*this, GetConfigPath(name, "cfg"));
  } else {
    ok = WriteTableFile(*this);
  }
  if (ok) settingsWritten = true;
  return ok;
}

Settings LoadTimeSettings() {
  Settings s{};
  s.staticCam[0] = 500.0;
  s.staticCam[1] = 650.0;
  s.staticCam[2] = 0.0;
  s.kickState = 1;
  s.trailsState = 1;
  s.ballBrightness = kDefaultBallBrightness;
  for (auto& p : s.tablePresets) p = MakeCameraPreset(0);
  return s;
}

Settings BuiltInDefaultSettings() {
  Settings s{};
  s.trackingMode = 1;
  s.staticCam[0] = static_cast<double>(static_cast<uint32_t>(HostPlayerSettings.ArcadeCameraX));
  s.staticCam[1] = static_cast<double>(static_cast<uint32_t>(HostPlayerSettings.ArcadeCameraY));
  s.staticCam[2] = static_cast<double>(static_cast<uint32_t>(HostPlayerSettings.ArcadeCameraZ));
  s.mainLightPos[0] = 0.0;
  s.mainLightPos[1] = 500.0;
  s.mainLightPos[2] = 650.0;
  s.mainLightPos[3] = 0.0;
  s.legacyView64 = 0.1;
  s.legacyView72 = 1;
  for (double& v : s.tableScale) v = 1.0;
  static constexpr double kPipeline[9] = {2.2, 1, 1, 1, 0.2, 0, 1, 1, 1};
  std::memcpy(s.colorPipeline, kPipeline, sizeof kPipeline);
  s.slotMarker = kActiveSlotMarker;
  for (auto& p : s.tablePresets) p = MakeCameraPreset(0);
  s.version = 0;  // the upgrade fills in every later field
  return s;
}

int CurrentSettingsSlot() {
  if (LiveReality.basicMenu) return 2;
  if (HostArcadeMode() || LiveReality.forceArcadeMode) return 0;
  return 1;
}

const char* GetTableConfigPath() {
  static char path[4096];
  path[0] = 0;
  if (!settings::TableName()[0]) return path;
  char name[300];
  std::snprintf(name, sizeof name, "cfg\\%s", settings::TableName());
  std::snprintf(path, sizeof path, "%s", GetConfigPath(name, "cfg"));
  return path;
}

void LoadSettings() {
  char tablePath[4096];
  std::snprintf(tablePath, sizeof tablePath, "%s", GetTableConfigPath());
  if (!settings::g_lastLoadedPath.empty() && settings::g_lastLoadedPath == tablePath) return;
  settings::g_lastLoadedPath = tablePath;

  // The defaults: default.cfg over the built-in values, which stand for
  // whatever a short file lacks.
  SettingsFile builtIn;
  builtIn.Slot(0) = BuiltInDefaultSettings();
  std::vector<unsigned char> bytes;
  const settings::FileRead defaultRead =
      settings::ReadFileBytes(GetConfigPath("default", "cfg"), kSettingsFileSize, &bytes);
  if (!bytes.empty()) settings::g_fileRead = true;
  const int32_t defaultVersion = [&] {
    SettingsFile probe = builtIn;
    settings::OverlaySettingsBytes(probe, bytes.data(), bytes.size());
    return probe.Slot(0).version;
  }();
  // The built-in values, upgraded, also stand in for a default.cfg field that
  // is not a number or out of range (their upgrade leaves the global renderer
  // state as it is).
  SettingsFile upgradedBuiltIn = builtIn;
  {
    const int32_t rendererState = LiveReality.rendererState;
    upgradedBuiltIn.Upgrade();
    LiveReality.rendererState = rendererState;
  }
  // A damaged default.cfg is kept as it is (the built-in values serve);
  // only a missing or older one is written.
  bool defaultUsed = false;
  if (defaultRead == settings::FileRead::kUnreadable) {
    settings::LogFileDamage("default.cfg", "cannot be read", "the defaults used, the file kept as it is");
    DefaultSettingsSet = upgradedBuiltIn;
  } else {
    defaultUsed = settings::SettingsFromBytes(FileBytes(defaultRead, bytes), bytes.size(), builtIn,
                                              upgradedBuiltIn, DefaultSettingsSet, "default.cfg");
  }
  if (defaultUsed && defaultVersion < 20) DefaultSettingsSet.Save("default");

  // The table's own file over the defaults: a short file takes the defaults
  // for what it lacks (never the previous table's bytes, never zeros that
  // the upgrade would divide by); a damaged one is not used at all.
  settings::FileRead read = tablePath[0] ? settings::ReadFileBytes(tablePath, kSettingsFileSize, &bytes)
                                         : settings::FileRead::kMissing;
  if (read == settings::FileRead::kMissing && settings::TableName()[0])
    read = settings::ReadFileBytes(GetConfigPath(settings::TableName(), nullptr), kSettingsFileSize, &bytes);
  if (read != settings::FileRead::kRead) bytes.clear();
  if (!bytes.empty()) settings::g_fileRead = true;
  char source[300];
  std::snprintf(source, sizeof source, "%s.cfg", settings::TableName());
  if (read == settings::FileRead::kUnreadable) {
    settings::LogFileDamage(source, "cannot be read", "the defaults used, the file kept as it is");
    TableSettingsSet = DefaultSettingsSet;
    settings::g_tableHeld = true;
  } else {
    settings::g_tableHeld = !settings::SettingsFromBytes(FileBytes(read, bytes), bytes.size(), DefaultSettingsSet,
                                                         DefaultSettingsSet, TableSettingsSet, source);
  }
  settings::g_tableWritePending = false;
  settings::g_heldSynced = false;

  TakeMarkedSlot(TableSettingsSet);
  LiveSettings.scriptCameraAllowed = 0;
  CopySettingsSlots(SessionSettingsSet, 3, 3, &TableSettingsSet);
}

void CopySettingsSlots(SettingsFile& target, int slot, int sourceSlot, const SettingsFile* source) {
  const SettingsFile& from = source ? *source : DefaultSettingsSet;
  if (slot > 2 || sourceSlot > 2) {
    for (int i = 0; i < 3; ++i) target.Slot(i) = from.Slot(i);
    return;
  }
  if (slot < 0 || sourceSlot < 0) return;
  target.Slot(slot) = from.Slot(sourceSlot);
}

SettingsFile& SettingsFile::operator=(const SettingsFile& other) {
  if (this != &other) std::memcpy(storage, other.storage, sizeof storage);
  return *this;
}

void SyncSettings() {
  SettingsFile& set = TableSettingsSet;
  // The slot the live record came from. The live record keeps its own slot
  // index; only when that is unusable does the file's mark decide, slot 0
  // included, so that leaving a slot always saves the record into the slot
  // it came from and never over the slot being entered.
  int a = LiveSettings.slotMarker;
  if (a < 0 || a > 2) {
    a = set.MarkedSlot();
    if (a == 0 && set.Slot(0).slotMarker != kActiveSlotMarker) a = -1;
  }

  LiveSettings.localNrState = LiveSettings.lightSystem == 3 ? 2 : 0;
  const int i = CurrentSettingsSlot();
  LiveSettings.slotMarker = i;
  if (a < 0) a = i;  // nothing to go by: stay

  bool changed = false;
  if (a != i) {
    for (int k = 0; k < 3; ++k) set.Slot(k).slotMarker = k;
    set.Slot(a) = LiveSettings;
    set.Slot(a).slotMarker = a;
    LiveSettings = set.Slot(i);
    LiveSettings.slotMarker = i;
    set.Slot(i).slotMarker = kActiveSlotMarker;
    changed = true;
  }
  // Every frame: the root page follows the basic-menu and Force Arcade Mode
  // settings also when the slot stays (the hot key, the basic menu on).
  if (hooks.updateRootPage) hooks.updateRootPage();

  LiveSettings.activeTrackerId = -1;
  const int wanted = LiveSettings.trackingMode - settings::kBuiltInTrackingModes;
  if (wanted >= 0 && hooks.pluginIds) {
    int32_t ids[256];
    const int n = hooks.pluginIds(ids, 256);
    int position = 0;
    for (int k = 0; k < n && k < 256; ++k) {
      if (ids[k] > 0x3FFF) continue;  // not a tracker
      if (position++ == wanted) {
        LiveSettings.activeTrackerId = ids[k];
        break;
      }
    }
  }

  if (!changed) {
    if (SameIgnoringMarker(LiveSettings, set.Slot(i))) {
      if (settings::g_tableHeld && !settings::g_heldSynced) {
        settings::g_heldSet = set;
        settings::g_heldSynced = true;
      }
      return;
    }
    set.Slot(i) = LiveSettings;
    set.Slot(i).slotMarker = kActiveSlotMarker;
  }
  for (int k = 0; k < 3; ++k) CopySharedBlock(set.Slot(k), LiveSettings);
  if (settings::g_tableHeld) {
    if (!settings::g_heldSynced) {
      settings::g_heldSet = set;
      settings::g_heldSynced = true;
      return;
    }
    if (DerivedOnly(set, settings::g_heldSet)) return;
    settings::g_tableHeld = false;
  }
  WriteLiveSet();
}

void SaveCommonSettings() {
  for (int k = 0; k < 3; ++k) {
    CopySharedBlock(TableSettingsSet.Slot(k), LiveSettings);
    TableSettingsSet.Slot(k).scriptCameraAllowed = LiveSettings.scriptCameraAllowed;
  }
  WriteLiveSet();
}

namespace {
void RestoreFrom(const SettingsFile& source) {
  CopySettingsSlots(TableSettingsSet, 3, 3, &source);
  const int a = TableSettingsSet.MarkedSlot();
  LiveSettings = TableSettingsSet.Slot(a);
  LiveSettings.slotMarker = a;
}
}  // namespace

void RestoreSessionSettings() { RestoreFrom(SessionSettingsSet); }
void RestoreDefaultSettings() { RestoreFrom(DefaultSettingsSet); }

void CopySettingsToOtherMenu() {
  SettingsFile& set = TableSettingsSet;
  int a = set.MarkedSlot();
  if (a == 0 || a == 1) {
    set.Slot(2) = set.Slot(a);
    LiveReality.basicMenu = 1;
    a = 2;
  } else {
    LiveReality.basicMenu = 0;
    const int b = (LiveReality.forceArcadeMode || HostArcadeMode()) ? 0 : 1;
    set.Slot(b) = set.Slot(2);
    a = b;
  }
  if (hooks.resetLightSliders) hooks.resetLightSliders();
  if (LiveSettings.slotMarker == 2) {
    if (hooks.applyLightsReflections) hooks.applyLightsReflections();
    if (hooks.applyDayNightBalance) hooks.applyDayNightBalance();
  }
  for (int k = 0; k < 3; ++k) set.Slot(k).slotMarker = k;
  set.Slot(a).slotMarker = kActiveSlotMarker;
  WriteLiveSet();
  LiveSettings = set.Slot(a);
  LiveSettings.slotMarker = a;
  if (hooks.updateRootPage) hooks.updateRootPage();
}

void ApplySettingsCamera() {
  const Settings& d = DefaultSettingsSet.Slot(CurrentSettingsSlot());
  Settings& s = LiveSettings;
  std::memcpy(s.tableTranslate, d.tableTranslate, sizeof s.tableTranslate);
  std::memcpy(s.tableScale, d.tableScale, sizeof s.tableScale);
  std::memcpy(s.staticCam, d.staticCam, sizeof s.staticCam);
  s.legacyView64 = d.legacyView64;
  s.tableAngle = d.tableAngle;
  s.legacyView72 = d.legacyView72;
  for (int k = 0; k < 3; ++k) s.mainLightPos[k] = d.mainLightPos[k];
  s.lightSize = d.lightSize;
  s.lightDiffuse = d.lightDiffuse;
  s.lightSpecular = d.lightSpecular;
  s.lightSystem = d.lightSystem;
  s.backboxMode = d.backboxMode;
}

void OnResetToDefault() {
  RestoreDefaultSettings();
  if (hooks.resetLightSliders) hooks.resetLightSliders();
}

void OnResetSession() {
  RestoreSessionSettings();
  if (hooks.resetLightSliders) hooks.resetLightSliders();
}

void OnCopySettingsToMenu() { CopySettingsToOtherMenu(); }

void OnSaveAsDefault() {
  CopySettingsSlots(DefaultSettingsSet, 3, 3, &TableSettingsSet);
  const bool ok = DefaultSettingsSet.Save("default");
  if (hooks.showMessage)
    hooks.showMessage(ok ? "#c0f0#default.cfg saved#m0#" : "#cf00#default.cfg save error!#m0#",
                      540.0f, 300.0f, 3.0f, 3000);
}
