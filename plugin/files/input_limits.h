// Bounds on what JIX reads from outside (the table file and what lies beside
// it, the host's temporary files, animated pictures): every size such input
// declares is checked against these before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "packing/input_limits.h"

namespace input_limits {

// Shared with the stand-in host and the rendering library
// (packing/input_limits.h): the table file, one LZO-packed script or image
// unpacked (kMaxUnpackedSize), and what a deflated stream can hold.
using packing::DeflateCanHold;
using packing::kMaxTableFileBytes;
using packing::kZipChunkBytes;
// The physics XML beside a table: text of a few kilobytes in any real one.
inline constexpr uint64_t kMaxXmlFile = 16u << 20;
// The pack beside a table is read whole into memory.
inline constexpr uint64_t kMaxPackFile = 512u << 20;
// One pack member unpacked: refused before anything is unpacked.
inline constexpr uint64_t kMaxPackMember = 256u << 20;
// What one pack may hold unpacked at once, all members together: a small
// pack can name one huge block many times.
inline constexpr uint64_t kMaxPackUnpacked = 512u << 20;
// What one walk over a table's images unpacks, all images together.
inline constexpr uint64_t kMaxImagesUnpacked = 1024u << 20;

// The physics presets file beside the library: a handful of small documents.
inline constexpr std::size_t kMaxPresetsFile = std::size_t(16) << 20;
// A camera sequence file (.seq): far more than the blocks JIX writes.
inline constexpr std::size_t kMaxCameraSequenceFile = std::size_t(8) << 20;
// What is read of the key file: its records are a few hundred bytes.
inline constexpr int kMaxKeyFileRead = 4000;
// A stereo calibration's views, and the board's points in one view.
inline constexpr int kMaxCalibrationViews = 1000;
inline constexpr int kMaxCalibrationPointsPerView = 10000;

// A temporary file the host writes through JIX's memory files: as large as
// a 32-bit file can be.
inline constexpr std::size_t kMaxTempFile = std::size_t(1) << 31;

// An animated picture's logical screen shown: each side, and the area (the
// frames are composed at that size).
inline constexpr int kMaxGifSide = 8192;
inline constexpr int64_t kMaxGifPixels = int64_t(4096) * 4096;

}  // namespace input_limits
