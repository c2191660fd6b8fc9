// A model file of any bytes imported through the rendering library as
// Meshwright and JIX import one from an archive in memory: the first byte
// picks the file's extension (the importer Assimp chooses), the rest is the
// file. Parsing needs no GL: uploads wait for a context, which never exists
// here.
#include <assimp/IOSystem.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "rejix/model.h"
#include "rejix/tools.h"

namespace {

using namespace ReJIX;

constexpr const char* kExtensions[] = {"obj", "ply", "stl", "off", "gltf", "glb", "dae", "fbx", "3ds"};
constexpr std::size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string name = std::string("model.") + kExtensions[data[0] % kExtensionCount];
  Tools::AlignedMemory archive;
  Assimp::IOSystem* writer = Tools::GetZipHandler(&archive);
  Tools::SaveFileFromMemory(data + 1, size - 1, name.c_str(), writer, 0);
  delete writer;  // the archive is written whole here
  if (archive.empty()) return 0;
  Assimp::IOSystem* zip = Tools::GetZipHandler(archive.data(), archive.size(), "rb");
  if (!zip) return 0;
  {
    RE::Import::ImportedModel model;
    if (model.Load(name.c_str(), nullptr, zip, true)) {
      // What the import kept must be there to read.
      if (!model.GetModel()) __builtin_trap();
      model.HasBones();
      model.HasAnimation();
      model.LoadAnimation(name.c_str(), zip);
    }
  }
  delete zip;
  RE::ReleaseAllModels();
  return 0;
}
