// The settings record and its file: old records of every version, built byte
// by byte from the file layout, upgraded and written back; slot choice; the
// per-frame sync; copies between the menus; failed writes.
#include <cmath>
#include <functional>
#include <limits>

#include "settings_fixture.h"

namespace {

// Offsets of the file layout (one slot; slot k starts at k * 1024).
enum : std::size_t {
  // Offsets are plain numbers, not taken from the Settings type, so a member that moves there
  // fails these tests instead of shifting the expectations with it. Array elements are reached by
  // adding 8 per double or 4 per float: kTableScale + 16 is byte 104, the third scale.
  kTrackingMode = 0,
  kStaticCam = 8,
  kLegacyView72 = 72,
  kTableScale = 88,
  kTableTranslate = 112,
  kTableAngle = 136,
  kVersion = 144,
  kLightSize = 152,
  kLightSpecular = 160,
  kLightDiffuse = 168,
  kJitter = 176,
  kLegacy248 = 248,
  kLightSystem = 264,
  kActiveTracker = 268,
  kBackboxMode = 272,
  kAmbient = 312,
  kAttenuation1 = 320,
  kAttenuation2 = 344,
  kLocalNr = 368,
  kLockLight = 372,
  kKick = 376,
  kColorPipeline = 384,
  kSlotMarker = 456,
  kLockBall = 464,
  kBallBrightness = 472,
  kBallTexture = 480,
  kScriptCamera = 608,
  kBallShadow = 772,
  kBallShadowFlag = 792,
  kFrameLimiter = 796,
  kBallReflection = 800,
  kBallShininess = 804,
  kBallSpecular = 808,
  kSlot = 1024,
};

// The float 0.753f widened to double is not the same number as the double 0.753, and some tests
// compare with exact equality, so the constant has to go through float first.
const double kBrightness = static_cast<double>(0.753f);

enum class T { I32, F64, F32 };
// One field of a slot. The offset counts from the slot's start, and a double can hold any int32 or
// float without loss, so one value member serves all three types.
struct Field {
  std::size_t off;
  T type;
  double value;
};

// Stores the value in the width the layout has at that offset; base is the slot's start, such as 2
// * kSlot.
void Put(Bytes& b, std::size_t base, const Field& f) {
  switch (f.type) {
    case T::I32: b.I32(base + f.off, static_cast<int32_t>(f.value)); break;
    case T::F64: b.F64(base + f.off, f.value); break;
    case T::F32: b.F32(base + f.off, static_cast<float>(f.value)); break;
  }
}
// The counterpart of Put. Everything is widened to double, so a table of mixed field types can be
// checked with one comparison.
double Get(const Bytes& b, std::size_t base, const Field& f) {
  switch (f.type) {
    case T::I32: return b.I32(base + f.off);
    case T::F64: return b.F64(base + f.off);
    case T::F32: return b.F32(base + f.off);
  }
  // Reached only by a value outside the enumerators; it gives every path a return value.
  return 0;
}

// Copies the loaded set's raw storage, so the record in memory is checked with the same byte
// offsets as the file on disk.
Bytes SetImage(const SettingsFile& set) {
  Bytes b(kSettingsFileSize);
  std::memcpy(b.b.data(), set.storage, kSettingsFileSize);
  return b;
}

class SettingsFileTest : public LibraryFolderTest {
 protected:
  // The cfg folder exists from the start, so the table's file is expected inside it. The test of
  // the older place removes the folder again.
  void SetUp() override {
    LibraryFolderTest::SetUp();
    fs::create_directories(dir_ / "cfg");
  }
  fs::path TableFile() const { return dir_ / "cfg" / "MyTable.cfg"; }
  void WriteTable(const Bytes& b) {
    fs::create_directories(dir_ / "cfg");
    WriteAll(TableFile(), b.b);
  }
  // A record of `version` with the fields every older version had.
  static void OldRecord(Bytes& b, std::size_t base, int version) {
    // Writes just these fields and leaves the rest of the record alone, so a test can put its own
    // fields on top, but must do so after this call.
    b.I32(base + kTrackingMode, 2);
    b.F64(base + kStaticCam, 11);
    // Scales of 1 are neutral for the upgrades that multiply or divide by them. In the v6 case the
    // third scale stays 1, which is why the third translation is still 30 afterwards.
    b.F64(base + kTableScale, 1);
    b.F64(base + kTableScale + 8, 1);
    b.F64(base + kTableScale + 16, 1);
    b.I32(base + kLegacyView72, 1);
    b.I32(base + kVersion, version);
  }
};

// One upgrade and its surroundings. The three trailing numbers of a case are arcadeMode,
// rendererState and rendererStateAfter; cases that leave them out run in desktop mode with a
// renderer state that is 1 before and after.
struct UpgradeCase {
  const char* name;
  int version;
  std::vector<Field> stored;    // written into slot 0 over OldRecord
  std::vector<Field> expected;  // in slot 0 after loading
  int arcadeMode = 0;
  int rendererState = 1;
  int rendererStateAfter = 1;
};

TEST_F(SettingsFileTest, EveryOlderVersionUpgradesFieldByField) {
  // The expected angle is divided by pi in float precision: 90 / piF is about 28.648. Dividing by
  // the double pi would differ from about the eighth digit, more than EXPECT_DOUBLE_EQ lets
  // through.
  const double piF = static_cast<double>(3.1415927410125732f);
  const std::vector<UpgradeCase> cases = {
      {"v0 lights, jitter and legacy", 0, {{kLegacyView72, T::I32, 1}},
       {{kLightSize, T::F64, 1.0}, {kLightSpecular, T::F64, 0.75}, {kLightDiffuse, T::F64, 1.0},
        {kJitter, T::F64, 0}, {kJitter + 8, T::F64, 2}, {kJitter + 24 + 8, T::F64, 2},
        {kJitter + 48 + 8, T::F64, 2}, {kJitter + 64, T::F64, 0}, {kLegacy248, T::I32, 1},
        {kLightSystem, T::I32, 2}}},
      {"v0 specular off without the legacy view", 0, {{kLegacyView72, T::I32, 0}},
       {{kLightSpecular, T::F64, 0.0}}},
      {"v1 angle over pi", 1, {{kTableAngle, T::F64, 90}}, {{kTableAngle, T::F64, 90 / piF}}},
      {"v2 scale by the fit ratio", 2, {{kTableScale, T::F64, 1.5}, {kTableScale + 16, T::F64, 3}},
       {{kTableScale, T::F64, 3.0}, {kTableScale + 8, T::F64, 2.0}, {kTableScale + 16, T::F64, 6.0}}},
      {"v3 light system", 3, {{kLightSystem, T::I32, 1}}, {{kLightSystem, T::I32, 2}}},
      {"v4 tracker id", 4, {{kActiveTracker, T::I32, 7}}, {{kActiveTracker, T::I32, -1}}},
      {"v5 backbox mode", 5, {{kBackboxMode, T::I32, 4}}, {{kBackboxMode, T::I32, 0}}},
      {"v6 translation over scale", 6,
       {{kTableScale, T::F64, 2}, {kTableScale + 8, T::F64, 4}, {kTableTranslate, T::F64, 10},
        {kTableTranslate + 8, T::F64, 20}, {kTableTranslate + 16, T::F64, 30}},
       {{kTableTranslate, T::F64, 5}, {kTableTranslate + 8, T::F64, 5},
        {kTableTranslate + 16, T::F64, 30}}},
      {"v7 ambient and attenuation", 7, {{kAmbient, T::F64, 9}, {kAttenuation2 + 8, T::F64, 9}},
       {{kAmbient, T::F64, 0.125}, {kAttenuation1, T::F64, 1}, {kAttenuation1 + 8, T::F64, 0},
        {kAttenuation2, T::F64, 1}, {kAttenuation2 + 8, T::F64, 0}, {kLocalNr, T::I32, 1}}},
      {"v8 light lock in desktop mode", 8, {}, {{kLockLight, T::I32, 1}}},
      {"v8 light lock in arcade mode", 8, {{kLockLight, T::I32, 1}}, {{kLockLight, T::I32, 0}}, 1},
      {"v19 new renderer taken from the global state", 19,
       {{kLocalNr, T::I32, 1}, {kLightSystem, T::I32, 2}}, {{kLightSystem, T::I32, 3}}, 0, 2, 1},
      {"v19 table forces it on", 19, {{kLocalNr, T::I32, 2}, {kLightSystem, T::I32, 2}},
       {{kLightSystem, T::I32, 3}}, 0, 1, 1},
      {"v19 renderer disabled stays", 19, {{kLocalNr, T::I32, 1}, {kLightSystem, T::I32, 2}},
       {{kLightSystem, T::I32, 2}}, 0, 1, 1},
      {"v20 ball brightness and texture", 20,
       {{kLockBall, T::I32, 1}, {kBallBrightness, T::F64, 0.2}, {kBallTexture, T::I32, 0x41414141}},
       {{kLockBall, T::I32, 0}, {kBallBrightness, T::F64, kBrightness}, {kBallTexture, T::I32, 0x41414100}}},
      {"v21 ball shadow values", 21, {}, 
       {{kBallShadow, T::F32, 0.25f}, {kBallShadow + 4, T::F32, 0.5f}, {kBallShadow + 8, T::F32, 0.75f},
        {kBallShadow + 12, T::F32, 2.0f}}},
      {"v22 ball shadow flag", 22, {}, {{kBallShadowFlag, T::I32, 1}}},
      {"v23 frame limiter", 23, {{kFrameLimiter, T::I32, 2}}, {{kFrameLimiter, T::I32, 0}}},
      {"v24 ball material", 24, {},
       {{kBallReflection, T::F32, 1.0}, {kBallShininess, T::F32, 80.0}, {kBallSpecular, T::F32, 1.0}}},
      {"v25 all-zero colour pipeline repaired", 25, {},
       {{kColorPipeline, T::F64, 2.2}, {kColorPipeline + 32, T::F64, 0.2},
        {kColorPipeline + 40, T::F64, 0}, {kColorPipeline + 64, T::F64, 1}}},
      {"v25 colour pipeline kept", 25, {{kColorPipeline, T::F64, 1.8}}, {{kColorPipeline, T::F64, 1.8},
        {kColorPipeline + 8, T::F64, 0}}},
  };
  for (const UpgradeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading the same table twice reads nothing the second time, so without this reset every case
    // after the first would be checked against the first case's record.
    settings::ResetLoadState();
    HostPlayerSettings.ArcadeMode = c.arcadeMode;
    // A fresh value keeps the renderer state changed by one case, such as the v19 case that goes
    // from 2 to 1, out of the next.
    LiveReality = RealitySettings();
    LiveReality.rendererState = c.rendererState;
    settings::hooks = settings::Hooks();
    // A fixed ratio makes the v2 result predictable: scales of 1.5, 1 and 3 become 3, 2 and 6.
    settings::hooks.fitScaleRatio = [] { return 2.0; };
    // These four numbers are what the v21 case expects to find as floats from kBallShadow on.
    settings::hooks.ballShadowValues = [](float v[4]) {
      v[0] = 0.25f, v[1] = 0.5f, v[2] = 0.75f, v[3] = 2.0f;
    };
    Bytes file(kSettingsFileSize);
    for (int k = 0; k < 3; ++k) OldRecord(file, k * kSlot, c.version);
    // Slot 0 is marked active and the other two carry their own numbers, the normal state of a
    // file with three records.
    file.I32(kSlotMarker, kActiveSlotMarker);
    file.I32(kSlot + kSlotMarker, 1);
    file.I32(2 * kSlot + kSlotMarker, 2);
    // The case's fields go into slot 0 alone, after OldRecord, so they can replace its values, as
    // the v0 case does with kLegacyView72.
    for (const Field& f : c.stored) Put(file, 0, f);
    WriteTable(file);

    LoadSettings();
    const Bytes set = SetImage(TableSettingsSet);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(set.I32(k * kSlot + kVersion), 25) << "slot " << k;
    for (const Field& f : c.expected) EXPECT_DOUBLE_EQ(Get(set, 0, f), f.value) << "offset " << f.off;
    // Loading may also change global state: the v19 case with renderer state 2 moves that setting
    // into the table's light system and leaves 1 behind.
    EXPECT_EQ(LiveReality.rendererState, c.rendererStateAfter);
    // An old file's first record becomes all three slots.
    if (c.version < 20) {
      // The stored fields were put into slot 0 only, so finding the upgraded results in slots 1
      // and 2 shows that they were copied from the first record.
      for (const Field& f : c.expected) {
        EXPECT_DOUBLE_EQ(Get(set, kSlot, f), f.value) << "slot 1 offset " << f.off;
        EXPECT_DOUBLE_EQ(Get(set, 2 * kSlot, f), f.value) << "slot 2 offset " << f.off;
      }
      EXPECT_EQ(set.I32(kSlotMarker), kActiveSlotMarker);
      // The file had 1 and 2 in these markers. Zero shows that they were replaced along with the
      // records.
      EXPECT_EQ(set.I32(kSlot + kSlotMarker), 0);
      EXPECT_EQ(set.I32(2 * kSlot + kSlotMarker), 0);
    }
  }
}

// Goes through a full load, change and save for each version from 0 to 25, where the test above
// looks at the set in memory.
TEST_F(SettingsFileTest, EveryVersionIsWrittenBackAsTheCurrentOne) {
  for (int version = 0; version <= 25; ++version) {
    SCOPED_TRACE(version);
    settings::ResetLoadState();
    Bytes file(kSettingsFileSize);
    OldRecord(file, 0, version);
    OldRecord(file, kSlot, version);
    OldRecord(file, 2 * kSlot, version);
    file.I32(kSlotMarker, kActiveSlotMarker);
    // For versions below 20 the first record replaces the other two, and this last byte must
    // outlive that too, so the copy may not cover the whole 1024 bytes of a slot.
    file.b[kSettingsFileSize - 1] = 0x5A;  // spare bytes of slot 2 are kept
    WriteTable(file);
    // With the basic menu off and no arcade mode, slot 1 is the current one, while the file marks
    // slot 0. The load and the sync therefore also go through a change of slot.
    LiveReality.basicMenu = 0;
    LoadSettings();
    EXPECT_EQ(LiveSettings.trackingMode, 2);
    // Gives the sync a difference to write, and a value that can be followed to the slot it ends
    // up in.
    LiveSettings.trackingMode = 3;
    SyncSettings();
    ASSERT_TRUE(settingsWritten);
    Bytes written(0);
    written.b = ReadAll(TableFile());
    // This has to be an ASSERT: the reads below index up to the last byte and would run past the
    // end of a shorter file.
    ASSERT_EQ(written.b.size(), kSettingsFileSize);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(written.I32(k * kSlot + kVersion), 25);
    // The record came from the marked arcade slot and goes back there as
    // the desktop slot becomes live.
    EXPECT_EQ(written.I32(kTrackingMode), 3);
    // A slot that stops being active gets its own number back as marker, here 0, and the active
    // marker moves to slot 1.
    EXPECT_EQ(written.I32(kSlotMarker), 0);
    EXPECT_EQ(written.I32(kSlot + kSlotMarker), kActiveSlotMarker);
    EXPECT_EQ(written.F64(kSlot + kStaticCam), 11.0);
    EXPECT_EQ(written.b[kSettingsFileSize - 1], 0x5A);
    // Cleared for the next round; otherwise the ASSERT_TRUE above would pass on the flag left by
    // this one.
    settingsWritten = false;
  }
}

TEST_F(SettingsFileTest, WithoutAnyFileTheBuiltInDefaultIsUsedAndSaved) {
  HostPlayerSettings.ArcadeCameraX = 7;
  HostPlayerSettings.ArcadeCameraY = -1;  // read as an unsigned value
  HostPlayerSettings.ArcadeCameraZ = 640;
  LoadSettings();
  Bytes def(0);
  def.b = ReadAll(dir_ / "default.cfg");
  // Loading alone has written default.cfg; no sync or save was called.
  ASSERT_EQ(def.b.size(), kSettingsFileSize);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(def.I32(k * kSlot + kVersion), 25);
    EXPECT_EQ(def.I32(k * kSlot + kTrackingMode), 1);
    EXPECT_EQ(def.I32(k * kSlot + kLightSystem), 2);
    EXPECT_EQ(def.F64(k * kSlot + kStaticCam), 7.0);
    // The -1 set above, read as a 32-bit unsigned number and then widened: 2^32 - 1.
    EXPECT_EQ(def.F64(k * kSlot + kStaticCam + 8), 4294967295.0);
    EXPECT_EQ(def.F64(k * kSlot + kBallBrightness), kBrightness);
    EXPECT_EQ(TableSettingsSet.Slot(k).trackingMode, 1);
    EXPECT_EQ(TableSettingsSet.Slot(k).version, 25);
  }
  EXPECT_EQ(def.I32(kSlotMarker), kActiveSlotMarker);
  // Basic menu by default: the live record is slot 2.
  EXPECT_EQ(LiveSettings.slotMarker, 2);
  EXPECT_EQ(LiveSettings.trackingMode, 1);
  // Falling back to the default does not create a file for the table.
  EXPECT_FALSE(fs::exists(TableFile()));
}

