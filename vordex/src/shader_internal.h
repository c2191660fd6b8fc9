// Shared between the shader manager, its blocks and the engine.
#pragma once

#include <string>

#include "rejix/shaders.h"

namespace ReJIX::RE {

// One named member of a block layout.
struct BlockMember {
  int offset;
  int size;
};

// std140 layout of a block kind: total size and member lookup by GLSL name.
struct BlockLayout {
  int size = 0;
  const BlockMember* Find(const char* name) const;
};
const BlockLayout& CommonLayout();
const BlockLayout& BonesLayout();

// Byte offsets inside one MATERIAL slot.
struct MaterialSlot {
  static constexpr int kM = 0;
  static constexpr int kKd = 64;
  static constexpr int kKs = 80;
  static constexpr int kKe = 96;
  static constexpr int kSpe = 112;
  static constexpr int kRim = 128;
  static constexpr int kExtra = 144;
  static constexpr int kStride = 160;
};
// Offset of MATERIAL[0] in the common block.
int MaterialBase();

// The GLSL declarations of both blocks (and their structs).
const std::string& BlockDeclarations();

// GL bookkeeping the engine shares with the shader manager.
void ShaderManagerCountSwitch();
// True when a GL context is current on this thread.
bool HaveCurrentContext();

}  // namespace ReJIX::RE
