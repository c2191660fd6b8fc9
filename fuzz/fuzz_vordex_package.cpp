// The rendering library's model package loader over any bytes: materials,
// vertex blocks and models read as JIX reads a package. Two input forms:
//   - an archive, bare or behind the 23-byte image prefix a table carries
//     it in: the archive reader and the loader together;
//   - "VXPK", then three members (materials, vertex blocks, models), each a
//     32-bit little-endian length and its bytes: the harness stores them in
//     a fresh archive with right checksums, so that mutations reach the
//     members' own checks instead of stopping at the archive's checksum;
//     a fourth member, when there, is a model reader's transfer extras;
//   - "VXSK" and the rest: a skeleton handed to a model reader.
// Each archive is also read as a model reader's transfer.
// Parsing needs no GL: uploads wait for a context, which never exists here.
#include <assimp/IOSystem.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "model_internal.h"
#include "rejix/model.h"
#include "rejix/tools.h"

namespace {

using namespace ReJIX;

// The archive of the member form, or empty when the input is not one.
Tools::AlignedMemory MembersToArchive(const uint8_t* data, size_t size) {
  Tools::AlignedMemory archive;
  if (size < 4 || std::memcmp(data, "VXPK", 4) != 0) return archive;
  data += 4;
  size -= 4;
  Assimp::IOSystem* zip = Tools::GetZipHandler(&archive);
  for (const char* name : {RE::kMaterialsMember, RE::kVboMember, RE::kModelsMember, RE::kTransferMember}) {
    if (size < 4) break;
    uint32_t n;
    std::memcpy(&n, data, 4);
    data += 4;
    size -= 4;
    if (n > size) n = uint32_t(size);
    Tools::SaveFileFromMemory(data, n, name, zip, 0);
    data += n;
    size -= n;
  }
  delete zip;  // the archive is written whole here
  return archive;
}

void Load(const uint8_t* data, size_t size) {
  if (size == 0) return;  // a size of 0 names a file path instead
  Assimp::IOSystem* zip = Tools::GetZipHandler(data, size, "rb");
  if (!zip) return;
  // Each member is tried even after an earlier one was refused, as a caller
  // that checks only the last answer would.
  RE::MaterialManager::LoadMaterials(zip);
  RE::VertexManager::LoadVBO(zip);
  RE::LoadModels(zip);
  delete zip;
  RE::ReleaseAllModels();
  {
    RE::Import::ImportedModel transfer;
    if (transfer.LoadTransfer(data, size) && !transfer.GetModel()) __builtin_trap();
  }
  RE::ReleaseAllModels();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 4 && std::memcmp(data, "VXSK", 4) == 0) {
    RE::Import::ImportedModel reader;
    reader.UseSkeleton(data, size);
    RE::ReleaseAllModels();
    return 0;
  }
  const Tools::AlignedMemory members = MembersToArchive(data, size);
  if (!members.empty()) {
    Load(members.data(), members.size());
    return 0;
  }
  constexpr size_t kPrefix = sizeof Tools::kPackagePrefix;
  if (size >= kPrefix && std::memcmp(data, Tools::kPackagePrefix, kPrefix) == 0) {
    data += kPrefix;
    size -= kPrefix;
  }
  Load(data, size);
  return 0;
}
