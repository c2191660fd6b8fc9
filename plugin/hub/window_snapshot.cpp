#include "hub/window_snapshot.h"

#include <GL/gl.h>

#include <png.h>

#include <cctype>
#include <csetjmp>
#include <vector>

namespace {

// Exists, and when it was last written.
bool FileTime(const std::string& path, uint64_t* written) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  *written = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  return true;
}

// A table name becomes one file name: no folder separators or drive marks.
std::string FileNamePart(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 32) c = '_';
  return out;
}

bool SameFolder(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

SnapshotImage ReadWindowImage(int width, int height) {
  SnapshotImage image;
  if (width <= 0 || height <= 0) return image;
  image.width = width;
  image.height = height;
  image.bgr.resize(std::size_t(width) * std::size_t(height) * 3);
  GLint packAlignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_BGR, GL_UNSIGNED_BYTE, image.bgr.data());
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  OrientSnapshot(image, 1, 0);  // GL rows run bottom-up
  return image;
}

void OrientSnapshot(SnapshotImage& image, int flip, int rotate) {
  if (image.empty()) return;
  const bool vertical = flip == 1 || flip == 3, horizontal = flip == 2 || flip == 3;
  const int w = image.width, h = image.height;
  // Each output pixel's source: the flip first, then the turn.
  auto source = [&](int row, int col, int& r, int& c) {
    switch (rotate) {
      case 1: r = h - 1 - col, c = row; break;          // clockwise
      case 2: r = h - 1 - row, c = w - 1 - col; break;  // half a turn
      case 3: r = col, c = w - 1 - row; break;          // counter-clockwise
      default: r = row, c = col; break;
    }
    if (vertical) r = h - 1 - r;
    if (horizontal) c = w - 1 - c;
  };
  SnapshotImage out;
  out.width = rotate == 1 || rotate == 3 ? h : w;
  out.height = rotate == 1 || rotate == 3 ? w : h;
  out.bgr.resize(image.bgr.size());
  for (int row = 0; row < out.height; ++row)
    for (int col = 0; col < out.width; ++col) {
      int r = 0, c = 0;
      source(row, col, r, c);
      const uint8_t* from = image.Pixel(r, c);
      uint8_t* to = out.Pixel(row, col);
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  image = std::move(out);
}

std::string ChooseSnapshotName(const std::string& folder, const std::string& table, const std::string& suffix) {
  const std::string stem = folder + FileNamePart(table) + suffix;
  std::string best = stem + ".png";
  uint64_t bestTime = 0;
  if (!FileTime(best, &bestTime)) return best;
  for (int n = 2; n <= 5; ++n) {
    const std::string candidate = stem + std::to_string(n) + ".png";
    uint64_t t = 0;
    if (!FileTime(candidate, &t)) return candidate;
    if (t < bestTime) {
      best = candidate;
      bestTime = t;
    }
  }
  return best;
}

bool WritePng(const SnapshotImage& image, const std::string& windowsPath) {
  // libpng straight, not OpenCV's codecs: those bring the distribution's
  // whole image stack (gdal, poppler...) into the host for one PNG writer.
  if (image.empty() || image.bgr.size() != std::size_t(image.width) * std::size_t(image.height) * 3) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<uint8_t> out;
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(image.Pixel(y, 0));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  png_set_bgr(png);  // the image is BGR
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return win::ReplaceFileContents(windowsPath.c_str(), out.data(), out.size());
}

int SaveWindowSnapshots(const SnapshotWindow* windows, int count, const SnapshotOptions& options,
                        void (*onSaved)(const char* path)) {
  if (!windows || count <= 0) return 0;
  const MakeCurrentFn makeCurrent = options.makeCurrent ? options.makeCurrent : &wglMakeCurrent;
  int saved = 0;
  for (int e = 0; e < count; ++e) {
    makeCurrent(windows[e].dc, windows[e].rc);
    RECT r{};
    HWND window = WindowFromDC(windows[e].dc);
    if (!window || !GetClientRect(window, &r)) continue;
    const int width = std::abs(r.right - r.left);
    const int height = std::abs(r.top - r.bottom);
    SnapshotImage image = ReadWindowImage(width, height);
    if (image.empty()) continue;
    if (e == 0) OrientSnapshot(image, options.flip, options.rotate);
    const std::string& folder = e == 0 ? options.folder : options.backboxFolder;
    const std::string suffix = e > 0 && SameFolder(options.folder, options.backboxFolder) ? "backglass" : "";
    const std::string path = ChooseSnapshotName(folder, options.tableName, suffix);
    // Only a file that was written is reported as saved.
    if (!WritePng(image, path)) continue;
    ++saved;
    if (onSaved) onSaved(path.c_str());
  }
  makeCurrent(windows[0].dc, windows[0].rc);
  return saved;
}
