// Any bytes as one of the calibration files beside the library, read by the
// start-up load as JIX does it (the other files absent), then used: the board
// record and the WiiMote identities must hold the file's leading bytes over
// their defaults (a value out of its range at its default), or only the
// defaults for a file refused whole (empty, longer than the record, mostly
// out of range), the stereo record is read and triangulates through the
// solver, and a save writes back what was read, or leaves a refused file as
// it was.
//   FUZZ_FILE 0: CalibrationBoardData.cfg   1: WiiMoteCams.dat
//            2: stereoCalibrationData.cfg
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tracking/config_files.h"
#include "core/config_path.h"
#include "settings/settings.h"
#include "tracking/calibration_files.h"
#include "tracking/stereo_calibration.h"

extern std::string FuzzConfigFolder;

namespace {

const char* const kFiles[3][2] = {{"CalibrationBoardData", nullptr}, {"WiiMoteCams", "dat"},
                                  {"stereoCalibrationData", "cfg"}};

std::vector<uint8_t> ReadBack(const char* path) {
  std::vector<uint8_t> out;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return out;
  uint8_t buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

// The leading bytes of the record are the file's, the rest the defaults,
// except that each value of `ranges` the file holds outside its range is
// the default's; a refused file leaves the defaults alone. Returns whether
// the file was used.
bool CheckOver(const void* record, std::size_t recordSize, const void* defaults, const uint8_t* data,
               std::size_t size, std::span<const settings::FieldRange> ranges) {
  const std::size_t n = size < recordSize ? size : recordSize;
  std::vector<uint8_t> expected(static_cast<const uint8_t*>(defaults), static_cast<const uint8_t*>(defaults) + recordSize);
  std::memcpy(expected.data(), data, n);
  if (size == 0 || size > recordSize || settings::MostlyImplausible(ranges, expected.data())) {
    if (std::memcmp(record, defaults, recordSize) != 0) __builtin_trap();
    return false;
  }
  for (const settings::FieldRange& f : ranges)
    for (int e = 0; e < f.count; ++e) {
      const std::size_t width = f.kind == 'd' ? 8 : 4;
      const std::size_t at = f.offset + width * std::size_t(e);
      double v = 0;
      if (f.kind == 'd') std::memcpy(&v, expected.data() + at, 8);
      if (f.kind == 'i') {
        int32_t i;
        std::memcpy(&i, expected.data() + at, 4);
        v = i;
      }
      if (!(v >= f.low && v <= f.high))
        std::memcpy(expected.data() + at, static_cast<const uint8_t*>(defaults) + at, width);
    }
  if (std::memcmp(record, expected.data(), recordSize) != 0) __builtin_trap();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    char templ[] = "/tmp/jix_fuzz_config_XXXXXX";
    const char* made = mkdtemp(templ);
    if (!made) std::abort();
    // The folder goes when the run ends.
    static std::string kept = made;
    std::atexit([] { std::filesystem::remove_all(kept); });
    return kept;
  }();
  FuzzConfigFolder = folder;
  for (const auto& f : kFiles) std::remove(GetConfigPath(f[0], f[1]));
  const std::string path = GetConfigPath(kFiles[FUZZ_FILE][0], kFiles[FUZZ_FILE][1]);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) std::abort();
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  settings::ResetConfigFileState();
  LoadConfigFiles();
#if FUZZ_FILE == 0
  const CalibrationBoardData defaults = calib::DefaultBoardData();
  const bool used = CheckOver(&calib::BoardData, sizeof calib::BoardData, &defaults, data, size, calib::BoardRanges());
#elif FUZZ_FILE == 1
  const WiiMoteCamsData defaults = {0xFFFFFFFFu, 0xFFFFFFFFu, 7, 0};
  const bool used =
      CheckOver(&WiiMoteCams::Data, sizeof WiiMoteCams::Data, &defaults, data, size, WiiMoteCams::Ranges());
#else
  if (StereoCalibration::IsTransformValid()) __builtin_trap();  // cleared on every load
  const StereoCalibration::Dot dots[3][2] = {{{500, 380}, {480, 380}}, {{0, 0}, {1015, 759}}, {{1e9, -1e9}, {0, 0}}};
  for (const auto& d : dots) {
    PlayerPosition p;
    StereoCalibration::TriangulatePair(d[0], d[1], p);
    StereoCalibration::TransformToTable(p, p);
  }
#endif
  // A save writes the record as it was read (the whole record); a refused
  // file stays as it was.
  ClearSettingsWritten();
  SaveCalibrationFiles();
#if FUZZ_FILE == 0 || FUZZ_FILE == 1
#if FUZZ_FILE == 0
  const void* live = &calib::BoardData;
  const std::size_t liveSize = sizeof calib::BoardData;
#else
  const void* live = &WiiMoteCams::Data;
  const std::size_t liveSize = sizeof WiiMoteCams::Data;
#endif
  const std::vector<uint8_t> saved = ReadBack(path.c_str());
  if (used ? saved.size() != liveSize || std::memcmp(saved.data(), live, liveSize) != 0
           : saved != std::vector<uint8_t>(data, data + size))
    __builtin_trap();
#endif
  return 0;
}
