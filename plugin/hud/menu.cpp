#include "hud/menu.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "hud/text_format.h"
#include "hud/value_access.h"
#include "settings/field_ranges.h"

namespace hud {

MenuPage currentPage = nullptr;
int32_t currentIndex = 0;
CMenuBase* menuStack = nullptr;
double typedValue = 0;
int32_t selectedColumn4F = 0;
int32_t selectedColumnRGBA = 0;
int32_t selectedColumnMulti = 0;
int32_t columnsShown = 0;
int32_t columnTableColumns = 0;
int32_t animColumn = 0;
int32_t animScroll = 0;

// ---------------------------------------------------------------------------
// Base

const char* CMenuBase::GetText() { return nullptr; }
bool CMenuBase::OnKey(int) { return false; }
const char* CMenuBase::GetHelp() { return help; }
bool CMenuBase::IsSelectable() { return true; }

bool CMenuBase::IsVisible() {
  if (hook2) {
    CMenuBase* selected = GetSelectedItem();
    return hook2(id, selected ? selected->id : 0);
  }
  if (hook1) return hook1(this);
  if (hook0) return hook0();
  return true;
}

uint32_t CMenuBase::GetColor() { return colour; }
int CMenuBase::OnPageKey(int) { return 0; }
MenuPage CMenuBase::GetInlineItems() { return nullptr; }
CMenuBase::~CMenuBase() = default;

// ---------------------------------------------------------------------------
// Keys

namespace {

bool Bound(int key, KeyBindingIndex b) {
  const int32_t code = KeyBindings.code[b];
  return code != kKeyUnbound && code == key;
}

bool Down(int vk) { return (static_cast<uint16_t>(GetAsyncKeyState(vk)) & 0xFF00) != 0; }

}  // namespace

bool IsLeftKey(int key) { return key == VK_LEFT || Bound(key, kKeyLeft); }
bool IsRightKey(int key) { return key == VK_RIGHT || Bound(key, kKeyRight); }
bool IsUpKey(int key) { return key == VK_UP || Bound(key, kKeyUp); }
bool IsDownKey(int key) { return key == VK_DOWN || Bound(key, kKeyDown); }
bool IsEnterKey(int key) { return key == VK_RETURN || Bound(key, kKeyEnter); }
bool LeftShiftHeld() { return Down(VK_LSHIFT); }
bool ShiftHeld() { return Down(VK_LSHIFT) || Down(VK_RSHIFT); }
bool CtrlHeld() { return Down(VK_LCONTROL) || Down(VK_RCONTROL); }

// ---------------------------------------------------------------------------
// Pages and the stack

CMenuBase* ItemAt(MenuPage page, int index) {
  CMenuBase* found = nullptr;
  if (index < 0) return nullptr;
  WalkPage(page, [&](int i, CMenuBase* item) {
    if (i == index) {
      found = item;
      return false;
    }
    return true;
  });
  return found;
}

namespace {

// Walks to the terminator; index gets the number of items before it.
CMenuBase* FindTerminator(MenuPage page, int* index) {
  if (index) *index = 0;
  if (!page) return nullptr;
  MenuPage array = page;
  int pos = 0;
  for (int i = 0; i < detail::kWalkLimit; ++i) {
    CMenuBase* item = array[pos];
    if (index) *index = i;
    if (!item) return nullptr;
    if (!item->GetText()) return item;
    if (MenuPage next = item->GetInlineItems()) {
      array = next;
      pos = 0;
    } else {
      ++pos;
    }
  }
  return nullptr;
}

}  // namespace

int TerminatorIndex(MenuPage page) {
  int index = 0;
  FindTerminator(page, &index);
  return index;
}

CMenuBase* Terminator(MenuPage page) { return FindTerminator(page, nullptr); }

CMenuBase* GetSelectedItem() {
  // Finding the item asks every line before it for its text, and the column
  // editors ask for the selected item while they build theirs: inside a
  // lookup, a nested one finds nothing (the line is then built unmarked, and
  // the outer call builds it again).
  static bool looking = false;
  if (looking) return nullptr;
  looking = true;
  // The lines asked on the way leave the caller's column count as it was.
  const int32_t columns = columnTableColumns;
  CMenuBase* item = ItemAt(currentPage, currentIndex);
  columnTableColumns = columns;
  looking = false;
  return item;
}

int FirstSelectableIndex(MenuPage page) {
  if (!page || !page[0] || !page[0]->GetText()) return 0;
  for (int i = 1; i < detail::kWalkLimit; ++i) {
    CMenuBase* item = page[i];
    if (!item || !item->GetText()) return 0;
    if (item->IsSelectable()) return i;
  }
  return 0;
}

void PushMenu(CMenuBase* item) {
  if (!item) return;
  // An item already on the stack would link to itself: drop it, and every
  // newer entry, first.
  int depth = 0;
  for (CMenuBase* e = menuStack; e && depth < detail::kWalkLimit; e = e->stackLink, ++depth) {
    if (e == item) {
      menuStack = item->stackLink;
      break;
    }
  }
  item->savedPage = currentPage;
  item->stackLink = menuStack;
  item->savedIndex = currentIndex;
  menuStack = item;
}

void PopMenu() {
  CMenuBase* head = menuStack;
  if (!head) return;
  currentPage = head->savedPage;
  currentIndex = head->savedIndex;
  menuStack = head->stackLink;
  UpdateRootPage();
}

void KeyName(int code, char* out, std::size_t size) {
  static const char* const kNav[] = {"SPACE", "PgUp", "PgDn", "END",  "HOME",
                                     "LEFT",  "UP",   "RIGHT", "DOWN"};
  if (!out || !size) return;
  if (code == 0 || code >= 512) {
    std::snprintf(out, size, "#c777#none");
  } else if (code >= 256) {
    std::snprintf(out, size, "Joy%d", code - 255);
  } else if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) {
    std::snprintf(out, size, "\"%c\"", code);
  } else if (code >= 0x70 && code <= 0x7B) {
    std::snprintf(out, size, "F%d", code - 0x70 + 1);
  } else if (code >= 0x20 && code <= 0x28) {
    std::snprintf(out, size, "%s", kNav[code - 0x20]);
  } else if (code == 8) {
    std::snprintf(out, size, "BACK");
  } else if (code == 13) {
    std::snprintf(out, size, "ENTER");
  } else {
    std::snprintf(out, size, "%d", code);
  }
}

