#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "hud/menu.h"

using namespace hud;

namespace {

const KeyBindingTable kStartBindings = KeyBindings;
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class Menu : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    currentPage = nullptr;
    currentIndex = 0;
    menuStack = nullptr;
    typedValue = 0;
    selectedColumn4F = selectedColumnRGBA = selectedColumnMulti = 0;
    animColumn = animScroll = 0;
    KeyBindings = kStartBindings;
    rootPages.clear();
    settingsWritten = true;
    std::memcpy(Reality::FpToReal, kIdentity, sizeof kIdentity);
    std::memcpy(Reality::RealToFp, kIdentity, sizeof kIdentity);
    win::ResetKeyState();
  }
  static void Hold(int vk) { win::SetKeyDown(vk, true); }
};

std::string Text(CMenuBase& item) {
  const char* t = item.GetText();
  return t ? t : "<null>";
}

// ---------------------------------------------------------------------------
// Texts

TEST_F(Menu, KeyNames) {
  struct Row {
    int code;
    const char* name;
  };
  const Row rows[] = {
      {0, "#c777#none"}, {9999, "#c777#none"}, {512, "#c777#none"}, {256, "Joy1"},
      {511, "Joy256"},   {'A', "\"A\""},       {'Z', "\"Z\""},      {'0', "\"0\""},
      {'9', "\"9\""},    {0x70, "F1"},         {0x7B, "F12"},       {0x20, "SPACE"},
      {0x21, "PgUp"},    {0x22, "PgDn"},       {0x23, "END"},       {0x24, "HOME"},
      {0x25, "LEFT"},    {0x26, "UP"},         {0x27, "RIGHT"},     {0x28, "DOWN"},
      {8, "BACK"},       {13, "ENTER"},        {192, "192"},        {0x29, "41"},
      {-5, "-5"},        {'a', "97"},
  };
  for (const Row& row : rows) {
    int code = row.code;
    CMenuKey item("Key: %s#r80#", &code, 0, 0);
    EXPECT_EQ(Text(item), std::string("Key: ") + row.name + "#r80#") << row.code;
  }
  CMenuKey unbound("Key %s", nullptr, 0, 0);
  EXPECT_EQ(Text(unbound), "Key #c777#none");
}

TEST_F(Menu, ValueTextsByKind) {
  double d = 1.5;
  float f = 2.5f;
  int32_t i = -3;
  uint32_t w = 4000000000u;
  struct Row {
    const char* format;
    void* value;
    char kind;
    const char* text;
  };
  const Row rows[] = {
      {"Speed: %.2f", &d, 'd', "Speed: 1.50"},
      {"%.3f#r80#", &f, 'f', "2.500#r80#"},
      {"%d", &i, 'i', "-3"},
      {"%u", &w, 'w', "4000000000"},
      {"100%% %d", &i, 'i', "100% -3"},
      {"%%%%", &d, 'd', "%%"},
      // Formats that do not match their value are read for what they print.
      {"%d", &d, 'd', "1"},
      {"%.1f", &i, 'i', "-3.0"},
      {"%s", &d, 'd', "1.5"},
      {"%d %d", &i, 'i', "-3 %d"},
      {"%n%d", &i, 'i', "%n-3"},
  };
  for (const Row& row : rows) {
    CMenuValue item(0, row.format, row.value, nullptr, nullptr, 1, 10);
    item.kind = row.kind;
    EXPECT_EQ(Text(item), row.text) << row.format;
  }
  // An unknown kind leaves the class buffer as the last value line wrote it.
  CMenuValue known(0, "last %d", &i, nullptr, nullptr, 1, 1);
  known.kind = 'i';
  CMenuValue unknown(0, "%f", &d, nullptr, nullptr, 1, 1);
  unknown.kind = 'q';
  EXPECT_EQ(Text(known), "last -3");
  EXPECT_EQ(Text(unknown), "last -3");
}

TEST_F(Menu, LongTextsAreCutToTheirBuffer) {
  const std::string long_format(400, 'x');
  const std::string value_format = long_format + "%f";
  const std::string point_format = std::string(2000, 'p') + "%f";
  const std::string switch_format = long_format + "%s";
  double d = 1;
  CMenuValue value(0, value_format.c_str(), &d, nullptr, nullptr, 1, 1);
  value.kind = 'd';
  EXPECT_EQ(Text(value), long_format.substr(0, 99));
  CMenuPoint point(point_format.c_str(), &d, &d, &d, nullptr, nullptr);
  EXPECT_EQ(Text(point).size(), 999u);
  const char* choices[] = {"a", "b"};
  int v = 0;
  CMenuSwitchMenu sw(switch_format.c_str(), &v, choices, 2, 0, nullptr, nullptr, false, nullptr);
  EXPECT_EQ(Text(sw).size(), 159u);
}

TEST_F(Menu, FixedColoursAndSelectability) {
  CMenuInfo info("title");
  CMenuBack back("back", nullptr, nullptr);
  CMenuBack button("button", [](int) {}, nullptr);
  CMenuKey key("%s", nullptr, 0, 0);
  CMenuSubMenu sub("sub", nullptr, nullptr, nullptr, nullptr, 0);
  double x = 0;
  CMenuPoint point("%f %f %f", &x, &x, &x, nullptr, nullptr);
  int32_t i = 0;
  CMenuValue value(0, "%d", &i, nullptr, nullptr, 1, 1);
  value.colour = 0x123456;
  CMenuLast last;
  struct Row {
    CMenuBase* item;
    uint32_t colour;
    bool selectable;
  };
  const Row rows[] = {
      {&info, 0xAFAFAF, false}, {&back, 0x7F7FFF, true},   {&button, 0xDFDFDF, true},
      {&key, 0xDFDFDF, true},   {&sub, 0xFFFFFF, true},    {&point, 0xAFAFAF, false},
      {&value, 0x123456, true}, {&last, 0xDFDFDF, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.item->GetColor(), row.colour);
    EXPECT_EQ(row.item->IsSelectable(), row.selectable);
  }
  key.enterCallback = nullptr;
  EXPECT_EQ(key.GetColor(), 0x7F7FFFu);
  EXPECT_EQ(last.GetText(), nullptr);
  CMenuChange change;
  EXPECT_EQ(change.GetText(), nullptr);
  EXPECT_TRUE(change.pageKeyFlag);
}

