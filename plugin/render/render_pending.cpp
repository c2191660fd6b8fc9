// Placeholders for the renderer's parts beyond the router, the mini-playfields
// and the host overlay pass detection: each leaves the host's drawing as it is.
#include "render/render_pending.h"

#include <string>

#include "hub/frame_hub.h"
#include "entry/interceptions.h"
#include "render/gl_state_shadow.h"

namespace RE {
namespace {
int g_commandTexts = 0;
std::string g_lastCommandText;
}  // namespace

void ParseModelCommand(const char* text) {
  ++g_commandTexts;
  g_lastCommandText = text ? text : "";
  const std::string step = "RE::ParseModelCommand(" + g_lastCommandText + ")";
  hub::RecordStep(step.c_str());
}
int ModelCommandTextsSeen() { return g_commandTexts; }
const char* LastModelCommandText() { return g_lastCommandText.c_str(); }

// new renderer: until it draws, every list falls back to the host's own.
void DrawList(int, GLuint list) {
  GlStateShadow::Flush();
  Real_glCallList(list);
}
bool IsCompoundList(GLuint) { return false; }          // new renderer: compound lists
void CaptureDrawArrays(GLenum, GLsizei) {}             // new renderer: geometry capture
void ResetRendererCaptures() {}                        // new renderer: captured lists
// new renderer: the projection in effect stands for the frame's.
const float* HostProjectionOfFrame() {
  static float m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  return m;
}
void ApplyViewMatrix() {}                              // new renderer: view x host modelview
void DrawModels(const TextureMaterial*) {}             // custom models: first material call
void DrawModelsReflected() {}                          // custom models: reflection
void DrawModelsInHostState() {}                        // custom models: host state
void ShadowLightPosition(unsigned int, unsigned int, const float*) {}  // shadow maps: lights
}  // namespace RE

bool DrawListOnMiniPlayfield(int, GLuint, bool) { return false; }  // mini-playfields: none yet
void UpdateMiniPlayfieldsForFrame() {}                             // mini-playfields: per frame

// Host overlay pass detection: idle until it lands.
bool HostOverlay_IsIdle() { return true; }
void HostOverlay_OnMatrixMode(GLenum) {}
void HostOverlay_OnLoadIdentity() {}
bool HostOverlay_OnBegin(GLenum) { return false; }
bool HostOverlay_OnEnd() { return false; }
bool HostOverlay_OnLineWidth(GLfloat) { return false; }
bool HostOverlay_OnVertex2d(GLdouble, GLdouble) { return false; }
bool HostOverlay_TextSwallowed() { return false; }
void HostOverlay_DrawOverlay() {}
