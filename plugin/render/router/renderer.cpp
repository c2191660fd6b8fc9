// The new renderer's core: geometry capture while a table loads, the GPU
// buffers and programs built at game start, and the per-draw uniform upload.
#include "render/router/renderer.h"
#include "settings/arcade_mode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "elements/host_object_registry.h"
#include "core/crash_report.h"
#include "core/debug_log.h"
#include "core/module_globals.h"
#include "core/interceptions.h"
#include "core/hub_state.h"
#include "core/script_bridge.h"
#include "physics/ball_storage.h"
#include "render/router/draw_list.h"
#include "core/gl_state_cache.h"
#include "render/router/renderer_steps.h"
#include "render/router/routed_gl.h"
#include "core/shader_loader.h"
#include "render/router/texture_material.h"
#include "render/router/tone_map.h"
#include "settings/host_player_settings.h"
#include "settings/settings.h"
#include "tracking/player.h"
#include "settings/reality_settings.h"
#include "tracking/view.h"
#include "tracking/tracking_links.h"  // IsPluginViewActive
#include "core/gl_calls.h"  // last: the gl* names below are its pointers

namespace RE {

// Welded vertices of the captured draws. CapturedIndices and the weld tables hold positions in
// this array, so it can't be reordered or trimmed on its own. CreateRenderer frees it once the GPU
// buffer is filled.
std::vector<Vertex> CapturedVertices;
// One run per captured draw, holding absolute positions in CapturedVertices. CapturedListEntry's
// first and count select a run. Unlike the vertices, the indices stay in memory after the upload.
std::vector<uint32_t> CapturedIndices;
// Three floats per vertex, copied out in CreateRenderer just before the full vertices are freed,
// so that positions can still be read on the CPU.
std::vector<float> CapturedPositions;
std::vector<CapturedListEntry> CapturedList;
CaptureStats CaptureCounters;
std::map<GLuint, std::vector<NestedListCall>> NestedListCalls;

ShaderProgram Programs[kProgramCount];
GLuint DmdPrograms[2] = {0, 0};
GLuint VertexBuffer = 0, IndexBuffer = 0, PositionVertexArray = 0;
float FallbackNormal[3] = {0, 0, 1};
float ReflectionRotation[3][4] = {{0, 0, 1, 0}, {0, 0, 1, 0}, {1, 1, 0, 0}};
float MReflectionRotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
uint64_t UniformUploads = 0;

// The row number is the index into Programs, because CreateRenderer walks both together. Moving a
// row here changes which program an index means. A null middle entry means no geometry stage.
const ProgramSources kProgramSources[kProgramCount] = {
    {"vsRe", nullptr, "fsReRED"},
    {"vsRe", nullptr, "fsReTex"},
    {"vsRe", nullptr, "fsReTex2"},
    {"vsRe", nullptr, "fsRe_Tex"},
    {"vsRe", nullptr, "fsReTexTex"},
    {"vsRe", nullptr, "fsReTex_Tex"},
    {"vsRe", nullptr, "fsReLL"},
    {"vsRe", nullptr, "fsRe_LL"},
    {"vsRe", nullptr, "fsReTexLL"},
    {"vsRe", nullptr, "fsReUNI_V2"},
    {"vsBall", nullptr, "fsBallDirt"},
    {"vsBall", nullptr, "fsBallRefDirt"},
    {"vsBall", nullptr, "fsBallClean"},
    {"vsBall", nullptr, "fsBallRefClean"},
    {"vsReTN", nullptr, "fsReTN"},
    {"vsReTN", nullptr, "fsReTNGrey"},
    {"vsReTN", nullptr, "fsReTNSHGrey"},
    {"vsReTN", nullptr, "fsReTNSH"},
    {"vsRe", nullptr, "fsRe"},
    {"vsRe", nullptr, "fsReGrey"},
    {"vsReTN", nullptr, "fsReTN_noh"},
    {"vsReTN", nullptr, "fsReTNSH_noh"},
    {"vsReTN", nullptr, "fsReTNGrey_noh"},
    {"vsReTN", nullptr, "fsReTNSHGrey_noh"},
    {"vsReTest1", nullptr, "fsReTest1"},
    {"vsReTest2", nullptr, "fsReTest2"},
    {"vsReTest3", nullptr, "fsReTest3"},
    {"vsReNorm", "gsReNorm", "fsReNorm"},
    {"vsPlayfieldWithShadows", nullptr, "fsPlayfieldWithShadows"},
    {"vsRe", nullptr, "fsReTexReplace"},
};

// The order has to match UniformKind, since Lookup stores the location of name k in slot k. The
// eight light positions must stay adjacent because Apply reaches them as kULightPos0 + i.
const char* const kUniformNames[kUniformCount] = {
    "tex",        "tex2",        "tex3",       "MV",          "NMatrix",
    "lightPos[0]", "lightPos[1]", "lightPos[2]", "lightPos[3]", "lightPos[4]",
    "lightPos[5]", "lightPos[6]", "lightPos[7]", "NumLight",    "ClipPlane",
    "GNormal",    "qevToneMap",  "qevToneMap2", "qevPP",       "FrontMaterial_diffuse",
    "FrontMaterial_specular",    "uni",         "texCoords",   "qevNormalMapParams",
    "ReflectionRotation",        "ReflectionRotation2",        "ReflectionRotation3",
    "MReflectionRotation",       "ReflectionFix", "PlayfieldReflectionFix", "linearDiffuse",
    "linearSpecular",            "linearEmission",
};

// ---------------------------------------------------------------------------
// Capture

namespace {

// How far back a new vertex looks for an equal one. With 5000 vertices captured, candidates below
// index 3976 are ignored, which bounds the search and keeps welding local.
constexpr int kWeldWindow = 1024;
// One bucket for each value of the 16-bit hash, so WeldHash's result indexes the table without a
// range check.
constexpr std::size_t kWeldBucketCount = 65536;
// Host arrays are interleaved records of 32 bytes.
constexpr std::size_t kHostStride = 32;

// The newest vertex index with a given hash, or -1 when there is none.
std::vector<int32_t> g_weldBuckets;
// Runs in step with CapturedVertices: entry i is the previous vertex with the same hash as vertex
// i, or -1. Following it from a bucket gives strictly falling indices, which the window test in
// CaptureArrays relies on.
std::vector<int32_t> g_weldNext;
// Per list: 0 not yet known, 1 plain, 2 compound.
std::vector<uint8_t> g_compound;

void MakeWeldBuckets() { g_weldBuckets.assign(kWeldBucketCount, -1); }

// Folds the first 32 bytes by their bits: 1.0f is 0x3F800000 and contributes 0x3F80 to the result.
// 0.0f and -0.0f compare equal in SameFirstEight but usually land in different buckets, so such
// vertices are not found as equals.
uint16_t WeldHash(const Vertex& v) {
  uint32_t words[8];
  std::memcpy(words, &v, sizeof words);
  uint32_t h = 0;
  for (uint32_t w : words) h ^= w ^ (w >> 16);
  return uint16_t(h & 0xFFFF);
}

// Reads on past position into the fields that follow it, so it depends on the first eight floats
// of Vertex lying without gaps. The tangent is not compared, as it is built up after welding. A
// NaN equals nothing, so a vertex that has one is added anew.
bool SameFirstEight(const Vertex& a, const Vertex& b) {
  const float* x = a.position;
  const float* y = b.position;
  for (int i = 0; i < 8; ++i)
    if (!(x[i] == y[i])) return false;
  return true;
}

// `base` points at the attribute in the first record, not at the record's start, so the same
// stride serves positions, texture coordinates and normals. memcpy avoids any demand on alignment.
void ReadHost(const unsigned char* base, std::size_t i, float* out, std::size_t n) {
  std::memcpy(out, base + i * kHostStride, n * sizeof(float));
}

void Sub(const float* a, const float* b, float* r) {
  r[0] = a[0] - b[0];
  r[1] = a[1] - b[1];
  r[2] = a[2] - b[2];
}

float Length(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Vectors of length 0.0001 or less are left as they are, which avoids a division by zero. A
// tangent nothing contributed to therefore stays zero.
void NormaliseIfLong(float* v) {
  const float l = Length(v);
  if (l > 0.0001f) {
    v[0] /= l;
    v[1] /= l;
    v[2] /= l;
  }
}

// Starts inside out, so the first point sets both corners. If nothing is added, lo stays at 1e10
// and hi at -1e10, and CaptureArrays stores that inverted box for the list.
struct BoxAccumulator {
  float lo[3] = {1e10f, 1e10f, 1e10f};
  float hi[3] = {-1e10f, -1e10f, -1e10f};
  void Add(const float* p) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
};

// Adds triangle (a, b, c)'s tangent to vertex a; with `box`, a triangle of
// some area also widens the bounding box.
void Contribute(uint32_t a, uint32_t b, uint32_t c, bool texCoords, bool normals, BoxAccumulator* box) {
  Vertex& va = CapturedVertices[a];
  const Vertex& vb = CapturedVertices[b];
  const Vertex& vc = CapturedVertices[c];
  float e1[3], e2[3];
  Sub(vb.position, va.position, e1);
  Sub(vc.position, va.position, e2);
  if (box) {
    // The cross product's length is twice the triangle's area. Its square must exceed 0.00001, an
    // area of about 0.0016, so collapsed triangles don't stretch the box.
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] > 0.00001f) {
      box->Add(va.position);
      box->Add(vb.position);
      box->Add(vc.position);
    }
  }
  // Placed after the box step, so a draw without texture coordinates still gets its bounds. A
  // tangent can't be derived without them.
  if (!texCoords) return;
  const float du1 = vb.uv[0] - va.uv[0], dv1 = vb.uv[1] - va.uv[1];
  const float du2 = vc.uv[0] - va.uv[0], dv2 = vc.uv[1] - va.uv[1];
  // Determinant of the texture-coordinate edges, used to solve for the direction in which u grows.
  // With e1 = (2,0,0), e2 = (0,2,0) and uv corners (0,0), (1,0), (0,1), d is 1 and t is (2,0,0),
  // which normalises to (1,0,0).
  const float d = du1 * dv2 - du2 * dv1;
  // The three texture coordinates lie almost on one line, so no direction for u can be solved. The
  // vertex gets nothing from this triangle.
  if (std::fabs(d) < 0.00001f) return;
  float t[3] = {(dv2 * e1[0] - dv1 * e2[0]) / d, (dv2 * e1[1] - dv1 * e2[1]) / d, (dv2 * e1[2] - dv1 * e2[2]) / d};
  NormaliseIfLong(t);
  if (!normals) va.normal[0] = va.normal[1] = va.normal[2] = 0;
  va.tangent[0] += t[0];
  va.tangent[1] += t[1];
  va.tangent[2] += t[2];
}

}  // namespace

