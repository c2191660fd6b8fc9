// LZO1X packing of table data, bounded: the reader policy JIX's table reader
// and the stand-in host share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "packing/input_limits.h"

namespace packing {

// What `packed_size` packed bytes can give at most (input_limits.h).
std::size_t LzoMaxUnpacked(std::size_t packed_size);

// LZO1X through the library's safe decompressor into a buffer of
// `unpacked_size` bytes. The output is what the decoder produced (at most
// that size). False with a message for a size over kMaxUnpackedSize or over
// what `size` packed bytes can give, data that overruns either buffer or
// does not decode.
bool LzoDecompress(const uint8_t* data, std::size_t size, std::size_t unpacked_size, std::vector<uint8_t>* out,
                   std::string* error);
// LZO1X-1 compression.
std::vector<uint8_t> LzoCompress(const uint8_t* data, std::size_t size);

}  // namespace packing
