// The rendering library's zip reader over any bytes: open, list, read every
// member whole. Bytes that pass for a model package (the 1 x 1 TGA in front
// of a zip) are also opened from behind the prefix, as JIX and the model
// tool open a package.
#include <assimp/IOSystem.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "rejix/tools.h"

namespace {

void ReadArchive(const uint8_t* data, size_t size) {
  using namespace ReJIX::Tools;
  if (size == 0) return;  // a size of 0 names a file path instead
  Assimp::IOSystem* zip = GetZipHandler(data, size, "rb");
  if (!zip) return;
  for (const std::string& name : ListZipMembers(zip)) {
    AlignedMemory out;
    std::string why;
    if (zip->Exists(name.c_str())) LoadFileToMemory(out, name.c_str(), zip, &why);
  }
  delete zip;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ReJIX::Tools;
  ReadArchive(data, size);
  if (LooksLikeModelPackage(data, size))
    ReadArchive(data + kPackagePrefixSize, size - kPackagePrefixSize);
  return 0;
}
