// The new renderer's core: the geometry captured while a table loads, the
// shader programs built over it at game start, and the per-draw uniform
// upload. List drawing sits on top of this (it picks a program, sets its
// uniMode, calls Apply and draws the list's index range).
// Everything here runs on the host's drawing thread.
#pragma once
#include <GL/gl.h>

#include <cstdint>
#include <map>
#include <vector>

namespace RE {

// One captured vertex; attribute layout in every program: vertex 3 floats at
// 0, texture 2 at 12, normal 3 at 20, tangent 3 at 32, stride 44.
struct Vertex {
  float position[3];
  float uv[2];
  float normal[3];
  float tangent[3];
};
static_assert(sizeof(Vertex) == 44);

// Bits of CapturedListEntry::arrays.
inline constexpr uint32_t kHasTexCoords = 1u << 0;
inline constexpr uint32_t kHasNormals = 1u << 1;

// What one display list drew (the last glDrawArrays compiled into it).
struct CapturedListEntry {
  uint32_t mode = 0;   // GL primitive mode
  uint32_t first = 0;  // first index in CapturedIndices
  uint32_t count = 0;  // index count
  uint32_t arrays = 0; // kHasTexCoords | kHasNormals
  float boxMin[3] = {1e10f, 1e10f, 1e10f};
  float boxMax[3] = {-1e10f, -1e10f, -1e10f};
};
static_assert(sizeof(CapturedListEntry) == 40);

// A list the host compiled while calling other lists: one call it made.
struct NestedListCall {
  float matrix[16];
  GLuint list;
};
static_assert(sizeof(NestedListCall) == 68);

// Capture diagnostics.
struct CaptureStats {
  uint64_t submitted = 0;  // vertices the host drew
  uint64_t welded = 0;     // reused an earlier vertex
  uint64_t added = 0;      // appended
  uint64_t callsByArrays[4] = {};  // indexed by the arrays bits
  uint64_t triangles = 0, fans = 0, otherModes = 0;  // calls per mode
};

// Captured geometry. Vertices are dropped once uploaded; indices, positions
// (one x, y, z per vertex) and the per-list records stay for the shadow maps.
extern std::vector<Vertex> CapturedVertices;
extern std::vector<uint32_t> CapturedIndices;
extern std::vector<float> CapturedPositions;
extern std::vector<CapturedListEntry> CapturedList;  // indexed by list id
extern CaptureStats CaptureCounters;
extern std::map<GLuint, std::vector<NestedListCall>> NestedListCalls;

// Captures one glDrawArrays of the list being compiled (CurrentCompiledList)
// from the host's interleaved arrays (stride 32 bytes each; texCoords and
// normals may be null). Vertices 0..count-1 are taken.
void CaptureArrays(GLenum mode, GLsizei count, const float* vertices, const float* texCoords,
                   const float* normals);
// The same from the arrays the host's pointer calls recorded.
void CaptureDrawArrays(GLenum mode, GLsizei count);
// Empties the captures and remakes the weld table (a new host context).
void ResetRendererCaptures();
// The record of a list, or null when nothing was captured for it.
const CapturedListEntry* CapturedListFor(GLuint list);
// Whether the host compiled the list while calling other lists.
bool IsCompoundList(GLuint list);

// The programs, in creation order.
enum ProgramIndex : int {
  kProgRed,
  kProgTex,
  kProgTex2,
  kProgReflection,
  kProgTexTex,
  kProgTexReflection,
  kProgLatLong,
  kProgLatLong2,
  kProgTexLatLong,
  kProgOneShader,
  kProgBallDirt,
  kProgBallReflectionDirt,
  kProgBallClean,
  kProgBallReflectionClean,
  kProgNormalMap,
  kProgNormalMapGrey,
  kProgNormalSpecularMapGrey,
  kProgNormalSpecularMap,
  kProgPlain,
  kProgGrey,
  kProgNormalMapNoRelief,
  kProgNormalSpecularMapNoRelief,
  kProgNormalMapGreyNoRelief,
  kProgNormalSpecularMapGreyNoRelief,
  kProgTest1,
  kProgTest2,
  kProgTest3,
  kProgNormals,
  kProgPlayfieldWithShadows,
  kProgTexReplace,
  kProgramCount
};

// Shader resource names of each program (geometry null when none).
struct ProgramSources {
  const char* vertex;
  const char* geometry;
  const char* fragment;
};
extern const ProgramSources kProgramSources[kProgramCount];

// The uniform kinds a program may have, in record order.
enum UniformKind : int {
  kUTex,
  kUTex2,
  kUTex3,
  kUMV,
  kUNMatrix,
  kULightPos0,  // lightPos[0] .. lightPos[7]
  kUNumLight = kULightPos0 + 8,
  kUClipPlane,
  kUGNormal,
  kUToneMap,
  kUToneMap2,
  kUPP,
  kUFrontMaterialDiffuse,
  kUFrontMaterialSpecular,
  kUUni,
  kUTexCoords,
  kUNormalMapParams,
  kUReflectionRotation,
  kUReflectionRotation2,
  kUReflectionRotation3,
  kUMReflectionRotation,
  kUReflectionFix,
  kUPlayfieldReflectionFix,
  kULinearDiffuse,  // the host's colour, specular colour and emission in linear light
  kULinearSpecular,
  kULinearEmission,
  kUniformCount
};
// GLSL names of the uniform kinds.
extern const char* const kUniformNames[kUniformCount];

// Lights a lit program can take (GL's eight).
inline constexpr int kMaxLights = 8;

// A program and, for the lit ones, the copies built for one light count
// each when that count is first drawn with: there the count is a constant,
// the light loop unrolls and each light's values are read from a fixed
// place, which a software rasteriser runs far faster than reads at a
// varying index. A copy also does only the work its draws need: it cuts at
// the reflection's clip plane only when built for clip plane 0 on (a
// discard costs early depth rejection on every pixel), and raises the
// colour to the output power only when built for a power other than 1.
// The general program (count read from NumLight, cut and power always) is
// built at once and stands in for a copy that fails to build or waits: at
// most one copy is built a frame (of all programs).
class ShaderProgram {
 public:
  // The program Apply binds (and its uniforms, -1 where it lacks one): the
  // general one until Apply picks the copy for the current light count.
  GLint uniform[kUniformCount];
  GLuint program = 0;
  GLuint vertexArray = 0;
  GLint attribVertex = -1, attribTexture = -1, attribNormal = -1, attribTangent = -1;
  int uniMode = 0;  // 0..5: the texture combination for the one-shader program
  uint32_t lastApplyMs = 0;

