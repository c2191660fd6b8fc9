// The parts of the scene beyond its elements' own lists: the shader
// programs, the ball passes, the second texture unit of walls and toys, the
// dot-matrix displays and the arcade logo. The scene owns one and calls it at
// fixed points of building and of each frame.
#pragma once
#include "ball_passes.h"
#include "camera.h"
#include "host_dmd.h"
#include "host_shaders.h"
#include "table_file.h"
#include "texture_units.h"

namespace host {

constexpr int kArcadeLogoBitmap = 378;

struct SceneExtras {
  HostShaders shaders;
  BallPasses balls;
  TextureUnits units;
  DmdDisplays displays;
  hostmem::Handle arcade_logo = 0;  // "BMP" 378, the logo in arcade mode

  // With the game context current, after the element lists and before the
  // ball models: bitmaps, host textures, programs, then the displays.
  void Build(const TableContents& table, const PlayerSettings& settings, float table_width, float table_length);
};

}  // namespace host
