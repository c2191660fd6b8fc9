// Bounds on LZO-packed table data, the policy JIX's table reader and the
// stand-in host share: a declared size is checked against them before
// anything is allocated.
#pragma once
#include <cstddef>

namespace packing {

// No script or image of a table is larger; a bigger declared size is corrupt.
constexpr std::size_t kMaxUnpackedSize = 64u << 20;
// LZO1X gives at most about 255 bytes per packed byte (a run's length grows
// by 255 per extra byte), plus a short tail. A declared size beyond what the
// packed bytes can give is refused.
constexpr std::size_t kLzoMaxRatio = 256;
constexpr std::size_t kLzoRatioSlack = 64;

}  // namespace packing
