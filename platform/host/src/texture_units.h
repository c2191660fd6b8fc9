// The second texture unit of walls and toys:
//   kChrome  unit 1 holds the host's environment texture with sphere-map
//            generation on S and T, added over whatever unit 0 gives (so an
//            untextured object shows unit 1 alone, a textured one both);
//   kDetail  unit 1 holds the host's detail texture, multiplied over the
//            first (no generation: both units multiply).
// Multitexture state goes through glActiveTexture from wglGetProcAddress,
// glEnable/glDisable, glTexGenf (a float call) and glTexEnvi only.
#pragma once
#include <GL/gl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "win/hostmem.h"

namespace host {

class TextureUnits {
 public:
  // The environment and detail textures, and the host's invisible texture
  // (alpha 0 everywhere), with the game context current. `taken` holds the
  // texture names in use.
  void Build(const std::vector<std::string>& taken);

  // Unit 1's state for an object with `flags`, after unit 0 is set; unit 0
  // is active again afterwards. Nothing for an object without either flag.
  void Begin(uint32_t flags, void (*active_texture)(GLenum)) const;
  // Unit 1 off again after the object.
  void End(uint32_t flags, void (*active_texture)(GLenum)) const;
  // Units 1 and 2 off, generation off, unit 0 active: at the start of a frame.
  void Reset(void (*active_texture)(GLenum)) const;

  hostmem::Handle invisible() const { return invisible_; }

 private:
  hostmem::Handle environment_ = 0, detail_ = 0, invisible_ = 0;
};

}  // namespace host
