// The player's real set-up, the same for every table: screen and cabinet,
// stereo output, post-processing, infrared LEDs, head-tracking filters, the
// renderer's global switches and the menu placement. Stored raw as
// Reality.dat beside the library (no header, no version).
#pragma once
#include <cstddef>
#include <cstdint>

#include "settings/camera_preset.h"

// Lengths in inches unless the name says otherwise. The defaults are the
// ones used when no Reality.dat exists.
struct RealitySettings {
  RealitySettings();

  double screenDiagonalIn = 42.0;
  int32_t displayUnits = 0;  // 0 inch, 1 cm
  int32_t pad12 = 0;
  double shiftY = 0.0;
  double frontGlassPos = 0.0;
  double rearGlassPos = 0.0;
  double frontCabHeight = 42.0;
  double rearCabHeight = 42.0;
  double latencyMinDist = 5.0;
  double latencyMs = 50.0;
  int32_t flipPlayfield = 0;    // snapshot flip: none, vertical, horizontal, both
  int32_t rotatePlayfield = 0;  // snapshot rotation in quarter turns
  // Stereo block (80..135).
  double eyeSeparationCm = 6.5;
  int32_t swapEyes = 0;
  int32_t stereoMode = 0;  // 0 off, 1 split, 2 interlaced, 3 anaglyph, 4 shutter glasses
  int32_t stereoSplit = 0;
  int32_t stereoDirection = 1;
  int32_t anaglyphMode = 0;
  int32_t pad108 = 0;
  double anaglyphGamma = 1.0;
  double anaglyphContrast = 0.5;
  double anaglyphDeghost = 0.6;
  // Post-processing.
  int32_t postProcess = 0;
  int32_t pad140 = 0;
  double ppContrast = 1.0;
  double ppBrightness = 0.0;
  double ppGamma = 1.0;
  double ppSpare = 0.0;
  double ppSaturation = 1.0;
  // Infrared LEDs.
  int32_t irLedCount = 0;  // 0 one LED, 1 two LEDs
  int32_t irEye = 0;       // 0 left, 1 centre, 2 right
  double irMaxSpeed = 100.0;
  double irMaxLedSpacingCm = 35.0;
  int32_t eyeSequence = 0;
  int32_t backboxPreset = 0;
  int32_t backboxUseSetting = 0;
  int32_t flipMenu = 0;
  // Global state of the new renderer, named alike on every line that shows it:
  //  - 0 "forbidden": the new renderer does not run in this rendering
  //    context (nothing captured, nothing drawn). 1 "allowed" and 2 "on by
  //    default" let it run, and each table's light system (3 = new
  //    renderer) decides whether it draws. 2 differs from 1 only for a
  //    table record whose local state still says "use global" (records
  //    older than version 20). The DEV options line edits all three.
  //  - The two-choice lines (Options, Addons) and the New Renderer prompt
  //    read 0 as "forbidden", anything else as "allowed". They never bind
  //    the field itself (a two-choice switch would write 2, or any other
  //    stored value, back as 1): they show NewRendererAllowed() and store
  //    through AllowNewRenderer(), which writes 0 to forbid and, to allow,
  //    1 only when it was 0.
  // Stored files keep every value they hold, "forbidden" included.
  int32_t rendererState = 1;
  int32_t pad228 = 0;
  // Kick and trails.
  double kickVertRotation = 2.0;
  double kickVertShift = 2.0;
  double kickLow = 1.0;
  double kickHigh = 99.0;
  int32_t kickDefault = 0;
  int32_t pad268 = 0;
  double kickHorizShift = 2.0;
  double kickHorizLow = 0.0;
  double kickHorizHigh = 100.0;
  double trailsLevel = 0.15;
  int32_t trailsColors = 0;
  int32_t trailsDefault = 0;
  int32_t stereoOnStart = 0;  // 0 on, 1 off
  int32_t pad316 = 0;
  double screenAngleDeg = 0.0;
  double spare328 = 4.0;
  int32_t cabinetMode = 0;  // 0 tilt from the cabinet, 1 from screenAngleDeg
  int32_t filterType = 2;
  // Head-position filters.
  double mk3Speed = 5.0;
  double mk3Speed2 = 999.0;
  double mk3Speed3 = 999.0;
  double mk3MinDist = 0.0;
  double mk3Exponent = 1.5;
  double mk3LatencyMs = 0.0;
  double predictSpeed = 5.0;
  double predictExponent = 1.5;
  double predictLatencyMs = 0.0;
  double predictAcceleration = 0.5;
  double predictSteps = 4.0;
  double predictAhead = 1.0;
  double predictMinDist = 0.0;
  int32_t skipInvisible = 1;
  int32_t spare452 = 1;
  int32_t spare456 = 1;
  int32_t forceArcadeMode = 0;
  int32_t basicMenu = 1;  // 1 basic menu (settings slot 2), 0 advanced
  int32_t pad468 = 0;
  double predictV2FutureMs = 100.0;
  double predictV2Exponent = 1.5;
  double predictV2Speed = 5.0;
  double predictV2LatencyMs = 20.0;
  int32_t srgbFramebuffer = 0;
  int32_t useOneShader = 1;
  int32_t loadedFromFile = 0;
  float anaglyphSaturation[3][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  float anaglyphBrightness[3][3] = {};
  float anaglyphContrastRows[3][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  float anaglyphGammaF = 1.0f;
  int32_t pad628 = 0;
  double rateExponent = 1.0;
  double rateRange = 10.0;
  double rateDeadZone = 0.0;
  int32_t rateExtraPasses = 1;
  int32_t pad660 = 0;
  double rateLagMs = 0.0;
  double rateSpare = 0.0;
  double rateScale = 1.0;
  int32_t filterManual = 0;
  int32_t rateSpeedSteps = 2;
  double rateFixedFps = 10.0;
  int32_t rateFixedFpsOn = 0;
  int32_t pad708 = 0;
  double rateShownFps = 0.0;
  double rateFramesAhead = 1.5;
  double dmdBulbSize = 1.0;
  int32_t vrScreenShake = 1;
  int32_t menuPosition = 0;  // 0 default, 1 small left, 2 small right
  float smallMenuScale = 0.8f;
  int32_t menuFonts = 0;  // 0 the host's font, 1 JIX's
  CameraPreset globalCameraPresets[3];  // presets A, B, C
  int32_t hideHostLogo = 0;
  int32_t hideOverlays = 0;  // 0 off, 1 on game start, 2 always
  int32_t pad916 = 0;
};
static_assert(sizeof(RealitySettings) == 920);
static_assert(offsetof(RealitySettings, displayUnits) == 8);
static_assert(offsetof(RealitySettings, shiftY) == 16);
static_assert(offsetof(RealitySettings, frontGlassPos) == 24);
static_assert(offsetof(RealitySettings, rearGlassPos) == 32);
static_assert(offsetof(RealitySettings, frontCabHeight) == 40);
static_assert(offsetof(RealitySettings, rearCabHeight) == 48);
static_assert(offsetof(RealitySettings, latencyMinDist) == 56);
static_assert(offsetof(RealitySettings, latencyMs) == 64);
static_assert(offsetof(RealitySettings, flipPlayfield) == 72);
static_assert(offsetof(RealitySettings, rotatePlayfield) == 76);
static_assert(offsetof(RealitySettings, eyeSeparationCm) == 80);
static_assert(offsetof(RealitySettings, swapEyes) == 88);
static_assert(offsetof(RealitySettings, stereoMode) == 92);
static_assert(offsetof(RealitySettings, stereoSplit) == 96);
static_assert(offsetof(RealitySettings, stereoDirection) == 100);
static_assert(offsetof(RealitySettings, anaglyphMode) == 104);
static_assert(offsetof(RealitySettings, anaglyphGamma) == 112);
static_assert(offsetof(RealitySettings, anaglyphContrast) == 120);
static_assert(offsetof(RealitySettings, anaglyphDeghost) == 128);
static_assert(offsetof(RealitySettings, postProcess) == 136);
static_assert(offsetof(RealitySettings, ppContrast) == 144);
static_assert(offsetof(RealitySettings, ppSaturation) == 176);
static_assert(offsetof(RealitySettings, irLedCount) == 184);
static_assert(offsetof(RealitySettings, irEye) == 188);
static_assert(offsetof(RealitySettings, irMaxSpeed) == 192);
static_assert(offsetof(RealitySettings, irMaxLedSpacingCm) == 200);
static_assert(offsetof(RealitySettings, eyeSequence) == 208);
static_assert(offsetof(RealitySettings, backboxPreset) == 212);
static_assert(offsetof(RealitySettings, backboxUseSetting) == 216);
static_assert(offsetof(RealitySettings, flipMenu) == 220);
static_assert(offsetof(RealitySettings, rendererState) == 224);
static_assert(offsetof(RealitySettings, kickVertRotation) == 232);
static_assert(offsetof(RealitySettings, kickDefault) == 264);
static_assert(offsetof(RealitySettings, kickHorizShift) == 272);
static_assert(offsetof(RealitySettings, trailsLevel) == 296);
static_assert(offsetof(RealitySettings, trailsColors) == 304);
static_assert(offsetof(RealitySettings, trailsDefault) == 308);
static_assert(offsetof(RealitySettings, stereoOnStart) == 312);
static_assert(offsetof(RealitySettings, screenAngleDeg) == 320);
static_assert(offsetof(RealitySettings, spare328) == 328);
static_assert(offsetof(RealitySettings, cabinetMode) == 336);
static_assert(offsetof(RealitySettings, filterType) == 340);
static_assert(offsetof(RealitySettings, mk3Speed) == 344);
static_assert(offsetof(RealitySettings, mk3LatencyMs) == 384);
static_assert(offsetof(RealitySettings, predictSpeed) == 392);
static_assert(offsetof(RealitySettings, predictMinDist) == 440);
static_assert(offsetof(RealitySettings, skipInvisible) == 448);
static_assert(offsetof(RealitySettings, forceArcadeMode) == 460);
static_assert(offsetof(RealitySettings, basicMenu) == 464);
static_assert(offsetof(RealitySettings, predictV2FutureMs) == 472);
static_assert(offsetof(RealitySettings, predictV2LatencyMs) == 496);
static_assert(offsetof(RealitySettings, srgbFramebuffer) == 504);
static_assert(offsetof(RealitySettings, useOneShader) == 508);
static_assert(offsetof(RealitySettings, loadedFromFile) == 512);
static_assert(offsetof(RealitySettings, anaglyphSaturation) == 516);
static_assert(offsetof(RealitySettings, anaglyphBrightness) == 552);
static_assert(offsetof(RealitySettings, anaglyphContrastRows) == 588);
static_assert(offsetof(RealitySettings, anaglyphGammaF) == 624);
static_assert(offsetof(RealitySettings, rateExponent) == 632);
static_assert(offsetof(RealitySettings, rateExtraPasses) == 656);
static_assert(offsetof(RealitySettings, rateLagMs) == 664);
static_assert(offsetof(RealitySettings, rateScale) == 680);
static_assert(offsetof(RealitySettings, filterManual) == 688);
static_assert(offsetof(RealitySettings, rateSpeedSteps) == 692);
static_assert(offsetof(RealitySettings, rateFixedFps) == 696);
static_assert(offsetof(RealitySettings, rateFixedFpsOn) == 704);
static_assert(offsetof(RealitySettings, rateShownFps) == 712);
static_assert(offsetof(RealitySettings, rateFramesAhead) == 720);
static_assert(offsetof(RealitySettings, dmdBulbSize) == 728);
static_assert(offsetof(RealitySettings, vrScreenShake) == 736);
static_assert(offsetof(RealitySettings, menuPosition) == 740);
static_assert(offsetof(RealitySettings, smallMenuScale) == 744);
static_assert(offsetof(RealitySettings, menuFonts) == 748);
static_assert(offsetof(RealitySettings, globalCameraPresets) == 752);
static_assert(offsetof(RealitySettings, hideHostLogo) == 908);
static_assert(offsetof(RealitySettings, hideOverlays) == 912);

constexpr std::size_t kRealityFileSize = 920;
// The stereo block compared as a whole by the stereo menus' save callbacks.
constexpr std::size_t kRealityStereoBlockBegin = 80;
constexpr std::size_t kRealityStereoBlockSize = 56;

// The live record.
extern RealitySettings LiveReality;

// Stereo mode as the frame hub reads it (4 = shutter glasses).
inline int32_t& RealityStereoMode = LiveReality.stereoMode;

// The two-choice reading of rendererState (see the field).
inline bool NewRendererAllowed(const RealitySettings& r) { return r.rendererState != 0; }
inline void AllowNewRenderer(RealitySettings& r, bool allow) {
  if (!allow)
    r.rendererState = 0;
  else if (r.rendererState == 0)
    r.rendererState = 1;
}

namespace Reality {
// The view size in pixels (after rotation) and the table's dimensions that
// the conversions use; set by whoever knows them (view code, table reader).
struct Geometry {
  double viewWidth = 0.0;
  double viewHeight = 0.0;
  double tableLength = 0.0;
  double tableHeightA = 0.0;  // height of the playfield at one end
  double tableHeightB = 0.0;  // and at the other
};
void SetGeometry(const Geometry& g);
const Geometry& CurrentGeometry();

// Screen length along the view height in inches (P) and the slanted table
// length in table units (S). Zero when unknown.
double ScreenLengthInches();
double SlantedTableLength();

double ToDisplayUnits(double inches);
double CmToDisplayUnits(double cm);
double TableUnitsToInches(double x);
double InchesToTableUnits(double x);
double TableUnitsToDisplayUnits(double x);
// A length in display units to table units.
double UnitToTable(double length);
bool MetricUnits();

// Column-major 4 x 4: table point to real-world inches (origin at the front
// edge of the glass, x across, y up, z toward the player) and back.
extern float FpToReal[16];
extern float RealToFp[16];
// Recomputes both matrices when an input changed since the last computation.
void UpdateTransform();
// Whether the inputs equal those of the last computation.
bool InputsUnchanged();
// Forgets the last computation (the next UpdateTransform recomputes).
void ResetTransform();
// Applies a matrix above to (x, y, z).
void Apply(const float m[16], const double in[3], double out[3]);
}  // namespace Reality
