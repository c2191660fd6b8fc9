// Textures the host makes itself (not table images). Each is created the way
// every host texture is: glGenTextures(1) straight into its texture object's
// id field, then glBindTexture on unit 0 and glTexImage2D, from the host's
// own code, so a library that watches those calls sees each one by itself.
#pragma once
#include <GL/gl.h>

#include <cstdint>
#include <string>

#include "win/hostmem.h"

namespace host {

// Kind of the textures the host makes for itself (table images are kind 1).
constexpr int32_t kHostTextureKind = 2;

struct TexturePixels {
  int width = 0;
  int height = 0;
  int channels = 4;  // 3: GL_RGB, 4: GL_RGBA
  const uint8_t* pixels = nullptr;  // rows from the top, tightly packed
};

// A texture object named `name` with the pixels uploaded; `filter` is the
// minification and magnification filter. 0 when host memory is exhausted.
hostmem::Handle MakeHostTexture(const std::string& name, int32_t kind, const TexturePixels& px, GLint filter);

// The host's "BMP" resource `id` as a texture: looked up right before its
// glGenTextures. 0 (logged) when the resource is missing or unreadable.
hostmem::Handle LoadBitmapTexture(int id, const std::string& name);

// The GL id in a texture object, read now; 0 for the null handle.
uint32_t TextureIdOf(hostmem::Handle texture);

}  // namespace host
