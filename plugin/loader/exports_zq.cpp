// ZQ: what the tracker program calls when it runs JIX on its own, and the
// shared-memory writer's view of JIX (settings, view size, tracker).
#include "ZQ.h"

#include <vector>

#include "core/module_globals.h"
#include "loader/view_glue.h"
#include "hub/frame_hub.h"
#include "hub/hub_steps.h"
#include "loader/plugin_menus.h"
#include "loader/plugins.h"
#include "render/textures/texture_stream.h"  // pbo: the camera images
#include "tracking/config_files.h"
#include "settings/host_player_settings.h"
#include "settings/settings.h"
#include "tracking/calibration_files.h"
#include "tracking/player.h"
#include "settings/reality_settings.h"
#include "tracking/samples.h"
#include "tracking/shared_memory.h"
#include "tracking/stereo_eye.h"

namespace {

char g_list[tracking::kTrackerListSize];

tracking::SharedMemoryInputs WriterInputs() {
  tracking::SharedMemoryInputs in;
  // Plain aligned words, each read whole: a write racing a menu change lands
  // on either side of it.
  in.trackingMode = LiveSettings.trackingMode;
  in.activeTrackerId = plugins::GetActiveTrackerId();
  in.staticCam = {LiveSettings.staticCam[0], LiveSettings.staticCam[1], LiveSettings.staticCam[2]};
  const Reality::Geometry& g = Reality::CurrentGeometry();
  in.viewWidthPx = g.viewWidth;
  in.viewHeightPx = g.viewHeight;
  in.screenDiagonalIn = LiveReality.screenDiagonalIn;
  const double* p0 = calib::BoardData.screenPoint[0];
  in.screenPoint0 = {p0[0], p0[1], p0[2]};
  // The stereo eye offset's direction, once one was computed.
  const double* o = stereo::EyeOffset.offset;
  if (o[0] != 0.0 || o[1] != 0.0 || o[2] != 0.0) in.eyeAxis = {o[0], o[1], o[2]};
  return in;
}

PlayerPosition WriterPosition(const tracking::SharedMemoryInputs& in, int32_t counter) {
  if (TrackerProgram) {
    // No host frames run here: the writer's frame number is the frame, and
    // the writer (one at a time) is the only caller of the filters.
    tracking::PlayerInputs& p = tracking::Inputs;
    p.frame = counter;
    p.trackingMode = in.trackingMode;
    p.staticCam = in.staticCam;
    p.activeTrackerId = in.activeTrackerId;
    p.stereoMode = LiveReality.stereoMode;
    PlayerPosition out;
    tracking::GetPlayerPosition(out.x, out.y, out.z, false);
    return out;
  }
  // Inside the host the filters and the frame counter are the host thread's:
  // a camera thread publishes the fresh tracked position or the static camera.
  return tracking::HostSharedMemoryPosition(in);
}

const bool kSourceSet = (tracking::SetSharedMemorySource({WriterInputs, WriterPosition, plugins::UpdatePlayerPosition}),
                         true);

// The tracker plug-in with that id: its load-order index, -1 when none.
int TrackerIndex(int id) {
  if (id < 0 || id > plugins::kLastTrackerId) return -1;
  for (int i = 0; i < plugins::Count(); ++i)
    if (plugins::IdAt(i) == id) return i;
  return -1;
}

}  // namespace

const char* ZQ::GetTrackersList() {
  (void)kSourceSet;
  std::vector<tracking::TrackerListEntry> entries;
  for (const plugins::Plugin& p : plugins::All())
    if (p.hasId) entries.push_back({p.id, p.titleLine, p.updateVP != nullptr});
  tracking::BuildTrackerList(entries, g_list);

  // The tracker program's start-up: what the host's frames would have done.
  WiiMoteCams::Start();
  ReadGamePlayerRegistry();
  LoadConfigFiles();
  JIX::AnimSeq::Load(-1234);
  JIX::FirstFrame();
  WiiMoteCams::UpdateIRSensitivity(true);
  pbo::AllocBuffers();  // the camera images a camera tracker hands over
  stereo::Active = false;  // no host frames to pair here
  SyncViewConfig();  // the view size and geometry the block's header needs

  if (!tracking::MappedBlock()) {
    tracking::MapSharedMemory();
    calib::ApplyBoardCalibration(false);
    calib::ApplyThreePoints(false);
  }
  return g_list;
}

bool ZQ::SetTracker(int id) {
  if (id == tracking::kWiiMoteCamId || id == tracking::kTovrinId) {
    plugins::StopRunningTracker();
    LiveSettings.trackingMode = id == tracking::kWiiMoteCamId ? kTrackingWiiMote : kTrackingTovrin;
    return true;
  }
  // Only tracker plug-ins are selectable: an add-on's place in the load
  // order would name the next tracker's mode.
  const int index = TrackerIndex(id);
  if (index < 0) return false;
  int before = 0;
  for (int i = 0; i < index; ++i) {
    const int other = plugins::IdAt(i);
    if (other >= 0 && other <= plugins::kLastTrackerId) ++before;
  }
  LiveSettings.trackingMode = settings::kBuiltInTrackingModes + before;
  plugins::SetActiveTracker(index);
  return true;
}

void ZQ::GetData() { tracking::WriteSharedMemory(); }

void ZQ::Kill() {
  plugins::StopRunningTracker();
  plugins::GameStop();
  pbo::Release();  // no GL objects here: the camera images' buffers
  tracking::UnmapSharedMemory();
}

ZQ& ZQ::operator=(const ZQ&) { return *this; }
