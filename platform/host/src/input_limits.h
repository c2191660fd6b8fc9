// Bounds on what the stand-in host reads from outside (the table file, its
// streams and pictures, files its script reads): each is checked before the
// bytes are kept.
#pragma once
#include <cstddef>
#include <cstdint>

namespace host {

// A table file is read whole into memory: this bounds what one open takes.
constexpr uint32_t kMaxTableFileSize = 256u << 20;
// One stream of the table's compound file: no stream outgrows its file.
constexpr std::size_t kMaxStreamSize = kMaxTableFileSize;
// A table picture's width or height: its pixels are decoded whole.
constexpr int kMaxImageSide = 8192;
// A text file the table's script reads (its OpenTextFile): the rest is cut.
constexpr std::size_t kMaxScriptTextFile = std::size_t(1) << 20;
// One LZO-packed script or image unpacked: kMaxUnpackedSize, the policy the
// packing library shares with JIX (packing/input_limits.h).

}  // namespace host
