#include "package_file.h"

#include <assimp/IOSystem.hpp>

#include <chrono>
#include <cstring>
#include <memory>

#include "preview_frame.h"
#include "rejix/engine.h"
#include "rejix/tools.h"

namespace meshwright {

namespace RE = ReJIX::RE;
namespace Tools = ReJIX::Tools;

bool IsModelPackageFile(const void* data, std::size_t size) {
  if (!data || size <= Tools::kPackagePrefixSize) return false;
  if (std::memcmp(data, Tools::kPackagePrefix, Tools::kPackagePrefixSize) != 0) return false;
  // A package JIX would pass over is no use on a table.
  return Tools::LooksLikeModelPackage(data, size);
}

Outcome SaveModelPackage(const std::string& path, uint32_t pixel) {
  if (RE::GetNumOfModels() == 0) return Outcome::Fail("There is no model to save.");
  // The archive is made in memory, so nothing reaches the disk until the
  // whole package exists; the file is then written under a temporary name
  // and renamed over `path`.
  Tools::AlignedMemory archive;
  {
    std::unique_ptr<Assimp::IOSystem> zip(Tools::GetZipHandler(&archive));
    if (!zip) return Outcome::Fail("Cannot create the package archive.");
    if (!RE::MaterialManager::SaveMaterials(zip.get()))
      return Outcome::Fail("Cannot write the materials into the package.");
    if (!RE::VertexManager::SaveVBO(zip.get()))
      return Outcome::Fail("Cannot write the vertex data into the package.");
    if (!RE::SaveModels(zip.get())) return Outcome::Fail("Cannot write the models into the package.");
  }  // the archive is completed when its handler goes
  if (archive.empty()) return Outcome::Fail("Cannot complete the package archive.");

  Tools::AlignedMemory pixelBytes;
  pixelBytes.PushData(&pixel, sizeof pixel);
  Tools::CImage image(1, 1, 4, 4, pixelBytes.data());
  Tools::AlignedMemory file;
  if (!Tools::EncodeTGA(image, file) || file.size() != Tools::kPackagePrefixSize)
    return Outcome::Fail("Cannot encode the package image.");
  if (!file.PushData(archive.data(), archive.size()))
    return Outcome::Fail("The package is too large.");
  std::string why;
  if (!Tools::SaveFileFromMemory(file, path.c_str(), nullptr, &why))
    return Outcome::Fail("Cannot write \"" + path + "\": " + why + ".");
  return Outcome::Ok();
}

namespace {

// Takes back what a refused or cancelled package added: its models, then
// the materials and vertex blocks no model uses any more (a package without
// models adds both, and the next save would write them out).
void DropLoaded(int modelsBefore, int materialsBefore) {
  while (RE::GetNumOfModels() > modelsBefore) RE::RemoveModel(RE::GetModel(RE::GetNumOfModels() - 1));
  RE::MaterialManager::RemoveUnused(materialsBefore);
  RE::VertexManager::RemoveUnused();
}

}  // namespace

Outcome LoadModelPackage(const std::string& path, const std::function<bool()>& keepReading) {
  Tools::AlignedMemory data;
  if (!Tools::LoadFileToMemory(data, path.c_str()))
    return Outcome::Fail("Cannot read \"" + path + "\".");
  const auto started = std::chrono::steady_clock::now();
  if (!IsModelPackageFile(data.data(), data.size()))
    return Outcome::Fail("\"" + path + "\" is not a model package.");
  std::unique_ptr<Assimp::IOSystem> zip(
      Tools::GetZipHandler(data.data() + Tools::kPackagePrefixSize,
                           data.size() - Tools::kPackagePrefixSize, "rb"));
  if (!zip) return Outcome::Fail("The archive inside \"" + path + "\" is damaged.");

  // The package joins the library next to the current model, which goes
  // only once the package has loaded whole.
  const int modelsBefore = RE::GetNumOfModels();
  const int materialsBefore = RE::MaterialManager::GetCount();
  CancelWatch watch(keepReading);
  auto cancelled = [&] {
    DropLoaded(modelsBefore, materialsBefore);
    Tools::dbg::log("package %s cancelled", path.c_str());
    return Outcome::Fail("");
  };
  bool loaded = false;
  {
    const StopCheckScope stop(watch.Check());
    loaded = RE::MaterialManager::LoadMaterials(zip.get()) && RE::VertexManager::LoadVBO(zip.get()) &&
             RE::LoadModels(zip.get());
  }
  zip.reset();
  if (watch.Cancelled()) return cancelled();
  if (!loaded)
    return Outcome::Fail("Cannot load \"" + path + "\": " + RE::LastPackageError());
  const int count = RE::GetNumOfModels() - modelsBefore;
  if (count != 1) {
    DropLoaded(modelsBefore, materialsBefore);
    return Outcome::Fail("\"" + path + "\" holds " + std::to_string(count) +
                         " models; Meshwright shows exactly one.");
  }
  RE::Model* model = RE::GetModel(RE::GetNumOfModels() - 1);
  // Materials no mesh names have no part to play.
  RE::MaterialManager::RemoveUnused(materialsBefore);
  // The textures are ready before the current model goes: a cancel here
  // leaves it shown.
  if (!UploadModelTextures(model->GetMaterials(), watch.Check())) return cancelled();

  ModelState& s = State();
  s.modelReady = false;
  RemoveCurrentModel();
  RE::VertexManager::SendToGPU();
  RE::VertexManager::FreeRAM();
  RE::MaterialManager::SendToGPU();
  RE::MaterialManager::FreeRAM();
  SetCurrentModel(RE::ModelToDraw::Create(model));
  RE::DbgPrint();
  RE::Optimize();
  RE::DbgPrint();
  SortDrawList(s);
  s.modelReady = true;
  Tools::dbg::log("package %s: %d meshes, %zu materials, loaded in %lld ms", path.c_str(), model->GetNumMeshes(),
                  model->GetMaterials().size(),
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - started)
                                             .count()));
  return {true, MissingTexturesNotice()};
}

}  // namespace meshwright