// Records one host draw for the list being compiled in three passes: weld the vertices and append
// their indices, add up tangents and the box per triangle, then normalise. The result is stored as
// the list's entry in CapturedList. Missing texture coordinates or normals are allowed and count
// as zeros.
void CaptureArrays(GLenum mode, GLsizei count, const float* vertices, const float* texCoords, const float* normals) {
  if (count <= 0 || !vertices || CurrentCompiledList == 0) return;
  // The table is empty until the first capture, after a reset with the renderer mode at 0 and once
  // CreateRenderer has freed it.
  if (g_weldBuckets.size() != kWeldBucketCount) MakeWeldBuckets();
  const auto* pos = reinterpret_cast<const unsigned char*>(vertices);
  const auto* uv = reinterpret_cast<const unsigned char*>(texCoords);
  const auto* nrm = reinterpret_cast<const unsigned char*>(normals);
  const std::size_t n = std::size_t(count);
  const std::size_t firstIndex = CapturedIndices.size();
  // Grown geometrically: an exact reserve per draw would copy the whole
  // array at every one of the table's draws.
  if (CapturedIndices.capacity() < firstIndex + n) CapturedIndices.reserve(std::max(firstIndex + n, 2 * firstIndex));

  CaptureCounters.submitted += n;
  for (std::size_t i = 0; i < n; ++i) {
    // Zeroed so that absent attributes hash and compare as zeros rather than as leftover memory.
    Vertex v{};
    ReadHost(pos, i, v.position, 3);
    if (uv) ReadHost(uv, i, v.uv, 2);
    if (nrm) ReadHost(nrm, i, v.normal, 3);
    const uint16_t h = WeldHash(v);
    // Signed and wide because it is negative until more than 1024 vertices exist; the c >= 0 test
    // then ends the chain instead.
    const int64_t oldest = int64_t(CapturedVertices.size()) - kWeldWindow;
    int32_t found = -1;
    // Indices fall along the chain, so the first one older than the window ends the search:
    // everything behind it is older still.
    for (int32_t c = g_weldBuckets[h]; c >= 0 && c >= oldest; c = g_weldNext[std::size_t(c)]) {
      if (SameFirstEight(CapturedVertices[std::size_t(c)], v)) {
        found = c;
        break;
      }
    }
    if (found >= 0) {
      ++CaptureCounters.welded;
    } else {
      found = int32_t(CapturedVertices.size());
      CapturedVertices.push_back(v);
      // Links to the former head before the bucket is overwritten on the next line; the other way
      // round, the vertex would point at itself and the search could loop. It also has to be
      // pushed exactly when a vertex is, to keep both arrays the same length.
      g_weldNext.push_back(g_weldBuckets[h]);
      g_weldBuckets[h] = found;
      ++CaptureCounters.added;
    }
    CapturedIndices.push_back(uint32_t(found));
  }

  // Taken after the last push_back, since growing the vector could have moved its storage.
  const uint32_t* idx = CapturedIndices.data() + firstIndex;
  const bool hasUv = uv != nullptr, hasNormals = nrm != nullptr;
  BoxAccumulator box;
  if (mode == GL_TRIANGLES) {
    ++CaptureCounters.triangles;
    // One or two vertices left over at the end form no triangle and add no tangent, though their
    // indices stay in the captured run.
    for (std::size_t t = 0; t + 2 < n; t += 3) {
      const uint32_t a = idx[t], b = idx[t + 1], c = idx[t + 2];
      // Each corner takes its turn as the first argument because Contribute changes just that
      // vertex. The box is passed once, as the other two calls would add the same three points.
      Contribute(a, b, c, hasUv, hasNormals, &box);
      Contribute(b, c, a, hasUv, hasNormals, nullptr);
      Contribute(c, a, b, hasUv, hasNormals, nullptr);
    }
  } else if (mode == GL_TRIANGLE_FAN) {
    ++CaptureCounters.fans;
    if (n >= 3) {
      Contribute(idx[0], idx[1], idx[2], hasUv, hasNormals, &box);
      Contribute(idx[1], idx[2], idx[0], hasUv, hasNormals, nullptr);
      Contribute(idx[2], idx[0], idx[1], hasUv, hasNormals, nullptr);
      // The fan's triangle (0, i-1, i), turned so that its new vertex comes first with the winding
      // unchanged. The centre and the vertex before get no further tangent from it.
      for (std::size_t i = 3; i < n; ++i) Contribute(idx[i], idx[0], idx[i - 1], hasUv, hasNormals, &box);
    }
  } else {
    // Other modes keep their vertices and indices, but get no tangents and leave the box inverted.
    ++CaptureCounters.otherModes;
  }
  // Has to wait until the whole draw is welded and its tangents are summed: SameFirstEight
  // compares the host's raw normals with the stored ones. A shared vertex is visited once per
  // index, which is harmless as a unit vector stays a unit vector.
  for (std::size_t i = 0; i < n; ++i) {
    Vertex& v = CapturedVertices[idx[i]];
    NormaliseIfLong(v.tangent);
    NormaliseIfLong(v.normal);
  }

  // The bits double as the index into callsByArrays, so there is one counter for each combination
  // of optional arrays.
  const uint32_t arrays = (hasUv ? kHasTexCoords : 0) | (hasNormals ? kHasNormals : 0);
  ++CaptureCounters.callsByArrays[arrays];
  if (CurrentCompiledList >= CapturedList.size()) CapturedList.resize(std::size_t(CurrentCompiledList) + 1);
  // There is one entry per list, so another draw captured into the same list replaces the range
  // and box of the one before. Its vertices and indices remain in the arrays.
  CapturedListEntry& e = CapturedList[CurrentCompiledList];
  e.mode = mode;
  e.first = uint32_t(firstIndex);
  e.count = uint32_t(n);
  e.arrays = arrays;
  std::memcpy(e.boxMin, box.lo, sizeof e.boxMin);
  std::memcpy(e.boxMax, box.hi, sizeof e.boxMax);
}

