// Stereo composition at the end of each game frame, its programs, status
// lines and menu callbacks.
#include "tracking/stereo_output.h"
#include "settings/arcade_mode.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "core/module_globals.h"
#include "core/interceptions.h"
#include "files/fpt_file_reader/table_info.h"
#include "core/hub_state.h"
#include "hud/draw_text.h"
#include "hud/host_links.h"
#include "hud/hud_draw.h"
#include "core/shader_loader.h"
#include "tracking/config_files.h"
#include "tracking/tracking_links.h"
#include "settings/field_ranges.h"
#include "settings/host_player_settings.h"
#include "settings/settings.h"
#include "settings/reality_settings.h"
#include "core/gl_calls.h"  // last: the gl* names below are its pointers

// The stereo programs' GLSL, "TEXT" resources named after their files.
JIX_EMBEDDED_RESOURCES(JixStereoResources, "TEXT")

namespace stereo {

const ProgramSource kProgramSources[kProgramCount] = {
    {"vePassiveInterlencedH", "frPassiveInterlencedH"},
    {"vePassiveInterlencedV", "frPassiveInterlencedV"},
    {"veAnaglyph", "frAnaglyphHalfColor"},
    {"veAnaglyph", "frAnaglyphOptimized"},
    {"veAnaglyph", "frAnaglyphAnachrome"},
    {"veAnaglyph", "frAnaglyphTrichrome"},
    {"veAnaglyph", "frAnaglyphColorCode3D"},
    {"veAnaglyph", "frAnaglyphAnachromeHC"},
    {"veAnaglyph", "frPostProcess"},
    {"vsQBS", "psQBSLeft"},
    {"vsQBS", "psQBSRight"},
};

OutputState Output;

int AnaglyphSlot(int32_t scheme) {
  if (scheme < 0) scheme = 0;
  if (scheme >= kAnaglyphSchemes) scheme = kAnaglyphSchemes - 1;
  return kAnaglyphFirst + scheme;
}

namespace {

void DriverDrawBuffer(GLenum mode) { ::glDrawBuffer(mode); }
void DriverCopyTexImage2D(GLenum target, GLint level, GLenum format, GLint x, GLint y, GLsizei w, GLsizei h,
                          GLint border) {
  ::glCopyTexImage2D(target, level, format, x, y, w, h, border);
}
void DriverCopyTexSubImage2D(GLenum target, GLint level, GLint xo, GLint yo, GLint x, GLint y, GLsizei w,
                             GLsizei h) {
  ::glCopyTexSubImage2D(target, level, xo, yo, x, y, w, h);
}
void DriverScissor(GLint x, GLint y, GLsizei w, GLsizei h) { ::glScissor(x, y, w, h); }
// Through JIX's interceptions, so the state cache follows.
void DriverEnable(GLenum cap) { ::glEnable(cap); }
void DriverDisable(GLenum cap) { ::glDisable(cap); }
void DriverUseProgram(GLuint program) {
  if (glUseProgram) glUseProgram(program);
}
}  // namespace

void DrawFullScreenQuad() {
  Real_glBegin(GL_QUADS);
  glVertex3f(-1.0f, -1.0f, 0.0f);
  glVertex3f(1.0f, -1.0f, 0.0f);
  glVertex3f(1.0f, 1.0f, 0.0f);
  glVertex3f(-1.0f, 1.0f, 0.0f);
  Real_glEnd();
}

const GlOps kDriverOps = {DriverDrawBuffer, DriverCopyTexImage2D, DriverCopyTexSubImage2D, DriverScissor,
                          DriverEnable,     DriverDisable,        DriverUseProgram,        DrawFullScreenQuad};
GlOps gl = kDriverOps;

std::vector<StatusLine> StatusLines(int32_t mode, bool stereoFormat, bool modeWas4, bool textSuppressed) {
  std::vector<StatusLine> lines;
  if (mode != 4 && stereoFormat) {
    if (textSuppressed) return lines;
    lines.push_back({"#c777#3D mode: #cbbb#active - shutter glasses is #c4a4#ON", 400, 250, 2.5f});
    lines.push_back({"#cbbb#Will be #ca44#Off#cbbb# after restart", 520, 210, 2.5f});
  } else if (mode == 4 && !stereoFormat) {
    lines.push_back({"#c777#3D mode: #cbbb#active - shutter glasses is #ca44#OFF", 400, 250, 2.5f});
    if (!modeWas4) lines.push_back({"#cbbb#Will be #c4a4#ON#cbbb# after restart", 520, 210, 2.5f});
    else lines.push_back({"#cb00#It is not available#m0#", 700, 170, 5.0f});
  }
  return lines;
}

// The new renderer is made and draws this frame, with its own colour pipeline.
bool RendererPostProcesses() { return tracking::RendererDraws(); }

namespace {
int g_savedViewport[4] = {-1, -1, -1, -1};
}  // namespace

void SavedViewport(int out[4]) {
  for (int k = 0; k < 4; ++k) out[k] = g_savedViewport[k];
}

void SetSavedViewport(int x, int y, int w, int h) {
  g_savedViewport[0] = x, g_savedViewport[1] = y, g_savedViewport[2] = w, g_savedViewport[3] = h;
}

namespace {

// The host window in pixels (its registry size).
int Width() { return HostPlayerSettings.Width; }
int Height() { return HostPlayerSettings.Height; }

// Scissor box, saved viewport and viewport.
void Region(int x, int y, int w, int h) {
  gl.scissor(x, y, w, h);
  stereo::SetSavedViewport(x, y, w, h);
  glViewport(x, y, w, h);
}
void FullArea() { Region(0, 0, Width(), Height()); }

void Snapshot() {
  if (hub::SnapshotRequest) tracking::SaveSnapshots();
}

void Swap(HDC dc) {
  Snapshot();
  if (Real_SwapBuffers) Real_SwapBuffers(dc);
}

// False when a tracker plug-in presented the frame itself.
bool PluginSwap(HDC dc) {
  Snapshot();
  if (!tracking::PluginsSwap(dc)) return false;
  if (Real_SwapBuffers) Real_SwapBuffers(dc);
  return true;
}

void SetFloat(GLuint program, const char* name, float value) {
  if (!glGetUniformLocation || !glUniform1f) return;
  const GLint at = glGetUniformLocation(program, name);
  if (at >= 0) glUniform1f(at, value);
}

void SetTriple(GLuint program, const char* name, const float value[3]) {
  if (!glGetUniformLocation || !glUniform3fv) return;
  const GLint at = glGetUniformLocation(program, name);
  if (at >= 0) glUniform3fv(at, 1, value);
}

void SetSampler(GLuint program, const char* name, int unit) {
  if (!glGetUniformLocation || !glUniform1i) return;
  const GLint at = glGetUniformLocation(program, name);
  if (at >= 0) glUniform1i(at, unit);
}

void SetPostProcessUniforms(GLuint program) {
  const RealitySettings& r = LiveReality;
  const bool on = JIX::s3d_PostProcessOn();
  SetFloat(program, "ppGamma", on ? float(r.ppGamma) : 1.0f);
  SetFloat(program, "ppContrast", on ? float(r.ppContrast) : 1.0f);
  SetFloat(program, "ppBrightness", on ? float(r.ppBrightness) : 0.0f);
  SetFloat(program, "ppSaturation", on ? float(r.ppSaturation) : 1.0f);
  SetFloat(program, "dispGamma", float(LiveSettings.colorPipeline[0]));
}

void SetAnaglyphUniforms(GLuint program) {
  if (program == 0) return;
  const RealitySettings& r = LiveReality;
  SetFloat(program, "gamma", float(r.anaglyphGamma));
  SetFloat(program, "Contrast", float(r.anaglyphContrast));
  SetFloat(program, "Deghost", float(r.anaglyphDeghost));
  static const char* const kSat[3] = {"hcSaturationLeft", "hcSaturationRight", "hcSaturationCombined"};
  static const char* const kCon[3] = {"hcContrastLeft", "hcContrastRight", "hcContrastCombined"};
  static const char* const kBri[3] = {"hcBrighnessLeft", "hcBrighnessRight", "hcBrighnessCombined"};
  for (int i = 0; i < 3; ++i) {
    SetTriple(program, kSat[i], r.anaglyphSaturation[i]);
    SetTriple(program, kCon[i], r.anaglyphContrastRows[i]);
    SetTriple(program, kBri[i], r.anaglyphBrightness[i]);
  }
  const float g = r.anaglyphGammaF;
  const float hcGamma[3] = {g, 1.0f / g, 0.0f};
  SetTriple(program, "hcGamma", hcGamma);
}

void ActiveUnit(GLenum unit) {
  if (glActiveTexture) glActiveTexture(unit);
}

// The eye textures are JIX's own names: bound past the interception, which
// would swap in a host texture's replacement of the same number.
void BindEyeTexture(int i) { Real_glBindTexture(GL_TEXTURE_2D, Output.textures[i]); }

// The full-screen quad with the current program, both eyes bound.
void DrawWithProgram(GLuint program) {
  const int w = Width(), h = Height();
  stereo::SetSavedViewport(0, 0, w, h);
  glViewport(0, 0, w, h);
  gl.disable(GL_SCISSOR_TEST);
  gl.disable(GL_ALPHA_TEST);
  gl.disable(GL_DEPTH_TEST);
  SetPostProcessUniforms(program);
  SetSampler(program, "left", 0);
  SetSampler(program, "right", 1);
  ActiveUnit(GL_TEXTURE1);
  BindEyeTexture(1);
  ActiveUnit(GL_TEXTURE0);
  BindEyeTexture(0);
  gl.drawQuad();
  gl.useProgram(0);
  ActiveUnit(GL_TEXTURE1);
  Real_glBindTexture(GL_TEXTURE_2D, 0);
  ActiveUnit(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void UseProgram(int slot) { gl.useProgram(Output.programs[slot]); }

}  // namespace

}  // namespace stereo

namespace JIX {

using stereo::gl;
using stereo::Output;

void s3d_Init() {
  SetBreadcrumb1("TAG: FILE=stereo3d, LINE=524, FUNC=JIX::s3d_Init");
  s3d_EyeOffset(1.0, 0.0, 0.0);
  stereo::OutputState& o = Output;
  o.ready = false;
  // Without framebuffers there is nothing to compose the eyes into: stereo is
  // left as it was.
  if (!glFramebufferTexture || !glGenFramebuffers || !glBindFramebuffer || !glGenRenderbuffers ||
      !glBindRenderbuffer || !glRenderbufferStorage || !glFramebufferRenderbuffer || !glDrawBuffers ||
      !glCheckFramebufferStatus)
    return;
  const int w = HostPlayerSettings.Width, h = HostPlayerSettings.Height;
  glGenFramebuffers(2, o.framebuffers);
  Real_glGenTextures(2, o.textures);  // JIX's own, not a host texture to record
  glGenRenderbuffers(2, o.renderbuffers);
  o.made = true;
  // A window of no size has nothing to copy: no complete eye buffers.
  o.ready = w > 0 && h > 0;
  for (int i = 0; i < 2 && o.ready; ++i) {
    glBindFramebuffer(GL_FRAMEBUFFER, o.framebuffers[i]);
    Real_glBindTexture(GL_TEXTURE_2D, o.textures[i]);
    Real_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindRenderbuffer(GL_RENDERBUFFER, o.renderbuffers[i]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, o.renderbuffers[i]);
    glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, o.textures[i], 0);
    const GLenum attachment = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &attachment);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) o.ready = false;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  Real_glBindTexture(GL_TEXTURE_2D, 0);
  for (int i = 0; i < stereo::kProgramCount; ++i)
    o.programs[i] = BuildShaderProgram(stereo::kProgramSources[i].vertex, nullptr, stereo::kProgramSources[i].fragment);
  stereo::Active = LiveReality.stereoOnStart == 0;
}

void s3d_Release() {
  stereo::OutputState& o = Output;
  if (o.made) {
    if (glDeleteFramebuffers) glDeleteFramebuffers(2, o.framebuffers);
    Real_glDeleteTextures(2, o.textures);
    if (glDeleteRenderbuffers) glDeleteRenderbuffers(2, o.renderbuffers);
    for (int i = 0; i < 2; ++i) o.framebuffers[i] = o.textures[i] = o.renderbuffers[i] = 0;
    o.made = false;
  }
  o.ready = false;
  for (GLuint& p : o.programs) {
    if (p != 0 && glDeleteProgram) glDeleteProgram(p);
    p = 0;
  }
}

void s3d_CreateVertexBuffer() {
  stereo::OutputState& o = Output;
  if (!glGenVertexArrays || !glBindVertexArray || !glGenBuffers || !glBindBuffer || !glBufferData ||
      !glEnableVertexAttribArray || !glVertexAttribPointer)
    return;
  glGenVertexArrays(1, &o.vertexArray);
  glBindVertexArray(o.vertexArray);
  glGenBuffers(1, &o.vertexBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, o.vertexBuffer);
  glBufferData(GL_ARRAY_BUFFER, 65536, nullptr, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  tracking::RendererStateLost();
}

void s3d_DeleteVertexBuffer() {
  stereo::OutputState& o = Output;
  if (o.vertexArray && glDeleteVertexArrays) glDeleteVertexArrays(1, &o.vertexArray);
  if (o.vertexBuffer && glDeleteBuffers) glDeleteBuffers(1, &o.vertexBuffer);
  o.vertexArray = o.vertexBuffer = 0;
}

void s3d_SetViewport(int x, int y, int w, int h) {
  if (x == -1 && y == -1 && w == -1 && h == -1) {
    int s[4];
    stereo::SavedViewport(s);
    x = s[0], y = s[1], w = s[2], h = s[3];
  } else {
    stereo::SetSavedViewport(x, y, w, h);
  }
  if (x != -1) glViewport(x, y, w, h);
}

// Left to the new renderer only in the table's own renderer mode; a reset of
// the colour values follows the renderer's flags alone.
bool s3d_PostProcessOn() {
  return LiveReality.postProcess != 0 && !(LiveSettings.localNrState == 2 && stereo::RendererPostProcesses());
}

void s3d_CopyAndDraw(int type, GLuint program) {
  if (tracking::IsPluginViewActive()) return;
  const int w = HostPlayerSettings.Width, h = HostPlayerSettings.Height;
  if (glActiveTexture) glActiveTexture(GL_TEXTURE0);
  switch (type) {
    case 0:
      gl.disable(GL_SCISSOR_TEST);
      stereo::FullArea();
      stereo::BindEyeTexture(0);
      gl.copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, w, h, 0);
      break;
    case 1:
      stereo::BindEyeTexture(1);
      gl.copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, w, h, 0);
      break;
    case 2:
    case 3:
      stereo::BindEyeTexture(type - 2);
      gl.copyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h / 2);
      break;
    case 4:
    case 5:
      stereo::BindEyeTexture(type - 4);
      gl.copyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w / 2, h);
      break;
    default: break;
  }
  if (program != 0) stereo::DrawWithProgram(program);
  gl.enable(GL_DEPTH_TEST);
}

