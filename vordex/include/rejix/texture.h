// GL textures made from decoded images. The GL calls need a current context
// with GL 3 entry points; constructing without an image needs none.
#pragma once
#include <cstddef>
#include <cstdint>

#include "rejix/api.h"
#include "rejix/tools.h"

namespace Assimp {
class IOSystem;
}

namespace ReJIX::RE {

class VORDEX_API Texture2D {
 public:
  enum Flags : int {
    kMipmaps = 1,  // build mipmaps and filter with them
    kLinear = 2,   // linear filtering (else nearest)
    kClamp = 4,    // clamp to edge (else repeat)
  };

  // With an image, uploads it at once (SetImage).
  explicit Texture2D(const Tools::CImage* image = nullptr, int flags = kMipmaps | kLinear);
  ~Texture2D();
  Texture2D(const Texture2D&) = delete;
  Texture2D& operator=(const Texture2D&) = delete;

  // Uploads the image, replacing any earlier one; its first (top) row
  // becomes t = 0. Grey images become one red channel (read as grey),
  // B,G,R(,A) images RGB(A). False for an
  // invalid image or when GL refuses it.
  bool SetImage(const Tools::CImage& image);
  // Decodes a member of `archive` (or the file `name` when null) and
  // uploads it as LoadFromMemory does: 0 when loaded, 1 when missing, 2 when
  // not an image, 3 when the upload failed.
  int LoadTexture(const char* name, Assimp::IOSystem* archive);
  // Decodes encoded image bytes (PNG, JPEG, BMP, TGA) and uploads them. An
  // image larger than the texture limits of Config::GetOptimize (or than GL
  // allows) is first shrunk to fit, keeping its aspect. 0 when loaded, 2
  // when not an image, 3 when the upload failed, 4 when `stop` (asked
  // between the decode, the upload and the mipmaps, each a good part of a
  // second for a large image) said to stop; no texture is left then.
  int LoadFromMemory(const void* bytes, std::size_t size, bool (*stop)() = nullptr);
  // The largest image LoadFromMemory uploads unshrunk: the limits of
  // Config::GetOptimize within what GL takes. False without a usable
  // context.
  static bool SideLimits(int* maxWidth, int* maxHeight);
  void Release();  // deletes the GL texture
  void Bind(int unit) const;
  static constexpr int kStopped = 4;

  unsigned int id = 0;  // GL name, 0 until an image is set
  int width = 0;
  int height = 0;
  int channels = 0;  // 1, 3 or 4 as uploaded
  int flags = 0;

 private:
  // SetImage's work; 0, 3 when GL refused, kStopped when `stop` said so
  // between the upload and the mipmaps.
  int Upload(const Tools::CImage& image, bool (*stop)());
};

class VORDEX_API Texture2DArray {
 public:
  Texture2DArray() = default;
  ~Texture2DArray();
  Texture2DArray(const Texture2DArray&) = delete;
  Texture2DArray& operator=(const Texture2DArray&) = delete;

  // Makes the GL name (no storage yet). False without a context.
  bool Create();
  // RGBA8 storage for `layers` images of width x height, contents zero;
  // creates the name when needed. False for sizes beyond GL's limits.
  bool SetEmpty(int width, int height, int layers);
  void Release();
  void Bind(int unit) const;

  unsigned int id = 0;
  int width = 0;
  int height = 0;
  int layers = 0;
};

// Deletes the GL textures of every live Texture2D and Texture2DArray (the
// objects stay, with id 0). Part of releasing the library's GL objects.
VORDEX_API void ReleaseAllTextures();

}  // namespace ReJIX::RE