// ---------------------------------------------------------------------------
// Terminators, info, back and key lines

const char* CMenuLast::GetText() { return nullptr; }

CMenuChange::CMenuChange(int (*callback)(int32_t)) : pageCallback(callback) {
  pageKeyFlag = true;
}
const char* CMenuChange::GetText() { return nullptr; }
int CMenuChange::OnPageKey(int index) { return pageCallback ? pageCallback(index) : 0; }

CMenuInfo::CMenuInfo(const char* text, bool (*hook)()) : text(text) { hook0 = hook; }
const char* CMenuInfo::GetText() { return text ? text : ""; }
bool CMenuInfo::IsSelectable() { return false; }
uint32_t CMenuInfo::GetColor() { return kInfoColour; }

CMenuBack::CMenuBack(const char* text, void (*enter)(int), bool (*hook)())
    : text(text), enterCallback(enter) {
  hook0 = hook;
}
const char* CMenuBack::GetText() { return text ? text : ""; }
bool CMenuBack::OnKey(int key) {
  if (!IsEnterKey(key)) return false;
  if (enterCallback)
    enterCallback(key);
  else
    PopMenu();
  return false;
}
uint32_t CMenuBack::GetColor() { return enterCallback ? kItemColour : kBackColour; }

CMenuKey::CMenuKey(const char* label, int* keyCode, int, int)
    : label(label), keyCode(keyCode), enterCallback(StartKeyCapture) {}

const char* CMenuKey::GetText() {
  static char buffer[100];
  char name[32];
  KeyName(keyCode ? *keyCode : 0, name, sizeof name);
  FormatText(buffer, sizeof buffer, label ? label : "%s", {name});
  return buffer;
}

bool CMenuKey::OnKey(int key) {
  if (!IsEnterKey(key)) return false;
  if (enterCallback)
    enterCallback(key);
  else
    PopMenu();
  return false;
}
uint32_t CMenuKey::GetColor() { return enterCallback ? kItemColour : kBackColour; }

// ---------------------------------------------------------------------------
// Values

CMenuValue::CMenuValue(int id_, const char* format, void* value, const char* help_,
                       bool (*hook)(int, int), double step, double shiftStep)
    : step(step), shiftStep(shiftStep), format(format), value(value) {
  id = id_;
  help = help_;
  hook2 = hook;
}

