// PNG through libpng, JPEG through libjpeg-turbo and BMP by our own reader:
// the distribution's image library would bring its whole codec stack (and
// some hundred shared libraries) into the host with the rendering library.
//
// libpng and libjpeg report errors by jumping back to a setjmp: the
// functions holding a setjmp keep no objects with destructors in their own
// frame; whatever needs freeing lives in the caller's frame.
#include "tools_image_codecs.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace ReJIX::Tools::image_codecs {

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// ---- PNG ----

// Ancillary chunks (profiles, compressed text) may not make libpng allocate
// more than this.
constexpr png_alloc_size_t kPngChunkLimit = kMaxPngChunkBytes;

struct PngSource {
  const uint8_t* p;
  std::size_t n;
  std::size_t at;
};

void PngRead(png_structp png, png_bytep out, size_t len) {
  auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
  if (len > s->n - s->at) png_error(png, "file cut short");
  std::memcpy(out, s->p + s->at, len);
  s->at += len;
}

// Errors end the decode; warnings (a bad ancillary chunk) are dropped, as
// libpng then skips what it warned about.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

bool ReadPng(PngReader& r, PngSource& src, CImage& img) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, &src, PngRead);
  png_set_user_limits(r.png, CImage::kMaxSide, CImage::kMaxSide);
  png_set_chunk_malloc_max(r.png, kPngChunkLimit);
  png_read_info(r.png, r.info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0, interlace = 0;
  if (!png_get_IHDR(r.png, r.info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr)) return false;
  const bool trns = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
  // Grey stays one byte (a transparent grey is ignored); grey with alpha
  // becomes B, G, R, A; colour takes an alpha channel from a tRNS chunk.
  int channels = 0;
  switch (colour) {
    case PNG_COLOR_TYPE_GRAY: channels = 1; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_PALETTE: channels = trns ? 4 : 3; break;
    default: return false;
  }
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
  if (channels == 4 && trns) png_set_tRNS_to_alpha(r.png);
  if (colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r.png);
  if (colour & PNG_COLOR_MASK_COLOR) png_set_bgr(r.png);
  if (depth == 16) png_set_scale_16(r.png);  // rounds to the nearest 8-bit value
  const int passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  if (png_get_channels(r.png, r.info) != channels || png_get_bit_depth(r.png, r.info) != 8 ||
      png_get_rowbytes(r.png, r.info) != std::size_t(w) * std::size_t(channels))
    return false;
  if (!img.Create(int(w), int(h), channels)) return false;
  // Interlaced passes fill in the rows they already hold.
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(r.png, img.Row(int(y)), nullptr);
  png_read_end(r.png, nullptr);
  return true;
}

// ---- JPEG ----

struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void JpegExit(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1); }
// Nothing is printed into the host's console; damaged scan data is decoded
// as far as it goes, as it always was.
void JpegMessage(j_common_ptr, int) {}
void JpegOutput(j_common_ptr) {}

struct JpegReader {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  bool created = false;
  AlignedMemory row;  // one CMYK row
  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// Inverted CMYK (as Adobe's writers store it) to B, G, R.
void CmykToBgr(const uint8_t* s, uint8_t* d, int w) {
  for (int x = 0; x < w; ++x, s += 4, d += 3) {
    const int k = s[3];
    d[0] = uint8_t(k - ((255 - s[2]) * k >> 8));
    d[1] = uint8_t(k - ((255 - s[1]) * k >> 8));
    d[2] = uint8_t(k - ((255 - s[0]) * k >> 8));
  }
}

bool ReadJpeg(JpegReader& r, const uint8_t* p, std::size_t n, CImage& img) {
  r.info.err = jpeg_std_error(&r.errors.mgr);
  r.errors.mgr.error_exit = JpegExit;
  r.errors.mgr.emit_message = JpegMessage;
  r.errors.mgr.output_message = JpegOutput;
  if (setjmp(r.errors.jump)) return false;
  jpeg_create_decompress(&r.info);
  r.created = true;
  // Progressive files hold all coefficients at once: bounded like a picture.
  r.info.mem->max_memory_to_use = long(CImage::kMaxBytes);
  jpeg_mem_src(&r.info, p, static_cast<unsigned long>(n));
  if (jpeg_read_header(&r.info, TRUE) != JPEG_HEADER_OK) return false;
  const int components = r.info.num_components;
  const bool cmyk = components == 4;
  if (components == 1) {
    r.info.out_color_space = JCS_GRAYSCALE;
  } else if (cmyk) {
    r.info.out_color_space = JCS_CMYK;
  } else if (components == 3) {
    r.info.out_color_space = JCS_EXT_BGR;
  } else {
    return false;
  }
  jpeg_start_decompress(&r.info);
  const int w = int(r.info.output_width), h = int(r.info.output_height);
  const int channels = components == 1 ? 1 : 3;
  if (r.info.output_components != (cmyk ? 4 : channels)) return false;
  if (!img.Create(w, h, channels)) return false;
  if (cmyk && !r.row.Resize(std::size_t(w) * 4)) return false;
  while (r.info.output_scanline < r.info.output_height) {
    const int y = int(r.info.output_scanline);
    JSAMPROW row = cmyk ? r.row.data() : img.Row(y);
    if (jpeg_read_scanlines(&r.info, &row, 1) != 1) return false;
    if (cmyk) CmykToBgr(r.row.data(), img.Row(y), w);
  }
  jpeg_finish_decompress(&r.info);
  return true;
}

// ---- BMP ----

enum : uint32_t { kBmpRgb = 0, kBmpRle8 = 1, kBmpRle4 = 2, kBmpBitfields = 3 };

// One colour channel of a 16- or 32-bit pixel, widened or narrowed to 8 bits.
struct BitField {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t top = 0;  // the field's largest value

