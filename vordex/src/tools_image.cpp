// CImage decoding (PNG through libpng, JPEG through libjpeg-turbo, BMP and
// TGA by our own readers) and run-length TGA encoding. Image sizes are read
// from the headers and checked before anything is decoded, so a lying header
// cannot make the decoder allocate beyond our limits.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "rejix/tools.h"
#include "tools_image_codecs.h"

namespace ReJIX::Tools {

const uint8_t kPackagePrefix[23] = {0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x20,
                                    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                                    0x20, 0x08, 0x00, 0xFF, 0x00, 0xFF, 0xFF};

bool LooksLikeModelPackage(const void* data, std::size_t size) {
  static const uint8_t kLocalHeader[4] = {0x50, 0x4B, 0x03, 0x04};
  if (!data || size <= 40) return false;
  return std::memcmp(static_cast<const uint8_t*>(data) + kPackagePrefixSize, kLocalHeader, 4) == 0;
}

namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
int32_t Le32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

bool SizeOk(long long w, long long h, int bpp) {
  return w > 0 && h > 0 && w <= CImage::kMaxSide && h <= CImage::kMaxSide &&
         static_cast<std::size_t>(w * h * bpp) <= CImage::kMaxBytes;
}

enum class Kind { kUnknown, kPng, kJpeg, kBmp, kTga };

// The image's dimensions from its header; false when the header is cut short.
bool PngSize(const uint8_t* p, std::size_t n, long long* w, long long* h) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (n < 33 || std::memcmp(p, sig, 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
  *w = Be32(p + 16);
  *h = Be32(p + 20);
  return true;
}

bool JpegSize(const uint8_t* p, std::size_t n, long long* w, long long* h, std::size_t* frame) {
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
  std::size_t i = 2;
  while (i + 4 <= n) {
    if (p[i] != 0xFF) return false;
    const uint8_t m = p[i + 1];
    if (m == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a length
      i += 2;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) return false;  // image data before any frame header
    const std::size_t len = Be16(p + i + 2);
    if (len < 2 || i + 2 + len > n) return false;
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      if (len < 7) return false;
      *h = Be16(p + i + 5);
      *w = Be16(p + i + 7);
      *frame = i;
      return true;
    }
    i += 2 + len;
  }
  return false;
}

bool BmpSize(const uint8_t* p, std::size_t n, long long* w, long long* h) {
  if (n < 26 || p[0] != 'B' || p[1] != 'M') return false;
  const int32_t header = Le32(p + 14);
  if (header == 12) {
    *w = Le16(p + 18);
    *h = Le16(p + 20);
  } else {
    if (n < 30) return false;
    *w = Le32(p + 18);
    const long long hh = Le32(p + 22);
    *h = hh < 0 ? -hh : hh;
  }
  return true;
}

// Every chunk up to IEND is whole and its checksum holds: libpng would
// otherwise hand back a partly filled image for a cut file. The image data
// must also be able to hold the declared size, so that a small file cannot
// make the decoder allocate a huge picture.
bool PngComplete(const uint8_t* p, std::size_t n, long long w, long long h) {
  if (n < 33) return false;
  const int depth = p[24], colour = p[25];
  int channels = 0;
  switch (colour) {
    case 0: case 3: channels = 1; break;
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return false;
  }
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return false;
  const unsigned long long rowBytes = (static_cast<unsigned long long>(w) * channels * depth + 7) / 8;
  const unsigned long long least = rowBytes * static_cast<unsigned long long>(h);
  unsigned long long idat = 0;
  std::size_t i = 8;
  while (i + 12 <= n) {
    const std::size_t len = Be32(p + i);
    if (len > n - i - 12) return false;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), p + i + 4, static_cast<uInt>(len + 4));
    if (crc != Be32(p + i + 8 + len)) return false;
    if (std::memcmp(p + i + 4, "IDAT", 4) == 0) idat += len;
    if (std::memcmp(p + i + 4, "IEND", 4) == 0) return DeflateCanHold(idat) >= least;
    i += 12 + len;
  }
  return false;
}

