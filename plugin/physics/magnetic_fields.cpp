#include "physics/magnetic_fields.h"

#include <algorithm>
#include <cmath>
#include <vector>


namespace physics {
namespace {

// A bound field reaches its own ball anywhere on any table.
constexpr float kBoundReach = 100000.0f;

std::vector<MagneticFieldData*>& Fields() {
  static std::vector<MagneticFieldData*> fields;
  return fields;
}

}  // namespace

void AddMagneticField(MagneticFieldData* field) {
  if (field) Fields().push_back(field);
}

void RemoveMagneticField(MagneticFieldData* field) {
  auto& f = Fields();
  f.erase(std::remove(f.begin(), f.end(), field), f.end());
}

int MagneticFieldCount() { return int(Fields().size()); }

MagneticFieldData* MagneticFieldAt(int index) {
  return index >= 0 && index < MagneticFieldCount() ? Fields()[size_t(index)] : nullptr;
}

bool MagneticForce(const MagneticFieldData& field, const NewtonBody* ball, const float position[3], float g,
                   float force[3]) {
  const float d[3] = {field.centre[0] - position[0], field.centre[1] - position[1], field.centre[2] - position[2]};
  const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const bool bound = field.ballBody != nullptr;
  if (bound && ball != field.ballBody) return false;
  if (dist > (bound ? kBoundReach : field.range)) return false;
  // A ball on the centre has no direction to be pulled in.
  if (dist <= 0.0f) return false;
  float m;
  if (bound) {
    // A spring up to three ranges, capped there; a zero range gives the cap.
    const float f = field.range > 0.0f && dist <= 3.0f * field.range ? dist / field.range : 3.0f;
    m = field.strength * g * f;
  } else {
    const float s = (field.k1 + dist) * field.k2;
    m = field.strength * g / (s * s);
  }
  const float k = m / dist;
  float out[3] = {d[0] * k, d[1] * k, d[2] * k};
  if (field.horizontal) out[1] = 0.0f;
  if (field.maxForce > 0.0f && out[1] < -(field.maxForce * g)) out[1] = -(field.maxForce * g);
  force[0] = out[0];
  force[1] = out[1];
  force[2] = out[2];
  return true;
}

}  // namespace physics
