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

bool TextureRemovedByModels(GLuint) { return false; }      // custom models: REMOVE
// progress screen: until it lands, the texts only show in the hub's step record.
void CaptureProgressBackground() { hub::RecordStep("RE::CaptureProgressBackground()"); }
void ShowProgressText(const char* text) {
  const std::string step = std::string("RE::ShowProgressText(") + (text ? text : "") + ")";
  hub::RecordStep(step.c_str());
}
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
void SetModelTextureEntry(int, int, GLuint) {}         // custom models: texture set entries
}  // namespace RE

bool DrawListOnMiniPlayfield(int, GLuint, bool) { return false; }  // mini-playfields: none yet
void UpdateMiniPlayfieldsForFrame() {}                             // mini-playfields: per frame
