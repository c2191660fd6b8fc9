// The rendering library's image decoder (PNG through libpng, JPEG through
// libjpeg-turbo after our header checks; BMP and TGA by our own readers)
// over any bytes.
#include <cstddef>
#include <cstdint>

#include "rejix/tools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReJIX::Tools::CImage img;
  if (img.Decode(data, size) && !img.IsValid()) __builtin_trap();
  return 0;
}
