/*
 * Chooses the textures laid over a ball and sets the GL state for each layer. Build fills the pass
 * list from the player settings; for each ball the frame then calls Begin before every pass, draws
 * the same geometry again, and calls End once after the last ball.
 */
#include "ball_passes.h"

#include <cstdint>

#include "host_textures.h"
#include "log.h"

namespace host {
namespace {

// What the playfield would mirror on a ball: dark, a little blue, brighter
// towards the middle.
std::vector<uint8_t> MirrorPixels(int side) {
  std::vector<uint8_t> px(std::size_t(side) * side * 3);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const float dx = float(x) / float(side - 1) - 0.5f, dy = float(y) / float(side - 1) - 0.5f;
      // Falls from about 1 in the middle to 0 in the corners, where dx and dy are both 0.5, so red
      // runs from 10 to just under 40; side must exceed 1.
      const float near = 1.0f - 2.0f * (dx * dx + dy * dy);
      uint8_t* p = &px[(std::size_t(y) * side + x) * 3];
      p[0] = uint8_t(10 + 30 * near);
      p[1] = uint8_t(20 + 40 * near);
      p[2] = uint8_t(40 + 60 * near);
    }
  return px;
}

}  // namespace

void BallPasses::Build(const PlayerSettings& settings) {
  clean_ = LoadBitmapTexture(kBallCleanBitmap, "");
  room_ = LoadBitmapTexture(kBallRoomBitmap, "");
  dirt_ = LoadBitmapTexture(kBallDirtBitmap, "");
  const std::vector<uint8_t> mirror = MirrorPixels(32);
  mirror_ = MakeHostTexture("", 0, TexturePixels{32, 32, 3, mirror.data()}, GL_LINEAR);

  const bool dirt = settings.ball_dirt == 1, mirrors = settings.render_ball_mirrors == 1;
  auto add = [&](hostmem::Handle t, int bitmap) {
    // A texture without a handle gets no pass, so the next one may become pass 0 and be drawn
    // opaque.
    if (t) passes_.push_back(Pass{t, bitmap});
  };
  if (!dirt && !mirrors) add(clean_, kBallCleanBitmap);
  add(room_, kBallRoomBitmap);
  if (dirt) add(dirt_, kBallDirtBitmap);
  if (mirrors) add(mirror_, 0);
  Log("ball passes: %zu (dirt %s, mirrors %s)", passes_.size(), dirt ? "on" : "off", mirrors ? "on" : "off");
}

void BallPasses::Begin(std::size_t i, void (*active_texture)(GLenum)) const {
  if (active_texture) active_texture(GL_TEXTURE0);
  // Reached with i = 0 when the list is empty, as count() still reports one pass.
  if (i >= passes_.size()) {
    glDisable(GL_TEXTURE_2D);
    return;
  }
  const Pass& p = passes_[i];
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, TextureIdOf(p.texture));
  if (i == 0) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_BLEND);
    return;
  }
  // Later passes lay their texel over what the first pass drew.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  // Repeated geometry has equal depth, which the frame's GL_LEQUAL test lets through.
  glEnable(GL_BLEND);
  // Over 0.8, a texel of 0.5 adds up to 1.0 after clamping, or multiplies to 0.4.
  if (p.bitmap == 0) glBlendFunc(GL_ONE, GL_ONE);
  else glBlendFunc(GL_DST_COLOR, GL_ZERO);
}

void BallPasses::End(void (*active_texture)(GLenum)) const {
  if (active_texture) active_texture(GL_TEXTURE0);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

}  // namespace host