void CaptureDrawArrays(GLenum mode, GLsizei count) {
  const void* vertices = nullptr;
  const void* texCoords = nullptr;
  const void* normals = nullptr;
  HostArrays(&vertices, &texCoords, &normals);
  CaptureArrays(mode, count, static_cast<const float*>(vertices), static_cast<const float*>(texCoords),
                static_cast<const float*>(normals));
}

// The arrays have to be emptied together because they refer to one another by index. The weld
// buckets are refilled with -1 or dropped for the same reason: an old head would point past the
// end of the cleared vertices.
void ResetRendererCaptures() {
  CapturedVertices.clear();
  CapturedIndices.clear();
  CapturedPositions.clear();
  CapturedList.clear();
  CaptureCounters = CaptureStats{};
  NestedListCalls.clear();
  g_compound.clear();
  g_weldNext.clear();
  if (RendererModeAtReset != 0) MakeWeldBuckets();
  else g_weldBuckets.clear();
}

// Null for a list that was not captured, including the gaps left when CapturedList grew to a
// higher list number. The pointer goes stale when a later capture grows the vector or a reset
// clears it.
const CapturedListEntry* CapturedListFor(GLuint list) {
  if (list >= CapturedList.size() || CapturedList[list].count == 0) return nullptr;
  return &CapturedList[list];
}

// The first answer is kept until ResetRendererCaptures, so ask after the list's nested calls have
// been recorded. Growing by 100 beyond the list number saves a resize for each new list in turn.
bool IsCompoundList(GLuint list) {
  if (list >= g_compound.size()) g_compound.resize(std::size_t(list) + 100, 0);
  uint8_t& known = g_compound[list];
  if (known == 0) known = NestedListCalls.count(list) ? 2 : 1;
  return known == 2;
}