void s3d_Compose(HDC dc) {
  using namespace stereo;
  const RealitySettings& r = LiveReality;
  int32_t m = Active ? r.stereoMode : 0;
  if (hub::QuadBufferStereo) m = 4;
  // Shutter glasses chosen while the pixel format has no stereo: the frame
  // goes the mono way, as the eye offset does (no back-right buffer to
  // draw into).
  else if (m == 4) m = 0;
  // A damaged mode in Reality.dat would leave the frame never presented.
  if (m < 0 || m > 4) m = 0;
  const bool p = (SwapBufferCount & 1) != 0;
  const int w = HostPlayerSettings.Width, h = HostPlayerSettings.Height;
  const bool sideBySide = r.stereoSplit == 0;  // also: vertical interlace
  const bool pluginView = tracking::IsPluginViewActive();
  const bool pp = s3d_PostProcessOn();
  switch (m) {
    case 0:
      if (pp && !pluginView) {
        UseProgram(kPostProcess);
        s3d_CopyAndDraw(0, Output.programs[kPostProcess]);
      }
      if (!PluginSwap(dc)) return;
      gl.disable(GL_SCISSOR_TEST);
      FullArea();
      return;
    case 1:
      if (p) {
        if (sideBySide) Region(w / 2, 0, w / 2, h);
        else Region(0, 0, w, h / 2);
        return;
      }
      if (pp) {
        UseProgram(kPostProcess);
        s3d_CopyAndDraw(0, Output.programs[kPostProcess]);
      }
      if (!PluginSwap(dc)) return;
      gl.enable(GL_SCISSOR_TEST);
      if (sideBySide) Region(0, 0, w / 2, h);
      else Region(0, h / 2, w, h / 2);
      return;
    case 2: {
      const int slot = sideBySide ? kInterlacedV : kInterlacedH;
      if (p) {
        if (sideBySide) Region(0, 0, w / 2, h);
        else Region(0, 0, w, h / 2);
        s3d_CopyAndDraw(sideBySide ? 4 : 2, 0);
        return;
      }
      UseProgram(slot);
      s3d_CopyAndDraw(sideBySide ? 5 : 3, Output.programs[slot]);
      Swap(dc);
      gl.enable(GL_SCISSOR_TEST);
      if (sideBySide) Region(0, 0, w / 2, h);
      else Region(0, 0, w, h / 2);
      return;
    }
    case 3: {
      if (p) {
        s3d_CopyAndDraw(0, 0);
        return;
      }
      const int slot = AnaglyphSlot(r.anaglyphMode);
      UseProgram(slot);
      SetAnaglyphUniforms(Output.programs[slot]);
      s3d_CopyAndDraw(1, Output.programs[slot]);
      Swap(dc);
      gl.disable(GL_SCISSOR_TEST);
      FullArea();
      return;
    }
    case 4: {
      const bool swapped = r.eyeSequence != 0;
      if (pp) {
        gl.disable(GL_SCISSOR_TEST);
        FullArea();
        if (!pluginView) {
          BindEyeTexture((int(swapped) + int(p)) % 2);
          gl.copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, w, h, 0);
        }
        if (!p) return;
        for (int eye = 0; eye < 2; ++eye) {
          const int slot = eye == 0 ? kQuadRight : kQuadLeft;
          gl.drawBuffer(eye == 0 ? GL_BACK_RIGHT : GL_BACK_LEFT);
          UseProgram(slot);
          if (!pluginView) DrawWithProgram(Output.programs[slot]);
        }
        Swap(dc);
        return;
      }
      if (!p) {
        Snapshot();
        gl.drawBuffer(swapped ? GL_BACK_LEFT : GL_BACK_RIGHT);
      } else {
        Swap(dc);
        gl.drawBuffer(swapped ? GL_BACK_RIGHT : GL_BACK_LEFT);
      }
      gl.disable(GL_SCISSOR_TEST);
      FullArea();
      return;
    }
    default: return;
  }
}

