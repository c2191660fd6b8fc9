// An in-memory GIF87a/89a reader: the logical screen, image descriptors and
// the LZW-coded rows of each image, read through the caller's cursor. The
// caller walks the blocks between images (extensions, images, trailer).
// Nothing is thrown: operations answer false (or null) and leave a code.
#pragma once
#include <cstddef>
#include <cstdint>

// The caller's memory source: the file's bytes and a cursor into them.
struct GifReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t cursor = 0;

  // Copies up to n bytes from the cursor (never past the end) and advances;
  // answers the count copied, or -1 when nothing was left.
  int Read(void* out, int n);
  size_t Left() const { return cursor < size ? size - cursor : 0; }
};

enum GifError : int {
  kGifReadFailed = 102,     // a read came back short, or an LZW code size of 9 or more
  kGifNotGif = 103,         // the signature is not "GIF"
  kGifNoScreen = 104,       // no logical screen descriptor or global colour map
  kGifTooManyPixels = 108,  // more pixels asked for than the image holds
  kGifNoMemory = 109,
  kGifImageDefect = 112,    // a code or a string chain beyond the table, or an empty image
  kGifEndTooSoon = 113,     // the end code before the image was complete
};

// 2 to 256 entries, each red | green << 8 | blue << 16.
struct GifColorMap {
  int count = 0;  // 0: no map
  int bitsPerEntry = 0;
  bool sorted = false;
  uint32_t entries[256] = {};
};

struct GifLzw;

struct GifDecoder {
  // Logical screen.
  int screenWidth = 0, screenHeight = 0;
  int colourResolution = 0;
  int backgroundIndex = 0;
  GifColorMap globalMap;
  // Current image.
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  GifColorMap localMap;
  int error = 0;
  bool gif89 = false;
  GifReader* reader = nullptr;
  GifLzw* lzw = nullptr;

  // Reads the signature, the screen descriptor and the global colour map.
  static GifDecoder* Open(GifReader* reader, int* error);
  // From the cursor just after ",": the image descriptor, its local map and
  // the LZW start.
  static bool ReadImageDescriptor(GifDecoder* d);
  // The next `count` colour indices of the image (its width when 0). After
  // the image's last pixel the cursor is left on the next block.
  static bool ReadLine(GifDecoder* d, uint8_t* line, int count);
  static bool Close(GifDecoder* d, int* error);

  // The map that colours the current image: its own, else the global one,
  // else null.
  const GifColorMap* ImageMap() const;
};

// Skips data sub-blocks from the cursor up to and including the zero-length
// one; false when the data end first.
bool GifSkipSubBlocks(GifReader* reader);
