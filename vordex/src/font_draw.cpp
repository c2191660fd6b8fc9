// Drawing queued text, the fonts' lifetimes and the built-in font.
#include <cstring>
#include <mutex>
#include <set>

#include "font_internal.h"
#include "windows.h"
#include "rejix/engine.h"
#include "texture_internal.h"

// Draws queued glyph triangles and manages the fonts that queue them. Flush takes a font's queue,
// makes sure that the atlas and the shared shader objects exist in the current context, draws with
// the GL state saved around it, and empties the queue whether or not drawing was possible. GL
// objects belong to the context they were made in and are made again when it changes.
// GetDefaultFont builds its font from embedded files on first use. ReleaseFonts deletes the
// registered fonts and runs from the engine's release through a hook.
extern const EmbeddedFile vordex_font_files[];

namespace ReJIX::RE {

namespace {

// A non-zero program marks the whole set as made.
struct GlObjects {
  HGLRC context = nullptr;  // where the names below live
  GLuint program = 0, vao = 0, vbo = 0;
  GLint matrix = -1, atlas = -1, channel = -1;
};

// The lock covers live and default_font. The gl member is used without it, so it belongs to the
// thread that draws.
struct Fonts {
  std::mutex lock;
  std::set<IFont*> live;
  IFont* default_font = nullptr;
  GlObjects gl;
};

Fonts& fonts() {
  // Never freed, so the registry is still there for calls made while other statics are destroyed
  // at exit.
  static Fonts* f = new Fonts;
  return *f;
}

// The locations must match the attribute indices in MakeGlObjects. The position is passed on
// untransformed because the clip rectangle is in the same units.
const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aFill;
layout(location = 3) in vec4 aOutline;
layout(location = 4) in vec4 aEdges;
layout(location = 5) in vec4 aClip;
uniform mat4 uMatrix;
out vec2 vPos;
out vec2 vUV;
out vec4 vFill;
out vec4 vOutline;
out vec4 vEdges;
out vec4 vClip;
void main() {
  vPos = aPos;
  vUV = aUV;
  vFill = aFill;
  vOutline = aOutline;
  vEdges = aEdges;
  vClip = aClip;
  gl_Position = uMatrix * vec4(aPos, 0.0, 1.0);
}
)";

const char* kFragment = R"(#version 330 core
in vec2 vPos;
in vec2 vUV;
in vec4 vFill;
in vec4 vOutline;
in vec4 vEdges;
in vec4 vClip;
uniform sampler2D uAtlas;
uniform int uChannel;
out vec4 fragColor;
void main() {
  if (vPos.x < vClip.x || vPos.y < vClip.y || vPos.x > vClip.z || vPos.y > vClip.w) discard;
  vec4 t = texture(uAtlas, vUV);
  float d = uChannel == 3 ? t.a : t.r;
  // At least one screen pixel of smoothing, more when the style asks.
  float aa = max(fwidth(d) * 0.5, 1.0 / 512.0);
  float fillW = max(aa, vEdges.z * 0.5);
  float outW = max(aa, vEdges.w * 0.5);
  float fill = smoothstep(vEdges.y - fillW, vEdges.y + fillW, d);
  float outl = smoothstep(vEdges.x - outW, vEdges.x + outW, d);
  vec4 c;
  c.rgb = mix(vOutline.rgb, vFill.rgb, fill);
  c.a = mix(vOutline.a * outl, vFill.a, fill);
  if (c.a <= 0.0) discard;
  fragColor = c;
}
)";

// Returns 0 after logging when compilation fails, with the shader object already deleted.
GLuint Compile(GLenum type, const char* source) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    // One byte is held back in the zeroed buffer so that the text stays terminated.
    glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
    Tools::dbg::log("font shader: %s", log);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

