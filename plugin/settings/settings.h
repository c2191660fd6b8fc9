// The per-table settings record and its file of three slots.
//
// Slot 2 belongs to the basic menu; the advanced menu keeps slot 0 for
// arcade play and slot 1 for desktop play. The live record is what every
// part of JIX reads and the menus edit; SyncSettings keeps the table's file
// in step with it once a frame.
#pragma once
#include <cstddef>
#include <cstdint>

#include "settings/camera_preset.h"

// Stored raw: fixed-width little-endian fields, the layout of the files the
// 32-bit original wrote (816 bytes; reserved words keep their place).
struct Settings {
  int32_t trackingMode;         // TrackingMode: built-in modes, then one per tracker plug-in
  int32_t reserved4;
  double staticCam[3];          // static camera in table units, host X, Y, Z order
  double mainLightPos[4];       // x, y, z, w (w written by the view code)
  double legacyView64;          // kept and copied
  int32_t legacyView72;         // kept; read by the version-1 upgrade
  int32_t reserved76;
  double viewExtra;             // placed into the view matrix by the view code
  double tableScale[3];
  double tableTranslate[3];
  double tableAngle;            // degrees
  int32_t version;              // kSettingsVersion once upgraded
  int32_t reserved148;
  double lightSize;
  double lightSpecular;
  double lightDiffuse;
  double jitter[3][3];          // per axis X, Z, Y: amplitude, period s, second time s
  int32_t legacy248;
  int32_t reserved252;
  double legacy256;
  int32_t lightSystem;          // 0 first release, 1 new light system, 2 host's own, 3 new renderer
  int32_t activeTrackerId;      // selected tracker plug-in id, -1 for a built-in mode
  int32_t backboxMode;          // 0 from host .. 6 "Backbox 2"
  int32_t reserved276;
  double backboxPlacement[4];   // translate X, Y, scale X, Y (manual mode)
  double ambient;
  double attenuation1[3];       // constant, linear, quadratic
  double attenuation2[3];
  int32_t localNrState;         // 0 disabled, 1 global, 2 enabled
  int32_t lockLightPosition;
  int32_t kickState;            // 0 off, 1 use global, 2 on
  int32_t trailsState;          // 0 off, 1 use global, 2 on
  double colorPipeline[9];      // src gamma, src specular, out diffuse, out specular,
                                // specular colour, brightness, contrast, gamma, saturation
  int32_t slotMarker;           // stored: slot number or kActiveSlotMarker; live: current slot
  int32_t reserved460;
  // Shared block (464..607): the same in all three slots.
  int32_t lockBallBrightness;
  int32_t reserved468;
  double ballBrightness;
  char ballTexture[128];        // ball texture pack name, always zero-terminated
  int32_t scriptCameraAllowed;  // the player's answer to the script's camera request
  int32_t cameraPresetIndex;
  CameraPreset tablePresets[3];
  float ballShadow[4];          // radius soft, radius hard, dark level, fourth value
  int32_t ballShadowInit;
  int32_t ballShadowFlag;
  int32_t frameLimiterMode;     // 0 auto, 1 "144 fps", 2 off
  float ballReflection;
  float ballShininess;
  float ballSpecular;
  int32_t reserved812;
};
static_assert(sizeof(Settings) == 816);
static_assert(offsetof(Settings, staticCam) == 8);
static_assert(offsetof(Settings, mainLightPos) == 32);
static_assert(offsetof(Settings, legacyView72) == 72);
static_assert(offsetof(Settings, viewExtra) == 80);
static_assert(offsetof(Settings, tableScale) == 88);
static_assert(offsetof(Settings, tableTranslate) == 112);
static_assert(offsetof(Settings, tableAngle) == 136);
static_assert(offsetof(Settings, version) == 144);
static_assert(offsetof(Settings, lightSize) == 152);
static_assert(offsetof(Settings, jitter) == 176);
static_assert(offsetof(Settings, legacy248) == 248);
static_assert(offsetof(Settings, legacy256) == 256);
static_assert(offsetof(Settings, lightSystem) == 264);
static_assert(offsetof(Settings, activeTrackerId) == 268);
static_assert(offsetof(Settings, backboxMode) == 272);
static_assert(offsetof(Settings, backboxPlacement) == 280);
static_assert(offsetof(Settings, ambient) == 312);
static_assert(offsetof(Settings, attenuation1) == 320);
static_assert(offsetof(Settings, attenuation2) == 344);
static_assert(offsetof(Settings, localNrState) == 368);
static_assert(offsetof(Settings, lockLightPosition) == 372);
static_assert(offsetof(Settings, kickState) == 376);
static_assert(offsetof(Settings, trailsState) == 380);
static_assert(offsetof(Settings, colorPipeline) == 384);
static_assert(offsetof(Settings, slotMarker) == 456);
static_assert(offsetof(Settings, lockBallBrightness) == 464);
static_assert(offsetof(Settings, ballBrightness) == 472);
static_assert(offsetof(Settings, ballTexture) == 480);
static_assert(offsetof(Settings, scriptCameraAllowed) == 608);
static_assert(offsetof(Settings, cameraPresetIndex) == 612);
static_assert(offsetof(Settings, tablePresets) == 616);
static_assert(offsetof(Settings, ballShadow) == 772);
static_assert(offsetof(Settings, ballShadowInit) == 788);
static_assert(offsetof(Settings, ballShadowFlag) == 792);
static_assert(offsetof(Settings, frameLimiterMode) == 796);
static_assert(offsetof(Settings, ballReflection) == 800);
static_assert(offsetof(Settings, ballShininess) == 804);
static_assert(offsetof(Settings, ballSpecular) == 808);