TEST_F(Menu, SwitchTextsAndArrows) {
  const char* two[] = {"Off", "On"};
  const char* three[] = {"A", "B", "C"};
  const char* marked[] = {"Basic >", "< Advanced"};
  struct Row {
    const char** choices;
    int count;
    bool arrows;
    int value;
    const char* text;
    int valueAfter;
  };
  const Row rows[] = {
      {two, 2, true, 0, "Mode: Off >", 0},
      {two, 2, true, 1, "Mode: < On", 1},
      {three, 3, true, 1, "Mode: < B >", 1},
      {three, 3, false, 1, "Mode: B", 1},
      {marked, 2, true, 0, "Mode: Basic >", 0},  // arrows off: the choices carry their own
      {marked, 2, true, 1, "Mode: < Advanced", 1},
      {two, 2, true, -1, "Mode: Off >", -1},  // shown as choice 0, left alone
      {three, 3, true, 7, "Mode: < C", 2},    // written back as the last choice
      {two, 1, true, 0, "Mode: Off", 0},      // one choice: no arrows
      {two, 0, true, 0, "Mode: ", 0},         // no choices at all
  };
  for (const Row& row : rows) {
    int v = row.value;
    CMenuSwitchMenu sw("Mode: %s", &v, row.choices, row.count, 0, nullptr, nullptr, row.arrows,
                       nullptr);
    EXPECT_EQ(Text(sw), row.text);
    EXPECT_EQ(v, row.valueAfter);
    int w = row.value;
    CMenuSwitchSubmenu sub("Mode: %s", &w, row.choices, row.count, nullptr, row.arrows);
    EXPECT_EQ(Text(sub), row.text);
  }
  int v = 0;
  CMenuSwitchMenu sw("%s", &v, two, 2, 0, nullptr, nullptr, true, nullptr);
  EXPECT_TRUE(sw.arrowFlag);
  sw.SetChoices(marked, 2);
  EXPECT_FALSE(sw.arrowFlag);
  sw.SetChoices(two, 2);
  EXPECT_FALSE(sw.arrowFlag);  // the rule never sets it again
}

TEST_F(Menu, ChoiceLineLabels) {
  const char* choices[] = {"A", "B", "C"};
  int v = 1;
  CMenuSwitchAdvMenu line("Seq: ", choices, 3, "#cfff#[", "]#caaa#", &v, nullptr, 0);
  ASSERT_EQ(line.labels.size(), 3u);
  EXPECT_EQ(line.labels[0], "Seq: #cfff#[A]#caaa# B C");
  EXPECT_EQ(Text(line), "Seq: A #cfff#[B]#caaa# C");
  v = 3;
  EXPECT_EQ(Text(line), "Seq: #cfff#[A]#caaa# B C");
  v = -1;
  EXPECT_EQ(Text(line), "Seq: #cfff#[A]#caaa# B C");
  CMenuSwitchAdvMenu empty(nullptr, nullptr, 0, nullptr, nullptr, &v, nullptr, 0);
  EXPECT_EQ(Text(empty), "");
}

// ---------------------------------------------------------------------------
// Keys on value lines

struct StepCase {
  const char* name;
  char kind;
  double start;
  int key;
  int shiftKey;  // 0: none held
  double typed;
  double result;
  bool clearsMark;
};