  // False for a mask whose bits are not contiguous.
  bool Set(uint32_t m) {
    mask = m;
    if (!m) return true;
    shift = std::countr_zero(m);
    const uint32_t v = m >> shift;
    if ((v & (uint64_t(v) + 1)) != 0) return false;
    top = v;
    return true;
  }
  uint8_t Get(uint32_t px) const {
    if (!mask) return 0;
    return uint8_t((uint64_t((px & mask) >> shift) * 255 + top / 2) / top);
  }
};

struct BmpLayout {
  long long w = 0, h = 0;
  bool top_down = false;
  int bits = 0;
  uint32_t compression = kBmpRgb;
  uint32_t offset = 0;
  int channels = 0;
  std::array<std::array<uint8_t, 3>, 256> palette{};  // B, G, R; unused entries black
  BitField fields[4];                                  // B, G, R, A
};

bool BmpHeader(const uint8_t* p, std::size_t n, BmpLayout& b) {
  if (n < 26 || p[0] != 'B' || p[1] != 'M') return false;
  b.offset = Le32(p + 10);
  const uint32_t header = Le32(p + 14);
  std::size_t entry = 4;
  uint32_t used = 0;
  if (header == 12) {  // the old core header: 16-bit sides, 3-byte palette entries
    b.w = Le16(p + 18);
    b.h = Le16(p + 20);
    b.bits = Le16(p + 24);
    entry = 3;
  } else if (header >= 40 && header <= n - 14) {
    b.w = int32_t(Le32(p + 18));
    b.h = int32_t(Le32(p + 22));
    b.bits = Le16(p + 28);
    b.compression = Le32(p + 30);
    used = Le32(p + 46);
  } else {
    return false;
  }
  b.top_down = b.h < 0;
  if (b.top_down) b.h = -b.h;
  if (b.w <= 0 || b.h <= 0 || b.w > CImage::kMaxSide || b.h > CImage::kMaxSide) return false;
  const int bits = b.bits;
  const uint32_t c = b.compression;
  const bool known = (c == kBmpRgb && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                     (c == kBmpRle8 && bits == 8) || (c == kBmpRle4 && bits == 4) ||
                     (c == kBmpBitfields && (bits == 16 || bits == 32));
  if (!known || (entry == 3 && c != kBmpRgb)) return false;
  std::size_t after_header = 14 + std::size_t(header);
  if (bits <= 8) {
    if (used > 256) return false;
    const std::size_t count = used ? used : std::size_t(1) << bits;
    if (after_header + count * entry > n) return false;
    bool grey = true;
    for (std::size_t i = 0; i < count; ++i) {
      const uint8_t* e = p + after_header + i * entry;
      b.palette[i] = {e[0], e[1], e[2]};
      grey = grey && e[0] == e[1] && e[1] == e[2];
    }
    b.channels = grey ? 1 : 3;
    return true;
  }
  b.channels = 3;
  if (c == kBmpBitfields) {
    // The masks follow a 40-byte header; later headers hold them (and, from
    // 56 bytes on, an alpha mask). They lie at 54 whatever the header's
    // size: a header shorter than the three masks needs the bytes past it.
    if (std::max<std::size_t>(after_header, 66) > n) return false;
    const uint8_t* m = p + 54;
    if (!b.fields[2].Set(Le32(m)) || !b.fields[1].Set(Le32(m + 4)) || !b.fields[0].Set(Le32(m + 8))) return false;
    if (!b.fields[0].mask && !b.fields[1].mask && !b.fields[2].mask) return false;
    if (header >= 56 && bits == 32) {
      if (!b.fields[3].Set(Le32(m + 12))) return false;
      if (b.fields[3].mask) b.channels = 4;
    }
  } else if (bits == 16) {
    b.fields[0].Set(0x001F), b.fields[1].Set(0x03E0), b.fields[2].Set(0x7C00);
  } else if (bits == 32) {  // B, G, R and a fourth byte that is not alpha
    b.fields[0].Set(0x000000FF), b.fields[1].Set(0x0000FF00), b.fields[2].Set(0x00FF0000);
  }
  return true;
}

void BmpRow(const BmpLayout& b, const uint8_t* s, uint8_t* d) {
  const int w = int(b.w), ch = b.channels;
  switch (b.bits) {
    case 1:
    case 4:
    case 8: {
      const int per_byte = 8 / b.bits, mask = (1 << b.bits) - 1;
      for (int x = 0; x < w; ++x) {
        const int shift = 8 - b.bits * (x % per_byte + 1);
        const auto& e = b.palette[(s[x / per_byte] >> shift) & mask];
        std::memcpy(d + std::size_t(x) * ch, e.data(), std::size_t(ch));
      }
      break;
    }
    case 24:
      std::memcpy(d, s, std::size_t(w) * 3);
      break;
    case 16:
    case 32:
      for (int x = 0; x < w; ++x, d += ch) {
        const uint32_t px = b.bits == 16 ? Le16(s + x * 2) : Le32(s + x * 4);
        for (int k = 0; k < ch; ++k) d[k] = b.fields[k].Get(px);
      }
      break;
    default:
      break;
  }
}

// Run-length data: pixels a packet skips (line ends, jumps, an early end of
// the bitmap) stay black; pixels past a row's end are dropped.
bool BmpRunLength(const BmpLayout& b, const uint8_t* p, std::size_t n, CImage& img) {
  const bool four = b.compression == kBmpRle4;
  const int ch = b.channels;
  long long x = 0, y = 0;
  auto put = [&](int index) {
    if (x < b.w && y < b.h) {
      uint8_t* row = img.Row(int(b.top_down ? y : b.h - 1 - y));
      std::memcpy(row + std::size_t(x) * ch, b.palette[std::size_t(index)].data(), std::size_t(ch));
    }
    ++x;
  };
  std::size_t at = b.offset;
  while (y < b.h) {
    if (at > n || n - at < 2) return false;
    const uint8_t count = p[at], value = p[at + 1];
    at += 2;
    if (count) {  // a run of one index, or of two alternating ones
      for (int k = 0; k < count; ++k) put(four ? (k & 1 ? value & 15 : value >> 4) : value);
    } else if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // jump right and up
      if (n - at < 2) return false;
      x += p[at];
      y += p[at + 1];
      at += 2;
    } else {  // literal pixels, padded to a 16-bit boundary
      const std::size_t bytes = four ? (value + 1u) / 2 : value;
      if (n - at < bytes) return false;
      for (int k = 0; k < value; ++k) put(four ? (k & 1 ? p[at + k / 2] & 15 : p[at + k / 2] >> 4) : p[at + k]);
      at += (bytes + 1) & ~std::size_t(1);
    }
  }
  return true;
}

}  // namespace