// The end-of-image marker follows the scan data (inside scan data an 0xFF
// byte is always followed by 0x00, so the marker cannot appear there).
// Huffman-coded scans also spend at least one bit on each 8 x 8 block of a
// component they carry: the data must cover the blocks of the component
// with the fewest before the picture is allocated. Arithmetic-coded scans
// are held to the same: their decoder feeds itself zeros where the data
// end, so a few bytes would otherwise pass for a picture of any size; only
// a nearly flat picture spends less than a bit on a block.
bool JpegComplete(const uint8_t* p, std::size_t n, std::size_t frame, long long w, long long h) {
  std::size_t sos = 0;
  for (std::size_t i = 2; i + 1 < n; ++i)
    if (p[i] == 0xFF && p[i + 1] == 0xDA) {
      sos = i;
      break;
    }
  if (!sos) return false;
  bool ended = false;
  for (std::size_t i = n - 1; i > sos + 1 && !ended; --i) ended = p[i - 1] == 0xFF && p[i] == 0xD9;
  if (!ended) return false;
  const std::size_t len = Be16(p + frame + 2);
  if (len < 8) return false;
  const std::size_t count = p[frame + 9];
  if (count == 0 || len < 8 + 3 * count) return false;
  int hmax = 1, vmax = 1;
  for (std::size_t c = 0; c < count; ++c) {
    const int hv = p[frame + 11 + 3 * c];
    hmax = std::max(hmax, hv >> 4), vmax = std::max(vmax, hv & 15);
  }
  unsigned long long fewest = ~0ull;
  for (std::size_t c = 0; c < count; ++c) {
    const int hv = p[frame + 11 + 3 * c];
    const long long cw = (w * std::max(1, hv >> 4) + hmax - 1) / hmax;
    const long long ch = (h * std::max(1, hv & 15) + vmax - 1) / vmax;
    fewest = std::min(fewest, static_cast<unsigned long long>((cw + 7) / 8 * ((ch + 7) / 8)));
  }
  return static_cast<unsigned long long>(n - sos) * 8 >= fewest;
}

// Uncompressed bitmaps must hold all the rows their header promises.
bool BmpComplete(const uint8_t* p, std::size_t n, long long w, long long h) {
  if (n < 30) return false;
  const std::size_t offset = static_cast<uint32_t>(Le32(p + 10));
  if (Le32(p + 14) == 12) return offset < n;
  const int bits = Le16(p + 28);
  const int32_t compression = n >= 34 ? Le32(p + 30) : 0;
  if (compression != 0 && compression != 3) return offset < n;  // run-length: checked by the decoder
  if (bits == 0 || bits > 32) return false;
  const unsigned long long row = (static_cast<unsigned long long>(w) * bits + 31) / 32 * 4;
  return offset <= n && row * static_cast<unsigned long long>(h) <= n - offset;
}

