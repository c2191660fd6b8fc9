// What a font keeps besides its public fields.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "rejix/font.h"
#include "rejix/texture.h"
#include "rejix/tools.h"

namespace ReJIX::RE {

struct FontVertex {
  float x, y, u, v;
  uint8_t fill[4];     // RGBA
  uint8_t outline[4];  // RGBA
  uint8_t edges[4];
  float clip[4];  // x0, y0, x1, y1 in caller units
};
static_assert(sizeof(FontVertex) == 44);

struct IFont::Impl {
  std::array<FontGlyph, 256> glyphs{};
  std::array<bool, 256> present{};
  std::unique_ptr<Texture2D> texture;
  Tools::CImage atlas;  // kept to upload again after the GL objects were released
  std::vector<FontVertex> queue;
  void* context = nullptr;  // the GL context the texture was last used in
};

namespace detail {
// Every live font, for ReleaseFonts.
void RegisterFont(IFont* font);
void UnregisterFont(IFont* font);
}  // namespace detail

}  // namespace ReJIX::RE
