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
bool ShadowsCaptureDraw(const float*, GLuint) { return false; }  // shadow maps: draw capture
void ShadowsUploadUniforms(ShaderProgram&) {}                // shadow maps: playfield uniforms
// new renderer: the projection in effect stands for the frame's.
const float* HostProjectionOfFrame() {
  static float m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  return m;
}
void ApplyViewMatrix() {}                              // new renderer: view x host modelview
void DrawModelsReflected() {}                          // custom models: reflected pass
void MakeModelView() {}                                // custom models: model view of the frame
void DrawModelsNow() {}                                // custom models: normal pass in batches
void ShadowLightPosition(unsigned int, unsigned int, const float*) {}  // shadow maps: lights
void CaptureProgressBackground() {}                    // custom models: progress screen
void ShowProgressText(const char*) {}                  // custom models: progress screen
void ReleaseProgressScreen() {}                        // custom models: progress screen
void LoadModelPrograms() {}                            // custom models: draw passes (programs, shared parameters)
void ReleaseSharedModelParams() {}                     // custom models: draw passes
}  // namespace RE

bool DrawListOnMiniPlayfield(int, GLuint, bool) { return false; }  // mini-playfields: none yet
void UpdateMiniPlayfieldsForFrame() {}                             // mini-playfields: per frame

// Shadow light list, shadow maps and ball shadows: until they land, what the
// registry hands them shows only in the hub's step record.
namespace {
std::string Narrow(const std::wstring& w) {
  std::string out;
  for (wchar_t c : w) out += char(c & 0xFF);
  return out;
}
void RecordFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RecordFormatted(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  hub::RecordStep(line);
}
}  // namespace

void ResetLightList() { hub::RecordStep("ResetLightList()"); }
void AddLightListEntry(const std::wstring& name, int hostType, RE::IBulb*) {
  RecordFormatted("AddLightListEntry(%.120s, %d)", Narrow(name).c_str(), hostType);
}
namespace ShadowsOnPlayfield {
void AddFlipper(int listId, const float p[3]) {
  RecordFormatted("ShadowsOnPlayfield::AddFlipper(%d, %g, %g, %g)", listId, double(p[0]), double(p[1]),
                  double(p[2]));
}
}  // namespace ShadowsOnPlayfield
void AddFlipperShadow(float a, float b, const NewtonBody*, float c) {
  RecordFormatted("AddFlipperShadow(%g, %g, %g)", double(a), double(b), double(c));
}
