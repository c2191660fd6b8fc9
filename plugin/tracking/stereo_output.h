// Stereo output at the end of each game frame: the finished frame is copied
// into an eye texture, the two eyes are merged for the chosen mode (split
// screen, interlace, anaglyph, quad-buffer), colour post-processing is
// applied, and the frame is either presented or left for the other eye.
// Also the stereo status lines and the menu callbacks that save the stereo
// and post-processing settings. Host rendering thread only.
#pragma once
#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hud/messages.h"
#include "tracking/stereo_eye.h"
#include "windows.h"

namespace stereo {

// The eleven programs, in this order.
enum ProgramSlot {
  kInterlacedH = 0,
  kInterlacedV = 1,
  kAnaglyphFirst = 2,  // schemes 0..5 at 2..7
  kPostProcess = 8,
  kQuadLeft = 9,
  kQuadRight = 10,
  kProgramCount = 11,
};
inline constexpr int kAnaglyphSchemes = 6;

struct ProgramSource {
  const char* vertex;
  const char* fragment;
};
// The resource names of each slot's shaders.
extern const ProgramSource kProgramSources[kProgramCount];

// The anaglyph program of a scheme read from Reality.dat: a damaged index is
// brought into 0..5 instead of reading past the six programs.
int AnaglyphSlot(int32_t scheme);

// What exists between the start and the end of game rendering.
struct OutputState {
  bool made = false;   // framebuffers, textures and renderbuffers generated
  bool ready = false;  // all complete
  GLuint framebuffers[2] = {0, 0};
  GLuint textures[2] = {0, 0};
  GLuint renderbuffers[2] = {0, 0};
  GLuint programs[kProgramCount] = {};
  bool pluginViewLastFrame = false;
  int countdown = 0;
  GLuint vertexArray = 0;
  GLuint vertexBuffer = 0;
};
extern OutputState Output;

// The GL calls the composition makes, so that the quad-buffer mode (which
// Mesa cannot draw) can be checked against a recorder. Defaults call the
// driver.
struct GlOps {
  void (*drawBuffer)(GLenum mode);
  void (*copyTexImage2D)(GLenum target, GLint level, GLenum format, GLint x, GLint y, GLsizei w, GLsizei h,
                         GLint border);
  void (*copyTexSubImage2D)(GLenum target, GLint level, GLint xo, GLint yo, GLint x, GLint y, GLsizei w,
                            GLsizei h);
  void (*scissor)(GLint x, GLint y, GLsizei w, GLsizei h);
  void (*enable)(GLenum cap);
  void (*disable)(GLenum cap);
  void (*useProgram)(GLuint program);
  void (*drawQuad)();  // the full-screen quad
};
extern GlOps gl;
extern const GlOps kDriverOps;

// JIX's own full-screen quad (-1..1 in x and y), drawn past the
// interceptions, which would take it for the host's overlay drawing.
void DrawFullScreenQuad();

// One status line of the HUD.
struct StatusLine {
  std::string text;
  int x, y;
  float size;
};
// The lines for a setting `mode`, whether a stereo pixel format is in use,
// whether the mode was 4 when the host chose its pixel format, and whether
// HUD text is suppressed.
std::vector<StatusLine> StatusLines(int32_t mode, bool stereoFormat, bool modeWas4, bool textSuppressed);

// Whether the new renderer is made and draws this frame, so that its own
// colour pipeline is in use.
bool RendererPostProcesses();

// The viewport a tracker plug-in saved with JIX_Viewport, which the
// composition shares and re-applies; x is -1 while none was saved.
void SavedViewport(int out[4]);
void SetSavedViewport(int x, int y, int w, int h);


}  // namespace stereo

namespace JIX {
void s3d_Init();
void s3d_Release();
void s3d_CreateVertexBuffer();
void s3d_DeleteVertexBuffer();
// The last step of the game frame; always 0.
int s3d_EndFrame(HDC dc);
void s3d_Compose(HDC dc);
void s3d_CopyAndDraw(int type, GLuint program);
// (-1, -1, -1, -1) re-applies the saved viewport; other values are saved.
void s3d_SetViewport(int x, int y, int w, int h);
bool s3d_PostProcessOn();
// The status lines as messages of the open menu: the HUD places them where
// the menu's texts leave room.
std::vector<hud::HudMessage> s3d_StatusMessages();

// Menu callbacks.
int s3d_OnStereoSettingsChanged(int32_t index);
int s3d_OnPostProcessChanged(int32_t index);
void s3d_ResetPostProcess(int32_t key);
// Resets the main light; returns the new lock-light-position value.
int ResetMainLightDefaults(int32_t key);
// The last-seen copies back to their first-call values (a new load).
void s3d_ResetSavedBlocks();
}  // namespace JIX
