// Decoders for the image files a table carries (BMP, TGA, PNG). Table files come
// from players, so every size is checked against the data before it is used.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input_limits.h"

namespace host {

struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;             // 3 (RGB) or 4 (RGBA)
  std::vector<uint8_t> pixels;  // rows from the top, tightly packed
};

// Decodes `data` as the format named by `extension` ("bmp", "tga", "png"; any
// case). False with `error` set when the data is not a supported image.
bool DecodeImage(std::string_view extension, const uint8_t* data, std::size_t size, Image& out,
                 std::string& error);

// The largest width or height accepted is kMaxImageSide (input_limits.h).

// The bytes the picture takes in the GL, four a pixel, as its header gives
// its width and height (read before anything is decoded); 0 when the header
// is not one DecodeImage takes.
uint64_t GlBytesOf(std::string_view extension, const uint8_t* data, std::size_t size);

}  // namespace host
