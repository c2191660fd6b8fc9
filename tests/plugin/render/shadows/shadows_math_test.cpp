// The shadow maps' arithmetic: sample acceptance and placement, the cast
// projection, the weld, the caster order and the spans of a cast, and the
// bulb terms.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include "render/shadows/shadow_math.h"

namespace {
using namespace shadows;

constexpr TableSize kTable{200, 400};

TEST(ShadowAcceptance, Cases) {
  struct Case {
    const char* what;
    float position[3];
    float p[3];  // along x, along z, up
    float cone;
    bool accepted;
  };
  const Case cases[] = {
      {"straight down over the table", {0, 600, 0}, {0, 0, -5}, 60, true},
      {"down and slanted, still hitting the table", {0, 600, 0}, {1, 1, -5}, 60, true},
      {"point at the playfield", {0, 0, 0}, {0, 0, 0.0f}, 60, false},
      {"point below the playfield", {0, 3, 0}, {0, 0, -5}, 60, false},
      {"climbing steeper than a narrow cone", {0, 600, 0}, {0.1f, 0, 5}, 60, false},
      {"climbing with a cone of 90 or more is not cut by the climb rule", {0, 10, 0}, {0.1f, 0, 5}, 179, true},
      {"level, table border inside the cone", {0, 10, 0}, {5, 0, 0}, 60, true},
      {"level, away from a far table, cone too narrow", {5000, 10, 0}, {5, 0, 0}, 30, false},
      {"a light of no size has no direction", {0, 600, 0}, {0, 0, 0}, 60, false},
  };
  for (const Case& c : cases) EXPECT_EQ(AcceptLightSample(c.position, c.p, c.cone, kTable), c.accepted) << c.what;
}

// The tries are bounded: a light that can accept no point gives up instead
// of looping for ever, a normal light gets accepted points.
TEST(ShadowAcceptance, SampleTriesAreBounded) {
  struct Case {
    const char* what;
    float position[3];
    float radius;
    bool placed;
  };
  const Case cases[] = {
      {"light under the playfield", {0, -50, 0}, 5, false},
      {"light of radius 0", {0, 600, 0}, 0, false},
      {"light over the table", {0, 600, 0}, 5, true},
  };
  for (const Case& c : cases) {
    std::mt19937 g(5489u);
    float p[3] = {9, 9, 9};
    EXPECT_EQ(NextSampleOffset(g, false, c.radius, 1.0f, c.position, 60, kTable, p), c.placed) << c.what;
    if (c.placed) {
      EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), c.radius, 1e-3) << c.what;
      EXPECT_TRUE(AcceptLightSample(c.position, p, 60, kTable)) << c.what;
    }
  }
}

TEST(ShadowAcceptance, AmbientPointsLieOnTheSkyDiscAndTheSeedRepeats) {
  std::mt19937 a(5489u), b(5489u);
  EXPECT_EQ(std::mt19937(5489u)(), 3499211612u);  // the fixed seed's first output
  const float sky[3] = {0, 5000, 0};
  float maxR = 0;
  for (int i = 0; i < 200; ++i) {
    float p[3], q[3];
    ASSERT_TRUE(NextSampleOffset(a, true, 7000, DiscExponent(50), sky, 50, kTable, p));
    ASSERT_TRUE(NextSampleOffset(b, true, 7000, DiscExponent(50), sky, 50, kTable, q));
    EXPECT_EQ(std::memcmp(p, q, sizeof p), 0);
    EXPECT_EQ(p[2], 0.0f);
    maxR = std::max(maxR, std::hypot(p[0], p[1]));
  }
  EXPECT_LE(maxR, 7000.0f);
  EXPECT_GT(maxR, 3000.0f);
}

TEST(ShadowAcceptance, ConeAngleClamp) {
  EXPECT_EQ(ClampConeAngle(0), 1.0f);
  EXPECT_EQ(ClampConeAngle(200), 179.0f);
  EXPECT_EQ(ClampConeAngle(50), 50.0f);
  EXPECT_FLOAT_EQ(DiscExponent(180), 0.2f);
}

// Column-major P applied to a point: normalised x, y, depth.
void Project(const float P[16], float x, float y, float z, float out[3]) {
  float c[4];
  for (int r = 0; r < 4; ++r) c[r] = P[r] * x + P[4 + r] * y + P[8 + r] * z + P[12 + r];
  for (int i = 0; i < 3; ++i) out[i] = c[i] / c[3];
}

