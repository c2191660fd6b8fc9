// Bounds on packed table data and on the table file itself, the policy every
// reader shares (JIX's table reader, the stand-in host, the Windows
// stand-ins' compound files, the rendering library's archives): a declared
// size is checked against them before anything is allocated.
#pragma once
#include <cstddef>
#include <cstdint>

namespace packing {

// A table file is held in memory whole, by the host's reader, the compound
// file stand-in and JIX's reader alike: one bound for all three.
inline constexpr uint64_t kMaxTableFileBytes = uint64_t(1) << 30;

// One LZO-packed script or image of a table, unpacked. A 4096-square 32-bit
// picture is 64 MiB of pixels before its header, footer and whatever a
// table appends to it (a model package): those must fit too.
inline constexpr std::size_t kMaxUnpackedSize = std::size_t(128) << 20;
// LZO1X gives at most about 255 bytes per packed byte (a run's length grows
// by 255 per extra byte), plus a short tail. A declared size beyond what the
// packed bytes can give is refused.
inline constexpr std::size_t kLzoMaxRatio = 256;
inline constexpr std::size_t kLzoRatioSlack = 64;

// Bytes unpacked or written per minizip call (its counts are `unsigned`).
inline constexpr std::size_t kZipChunkBytes = std::size_t(1) << 20;
// Deflate expands at most 1032 times (a 2-bit code for each 258-byte match
// at best), plus a little for block headers: more than this claimed for a
// deflated stream is a lie, refused before anything is allocated.
inline constexpr uint64_t kDeflateMaxRatio = 1032;
inline constexpr uint64_t kDeflateSlackBytes = 1024;
constexpr uint64_t DeflateCanHold(uint64_t packed) { return packed * kDeflateMaxRatio + kDeflateSlackBytes; }

}  // namespace packing
