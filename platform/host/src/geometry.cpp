#include "geometry.h"

#include <algorithm>
#include <cmath>

namespace host {
namespace {

constexpr float kPi = 3.14159265358979f;

void Push(Mesh& m, Vec3 p, Vec3 n, float u, float v) {
  m.vertices.push_back(Vertex{{p.x, p.y, p.z}, {n.x, n.y, n.z}, {u, v}});
}

// Two triangles a-b-c, a-c-d, counter-clockwise seen from the normal side.
void Quad(Mesh& m, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n) {
  Push(m, a, n, 0, 0);
  Push(m, b, n, 1, 0);
  Push(m, c, n, 1, 1);
  Push(m, a, n, 0, 0);
  Push(m, c, n, 1, 1);
  Push(m, d, n, 0, 1);
}

struct P2 {
  float x, z;
};

float Cross(P2 o, P2 a, P2 b) { return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x); }

// Monotone-chain convex hull, counter-clockwise in (x, z).
std::vector<P2> Hull(std::vector<P2> pts) {
  std::sort(pts.begin(), pts.end(), [](P2 a, P2 b) { return a.x < b.x || (a.x == b.x && a.z < b.z); });
  std::vector<P2> h(2 * pts.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && Cross(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
    h[k++] = pts[i];
  }
  for (std::size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && Cross(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
    h[k++] = pts[i];
  }
  h.resize(k > 0 ? k - 1 : 0);
  return h;
}

}  // namespace

namespace {

// The face a-b-c-d cut into a grid of at most `cell` on a side, so that
// lighting computed at the corners follows the light across a large face.
void GridQuad(Mesh& m, Vec3 a, Vec3 b, Vec3 d, Vec3 n, float cell) {
  auto length = [](Vec3 p, Vec3 q) { return std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) +
                                                      (q.z - p.z) * (q.z - p.z)); };
  auto steps = [&](float len) { return cell > 0 ? std::clamp(int(std::ceil(len / cell)), 1, 64) : 1; };
  const int nu = steps(length(a, b)), nv = steps(length(a, d));
  auto at = [&](int i, int j) {
    const float u = float(i) / float(nu), v = float(j) / float(nv);
    return Vec3{a.x + (b.x - a.x) * u + (d.x - a.x) * v, a.y + (b.y - a.y) * u + (d.y - a.y) * v,
                a.z + (b.z - a.z) * u + (d.z - a.z) * v};
  };
  // Texture coordinates run 0..1 over the whole face, as on an uncut one.
  auto push = [&](int i, int j) { Push(m, at(i, j), n, float(i) / float(nu), float(j) / float(nv)); };
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      push(i, j);
      push(i + 1, j);
      push(i + 1, j + 1);
      push(i, j);
      push(i + 1, j + 1);
      push(i, j + 1);
    }
}

}  // namespace

Mesh Box(Vec3 lo, Vec3 hi, float cell) {
  Mesh m;
  const float x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
  GridQuad(m, {x0, y1, z1}, {x1, y1, z1}, {x0, y1, z0}, {0, 1, 0}, cell);   // top
  GridQuad(m, {x0, y0, z0}, {x1, y0, z0}, {x0, y0, z1}, {0, -1, 0}, cell);  // bottom
  GridQuad(m, {x0, y0, z1}, {x1, y0, z1}, {x0, y1, z1}, {0, 0, 1}, cell);   // near
  GridQuad(m, {x1, y0, z0}, {x0, y0, z0}, {x1, y1, z0}, {0, 0, -1}, cell);  // far
  GridQuad(m, {x1, y0, z1}, {x1, y0, z0}, {x1, y1, z1}, {1, 0, 0}, cell);   // right
  GridQuad(m, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z0}, {-1, 0, 0}, cell);  // left
  return m;
}

Mesh TopQuad(float x0, float z0, float x1, float z1, float y) {
  Mesh m;
  const Vec3 up{0, 1, 0};
  Push(m, {x0, y, z1}, up, 0, 1);
  Push(m, {x1, y, z1}, up, 1, 1);
  Push(m, {x1, y, z0}, up, 1, 0);
  Push(m, {x0, y, z1}, up, 0, 1);
  Push(m, {x1, y, z0}, up, 1, 0);
  Push(m, {x0, y, z0}, up, 0, 0);
  return m;
}

Mesh Disc(float radius, float y, int segments) {
  Mesh m;
  m.primitive = Mesh::Primitive::kTriangleFan;
  const Vec3 up{0, 1, 0};
  Push(m, {0, y, 0}, up, 0.5f, 0.5f);
  for (int i = 0; i <= segments; ++i) {
    // Clockwise in (x, z) is counter-clockwise seen from above (+y).
    const float a = -2 * kPi * float(i) / float(segments);
    const float c = std::cos(a), s = std::sin(a);
    Push(m, {radius * c, y, -radius * s}, up, 0.5f + 0.5f * c, 0.5f - 0.5f * s);
  }
  return m;
}

Mesh Sphere(float radius, int stacks, int slices) {
  Mesh m;
  auto at = [&](int i, int j) {
    const float theta = kPi * float(i) / float(stacks);       // from +y down
    const float phi = 2 * kPi * float(j) / float(slices);
    const Vec3 n{std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi)};
    return Vertex{{radius * n.x, radius * n.y, radius * n.z}, {n.x, n.y, n.z},
                  {float(j) / float(slices), float(i) / float(stacks)}};
  };
  for (int i = 0; i < stacks; ++i) {
    for (int j = 0; j < slices; ++j) {
      const Vertex a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      m.vertices.insert(m.vertices.end(), {a, b, c, a, c, d});
    }
  }
  return m;
}

Mesh FlipperBody(float base_radius, float tip_radius, float length, float height, int segments) {
  std::vector<P2> pts;
  for (int i = 0; i < segments; ++i) {
    const float a = 2 * kPi * float(i) / float(segments);
    pts.push_back({base_radius * std::cos(a), base_radius * std::sin(a)});
    pts.push_back({tip_radius * std::cos(a), -length + tip_radius * std::sin(a)});
  }
  const std::vector<P2> hull = Hull(pts);
  Mesh m;
  float cx = 0, cz = 0;
  for (P2 p : hull) {
    cx += p.x;
    cz += p.z;
  }
  if (hull.empty()) return m;
  cx /= float(hull.size());
  cz /= float(hull.size());
  const float span = base_radius + length + tip_radius;
  auto uv = [&](P2 p, float& u, float& v) {
    u = 0.5f + p.x / (2 * std::max(base_radius, tip_radius));
    v = (base_radius - p.z) / span;
  };
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const P2 a = hull[i], b = hull[(i + 1) % hull.size()];
    // The hull runs counter-clockwise in (x, z), which is clockwise seen from +y,
    // so the top triangle takes b before a.
    float u, v;
    uv({cx, cz}, u, v);
    Push(m, {cx, height, cz}, {0, 1, 0}, u, v);
    uv(b, u, v);
    Push(m, {b.x, height, b.z}, {0, 1, 0}, u, v);
    uv(a, u, v);
    Push(m, {a.x, height, a.z}, {0, 1, 0}, u, v);
    // Side wall, facing outwards.
    float nx = b.z - a.z, nz = -(b.x - a.x);
    const float len = std::sqrt(nx * nx + nz * nz);
    if (len > 0) {
      nx /= len;
      nz /= len;
    }
    Quad(m, {a.x, 0, a.z}, {a.x, height, a.z}, {b.x, height, b.z}, {b.x, 0, b.z}, {nx, 0, nz});
  }
  return m;
}

}  // namespace host