TEST_F(SettingsFileTest, OlderPlaceShortFilesAndRepeatedLoads) {
  // Only <table>.cfg beside the library, and only one slot long.
  Bytes file(816);
  // The 816 bytes reach past the last field of the layout, the float at 808, but end before slot 1
  // would start at 1024.
  OldRecord(file, 0, 25);
  file.I32(kTrackingMode, 4);
  file.I32(kSlotMarker, kActiveSlotMarker);
  // Without the cfg folder the file beside the library is the one found, and the one written
  // later.
  fs::remove_all(dir_ / "cfg");
  WriteAll(dir_ / "MyTable.cfg", file.b);
  LiveReality.basicMenu = 0;
  HostPlayerSettings.ArcadeMode = 1;
  LoadSettings();
  EXPECT_EQ(LiveSettings.trackingMode, 4);
  EXPECT_EQ(LiveSettings.slotMarker, 0);
  // The one record read becomes all three slots, as an old file's does.
  EXPECT_EQ(TableSettingsSet.Slot(1).version, 25);
  EXPECT_EQ(TableSettingsSet.Slot(1).trackingMode, 4);
  EXPECT_EQ(TableSettingsSet.Slot(2).trackingMode, 4);
  // Written back to the older place while no cfg folder exists, without
  // trying (and failing, with an error) the cfg folder first.
  LiveSettings.tableAngle = 1;
  // Any text on the error stream during the sync would mean that a write was tried and failed
  // before the one that worked.
  testing::internal::CaptureStderr();
  SyncSettings();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ReadAll(dir_ / "MyTable.cfg").size(), kSettingsFileSize);
  EXPECT_FALSE(fs::exists(dir_ / "cfg"));

  // The same table again: nothing is read.
  file.I32(kTrackingMode, 3);
  WriteAll(dir_ / "MyTable.cfg", file.b);
  // The file now says 3 and memory says 9, so the value after the load tells whether the file was
  // read.
  LiveSettings.trackingMode = 9;
  LoadSettings();
  EXPECT_EQ(LiveSettings.trackingMode, 9);
  // Another table is.
  SetTable("Other");
  LoadSettings();
  // "Other" has no file, so the built-in tracking mode 1 replaces the 9 left by the first table.
  EXPECT_EQ(LiveSettings.trackingMode, 1);
  EXPECT_EQ(LiveSettings.scriptCameraAllowed, 0);
}

