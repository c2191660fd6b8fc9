#include "core/gl_state_cache.h"

#include <cmath>
#include <cstring>

#ifndef GL_REFLECTION_MAP
#define GL_REFLECTION_MAP 0x8512
#endif
#ifndef GL_TEXTURE0
#define GL_TEXTURE0 0x84C0
#endif

namespace GlStateCache {

Record State;

namespace {

using Mat = float[16];

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Two parallel stacks sharing one depth; they grow by doubling, never shrink.
struct Stacks {
  std::vector<float> full, model;
  int depth = 0;
  int capacity = 0;
} S;

float* Full(int level) { return S.full.data() + std::size_t(level) * 16; }
float* Model(int level) { return S.model.data() + std::size_t(level) * 16; }


void MultBoth(const float* m) {
  Multiply(Full(S.depth), m, Full(S.depth));
  Multiply(Model(S.depth), m, Model(S.depth));
}

// The level whose push starts a fresh model transform: the camera level
// (one more during the reflection pass, where the mirror adds a level).
int CameraLevel() { return State.clipPlane0 ? 2 : 1; }

void Grow(int capacity) {
  S.full.resize(std::size_t(capacity) * 16);
  S.model.resize(std::size_t(capacity) * 16);
  S.capacity = capacity;
}

bool Differs(const float* a, const float* b, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i] != b[i]) return true;
  return false;
}

// GL_TEXTURE0 + n for the active unit; -1 when it is beyond the recorded units.
int ActiveUnit() {
  const int unit = int(State.activeTexture) - GL_TEXTURE0;
  return unit >= 0 && unit < kUnits ? unit : -1;
}

// Three columns of the upper-left 3x3 of m applied to v.
void Apply3(const float* m, const double v[3], double out[3]) {
  for (int row = 0; row < 3; ++row) out[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2];
}

}  // namespace

void Multiply(const float* a, const float* b, float* r) {
  // A column of the product at a time, its four rows in one vector (the
  // host multiplies a matrix for every element it places). Each element's
  // terms add up in the same order as one element at a time.
  using Column = float __attribute__((vector_size(16)));
  Column ac[4], t[4];
  std::memcpy(ac, a, sizeof ac);
  for (int c = 0; c < 4; ++c) {
    const float* f = b + c * 4;
    t[c] = Column{} + ac[0] * f[0] + ac[1] * f[1] + ac[2] * f[2] + ac[3] * f[3];
  }
  std::memcpy(r, t, sizeof t);
}

void InitAtLoad() {
  std::memset(&State, 0, sizeof State);
  State.matrixMode = GL_MODELVIEW;  // as a fresh GL context starts
  State.activeTexture = GL_TEXTURE0;
  for (int i = 0; i < 3; ++i) State.texEnvNotAdd[i] = 1;
  State.colorMask = 15;
  State.dirty = ~uint64_t{0};
  S.full.clear();
  S.model.clear();
  Grow(8);
  S.depth = 0;
  std::memcpy(Full(0), kIdentity, sizeof kIdentity);
  std::memcpy(Model(0), kIdentity, sizeof kIdentity);
}

namespace {
// The record is ready before any interception runs.
const bool kInitialised = (InitAtLoad(), true);
}  // namespace

// ---- matrix stacks ----

void PushMatrix() {
  if (S.depth + 1 >= S.capacity) Grow(S.capacity * 2);
  const int d = S.depth;
  std::memcpy(Full(d + 1), Full(d), sizeof(Mat));
  if (d == CameraLevel())
    std::memcpy(Model(d + 1), kIdentity, sizeof kIdentity);
  else
    std::memcpy(Model(d + 1), Model(d), sizeof(Mat));
  S.depth = d + 1;
}

void PopMatrix() {
  // At depth 0 there is no level below to carry the transform into: the top
  // stays as it is rather than being multiplied by itself.
  if (S.depth == 0) return;
  float t[16];
  std::memcpy(t, Full(S.depth), sizeof t);
  --S.depth;
  MultBoth(t);
}

void LowerDepth() {
  if (S.depth > 0) --S.depth;
}

void LoadMatrix(const float m[16]) {
  std::memcpy(Full(S.depth), m, sizeof(Mat));
  std::memcpy(Model(S.depth), m, sizeof(Mat));
}

void LoadIdentity() { LoadMatrix(kIdentity); }

void MultMatrix(const float m[16]) { MultBoth(m); }