bool MakeGlObjects(GlObjects& gl) {
  if (gl.program) return true;
  GLuint vs = Compile(GL_VERTEX_SHADER, kVertex);
  GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragment);
  // One of the two may have compiled and would leak if it were not deleted here.
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return false;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  // GL keeps attached shaders until the program goes, so they can be given up now.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    glDeleteProgram(p);
    Tools::dbg::log("font shader: link failed");
    return false;
  }
  // Stored only after a successful link; after a failure the set still counts as not made and the
  // next Flush tries again.
  gl.program = p;
  gl.context = wglGetCurrentContext();
  gl.matrix = glGetUniformLocation(p, "uMatrix");
  gl.atlas = glGetUniformLocation(p, "uAtlas");
  gl.channel = glGetUniformLocation(p, "uChannel");
  // Flush calls this before it saves the state, so the caller's bindings must be put back here or
  // the wrong ones would be saved.
  GLint old_vao = 0, old_vbo = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &old_vao);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &old_vbo);
  glGenVertexArrays(1, &gl.vao);
  glGenBuffers(1, &gl.vbo);
  glBindVertexArray(gl.vao);
  glBindBuffer(GL_ARRAY_BUFFER, gl.vbo);
  // Each pointer call records the buffer bound at that moment in the vertex array, so Flush need
  // not repeat this layout.
  const GLsizei stride = sizeof(FontVertex);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(FontVertex, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(FontVertex, u)));
  glEnableVertexAttribArray(2);
  // GL_TRUE scales bytes to the range 0 to 1, so 255 arrives in the shader as 1.0. The outline and
  // the edges are packed the same way.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(FontVertex, fill)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(FontVertex, outline)));
  glEnableVertexAttribArray(4);
  glVertexAttribPointer(4, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(FontVertex, edges)));
  glEnableVertexAttribArray(5);
  glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(FontVertex, clip)));
  glBindVertexArray(static_cast<GLuint>(old_vao));
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(old_vbo));
  return true;
}

void DeleteGlObjects(GlObjects& gl) {
  // glGetString returns null without a current context; then nothing can be deleted and the names
  // are only forgotten.
  if (glGetString(GL_VERSION) && gl.program) {
    glDeleteProgram(gl.program);
    glDeleteVertexArrays(1, &gl.vao);
    glDeleteBuffers(1, &gl.vbo);
  }
  gl = GlObjects{};
}

// The caller's projection times model-view in a compatibility context;
// identity in a core one, which has no such matrices.
void CurrentMatrix(float out[16]) {
  GLint mask = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
  // Indices 0, 5, 10 and 15 are the diagonal. The identity is written first so that the core
  // profile can return with it.
  for (int i = 0; i < 16; ++i) out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  if (mask & GL_CONTEXT_CORE_PROFILE_BIT) return;
  float p[16], m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float sum = 0;
      // Matrices are column-major, with row r of column c at c * 4 + r, so this is projection
      // times model-view.
      for (int k = 0; k < 4; ++k) sum += p[k * 4 + r] * m[c * 4 + k];
      out[c * 4 + r] = sum;
    }
}

// The GL state Flush changes, put back afterwards.
struct SavedState {
  GLint program, vao, vbo, active, texture, src_rgb, dst_rgb, src_a, dst_a, eq_rgb, eq_a;
  GLboolean blend, depth, cull, depth_mask, alpha_test, scissor;
  bool compat;

  void Save() {
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    compat = !(mask & GL_CONTEXT_CORE_PROFILE_BIT);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &vbo);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // The texture query answers for the active unit. The caller's unit is read first, then unit 0
    // is selected, and Flush relies on it staying active.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_BLEND_SRC_RGB, &src_rgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst_rgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &src_a);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &dst_a);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &eq_rgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &eq_a);
    blend = glIsEnabled(GL_BLEND);
    depth = glIsEnabled(GL_DEPTH_TEST);
    cull = glIsEnabled(GL_CULL_FACE);
    scissor = glIsEnabled(GL_SCISSOR_TEST);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
    // A core context has no alpha test, and asking for it would raise a GL error.
    alpha_test = compat ? glIsEnabled(GL_ALPHA_TEST) : GL_FALSE;
  }

  static void Set(GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); }

  void Restore() const {
    glUseProgram(static_cast<GLuint>(program));
    glBindVertexArray(static_cast<GLuint>(vao));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(vbo));
    // Must come before the active unit is put back: the saved texture belongs to unit 0.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glActiveTexture(static_cast<GLenum>(active));
    glBlendFuncSeparate(src_rgb, dst_rgb, src_a, dst_a);
    glBlendEquationSeparate(eq_rgb, eq_a);
    Set(GL_BLEND, blend);
    Set(GL_DEPTH_TEST, depth);
    Set(GL_CULL_FACE, cull);
    Set(GL_SCISSOR_TEST, scissor);
    glDepthMask(depth_mask);
    if (compat) Set(GL_ALPHA_TEST, alpha_test);
  }
};

}  // namespace

namespace detail {

void RegisterFont(IFont* font) {
  std::lock_guard<std::mutex> g(fonts().lock);
  fonts().live.insert(font);
}

void UnregisterFont(IFont* font) {
  std::lock_guard<std::mutex> g(fonts().lock);
  fonts().live.erase(font);
  // Lets GetDefaultFont build a new font instead of returning a deleted one.
  if (fonts().default_font == font) fonts().default_font = nullptr;
}

}  // namespace detail