class ValueSteps : public Menu, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ValueSteps, StepsAndStoresByKind) {
  const StepCase& c = GetParam();
  if (c.shiftKey) Hold(c.shiftKey);
  typedValue = c.typed;
  union {
    double d;
    float f;
    int32_t i;
    uint32_t w;
  } v{};
  switch (c.kind) {
    case 'd': v.d = c.start; break;
    case 'f': v.f = static_cast<float>(c.start); break;
    case 'i': v.i = static_cast<int32_t>(c.start); break;
    case 'w': v.w = static_cast<uint32_t>(c.start); break;
  }
  CMenuValue item(0, "%f", &v, nullptr, nullptr, 0.75, 10);
  item.kind = c.kind;
  EXPECT_FALSE(item.OnKey(c.key));
  double got = 0;
  switch (c.kind) {
    case 'd': got = v.d; break;
    case 'f': got = v.f; break;
    case 'i': got = v.i; break;
    case 'w': got = v.w; break;
  }
  EXPECT_DOUBLE_EQ(got, c.result);
  EXPECT_EQ(settingsWritten, !c.clearsMark);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ValueSteps,
    ::testing::Values(
        StepCase{"double_left", 'd', 1.0, VK_LEFT, 0, 0, 0.25, true},
        StepCase{"double_right", 'd', 1.0, VK_RIGHT, 0, 0, 1.75, true},
        StepCase{"left_shift_uses_second_step", 'd', 1.0, VK_LEFT, VK_LSHIFT, 0, -9.0, true},
        StepCase{"right_shift_does_not", 'd', 1.0, VK_LEFT, VK_RSHIFT, 0, 0.25, true},
        StepCase{"typed", 'd', 1.0, '0', 0, 12.5, 12.5, true},
        StepCase{"other_key", 'd', 1.0, VK_UP, 0, 0, 1.0, false},
        StepCase{"float_rounds", 'f', 0.1, VK_RIGHT, 0, 0, static_cast<float>(0.1f + 0.75), true},
        StepCase{"int_truncates_up", 'i', 1, VK_RIGHT, 0, 0, 1, true},  // 1.75 -> 1
        StepCase{"int_truncates_down", 'i', 1, VK_LEFT, 0, 0, 0, true},  // 0.25 -> 0
        StepCase{"int_negative", 'i', 0, VK_LEFT, 0, 0, 0, true},        // -0.75 -> 0
        StepCase{"int_typed_huge", 'i', 0, '0', 0, 1e12, 2147483647.0, true},
        StepCase{"int_no_clamp", 'i', -5, VK_LEFT, VK_LSHIFT, 0, -15, true},
        StepCase{"unsigned_wraps_below_zero", 'w', 0, VK_LEFT, VK_LSHIFT, 0, 4294967286.0, true},
        StepCase{"unsigned_typed", 'w', 0, '0', 0, 42.9, 42, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Menu, BoundKeysWorkBesideTheArrows) {
  double d = 0;
  CMenuValue item(0, "%f", &d, nullptr, nullptr, 1, 1);
  item.kind = 'd';
  item.OnKey('J');
  EXPECT_EQ(d, 0);  // unbound
  KeyBindings.code[kKeyLeft] = 'J';
  KeyBindings.code[kKeyRight] = 'L';
  item.OnKey('J');
  EXPECT_EQ(d, -1);
  item.OnKey('L');
  item.OnKey(VK_RIGHT);
  EXPECT_EQ(d, 1);
  // 9999 marks an unbound key and never matches.
  KeyBindings.code[kKeyLeft] = kKeyUnbound;
  item.OnKey(kKeyUnbound);
  EXPECT_EQ(d, 1);
}

TEST_F(Menu, SwitchStepsWithoutWrapping) {
  const char* choices[] = {"A", "B", "C"};
  struct Row {
    int start;
    int key;
    int after;
  };
  const Row rows[] = {{0, VK_LEFT, 0}, {0, VK_RIGHT, 1}, {2, VK_RIGHT, 2},
                      {2, VK_LEFT, 1}, {-1, VK_RIGHT, 0}, {-1, VK_LEFT, -1},
                      {1, VK_UP, 1}};
  for (const Row& row : rows) {
    int v = row.start;
    CMenuSwitchMenu sw("%s", &v, choices, 3, 0, nullptr, nullptr, false, nullptr);
    EXPECT_FALSE(sw.OnKey(row.key));
    EXPECT_EQ(v, row.after) << row.start << " " << row.key;
    int w = row.start;
    CMenuSwitchSubmenu sub("%s", &w, choices, 3, nullptr, false);
    sub.OnKey(row.key);
    EXPECT_EQ(w, row.after);
  }
}

TEST_F(Menu, SwitchPagePerChoiceFollowsTheValue) {
  const char* choices[] = {"A", "B"};
  int v = -1;
  CMenuLast last;
  CMenuBase* pageA[] = {&last};
  CMenuBase* pageB[] = {&last};
  MenuPage pages[] = {pageA, pageB};
  CMenuSwitchMenu sw("%s", &v, choices, 2, 0, nullptr, nullptr, false, nullptr);
  sw.pagePerChoice = pages;
  sw.OnKey(VK_UP);  // any key; a value of -1 goes to the first page
  EXPECT_EQ(currentPage, pageA);
  sw.OnKey(VK_RIGHT);
  sw.OnKey(VK_RIGHT);
  EXPECT_EQ(currentPage, pageB);
  v = 9;
  sw.OnKey(VK_UP);
  EXPECT_EQ(currentPage, pageB);
}

TEST_F(Menu, RootSelectorStepsThroughRootPages) {
  CMenuLast last;
  CMenuBase* p0[] = {&last};
  CMenuBase* p1[] = {&last};
  CMenuBase* p2[] = {&last};
  int mode = 0;
  CMenuRoot root("Mode", &mode, nullptr);
  root.OnKey(VK_RIGHT);
  EXPECT_EQ(mode, 0);  // no root pages: nothing to show
  EXPECT_EQ(currentPage, nullptr);
  rootPages = {p0, p1, p2};
  struct Row {
    int start, key, after;
    MenuPage page;
  };
  const Row rows[] = {{0, VK_RIGHT, 1, p1}, {2, VK_RIGHT, 2, p2}, {0, VK_LEFT, 0, p0},
                      {1, VK_RETURN, 1, p1}, {7, VK_UP, 2, p2},   {-3, VK_LEFT, 0, p0}};
  for (const Row& row : rows) {
    mode = row.start;
    EXPECT_FALSE(root.OnKey(row.key));
    EXPECT_EQ(mode, row.after);
    EXPECT_EQ(currentPage, row.page);
  }
}

TEST_F(Menu, ValueInDisplayUnits) {
  double inches = 10;
  int32_t whole = 3;
  auto toCm = [](double x) { return x * 2.54; };
  CMenuValueUnit d("Depth %.2f %s", &inches, 'd', 0.5, 5, toCm);
  EXPECT_EQ(Text(d), "Depth 25.40 #r65##-inch");
  CMenuValueUnit i("Count %d%s", &whole, 'i', 1, 10, toCm);
  EXPECT_EQ(Text(i), "Count 7#r65##-inch");  // 7.62 truncated
  d.OnKey(VK_RIGHT);
  EXPECT_DOUBLE_EQ(inches, 10.5);
  Hold(VK_LSHIFT);
  d.OnKey(VK_LEFT);
  EXPECT_DOUBLE_EQ(inches, 5.5);
  typedValue = 25.4;
  d.OnKey('0');
  EXPECT_DOUBLE_EQ(inches, 10);
  EXPECT_FALSE(settingsWritten);
  CMenuValueUnit zero("%f%s", &inches, 'd', 1, 1, [](double) { return 0.0; });
  zero.OnKey('0');
  EXPECT_DOUBLE_EQ(inches, 10);  // a unit of 0 cannot take a typed number
  CMenuValueUnit floatKind("%f%s", &inches, 'f', 1, 1, nullptr);
  floatKind.OnKey(VK_RIGHT);
  EXPECT_DOUBLE_EQ(inches, 10);
}

TEST_F(Menu, ValueInRealWorldUnits) {
  // Real = 2 x table + (1, 0, 0); its inverse the other way.
  const float toReal[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1};
  const float toTable[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, -0.5f, 0, 0, 1};
  Reality::UpdateTransform();  // settled: the matrices below stay until an input changes
  std::memcpy(Reality::FpToReal, toReal, sizeof toReal);
  std::memcpy(Reality::RealToFp, toTable, sizeof toTable);
  double table[3] = {3, 4, 5};
  double real[3] = {0, 0, 0};
  CMenuValueReal x("#-X:#r165##+ %.2f %s", &table, &real, 0, 0, 0.5, 2);
  EXPECT_EQ(Text(x), "#-X:#r165##+ 7.00 #r65##-inch");
  EXPECT_DOUBLE_EQ(real[1], 8);
  x.OnKey(VK_RIGHT);
  EXPECT_DOUBLE_EQ(real[0], 7.5);
  EXPECT_DOUBLE_EQ(table[0], 3.25);
  typedValue = 9;
  x.OnKey('0');
  EXPECT_DOUBLE_EQ(table[0], 4);
  EXPECT_FALSE(settingsWritten);
  // With the real point as master, the table point follows it.
  CMenuValueReal z("%.1f%s", &table, &real, 2, 2, 1, 1);
  real[2] = 21;
  EXPECT_EQ(Text(z), "21.0#r65##-inch");
  EXPECT_DOUBLE_EQ(table[2], 10.5);
}

// ---------------------------------------------------------------------------
// Column editors

TEST_F(Menu, ColumnEditorMarksTheSelectedColumn) {
  float v[3] = {1, 2, 3};
  CMenuInfo title("t");
  CMenu4F item("%.2f#r80# %.2f#r80#%%#l5#%.1f#r60#", v, 0, 10);
  CMenuLast last;
  CMenuBase* page[] = {&title, &item, &last};
  currentPage = page;
  currentIndex = 0;
  EXPECT_EQ(Text(item), "1.00#r80# 2.00#r80#%#l5#3.0#r60#");  // not selected: plain
  currentIndex = 1;
  struct Row {
    int column;
    const char* text;
    int columnAfter;
  };
  const Row rows[] = {
      {0, "#+[1.00]#r80##- 2.00#r80#%#l5#3.0#r60#", 0},
      {1, "1.00#r80# #+[2.00]#r80##-%#l5#3.0#r60#", 1},
      {2, "1.00#r80# 2.00#r80#%#l5##+[3.0]#r60##-", 2},
      {3, "1.00#r80# 2.00#r80#%#l5##+[3.0]#r60##-", 2},  // past the last: the last
  };
  for (const Row& row : rows) {
    selectedColumn4F = row.column;
    EXPECT_EQ(Text(item), row.text);
    EXPECT_EQ(selectedColumn4F, row.columnAfter);
  }
  EXPECT_STREQ(item.GetHelp(), kColumnEditorHelp);
}

// A column editor of " | " columns counts as a column table: shown in part
// (columnsShown), it draws the columns round the selected one with their
// own values, marks for the hidden ones, the selected one marked; not
// selected, its first columns. An editor of other columns is drawn whole.
TEST_F(Menu, BarredColumnEditorShowsTheColumnsRoundTheSelectedOne) {
  float v[4] = {1, 2, 3, 4};
  CMenuInfo title("t");
  CMenu4F item("#-Ks:#r40##+ | #-R#+:%.1f#r55# | #-G#+:%.1f#r55# | #-B#+:%.1f#r55# | #-A#+:%.1f#r55# |", v, 0, 10);
  CMenu4F plain("%.1f#r9#%.1f#r9#", v, 0, 10);
  CMenuLast last;
  CMenuBase* page[] = {&title, &item, &plain, &last};
  currentPage = page;
  struct Case {
    int index, column, shown;
    const char* text;
  };
  const Case cases[] = {
      {1, 0, 0, "#-Ks:#r40##+ | #-R#+:#+[1.0]#r55##- | #-G#+:2.0#r55# | #-B#+:3.0#r55# | #-A#+:4.0#r55# |"},
      {1, 0, 4, "#-Ks:#r40##+ | #-R#+:#+[1.0]#r55##- | #-G#+:2.0#r55# | #-B#+:3.0#r55# | #-A#+:4.0#r55# |"},
      {1, 0, 2, "#-Ks:#r40##+ | #-R#+:#+[1.0]#r55##- | #-G#+:2.0#r55# | >"},
      {1, 2, 2, "#-Ks:#r40##+ < | #-B#+:#+[3.0]#r55##- | #-A#+:4.0#r55# |"},
      {1, 1, 2, "#-Ks:#r40##+ < | #-G#+:#+[2.0]#r55##- | #-B#+:3.0#r55# | >"},
      {1, 2, 3, "#-Ks:#r40##+ < | #-G#+:2.0#r55# | #-B#+:#+[3.0]#r55##- | #-A#+:4.0#r55# |"},
      {1, 3, 2, "#-Ks:#r40##+ < | #-B#+:3.0#r55# | #-A#+:#+[4.0]#r55##- |"},
      {1, 3, 1, "#-Ks:#r40##+ < | #-A#+:#+[4.0]#r55##- |"},
      {2, 3, 2, "#-Ks:#r40##+ | #-R#+:1.0#r55# | #-G#+:2.0#r55# | >"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + " of " + std::to_string(c.shown));
    currentIndex = c.index;
    selectedColumn4F = c.column;
    columnsShown = c.shown;
    columnTableColumns = 0;
    EXPECT_EQ(Text(item), c.text);
    EXPECT_EQ(columnTableColumns, 4) << "a column table of four";
    columnTableColumns = 0;
    if (c.index == 1) {
      EXPECT_EQ(Text(plain), "1.0#r9#2.0#r9#");
    }
    EXPECT_EQ(columnTableColumns, 0) << "not one";
  }
  columnsShown = 0;
}

TEST_F(Menu, OnlyTheSelectedEditorIsMarked) {
  float a[2] = {1, 2};
  float b[2] = {3, 4};
  uint8_t c[2] = {5, 6};
  CMenuInfo title("t");
  CMenu4F first("%.0f#r9#%.0f#r9#", a, 0, 10);
  CMenu4F second("%.0f#r9#%.0f#r9#", b, 0, 10);
  CMenuRGBA third("%d#r9#%d#r9#", c, nullptr, nullptr);
  CMenuLast last;
  CMenuBase* page[] = {&title, &first, &second, &third, &last};
  currentPage = page;
  selectedColumn4F = 1;
  selectedColumnRGBA = 0;
  struct Row {
    int index;
    const char* first;
    const char* second;
    const char* third;
  };
  const Row rows[] = {
      {1, "1#r9##+[2]#r9##-", "3#r9#4#r9#", "5#r9#6#r9#"},
      {2, "1#r9#2#r9#", "3#r9##+[4]#r9##-", "5#r9#6#r9#"},
      {3, "1#r9#2#r9#", "3#r9#4#r9#", "#+[5]#r9##-6#r9#"},
  };
  for (const Row& row : rows) {
    currentIndex = row.index;
    EXPECT_EQ(GetSelectedItem(), page[row.index]);
    EXPECT_EQ(Text(first), row.first);
    EXPECT_EQ(Text(second), row.second);
    EXPECT_EQ(Text(third), row.third);
  }
}

TEST_F(Menu, FourFloatKeys) {
  float v[2] = {0.5f, 0.5f};
  CMenu4F item("%.2f#r80#%.2f#r80#", v, 0, 1, 0.1, 0.3, "", nullptr);
  EXPECT_STREQ(item.help, kColumnEditorHelp);
  struct Row {
    const char* name;
    bool ctrl, shift;
    int key;
    double typed;
    int column;
    float v0, v1;
    int columnAfter;
  };
  const Row rows[] = {
      {"right moves the column", false, false, VK_RIGHT, 0, 0, 0.5f, 0.5f, 1},
      {"right stops at the last column", false, false, VK_RIGHT, 0, 1, 0.5f, 0.5f, 1},
      {"left stops at 0", false, false, VK_LEFT, 0, 0, 0.5f, 0.5f, 0},
      {"typed without ctrl", false, false, '0', 0.25, 1, 0.5f, 0.25f, 1},
      {"typed is clamped", false, false, '0', 7, 0, 1.0f, 0.5f, 0},
      {"ctrl right steps", true, false, VK_RIGHT, 0, 0, 0.6f, 0.5f, 0},
      {"ctrl shift left steps fast", true, true, VK_LEFT, 0, 1, 0.5f, 0.2f, 1},
      {"ctrl typed is clamped", true, false, '0', -3, 0, 0.0f, 0.5f, 0},
      {"stale column writes the last value", true, false, VK_RIGHT, 0, 3, 0.5f, 0.6f, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    win::ResetKeyState();
    if (row.ctrl) Hold(VK_RCONTROL);
    if (row.shift) Hold(VK_LSHIFT);
    v[0] = v[1] = 0.5f;
    selectedColumn4F = row.column;
    typedValue = row.typed;
    EXPECT_FALSE(item.OnKey(row.key));
    EXPECT_FLOAT_EQ(v[0], row.v0);
    EXPECT_FLOAT_EQ(v[1], row.v1);
    EXPECT_EQ(selectedColumn4F, row.columnAfter);
  }
}

TEST_F(Menu, OneFloatEditorNeverWritesPastItsValue) {
  struct Holder {
    float value = 0.5f;
    float guard = 42;
  } h;
  CMenu4F item("%.2f#r80#", &h.value, 0, 1);
  selectedColumn4F = 3;  // left there by a four-column line
  Hold(VK_LCONTROL);
  item.OnKey(VK_RIGHT);
  typedValue = 0.75;
  item.OnKey('0');
  EXPECT_FLOAT_EQ(h.value, 0.75f);
  EXPECT_EQ(h.guard, 42);
}

TEST_F(Menu, RgbaKeys) {
  uint8_t c[4] = {10, 20, 30, 40};
  CMenuRGBA item("R %d#r40#G %d#r40#B %d#r40#A %d#r40#", c, nullptr, nullptr);
  EXPECT_STREQ(item.help, kColumnEditorHelp);
  EXPECT_EQ(Text(item), "R 10#r40#G 20#r40#B 30#r40#A 40#r40#");
  struct Row {
    bool ctrl, shift;
    int key;
    double typed;
    int column;
    int expect;  // the byte in that column afterwards
  };
  const Row rows[] = {
      {false, false, '0', 300, 2, 255}, {false, false, '0', -4, 2, 0},
      {true, false, '0', 77.9, 1, 77},  {true, false, VK_RIGHT, 0, 0, 11},
      {true, true, VK_LEFT, 0, 3, 30},  {true, true, VK_LEFT, 0, 0, 0},
      {false, false, VK_LEFT, 0, 1, 20},
  };
  for (const Row& row : rows) {
    win::ResetKeyState();
    if (row.ctrl) Hold(VK_LCONTROL);
    if (row.shift) Hold(VK_RSHIFT);
    c[0] = 10, c[1] = 20, c[2] = 30, c[3] = 40;
    selectedColumnRGBA = row.column;
    typedValue = row.typed;
    item.OnKey(row.key);
    EXPECT_EQ(c[row.column], row.expect) << row.key << " " << row.typed;
  }
  c[0] = 5;
  c[1] = 6;
  c[2] = 255;
  c[3] = 0;
  selectedColumnRGBA = 0;
  win::ResetKeyState();
  item.OnKey(VK_LEFT);
  EXPECT_EQ(selectedColumnRGBA, 0);
  item.OnKey(VK_RIGHT);
  EXPECT_EQ(selectedColumnRGBA, 1);
}

TEST_F(Menu, ColumnTableLabels) {
  const std::vector<std::string> labels = BuildColumnLabels(camColListPrec, camColPrecPerc, 6);
  ASSERT_EQ(labels.size(), 7u);
  EXPECT_EQ(labels[0],
            "#-%s#-#+#+[#-#- eye#+X#-  #+#+ %.3f ]#r100##-#-  eye#+Y#-    eye#+Z#-    at#+X#-    "
            "at#+Y#-    at#+Z#-  ");
  EXPECT_EQ(labels[2],
            "#-%s#-  eye#+X#-    eye#+Y#-  #+#+[#-#- eye#+Z#-  #+#+ %.3f ]#r100##-#-  at#+X#-    "
            "at#+Y#-    at#+Z#-  ");
  EXPECT_EQ(labels[6],
            "#-%s#-  eye#+X#-    eye#+Y#-    eye#+Z#-    at#+X#-    at#+Y#-    at#+Z#-  ");
  selectedColumnMulti = 4;
  BuildColumnLabels(acamColList, acamColPrec, 10);
  EXPECT_EQ(selectedColumnMulti, 0);
  // A part of the columns round the selected one (7: none), a mark for
  // each side that hides some.
  struct Case {
    int selected, count;
    const char* label;
  };
  for (const Case& c : {
           Case{0, 3, "#-%s#-#+#+[#-#- eye#+X#-  #+#+ %.0f ]#r100##-#-  eye#+Y#-    eye#+Z#-   >"},
           Case{4, 3, "#-%s#- <  at#+X#-  #+#+[#-#- at#+Y#-  #+#+ %.0f ]#r100##-#-  at#+Z#-   >"},
           Case{6, 2, "#-%s#- <  at#+Z#-  #+#+[#-#- #+Fov#-#+#+ %.2f ]#r100##-#-"},
           Case{7, 3, "#-%s#- <  at#+Y#-    at#+Z#-    #+Fov#-"},
           Case{3, 7, "#-%s#-  eye#+X#-    eye#+Y#-    eye#+Z#-  #+#+[#-#- at#+X#-  #+#+ %.0f ]#r100##-#-  "
                      "at#+Y#-    at#+Z#-    #+Fov#-"},
       }) {
    EXPECT_EQ(ColumnLabel(camColListMM, camColPrecMM, 7, c.selected, FirstShownColumn(c.selected, 7, c.count), c.count),
              c.label)
        << c.selected << " of " << c.count;
  }
}

TEST_F(Menu, ColumnTableRows) {
  float cam[6] = {1, 2, 3, 4.5f, 5, 6};
  int32_t row = 7;
  CMenuMultiCamPrec line("Cam %d", cam, &row);
  Text(line);  // the type builds its labels on first use
  selectedColumnMulti = 3;
  EXPECT_EQ(Text(line),
            "#-Cam 7#-  eye#+X#-    eye#+Y#-    eye#+Z#-  #+#+[#-#- at#+X#-  #+#+ 4.500 "
            "]#r100##-#-  at#+Y#-    at#+Z#-  ");
  double anim[10] = {};
  CMenuMultiAnimCam animLine("Key", anim, nullptr);
  Text(animLine);
  selectedColumnMulti = 9;
  EXPECT_EQ(Text(animLine), "#-Key#-  t#+X#-    t#+Y#-    t#+Z#-    s#+X#-    s#+Y#-    "
                            "s#+Z#-    r#+X#-    r#+Y#-    r#+Z#-  #+#+[#-#- #+T#- #+#+ 0 "
                            "]#r100##-#-");
  // Column 9 is past a six-column table: title and every name, no value.
  EXPECT_EQ(Text(line),
            "#-Cam 7#-  eye#+X#-    eye#+Y#-    eye#+Z#-    at#+X#-    at#+Y#-    at#+Z#-  ");
  typedValue = 99;
  line.OnKey(VK_RIGHT);
  EXPECT_EQ(selectedColumnMulti, 9);
  line.OnKey('0');
  EXPECT_EQ(cam[5], 99);
  line.OnKey(VK_LEFT);
  EXPECT_EQ(selectedColumnMulti, 8);
  selectedColumnMulti = 0;
  line.OnKey(VK_LEFT);
  EXPECT_EQ(selectedColumnMulti, 0);
  float ext[8] = {};
  CMenuMultiCamExt extLine("%d", ext, &row);
  Text(extLine);
  selectedColumnMulti = 6;
  EXPECT_EQ(Text(extLine),
            "#-7#-  eye#+X#-    eye#+Y#-    eye#+Z#-    at#+X#-    at#+Y#-    at#+Z#-  "
            "#+#+[#-#- #+Fov#-  #+#+ 0.00 ]#r100##-#-  #+T#- ");
  float mm[7] = {};
  CMenuMultiCam mmLine("x", mm, nullptr);
  EXPECT_NE(Text(mmLine).find("#+Fov#-"), std::string::npos);
}

TEST_F(Menu, KeyframeTable) {
  std::vector<AnimKeyframe> frames = {
      {{1, 2, 3, 1, 1, 1, 0, 0, 0, 500}},
      {{4, 5, 6, 1, 1, 1, 0, 0, 0, 1500}},
      {{7, 8, 9, 1, 1, 1, 0, 0, 0, 250}},
  };
  std::deque<CMenuAnim> rows;
  for (int r = 0; r < 10; ++r) rows.emplace_back(&frames, r, 10);
  animColumn = 1;
  EXPECT_EQ(Text(rows[0]), "#- 0:#- TX #+#+[#-#-TY:#+#+ 2.00 ]#r120##-#- TZ SX SY SZ RX RY RZ T");
  EXPECT_EQ(Text(rows[2]), "#- 2:#- TX #+#+[#-#-TY:#+#+ 8.00 ]#r120##-#- TZ SX SY SZ RX RY RZ T");
  EXPECT_EQ(Text(rows[3]), "#-#---- End --- Total Time: 2.250 s ---#m350#");
  for (int r = 4; r < 10; ++r) EXPECT_EQ(Text(rows[r]), "#-#----#m350#");
  animColumn = 9;
  EXPECT_EQ(Text(rows[1]), "#- 1:#- TX TY TZ SX SY SZ RX RY RZ #+#+[#-#-T:#+#+ 1500 ]#r120##-#-");
  EXPECT_FALSE(rows[9].OnKey(VK_DOWN));  // nothing below to scroll to
  EXPECT_EQ(animScroll, 0);

  // Columns stay within 0..9.
  rows[0].OnKey(VK_RIGHT);
  EXPECT_EQ(animColumn, 9);
  animColumn = 0;
  rows[0].OnKey(VK_LEFT);
  EXPECT_EQ(animColumn, 0);

  // Insert, delete, typed value.
  rows[1].OnKey(VK_INSERT);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[1].v[3], 1);
  EXPECT_EQ(frames[1].v[9], 1000);
  EXPECT_EQ(frames[2].v[0], 4);
  rows[6].OnKey(VK_INSERT);  // past the end: appended
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[4].v[9], 1000);
  rows[0].OnKey(VK_DELETE);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].v[9], 1000);
  rows[8].OnKey(VK_DELETE);  // nothing there
  EXPECT_EQ(frames.size(), 4u);
  typedValue = -2;
  animColumn = 2;
  rows[1].OnKey('0');
  EXPECT_EQ(frames[1].v[2], -2);
}

