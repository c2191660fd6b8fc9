// The stand-in host's image decoder on arbitrary bytes, the first byte
// choosing the format. A decoded picture must be the size it says; the
// sanitizers catch the rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const kinds[] = {"bmp", "tga", "png"};
  host::Image img;
  std::string error;
  if (host::DecodeImage(kinds[data[0] % 3], data + 1, size - 1, img, error)) {
    if (img.width < 1 || img.height < 1 || (img.channels != 3 && img.channels != 4) ||
        img.pixels.size() != std::size_t(img.width) * img.height * img.channels)
      std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
