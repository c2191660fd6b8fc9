// The host's OpenGL 2 entry points that JIX hands out in place of the real
// ones (texture units and program binds), and JIX's uniforms in the host's
// programs: the host colour, the DMD bulb scale and the DMD add colour.
#include <GL/gl.h>

#include <cstring>
#include <vector>

#include "elements/host_element_wrappers.h"
#include "core/interceptions.h"
#include "core/hub_state.h"
#include "core/gl_state_cache.h"
#include "render/router/routed_gl.h"
#include "core/shader_loader.h"
#include "settings/reality_settings.h"

namespace RE {

float DefaultDmdBaseColour[4] = {0.2f, 0.0f, 0.0f, 0.0f};

namespace {

// Locations of JIX's three uniforms in one host program; looked up once.
struct ProgramUniforms {
  bool looked = false;
  GLint diffuse = -1, bulbScale = -1, dmdAdd = -1;
};
std::vector<ProgramUniforms> g_programs;

void Colour4fv(const float* c) {
  Real_glColor4fv(c);
  GlStateCache::SetColor(c);
}

}  // namespace

void ApplyProgramUniforms() {
  RendererProgramInUse = false;
  const unsigned int program = GlStateCache::State.hostProgram;
  if (program == 0) return;
  if (program >= g_programs.size()) g_programs.resize(std::size_t(program) + 10);
  ProgramUniforms& u = g_programs[program];
  if (!u.looked) {
    // The host may bind a program before JIX resolved its slots.
    if (GlExt::GetUniformLocation == reinterpret_cast<decltype(GlExt::GetUniformLocation)>(GlExt::kUnresolvedEntry))
      ResolveGlEntryPoints();
    if (!GlExt::Usable(reinterpret_cast<const void*>(GlExt::GetUniformLocationARB))) return;
    u.looked = true;
    u.diffuse = GlExt::GetUniformLocationARB(program, "JIX_FrontMaterial_diffuse");
    u.bulbScale = GlExt::GetUniformLocationARB(program, "JIX_bulbScale");
    u.dmdAdd = GlExt::GetUniformLocationARB(program, "dmdAddColor");
  }
  const auto upload = GlExt::Uniform4fvARB;
  if (!GlExt::Usable(reinterpret_cast<const void*>(upload))) return;
  if (u.diffuse >= 0) upload(u.diffuse, 1, LastHostColour);
  if (u.bulbScale >= 0) {
    const double size = LiveReality.dmdBulbSize;
    const GLfloat scale[4] = {size != 0 ? GLfloat(1.0 / size) : 1.0f, 0, 0, 0};
    upload(u.bulbScale, 1, scale);
  }
  if (u.dmdAdd >= 0) {
    GLfloat add[4];
    if (Renderer.dmdAddColourPending) {
      std::memcpy(add, Renderer.dmdAddColour, sizeof Renderer.dmdAddColour);
      add[3] = 0;
    } else {
      std::memcpy(add, DefaultDmdBaseColour, sizeof add);
    }
    upload(u.dmdAdd, 1, add);
  }
  Renderer.dmdAddColourPending = false;
}

void ForgetHostPrograms() { g_programs.clear(); }

// The wrappers reach GL and the renderer's list records through these.
const bool kLinked = (Renderer.applyProgramUniforms = &ApplyProgramUniforms, Renderer.colour4fv = &Colour4fv,
                      Renderer.registerTableLists = &RegisterTableLists, true);

}  // namespace RE

void APIENTRY Routed_glActiveTexture(unsigned int texture) {
  GlStateCache::SetActiveTexture(texture);
  if (auto real = FunctionCast<void(APIENTRY*)(unsigned int)>(SavedProcEntry(1))) real(texture);
}

void APIENTRY Routed_glUseProgramObjectARB(unsigned int program) {
  if (auto real = FunctionCast<void(APIENTRY*)(unsigned int)>(SavedProcEntry(2))) real(program);
  GlStateCache::State.hostProgram = program;
  RE::ApplyProgramUniforms();
}