TEST_F(Menu, KeyframeTableScrolls) {
  std::vector<AnimKeyframe> frames(6, AnimKeyframe{{0, 0, 0, 1, 1, 1, 0, 0, 0, 100}});
  for (int i = 0; i < 6; ++i) frames[i].v[0] = i;
  std::deque<CMenuAnim> rows;
  for (int r = 0; r < 3; ++r) rows.emplace_back(&frames, r, 3);
  EXPECT_TRUE(rows[2].OnKey(VK_DOWN));
  EXPECT_EQ(animScroll, 1);
  EXPECT_EQ(Text(rows[0]), "#- 1:#- #+#+[#-#-TX:#+#+ 1.00 ]#r120##-#- TY TZ SX SY SZ RX RY RZ T");
  EXPECT_FALSE(rows[1].OnKey(VK_DOWN));  // not the last row
  for (int i = 0; i < 10; ++i) rows[2].OnKey(VK_DOWN);
  EXPECT_EQ(animScroll, 4);  // row 2 shows the End line
  EXPECT_EQ(Text(rows[2]), "#-#---- End --- Total Time: 0.600 s ---#m350#");
  EXPECT_FALSE(rows[2].OnKey(VK_DOWN));
  animScroll = 50;  // any stale value is brought back when drawn
  Text(rows[0]);
  EXPECT_EQ(animScroll, 4);
  EXPECT_TRUE(rows[0].OnKey(VK_UP));
  EXPECT_EQ(animScroll, 3);
  animScroll = 0;
  EXPECT_FALSE(rows[0].OnKey(VK_UP));
  CMenuAnim orphan(nullptr, 0, 3);
  EXPECT_EQ(Text(orphan), "#-#---- End --- Total Time: 0.000 s ---#m350#");
  orphan.OnKey(VK_INSERT);
  orphan.OnKey(VK_DELETE);
  orphan.OnKey('0');
}

