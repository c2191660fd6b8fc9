// Writes model packages made from real models into <folder>: each bare
// (<name>.pkg), behind the 23-byte image prefix a table carries it in
// (<name>.wrapped), and as its three members alone (<name>.members: "VXPK",
// then each member's 32-bit little-endian length and bytes), the fuzz
// target's form that leaves the archive's checksums to the harness. The fuzz
// target of the package loader starts from them.
//   make-package-seeds <models folder> <out folder>
#include <assimp/IOSystem.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rejix/model.h"
#include "rejix/tools.h"

namespace {

using namespace ReJIX;

// Small models of several formats: textured, skinned, animated.
const char* const kModels[][2] = {
    {"glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf", "box_textured_gltf"},
    {"glTF2/simple_skin/simple_skin.gltf", "simple_skin_gltf"},
    {"Collada/box_nested_animation.dae", "nested_animation_dae"},
    {"FBX/box.fbx", "box_fbx"},
};
constexpr std::size_t kMaxSeedBytes = 200 * 1024;  // under the fuzz run's input limit

// The members in archive order, each behind its length.
bool Members(const Tools::AlignedMemory& pkg, Tools::AlignedMemory& out) {
  Assimp::IOSystem* zip = Tools::GetZipHandler(pkg.data(), pkg.size(), "rb");
  if (!zip) return false;
  bool ok = out.PushData("VXPK", 4);
  const std::vector<std::string> names = Tools::ListZipMembers(zip);
  for (const std::string& name : names) {
    Tools::AlignedMemory m;
    ok = ok && Tools::LoadFileToMemory(m, name.c_str(), zip);
    const uint32_t n = uint32_t(m.size());  // little-endian hosts only, as the package itself
    ok = ok && out.PushData(&n, 4) && out.PushData(m.data(), m.size());
  }
  delete zip;
  return ok && names.size() == 3;
}

bool Write(const std::filesystem::path& p, const uint8_t* a, std::size_t na, const uint8_t* b, std::size_t nb) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(a), std::streamsize(na));
  out.write(reinterpret_cast<const char*>(b), std::streamsize(nb));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make-package-seeds <models folder> <out folder>\n");
    return 2;
  }
  const std::filesystem::path models = argv[1], dir = argv[2];
  std::filesystem::create_directories(dir);
  int failures = 0;
  for (const auto& [file, name] : kModels) {
    RE::Import::ImportedModel imp;
    if (!imp.Load((models / file).string().c_str(), nullptr, nullptr, true)) {
      std::fprintf(stderr, "make-package-seeds: %s: %s\n", file, imp.GetError().c_str());
      ++failures;
      continue;
    }
    RE::ModelToDraw::Create(&imp, nullptr);
    Tools::AlignedMemory pkg;
    Assimp::IOSystem* zip = Tools::GetZipHandler(&pkg);
    bool ok = zip && RE::MaterialManager::SaveMaterials(zip) && RE::VertexManager::SaveVBO(zip) && RE::SaveModels(zip);
    delete zip;  // the archive is written whole here
    RE::ReleaseAllModels();
    if (!ok || pkg.empty() || pkg.size() > kMaxSeedBytes) {
      std::fprintf(stderr, "make-package-seeds: %s: package %s (%zu bytes)\n", file, ok ? "too large" : "not saved",
                   pkg.size());
      ++failures;
      continue;
    }
    ok = Write(dir / (std::string(name) + ".pkg"), pkg.data(), pkg.size(), nullptr, 0) &&
         Write(dir / (std::string(name) + ".wrapped"), Tools::kPackagePrefix, sizeof Tools::kPackagePrefix, pkg.data(),
               pkg.size());
    Tools::AlignedMemory members;
    ok = ok && Members(pkg, members) &&
         Write(dir / (std::string(name) + ".members"), members.data(), members.size(), nullptr, 0);
    if (!ok) ++failures;
    std::printf("%s: %zu bytes\n", name, pkg.size());
  }
  return failures == 0 ? 0 : 1;
}
