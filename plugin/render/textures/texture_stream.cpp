#include "render/textures/texture_stream.h"

#include <GL/glext.h>

#include <atomic>
#include <cstring>

#include "core/debug_log.h"
#include "core/module_globals.h"
#include "core/interceptions.h"
#include "rejix/texture.h"
#include "tracking/samples.h"  // tracking::GetTimeMs

namespace pbo {
namespace {

// The buffer-object entry points of the current context; all or none.
struct BufferCalls {
  PFNGLGENBUFFERSPROC gen = nullptr;
  PFNGLBINDBUFFERPROC bind = nullptr;
  PFNGLBUFFERDATAPROC data = nullptr;
  PFNGLMAPBUFFERPROC map = nullptr;
  PFNGLUNMAPBUFFERPROC unmap = nullptr;
  PFNGLDELETEBUFFERSPROC del = nullptr;
  PFNGLTEXSUBIMAGE3DPROC texSubImage3D = nullptr;
  bool Complete() const { return gen && bind && data && map && unmap && del; }
};

template <typename Fn>
Fn Entry(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(Real_wglGetProcAddress(name)));
}

BufferCalls LoadBufferCalls() {
  BufferCalls c;
  c.gen = Entry<PFNGLGENBUFFERSPROC>("glGenBuffers");
  c.bind = Entry<PFNGLBINDBUFFERPROC>("glBindBuffer");
  c.data = Entry<PFNGLBUFFERDATAPROC>("glBufferData");
  c.map = Entry<PFNGLMAPBUFFERPROC>("glMapBuffer");
  c.unmap = Entry<PFNGLUNMAPBUFFERPROC>("glUnmapBuffer");
  c.del = Entry<PFNGLDELETEBUFFERSPROC>("glDeleteBuffers");
  c.texSubImage3D = Entry<PFNGLTEXSUBIMAGE3DPROC>("glTexSubImage3D");
  return c;
}

BufferCalls g_calls;

// Rows of any width: RGB rows need not be 4-byte aligned.
class UnpackAlignment {
 public:
  UnpackAlignment() {
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &saved_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  }
  ~UnpackAlignment() { glPixelStorei(GL_UNPACK_ALIGNMENT, saved_); }

 private:
  GLint saved_ = 4;
};

// Gives the bound unpack buffer new storage (the old one stays with any
// transfer still reading it) and fills it; false when it cannot be mapped.
bool OrphanAndFill(const BufferCalls& c, const void* pixels, size_t bytes) {
  c.data(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_DRAW);
  void* target = c.map(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY);
  if (!target) return false;
  std::memcpy(target, pixels, bytes);
  return c.unmap(GL_PIXEL_UNPACK_BUFFER) == GL_TRUE;
}

GLuint NewTexture(int width, int height, GLint filter, const void* pixels) {
  GLuint id = 0;
  // JIX's own textures bypass the interceptions that learn the host's.
  Real_glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  Real_glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
  return id;
}

}  // namespace

int PixelSize(GLenum format) {
  switch (format) {
    case GL_LUMINANCE:
      return 1;
    case GL_RGB:
    case GL_BGR:
      return 3;
    case GL_RGBA:
    case GL_BGRA:
      return 4;
    default:
      return 0;
  }
}

// --- TextureStream ----------------------------------------------------------

TextureStream::~TextureStream() {
  // Textures and buffers belong to a context that may be gone; only the
  // CPU side is freed here (Release frees the rest).
  for (auto* a : arrays_) delete a;
}

bool TextureStream::Init(int width, int height, uint32_t fill, bool (*stopCheck)()) {
  Release();
  width_ = width > 0 ? width : 1;
  height_ = height > 0 ? height : 1;
  format_ = GL_RGBA;
  currentTexture_ = currentBuffer_ = 0;
  firstUpload_ = true;
  changed_ = bufferFilled_ = false;
  const auto stopped = [&] {
    if (!stopCheck || !stopCheck()) return false;
    Release();
    return true;
  };
  frame_.assign(size_t(width_) * size_t(height_), fill);
  // Two textures taken in turn: a new frame goes into the one the frame in
  // flight does not sample, so the driver never has to finish that frame
  // before the copy (with one texture every new frame stalled the CPU).
  for (int i = 0; i < kStreamTextures; ++i) {
    if (stopped()) return false;
    textures_.push_back(NewTexture(width_, height_, GL_LINEAR, nullptr));
  }
  if (stopped()) return false;
  g_calls = LoadBufferCalls();
  if (g_calls.Complete()) {
    GLuint buffer = 0;
    g_calls.gen(1, &buffer);
    g_calls.bind(GL_PIXEL_UNPACK_BUFFER, buffer);
    g_calls.data(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(frame_.size() * 4), nullptr, GL_STREAM_DRAW);
    g_calls.bind(GL_PIXEL_UNPACK_BUFFER, 0);
    buffers_.push_back(buffer);
  }
  return !stopped();
}