void ApplyViewMatrix(float out[16], const float in[16]) { GlStateCache::Multiply(view::HostMatrix, in, out); }

// ---------------------------------------------------------------------------
// Programs and the uniform upload

namespace {

// The last value uploaded per uniform kind (shared by all programs).
struct UniformCache {
  bool valid = false;
  // Sized for the largest value, a 4x4 float matrix of 64 bytes. Put copies without checking, so a
  // bigger uniform would need more room here.
  unsigned char bytes[64];
};
UniformCache g_cache[kUniformCount];
bool g_programCached = false;
GLuint g_currentProgram = 0;
bool g_arrayCached = false;
GLuint g_boundProgram = 0, g_boundArray = 0;
GLint g_boundAttribs[4] = {-1, -1, -1, -1};
// SwapBufferCount at the last UpdateReflectionFix; -1 forces one at the next Apply.
int g_reflectionFrame = -1;
int g_copyFrame = -1;  // the frame a program copy was last built in
float g_reflectionFix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
float g_playfieldReflectionFix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
double g_eye[3] = {0, 0, 0};

// Uploads when the program changed or the value differs from the cached one.
template <typename Upload>
void Put(UniformKind kind, GLint location, bool programChanged, const void* value, std::size_t size,
         Upload upload) {
  // A uniform the program lacks leaves the cache untouched. As one cache serves all programs, a
  // matching value proves nothing after a switch, which is why programChanged skips the
  // comparison.
  if (location < 0) return;
  UniformCache& c = g_cache[kind];
  if (!programChanged && c.valid && std::memcmp(c.bytes, value, size) == 0) return;
  std::memcpy(c.bytes, value, size);
  c.valid = true;
  ++UniformUploads;
  upload();
}

void UpperLeft3(const float* m, float* r) {
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) r[c * 3 + k] = m[c * 4 + k];
}

// Column-major rotations about x and y.
void RotX(float a, float* r) {
  const float c = std::cos(a), s = std::sin(a);
  const float m[9] = {1, 0, 0, 0, c, s, 0, -s, c};
  std::memcpy(r, m, sizeof m);
}
void RotY(float a, float* r) {
  const float c = std::cos(a), s = std::sin(a);
  const float m[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
  std::memcpy(r, m, sizeof m);
}
// a times b for column-major matrices. It is built in a temporary, so r may be the same array as a
// or b.
void Mul3(const float* a, const float* b, float* r) {
  float t[9];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) t[c * 3 + k] = a[k] * b[c * 3] + a[3 + k] * b[c * 3 + 1] + a[6 + k] * b[c * 3 + 2];
  std::memcpy(r, t, sizeof t);
}

// The default material stands in when unit 0 has texturing off, has no texture bound, or has a
// texture id beyond the table. Callers get a reference either way and need no null test.
const TextureMaterial& MaterialOfUnit0() {
  static const TextureMaterial kDefault{};
  const GlStateCache::Record& s = GlStateCache::State;
  if (!s.texture2D[0]) return kDefault;
  const uint32_t id = s.boundTexture[0];
  if (id == 0 || id >= TextureMaterials.size()) return kDefault;
  return TextureMaterials[id];
}

}  // namespace

// Drops what is remembered about the program, the uniform values and the vertex array, so the next
// Apply binds and uploads afresh. No GL state is changed here.
void ResetUniformCache() {
  for (UniformCache& c : g_cache) c.valid = false;
  g_programCached = false;
  g_currentProgram = 0;
  g_arrayCached = false;
  g_boundProgram = g_boundArray = 0;
  for (GLint& a : g_boundAttribs) a = -1;
}

// For code that binds another vertex array. The program and uniform caches remain, so the next
// Apply pays for just the array bind.
void ForgetBoundVertexArray() {
  g_arrayCached = false;
  g_boundProgram = g_boundArray = 0;
  for (GLint& a : g_boundAttribs) a = -1;
}

void ContextChanged() {
  // JIX's glUseProgram entry is the hook: nothing before it is resolved (the
  // slot holds 1 then) or where the driver lacks it.
  if (!GlExt::Usable(reinterpret_cast<const void*>(GlExt::UseProgram))) return;
  // Without a current context the call would go nowhere.
  if (wglGetCurrentContext()) GlExt::UseProgram(0);
  RendererProgramInUse = false;
  // The next Apply counts as a program change: bound and uploaded anew.
  g_programCached = false;
}

const float* ReflectionFixMatrix() { return g_reflectionFix; }
const float* PlayfieldReflectionFixMatrix() { return g_playfieldReflectionFix; }

void UpdateReflectionFix() {
  tracking::GetPlayerPosition(g_eye[0], g_eye[1], g_eye[2], false);
  // Also makes the first Apply of a frame bind its vertex array again, whatever was bound before.
  g_arrayCached = false;
  static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (LiveSettings.lightSystem == 3 && LiveSettings.trackingMode >= 2 && !tracking::IsPluginViewActive()) {
    const double x = LiveSettings.staticCam[0], y = LiveSettings.staticCam[1], z = LiveSettings.staticCam[2];
    const double kRadians = 0.017453292;
    const double degrees = 1.0 / kRadians;
    // Through degrees, as the angles were kept.
    const float yaw = float(std::atan2(x, z) * degrees * kRadians);
    const float pitch = float(std::atan2(y, std::sqrt(x * x + z * z)) * degrees * kRadians);
    // The same yaw mirrored in x, so the two matrices differ in the direction of turn. For a
    // camera at (300, 500, 400), yaw is 0.644, pitch 0.785 and yaw2 -0.644 radians.
    const float yaw2 = float(std::atan2(-x, z) * degrees * kRadians);
    float rx[9], ry[9];
    RotX(pitch, rx);
    RotY(yaw, ry);
    Mul3(rx, ry, g_playfieldReflectionFix);
    RotY(yaw2, ry);
    Mul3(rx, ry, g_reflectionFix);
  } else {
    std::memcpy(g_reflectionFix, kIdentity, sizeof kIdentity);
    std::memcpy(g_playfieldReflectionFix, kIdentity, sizeof kIdentity);
  }
}

