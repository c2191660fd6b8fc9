// Building GLSL programs from JIX's "TEXT" resources (or from source text a
// plug-in passes), and JIX's own slots for the OpenGL 2 and 3 entry points
// the renderer calls (vertex arrays, buffers, uniforms).
#pragma once
#include <GL/gl.h>

#include <string>
#include <vector>

#include "windows.h"

// A text of at most this many characters names a "TEXT" resource (found
// without regard to case); a longer one is GLSL source.
inline constexpr std::size_t kShaderNameMaxLength = 50;

// `text` (a resource's bytes) with each line `#include "name"` replaced by
// the text of the resource of that name, so the lighting the fragment
// programs share is written once. Included texts are taken as they are (no
// nesting). False when a named text is missing.
bool ComposeShaderIncludes(const char* text, std::size_t length, std::string& out);

// One compiled shader object, or 0. A resource text is composed first; a
// missing shared text is reported like a compile error. A compile error is written to
// JIX_debug.log with the argument (name or whole source) between separators.
// `defines` (null or lines such as "#define X 1\n") go after the text's
// #version line, before everything else.
GLuint CompileShader(const char* nameOrSource, GLenum type, const char* defines = nullptr);
// A linked program with vertex 0, normal 1, texture 2, tangent 3 bound, or 0.
// `geometry` may be null. A stage that does not compile is left out and the
// rest linked as the driver decides. No shader object outlives the call.
GLuint BuildShaderProgram(const char* vertex, const char* geometry, const char* fragment);
// The same with `defines` in every stage, for a copy of a program that
// already built: 0 unless every stage asked for compiled, since the
// original stands in for it.
GLuint BuildShaderProgramCopy(const char* vertex, const char* geometry, const char* fragment, const char* defines);
// The bytes of one of JIX's resources by handle (size stored when asked), or
// null. JIX's module is the one that holds its resources.
void* LoadPluginResource(DWORD* size, HRSRC resource);

// The slots. Each holds kUnresolvedEntry until RE::ResolveGlEntryPoints runs,
// then the driver's entry point or null.
namespace GlExt {
extern PFNGLGENVERTEXARRAYSPROC GenVertexArrays;
extern PFNGLDELETEVERTEXARRAYSPROC DeleteVertexArrays;
extern PFNGLBINDVERTEXARRAYPROC BindVertexArray;
extern PFNGLGENBUFFERSPROC GenBuffers;
extern PFNGLDELETEBUFFERSPROC DeleteBuffers;
extern PFNGLBINDBUFFERPROC BindBuffer;
extern PFNGLBUFFERDATAPROC BufferData;
extern PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer;
extern PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray;
extern PFNGLUSEPROGRAMPROC UseProgram;
extern PFNGLUNIFORMMATRIX4FVPROC UniformMatrix4fv;
extern PFNGLUNIFORMMATRIX3FVPROC UniformMatrix3fv;
extern PFNGLUNIFORM4FVPROC Uniform4fv;
extern PFNGLUNIFORM3FVPROC Uniform3fv;
extern PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation;
extern PFNGLGETATTRIBLOCATIONPROC GetAttribLocation;
extern PFNGLUNIFORM1IPROC Uniform1i;
extern PFNGLGETUNIFORMLOCATIONARBPROC GetUniformLocationARB;
extern PFNGLUNIFORM4FVARBPROC Uniform4fvARB;
extern PFNGLUNIFORM4IVPROC Uniform4iv;

// The value every slot holds before the first resolve.
inline void* const kUnresolvedEntry = reinterpret_cast<void*>(1);

struct Registry {
  std::vector<const char*> names;
  std::vector<void**> slots;
};
// The entries in registration order (20).
const Registry& Entries();
// Appends one entry; used by the slot definitions only.
bool RegisterGlEntryPoint(const char* name, void** slot);
// True when the slot holds a usable entry point (neither null nor unresolved).
bool Usable(const void* slot);
// True once every slot was resolved at least once and none came back null.
bool AllResolved();
}  // namespace GlExt

// The renderer's shader calls (core/gl_calls.h), filled for the current
// context; RE::ResolveGlEntryPoints runs it first.
namespace GlCalls {
void Resolve();
}  // namespace GlCalls

namespace RE {
// Fills every slot through wglGetProcAddress (so through JIX's own
// interception of it). Runs again at each call.
void ResolveGlEntryPoints();
}  // namespace RE

// Plug-in exports (JIX.h): BuildShaderProgram(vertex, null, fragment), and
// deletion of such a program (nothing for 0).
#include "JIX.h"
