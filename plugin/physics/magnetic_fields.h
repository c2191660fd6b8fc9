// Magnetic fields: points of the table that pull balls (or push them, with a
// negative strength). The script objects own the records; every live record
// acts on the balls in each force callback, whether or not a script still
// holds its object.
#pragma once
#include "Newton.h"

namespace physics {

struct MagneticFieldData {
  float strength = 0;                   // negative pushes
  const NewtonBody* ballBody = nullptr;  // set: acts on this ball only
  float centre[3] = {0, 0, 0};          // physics coordinates
  float range = 0;                      // reach of an unbound field; scale of a bound one
  bool active = false;
  bool horizontal = false;  // the height component removed
  float maxForce = 0;       // above 0: the downward pull limited to maxForce x gravity
  float minZ = -100;        // kept for scripts; the force does not use it
  float k1 = 5.0f, k2 = 0.01f;
};

// The live records in creation order; a record joins when made and leaves
// when its owner goes.
void AddMagneticField(MagneticFieldData* field);
void RemoveMagneticField(MagneticFieldData* field);
int MagneticFieldCount();
MagneticFieldData* MagneticFieldAt(int index);

// The force one field puts on a ball at `position` under ball gravity `g`;
// false (and `force` untouched) when the ball is out of its reach.
bool MagneticForce(const MagneticFieldData& field, const NewtonBody* ball, const float position[3], float g,
                   float force[3]);

}  // namespace physics

// Every live field adds its force to the ball (inside its force callback).
void ApplyMagneticFields(const NewtonBody* ball, const dFloat* position);