int s3d_EndFrame(HDC dc) {
  hub::RecordStep("s3d_EndFrame");
  stereo::OutputState& o = Output;
  const bool v = tracking::IsPluginViewActive();
  if (o.pluginViewLastFrame && !v) o.countdown = 5;
  o.pluginViewLastFrame = v;
  s3d_Compose(dc);
  if (o.countdown >= 1 && o.countdown <= 5) {
    --o.countdown;
    // A tracker's view just ended: the window's framebuffer is bound again
    // for a few frames, whatever the plug-in left bound.
    if (glBindFramebufferEXT) {
      glBindFramebufferEXT(GL_FRAMEBUFFER, 5);
      glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
    }
  } else {
    o.countdown = 0;
  }
  return 0;
}

std::vector<hud::HudMessage> s3d_StatusMessages() {
  std::vector<hud::HudMessage> out;
  for (const stereo::StatusLine& l :
       stereo::StatusLines(LiveReality.stereoMode, hub::QuadBufferStereo, hub::StereoModeAtPixelFormat == 4,
                           hud::textSuppressed)) {
    hud::HudMessage m;
    m.x = l.x, m.y = l.y, m.size = l.size, m.shadow = true, m.text = l.text;
    out.push_back(std::move(m));
  }
  return out;
}

