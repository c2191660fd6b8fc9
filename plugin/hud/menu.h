// Menu items and pages.
//
// A page is an array of item pointers. Item 0 is the title; the page ends at
// the first item whose GetText is null (a CMenuLast, or a CMenuChange when the
// page wants OnPageKey after every key). Walking a page follows
// GetInlineItems: an item that returns a list continues the walk in that list,
// which is the rest of the page. Indexes count items in walk order, title,
// hidden and unselectable items included.
//
// The menu stack is linked through the items themselves. Items and pages live
// as long as the library; everything here runs on the host's render thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hud/menu_services.h"
#include "settings/field_check.h"

namespace hud {

class CMenuBase;
using MenuPage = CMenuBase**;

constexpr uint32_t kItemColour = 0xDFDFDF;
constexpr uint32_t kBackColour = 0x7F7FFF;  // back items; the breadcrumb looks for it
constexpr uint32_t kInfoColour = 0xAFAFAF;
constexpr uint32_t kSubMenuColour = 0xFFFFFF;

// Shared menu state.
extern MenuPage currentPage;
extern int32_t currentIndex;
extern CMenuBase* menuStack;
extern double typedValue;
extern int32_t selectedColumn4F;
extern int32_t selectedColumnRGBA;
extern int32_t selectedColumnMulti;
// How many columns a column table's line shows round the selected one (0:
// all): the menu's drawing sets it while it takes the lines of a page too
// wide for the window at the host's text height. Each column table's
// GetText sets columnTableColumns to its own count.
extern int32_t columnsShown;
extern int32_t columnTableColumns;
extern int32_t animColumn;
extern int32_t animScroll;

class CMenuBase {
 public:
  const char* help = nullptr;
  MenuPage savedPage = nullptr;
  CMenuBase* stackLink = nullptr;
  int32_t savedIndex = 0;
  bool pageKeyFlag = false;
  bool (*hook0)() = nullptr;
  bool (*hook1)(CMenuBase*) = nullptr;
  bool (*hook2)(int32_t id, int32_t selectedId) = nullptr;
  void (*openCallback)(int32_t id) = nullptr;
  int32_t id = 0;
  uint32_t colour = kItemColour;
  int32_t viewMode = 0;

  // Line text; null ends the page.
  virtual const char* GetText();
  // True when the key was consumed.
  virtual bool OnKey(int key);
  virtual const char* GetHelp();
  virtual bool IsSelectable();
  virtual bool IsVisible();
  virtual uint32_t GetColor();
  virtual int OnPageKey(int index);
  virtual MenuPage GetInlineItems();
  virtual ~CMenuBase();

  CMenuBase(const CMenuBase&) = delete;
  CMenuBase& operator=(const CMenuBase&) = delete;