// A table file read short takes the defaults for what it lacks (one cut
// before its version is not used at all), and nothing that is not a number
// (nor a zero table scale) reaches the live record.
TEST_F(SettingsFileTest, ShortOrDamagedTableFilesNeverGiveZeroScaleOrNaN) {
  Bytes defaults(kSettingsFileSize);
  for (std::size_t slot = 0; slot < 3; ++slot) {
    OldRecord(defaults, slot * kSlot, 25);
    // 1.5 and 640 differ from zero and from the scale of 1 in OldRecord, so a field filled from
    // default.cfg can be told from one that came from elsewhere.
    defaults.F64(slot * kSlot + kTableScale, 1.5);
    defaults.F64(slot * kSlot + kStaticCam + 8, 640);
  }
  defaults.I32(kSlotMarker, kActiveSlotMarker);
  WriteAll(dir_ / "default.cfg", defaults.b);

  const double nan = std::nan("");
  struct Case {
    const char* what;
    // Each image is built when its case runs. Some of the lambdas refer to defaults and nan by
    // reference, so both must outlive the loop.
    std::function<Bytes()> file;
    int trackingMode;     // expected in the live record
    double tableScale0;
    double staticCamY;
  } cases[] = {
      {"empty file", [] { return Bytes(0); }, 2, 1.5, 640},
      {"cut before its version: not used", [] {
         // Sixteen bytes hold the tracking mode and the camera's X, while the version sits at 144.
         // The 3 stored here must not show up: the case expects 2 from the defaults.
         Bytes b(16);  // up to the static camera's X
         b.I32(kTrackingMode, 3);
         b.F64(kStaticCam, 7);
         return b;
       }, 2, 1.5, 640},
      {"version 6 with a zero scale", [&] {
         Bytes b(kSettingsFileSize);
         OldRecord(b, 0, 6);
         // The version 6 upgrade divides translation by scale, so 10 / 0 would give infinity. The
         // scale has to be replaced by the default 1.5, while the sound camera value of 650 is
         // kept.
         b.F64(kTableScale, 0);
         b.F64(kTableTranslate, 10);
         b.F64(kStaticCam + 8, 650);
         return b;
       }, 2, 1.5, 650},
      {"not-a-number fields", [&] {
         // Damages single fields of an otherwise complete file in all three slots, so no slot can
         // supply a good value to another.
         Bytes b = defaults;
         for (std::size_t slot = 0; slot < 3; ++slot) {
           b.F64(slot * kSlot + kStaticCam + 8, nan);
           b.F64(slot * kSlot + kTableScale, std::numeric_limits<double>::infinity());
           b.F64(slot * kSlot + kColorPipeline, nan);
           b.F32(slot * kSlot + kBallShadow, std::nanf(""));
         }
         return b;
       }, 2, 1.5, 640},
  };
  for (const auto& c : cases) {
    settings::ResetLoadState();
    WriteTable(c.file());
    LoadSettings();
    const Settings& s = LiveSettings;
    EXPECT_EQ(s.trackingMode, c.trackingMode) << c.what;
    EXPECT_EQ(s.version, kSettingsVersion) << c.what;
    EXPECT_EQ(s.tableScale[0], c.tableScale0) << c.what;
    EXPECT_EQ(s.staticCam[1], c.staticCamY) << c.what;
    for (double v : s.tableScale) EXPECT_TRUE(std::isfinite(v) && v != 0) << c.what;
    for (double v : s.tableTranslate) EXPECT_TRUE(std::isfinite(v)) << c.what;
    for (double v : s.staticCam) EXPECT_TRUE(std::isfinite(v)) << c.what;
    for (double v : s.colorPipeline) EXPECT_TRUE(std::isfinite(v)) << c.what;
    for (float v : s.ballShadow) EXPECT_TRUE(std::isfinite(v)) << c.what;
    // The live record is a copy of one slot. The other two are checked as well, because they
    // become live on a later change of slot.
    for (int slot = 0; slot < 3; ++slot)
      for (double v : TableSettingsSet.Slot(slot).tableTranslate) EXPECT_TRUE(std::isfinite(v)) << c.what << slot;
  }
}