namespace {

constexpr std::size_t kStereoBlockBegin = offsetof(RealitySettings, eyeSeparationCm);
constexpr std::size_t kStereoBlockSize = offsetof(RealitySettings, postProcess) - kStereoBlockBegin;
constexpr std::size_t kPostBlockBegin = offsetof(RealitySettings, postProcess);
constexpr std::size_t kPostBlockSize = offsetof(RealitySettings, irLedCount) - kPostBlockBegin;
static_assert(kStereoBlockBegin == kRealityStereoBlockBegin && kStereoBlockSize == kRealityStereoBlockSize);
static_assert(kPostBlockSize == 48);

// The last-seen blocks; the first call compares against the defaults.
struct SavedBlocks {
  unsigned char stereo[kStereoBlockSize];
  unsigned char post[kPostBlockSize];
  SavedBlocks() {
    const RealitySettings defaults;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&defaults);
    std::memcpy(stereo, bytes + kStereoBlockBegin, sizeof stereo);
    std::memcpy(post, bytes + kPostBlockBegin, sizeof post);
  }
};
SavedBlocks g_saved;

// Copies the live block over the saved one and saves Reality.dat when they
// differ.
void SaveBlockIfChanged(unsigned char* saved, std::size_t begin, std::size_t size) {
  const auto* live = reinterpret_cast<const unsigned char*>(&LiveReality) + begin;
  if (std::memcmp(saved, live, size) == 0) return;
  std::memcpy(saved, live, size);
  SaveRealityIfChanged();
}

}  // namespace

