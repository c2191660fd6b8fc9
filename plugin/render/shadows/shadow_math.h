// The arithmetic behind the playfield shadow maps, free of GL: where sample
// points of a light may sit, the projection that casts the casters onto the
// playfield, the caster mesh welded from the captured draws, the index spans
// one cast draws, and the bulb light terms the playfield program reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace shadows {

// One captured host draw (matrix column-major, as OpenGL).
struct ShadowCasterDraw {
  float matrix[16];
  int32_t listId = 0;
  int32_t group = 0;   // > 0 ordinary draws, < 0 flipper draws
  uint8_t flipper = 0;
  float weight = 1.0f;
  int32_t firstIndex = 0;
  int32_t indexCount = 0;
};

struct ShadowFlipperEntry {
  int32_t listId;
  float position[3];
};

struct ShadowWeightRange {
  float weight;
  int32_t first;
  int32_t end;
};

// The playfield: x in [-W/2, W/2], z in [-L/2, L/2] at y = 0.
struct TableSize {
  float width;
  float length;
};

// Whether a sample point offset p (p0 along x, p1 along z, p2 up) from the
// light at `position` may be used: above the playfield, inside the cone, and
// its direction reaching the table.
bool AcceptLightSample(const float position[3], const float p[3], float coneAngle, TableSize table);

// Uniform in [0, 1) from the generator's next output.
inline float Uniform01(std::mt19937& g) { return float(double(g()) / 4294967296.0); }

// Candidates tried for one point before the sample is given up: a light at or
// below the playfield, or of no size, accepts none.
inline constexpr int kMaxSampleTries = 1000;

// The next sample point offset of a light. Ambient: a point on the sky disc
// (radius, exponent e). Otherwise a point on the sphere of `radius`, accepted
// against the table and cone. False when no candidate was accepted within
// kMaxSampleTries.
bool NextSampleOffset(std::mt19937& g, bool ambient, float radius, float discExponent, const float position[3],
                      float coneAngle, TableSize table, float p[3]);

// Cone angle clamped to 1..179 degrees, and the sky disc's exponent.
float ClampConeAngle(float degrees);
float DiscExponent(float coneAngle);

// "P" of the cast program: the projection from the apex (sx, sh + o, sz)
// straight down onto the plane at height o, the playfield rectangle filling
// the surface. A table of no length is taken as length 1.
void CastProjection(float sx, float sh, float sz, float planeOffset, TableSize table, float out[16]);

// The JS hash of the first n bytes.
uint32_t JsHash(const uint8_t* bytes, std::size_t n);

// The welder of the caster mesh: positions after the draw's matrix, shared
// where bitwise equal and the hash slot still holds the earlier vertex.
class CasterWelder {
 public:
  CasterWelder();
  void Reset();
  void Weld(const float position[3], const float matrix[16]);
  std::vector<float> positions;   // x, y, z per vertex
  std::vector<uint32_t> indices;

 private:
  std::vector<int32_t> slots_;  // 65,536
};

// What the caster mesh builder reads of the captured geometry.
struct CapturedGeometry {
  // Primitive mode, first index and count of a captured list; false when the
  // list was not captured.
  std::function<bool(int32_t list, uint32_t* mode, uint32_t* first, uint32_t* count)> list;
  // The position of captured index i (3 floats), or null.
  std::function<const float*(uint32_t index)> position;
  // Nested calls of a compound list: (matrix, list id) each; empty when the
  // list is not compound.
  std::function<std::vector<std::pair<std::vector<float>, int32_t>>(int32_t list)> nested;
};

// The caster draws expanded (compound lists into their calls), marked
// flipper or not, grouped and sorted: flippers first, then by descending
// weight, then by descending list id.
std::vector<ShadowCasterDraw> BuildCasterDrawList(const std::vector<ShadowCasterDraw>& captured,
                                                  const std::vector<ShadowFlipperEntry>& flippers,
                                                  const CapturedGeometry& geometry);

struct CasterMesh {
  std::vector<float> positions;
  std::vector<uint32_t> indices;
  std::vector<ShadowWeightRange> ranges;  // ascending weight
  uint32_t flipperIndexEnd = 0;
};
// Welds the sorted draw list (first index and count written into it).
CasterMesh WeldCasterMesh(std::vector<ShadowCasterDraw>& drawList, const CapturedGeometry& geometry);

// The index spans [first, end) of one cast with fraction f, leaving out the
// flipper indices and the sample's own range (ownEnd <= 0: none).
std::vector<std::pair<uint32_t, uint32_t>> CastSpans(uint32_t flipperIndexEnd, uint32_t total,
                                                     const std::vector<ShadowWeightRange>& ranges, float fraction,
                                                     int32_t ownFirst, int32_t ownEnd);

// One bulb's terms for the playfield program: colour rgb and falloff (alpha).
// False when the brightness or spotlight range make the terms undefined (the
// bulb is then left out).
bool BulbTerms(float brightness, float spotlightRange, float whiteLight, const float colour[3], float intensity,
               float out[4]);

}  // namespace shadows
