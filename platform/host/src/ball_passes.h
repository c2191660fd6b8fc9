// How the host textures its balls: several passes over the same ball, one
// unit-0 texture each, every pass placing the ball with the exact ball
// sequence (shininess, colour vector, push, matrix, list, pop). The passes,
// in this order, by the player settings BallDirt and RenderBallMirrors:
//   "BMP" 269, the clean room reflection  when neither is 1;
//   "BMP" 334, the room reflection         always;
//   "BMP" 452, the dirt                    when BallDirt is 1;
//   the playfield mirror texture           when RenderBallMirrors is 1.
// The first pass is opaque and lit; the later ones blend their texel over it
// (reflections and dirt multiply, the mirror adds).
#pragma once
#include <GL/gl.h>

#include <cstddef>
#include <vector>

#include "camera.h"
#include "win/hostmem.h"

namespace host {

constexpr int kBallCleanBitmap = 269;
constexpr int kBallRoomBitmap = 334;
constexpr int kBallDirtBitmap = 452;

class BallPasses {
 public:
  // The ball bitmaps (each looked up right before its texture is made) and
  // the mirror texture, with the game context current.
  void Build(const PlayerSettings& settings);

  struct Pass {
    hostmem::Handle texture = 0;
    int bitmap = 0;  // the resource id, 0 for the mirror
  };
  // At least one pass: without textures the ball is drawn once, untextured.
  std::size_t count() const { return passes_.empty() ? 1 : passes_.size(); }
  const std::vector<Pass>& passes() const { return passes_; }

  // The texture and blending state of pass `i`, set before its sequence.
  void Begin(std::size_t i, void (*active_texture)(GLenum)) const;
  // Back to no texture and no blending after the last pass.
  void End(void (*active_texture)(GLenum)) const;

  hostmem::Handle room_texture() const { return room_; }

 private:
  hostmem::Handle clean_ = 0, room_ = 0, dirt_ = 0, mirror_ = 0;
  std::vector<Pass> passes_;
};

}  // namespace host
