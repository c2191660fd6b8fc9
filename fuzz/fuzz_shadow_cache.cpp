// The shadow cache reader over any bytes, as a cache file and as a table's
// "-shadows" image (the archive behind the 1 x 1 TGA prefix): the stored
// text is taken as the current one so the maps are read, and two lights'
// members decoded at a small map size.
#include <assimp/IOSystem.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/shadows/shadow_files.h"
#include "rejix/tools.h"

namespace {

void ReadCache(const uint8_t* data, size_t size) {
  using namespace ReJIX::Tools;
  if (size == 0) return;  // a size of 0 names a file path instead
  std::unique_ptr<Assimp::IOSystem> zip(GetZipHandler(data, size, "rb"));
  if (!zip) return;
  AlignedMemory text;
  LoadFileToMemory(text, "shadowmaps.txt", zip.get());
  const std::string current(reinterpret_cast<const char*>(text.data()), text.size());
  const std::vector<std::string> members = shadows::LightMemberNames({"Lamp", "Lamp"});
  std::vector<uint8_t> layers;
  if (shadows::ReadCacheArchive(zip.get(), current, members, 16, 32, layers) && layers.size() != 2 * 16 * 32)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadCache(data, size);
  if (shadows::LooksLikeShadowImage(data, size))
    ReadCache(data + shadows::kTgaZipPrefixSize, size - shadows::kTgaZipPrefixSize);
  return 0;
}
