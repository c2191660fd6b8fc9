// Per-body physics material overrides {softness, elasticity, static friction,
// kinetic friction}, by the body's material class: what a table script sets
// for one element, read by the contact callbacks. Emptied with the host
// objects (new rendering context, game end). Host thread only.
#pragma once

struct NewtonBody;

// With `create` a missing override is made from the class default; without,
// a class whose override was used hands its default out once; else null.
// Null for a body of no class.
const float* GetBodyMaterial(const NewtonBody* body, bool create);
const float* GetDefaultBodyMaterial(const NewtonBody* body);
// -1 keeps a field; all four -1 put the class default back. A body of no
// class is reported to the script's debug text.
void SetBodyMaterial(float elasticity, float softness, const NewtonBody* body, float staticFriction,
                     float kineticFriction);
int BodyMaterialOverrideCount();