// ---------------------------------------------------------------------------
// Visibility

bool Shown() { return true; }
bool Hidden() { return false; }
CMenuBase* seenItem = nullptr;
bool SeeItem(CMenuBase* item) {
  seenItem = item;
  return false;
}
int seenId = -1, seenSelected = -1;
bool SeeIds(int id, int selected) {
  seenId = id;
  seenSelected = selected;
  return id == selected;
}

TEST_F(Menu, VisibilityHooksInOrder) {
  CMenuInfo title("t");
  int32_t v = 0;
  CMenuValue a(5, "%d", &v, nullptr, nullptr, 1, 1);
  CMenuValue b(9, "%d", &v, nullptr, nullptr, 1, 1);
  CMenuLast last;
  CMenuBase* page[] = {&title, &a, &b, &last};
  currentPage = page;
  currentIndex = 1;
  EXPECT_TRUE(b.IsVisible());
  b.hook0 = Hidden;
  EXPECT_FALSE(b.IsVisible());
  b.hook1 = SeeItem;
  b.hook0 = Shown;
  EXPECT_FALSE(b.IsVisible());  // hook1 wins over hook0
  EXPECT_EQ(seenItem, &b);
  b.hook2 = SeeIds;
  EXPECT_FALSE(b.IsVisible());  // hook2 wins over both
  EXPECT_EQ(seenId, 9);
  EXPECT_EQ(seenSelected, 5);
  currentIndex = 2;
  EXPECT_TRUE(b.IsVisible());
  EXPECT_EQ(seenSelected, 9);
  currentIndex = 40;  // nothing selected: id 0
  EXPECT_FALSE(b.IsVisible());
  EXPECT_EQ(seenSelected, 0);
}

