// Any bytes as a compound file: load, list every storage, read every stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/fpt_file_reader/compound_file.h"

namespace {

void Walk(cfb::Storage& storage, const std::string& path, int depth) {
  if (depth > 8) return;
  for (const std::string& name : storage.Entries(path)) {
    const std::string child = (path == "/" ? "" : path) + "/" + name;
    if (cfb::Stream* s = storage.IO().OpenStream(child)) {
      std::vector<uint8_t> all = s->ReadAll();
      if (all.size() > s->Size()) __builtin_trap();
      uint8_t part[300];
      s->Read(all.size() / 3, part, sizeof part);
    } else {
      Walk(storage, child, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cfb::Storage storage("fuzz");
  if (storage.IO().LoadBytes(std::vector<uint8_t>(data, data + size)) != cfb::kOk) return 0;
  Walk(storage, "/", 0);
  storage.IO().OpenStream("/Future Pinball/Table Data");
  storage.IO().OpenStream("Future Pinball/Table MAC");
  storage.IO().Close();
  return 0;
}
