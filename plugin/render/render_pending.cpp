// Placeholders for the renderer's parts beyond the router, the mini-playfields
// and the host overlay pass detection: each leaves the host's drawing as it is.
#include "render/render_pending.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "hub/frame_hub.h"
#include "entry/interceptions.h"
#include "render/gl_state_shadow.h"

namespace RE {
// Mini-playfields' scene capture: the projection it keeps for the
// table-space overlays; until then the projection in effect stands for it.
const float* HostProjectionOfFrame() {
  static float m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  return m;
}
void ApplyViewMatrix() {}                              // mini-playfields' scene capture: view x its scene matrix
void DrawModelsReflected() {}                          // custom models: reflected pass
void MakeModelView() {}                                // custom models: model view of the frame
void DrawModelsNow() {}                                // custom models: normal pass in batches
void CaptureProgressBackground() {}                    // custom models: progress screen
void ShowProgressText(const char*) {}                  // custom models: progress screen
void ReleaseProgressScreen() {}                        // custom models: progress screen
void LoadModelPrograms() {}                            // custom models: draw passes (programs, shared parameters)
void ReleaseSharedModelParams() {}                     // custom models: draw passes
}  // namespace RE

bool DrawListOnMiniPlayfield(int, GLuint, bool) { return false; }  // mini-playfields: none yet
void UpdateMiniPlayfieldsForFrame() {}                             // mini-playfields: per frame
