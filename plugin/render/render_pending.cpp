// Placeholders for the renderer's parts beyond the router, the mini-playfields
// and the host overlay pass detection: each leaves the host's drawing as it is.
#include "render/render_pending.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/hub_state.h"
#include "core/interceptions.h"
#include "core/gl_state_cache.h"

namespace RE {
// Mini-playfields' scene capture: the projection it keeps for the
// table-space overlays; until then the projection in effect stands for it.
const float* HostProjectionOfFrame() {
  static float m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  return m;
}
void ApplyViewMatrix() {}                              // mini-playfields' scene capture: view x its scene matrix
}  // namespace RE

bool DrawListOnMiniPlayfield(int, GLuint, bool) { return false; }  // mini-playfields: none yet
void UpdateMiniPlayfieldsForFrame() {}                             // mini-playfields: per frame
