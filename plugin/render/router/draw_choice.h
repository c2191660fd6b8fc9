// How the new renderer picks a program for one host list: a code built from
// the host's texture-unit state (the "magic"), overridden by the texture
// materials of units 0 and 1 and by the DEV draw mode. No GL calls here.
#pragma once
#include <cstdint>

#include "core/gl_state_cache.h"
#include "render/router/renderer.h"
#include "render/router/texture_material.h"

namespace RE {

// The ball bit and the code of a choice made by a normal-map material.
inline constexpr uint32_t kMagicBall = 0x40000000u;
inline constexpr uint32_t kMagicFinal = 0x7FFFFFFFu;

// Bits 0-7: units with 2D texturing and a texture; 4 bits per unit from bit 8:
// coordinate source (0 given, 1 sphere map, 2 latitude-longitude, 3
// reflection map); bits 24-31 (shared with the fields of units 4 and up):
// active units whose environment is not GL_ADD. Fields past bit 31 are
// dropped. `ball` sets kMagicBall.
uint32_t TextureStateMagic(const GlStateCache::Record& state, bool ball);

// The material of the texture a unit has bound, when the unit is active and
// the id lies inside the material table; else null (the default record).
const TextureMaterial* UnitMaterial(const GlStateCache::Record& state, int unit);

// A latitude-longitude material turns its unit's coordinate source to 2.
uint32_t ApplyLatLongMaterials(uint32_t magic, const TextureMaterial* m0, const TextureMaterial* m1);

// The normal-map program a unit-0 material asks for (grey variants in DEV
// draw modes 1 and 3), or -1 when it has no normal map.
int NormalMapProgram(const TextureMaterial* m0, int drawMode);

struct ProgramChoice {
  int program = kProgRed;
  int uniMode = -1;             // >= 0: the one-shader program with this mode
  bool known = false;           // false: the code is in no row (drawn red)
  bool unit1Modulate = false;   // unit 1's environment set to GL_MODULATE first
};
// The program table by code; `oneShader` is the Use OneShader switch.
ProgramChoice ProgramForMagic(uint32_t magic, bool oneShader);

// Unit 0 alone, with the coordinates it is given or generates, in the
// GL_REPLACE environment: the list shows the texel itself, unlit, as fixed
// function draws it (a pass laid over an earlier one by blending).
bool DrawsTexelAlone(uint32_t magic, const GlStateCache::Record& state);

// DEV draw mode (0 ordinary, 1 grey, 2 normals, 3 grey+normals): modes 1 and
// 3 draw every program grey except the grey normal-map variants.
int ProgramForDrawMode(int program, int drawMode);
// Modes 2 and 3 draw the normals display before the list.
inline bool DrawModeShowsNormals(int drawMode) { return drawMode == 2 || drawMode == 3; }

// The DEV draw mode and the DEV DrawCalls switch (on at load).
extern int DevDrawMode;
extern int32_t DevDrawCalls;

}  // namespace RE