 protected:
  CMenuBase() = default;
};

// ---------------------------------------------------------------------------
// Keys as the items read them.

bool IsLeftKey(int key);
bool IsRightKey(int key);
bool IsUpKey(int key);
bool IsDownKey(int key);
bool IsEnterKey(int key);
constexpr int kTypedNumberKey = '0';
bool LeftShiftHeld();
bool ShiftHeld();
bool CtrlHeld();

// ---------------------------------------------------------------------------
// Pages and the stack.

// Visits the items of a page in walk order; stops at the terminator, at a
// null entry, or after a bound on the number of steps (a page whose inline
// lists lead back into themselves). fn(index, item) returns false to stop.
template <typename Fn>
void WalkPage(MenuPage page, Fn&& fn);

// Item at a walk index, or null when the index is not on the page.
CMenuBase* ItemAt(MenuPage page, int index);
// Walk index of the terminator (the number of items before it), and the
// terminator itself (null when the page has none within bounds).
int TerminatorIndex(MenuPage page);
CMenuBase* Terminator(MenuPage page);
// The item at currentIndex of currentPage, or null (also from inside a line
// text that this lookup itself asked for).
CMenuBase* GetSelectedItem();
// First index from 1 on whose item is selectable, in plain array order up to
// the terminator; 0 when there is none.
int FirstSelectableIndex(MenuPage page);

void PushMenu(CMenuBase* item);
// Pops the newest entry; nothing when the stack is empty.
void PopMenu();

// Name of a key code as key lines show it ("#c777#none", "Joy3", "\"A\"", "F1").
void KeyName(int code, char* out, std::size_t size);

// ---------------------------------------------------------------------------
// Item classes.

class CMenuLast : public CMenuBase {
 public:
  CMenuLast() = default;
  const char* GetText() override;
};

class CMenuChange : public CMenuBase {
 public:
  int (*pageCallback)(int32_t index) = nullptr;
  explicit CMenuChange(int (*callback)(int32_t) = nullptr);
  const char* GetText() override;
  int OnPageKey(int index) override;
};

class CMenuInfo : public CMenuBase {
 public:
  const char* text = nullptr;
  explicit CMenuInfo(const char* text = nullptr, bool (*hook0)() = nullptr);
  const char* GetText() override;
  bool IsSelectable() override;
  uint32_t GetColor() override;
};

class CMenuBack : public CMenuBase {
 public:
  const char* text = nullptr;
  void (*enterCallback)(int32_t key) = nullptr;
  CMenuBack(const char* text, void (*enterCallback)(int), bool (*hook0)());
  const char* GetText() override;
  bool OnKey(int key) override;
  uint32_t GetColor() override;
};

class CMenuKey : public CMenuBase {
 public:
  const char* label = nullptr;  // one %s: the key's name
  int32_t* keyCode = nullptr;
  void (*enterCallback)(int32_t key) = nullptr;
  bool followKeys = false;
  CMenuKey(const char* label, int* keyCode, int, int);
  const char* GetText() override;
  bool OnKey(int key) override;
  uint32_t GetColor() override;
};

class CMenuValue : public CMenuBase {
 public:
  double step = 0, shiftStep = 0;
  const char* format = nullptr;
  char kind = 'f';  // 'd' double, 'f' float, 'i' int32, 'w' uint32
  void* value = nullptr;
  CMenuValue(int id, const char* format, void* value, const char* help,
             bool (*hook2)(int, int), double step, double shiftStep);
  const char* GetText() override;
  bool OnKey(int key) override;
};

class CMenuRoot : public CMenuBase {
 public:
  const char* text = nullptr;
  int32_t* modeIndex = nullptr;
  CMenuRoot(const char* text, int* modeIndex, const char* help);
  const char* GetText() override;
  bool OnKey(int key) override;
};

class CMenuSwitchMenu : public CMenuBase {
 public:
  const char** choices = nullptr;
  int32_t maxIndex = -1;
  const char* format = nullptr;  // one %s
  MenuPage* pagePerChoice = nullptr;
  bool arrowFlag = false;
  int32_t* value = nullptr;
  CMenuSwitchMenu(const char* format, int* value, const char** choices, int count, int,
                  const char* help, bool (*hook0)(), bool arrowFlag,
                  bool (*hook1)(CMenuBase*));
  void SetChoices(const char** choices, int count);
  const char* GetText() override;
  bool OnKey(int key) override;
};

class CMenuSwitchSubmenu : public CMenuBase {
 public:
  const char** choices = nullptr;
  int32_t maxIndex = -1;
  const char* format = nullptr;
  int32_t* value = nullptr;
  MenuPage* inlineLists = nullptr;  // one per choice; entries may be null
  bool arrowFlag = false;
  CMenuSwitchSubmenu() = default;
  CMenuSwitchSubmenu(const char* format, int* value, const char** choices, int count,
                     MenuPage* inlineLists, bool arrowFlag);
  void UpdateArrowFlag();
  const char* GetText() override;
  bool OnKey(int key) override;
  MenuPage GetInlineItems() override;
};

class CMenuPoint : public CMenuBase {
 public:
  double* x = nullptr;
  double* y = nullptr;
  double* z = nullptr;
  const char* format = nullptr;  // three double conversions
  CMenuPoint(const char* format, double* x, double* y, double* z, const char* help,
             bool (*hook0)());
  const char* GetText() override;
  bool IsSelectable() override;
  uint32_t GetColor() override;
};

class CMenuSubMenu : public CMenuBase {
 public:
  const char* text = nullptr;
  MenuPage childPage = nullptr;
  CMenuSubMenu() = default;
  CMenuSubMenu(const char* text, MenuPage childPage, const char* help, bool (*hook0)(),
               void (*openCallback)(int32_t), int id);
  const char* GetText() override;
  bool OnKey(int key) override;
  uint32_t GetColor() override;
};

class CMenuValueReal : public CMenuBase {
 public:
  double (*tablePoint)[3] = nullptr;
  double (*realPoint)[3] = nullptr;
  int32_t component = 0;
  int32_t master = 0;  // 2: the real point is the master copy
  double step = 0, shiftStep = 0;
  const char* format = nullptr;  // one double and one %s (the unit)
  CMenuValueReal() = default;
  CMenuValueReal(const char* format, double (*tablePoint)[3], double (*realPoint)[3],
                 int component, int master, double step, double shiftStep);
  const char* GetText() override;
  bool OnKey(int key) override;
};

class CMenuValueUnit : public CMenuBase {
 public:
  void* value = nullptr;
  double step = 0, shiftStep = 0;
  const char* format = nullptr;  // one number and one %s (the unit)
  char kind = 'd';               // 'd', 'i', 'w'
  double (*convert)(double) = nullptr;
  CMenuValueUnit() = default;
  CMenuValueUnit(const char* format, void* value, char kind, double step, double shiftStep,
                 double (*convert)(double));
  const char* GetText() override;
  bool OnKey(int key) override;
};

extern const char* const kColumnEditorHelp;

class CMenu4F : public CMenuBase {
 public:
  const char* format = nullptr;
  float* values = nullptr;
  double min = 0, max = 0, step = 0.01, fastStep = 0.1;
  int32_t conversions = 0;
  CMenu4F(const char* format, float* values, double min, double max);
  CMenu4F(const char* format, float* values, double min, double max, double step,
          double fastStep, const char* help, bool (*hook0)());
  const char* GetText() override;
  bool OnKey(int key) override;
};

class CMenuRGBA : public CMenuBase {
 public:
  const char* format = nullptr;
  uint8_t* rgba = nullptr;  // four bytes
  int32_t conversions = 0;
  CMenuRGBA(const char* format, uint8_t* rgba, const char* help, bool (*hook2)(int, int));
  const char* GetText() override;
  bool OnKey(int key) override;
};

class CMenuAnim : public CMenuBase {
 public:
  std::vector<AnimKeyframe>* keyframes = nullptr;
  int32_t row = 0;
  int32_t rows = 1;
  CMenuAnim() = default;
  CMenuAnim(std::vector<AnimKeyframe>* keyframes, int row, int rows);
  const char* GetText() override;
  bool OnKey(int key) override;
};

class CMenuSwitchAdvMenu : public CMenuBase {
 public:
  const char** choices = nullptr;
  int32_t count = 0;
  const char* title = nullptr;
  const char* selectedPrefix = nullptr;
  const char* selectedSuffix = nullptr;
  std::vector<std::string> labels;
  int32_t* value = nullptr;
  void (*enterCallback)(int32_t id) = nullptr;
  CMenuSwitchAdvMenu() = default;
  CMenuSwitchAdvMenu(const char* title, const char** choices, int count, const char* prefix,
                     const char* suffix, int* value, void (*enterCallback)(int32_t), int id);
  void BuildLabels();
  const char* GetText() override;
  bool OnKey(int key) override;
};

// Column tables: one row of N values of type T. Names is the address of an
// array of N column names (mark-up), Precisions of N decimal digit counts.
// Every instance type shares selectedColumnMulti.
template <typename T, auto Names, auto Precisions, int N>
class CMenuMulti : public CMenuBase {
 public:
  T* values = nullptr;
  int32_t* rowNumber = nullptr;
  const char* titleFormat = nullptr;
  // The range of each column a typed value is clamped to; none: unclamped.
  const settings::Limits* columnLimits = nullptr;
  CMenuMulti() = default;
  CMenuMulti(const char* titleFormat, T* values, int32_t* rowNumber)
      : values(values), rowNumber(rowNumber), titleFormat(titleFormat) {}
  const char* GetText() override;
  bool OnKey(int key) override;
};

// The N + 1 labels of a column table (label N shows every name and no value);
// also sets selectedColumnMulti to 0.
std::vector<std::string> BuildColumnLabels(const char* const* names, const int* precisions,
                                           int n);
// The label of a column table's line with `selected` marked (n: none) that
// shows `count` of its n columns from `first` on; a "<" and a ">" stand for
// the columns hidden on each side.
std::string ColumnLabel(const char* const* names, const int* precisions, int n, int selected, int first,
                        int count);
// The first of `count` columns shown round `selected` (n: none) of n.
int FirstShownColumn(int selected, int n, int count);

extern const char* camColListMMExt[8];
extern const int camColPrecMMExt[8];
extern const char* acamColList[10];
extern const int acamColPrec[10];
extern const char* camColListMM[7];
extern const int camColPrecMM[7];
extern const char* camColListPrec[6];
extern const int camColPrecPerc[6];

using CMenuMultiCamExt = CMenuMulti<float, &camColListMMExt, &camColPrecMMExt, 8>;
using CMenuMultiAnimCam = CMenuMulti<double, &acamColList, &acamColPrec, 10>;
using CMenuMultiCam = CMenuMulti<float, &camColListMM, &camColPrecMM, 7>;
using CMenuMultiCamPrec = CMenuMulti<float, &camColListPrec, &camColPrecPerc, 6>;

extern template class CMenuMulti<float, &camColListMMExt, &camColPrecMMExt, 8>;
extern template class CMenuMulti<double, &acamColList, &acamColPrec, 10>;
extern template class CMenuMulti<float, &camColListMM, &camColPrecMM, 7>;
extern template class CMenuMulti<float, &camColListPrec, &camColPrecPerc, 6>;

// ---------------------------------------------------------------------------

namespace detail {
constexpr int kWalkLimit = 4096;
}

template <typename Fn>
void WalkPage(MenuPage page, Fn&& fn) {
  if (!page) return;
  MenuPage array = page;
  int pos = 0;
  for (int index = 0; index < detail::kWalkLimit; ++index) {
    CMenuBase* item = array[pos];
    if (!item || !item->GetText()) return;
    if (!fn(index, item)) return;
    if (MenuPage next = item->GetInlineItems()) {
      array = next;
      pos = 0;
    } else {
      ++pos;
    }
  }
}

}  // namespace hud