const char* CMenuValue::GetText() {
  static char buffer[100];
  if (!value) return buffer;
  switch (kind) {
    case 'd':
    case 'f':
      FormatText(buffer, sizeof buffer, format, {ReadValue(value, kind)});
      break;
    case 'i':
      FormatText(buffer, sizeof buffer, format, {*static_cast<int32_t*>(value)});
      break;
    case 'w':
      FormatText(buffer, sizeof buffer, format, {*static_cast<uint32_t*>(value)});
      break;
    default:
      break;  // unknown kind: the buffer as it stands
  }
  return buffer;
}

bool CMenuValue::OnKey(int key) {
  if (!value || !KnownKind(kind)) return false;
  const double s = LeftShiftHeld() ? shiftStep : step;
  double v = ReadValue(value, kind);
  if (IsLeftKey(key))
    v -= s;
  else if (IsRightKey(key))
    v += s;
  else if (key == kTypedNumberKey)
    v = typedValue;
  else
    return false;
  settingsWritten = false;
  StoreValue(value, kind, v);
  // A value of the live records stays within the range its loader holds it to.
  settings::ClampLiveValue(value);
  return false;
}

CMenuRoot::CMenuRoot(const char* text, int* modeIndex, const char* help_)
    : text(text), modeIndex(modeIndex) {
  help = help_;
}
const char* CMenuRoot::GetText() { return text ? text : ""; }

bool CMenuRoot::OnKey(int key) {
  const int n = static_cast<int>(rootPages.size());
  if (!modeIndex || n == 0) return false;
  if (IsLeftKey(key) && *modeIndex > 0) --*modeIndex;
  if (IsRightKey(key) && *modeIndex < n - 1) ++*modeIndex;
  if (*modeIndex < 0) *modeIndex = 0;
  if (*modeIndex > n - 1) *modeIndex = n - 1;
  currentPage = rootPages[*modeIndex];
  return false;
}

// ---------------------------------------------------------------------------
// Switches

namespace {

bool ChoicesHaveArrows(const char** choices, int maxIndex) {
  if (!choices) return false;
  for (int i = 0; i <= maxIndex; ++i)
    if (choices[i] && (std::strchr(choices[i], '<') || std::strchr(choices[i], '>')))
      return true;
  return false;
}

// The shown choice: a value above maxIndex is written back as maxIndex, one
// below 0 shows choice 0.
int ShownChoice(int32_t* value, int maxIndex) {
  if (!value || maxIndex < 0) return -1;
  int v = *value;
  if (v > maxIndex) *value = v = maxIndex;
  return v < 0 ? 0 : v;
}

// The choice a value stands for when it indexes per-choice tables.
int ChoiceIndex(const int32_t* value, int maxIndex) {
  if (!value || maxIndex < 0) return -1;
  const int v = *value;
  return v < 0 ? 0 : (v > maxIndex ? maxIndex : v);
}

const char* SwitchText(const char** choices, int maxIndex, int32_t* value, bool arrows,
                       const char* format, char (&decorated)[100], char (&buffer)[160]) {
  const int v = ShownChoice(value, maxIndex);
  const char* choice = (v >= 0 && choices && choices[v]) ? choices[v] : "";
  if (arrows && maxIndex >= 1 && v >= 0) {
    const char* pattern = v == 0 ? "%s >" : (v == maxIndex ? "< %s" : "< %s >");
    FormatText(decorated, sizeof decorated, pattern, {choice});
    choice = decorated;
  }
  FormatText(buffer, sizeof buffer, format ? format : "%s", {choice});
  return buffer;
}

void StepSwitch(int key, int32_t* value, int maxIndex) {
  if (!value) return;
  if (IsLeftKey(key) && *value > 0) --*value;
  if (IsRightKey(key) && *value < maxIndex) ++*value;
}

}  // namespace

CMenuSwitchMenu::CMenuSwitchMenu(const char* format, int* value, const char** choices, int count,
                                 int, const char* help_, bool (*hook)(), bool arrows,
                                 bool (*hookItem)(CMenuBase*))
    : choices(choices), maxIndex(count - 1), format(format), arrowFlag(arrows), value(value) {
  help = help_;
  hook0 = hook;
  hook1 = hookItem;
  if (ChoicesHaveArrows(choices, maxIndex)) arrowFlag = false;
}

