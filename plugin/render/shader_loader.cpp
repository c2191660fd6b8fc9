// The shader loader and JIX's OpenGL 2/3 entry slots.
#include <GL/glew.h>

#include "render/shader_loader.h"

#include <cstring>

#include "JIX.h"
#include "entry/debug_log.h"
#include "entry/dllmain.h"
#include "entry/interceptions.h"
#include "loader/export_guard.h"

// Every GLSL text of the renderer, "TEXT" resources named after their files.
JIX_EMBEDDED_RESOURCES(JixShaderResources, "TEXT")

namespace {

// The module that holds the shader texts (JIX itself once loaded as a library).
HMODULE ShaderModule() {
  // The lambda runs once, on the first call. The address of a symbol in this module identifies it,
  // whatever file name it was loaded under, and the reference count is left alone, so there is no
  // handle to release.
  static HMODULE module = [] {
    HMODULE m = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&JixShaderResources), &m);
    return m;
  }();
  return module;
}

// GL keeps a deleted shader alive while it is attached to a program, so it is detached first. Zero
// is accepted for the shader, which lets callers pass on stages that failed or were not asked for.
void DeleteShader(GLuint program, GLuint shader) {
  if (shader == 0) return;
  if (program != 0) glDetachShader(program, shader);
  glDeleteShader(shader);
}

}  // namespace

GLuint CompileShader(const char* nameOrSource, GLenum type) {
  if (!nameOrSource) return 0;
  const char* source = nameOrSource;
  GLint length = 0;
  // Length alone tells a resource name from GLSL text: anything up to kShaderNameMaxLength
  // characters is looked up as a name, so a very short source cannot be passed directly. strnlen
  // stops one character past the limit and does not scan a long source to its end.
  if (strnlen(nameOrSource, kShaderNameMaxLength + 1) <= kShaderNameMaxLength) {
    // JIX's own lookup goes to the saved entries, leaving the host's
    // resource-lookup state alone.
    const HRSRC found = Real_FindResourceA(ShaderModule(), nameOrSource, "TEXT");
    DWORD size = 0;
    source = found ? static_cast<const char*>(LoadPluginResource(&size, found)) : nullptr;
    if (!source) return 0;
    // Resource data is raw bytes with no terminating zero to rely on, so its size has to go to
    // glShaderSource.
    length = GLint(size);
  } else {
    length = GLint(std::strlen(nameOrSource));
  }
  const GLuint shader = glCreateShader(type);
  if (shader == 0) return 0;
  glShaderSource(shader, 1, &source, &length);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  WriteDebugLog("Error in: \n----------\n");
  // This logs the resource name, or the whole text when source was passed in.
  WriteDebugLog(nameOrSource);
  WriteDebugLog("\n-------------\n");
  glDeleteShader(shader);
  return 0;
}

// Returns a linked program or 0, and in both cases leaves no shader object behind. A null geometry
// name means there is no such stage. A stage that failed to compile is 0 and is not attached; the
// link status decides the result.
GLuint BuildShaderProgram(const char* vertex, const char* geometry, const char* fragment) {
  const GLuint vs = CompileShader(vertex, GL_VERTEX_SHADER);
  const GLuint gs = geometry ? CompileShader(geometry, GL_GEOMETRY_SHADER) : 0;
  const GLuint fs = CompileShader(fragment, GL_FRAGMENT_SHADER);
  const GLuint program = glCreateProgram();
  if (program == 0) {
    // No program to attach to: the shaders go at once.
    DeleteShader(0, vs);
    DeleteShader(0, gs);
    DeleteShader(0, fs);
    return 0;
  }
  // Attribute locations take effect only at link time, so they are bound before glLinkProgram.
  // Vertex arrays rely on these numbers: the ball shadows feed positions to 0 and texture
  // coordinates to 2.
  if (glBindAttribLocation && program != 0xFFFFFFFFu) {
    glBindAttribLocation(program, 0, "vertex");
    glBindAttribLocation(program, 1, "normal");
    glBindAttribLocation(program, 2, "texture");
    glBindAttribLocation(program, 3, "tangent");
  }
  if (vs) glAttachShader(program, vs);
  if (gs) glAttachShader(program, gs);
  if (fs) glAttachShader(program, fs);
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  // The linked program keeps its own executable code, so the shader objects can go whether or not
  // the link succeeded.
  DeleteShader(program, vs);
  DeleteShader(program, gs);
  DeleteShader(program, fs);
  if (linked) return program;
  glDeleteProgram(program);
  return 0;
}

// The bytes belong to the loaded module and must not be freed. `size` is written only on success,
// so a caller should set it beforehand if it reads it after a null result.
void* LoadPluginResource(DWORD* size, HRSRC resource) {
  const HMODULE module = ShaderModule();
  const HGLOBAL loaded = resource ? Real_LoadResource(module, resource) : nullptr;
  void* bytes = loaded ? Real_LockResource(loaded) : nullptr;
  if (!bytes) return nullptr;
  if (size) *size = Real_SizeofResource(module, resource);
  return bytes;
}

unsigned int JIX_compileShaders(const char* vertex, const char* fragment) {
  return plugins::ExportGuard("JIX_compileShaders", 0u, [&] { return BuildShaderProgram(vertex, nullptr, fragment); });
}

