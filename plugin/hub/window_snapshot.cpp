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

cv::Mat ReadWindowImage(int width, int height) {
  if (width <= 0 || height <= 0) return cv::Mat();
  cv::Mat image(height, width, CV_8UC3);
  GLint packAlignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_BGR, GL_UNSIGNED_BYTE, image.data);
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  cv::flip(image, image, 0);  // GL rows run bottom-up
  return image;
}

void OrientSnapshot(cv::Mat& image, int flip, int rotate) {
  if (image.empty()) return;
  switch (flip) {
    case 1: cv::flip(image, image, 0); break;
    case 2: cv::flip(image, image, 1); break;
    case 3: cv::flip(image, image, -1); break;
    default: break;
  }
  cv::Mat turned;
  switch (rotate) {
    case 1:
      cv::transpose(image, turned);
      cv::flip(turned, image, 1);
      break;
    case 2: cv::flip(image, image, -1); break;
    case 3:
      cv::flip(image, turned, 1);
      cv::transpose(turned, image);
      break;
    default: break;
  }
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

bool WritePng(const cv::Mat& image, const std::string& windowsPath) {
  // libpng straight, not OpenCV's codecs: those bring the distribution's
  // whole image stack (gdal, poppler...) into the host for one PNG writer.
  if (image.empty() || image.type() != CV_8UC3 || image.cols <= 0 || image.rows <= 0) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<uint8_t> out;
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.rows));
  for (int y = 0; y < image.rows; ++y) rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(image.ptr<uint8_t>(y));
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
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.cols), static_cast<png_uint_32>(image.rows), 8,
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
    cv::Mat image = ReadWindowImage(width, height);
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
