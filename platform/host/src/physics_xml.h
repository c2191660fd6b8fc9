// The host's physics document (resource "XML" 464): the values the host's
// physics uses. The text is treated as a C string bounded by its size, since a
// loaded library may hand back a shorter, NUL-terminated text.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct MaterialCoefs {
  float elastic = 0, softness = 0, static_friction = 0, kinetic_friction = 0;
};

struct PhysicsXml {
  float fps = 240;
  float slope = 0;
  std::string name;
  float ball_gravity = 4000, ball_mass = 18, ball_damping = 0, ball_newton_damping = 0;
  float flipper_mass = 0, flipper_omega = 0, flipper_release_omega = 18, flipper_newton_damping = 1;
  std::array<MaterialCoefs, 13> materials{};
  // One line for each value whose text is not a number (its default taken).
  std::vector<std::string> notes;
};

// The element names of the 13 materials, in material-class order.
extern const std::array<const char*, 13> kMaterialElements;

// Reads the values; false with `error` when the text has no <physics> element
// or its fps is missing or not in 1..10000.
bool ParsePhysicsXml(const char* text, std::size_t size, PhysicsXml& out, std::string& error);

}  // namespace host
