// The view's inputs from the host's registry, the open table and the live
// settings records, and the values it writes back into them.
#include "loader/view_glue.h"

#include <cstring>

#include "files/fpt_file_reader/table_info.h"
#include "settings/host_player_settings.h"
#include "core/interceptions.h"
#include "loader/plugins.h"
#include "settings/settings.h"
#include "tracking/player.h"
#include "settings/reality_settings.h"
#include "tracking/view.h"

// The settings records may not be part of every build of the entry (tests
// link it without them): the view then keeps its own defaults.
extern Settings LiveSettings __attribute__((weak));
extern RealitySettings LiveReality __attribute__((weak));
// Defined beside LiveReality: present exactly when it is.
namespace Reality {
void SetGeometry(const Geometry& g) __attribute__((weak));
const Geometry& CurrentGeometry() __attribute__((weak));
}  // namespace Reality
// Beside LiveSettings.
namespace settings {
bool SettingsFileRead() __attribute__((weak));
}  // namespace settings

namespace {

template <typename T, std::size_t N>
void Copy(T (&to)[N], const T (&from)[N]) {
  std::memcpy(to, from, sizeof to);
}

// The filter fields shared by the reality settings and the player-position
// code, by the same names; used in both directions so the list is kept once.
template <typename To, typename From>
void CopyFilterFields(To& to, const From& from) {
  to.filterType = from.filterType;
  to.filterManual = from.filterManual;
  to.latencyMinDist = from.latencyMinDist;
  to.latencyMs = from.latencyMs;
  to.mk3Speed = from.mk3Speed;
  to.mk3Speed2 = from.mk3Speed2;
  to.mk3Speed3 = from.mk3Speed3;
  to.mk3MinDist = from.mk3MinDist;
  to.mk3Exponent = from.mk3Exponent;
  to.mk3LatencyMs = from.mk3LatencyMs;
  to.predictSpeed = from.predictSpeed;
  to.predictExponent = from.predictExponent;
  to.predictLatencyMs = from.predictLatencyMs;
  to.predictAcceleration = from.predictAcceleration;
  to.predictSteps = from.predictSteps;
  to.predictAhead = from.predictAhead;
  to.predictMinDist = from.predictMinDist;
  to.predictV2FutureMs = from.predictV2FutureMs;
  to.predictV2Exponent = from.predictV2Exponent;
  to.predictV2Speed = from.predictV2Speed;
  to.predictV2LatencyMs = from.predictV2LatencyMs;
  to.rateExponent = from.rateExponent;
  to.rateRange = from.rateRange;
  to.rateDeadZone = from.rateDeadZone;
  to.rateExtraPasses = from.rateExtraPasses;
  to.rateLagMs = from.rateLagMs;
  to.rateSpare = from.rateSpare;
  to.rateScale = from.rateScale;
  to.rateSpeedSteps = from.rateSpeedSteps;
  to.rateFixedFps = from.rateFixedFps;
  to.rateFixedFpsOn = from.rateFixedFpsOn;
  to.rateShownFps = from.rateShownFps;
  to.rateFramesAhead = from.rateFramesAhead;
}

// The cabinet transform works from the view size and the table's length and
// end heights; it is told only when one of them moved.
void SyncRealityGeometry(const view::Config& c) {
  Reality::Geometry g;
  view::ViewSize(c, g.viewWidth, g.viewHeight);
  g.tableLength = c.tableLength;
  g.tableHeightA = c.heightA;
  g.tableHeightB = c.heightB;
  const Reality::Geometry& now = Reality::CurrentGeometry();
  if (g.viewWidth == now.viewWidth && g.viewHeight == now.viewHeight && g.tableLength == now.tableLength &&
      g.tableHeightA == now.tableHeightA && g.tableHeightB == now.tableHeightB)
    return;
  Reality::SetGeometry(g);
}

// The view refreshes its inputs from here when it needs them between calls.
const bool kConfigSyncSet = (view::ConfigSync = SyncViewConfig, true);

}  // namespace

void BindViewEntries() {
  view::GlEntries& r = view::Real;
  r.Lightfv = Real_glLightfv;
  r.Translated = Real_glTranslated;
  r.Translatef = Real_glTranslatef;
  r.Scalef = Real_glScalef;
  r.MultMatrixf = Real_glMultMatrixf;
}

