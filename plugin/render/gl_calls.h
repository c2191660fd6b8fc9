// The OpenGL 2 shader calls and the texture-unit switch of the renderer's
// own code, as pointers filled from the context's entry points by
// RE::ResolveGlEntryPoints (null before, and where the driver lacks one).
// JIX needs no GL loader library at start for fourteen functions. Include it
// only in JIX's .cpp files, after any other GL header: the gl* names below
// become these pointers.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

namespace GlCalls {
extern PFNGLCREATESHADERPROC CreateShader;
extern PFNGLSHADERSOURCEPROC ShaderSource;
extern PFNGLCOMPILESHADERPROC CompileShader;
extern PFNGLGETSHADERIVPROC GetShaderiv;
extern PFNGLDELETESHADERPROC DeleteShader;
extern PFNGLCREATEPROGRAMPROC CreateProgram;
extern PFNGLATTACHSHADERPROC AttachShader;
extern PFNGLDETACHSHADERPROC DetachShader;
extern PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation;
extern PFNGLLINKPROGRAMPROC LinkProgram;
extern PFNGLGETPROGRAMIVPROC GetProgramiv;
extern PFNGLDELETEPROGRAMPROC DeleteProgram;
extern PFNGLDISABLEVERTEXATTRIBARRAYPROC DisableVertexAttribArray;
// The driver's own entry, not JIX's interception of it: JIX's unit switches
// stay out of the state shadow.
extern PFNGLACTIVETEXTUREPROC ActiveTexture;

// Fills every pointer for the current context (RE::ResolveGlEntryPoints).
void Resolve();
}  // namespace GlCalls

#define glCreateShader GlCalls::CreateShader
#define glShaderSource GlCalls::ShaderSource
#define glCompileShader GlCalls::CompileShader
#define glGetShaderiv GlCalls::GetShaderiv
#define glDeleteShader GlCalls::DeleteShader
#define glCreateProgram GlCalls::CreateProgram
#define glAttachShader GlCalls::AttachShader
#define glDetachShader GlCalls::DetachShader
#define glBindAttribLocation GlCalls::BindAttribLocation
#define glLinkProgram GlCalls::LinkProgram
#define glGetProgramiv GlCalls::GetProgramiv
#define glDeleteProgram GlCalls::DeleteProgram
#define glDisableVertexAttribArray GlCalls::DisableVertexAttribArray
#define glActiveTexture GlCalls::ActiveTexture