void CMenuSwitchMenu::SetChoices(const char** c, int count) {
  choices = c;
  maxIndex = count - 1;
  if (ChoicesHaveArrows(choices, maxIndex)) arrowFlag = false;
}

const char* CMenuSwitchMenu::GetText() {
  static char decorated[100];
  static char buffer[160];
  return SwitchText(choices, maxIndex, value, arrowFlag, format, decorated, buffer);
}

bool CMenuSwitchMenu::OnKey(int key) {
  StepSwitch(key, value, maxIndex);
  const int c = ChoiceIndex(value, maxIndex);
  if (pagePerChoice && c >= 0 && pagePerChoice[c]) currentPage = pagePerChoice[c];
  return false;
}

CMenuSwitchSubmenu::CMenuSwitchSubmenu(const char* format, int* value, const char** choices,
                                       int count, MenuPage* inlineLists, bool arrows)
    : choices(choices), maxIndex(count - 1), format(format), value(value),
      inlineLists(inlineLists), arrowFlag(arrows) {
  UpdateArrowFlag();
}

void CMenuSwitchSubmenu::UpdateArrowFlag() {
  if (ChoicesHaveArrows(choices, maxIndex)) arrowFlag = false;
}

const char* CMenuSwitchSubmenu::GetText() {
  static char decorated[100];
  static char buffer[160];
  return SwitchText(choices, maxIndex, value, arrowFlag, format, decorated, buffer);
}

bool CMenuSwitchSubmenu::OnKey(int key) {
  StepSwitch(key, value, maxIndex);
  return false;
}

MenuPage CMenuSwitchSubmenu::GetInlineItems() {
  if (!inlineLists) return nullptr;
  const int c = ChoiceIndex(value, maxIndex);
  return c >= 0 ? inlineLists[c] : nullptr;
}

// ---------------------------------------------------------------------------
// Point, sub-menu

CMenuPoint::CMenuPoint(const char* format, double* x, double* y, double* z, const char* help_,
                       bool (*hook)())
    : x(x), y(y), z(z), format(format) {
  help = help_;
  hook0 = hook;
}

const char* CMenuPoint::GetText() {
  static char buffer[1000];
  FormatText(buffer, sizeof buffer, format, {x ? *x : 0.0, y ? *y : 0.0, z ? *z : 0.0});
  return buffer;
}
bool CMenuPoint::IsSelectable() { return false; }
uint32_t CMenuPoint::GetColor() { return kInfoColour; }

CMenuSubMenu::CMenuSubMenu(const char* text, MenuPage child, const char* help_, bool (*hook)(),
                           void (*open)(int32_t), int id_)
    : text(text), childPage(child) {
  help = help_;
  hook0 = hook;
  openCallback = open;
  id = id_;
}
const char* CMenuSubMenu::GetText() { return text ? text : ""; }
uint32_t CMenuSubMenu::GetColor() { return kSubMenuColour; }

bool CMenuSubMenu::OnKey(int key) {
  if (!IsEnterKey(key) || !childPage) return false;
  if (openCallback) openCallback(id);
  PushMenu(this);
  currentPage = childPage;
  currentIndex = 0;
  currentIndex = FirstSelectableIndex(childPage);
  return false;
}

// ---------------------------------------------------------------------------
// Values in real-world and display units