void JIX_deleteShaders(unsigned int program) {
  if (program != 0) glDeleteProgram(program);
}

namespace GlExt {

namespace {
// The slots register from static initialisers. A function-local static is built on first use, so
// the registry exists before the first slot is added.
Registry& MutableEntries() {
  static Registry registry;
  return registry;
}
bool g_resolvedOnce = false;
}  // namespace

const Registry& Entries() { return MutableEntries(); }

// The result is always true; it exists so that a namespace-scope constant can be initialised by
// this call, which makes registration happen at load time.
bool RegisterGlEntryPoint(const char* name, void** slot) {
  Registry& r = MutableEntries();
  r.names.push_back(name);
  r.slots.push_back(slot);
  return true;
}

// Two values mean there is no function: the marker a slot holds before the lookup, and the null
// that wglGetProcAddress returns for a name it does not know.
bool Usable(const void* slot) { return slot != nullptr && slot != kUnresolvedEntry; }

bool AllResolved() {
  if (!g_resolvedOnce) return false;
  for (void** slot : Entries().slots) {
    void* value = nullptr;
    // The slots are function pointers of many types, so their bits are copied instead of being
    // read through a void* lvalue.
    std::memcpy(&value, slot, sizeof value);
    if (!Usable(value)) return false;
  }
  return true;
}

// Each slot starts as the unresolved marker and registers itself, in the
// order of definition.
#define JIX_GL_SLOT(TYPE, NAME, GLNAME)                                        \
  TYPE NAME = reinterpret_cast<TYPE>(kUnresolvedEntry);                         \
  namespace {                                                                   \
  const bool kRegistered##NAME = RegisterGlEntryPoint(GLNAME, reinterpret_cast<void**>(&NAME)); \
  }

// Each line defines a pointer and adds its name and address at the same index in the registry's
// two lists, which ResolveGlEntryPoints walks together. A new entry point needs only one more line
// here.
JIX_GL_SLOT(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays, "glGenVertexArrays")
JIX_GL_SLOT(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays, "glDeleteVertexArrays")
JIX_GL_SLOT(PFNGLBINDVERTEXARRAYPROC, BindVertexArray, "glBindVertexArray")
JIX_GL_SLOT(PFNGLGENBUFFERSPROC, GenBuffers, "glGenBuffers")
JIX_GL_SLOT(PFNGLDELETEBUFFERSPROC, DeleteBuffers, "glDeleteBuffers")
JIX_GL_SLOT(PFNGLBINDBUFFERPROC, BindBuffer, "glBindBuffer")
JIX_GL_SLOT(PFNGLBUFFERDATAPROC, BufferData, "glBufferData")
JIX_GL_SLOT(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer, "glVertexAttribPointer")
JIX_GL_SLOT(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray, "glEnableVertexAttribArray")
JIX_GL_SLOT(PFNGLUSEPROGRAMPROC, UseProgram, "glUseProgram")
JIX_GL_SLOT(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv, "glUniformMatrix4fv")
JIX_GL_SLOT(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv, "glUniformMatrix3fv")
JIX_GL_SLOT(PFNGLUNIFORM4FVPROC, Uniform4fv, "glUniform4fv")
JIX_GL_SLOT(PFNGLUNIFORM3FVPROC, Uniform3fv, "glUniform3fv")
JIX_GL_SLOT(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation, "glGetUniformLocation")
JIX_GL_SLOT(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation, "glGetAttribLocation")
JIX_GL_SLOT(PFNGLUNIFORM1IPROC, Uniform1i, "glUniform1i")
JIX_GL_SLOT(PFNGLGETUNIFORMLOCATIONARBPROC, GetUniformLocationARB, "glGetUniformLocationARB")
JIX_GL_SLOT(PFNGLUNIFORM4FVARBPROC, Uniform4fvARB, "glUniform4fvARB")
JIX_GL_SLOT(PFNGLUNIFORM4IVPROC, Uniform4iv, "glUniform4iv")
#undef JIX_GL_SLOT

void MarkResolved() { g_resolvedOnce = true; }

}  // namespace GlExt

namespace RE {
void ResolveGlEntryPoints() {
  // The renderer's shader calls and unit switches go through GLEW's pointers,
  // loaded here for the context that is current. Debian's GLEW also asks for
  // a GLX display, which an EGL context lacks; the entry points load anyway.
  glewExperimental = GL_TRUE;
  glewInit();
  // GLEW's start-up can leave an error flag set. Clearing it keeps later glGetError checks from
  // blaming an unrelated call.
  while (glGetError() != GL_NO_ERROR) {
  }
  const GlExt::Registry& r = GlExt::Entries();
  for (std::size_t i = 0; i < r.names.size(); ++i) {
    // Through the normal import, so JIX's own interception sees the name.
    const PROC proc = wglGetProcAddress(r.names[i]);
    static_assert(sizeof proc == sizeof(void*));
    // A name that was not found stores null over the marker, so AllResolved reports false from
    // then on.
    std::memcpy(r.slots[i], &proc, sizeof proc);
  }
  GlExt::MarkResolved();
}
}  // namespace RE
