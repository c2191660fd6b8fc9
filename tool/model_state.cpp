#include "model_state.h"

#include <algorithm>
#include <cctype>

#include "preview_frame.h"
#include "rejix/engine.h"
#include "rejix/tools.h"

namespace meshwright {

namespace RE = ReJIX::RE;
namespace Tools = ReJIX::Tools;

ModelState& State() {
  static ModelState s;
  return s;
}

std::string ChooseProgramName(int programIndex, const std::string& programName, bool hasBones,
                              bool hasAnimation) {
  if (programIndex != 0 && (!hasBones || !hasAnimation)) return "JIX_diffuse_normal";
  return programName;
}

std::string PackagePathFor(const std::string& chosen) {
  std::string tail = chosen.size() >= 4 ? chosen.substr(chosen.size() - 4) : chosen;
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return tail == ".tga" ? chosen : chosen + ".tga";
}

namespace {

void Notify(ModelState& s) {
  if (s.onModelChanged) s.onModelChanged();
}

}  // namespace

std::string MissingTexturesNotice() {
  const ModelState& s = State();
  if (!s.currentModel) return {};
  constexpr size_t kShown = 10;
  struct List {
    std::vector<std::string> lines;
    size_t count = 0;
    void Add(const RE::PartMaterial* m, const char* src) {
      if (++count <= kShown) lines.push_back(std::string("  ") + m->GetName() + ": " + src);
    }
    std::string Text(const std::string& head) const {
      if (!count) return {};
      std::string text = head;
      for (const std::string& l : lines) text += "\n" + l;
      if (count > kShown) text += "\n  and " + std::to_string(count - kShown) + " more";
      return text;
    }
  } missing, leftOut;
  for (const RE::PartMaterial* m : s.currentModel->GetMaterials()) {
    if (!m) continue;
    for (int slot = 0; slot < RE::PartMaterial::kTextureSlots; ++slot) {
      const char* src = m->GetTextureSrc(slot);
      if (m->TextureLeftOut(slot))
        leftOut.Add(m, src && *src ? src : "(no name)");
      else if (src && *src && m->TextureBytes(slot).empty())
        missing.Add(m, src);
    }
  }
  std::string text = missing.Text("These textures were not found or are not images; their parts are drawn without them:");
  const std::string over = leftOut.Text(
      "These textures were left out: decoded, the model's textures would take more than the " +
      SizeInWords(s.textureBudgetBytes) + " Meshwright keeps for them; their parts are drawn without them:");
  if (!over.empty()) text += (text.empty() ? "" : "\n\n") + over;
  return text;
}

namespace {

// `notice` with the files the reader left out for being outside the
// model's folder, which the author is told of: what they hold is not in
// the model.
std::string OutsideFilesNotice(const std::vector<std::string>& warnings, std::string notice) {
  const std::string mark = RE::Import::ImportedModel::kOutsideFolder;
  std::string lines;
  for (const std::string& w : warnings)
    if (w.size() > mark.size() && w.compare(w.size() - mark.size(), mark.size(), mark) == 0)
      lines += "\n  " + w.substr(0, w.size() - mark.size());
  if (lines.empty()) return notice;
  return notice + (notice.empty() ? "" : "\n") +
         "These files the model names are outside its folder and were left out (a model's files are read "
         "from its own folder only):" + lines;
}

}  // namespace

StopCheckScope::StopCheckScope(std::function<bool()> keepGoing) {
  if (keepGoing) RE::SetStopCheck([keepGoing = std::move(keepGoing)] { return !keepGoing(); });
}

StopCheckScope::~StopCheckScope() { RE::SetStopCheck({}); }

bool UploadModelTextures(const std::vector<RE::PartMaterial*>& materials, const std::function<bool()>& keepGoing) {
  RE::TextureUploadLimits limits;
  limits.decodedBytes = State().textureBudgetBytes;
  const StopCheckScope stop(keepGoing);
  const RE::TextureUploadReport report = RE::MaterialManager::UploadTextures(materials, limits);
  if (report.cancelled) return false;
  for (const RE::TextureUploadReport::Slot& l : report.leftOut)
    Tools::dbg::log("texture %s of material %s left out: %llu MB decoded would pass the %s bound",
                    l.material->GetTextureSrc(l.slot), l.material->GetName(),
                    static_cast<unsigned long long>(l.decodedBytes >> 20),
                    SizeInWords(limits.decodedBytes).c_str());
  return true;
}

void RemoveCurrentModel() {
  ModelState& s = State();
  s.drawList.clear();
  if (s.currentModel) {
    RE::ModelToDraw::Remove(s.currentModel);
    s.currentModel = nullptr;
    s.currentAnimation = -1;
  }
  Notify(s);
}

void SetCurrentModel(RE::ModelToDraw* m) {
  ModelState& s = State();
  s.currentModel = m;
  s.drawList.clear();
  if (m) {
    s.drawList = m->GetObjToDraw();
    s.zToY = m->GetZ2Y();
    ++s.modelGeneration;
  }
  Notify(s);
}

Outcome OpenModel(const std::string& path, int programIndex, const std::string& programName,
                  const std::function<bool()>& keepReading) {
  ModelState& s = State();
  // Read before touching the current model: a file the reader cannot read
  // leaves the model shown as it was.
  ReaderRequest request;
  request.mode = "model";
  request.file = path;
  request.optimize = true;
  const ReaderResult read = RunReader(request, s.readerLimits, s.readerProgram, keepReading);
  RE::Import::ImportedModel imported;
  CancelWatch watch(keepReading);
  auto cancelled = [&] {
    Tools::dbg::log("import %s cancelled", path.c_str());
    return Outcome::Fail("");
  };
  if (read.cancelled) return cancelled();
  bool loaded = false;
  if (read.ok) {
    const StopCheckScope stop(watch.Check());
    loaded = imported.LoadTransfer(read.transfer.data(), read.transfer.size());
  }
  if (watch.Cancelled()) return cancelled();
  if (!loaded) {
    const std::string why = read.ok ? imported.GetError() : read.error;
    Tools::dbg::log("import %s failed: %s", path.c_str(), why.c_str());
    return Outcome::Fail("Cannot open the model \"" + path + "\": " + why);
  }
  for (const std::string& w : imported.GetWarnings()) Tools::dbg::log("import %s: %s", path.c_str(), w.c_str());
  if (!imported.GetModel() || imported.GetModel()->GetNumMeshes() == 0)
    return Outcome::Fail("The model \"" + path + "\" holds no meshes.");
  // The textures are ready before the current model goes: a cancel here
  // leaves it shown.
  if (!UploadModelTextures(imported.GetMaterials(), watch.Check())) return cancelled();
  const std::string program =
      ChooseProgramName(programIndex, programName, imported.HasBones(), imported.HasAnimation());

  s.modelReady = false;
  RemoveCurrentModel();
  RE::Optimize();
  for (RE::PartMaterial* m : imported.GetMaterials()) m->ProgramName() = program;
  RE::VertexManager::SendToGPU();
  RE::VertexManager::FreeRAM();
  RE::MaterialManager::SendToGPU();
  RE::MaterialManager::FreeRAM();
  // Logged while the import still holds the model: Create takes it over.
  imported.DbgPrint();
  RE::ModelToDraw* created = RE::ModelToDraw::Create(&imported, program.c_str());
  SetCurrentModel(created);
  RE::Optimize();
  RE::DbgPrint();
  SortDrawList(s);
  s.modelReady = true;
  return {true, OutsideFilesNotice(imported.GetWarnings(), MissingTexturesNotice())};
}

Outcome ImportAnimation(const std::string& path, const std::function<bool()>& keepReading) {
  ModelState& s = State();
  if (!s.currentModel) return Outcome::Fail("Open a model before importing animations.");
  ReaderRequest request;
  request.mode = "animations";
  request.file = path;
  if (!RE::Import::ImportedModel::SaveSkeleton(request.skeleton))
    return Outcome::Fail("Open a model before importing animations.");
  const ReaderResult read = RunReader(request, s.readerLimits, s.readerProgram, keepReading);
  if (read.cancelled) {
    Tools::dbg::log("animations %s cancelled", path.c_str());
    return Outcome::Fail("");
  }
  if (!read.ok) {
    Tools::dbg::log("animations %s failed: %s", path.c_str(), read.error.c_str());
    return Outcome::Fail("Cannot import animations from \"" + path + "\": " + read.error);
  }
  RE::Import::ImportedModel imported;
  const bool ok = imported.LoadAnimationTransfer(read.transfer.data(), read.transfer.size());
  for (const std::string& w : imported.GetWarnings())
    Tools::dbg::log("animations %s: %s", path.c_str(), w.c_str());
  Notify(s);
  if (!ok && !imported.GetError().empty())
    return Outcome::Fail("Cannot import animations from \"" + path + "\": " + imported.GetError());
  if (!ok)
    return Outcome::Fail("No animation of \"" + path +
                         "\" fits this model: their channels name none of its nodes. Nothing was added.");
  return Outcome::Ok();
}

void DeleteAnimation() {
  ModelState& s = State();
  if (!s.currentModel || !s.currentModel->GetModel()) return;
  std::vector<RE::Animation*>& list = s.currentModel->GetModel()->GetAnimations();
  if (list.empty()) return;
  const int n = static_cast<int>(list.size());
  const int i = s.currentAnimation >= 0 && s.currentAnimation < n ? s.currentAnimation : 0;
  RE::Animation::Remove(list[size_t(i)]);
  list.erase(list.begin() + i);
  Notify(s);
}

}  // namespace meshwright