// The basic menu decides first and gives slot 2 whatever the arcade flags say. Without it, either
// arcade flag gives slot 0, and neither gives slot 1.
TEST_F(SettingsFileTest, SlotFollowsMenuAndWayOfPlaying) {
  struct Case {
    int basicMenu, forceArcade, hostArcade, slot;
  } cases[] = {{1, 0, 0, 2}, {1, 1, 1, 2}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}};
  for (const Case& c : cases) {
    LiveReality.basicMenu = c.basicMenu;
    LiveReality.forceArcadeMode = c.forceArcade;
    HostPlayerSettings.ArcadeMode = c.hostArcade;
    EXPECT_EQ(CurrentSettingsSlot(), c.slot) << c.basicMenu << c.forceArcade << c.hostArcade;
  }
}

TEST_F(SettingsFileTest, SyncWritesOnlyWhenTheLiveRecordChanged) {
  LoadSettings();
  SyncSettings();  // the first frame may store the forced renderer state
  // With the file gone, its return is the proof of a write. Removing a file that does not exist is
  // no error, so it does not matter whether the first sync wrote one.
  fs::remove(TableFile());
  settingsWritten = false;
  SyncSettings();
  EXPECT_FALSE(fs::exists(TableFile()));
  EXPECT_FALSE(settingsWritten);

  LiveSettings.tableAngle = 12.5;
  SyncSettings();
  ASSERT_TRUE(fs::exists(TableFile()));
  EXPECT_TRUE(settingsWritten);
  Bytes written(0);
  written.b = ReadAll(TableFile());
  // The basic menu is on by default, so the change lands in slot 2.
  EXPECT_EQ(written.F64(2 * kSlot + kTableAngle), 12.5);
  fs::remove(TableFile());
  // The sync before this one must have remembered what it wrote; otherwise the same difference
  // would be written again each frame.
  SyncSettings();
  EXPECT_FALSE(fs::exists(TableFile()));
}