void s3d_ResetSavedBlocks() { g_saved = SavedBlocks(); }

int s3d_OnStereoSettingsChanged(int32_t) {
  SaveBlockIfChanged(g_saved.stereo, kStereoBlockBegin, kStereoBlockSize);
  return 0;
}

int s3d_OnPostProcessChanged(int32_t) {
  RealitySettings& r = LiveReality;
  settings::ClampLiveValue(&r.ppGamma);
  settings::ClampLiveValue(&r.ppBrightness);
  SaveBlockIfChanged(g_saved.post, kPostBlockBegin, kPostBlockSize);
  return 0;
}

void s3d_ResetPostProcess(int32_t) {
  if (stereo::RendererPostProcesses()) {
    static constexpr double kPipeline[9] = {2.2, 1.0, 1.0, 1.0, 0.4, 0.0, 1.0, 1.0, 1.0};
    std::memcpy(LiveSettings.colorPipeline, kPipeline, sizeof kPipeline);
    return;
  }
  RealitySettings& r = LiveReality;
  r.postProcess = 0;
  r.ppContrast = 1.0;
  r.ppBrightness = 0.0;
  r.ppGamma = 1.0;
  r.ppSpare = 0.0;
  r.ppSaturation = 1.0;
}

int ResetMainLightDefaults(int32_t) {
  Settings& s = LiveSettings;
  s.mainLightPos[0] = 0.0;
  s.mainLightPos[1] = 500.0;
  s.mainLightPos[2] = 650.0;
  s.lightSize = 1.0;
  s.lightDiffuse = 1.0;
  s.lightSpecular = 0.75;
  s.ambient = 0.125;
  for (double* a : {s.attenuation1, s.attenuation2}) {
    a[0] = 1.0;
    a[1] = 0.0;
    a[2] = 0.0;
  }
  s.lockLightPosition = IsArcadeMode() ? 1 : 0;
  return s.lockLightPosition;
}

}  // namespace JIX