void TextureStream::EnsureTextureArrays() {
  if (arrays_.size() == textures_.size()) return;
  for (auto* a : arrays_) delete a;
  arrays_.clear();
  for (size_t i = 0; i < textures_.size(); ++i) {
    auto* a = new ReJIX::RE::Texture2DArray;
    if (!a->Create() || !a->SetEmpty(width_, height_, 1)) {
      WriteDebugLog("A texture stream's texture array could not be made.\n");
    }
    arrays_.push_back(a);
  }
}

GLuint TextureStream::CurrentTexture() const {
  return size_t(currentTexture_) < textures_.size() ? textures_[size_t(currentTexture_)] : 0;
}

GLuint TextureStream::CurrentTextureArray() const {
  return size_t(currentTexture_) < arrays_.size() ? arrays_[size_t(currentTexture_)]->id : 0;
}

void TextureStream::CopyIntoArray(size_t index, const void* pixels) {
  if (!useArrays || index >= arrays_.size() || !arrays_[index]->id || !g_calls.texSubImage3D) return;
  glBindTexture(GL_TEXTURE_2D_ARRAY, arrays_[index]->id);
  g_calls.texSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, width_, height_, 1, format_, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
}

// Without an unpack buffer the frame goes straight into the next texture,
// which becomes current. With one, the first upload is direct too;
// afterwards a frame waiting in the buffer is copied into the next texture,
// and a changed frame is written into fresh buffer storage, to reach a
// texture one upload later.
void TextureStream::Upload() {
  if (textures_.empty()) return;
  UnpackAlignment alignment;
  if (buffers_.empty()) {
    if (!changed_ && !firstUpload_) return;
    if (!firstUpload_) currentTexture_ = (currentTexture_ + 1) % int(textures_.size());
    glBindTexture(GL_TEXTURE_2D, CurrentTexture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, format_, GL_UNSIGNED_BYTE, frame_.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    CopyIntoArray(size_t(currentTexture_), frame_.data());
    firstUpload_ = changed_ = false;
    return;
  }
  if (firstUpload_) {
    firstUpload_ = false;
    CopyIntoArray(0, frame_.data());
    glBindTexture(GL_TEXTURE_2D, textures_[0]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, format_, GL_UNSIGNED_BYTE, frame_.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    currentTexture_ = currentBuffer_ = 0;
    changed_ = false;
    return;
  }
  if (bufferFilled_) {
    currentTexture_ = (currentTexture_ + 1) % int(textures_.size());
    g_calls.bind(GL_PIXEL_UNPACK_BUFFER, buffers_[size_t(currentBuffer_)]);
    glBindTexture(GL_TEXTURE_2D, CurrentTexture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, format_, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    CopyIntoArray(size_t(currentTexture_), nullptr);
    g_calls.bind(GL_PIXEL_UNPACK_BUFFER, 0);
    bufferFilled_ = false;
  }
  if (changed_) {
    currentBuffer_ = (currentBuffer_ + 1) % int(buffers_.size());
    g_calls.bind(GL_PIXEL_UNPACK_BUFFER, buffers_[size_t(currentBuffer_)]);
    const bool filled = OrphanAndFill(g_calls, frame_.data(), frame_.size() * 4);
    g_calls.bind(GL_PIXEL_UNPACK_BUFFER, 0);
    // A buffer that could not be mapped is tried again at the next upload.
    if (filled) {
      changed_ = false;
      bufferFilled_ = true;
    }
  }
}

void TextureStream::Release() {
  if (!buffers_.empty() && g_calls.del) g_calls.del(GLsizei(buffers_.size()), buffers_.data());
  if (!textures_.empty()) Real_glDeleteTextures(GLsizei(textures_.size()), textures_.data());
  for (auto* a : arrays_) delete a;
  arrays_.clear();
  buffers_.clear();
  textures_.clear();
  frame_.clear();
  frame_.shrink_to_fit();
}

// --- Camera images ----------------------------------------------------------

namespace {

struct CamImage {
  int width, height;
  uint8_t* cpu = nullptr;        // what producers write (image 4: maybe a plug-in's)
  GLuint texture = 0, buffer = 0;
  std::atomic<bool> changed{false};
  // Image 4: what its unpack buffer holds, copied at the next update.
  int bufferWidth = 0, bufferHeight = 0;
  GLenum bufferFormat = GL_RGBA;
  bool bufferFilled = false;
};

CamImage g_cams[kCamImages] = {{320, 240}, {320, 240}, {640, 480}, {640, 480}, {kRawCamMaxSide, kRawCamMaxSide}};
// The library's own buffer of image 4, kept while image 4 shows a plug-in's.
uint8_t* g_rawOwnBuffer = nullptr;
// Image 4's current picture; written with the data pointer by the producer.
std::atomic<int> g_rawWidth{0}, g_rawHeight{0};
std::atomic<GLenum> g_rawFormat{GL_RGBA};
std::atomic<const uint8_t*> g_rawData{nullptr};
bool g_camBuffers = false;  // unpack buffers made at Init
std::atomic<int> g_newest{-1};
std::atomic<double> g_newestTime{0.0};

size_t CamBytes(int i) { return size_t(g_cams[i].width) * size_t(g_cams[i].height) * 4; }

int RawPixelSize(GLenum format) {
  if (format == GL_RGB || format == GL_BGR) return 3;
  if (format == GL_LUMINANCE) return 1;
  return 4;
}

// Uploads of a format that GL takes for 1, 3 or 4 bytes a pixel; anything
// else is read as RGBA.
GLenum UploadFormat(GLenum format) {
  return format == GL_RGB || format == GL_BGR || format == GL_LUMINANCE || format == GL_BGRA ? format : GL_RGBA;
}

void MarkNewest(int image) {
  g_cams[image].changed.store(true, std::memory_order_release);
  g_newest.store(image, std::memory_order_release);
  g_newestTime.store(tracking::GetTimeMs(), std::memory_order_release);
}

}  // namespace

void AllocBuffers() {
  for (int i = 0; i < kCamImages; ++i) {
    uint8_t*& own = i == kRawCamImage ? g_rawOwnBuffer : g_cams[i].cpu;
    if (!own) own = new uint8_t[CamBytes(i)]();
    g_cams[i].changed.store(false);
  }
  if (!g_cams[kRawCamImage].cpu) g_cams[kRawCamImage].cpu = g_rawOwnBuffer;
  g_camBuffers = false;
}

void Init() {
  SetBreadcrumb("TAG: FILE=pbo, LINE=78, FUNC=pbo::Init");
  // Buffers made now are zeroed as they are made; only those a camera
  // tracker had before this start may hold an old picture.
  bool had[kCamImages];
  for (int i = 0; i < kCamImages; ++i) had[i] = (i == kRawCamImage ? g_rawOwnBuffer : g_cams[i].cpu) != nullptr;
  AllocBuffers();
  for (int i = 0; i < kCamImages; ++i) {
    uint8_t* cpu = i == kRawCamImage ? g_rawOwnBuffer : g_cams[i].cpu;
    if (had[i]) std::memset(cpu, 0, CamBytes(i));
    g_cams[i].texture = NewTexture(g_cams[i].width, g_cams[i].height, GL_NEAREST, cpu);
  }
  g_calls = LoadBufferCalls();
  g_camBuffers = g_calls.Complete();
  if (g_camBuffers) {
    for (int i = 0; i < kCamImages; ++i) {
      g_calls.gen(1, &g_cams[i].buffer);
      g_calls.bind(GL_PIXEL_UNPACK_BUFFER, g_cams[i].buffer);
      g_calls.data(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(CamBytes(i)), nullptr, GL_STREAM_DRAW);
      g_cams[i].bufferFilled = false;
    }
    g_calls.bind(GL_PIXEL_UNPACK_BUFFER, 0);
  }
}

void Update() {
  UnpackAlignment alignment;
  for (int i = 0; i < kCamImages; ++i) {
    CamImage& cam = g_cams[i];
    if (!cam.texture) continue;
    const bool changed = cam.changed.exchange(false, std::memory_order_acq_rel);
    // A picture waiting in the unpack buffer goes on even when no new one
    // came: a single image must reach its texture too.
    const bool waiting = g_camBuffers && cam.bufferFilled;
    if (!changed && !waiting) continue;
    int width = cam.width, height = cam.height;
    GLenum format = GL_RGBA;
    const uint8_t* pixels = cam.cpu;
    if (i == kRawCamImage) {
      pixels = g_rawData.load(std::memory_order_acquire);
      width = g_rawWidth.load();
      height = g_rawHeight.load();
      format = g_rawFormat.load();
    }
    const bool fresh = changed && pixels && width > 0 && height > 0;
    glBindTexture(GL_TEXTURE_2D, cam.texture);
    if (g_camBuffers) {
      g_calls.bind(GL_PIXEL_UNPACK_BUFFER, cam.buffer);
      // What the buffer got last time, with the size it had then.
      if (cam.bufferFilled) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cam.bufferWidth, cam.bufferHeight, UploadFormat(cam.bufferFormat),
                        GL_UNSIGNED_BYTE, nullptr);
        cam.bufferFilled = false;
      }
      if (fresh) {
        const size_t bytes = size_t(width) * size_t(height) * size_t(RawPixelSize(format));
        cam.bufferFilled = OrphanAndFill(g_calls, pixels, bytes);
        cam.bufferWidth = width;
        cam.bufferHeight = height;
        cam.bufferFormat = format;
      }
    } else if (fresh) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, UploadFormat(format), GL_UNSIGNED_BYTE, pixels);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  if (g_camBuffers) g_calls.bind(GL_PIXEL_UNPACK_BUFFER, 0);
}

void Release() {
  for (int i = 0; i < kCamImages; ++i) {
    CamImage& cam = g_cams[i];
    if (g_camBuffers && cam.buffer && g_calls.del) g_calls.del(1, &cam.buffer);
    if (cam.texture) Real_glDeleteTextures(1, &cam.texture);
    cam.buffer = cam.texture = 0;
    cam.bufferFilled = false;
    if (i != kRawCamImage) delete[] cam.cpu;
    cam.cpu = nullptr;
    cam.changed.store(false);
  }
  delete[] g_rawOwnBuffer;
  g_rawOwnBuffer = nullptr;
  g_rawData.store(nullptr);
  g_camBuffers = false;
  g_newest.store(-1);
  g_newestTime.store(0.0);
}

void* CamBuffer(int image) {
  // A negative index names no image (taken modulo 4 it would reach before
  // the first).
  if (image < 0) return nullptr;
  return g_cams[image % 4].cpu;
}

double CamUpdateCompleted(int image) {
  if (image < 0 || image >= kCamImages) return -1.0;
  if (image == 3) {
    const uint8_t* from = g_cams[3].cpu;
    uint8_t* to = g_cams[2].cpu;
    if (from && to) {
      for (size_t p = 0; p < CamBytes(2); p += 4) {
        to[p] = from[p + 2];
        to[p + 1] = from[p + 1];
        to[p + 2] = from[p];
        to[p + 3] = from[p + 3];
      }
    }
    image = 2;
  }
  if (image == kRawCamImage) {
    // The library's own buffer at the full size, as the tracker wrote it.
    if (!g_rawOwnBuffer) return -1.0;
    g_rawWidth.store(kRawCamMaxSide);
    g_rawHeight.store(kRawCamMaxSide);
    g_rawFormat.store(GL_RGBA);
    g_rawData.store(g_rawOwnBuffer, std::memory_order_release);
  }
  MarkNewest(image);
  return g_newestTime.load();
}

void SetRawCamImage(const void* data, int width, int height, GLenum format) {
  // Image 4's texture is 2048 x 2048: a larger picture would be copied from
  // beyond what it is.
  if (!data || width <= 0 || height <= 0 || width > kRawCamMaxSide || height > kRawCamMaxSide) return;
  g_rawWidth.store(width);
  g_rawHeight.store(height);
  g_rawFormat.store(format);
  g_rawData.store(static_cast<const uint8_t*>(data), std::memory_order_release);
  MarkNewest(kRawCamImage);
}

GLuint GetCamImageAt(double nowMs, int* width, int* height) {
  const int newest = g_newest.load(std::memory_order_acquire);
  if (newest < 0 || newest >= kCamImages) return 0;
  if (nowMs - g_newestTime.load(std::memory_order_acquire) > kCamImageMaxAgeMs) return 0;
  if (width) *width = newest == kRawCamImage ? g_rawWidth.load() : g_cams[newest].width;
  if (height) *height = newest == kRawCamImage ? g_rawHeight.load() : g_cams[newest].height;
  return g_cams[newest].texture;
}

GLuint GetCamImage(int* width, int* height) { return GetCamImageAt(tracking::GetTimeMs(), width, height); }

GLuint CamTexture(int image) { return image >= 0 && image < kCamImages ? g_cams[image].texture : 0; }

double LastCamImageTime() { return g_newest.load() < 0 ? 0.0 : g_newestTime.load(); }

}  // namespace pbo
