// The Custom Models page: one placed model chosen, its place, turn, scale,
// height and flags, and the colours of one of its parts, edited live. The
// model editor of the renderer does the work; the page binds its lines to
// the editor's working values and shows the editor's lists.
#include <windows.h>

#include <string>
#include <vector>

#include "hud/keys.h"
#include "hud/menu.h"
#include "menus/later_pages.h"
#include "menus/page_items.h"
#include "menus/shadow_pages.h"
#include "render/models/model_editor.h"

namespace menus {

// Lets the player edit one placed model while the table runs. Most lines are bound straight to the
// editor's working values, but the three flags live here as integers because switch lines edit an
// index. The hook on the title line carries those flags into the editor, runs its update, takes
// them back and then refreshes the object list, the part list and the name. Part and colour lines
// call the editor through hooks of their own. The page itself is put together once, as the library
// loads.
int32_t customModelZ2Y = 0;
int32_t customModelReflection = 1;
int32_t customModelVisible = 1;

namespace {

// The top bit tells whether the key is down now; the mask drops the other bits.
bool Held(int vk) { return (static_cast<uint16_t>(GetAsyncKeyState(vk)) & 0x8000) != 0; }

// Ctrl and Backspace are read as held, C and Delete as press events. Both the page hook and OnPart
// call this, so each of them polls anew.
RE::EditorKeys Keys() {
  RE::EditorKeys k;
  k.ctrl = Held(VK_CONTROL);
  k.cPressed = KeyPollEvent('C');
  k.deletePressed = KeyPollEvent(VK_DELETE);
  k.backspaceHeld = Held(VK_BACK);
  return k;
}

const char* g_none[] = {"None"};

// A choice line shows the editor's list, or "None" while it is empty. The
// line keeps pointers into its own copy of the list.
struct ChoiceList {
  // Null until the page is built; Show does nothing before that.
  hud::CMenuSwitchMenu* line = nullptr;
  std::vector<std::string> shown;
  std::vector<const char*> pointers;
  void Show(const std::vector<std::string>& list) {
    // An unchanged list is skipped, which keeps the line's pointers as they are. An empty list has
    // no pointers and so always goes on to set "None", even on the first call, when list and shown
    // are both empty and compare equal.
    if (!line || (list == shown && !pointers.empty())) return;
    // The copy comes before the pointers: assigning to shown can move or free its strings, which
    // leaves the old pointers dangling until they are rebuilt and handed to the line.
    shown = list;
    pointers.clear();
    for (const std::string& s : shown) pointers.push_back(s.c_str());
    if (pointers.empty())
      line->SetChoices(g_none, 1);
    else
      line->SetChoices(pointers.data(), int(pointers.size()));
  }
};
ChoiceList g_objects, g_parts;
hud::CMenuInfo* g_nameLine = nullptr;
std::string g_nameText;

}  // namespace

bool CustomModelsPageHook() {
  RE::EditorWorkingValues& w = RE::EditorValues;
  // The flags go in before the update and come out after it. If the player steps Visible from 1 to
  // 0, the editor sees false in this same call. Reading back first would overwrite the step with
  // the old value.
  w.z2y = customModelZ2Y != 0;
  w.reflection = customModelReflection != 0;
  w.visible = customModelVisible != 0;
  RE::CustomModelsMenu::OnUpdate(Keys());
  // A new selection loads its flags from the model.
  customModelZ2Y = w.z2y;
  customModelReflection = w.reflection;
  customModelVisible = w.visible;
  // Taken after the update, so that changes it makes to the lists show at once.
  g_objects.Show(RE::EditorPage.objectChoices);
  g_parts.Show(RE::EditorPage.partChoices);
  if (g_nameLine && !RE::EditorPage.modelName.empty()) {
    // The line keeps only a pointer into g_nameText, and an assignment may move the characters, so
    // the pointer is set again each time. An empty name leaves the previous text standing.
    g_nameText = RE::EditorPage.modelName;
    g_nameLine->text = g_nameText.c_str();
  }
  return true;
}

}  // namespace menus

hud::CMenuBase* hud::customModelsPage[19];