// The font takes the texture over before any check, so the caller must not free it even when null
// is returned.
IFont* IFont::CreateFonts(Texture2D* texture, const char* description) {
  std::unique_ptr<IFont> font(new IFont);
  font->impl_->texture.reset(texture);
  if (!description || !font->Parse(description)) return nullptr;
  // Only a texture that already has a GL name is compared with the described atlas size.
  // GetDefaultFont passes an empty one, which Flush fills later.
  if (texture && texture->id &&
      (texture->width != font->atlas_w_ || texture->height != font->atlas_h_))
    return nullptr;
  return font.release();
}

void IFont::Flush() {
  std::vector<FontVertex>& q = impl_->queue;
  if (q.empty()) return;
  Texture2D* texture = impl_->texture.get();
  // Text that cannot be drawn is dropped, or the queue would grow with every frame.
  if (!detail::EnsureGlEntryPoints() || !texture) {
    q.clear();
    return;
  }
  GlObjects& gl = fonts().gl;
  const HGLRC context = wglGetCurrentContext();
  if (gl.program && gl.context != context) gl = GlObjects{};  // the old context took them along
  if (impl_->context != context) {
    // The built-in font uploads its atlas again; a caller's texture is the
    // caller's to keep valid.
    if (impl_->atlas.IsValid()) texture->id = 0;
    impl_->context = context;
  }
  // Uploading waits until here because it needs a current context, which creating the font does
  // not.
  if (!texture->id && impl_->atlas.IsValid()) texture->SetImage(impl_->atlas);
  if (!texture->id || !MakeGlObjects(gl)) {
    q.clear();
    return;
  }
  SavedState saved;
  saved.Save();
  float matrix[16];
  CurrentMatrix(matrix);
  glUseProgram(gl.program);
  glUniformMatrix4fv(gl.matrix, 1, GL_FALSE, matrix);
  glUniform1i(gl.atlas, 0);
  // Four-channel atlases carry the distance in alpha, others in red; the shader tests for 3.
  glUniform1i(gl.channel, texture->channels == 4 ? 3 : 0);
  glBindTexture(GL_TEXTURE_2D, texture->id);
  glBindVertexArray(gl.vao);
  glBindBuffer(GL_ARRAY_BUFFER, gl.vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(q.size() * sizeof(FontVertex)), q.data(), GL_STREAM_DRAW);
  glEnable(GL_BLEND);
  // Alpha has its own factors so that coverage adds up properly: 0.5 drawn over 0 stores 0.5,
  // where GL_SRC_ALPHA would store 0.25.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  // Without the depth test glyphs land in queue order, on top of what is already drawn.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  if (saved.compat) glDisable(GL_ALPHA_TEST);
  glDrawArrays(GL_TRIANGLES, 0, GLsizei(q.size()));
  saved.Restore();
  q.clear();
}

// The lock is let go while the font is built: RegisterFont takes the same mutex, and locking it
// twice on one thread would deadlock.
IFont* GetDefaultFont() {
  {
    std::lock_guard<std::mutex> g(fonts().lock);
    if (fonts().default_font) return fonts().default_font;
  }
  const EmbeddedFile* png = nullptr;
  const EmbeddedFile* txt = nullptr;
  // The table ends with an entry whose name is null.
  for (const EmbeddedFile* f = vordex_font_files; f->name; ++f) {
    if (std::strcmp(f->name, "font_default.png") == 0) png = f;
    if (std::strcmp(f->name, "font_default.txt") == 0) txt = f;
  }
  if (!png || !txt) return nullptr;
  Tools::CImage atlas;
  if (!atlas.Decode(png->data, png->size, 1)) return nullptr;
  // The embedded text ends with a zero byte.
  IFont* font = IFont::CreateFonts(new Texture2D(nullptr, Texture2D::kLinear | Texture2D::kClamp),
                                   reinterpret_cast<const char*>(txt->data));
  if (!font) return nullptr;
  // This copy is what Flush uploads at the first draw and again after a change of context.
  font->impl_->atlas = atlas;
  std::lock_guard<std::mutex> g(fonts().lock);
  fonts().default_font = font;
  return font;
}

void ReleaseFonts() {
  std::set<IFont*> all;
  {
    std::lock_guard<std::mutex> g(fonts().lock);
    // Deleting works on a copy with the lock free, since UnregisterFont takes the lock and erases
    // from live, which would upset a loop over the set itself.
    all = fonts().live;
  }
  for (IFont* f : all) delete f;
  DeleteGlObjects(fonts().gl);
}

namespace {
// The engine's ReleaseAll frees the fonts and textures with everything else.
struct ReleaseHooks {
  // Runs during static initialization. Hooks keep their order, so fonts are released before the
  // remaining textures.
  ReleaseHooks() {
    AddReleaseHook(ReleaseFonts);
    AddReleaseHook(ReleaseAllTextures);
  }
} release_hooks;
}  // namespace

}  // namespace ReJIX::RE