Kind Sniff(const uint8_t* p, std::size_t n) {
  if (n >= 8 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G') return Kind::kPng;
  if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return Kind::kJpeg;
  if (n >= 2 && p[0] == 'B' && p[1] == 'M') return Kind::kBmp;
  if (n >= 18) {
    const uint8_t cmap = p[1], type = p[2], bits = p[16];
    const bool typed = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    if (cmap <= 1 && typed && (bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32))
      return Kind::kTga;
  }
  return Kind::kUnknown;
}

// Reads one pixel of the TGA stream as B, G, R, A.
struct TgaPixelReader {
  int bits = 0;
  bool mapped = false;
  const uint8_t* map = nullptr;  // colour map entries
  int map_bits = 0;
  int map_count = 0;
  int map_first = 0;

  int Bytes() const { return (bits + 7) / 8; }

  bool Decode(const uint8_t* s, uint8_t out[4]) const {
    if (mapped) {
      const int index = (bits == 8 ? s[0] : Le16(s)) - map_first;
      if (index < 0 || index >= map_count) return false;
      return Direct(map + std::size_t(index) * ((map_bits + 7) / 8), map_bits, out);
    }
    return Direct(s, bits, out);
  }

  static bool Direct(const uint8_t* s, int bits, uint8_t out[4]) {
    switch (bits) {
      case 8:
        out[0] = out[1] = out[2] = s[0];
        out[3] = 255;
        return true;
      case 15:
      case 16: {
        const uint16_t v = Le16(s);
        out[0] = uint8_t((v & 31) * 255 / 31);
        out[1] = uint8_t(((v >> 5) & 31) * 255 / 31);
        out[2] = uint8_t(((v >> 10) & 31) * 255 / 31);
        out[3] = 255;
        return true;
      }
      case 24:
        out[0] = s[0], out[1] = s[1], out[2] = s[2], out[3] = 255;
        return true;
      case 32:
        out[0] = s[0], out[1] = s[1], out[2] = s[2], out[3] = s[3];
        return true;
      default:
        return false;
    }
  }
};

bool DecodeTga(const uint8_t* p, std::size_t n, CImage& img) {
  if (n < 18) return false;
  const int id_len = p[0], cmap_type = p[1], type = p[2];
  const int map_first = Le16(p + 3), map_len = Le16(p + 5), map_bits = p[7];
  const int w = Le16(p + 12), h = Le16(p + 14), bits = p[16], desc = p[17];
  const bool rle = type >= 9;
  const int base = rle ? type - 8 : type;
  TgaPixelReader reader;
  reader.bits = bits;
  int channels = 0;
  std::size_t pos = 18 + std::size_t(id_len);
  if (base == 1) {
    if (cmap_type != 1 || (bits != 8 && bits != 16) || map_len == 0) return false;
    if (map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32) return false;
    const std::size_t map_bytes = std::size_t(map_len) * ((map_bits + 7) / 8);
    if (pos + map_bytes > n) return false;
    reader.mapped = true;
    reader.map = p + pos;
    reader.map_bits = map_bits;
    reader.map_count = map_len;
    reader.map_first = map_first;
    pos += map_bytes;
    channels = map_bits == 32 ? 4 : 3;
  } else if (base == 2) {
    if (bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
    channels = bits == 32 ? 4 : 3;
  } else if (base == 3) {
    if (bits != 8) return false;
    channels = 1;
  } else {
    return false;
  }
  if (cmap_type == 1 && base != 1) {  // a map nobody uses: skip it
    const std::size_t map_bytes = std::size_t(map_len) * ((map_bits + 7) / 8);
    if (pos + map_bytes > n) return false;
    pos += map_bytes;
  }
  if (!SizeOk(w, h, channels)) return false;
  const std::size_t total = std::size_t(w) * std::size_t(h);
  const int pb = reader.Bytes();
  // The pixel data must be able to cover the declared size before the image
  // is allocated: raw pixels one by one, or run-length packets of at most
  // 128 pixels, each a header byte and at least one pixel.
  const std::size_t left = n - std::min(n, pos);
  const std::size_t least = rle ? (total + 127) / 128 * (1 + std::size_t(pb)) : total * std::size_t(pb);
  if (left < least || !img.Create(w, h, channels)) return false;
  const bool top_down = desc & 0x20;
  const bool right_to_left = desc & 0x10;
  std::size_t done = 0;
  auto put = [&](const uint8_t px[4]) {
    const std::size_t row = done / w, col = done % w;
    const int y = top_down ? int(row) : h - 1 - int(row);
    const int x = right_to_left ? w - 1 - int(col) : int(col);
    uint8_t* d = img.Row(y) + std::size_t(x) * channels;
    std::memcpy(d, px, channels);
    ++done;
  };
  uint8_t px[4];
  while (done < total) {
    if (!rle) {
      if (pos + pb > n || !reader.Decode(p + pos, px)) return false;
      pos += pb;
      put(px);
      continue;
    }
    if (pos >= n) return false;
    const uint8_t head = p[pos++];
    const std::size_t count = (head & 0x7F) + 1;
    if (count > total - done) return false;
    if (head & 0x80) {
      if (pos + pb > n || !reader.Decode(p + pos, px)) return false;
      pos += pb;
      for (std::size_t k = 0; k < count; ++k) put(px);
    } else {
      for (std::size_t k = 0; k < count; ++k) {
        if (pos + pb > n || !reader.Decode(p + pos, px)) return false;
        pos += pb;
        put(px);
      }
    }
  }
  return true;
}

// B, G, R (and A) to grey with the usual luma weights in 15-bit fixed
// point; grey widens to B, G, R; a new alpha is opaque.
bool ConvertChannels(CImage& img, int channels) {
  if (channels == 0 || channels == img.bpp) return true;
  if (channels != 1 && channels != 3 && channels != 4) return false;
  CImage out;
  if (!out.Create(img.width, img.height, channels)) return false;
  const int from = img.bpp;
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* s = img.Row(y);
    uint8_t* d = out.Row(y);
    for (int x = 0; x < img.width; ++x, s += from, d += channels) {
      const uint8_t b = s[0], g = from == 1 ? s[0] : s[1], r = from == 1 ? s[0] : s[2];
      if (channels == 1) {
        d[0] = uint8_t((b * 3735 + g * 19235 + r * 9798 + 16384) >> 15);
        continue;
      }
      d[0] = b, d[1] = g, d[2] = r;
      if (channels == 4) d[3] = from == 4 ? s[3] : 255;
    }
  }
  img = std::move(out);
  return true;
}

// How destination cells cover source cells along one side when n source
// cells shrink to m: each destination cell averages the stretch of
// n / m source cells under it, the cells at its ends in part.
struct Cover {
  std::vector<int> first;      // per destination cell: index into `cells`
  std::vector<int> cells;      // source cell
  std::vector<double> weight;  // its share; a destination cell's shares add up to 1
};

Cover Covering(int n, int m) {
  Cover c;
  const double scale = double(n) / m;
  for (int i = 0; i < m; ++i) {
    c.first.push_back(int(c.cells.size()));
    const double a = i * scale, b = std::min(double(n), (i + 1) * scale);
    for (int k = int(a); k < n && k < b; ++k) {
      const double part = std::min(b, k + 1.0) - std::max(a, double(k));
      if (part <= 1e-9) continue;
      c.cells.push_back(k);
      c.weight.push_back(part / scale);
    }
  }
  c.first.push_back(int(c.cells.size()));
  return c;
}

// Averages areas (no aliasing): `out` is w x h, no larger than `src`.
bool ShrinkByArea(const CImage& src, int w, int h, CImage& out) {
  if (!out.Create(w, h, src.bpp)) return false;
  const Cover cx = Covering(src.width, w), cy = Covering(src.height, h);
  const int b = src.bpp;
  std::vector<double> row(std::size_t(src.width) * b), sum(std::size_t(w) * b);
  for (int y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), 0.0);
    for (int k = cy.first[y]; k < cy.first[y + 1]; ++k) {
      const uint8_t* s = src.Row(cy.cells[std::size_t(k)]);
      const double wy = cy.weight[std::size_t(k)];
      for (std::size_t i = 0; i < row.size(); ++i) row[i] += wy * s[i];
    }
    std::fill(sum.begin(), sum.end(), 0.0);
    for (int x = 0; x < w; ++x)
      for (int k = cx.first[x]; k < cx.first[x + 1]; ++k)
        for (int ch = 0; ch < b; ++ch)
          sum[std::size_t(x) * b + ch] += cx.weight[std::size_t(k)] * row[std::size_t(cx.cells[std::size_t(k)]) * b + ch];
    uint8_t* d = out.Row(y);
    for (std::size_t i = 0; i < sum.size(); ++i) d[i] = uint8_t(std::clamp(std::lround(sum[i]), 0L, 255L));
  }
  return true;
}

}  // namespace