TEST(ShadowCast, ProjectionFillsTheSurfaceWithThePlayfield) {
  float P[16];
  const float sx = 30, sh = 600, sz = -40, o = 0;
  CastProjection(sx, sh, sz, o, kTable, P);
  struct Corner {
    float x, z, nx, ny;
  };
  // Row 0 of the map (normalised y = -1) is the playfield's z = +L/2 edge.
  const Corner corners[] = {{-100, 200, -1, -1}, {100, 200, 1, -1}, {100, -200, 1, 1}, {-100, -200, -1, 1}};
  for (const Corner& c : corners) {
    float n[3];
    Project(P, c.x, o, c.z, n);
    EXPECT_NEAR(n[0], c.nx, 1e-4);
    EXPECT_NEAR(n[1], c.ny, 1e-4);
    EXPECT_NEAR(n[2], 1.0f, 1e-4);  // the plane is the far end
  }
  // A caster point halfway up lands where the ray from the apex meets the
  // plane: twice as far from the foot point.
  float a[3], b[3];
  Project(P, sx + 20, sh / 2, sz + 10, a);
  Project(P, sx + 40, 0, sz + 20, b);
  EXPECT_NEAR(a[0], b[0], 1e-4);
  EXPECT_NEAR(a[1], b[1], 1e-4);
  EXPECT_LT(a[2], b[2]);
}

TEST(ShadowCast, NoLengthOrWidthStaysFinite) {
  float P[16];
  CastProjection(0, 600, 0, 0, TableSize{0, 0}, P);
  for (float v : P) EXPECT_TRUE(std::isfinite(v));
  CastProjection(0, 0, 0, 0, TableSize{200, 400}, P);  // apex on the plane: height 1 stands in
  for (float v : P) EXPECT_TRUE(std::isfinite(v));
}

TEST(ShadowWeld, HashAndSharing) {
  EXPECT_EQ(JsHash(reinterpret_cast<const uint8_t*>("abc"), 3), 446371745u);
  EXPECT_EQ(JsHash(nullptr, 0), 1315423911u);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
  CasterWelder w;
  const float quad[6][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 0}, {1, 0, 1}, {0, 0, 1}};
  for (const auto& v : quad) w.Weld(v, identity);
  EXPECT_EQ(w.positions.size(), 4u * 3);
  EXPECT_EQ(w.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  w.Weld(quad[0], shift);  // moved by the matrix: a new vertex at x = 10
  EXPECT_EQ(w.indices.back(), 4u);
  EXPECT_EQ(w.positions[12], 10.0f);
}

TEST(ShadowWeld, ACollisionOnlyCostsADuplicate) {
  // Two positions whose hashes share the low 16 bits.
  std::map<uint32_t, float> seen;
  float a = 0, b = 0;
  for (int i = 1; i < 1000000; ++i) {
    const float v[3] = {float(i), 0, 0};
    uint8_t bytes[12];
    std::memcpy(bytes, v, 12);
    const uint32_t slot = JsHash(bytes, 11) & 0xFFFF;
    auto it = seen.find(slot);
    if (it != seen.end()) {
      a = it->second, b = float(i);
      break;
    }
    seen[slot] = float(i);
  }
  ASSERT_NE(a, b);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  CasterWelder w;
  const float pa[3] = {a, 0, 0}, pb[3] = {b, 0, 0};
  w.Weld(pa, identity);
  w.Weld(pb, identity);
  w.Weld(pa, identity);  // its slot now holds b: a second copy of a
  EXPECT_EQ(w.indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(w.positions[6], a);
  w.Weld(pa, identity);
  EXPECT_EQ(w.indices.back(), 2u);
}

// Captured lists for the builders: list 1 a triangle, 2 a fan of 4 (two
// triangles), 3 a flipper triangle, 7 a compound list calling 1 and 2.
struct FakeCapture {
  std::vector<float> positions = {0, 1, 0, 1, 1, 0, 0, 1, 1,  //
                                  0, 2, 0, 1, 2, 0, 1, 2, 1, 0, 2, 1,
                                  5, 1, 5, 6, 1, 5, 5, 1, 6};
  std::map<int32_t, std::array<uint32_t, 3>> lists = {{1, {0x0004, 0, 3}}, {2, {0x0006, 3, 4}}, {3, {0x0004, 7, 3}}};
  std::vector<std::pair<std::vector<float>, int32_t>> nested7;
  CapturedGeometry Geometry() {
    CapturedGeometry g;
    g.list = [this](int32_t id, uint32_t* mode, uint32_t* first, uint32_t* count) {
      auto it = lists.find(id);
      if (it == lists.end()) return false;
      *mode = it->second[0], *first = it->second[1], *count = it->second[2];
      return true;
    };
    g.position = [this](uint32_t i) -> const float* {
      return i * 3 + 2 < positions.size() ? &positions[i * 3] : nullptr;
    };
    g.nested = [this](int32_t id) {
      return id == 7 ? nested7 : std::vector<std::pair<std::vector<float>, int32_t>>{};
    };
    return g;
  }
};

ShadowCasterDraw Draw(int32_t list, float weight, float tx = 0, float ty = 0, float tz = 0) {
  ShadowCasterDraw d;
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1};
  std::memcpy(d.matrix, m, sizeof m);
  d.listId = list;
  d.weight = weight;
  return d;
}

