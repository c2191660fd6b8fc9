// Small builders shared by the Newton tests: a world that cleans up after
// itself, matrices, a ball and a floor built the way the host builds them.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "Newton.h"

namespace newton_test {

constexpr float kStep = 1.0f / 240.0f;
constexpr float kBallRadius = 13.5f;
constexpr float kBallMass = 18.0f;

using Matrix = std::array<float, 16>;
using Vec = std::array<float, 3>;

inline Matrix Translation(float x, float y, float z) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

// A turn about the y axis by `rad` (right-handed), placed at (x, y, z).
inline Matrix TurnY(float rad, float x = 0, float y = 0, float z = 0) {
  const float c = std::cos(rad), s = std::sin(rad);
  return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, x, y, z, 1};
}

// The shape's local x axis standing upright (cylinders lie along local x).
inline Matrix XUp(float x = 0, float y = 0, float z = 0) {
  return {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

inline Vec Position(const NewtonBody* b) {
  Matrix m;
  NewtonBodyGetMatrix(b, m.data());
  return {m[12], m[13], m[14]};
}

inline Vec Velocity(const NewtonBody* b) {
  Vec v;
  NewtonBodyGetVelocity(b, v.data());
  return v;
}

inline Vec Omega(const NewtonBody* b) {
  Vec v;
  NewtonBodyGetOmega(b, v.data());
  return v;
}

inline float Speed(const Vec& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Gravity for every body whose force callback is Gravity: a force, as the
// host gives it.
inline Vec& GravityAcceleration() {
  static Vec g{0, 0, 0};
  return g;
}

inline void Gravity(const NewtonBody* body) {
  float mass, ix, iy, iz;
  NewtonBodyGetMassMatrix(body, &mass, &ix, &iy, &iz);
  const Vec& g = GravityAcceleration();
  const float f[3] = {g[0] * mass, g[1] * mass, g[2] * mass};
  NewtonBodySetForce(body, f);
}

class World {
 public:
  World() : world_(NewtonCreate(nullptr, nullptr)) {
    const float lo[3] = {-2000, -2000, -2000}, hi[3] = {2000, 2000, 2000};
    NewtonSetWorldSize(world_, lo, hi);
    GravityAcceleration() = {0, 0, 0};
  }
  ~World() { NewtonDestroy(world_); }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  NewtonWorld* get() const { return world_; }
  operator NewtonWorld*() const { return world_; }

  void Step(int times = 1) {
    for (int i = 0; i < times; ++i) NewtonUpdate(world_, kStep);
  }

  // A static body of `shape` at `m` in `group`; the body keeps the shape.
  NewtonBody* Static(NewtonCollision* shape, const Matrix& m, int group = 0) {
    NewtonBody* b = NewtonCreateBody(world_, shape);
    NewtonReleaseCollision(world_, shape);
    NewtonBodySetMatrix(b, m.data());
    NewtonBodySetMaterialGroupID(b, group);
    return b;
  }

  // A host-style ball: a 13.5 sphere, solid-sphere inertia, no damping, and
  // the Gravity force callback.
  NewtonBody* Ball(float x, float y, float z, int group = 0, float mass = kBallMass) {
    NewtonCollision* sphere = NewtonCreateSphere(world_, kBallRadius, kBallRadius, kBallRadius, nullptr);
    NewtonBody* b = NewtonCreateBody(world_, sphere);
    NewtonReleaseCollision(world_, sphere);
    NewtonBodySetMaterialGroupID(b, group);
    const float inertia = 0.4f * mass * kBallRadius * kBallRadius;
    NewtonBodySetMassMatrix(b, mass, inertia, inertia, inertia);
    const Matrix m = Translation(x, y, z);
    NewtonBodySetMatrix(b, m.data());
    const float none[3] = {0, 0, 0};
    NewtonBodySetLinearDamping(b, 0);
    NewtonBodySetAngularDamping(b, none);
    NewtonBodySetForceAndTorqueCallback(b, Gravity);
    return b;
  }

  // A floor whose top face is y = 0, as the host lays its playfield.
  NewtonBody* Floor(int group = 0, float width = 1000, float length = 2000) {
    const Matrix offset = Translation(0, -5, 0);
    return Static(NewtonCreateBox(world_, width, 10, length, offset.data()), Translation(0, 0, 0), group);
  }

 private:
  NewtonWorld* world_;
};

inline void SetVelocity(const NewtonBody* b, float x, float y, float z) {
  const float v[3] = {x, y, z};
  NewtonBodySetVelocity(b, v);
}

}  // namespace newton_test
