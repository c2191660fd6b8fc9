// Meshes the host builds for its table elements, as the interleaved arrays its
// display lists draw from: 32 bytes per vertex (position at 0, normal at 12,
// texture coordinate at 24). One mesh becomes one list with one glDrawArrays.
#pragma once
#include <cstdint>
#include <vector>

namespace host {

struct Vertex {
  float pos[3];
  float normal[3];
  float uv[2];
};
static_assert(sizeof(Vertex) == 32, "display lists are compiled with a 32-byte stride");

struct Mesh {
  enum class Primitive { kTriangles, kTriangleFan };
  Primitive primitive = Primitive::kTriangles;
  std::vector<Vertex> vertices;
};

struct Vec3 {
  float x, y, z;
};

// An axis-aligned box from `lo` to `hi` (world frame, y up), 36 vertices;
// with `cell`, each face is cut into squares of at most that side (up to 64
// a side), so that lighting at the vertices follows the lights over it.
Mesh Box(Vec3 lo, Vec3 hi, float cell = 0);
// A flat rectangle at height y facing up, from (x0, z0) to (x1, z1); texture
// coordinates run 0..1 across it, v = 0 at z0.
Mesh TopQuad(float x0, float z0, float x1, float z1, float y);
// A disc at height y facing up, drawn as a triangle fan around its centre.
Mesh Disc(float radius, float y, int segments);
// A sphere centred on the origin, GL_TRIANGLES, stacks * slices * 6 vertices.
Mesh Sphere(float radius, int stacks, int slices);
// A flipper lying on y = 0 with its pivot at the origin, pointing along -z
// (the tip circle centred at z = -length), extruded to `height`.
Mesh FlipperBody(float base_radius, float tip_radius, float length, float height, int segments);

}  // namespace host
