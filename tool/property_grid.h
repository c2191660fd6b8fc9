// The property grid's behaviour, apart from any toolkit: rows in collapsible
// categories, a name and a value column split by a draggable divider, and
// in-place editing of numbers. A widget feeds it mouse, key and focus events
// and draws what it holds; the grid tells its owner about an edited row
// through onItemChanged.
//
// Items live in a store (index = order of adding); the visible rows are the
// category rows and the items of expanded categories.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace meshwright {

enum class ItemKind { Category = 0, Colour = 2, Real = 4, File = 5, Animation = 6 };

struct PropertyItem {
  ItemKind kind = ItemKind::Real;
  std::string category;
  std::string label;
  std::string description;
  bool collapsed = true;  // category rows only
  // Colour: 0x00BBGGRR (the top byte is always clear).
  uint32_t colour = 0;
  // Real.
  double value = 0, minimum = 0, maximum = 0, step = 0;
  // File: path and the dialog's filter ("All Image Files" "*.bmp;...").
  std::string path, filterName, filterPatterns;
  // Animation: the text shown and the animation's index.
  std::string animationText;
  int animationIndex = -1;

  static PropertyItem Colour(std::string category, std::string label, uint32_t bgr);
  static PropertyItem Real(std::string category, std::string label, double value, double maximum,
                           double minimum, double step);
  static PropertyItem File(std::string category, std::string label, std::string path,
                           std::string filterName, std::string filterPatterns);
  static PropertyItem Animation(std::string category, std::string label, std::string text, int index);
};

// Numbers as the grid shows them: 5 significant digits in the row, 6 in
// the editor.
std::string FormatRowValue(double v);
std::string FormatEditValue(double v);

class PropertyGrid {
 public:
  static constexpr int kRowHeight = 20;
  static constexpr int kIndent = 16;
  static constexpr int kRightMargin = 10;
  static constexpr int kGrabDistance = 5;
  static constexpr int kMinButtonsWidth = 71;  // value column narrower: no "+"/"-"

  // Store index of the edited item; never a category row.
  std::function<void(int)> onItemChanged;
  // Opens a colour or file row's dialog; the grid then commits or cancels.
  std::function<std::optional<uint32_t>(uint32_t initial)> chooseColour;
  std::function<std::optional<std::string>(const PropertyItem& item)> chooseFile;

  // ---- the list-box protocol; a bad index gives -1 and changes nothing.
  int AddItem(const PropertyItem& item);  // store index
  int DeleteItem(int storeIndex);         // remaining count, or -1
  void ResetContent();
  int SetCurSel(int storeIndex);          // -1 when not shown or bad
  int GetCurSel() const;                  // store index of the current item, -1 for none or a category
  int GetCount() const { return int(store_.size()); }
  const PropertyItem* GetItem(int storeIndex) const;
  PropertyItem* GetItem(int storeIndex);
  int SetItemHeight(int h);               // refused (-1) below kRowHeight
  int GetItemHeight() const { return rowHeight_; }

  // ---- categories
  void Expand(const std::optional<std::string>& category = std::nullopt);
  void Toggle(int row);

  // ---- rows as shown
  int RowCount() const { return int(rows_.size()); }
  const PropertyItem& RowItem(int row) const;
  bool RowIsCategory(int row) const;
  int RowOfStore(int storeIndex) const;  // -1 when not shown
  int CurrentRow() const { return currentRow_; }
  int RowAt(int y) const;                // -1 below the last row

  // ---- geometry (pixels, row-list client coordinates)
  void SetWidth(int width);
  // At the first drawing of a row the divider goes to half the width.
  void PlaceDividerOnce();
  int Width() const { return width_; }
  int Divider() const { return divider_; }
  bool Dragging() const { return dragging_; }
  struct Squares {
    bool shown = false;  // the value column is wide enough
    int minusLeft = 0, minusRight = 0, plusLeft = 0, plusRight = 0;
  };
  Squares ButtonSquares() const;

  // ---- input
  void MouseDown(int x, int y, bool doubleClick);
  void MouseMove(int x);
  void MouseUp(int x, int y);
  // Keys: true when the grid used the key.
  enum Key { kLeft, kRight, kUp, kDown, kEnter, kTab, kEscape };
  bool KeyDown(Key k);
  void FocusLost();
  // The current row's action: the "..." button of a colour or file row,
  // an animation row's play.
  void ActivateCurrent() { Activate(); }
  // The current item, null for none (a category row is an item too).
  const PropertyItem* Current() const;

  // ---- the number editor of the current real row
  bool EditorOpen() const { return editor_.open; }
  const std::string& EditorText() const { return editor_.text; }
  void OpenEditor();
  // The user changed the editor's text: applied at once when it is a
  // number (limited to the item's range); anything else puts the previous
  // text back and returns false.
  bool EditText(const std::string& text);
  void CloseEditor();

 private:
  struct Row {
    bool category = false;
    int store = -1;                 // item rows
    std::unique_ptr<PropertyItem> header;  // category rows
  };
  PropertyItem* CurrentItem();
  void Select(int row);
  void StepCurrent(int direction);
  void Activate();
  void Commit();
  void ExpandRow(int row);
  void CollapseRow(int row);

  std::vector<std::unique_ptr<PropertyItem>> store_;
  std::vector<Row> rows_;
  int currentRow_ = -1;
  int rowHeight_ = kRowHeight;
  int width_ = 0;
  int divider_ = 0;
  bool dividerPlaced_ = false;
  bool dragging_ = false;
  struct Editor {
    bool open = false;
    bool modified = false;
    bool cancelled = false;
    std::string text;
  } editor_;
};

}  // namespace meshwright