CImage::CImage(int w, int h, int b, int p, void* d)
    : width(w), height(h), bpp(b), pitch(p), data(static_cast<uint8_t*>(d)) {}

CImage::CImage(const CImage& other) { *this = other; }

CImage& CImage::operator=(const CImage& other) {
  if (this == &other) return *this;
  width = other.width, height = other.height, bpp = other.bpp, pitch = other.pitch;
  const bool owned = other.data && other.data == other.storage.data();
  if (owned) {
    storage = other.storage;
    data = storage.data();
  } else {
    storage.Free();
    data = other.data;
  }
  return *this;
}

bool CImage::IsValid() const {
  return data && width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
         (bpp == 1 || bpp == 3 || bpp == 4) && pitch >= width * bpp;
}

bool CImage::Create(int w, int h, int b) {
  Release();
  if (!SizeOk(w, h, b) || (b != 1 && b != 3 && b != 4)) return false;
  const int row = w * b;
  if (!storage.Resize(std::size_t(row) * h)) return false;
  width = w, height = h, bpp = b, pitch = row;
  data = storage.data();
  return true;
}

bool CImage::FitWithin(int maxWidth, int maxHeight) {
  if (!IsValid()) return false;
  double scale = 1.0;
  if (maxWidth > 0 && width > maxWidth) scale = std::min(scale, double(maxWidth) / width);
  if (maxHeight > 0 && height > maxHeight) scale = std::min(scale, double(maxHeight) / height);
  if (scale >= 1.0) return true;
  // Rounding may not push a side back over its limit.
  const int w = std::clamp(int(std::lround(width * scale)), 1, maxWidth > 0 ? maxWidth : width);
  const int h = std::clamp(int(std::lround(height * scale)), 1, maxHeight > 0 ? maxHeight : height);
  CImage out;
  if (!ShrinkByArea(*this, w, h, out)) return false;
  *this = out;
  return true;
}