namespace {

using namespace menus;
using namespace menus::items;

bool HasModel() { return RE::CustomModelsMenu::HasModel(); }
// Neither the first argument nor the stored part is used; the editor gets the selected id and the
// keys, which it needs for CTRL + DELETE.
bool OnPart(int32_t, int32_t selectedId) { return RE::CustomModelsMenu::OnPart(Keys(), selectedId); }
// This and the next three pass the address of the line's colour, so the editor can change how the
// line is drawn.
bool OnKd(hud::CMenuBase* item) { return RE::CustomModelsMenu::OnKd(&item->colour); }
bool OnKs(hud::CMenuBase* item) { return RE::CustomModelsMenu::OnKs(&item->colour); }
bool OnRim(hud::CMenuBase* item) { return RE::CustomModelsMenu::OnRim(&item->colour); }
bool OnSpe(hud::CMenuBase* item) { return RE::CustomModelsMenu::OnSpe(&item->colour); }

const char* g_falseTrue[] = {"false", "true"};

// HasModel is the show test. An id of 0 is for lines that need no editor id.
hud::CMenuBase* Columns(const char* format, float* values, double min, double max, double step, double fastStep,
                        int32_t id = 0) {
  auto* item = new hud::CMenu4F(format, values, min, max, step, fastStep, nullptr, HasModel);
  item->id = id;
  return item;
}
hud::CMenuBase* Colour(const char* format, float* values, double min, double max, int32_t id,
                       bool (*hook)(hud::CMenuBase*), double step = 0.005, double fastStep = 0.01) {
  // Columns has installed HasModel as hook0. It is cleared here because hook1, which also receives
  // the item, takes over.
  hud::CMenuBase* item = Columns(format, values, min, max, step, fastStep, id);
  item->hook0 = nullptr;
  item->hook1 = hook;
  return item;
}
hud::CMenuBase* Flag(const char* format, int32_t* value) {
  return new hud::CMenuSwitchMenu(format, value, g_falseTrue, 2, 0, nullptr, HasModel, true, nullptr);
}

// Has to stay below g_objects and g_parts. Objects in one file are constructed from top to bottom,
// and a list constructed later would reset the line pointer stored here to null.
struct CustomModelsPage {
  CustomModelsPage() {
    RE::EditorWorkingValues& w = RE::EditorValues;
    // Starts with "None" until the hook shows the real list. It has no HasModel test, since an
    // object must be selectable while none is chosen.
    auto* object = new hud::CMenuSwitchMenu("#-Object:#r165##+ #cfff#%s", &w.object, g_none, 1, 0, "Select object",
                                            nullptr, true, nullptr);
    object->id = RE::kEditorObjectItem;
    g_objects.line = object;
    g_nameLine = new hud::CMenuInfo("#-Model Name#r165##+ #cfff#", HasModel);
    g_nameLine->id = RE::kEditorNameItem;
    auto* part = new hud::CMenuSwitchMenu(
        "#-Part:#r165##+ #cfff#%s", &w.part, g_none, 1, 0,
        "Select part of object.\n#cfff#CTRL + DELETE#caaa# - copy params from Part 0", nullptr, true, nullptr);
    part->id = RE::kEditorPartItem;
    part->hook2 = OnPart;
    g_parts.line = part;
    auto* height = new hud::CMenuValue(0, "#-Height#r165##+ #cfff##-%.2f", &w.height, nullptr, nullptr, 0.1, 1);
    height->hook0 = HasModel;
    // Carries the same id as the Spe line, so code that looks at the id cannot tell the two apart.
    auto* nmap = new hud::CMenuValue(RE::kEditorSpeItem, "#-NMap Level#r165##+ #cfff##-%.3f", &w.nmapLevel, nullptr,
                                     nullptr, 0.01, 0.1);
    Fill f(page);
    f << Info("Custom Models#m350#", CustomModelsPageHook) << Back("\\0#-7\\back to previous menu#m350#") << object
      << g_nameLine
      << Columns("#-Position:#r60##+ | #-X#+:#-#.%.2f#r80##+ | #-Y#+:#-#.%.2f#r80##+ | #-Z#+:#-#.%.2f#r80##+ |",
                 w.position, -5000, 5000, 0.2, 5)
      << Columns("#-Rotation:#r60##+ | #-X#+:#-#.%.2f#r80##+ | #-Y#+:#-#.%.2f#r80##+ | #-Z#+:#-#.%.2f#r80##+ |",
                 w.rotation, -1000, 1000, 0.2, 5)
      << Columns("#-Scale:#r60##+ | #-X#+:#-#.%.2f#r80##+ | #-Y#+:#-#.%.2f#r80##+ | #-Z#+:#-#.%.2f#r80##+ |",
                 w.scale, -5000, 5000, 0.01, 0.1)
      << height << Flag("#-Z2Y:#r165##+ #cfff#%s", &customModelZ2Y)
      << Flag("#-Reflection:#r165##+ #cfff#%s", &customModelReflection)
      << Flag("#-Visible:#r165##+ #cfff#%s", &customModelVisible) << part
      << Colour("#-Kd:#r40##+ | #-R#+:#-#.%.3f#r55##+ | #-G#+:#-#.%.3f#r55##+ | #-B#+:#-#.%.3f#r55##+ |", w.kd, 0,
                10, RE::kEditorKdItem, OnKd)
      << Colour("#-Ks:#r40##+ | #-R#+:#-#.%.3f#r55##+ | #-G#+:#-#.%.3f#r55##+ | #-B#+:#-#.%.3f#r55##+ | "
                "#-A#+:#-#.%.3f#r55##+ |",
                w.ks, 0, 10, RE::kEditorKsItem, OnKs)
      << Colour("#-Rim:#r40##+ | #-R#+:#-#.%.3f#r55##+ | #-G#+:#-#.%.3f#r55##+ | #-B#+:#-#.%.3f#r55##+ | "
                "#-A#+:#-#.%.3f#r55##+ |",
                w.rim, -10, 10, RE::kEditorRimItem, OnRim)
      << Colour("#-Spe:#r40##+ | #-X#+:#-#.%.3f#r55##+ | #-Y#+:#-#.%.3f#r55##+ |", w.spe, 0, 999,
                RE::kEditorSpeItem, OnSpe, 0.01, 0.1)
      << nmap << Back("\\0#-7\\back to previous menu#m350#") << Last();
  }
  // A reference to the whole array, not a pointer, keeps the size 19 in the type for Fill. The
  // constructor streams in exactly 19 lines.
  hud::CMenuBase* (&page)[19] = hud::customModelsPage;
} g_customModelsPage;

}  // namespace
