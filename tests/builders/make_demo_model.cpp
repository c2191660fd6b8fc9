// make-demo-model OUT: writes the demo table's model package to OUT. The
// model (DemoModelGltf) is imported by the rendering library from an archive
// in memory and saved as a package (materials, vertex data, models), behind
// the 23-byte image prefix a table carries it with. Run while building, so
// the table builders hold the package's bytes without linking the library.
#include <assimp/IOSystem.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rejix/model.h"
#include "rejix/tools.h"
#include "tablebuilder/demo_model.h"

namespace {

using namespace ReJIX;

// The program Meshwright chooses first for an imported model.
constexpr const char* kProgram = "JIX_anim_diffuse_normal";

bool BuildPackage(std::vector<uint8_t>* out, std::string* error) {
  const std::string gltf = tablebuilder::DemoModelGltf();
  Tools::AlignedMemory source;
  {
    Assimp::IOSystem* zip = Tools::GetZipHandler(&source);
    const bool ok = zip && Tools::SaveFileFromMemory(gltf.data(), gltf.size(), "demo_model.gltf", zip);
    Tools::ReleaseZipHandler(zip);
    if (!ok) return *error = "cannot put the model text into an archive", false;
  }
  Assimp::IOSystem* in = Tools::GetZipHandler(source.data(), source.size(), "rb");
  if (!in) return *error = "cannot read the model's archive", false;
  RE::Import::ImportedModel imported;
  const bool loaded = imported.Load("demo_model.gltf", nullptr, in, true);
  Tools::ReleaseZipHandler(in);
  if (!loaded) return *error = "the model does not import: " + imported.GetError(), false;
  if (!imported.HasBones() || !imported.HasAnimation()) return *error = "the model lost its skeleton", false;
  if (!RE::ModelToDraw::Create(&imported, kProgram)) return *error = "the library does not take the model", false;

  Tools::AlignedMemory package;
  Assimp::IOSystem* zip = Tools::GetZipHandler(&package);
  bool ok = zip && RE::MaterialManager::SaveMaterials(zip) && RE::VertexManager::SaveVBO(zip) && RE::SaveModels(zip);
  Tools::ReleaseZipHandler(zip);  // completes the archive
  RE::ReleaseAllModels();
  RE::MaterialManager::ReleaseAll();
  RE::VertexManager::ReleaseAll();
  if (!ok || package.empty()) return *error = "cannot save the package", false;
  out->assign(Tools::kPackagePrefix, Tools::kPackagePrefix + Tools::kPackagePrefixSize);
  out->insert(out->end(), package.data(), package.data() + package.size());
  if (!Tools::LooksLikeModelPackage(out->data(), out->size()))
    return *error = "the package would not be recognised on a table", false;
  return true;
}

// Written under a temporary name, then renamed over `path`.
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out.flush()) return *error = "cannot write \"" + temporary + "\"", false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) return *error = "cannot rename \"" + temporary + "\": " + ec.message(), false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-demo-model OUT\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!BuildPackage(&bytes, &error) || !WriteWhole(argv[1], bytes, &error)) {
    std::fprintf(stderr, "make-demo-model: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
