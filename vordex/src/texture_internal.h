// The library's one loader of GL entry points (engine, textures, fonts).
#pragma once
#include <GL/glew.h>

namespace ReJIX::RE::detail {

// Loads the GL 3 entry points once a context is current: RE::Init, a
// texture or a font may be the first to need them. False without a usable
// context.
bool EnsureGlEntryPoints();

}  // namespace ReJIX::RE::detail
