// The rendering library's zip reader over any bytes: open, list, read every
// member whole.
#include <assimp/IOSystem.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "rejix/tools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ReJIX::Tools;
  if (size == 0) return 0;  // a size of 0 names a file path instead
  Assimp::IOSystem* zip = GetZipHandler(data, size, "rb");
  if (!zip) return 0;
  for (const std::string& name : ListZipMembers(zip)) {
    AlignedMemory out;
    std::string why;
    if (zip->Exists(name.c_str())) LoadFileToMemory(out, name.c_str(), zip, &why);
  }
  delete zip;
  return 0;
}
