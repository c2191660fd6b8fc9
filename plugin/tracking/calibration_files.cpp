#include "tracking/calibration_files.h"

#include <cstdio>
#include <cstring>

#include "win/kernel.h"

namespace calib {

CalibrationBoardData BoardData = {};

CalibrationBoardData DefaultBoardData() {
  CalibrationBoardData d = {};
  d.boardLed[1][0] = 178.5;
  d.boardLed[2][1] = 122.0;
  d.boardLed[3][0] = 177.0;
  d.boardLed[3][1] = 122.0;
  return d;
}

bool WriteThreePoints(const char* path, const ThreePointsRecord& record) {
  return path && win::ReplaceFileContents(path, &record, sizeof record);
}

}  // namespace calib

namespace WiiMoteCams {

WiiMoteCamsData Data = {0xFFFFFFFFu, 0xFFFFFFFFu, 3, 0};

namespace {
WiiMoteCamsData g_lastWritten = {};
bool g_haveLastWritten = false;
}  // namespace

bool Load(const char* path) {
  Data = {0xFFFFFFFFu, 0xFFFFFFFFu, 7, 0};
  std::FILE* f = path ? win::fopen_path(path, "rb") : nullptr;
  if (!f) return false;
  unsigned char buf[1024];
  const std::size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  std::memcpy(&Data, buf, n < sizeof Data ? n : sizeof Data);
  return true;
}

bool Save(const char* path) {
  if (g_haveLastWritten && std::memcmp(&g_lastWritten, &Data, sizeof Data) == 0) return true;
  const WiiMoteCamsData copy = Data;
  if (!path || !win::ReplaceFileContents(path, &copy, sizeof copy)) return false;
  g_lastWritten = copy;
  g_haveLastWritten = true;
  return true;
}

void ForgetLastWritten() { g_haveLastWritten = false; }

}  // namespace WiiMoteCams