// ---------------------------------------------------------------------------
// Pages, inline lists and the stack

class Pages : public Menu {
 protected:
  const char* choices[3] = {"one", "two", "three"};
  int choice = 0;
  CMenuInfo title{"Title"};
  CMenuInfo info{"info"};
  CMenuSwitchSubmenu sw{"Pick %s", &choice, choices, 3, nullptr, false};
  CMenuInfo listA1{"A1"};
  CMenuBack back{"back", nullptr, nullptr};
  CMenuChange change{[](int32_t index) { return index * 10; }};
  CMenuLast last;
  CMenuInfo listB1{"B1"};
  CMenuInfo listB2{"B2"};
  CMenuInfo after{"after"};
  CMenuBase* listA[4] = {&listA1, &back, &change, &last};
  CMenuBase* listB[4] = {&listB1, &listB2, &last, nullptr};
  MenuPage lists[3] = {listA, listB, nullptr};
  CMenuBase* page[6] = {&title, &info, &sw, &after, &last, nullptr};

  void SetUp() override {
    Menu::SetUp();
    sw.inlineLists = lists;
  }

  std::vector<std::string> Walk() {
    std::vector<std::string> seen;
    WalkPage(page, [&](int index, CMenuBase* item) {
      seen.push_back(std::to_string(index) + ":" + item->GetText());
      return true;
    });
    return seen;
  }
};