bool DecodePng(const uint8_t* p, std::size_t n, CImage& img) {
  PngReader r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!r.png) return false;
  r.info = png_create_info_struct(r.png);
  if (!r.info) return false;
  PngSource src{p, n, 0};
  return ReadPng(r, src, img);
}

bool DecodeJpeg(const uint8_t* p, std::size_t n, CImage& img) {
  JpegReader r;
  return ReadJpeg(r, p, n, img);
}

bool DecodeBmp(const uint8_t* p, std::size_t n, CImage& img) {
  BmpLayout b;
  if (!BmpHeader(p, n, b) || b.offset >= n) return false;
  if (b.compression == kBmpRle8 || b.compression == kBmpRle4) {
    // A run paints at most 255 pixels with two bytes; the skips (to the end
    // of a row or of the bitmap, or a jump) would let a few bytes declare a
    // picture of any size, so they are not counted: the stream must be able
    // to paint what it declares before the picture is made.
    const unsigned long long least = (static_cast<unsigned long long>(b.w) * b.h + 254) / 255 * 2;
    if (least > n - b.offset) return false;
    return img.Create(int(b.w), int(b.h), b.channels) && BmpRunLength(b, p, n, img);
  }
  // Every row the header promises is there before the picture is made.
  const std::size_t row = (std::size_t(b.w) * std::size_t(b.bits) + 31) / 32 * 4;
  if (row * std::size_t(b.h) > n - b.offset) return false;
  if (!img.Create(int(b.w), int(b.h), b.channels)) return false;
  for (long long r = 0; r < b.h; ++r)
    BmpRow(b, p + b.offset + std::size_t(r) * row, img.Row(int(b.top_down ? r : b.h - 1 - r)));
  return true;
}

}  // namespace ReJIX::Tools::image_codecs