// Switched on from the command line. It makes UseCopy take the copies with both the clip plane and
// the output power, and keeps Apply from choosing the coverage program.
bool FullFragmentWork = false;

ShaderProgram::ShaderProgram() { Forget(); }

void ShaderProgram::Lookup(Built& b) {
  for (int k = 0; k < kUniformCount; ++k)
    b.uniform[k] = b.program ? GlExt::GetUniformLocation(b.program, kUniformNames[k]) : -1;
}

// Zeroes the ids without deleting anything, so Release has to delete first. Clearing `tried` lets
// the copies be built again, and copy_ = -1 marks the general program as the one in use.
void ShaderProgram::Forget() {
  const auto drop = [](Built& b) {
    b.program = 0;
    b.tried = false;
    for (GLint& u : b.uniform) u = -1;
  };
  drop(general_);
  for (Built& b : copies_) drop(b);
  drop(coverage_);
  program = 0;
  for (GLint& u : uniform) u = -1;
  copy_ = -1;
}

// Builds the general program and records its vertex layout in a vertex array; the variants are
// left to BuildOnce. VertexBuffer and IndexBuffer must exist by now, as the array captures both.
// On failure it returns false, but the vertex array is still made.
bool ShaderProgram::Create(const char* vertex, const char* geometry, const char* fragment) {
  // Whatever ids were held belong to an earlier build: forgotten, not deleted.
  Forget();
  attribVertex = attribTexture = attribNormal = attribTangent = -1;
  uniMode = 0;
  sources_[0] = vertex;
  sources_[1] = geometry;
  sources_[2] = fragment;
  general_.program = BuildShaderProgram(vertex, geometry, fragment);
  Lookup(general_);
  program = general_.program;
  std::memcpy(uniform, general_.uniform, sizeof uniform);
  if (program != 0) {
    attribVertex = GlExt::GetAttribLocation(program, "vertex");
    attribTexture = GlExt::GetAttribLocation(program, "texture");
    attribNormal = GlExt::GetAttribLocation(program, "normal");
    attribTangent = GlExt::GetAttribLocation(program, "tangent");
  }
  g_programCached = false;
  GlExt::GenVertexArrays(1, &vertexArray);
  GlExt::BindVertexArray(vertexArray);
  GlExt::BindBuffer(GL_ARRAY_BUFFER, VertexBuffer);
  const GLsizei stride = sizeof(Vertex);
  // The position always goes to location 0, whatever the program reads.
  GlExt::VertexAttribPointer(attribVertex >= 0 ? GLuint(attribVertex) : 0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  GlExt::EnableVertexAttribArray(attribVertex >= 0 ? GLuint(attribVertex) : 0);
  const struct {
    GLint location;
    GLint size;
    std::size_t offset;
  } extra[3] = {{attribTexture, 2, offsetof(Vertex, uv)},
                {attribNormal, 3, offsetof(Vertex, normal)},
                {attribTangent, 3, offsetof(Vertex, tangent)}};
  for (const auto& a : extra) {
    if (a.location < 0) continue;
    GlExt::VertexAttribPointer(GLuint(a.location), a.size, GL_FLOAT, GL_FALSE, stride,
                               reinterpret_cast<const void*>(a.offset));
    GlExt::EnableVertexAttribArray(GLuint(a.location));
  }
  // The index buffer's binding belongs to the vertex array, so it is bound while the array is. The
  // array is then unbound before the buffer; in the other order it would lose its indices.
  GlExt::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, IndexBuffer);
  GlExt::BindVertexArray(0);
  GlExt::BindBuffer(GL_ARRAY_BUFFER, 0);
  GlExt::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  g_arrayCached = false;
  // The key Apply compares to decide whether this array is already bound. It keeps the general
  // program's id, so switching to a copy does not cause another array bind.
  boundProgram_ = program;
  boundArray_ = vertexArray;
  boundAttribs_[0] = attribVertex;
  boundAttribs_[1] = attribTexture;
  boundAttribs_[2] = attribNormal;
  boundAttribs_[3] = attribTangent;
  return program != 0;
}

void ShaderProgram::Release() {
  if (vertexArray != 0 && GlExt::Usable(reinterpret_cast<const void*>(GlExt::DeleteVertexArrays)))
    GlExt::DeleteVertexArrays(1, &vertexArray);
  vertexArray = 0;
  if (general_.program != 0) glDeleteProgram(general_.program);
  for (const Built& b : copies_)
    if (b.program != 0) glDeleteProgram(b.program);
  if (coverage_.program != 0) glDeleteProgram(coverage_.program);
  Forget();
}

// The id of a copy that is already built, or 0 if the count is out of range, the copy was not
// built yet or it failed. It starts no build.
GLuint ShaderProgram::ProgramForLights(int lights, bool clipPlane, bool outputPower) const {
  return lights >= 0 && lights <= kMaxLights ? copies_[CopyIndex(lights, clipPlane, outputPower)].program : 0;
}

// True means the build was attempted, not that it worked, so callers check b.program as well.
// False means another copy took this frame's turn. The limit is shared by all programs: three that
// need a new copy at once get them in three different frames.
bool ShaderProgram::BuildOnce(Built& b, const char* fragment, const char* defines) {
  if (b.tried) return true;
  // One copy a frame: a count first seen while many programs draw would
  // otherwise stall one frame for all their compiles.
  if (g_copyFrame == SwapBufferCount) return false;
  g_copyFrame = SwapBufferCount;
  b.tried = true;
  b.program = BuildShaderProgramCopy(sources_[0], sources_[1], fragment, defines);
  Lookup(b);
  return true;
}

