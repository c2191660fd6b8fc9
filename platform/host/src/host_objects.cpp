/*
 * Builds and follows the small linked objects that lead from an element block to its texture ids
 * and display list. Links are 32-bit handles stored at fixed byte offsets, and 0 means no object,
 * so the readers test each handle before following it.
 */
#include "host_objects.h"

#include <cstring>

namespace host {

using namespace layout;

hostmem::Handle NewElement() { return hostmem::Alloc(kElementBlockSize); }

hostmem::Handle NewTextureObject(const std::string& name, int32_t kind) {
  const hostmem::Handle h = hostmem::Alloc(kTextureObjectSize);
  if (!h) return 0;
  hostmem::Set<int32_t>(h, kTextureKind, kind);
  // Longer names are cut to 127 bytes, which leaves the last byte of the name's space as the NUL.
  const std::size_t n = name.size() < kTextureNameMax ? name.size() : kTextureNameMax;
  hostmem::Write(h, kTextureName, name.data(), n);  // the block is zeroed: the name ends in NUL
  return h;
}

bool AttachModelChain(hostmem::Handle element, std::size_t offset, uint32_t list) {
  const hostmem::Handle model = hostmem::Alloc(kModelSize);
  const hostmem::Handle set = hostmem::Alloc(kMeshSetSize);
  const hostmem::Handle array = hostmem::Alloc(4);
  const hostmem::Handle mesh = hostmem::Alloc(kMeshSize);
  if (!model || !set || !array || !mesh) return false;
  // Linked from the mesh back to the element, so the element's word never points at a half-built
  // chain.
  hostmem::Set<uint32_t>(mesh, kMeshList, list);
  hostmem::Set<uint32_t>(array, 0, mesh);
  hostmem::Set<uint32_t>(set, kMeshSetArray, array);
  hostmem::Set<int32_t>(set, kMeshSetIndex, 0);
  hostmem::Set<uint32_t>(model, kModelMeshSet, set);
  return hostmem::Set<uint32_t>(element, offset, model);
}

uint32_t ModelChainList(hostmem::Handle element, std::size_t offset) {
  const auto model = hostmem::Get<uint32_t>(element, offset);
  if (!model) return 0;
  const auto set = hostmem::Get<uint32_t>(model, kModelMeshSet);
  if (!set) return 0;
  const auto array = hostmem::Get<uint32_t>(set, kMeshSetArray);
  const auto index = hostmem::Get<int32_t>(set, kMeshSetIndex);
  // The index comes from memory others can write, so it is bounded before it becomes an offset;
  // index 3 reads at byte 12.
  if (!array || index < 0 || index > 1024) return 0;
  const auto mesh = hostmem::Get<uint32_t>(array, std::size_t(index) * 4);
  return mesh ? hostmem::Get<uint32_t>(mesh, kMeshList) : 0;
}

uint32_t TextureInSlot(hostmem::Handle element, std::size_t slot) {
  const auto obj = hostmem::Get<uint32_t>(element, slot);
  return obj ? hostmem::Get<uint32_t>(obj, kTextureId) : 0;
}

void ColourWordToFloats(uint32_t word, float rgb[3]) {
  // Red is the low byte: 0x000000FF gives 1, 0, 0.
  rgb[0] = float(word & 0xFF) / 255.0f;
  rgb[1] = float((word >> 8) & 0xFF) / 255.0f;
  rgb[2] = float((word >> 16) & 0xFF) / 255.0f;
}

}  // namespace host
