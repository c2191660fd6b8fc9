#include "render/models/model_packages.h"

#include <GL/gl.h>

#include <algorithm>
#include <string>

#include "core/debug_log.h"
#include "core/end_request.h"
#include "render/models/model_instance.h"  // RegisterModelPackage
#include "render/router/renderer_steps.h"  // ShowProgressText
#include "render/textures/texture_budget.h"
#include "rejix/engine.h"            // Config::GetOptimize
#include "rejix/model.h"
#include "rejix/tools.h"

namespace RE {

namespace ReX = ReJIX::RE;

bool LoadModelPackageFromImage(const std::string& imageName, const void* data, int size) {
  if (size <= 0 || !ReJIX::Tools::LooksLikeModelPackage(data, std::size_t(size))) return true;
  if (HostAsksToEnd()) {
    WriteDebugLog(("Model package \"" + imageName + "\": not loaded, the program is ending.\n").c_str());
    return true;
  }
  ShowProgressText(("Found: " + imageName.substr(0, 189)).c_str());
  const std::size_t prefix = ReJIX::Tools::kPackagePrefixSize;
  Assimp::IOSystem* zip = ReJIX::Tools::GetZipHandler(static_cast<const char*>(data) + prefix,
                                                      std::size_t(size) - prefix, "rb");
  if (!zip) {
    WriteDebugLog(("Model package \"" + imageName + "\": not a zip archive; skipped.\n").c_str());
    return true;
  }
  LoadModelPackage(zip, imageName);
  return true;
}

void LoadModelPackage(Assimp::IOSystem* zip, const std::string& name) {
  if (!zip) return;
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  ReJIX::RE::OptimizeSettings& optimize = ReX::Config::GetOptimize();
  const int limit = most > 0 ? std::min(4096, int(most)) : 4096;
  optimize.maxTextureWidth = optimize.maxTextureHeight = limit;
  // The models' textures may take what the table's total leaves beside the
  // GIF animations (never 0, which would bound nothing).
  const uint64_t budget = TableTextureBudget();
  optimize.maxMaterialTextureBytes = GifTextureBytes < budget ? budget - GifTextureBytes : 1;
  // A request to end the program stops the load between items.
  ReX::SetStopCheck(HostAsksToEnd);

  const int before = ReX::GetNumOfModels();
  bool ok = ReX::MaterialManager::LoadMaterials(zip);
  ok = ReX::VertexManager::LoadVBO(zip) && ok;
  ok = ReX::LoadModels(zip) && ok;
  if (!ok) {
    const char* why = ReX::LastPackageError();
    WriteDebugLog(("Model package \"" + name + "\": " + (why && *why ? why : "refused") + "\n").c_str());
  }
  ReX::VertexManager::FreeRAM();
  ReX::MaterialManager::FreeRAM();
  ReJIX::Tools::ReleaseZipHandler(zip);
  if (HostAsksToEnd())
    WriteDebugLog(("Model package \"" + name + "\": the program is ending; what was not loaded yet is left out.\n").c_str());
  if (const int left = ReX::TakeTexturesLeftOut())
    WriteDebugLog(("Model package \"" + name + "\": " + std::to_string(left) +
                   " textures left out: the table's textures may take " + std::to_string(budget >> 20) +
                   " MB together (JIX_TEXTURE_MB).\n")
                      .c_str());
  const int after = ReX::GetNumOfModels();
  // A package that added no models is registered but never found.
  RegisterModelPackage(name, before, after - before);
}

}  // namespace RE