TEST(ShadowCasters, FlippersFirstThenHeavierThenHigherLists) {
  FakeCapture cap;
  cap.nested7 = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1}, 1}, {std::vector<float>(16, 0), 2}};
  cap.nested7[1].first[0] = cap.nested7[1].first[5] = cap.nested7[1].first[10] = cap.nested7[1].first[15] = 1;
  const std::vector<ShadowFlipperEntry> flippers = {{3, {50, 0, 60}}};
  const std::vector<ShadowCasterDraw> captured = {
      Draw(1, 0.5f),
      Draw(3, 1.0f, 50.005f, 0, 60),  // the flipper, within 0.01 of its place
      Draw(3, 1.0f, 80, 0, 60),       // the same list elsewhere: not the flipper
      Draw(2, 1.0f),
      Draw(7, 0.5f, 100, 0, 0),       // compound: its calls, moved with it
  };
  const std::vector<ShadowCasterDraw> list = BuildCasterDrawList(captured, flippers, cap.Geometry());
  ASSERT_EQ(list.size(), 6u);
  std::vector<std::pair<int32_t, float>> order;
  for (const ShadowCasterDraw& d : list) order.push_back({d.listId, d.weight});
  const std::vector<std::pair<int32_t, float>> expected = {{3, 1.0f}, {3, 1.0f}, {2, 1.0f},
                                                           {2, 0.5f}, {1, 0.5f}, {1, 0.5f}};
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(list[0].flipper);
  EXPECT_LT(list[0].group, 0);
  EXPECT_FALSE(list[1].flipper);
  EXPECT_EQ(list[1].matrix[12], 80.0f);
  // The nested call of list 1: the draw's matrix times the call's.
  bool found = false;
  for (const ShadowCasterDraw& d : list)
    if (d.listId == 1 && d.matrix[12] == 100.0f) {
      EXPECT_EQ(d.matrix[13], 5.0f);
      found = true;
    }
  EXPECT_TRUE(found);
}

// A flipper drawn as a compound list whose nested lists the renderer also
// offered one by one: those draws are the flipper's, not casters; the same
// nested list elsewhere still casts.
TEST(ShadowCasters, FlipperNestedListsDrawnAloneStayTheFlippers) {
  FakeCapture cap;
  cap.nested7 = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1}, 1}};
  const std::vector<ShadowFlipperEntry> flippers = {{7, {100, 0, 0}}};
  const std::vector<ShadowCasterDraw> captured = {
      Draw(7, 1.0f, 100, 0, 0),      // the flipper: list 1 inside it, at (100, 5, 0)
      Draw(1, 1.0f, 100, 5.001f, 0),  // that nested list drawn alone
      Draw(1, 1.0f, 20, 5, 0),        // list 1 standing elsewhere
  };
  const std::vector<ShadowCasterDraw> list = BuildCasterDrawList(captured, flippers, cap.Geometry());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].flipper);
  EXPECT_EQ(list[0].matrix[12], 100.0f);
  EXPECT_FALSE(list[1].flipper);
  EXPECT_EQ(list[1].matrix[12], 20.0f);
}

