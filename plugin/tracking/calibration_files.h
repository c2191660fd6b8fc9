// The small calibration records kept beside the library: the calibration
// board (CalibrationBoardData.cfg), the three measured screen points as a
// plug-in handed them (set3points.dat) and the WiiMote camera identities
// (WiiMoteCams.dat). Raw little-endian images, no header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "settings/field_check.h"

struct CalibrationBoardData {
  double boardLed[4][3];     // the four board LEDs (x, y, z)
  double dotPair[3][4];      // captured pairs: left dot (x, y), right dot (x, y)
  double screenPoint[3][3];  // three screen points in tracker coordinates
  int32_t calibrationInForce;  // 0 none, 1 board, 2 three points
  int32_t pad268;
};
static_assert(sizeof(CalibrationBoardData) == 272);
static_assert(offsetof(CalibrationBoardData, dotPair) == 96);
static_assert(offsetof(CalibrationBoardData, screenPoint) == 192);
static_assert(offsetof(CalibrationBoardData, calibrationInForce) == 264);

// set3points.dat: the three points as passed, then the on-screen
// checkerboard's four inner corners in HUD units.
struct ThreePointsRecord {
  double points[3][3];
  double corners[4][2];
};
static_assert(sizeof(ThreePointsRecord) == 136);
static_assert(offsetof(ThreePointsRecord, corners) == 72);

struct WiiMoteCamsData {
  uint32_t leftIdLow;   // both words 0xFFFFFFFF: no identity stored
  uint32_t leftIdHigh;
  int32_t level;        // infrared sensitivity 0..7
  int32_t unused;
};
static_assert(sizeof(WiiMoteCamsData) == 16);

namespace calib {
// The live board record (zero until loaded). The board page clamps its LED
// positions to the rows the load holds the file to.
extern CalibrationBoardData BoardData;
// The board file's values outside their ranges take DefaultBoardData's, one
// log line each naming `source`; returns how many.
int CheckBoardData(CalibrationBoardData& d, const char* source);
std::span<const settings::FieldRange> BoardRanges();
// Reads the board file over DefaultBoardData (a file cut short as far as it
// goes); a value out of range takes its default (CheckBoardData). False when
// the file is refused whole (unreadable, too long, mostly out of range):
// BoardData then holds the defaults, with one log line.
bool LoadBoardData(const char* path);
// The board geometry JIX starts from: LED 2 at (178.5, 0), 3 at (0, 122),
// 4 at (177, 122), everything else 0.
CalibrationBoardData DefaultBoardData();
// Writes set3points.dat whole; false when it cannot be written.
bool WriteThreePoints(const char* path, const ThreePointsRecord& record);
}  // namespace calib

namespace WiiMoteCams {
extern WiiMoteCamsData Data;
// No stored identity and level 7, then the file's bytes (a file cut short
// as far as it goes), a level outside the page's 0 to 7 taking 7 with one
// log line. A file that is longer, unreadable, or with its last word not 0
// as well, is not used (one log line) and kept as it is until a camera is
// stored. False when the file does not exist.
bool Load(const char* path);
std::span<const settings::FieldRange> Ranges();
// Writes the 16 bytes when they differ from what was last written; a file
// that cannot be written is tried again on the next call. False on failure.
bool Save(const char* path);
// Forgets what was last written (the next Save writes).
void ForgetLastWritten();
}  // namespace WiiMoteCams
