// Collision shapes: their boxes, their mass properties and the contacts of a
// sphere against each of them.
#pragma once
#include <cstdint>
#include <vector>

#include "vecmath.h"

struct NewtonCollision;

namespace newton {

enum class ShapeKind : int32_t { kSphere, kBox, kCylinder, kHull, kCompound };

// A convex hull's outward face planes and, for the closest-point search, each
// face as a fan of triangles. A flat hull has one plane and no inside.
struct HullData {
  std::vector<Vec3> points;  // distinct points, local to the shape
  struct Plane {
    Vec3 normal;
    double offset;  // normal . p == offset on the plane
  };
  std::vector<Plane> planes;
  std::vector<int> triangles;  // three point indices each
  bool flat = false;
};

// The most distinct points a hull may have: faces are found by trying every
// plane through three points.
constexpr int kMaxHullPoints = 64;

// Builds the hull data; false when the points span less than a plane or are
// too many.
bool BuildHull(const std::vector<Vec3>& points, HullData& out);

// The shape's own data, in the shape's frame (after its offset).
struct ShapeData {
  ShapeKind kind = ShapeKind::kSphere;
  Vec3 radii;          // sphere
  Vec3 halfExtents;    // box
  double radius = 0;   // cylinder
  double halfHeight = 0;
  HullData hull;
  std::vector<NewtonCollision*> parts;  // compound (each part keeps its own offset)
};

// One contact found by the narrow phase, in world coordinates. The normal
// points from the other shape towards the sphere's centre.
struct ShapeContact {
  Vec3 position;  // on the other shape's surface
  Vec3 normal;
  double depth;   // > 0: overlap
};

// The contacts of a sphere (world centre, radius) against `shape` placed at
// `place` (its offset already applied), appended to `out`; contacts closer than
// `-skin` apart count.
void SphereContacts(Vec3 centre, double radius, const ShapeData& shape, const Frame& place,
                    double skin, std::vector<ShapeContact>& out);

// The world box of `shape` placed at `place`, in floats as the interface gives it.
void ShapeBox(const ShapeData& shape, const Frame& place, Vec3& lo, Vec3& hi);

// Volume, centre of mass and inertia tensor about the centre of mass (per unit
// mass, rows of a 3x3), in the frame `place` is given in.
struct MassProperties {
  double volume = 0;
  Vec3 centre;
  double inertia[3][3] = {};
};
MassProperties ShapeMass(const ShapeData& shape, const Frame& place);

}  // namespace newton
