// The host executable's own resources: the physics XML ("XML" 464), the logo
// bitmap ("BMP" 333), the ball models ("MODEL" 437, 438), the cabinet parts
// ("MODEL" 337, 338, 351) and the game room ("MODEL" 391). They are built
// into the program and looked up, as the host always does, with
// FindResourceA(NULL, MAKEINTRESOURCE(id), "<TYPE>"), LoadResource,
// LockResource and SizeofResource: a loaded library may substitute them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace host {

constexpr int kPhysicsXmlResource = 464;
constexpr int kLogoBitmapResource = 333;
constexpr int kBallModelResources[] = {437, 438};

struct ResourceBytes {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
};
// Looks a resource of the host's module up; false when it is missing.
bool LoadHostResource(int id, const char* type, ResourceBytes& out);

}  // namespace host
