#include "render/gif_decoder.h"

#include <cstring>
#include <new>

namespace {
constexpr int kTableSize = 4096;
constexpr int kMaxBits = 12;
constexpr uint16_t kNoCode = 4098;
}  // namespace

// LZW state of the image being read. Entries at or above the first free
// code hold strings: `prefix` the string's code without its last byte,
// `suffix` that last byte, `first` its first byte.
struct GifLzw {
  int codeSize = 0;
  int clearCode = 0, endCode = 0;
  int nextCode = 0;  // the entry the next code defines
  int bits = 0;
  int lastCode = kNoCode;
  uint32_t bitBuffer = 0;
  int bitCount = 0;
  int blockLeft = 0;   // bytes left in the open data sub-block
  uint32_t pixelsLeft = 0;
  int stackDepth = 0;  // pixels of the last string not yet delivered
  uint16_t prefix[kTableSize];
  uint8_t suffix[kTableSize];
  uint8_t first[kTableSize];
  uint8_t stack[kTableSize];
};

int GifReader::Read(void* out, int n) {
  if (cursor >= size) return -1;
  size_t take = n < 0 ? 0 : size_t(n);
  if (take > size - cursor) take = size - cursor;
  std::memcpy(out, data + cursor, take);
  cursor += take;
  return int(take);
}

bool GifSkipSubBlocks(GifReader* reader) {
  for (;;) {
    if (reader->cursor >= reader->size) return false;
    const size_t length = reader->data[reader->cursor++];
    if (length == 0) return true;
    if (length > reader->Left()) {
      reader->cursor = reader->size;
      return false;
    }
    reader->cursor += length;
  }
}

namespace {
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool ReadExact(GifReader* reader, void* out, int n) { return reader->Read(out, n) == n; }

// A colour map of 2^((packed & 7) + 1) entries from the cursor.
bool ReadColorMap(GifReader* reader, uint8_t packed, GifColorMap* map) {
  const int count = 1 << ((packed & 7) + 1);
  uint8_t rgb[256 * 3];
  if (!ReadExact(reader, rgb, count * 3)) return false;
  map->count = count;
  map->bitsPerEntry = (packed & 7) + 1;
  for (int i = 0; i < count; ++i) {
    map->entries[i] = uint32_t(rgb[3 * i]) | uint32_t(rgb[3 * i + 1]) << 8 | uint32_t(rgb[3 * i + 2]) << 16;
  }
  return true;
}

void ResetTable(GifLzw* z) {
  z->nextCode = z->endCode + 1;
  z->bits = z->codeSize + 1;
  z->lastCode = kNoCode;
}

// The next code from the data sub-blocks, least significant bit first.
bool ReadCode(GifDecoder* d, int* code) {
  GifLzw* z = d->lzw;
  GifReader* r = d->reader;
  while (z->bitCount < z->bits) {
    if (z->blockLeft == 0) {
      // A zero-length block here means the data stopped inside the image.
      if (r->cursor >= r->size || r->data[r->cursor] == 0) {
        d->error = kGifReadFailed;
        return false;
      }
      z->blockLeft = r->data[r->cursor++];
    }
    if (r->cursor >= r->size) {
      d->error = kGifReadFailed;
      return false;
    }
    z->bitBuffer |= uint32_t(r->data[r->cursor++]) << z->bitCount;
    z->bitCount += 8;
    --z->blockLeft;
  }
  *code = int(z->bitBuffer & ((1u << z->bits) - 1));
  z->bitBuffer >>= z->bits;
  z->bitCount -= z->bits;
  return true;
}

// After the image's last pixel: the rest of the open sub-block and the
// blocks up to the terminator.
bool FinishImage(GifDecoder* d) {
  GifLzw* z = d->lzw;
  GifReader* r = d->reader;
  z->stackDepth = 0;
  if (size_t(z->blockLeft) > r->Left()) {
    r->cursor = r->size;
    d->error = kGifReadFailed;
    return false;
  }
  r->cursor += size_t(z->blockLeft);
  z->blockLeft = 0;
  z->bitBuffer = 0;
  z->bitCount = 0;
  if (!GifSkipSubBlocks(r)) {
    d->error = kGifReadFailed;
    return false;
  }
  return true;
}
}  // namespace

GifDecoder* GifDecoder::Open(GifReader* reader, int* error) {
  auto fail = [&](GifDecoder* d, int code) -> GifDecoder* {
    if (d) {
      delete d->lzw;
      delete d;
    }
    if (error) *error = code;
    return nullptr;
  };
  if (!reader) return fail(nullptr, kGifReadFailed);
  GifDecoder* d = new (std::nothrow) GifDecoder;
  if (!d) return fail(nullptr, kGifNoMemory);
  d->lzw = new (std::nothrow) GifLzw();
  if (!d->lzw) return fail(d, kGifNoMemory);
  d->reader = reader;

  uint8_t signature[6];
  if (!ReadExact(reader, signature, 6)) return fail(d, kGifReadFailed);
  if (std::memcmp(signature, "GIF", 3) != 0) return fail(d, kGifNotGif);
  d->gif89 = signature[4] == '9';

  uint8_t screen[7];
  if (!ReadExact(reader, screen, 7)) return fail(d, kGifNoScreen);
  d->screenWidth = Le16(screen);
  d->screenHeight = Le16(screen + 2);
  d->colourResolution = ((screen[4] >> 4) & 7) + 1;
  d->backgroundIndex = screen[5];
  if (screen[4] & 0x80) {
    d->globalMap.sorted = (screen[4] & 0x08) != 0;
    if (!ReadColorMap(reader, screen[4], &d->globalMap)) return fail(d, kGifNoScreen);
  }
  if (error) *error = 0;
  return d;
}