  ShaderProgram();
  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;
  // Builds the program and its vertex array over the shared buffers. A
  // program that failed to build keeps id 0 and no uniforms. True when built.
  // The texts (names or source) are kept for the copies: they must outlive
  // the program.
  bool Create(const char* vertex, const char* geometry, const char* fragment);
  // Makes the program current and uploads what changed for the next draw.
  void Apply();
  // Deletes the program, its copies and its vertex array.
  void Release();
  // The copy built for `lights` lights, with or without the clip-plane cut
  // and the output power; 0 while none was built (or when it failed, or the
  // program is not lit).
  GLuint ProgramForLights(int lights, bool clipPlane = false, bool outputPower = false) const;
  // The copy for draws with every colour write off (the host's stencil mark
  // of a mirror): the same vertex stage, no lighting; 0 while none was built.
  GLuint CoverageProgram() const { return coverage_.program; }

 private:
  friend void ResetUniformCache();
  struct Built {
    GLuint program = 0;
    GLint uniform[kUniformCount];
    bool tried = false;
  };
  // Makes the copy for `lights`, the clip plane and the output power (built
  // on first use) the one Apply binds.
  void UseCopy(int lights, bool clipPlane, bool outputPower);
  // Makes the coverage copy (built on first use) the one Apply binds; false
  // when it cannot be had this frame, the lit program then drawing.
  bool UseCoverage();
  // Builds a copy once, at most one a frame; false when it must wait.
  bool BuildOnce(Built& b, const char* fragment, const char* defines);
  void Lookup(Built& b);
  // Drops every program id held (no GL call).
  void Forget();
  // Makes the general program the one Apply binds.
  void UseGeneral();
  const char* sources_[3] = {nullptr, nullptr, nullptr};
  Built general_;
  static constexpr int kCopies = 4 * (kMaxLights + 1);
  static int CopyIndex(int lights, bool clipPlane, bool outputPower) {
    return lights + (kMaxLights + 1) * ((clipPlane ? 1 : 0) + (outputPower ? 2 : 0));
  }
  Built copies_[kCopies];
  Built coverage_;
  static constexpr int kCoverageCopy = kCopies;
  int copy_ = -1;  // the CopyIndex `program` is for, kCoverageCopy, or -1 the general one
  // The set compared with the bound one before binding the vertex array.
  GLuint boundProgram_ = 0, boundArray_ = 0;
  GLint boundAttribs_[4] = {-1, -1, -1, -1};
};

extern ShaderProgram Programs[kProgramCount];
// Every copy cuts at the clip plane and raises to the output power, as the
// general program does, and a draw with colour writes off lights its pixels
// all the same: the work the copies otherwise leave out, kept to measure
// what leaving it out saves (the host's command line holds
// " /fullfragment "; read when the renderer is created).
extern bool FullFragmentWork;
// The two DMD programs handed to the host (main dots, background).
extern GLuint DmdPrograms[2];
// The shared buffers and the position-only vertex array over them.
extern GLuint VertexBuffer, IndexBuffer, PositionVertexArray;

// Start and end of game rendering. CreateRenderer builds nothing while the
// renderer is off or the driver lacks an entry point it needs.
void CreateRenderer();
void ReleaseRenderer();
// True between a CreateRenderer that built the buffers and programs and the
// release.
bool RendererBuilt();
// The normal the vertex stages use where a vertex has none (object space).
extern float FallbackNormal[3];
// Forgets every cached upload, the current program and the bound array.
void ResetUniformCache();
// Forgets only the bound vertex array (something else bound one).
void ForgetBoundVertexArray();
// A context was made current or the host set a flat projection: any program
// is left (once JIX's entry points exist) and the next Apply binds and
// uploads as after a program change.
void ContextChanged();
// The once-per-frame part of Apply: reflection matrices and eye position.
void UpdateReflectionFix();
// The frame's reflection matrices (column-major 3x3).
const float* ReflectionFixMatrix();
const float* PlayfieldReflectionFixMatrix();
// DEV reflection-rotation values (Reflections page).
extern float ReflectionRotation[3][4];
extern float MReflectionRotation[9];
// out := view x in (column-major 4x4), the view being the frame's camera.
void ApplyViewMatrix(float out[16], const float in[16]);
// Uploads issued by Apply since the last reset (for the statistics and tests).
extern uint64_t UniformUploads;

}  // namespace RE
