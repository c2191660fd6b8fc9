/*
 * Answers three questions about a placed shape: where a sphere touches it, what box bounds it, and
 * what volume, centre and inertia it has. BuildHull runs first for hulls, turning raw points into
 * outward planes and triangles that the contact and mass code then read. The contact code moves
 * the sphere's centre into the shape's local axes, finds the nearest surface point there, and
 * moves the result back through the same frame. Compounds recurse into their parts with each
 * part's offset composed onto the frame. No state is kept between calls; results go to the return
 * value or the caller's references.
 */
#include "shapes.h"

#include <algorithm>
#include <cmath>

#include "records.h"

namespace newton {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Closest point of triangle abc to p (the region tests of the standard
// Voronoi-region method).
Vec3 ClosestOnTriangle(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
  const Vec3 ab = b - a, ac = c - a, ap = p - a;
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const Vec3 bp = p - b;
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  // d1 - d3 equals the squared length of ab, so the quotient is the share of the way from a to b.
  // The other two edge cases divide in the same manner.
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
  const Vec3 cp = p - c;
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  // The projection falls inside the triangle here, and va, vb and vc scaled to sum to one are the
  // weights of a, b and c.
  const double denom = 1.0 / (va + vb + vc);
  return a + ab * (vb * denom) + ac * (vc * denom);
}

// The points of one plane as a convex polygon, counter-clockwise seen from
// the normal's side (monotone chain in the plane's coordinates).
std::vector<int> PlanePolygon(const std::vector<Vec3>& pts, const std::vector<int>& on, Vec3 n,
                              double eps) {
  // u, v and n are right-handed in that order, so a counter-clockwise turn in (x, y) is also
  // counter-clockwise seen from the tip of n.
  const Vec3 u = Perpendicular(n), v = Cross(n, u);
  struct P2 {
    double x, y;
    int index;
  };
  std::vector<P2> q;
  for (int i : on) q.push_back({Dot(pts[i], u), Dot(pts[i], v), i});
  // Breaking ties down to the index makes the order total, so points that project to the same
  // place still give a repeatable polygon.
  std::sort(q.begin(), q.end(), [](const P2& a, const P2& b) {
    return a.x < b.x || (a.x == b.x && (a.y < b.y || (a.y == b.y && a.index < b.index)));
  });
  auto turn = [](const P2& o, const P2& a, const P2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  // The lower and upper chains hold at most q.size() entries each, which bounds the array.
  std::vector<P2> hull(2 * q.size());
  std::size_t k = 0;
  // The turn is twice a signed area, so eps is an area tolerance: a middle point that lies on or
  // almost on the line is dropped along with the concave ones.
  for (std::size_t i = 0; i < q.size(); ++i) {
    while (k >= 2 && turn(hull[k - 2], hull[k - 1], q[i]) <= eps) --k;
    hull[k++] = q[i];
  }
  // The walk back starts at the second-last point because the last one already ends the lower
  // chain, and t keeps the pops from eating into that chain. The list must not be empty, or
  // q.size() - 1 would wrap.
  for (std::size_t i = q.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && turn(hull[k - 2], hull[k - 1], q[i]) <= eps) --k;
    hull[k++] = q[i];
  }
  std::vector<int> out;
  // The upper chain ends on the point the lower one began with, so the final entry is left off.
  for (std::size_t i = 0; i + 1 < k; ++i) out.push_back(hull[i].index);
  return out;
}

// Four corners give (0, 1, 2) and (0, 2, 3). This covers the polygon because it is convex, and it
// keeps the winding, on which the signs of the volumes in HullMass depend.
void AddFan(const std::vector<int>& polygon, std::vector<int>& triangles) {
  for (std::size_t i = 1; i + 1 < polygon.size(); ++i) {
    triangles.push_back(polygon[0]);
    triangles.push_back(polygon[i]);
    triangles.push_back(polygon[i + 1]);
  }
}

void Emit(const Frame& place, Vec3 localPoint, Vec3 localNormal, double depth,
          std::vector<ShapeContact>& out) {
  out.push_back({place.Transform(localPoint), place.Rotate(localNormal), depth});
}

// Contact of a sphere at local centre lc with a point q of the shape's surface
// when lc is outside the shape.
bool OutsideContact(Vec3 lc, Vec3 q, double radius, double skin, Vec3 fallbackNormal,
                    const Frame& place, std::vector<ShapeContact>& out) {
  const Vec3 diff = lc - q;
  const double dist = Length(diff);
  // A small gap still counts and gets a negative depth: with radius 1, skin 0.001 and dist 1.0005
  // the depth is -0.0005. Gap in step.cpp passes a huge skin and reads the distance back from the
  // depth, so the depth must stay exact far away too.
  if (dist > radius + skin) return false;
  Emit(place, q, Normalized(diff, fallbackNormal), radius - dist, out);
  return true;
}

void HullContacts(Vec3 lc, double radius, const HullData& hull, const Frame& place, double skin,
                  std::vector<ShapeContact>& out) {
  const Vec3 normal0 = hull.planes.front().normal;
  // A flat hull skips the plane test because it has no inside; its distance comes from the
  // triangles alone.
  if (!hull.flat) {
    std::size_t best = 0;
    double most = -1e300;
    for (std::size_t i = 0; i < hull.planes.size(); ++i) {
      const double s = Dot(hull.planes[i].normal, lc) - hull.planes[i].offset;
      if (s > most) most = s, best = i;
    }
    // The largest plane distance can't exceed the true distance to the hull, so this early exit
    // loses no contact.
    if (most > radius + skin) return;
    if (most <= 0) {  // centre inside: out through the nearest face
      const Vec3 n = hull.planes[best].normal;
      // most is zero or negative here, so subtracting n * most moves the point outwards onto the
      // face. With radius 1 and most -0.25 it moves 0.25 and the depth is 1.25.
      Emit(place, lc - n * most, n, radius - most, out);
      return;
    }
  }
  Vec3 closest;
  double bestDist = 1e300;
  for (std::size_t t = 0; t + 2 < hull.triangles.size(); t += 3) {
    const Vec3 q = ClosestOnTriangle(lc, hull.points[hull.triangles[t]],
                                     hull.points[hull.triangles[t + 1]],
                                     hull.points[hull.triangles[t + 2]]);
    const Vec3 d = lc - q;
    const double dist2 = Dot(d, d);
    if (dist2 < bestDist) bestDist = dist2, closest = q;
  }
  Vec3 fallback = normal0;
  // A flat hull can be touched from both sides, so the fallback faces the side the centre is on.
  if (hull.flat && Dot(lc, normal0) - hull.planes.front().offset < 0) fallback = -normal0;
  OutsideContact(lc, closest, radius, skin, fallback, place, out);
}

double MaxRadius(const ShapeData& s) { return std::max(s.radii.x, std::max(s.radii.y, s.radii.z)); }

// Rotates a tensor given in `place`'s local axes into the parent's axes.
void RotateTensor(const double local[3][3], const Frame& place, double out[3][3]) {
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      // axis[i] is local axis i in the parent's coordinates, so this is the product of transposed
      // axes, tensor and axes. out must be a different array from local, which is still being
      // read.
      double s = 0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s += place.axis[i][a] * local[i][j] * place.axis[j][b];
      out[a][b] = s;
    }
}

// Fits shapes whose centre of mass is their origin and whose principal axes are the local ones, so
// no off-diagonal terms are needed before turning.
MassProperties Diagonal(double volume, Vec3 diag, const Frame& place) {
  MassProperties m;
  m.volume = volume;
  m.centre = place.origin;
  const double local[3][3] = {{diag.x, 0, 0}, {0, diag.y, 0}, {0, 0, diag.z}};
  RotateTensor(local, place, m.inertia);
  return m;
}

MassProperties HullMass(const HullData& hull, const Frame& place) {
  // The mean of the points lies within the hull, so the tetrahedra from it to the outward
  // triangles add up without cancelling, and the numbers stay small far from the origin.
  Vec3 ref;
  for (const Vec3& p : hull.points) ref += p;
  ref = ref * (1.0 / static_cast<double>(hull.points.size()));
  double volume = 0;
  Vec3 centre;
  double cov[3][3] = {};
  if (!hull.flat) {
    for (std::size_t t = 0; t + 2 < hull.triangles.size(); t += 3) {
      const Vec3 a = hull.points[hull.triangles[t]] - ref;
      const Vec3 b = hull.points[hull.triangles[t + 1]] - ref;
      const Vec3 c = hull.points[hull.triangles[t + 2]] - ref;
      // det is six times the tetrahedron's volume. Its centroid is (a + b + c) / 4 from ref, hence
      // the 24 below, and 120 is the matching divisor for the second moments.
      const double det = Dot(a, Cross(b, c));
      volume += det / 6;
      centre += (a + b + c) * (det / 24);
      const Vec3 s = a + b + c;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          cov[i][j] += det / 120 * (a[i] * a[j] + b[i] * b[j] + c[i] * c[j] + s[i] * s[j]);
    }
  }
  double local[3][3];
  if (volume > 0) {
    centre = centre * (1.0 / volume);
    // Divides the integrals by the volume and shifts them from ref to the centre of mass.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) cov[i][j] = cov[i][j] / volume - centre[i] * centre[j];
  } else {
    // Flat: the points as equal masses.
    centre = Vec3{};
    const double w = 1.0 / static_cast<double>(hull.points.size());
    for (const Vec3& p : hull.points) {
      const Vec3 d = p - ref;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) cov[i][j] += w * d[i] * d[j];
    }
    volume = 0;
  }
  // The inertia is the trace on the diagonal minus the second moments. Flat points at (±1, 0, ±1)
  // have moments 1, 0, 1 and trace 2, which gives 1, 2, 1 about x, y, z.
  const double trace = cov[0][0] + cov[1][1] + cov[2][2];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) local[i][j] = (i == j ? trace : 0) - cov[i][j];
  MassProperties m;
  m.volume = volume;
  m.centre = place.Transform(ref + centre);
  RotateTensor(local, place, m.inertia);
  return m;
}

}  // namespace

