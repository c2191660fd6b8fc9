#include "render/models/model_editor.h"

#include <algorithm>
#include <cstdio>

#include "core/debug_log.h"  // FormatFixed, FormatInt
#include "files/fpt_file_reader/table_info.h"
#include "hud/messages.h"
#include "windows.h"

namespace RE {

EditorWorkingValues EditorValues;
EditorPageText EditorPage;
std::vector<ModelInstance*> EditorObjects;
std::map<const Model*, std::string> EditorModelNames;
bool EditorModelsChanged = false;
int EditorShownObject = -1;
int EditorShownPart = -1;

namespace {

constexpr unsigned kFollowedRow = 0xAFFFAF;
constexpr unsigned kOwnRow = 0xDFDFDF;

float HalfWidth() { return float(TableInfo::Width) / 2.0f; }
float HalfLength() { return float(TableInfo::Length) / 2.0f; }

std::string DisplayName(const ModelInstance& inst) {
  const auto it = EditorModelNames.find(inst.model);
  return it == EditorModelNames.end() ? std::string() : it->second;
}

void LoadColorRows(const ModelInstance& inst, int part) {
  EditorWorkingValues& v = EditorValues;
  const glm::vec4 kd = inst.GetColor(part, kSlotKd), ks = inst.GetColor(part, kSlotKs),
                  rim = inst.GetColor(part, kSlotRim), spe = inst.GetColor(part, kSlotSpe);
  for (int i = 0; i < 3; ++i) v.kd[i] = kd[i];
  for (int i = 0; i < 4; ++i) v.ks[i] = ks[i], v.rim[i] = rim[i];
  v.spe[0] = spe[0];
  v.spe[1] = spe[1];
  v.nmapLevel = spe[2];
}

void WriteColorRows(ModelInstance& inst, int part) {
  const EditorWorkingValues& v = EditorValues;
  // Kd's alpha and Spe's fourth value are not on the page: they stay.
  const glm::vec4 kd = inst.GetColor(part, kSlotKd), spe = inst.GetColor(part, kSlotSpe);
  inst.SetColor(part, kSlotKd, glm::vec4(v.kd[0], v.kd[1], v.kd[2], kd.a));
  inst.SetColor(part, kSlotKs, glm::vec4(v.ks[0], v.ks[1], v.ks[2], v.ks[3]));
  inst.SetColor(part, kSlotSpe, glm::vec4(v.spe[0], v.spe[1], v.nmapLevel, spe.w));
  inst.SetColor(part, kSlotRim, glm::vec4(v.rim[0], v.rim[1], v.rim[2], v.rim[3]));
}

bool RowColor(int slot, unsigned* color) {
  ModelInstance* inst = EditorSelectedInstance();
  const int part = EditorValues.part;
  if (inst && part >= 1 && part < inst->PartCount() && color) {
    const ParamsToDraw* p = inst->parts[size_t(part)];
    *color = (p->followMask & uint32_t(slot)) && p->parent ? kFollowedRow : kOwnRow;
  }
  return inst != nullptr;
}

std::string Fixed(double value, int precision) { return FormatFixed(7, value, precision); }

// A VBScript string literal's body: quotes doubled.
std::string VbString(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out;
}

}  // namespace

EditorKeys ReadEditorKeys() {
  EditorKeys k;
  k.ctrl = GetAsyncKeyState(VK_CONTROL) & 0x8000;
  k.cPressed = GetAsyncKeyState('C') & 1;
  k.deletePressed = GetAsyncKeyState(VK_DELETE) & 1;
  k.backspaceHeld = GetAsyncKeyState(VK_BACK) & 0x8000;
  return k;
}

ModelInstance* EditorSelectedInstance() {
  const int i = EditorValues.object;
  return i >= 0 && size_t(i) < EditorObjects.size() ? EditorObjects[size_t(i)] : nullptr;
}

std::string MakeScriptIdentifier(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ')
      out += '_';
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
      out += c;
  }
  return out;
}

std::string ModelScriptText(const ModelInstance& inst, const std::string& displayName,
                            const EditorWorkingValues& w) {
  const std::string v = "cm_" + MakeScriptIdentifier(displayName);
  std::string t = "Dim " + v + "\n";
  t += "Set " + v + " = xJIX.CreateModel(\"" + VbString(displayName) + "\", ";
  for (float f : {w.position[0], w.position[1], w.position[2], w.height, w.rotation[0], w.rotation[1],
                  w.rotation[2]})
    t += Fixed(f, 1) + ", ";
  t += w.reflection ? "True, " : "False, ";
  t += w.z2y ? "True" : "False";
  t += ")\n";
  if (w.scale[0] != 1 || w.scale[1] != 1 || w.scale[2] != 1) {
    t += v + ".Scale.X = " + Fixed(w.scale[0], 3) + "\n";
    t += v + ".Scale.Y = " + Fixed(w.scale[1], 3) + "\n";
    t += v + ".Scale.Z = " + Fixed(w.scale[2], 3) + "\n";
  }
  if (inst.parts.empty()) return t;
  const ParamsToDraw* root = inst.parts[0];
  for (int i = 0; i < inst.PartCount(); ++i) {
    const ParamsToDraw* p = inst.parts[size_t(i)];
    const std::string name = i == 0 ? v : v + ".Part(" + FormatInt(i, 2, false) + ")";
    auto line = [&](int slot, const char* member, int count) {
      const glm::vec4 c = ShownColor(p, slot);
      if (i != 0 && c == ShownColor(root, slot)) return;
      t += name + member;
      for (int k = 0; k < count; ++k) t += (k ? ", " : "") + Fixed(c[k], 3);
      t += "\n";
    };
    line(kSlotKd, ".Kd.Set ", 3);
    line(kSlotKs, ".Ks.Set ", 4);
    line(kSlotRim, ".Rim.Set ", 4);
    line(kSlotSpe, ".Spe.Set ", 3);
  }
  return t;
}

