// The OpenGL 2 shader calls and the texture-unit switch of the renderer's
// own code, as pointers filled from the context's entry points by
// RE::ResolveGlEntryPoints (null before, and where the driver lacks one).
// JIX needs no GL loader library. Include it
// only in JIX's .cpp files, after any other GL header: the gl* names below
// become these pointers.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

namespace GlCalls {
// The shader calls, through the normal import (so through JIX's own
// interception of wglGetProcAddress, as the renderer's slots are).
#define JIX_GL_IMPORTED_CALLS(X) \
  X(PFNGLCREATESHADERPROC, CreateShader) \
  X(PFNGLSHADERSOURCEPROC, ShaderSource) \
  X(PFNGLCOMPILESHADERPROC, CompileShader) \
  X(PFNGLGETSHADERIVPROC, GetShaderiv) \
  X(PFNGLDELETESHADERPROC, DeleteShader) \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram) \
  X(PFNGLATTACHSHADERPROC, AttachShader) \
  X(PFNGLDETACHSHADERPROC, DetachShader) \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation) \
  X(PFNGLLINKPROGRAMPROC, LinkProgram) \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv) \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram) \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)

// The texture-unit switch and the GL 3 calls of the shadow maps, the
// plug-in framebuffer, the stereo output, the custom models and the frame
// queue's fences, straight from the driver as a loader library would give
// them (past JIX's own interceptions: JIX's unit switches stay out of the
// state cache).
#define JIX_GL_DRIVER_CALLS(X) \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture) \
  X(PFNGLBINDBUFFERPROC, BindBuffer) \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer) \
  X(PFNGLBINDFRAMEBUFFEREXTPROC, BindFramebufferEXT) \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer) \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray) \
  X(PFNGLBLENDCOLORPROC, BlendColor) \
  X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate) \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate) \
  X(PFNGLBUFFERDATAPROC, BufferData) \
  X(PFNGLBUFFERSUBDATAPROC, BufferSubData) \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus) \
  X(PFNGLCLIENTWAITSYNCPROC, ClientWaitSync) \
  X(PFNGLCOPYTEXSUBIMAGE3DPROC, CopyTexSubImage3D) \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers) \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers) \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers) \
  X(PFNGLDELETESYNCPROC, DeleteSync) \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays) \
  X(PFNGLDRAWBUFFERSPROC, DrawBuffers) \
  X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex) \
  X(PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC, DrawElementsInstancedBaseVertex) \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray) \
  X(PFNGLFENCESYNCPROC, FenceSync) \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer) \
  X(PFNGLFRAMEBUFFERTEXTUREPROC, FramebufferTexture) \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D) \
  X(PFNGLGENBUFFERSPROC, GenBuffers) \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers) \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers) \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays) \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation) \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage) \
  X(PFNGLTEXIMAGE3DPROC, TexImage3D) \
  X(PFNGLTEXSUBIMAGE3DPROC, TexSubImage3D) \
  X(PFNGLUNIFORM1FPROC, Uniform1f) \
  X(PFNGLUNIFORM1IPROC, Uniform1i) \
  X(PFNGLUNIFORM3FPROC, Uniform3f) \
  X(PFNGLUNIFORM3FVPROC, Uniform3fv) \
  X(PFNGLUNIFORM4FVPROC, Uniform4fv) \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv) \
  X(PFNGLUSEPROGRAMPROC, UseProgram) \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)
#define JIX_GL_CALL_DECLARE(type, name) extern type name;
JIX_GL_IMPORTED_CALLS(JIX_GL_CALL_DECLARE)
JIX_GL_DRIVER_CALLS(JIX_GL_CALL_DECLARE)
#undef JIX_GL_CALL_DECLARE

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
#define glBindBuffer GlCalls::BindBuffer
#define glBindFramebuffer GlCalls::BindFramebuffer
#define glBindFramebufferEXT GlCalls::BindFramebufferEXT
#define glBindRenderbuffer GlCalls::BindRenderbuffer
#define glBindVertexArray GlCalls::BindVertexArray
#define glBlendColor GlCalls::BlendColor
#define glBlendEquationSeparate GlCalls::BlendEquationSeparate
#define glBlendFuncSeparate GlCalls::BlendFuncSeparate
#define glBufferData GlCalls::BufferData
#define glBufferSubData GlCalls::BufferSubData
#define glCheckFramebufferStatus GlCalls::CheckFramebufferStatus
#define glCopyTexSubImage3D GlCalls::CopyTexSubImage3D
#define glDeleteBuffers GlCalls::DeleteBuffers
#define glDeleteFramebuffers GlCalls::DeleteFramebuffers
#define glDeleteRenderbuffers GlCalls::DeleteRenderbuffers
#define glDeleteVertexArrays GlCalls::DeleteVertexArrays
#define glDrawBuffers GlCalls::DrawBuffers
#define glDrawElementsBaseVertex GlCalls::DrawElementsBaseVertex
#define glDrawElementsInstancedBaseVertex GlCalls::DrawElementsInstancedBaseVertex
#define glEnableVertexAttribArray GlCalls::EnableVertexAttribArray
#define glFramebufferRenderbuffer GlCalls::FramebufferRenderbuffer
#define glFramebufferTexture GlCalls::FramebufferTexture
#define glFramebufferTexture2D GlCalls::FramebufferTexture2D
#define glGenBuffers GlCalls::GenBuffers
#define glGenFramebuffers GlCalls::GenFramebuffers
#define glGenRenderbuffers GlCalls::GenRenderbuffers
#define glGenVertexArrays GlCalls::GenVertexArrays
#define glGetUniformLocation GlCalls::GetUniformLocation
#define glRenderbufferStorage GlCalls::RenderbufferStorage
#define glTexImage3D GlCalls::TexImage3D
#define glTexSubImage3D GlCalls::TexSubImage3D
#define glUniform1f GlCalls::Uniform1f
#define glUniform1i GlCalls::Uniform1i
#define glUniform3f GlCalls::Uniform3f
#define glUniform3fv GlCalls::Uniform3fv
#define glUniform4fv GlCalls::Uniform4fv
#define glUniformMatrix4fv GlCalls::UniformMatrix4fv
#define glUseProgram GlCalls::UseProgram
#define glVertexAttribPointer GlCalls::VertexAttribPointer
