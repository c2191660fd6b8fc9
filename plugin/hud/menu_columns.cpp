// Lines with columns: the 4-float and RGBA editors, the column tables and the
// key-frame table.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hud/host_links.h"
#include "hud/menu.h"
#include "hud/text_format.h"
#include "hud/value_access.h"
#include "settings/field_ranges.h"

namespace hud {

const char* const kColumnEditorHelp =
    "#cfff#Left/Right Arrow#r270##caaa# - change column\n"
    "#cfff#CTRL + Left/Right Arrow#r270##caaa# - change value\n"
    "#cfff#SHIFT + CTRL + Left/Right Arrow#r270##caaa# - change value fast";

namespace {

class Builder {
 public:
  Builder(char* out, std::size_t size) : out_(out), size_(size) { out_[0] = '\0'; }
  void Put(const char* s, std::size_t n) {
    const std::size_t room = size_ - 1 - len_;
    if (n > room) n = room;
    std::memcpy(out_ + len_, s, n);
    len_ += n;
    out_[len_] = '\0';
  }
  void Put(const char* s) { Put(s, std::strlen(s)); }

 private:
  char* out_;
  std::size_t size_;
  std::size_t len_ = 0;
};

// Copies `format`, wrapping conversion number `column` and the code after it
// as "#+[" conversion "]" code "#-". False when there is no such conversion.
bool MarkColumn(const char* format, int column, char* out, std::size_t size) {
  Builder b(out, size);
  bool found = false;
  int number = 0;
  const char* s = format;
  while (*s) {
    if (s[0] == '%' && s[1] == '%') {
      b.Put(s, 2);
      s += 2;
      continue;
    }
    if (s[0] != '%') {
      b.Put(s, 1);
      ++s;
      continue;
    }
    if (number++ != column) {
      b.Put(s, 1);
      ++s;
      continue;
    }
    found = true;
    const char* hash = std::strchr(s, '#');
    const char* stop = hash ? hash : s + std::strlen(s);
    for (const char* p = s + 1; p < stop; ++p) {  // conversions swallowed by the bracket
      if (p[0] == '%' && p[1] == '%' && p + 1 < stop)
        ++p;
      else if (p[0] == '%')
        ++number;
    }
    b.Put("#+[");
    b.Put(s, static_cast<std::size_t>(stop - s));
    b.Put("]");
    s = stop;
    if (hash) {
      const char* close = std::strchr(hash + 1, '#');
      const char* end = close ? close + 1 : hash + std::strlen(hash);
      b.Put(hash, static_cast<std::size_t>(end - hash));
      s = end;
    }
    b.Put("#-");
  }
  return found;
}

// A column editor's format made of a head and " | "-separated columns of
// one conversion each (the last may end in " |"), cut to `count` columns from
// `first`: " <" after the head and " >" at the end stand for those hidden.
// False when the format is not made so.
bool ColumnWindow(const char* format, int conversions, int first, int count, std::string& out) {
  static const std::string kBar = " | ";
  const std::string f = format ? format : "";
  std::vector<std::string> pieces;
  std::size_t at = 0;
  for (std::size_t next; (next = f.find(kBar, at)) != std::string::npos; at = next + kBar.size())
    pieces.push_back(f.substr(at, next - at));
  pieces.push_back(f.substr(at));
  if (int(pieces.size()) != conversions + 1 || CountConversions(pieces[0].c_str()) != 0) return false;
  std::string tail;
  if (pieces.back().size() >= 2 && pieces.back().compare(pieces.back().size() - 2, 2, " |") == 0) {
    tail = " |";
    pieces.back().resize(pieces.back().size() - 2);
  }
  for (std::size_t i = 1; i < pieces.size(); ++i)
    if (CountConversions(pieces[i].c_str()) != 1) return false;
  first = std::clamp(first, 0, conversions);
  const int end = std::clamp(first + count, first, conversions);
  out = pieces[0];
  if (first > 0) out += " <";
  for (int i = first; i < end; ++i) out += kBar + pieces[std::size_t(i) + 1];
  out += tail;
  if (end < conversions) out += " >";
  return true;
}

// Builds the line of a column editor into `buffer`. One made of " | "
// columns counts as a column table: too wide for the window, it shows
// `columnsShown` columns round the selected one.
template <std::size_t Size>
void ColumnEditorText(CMenuBase* item, const char* format, int conversions, int32_t& column,
                      const FormatArg* args, std::size_t count, char (&buffer)[Size]) {
  char marked[512];
  const char* fmt = format ? format : "";
  const bool selected = GetSelectedItem() == item && conversions > 0;
  std::string window;
  if (ColumnWindow(fmt, conversions, 0, conversions, window)) {
    columnTableColumns = conversions;
    const int shown = columnsShown > 0 && columnsShown < conversions ? columnsShown : conversions;
    const int c = selected ? std::clamp(int(column), 0, conversions - 1) : 0;
    const int first = FirstShownColumn(c, conversions, shown);
    if (shown < conversions && ColumnWindow(fmt, conversions, first, shown, window)) {
      if (selected) {
        MarkColumn(window.c_str(), c - first, marked, sizeof marked);
        column = c;
      }
      const std::size_t from = std::min(std::size_t(first), count);
      FormatTextArgs(buffer, Size, selected ? marked : window.c_str(), args + from,
                     std::min(count - from, std::size_t(shown)));
      return;
    }
  }
  if (selected) {
    if (!MarkColumn(fmt, column, marked, sizeof marked)) {
      column = conversions - 1;
      MarkColumn(fmt, column, marked, sizeof marked);
    }
    fmt = marked;
  }
  FormatTextArgs(buffer, Size, fmt, args, count);
}

int LastColumn(int conversions) { return std::clamp(conversions, 1, 4) - 1; }

double Clamp(double v, double lo, double hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

// Into `l`; not a number: its low end.
double ClampTo(double v, const settings::Limits& l) { return v >= l.low ? std::min(v, l.high) : l.low; }

const char* HelpOrDefault(const char* help) {
  return (help && *help) ? help : kColumnEditorHelp;
}

}  // namespace

// ---------------------------------------------------------------------------

CMenu4F::CMenu4F(const char* format, float* values, double min, double max)
    : format(format), values(values), min(min), max(max),
      conversions(CountConversions(format)) {
  help = kColumnEditorHelp;
}

CMenu4F::CMenu4F(const char* format, float* values, double min, double max, double step,
                 double fastStep, const char* help_, bool (*hook)())
    : format(format), values(values), min(min), max(max), step(step), fastStep(fastStep),
      conversions(CountConversions(format)) {
  help = HelpOrDefault(help_);
  hook0 = hook;
}

const char* CMenu4F::GetText() {
  static char buffer[200];
  FormatArg args[4] = {0.0, 0.0, 0.0, 0.0};
  const std::size_t n = values ? static_cast<std::size_t>(std::clamp(conversions, 0, 4)) : 0;
  for (std::size_t i = 0; i < n; ++i) args[i] = FormatArg(values[i]);
  ColumnEditorText(this, format, conversions, selectedColumn4F, args, n, buffer);
  return buffer;
}

bool CMenu4F::OnKey(int key) {
  const int last = LastColumn(conversions);
  const bool writable = values && conversions > 0;
  const int col = std::clamp(selectedColumn4F, 0, last);
  if (!CtrlHeld()) {
    if (IsLeftKey(key)) selectedColumn4F = std::clamp(selectedColumn4F - 1, 0, last);
    if (IsRightKey(key)) selectedColumn4F = std::clamp(selectedColumn4F + 1, 0, last);
    if (key == kTypedNumberKey && writable)
      values[col] = static_cast<float>(Clamp(typedValue, min, max));
    return false;
  }
  if (!writable) return false;
  const double s = ShiftHeld() ? fastStep : step;
  double v = values[col];
  if (IsLeftKey(key))
    v -= s;
  else if (IsRightKey(key))
    v += s;
  else if (key == kTypedNumberKey)
    v = typedValue;
  else
    return false;
  values[col] = static_cast<float>(Clamp(v, min, max));
  return false;
}

CMenuRGBA::CMenuRGBA(const char* format, uint8_t* rgba, const char* help_,
                     bool (*hook)(int, int))
    : format(format), rgba(rgba), conversions(CountConversions(format)) {
  help = HelpOrDefault(help_);
  hook2 = hook;
}

const char* CMenuRGBA::GetText() {
  static char buffer[200];
  FormatArg args[4] = {0, 0, 0, 0};
  const std::size_t n = rgba ? static_cast<std::size_t>(std::clamp(conversions, 0, 4)) : 0;
  for (std::size_t i = 0; i < n; ++i) args[i] = FormatArg(static_cast<int>(rgba[i]));
  ColumnEditorText(this, format, conversions, selectedColumnRGBA, args, n, buffer);
  return buffer;
}

bool CMenuRGBA::OnKey(int key) {
  const int last = LastColumn(conversions);
  const bool writable = rgba && conversions > 0;
  const int col = std::clamp(selectedColumnRGBA, 0, last);
  if (key == kTypedNumberKey) {
    if (writable) rgba[col] = static_cast<uint8_t>(TruncateToInt(Clamp(typedValue, 0, 255)));
    return false;
  }
  if (!CtrlHeld()) {
    if (IsLeftKey(key)) selectedColumnRGBA = std::clamp(selectedColumnRGBA - 1, 0, last);
    if (IsRightKey(key)) selectedColumnRGBA = std::clamp(selectedColumnRGBA + 1, 0, last);
    return false;
  }
  if (!writable) return false;
  const int s = ShiftHeld() ? 10 : 1;
  int v = rgba[col];
  if (IsLeftKey(key))
    v -= s;
  else if (IsRightKey(key))
    v += s;
  else
    return false;
  rgba[col] = static_cast<uint8_t>(std::clamp(v, 0, 255));
  return false;
}

// ---------------------------------------------------------------------------
// Column tables

const char* camColListMMExt[8] = {" eye#+X#-  ", " eye#+Y#-  ", " eye#+Z#-  ", " at#+X#-  ",
                                  " at#+Y#-  ",  " at#+Z#-  ",  " #+Fov#-  ",  " #+T#- "};
const int camColPrecMMExt[8] = {0, 0, 0, 0, 0, 0, 2, 0};
const char* acamColList[10] = {" t#+X#-  ", " t#+Y#-  ", " t#+Z#-  ", " s#+X#-  ",
                               " s#+Y#-  ", " s#+Z#-  ", " r#+X#-  ", " r#+Y#-  ",
                               " r#+Z#-  ", " #+T#- "};
const int acamColPrec[10] = {1, 1, 1, 2, 2, 2, 0, 0, 0, 0};
const char* camColListMM[7] = {" eye#+X#-  ", " eye#+Y#-  ", " eye#+Z#-  ", " at#+X#-  ",
                               " at#+Y#-  ",  " at#+Z#-  ",  " #+Fov#-"};
const int camColPrecMM[7] = {0, 0, 0, 0, 0, 0, 2};
const char* camColListPrec[6] = {" eye#+X#-  ", " eye#+Y#-  ", " eye#+Z#-  ",
                                 " at#+X#-  ",  " at#+Y#-  ",  " at#+Z#-  "};
const int camColPrecPerc[6] = {3, 3, 3, 3, 3, 3};

std::string ColumnLabel(const char* const* names, const int* precisions, int n, int selected, int first,
                        int count) {
  auto name = [&](int i) { return names && names[i] ? names[i] : ""; };
  std::string label = "#-%s#-";
  first = std::clamp(first, 0, std::max(n, 0));
  const int end = std::clamp(first + count, first, std::max(n, 0));
  if (first > 0) label += " <";
  for (int i = first; i < end; ++i) {
    if (i != selected) {
      label += ' ';
      label += name(i);
      continue;
    }
    const int digits = precisions ? std::clamp(precisions[i], 0, 9) : 0;
    label += "#+#+[#-#-";
    label += name(i);
    label += "#+#+ %.";
    label += static_cast<char>('0' + digits);
    label += "f ]#r100##-#-";
  }
  if (end < n) label += " >";
  return label;
}

int FirstShownColumn(int selected, int n, int count) {
  if (count <= 0 || count >= n) return 0;
  return std::clamp(selected - (count - 1) / 2, 0, n - count);
}

std::vector<std::string> BuildColumnLabels(const char* const* names, const int* precisions,
                                           int n) {
  selectedColumnMulti = 0;
  std::vector<std::string> labels(n > 0 ? n + 1 : 1);
  for (int k = 0; k <= n; ++k) labels[k] = ColumnLabel(names, precisions, n, k, 0, n);
  return labels;
}

template <typename T, auto Names, auto Precisions, int N>
const char* CMenuMulti<T, Names, Precisions, N>::GetText() {
  static std::vector<std::string> labels;
  static char title[500];
  static char buffer[260];
  if (labels.empty()) labels = BuildColumnLabels(*Names, *Precisions, N);
  columnTableColumns = N;
  const int c = std::clamp<int>(selectedColumnMulti, 0, N);
  const char* shownTitle = titleFormat ? titleFormat : "";
  if (rowNumber) {
    FormatText(title, sizeof title, titleFormat, {*rowNumber});
    shownTitle = title;
  }
  // Too wide for the window: the columns round the selected one.
  std::string window;
  const bool part = columnsShown > 0 && columnsShown < N;
  if (part) window = ColumnLabel(*Names, *Precisions, N, c, FirstShownColumn(c, N, columnsShown), columnsShown);
  const char* label = part ? window.c_str() : labels[c].c_str();
  if (c < N)
    FormatText(buffer, sizeof buffer, label, {shownTitle, values ? static_cast<double>(values[c]) : 0.0});
  else
    FormatText(buffer, sizeof buffer, label, {shownTitle});
  return buffer;
}

template <typename T, auto Names, auto Precisions, int N>
bool CMenuMulti<T, Names, Precisions, N>::OnKey(int key) {
  if (IsLeftKey(key) && selectedColumnMulti > 0) --selectedColumnMulti;
  if (IsRightKey(key) && selectedColumnMulti < N - 1) ++selectedColumnMulti;
  if (key == kTypedNumberKey && values) {
    const int c = std::clamp<int>(selectedColumnMulti, 0, N - 1);
    values[c] = static_cast<T>(columnLimits ? ClampTo(typedValue, columnLimits[c]) : typedValue);
  }
  return false;
}

template class CMenuMulti<float, &camColListMMExt, &camColPrecMMExt, 8>;
template class CMenuMulti<double, &acamColList, &acamColPrec, 10>;
template class CMenuMulti<float, &camColListMM, &camColPrecMM, 7>;
template class CMenuMulti<float, &camColListPrec, &camColPrecPerc, 6>;

// ---------------------------------------------------------------------------
// Key-frame table

namespace {

const char* const kAnimRowFormats[10] = {
    "#-%2d:#- #+#+[#-#-TX:#+#+ %.2f ]#r120##-#- TY TZ SX SY SZ RX RY RZ T",
    "#-%2d:#- TX #+#+[#-#-TY:#+#+ %.2f ]#r120##-#- TZ SX SY SZ RX RY RZ T",
    "#-%2d:#- TX TY #+#+[#-#-TZ:#+#+ %.2f ]#r120##-#- SX SY SZ RX RY RZ T",
    "#-%2d:#- TX TY TZ #+#+[#-#-SX:#+#+ %.2f ]#r120##-#- SY SZ RX RY RZ T",
    "#-%2d:#- TX TY TZ SX #+#+[#-#-SY:#+#+ %.2f ]#r120##-#- SZ RX RY RZ T",
    "#-%2d:#- TX TY TZ SX SY #+#+[#-#-SZ:#+#+ %.2f ]#r120##-#- RX RY RZ T",
    "#-%2d:#- TX TY TZ SX SY SZ #+#+[#-#-RX:#+#+ %.2f ]#r120##-#- RY RZ T",
    "#-%2d:#- TX TY TZ SX SY SZ RX #+#+[#-#-RY:#+#+ %.2f ]#r120##-#- RZ T",
    "#-%2d:#- TX TY TZ SX SY SZ RX RY #+#+[#-#-RZ:#+#+ %.2f ]#r120##-#- T",
    "#-%2d:#- TX TY TZ SX SY SZ RX RY RZ #+#+[#-#-T:#+#+ %.0f ]#r120##-#-",
};

constexpr AnimKeyframe kNewKeyframe = {{0, 0, 0, 1, 1, 1, 0, 0, 0, 1000}};

int KeyframeCount(const std::vector<AnimKeyframe>* list) {
  return list ? static_cast<int>(std::min<std::size_t>(list->size(), INT32_MAX)) : 0;
}

}  // namespace

CMenuAnim::CMenuAnim(std::vector<AnimKeyframe>* keyframes, int row, int rows)
    : keyframes(keyframes), row(row), rows(rows) {}

const char* CMenuAnim::GetText() {
  static char buffer[100];
  const int n = KeyframeCount(keyframes);
  animScroll = std::clamp(animScroll, 0, std::max(0, n + 1 - rows));
  const int r = row + animScroll;
  if (r >= 0 && r < n && GetSelectedItem() == this && hostLinks.previewKeyframe)
    hostLinks.previewKeyframe(keyframes, r);
  if (r == n) {
    double total = 0;
    for (int i = 0; i < n; ++i) total += (*keyframes)[i].v[9];
    FormatText(buffer, sizeof buffer, "#-#---- End --- Total Time: %.3f s ---#m350#",
               {total / 1000});
  } else if (r > n || r < 0) {
    FormatText(buffer, sizeof buffer, "#-#----#m350#", {});
  } else {
    const int col = std::clamp(animColumn, 0, 9);
    FormatText(buffer, sizeof buffer, kAnimRowFormats[col], {r, (*keyframes)[r].v[col]});
  }
  return buffer;
}

bool CMenuAnim::OnKey(int key) {
  const int n = KeyframeCount(keyframes);
  const int r = row + animScroll;
  if (IsLeftKey(key)) animColumn = std::clamp(animColumn - 1, 0, 9);
  if (IsRightKey(key)) animColumn = std::clamp(animColumn + 1, 0, 9);
  if (key == VK_DELETE && r >= 0 && r < n) keyframes->erase(keyframes->begin() + r);
  if (key == VK_INSERT && keyframes && r >= 0) {
    if (r >= n)
      keyframes->push_back(kNewKeyframe);
    else
      keyframes->insert(keyframes->begin() + r, kNewKeyframe);
  }
  if (IsUpKey(key) && row == 0 && animScroll > 0) {
    --animScroll;
    return true;
  }
  if (IsDownKey(key) && row + 1 == rows && r < n) {
    ++animScroll;
    return true;
  }
  // The range the sequence file's reader holds the column to.
  if (key == kTypedNumberKey && r >= 0 && r < n) {
    const int c = std::clamp(animColumn, 0, 9);
    (*keyframes)[r].v[c] = ClampTo(typedValue, settings::limits::kCabinetKeyframe[c]);
  }
  return false;
}

}  // namespace hud
