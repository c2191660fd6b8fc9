/*
 * Holds the arithmetic of shadow casting: where on a light a sample sits, the matrix that looks
 * down on the table from it, the caster geometry, and the bulb's falloff terms. Captured draws
 * pass through BuildCasterDrawList, which marks and sorts them, then WeldCasterMesh, which turns
 * them into one index list, and CastSpans, which picks the parts of that list to draw. The later
 * two rely on the sort order: flippers first, then the heaviest casters. Matrices are
 * column-major, and the table is centred on the origin with height as the second coordinate.
 */
#include "render/shadows/shadow_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace shadows {
namespace {
constexpr double kPi = 3.14159265358979323846;
double Radians(double degrees) { return degrees * kPi / 180.0; }
}  // namespace

// Decides whether a light at `position` may shine from offset `p`, whose direction is also the
// axis of the sample's cone. `p` is ordered x, z, height, while `position` is x, height, z.
// coneAngle is measured from the axis to the cone's side, in degrees.
bool AcceptLightSample(const float position[3], const float p[3], float coneAngle, TableSize table) {
  const double sx = double(position[0]) + p[0], sh = double(position[1]) + p[2], sz = double(position[2]) + p[1];
  if (!(sh > 0)) return false;  // also refuses NaN
  const double len = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
  if (!(len > 0)) return false;  // a light of no size has no direction
  const double dx = p[0] / len, dh = p[2] / len, dz = p[1] / len;
  // An axis raised further above the horizontal than the cone is wide can light nothing below it.
  // With a cone of 30 the limit is cos(60) = 0.5.
  if (dh > 0 && coneAngle < 90 && dh > std::cos(Radians(90.0 - coneAngle))) return false;
  const double hw = table.width / 2.0, hl = table.length / 2.0;
  // An axis that points down and meets the playfield inside the table is accepted whatever the
  // cone.
  if (dh < 0) {
    const double t = -sh / dh;
    const double hx = sx + t * dx, hz = sz + t * dz;
    if (std::fabs(hx) <= hw && std::fabs(hz) <= hl) return true;
  }
  // Where the direction's foot leaves the table; the z edge wins over the x
  // edge, the centre stands in when neither is met.
  double bx = 0, bz = 0;
  if (dx != 0) {
    const double ex = dx > 0 ? hw : -hw;
    const double zc = sz + (ex - sx) / dx * dz;
    if (std::fabs(zc) <= hl) bx = ex, bz = zc;
  }
  if (dz != 0) {
    const double ez = dz > 0 ? hl : -hl;
    const double xc = sx + (ez - sz) / dz * dx;
    if (std::fabs(xc) <= hw) bx = xc, bz = ez;
  }
  // Otherwise the cone must reach that edge point. On a 500 x 1000 table, a sample at height 100
  // over the centre pointing level along +x gets the edge point (250, 0), 21.8 degrees below its
  // axis, so the cone must be wider than that.
  const double vx = bx - sx, vh = -sh, vz = bz - sz;
  const double vl = std::sqrt(vx * vx + vh * vh + vz * vz);
  if (!(vl > 0)) return false;
  return (vx * dx + vh * dh + vz * dz) / vl > std::cos(Radians(coneAngle));
}

// Gives an offset in the x, z, height order that AcceptLightSample reads. The order of the random
// draws is part of the result: changing it moves the samples a given generator state produces.
bool NextSampleOffset(std::mt19937& g, bool ambient, float radius, float discExponent, const float position[3],
                      float coneAngle, TableSize table, float p[3]) {
  if (ambient) {
    const float r = radius * std::pow(Uniform01(g), discExponent);
    const float a = 360.0f * Uniform01(g);  // taken as radians, as the maps were always made
    p[0] = std::sin(a) * r;
    p[1] = std::cos(a) * r;
    p[2] = 0;
    return true;
  }
  // Three random angles form a rotation quaternion, and one row of its matrix, a unit vector, is
  // scaled by the radius. So the sample lies on the sphere's surface; angles of 0 give (radius, 0,
  // 0). When no try is accepted, `p` is left at the last refused offset.
  for (int tries = 0; tries < kMaxSampleTries; ++tries) {
    const double a1 = 360.0 * Uniform01(g), a2 = 360.0 * Uniform01(g), a3 = 360.0 * Uniform01(g);
    const double c1 = std::cos(a1 / 2), c2 = std::cos(a2 / 2), c3 = std::cos(a3 / 2);
    const double s1 = std::sin(a1 / 2), s2 = std::sin(a2 / 2), s3 = std::sin(a3 / 2);
    const double w = c1 * c2 * c3 + s1 * s2 * s3;
    const double x = s1 * c2 * c3 - c1 * s2 * s3;
    const double y = c1 * s2 * c3 + s1 * c2 * s3;
    const double z = c1 * c2 * s3 - s1 * s2 * c3;
    p[0] = float(radius * (1 - 2 * (x * x + y * y)));
    p[1] = float(radius * 2 * (y * z + w * x));
    p[2] = float(radius * 2 * (x * z - w * y));
    if (AcceptLightSample(position, p, coneAngle, table)) return true;
  }
  return false;
}

