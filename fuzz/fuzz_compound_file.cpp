// Any bytes as a compound file: the directory's shape checked (as the storage
// calls check it), then loaded, every storage listed, every stream read whole
// both ways and let go.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "files/fpt_file_reader/compound_file.h"
#include "win/compound_shape.h"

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
      const std::span<const uint8_t> kept = s->Data();
      if (!std::equal(kept.begin(), kept.end(), all.begin(), all.end())) __builtin_trap();
      storage.IO().CloseStream(s);
    } else {
      Walk(storage, child, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  win::CompoundDirectoryFault(data, size);
  win::CompoundDirectoryFault(data, size, {6, 3, 12});
  cfb::Storage storage("fuzz");
  if (storage.IO().LoadBytes(std::vector<uint8_t>(data, data + size)) != cfb::kOk) return 0;
  Walk(storage, "/", 0);
  storage.IO().OpenStream("/Future Pinball/Table Data");
  storage.IO().OpenStream("Future Pinball/Table MAC");
  storage.IO().Close();
  // Every stream let go, closed or not: nothing is held past the file.
  if (cfb::HeldBytes() != 0) __builtin_trap();
  return 0;
}
