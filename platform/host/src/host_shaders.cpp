/*
 * Compiles embedded GLSL texts into programs through the ARB shader-object entry points and sets
 * their uniforms. Build has to run first with a GL context current: it loads the entry points into
 * api_, then has Link compile and join two shaders for each program, keeping its id or 0. ready_
 * is set only once every entry point is found, and the uniform methods do nothing before that.
 * Those methods ask GL which program is bound and do not rely on the last id passed to Use.
 */
#include "host_shaders.h"

#include <cstring>
#include <string>

#include "log.h"
#include "resources.h"
#include "windows.h"

// The GLSL texts, registered as resources of type "SHADERS".
JIX_EMBEDDED_RESOURCES(HostShaderResources, "SHADERS")

namespace host {
namespace {

constexpr GLenum kVertexShader = 0x8B31;    // GL_VERTEX_SHADER_ARB
constexpr GLenum kFragmentShader = 0x8B30;  // GL_FRAGMENT_SHADER_ARB
constexpr GLenum kCompileStatus = 0x8B81;   // GL_OBJECT_COMPILE_STATUS_ARB
constexpr GLenum kLinkStatus = 0x8B82;      // GL_OBJECT_LINK_STATUS_ARB
constexpr GLenum kCurrentProgram = 0x8B8D;  // GL_CURRENT_PROGRAM

// F is deduced from the slot, so each pointer keeps its own signature; nothing checks that the
// name fits it. wglGetProcAddress returns null when no context is current.
template <typename F>
bool Get(F& slot, const char* name) {
  slot = reinterpret_cast<F>(reinterpret_cast<void*>(wglGetProcAddress(name)));
  if (!slot) Log("no entry point %s", name);
  return slot != nullptr;
}

}  // namespace

// Uses &= and not a short-circuiting &&, so one run logs every missing name. Slots that were found
// stay filled even when the result is false.
bool ShaderApi::Load() {
  bool ok = true;
  ok &= Get(CreateShaderObjectARB, "glCreateShaderObjectARB");
  ok &= Get(ShaderSourceARB, "glShaderSourceARB");
  ok &= Get(CompileShaderARB, "glCompileShaderARB");
  ok &= Get(CreateProgramObjectARB, "glCreateProgramObjectARB");
  ok &= Get(AttachObjectARB, "glAttachObjectARB");
  ok &= Get(LinkProgramARB, "glLinkProgramARB");
  ok &= Get(GetObjectParameterivARB, "glGetObjectParameterivARB");
  ok &= Get(GetInfoLogARB, "glGetInfoLogARB");
  ok &= Get(GetUniformLocationARB, "glGetUniformLocationARB");
  ok &= Get(Uniform1iARB, "glUniform1iARB");
  ok &= Get(Uniform2fARB, "glUniform2fARB");
  ok &= Get(Uniform4fvARB, "glUniform4fvARB");
  ok &= Get(UseProgramObjectARB, "glUseProgramObjectARB");
  return ok;
}

unsigned HostShaders::Compile(int resource, GLenum type) const {
  ResourceBytes res;
  if (!LoadHostResource(resource, "SHADERS", res)) {
    Log("shader resource %d missing", resource);
    return 0;
  }
  // The text ends at the size or at a NUL before it, whichever comes first.
  const char* text = reinterpret_cast<const char*>(res.data);
  // The resource need not end in a NUL, so the scan is bounded by its size and the length is
  // passed to GL explicitly.
  const GLint length = GLint(strnlen(text, res.size));
  const unsigned shader = api_.CreateShaderObjectARB(type);
  if (!shader) return 0;
  api_.ShaderSourceARB(shader, 1, &text, &length);
  api_.CompileShaderARB(shader);
  GLint ok = 0;
  // glCompileShaderARB returns nothing, so success has to be queried from the object.
  api_.GetObjectParameterivARB(shader, kCompileStatus, &ok);
  if (!ok) {
    // Zero-filled, with one byte held back from GL, so the text is terminated even if no log is
    // written.
    char log[512] = {};
    api_.GetInfoLogARB(shader, sizeof log - 1, nullptr, log);
    Log("shader %d does not compile: %s", resource, log);
    return 0;
  }
  return shader;
}

// Both shaders are compiled before either result is tested, so errors in both texts reach the log
// in one run.
unsigned HostShaders::Link(const char* what, int vertex, int fragment) const {
  const unsigned vs = Compile(vertex, kVertexShader);
  const unsigned fs = Compile(fragment, kFragmentShader);
  if (!vs || !fs) {
    Log("no %s program", what);
    return 0;
  }
  const unsigned program = api_.CreateProgramObjectARB();
  if (!program) return 0;
  api_.AttachObjectARB(program, vs);
  api_.AttachObjectARB(program, fs);
  api_.LinkProgramARB(program);
  GLint ok = 0;
  api_.GetObjectParameterivARB(program, kLinkStatus, &ok);
  if (!ok) {
    char log[512] = {};
    api_.GetInfoLogARB(program, sizeof log - 1, nullptr, log);
    Log("the %s program does not link: %s", what, log);
    return 0;
  }
  return program;
}

void HostShaders::Build() {
  if (!api_.Load()) {
    Log("no shader entry points: everything is drawn without programs");
    return;
  }
  // Means that the entry points are usable, not that any program linked. Each link below may fail
  // by itself and leave its id at 0.
  ready_ = true;
  dmd_ = Link("display", kDmdVertexShader, kDmdFragmentShader);
  dmd_flat_ = Link("screen display", kDmdVertexShader, kDmdFlatFragmentShader);
  halo_ = Link("halo", kHaloVertexShader, kHaloFragmentShader);
  cabinet_ = Link("cabinet", kCabinetVertexShader, kCabinetFragmentShader);
  Log("programs: display %u, screen display %u, halo %u, cabinet %u", dmd_, dmd_flat_, halo_, cabinet_);
}

// Tests the pointer and not ready_, so the call does nothing before Build but still works when
// only some other entry point was missing.
void HostShaders::Use(unsigned program) const {
  if (api_.UseProgramObjectARB) api_.UseProgramObjectARB(program);
}

void HostShaders::SetDisplayUniforms(float cells_x, float cells_y, float scale_s, float scale_t) const {
  if (!ready_) return;
  GLint bound = 0;
  glGetIntegerv(kCurrentProgram, &bound);
  if (bound <= 0) return;
  const unsigned program = unsigned(bound);
  // A location is -1 when the bound program has no active uniform of that name. Each is tested
  // separately, so programs that declare only some of the four can share this method.
  const GLint tex0 = api_.GetUniformLocationARB(program, "tex0");
  const GLint tex1 = api_.GetUniformLocationARB(program, "tex1");
  const GLint cells = api_.GetUniformLocationARB(program, "dmdCells");
  const GLint scale = api_.GetUniformLocationARB(program, "dmdTexScale");
  if (tex0 >= 0) api_.Uniform1iARB(tex0, 0);
  if (tex1 >= 0) api_.Uniform1iARB(tex1, 1);
  if (cells >= 0) api_.Uniform2fARB(cells, cells_x, cells_y);
  if (scale >= 0) api_.Uniform2fARB(scale, scale_s, scale_t);
}

void HostShaders::BeginHalo(const float tint[4]) const {
  if (!ready_ || !halo_) return;
  Use(halo_);
  SetDisplayUniforms(1, 1, 1, 1);
  // Uniform locations belong to one program and glUniform4fvARB writes to the current one, so the
  // binding is queried again and halo_ is not assumed.
  GLint bound = 0;
  glGetIntegerv(kCurrentProgram, &bound);
  if (bound <= 0) return;
  const GLint at = api_.GetUniformLocationARB(unsigned(bound), "haloTint");
  if (at >= 0) api_.Uniform4fvARB(at, 1, tint);
}

}  // namespace host