TEST(ShadowCasters, WeldedMeshKeepsFlippersFirstAndClosesWeightRanges) {
  FakeCapture cap;
  std::vector<ShadowCasterDraw> captured = {Draw(1, 0.5f), Draw(3, 1.0f, 50, 0, 60), Draw(2, 1.0f),
                                            Draw(9, 1.0f)};
  std::vector<ShadowCasterDraw> list = BuildCasterDrawList(captured, {{3, {50, 0, 60}}}, cap.Geometry());
  CasterMesh mesh = WeldCasterMesh(list, cap.Geometry());
  // flipper 3 indices, list 2 fan: 2 triangles = 6, list 1: 3; list 9 not captured.
  EXPECT_EQ(mesh.flipperIndexEnd, 3u);
  EXPECT_EQ(mesh.indices.size(), 12u);
  ASSERT_EQ(mesh.ranges.size(), 2u);
  EXPECT_EQ(mesh.ranges[0].weight, 0.5f);
  EXPECT_EQ(mesh.ranges[0].first, 9);
  EXPECT_EQ(mesh.ranges[0].end, 12);
  EXPECT_EQ(mesh.ranges[1].weight, 1.0f);
  EXPECT_EQ(mesh.ranges[1].first, 3);
  EXPECT_EQ(mesh.ranges[1].end, 9);
  for (const ShadowCasterDraw& d : list) EXPECT_TRUE(d.listId != 9 || d.indexCount == 0);
  // The fan's triangles are (0, k-1, k).
  const float* p = &mesh.positions[mesh.indices[3] * 3];
  EXPECT_EQ(p[1], 2.0f);
  EXPECT_EQ(mesh.indices[3], mesh.indices[6]);
}

// How many of the casts of a light of `amount` draw index `at`.
int CastsDrawing(uint32_t at, int amount, const std::vector<ShadowWeightRange>& ranges, uint32_t flipperEnd,
                 uint32_t total, int32_t ownFirst = 0, int32_t ownEnd = -1) {
  int n = 0;
  for (int i = 0; i < amount; ++i)
    for (auto span : CastSpans(flipperEnd, total, ranges, float(amount - i) / float(amount), ownFirst, ownEnd))
      if (at >= span.first && at < span.second) ++n;
  return n;
}

TEST(ShadowCasters, SpansFollowWeightsAndLeaveOutFlippersAndOwnGeometry) {
  const std::vector<ShadowWeightRange> ranges = {{0.5f, 30, 60}, {1.0f, 6, 30}};
  EXPECT_EQ(CastsDrawing(40, 700, ranges, 6, 60), 350);  // weight 0.5: the last half
  EXPECT_EQ(CastsDrawing(10, 700, ranges, 6, 60), 700);  // weight 1: every cast
  EXPECT_EQ(CastsDrawing(3, 700, ranges, 6, 60), 0);     // flipper: never
  EXPECT_EQ(CastsDrawing(12, 700, ranges, 6, 60, 10, 20), 0);  // own geometry: never
  EXPECT_EQ(CastsDrawing(25, 700, ranges, 6, 60, 10, 20), 700);
  EXPECT_EQ(CastsDrawing(8, 700, ranges, 6, 60, 10, 20), 700);
  // Only half-transparent casters: none is drawn while the fraction is above them.
  EXPECT_EQ(CastsDrawing(40, 700, {{0.5f, 6, 60}}, 6, 60), 350);
}

TEST(ShadowBulbs, FalloffReachesTheFloorAtTheRange) {
  struct Case {
    float brightness, range, white;
  };
  for (const Case& c : {Case{1.0f, 1.5f, 0.15f}, Case{0.3f, 1.0f, 0.0f}, Case{2.0f, 3.0f, 0.5f}}) {
    const float colour[3] = {1.0f, 0.5f, 0.25f};
    float t[4];
    ASSERT_TRUE(BulbTerms(c.brightness, c.range, c.white, colour, 0.8f, t));
    const double R = 250.0 * c.range, a = std::min(0.005, 0.99 * c.brightness);
    // intensity / (1 + alpha d^2) at d = R gives a.
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(t[i] / (1 + t[3] * R * R), (colour[i] + c.white) * 0.8 * a, 1e-6) << c.brightness;
  }
  const float colour[3] = {1, 1, 1};
  float t[4];
  EXPECT_FALSE(BulbTerms(1.0f, 0.0f, 0.15f, colour, 1.0f, t));  // no range
  EXPECT_FALSE(BulbTerms(0.0f, 1.5f, 0.15f, colour, 1.0f, t));  // no brightness
}

}  // namespace