TEST_F(Pages, WalkFollowsTheChosenInlineList) {
  struct Row {
    int choice;
    std::vector<std::string> walk;
    int terminatorIndex;
    bool changeTerminates;
  };
  const Row rows[] = {
      {0, {"0:Title", "1:info", "2:Pick one", "3:A1", "4:back"}, 5, true},
      {1, {"0:Title", "1:info", "2:Pick two", "3:B1", "4:B2"}, 5, false},
      {2, {"0:Title", "1:info", "2:Pick three", "3:after"}, 4, false},  // null list: own page
      {-1, {"0:Title", "1:info", "2:Pick one", "3:A1", "4:back"}, 5, true},
      {9, {"0:Title", "1:info", "2:Pick three", "3:after"}, 4, false},
  };
  for (const Row& row : rows) {
    choice = row.choice;
    EXPECT_EQ(Walk(), row.walk) << row.choice;
    EXPECT_EQ(TerminatorIndex(page), row.terminatorIndex);
    EXPECT_EQ(Terminator(page), row.changeTerminates ? static_cast<CMenuBase*>(&change)
                                                     : static_cast<CMenuBase*>(&last));
  }
  choice = 0;
  EXPECT_EQ(Terminator(page)->OnPageKey(4), 40);
  EXPECT_EQ(ItemAt(page, 3), &listA1);
  EXPECT_EQ(ItemAt(page, 5), nullptr);
  EXPECT_EQ(ItemAt(page, -1), nullptr);
  currentPage = page;
  currentIndex = 4;
  EXPECT_EQ(GetSelectedItem(), &back);
}