namespace {

// The stereo output's places in the rest of JIX: the eye maths reads the
// live records, the HUD draws the shift and the status, the stereo key and
// the "/castar" start switch the output.
stereo::Inputs LiveInputs() {
  const RealitySettings& r = LiveReality;
  stereo::Inputs in;
  in.mode = r.stereoMode;
  in.swapEyes = r.swapEyes;
  in.eyeSequence = r.eyeSequence;
  in.split = r.stereoSplit;
  in.direction = r.stereoDirection;
  in.eyeSeparationCm = r.eyeSeparationCm;
  in.screenDiagonalIn = r.screenDiagonalIn;
  in.quadBufferStereo = hub::QuadBufferStereo;
  in.frame = SwapBufferCount;
  in.castar = TableInfo::CastArSwitch;
  in.viewWidth = HostScreenWidth;
  in.viewHeight = HostScreenHeight;
  in.tableLength = TableInfo::Length;
  in.tableHeightA = TableInfo::HeightA;
  in.tableHeightB = TableInfo::HeightB;
  return in;
}

struct StereoLinks {
  StereoLinks() {
    stereo::links.read = LiveInputs;
    stereo::links.savedViewport = stereo::SavedViewport;
    hud::hostLinks.stereoOn = &stereo::Active;
    hud::drawLinks.stereoPixelShift = JIX::s3d_PixelShift;
    hud::drawLinks.stereoStatus = JIX::s3d_StatusMessages;
    settings::stereoOutputOn = [] { stereo::Active = true; };
  }
} g_stereoLinks;

}  // namespace