bool BuildHull(const std::vector<Vec3>& input, HullData& out) {
  std::vector<Vec3> pts;
  for (const Vec3& p : input) {
    if (!Finite(p)) return false;
    bool seen = false;
    // Only exact repeats are merged, and they don't count towards the limit; points that nearly
    // coincide both stay.
    for (const Vec3& q : pts) seen = seen || (p.x == q.x && p.y == q.y && p.z == q.z);
    if (!seen) pts.push_back(p);
    if (pts.size() > static_cast<std::size_t>(kMaxHullPoints)) return false;
  }
  double scale = 0;
  for (const Vec3& p : pts) scale = std::max(scale, Length(p - pts[0]));
  if (pts.size() < 3 || scale == 0) return false;
  // Both tolerances follow the size of the point set, one as a length and one as an area, so a
  // scaled copy is judged alike. A scale of 2 gives 2e-6 and 4e-9.
  const double tol = 1e-6 * scale;
  const double areaTol = 1e-9 * scale * scale;
  const int n = static_cast<int>(pts.size());

  // A first plane through three points off one line.
  Vec3 n0;
  bool found = false;
  // Holding pts[0] fixed is enough: if no pair forms an area with it, the points lie on one line.
  for (int i = 1; i < n && !found; ++i)
    for (int j = i + 1; j < n && !found; ++j) {
      const Vec3 c = Cross(pts[i] - pts[0], pts[j] - pts[0]);
      if (Length(c) > areaTol) n0 = Normalized(c, Vec3{0, 1, 0}), found = true;
    }
  if (!found) return false;
  const double d0 = Dot(n0, pts[0]);
  bool flat = true;
  for (const Vec3& p : pts) flat = flat && std::fabs(Dot(n0, p) - d0) <= tol;

  // Earlier failures return before this, leaving the caller's data untouched.
  out = HullData{};
  out.points = pts;
  out.flat = flat;
  std::vector<int> all;
  for (int i = 0; i < n; ++i) all.push_back(i);
  if (flat) {
    out.planes.push_back({n0, d0});
    AddFan(PlanePolygon(pts, all, n0, areaTol), out.triangles);
    return true;
  }
  // Every plane through three points with all points on one side is a face.
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      for (int k = j + 1; k < n; ++k) {
        const Vec3 c = Cross(pts[j] - pts[i], pts[k] - pts[i]);
        if (Length(c) <= areaTol) continue;
        Vec3 normal = Normalized(c, Vec3{0, 1, 0});
        double offset = Dot(normal, pts[i]);
        double lo = 1e300, hi = -1e300;
        for (const Vec3& p : pts) {
          const double s = Dot(normal, p) - offset;
          lo = std::min(lo, s);
          hi = std::max(hi, s);
        }
        // Points on both sides mean the plane cuts through the hull. With points only in front,
        // the plane is a face whose normal looks inwards, so it is flipped.
        if (hi > tol) {
          if (lo < -tol) continue;
          normal = -normal;
          offset = -offset;
        }
        // One face turns up once per triple of its points, four times for a square side, and must
        // be stored once or its triangles would be counted repeatedly in the volume.
        bool known = false;
        for (const HullData::Plane& pl : out.planes)
          known = known || (Dot(pl.normal, normal) > 1 - 1e-9 && std::fabs(pl.offset - offset) <= tol);
        if (!known) out.planes.push_back({normal, offset});
      }
  for (const HullData::Plane& pl : out.planes) {
    std::vector<int> on;
    for (int i = 0; i < n; ++i)
      if (std::fabs(Dot(pl.normal, pts[i]) - pl.offset) <= tol) on.push_back(i);
    AddFan(PlanePolygon(pts, on, pl.normal, areaTol), out.triangles);
  }
  return !out.planes.empty();
}

