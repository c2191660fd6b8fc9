// Steps of the frame hub owned by other parts of JIX, each leaving the host's
// behaviour unchanged until its part lands. Two carry the hub's own
// contract and are built: the mono end of frame and the frame-time record
// (frame_hub.cpp).
#include "hub/hub_pending.h"

#include <GL/gl.h>

#include "hub/frame_hub.h"
#include "elements/host_object_registry.h"
#include "entry/interceptions.h"
#include "loader/plugins.h"
#include "physics/ball_storage.h"  // ResetBallStorage
#include "render/routed_gl.h"
#include "script/fp_script.h"
#include "script/script_objects.h"


namespace JIX {
void s3d_CreateVertexBuffer() {}  // stereo: composition quad
void s3d_DeleteVertexBuffer() {}  // stereo: its vertex array and buffer
void s3d_Init() {}                // stereo: start
void s3d_Release() {}             // stereo: release
// Mono: a pending snapshot first, then the frame is presented unless a
// tracker plug-in presented it itself.
void s3d_EndFrame(HDC dc) {
  hub::RecordStep("s3d_EndFrame");
  if (hub::SnapshotRequest) {
    hub::SaveSnapshots();
  }
  if (!plugins::SwapBuffers(dc)) return;
  Real_SwapBuffers(dc);
}
namespace AnimSeq {
void Load(int) {}  // animation sequences from the table's files
}
}  // namespace JIX

void ClearBallShadowList() {}        // ball shadows: forget the balls
void ResetLightSliders() {}          // light sliders back to the table's values
void DrawMiniPlayfieldOutlines() {}  // physics: mini-playfield outlines
void DrawFlipperTestResults() {}     // physics: flipper test results
void ClearMiniPlayfieldCaptures() {} // physics: mini-playfield captured bodies