TEST_F(SettingsFileTest, SyncForcesLocalRendererStateFromTheLightSystem) {
  LoadSettings();
  LiveSettings.lightSystem = 3;
  SyncSettings();
  EXPECT_EQ(LiveSettings.localNrState, 2);
  LiveSettings.lightSystem = 1;
  // Sets a value that the light system does not allow, to show that the sync overrides what is in
  // the live record: 3 gives 2, and 1 gives 0.
  LiveSettings.localNrState = 1;
  SyncSettings();
  EXPECT_EQ(LiveSettings.localNrState, 0);
}

TEST_F(SettingsFileTest, SwitchingWayOfPlayingKeepsEachSlotsRecord) {
  // Arcade slot 0 active, desktop slot 1 with its own values.
  Bytes file(kSettingsFileSize);
  for (int k = 0; k < 3; ++k) {
    OldRecord(file, k * kSlot, 25);
    file.I32(k * kSlot + kSlotMarker, k);
    // Modes 10, 11 and 12 label the records, so each later check shows which slot a record came
    // from.
    file.I32(k * kSlot + kTrackingMode, 10 + k);
  }
  // Must come after the loop, which has just put 0 into this marker.
  file.I32(kSlotMarker, kActiveSlotMarker);
  WriteTable(file);
  LiveReality.basicMenu = 0;
  HostPlayerSettings.ArcadeMode = 1;
  LoadSettings();
  ASSERT_EQ(LiveSettings.trackingMode, 10);
  // Exists in the live record only. The switch below has to store it in slot 0 before slot 1 is
  // loaded over it.
  LiveSettings.tableAngle = 33;  // an arcade change not yet synced

  int rootUpdates = 0;
  // The lambda captures nothing and reaches the local counter through this static pointer, which
  // is set anew each time the test runs.
  static int* counter;
  counter = &rootUpdates;
  settings::hooks.updateRootPage = [] { ++*counter; };
  HostPlayerSettings.ArcadeMode = 0;  // to desktop
  SyncSettings();
  EXPECT_EQ(rootUpdates, 1);
  EXPECT_EQ(LiveSettings.trackingMode, 11);
  EXPECT_EQ(LiveSettings.slotMarker, 1);
  // Slot 1's own angle; the 33 of the arcade record must not travel along.
  EXPECT_EQ(LiveSettings.tableAngle, 0);
  Bytes written(0);
  written.b = ReadAll(TableFile());
  EXPECT_EQ(written.I32(kTrackingMode), 10);
  EXPECT_EQ(written.F64(kTableAngle), 33);  // the arcade record went into its own slot
  EXPECT_EQ(written.I32(kSlotMarker), 0);
  EXPECT_EQ(written.I32(kSlot + kTrackingMode), 11);  // desktop slot untouched
  EXPECT_EQ(written.I32(kSlot + kSlotMarker), kActiveSlotMarker);
  EXPECT_EQ(written.I32(2 * kSlot + kSlotMarker), 2);

  // Changed in the same frame as the switch back, so it too must reach its own slot before the
  // live record is replaced.
  LiveSettings.trackingMode = 21;
  HostPlayerSettings.ArcadeMode = 1;  // and back
  SyncSettings();
  EXPECT_EQ(LiveSettings.trackingMode, 10);
  EXPECT_EQ(LiveSettings.tableAngle, 33);
  written.b = ReadAll(TableFile());
  EXPECT_EQ(written.I32(kSlot + kTrackingMode), 21);
  EXPECT_EQ(written.I32(kSlotMarker), kActiveSlotMarker);
  // A frame that stays in its slot still lets the menu re-choose its root
  // (Force Arcade Mode turned by its hot key with the basic menu on).
  const int before = rootUpdates;
  SyncSettings();
  EXPECT_EQ(rootUpdates, before + 1);
}