void SphereContacts(Vec3 centre, double radius, const ShapeData& shape, const Frame& place,
                    double skin, std::vector<ShapeContact>& out) {
  const Vec3 up{0, 1, 0};
  switch (shape.kind) {
    case ShapeKind::kSphere: {
      // Contacts use the largest radius, while ShapeBox and ShapeMass use the three radii
      // separately.
      const double r = MaxRadius(shape);
      const Vec3 d = centre - place.origin;
      const double dist = Length(d);
      if (dist > radius + r + skin) return;
      const Vec3 n = Normalized(d, up);
      out.push_back({place.origin + n * r, n, radius + r - dist});
      return;
    }
    case ShapeKind::kBox: {
      const Vec3 lc = place.Untransform(centre);
      const Vec3 h = shape.halfExtents;
      const Vec3 q{std::clamp(lc.x, -h.x, h.x), std::clamp(lc.y, -h.y, h.y),
                   std::clamp(lc.z, -h.z, h.z)};
      // Clamping leaves a centre inside the box unchanged, so any difference means it is outside
      // and q is the nearest surface point.
      if (q.x != lc.x || q.y != lc.y || q.z != lc.z) {
        OutsideContact(lc, q, radius, skin, up, place, out);
        return;
      }
      // Inside, the way out is through the nearest face. With half extents (1, 2, 3) and centre
      // (0.5, 0, 0) the gaps are 0.5, 2 and 3, so the contact is at (1, 0, 0) with depth radius +
      // 0.5.
      int axis = 0;
      for (int i = 1; i < 3; ++i)
        if (h[i] - std::fabs(lc[i]) < h[axis] - std::fabs(lc[axis])) axis = i;
      const double side = lc[axis] < 0 ? -1.0 : 1.0;
      Vec3 n, p = lc;
      n[axis] = side;
      p[axis] = side * h[axis];
      Emit(place, p, n, radius + h[axis] - std::fabs(lc[axis]), out);
      return;
    }
    case ShapeKind::kCylinder: {
      const Vec3 lc = place.Untransform(centre);
      const double R = shape.radius, H = shape.halfHeight;
      // The cylinder's axis is local x, so y and z alone give the distance from it.
      const Vec3 radial{0, lc.y, lc.z};
      const double rho = Length(radial);
      if (std::fabs(lc.x) > H || rho > R) {
        Vec3 q{std::clamp(lc.x, -H, H), lc.y, lc.z};
        if (rho > R) q.y = lc.y * R / rho, q.z = lc.z * R / rho;
        OutsideContact(lc, q, radius, skin, up, place, out);
        return;
      }
      const double capGap = H - std::fabs(lc.x), sideGap = R - rho;
      if (capGap < sideGap) {
        const double side = lc.x < 0 ? -1.0 : 1.0;
        Emit(place, {side * H, lc.y, lc.z}, {side, 0, 0}, radius + capGap, out);
      } else {
        // On the axis itself there is no radial direction; up is used, which is square to x and so
        // a valid side normal.
        const Vec3 n = Normalized(radial, up);
        Emit(place, Vec3{lc.x, 0, 0} + n * R, n, radius + sideGap, out);
      }
      return;
    }
    case ShapeKind::kHull:
      HullContacts(place.Untransform(centre), radius, shape.hull, place, skin, out);
      return;
    case ShapeKind::kCompound:
      // Parts add their contacts independently, so a sphere across two parts can get one from
      // each.
      for (const NewtonCollision* part : shape.parts)
        SphereContacts(centre, radius, part->shape, part->offset.In(place), skin, out);
      return;
  }
}

