// The readers behind CImage::Decode for PNG (libpng), JPEG (libjpeg-turbo)
// and BMP (our own). Each fills `img` with the file's picture, top row
// first: grey as 1 byte, colour as B, G, R and colour with alpha as B, G,
// R, A; false on anything it cannot read whole (the caller then empties
// `img`). Errors inside the libraries come back as false, never as a jump
// or an exception past these functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rejix/tools.h"

namespace ReJIX::Tools::image_codecs {

bool DecodePng(const uint8_t* p, std::size_t n, CImage& img);
bool DecodeJpeg(const uint8_t* p, std::size_t n, CImage& img);
bool DecodeBmp(const uint8_t* p, std::size_t n, CImage& img);

}  // namespace ReJIX::Tools::image_codecs