void Translate(float x, float y, float z) {
  float t[16];
  std::memcpy(t, kIdentity, sizeof t);
  t[12] = x;
  t[13] = y;
  t[14] = z;
  MultBoth(t);
}

void Scale(float x, float y, float z) {
  for (float* top : {Full(S.depth), Model(S.depth)})
    for (int row = 0; row < 4; ++row) {
      top[row] *= x;
      top[4 + row] *= y;
      top[8 + row] *= z;
    }
}

void Rotate(float angle, float x, float y, float z) {
  const float radians = angle * 0.017453292f;
  const float c = float(std::cos(double(radians)));
  const float s = float(std::sin(double(radians)));
  const float k = 1.0f - c;
  const float r[16] = {x * x * k + c,     y * x * k + z * s, x * z * k - y * s, 0,
                       x * y * k - z * s, y * y * k + c,     y * z * k + x * s, 0,
                       x * z * k + y * s, y * z * k - x * s, z * z * k + c,     0,
                       0,                 0,                 0,                 1};
  MultBoth(r);
}

void ResetStacks() {
  S.depth = 0;
  std::memcpy(Full(0), kIdentity, sizeof kIdentity);
  std::memcpy(Model(0), kIdentity, sizeof kIdentity);
}

bool InModelview() { return State.matrixMode == GL_MODELVIEW; }

int Depth() { return S.depth; }
int Capacity() { return S.capacity; }
const float* ModelTop() { return S.depth > CameraLevel() ? Model(S.depth) : kIdentity; }
const float* FullTop() { return Full(S.depth); }
const float* FullAt(int level) { return level >= 0 && level <= S.depth ? Full(level) : nullptr; }
const float* ModelAt(int level) { return level >= 0 && level <= S.depth ? Model(level) : nullptr; }

// ---- material, colour, normal ----

void SetMaterial(GLenum face, GLenum pname, const float* params) {
  if (!params) return;
  const bool back = face == GL_BACK;
  Material& m = back ? State.backMaterial : State.frontMaterial;
  float* slot = nullptr;
  uint64_t bit = 0;
  switch (pname) {
    case GL_AMBIENT: slot = m.ambient, bit = kFrontAmbient; break;
    case GL_DIFFUSE: slot = m.diffuse, bit = kFrontDiffuse; break;
    case GL_SPECULAR: slot = m.specular, bit = kFrontSpecular; break;
    case GL_EMISSION: slot = m.emission, bit = kFrontEmission; break;
    case GL_SHININESS:
      m.shininess = params[0];
      if (!back && params[0] != 0.0f) State.dirty |= kFrontShininess;
      return;
    default: return;
  }
  const bool changed = Differs(slot, params, 4);
  std::memcpy(slot, params, 4 * sizeof(float));
  if (!back && changed) State.dirty |= bit;
}

void SetShininess(GLenum face, float value) {
  if (face == GL_BACK) {
    State.backMaterial.shininess = value;
    State.dirty |= kBackShininess;
  } else {
    State.frontMaterial.shininess = value;
    State.dirty |= kFrontShininess;
  }
}

void SetColor(const float rgba[4]) {
  if (std::memcmp(rgba, State.color, sizeof State.color) == 0) return;  // bit for bit
  std::memcpy(State.color, rgba, sizeof State.color);
  State.dirty |= kColour;
}

bool SetNormal(float x, float y, float z) {
  if (State.normal[0] == x && State.normal[1] == y && State.normal[2] == z) return false;
  State.normal[0] = x;
  State.normal[1] = y;
  State.normal[2] = z;
  State.dirty |= kNormal;
  return true;
}

// ---- clip plane ----