void ShapeBox(const ShapeData& shape, const Frame& place, Vec3& lo, Vec3& hi) {
  Vec3 ext;
  switch (shape.kind) {
    case ShapeKind::kSphere: {
      const Vec3 r = shape.radii;
      if (r.x == r.y && r.y == r.z) {
        ext = {r.x, r.x, r.x};  // any turn of a sphere has the same box
      } else {
        for (int k = 0; k < 3; ++k) {
          double s = 0;
          // An ellipsoid reaches along world axis k by the root of the summed squares of its
          // turned radii.
          for (int i = 0; i < 3; ++i) s += (place.axis[i][k] * r[i]) * (place.axis[i][k] * r[i]);
          ext[k] = std::sqrt(s);
        }
      }
      break;
    }
    case ShapeKind::kBox:
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) ext[k] += std::fabs(place.axis[i][k]) * shape.halfExtents[i];
      break;
    case ShapeKind::kCylinder:
      for (int k = 0; k < 3; ++k) {
        // a is the share of the cylinder's axis along world axis k: 1 gives halfHeight, 0 gives
        // the radius. The max guards the root against rounding that takes a * a past 1.
        const double a = place.axis[0][k];
        ext[k] = std::fabs(a) * shape.halfHeight + shape.radius * std::sqrt(std::max(0.0, 1 - a * a));
      }
      break;
    case ShapeKind::kHull: {
      lo = {1e300, 1e300, 1e300};
      hi = -lo;
      for (const Vec3& p : shape.hull.points) {
        const Vec3 w = place.Transform(p);
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], w[k]), hi[k] = std::max(hi[k], w[k]);
      }
      return;
    }
    case ShapeKind::kCompound: {
      // Starts inverted so the first part sets both ends; a compound without parts stays inverted.
      lo = {1e300, 1e300, 1e300};
      hi = -lo;
      for (const NewtonCollision* part : shape.parts) {
        Vec3 a, b;
        ShapeBox(part->shape, part->offset.In(place), a, b);
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], a[k]), hi[k] = std::max(hi[k], b[k]);
      }
      return;
    }
  }
  // Reached by the sphere, box and cylinder, which are symmetric about their origin.
  lo = place.origin - ext;
  hi = place.origin + ext;
}