void CopyModelScriptToClipboard() {
  ModelInstance* inst = EditorSelectedInstance();
  if (!inst) return;
  const std::string text = ModelScriptText(*inst, DisplayName(*inst), EditorValues);
  hud::CopyTextToClipboard(text.c_str());
  hud::ShowMessage(540, 300, 3.0f, true, 3000, "%s", "#c0f0#CLIPBOARD: xJIX.CreateModel...#m0#");
}

namespace CustomModelsMenu {

bool HasModel() { return !ModelInstances().empty(); }

void FillModelNames() {
  EditorModelNames.clear();
  for (const auto& [name, package] : ModelPackages()) {
    for (int i = 0; i < package.modelCount; ++i) {
      const Model* m = ReJIX::RE::GetModel(package.firstModel + i);
      if (!m) continue;
      if (i == 0) {
        EditorModelNames[m] = name;
      } else {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "[%d]", i);
        EditorModelNames[m] = name + suffix;
      }
    }
  }
}

void FillObjectList() {
  EditorObjects.clear();
  EditorPage.objectChoices.clear();
  for (const auto& [name, inst] : ModelInstances()) {
    EditorObjects.push_back(inst);
    EditorPage.objectChoices.push_back(std::to_string(EditorObjects.size()));
  }
}

void FillPartList() {
  EditorPage.partChoices.clear();
  ModelInstance* inst = EditorSelectedInstance();
  if (!inst) return;
  const int n = inst->PartCount();
  EditorValues.part = std::clamp(EditorValues.part, 0, std::max(0, n - 1));
  for (int i = 0; i < n; ++i) EditorPage.partChoices.push_back(std::to_string(i));
}

void Sync() {
  EditorWorkingValues& w = EditorValues;
  ModelInstance* inst = EditorSelectedInstance();
  if (w.object == EditorShownObject) {
    if (!inst) return;
    if (w.part == EditorShownPart) {
      WriteColorRows(*inst, w.part);
    } else {
      EditorShownPart = w.part;
      LoadColorRows(*inst, w.part);
    }
    inst->SetPosition(w.position[0] - HalfWidth(), w.position[2], w.position[1] - HalfLength());
    inst->SetRotation(w.rotation[0], w.rotation[2], w.rotation[1]);
    inst->SetScale(w.scale[0], w.scale[2], w.scale[1]);
    if (w.height != inst->height) inst->SetHeight(w.height);
    inst->SetZ2Y(w.z2y);
    inst->reflection = w.reflection;
    inst->visible = w.visible;
    return;
  }
  EditorShownObject = w.object;
  EditorPage.modelName = "#-Model Name:#r165##+ #cfff#" + (inst ? DisplayName(*inst) : std::string("None"));
  FillPartList();
  if (!inst) return;
  w.position[0] = inst->position.x + HalfWidth();
  w.position[1] = inst->position.z + HalfLength();
  w.position[2] = inst->position.y;
  const glm::vec3 r = inst->GetRotation();
  w.rotation[0] = r.x;
  w.rotation[1] = r.z;
  w.rotation[2] = r.y;
  w.scale[0] = inst->scale.x;
  w.scale[1] = inst->scale.z;
  w.scale[2] = inst->scale.y;
  w.height = inst->height;
  w.z2y = inst->z2y;
  w.reflection = inst->reflection;
  w.visible = inst->visible;
  EditorShownPart = -1;
}

bool OnUpdate(const EditorKeys& keys) {
  if (keys.ctrl && keys.cPressed) CopyModelScriptToClipboard();
  if (EditorModelsChanged) {
    FillModelNames();
    FillObjectList();
  }
  Sync();
  return true;
}

void ResetPartColor(const EditorKeys& keys, int selectedItemId) {
  if (!((keys.ctrl && keys.deletePressed) || keys.backspaceHeld)) return;
  ModelInstance* inst = EditorSelectedInstance();
  const int part = EditorValues.part;
  if (!inst || part < 1 || part >= inst->PartCount()) return;
  ParamsToDraw* p = inst->parts[size_t(part)];
  const ParamsToDraw* root = inst->parts[0];
  uint32_t bits = 0;
  switch (selectedItemId) {
    case kEditorPartItem: bits = kSlotKd | kSlotKs | kSlotSpe | kSlotRim; break;
    case kEditorKdItem: bits = kSlotKd; break;
    case kEditorKsItem: bits = kSlotKs; break;
    case kEditorSpeItem: bits = kSlotSpe; break;
    case kEditorRimItem: bits = kSlotRim; break;
    default: return;
  }
  for (int slot : {int(kSlotKd), int(kSlotKs), int(kSlotSpe), int(kSlotRim)}) {
    if (!(bits & uint32_t(slot))) continue;
    *ColorOfSlot(*p, slot) = *ColorOfSlot(const_cast<ParamsToDraw&>(*root), slot);
  }
  p->followMask |= bits;
  LoadColorRows(*inst, part);
}

bool OnPart(const EditorKeys& keys, int selectedItemId) {
  ResetPartColor(keys, selectedItemId);
  ModelInstance* inst = EditorSelectedInstance();
  return inst && inst->PartCount() > 1;
}

bool OnKd(unsigned* color) { return RowColor(kSlotKd, color); }
bool OnKs(unsigned* color) { return RowColor(kSlotKs, color); }
bool OnRim(unsigned* color) { return RowColor(kSlotRim, color); }
bool OnSpe(unsigned* color) { return RowColor(kSlotSpe, color); }

}  // namespace CustomModelsMenu

}  // namespace RE
