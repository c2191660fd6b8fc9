#include "texture_units.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "host_elements.h"
#include "host_textures.h"

namespace host {
namespace {

constexpr int kSide = 64;

// A dim room with a bright window, as a sphere map sees it.
std::vector<uint8_t> EnvironmentPixels() {
  std::vector<uint8_t> px(std::size_t(kSide) * kSide * 3);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const float dx = (float(x) + 0.5f) / kSide - 0.5f, dy = (float(y) + 0.5f) / kSide - 0.5f;
      const float r = std::sqrt(dx * dx + dy * dy) * 2.0f;
      float v = r < 1.0f ? 0.15f + 0.35f * (1.0f - r) : 0.1f;
      if (y > 14 && y < 22 && x > 20 && x < 44) v = 0.85f;  // the window
      uint8_t* p = &px[(std::size_t(y) * kSide + x) * 3];
      p[0] = p[1] = uint8_t(255 * v);
      p[2] = uint8_t(std::min(255.0f, 255 * v * 1.1f));
    }
  return px;
}

// Light wear: a fine grid of slightly darker lines.
std::vector<uint8_t> DetailPixels() {
  std::vector<uint8_t> px(std::size_t(kSide) * kSide * 3);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const uint8_t v = (x % 8 == 0 || y % 8 == 0) ? 170 : 230;
      uint8_t* p = &px[(std::size_t(y) * kSide + x) * 3];
      p[0] = p[1] = p[2] = v;
    }
  return px;
}

}  // namespace

void TextureUnits::Build(const std::vector<std::string>& taken) {
  const std::vector<uint8_t> env = EnvironmentPixels();
  environment_ = MakeHostTexture("", 0, TexturePixels{kSide, kSide, 3, env.data()}, GL_LINEAR);
  const std::vector<uint8_t> detail = DetailPixels();
  detail_ = MakeHostTexture("", 0, TexturePixels{kSide, kSide, 3, detail.data()}, GL_LINEAR);
  // For objects that must not show: every texel transparent. Named, so that
  // libraries can tell it apart; the name avoids the table's own.
  std::string name = "Host Invisible";
  for (const std::string& t : taken)
    if (strcasecmp(t.c_str(), name.c_str()) == 0) name += " 2";
  const std::vector<uint8_t> clear(16 * 16 * 4, 0);
  invisible_ = MakeHostTexture(name, kHostTextureKind, TexturePixels{16, 16, 4, clear.data()}, GL_NEAREST);
}

void TextureUnits::Begin(uint32_t flags, void (*active_texture)(GLenum)) const {
  if (!active_texture) return;
  if (flags & hostformat::kChrome) {
    active_texture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, TextureIdOf(environment_));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    glTexGenf(GL_S, GL_TEXTURE_GEN_MODE, float(GL_SPHERE_MAP));
    glTexGenf(GL_T, GL_TEXTURE_GEN_MODE, float(GL_SPHERE_MAP));
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    active_texture(GL_TEXTURE0);
  } else if (flags & hostformat::kDetail) {
    // The lists carry coordinates for unit 0 only: the detail texture is
    // sampled where unit 1's current coordinate points, a tint over the whole.
    active_texture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, TextureIdOf(detail_));
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    active_texture(GL_TEXTURE0);
  }
}

void TextureUnits::End(uint32_t flags, void (*active_texture)(GLenum)) const {
  if (!active_texture || !(flags & (hostformat::kChrome | hostformat::kDetail))) return;
  active_texture(GL_TEXTURE1);
  if (flags & hostformat::kChrome) {
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  }
  glDisable(GL_TEXTURE_2D);
  active_texture(GL_TEXTURE0);
}

void TextureUnits::Reset(void (*active_texture)(GLenum)) const {
  if (!active_texture) return;
  for (GLenum unit : {GLenum(GL_TEXTURE2), GLenum(GL_TEXTURE1)}) {
    active_texture(unit);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_2D);
  }
  active_texture(GL_TEXTURE0);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
}

}  // namespace host
