// The Shadow Maps page: the table's lights (ambient, flashers, bulbs) as one
// choice line; the selected light's values edited live, its map rebuilt,
// added or deleted; the maps exported as images; the shadows' on/off key and
// the depth offset. The title's hook does the page's work every frame.
#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "hud/keys.h"
#include "hud/menu.h"
#include "hud/navigation.h"
#include "menus/later_pages.h"
#include "menus/lights_pages.h"
#include "menus/menu_pages.h"
#include "menus/page_items.h"
#include "menus/shadow_pages.h"
#include "render/shadows/shadow_script.h"
#include "render/shadows/shadows_on_playfield.h"

namespace menus {

namespace {

constexpr int32_t kMapLineId = 0x7001;

bool Held(int vk) { return (static_cast<uint16_t>(GetAsyncKeyState(vk)) & 0x8000) != 0; }

LightListEntry& Edit() { return g_LightList.working; }

// The selected entry of the list, or null while the selection lies outside
// it (the list is empty until the page builds it, and a table's lights may
// shrink it under a stale selection).
LightListEntry* SelectedEntry() {
  std::vector<LightListEntry>& entries = g_LightList.entries;
  if (shadowLightIndex < 0 || std::size_t(shadowLightIndex) >= entries.size()) return nullptr;
  return &entries[std::size_t(shadowLightIndex)];
}

template <typename T>
void Clamp(T& value, T low, T high) {
  value = std::clamp(value, low, high);
}

bool HasMap(const LightListEntry& e) { return e.lightIndex >= 0; }

}  // namespace

bool IsAmbientLight(int32_t, int32_t) { return Edit().kind == kLightAmbient; }
bool IsFlasherOrBulbLight(int32_t, int32_t) { return Edit().kind == kLightFlasher || Edit().kind == kLightBulb; }
bool IsBulbLight(int32_t, int32_t) { return Edit().kind == kLightBulb; }
bool HasLightKind(int32_t, int32_t) { return Edit().kind >= kLightAmbient && Edit().kind <= kLightBulb; }

bool ShadowRowChangedShown(int32_t, int32_t) {
  const LightListEntry* entry = SelectedEntry();
  return entry && HasMap(*entry) && ShadowLightRowChanged(*entry, Edit());
}
bool ShadowRowUnchangedShown(int32_t, int32_t) {
  const LightListEntry* entry = SelectedEntry();
  return entry && HasMap(*entry) && !ShadowLightRowChanged(*entry, Edit());
}

bool ShadowMapMissing(int32_t, int32_t selectedId) {
  if (selectedId == kMapLineId && Held(VK_SHIFT)) {
    if (!HasMap(Edit()) && KeyPollEvent(VK_INSERT)) {
      AddShadowMap(0);
    } else if (HasMap(Edit()) && KeyPollEvent(VK_DELETE)) {
      DeleteShadowMap(0);
      hud::DispatchMenuKey(VK_DOWN);
    }
  }
  return !HasMap(Edit());
}
bool ShadowMapPresent(int32_t ownId, int32_t selectedId) { return !ShadowMapMissing(ownId, selectedId); }

bool HasShadowLights(int32_t, int32_t) { return g_ShadowsOnPlayfield->GetLightCount() != 0; }

void OnSaveShadowsTga(int32_t) { g_ShadowsOnPlayfield->ExportTga(); }
void OnSaveLightTga(int32_t) { g_ShadowsOnPlayfield->ExportLightTga(Edit().lightIndex); }

bool ShadowMapsPageHook(int32_t, int32_t) {
  IShadowsOnPlayfield& shadows = *g_ShadowsOnPlayfield;
  LightList& list = g_LightList;
  // The list's own selection follows the page's, so that a rebuild of the
  // list keeps the light the page shows.
  list.selection = shadowLightIndex;
  if (Held(VK_CONTROL) && KeyPollEvent('C')) {
    // Building the script refreshes the list from the lights, which hold
    // the unsaved edits: the page's list and edit record stay as they were.
    const LightList kept = list;
    CopyShadowMapScript();
    list = kept;
  }
  shadows.SetRemoveFlippers(shadowMapsKeepFlippers == 0);

  LightListEntry& edit = Edit();
  Clamp(edit.amount, 4, 2000);
  Clamp(edit.passes, 1, 32);
  Clamp(edit.radius, 0.1f, edit.kind == kLightAmbient ? 10000.0f : 20.0f);
  Clamp(edit.brightness, 0.001f, 1000.0f);
  Clamp(edit.spotlightRange, 0.001f, 1000.0f);
  Clamp(edit.whiteLight, 0.0f, 10.0f);
  Clamp(edit.reflection, 0.0f, 10.0f);
  Clamp(edit.coneAngle, 5.0f, 175.0f);
  Clamp(edit.height, 100.0f, 10000.0f);

  LightListEntry* entry = SelectedEntry();
  if (!entry) return true;
  if (edit.lightIndex == entry->lightIndex && edit.label == entry->label) {
    shadows.SetLightRow(&edit);
    shadows.SetPreviewIndex(edit.lightIndex);
    HighlightSelectedLight();
    return true;
  }
  // Another light was chosen: the one being edited gets its stored values
  // back (its edits were applied live), then the new one is loaded.
  if (HasMap(edit))
    for (const LightListEntry& e : list.entries)
      if (e.lightIndex == edit.lightIndex) shadows.SetLightRow(&e);
  edit = *entry;
  shadows.SetPreviewIndex(edit.lightIndex);
  return true;
}

void UpdateShadowMap(int32_t) {
  LightListEntry* entry = SelectedEntry();
  LightListEntry& edit = Edit();
  if (entry) {
    bool rebuild = entry->passes != edit.passes || entry->amount != edit.amount || entry->radius != edit.radius;
    if (entry->kind == kLightAmbient)
      rebuild = rebuild || entry->coneAngle != edit.coneAngle || entry->height != edit.height;
    if (rebuild && HasMap(edit)) g_ShadowsOnPlayfield->BuildLight(edit.lightIndex);
    if (HasMap(*entry) && HasMap(edit)) {
      entry->amount = edit.amount;
      entry->passes = edit.passes;
      entry->radius = edit.radius;
      entry->coneAngle = edit.coneAngle;
      entry->height = edit.height;
      entry->brightness = edit.brightness;
      entry->spotlightRange = edit.spotlightRange;
      entry->whiteLight = edit.whiteLight;
      entry->reflection = edit.reflection;
    }
  }
  hud::DispatchMenuKey(VK_DOWN);
}

void AddShadowMap(int32_t) {
  LightListEntry& edit = Edit();
  if (HasMap(edit)) return;
  hud::DispatchMenuKey(VK_UP);
  IShadowsOnPlayfield& shadows = *g_ShadowsOnPlayfield;
  int index = -1;
  switch (edit.kind) {
    case 0x100 | kLightAmbient: index = shadows.AddAmbientLight(); break;
    case 0x100 | kLightFlasher: index = shadows.AddFlasherLight(edit.name, -1); break;
    case 0x100 | kLightBulb: index = shadows.AddBulbLight(edit.name, -1); break;
    default: return;  // the placeholder of a table without lights
  }
  edit.lightIndex = index;
  shadows.GetLightRow(&edit, index);
  shadows.BuildLight(index);
  if (LightListEntry* entry = SelectedEntry()) *entry = edit;
  RefreshShadowMapChoices();
  hud::DispatchMenuKey(VK_DOWN);
}

void DeleteShadowMap(int32_t) {
  LightListEntry& edit = Edit();
  if (!HasMap(edit)) return;
  const int index = edit.lightIndex;
  g_ShadowsOnPlayfield->DeleteLight(index);
  for (LightListEntry& e : g_LightList.entries)
    if (e.lightIndex > index) --e.lightIndex;
  edit.lightIndex = -1;
  if (edit.kind >= kLightAmbient && edit.kind <= kLightBulb) edit.kind |= 0x100;
  if (LightListEntry* entry = SelectedEntry()) *entry = edit;
  hud::DispatchMenuKey(VK_UP);
}

}  // namespace menus

