// GL entry points for the texture and font code.
#pragma once
#include <GL/glew.h>

namespace ReJIX::RE::detail {

// Loads the GL 3 entry points once a context is current (the engine's Init
// does the same; either may come first). False without a usable context.
bool EnsureGlEntryPoints();

}  // namespace ReJIX::RE::detail
