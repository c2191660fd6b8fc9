// Connects the HUD's keys, navigation and statistics to the rest of JIX when
// the library loads. Links whose part is not built yet stay null.
#include "elements/host_element_wrappers.h"  // HideHudOverlays
#include "core/debug_log.h"
#include "core/module_globals.h"
#include "hub/frame_hub.h"
#include "settings/host_player_settings.h"
#include "tracking/config_files.h"
#include "settings/settings.h"
#include "files/fpt_file_reader/table_info.h"
#include "hud/controller.h"
#include "hud/host_links.h"
#include "hud/frame_stats.h"
#include "hud/hud_draw.h"
#include "hud/navigation.h"
#include "tracking/setup_hud.h"
#include "render/balls/ball_textures.h"  // the ball texture packs
#include "render/models/model_draw.h"    // ModelProjection
#include "render/models/model_lights.h"  // ModelView
#include "render/router/routed_gl.h"     // GameRoomVisible
#include "render/textures/texture_stream.h"
#include "script/objects/script_export.h"
#include "tracking/player.h"
#include "settings/reality_settings.h"
#include "tracking/view.h"

namespace {

struct EntryLinks {
  EntryLinks() {
    hud::HostLinks& l = hud::hostLinks;
    l.settings = &LiveSettings;
    l.reality = &LiveReality;
    l.swapBufferCount = [] { return SwapBufferCount; };
    l.requestSnapshot = [] { hub::SnapshotRequest = true; };
    l.requestSaveXml = [] { hub::SaveXmlRequest = true; };
    l.focusHostWindow = [] { return hub::FocusHostWindow(); };
    l.saveCalibrationFiles = [] { SaveCalibrationFiles(); };
    l.hostArcadeMode = [] { return static_cast<int>(HostPlayerSettings.ArcadeMode); };
    l.hostScreenSize = [](int* width, int* height) {
      *width = HostScreenWidth;
      *height = HostScreenHeight;
    };
    l.pollJoystick = PollJoystick;
    l.isHostCameraStatic = hub::IsHostCameraStatic;
    l.hideHudOverlays = HideHudOverlays;
    l.selectNextBallTexture = SelectNextBallTexture;
    l.selectPrevBallTexture = SelectPrevBallTexture;
    l.ballTextureName = SelectedBallTextureName;
    l.gameRoomOn = &RE::GameRoomVisible;
    l.freezeMode = &tracking::FreezeMode;
    l.copyInitScript = script::CopyInitScript;
    l.copyExtendedInitScript = script::CopyExtendedInitScript;
    settings::hooks.updateRootPage = hud::UpdateRootPage;
    // The host's frame-rate line is the frame statistics' request.
    tracking::StatusLineShown = [] { hud::frameStatsRequested = true; };

    hud::DrawLinks& d = hud::drawLinks;
    d.reality = &LiveReality;
    d.settings = &LiveSettings;
    d.viewHudScale = view::HudScale;
    d.viewHudHalfHeight = view::HudHalfHeight;
    d.hostCameraActive = [] { return view::HostCameraActive; };
    d.playerPosition = [](double& x, double& y, double& z) { tracking::GetPlayerPosition(x, y, z, false); };
    d.tableScriptXml = [] { return TableInfo::ScriptXml.c_str(); };
    d.tableXmlPath = [] { return TableInfo::XmlPath.c_str(); };
    // The renderer's view and projection of the frame (the HUD in a tracker's view).
    d.modelView = &RE::ModelView[0][0];
    d.modelProjection = &RE::ModelProjection[0][0];
    d.cameraImageTime = pbo::LastCamImageTime;
    // The debug panels and the frame statistics print through the HUD's text
    // whether or not the menu was ever opened.
    SetDebugTextOutput(hud::DebugTextLine, hud::DebugTextColour);
    d.trackHudDraw = trackhud::Draw;
    d.trackHudDrawMarker = trackhud::DrawMarker;
    d.trackHudDrawDebugPoints = trackhud::DrawDebugPoints;
    d.trackHudResetCapture = trackhud::ResetCapture;
    d.trackHudTextBoxes = trackhud::SetupTextBoxes;
    trackhud::CameraTexture = [](int image) { return static_cast<unsigned>(pbo::CamTexture(image)); };
  }
} g_entryLinks;

}  // namespace
