// Any bytes as a packed script: "zLZO" [size] [LZO1X], then its XML blocks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/fpt_file_reader/table_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> packed = {'z', 'L', 'Z', 'O'};
  packed.insert(packed.end(), data, data + size);
  std::vector<uint8_t> out;
  std::string error;
  if (fpt::LzoUnpack(packed.data(), packed.size(), &out, &error)) {
    if (out.size() > fpt::kMaxUnpackedSize) __builtin_trap();
    fpt::ExtractScriptXml(reinterpret_cast<const char*>(out.data()), out.size());
  } else if (error.empty()) {
    __builtin_trap();
  }
  // The same bytes as a script text.
  fpt::ExtractScriptXml(reinterpret_cast<const char*>(data), size);
  return 0;
}
