#include "image_decode.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace host {
namespace {

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

bool SideOk(long long w, long long h) { return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide; }

// Fills `img` (top row first, RGB or RGBA) from rows of BGR or BGRA pixels
// (`bytes` each) lying `stride` bytes apart, bottom row first unless `top_down`.
void FromBgrRows(Image& img, const uint8_t* rows, int w, int h, std::size_t bytes, std::size_t stride,
                 bool top_down) {
  img.width = w;
  img.height = h;
  img.channels = bytes == 4 ? 4 : 3;
  img.pixels.resize(std::size_t(w) * h * img.channels);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = rows + stride * std::size_t(top_down ? y : h - 1 - y);
    uint8_t* out = &img.pixels[std::size_t(y) * w * img.channels];
    for (int x = 0; x < w; ++x) {
      const uint8_t* px = row + std::size_t(x) * bytes;
      out[0] = px[2];
      out[1] = px[1];
      out[2] = px[0];
      if (img.channels == 4) out[3] = px[3];
      out += img.channels;
    }
  }
}

bool DecodeBmp(const uint8_t* d, std::size_t n, Image& img, std::string& err) {
  if (n < 54 || d[0] != 'B' || d[1] != 'M') return err = "BMP: no BM header", false;
  const uint32_t offset = U32(d + 10);
  const uint32_t header = U32(d + 14);
  if (header < 40) return err = "BMP: unsupported info header", false;
  const int32_t w = int32_t(U32(d + 18));
  // Negative for top-down rows; its size in 64 bits (the lowest int has no
  // positive twin).
  int64_t h = int32_t(U32(d + 22));
  const uint16_t bpp = U16(d + 28);
  const uint32_t compression = U32(d + 30);
  const bool top_down = h < 0;
  if (top_down) h = -h;
  if (!SideOk(w, h)) return err = "BMP: bad size", false;
  if (compression != 0 && !(compression == 3 && bpp == 32)) return err = "BMP: compressed data", false;
  if (bpp != 24 && bpp != 32) return err = "BMP: only 24- and 32-bit images", false;
  const std::size_t bytes = bpp / 8;
  const std::size_t stride = (std::size_t(w) * bytes + 3) & ~std::size_t(3);
  if (offset > n || stride * std::size_t(h) > n - offset) return err = "BMP: pixel data runs past the end", false;
  FromBgrRows(img, d + offset, w, int(h), bytes, stride, top_down);
  return true;
}

// Fewest bytes run-length data can spend on `count` pixels: a packet holds
// at most 128 of them and spends a head byte and one pixel at least.
std::size_t LeastRleBytes(std::size_t count, std::size_t bytes) { return (count + 127) / 128 * (1 + bytes); }

