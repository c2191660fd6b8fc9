// Bounds on what the stand-in host reads from outside (the table file, its
// streams and pictures, files its script reads): each is checked before the
// bytes are kept.
#pragma once
#include <cstddef>
#include <cstdint>

#include "packing/input_limits.h"

namespace host {

// A table file is read whole into memory: the bound JIX's reader and the
// compound-file stand-in share (packing/input_limits.h).
using packing::kMaxTableFileBytes;
// One stream of the table's compound file: no stream outgrows its file.
constexpr uint64_t kMaxStreamSize = kMaxTableFileBytes;
// A table picture's width or height: its pixels are decoded whole.
constexpr int kMaxImageSide = 8192;
// The table's pictures decoded, all together, counted as the GL holds them
// (four bytes a pixel, once for each texture name): two pictures of the
// largest side. Those past it are left out, with a line in the log.
constexpr uint64_t kMaxTablePictureBytes = uint64_t(512) << 20;
// A text file the table's script reads (its OpenTextFile): the rest is cut.
constexpr std::size_t kMaxScriptTextFile = std::size_t(1) << 20;
// The NVRAM object: variables (names, the indexed ones and their plain
// aliases included), characters of a name and of a text value.
constexpr std::size_t kMaxNvRamVariables = 256;
constexpr std::size_t kMaxNvRamName = 64;
constexpr std::size_t kMaxNvRamText = 4096;
// One LZO-packed script or image unpacked: kMaxUnpackedSize, the policy the
// packing library shares with JIX (packing/input_limits.h).

}  // namespace host