void SetClipPlane(GLenum plane, const double equation[4], const ClipContext& cx) {
  if (plane != GL_CLIP_PLANE0 || !equation) return;
  const float* m = Full(S.depth);
  const double a = equation[0], b = equation[1], c = equation[2], d = equation[3];
  double mn[3];
  if (!cx.arcade) {
    const double n[3] = {a, -b, c};
    Apply3(m, n, mn);
    const double headIn[3] = {cx.head[0], -cx.head[1], cx.head[2]};
    double mh[3];
    Apply3(m, headIn, mh);
    for (int i = 0; i < 3; ++i) State.clipPlane[i] = float(mn[i]);
    // The programs cut where the plane is above 0, the host's clip plane
    // keeps where it is: with the mirrored normal, the distance (the host's
    // and the eye's) turns sign too, so both keep the same side.
    State.clipPlane[3] = float(-(mn[0] * mh[0] + mn[1] * mh[1] + mn[2] * mh[2] + d));
    return;
  }
  const double sx = std::fabs(a) < 0.001 ? 1.0 : cx.pose[3];
  const double sz = std::fabs(b) < 0.001 ? 1.0 : cx.pose[5];
  const double sy = std::fabs(c) < 0.001 ? 1.0 : cx.pose[4];
  const double n[3] = {a / (sx * sx), -b / (sz * sz), c / (sy * sy)};
  Apply3(m, n, mn);
  for (int i = 0; i < 3; ++i) State.clipPlane[i] = float(mn[i]);
  const double d2 = d - a * cx.pose[0] + c * cx.pose[1] + b * (cx.h - cx.pose[2]);
  State.clipPlane[3] = float(cx.head[0] * mn[0] + cx.head[1] * mn[1] + cx.head[2] * mn[2] + d2);
}

// ---- capabilities and small fields ----

bool SetCapability(GLenum cap, bool on) {
  if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + 8) {
    State.light[cap - GL_LIGHT0] = on;
    return true;
  }
  switch (cap) {
    case GL_LIGHTING: State.lighting = on; return true;
    case GL_CLIP_PLANE0: State.clipPlane0 = on; return true;
    case GL_BLEND: State.blend = on; return true;
    case GL_STENCIL_TEST: State.stencilTest = on; return true;
    case GL_CULL_FACE: State.cullFace = on; return true;
    case GL_ALPHA_TEST: State.alphaTest = on; return true;
    case GL_DEPTH_TEST: State.depthTest = on; return true;
    case GL_TEXTURE_2D:
    case GL_TEXTURE_GEN_S: {
      const int unit = ActiveUnit();
      if (unit < 0) return false;
      (cap == GL_TEXTURE_2D ? State.texture2D : State.texGenS)[unit] = on;
      return true;
    }
    default: return false;
  }
}

void SetActiveTexture(GLenum unit) { State.activeTexture = unit; }

void SetBoundTexture(GLenum target, uint32_t texture) {
  if (target != GL_TEXTURE_2D) return;
  const int unit = ActiveUnit();
  if (unit >= 0) State.boundTexture[unit] = texture;
}

void SetTexGenMode(GLenum, GLenum pname, float param) {
  if (pname != GL_TEXTURE_GEN_MODE) return;
  const int unit = ActiveUnit();
  if (unit >= 0) State.reflectionMap[unit] = param == float(GL_REFLECTION_MAP);
}

void SetTexEnvMode(GLenum target, GLenum pname, GLint param) {
  if (target != GL_TEXTURE_ENV || pname != GL_TEXTURE_ENV_MODE) return;
  const int unit = ActiveUnit();
  if (unit < 0) return;
  State.texEnvNotAdd[unit] = param != GL_ADD ? 1 : 0;
  State.texEnvReplace[unit] = param == GL_REPLACE;
}

void SetColorMask(bool r, bool g, bool b, bool a) {
  State.colorMask = (r ? 8u : 0u) | (g ? 4u : 0u) | (b ? 2u : 0u) | (a ? 1u : 0u);
}

// ---- flush ----

int FlushTo(const FlushEntries& out) {
  int calls = 0;
  static constexpr GLenum kNames[4] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION};
  for (int face = 0; face < 2; ++face) {
    const Material& m = face ? State.backMaterial : State.frontMaterial;
    const GLenum glFace = face ? GL_BACK : GL_FRONT;
    const uint64_t base = face ? kBackAmbient : kFrontAmbient;
    const float* values[4] = {m.ambient, m.diffuse, m.specular, m.emission};
    for (int i = 0; i < 4; ++i)
      if (State.dirty & (base << i)) {
        out.Materialfv(glFace, kNames[i], values[i]);
        ++calls;
      }
    if (State.dirty & (base << 4)) {
      out.Materialf(glFace, GL_SHININESS, m.shininess);
      ++calls;
    }
  }
  if (State.dirty & kNormal) {
    out.Normal3f(State.normal[0], State.normal[1], State.normal[2]);
    ++calls;
  }
  if (State.dirty & kColour) {
    out.Color4fv(State.color);
    ++calls;
  }
  State.dirty = 0;
  return calls;
}

}  // namespace GlStateCache
