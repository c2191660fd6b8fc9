// Connects camera control, camera sequences and animation sequences to the
// rest of JIX when the library loads: HUD messages and hot keys, the host's
// GL entries, the frame counter, the open table and its script text.
#include "core/module_globals.h"
#include "core/interceptions.h"
#include "files/fpt_file_reader/table_info.h"
#include "hud/host_links.h"
#include "hud/hud_draw.h"
#include "hud/messages.h"
#include "tracking/anim_seq.h"
#include "tracking/camera_control.h"

namespace {

struct CameraLinks {
  CameraLinks() {
    camctl::links.clearMessages = hud::ClearMessages;
    camctl::links.pushMessage = hud::PushMessage;
    // JIX's own pop and push, past its interceptions of the host's.
    camctl::Gl.PopMatrix = [] { Real_glPopMatrix(); };
    camctl::Gl.PushMatrix = [] { Real_glPushMatrix(); };

    JIX::AnimSeq::links.frameNumber = [] { return SwapBufferCount; };
    JIX::AnimSeq::links.tableName = [] { return static_cast<const char*>(TableInfo::TableName); };
    JIX::AnimSeq::links.report = [](const char* text) {
      hud::PushMessage(540, 300, 3.0f, true, 3000, (std::string("#cf00#") + text + "#m0#").c_str());
    };
    TableInfo::GetServices().script_consumers.push_back(JIX::AnimSeq::LoadFromText);

    hud::HostLinks& l = hud::hostLinks;
    l.startAnimSequence = JIX::AnimSeq::Start;
    l.previewKeyframe = JIX::AnimSeq::PreviewKeyframe;
    l.onCameraKey = camctl::OnCameraKey;
    l.goToCameraPreset = camctl::GoToPreset;
    l.returnToHostCamera = [](double, double delayMs) { camctl::ReturnToHostCamera(delayMs); };
    hud::drawLinks.goToCameraPreset = camctl::GoToPreset;
  }
} g_cameraLinks;

}  // namespace