namespace {

const char* UnitSuffix() { return Reality::MetricUnits() ? "#r65##-cm" : "#r65##-inch"; }

// p' = M p for a column-major 4 x 4, in single precision as the transform is kept.
void Transform(const float m[16], const double in[3], double out[3]) {
  const float x = static_cast<float>(in[0]), y = static_cast<float>(in[1]),
              z = static_cast<float>(in[2]);
  float r[3];
  for (int i = 0; i < 3; ++i) r[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
  for (int i = 0; i < 3; ++i) out[i] = r[i];
}

}  // namespace

CMenuValueReal::CMenuValueReal(const char* format, double (*table)[3], double (*real)[3],
                               int component, int master, double step, double shiftStep)
    : tablePoint(table), realPoint(real), component(component), master(master), step(step),
      shiftStep(shiftStep), format(format) {}

const char* CMenuValueReal::GetText() {
  static char buffer[100];
  if (!tablePoint || !realPoint || component < 0 || component > 2) return buffer;
  Reality::UpdateTransform();
  if (master == 2)
    Transform(Reality::RealToFp, *realPoint, *tablePoint);
  else
    Transform(Reality::FpToReal, *tablePoint, *realPoint);
  double shown = (*realPoint)[component];
  if (Reality::MetricUnits()) shown *= 2.54;
  FormatText(buffer, sizeof buffer, format, {shown, UnitSuffix()});
  return buffer;
}

bool CMenuValueReal::OnKey(int key) {
  if (!tablePoint || !realPoint || component < 0 || component > 2) return false;
  const double s = LeftShiftHeld() ? shiftStep : step;
  double& v = (*realPoint)[component];
  bool changed = true;
  if (IsLeftKey(key))
    v -= s;
  else if (IsRightKey(key))
    v += s;
  else if (key == kTypedNumberKey)
    v = Reality::MetricUnits() ? typedValue / 2.54 : typedValue;
  else
    changed = false;
  if (changed) settingsWritten = false;
  Reality::UpdateTransform();
  Transform(Reality::RealToFp, *realPoint, *tablePoint);
  return false;
}

CMenuValueUnit::CMenuValueUnit(const char* format, void* value, char kind, double step,
                               double shiftStep, double (*convert)(double))
    : value(value), step(step), shiftStep(shiftStep), format(format), kind(kind),
      convert(convert) {}

const char* CMenuValueUnit::GetText() {
  static char buffer[100];
  if (!value || (kind != 'd' && kind != 'i' && kind != 'w')) return buffer;
  double v = ReadValue(value, kind);
  if (convert) v = convert(v);
  if (kind == 'd')
    FormatText(buffer, sizeof buffer, format, {v, UnitSuffix()});
  else
    FormatText(buffer, sizeof buffer, format, {TruncateToInt(v), UnitSuffix()});
  return buffer;
}

bool CMenuValueUnit::OnKey(int key) {
  if (!value || (kind != 'd' && kind != 'i' && kind != 'w')) return false;
  const double s = LeftShiftHeld() ? shiftStep : step;
  double v = ReadValue(value, kind);
  if (IsLeftKey(key)) {
    v -= s;
  } else if (IsRightKey(key)) {
    v += s;
  } else if (key == kTypedNumberKey) {
    const double unit = convert ? convert(1.0) : 1.0;
    if (unit == 0 || !std::isfinite(unit)) return false;
    v = typedValue / unit;
  } else {
    return false;
  }
  settingsWritten = false;
  StoreValue(value, kind, v);
  // A value of the live records stays within the range its loader holds it to.
  settings::ClampLiveValue(value);
  return false;
}

// ---------------------------------------------------------------------------
// Choice line

CMenuSwitchAdvMenu::CMenuSwitchAdvMenu(const char* title, const char** choices, int count,
                                       const char* prefix, const char* suffix, int* value,
                                       void (*enter)(int32_t), int id_)
    : choices(choices), count(count), title(title), selectedPrefix(prefix),
      selectedSuffix(suffix), value(value), enterCallback(enter) {
  id = id_;
  BuildLabels();
}

void CMenuSwitchAdvMenu::BuildLabels() {
  const int n = count > 0 ? count : 0;
  labels.assign(n, std::string());
  for (int k = 0; k < n; ++k) {
    std::string& label = labels[k];
    if (title) label = title;
    for (int i = 0; i < n; ++i) {
      if (i > 0) label += ' ';
      const char* choice = (choices && choices[i]) ? choices[i] : "";
      if (i == k) {
        if (selectedPrefix) label += selectedPrefix;
        label += choice;
        if (selectedSuffix) label += selectedSuffix;
      } else {
        label += choice;
      }
    }
  }
}

const char* CMenuSwitchAdvMenu::GetText() {
  if (labels.empty()) return "";
  if (value && *value >= 0 && *value < static_cast<int>(labels.size()))
    return labels[*value].c_str();
  return labels[0].c_str();
}

bool CMenuSwitchAdvMenu::OnKey(int key) {
  if (value) {
    if (IsLeftKey(key) && *value > 0) --*value;
    if (IsRightKey(key) && *value < count - 1) ++*value;
  }
  if (IsEnterKey(key) && enterCallback) enterCallback(id);
  return false;
}

}  // namespace hud
