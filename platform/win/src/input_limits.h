// Bounds on what the Windows stand-ins read from files (compound files, the
// registry file): a size is checked against them before the bytes are kept.
#pragma once
#include <cstddef>
#include <cstdint>

#include "packing/input_limits.h"

namespace win::limits {

// A compound file is held in memory whole: a table file, bounded as the
// host's reader and JIX's bound it (packing/input_limits.h).
inline constexpr uint64_t kMaxCompoundFileBytes = packing::kMaxTableFileBytes;
// Bytes read from a stream or lock-bytes object per call while a compound
// file is taken in.
inline constexpr uint32_t kCompoundReadChunk = 1u << 20;
// The registry file: a larger one is not a registry of ours.
inline constexpr std::size_t kMaxRegistryFile = 64u << 20;
// One registry value: settings records are kilobytes.
inline constexpr uint32_t kMaxRegistryValue = 16u << 20;

}  // namespace win::limits