constexpr int32_t kSettingsVersion = 25;
// A file of a later version is kept as it is; a larger number is damage.
constexpr int32_t kMaxSettingsVersion = 255;
constexpr int32_t kActiveSlotMarker = 0xFFFF;
constexpr std::size_t kSettingsSlotSize = 1024;
constexpr std::size_t kSettingsSlotCount = 3;
constexpr std::size_t kSettingsFileSize = kSettingsSlotSize * kSettingsSlotCount;  // 3,072
constexpr std::size_t kSharedBlockBegin = 464;
constexpr std::size_t kSharedBlockEnd = 608;
// (double)0.753f: the value the original stores.
constexpr double kDefaultBallBrightness = static_cast<double>(0.753f);

// Three slots of 1,024 bytes; the record fills the first 816 bytes of each,
// the remaining 208 are kept as read.
struct SettingsFile {
  SettingsFile();  // kick and trails "use global", ball brightness, preset A, slot 0 marked
  // Copies are of the 3,072 bytes; each set keeps pointers to its own slots.
  SettingsFile(const SettingsFile& other) : SettingsFile() { *this = other; }
  SettingsFile& operator=(const SettingsFile& other);

  Settings& Slot(int i) { return *slot[i]; }
  const Settings& Slot(int i) const { return *slot[i]; }
  // Brings each slot to kSettingsVersion, slot 0 first.
  void Upgrade();
  // Writes <name>.cfg beside the library, or without a name the table's file
  // (cfg\<table>.cfg, else <table>.cfg). Sets every version to
  // kSettingsVersion first. True only when the whole file was written.
  bool Save(const char* name = nullptr);
  // The index of the slot marked active: 2, else 1, else 0.
  int MarkedSlot() const;

  alignas(8) unsigned char storage[kSettingsFileSize];
  Settings* slot[3];
};
static_assert(sizeof(Settings) <= kSettingsSlotSize);

// The live record and the three sets: the current table's, the image of
// default.cfg, and the table's as it was when loaded.
extern Settings LiveSettings;
extern SettingsFile TableSettingsSet;
extern SettingsFile DefaultSettingsSet;
extern SettingsFile SessionSettingsSet;

// Set by every successful settings write; menu edits clear it so that pending
// calibration and cabinet changes are written again.
extern bool settingsWritten;

