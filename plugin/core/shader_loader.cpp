// The shader loader and JIX's OpenGL 2/3 entry slots.
#include "core/shader_loader.h"

#include <cstring>
#include <string>
#include <string_view>

#include "JIX.h"
#include "core/debug_log.h"
#include "core/module_globals.h"
#include "core/interceptions.h"
#include "core/export_guard.h"
#include "core/gl_calls.h"  // last: the gl* names below are its pointers

// Every GLSL text of the renderer, "TEXT" resources named after their files.
JIX_EMBEDDED_RESOURCES(JixShaderResources, "TEXT")

namespace {

// The module that holds the shader texts (JIX itself once loaded as a library).
HMODULE ShaderModule() {
  // Looked up once, by an address inside the module, so it works whatever file name the module was
  // loaded under. The unchanged-refcount flag means no reference is taken and none has to be
  // released.
  static HMODULE module = [] {
    HMODULE m = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&JixShaderResources), &m);
    return m;
  }();
  return module;
}

// One of JIX's "TEXT" resources by name (any case), or null. JIX's own
// lookup goes to the saved entries, leaving the host's resource-lookup state
// alone.
const char* FindText(const char* name, DWORD* size) {
  const HRSRC found = Real_FindResourceA(ShaderModule(), name, "TEXT");
  return found ? static_cast<const char*>(LoadPluginResource(size, found)) : nullptr;
}

// The argument is logged as given: a resource name for a stored shader, the whole text for one
// passed as source.
void WriteCompileError(const char* nameOrSource) {
  WriteDebugLog("Error in: \n----------\n");
  WriteDebugLog(nameOrSource);
  WriteDebugLog("\n-------------\n");
}

void DeleteShader(GLuint program, GLuint shader) {
  if (shader == 0) return;
  // GL only flags a shader for deletion while it is attached to a program, so it is detached first
  // to be freed at once.
  if (program != 0) glDetachShader(program, shader);
  glDeleteShader(shader);
}

}  // namespace

// Copies `text` line by line, putting the named resource in place of each include line. The
// directive must start in the first column. An included text goes in as it is, so an include
// inside it is not expanded. On false, `out` holds only what was composed up to the failing line.
bool ComposeShaderIncludes(const char* text, std::size_t length, std::string& out) {
  static constexpr char kDirective[] = "#include \"";
  static constexpr std::size_t kDirectiveLength = sizeof kDirective - 1;
  out.clear();
  std::size_t pos = 0;
  while (pos < length) {
    const char* eol = static_cast<const char*>(std::memchr(text + pos, '\n', length - pos));
    // One past the newline, so a copied line keeps its ending; the last line may have none.
    const std::size_t end = eol ? std::size_t(eol - text) + 1 : length;
    const std::string_view line(text + pos, end - pos);
    if (line.substr(0, kDirectiveLength) == kDirective) {
      const std::size_t close = line.find('"', kDirectiveLength);
      // For #include "fog.glsl" the name starts at 10 and the closing quote is at 18, giving 8
      // characters. Without a closing quote the name is empty, which fails below.
      const std::string name(line.substr(kDirectiveLength, close == std::string_view::npos ? 0 : close - kDirectiveLength));
      DWORD size = 0;
      const char* included = name.empty() || name.size() > kShaderNameMaxLength ? nullptr : FindText(name.c_str(), &size);
      if (!included) return false;
      out.append(included, size);
      // The include line's own newline was dropped with it, so one is added when the included text
      // lacks it; otherwise the next line would run on from its last. The size test comes first
      // because an empty text has no last character.
      if (size == 0 || included[size - 1] != '\n') out += '\n';
    } else {
      out.append(line);
    }
    pos = end;
  }
  return true;
}