hud::CMenuBase* hud::shadowMapsPage[24];

namespace {

using namespace menus;
using namespace menus::items;

// A value line of the edit record: kind 'i' or 'f', shown while `hook` says.
hud::CMenuBase* Value(const char* format, void* value, char kind, double step, double shiftStep,
                      bool (*hook)(int32_t, int32_t)) {
  auto* item = new hud::CMenuValue(0, format, value, nullptr, hook, step, shiftStep);
  item->kind = kind;
  return item;
}

hud::CMenuBase* Action(const char* text, void (*enter)(int32_t), bool (*hook)(int32_t, int32_t)) {
  hud::CMenuBase* item = Back(text, enter);
  item->hook2 = hook;
  return item;
}

const char* g_noMapChoices[] = {"Add New Shadow Map"};

struct ShadowMapsPage {
  ShadowMapsPage() {
    LightListEntry& e = g_LightList.working;
    hud::CMenuBase* title = Info("Shadow Maps#m350#");
    title->hook2 = ShadowMapsPageHook;
    auto* map = new hud::CMenuSwitchMenu("#-Map:#r165##+ #cfff#%s", &shadowLightIndex, g_noMapChoices, 1, 0,
                                         nullptr, nullptr, true, nullptr);
    map->id = kMapLineId;
    hud::CMenuBase* info = Info("#c777#Update#m350#");
    info->hook2 = ShadowRowUnchangedShown;
    Fill f(page);
    f << title << Back("\\0#-7\\back to previous menu#m350#") << map
      << Value("#-Amount:#r165##+ #cfff#%d#r80##-", &e.amount, 'i', 1, 10, HasLightKind)
      << Value("#-Passes:#r165##+ #cfff#%d#r80##-", &e.passes, 'i', 1, 1, HasLightKind)
      << Value("#-Radius:#r165##+ #cfff#%.1f#r80##-", &e.radius, 'f', 0.1, 1, HasLightKind)
      << Value("#-Altitude:#r165##+ #cfff#%.1f#r80##-", &e.height, 'f', 1, 20, IsAmbientLight)
      << Value("#-At edges:#r165##+ #cfff#%.3f#r80##-", &e.coneAngle, 'f', 0.001, 0.05, IsAmbientLight)
      << Value("#-Brighness:#r165##+ #cfff#%.3f#r80##-", &e.brightness, 'f', 0.001, 0.05, IsFlasherOrBulbLight)
      << Value("#-Spotlight range:#r165##+ #cfff#%.3f#r80##-", &e.spotlightRange, 'f', 0.001, 0.05,
               IsFlasherOrBulbLight)
      << Value("#-White light:#r165##+ #cfff#%.3f#r80##-", &e.whiteLight, 'f', 0.005, 0.05, IsBulbLight)
      << Value("#-Reflection:#r165##+ #cfff#%.3f#r80##-", &e.reflection, 'f', 0.005, 0.05, IsBulbLight)
      << Action("* Update *#m350#", UpdateShadowMap, ShadowRowChangedShown) << info
      << Action("Add new shadowmap#m350#", AddShadowMap, ShadowMapMissing)
      << Action("Delete shadowmap#m350#", DeleteShadowMap, ShadowMapPresent) << Info("\\0#7\\#m350#")
      << Action("Save as TGA#m350#", OnSaveShadowsTga, HasShadowLights)
      << Key("#-Shadows On/Off key:#r225##+ #cfff#%s#r85#", &shadows::ToggleKey) << Info("\\0#7\\#m350#")
      << Action("Save as transparent TGA#m350#", OnSaveLightTga, ShadowMapPresent)
      << Value("#-Offset:#r165##+ #cfff#%.2f#r80##-", &shadows::PlaneOffset, 'f', 0.05, 1, ShadowMapPresent)
      << Back("\\-7\\back to previous menu#m350#") << Last();
  }
  hud::CMenuBase* (&page)[24] = hud::shadowMapsPage;
} g_shadowMapsPage;

}  // namespace