// Chooses the variant compiled for this number of lights and these two options, and falls back to
// the general program when the copy is waiting or failed. Both `program` and `uniform` are
// swapped, since locations belong to one program.
void ShaderProgram::UseCopy(int lights, bool clipPlane, bool outputPower) {
  // Only lit programs read the count; one that failed to build has no copies.
  if (general_.program == 0 || general_.uniform[kUNumLight] < 0) {
    if (copy_ != -1) UseGeneral();
    return;
  }
  lights = std::clamp(lights, 0, kMaxLights);
  if (FullFragmentWork) clipPlane = outputPower = true;
  const int index = CopyIndex(lights, clipPlane, outputPower);
  if (index == copy_) return;
  Built& b = copies_[index];
  // Taken before BuildOnce sets the flag, so the define text is made, and a failure logged, just
  // on the attempt itself. Three lights with a clip plane give "#define JIX_LIGHTS 3" and "#define
  // JIX_CLIP_PLANE" on separate lines. With a one-digit count the longest text is 69 characters,
  // within the 96.
  const bool firstTry = !b.tried;
  char defines[96] = "";
  if (firstTry)
    std::snprintf(defines, sizeof defines, "#define JIX_LIGHTS %d\n%s%s", lights,
                  clipPlane ? "#define JIX_CLIP_PLANE\n" : "", outputPower ? "#define JIX_OUTPUT_POWER\n" : "");
  // The general program draws until the copy is built.
  if (!BuildOnce(b, sources_[2], defines)) {
    UseGeneral();
    return;
  }
  if (firstTry && b.program == 0) {
    const std::string line = std::string("New renderer: program ") + sources_[0] + " + " + sources_[2] + " for " +
                             std::to_string(lights) + " lights" + (clipPlane ? ", clip plane" : "") +
                             (outputPower ? ", output power" : "") + " failed; the general one draws\n";
    WriteDebugLog(line.c_str());
  }
  // A failed copy stays marked as tried, so this combination keeps drawing with the general
  // program and is not compiled again until Forget.
  if (b.program == 0) {
    UseGeneral();
    return;
  }
  program = b.program;
  std::memcpy(uniform, b.uniform, sizeof uniform);
  copy_ = index;
}

// Switches to the cheap variant that does no colour work. On false nothing has changed, and the
// caller must select a copy itself.
bool ShaderProgram::UseCoverage() {
  // A geometry stage may place what it emits from what the fragments read.
  if (general_.program == 0 || sources_[1] != nullptr) return false;
  if (copy_ == kCoverageCopy) return true;
  if (!BuildOnce(coverage_, "fsCoverage", "") || coverage_.program == 0) return false;
  program = coverage_.program;
  std::memcpy(uniform, coverage_.uniform, sizeof uniform);
  copy_ = kCoverageCopy;
  return true;
}

void ShaderProgram::UseGeneral() {
  program = general_.program;
  std::memcpy(uniform, general_.uniform, sizeof uniform);
  copy_ = -1;
}