float ClampConeAngle(float degrees) {
  // Written as a negated test so that NaN becomes 1 too.
  if (!(degrees >= 1.0f)) return 1.0f;
  return degrees > 179.0f ? 179.0f : degrees;
}
// As the power on a uniform draw, a smaller exponent pushes points to the rim. A cone of 45 gives
// 0.5, an even spread over the disc; 179 gives about 0.2.
float DiscExponent(float coneAngle) { return 1.0f / (1.0f + 4.0f * coneAngle / 180.0f); }

// Builds the projection times the view for a sample at (sx, sh, sz) looking straight down. The
// frustum is skewed so that the table's rectangle exactly fills the view at the far plane, which
// for a sample height of 1 or more lies at height planeOffset.
void CastProjection(float sx, float sh, float sz, float planeOffset, TableSize table, float out[16]) {
  // A table of no size would divide by zero; one unit stands in.
  const double W = std::max(1.0, double(std::fabs(table.width)));
  const double L = std::max(1.0, double(std::fabs(table.length)));
  const double h = std::max(1.0, double(sh));
  // The near plane limits how high casters may reach: on a table 1024 long it is 200 above the far
  // plane. With h = 300 that gives n = 100, and s = 1/3 scales the table's edges back to the near
  // plane.
  const double n = std::max(0.5, h - 200.0 * 1024.0 / L);
  const double s = n / std::max(h, n);
  const double l = (-W / 2 - sx) * s, r = (W / 2 - sx) * s;
  const double b = (-L / 2 + sz) * s, t = (L / 2 + sz) * s;
  double f[16] = {};
  f[0] = 2 * n / (r - l);
  f[5] = 2 * n / (t - b);
  f[8] = (r + l) / (r - l);
  f[9] = (t + b) / (t - b);
  // Depth runs from 0 at the near plane to 1 at the far plane, not from -1 to 1.
  f[10] = h / (n - h);
  f[11] = -1;
  f[14] = h * n / (n - h);
  // view: x - sx, sz - z, y - (sh + o)
  double v[16] = {};
  // The table's z becomes the view's downward direction, so the edge at +length / 2 is the bottom
  // of the map; this is why `b` and `t` add sz where `l` and `r` subtract sx.
  v[0] = 1;
  v[6] = 1;
  v[9] = -1;
  v[15] = 1;
  v[12] = -sx;
  v[13] = sz;
  v[14] = -(double(sh) + planeOffset);
  for (int c = 0; c < 4; ++c)
    for (int rr = 0; rr < 4; ++rr) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += f[k * 4 + rr] * v[c * 4 + k];
      out[c * 4 + rr] = float(sum);
    }
}

uint32_t JsHash(const uint8_t* bytes, std::size_t n) {
  uint32_t h = 1315423911u;
  for (std::size_t i = 0; i < n; ++i) h ^= (h << 5) + bytes[i] + (h >> 2);
  return h;
}

CasterWelder::CasterWelder() : slots_(65536, -1) {}

// Slots and positions must be emptied together, as a slot left over would point into positions
// that are gone.
void CasterWelder::Reset() {
  std::fill(slots_.begin(), slots_.end(), -1);
  positions.clear();
  indices.clear();
}

void CasterWelder::Weld(const float p[3], const float m[16]) {
  float v[3];
  for (int i = 0; i < 3; ++i) v[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
  uint8_t bytes[12];
  std::memcpy(bytes, v, 12);
  // The hash only picks the slot; the comparison of all 12 bytes decides whether a vertex is
  // reused. Each slot remembers just its latest vertex, so a collision costs a repeated position
  // but never joins two different ones.
  const uint32_t slot = JsHash(bytes, 11) & 0xFFFFu;
  const int32_t held = slots_[slot];
  if (held >= 0 && std::memcmp(&positions[std::size_t(held) * 3], v, 12) == 0) {
    indices.push_back(uint32_t(held));
    return;
  }
  const int32_t index = int32_t(positions.size() / 3);
  positions.insert(positions.end(), v, v + 3);
  slots_[slot] = index;
  indices.push_back(uint32_t(index));
}

namespace {
void MultiplyMatrix(const float* a, const float* b, float* r) {
  // The temporary lets `r` be the same array as `a` or `b`.
  float t[16];
  for (int c = 0; c < 4; ++c)
    for (int rr = 0; rr < 4; ++rr) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + rr] * b[c * 4 + k];
      t[c * 4 + rr] = s;
    }
  std::memcpy(r, t, sizeof t);
}
}  // namespace

