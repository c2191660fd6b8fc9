#include "render/textures/gif_decoder.h"

#include <cstring>
#include <new>

namespace {
constexpr int kTableSize = 4096;
constexpr int kMaxBits = 12;
constexpr uint16_t kNoCode = 4098;
}  // namespace

// LZW state of the image being read. Entries from the end code + 1 up to
// the first free code hold strings: `prefix` the string's code without its
// last byte, `suffix` that last byte, `first` its first byte, `length` its
// length (at most 4,095: each entry is one longer than an earlier one).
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
  uint16_t length[kTableSize];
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

namespace {

// The string of `code` goes onto the stack above the `depth` bytes already
// there (that follow it), then as much as fits into line[i..count); the rest
// stays for the next line. False for a chain longer than the table.
bool WriteThroughStack(GifLzw* z, int code, int depth, uint8_t* line, int& i, int count) {
  while (code > z->endCode) {
    if (depth >= kTableSize - 1) return false;
    z->stack[depth++] = z->suffix[code];
    code = z->prefix[code];
  }
  z->stack[depth++] = uint8_t(code);
  while (depth > 0 && i < count) line[i++] = z->stack[--depth];
  z->stackDepth = depth;
  return true;
}

}  // namespace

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

  // The bit reader's state in locals for the loop; written back on leaving.
  GifReader* r = d->reader;
  const uint8_t* const data = r->data;
  const size_t size = r->size;
  size_t cursor = r->cursor;
  uint32_t bitBuffer = z->bitBuffer;
  int bitCount = z->bitCount;
  int blockLeft = z->blockLeft;
  const int clearCode = z->clearCode, endCode = z->endCode;
  auto leave = [&](int error) {
    r->cursor = cursor;
    z->bitBuffer = bitBuffer;
    z->bitCount = bitCount;
    z->blockLeft = blockLeft;
    if (error) d->error = error;
    return error == 0;
  };

  while (i < count) {
    // The next code, least significant bit first, across sub-blocks.
    while (bitCount < z->bits) {
      if (blockLeft == 0) {
        // A zero-length block here means the data stopped inside the image.
        if (cursor >= size || data[cursor] == 0) return leave(kGifReadFailed);
        blockLeft = data[cursor++];
      }
      if (cursor >= size) return leave(kGifReadFailed);
      bitBuffer |= uint32_t(data[cursor++]) << bitCount;
      bitCount += 8;
      --blockLeft;
    }
    const int code = int(bitBuffer & ((1u << z->bits) - 1));
    bitBuffer >>= z->bits;
    bitCount -= z->bits;

    if (code == clearCode) {
      ResetTable(z);
      continue;
    }
    if (code == endCode) return leave(kGifEndTooSoon);
    const int last = z->lastCode;
    if (last == kNoCode) {
      // The first code after a reset must stand for itself.
      if (code > clearCode) return leave(kGifImageDefect);
      line[i++] = uint8_t(code);
      z->lastCode = code;
      continue;
    }
    int firstByte;
    if (code < clearCode) {
      firstByte = code;
      line[i++] = uint8_t(code);
    } else if (code < z->nextCode) {
      firstByte = z->first[code];
      const int length = z->length[code];
      if (length <= count - i) {
        // The whole string fits: written from its end backwards.
        int at = i + length - 1;
        int walk = code;
        while (walk > endCode) {
          line[at--] = z->suffix[walk];
          walk = z->prefix[walk];
        }
        line[at] = uint8_t(walk);
        i += length;
      } else if (!WriteThroughStack(z, code, 0, line, i, count)) {
        return leave(kGifImageDefect);
      }
    } else if (code == z->nextCode && code < kTableSize) {
      // Not yet in the table: the last string plus its own first byte.
      firstByte = last < clearCode ? last : z->first[last];
      z->stack[0] = uint8_t(firstByte);
      if (!WriteThroughStack(z, last, 1, line, i, count)) return leave(kGifImageDefect);
    } else {
      return leave(kGifImageDefect);
    }
    if (z->nextCode < kTableSize) {
      const int entry = z->nextCode++;
      z->prefix[entry] = uint16_t(last);
      z->suffix[entry] = uint8_t(firstByte);
      z->first[entry] = last < clearCode ? uint8_t(last) : z->first[last];
      z->length[entry] = uint16_t((last < clearCode ? 1 : z->length[last]) + 1);
      if (z->nextCode == (1 << z->bits) && z->bits < kMaxBits) ++z->bits;
    }
    z->lastCode = code;
  }
  leave(0);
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