// Modes from 5 on pick a tracker by position, counted over tracker ids alone. Mode 5 gives 17
// although 0x4000 is listed first, mode 6 gives 23, and mode 7 finds no third tracker and gives
// -1.
TEST_F(SettingsFileTest, ActiveTrackerFollowsTrackingModeOverTrackerIdsOnly) {
  LoadSettings();
  settings::hooks.pluginIds = [](int32_t* ids, int max) {
    const int32_t loaded[] = {0x4000, 17, 0x5001, 23};
    int n = 0;
    for (int32_t id : loaded)
      if (n < max) ids[n++] = id;
    // Returns how many ids were written, which is never more than max.
    return n;
  };
  const struct {
    int mode, id;
  } cases[] = {{0, -1}, {4, -1}, {5, 17}, {6, 23}, {7, -1}};
  for (const auto& c : cases) {
    LiveSettings.trackingMode = c.mode;
    SyncSettings();
    EXPECT_EQ(LiveSettings.activeTrackerId, c.id) << c.mode;
  }
}

TEST_F(SettingsFileTest, SharedBlockAndScriptAnswerReachEverySlot) {
  LoadSettings();
  // Both values are changed in the live record alone; the checks below expect them in all three
  // slots of the file.
  std::snprintf(LiveSettings.ballTexture, sizeof LiveSettings.ballTexture, "chrome");
  LiveSettings.scriptCameraAllowed = 1;
  SaveCommonSettings();
  Bytes written(0);
  written.b = ReadAll(TableFile());
  ASSERT_EQ(written.b.size(), kSettingsFileSize);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&written.b[k * kSlot + kBallTexture])), "chrome");
    EXPECT_EQ(written.I32(k * kSlot + kScriptCamera), 1);
  }
}

