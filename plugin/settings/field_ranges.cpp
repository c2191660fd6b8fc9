/*
 * Keeps one table of allowed ranges for each of the two records, and turns a request about a
 * record or an address into work on its rows. Whole-record checks pass a table and a default
 * record to CheckRecord. Live-value calls start with Locate, which turns an address into record,
 * table and offset; FindRange then picks the row, and the value is clamped for a page edit or
 * replaced by its default for a script. Both paths read the same rows, so changing a range here
 * changes what pages allow and what files and scripts may hold.
 */
#include "settings/field_ranges.h"

#include "settings/reality_settings.h"
#include "settings/settings.h"

namespace settings {

namespace {

// The field's name becomes the text of the row and its offset comes from the compiler, so moving a
// field within the record needs no change here. Kind and count are written by hand and must match
// the field's type: 'i' on a double would cover only half of its bytes. A field without a row is
// neither clamped nor checked.
#define REALITY(field, kind, count, low, high) {#field, offsetof(RealitySettings, field), kind, count, low, high}
// Same form for the other record. An array whose elements share one range needs a single row:
// tablePresets is covered as 3 * 13 = 39 floats one after the other.
#define SETTINGS(field, kind, count, low, high) {#field, offsetof(Settings, field), kind, count, low, high}
// Row `row` of a float[3][3] of the cabinet record.
#define REALITY_ROW(field, row, low, high) \
  {#field "[" #row "]", offsetof(RealitySettings, field) + row * 3 * kFloat, 'f', 3, low, high}
// One double or float held to limits that code outside the table shares.
#define REALITY_IN(field, l) REALITY(field, 'd', 1, (l).low, (l).high)
// Differs from REALITY_IN only in the kind, so the field's own type decides which of the two fits.
// The limits stay doubles in either case.
#define REALITY_FLOAT_IN(field, l) REALITY(field, 'f', 1, (l).low, (l).high)
// Has no twin for doubles: the shared limits that doubles of this record use belong to single
// elements of colorPipeline, whose rows are written out in full.
#define SETTINGS_FLOAT_IN(field, l) SETTINGS(field, 'f', 1, (l).low, (l).high)

// Defined after REALITY_ROW, which names it, because a macro is only expanded where it is used.
// Row 2 of a float[3][3] starts 2 * 3 * 4 = 24 bytes into the field.
constexpr std::size_t kFloat = sizeof(float);
// Steps through colorPipeline, which needs several rows because its elements differ in range:
// element 5 starts 5 * 8 = 40 bytes into the array.
constexpr std::size_t kDouble = sizeof(double);

// Lengths in inches, times in ms. Choices run from 0 to their page's last.
constexpr FieldRange kReality[] = {
    REALITY(screenDiagonalIn, 'd', 1, 1.0, 1000.0),
    REALITY(displayUnits, 'i', 1, 0, 1),
    REALITY(shiftY, 'd', 1, -1000.0, 1000.0),
    REALITY(frontGlassPos, 'd', 1, -1000.0, 1000.0),
    REALITY(rearGlassPos, 'd', 1, -1000.0, 1000.0),
    REALITY(frontCabHeight, 'd', 1, 0.0, 1000.0),
    REALITY(rearCabHeight, 'd', 1, 0.0, 1000.0),
    REALITY_IN(latencyMinDist, limits::kLatencyMinDist),
    REALITY_IN(latencyMs, limits::kLatencyMs),
    REALITY(flipPlayfield, 'i', 1, 0, 3),
    REALITY(rotatePlayfield, 'i', 1, 0, 3),
    REALITY(eyeSeparationCm, 'd', 1, 0.0, 30.0),
    REALITY(swapEyes, 'i', 1, 0, 1),
    REALITY(stereoMode, 'i', 1, 0, 4),
    REALITY(stereoSplit, 'i', 1, 0, 1),
    REALITY(stereoDirection, 'i', 1, 0, 1),
    REALITY(anaglyphMode, 'i', 1, 0, 5),
    REALITY(anaglyphGamma, 'd', 1, 0.1, 10.0),
    REALITY(anaglyphContrast, 'd', 1, 0.0, 1.0),
    REALITY(anaglyphDeghost, 'd', 1, 0.0, 1.0),
    REALITY(postProcess, 'i', 1, 0, 1),
    REALITY(ppContrast, 'd', 1, 0.0, 10.0),
    REALITY_IN(ppBrightness, limits::kBrightness),
    REALITY_IN(ppGamma, limits::kGamma),
    REALITY(ppSpare, 'd', 1, -100000.0, 100000.0),
    REALITY(ppSaturation, 'd', 1, 0.0, 10.0),
    REALITY(irLedCount, 'i', 1, 0, 1),
    REALITY(irEye, 'i', 1, 0, 2),
    REALITY(irMaxSpeed, 'd', 1, 0.0, 100000.0),
    REALITY(irMaxLedSpacingCm, 'd', 1, 0.0, 1000.0),
    REALITY(eyeSequence, 'i', 1, 0, 1),
    REALITY(backboxPreset, 'i', 1, 0, 4),
    REALITY(backboxUseSetting, 'i', 1, 0, 1),
    REALITY(flipMenu, 'i', 1, 0, 2),
    REALITY(rendererState, 'i', 1, 0, 2),
    REALITY(kickVertRotation, 'd', 1, -1000.0, 1000.0),
    REALITY(kickVertShift, 'd', 1, -1000.0, 1000.0),
    REALITY(kickLow, 'd', 1, -1000.0, 1000.0),
    REALITY(kickHigh, 'd', 1, -1000.0, 1000.0),
    REALITY(kickDefault, 'i', 1, 0, 1),
    REALITY(kickHorizShift, 'd', 1, -1000.0, 1000.0),
    REALITY(kickHorizLow, 'd', 1, -1000.0, 1000.0),
    REALITY(kickHorizHigh, 'd', 1, -1000.0, 1000.0),
    REALITY(trailsLevel, 'd', 1, 0.0, 1.0),
    REALITY(trailsColors, 'i', 1, 0, 15),
    REALITY(trailsDefault, 'i', 1, 0, 1),
    REALITY(stereoOnStart, 'i', 1, 0, 1),
    REALITY(screenAngleDeg, 'd', 1, -90.0, 90.0),
    REALITY(spare328, 'd', 1, -100000.0, 100000.0),
    REALITY(cabinetMode, 'i', 1, 0, 1),
    REALITY(filterType, 'i', 1, 0, 5),
    REALITY_IN(mk3Speed, limits::kMk3Speed),
    REALITY_IN(mk3Speed2, limits::kMk3SpeedMore),
    REALITY_IN(mk3Speed3, limits::kMk3SpeedMore),
    REALITY_IN(mk3MinDist, limits::kMinDist),
    REALITY_IN(mk3Exponent, limits::kExponent),
    REALITY_IN(mk3LatencyMs, limits::kExtraLatencyMs),
    REALITY_IN(predictSpeed, limits::kPredictSpeed),
    REALITY_IN(predictExponent, limits::kExponent),
    REALITY_IN(predictLatencyMs, limits::kExtraLatencyMs),
    REALITY_IN(predictAcceleration, limits::kAcceleration),
    REALITY_IN(predictSteps, limits::kPredictSteps),
    REALITY_IN(predictAhead, limits::kPredictAhead),
    REALITY_IN(predictMinDist, limits::kMinDist),
    REALITY(skipInvisible, 'i', 1, 0, 1),
    REALITY(spare452, 'i', 1, 0, 1),
    REALITY(spare456, 'i', 1, 0, 1),
    REALITY(forceArcadeMode, 'i', 1, 0, 1),
    REALITY(basicMenu, 'i', 1, 0, 1),
    REALITY_IN(predictV2FutureMs, limits::kV2FutureMs),
    REALITY_IN(predictV2Exponent, limits::kV2Exponent),
    REALITY_IN(predictV2Speed, limits::kV2Speed),
    REALITY_IN(predictV2LatencyMs, limits::kV2LatencyMs),
    REALITY(srgbFramebuffer, 'i', 1, 0, 1),
    REALITY(useOneShader, 'i', 1, 0, 1),
    // The anaglyph colour rows: the third row is the one a scheme tunes finely.
    REALITY_ROW(anaglyphSaturation, 0, 0.01, 10.0),
    REALITY_ROW(anaglyphSaturation, 1, 0.01, 10.0),
    REALITY_ROW(anaglyphSaturation, 2, 0.2, 3.0),
    REALITY_ROW(anaglyphBrightness, 0, -0.9, 0.9),
    REALITY_ROW(anaglyphBrightness, 1, -0.9, 0.9),
    REALITY_ROW(anaglyphBrightness, 2, -0.5, 0.5),
    REALITY_ROW(anaglyphContrastRows, 0, 0.01, 10.0),
    REALITY_ROW(anaglyphContrastRows, 1, 0.01, 10.0),
    REALITY_ROW(anaglyphContrastRows, 2, 0.2, 3.0),
    REALITY(anaglyphGammaF, 'f', 1, 0.1, 10.0),
    REALITY_IN(rateExponent, limits::kRateExponent),
    REALITY_IN(rateRange, limits::kRateRange),
    REALITY_IN(rateDeadZone, limits::kRateDeadZone),
    REALITY(rateExtraPasses, 'i', 1, 0, 2),
    REALITY_IN(rateLagMs, limits::kRateLagMs),
    REALITY_IN(rateSpare, limits::kRateSpare),
    REALITY(rateScale, 'd', 1, -1.0e6, 1.0e6),
    REALITY(filterManual, 'i', 1, 0, 1),
    REALITY(rateSpeedSteps, 'i', 1, 0, 2),
    REALITY_IN(rateFixedFps, limits::kRateFixedFps),
    REALITY(rateFixedFpsOn, 'i', 1, 0, 1),
    REALITY(rateShownFps, 'd', 1, 0.0, 100000.0),
    REALITY_IN(rateFramesAhead, limits::kRateFramesAhead),
    REALITY(dmdBulbSize, 'd', 1, 0.0, 10.0),
    REALITY(vrScreenShake, 'i', 1, 0, 1),
    REALITY(menuPosition, 'i', 1, 0, 2),
    REALITY_FLOAT_IN(smallMenuScale, limits::kSmallMenuScale),
    REALITY(menuFonts, 'i', 1, 0, 1),
    REALITY(globalCameraPresets, 'f', 3 * 13, -100000.0, 100000.0),
    REALITY(hideHostLogo, 'i', 1, 0, 1),
    REALITY(hideOverlays, 'i', 1, 0, 2),
};

// Table lengths in table units.
constexpr FieldRange kSettings[] = {
    SETTINGS(trackingMode, 'i', 1, 0, 1023),
    // The built-in camera comes from the host's registry, any unsigned value.
    SETTINGS(staticCam, 'd', 3, -4294967295.0, 4294967295.0),
    SETTINGS(mainLightPos, 'd', 4, -100000.0, 100000.0),
    SETTINGS(legacyView64, 'd', 1, -100000.0, 100000.0),
    SETTINGS(legacyView72, 'i', 1, 0, 1),
    SETTINGS(viewExtra, 'd', 1, -100000.0, 100000.0),
    SETTINGS(tableScale, 'd', 3, 0.001, 1000.0),
    SETTINGS(tableTranslate, 'd', 3, -100000.0, 100000.0),
    SETTINGS(tableAngle, 'd', 1, -360.0, 360.0),
    SETTINGS(version, 'i', 1, 0, kMaxSettingsVersion),
    SETTINGS(lightSize, 'd', 1, 0.0, 100.0),
    // The basic menu's reflections slider gives up to 75 times a diffuse of 2.
    SETTINGS(lightSpecular, 'd', 1, 0.0, 200.0),
    SETTINGS(lightDiffuse, 'd', 1, 0.0, 10.0),
    SETTINGS(jitter, 'd', 9, -1000.0, 1000.0),
    SETTINGS(legacy248, 'i', 1, 0, 1),
    SETTINGS(legacy256, 'd', 1, -100000.0, 100000.0),
    SETTINGS(lightSystem, 'i', 1, 0, 3),
    // -1 or a tracker plug-in's id (the "/castar" start's is 4098).
    SETTINGS(activeTrackerId, 'i', 1, -1, 0xFFFF),
    SETTINGS(backboxMode, 'i', 1, 0, 6),
    SETTINGS(backboxPlacement, 'd', 4, -10000.0, 10000.0),
    // The basic menu's night darkens below zero.
    SETTINGS(ambient, 'd', 1, -1.0, 10.0),
    SETTINGS(attenuation1, 'd', 3, 0.0, 100.0),
    SETTINGS(attenuation2, 'd', 3, 0.0, 100.0),
    SETTINGS(localNrState, 'i', 1, 0, 2),
    SETTINGS(lockLightPosition, 'i', 1, 0, 1),
    SETTINGS(kickState, 'i', 1, 0, 2),
    SETTINGS(trailsState, 'i', 1, 0, 2),
    // Src gamma, src specular, out diffuse, out specular, specular colour,
    // then brightness, contrast, gamma and saturation as post-processing has them.
    {"colorPipeline[0]", offsetof(Settings, colorPipeline), 'd', 1, 0.1, 10.0},
    {"colorPipeline[1]", offsetof(Settings, colorPipeline) + 1 * kDouble, 'd', 4, 0.0, 10.0},
    {"colorPipeline[5]", offsetof(Settings, colorPipeline) + 5 * kDouble, 'd', 1, limits::kBrightness.low,
     limits::kBrightness.high},
    {"colorPipeline[6]", offsetof(Settings, colorPipeline) + 6 * kDouble, 'd', 1, 0.0, 10.0},
    {"colorPipeline[7]", offsetof(Settings, colorPipeline) + 7 * kDouble, 'd', 1, limits::kGamma.low,
     limits::kGamma.high},
    {"colorPipeline[8]", offsetof(Settings, colorPipeline) + 8 * kDouble, 'd', 1, 0.0, 10.0},
    // A slot's number or kActiveSlotMarker.
    SETTINGS(slotMarker, 'i', 1, 0, kActiveSlotMarker),
    SETTINGS(lockBallBrightness, 'i', 1, 0, 1),
    SETTINGS(ballBrightness, 'd', 1, 0.0, 10.0),
    SETTINGS(scriptCameraAllowed, 'i', 1, 0, 1),
    SETTINGS(cameraPresetIndex, 'i', 1, 0, 6),
    SETTINGS(tablePresets, 'f', 3 * 13, -100000.0, 100000.0),
    SETTINGS(ballShadow, 'f', 4, 0.0, 100.0),
    SETTINGS(ballShadowInit, 'i', 1, 0, 1),
    SETTINGS(ballShadowFlag, 'i', 1, 0, 1),
    SETTINGS(frameLimiterMode, 'i', 1, 0, 2),
    SETTINGS_FLOAT_IN(ballReflection, limits::kBallReflection),
    SETTINGS_FLOAT_IN(ballShininess, limits::kBallShininess),
    SETTINGS_FLOAT_IN(ballSpecular, limits::kBallSpecular),
};

#undef REALITY_ROW
#undef REALITY_IN
#undef REALITY_FLOAT_IN
#undef SETTINGS_FLOAT_IN
#undef REALITY
#undef SETTINGS

// Row offsets count bytes, so the address arithmetic has to be done on byte pointers. The second
// overload keeps a const record const.
unsigned char* Bytes(void* p) { return static_cast<unsigned char*>(p); }
const unsigned char* Bytes(const void* p) { return static_cast<const unsigned char*>(p); }

// Where `address` lies in the two live records: the record, its table and the offset.
struct LiveSpot {
  // Null when the address lies in neither record; callers test this before they use the other
  // members.
  unsigned char* record = nullptr;
  std::span<const FieldRange> table;
  // Counted from the start of the record. It may fall on a field that has no row, so a found
  // record does not yet mean a found range.
  std::size_t offset = 0;
  // Tells CheckLiveValue which default record belongs to the spot.
  bool reality = false;
};

// Compares the address with the byte span of each live record. The address of
// LiveSettings.tableScale[1], for example, gives the settings record, kSettings and the offset of
// tableScale plus 8.
LiveSpot Locate(void* address) {
  const unsigned char* a = Bytes(address);
  LiveSpot spot;
  const unsigned char* r = Bytes(&LiveReality);
  const unsigned char* s = Bytes(&LiveSettings);
  // The end is exclusive: the first byte after a record may already belong to another object.
  if (a >= r && a < r + sizeof(RealitySettings)) {
    spot = {Bytes(&LiveReality), kReality, std::size_t(a - r), true};
  } else if (a >= s && a < s + sizeof(Settings)) {
    spot = {Bytes(&LiveSettings), kSettings, std::size_t(a - s), false};
  }
  // With no match this is still the default spot, with a null record and an empty table.
  return spot;
}

}  // namespace

// The span refers to a table with static storage, so callers may keep it for the whole run.
std::span<const FieldRange> RealityRanges() { return kReality; }
std::span<const FieldRange> SettingsRanges() { return kSettings; }

// FindRange also reports which element was hit; only the row matters here, since all elements of a
// row share its range.
const FieldRange* RealityRangeAt(std::size_t offset) {
  int element = 0;
  return FindRange(kReality, offset, &element);
}

// An offset inside an array gives the row of the whole run: 8 bytes into tableScale is its second
// element, with the range 0.001 to 1000.
const FieldRange* SettingsRangeAt(std::size_t offset) {
  int element = 0;
  return FindRange(kSettings, offset, &element);
}

// Needs no defaults from the caller because the cabinet record has one built-in set, the one its
// constructor makes.
int CheckReality(RealitySettings& r, const char* source) {
  // Built once, on the first call, and independent of LiveReality, so a damaged live record cannot
  // leak into the replacements.
  static const RealitySettings defaults;
  return CheckRecord(kReality, &r, &defaults, source);
}

// The caller passes the defaults because they are not the same for every settings record:
// CheckLiveValue, for one, takes them from the current slot.
int CheckSettings(Settings& s, const Settings& defaults, const char* source) {
  return CheckRecord(kSettings, &s, &defaults, source);
}

// Moves an outlier to the nearest end of its range instead of to the default: a ppBrightness of
// 1.4 becomes 0.8, so a slider pushed too far stops at its end. Nothing is logged.
bool ClampLiveValue(void* address) {
  const LiveSpot spot = Locate(address);
  // Only an address outside both records is looked up among the added ones. An address inside them
  // without a row ends with false below.
  if (!spot.record) return ClampAddedLiveValue(address);
  int element = 0;
  const FieldRange* f = FindRange(spot.table, spot.offset, &element);
  if (!f) return false;
  // The value is clamped at the very address that was passed, so this must be the first byte of an
  // element, not one in its middle.
  ClampElement(spot.record + spot.offset, *f);
  return true;
}

// Unlike ClampLiveValue this discards an outlier: a trackingMode of 2000, above its 1023, becomes
// the slot's default and not 1023.
void CheckLiveValue(void* address, const char* source) {
  const LiveSpot spot = Locate(address);
  // Records added by AddLiveRecord are not covered here; their values are left as they are.
  if (!spot.record) return;
  int element = 0;
  const FieldRange* f = FindRange(spot.table, spot.offset, &element);
  if (!f) return;
  static const RealitySettings realityDefaults;
  // The settings defaults are looked up on each call because they depend on the slot that is
  // current at that moment, while the cabinet defaults stay the same.
  const unsigned char* defaults =
      spot.reality ? Bytes(&realityDefaults) : Bytes(&DefaultSettingsSet.Slot(CurrentSettingsSlot()));
  // Takes the starts of both records and the element number rather than the address, so that the
  // value and its default come from the same position.
  CheckElement(spot.record, defaults, *f, element, source);
}

}  // namespace settings
