// One total for the decoded textures JIX makes from what a table carries:
// its model packages' images and its GIF animations. A texture that would
// take them past it is left out, and JIX_debug.log says so.
#pragma once

#include <cstdint>

namespace RE {

// The total in bytes: JIX_TEXTURE_MB in the environment (1 to 65536 MB),
// else kDefaultTableTextureMb. Read once; a value out of range is reported
// in JIX_debug.log and the default holds.
inline constexpr int kDefaultTableTextureMb = 1024;
uint64_t TableTextureBudget();

// What the GIF animations hold now (each adds its share and takes it back).
extern uint64_t GifTextureBytes;

// What the total leaves: less the textures of the models' materials and the
// GIF animations.
uint64_t TableTextureRoom();

}  // namespace RE
