// Texture2D and Texture2DArray, and the list of live textures that
// ReleaseAllTextures walks.
#include <algorithm>
#include <mutex>
#include <set>

#include "rejix/engine.h"
#include "rejix/texture.h"
#include "texture_internal.h"

namespace ReJIX::RE {

namespace {

struct Registry {
  std::mutex lock;
  std::set<Texture2D*> textures;
  std::set<Texture2DArray*> arrays;
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives static textures
  return *r;
}

template <typename T>
void Track(std::set<T*>& set, T* t, bool add) {
  std::lock_guard<std::mutex> g(registry().lock);
  if (add)
    set.insert(t);
  else
    set.erase(t);
}

GLint MaxTextureSize() {
  GLint max = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
  return max > 0 ? max : 2048;
}

}  // namespace

Texture2D::Texture2D(const Tools::CImage* image, int f) : flags(f) {
  Track(registry().textures, this, true);
  if (image) SetImage(*image);
}

Texture2D::~Texture2D() {
  Release();
  Track(registry().textures, this, false);
}

void Texture2D::Release() {
  if (id && glGetString(GL_VERSION)) glDeleteTextures(1, &id);
  id = 0;
  width = height = channels = 0;
}

bool Texture2D::SetImage(const Tools::CImage& image) { return Upload(image, nullptr) == 0; }

int Texture2D::Upload(const Tools::CImage& image, bool (*stop)()) {
  if (!image.IsValid() || !detail::EnsureGlEntryPoints()) return 3;
  const GLint max = MaxTextureSize();
  if (image.width > max || image.height > max) return 3;
  static const GLenum formats[5] = {0, GL_RED, 0, GL_BGR, GL_BGRA};
  static const GLint internal[5] = {0, GL_R8, 0, GL_RGB8, GL_RGBA8};
  while (glGetError() != GL_NO_ERROR) {
  }
  if (!id) glGenTextures(1, &id);
  GLint old_texture = 0, old_unpack = 0, old_row = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &old_texture);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &old_unpack);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &old_row);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, image.pitch / image.bpp);
  glTexImage2D(GL_TEXTURE_2D, 0, internal[image.bpp], image.width, image.height, 0,
               formats[image.bpp], GL_UNSIGNED_BYTE, image.data);
  if (image.bpp == 1) {
    // One channel reads as grey with full alpha.
    const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  }
  const bool mip = flags & kMipmaps;
  const bool linear = flags & kLinear;
  const bool stopped = mip && stop && stop();
  if (mip && !stopped) glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  mip ? (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST)
                      : (linear ? GL_LINEAR : GL_NEAREST));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  const GLint wrap = (flags & kClamp) ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glPixelStorei(GL_UNPACK_ALIGNMENT, old_unpack);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, old_row);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(old_texture));
  if (glGetError() != GL_NO_ERROR || stopped) {
    Release();
    return stopped ? kStopped : 3;
  }
  width = image.width;
  height = image.height;
  channels = image.bpp;
  return 0;
}

int Texture2D::LoadTexture(const char* name, Assimp::IOSystem* archive) {
  Tools::AlignedMemory bytes;
  if (!Tools::LoadFileToMemory(bytes, name, archive)) return 1;
  return LoadFromMemory(bytes.data(), bytes.size());
}

bool Texture2D::SideLimits(int* maxWidth, int* maxHeight) {
  if (!detail::EnsureGlEntryPoints()) return false;
  // Packages come from table authors: their textures obey the limits the
  // caller set for this machine.
  const OptimizeSettings& limits = Config::GetOptimize();
  const int max = MaxTextureSize();
  auto cap = [max](int limit) { return limit > 0 ? std::min(limit, max) : max; };
  *maxWidth = cap(limits.maxTextureWidth);
  *maxHeight = cap(limits.maxTextureHeight);
  return true;
}

int Texture2D::LoadFromMemory(const void* bytes, std::size_t size, bool (*stop)()) {
  Tools::CImage image;
  if (!image.Decode(bytes, size)) return 2;
  if (stop && stop()) return kStopped;
  int maxWidth = 0, maxHeight = 0;
  if (!SideLimits(&maxWidth, &maxHeight)) return 3;
  if (!image.FitWithin(maxWidth, maxHeight)) return 2;
  return Upload(image, stop);
}

void Texture2D::Bind(int unit) const {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, id);
}

Texture2DArray::~Texture2DArray() {
  Release();
  Track(registry().arrays, this, false);
}

bool Texture2DArray::Create() {
  if (id) return true;
  if (!detail::EnsureGlEntryPoints()) return false;
  glGenTextures(1, &id);
  Track(registry().arrays, this, true);
  return id != 0;
}

bool Texture2DArray::SetEmpty(int w, int h, int n) {
  if (w <= 0 || h <= 0 || n <= 0 || !Create()) return false;
  GLint max_side = 0, max_layers = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
  glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &max_layers);
  if (w > max_side || h > max_side || n > max_layers) return false;
  while (glGetError() != GL_NO_ERROR) {
  }
  GLint old = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &old);
  glBindTexture(GL_TEXTURE_2D_ARRAY, id);
  glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, w, h, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D_ARRAY, static_cast<GLuint>(old));
  if (glGetError() != GL_NO_ERROR) return false;
  width = w, height = h, layers = n;
  return true;
}

void Texture2DArray::Release() {
  if (id && glGetString(GL_VERSION)) glDeleteTextures(1, &id);
  id = 0;
  width = height = layers = 0;
}

void Texture2DArray::Bind(int unit) const {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D_ARRAY, id);
}

void ReleaseAllTextures() {
  std::set<Texture2D*> textures;
  std::set<Texture2DArray*> arrays;
  {
    std::lock_guard<std::mutex> g(registry().lock);
    textures = registry().textures;
    arrays = registry().arrays;
  }
  for (Texture2D* t : textures) t->Release();
  for (Texture2DArray* a : arrays) a->Release();
}

}  // namespace ReJIX::RE
