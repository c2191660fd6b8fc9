// Window snapshots: each of the host's GL windows read back and saved as a
// PNG named after the table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "windows.h"

struct SnapshotWindow {
  HDC dc;
  HGLRC rc;
};

using MakeCurrentFn = BOOL(WINAPI*)(HDC, HGLRC);

struct SnapshotOptions {
  std::string folder;         // the playfield window's folder, ending in a separator
  std::string backboxFolder;  // the other windows' folder
  std::string tableName;
  int flip = 0;    // playfield only: 0 none, 1 vertical, 2 horizontal, 3 both
  int rotate = 0;  // playfield only, after the flip: quarter turns 0..3
  MakeCurrentFn makeCurrent = nullptr;  // the real wglMakeCurrent; null: wglMakeCurrent
};

// An 8-bit BGR image, top row first, rows without padding.
struct SnapshotImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgr;  // width x height x 3 bytes
  bool empty() const { return width <= 0 || height <= 0; }
  uint8_t* Pixel(int row, int col) { return bgr.data() + (std::size_t(row) * std::size_t(width) + std::size_t(col)) * 3; }
  const uint8_t* Pixel(int row, int col) const {
    return bgr.data() + (std::size_t(row) * std::size_t(width) + std::size_t(col)) * 3;
  }
};

// The current context's framebuffer, top row first.
SnapshotImage ReadWindowImage(int width, int height);
// The playfield window's flip, then its rotation (1 = 90 degrees: transpose,
// then flip horizontally; 2 = 180; 3 = 270: flip horizontally, then
// transpose).
void OrientSnapshot(SnapshotImage& image, int flip, int rotate);
// "<folder><table><suffix>.png", or the first of the numbers 2..5 whose file
// is missing, or, when all exist, the one written longest ago.
std::string ChooseSnapshotName(const std::string& folder, const std::string& table, const std::string& suffix);
// Encodes as PNG and writes the whole file, then replaces the old one.
bool WritePng(const SnapshotImage& image, const std::string& windowsPath);

// One PNG per window; `onSaved` runs once for each file actually written
// (the caller shows its message there). Makes the first window's context
// current again at the end. Returns the number of files written.
int SaveWindowSnapshots(const SnapshotWindow* windows, int count, const SnapshotOptions& options,
                        void (*onSaved)(const char* path));
