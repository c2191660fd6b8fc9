#include "menus/physics_pages.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/config_path.h"
#include "files/fpt_file_reader/table_info.h"
#include "hud/keys.h"
#include "hud/menu.h"
#include "hud/messages.h"
#include "menus/later_pages.h"
#include "menus/page_items.h"
#include "physics/newton_hub.h"  // SlowMotion
#include "physics/physics_presets.h"

namespace hud {
CMenuBase* physicsTweaksPage[25];
}  // namespace hud

namespace menus {

int32_t physicsMaterialChoice = 0;
int32_t physicsMaterialShown = -1;
PhysicsMaterial physicsMaterialEdit;
PhysicsMaterial physicsMaterialLoaded;
int32_t physicsPresetChoice = 0;
PhysicsPresetsState physicsPresets;

namespace {

bool Held(int vk) { return (static_cast<uint16_t>(GetAsyncKeyState(vk)) & 0x8000) != 0; }

void Notice(const char* format, const char* argument) {
  hud::ShowMessage(540, 300, 3.0f, true, 3000, format, argument);
}

const char* kNotSet[] = {"Not Set"};
hud::CMenuSwitchMenu* g_presetLine = nullptr;
// The preset line's choices point into these until the next rebuild.
std::vector<std::string> g_choiceTexts;
std::vector<const char*> g_choices;

std::string PresetsPath() { return GetConfigPath("XML_Presets", "txt"); }

void RebuildPresetList() {
  g_choiceTexts = presets::ChoiceTexts(physicsPresets.text, LivePhysics.fps);
  g_choices.clear();
  for (const std::string& t : g_choiceTexts) g_choices.push_back(t.c_str());
  const int count = static_cast<int>(g_choices.size());
  physicsPresetChoice = std::clamp(physicsPresetChoice, 0, count - 1);
  if (g_presetLine) g_presetLine->SetChoices(g_choices.data(), count);
}

void ReadPresetsOnce() {
  if (physicsPresets.read) return;
  physicsPresets.read = true;
  const std::string path = PresetsPath();
  std::string text, why;
  if (presets::ReadFile(path.c_str(), &text, &why)) why = presets::CheckText(text);
  if (!why.empty()) {
    // Listed as empty and never written over: the player's file stays as it is.
    physicsPresets.refused = true;
    physicsPresets.text.clear();
    const std::string line = "XML_Presets.txt not used: " + why;
    Notice("#cf00#%s#m0#", line.c_str());
  } else {
    // Kept with their names: the list shows them, and every add and delete
    // rewrites the whole file, which must not lose them. JIX's own reader
    // takes a document with a name; only the host's copy is stripped.
    physicsPresets.text = std::move(text);
  }
  RebuildPresetList();
}

// Add and delete rewrite the whole file; a refused one is left alone.
bool PresetsWritable() {
  ReadPresetsOnce();
  if (!physicsPresets.refused) return true;
  Notice("#cf00#%s#m0#", "XML_Presets.txt is damaged: not changed");
  return false;
}

void SavePresets() {
  // A failed write leaves the old file whole and is told; the presets stay
  // in memory and the next add or delete writes them all.
  if (!presets::WriteFile(PresetsPath().c_str(), physicsPresets.text))
    Notice("#cf00#%s#m0#", "XML_Presets.txt save error!");
  RebuildPresetList();
}

void CopyPhysicsXml() {
  std::string text;
  const char* message = nullptr;
  if (Held(VK_SHIFT)) {
    text = PhysicsXmlAsComment();
    message = "#c0f0#CLIPBOARD: PhysicsXML as comment.#m0#";
  } else {
    std::string doc = BuildPhysicsXml(true, true);
    while (!doc.empty() && std::isspace(static_cast<unsigned char>(doc.back()))) doc.pop_back();
    text = PhysicsXmlAssignment(doc);
    message = "#c0f0#CLIPBOARD: xJIX.PhysicsXML.#m0#";
  }
  if (hud::CopyTextToClipboard(text.c_str())) hud::PushMessage(540, 300, 3.0f, true, 3000, message);
}

}  // namespace

void ForgetPhysicsPresets() {
  physicsPresets = PhysicsPresetsState{};
  RebuildPresetList();
}

std::string PhysicsXmlAssignment(const std::string& document) {
  std::string out = "xJIX.PhysicsXML = \"\" & vbcrlf &_\n\t\"";
  for (char c : document) {
    if (c == '\r') continue;
    if (c == '"')
      out += "\"\"";
    else if (c == '\n')
      out += "\" & vbcrlf &_\n\t\"";
    else
      out += c;
  }
  out += "\"\n";
  return out;
}

bool PhysicsTweaksPageHook() {
  const int material = std::clamp(physicsMaterialChoice, 0, kPhysicsMaterialCount - 1);
  PhysicsMaterial& live = LivePhysics.materials[material];
  // An edit of the four lines is stored; a switch of material, or a change
  // made elsewhere (a preset, the script), is shown instead.
  if (material == physicsMaterialShown && !(physicsMaterialEdit == physicsMaterialLoaded)) live = physicsMaterialEdit;
  physicsMaterialShown = material;
  ApplyPhysicsSettings(false);
  physicsMaterialEdit = physicsMaterialLoaded = live;
  if (Held(VK_CONTROL) && KeyPollEvent('C')) CopyPhysicsXml();
  return true;
}

bool PhysicsPresetsHook() {
  ReadPresetsOnce();
  return true;
}

void UsePhysicsPreset(int32_t) {
  ReadPresetsOnce();
  const std::string doc(presets::Document(physicsPresets.text, physicsPresetChoice));
  if (doc.empty()) return;
  // A load takes its document for the one the host built the world from:
  // the host's gravity force is worked out from it and its values count as
  // already in Newton. A preset is neither, so both are kept as they stand
  // and the push below brings the preset's values into the running world.
  const PhysicsSettings before = LivePhysics;
  LoadPhysicsXml(doc.c_str(), 0, "XML_Presets.txt");
  PhysicsSettings& p = LivePhysics;
  std::copy(std::begin(before.hostGravity), std::end(before.hostGravity), p.hostGravity);
  std::copy(std::begin(before.appliedMaterials), std::end(before.appliedMaterials), p.appliedMaterials);
  p.appliedBallDamping = before.appliedBallDamping;
  p.appliedBallMass = before.appliedBallMass;
  p.appliedBallNewtonDamping = before.appliedBallNewtonDamping;
  p.appliedFlipperMass = before.appliedFlipperMass;
  p.appliedFlipperOmega = before.appliedFlipperOmega;
  p.appliedFlipperReleaseOmega = before.appliedFlipperReleaseOmega;
  p.appliedFlipperNewtonDamping = before.appliedFlipperNewtonDamping;
  ApplyPhysicsSettings(false);
}

void DeletePhysicsPreset(int32_t) {
  if (!PresetsWritable()) return;
  if (presets::Document(physicsPresets.text, physicsPresetChoice).empty()) return;
  physicsPresets.text = presets::WithoutDocument(physicsPresets.text, physicsPresetChoice);
  SavePresets();
}

void AddCurrentPhysicsXml(int32_t) {
  if (!PresetsWritable()) return;
  const std::string& doc = BuildPhysicsXml(true, false);
  if (doc.empty()) return;  // no document loaded yet: nothing to keep
  physicsPresets.text += doc;
  physicsPresets.text += presets::kSeparator;
  SavePresets();
}

void SaveTablePhysicsXml(int32_t) {
  // The table's own file: the document in force may be the pack beside the
  // table or JIX's default, neither of which this text may replace.
  const std::string& path = TableInfo::OwnXmlPath;
  if (path.empty() || !SavePhysicsXml(path.c_str(), false, false)) {
    Notice("#cf00#%s.XML save error!#m0#", TableInfo::TableName);
    return;
  }
  Notice("#c0f0#%s.XML saved#m0#", TableInfo::TableName);
  TableInfo::XmlText = LivePhysics.output;
  TableInfo::ReloadXml(3);
}

namespace {

using namespace items;

const char* kMaterials[kPhysicsMaterialCount];
const char* kRatios[] = {"300 FPS", "240 FPS", "180 FPS", "120 FPS", "60 FPS", "30 FPS", "15 FPS", "7.5 FPS"};

hud::CMenuBase* Float(const char* format, float* value, double step, double shiftStep) {
  return Number(format, value, step, shiftStep, nullptr, nullptr, 'f');
}

struct Page {
  Page() {
    std::copy(kPhysicsMaterialNames, kPhysicsMaterialNames + kPhysicsMaterialCount, kMaterials);
    g_presetLine =
        new hud::CMenuSwitchMenu("#-No.:#r165##+ #cfff#%s", &physicsPresetChoice, kNotSet, 1, 0, nullptr, nullptr,
                                 true, nullptr);
    auto* slowKey = new hud::CMenuKey("#-Slow motion key:#r165##+ #cfff#%s", &SlowMotion.key, 0, 0);
    slowKey->followKeys = true;  // the key is the table's: jix.cfg is not rewritten
    PhysicsSettings& p = LivePhysics;
    PhysicsMaterial& m = physicsMaterialEdit;
    Fill page(hud::physicsTweaksPage);
    page << Info("Physics Tweaks#m350#", PhysicsTweaksPageHook)
         << Back("\\0#-7\\back to previous menu#m350#")
         << Float("#-Table Slope:#r165##+ #cfff#%.1f#r65#", &p.slope, 0.1, 1.0)
         << Info("#c777##-Ball#m350#")
         << Float("#-Mass:#r165##+ #cfff#%.2f#r65#", &p.ballMass, 0.01, 0.1)
         << Float("#-Gravity:#r165##+ #cfff#%.1f#r65#", &p.ballGravity, 0.1, 1.0)
         << Float("#-Damping:#r165##+ #cfff#%.3f#r65#", &p.ballDamping, 0.002, 0.05)
         << Float("#-Newton Damping:#r165##+ #cfff#%.3f#r65#", &p.ballNewtonDamping, 0.002, 0.05)
         << Link("\\-7\\Flippers Tweaks#m350#", hud::flippersTweaksPage, "All about flippers")
         << Info("#c777##-Material#m350#")
         << Choice("#-Name:#r165##+ #cfff#%s", &physicsMaterialChoice, kMaterials, true)
         << Float("#-softnessCoef:#r165##+ #cfff#%.3f", &m.softness, 0.002, 0.05)
         << Float("#-elasticCoef:#r165##+ #cfff#%.3f", &m.elasticity, 0.002, 0.05)
         << Float("#-staticFriction:#r165##+ #cfff#%.5f", &m.staticFriction, 0.0001, 0.001)
         << Float("#-kineticFriction:#r165##+ #cfff#%.5f", &m.kineticFriction, 0.0001, 0.001)
         << Info("#c777##-XML Presets#m350#", PhysicsPresetsHook)
         << g_presetLine
         << Back("Use preset#m350#", UsePhysicsPreset)
         << Back("Delet preset#m350#", DeletePhysicsPreset)
         << Back("Add current XML#m350#", AddCurrentPhysicsXml)
         << Back("\\-7\\back to previous menu#m350#")
         << Back("\\-7#-7\\Save tableName.xml#m350#", SaveTablePhysicsXml)
         << slowKey
         << Choice("#-Slow motion ratio:#r165##+ #cfff#%s", &SlowMotion.level, kRatios, false)
         << Last();
  }
} g_page;

}  // namespace
}  // namespace menus
