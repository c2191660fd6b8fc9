// The steps the frame hub runs that belong to other parts of JIX, in one
// include.
#pragma once
#include "windows.h"
#include "tracking/view.h"  // view::ResetView
#include "hud/hud_draw.h"
#include "files/fpt_file_reader/table_info.h"
#include "tracking/config_files.h"  // LoadConfigFiles, SaveCalibrationFiles, ClearSettingsWritten
#include "settings/settings.h"      // SettingsFrameLimiter, SyncSettings
#include "settings/reality_settings.h"  // RealityStereoMode

// Values the hub reads from other parts' records.
#include "render/router/routed_gl.h"  // MatrixStackErrors, RE::OnHostMultMatrix
#include "physics/physics_settings.h"  // PhysicsFps, LoadPhysicsXml, StripPhysicsXmlNames
#include "tracking/player.h"  // tracking::SetHeadTrackingOff

#include "hud/frame_stats.h"  // hud::EndFrameStats, ResetFrameStats, DrawFrameStats
#include "hud/keys.h"         // ProcessKeyInput, CaptureKeys
#include "hud/navigation.h"   // hud::InitMenu
namespace RE {
void ResetRendererState();
void ClearFrameMarkers();
void BeginFrame();
void CreateRenderer();
void ReleaseRenderer();
void AdvanceOrthoPassMarker();
}  // namespace RE
#include "render/router/renderer.h"  // RE::ContextChanged
#include "render/models/model_frame.h"     // RE::CustomModelsFrame, ArmCustomModelsFirstFrame, ReleaseCustomModels
#include "render/textures/gif_texture.h"     // RE::GifTex::UpdateAll
#include "render/textures/texture_stream.h"  // pbo::Init, Update, Release
#include "tracking/stereo_output.h"  // JIX::s3d_Init, Release, EndFrame, vertex buffer
#include "tracking/anim_seq.h"  // JIX::AnimSeq::Load
#include "render/shadows/shadows_on_playfield.h"  // ShadowsOnPlayfield::Init, Tick, Release
#include "tracking/wiimote_cams.h"  // WiiMoteCams::Start, UpdateIRSensitivity
#include "tracking/camera_dots.h"  // calib::ApplyBoardCalibration, ApplyThreePoints
#include "render/shadows/ball_shadows.h"  // InitBallShadows, ReleaseBallShadows, DrawBallShadows, ClearBallShadowList
#include "render/router/mini_playfield_draw.h"  // DrawMiniPlayfieldOutlines
#include "physics/mini_playfields.h"  // ClearMiniPlayfieldCaptures
#include "menus/basic_menu.h"  // menus::ResetLightSliders
using menus::ResetLightSliders;
// The physics XML the host serves, saved as the table's <table>.XML.
bool SaveTableXml();
void OnSaveTableXml();
void SaveTableXmlIfMissing();
#include "render/router/flipper_test_draw.h"  // DrawFlipperTestResults