namespace {
// `source` with `defines` after its #version line (GLSL wants that line
// first), or before it all when it has none.
void InsertDefines(std::string_view source, const char* defines, std::string& out) {
  std::size_t at = 0;
  const std::size_t start = source.find_first_not_of(" \t\r\n");
  if (start != std::string_view::npos && source.substr(start, 8) == "#version") {
    // For a source starting "#version 120" and a newline, the newline is at 12 and `at` becomes
    // 13, the start of the next line. If the version line is the whole source, `at` is its size
    // and a newline is added below.
    const std::size_t eol = source.find('\n', start);
    at = eol == std::string_view::npos ? source.size() : eol + 1;
  }
  // Built apart and swapped in at the end, because CompileShader may pass a `source` that views
  // the very string given as `out`.
  std::string result;
  result.reserve(source.size() + std::strlen(defines) + 1);
  result.append(source.substr(0, at));
  if (at > 0 && source[at - 1] != '\n') result += '\n';
  result.append(defines);
  result.append(source.substr(at));
  out.swap(result);
}
}  // namespace

// Returns a compiled shader the caller must delete, or 0. `nameOrSource` is told apart by length
// alone: up to kShaderNameMaxLength characters it is a resource name, beyond that GLSL text. A
// short piece of GLSL is therefore looked up as a name, and fails silently if no resource has it.
GLuint CompileShader(const char* nameOrSource, GLenum type, const char* defines) {
  // No shader calls before a context's entry points were resolved.
  if (!nameOrSource || !glCreateShader) return 0;
  const char* source = nameOrSource;
  GLint length = 0;
  std::string composed;
  // strnlen stops one character past the limit, enough to tell a name from a source without
  // scanning a long text.
  if (strnlen(nameOrSource, kShaderNameMaxLength + 1) <= kShaderNameMaxLength) {
    DWORD size = 0;
    const char* text = FindText(nameOrSource, &size);
    if (!text) return 0;
    if (!ComposeShaderIncludes(text, size, composed)) {
      // A shared text it names is missing: reported like a compile error.
      WriteCompileError(nameOrSource);
      return 0;
    }
    source = composed.data();
    length = GLint(composed.size());
  } else {
    length = GLint(std::strlen(nameOrSource));
  }
  if (defines && *defines) {
    InsertDefines(std::string_view(source, std::size_t(length)), defines, composed);
    source = composed.data();
    length = GLint(composed.size());
  }
  const GLuint shader = glCreateShader(type);
  if (shader == 0) return 0;
  // The length is passed explicitly, so GL does not look for a terminating null.
  glShaderSource(shader, 1, &source, &length);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  WriteCompileError(nameOrSource);
  glDeleteShader(shader);
  return 0;
}

namespace {
// Compiles the stages, links them and returns the program, or 0. The shaders are freed on every
// path, so the caller owns only the program. A null `geometry` means no such stage, which does not
// count as missing.
GLuint BuildProgram(const char* vertex, const char* geometry, const char* fragment, const char* defines,
                    bool everyStage) {
  const GLuint vs = CompileShader(vertex, GL_VERTEX_SHADER, defines);
  const GLuint gs = geometry ? CompileShader(geometry, GL_GEOMETRY_SHADER, defines) : 0;
  const GLuint fs = CompileShader(fragment, GL_FRAGMENT_SHADER, defines);
  const bool missing = !vs || (geometry && !gs) || !fs;
  // With `everyStage`, one failed stage gives up the program. Without it, a program is still made
  // and linked from the stages that compiled, and the link result decides.
  const GLuint program = everyStage && missing ? 0 : glCreateProgram ? glCreateProgram() : 0;
  if (program == 0) {
    // No program to attach to: the shaders go at once.
    DeleteShader(0, vs);
    DeleteShader(0, gs);
    DeleteShader(0, fs);
    return 0;
  }
  if (glBindAttribLocation && program != 0xFFFFFFFFu) {
    // Attribute locations take effect at the next link, so they are bound before glLinkProgram.
    // Vertex data must be fed to these same indices.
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
  // A linked program keeps its executable, so the shaders can go whether or not the link
  // succeeded.
  DeleteShader(program, vs);
  DeleteShader(program, gs);
  DeleteShader(program, fs);
  if (linked) return program;
  glDeleteProgram(program);
  return 0;
}
}  // namespace

// A stage that fails to compile does not by itself make this return 0; BuildShaderProgramCopy is
// the strict form.
GLuint BuildShaderProgram(const char* vertex, const char* geometry, const char* fragment) {
  return BuildProgram(vertex, geometry, fragment, nullptr, false);
}

GLuint BuildShaderProgramCopy(const char* vertex, const char* geometry, const char* fragment, const char* defines) {
  return BuildProgram(vertex, geometry, fragment, defines, true);
}

// The bytes belong to the module's resource data: the caller must not free them, and they need not
// end in a null. `size` is written only on success, which is why callers here start it at 0.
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
  plugins::ExportGuard("JIX_deleteShaders", [&] {
    // The pointer is null until GlCalls::Resolve has filled it, so a call before that does
    // nothing.
    if (program != 0 && glDeleteProgram) glDeleteProgram(program);
  });
}

