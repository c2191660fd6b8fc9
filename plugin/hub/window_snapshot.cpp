#include "hub/window_snapshot.h"

#include <GL/gl.h>

#include <cctype>
#include <opencv2/imgcodecs.hpp>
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
  if (image.empty()) return false;
  std::vector<uchar> png;
  try {
    if (!cv::imencode(".png", image, png)) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  return win::ReplaceFileContents(windowsPath.c_str(), png.data(), png.size());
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