std::vector<ShadowCasterDraw> BuildCasterDrawList(const std::vector<ShadowCasterDraw>& captured,
                                                  const std::vector<ShadowFlipperEntry>& flippers,
                                                  const CapturedGeometry& geometry) {
  // With no flippers the range stays 0 to -1, which no list id falls into.
  int32_t lo = 0, hi = -1;
  if (!flippers.empty()) {
    lo = hi = flippers[0].listId;
    for (const ShadowFlipperEntry& f : flippers) lo = std::min(lo, f.listId), hi = std::max(hi, f.listId);
  }
  std::vector<ShadowCasterDraw> out;
  int32_t up = 0, down = 0;
  for (const ShadowCasterDraw& d : captured) {
    bool flipper = false;
    // The id alone is not enough, since one list can be drawn in several places: the draw must
    // also stand at the flipper's position.
    if (d.listId >= lo && d.listId <= hi)
      for (const ShadowFlipperEntry& f : flippers)
        if (f.listId == d.listId && std::fabs(d.matrix[12] - f.position[0]) <= 0.01f &&
            std::fabs(d.matrix[13] - f.position[1]) <= 0.01f && std::fabs(d.matrix[14] - f.position[2]) <= 0.01f) {
          flipper = true;
          break;
        }
    ShadowCasterDraw base = d;
    base.flipper = flipper ? 1 : 0;
    // Flippers count down and other draws count up, so the sign tells them apart: plain, flipper,
    // plain gives 1, -1, 2. Nested draws share their parent's group.
    base.group = flipper ? --down : ++up;
    base.firstIndex = base.indexCount = 0;
    auto calls = geometry.nested ? geometry.nested(d.listId) : std::vector<std::pair<std::vector<float>, int32_t>>{};
    if (calls.empty()) {
      out.push_back(base);
      continue;
    }
    for (const auto& call : calls) {
      ShadowCasterDraw n = base;
      // A nested matrix is relative to the parent's; a call without 16 values keeps the parent's
      // matrix as copied.
      if (call.first.size() == 16) MultiplyMatrix(d.matrix, call.first.data(), n.matrix);
      n.listId = call.second;
      out.push_back(n);
    }
  }
  // A flipper's nested lists may also have been drawn (and captured) one by
  // one: those draws are the flipper's too and never cast.
  auto sameDraw = [](const ShadowCasterDraw& a, const ShadowCasterDraw& b) {
    if (a.listId != b.listId) return false;
    for (int i = 0; i < 16; ++i)
      if (std::fabs(a.matrix[i] - b.matrix[i]) > (i >= 12 ? 0.01f : 0.001f)) return false;
    return true;
  };
  // Copies, not pointers into `out`, because remove_if moves its elements while they are compared.
  std::vector<ShadowCasterDraw> flipperDraws;
  for (const ShadowCasterDraw& d : out)
    if (d.flipper) flipperDraws.push_back(d);
  out.erase(std::remove_if(out.begin(), out.end(),
                           [&](const ShadowCasterDraw& d) {
                             return !d.flipper && std::any_of(flipperDraws.begin(), flipperDraws.end(),
                                                              [&](const ShadowCasterDraw& f) { return sameDraw(f, d); });
                           }),
            out.end());
  // WeldCasterMesh needs this order to get one block of flipper indices and one unbroken block per
  // weight. Equal entries stay in capture order.
  std::stable_sort(out.begin(), out.end(), [](const ShadowCasterDraw& a, const ShadowCasterDraw& b) {
    if (a.flipper != b.flipper) return a.flipper > b.flipper;
    if (a.weight != b.weight) return a.weight > b.weight;
    return a.listId > b.listId;
  });
  return out;
}

