// The host's shader programs. Their GLSL texts are resources of the host's
// executable of type "SHADERS" (vertex 514, 522, 526; fragment 513, 515 and
// the host's own 516, 517), each looked up with FindResourceA right before it
// is compiled: a loaded library may hand back other texts. The texts are
// bounded by SizeofResource and may end earlier at a NUL.
//
// Programs: the display (514 + 513), the screen display (514 + 515), the
// halo (522 + 516) and the cabinet (526 + 517). Every shader entry point
// comes from wglGetProcAddress by its exact name, never from a link.
#pragma once
#include <GL/gl.h>

#include <cstdint>

namespace host {

constexpr int kDmdVertexShader = 514;
constexpr int kHaloVertexShader = 522;
constexpr int kCabinetVertexShader = 526;
constexpr int kDmdFragmentShader = 513;
constexpr int kDmdFlatFragmentShader = 515;
constexpr int kHaloFragmentShader = 516;
constexpr int kCabinetFragmentShader = 517;

// The ARB shader entry points, as wglGetProcAddress hands them out.
struct ShaderApi {
  unsigned (*CreateShaderObjectARB)(GLenum type) = nullptr;
  void (*ShaderSourceARB)(unsigned shader, GLsizei count, const char** text, const GLint* length) = nullptr;
  void (*CompileShaderARB)(unsigned shader) = nullptr;
  unsigned (*CreateProgramObjectARB)() = nullptr;
  void (*AttachObjectARB)(unsigned program, unsigned shader) = nullptr;
  void (*LinkProgramARB)(unsigned program) = nullptr;
  void (*GetObjectParameterivARB)(unsigned object, GLenum name, GLint* value) = nullptr;
  void (*GetInfoLogARB)(unsigned object, GLsizei capacity, GLsizei* length, char* log) = nullptr;
  GLint (*GetUniformLocationARB)(unsigned program, const char* name) = nullptr;
  void (*Uniform1iARB)(GLint location, GLint value) = nullptr;
  void (*Uniform2fARB)(GLint location, GLfloat x, GLfloat y) = nullptr;
  void (*Uniform4fvARB)(GLint location, GLsizei count, const GLfloat* value) = nullptr;
  void (*UseProgramObjectARB)(unsigned program) = nullptr;

  // Asks wglGetProcAddress for every entry point; false when one is missing.
  bool Load();
};

class HostShaders {
 public:
  // Builds the programs with the game context current. A program that does
  // not build stays 0 and its user draws without one (logged).
  void Build();

  bool ready() const { return ready_; }
  unsigned dmd_program() const { return dmd_; }
  unsigned dmd_flat_program() const { return dmd_flat_; }
  unsigned halo_program() const { return halo_; }
  unsigned cabinet_program() const { return cabinet_; }

  // Binds `program` (0 included) through the entry point wglGetProcAddress gave.
  void Use(unsigned program) const;
  // Sets the display uniforms on the program bound NOW, which is not always
  // the one the host asked for: tex0 = unit 0, tex1 = unit 1, the dot count
  // and the part of the picture texture in use. Nothing without a program.
  void SetDisplayUniforms(float cells_x, float cells_y, float scale_s, float scale_t) const;
  // Binds the halo program and tints it; then the caller draws, then Use(0).
  void BeginHalo(const float tint[4]) const;

 private:
  unsigned Compile(int resource, GLenum type) const;
  unsigned Link(const char* what, int vertex, int fragment) const;

  ShaderApi api_;
  bool ready_ = false;
  unsigned dmd_ = 0, dmd_flat_ = 0, halo_ = 0, cabinet_ = 0;
};

}  // namespace host
