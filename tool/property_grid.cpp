#include "property_grid.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace meshwright {

namespace {

bool SameCategory(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string Format(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

}  // namespace

PropertyItem PropertyItem::Colour(std::string category, std::string label, uint32_t bgr) {
  PropertyItem i;
  i.kind = ItemKind::Colour;
  i.category = std::move(category);
  i.label = std::move(label);
  i.colour = bgr & 0x00FFFFFFu;
  return i;
}

PropertyItem PropertyItem::Real(std::string category, std::string label, double value, double maximum,
                                double minimum, double step) {
  PropertyItem i;
  i.kind = ItemKind::Real;
  i.category = std::move(category);
  i.label = std::move(label);
  i.value = value;
  i.maximum = maximum;
  i.minimum = minimum;
  i.step = step;
  return i;
}

PropertyItem PropertyItem::File(std::string category, std::string label, std::string path,
                                std::string filterName, std::string filterPatterns) {
  PropertyItem i;
  i.kind = ItemKind::File;
  i.category = std::move(category);
  i.label = std::move(label);
  i.path = std::move(path);
  i.filterName = std::move(filterName);
  i.filterPatterns = std::move(filterPatterns);
  return i;
}

PropertyItem PropertyItem::Animation(std::string category, std::string label, std::string text, int index) {
  PropertyItem i;
  i.kind = ItemKind::Animation;
  i.category = std::move(category);
  i.label = std::move(label);
  i.animationText = std::move(text);
  i.animationIndex = index;
  return i;
}

std::string FormatRowValue(double v) { return Format(v, 5); }
std::string FormatEditValue(double v) { return Format(v, 6); }

// ------------------------------------------------------------ store and rows

int PropertyGrid::AddItem(const PropertyItem& item) {
  if (item.kind == ItemKind::Category) return -1;  // category rows are the grid's own
  int header = -1;
  for (size_t r = 0; r < rows_.size() && header < 0; ++r)
    if (rows_[r].category && SameCategory(rows_[r].header->category, item.category)) header = int(r);
  if (header < 0) {
    Row row;
    row.category = true;
    row.header = std::make_unique<PropertyItem>();
    row.header->kind = ItemKind::Category;
    row.header->category = row.header->label = item.category;
    rows_.push_back(std::move(row));
  }
  store_.push_back(std::make_unique<PropertyItem>(item));
  const int index = int(store_.size()) - 1;
  // An item of an expanded category shows at once, after its category's rows.
  if (header >= 0 && !rows_[size_t(header)].header->collapsed) {
    size_t at = size_t(header) + 1;
    while (at < rows_.size() && !rows_[at].category) ++at;
    Row row;
    row.store = index;
    rows_.insert(rows_.begin() + std::ptrdiff_t(at), std::move(row));
    if (currentRow_ >= int(at)) ++currentRow_;
  }
  return index;
}

int PropertyGrid::DeleteItem(int storeIndex) {
  if (storeIndex < 0 || storeIndex >= GetCount()) return -1;
  const int row = RowOfStore(storeIndex);
  if (row >= 0) {
    if (row == currentRow_) {
      CloseEditor();
      currentRow_ = -1;
    } else if (row < currentRow_) {
      --currentRow_;
    }
    rows_.erase(rows_.begin() + row);
  }
  store_.erase(store_.begin() + storeIndex);
  for (Row& r : rows_)
    if (!r.category && r.store > storeIndex) --r.store;
  return GetCount();
}

void PropertyGrid::ResetContent() {
  CloseEditor();
  store_.clear();
  rows_.clear();
  currentRow_ = -1;
}

int PropertyGrid::SetCurSel(int storeIndex) {
  const int row = RowOfStore(storeIndex);
  if (row < 0) return -1;
  Select(row);
  return row;
}

int PropertyGrid::GetCurSel() const {
  if (currentRow_ < 0 || currentRow_ >= RowCount() || rows_[size_t(currentRow_)].category) return -1;
  return rows_[size_t(currentRow_)].store;
}

const PropertyItem* PropertyGrid::GetItem(int storeIndex) const {
  return storeIndex >= 0 && storeIndex < GetCount() ? store_[size_t(storeIndex)].get() : nullptr;
}

PropertyItem* PropertyGrid::GetItem(int storeIndex) {
  return storeIndex >= 0 && storeIndex < GetCount() ? store_[size_t(storeIndex)].get() : nullptr;
}

int PropertyGrid::SetItemHeight(int h) {
  if (h < kRowHeight) return -1;
  rowHeight_ = h;
  return 0;
}

const PropertyItem& PropertyGrid::RowItem(int row) const {
  const Row& r = rows_.at(size_t(row));
  return r.category ? *r.header : *store_.at(size_t(r.store));
}

bool PropertyGrid::RowIsCategory(int row) const {
  return row >= 0 && row < RowCount() && rows_[size_t(row)].category;
}

int PropertyGrid::RowOfStore(int storeIndex) const {
  for (size_t r = 0; r < rows_.size(); ++r)
    if (!rows_[r].category && rows_[r].store == storeIndex) return int(r);
  return -1;
}

int PropertyGrid::RowAt(int y) const {
  if (y < 0) return -1;
  const int row = y / rowHeight_;
  return row < RowCount() ? row : -1;
}

PropertyItem* PropertyGrid::CurrentItem() {
  if (currentRow_ < 0 || currentRow_ >= RowCount()) return nullptr;
  Row& r = rows_[size_t(currentRow_)];
  return r.category ? r.header.get() : store_[size_t(r.store)].get();
}

const PropertyItem* PropertyGrid::Current() const {
  if (currentRow_ < 0 || currentRow_ >= RowCount()) return nullptr;
  return &RowItem(currentRow_);
}

// ------------------------------------------------------------ categories

void PropertyGrid::ExpandRow(int row) {
  PropertyItem& h = *rows_[size_t(row)].header;
  if (!h.collapsed) return;
  h.collapsed = false;
  size_t at = size_t(row) + 1;
  for (size_t i = 0; i < store_.size(); ++i) {
    if (!SameCategory(store_[i]->category, h.category)) continue;
    Row r;
    r.store = int(i);
    rows_.insert(rows_.begin() + std::ptrdiff_t(at), std::move(r));
    if (currentRow_ >= int(at)) ++currentRow_;
    ++at;
  }
}

void PropertyGrid::CollapseRow(int row) {
  PropertyItem& h = *rows_[size_t(row)].header;
  if (h.collapsed) return;
  h.collapsed = true;
  const std::string name = h.category;
  for (int r = RowCount() - 1; r >= 0; --r) {
    if (rows_[size_t(r)].category || !SameCategory(store_[size_t(rows_[size_t(r)].store)]->category, name))
      continue;
    if (r == currentRow_) {
      CloseEditor();
      currentRow_ = row < r ? row : -1;
    } else if (r < currentRow_) {
      --currentRow_;
    }
    rows_.erase(rows_.begin() + r);
  }
}

void PropertyGrid::Expand(const std::optional<std::string>& category) {
  for (int r = 0; r < RowCount(); ++r)
    if (rows_[size_t(r)].category && (!category || SameCategory(rows_[size_t(r)].header->category, *category)))
      ExpandRow(r);
}

void PropertyGrid::Toggle(int row) {
  if (!RowIsCategory(row)) return;
  if (rows_[size_t(row)].header->collapsed) ExpandRow(row);
  else CollapseRow(row);
}

// ------------------------------------------------------------ geometry

void PropertyGrid::PlaceDividerOnce() {
  if (dividerPlaced_ || width_ <= 0) return;
  dividerPlaced_ = true;
  divider_ = width_ / 2;
}

void PropertyGrid::SetWidth(int width) {
  if (width_ == 0 && divider_ == 0) divider_ = width / 2;  // first layout
  width_ = width;
  divider_ = std::clamp(divider_, kIndent, std::max(kIndent, width_ - kRightMargin));
}

PropertyGrid::Squares PropertyGrid::ButtonSquares() const {
  Squares s;
  const int valueWidth = width_ - divider_;
  if (valueWidth < kMinButtonsWidth) return s;
  const int side = rowHeight_;
  s.shown = true;
  s.plusLeft = divider_ + 5 + 3;
  s.plusRight = divider_ + 5 + side - 3;
  s.minusLeft = width_ - side + 3;
  s.minusRight = width_ - 3;
  return s;
}

// ------------------------------------------------------------ input

void PropertyGrid::Select(int row) {
  if (row == currentRow_) return;
  CloseEditor();
  currentRow_ = row;
}

void PropertyGrid::MouseDown(int x, int y, bool doubleClick) {
  if (std::abs(x - divider_) <= kGrabDistance) {
    CloseEditor();
    dragging_ = true;
    return;
  }
  const int row = RowAt(y);
  if (row < 0) return;
  // The clicked row becomes current before it acts, so what a click
  // starts (an animation, a step) is the clicked row's own.
  Select(row);
  PropertyItem& item = *CurrentItem();
  switch (item.kind) {
    case ItemKind::Category:
      if (doubleClick || x < kIndent) Toggle(row);
      break;
    case ItemKind::Colour:
    case ItemKind::File:
      if (doubleClick) Activate();
      break;
    case ItemKind::Real: {
      const Squares s = ButtonSquares();
      if (!s.shown) break;
      if (x >= s.minusLeft && x < s.minusRight) StepCurrent(-1);
      else if (x >= s.plusLeft && x < s.plusRight) StepCurrent(+1);
      break;
    }
    case ItemKind::Animation:
      Activate();
      break;
  }
}

void PropertyGrid::MouseMove(int) {}

void PropertyGrid::MouseUp(int x, int y) {
  if (dragging_) {
    dragging_ = false;
    dividerPlaced_ = true;
    divider_ = std::clamp(x, kIndent, std::max(kIndent, width_ - kRightMargin));
    return;
  }
  const int row = RowAt(y);
  if (row >= 0) Select(row);
  PropertyItem* item = CurrentItem();
  if (item && item->kind == ItemKind::Real) OpenEditor();
}

bool PropertyGrid::KeyDown(Key k) {
  if (editor_.open) {
    switch (k) {
      case kEnter:
        CloseEditor();
        Commit();
        return true;
      case kEscape:
        editor_.cancelled = true;
        CloseEditor();
        return true;
      case kTab:
      case kUp:
      case kDown:
        if (k == kTab) return true;
        CloseEditor();
        break;  // the row list moves the selection below
      default:
        return false;
    }
  }
  PropertyItem* item = CurrentItem();
  if (item) {
    switch (item->kind) {
      case ItemKind::Category:
        if (k == kRight && item->collapsed) {
          ExpandRow(currentRow_);
          return true;
        }
        if (k == kLeft && !item->collapsed) {
          CollapseRow(currentRow_);
          return true;
        }
        break;
      case ItemKind::Colour:
      case ItemKind::File:
        if (k == kTab || k == kEnter) Activate();
        break;
      case ItemKind::Real:
        if (k == kTab || k == kEnter) OpenEditor();
        break;
      case ItemKind::Animation:
        if (k == kEnter) Activate();
        break;
    }
  }
  if (k == kUp && currentRow_ > 0) Select(currentRow_ - 1);
  else if (k == kDown && currentRow_ + 1 < RowCount()) Select(currentRow_ + 1);
  else if ((k == kUp || k == kDown) && currentRow_ < 0 && RowCount() > 0) Select(0);
  return k == kUp || k == kDown;
}

void PropertyGrid::FocusLost() {
  if (!editor_.open) return;
  const bool commit = editor_.modified && !editor_.cancelled;
  CloseEditor();
  if (commit) Commit();
}

// ------------------------------------------------------------ editing

void PropertyGrid::Commit() {
  const int store = GetCurSel();
  if (store >= 0 && onItemChanged) onItemChanged(store);
}

void PropertyGrid::StepCurrent(int direction) {
  PropertyItem* item = CurrentItem();
  if (!item || item->kind != ItemKind::Real) return;
  const double before = item->value;
  if (direction < 0 && item->value > item->minimum)
    item->value = std::max(item->value - item->step, item->minimum);
  else if (direction > 0 && item->value < item->maximum)
    item->value = std::min(item->value + item->step, item->maximum);
  if (item->value == before) return;
  if (editor_.open) editor_.text = FormatEditValue(item->value);
  Commit();
}

void PropertyGrid::Activate() {
  PropertyItem* item = CurrentItem();
  if (!item) return;
  switch (item->kind) {
    case ItemKind::Colour:
      if (chooseColour) {
        if (auto c = chooseColour(item->colour)) {
          item->colour = *c & 0x00FFFFFFu;
          Commit();
        }
      }
      break;
    case ItemKind::File:
      if (chooseFile) {
        if (auto p = chooseFile(*item)) {
          item->path = *p;
          Commit();
        }
      }
      break;
    case ItemKind::Animation:
      Commit();
      break;
    default:
      break;
  }
}

void PropertyGrid::OpenEditor() {
  PropertyItem* item = CurrentItem();
  if (!item || item->kind != ItemKind::Real) return;
  CloseEditor();
  editor_.open = true;
  editor_.modified = false;
  editor_.cancelled = false;
  editor_.text = FormatEditValue(item->value);
}

void PropertyGrid::CloseEditor() { editor_.open = false; }

bool PropertyGrid::EditText(const std::string& text) {
  PropertyItem* item = CurrentItem();
  if (!editor_.open || !item || item->kind != ItemKind::Real) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end == text.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v))
    return false;  // the editor keeps the previous text
  editor_.text = text;
  editor_.modified = true;
  const double before = item->value;
  item->value = std::clamp(v, item->minimum, item->maximum);
  if (item->value != before) Commit();
  return true;
}

}  // namespace meshwright