bool DecodeTga(const uint8_t* d, std::size_t n, Image& img, std::string& err) {
  if (n < 18) return err = "TGA: too short", false;
  const uint8_t id_len = d[0], cmap_type = d[1], type = d[2];
  const int w = U16(d + 12), h = U16(d + 14);
  const uint8_t bpp = d[16], desc = d[17];
  if (cmap_type != 0 || (type != 2 && type != 10)) return err = "TGA: only true-colour images", false;
  if (bpp != 24 && bpp != 32) return err = "TGA: only 24- and 32-bit images", false;
  if (!SideOk(w, h)) return err = "TGA: bad size", false;
  const std::size_t bytes = bpp / 8;
  const std::size_t count = std::size_t(w) * h;
  std::size_t at = 18 + id_len;
  if (at > n) return err = "TGA: header runs past the end", false;
  const bool top_down = desc & 0x20;
  // The data must be able to hold the picture before the picture is
  // allocated: a header alone declares up to a quarter of a gigabyte.
  if (type == 2) {
    // Trailing data after the pixels is allowed (tables append packages to TGAs).
    if (count * bytes > n - at) return err = "TGA: pixel data runs past the end", false;
    FromBgrRows(img, d + at, w, h, bytes, std::size_t(w) * bytes, top_down);
    return true;
  }
  if (LeastRleBytes(count, bytes) > n - at) return err = "TGA: RLE data runs past the end", false;
  std::vector<uint8_t> raw(count * bytes);
  std::size_t filled = 0;
  while (filled < count) {
    if (at >= n) return err = "TGA: RLE data runs past the end", false;
    const uint8_t head = d[at++];
    const std::size_t run = (head & 0x7F) + 1u;
    if (run > count - filled) return err = "TGA: RLE run overflows the image", false;
    if (head & 0x80) {
      if (bytes > n - at) return err = "TGA: RLE data runs past the end", false;
      for (std::size_t i = 0; i < run; ++i) std::memcpy(&raw[(filled + i) * bytes], d + at, bytes);
      at += bytes;
    } else {
      if (run * bytes > n - at) return err = "TGA: RLE data runs past the end", false;
      std::memcpy(&raw[filled * bytes], d + at, run * bytes);
      at += run * bytes;
    }
    filled += run;
  }
  FromBgrRows(img, raw.data(), w, h, bytes, std::size_t(w) * bytes, top_down);
  return true;
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Whether the image data of a PNG can unpack to the rows its header
// declares (each row's filter byte and packed samples): libpng allocates
// the whole picture before it finds the data short. Chunks are walked as far
// as the file goes; a chunk cut by the end counts for what is there.
bool PngDataCanHoldRows(const uint8_t* d, std::size_t n, uint64_t w, uint64_t h) {
  if (n < 33) return false;
  const int depth = d[24];
  int samples = 0;
  switch (d[25]) {
    case 0: case 3: samples = 1; break;
    case 2: samples = 3; break;
    case 4: samples = 2; break;
    case 6: samples = 4; break;
    default: return false;
  }
  const uint64_t bits = w * uint64_t(samples) * uint64_t(depth);
  // Interlaced rows are shorter and more: only the samples themselves count.
  const uint64_t least = d[28] == 0 ? ((bits + 7) / 8 + 1) * h : bits * h / 8;
  uint64_t idat = 0;
  for (std::size_t i = 8; i + 8 <= n;) {
    const uint64_t len = Be32(d + i);
    const uint64_t there = std::min<uint64_t>(len, n - i - 8);
    if (std::memcmp(d + i + 4, "IDAT", 4) == 0) idat += there;
    if (std::memcmp(d + i + 4, "IEND", 4) == 0 || there < len) break;
    i += std::size_t(12 + len) > n - i ? n - i : std::size_t(12 + len);
  }
  return packing::DeflateCanHold(idat) >= least;
}

bool DecodePng(const uint8_t* d, std::size_t n, Image& img, std::string& err) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, d, n)) return err = std::string("PNG: ") + png.message, false;
  if (!SideOk(png.width, png.height)) {
    png_image_free(&png);
    return err = "PNG: bad size", false;
  }
  if (!PngDataCanHoldRows(d, n, png.width, png.height)) {
    png_image_free(&png);
    return err = "PNG: image data too short for its size", false;
  }
  const bool alpha = png.format & PNG_FORMAT_FLAG_ALPHA;
  png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  img.width = int(png.width);
  img.height = int(png.height);
  img.channels = alpha ? 4 : 3;
  img.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, img.pixels.data(), 0, nullptr)) {
    err = std::string("PNG: ") + png.message;
    png_image_free(&png);
    img = Image{};
    return false;
  }
  return true;
}

}  // namespace

uint64_t GlBytesOf(std::string_view extension, const uint8_t* d, std::size_t n) {
  std::string ext(extension);
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  long long w = 0, h = 0;
  if (!d) return 0;
  if (ext == "bmp" && n >= 54 && d[0] == 'B' && d[1] == 'M') {
    w = int32_t(U32(d + 18));
    h = int32_t(U32(d + 22));
    if (h < 0) h = -h;
  } else if (ext == "tga" && n >= 18) {
    w = U16(d + 12);
    h = U16(d + 14);
  } else if (ext == "png" && n >= 24 && std::memcmp(d + 12, "IHDR", 4) == 0) {
    w = Be32(d + 16);
    h = Be32(d + 20);
  }
  return SideOk(w, h) ? uint64_t(w) * uint64_t(h) * 4 : 0;
}

bool DecodeImage(std::string_view extension, const uint8_t* data, std::size_t size, Image& out,
                 std::string& error) {
  std::string ext(extension);
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  out = Image{};
  if (!data) return error = "no data", false;
  if (ext == "bmp") return DecodeBmp(data, size, out, error);
  if (ext == "tga") return DecodeTga(data, size, out, error);
  if (ext == "png") return DecodePng(data, size, out, error);
  error = "unsupported image type \"" + ext + "\"";
  return false;
}

}  // namespace host