// Prepares one draw: picks the material, works out the tone map, selects a program variant, then
// uploads the uniforms that differ and binds the vertex array. It reads the cached GL state and
// the last host colour, so both must be current before the call.
void ShaderProgram::Apply() {
  const uint32_t now = timeGetTime();
  lastApplyMs = now;
  if (g_reflectionFrame != SwapBufferCount) {
    g_reflectionFrame = SwapBufferCount;
    UpdateReflectionFix();
  }
  const GlStateCache::Record& s = GlStateCache::State;
  const TextureMaterial& m = CurrentTextureMaterial ? *CurrentTextureMaterial : MaterialOfUnit0();
  int lights = 0;
  for (int i = 0; i < kMaxLights; ++i) lights += s.light[i] ? 1 : 0;
  const float alpha = LastHostColour[3];
  float phase = 0;
  const double r = m.latlongRotation;
  if (std::fabs(r) > 0.0001) {
    // The rotation is the length of a turn in seconds, here made milliseconds. With 5 and a clock
    // at 12500, the period is 5000, t is 2500 and the phase 0.5; with -5 it is -0.5.
    const int64_t period = int64_t(std::floor(std::fabs(r) * 1000));
    // A period under one millisecond would divide by zero: no rotation.
    if (period >= 1) {
      const int64_t t = r < 0 ? -int64_t(now) : int64_t(now);
      phase = float(double(t % period) / (std::fabs(r) * 1000));
    }
  }
  ToneMapSurface surface;
  // A material value at or below -0.99 leaves the shininess to the host's front material.
  surface.shininess = m.shininess > -0.99 ? m.shininess : double(s.frontMaterial.shininess);
  surface.specularLevel = m.specularLevel;
  surface.specularBalance = m.specularBalance;
  surface.heightScale = m.heightMap_scale;
  surface.heightBias = m.heightMap_bias;
  surface.latlongPhase = phase;
  surface.alpha = alpha;
  const ToneMapValues tone = ComputeToneMap(LiveSettings, LiveReality.srgbFramebuffer != 0, surface);
  // With every colour write off only where the draw covers counts, unless
  // the alpha test or the clip plane's cut decides that from the fragment.
  const bool coverageOnly = s.colorMask == 0 && !s.alphaTest && !s.clipPlane0 && !FullFragmentWork;
  // Must come before `changed` is worked out and `u` is taken, because it may replace both the
  // program id and the uniform locations. The output power is requested when the tone map's fourth
  // post-process value isn't 1.
  if (!(coverageOnly && UseCoverage())) UseCopy(lights, s.clipPlane0, tone.postProcess[3] != 1.0f);

  const bool changed = !g_programCached || g_currentProgram != program;
  // The router or the host may have left the program since (its values stay
  // in the program object, so only the bind is redone).
  if (changed || !RendererProgramInUse) {
    ++ProgramChanges;
    GlExt::UseProgram(program);
    g_currentProgram = program;
    g_programCached = true;
    RendererProgramInUse = program != 0;
  }
  const GLint* u = uniform;
  auto mat3 = [&](UniformKind k, const float* v) {
    Put(k, u[k], changed, v, 36, [&] { GlExt::UniformMatrix3fv(u[k], 1, GL_FALSE, v); });
  };
  auto vec4 = [&](UniformKind k, const float* v) {
    Put(k, u[k], changed, v, 16, [&] { GlExt::Uniform4fv(u[k], 1, v); });
  };
  auto vec3 = [&](UniformKind k, const float* v) {
    Put(k, u[k], changed, v, 12, [&] { GlExt::Uniform3fv(u[k], 1, v); });
  };
  auto ivec4 = [&](UniformKind k, const GLint* v) {
    Put(k, u[k], changed, v, 16, [&] { GlExt::Uniform4iv(u[k], 1, v); });
  };
  auto int1 = [&](UniformKind k, GLint v) {
    Put(k, u[k], changed, &v, sizeof v, [&] { GlExt::Uniform1i(u[k], v); });
  };

  mat3(kUReflectionFix, g_reflectionFix);
  mat3(kUPlayfieldReflectionFix, g_playfieldReflectionFix);
  // Programs that have the second rotation uniform take the full three rows and the matrix. Those
  // with just the first take a quarter turn chosen by the host's rotation setting; a setting of 5
  // is masked to 1 and gives (0, 1, 0, 0).
  if (u[kUReflectionRotation2] >= 0) {
    vec4(kUReflectionRotation, ReflectionRotation[0]);
    vec4(kUReflectionRotation2, ReflectionRotation[1]);
    vec4(kUReflectionRotation3, ReflectionRotation[2]);
    mat3(kUMReflectionRotation, MReflectionRotation);
  } else if (u[kUReflectionRotation] >= 0) {
    static const float kByRotation[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, -1, 0, 0}};
    const int r = IsArcadeMode() ? 0 : (HostPlayerSettings.RotateDegrees & 3);
    vec4(kUReflectionRotation, kByRotation[r]);
  }
  // Texture units are fixed per sampler and are kept in the program object, so setting them at a
  // program change is enough.
  if (changed) {
    int1(kUTex, 0);
    int1(kUTex2, 1);
    int1(kUTex3, 2);
  }
  const float* mv = GlStateCache::FullTop();
  Put(kUMV, u[kUMV], changed, mv, 64, [&] { GlExt::UniformMatrix4fv(u[kUMV], 1, GL_FALSE, mv); });
  float nm[9];
  UpperLeft3(mv, nm);
  mat3(kUNMatrix, nm);
  vec4(kUFrontMaterialDiffuse, LastHostColour);
  for (int i = 0; i < kMaxLights; ++i) {
    if (!s.light[i]) continue;
    if (const float* p = HostLightEyePosition(i)) vec3(UniformKind(kULightPos0 + i), p);
  }
  int1(kUNumLight, lights);
  static const float kNoPlane[4] = {0, 0, 0, 0};
  // With clipping off a zero plane is sent, so a plane from an earlier draw does not linger in the
  // program.
  vec4(kUClipPlane, s.clipPlane0 ? s.clipPlane : kNoPlane);
  vec3(kUGNormal, FallbackNormal);

  vec4(kUToneMap, tone.toneMap);
  float specular[4];
  // A material with its own specular balance supplies the colour, unscaled by alpha. Otherwise the
  // host's specular fades with the draw: 0.8 at an alpha of 0.5 becomes 0.4.
  if (m.specularBalance > 0.01) {
    specular[0] = float(m.specularColorRed);
    specular[1] = float(m.specularColorGreen);
    specular[2] = float(m.specularColorBlue);
    specular[3] = 1;
  } else {
    for (int k = 0; k < 4; ++k) specular[k] = s.frontMaterial.specular[k] * alpha;
  }
  vec4(kUFrontMaterialSpecular, specular);
  // The colours in linear light: a power each per draw, not per fragment.
  const auto linear = [&](UniformKind k, const float* c) {
    if (u[k] < 0) return;
    float l[3];
    // Negative components are raised to 0 first, since pow of a negative base with a fractional
    // exponent is NaN. With an exponent of 2.2, 0.5 becomes about 0.218.
    for (int i = 0; i < 3; ++i) l[i] = std::pow(std::max(c[i], 0.0f), tone.toneMap[0]);
    vec3(k, l);
  };
  linear(kULinearDiffuse, LastHostColour);
  linear(kULinearSpecular, specular);
  linear(kULinearEmission, s.frontMaterial.emission);
  vec4(kUToneMap2, tone.toneMap2);
  const float normalMap[4] = {float(m.normalMapScale), 0, 0, 0};
  vec4(kUNormalMapParams, normalMap);
  static const GLint kUni[6][4] = {{1, 0, 0, 0}, {2, 0, 1, 0}, {1, 3, 0, 1}, {2, 3, 1, 1}, {4, 0, 1, 1}, {3, 0, 0, 1}};
  // The clamp keeps a uniMode outside 0 to 5 within the table; 7 would use the last row.
  ivec4(kUUni, kUni[std::clamp(uniMode, 0, 5)]);
  vec4(kUPP, tone.postProcess);
  GLint coords[4];
  // 0 when the unit has no texture or no generated coordinates, 3 for a reflection map, 1 for
  // other generated coordinates.
  for (int unit = 0; unit < 4; ++unit)
    coords[unit] = !s.texture2D[unit] || !s.texGenS[unit] ? 0 : s.reflectionMap[unit] ? 3 : 1;
  ivec4(kUTexCoords, coords);

  const bool sameArray = g_arrayCached && RendererVertexArrayBound && g_boundProgram == boundProgram_ &&
                         g_boundArray == boundArray_ &&
                         std::equal(boundAttribs_, boundAttribs_ + 4, g_boundAttribs);
  // RendererVertexArrayBound is part of the test because the array may have been unbound elsewhere
  // while the cached key still matches.
  if (!sameArray) {
    ++VertexArrayChanges;
    GlExt::BindVertexArray(vertexArray);
    RendererVertexArrayBound = vertexArray != 0;
    g_arrayCached = true;
    g_boundProgram = boundProgram_;
    g_boundArray = boundArray_;
    std::copy(boundAttribs_, boundAttribs_ + 4, g_boundAttribs);
  }
}

// ---------------------------------------------------------------------------
// Creation and release