void SyncViewConfig() {
  view::Config& c = view::Cfg;
  const HostPlayerSettingsRecord& h = HostPlayerSettings;
  c.arcadeCamera[0] = static_cast<double>(static_cast<uint32_t>(h.ArcadeCameraX));
  c.arcadeCamera[1] = static_cast<double>(static_cast<uint32_t>(h.ArcadeCameraY));
  c.arcadeCamera[2] = static_cast<double>(static_cast<uint32_t>(h.ArcadeCameraZ));
  c.rotateDegrees = h.RotateDegrees;
  c.width = h.Width;
  c.height = h.Height;
  c.arcadeMode = h.ArcadeMode;
  if (TableInfo::Width > 0 && TableInfo::Length > 0) {
    c.tableWidth = TableInfo::Width;
    c.tableLength = TableInfo::Length;
    c.heightA = TableInfo::HeightA;
    c.heightB = TableInfo::HeightB;
    c.backboxWidth = TableInfo::BackboxWidth;
    c.backboxHeight = TableInfo::BackboxHeight;
  }
  if (&LiveSettings) {
    const Settings& s = LiveSettings;
    // A settings file read keeps its main light from the host's capture.
    if (settings::SettingsFileRead) c.settingsFileRead = settings::SettingsFileRead();
    c.trackingMode = s.trackingMode;
    c.activeTrackerId = s.activeTrackerId;
    Copy(c.staticCam, s.staticCam);
    Copy(c.mainLightPos, s.mainLightPos);
    c.viewExtra = s.viewExtra;
    Copy(c.tableScale, s.tableScale);
    Copy(c.tableTranslate, s.tableTranslate);
    c.tableAngle = s.tableAngle;
    c.lightSize = s.lightSize;
    c.lightSpecular = s.lightSpecular;
    c.lightDiffuse = s.lightDiffuse;
    c.lightSystem = s.lightSystem;
    c.backboxMode = s.backboxMode;
    Copy(c.backboxPlacement, s.backboxPlacement);
    c.ambient = s.ambient;
    Copy(c.attenuation1, s.attenuation1);
    Copy(c.attenuation2, s.attenuation2);
    c.lockLightPosition = s.lockLightPosition;
    c.kickState = s.kickState;
    Copy(c.colorPipeline, s.colorPipeline);
  }
  if (&LiveReality) {
    const RealitySettings& r = LiveReality;
    c.forceArcadeMode = r.forceArcadeMode;
    c.kickDefault = r.kickDefault;
    c.kickLow = r.kickLow;
    c.kickHigh = r.kickHigh;
    c.kickHorizLow = r.kickHorizLow;
    c.kickHorizHigh = r.kickHorizHigh;
    c.kickVertRotation = r.kickVertRotation;
    c.kickVertShift = r.kickVertShift;
    c.kickHorizShift = r.kickHorizShift;
    c.hideOverlays = r.hideOverlays;
    c.backboxUseSetting = r.backboxUseSetting;
    c.backboxPreset = r.backboxPreset;
    c.stereoMode = r.stereoMode;
    SyncRealityGeometry(c);
  }
  SyncFilterConfig();
}

void TakeBackViewConfig() {
  const view::Config& c = view::Cfg;
  if (&LiveSettings) {
    Settings& s = LiveSettings;
    Copy(s.mainLightPos, c.mainLightPos);
    Copy(s.backboxPlacement, c.backboxPlacement);
    Copy(s.attenuation1, c.attenuation1);
    Copy(s.attenuation2, c.attenuation2);
  }
  if (&LiveReality) LiveReality.kickHigh = c.kickHigh;
  TakeBackFilterConfig();
}

void SyncFilterConfig() {
  if (&LiveReality) CopyFilterFields(tracking::FilterConfig, LiveReality);
}

void TakeBackFilterConfig() {
  if (&LiveReality) CopyFilterFields(LiveReality, tracking::FilterConfig);
}

// Each value is one aligned word or double, read whole; a push that races a
// menu change lands on either side of it. The id is the loader's answer, not
// the settings' copy: that copy is refreshed only at the end of a frame, so a
// tracker pushing as soon as it is started would be refused until then.
tracking::PushContext TrackerPushContext() {
  tracking::PushContext ctx;
  if (&LiveSettings) {
    ctx.activeTrackerId = plugins::GetActiveTrackerId();
    ctx.staticCam = {LiveSettings.staticCam[0], LiveSettings.staticCam[1], LiveSettings.staticCam[2]};
  } else {
    ctx.activeTrackerId = view::Cfg.activeTrackerId;
    ctx.staticCam = {view::Cfg.staticCam[0], view::Cfg.staticCam[1], view::Cfg.staticCam[2]};
  }
  if (&LiveReality) ctx.stereoMode = LiveReality.stereoMode;
  return ctx;
}
