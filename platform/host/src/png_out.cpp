#include "png_out.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace host {

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
              std::string& error) {
  if (width <= 0 || height <= 0 || rgb.size() < std::size_t(width) * height * 3)
    return error = "PNG: bad frame size", false;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = uint32_t(width);
  png.height = uint32_t(height);
  png.format = PNG_FORMAT_RGB;
  // Frames are read back by tests and looked at, not kept: no row filters
  // and a light deflate write one in a fraction of the time, for bigger files.
  png.flags = PNG_IMAGE_FLAG_FAST;
  const std::string tmp = path + ".part";
  // A negative row stride writes the bottom-up rows top first.
  const png_int_32 stride = -png_int_32(width * 3);
  if (!png_image_write_to_file(&png, tmp.c_str(), 0, rgb.data(), stride, nullptr)) {
    error = std::string("PNG: ") + png.message;
    std::remove(tmp.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return error = "PNG: cannot rename " + tmp, false;
  }
  return true;
}

}  // namespace host