// Writes each draw's index range back into `drawList`. One welder serves all draws, so they share
// vertices, and a draw whose list is not found keeps the range it came with.
CasterMesh WeldCasterMesh(std::vector<ShadowCasterDraw>& drawList, const CapturedGeometry& geometry) {
  CasterMesh mesh;
  CasterWelder welder;
  for (ShadowCasterDraw& d : drawList) {
    uint32_t mode = 0, first = 0, count = 0;
    if (d.listId == 0 || !geometry.list || !geometry.list(d.listId, &mode, &first, &count)) continue;
    d.firstIndex = int32_t(welder.indices.size());
    auto weld = [&](uint32_t i) {
      const float* p = geometry.position ? geometry.position(i) : nullptr;
      if (p) welder.Weld(p, d.matrix);
    };
    if (mode == 0x0004) {  // triangles
      for (uint32_t k = 0; k < count; ++k) weld(first + k);
    } else if (mode == 0x0006) {  // triangle fan
      // A fan of 5 vertices gives triangles 0 1 2, 0 2 3 and 0 3 4; fewer than 3 vertices give
      // none.
      for (uint32_t k = 2; k < count; ++k) {
        weld(first);
        weld(first + k - 1);
        weld(first + k);
      }
    }
    const int32_t now = int32_t(welder.indices.size());
    // Flippers come first in the list, so the end of the last one is where the other casters
    // begin.
    if (d.flipper) {
      mesh.flipperIndexEnd = uint32_t(now);
    } else if (mesh.ranges.empty() || mesh.ranges.back().weight != d.weight) {
      mesh.ranges.push_back({d.weight, d.firstIndex, 0});
    }
    d.indexCount = now - d.firstIndex;
  }
  // Each range ends where the next begins, so this must run while the ranges are still in index
  // order, before the sort below.
  for (std::size_t i = 0; i < mesh.ranges.size(); ++i)
    mesh.ranges[i].end = i + 1 < mesh.ranges.size() ? mesh.ranges[i + 1].first : int32_t(welder.indices.size());
  std::stable_sort(mesh.ranges.begin(), mesh.ranges.end(),
                   [](const ShadowWeightRange& a, const ShadowWeightRange& b) { return a.weight < b.weight; });
  mesh.positions = std::move(welder.positions);
  mesh.indices = std::move(welder.indices);
  return mesh;
}

// Since the heaviest casters come first, those at or above `fraction` form one stretch after the
// flippers. With weights 1, 0.5 and 0.25 ending at 90, 120 and 150 and flippers ending at 60, a
// fraction of 0.4 gives the span 60 to 120.
std::vector<std::pair<uint32_t, uint32_t>> CastSpans(uint32_t flipperIndexEnd, uint32_t total,
                                                     const std::vector<ShadowWeightRange>& ranges, float fraction,
                                                     int32_t ownFirst, int32_t ownEnd) {
  const uint32_t start = flipperIndexEnd;
  uint32_t end = total;
  if (!ranges.empty()) {
    // No caster as heavy as the fraction: none is drawn in this cast.
    end = start;
    // The ranges are sorted lightest first, so the first match is the lightest caster still wanted
    // and its end takes in all heavier ones.
    for (const ShadowWeightRange& r : ranges)
      if (r.weight >= fraction) {
        end = uint32_t(std::max(r.end, 0));
        break;
      }
  }
  end = std::min(end, total);
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  if (end <= start) return spans;
  // Cuts the range ownFirst to ownEnd out of the span: 70 to 80 taken from 60 to 120 leaves 60 to
  // 70 and 80 to 120. An ownEnd of 0 or less means nothing is cut.
  if (ownEnd > 0) {
    if (start < uint32_t(std::max(ownFirst, 0))) spans.push_back({start, std::min(end, uint32_t(ownFirst))});
    if (uint32_t(ownEnd) < end) spans.push_back({std::max(start, uint32_t(ownEnd)), end});
    return spans;
  }
  spans.push_back({start, end});
  return spans;
}

bool BulbTerms(float brightness, float spotlightRange, float whiteLight, const float colour[3], float intensity,
               float out[4]) {
  const double b = brightness;
  const double R = 250.0 * spotlightRange;
  const double w = whiteLight;
  // Capped just under the brightness, so the value at full range stays below the one near the
  // bulb.
  const double a = std::min(0.005, 0.99 * b);
  const double R2 = R * R;
  const double denominator = (R2 / 20.0) * a - b;
  if (!(R2 > 0) || !(a > 0) || denominator == 0) return false;
  // K and alpha are chosen so that K / (1 + alpha * d * d) equals `b` at d * d = 20 and `a` at
  // distance R. Brightness 0.5 and range 1 give R = 250, a = 0.005, K about 0.516 and alpha about
  // 0.00164.
  const double K = (R2 / 20.0 - 1.0) * a * b / denominator;
  const double alpha = (K - a) / (R2 * a);
  for (int i = 0; i < 3; ++i) out[i] = float((colour[i] + w) * intensity * K);
  out[3] = float(alpha);
  // Catches NaN and overflow from the inputs. `out` is already written by then, so it must not be
  // used after false.
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(out[i])) return false;
  return true;
}

}  // namespace shadows
