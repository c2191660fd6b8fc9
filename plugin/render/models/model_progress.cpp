#include "render/models/model_progress.h"

#include <GL/gl.h>

#include <cmath>

#include "core/interceptions.h"  // Real_* calls: the state cache keeps the host's values
#include "core/gl_state_cache.h"
#include "render/models/model_frame.h"  // ModelsDeviceContext
#include "core/shader_loader.h"
#include "rejix/font.h"
#include "settings/host_player_settings.h"
#include "tracking/stereo_output.h"  // the full-screen quad
#include "core/gl_calls.h"  // last: the GL 3 names become JIX's pointers

namespace RE {

namespace {

GLuint g_background = 0;
GLuint g_program = 0;
// Captured once per game; a program that fails to build is not retried.
bool g_captured = false;
GLint g_gamma = -1, g_contrast = -1, g_brightness = -1, g_saturation = -1, g_left = -1;

int WindowWidth() { return HostPlayerSettings.Width > 0 ? HostPlayerSettings.Width : 1; }
int WindowHeight() { return HostPlayerSettings.Height > 0 ? HostPlayerSettings.Height : 1; }

void SetFloat(GLint at, float v) {
  if (at >= 0 && glUniform1f) glUniform1f(at, v);
}

// The host's unit-0 texture, as the shadow has it.
void RestoreUnit0() {
  if (glActiveTexture) glActiveTexture(GL_TEXTURE0);
  Real_glBindTexture(GL_TEXTURE_2D, GlStateCache::State.boundTexture[0]);
  if (!GlStateCache::State.texture2D[0]) Real_glDisable(GL_TEXTURE_2D);
  const GLenum hostUnit = GlStateCache::State.activeTexture;
  if (glActiveTexture && hostUnit > GL_TEXTURE0 && hostUnit < GL_TEXTURE0 + GlStateCache::kUnits)
    glActiveTexture(hostUnit);
}

}  // namespace

unsigned ProgressBackgroundTexture() { return g_background; }

void CaptureProgressBackground() {
  if (g_captured) return;
  g_captured = true;
  const int w = HostScreenWidth > 0 ? HostScreenWidth : 1, h = HostScreenHeight > 0 ? HostScreenHeight : 1;
  if (!g_background) Real_glGenTextures(1, &g_background);
  Real_glBindTexture(GL_TEXTURE_2D, g_background);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, w, h, 0);
  Real_glBindTexture(GL_TEXTURE_2D, GlStateCache::State.boundTexture[0]);
  // The stereo output's post-processing program: the same colour step.
  g_program = BuildShaderProgram("veAnaglyph", nullptr, "frPostProcess");
  if (!g_program || !glGetUniformLocation) return;
  g_gamma = glGetUniformLocation(g_program, "ppGamma");
  g_contrast = glGetUniformLocation(g_program, "ppContrast");
  g_brightness = glGetUniformLocation(g_program, "ppBrightness");
  g_saturation = glGetUniformLocation(g_program, "ppSaturation");
  g_left = glGetUniformLocation(g_program, "left");
}

void DrawProgressBackground() {
  if (!g_program || !g_background || !glUseProgram) return;
  glViewport(0, 0, WindowWidth(), WindowHeight());
  Real_glDisable(GL_SCISSOR_TEST);
  Real_glDisable(GL_ALPHA_TEST);
  Real_glDisable(GL_DEPTH_TEST);
  if (glActiveTexture) glActiveTexture(GL_TEXTURE0);
  Real_glEnable(GL_TEXTURE_2D);
  Real_glBindTexture(GL_TEXTURE_2D, g_background);
  glUseProgram(g_program);
  SetFloat(g_gamma, 1.0f);
  SetFloat(g_contrast, 0.5f);
  SetFloat(g_brightness, -0.25f);
  SetFloat(g_saturation, 0.0f);
  if (g_left >= 0 && glUniform1i) glUniform1i(g_left, 0);
  stereo::DrawFullScreenQuad();
  glUseProgram(0);
  RestoreUnit0();
}

void ShowProgressText(const char* text) {
  DrawProgressBackground();
  const int w = WindowWidth(), h = WindowHeight();
  glViewport(0, 0, w, h);
  // The pixel matrix over the host's matrices, which are put back after.
  Real_glMatrixMode(GL_PROJECTION);
  Real_glPushMatrix();
  Real_glLoadIdentity();
  Real_glMatrixMode(GL_MODELVIEW);
  Real_glPushMatrix();
  const float pixels[16] = {2.0f / float(w), 0, 0, 0, 0, 2.0f / float(h), 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
  glLoadMatrixf(pixels);
  if (ReJIX::RE::IFont* font = text ? ReJIX::RE::GetDefaultFont() : nullptr) {
    ReJIX::RE::FontStyle& st = font->style;
    st.size = float(HostScreenWidth) * 64.0f / 1366.0f;
    const int rotation = HostPlayerSettings.RotateDegrees & 3;
    st.angle = 90.0f * float(rotation);
    st.colors[0] = 0xFF37F7D8u;
    st.colors[1] = 0xFF00BFA0u;
    st.colors[2] = 0x7F00967Eu;
    st.edges[0] = 76;
    st.edges[1] = 100;
    st.edges[2] = 76;
    st.edges[3] = 40;
    st.shadowX = 0.05f;
    st.shadowY = 0.05f;
    st.spacing = 0.0f;
    // Centred on the window: half the text's length back along its line.
    const float half = font->CalcWidth(text) / 2.0f;
    const float a = st.angle * 3.14159265f / 180.0f;
    font->Print(text, 0, true, float(w) / 2.0f - half * std::cos(a), float(h) / 2.0f - half * std::sin(a));
    font->Flush();
  }
  Real_glMatrixMode(GL_PROJECTION);
  Real_glPopMatrix();
  Real_glMatrixMode(GL_MODELVIEW);
  Real_glPopMatrix();
  Real_glMatrixMode(GlStateCache::State.matrixMode ? GlStateCache::State.matrixMode : GL_MODELVIEW);
  if (ModelsDeviceContext && Real_SwapBuffers) Real_SwapBuffers(ModelsDeviceContext);
}

void ReleaseProgressScreen() {
  if (g_background) Real_glDeleteTextures(1, &g_background);
  g_background = 0;
  if (g_program && glDeleteProgram) glDeleteProgram(g_program);
  g_program = 0;
  g_captured = false;
  g_gamma = g_contrast = g_brightness = g_saturation = g_left = -1;
}

}  // namespace RE