void CImage::Release() {
  storage.Free();
  data = nullptr;
  width = height = bpp = pitch = 0;
}

bool CImage::DeclaredSize(const void* bytes, std::size_t size, int* width, int* height) {
  if (!bytes || !width || !height) return false;
  const auto* p = static_cast<const uint8_t*>(bytes);
  long long w = 0, h = 0;
  std::size_t frame = 0;
  bool ok = false;
  switch (Sniff(p, size)) {
    case Kind::kTga:
      w = Le16(p + 12), h = Le16(p + 14), ok = true;
      break;
    case Kind::kPng:
      ok = PngSize(p, size, &w, &h);
      break;
    case Kind::kJpeg:
      ok = JpegSize(p, size, &w, &h, &frame);
      break;
    case Kind::kBmp:
      ok = BmpSize(p, size, &w, &h);
      break;
    case Kind::kUnknown:
      break;
  }
  if (!ok || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
  *width = int(w), *height = int(h);
  return true;
}

bool CImage::Decode(const void* bytes, std::size_t size, int channels) {
  Release();
  if (!bytes || size == 0 || size > kMaxArchiveBytes) return false;
  if (channels != 0 && channels != 1 && channels != 3 && channels != 4) return false;
  const auto* p = static_cast<const uint8_t*>(bytes);
  long long w = 0, h = 0;
  std::size_t frame = 0;
  bool ok = false;
  const Kind kind = Sniff(p, size);
  switch (kind) {
    case Kind::kTga:
      ok = DecodeTga(p, size, *this);
      break;
    case Kind::kPng:
      ok = PngSize(p, size, &w, &h) && SizeOk(w, h, 4) && PngComplete(p, size, w, h) &&
           image_codecs::DecodePng(p, size, *this);
      break;
    case Kind::kJpeg:
      ok = JpegSize(p, size, &w, &h, &frame) && SizeOk(w, h, 4) && JpegComplete(p, size, frame, w, h) &&
           image_codecs::DecodeJpeg(p, size, *this);
      break;
    case Kind::kBmp:
      ok = BmpSize(p, size, &w, &h) && SizeOk(w, h, 4) && BmpComplete(p, size, w, h) &&
           image_codecs::DecodeBmp(p, size, *this);
      break;
    case Kind::kUnknown:
      return false;
  }
  // The picture must be the one the header declared.
  if (ok && kind != Kind::kTga) ok = width == w && height == h;
  if (ok) ok = ConvertChannels(*this, channels);
  if (!ok) Release();
  return ok;
}

bool EncodeTGA(const CImage& image, AlignedMemory& out) {
  out.Clear();
  if (!image.IsValid()) return false;
  const int b = image.bpp;
  uint8_t head[18] = {};
  head[2] = b == 1 ? 11 : 10;
  head[7] = uint8_t(b * 8);
  head[12] = uint8_t(image.width), head[13] = uint8_t(image.width >> 8);
  head[14] = uint8_t(image.height), head[15] = uint8_t(image.height >> 8);
  head[16] = uint8_t(b * 8);
  head[17] = b == 4 ? 0x08 : 0x00;  // alpha bits; bottom-left origin
  if (!out.PushData(head, sizeof head)) return false;
  const int w = image.width;
  // Packets stay within a row; rows go bottom first.
  for (int y = image.height - 1; y >= 0; --y) {
    const uint8_t* row = image.Row(y);
    auto same = [&](int a, int c) { return std::memcmp(row + a * b, row + c * b, b) == 0; };
    int x = 0;
    while (x < w) {
      int run = 1;
      while (x + run < w && run < 128 && same(x, x + run)) ++run;
      if (run >= 2) {
        const uint8_t h = uint8_t(0x80 | (run - 1));
        if (!out.PushData(&h, 1) || !out.PushData(row + x * b, b)) return false;
        x += run;
        continue;
      }
      int raw = 1;
      while (x + raw < w && raw < 128 && !(x + raw + 1 < w && same(x + raw, x + raw + 1))) ++raw;
      const uint8_t h = uint8_t(raw - 1);
      if (!out.PushData(&h, 1) || !out.PushData(row + x * b, std::size_t(raw) * b)) return false;
      x += raw;
    }
  }
  return true;
}

}  // namespace ReJIX::Tools
