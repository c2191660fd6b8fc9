// Plug-in menus: the list each plug-in creates, submenus, the "Plugins"
// item that shows the add-ons' lists.
#include "loader/plugin_menus.h"

#include <cstdio>
#include <cstring>
#include <deque>

#include "core/debug_log.h"
#include "settings/settings.h"
#include "hud/menu.h"
#include "hud/navigation.h"
#include "menus/menu_pages.h"
#include "menus/menu_tree.h"

namespace plugins {

hud::CMenuBase** LinkPages[kLinkCount] = {hud::threePointsPage, hud::tableLightingPage, hud::configurationPage,
                                           hud::calibrationPage, hud::calibrationBoardPage};

namespace {

// Texts copied for items: a deque never moves what it holds, so items may
// point into it for as long as JIX is loaded.
std::deque<std::string> g_texts;

// The list in slot k has the handle ~k. Slots are only appended until ClearSubmenus empties them
// all, so a handle keeps naming the same list as the vector grows.
std::vector<std::unique_ptr<MenuList>> g_submenus;

// The "Plugins" item: one choice per add-on, whose list follows inline.
int32_t g_pluginsChoice = 0;
// These two run in parallel, one entry per add-on. The menu items point straight at their storage,
// so they are changed only in PublishMenus, which sets those pointers again.
std::vector<const char*> g_addonTitles;
std::vector<hud::CMenuBase**> g_addonPages;
hud::CMenuSwitchSubmenu g_pluginsItem("Plugins:#r160# #cfff#%s", &g_pluginsChoice, nullptr, 0, nullptr, true);

const char* const kBackText = "\\-7\\back to previous menu#m350#";

// Ids above the limit are add-ons'. Negative ids are not tested here because MenuCreate refuses
// them.
bool IsTrackerId(int id) { return id <= kLastTrackerId; }

Plugin* FindById(int id) {
  for (Plugin& p : All())
    if (p.hasId && p.id == id) return &p;
  return nullptr;
}

// Resolves both kinds of handle: 0 and up is a plug-in id, negative is a submenu. Handle -1 is
// submenu 0 and -3 is submenu 2. An unknown handle gives null, and owner is set only for a
// plug-in's list.
MenuList* FindList(int handle, Plugin** owner) {
  if (owner) *owner = nullptr;
  if (handle >= 0) {
    // Plug-in ids are never negative, so id 0 is a plug-in's and not the
    // complement of a submenu index.
    Plugin* p = FindById(handle);
    if (owner) *owner = p;
    return p ? &p->menu : nullptr;
  }
  const std::size_t index = std::size_t(~handle);
  return index < g_submenus.size() ? g_submenus[index].get() : nullptr;
}

// Looks through the earlier arrays too, since Rebuild keeps them and something may still point to
// one.
bool PageBelongsTo(hud::CMenuBase** page, const MenuList& list) {
  for (const auto& a : list.arrays)
    if (a.get() == page) return true;
  return false;
}

// After a list got a new array: whatever showed the old one shows the new.
void Repoint(hud::CMenuBase** from, hud::CMenuBase** to) {
  // The first Rebuild of a list has no old page, so there is nothing to replace.
  if (!from || from == to) return;
  if (hud::currentPage == from) hud::currentPage = to;
  int depth = 0;
  // The depth limit ends the walk even if the links should form a loop.
  for (hud::CMenuBase* e = hud::menuStack; e && depth < 4096; e = e->stackLink, ++depth)
    if (e->savedPage == from) e->savedPage = to;
  for (hud::CMenuBase**& page : hud::rootPages)
    if (page == from) page = to;
  for (auto& s : g_submenus)
    for (hud::CMenuBase* item : s->items)
      if (auto* link = dynamic_cast<hud::CMenuSubMenu*>(item); link && link->childPage == from) link->childPage = to;
  for (Plugin& p : All())
    for (hud::CMenuBase* item : p.menu.items)
      if (auto* link = dynamic_cast<hud::CMenuSubMenu*>(item); link && link->childPage == from) link->childPage = to;
}

// The HUD leaves a page that is about to go.
void LeavePage(const MenuList& list) {
  // The page counts as in use if it is on screen, if a stack entry would return to it, or if one
  // of the list's own items is on the stack.
  bool shown = PageBelongsTo(hud::currentPage, list);
  int depth = 0;
  for (hud::CMenuBase* e = hud::menuStack; e && depth < 4096; e = e->stackLink, ++depth) {
    if (PageBelongsTo(e->savedPage, list)) shown = true;
    for (hud::CMenuBase* item : list.items)
      if (item == e) shown = true;
  }
  if (!shown) return;
  // The whole stack goes, not just the entries concerned, and the HUD starts again at the first
  // root page, or at none if there are no root pages.
  hud::menuStack = nullptr;
  hud::currentIndex = 0;
  hud::currentPage = hud::rootPages.empty() ? nullptr : hud::rootPages[0];
}

// Recognises the post-process plug-in's items by their label and keeps pointers to their values,
// not copies, so Bloom follows later changes in the menu. RemoveMenus clears these pointers again.
void NoteBloom(hud::CMenuBase* item) {
  const char* text = item->GetText();
  if (!text) return;
  if (std::strstr(text, "Enabled:")) {
    if (auto* s = dynamic_cast<hud::CMenuSwitchMenu*>(item)) Bloom.enabled = s->value;
    return;
  }
  // The SSAO choices the basic menu's "SSAO:" line drives.
  if (auto* s = dynamic_cast<hud::CMenuSwitchMenu*>(item)) {
    if (std::strstr(text, "Mode:"))
      Bloom.mode = s->value;
    else if (std::strstr(text, "Type:"))
      Bloom.type = s->value;
    return;
  }
  double* value = nullptr;
  // The value is an untyped pointer; only kind 'd' may be cast to double.
  if (auto* v = dynamic_cast<hud::CMenuValue*>(item); v && v->kind == 'd') value = static_cast<double*>(v->value);
  if (auto* v = dynamic_cast<hud::CMenuValueUnit*>(item); v && v->kind == 'd')
    value = static_cast<double*>(v->value);
  if (!value) return;
  if (std::strstr(text, "Gamma:"))
    Bloom.gamma = value;
  else if (std::strstr(text, "BlurScale:"))
    Bloom.blurScale = value;
  else if (std::strstr(text, "BlurStrength:"))
    Bloom.blurStrength = value;
  else if (std::strstr(text, "BlurAmount:"))
    Bloom.blurAmount = value;
}

}  // namespace

// ---- lists ---------------------------------------------------------------

hud::CMenuBase** MenuList::Rebuild() {
  // Builds a fresh array instead of changing the one on show, and returns the previous page so
  // that the caller can hand it to Repoint. Earlier arrays stay allocated until Clear, so pointers
  // not yet moved remain valid.
  hud::CMenuBase** old = Page();
  // The finals always follow the items, so an item added later still lands above the closing
  // entries. The extra slot holds the null that ends the page.
  const std::size_t n = items.size() + finals.size();
  auto array = std::make_unique<hud::CMenuBase*[]>(n + 1);
  std::size_t k = 0;
  for (hud::CMenuBase* i : items) array[k++] = i;
  for (hud::CMenuBase* i : finals) array[k++] = i;
  array[k] = nullptr;
  // The view mode is carried by the first item, which may be a new one after a rebuild, so it is
  // set again each time.
  if (n > 0 && array[0]->GetText()) array[0]->viewMode = viewMode;
  arrays.push_back(std::move(array));
  return old;
}

// The lists own their items through plain pointers, and the arrays merely refer to them. The HUD
// must have left the page before this; RemoveMenus and ClearSubmenus call LeavePage first.
void MenuList::Clear() {
  for (hud::CMenuBase* i : items) delete i;
  for (hud::CMenuBase* i : finals) delete i;
  items.clear();
  finals.clear();
  arrays.clear();
}

// The copy lives as long as the library, so the plug-in may free its own text. Null stays null.
const char* CopyText(const char* text) {
  if (!text) return nullptr;
  g_texts.emplace_back(text);
  return g_texts.back().c_str();
}

hud::CMenuBase* PluginsMenuItem() { return &g_pluginsItem; }

void EnsureBuiltInRootPages() { menus::InstallRootPages(); }

// Works only while a plug-in is being loaded, since the loading index tells whose menu this is. A
// tracker gets a root page that opens with its title line; an add-on gets a list closed by a back
// entry, shown inline under "Plugins".
void MenuCreate(int id, const char* title, const char* help) {
  const int loading = LoadingIndex();
  if (loading < 0) {
    WriteDebugLog("plug-in menu: JIX_menu_create outside JIX_load ignored\n");
    return;
  }
  Plugin& p = All()[std::size_t(loading)];
  // A long title is cut to fit this buffer in the title line; p.title keeps the full text.
  char line[160];
  if (p.hasId || id < 0 || FindById(id)) {
    std::snprintf(line, sizeof line, "plug-in %s: JIX_menu_create(%d) ignored (%s)\n", p.file.c_str(), id,
                  p.hasId ? "second call" : (id < 0 ? "negative id" : "id taken"));
    WriteDebugLog(line);
    return;
  }
  // Everything is made before the record takes the id: a failed allocation
  // leaves the plug-in without a menu and nothing half-built or leaked.
  const char* keptTitle = CopyText(title ? title : "");
  const char* keptHelp = CopyText(help ? help : "");
  std::snprintf(line, sizeof line, "#c777#Plugin:#r160# #cfff#%s", keptTitle);
  std::string titleLine = line;
  const bool tracker = IsTrackerId(id);
  std::vector<std::unique_ptr<hud::CMenuBase>> leading, trailing;
  if (tracker) {
    leading.push_back(std::make_unique<hud::CMenuRoot>(CopyText(line), &LiveSettings.trackingMode, keptHelp));
    // Room is reserved now so that the push_back after the record is filled in cannot fail.
    hud::rootPages.reserve(hud::rootPages.size() + 1);
  } else {
    trailing.push_back(std::make_unique<hud::CMenuBack>(kBackText, nullptr, nullptr));
  }
  trailing.push_back(std::make_unique<hud::CMenuLast>());
  // With the space reserved, the release and push_back below cannot throw between them and lose an
  // item.
  p.menu.items.reserve(p.menu.items.size() + leading.size());
  p.menu.finals.reserve(p.menu.finals.size() + trailing.size());
  for (auto& item : leading) p.menu.items.push_back(item.release());
  for (auto& item : trailing) p.menu.finals.push_back(item.release());
  p.hasId = true;
  p.id = id;
  p.title = keptTitle;
  p.help = keptHelp;
  p.titleLine = std::move(titleLine);
  p.menu.Rebuild();
  if (tracker) {
    // Remembered so that AddPluginMenuItem can replace this entry when the page gets a new array.
    p.rootPageIndex = int(hud::rootPages.size());
    hud::rootPages.push_back(p.menu.Page());
  } else {
    PublishMenus();
  }

  // The optional export is asked twice, and each answer is tested for a different value: 2 on the
  // first call selects mode 2, 1 on the second selects mode 4 and wins if both apply. Both calls
  // must stay, in this order.
  if (auto camView = reinterpret_cast<int (*)()>(GetProcAddress(p.module, "JIX_hudCamView"))) {
    const int first = camView();
    if (first == 2) p.menu.viewMode = 2;
    const int second = camView();
    if (second == 1) p.menu.viewMode = 4;
    if (hud::CMenuBase** page = p.menu.Page(); page && page[0] && page[0]->GetText()) page[0]->viewMode = p.menu.viewMode;
  }
}

namespace {

// The settings menus' Plugins page shows the same names and lists; with no
// add-on menu left it goes back to the choices it was made with.
void PublishToPluginsPage() {
  hud::CMenuSwitchSubmenu* line = hud::pluginsLineLink;
  if (!line) return;
  struct Initial {
    const char** choices;
    hud::MenuPage* lists;
    int32_t maxIndex;
    bool arrows;
  };
  // Being static, this is filled once, on the first call that finds the line, before the code
  // below overwrites those fields. A later call would otherwise save the add-ons' list as the
  // initial one.
  static const Initial initial{line->choices, line->inlineLists, line->maxIndex, line->arrowFlag};
  if (g_addonTitles.empty()) {
    line->choices = initial.choices;
    line->inlineLists = initial.lists;
    line->maxIndex = initial.maxIndex;
    line->arrowFlag = initial.arrows;
  } else {
    line->choices = g_addonTitles.data();
    line->inlineLists = g_addonPages.data();
    line->maxIndex = int32_t(g_addonTitles.size()) - 1;
    line->arrowFlag = true;
    line->UpdateArrowFlag();
  }
  if (line->value && *line->value > line->maxIndex) *line->value = line->maxIndex < 0 ? 0 : line->maxIndex;
}

}  // namespace

// Must run after any change to an add-on's page or to the set of add-ons, because the item holds
// page pointers that Repoint does not update. Trackers are left out, as they have root pages of
// their own.
void PublishMenus() {
  // Built aside and swapped in, so a failed allocation leaves the item as
  // it was.
  std::vector<const char*> titles;
  std::vector<hud::CMenuBase**> pages;
  for (Plugin& p : All()) {
    if (!p.hasId || IsTrackerId(p.id) || !p.menu.Page()) continue;
    titles.push_back(p.title);
    pages.push_back(p.menu.Page());
  }
  // After the swap the old arrays live in the locals until the function returns, by which time the
  // items point to the new ones.
  g_addonTitles.swap(titles);
  g_addonPages.swap(pages);
  g_pluginsItem.choices = g_addonTitles.data();
  g_pluginsItem.inlineLists = g_addonPages.data();
  g_pluginsItem.maxIndex = int(g_addonTitles.size()) - 1;
  g_pluginsItem.arrowFlag = true;
  g_pluginsItem.UpdateArrowFlag();
  // The choice is a position, not an id. With three add-ons and choice 2, removing one makes
  // maxIndex 1 and the choice becomes 1; with none left maxIndex is -1 and the choice 0.
  if (g_pluginsChoice > g_pluginsItem.maxIndex) g_pluginsChoice = g_pluginsItem.maxIndex < 0 ? 0 : g_pluginsItem.maxIndex;
  PublishToPluginsPage();
}

// Takes ownership of the item whatever the outcome: it is deleted if the handle is unknown. On
// success the list is rebuilt and everything that showed the old array is moved to the new one.
bool AddPluginMenuItem(int handle, hud::CMenuBase* item) {
  if (!item) return false;
  // Ours from here: deleted unless the list took it (also when adding throws).
  std::unique_ptr<hud::CMenuBase> owned(item);
  Plugin* owner = nullptr;
  MenuList* list = FindList(handle, &owner);
  if (!list) return false;
  list->items.push_back(item);
  hud::CMenuBase** old = nullptr;
  try {
    old = list->Rebuild();
  } catch (...) {
    // The pointer has to leave the list before the exception goes on, because owned deletes the
    // item on the way out.
    list->items.pop_back();
    throw;
  }
  owned.release();
  Repoint(old, list->Page());
  if (owner) {
    if (IsTrackerId(owner->id)) {
      if (owner->rootPageIndex >= 0 && owner->rootPageIndex < int(hud::rootPages.size()))
        hud::rootPages[std::size_t(owner->rootPageIndex)] = list->Page();
    } else {
      // The add-on's page has a new address, which the "Plugins" item must learn.
      PublishMenus();
    }
    if (owner->id == kPostProcessId) NoteBloom(item);
  }
  return true;
}

// The new list holds just its closing entry, so it has a valid page before any item is added. The
// first call returns -1, the second -2.
int CreateSubmenu() {
  auto list = std::make_unique<MenuList>();
  auto last = std::make_unique<hud::CMenuLast>();
  // Room first, so that nothing below fails once the item belongs to the list.
  list->finals.reserve(1);
  g_submenus.reserve(g_submenus.size() + 1);
  list->finals.push_back(last.release());
  try {
    list->Rebuild();
  } catch (...) {
    list->Clear();
    throw;
  }
  g_submenus.push_back(std::move(list));
  return ~int(g_submenus.size() - 1);
}

// Plug-in ids are refused here; their pages come from GetMenu.
hud::CMenuBase** SubmenuPage(int handle) {
  if (handle >= 0) return nullptr;
  MenuList* list = FindList(handle, nullptr);
  return list ? list->Page() : nullptr;
}

hud::CMenuBase** GetMenu(int id) {
  Plugin* p = id >= 0 ? FindById(id) : nullptr;
  return p ? p->menu.Page() : nullptr;
}

int MenuViewMode(int handle) {
  MenuList* list = FindList(handle, nullptr);
  return list ? list->viewMode : 0;
}

// Stored in the list for later rebuilds and set on the current first item, so it takes effect
// without one.
void SetMenuViewMode(int handle, int mode) {
  MenuList* list = FindList(handle, nullptr);
  if (!list) return;
  list->viewMode = mode;
  if (hud::CMenuBase** page = list->Page(); page && page[0] && page[0]->GetText()) page[0]->viewMode = mode;
}

void GetMenuPosition(int* menu, int* item) {
  // Reports the page on show as a handle that AddPluginMenuItem also accepts: a plug-in's id, or
  // else a submenu's complement.
  int m = -1, i = -1;
  for (Plugin& p : All())
    if (p.hasId && p.menu.Page() && p.menu.Page() == hud::currentPage) {
      m = p.id;
      i = hud::currentIndex;
    }
  if (m == -1)
    for (std::size_t k = 0; k < g_submenus.size(); ++k)
      if (g_submenus[k]->Page() == hud::currentPage) {
        m = ~int(k);
        i = hud::currentIndex;
      }
  if (menu) *menu = m;
  if (item) *item = i;
}

void RemoveMenus(Plugin& p) {
  // Comes first because it compares against arrays and items that Clear frees below.
  LeavePage(p.menu);
  if (p.rootPageIndex >= 0 && p.rootPageIndex < int(hud::rootPages.size())) {
    hud::rootPages.erase(hud::rootPages.begin() + p.rootPageIndex);
    // Erasing moves the later root pages down by one: with index 5 removed, the plug-in at 7 is
    // now at 6.
    for (Plugin& other : All())
      if (other.rootPageIndex > p.rootPageIndex) --other.rootPageIndex;
  }
  p.rootPageIndex = -1;
  if (p.id == kPostProcessId) Bloom = {};
  p.menu.Clear();
  // Cleared before publishing, so that PublishMenus leaves this plug-in out.
  p.hasId = false;
  PublishMenus();
}

void ClearSubmenus() {
  for (auto& s : g_submenus) {
    LeavePage(*s);
    s->Clear();
  }
  // Handles given out before no longer resolve, and numbering starts again at -1.
  g_submenus.clear();
}

}  // namespace plugins