TEST_F(SettingsFileTest, CopyBetweenBasicAndAdvancedMenus) {
  Bytes file(kSettingsFileSize);
  for (int k = 0; k < 3; ++k) {
    OldRecord(file, k * kSlot, 25);
    file.I32(k * kSlot + kSlotMarker, k);
    file.I32(k * kSlot + kTrackingMode, 10 + k);
  }
  // Replaces the 1 written by the loop, so the desktop record is the active one when the file is
  // loaded.
  file.I32(kSlot + kSlotMarker, kActiveSlotMarker);
  WriteTable(file);
  LiveReality.basicMenu = 0;
  HostPlayerSettings.ArcadeMode = 0;  // desktop, advanced menu
  LoadSettings();
  ASSERT_EQ(LiveSettings.trackingMode, 11);

  CopySettingsToOtherMenu();  // "Copy settings to Basic menu"
  EXPECT_EQ(LiveReality.basicMenu, 1);
  EXPECT_EQ(TableSettingsSet.MarkedSlot(), 2);
  // Slot 2 was loaded with mode 12, so 11 can only have come from the desktop record.
  EXPECT_EQ(TableSettingsSet.Slot(2).trackingMode, 11);
  EXPECT_EQ(LiveSettings.trackingMode, 11);
  EXPECT_EQ(LiveSettings.slotMarker, 2);
  Bytes written(0);
  written.b = ReadAll(TableFile());
  EXPECT_EQ(written.I32(2 * kSlot + kTrackingMode), 11);
  EXPECT_EQ(written.I32(2 * kSlot + kSlotMarker), kActiveSlotMarker);
  EXPECT_EQ(written.I32(kSlot + kSlotMarker), 1);

  // The target of the copy follows the way of playing at that moment: slot 0, which held mode 10,
  // is filled, and not the desktop slot the settings first came from.
  HostPlayerSettings.ArcadeMode = 1;
  CopySettingsToOtherMenu();  // "Copy settings to Advanced menu", now in arcade mode
  EXPECT_EQ(LiveReality.basicMenu, 0);
  EXPECT_EQ(TableSettingsSet.MarkedSlot(), 0);
  EXPECT_EQ(TableSettingsSet.Slot(0).trackingMode, 11);
  EXPECT_EQ(LiveSettings.slotMarker, 0);
  EXPECT_EQ(LiveSettings.trackingMode, 11);
}

TEST_F(SettingsFileTest, RestoreSessionAndDefaultWriteNothing) {
  LoadSettings();
  LiveSettings.tableAngle = 5;
  SyncSettings();
  // The sync has stored the change. Removing its file makes a write by either restore call
  // visible.
  fs::remove(TableFile());
  RestoreSessionSettings();
  EXPECT_EQ(LiveSettings.tableAngle, 0);
  EXPECT_FALSE(fs::exists(TableFile()));
  // Left unsynced, so the restore has to replace a change that exists only in the live record.
  LiveSettings.kickState = 2;
  RestoreDefaultSettings();
  EXPECT_EQ(LiveSettings.kickState, 0);
  // The restored record must carry the number of the slot in use, whatever marker the default
  // record had.
  EXPECT_EQ(LiveSettings.slotMarker, TableSettingsSet.MarkedSlot());
  EXPECT_FALSE(fs::exists(TableFile()));
}

