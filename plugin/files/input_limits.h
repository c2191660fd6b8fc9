// Bounds on what JIX reads from outside (the table file and what lies beside
// it, the host's temporary files, animated pictures): every size such input
// declares is checked against these before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace input_limits {

// One LZO-packed script or image of a table, unpacked: kMaxUnpackedSize,
// the policy the stand-in host shares (packing/input_limits.h).

// A table file is read whole; the host is a 32-bit program and keeps its
// size in 32 bits.
inline constexpr uint64_t kMaxTableFile = uint64_t(1) << 31;
// The physics XML beside a table: text of a few kilobytes in any real one.
inline constexpr uint64_t kMaxXmlFile = 16u << 20;
// The pack beside a table is read whole into memory.
inline constexpr uint64_t kMaxPackFile = 512u << 20;
// One pack member unpacked: refused before anything is unpacked.
inline constexpr uint64_t kMaxPackMember = 256u << 20;
// What one pack may hold unpacked at once, all members together: a small
// pack can name one huge block many times.
inline constexpr uint64_t kMaxPackUnpacked = 512u << 20;
// Bytes unpacked per minizip call (its counts are `unsigned`).
inline constexpr std::size_t kZipChunkBytes = std::size_t(1) << 20;

// Deflate's longest match code gives 258 bytes for about two bits: no
// deflated stream unpacks to more than 1032 times its size (plus a little
// for its block headers).
inline constexpr uint64_t kDeflateMaxRatio = 1032;
inline constexpr uint64_t kDeflateSlackBytes = 64;
constexpr uint64_t DeflateCanHold(uint64_t packed) { return packed * kDeflateMaxRatio + kDeflateSlackBytes; }

// What one walk over a table's images unpacks, all images together.
inline constexpr uint64_t kMaxImagesUnpacked = 1024u << 20;

// A temporary file the host writes through JIX's memory files: as large as
// a 32-bit file can be.
inline constexpr std::size_t kMaxTempFile = std::size_t(1) << 31;

// An animated picture's logical screen shown: each side, and the area (the
// frames are composed at that size).
inline constexpr int kMaxGifSide = 8192;
inline constexpr int64_t kMaxGifPixels = int64_t(4096) * 4096;

}  // namespace input_limits