TEST_F(Pages, WalkIsBoundedOnPagesThatLoop) {
  // An inline list that leads back to its own switch.
  int v = 0;
  const char* one[] = {"x"};
  CMenuSwitchSubmenu loop("%s", &v, one, 1, nullptr, false);
  CMenuBase* selfPage[] = {&loop, &last};
  MenuPage selfLists[] = {selfPage};
  loop.inlineLists = selfLists;
  int visited = 0;
  WalkPage(selfPage, [&](int, CMenuBase*) {
    ++visited;
    return true;
  });
  EXPECT_GT(visited, 0);
  EXPECT_LT(visited, 100000);
  EXPECT_EQ(Terminator(selfPage), nullptr);
  EXPECT_EQ(ItemAt(selfPage, 1 << 20), nullptr);
  // A page with a null entry and no terminator ends at the null entry.
  CMenuBase* broken[] = {&title, &info, nullptr};
  EXPECT_EQ(TerminatorIndex(broken), 2);
  EXPECT_EQ(Terminator(broken), nullptr);
  EXPECT_EQ(ItemAt(nullptr, 0), nullptr);
}

int opened = -1;
void OnOpen(int32_t id) { opened = id; }
int pressed = -1;
void OnButton(int32_t key) { pressed = key; }

TEST_F(Pages, SubMenusPushAndBackItemsPop) {
  CMenuInfo childTitle("Child");
  CMenuInfo note("note");
  CMenuValue hidden(0, "%d", &choice, nullptr, nullptr, 1, 1);
  hidden.hook0 = Hidden;  // visibility is not consulted when opening
  CMenuBack childBack("back", nullptr, nullptr);
  CMenuBase* child[] = {&childTitle, &note, &hidden, &childBack, &last};
  CMenuSubMenu sub("Open", child, nullptr, nullptr, OnOpen, 33);
  CMenuBase* root[] = {&title, &sub, &last};
  currentPage = root;
  currentIndex = 1;

  EXPECT_FALSE(sub.OnKey(VK_LEFT));
  EXPECT_EQ(currentPage, root);
  sub.OnKey(VK_RETURN);
  EXPECT_EQ(opened, 33);
  EXPECT_EQ(currentPage, child);
  EXPECT_EQ(currentIndex, 2);
  EXPECT_EQ(menuStack, &sub);
  EXPECT_EQ(sub.savedPage, root);
  EXPECT_EQ(sub.savedIndex, 1);
  EXPECT_EQ(sub.stackLink, nullptr);

  childBack.OnKey(VK_RIGHT);
  EXPECT_EQ(currentPage, child);
  childBack.OnKey(VK_RETURN);
  EXPECT_EQ(currentPage, root);
  EXPECT_EQ(currentIndex, 1);
  EXPECT_EQ(menuStack, nullptr);

  // On an empty stack a back item does nothing.
  childBack.OnKey(VK_RETURN);
  EXPECT_EQ(currentPage, root);

  // A back item with a callback stays on the page.
  CMenuBack button("reset", OnButton, nullptr);
  KeyBindings.code[kKeyEnter] = 'E';
  sub.OnKey('E');
  button.OnKey('E');
  EXPECT_EQ(pressed, 'E');
  EXPECT_EQ(currentPage, child);
  // A key line without a callback pops like a back item.
  int code = 'K';
  CMenuKey key("%s", &code, 0, 0);
  key.enterCallback = nullptr;
  key.OnKey(VK_RETURN);
  EXPECT_EQ(currentPage, root);
  EXPECT_EQ(menuStack, nullptr);
}

TEST_F(Pages, OpeningPages) {
  CMenuInfo onlyTitle("Alone");
  CMenuBase* bare[] = {&onlyTitle, &last};
  CMenuSubMenu toBare("bare", bare, nullptr, nullptr, nullptr, 0);
  CMenuBase* terminatorOnly[] = {&last};
  CMenuSubMenu toEmpty("empty", terminatorOnly, nullptr, nullptr, nullptr, 0);
  CMenuSubMenu toNothing("nothing", nullptr, nullptr, nullptr, nullptr, 0);
  CMenuBase* root[] = {&title, &toBare, &toEmpty, &toNothing, &last};
  currentPage = root;
  currentIndex = 1;
  toBare.OnKey(VK_RETURN);
  EXPECT_EQ(currentPage, bare);
  EXPECT_EQ(currentIndex, 0);
  PopMenu();
  currentIndex = 2;
  toEmpty.OnKey(VK_RETURN);
  EXPECT_EQ(currentPage, terminatorOnly);
  EXPECT_EQ(currentIndex, 0);
  PopMenu();
  toNothing.OnKey(VK_RETURN);
  EXPECT_EQ(currentPage, root);
  EXPECT_EQ(menuStack, nullptr);
  EXPECT_EQ(FirstSelectableIndex(page), 2);
  EXPECT_EQ(FirstSelectableIndex(nullptr), 0);
}

TEST_F(Pages, NestedStackAndReopeningAnItemOnIt) {
  CMenuInfo t2("Two");
  CMenuInfo t3("Three");
  CMenuSubMenu toThree("3", nullptr, nullptr, nullptr, nullptr, 0);
  CMenuBase* pageThree[] = {&t3, &back, &last};
  toThree.childPage = pageThree;
  CMenuBase* pageTwo[] = {&t2, &toThree, &back, &last};
  CMenuSubMenu toTwo("2", pageTwo, nullptr, nullptr, nullptr, 0);
  CMenuBase* root[] = {&title, &toTwo, &last};
  currentPage = root;
  currentIndex = 1;
  toTwo.OnKey(VK_RETURN);
  toThree.OnKey(VK_RETURN);
  EXPECT_EQ(menuStack, &toThree);
  EXPECT_EQ(toThree.stackLink, &toTwo);
  // Opening an item that is already on the stack keeps the stack a list.
  toTwo.OnKey(VK_RETURN);
  EXPECT_EQ(menuStack, &toTwo);
  EXPECT_EQ(toTwo.stackLink, nullptr);
  EXPECT_EQ(toTwo.savedPage, pageThree);
  PopMenu();
  EXPECT_EQ(currentPage, pageThree);
  EXPECT_EQ(menuStack, nullptr);
  PopMenu();
  EXPECT_EQ(currentPage, pageThree);
}

}  // namespace