TEST_F(SettingsFileTest, AFailedWriteIsToldOnceAndTriedAgainOnTheNextChange) {
  // Static, because the hook's lambda captures nothing; cleared so that a repeated run starts with
  // an empty list.
  static std::vector<std::string> messages;
  messages.clear();
  settings::hooks.showMessage = [](const char* text, float, float, float, int) { messages.push_back(text); };
  LoadSettings();
  // Settles what the first frame may store, so the failing write below is caused by the change of
  // angle.
  SyncSettings();
  settingsWritten = false;
  // Both places of the table's file are folders: every write fails.
  fs::remove(TableFile());
  // A folder in the file's place makes opening it for writing fail whatever rights the test runs
  // with.
  fs::create_directories(TableFile());
  fs::create_directories(dir_ / "MyTable.cfg");
  LiveSettings.tableAngle = 7;
  SyncSettings();
  EXPECT_FALSE(settingsWritten);
  EXPECT_TRUE(settings::TableWritePending());
  // Two places are tried but a single message is expected, naming the file without its folder.
  const std::vector<std::string> told = {"#cf00#MyTable.cfg save error!#m0#"};
  EXPECT_EQ(messages, told);
  LiveSettings.lightDiffuse = 1.5;  // a second change fails too: not told again
  SyncSettings();
  EXPECT_EQ(messages, told);

  // Nothing changed: no write on later frames, even once the file could be written.
  fs::remove(TableFile());
  // The folder is gone and a write could work now, yet a pending write alone must not start one;
  // it waits for the next change.
  for (int frame = 0; frame < 5; ++frame) SyncSettings();
  EXPECT_FALSE(fs::exists(TableFile()));
  EXPECT_FALSE(settingsWritten);
  EXPECT_TRUE(settings::TableWritePending());

  // The next change writes the whole set, the changes made meanwhile included.
  LiveSettings.ambient = 0.5;
  SyncSettings();
  EXPECT_TRUE(settingsWritten);
  EXPECT_FALSE(settings::TableWritePending());
  Bytes written(0);
  written.b = ReadAll(TableFile());
  ASSERT_EQ(written.b.size(), kSettingsFileSize);
  // Changed while writes were failing, and kept in the set until this one went through.
  EXPECT_EQ(written.F64(2 * kSlot + kTableAngle), 7);
  EXPECT_EQ(written.F64(2 * kSlot + kLightDiffuse), 1.5);
  EXPECT_EQ(written.F64(2 * kSlot + kAmbient), 0.5);
  EXPECT_EQ(messages, told);

  // After a write went through, a new failure is told again.
  fs::remove(TableFile());
  fs::create_directories(TableFile());
  LiveSettings.ambient = 0.25;
  SyncSettings();
  // The successful write ended the silence, so the list now holds the same message twice.
  EXPECT_EQ(messages, std::vector<std::string>(2, told[0]));

  // A named save has no fallback and reports the failure.
  static std::string message;
  settings::hooks.showMessage = [](const char* text, float, float, float, int) { message = text; };
  fs::remove(dir_ / "default.cfg");
  fs::create_directories(dir_ / "default.cfg");
  settingsWritten = false;
  OnSaveAsDefault();
  EXPECT_EQ(message, "#cf00#default.cfg save error!#m0#");
  EXPECT_FALSE(settingsWritten);
  // The folder is empty, so fs::remove can delete it, and the same call then succeeds.
  fs::remove(dir_ / "default.cfg");
  OnSaveAsDefault();
  EXPECT_EQ(message, "#c0f0#default.cfg saved#m0#");
  EXPECT_EQ(ReadAll(dir_ / "default.cfg").size(), kSettingsFileSize);
}

// Separators, colons and control characters each become one underscore, so "c:\x\y" gives
// "c__x_y". Dots inside a longer name stay, but a name that is just "." or ".." has them replaced
// too.
TEST_F(SettingsFileTest, TableNamesStayInsideTheirFolder) {
  const struct {
    const char* name;
    const char* safe;
  } cases[] = {{"Plain Table", "Plain Table"}, {"..", "__"}, {".", "_"}, {"a/../b", "a_.._b"},
               {"c:\\x\\y", "c__x_y"}, {"tab\tle", "tab_le"}};
  for (const auto& c : cases) {
    char out[64];
    settings::SanitizeTableName(c.name, out, sizeof out);
    EXPECT_STREQ(out, c.safe);
  }
  // Takes the worst of these names through a real load and save, to show that the cleaned name is
  // the one used for the path.
  SetTable("..");
  LoadSettings();
  LiveSettings.tableAngle = 3;
  SyncSettings();
  EXPECT_TRUE(fs::exists(dir_ / "cfg" / "__.cfg") || fs::exists(dir_ / "__.cfg"));
  for (const auto& entry : fs::directory_iterator(dir_.parent_path()))
    EXPECT_NE(entry.path().filename(), ".cfg");
}

}  // namespace