// The record's defaults when no default.cfg exists (staticCam from the host's
// registry, version 0: the upgrade fills the rest).
Settings BuiltInDefaultSettings();
// The record JIX starts with at library load.
Settings LoadTimeSettings();

// The slot the current way of playing uses: 2 with the basic menu, else 0 in
// arcade mode (host's or forced), else 1.
int CurrentSettingsSlot();

// cfg\<table>.cfg beside the library (a static buffer, valid until the next call).
const char* GetTableConfigPath();
void LoadSettings();
void SyncSettings();
void SaveCommonSettings();
// Copies slot `sourceSlot` of `source` (null: the default set) into slot
// `slot` of `target`; an index above 2 copies all three slots.
void CopySettingsSlots(SettingsFile& target, int slot, int sourceSlot, const SettingsFile* source);
void RestoreSessionSettings();
void RestoreDefaultSettings();
void CopySettingsToOtherMenu();
void ApplySettingsCamera();

// Menu actions of the configuration pages.
void OnResetSession();
void OnResetToDefault();
void OnSaveAsDefault();
void OnCopySettingsToMenu();

// Values the frame hub reads, bound to the live records.
inline int32_t& SettingsFrameLimiter = LiveSettings.frameLimiterMode;

namespace settings {
// What the settings code asks of other parts of JIX; each may be left null.
struct Hooks {
  // The menu's root page follows the slot.
  void (*updateRootPage)() = nullptr;
  // Load-order ids of the loaded plug-ins (count returned, at most `max`).
  int (*pluginIds)(int32_t* ids, int max) = nullptr;
  // Light sliders back to their unset markers (the basic menu's).
  void (*resetLightSliders)() = nullptr;
  void (*applyLightsReflections)() = nullptr;
  void (*applyDayNightBalance)() = nullptr;
  // The version-3 upgrade: fit scale over fit scale without offset.
  double (*fitScaleRatio)() = nullptr;
  // The four current ball-shadow values.
  void (*ballShadowValues)(float out[4]) = nullptr;
  // An on-screen message.
  void (*showMessage)(const char* text, float x, float y, float scale, int ms) = nullptr;
};
extern Hooks hooks;

// The number of built-in tracking modes (the plug-in pages follow).
constexpr int kBuiltInTrackingModes = 5;

// The open table's name as it goes into file names (separators, ".." and
// control characters made harmless). Empty before a table is known.
const char* TableName();
// Makes a table name safe to use as one file name.
void SanitizeTableName(const char* in, char* out, std::size_t size);

// A settings file's bytes over `set`: the first `size` bytes of the set are
// replaced, the rest keeps the values that stand for what the file lacks.
void OverlaySettingsBytes(SettingsFile& set, const unsigned char* bytes, std::size_t size);
// A settings file's bytes as a set: `size` bytes over `base` (which stands
// for what a short file lacks), upgraded; a file of at most one record fills
// all three slots; fields that are not numbers, or outside their range, take
// `fallback`'s, one log line each naming `source`. Null `bytes`: no file
// (`base` upgraded). Bytes that are no settings file JIX wrote (longer than
// one, cut before a version, a version beyond kMaxSettingsVersion, a slot
// mostly out of range) are refused whole: `out` is `fallback`, with one log
// line, and the result false.
bool SettingsFromBytes(const unsigned char* bytes, std::size_t size, const SettingsFile& base,
                       const SettingsFile& fallback, SettingsFile& out, const char* source = "settings file");
// The outcome of a save of `file` (its name beside the library): a failure
// is logged and told on the HUD once, until a save of it succeeds again.
void ReportSave(const char* file, bool ok);
// Forgets the failures told (a fresh library load).
void ForgetSaveReports();

// Forgets the table loaded last and the read-from-file flag (a fresh library load).
void ResetLoadState();
// Whether a settings file has been read since the library was loaded.
bool SettingsFileRead();
// A write of the table's file failed: the file lacks changes the set holds.
// The player is told once; the next change writes the whole set again.
bool TableWritePending();
}  // namespace settings
