// Window snapshots: each of the host's GL windows read back and saved as a
// PNG named after the table.
#pragma once
#include <opencv2/core.hpp>
#include <string>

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

// The current context's framebuffer as an 8-bit BGR image, top row first.
cv::Mat ReadWindowImage(int width, int height);
// The playfield window's flip, then its rotation (1 = 90 degrees: transpose,
// then flip horizontally; 2 = 180; 3 = 270: flip horizontally, then
// transpose).
void OrientSnapshot(cv::Mat& image, int flip, int rotate);
// "<folder><table><suffix>.png", or the first of the numbers 2..5 whose file
// is missing, or, when all exist, the one written longest ago.
std::string ChooseSnapshotName(const std::string& folder, const std::string& table, const std::string& suffix);
// Encodes as PNG and writes the whole file, then replaces the old one.
bool WritePng(const cv::Mat& image, const std::string& windowsPath);

// One PNG per window; `onSaved` runs once for each file actually written
// (the caller shows its message there). Makes the first window's context
// current again at the end. Returns the number of files written.
int SaveWindowSnapshots(const SnapshotWindow* windows, int count, const SnapshotOptions& options,
                        void (*onSaved)(const char* path));
