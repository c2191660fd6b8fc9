/*
 * Draws the shadows of balls and flippers as flat quads close to the playfield. Each
 * UpdateBallShadows reads the positions of the physics bodies, builds quads in g_quads and uploads
 * the range from g_first up to g_end; DrawBallShadows then draws that range. InitBallShadows has
 * to run first with a GL context current, and NoteSceneMatrices must have saved the projection and
 * camera before anything is drawn. The setters and the flipper list only change stored values,
 * which later updates and draws pick up.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include "render/shadows/ball_shadows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/module_globals.h"  // SwapBufferCount
#include "core/interceptions.h"
#include "physics/ball_storage.h"
#include "physics/physics_services.h"
#include "render/router/routed_gl.h"
#include "core/shader_loader.h"
#include "core/gl_calls.h"  // last: the gl* names below are its pointers

namespace ballshadows {

// Each row names four of the 14 outline points made by MakeFlipperShadow, in the corner order the
// index buffer expects. Points 0 and 1, the centres of the base and the tip, are shared by several
// quads.
const int kFlipperQuadOrder[7][4] = {{5, 6, 4, 1},  {7, 0, 6, 1},  {8, 9, 7, 0}, {9, 10, 0, 11},
                                     {13, 0, 12, 11}, {1, 0, 2, 13}, {4, 1, 3, 2}};

Settings LiveSettings;
std::vector<FlipperShadow> FlipperShadows;

namespace {
// Sized once and not resized here, so pointers to its quads stay valid while they are being
// filled.
std::vector<Quad> g_quads(kMaxQuads);
int g_first = 0, g_end = 0;
GLuint g_program = 0, g_array = 0, g_vertexBuffer = 0, g_indexBuffer = 0;
GLint g_params = -1;
float g_sceneProjection[16], g_sceneCamera[16];
bool g_sceneNoted = false;

std::vector<const NewtonBody*> BallsInPlay() {
  std::vector<const NewtonBody*> out;
  for (BallInfo* b = BallPool.InUse(); b; b = b->next)
    if (b->body) out.push_back(b->body);
  return out;
}
float DefaultOpacity(const NewtonBody* body) { return GetBallOpacity(body); }

// The matrix is column-major with its translation in elements 12 to 14. All three results are
// computed before any is stored, because each one needs the old x, y and z.
void Transform(const float* m, float& x, float& y, float& z) {
  const float tx = m[0] * x + m[4] * y + m[8] * z + m[12];
  const float ty = m[1] * x + m[5] * y + m[9] * z + m[13];
  const float tz = m[2] * x + m[6] * y + m[10] * z + m[14];
  x = tx, y = ty, z = tz;
}

// On false the output arrays are not written, so callers skip the body.
bool ReadBody(const NewtonBody* body, float matrix[16], float boxMin[3], float boxMax[3]) {
  if (!body || !Real_NewtonBodyGetMatrix || !Real_NewtonBodyGetAABB) return false;
  Real_NewtonBodyGetMatrix(body, matrix);
  Real_NewtonBodyGetAABB(body, boxMin, boxMax);
  return true;
}
}  // namespace

// These two are variables so that the source of balls and opacities can be replaced;
// UpdateBallShadows checks both for null.
std::vector<const NewtonBody*> (*ListBalls)() = BallsInPlay;
float (*BallOpacity)(const NewtonBody* body) = DefaultOpacity;

void NoteSceneMatrices() {
  // The frame's first: later light-0 calls (the models' locked light) come
  // under an object's matrices.
  static int frame = 0;
  // g_sceneNoted covers a first call made while the counter is still 0, and the first call after
  // ReleaseBallShadows.
  if (g_sceneNoted && frame == SwapBufferCount) return;
  frame = SwapBufferCount;
  glGetFloatv(GL_PROJECTION_MATRIX, g_sceneProjection);
  glGetFloatv(GL_MODELVIEW_MATRIX, g_sceneCamera);
  g_sceneNoted = true;
}

int FirstQuad() { return g_first; }
int EndQuad() { return g_end; }
const Quad* QuadData() { return g_quads.data(); }

// Builds the outline around two circles: the base of radius a at the origin and the tip of radius
// b at (0, -c). Points 2, 6, 7 and 13 are where the common tangents touch. With a = 20, b = 12 and
// c = 80 the ratio is 0.1, so point 13 lies at about (19.9, -2) and point 2 at about (11.9,
// -81.2).
FlipperShadow MakeFlipperShadow(float a, float b, const NewtonBody* body, float c) {
  FlipperShadow f;
  f.a = a, f.b = b, f.c = c;
  f.body = body;
  // A flipper whose circles overlap past each other has no tangent; the
  // outline then runs straight.
  float ratio = c != 0 ? (a - b) / c : 0.0f;
  ratio = std::clamp(ratio, -1.0f, 1.0f);
  const float s = std::asin(ratio), t = std::cos(s), q = -ratio;
  const float table[14][4] = {
      {0, 0, 0, 0},           {0, -c, 0, 0},          {t * b, q * b - c, t, q}, {b, -c - b, 1, -1},
      {0, -c - b, 0, -1},     {-b, -c - b, -1, -1},   {-t * b, q * b - c, -t, q}, {-t * a, q * a, -t, q},
      {-a, 0, -1, 0},         {-a, a, -1, 1},         {0, a, 0, 1},             {a, a, 1, 1},
      {a, 0, 1, 0},           {t * a, q * a, t, q},
  };
  for (int i = 0; i < 14; ++i) {
    f.outline[i][0] = table[i][0];
    f.outline[i][1] = table[i][1];
    f.outline[i][2] = 1;
    f.outline[i][3] = table[i][2];
    f.outline[i][4] = table[i][3];
  }
  return f;
}

int RingStart(int endQuad, int flipperCount, int ballCount) {
  // The buffer is used as a ring: new quads go behind the last range if the largest possible
  // number still fits, otherwise they start again at 0. The range used by the previous draw is
  // thus not overwritten until the ring wraps.
  return endQuad + kQuadsPerFlipper * flipperCount + ballCount < kMaxQuads + 1 ? endQuad : 0;
}

// x, y, z is the ball's centre and e its radius. The quad lies at height f, half a unit above the
// ball's lowest point but not below 0.3. A false result means no shadow, and `out` is left as it
// was.
bool MakeBallQuad(float x, float y, float z, float e, const float* mini, const Settings& s, Quad* out) {
  const float f = std::max(0.3f, y - e + 0.5f);
  float h = e;
  if (!mini && f > y - 0.15f * e) {
    h = (1 - (f - (y - 0.15f * e))) * 0.2f * e;
    // This drops balls that have sunk into the playfield: with radius 25 at y = 3, f is 0.3 and h
    // comes to -0.25.
    if (h <= 0.1f) return false;
  }
  const float m = s.maxLevel;
  // The shadow shrinks as the ball rises and is gone at a clearance of maxLevel radii. For radius
  // 25, maxLevel 1 and y = 38, l is 12.5 and h is 12.5, half the full size. A maxLevel of 0 turns
  // this off.
  if (m != 0 && !mini) {
    const float l = std::max(0.0f, y - e - 0.5f);
    if (l >= m * e) return false;
    h = (m * e - l) * e / (m * e);
  }
  // The extent is measured in ball radii: the soft radius plus a margin of about 3 units. Radius
  // 25 with a soft radius of 1.2 gives 1.32, so u and v run from -1.32 to 1.32 and the quad
  // reaches 33 units from the centre.
  const float o = 3.0f / std::max(e, 12.5f) + s.radiusSoft;
  for (int i = 0; i < 4; ++i) {
    const float u = (i & 1 ? 1.0f : -1.0f) * o, v = (i < 2 ? -1.0f : 1.0f) * o;
    QuadVertex& c = out->corner[i];
    c.x = x + u * h, c.y = f, c.z = z + v * h;
    if (mini) Transform(mini, c.x, c.y, c.z);
    c.u = u, c.v = v;
  }
  return true;
}

void MakeFlipperQuads(const FlipperShadow& fl, float fx, float fz, float yaw, float bottom, const float* mini,
                      const Settings& s, Quad out[7]) {
  const float o = 3.0f / std::max(fl.a, 12.5f) + s.radiusSoft;
  const float tipDivisor = fl.b * s.radiusSoft;
  // A tip of no size keeps the base's spread rather than dividing by zero.
  const float tip = tipDivisor != 0 ? (fl.a * s.radiusSoft - (fl.a - fl.b)) * o / tipDivisor : o;
  const float cy = std::cos(yaw), sy = std::sin(yaw);
  QuadVertex placed[14];
  for (int i = 0; i < 14; ++i) {
    float x = fl.outline[i][0], z = fl.outline[i][1];
    // Points 2 to 6 grow around the tip's centre and points 7 to 13 around the base's centre at
    // the origin. Points 0 and 1 are the centres themselves and stay put.
    if (i >= 2 && i <= 6) {
      z = -fl.c + (z + fl.c) * tip;
      x = x * tip;
    } else if (i >= 7) {
      x *= o;
      z *= o;
    }
    QuadVertex& v = placed[i];
    v.x = x * cy - z * sy + fx;
    v.z = x * sy + z * cy + fz;
    v.y = bottom;
    v.u = fl.outline[i][3] * o;
    v.v = fl.outline[i][4] * o;
    if (mini) Transform(mini, v.x, v.y, v.z);
  }
  for (int q = 0; q < 7; ++q)
    for (int k = 0; k < 4; ++k) out[q].corner[k] = placed[kFlipperQuadOrder[q][k]];
}

void ShadowParams(const Settings& s, float params[3]) {
  params[0] = s.radiusSoft;
  // Keeps the hard radius at least 0.0005 below the soft one, so the two do not coincide: soft 1
  // with hard 1.5 passes on 0.9995.
  params[1] = s.radiusSoft < s.radiusHard + 0.0005f ? s.radiusSoft - 0.0005f : s.radiusHard;
  params[2] = s.darkLevel;
}

}  // namespace ballshadows

using namespace ballshadows;

void InitBallShadows() {
  // Without the GL 3 entry points (no loader yet, renderer off on an old
  // driver) there are no buffers: the update and the draw do nothing.
  if (!glGenVertexArrays || !glGenBuffers || !glBufferSubData || !glCreateShader) return;
  // The indices are 16 bits wide, so four times kMaxQuads must not exceed 65536.
  std::vector<uint16_t> indices(std::size_t(kMaxQuads) * 6);
  for (int i = 0; i < kMaxQuads; ++i) {
    const uint16_t b = uint16_t(4 * i);
    // Two triangles per quad, 0-1-3 and 0-3-2, which fits corners stored row by row as
    // MakeBallQuad writes them.
    const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 3), b, uint16_t(b + 3), uint16_t(b + 2)};
    std::memcpy(&indices[std::size_t(i) * 6], quad, sizeof quad);
  }
  GLint previousArray = 0, previousBuffer = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousArray);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousBuffer);
  glGenVertexArrays(1, &g_array);
  glBindVertexArray(g_array);
  glGenBuffers(1, &g_vertexBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, g_vertexBuffer);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kMaxQuads * sizeof(Quad)), nullptr, GL_STATIC_DRAW);
  glGenBuffers(1, &g_indexBuffer);
  // The element buffer binding is part of the vertex array's state, so it has to be made while
  // g_array is bound and needs no restoring afterwards.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g_indexBuffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint16_t)), indices.data(),
               GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  // A vertex takes 20 bytes: three floats of position, then two of texture coordinates starting at
  // byte 12. QuadVertex must keep this layout.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
  glBindVertexArray(GLuint(previousArray));
  glBindBuffer(GL_ARRAY_BUFFER, GLuint(previousBuffer));
  g_program = BuildShaderProgram("vsBallShadows", nullptr, "fsBallShadows");
  g_params = g_program ? glGetUniformLocation(g_program, "params") : -1;
  g_first = g_end = 0;
}

void ReleaseBallShadows() {
  if (g_program) glDeleteProgram(g_program);
  if (g_array) glDeleteVertexArrays(1, &g_array);
  if (g_vertexBuffer) glDeleteBuffers(1, &g_vertexBuffer);
  if (g_indexBuffer) glDeleteBuffers(1, &g_indexBuffer);
  // With the names at 0, the update and draw calls return early until InitBallShadows runs again,
  // and a second release deletes nothing.
  g_program = g_array = g_vertexBuffer = g_indexBuffer = 0;
  g_first = g_end = 0;
  g_sceneNoted = false;
  Settings& s = LiveSettings;
  s.scriptDark = 0.65f, s.scriptSoft = 1.2f, s.scriptHard = 0.5f, s.maxLevel = 1.0f;
  s.removeForInvisible = true;
}

void UpdateBallShadows() {
  if (!g_vertexBuffer) return;
  Settings& s = LiveSettings;
  // Three zeros count as "not set yet" only until `initialised` is true. After that, zeros are a
  // valid choice and are not replaced by the script's values.
  if (s.darkLevel == 0 && s.radiusSoft == 0 && s.radiusHard == 0 && !s.initialised) {
    s.darkLevel = s.scriptDark, s.radiusSoft = s.scriptSoft, s.radiusHard = s.scriptHard;
    s.initialised = true;
  }
  s.darkLevel = std::clamp(s.darkLevel, 0.0f, 1.0f);
  s.radiusSoft = std::clamp(s.radiusSoft, 0.0f, 10.0f);
  s.radiusHard = std::clamp(s.radiusHard, 0.0f, 10.0f);
  const std::vector<const NewtonBody*> balls = ListBalls ? ListBalls() : std::vector<const NewtonBody*>{};
  const int start = RingStart(g_end, int(FlipperShadows.size()), int(balls.size()));
  // The range is emptied before the dark level is tested, so a level of 0 leaves DrawBallShadows
  // nothing to draw, not last frame's quads.
  g_first = g_end = start;
  if (s.darkLevel == 0) return;
  float matrix[16], boxMin[3], boxMax[3], mini[16];
  for (const NewtonBody* ball : balls) {
    if (s.removeForInvisible && BallOpacity && BallOpacity(ball) == 0) continue;
    if (!ReadBody(ball, matrix, boxMin, boxMax)) continue;
    const float x = matrix[12], y = matrix[13], z = matrix[14];
    const float e = (boxMax[0] - boxMin[0]) / 2;
    const float position[3] = {x, y, z};
    const bool onMini = MiniPlayfieldTransformAt(position, mini);
    // RingStart returns 0 even when there are too many shadows for the whole buffer; this test and
    // the one for flippers then leave out the excess.
    if (g_end >= kMaxQuads) continue;
    // g_end moves only when a quad was made, so the range has no gaps.
    if (MakeBallQuad(x, y, z, e, onMini ? mini : nullptr, s, &g_quads[std::size_t(g_end)])) ++g_end;
  }
  for (const FlipperShadow& f : FlipperShadows) {
    if (!f.enabled || g_end > kFlipperQuadLimit) continue;
    if (!ReadBody(f.body, matrix, boxMin, boxMax)) continue;
    const float bottom = std::max(0.3f, matrix[13] - (boxMax[1] - boxMin[1]) / 2);
    const float yaw = std::atan2(matrix[2], matrix[10]);
    const float position[3] = {matrix[12], matrix[13], matrix[14]};
    const bool onMini = MiniPlayfieldTransformAt(position, mini);
    MakeFlipperQuads(f, matrix[12], matrix[14], yaw, bottom, onMini ? mini : nullptr, s,
                     &g_quads[std::size_t(g_end)]);
    g_end += kQuadsPerFlipper;
  }
  if (g_end == g_first) return;
  GLint previous = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previous);
  glBindBuffer(GL_ARRAY_BUFFER, g_vertexBuffer);
  // Sends only this frame's quads; their offset in the buffer equals their offset in g_quads.
  glBufferSubData(GL_ARRAY_BUFFER, GLintptr(std::size_t(g_first) * sizeof(Quad)),
                  GLsizeiptr(std::size_t(g_end - g_first) * sizeof(Quad)), &g_quads[std::size_t(g_first)]);
  glBindBuffer(GL_ARRAY_BUFFER, GLuint(previous));
}

void DrawBallShadows() {
  if (g_first == g_end || !g_program || !g_array || !g_sceneNoted) return;
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  RE::SetBlendedOverlayState();
  GLint previousArray = 0, previousProgram = 0;
  // glPushAttrib saves neither the vertex array nor the current program, so both are kept by hand
  // and put back below.
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousArray);
  glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
  glBindVertexArray(g_array);
  GLint mode = GL_MODELVIEW;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  // Other matrices may be loaded by now, so the ones saved for the scene are used; the quads are
  // in the scene's coordinates.
  glLoadMatrixf(g_sceneProjection);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadMatrixf(g_sceneCamera);
  glUseProgram(g_program);
  float params[3];
  ShadowParams(LiveSettings, params);
  glUniform3fv(g_params, 1, params);
  // The last argument is a byte offset into the index buffer: a range starting at quad 10 begins
  // at 10 * 6 * 2 = 120.
  glDrawElements(GL_TRIANGLES, GLsizei((g_end - g_first) * 6), GL_UNSIGNED_SHORT,
                 reinterpret_cast<const void*>(std::size_t(g_first) * 6 * sizeof(uint16_t)));
  glUseProgram(GLuint(previousProgram));
  glBindVertexArray(GLuint(previousArray));
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glMatrixMode(GLenum(mode));
  glPopAttrib();
}

void ClearBallShadowList() { FlipperShadows.clear(); }

// The list keeps the raw body pointer and each update hands it to Newton while the entry is
// enabled. Disable or clear the entry before its body is destroyed.
void AddFlipperShadow(float a, float b, const NewtonBody* body, float c) {
  FlipperShadows.push_back(MakeFlipperShadow(a, b, body, c));
}

// A null body means every flipper, here and in EnableFlipperShadow. Disabled entries stay in the
// list and can be switched on again.
void DisableFlipperShadow(const NewtonBody* body) {
  for (FlipperShadow& f : FlipperShadows)
    if (!body || f.body == body) f.enabled = false;
}
void EnableFlipperShadow(const NewtonBody* body) {
  for (FlipperShadow& f : FlipperShadows)
    if (!body || f.body == body) f.enabled = true;
}

// Sets the live and the script values together and marks them as initialised, so zeros passed here
// are kept. The ranges of dark, soft and hard are enforced by the next UpdateBallShadows, not
// here.
void SetBallShadows(float dark, float soft, float hard, float maxLevel, bool removeForInvisible) {
  Settings& s = LiveSettings;
  s.darkLevel = s.scriptDark = dark;
  s.radiusSoft = s.scriptSoft = soft;
  s.radiusHard = s.scriptHard = hard;
  s.maxLevel = maxLevel;
  s.removeForInvisible = removeForInvisible;
  s.initialised = true;
}