MassProperties ShapeMass(const ShapeData& shape, const Frame& place) {
  switch (shape.kind) {
    case ShapeKind::kSphere: {
      const Vec3 r = shape.radii;
      return Diagonal(4.0 / 3.0 * kPi * r.x * r.y * r.z,
                      Vec3{r.y * r.y + r.z * r.z, r.x * r.x + r.z * r.z, r.x * r.x + r.y * r.y} * 0.2,
                      place);
    }
    case ShapeKind::kBox: {
      const Vec3 h = shape.halfExtents;
      return Diagonal(8 * h.x * h.y * h.z,
                      Vec3{h.y * h.y + h.z * h.z, h.x * h.x + h.z * h.z, h.x * h.x + h.y * h.y} * (1.0 / 3.0),
                      place);
    }
    case ShapeKind::kCylinder: {
      const double R2 = shape.radius * shape.radius, L = 2 * shape.halfHeight;
      // With radius 1 and halfHeight 1, L is 2 and this is 7/12, against 1/2 about the axis.
      const double across = (3 * R2 + L * L) / 12;
      return Diagonal(kPi * R2 * L, Vec3{R2 / 2, across, across}, place);
    }
    case ShapeKind::kHull:
      return HullMass(shape.hull, place);
    case ShapeKind::kCompound: {
      std::vector<MassProperties> parts;
      double volume = 0;
      for (const NewtonCollision* part : shape.parts) {
        parts.push_back(ShapeMass(part->shape, part->offset.In(place)));
        volume += parts.back().volume;
      }
      MassProperties m;
      m.volume = volume;
      // Shares by volume fail when all parts are flat, so they then weigh the same. Beside a solid
      // part, a flat one weighs nothing.
      const double even = 1.0 / static_cast<double>(parts.size());
      auto weight = [&](const MassProperties& p) { return volume > 0 ? p.volume / volume : even; };
      for (const MassProperties& p : parts) m.centre += p.centre * weight(p);
      // Needs the finished common centre from the loop above, since each part's tensor is moved to
      // it by the parallel axis rule.
      for (const MassProperties& p : parts) {
        const Vec3 d = p.centre - m.centre;
        const double w = weight(p);
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j)
            m.inertia[i][j] += w * (p.inertia[i][j] + (i == j ? Dot(d, d) : 0) - d[i] * d[j]);
      }
      return m;
    }
  }
  return {};
}

}  // namespace newton
