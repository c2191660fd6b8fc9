#include "packing/lzo.h"

#include <lzo/lzo1x.h>

#include <cstdint>

namespace packing {
namespace {

bool LzoReady() {
  static const bool ok = lzo_init() == LZO_E_OK;
  return ok;
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

std::size_t LzoMaxUnpacked(std::size_t packed_size) {
  if (packed_size > (SIZE_MAX - kLzoRatioSlack) / kLzoMaxRatio) return SIZE_MAX;
  return packed_size * kLzoMaxRatio + kLzoRatioSlack;
}

bool LzoDecompress(const uint8_t* data, std::size_t size, std::size_t unpacked_size, std::vector<uint8_t>* out,
                   std::string* error) {
  out->clear();
  if (!LzoReady()) {
    SetError(error, "LZO library failed to start");
    return false;
  }
  if (unpacked_size > kMaxUnpackedSize) {
    SetError(error, "packed data declares " + std::to_string(unpacked_size) + " bytes, over the limit");
    return false;
  }
  if (unpacked_size == 0) return true;
  if (!data || size == 0) {
    SetError(error, "packed data is empty");
    return false;
  }
  if (unpacked_size > LzoMaxUnpacked(size)) {
    SetError(error, "packed data declares " + std::to_string(unpacked_size) + " bytes, more than its " +
                        std::to_string(size) + " packed bytes can give");
    return false;
  }
  out->resize(unpacked_size);
  lzo_uint produced = unpacked_size;
  const int rc = lzo1x_decompress_safe(data, size, out->data(), &produced, nullptr);
  if (rc != LZO_E_OK || produced > unpacked_size) {
    out->clear();
    SetError(error, "packed data does not decode (LZO error " + std::to_string(rc) + ")");
    return false;
  }
  out->resize(produced);
  return true;
}

std::vector<uint8_t> LzoCompress(const uint8_t* data, std::size_t size) {
  std::vector<uint8_t> out;
  if (!LzoReady()) return out;
  std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
  // LZO1X's documented worst case for incompressible input.
  out.resize(size + size / 16 + 64 + 3);
  lzo_uint produced = out.size();
  static const uint8_t kEmpty = 0;
  if (lzo1x_1_compress(size ? data : &kEmpty, size, out.data(), &produced, work.data()) != LZO_E_OK) return {};
  out.resize(produced);
  return out;
}

}  // namespace packing