namespace {
bool g_created = false;
void ReleaseGpuObjects();

// Null gives an empty string: glGetString returns null when no context is current.
std::string LowerCase(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

// Builds the GPU side from the captured geometry: the buffers first, then the programs whose
// vertex arrays refer to them, then the position-only array. The settings and driver checks can
// end it early with nothing built, so RendererBuilt, not RendererCreated, tells whether the
// objects exist.
void CreateRenderer() {
  SetBreadcrumb("TAG: FILE=RenderEngine, LINE=1771, FUNC=RE::CreateRenderer");
  RendererCreated = true;
  StartDrawingTime();
  FullFragmentWork = CommandLineContains(" /fullfragment ");
  static bool versionRead = false;  // the crash report's version line, once
  if (!versionRead) {
    versionRead = true;
    SetCrashReportVersion();
  }
  // Guesses useOneShader from the driver's renderer name, but leaves settings loaded from a file
  // alone. An unrecognised name keeps the current value.
  if (!LiveReality.loadedFromFile) {
    const std::string gpu = LowerCase(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    if (gpu.find("intel") != std::string::npos || gpu.find("radeon") != std::string::npos)
      LiveReality.useOneShader = 1;
    if (gpu.find("nvidia") != std::string::npos || gpu.find("geforce") != std::string::npos)
      LiveReality.useOneShader = 0;
  }
  if (LiveReality.rendererState == 0) return;
  ParseMaterialDefinitions();
  RE::ResolveGlEntryPoints();
  // Every caller of the slots needs all of them (and the shader calls): a
  // driver without them gets no renderer rather than a jump to nothing.
  if (!GlExt::AllResolved() || !glCreateShader || !glDeleteProgram) {
    WriteDebugLog("New renderer: the driver lacks OpenGL 3 vertex arrays, buffers or shaders; not created.\n");
    return;
  }
  // Creating twice would otherwise overwrite the ids of the former buffers and programs and leak
  // them.
  if (g_created) ReleaseGpuObjects();

  GlExt::GenBuffers(1, &VertexBuffer);
  CapturedPositions.resize(CapturedVertices.size() * 3);
  for (std::size_t i = 0; i < CapturedVertices.size(); ++i)
    std::memcpy(&CapturedPositions[i * 3], CapturedVertices[i].position, 3 * sizeof(float));
  GlExt::BindBuffer(GL_ARRAY_BUFFER, VertexBuffer);
  GlExt::BufferData(GL_ARRAY_BUFFER, GLsizeiptr(CapturedVertices.size() * sizeof(Vertex)), CapturedVertices.data(),
                    GL_STATIC_DRAW);
  GlExt::GenBuffers(1, &IndexBuffer);
  GlExt::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, IndexBuffer);
  GlExt::BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(CapturedIndices.size() * sizeof(uint32_t)),
                    CapturedIndices.data(), GL_STATIC_DRAW);

  for (int i = 0; i < kProgramCount; ++i) {
    const ProgramSources& p = kProgramSources[i];
    // A program that fails is logged and the rest are still built, so one bad shader does not stop
    // the renderer.
    if (!Programs[i].Create(p.vertex, p.geometry, p.fragment)) {
      std::string line = std::string("New renderer: program ") + p.vertex + " + " + p.fragment + " failed\n";
      WriteDebugLog(line.c_str());
    }
  }
  DmdPrograms[0] = BuildShaderProgram("vsFp_Fix", nullptr, "dmdext_main");
  DmdPrograms[1] = BuildShaderProgram("vsFp_Fix", nullptr, "dmdext_back");

  // The GPU has the vertices now.
  std::vector<Vertex>().swap(CapturedVertices);
  // Swapping with an empty vector gives the memory back, which clear() would not. The weld tables
  // go along with the vertices because their entries are vertex indices.
  std::vector<int32_t>().swap(g_weldNext);
  std::vector<int32_t>().swap(g_weldBuckets);

  // Feeds attribute 0 alone, stepping over the rest of each Vertex, for draws that need nothing
  // but positions. It shares the same vertex and index buffers.
  GlExt::GenVertexArrays(1, &PositionVertexArray);
  GlExt::BindVertexArray(PositionVertexArray);
  GlExt::BindBuffer(GL_ARRAY_BUFFER, VertexBuffer);
  GlExt::VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  GlExt::EnableVertexAttribArray(0);
  GlExt::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, IndexBuffer);
  GlExt::BindVertexArray(0);
  glDisableVertexAttribArray(0);
  GlExt::BindBuffer(GL_ARRAY_BUFFER, 0);
  GlExt::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  ResetUniformCache();
  // The frame counter may not have moved since the last build; -1 makes the next Apply recompute
  // the reflection matrices and allows a copy to be built at once.
  g_reflectionFrame = -1;
  g_copyFrame = -1;
  g_created = true;
}

bool RendererBuilt() { return g_created; }

// The drawing report is made before ListDrawingTime is cleared, or it would have nothing to tell.
// The host objects, ball storage and script links are reset even when no GPU objects were built,
// and the script links may be null.
void ReleaseRenderer() {
  const std::string drawing = DrawingTimeReport();
  if (!drawing.empty()) WriteDebugLog(drawing.c_str());
  ListDrawingTime = {};
  // Whatever was built goes, also when the mode changed since the reset.
  if (g_created) ReleaseGpuObjects();
  ClearHostObjects();
  if (ScriptBridgeLink) ScriptBridgeLink->Reset();
  ResetBallStorage();
  if (ReleaseScriptObjectsLink) ReleaseScriptObjectsLink();
  TextureReplacementTable.clear();
  ForgetHostPrograms();
}

namespace {
void ReleaseGpuObjects() {
    // Every program goes, the playfield's too, and the position-only array.
    for (ShaderProgram& p : Programs) p.Release();
    // Deleted after the programs' vertex arrays, which refer to them. The ids are set to 0 here
    // and below so that a later release does not delete names that may have been given out again.
    GLuint buffers[2] = {VertexBuffer, IndexBuffer};
    GlExt::DeleteBuffers(2, buffers);
    VertexBuffer = IndexBuffer = 0;
    if (PositionVertexArray) GlExt::DeleteVertexArrays(1, &PositionVertexArray);
    PositionVertexArray = 0;
    for (GLuint& d : DmdPrograms) {
      if (d) glDeleteProgram(d);
      d = 0;
    }
    for (GLuint& l : SphericalBallLists) {
      if (l) glDeleteLists(l, 1);
      l = 0;
    }
    // Makes ReleaseRenderer skip this step until the next successful CreateRenderer. The cache
    // reset after it keeps Apply from trusting ids that are gone.
    g_created = false;
    ResetUniformCache();
}
}  // namespace

}  // namespace RE