bool GifDecoder::ReadImageDescriptor(GifDecoder* d) {
  if (!d || !d->lzw) return false;
  uint8_t descriptor[9];
  if (!ReadExact(d->reader, descriptor, 9)) {
    d->error = kGifReadFailed;
    return false;
  }
  d->left = Le16(descriptor);
  d->top = Le16(descriptor + 2);
  d->width = Le16(descriptor + 4);
  d->height = Le16(descriptor + 6);
  d->interlaced = (descriptor[8] & 0x40) != 0;
  if (descriptor[8] & 0x80) {
    d->localMap.sorted = (descriptor[8] & 0x20) != 0;
    if (!ReadColorMap(d->reader, descriptor[8], &d->localMap)) {
      d->error = kGifReadFailed;
      return false;
    }
  } else {
    d->localMap.count = 0;
  }
  // An empty image has no rows to read, and its data would be taken for
  // the next block.
  if (d->width == 0 || d->height == 0) {
    d->error = kGifImageDefect;
    return false;
  }
  GifLzw* z = d->lzw;
  z->pixelsLeft = uint32_t(d->width) * uint32_t(d->height);
  uint8_t codeSize;
  if (!ReadExact(d->reader, &codeSize, 1) || codeSize >= 9) {
    d->error = kGifReadFailed;
    return false;
  }
  z->codeSize = codeSize;
  z->clearCode = 1 << codeSize;
  z->endCode = z->clearCode + 1;
  ResetTable(z);
  z->bitBuffer = 0;
  z->bitCount = 0;
  z->blockLeft = 0;
  z->stackDepth = 0;
  return true;
}

const GifColorMap* GifDecoder::ImageMap() const {
  if (localMap.count > 0) return &localMap;
  if (globalMap.count > 0) return &globalMap;
  return nullptr;
}

bool GifDecoder::ReadLine(GifDecoder* d, uint8_t* line, int count) {
  if (!d || !d->lzw) return false;
  GifLzw* z = d->lzw;
  if (count == 0) count = d->width;
  if (count < 0 || uint32_t(count) > z->pixelsLeft) {
    d->error = kGifTooManyPixels;
    return false;
  }
  z->pixelsLeft -= uint32_t(count);

  int i = 0;
  // What the last string left over comes first.
  while (z->stackDepth > 0 && i < count) line[i++] = z->stack[--z->stackDepth];

  while (i < count) {
    int code;
    if (!ReadCode(d, &code)) return false;
    if (code == z->clearCode) {
      ResetTable(z);
      continue;
    }
    if (code == z->endCode) {
      d->error = kGifEndTooSoon;
      return false;
    }
    if (z->lastCode == kNoCode) {
      // The first code after a reset must stand for itself.
      if (code > z->clearCode) {
        d->error = kGifImageDefect;
        return false;
      }
      line[i++] = uint8_t(code);
      z->lastCode = code;
      continue;
    }
    int firstByte;
    if (code < z->clearCode) {
      firstByte = code;
      line[i++] = uint8_t(code);
    } else {
      int walk;
      int depth = 0;
      if (code < z->nextCode) {
        walk = code;
        firstByte = z->first[code];
      } else if (code == z->nextCode && code < kTableSize) {
        // Not yet in the table: the last string plus its own first byte.
        firstByte = z->lastCode < z->clearCode ? z->lastCode : z->first[z->lastCode];
        z->stack[depth++] = uint8_t(firstByte);
        walk = z->lastCode;
      } else {
        d->error = kGifImageDefect;
        return false;
      }
      while (walk > z->endCode) {
        if (depth >= kTableSize - 1) {
          d->error = kGifImageDefect;
          return false;
        }
        z->stack[depth++] = z->suffix[walk];
        walk = z->prefix[walk];
      }
      z->stack[depth++] = uint8_t(walk);
      while (depth > 0 && i < count) line[i++] = z->stack[--depth];
      z->stackDepth = depth;
    }
    if (z->nextCode < kTableSize) {
      const int entry = z->nextCode++;
      z->prefix[entry] = uint16_t(z->lastCode);
      z->suffix[entry] = uint8_t(firstByte);
      z->first[entry] = z->lastCode < z->clearCode ? uint8_t(z->lastCode) : z->first[z->lastCode];
      if (z->nextCode == (1 << z->bits) && z->bits < kMaxBits) ++z->bits;
    }
    z->lastCode = code;
  }
  if (z->pixelsLeft == 0) return FinishImage(d);
  return true;
}

bool GifDecoder::Close(GifDecoder* d, int* error) {
  if (!d) return false;
  delete d->lzw;
  delete d;
  if (error) *error = 0;
  return true;
}
