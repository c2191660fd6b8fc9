#include "tracking/calibration_files.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "win/kernel.h"

namespace {

using Board = CalibrationBoardData;
constexpr std::size_t kLed = 3 * sizeof(double);

// Board lengths in the unit of the stereo calibration's object points (the
// board is some 178 by 122 of them); dots in camera pixels, where a negative
// one marks a pair not captured; screen points in tracker coordinates.
constexpr settings::FieldRange kBoardRanges[] = {
    {"boardLed[0]", offsetof(Board, boardLed), 'd', 3, -10000.0, 10000.0},
    {"boardLed[1]", offsetof(Board, boardLed) + kLed, 'd', 3, -10000.0, 10000.0},
    {"boardLed[2]", offsetof(Board, boardLed) + 2 * kLed, 'd', 3, -10000.0, 10000.0},
    {"boardLed[3]", offsetof(Board, boardLed) + 3 * kLed, 'd', 3, -10000.0, 10000.0},
    JIX_FIELD_RANGE(Board, dotPair, 'd', 3 * 4, -10000.0, 10000.0),
    JIX_FIELD_RANGE(Board, screenPoint, 'd', 3 * 3, -100000.0, 100000.0),
    JIX_FIELD_RANGE(Board, calibrationInForce, 'i', 1, 0, 2),
};

// The level the page chooses among its eight sensitivities; the last word
// is never written but as 0.
constexpr settings::FieldRange kWiiMoteRanges[] = {
    JIX_FIELD_RANGE(WiiMoteCamsData, level, 'i', 1, 0, 7),
    JIX_FIELD_RANGE(WiiMoteCamsData, unused, 'i', 1, 0, 0),
};

constexpr WiiMoteCamsData kNoWiiMotes = {0xFFFFFFFFu, 0xFFFFFFFFu, 7, 0};

constexpr const char* kBoardFile = "CalibrationBoardData.cfg";
constexpr const char* kWiiMoteFile = "WiiMoteCams.dat";

enum class RecordRead { kMissing, kRefused, kRead };

// Reads a record file over *record (left as it is unless the file is taken);
// a file cut short is read as far as it goes, one that fails the whole-file
// check is refused and kept. `lacking` and `refused` say in the log what the
// player gets instead.
template <typename Record>
RecordRead ReadRecordFile(const char* path, const char* file, std::span<const settings::FieldRange> ranges,
                          Record* record, const char* lacking, const char* refused) {
  std::vector<unsigned char> bytes;
  const settings::FileRead read = settings::ReadFileBytes(path, sizeof(Record), &bytes);
  if (read == settings::FileRead::kMissing) return RecordRead::kMissing;
  const char* fault = settings::SizeFault(read, bytes.size(), sizeof(Record));
  if (fault && bytes.size() > 0 && bytes.size() < sizeof(Record)) {
    settings::LogFileDamage(file, fault, lacking);
    fault = nullptr;
  }
  Record d = *record;
  if (!fault) {
    std::memcpy(&d, bytes.data(), bytes.size());
    if (settings::MostlyImplausible(ranges, &d)) fault = "holds mostly values out of range";
  }
  if (fault) {
    settings::LogFileDamage(file, fault, refused);
    return RecordRead::kRefused;
  }
  *record = d;
  return RecordRead::kRead;
}

}  // namespace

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

int CheckBoardData(CalibrationBoardData& d, const char* source) {
  const CalibrationBoardData defaults = DefaultBoardData();
  return settings::CheckRecord(kBoardRanges, &d, &defaults, source);
}

std::span<const settings::FieldRange> BoardRanges() { return kBoardRanges; }

bool LoadBoardData(const char* path) {
  BoardData = DefaultBoardData();
  switch (ReadRecordFile(path, kBoardFile, kBoardRanges, &BoardData, "the defaults used for what it lacks",
                         "the defaults used, the file kept as it is")) {
    case RecordRead::kMissing: return true;
    case RecordRead::kRefused: return false;
    case RecordRead::kRead: break;
  }
  CheckBoardData(BoardData, kBoardFile);
  return true;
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
  Data = kNoWiiMotes;
  switch (ReadRecordFile(path, kWiiMoteFile, kWiiMoteRanges, &Data, "no stored camera for what it lacks",
                         "no stored camera, the file kept as it is")) {
    case RecordRead::kMissing: return false;
    case RecordRead::kRefused:
      // No identity rather than a damaged one; the file kept until one is stored.
      g_lastWritten = Data;
      g_haveLastWritten = true;
      return true;
    case RecordRead::kRead: break;
  }
  settings::CheckRecord(kWiiMoteRanges, &Data, &kNoWiiMotes, kWiiMoteFile);
  return true;
}

std::span<const settings::FieldRange> Ranges() { return kWiiMoteRanges; }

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

namespace {
// The board page's numbers and the sensitivity line clamp to the same rows.
[[maybe_unused]] const bool g_pagesClamp = [] {
  settings::AddLiveRecord(&calib::BoardData, sizeof calib::BoardData, kBoardRanges);
  settings::AddLiveRecord(&WiiMoteCams::Data, sizeof WiiMoteCams::Data, kWiiMoteRanges);
  return true;
}();
}  // namespace
