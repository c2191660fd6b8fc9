// Textures whose pixels come from the CPU every frame: the streamed RGBA
// texture of an animated GIF, and the five camera images that trackers and
// plug-ins hand to JIX. Uploads go through a pixel-unpack buffer when the
// buffer-object entry points exist: orphaned, mapped and filled in one
// frame, copied into the texture in the next, so the CPU never waits.
#pragma once
#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ReJIX::RE {
class Texture2DArray;
}

namespace pbo {

// Textures of one stream, current in turn.
inline constexpr int kStreamTextures = 2;

// Bytes per pixel of a frame in `format` (0 for formats not streamed).
int PixelSize(GLenum format);

class TextureStream {
 public:
  TextureStream() = default;
  ~TextureStream();
  TextureStream(const TextureStream&) = delete;
  TextureStream& operator=(const TextureStream&) = delete;

  // Two textures of width x height (a new frame goes into the one not
  // current) and, when buffer objects exist, one unpack buffer; needs a
  // current context. The frame starts as `fill`. Each step of a large
  // stream takes a good part of a second (the driver clears what it makes),
  // so `stopCheck` is asked between them: true gives the set-up up, releases
  // what was made and returns false.
  bool Init(int width, int height, uint32_t fill = 0, bool (*stopCheck)() = nullptr);
  // One single-layer texture array per texture, for a custom model that
  // shows the stream.
  void EnsureTextureArrays();
  // Moves the frame towards the GPU: see texture_stream.cpp.
  void Upload();
  void Release();

  GLuint CurrentTexture() const;
  // The texture array that receives the frames with the current texture
  // (0 when none).
  GLuint CurrentTextureArray() const;
  // The CPU picture the producer writes: width x height RGBA pixels.
  uint8_t* FrameBuffer() { return reinterpret_cast<uint8_t*>(frame_.data()); }
  uint32_t* Pixels() { return frame_.data(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool UsesUnpackBuffer() const { return !buffers_.empty(); }
  void MarkChanged() { changed_ = true; }

  bool useArrays = false;  // uploads also go into the texture arrays

 private:
  void CopyIntoArray(size_t index, const void* pixels);

  std::vector<GLuint> textures_;
  std::vector<GLuint> buffers_;
  std::vector<ReJIX::RE::Texture2DArray*> arrays_;
  std::vector<uint32_t> frame_;
  int currentTexture_ = 0, currentBuffer_ = 0;
  bool firstUpload_ = true, changed_ = false, bufferFilled_ = false;
  int width_ = 0, height_ = 0;
  GLenum format_ = GL_RGBA;
};

// --- Camera images ----------------------------------------------------------

constexpr int kCamImages = 5;
constexpr int kRawCamImage = 4;
constexpr int kRawCamMaxSide = 2048;
// A camera image older than this is not shown.
constexpr double kCamImageMaxAgeMs = 500.0;

// Textures and unpack buffers of the five images (game rendering start).
void Init();
// The CPU buffers, allocated when missing, with their changed marks cleared
// (the tracker's capture start, possibly before any context).
void AllocBuffers();
// Uploads every changed image (end of frame).
void Update();
// Deletes the GL objects and frees the CPU buffers (game rendering end).
void Release();

// Export side, possibly on a plug-in's thread: the CPU buffer of image
// i mod 4 (null before AllocBuffers or for a negative i), and the producer's
// word that an image is complete (image 3 goes to image 2 with red and blue
// exchanged). Answers the time stamp, or -1 for an image outside 0 to 4.
void* CamBuffer(int image);
double CamUpdateCompleted(int image);
// A tracker's raw picture (its own buffer, size and format) as image 4; a
// picture without data or larger than 2048 on a side is refused.
void SetRawCamImage(const void* data, int width, int height, GLenum format);

// The newest image's texture and size; 0 when none arrived yet or the
// newest is older than 500 ms (at `nowMs`, or the tracker clock).
GLuint GetCamImage(int* width, int* height);
GLuint GetCamImageAt(double nowMs, int* width, int* height);
// The texture of one image (0 before Init or outside 0 to 4).
GLuint CamTexture(int image);
// When the newest image arrived (tracker clock, ms); 0 before any.
double LastCamImageTime();

}  // namespace pbo