namespace GlExt {

namespace {
// A function-local static, so the registry exists as soon as the first slot registers during
// static initialization.
Registry& MutableEntries() {
  static Registry registry;
  return registry;
}
bool g_resolvedOnce = false;
}  // namespace

const Registry& Entries() { return MutableEntries(); }

// names[i] and slots[i] belong together, so both grow here. The result is constant; it lets a
// namespace-scope initializer make the call.
bool RegisterGlEntryPoint(const char* name, void** slot) {
  Registry& r = MutableEntries();
  r.names.push_back(name);
  r.slots.push_back(slot);
  return true;
}

// Null means a lookup found nothing; the marker means none was made yet. Neither may be called.
bool Usable(const void* slot) { return slot != nullptr && slot != kUnresolvedEntry; }

bool AllResolved() {
  if (!g_resolvedOnce) return false;
  for (void** slot : Entries().slots) {
    void* value = nullptr;
    // The slot is really a typed function pointer, so its bytes are copied rather than read as a
    // void*.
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

namespace GlCalls {

// All start null, which the null tests in the loader above take as not yet resolved.
#define JIX_GL_CALL_DEFINE(type, name) type name = nullptr;
JIX_GL_IMPORTED_CALLS(JIX_GL_CALL_DEFINE)
JIX_GL_DRIVER_CALLS(JIX_GL_CALL_DEFINE)
#undef JIX_GL_CALL_DEFINE

namespace {
template <typename Fn>
void Load(Fn& slot, PROC (*getProc)(LPCSTR), const char* name) {
  const PROC proc = getProc(name);
  static_assert(sizeof proc == sizeof slot);
  std::memcpy(&slot, &proc, sizeof slot);
}
}  // namespace

// Fills the GlCalls pointers by two routes: the imported lookup, and the saved one behind Real_.
// The lambdas give both the same pointer type for Load. A name that is not found leaves null in
// its pointer, replacing any earlier value.
void Resolve() {
  PROC (*const imported)(LPCSTR) = [](LPCSTR n) { return wglGetProcAddress(n); };
  PROC (*const driver)(LPCSTR) = [](LPCSTR n) { return Real_wglGetProcAddress(n); };
#define JIX_GL_CALL_IMPORT(type, name) Load(name, imported, "gl" #name);
#define JIX_GL_CALL_DRIVER(type, name) Load(name, driver, "gl" #name);
  JIX_GL_IMPORTED_CALLS(JIX_GL_CALL_IMPORT)
  JIX_GL_DRIVER_CALLS(JIX_GL_CALL_DRIVER)
#undef JIX_GL_CALL_IMPORT
#undef JIX_GL_CALL_DRIVER
}

}  // namespace GlCalls

namespace RE {
// Needs a current GL context, without which wglGetProcAddress returns null. Running it again
// overwrites every pointer and slot. MarkResolved comes last, so AllResolved stays false until the
// first pass has filled the slots.
void ResolveGlEntryPoints() {
  GlCalls::Resolve();
  const GlExt::Registry& r = GlExt::Entries();
  for (std::size_t i = 0; i < r.names.size(); ++i) {
    // Through the normal import, so JIX's own interception sees the name.
    const PROC proc = wglGetProcAddress(r.names[i]);
    static_assert(sizeof proc == sizeof(void*));
    std::memcpy(r.slots[i], &proc, sizeof proc);
  }
  GlExt::MarkResolved();
}
}  // namespace RE
