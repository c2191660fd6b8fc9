/*
 * Uploads pixels into new GL textures whose ids are stored inside host-memory texture objects, so
 * callers hold a handle and TextureIdOf reads the id from it. LoadBitmapTexture decodes a BMP
 * resource and passes the result to MakeHostTexture. Both need a GL context current on the calling
 * thread.
 */
#include "host_textures.h"

#include "host_objects.h"
#include "image_decode.h"
#include "log.h"
#include "resources.h"

namespace host {

hostmem::Handle MakeHostTexture(const std::string& name, int32_t kind, const TexturePixels& px, GLint filter) {
  const hostmem::Handle obj = NewTextureObject(name, kind);
  if (!obj) return 0;
  auto* id = static_cast<GLuint*>(hostmem::Address(obj, layout::kTextureId));
  glGenTextures(1, id);
  glBindTexture(GL_TEXTURE_2D, *id);
  // GL assumes rows aligned to 4 bytes by default: a tightly packed RGB row 3 pixels wide has 9
  // bytes but would be read as 12.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  const GLenum format = px.channels == 4 ? GL_RGBA : GL_RGB;
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), px.width, px.height, 0, format, GL_UNSIGNED_BYTE, px.pixels);
  return obj;
}

hostmem::Handle LoadBitmapTexture(int id, const std::string& name) {
  ResourceBytes res;
  if (!LoadHostResource(id, "BMP", res)) {
    Log("bitmap resource %d missing", id);
    return 0;
  }
  Image img;
  std::string error;
  if (!DecodeImage("bmp", res.data, res.size, img, error)) {
    Log("bitmap resource %d not loaded: %s", id, error.c_str());
    return 0;
  }
  // An unnamed texture gets kind 0. The pixels belong to img, which only has to live until
  // glTexImage2D has copied them.
  return MakeHostTexture(name, name.empty() ? 0 : kHostTextureKind,
                         TexturePixels{img.width, img.height, img.channels, img.pixels.data()}, GL_LINEAR);
}

uint32_t TextureIdOf(hostmem::Handle texture) {
  return texture ? hostmem::Get<uint32_t>(texture, layout::kTextureId) : 0;
}

}  // namespace host
