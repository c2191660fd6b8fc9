// The property grid's behaviour without a toolkit: categories, the
// list-box protocol, number editing with bounds and steps, the divider,
// mouse and keys, and which row each notification names.
#include <gtest/gtest.h>

#include "property_grid.h"

namespace {

using meshwright::ItemKind;
using meshwright::PropertyGrid;
using meshwright::PropertyItem;

constexpr int kRow = PropertyGrid::kRowHeight;
int RowY(int row) { return row * kRow + kRow / 2; }

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid_.onItemChanged = [this](int i) { changed_.push_back(i); };
    grid_.SetWidth(300);
  }
  PropertyGrid grid_;
  std::vector<int> changed_;
};

TEST_F(GridTest, CategoriesIgnoreCaseStartCollapsedAndExpandTogether) {
  EXPECT_EQ(grid_.AddItem(PropertyItem::Real("Material", "Spec. Exp.", 1, 1000, 0.1, 1)), 0);
  EXPECT_EQ(grid_.AddItem(PropertyItem::Colour("material", "Diffuse Color", 0xFF123456)), 1);
  EXPECT_EQ(grid_.AddItem(PropertyItem::File("Textures", "DiffuseMap", "/a.png", "All Image Files", "*.png")), 2);
  EXPECT_EQ(grid_.GetItem(1)->colour, 0x123456u) << "the top byte is cleared";
  ASSERT_EQ(grid_.RowCount(), 2) << "two categories, both collapsed";
  EXPECT_TRUE(grid_.RowIsCategory(0));
  EXPECT_EQ(grid_.RowItem(0).label, "Material");
  EXPECT_EQ(grid_.RowOfStore(0), -1);
  grid_.Expand();
  ASSERT_EQ(grid_.RowCount(), 5);
  EXPECT_EQ(grid_.RowItem(1).label, "Spec. Exp.");
  EXPECT_EQ(grid_.RowItem(2).label, "Diffuse Color");
  EXPECT_TRUE(grid_.RowIsCategory(3));
  EXPECT_EQ(grid_.RowItem(4).label, "DiffuseMap");
  // A later item of an expanded category shows at once, in its category.
  EXPECT_EQ(grid_.AddItem(PropertyItem::Real("MATERIAL", "Rim Level", 0, 5, 0, 0.005)), 3);
  EXPECT_EQ(grid_.RowOfStore(3), 3);
  // Left collapses a category row, Right expands it; a double click toggles.
  grid_.SetCurSel(0);
  grid_.MouseDown(100, RowY(0), false);
  grid_.MouseUp(100, RowY(0));
  EXPECT_EQ(grid_.CurrentRow(), 0);
  EXPECT_TRUE(grid_.KeyDown(PropertyGrid::kLeft));
  EXPECT_EQ(grid_.RowCount(), 3);
  EXPECT_TRUE(grid_.KeyDown(PropertyGrid::kRight));
  EXPECT_EQ(grid_.RowCount(), 6);
  grid_.MouseDown(100, RowY(0), true);
  EXPECT_EQ(grid_.RowCount(), 3);
  grid_.MouseDown(5, RowY(0), false);  // left of the indent
  EXPECT_EQ(grid_.RowCount(), 6);
  EXPECT_TRUE(changed_.empty()) << "a category row never notifies";
}

TEST_F(GridTest, ListProtocolRefusesBadIndices) {
  grid_.AddItem(PropertyItem::Real("A", "x", 1, 2, 0, 1));
  grid_.AddItem(PropertyItem::Real("A", "y", 1, 2, 0, 1));
  EXPECT_EQ(grid_.GetCount(), 2);
  EXPECT_EQ(grid_.SetCurSel(0), -1) << "not shown while collapsed";
  grid_.Expand();
  for (int bad : {-1, 2, 99}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(grid_.SetCurSel(bad), -1);
    EXPECT_EQ(grid_.DeleteItem(bad), -1);
    EXPECT_EQ(grid_.GetItem(bad), nullptr);
  }
  EXPECT_EQ(grid_.GetCurSel(), -1);
  EXPECT_EQ(grid_.SetCurSel(1), 2);
  EXPECT_EQ(grid_.GetCurSel(), 1);
  EXPECT_EQ(grid_.SetItemHeight(19), -1);
  EXPECT_EQ(grid_.GetItemHeight(), 20);
  EXPECT_EQ(grid_.SetItemHeight(24), 0);
  EXPECT_EQ(grid_.GetItemHeight(), 24);
  EXPECT_EQ(grid_.DeleteItem(0), 1);
  EXPECT_EQ(grid_.GetItem(0)->label, "y");
  EXPECT_EQ(grid_.GetCurSel(), 0) << "the current item keeps its row";
  grid_.ResetContent();
  EXPECT_EQ(grid_.GetCount(), 0);
  EXPECT_EQ(grid_.RowCount(), 0);
  EXPECT_EQ(grid_.GetCurSel(), -1);
}

// "+" at the value column's left, "-" at its right end; a step stops at
// the bound and a bound reached changes and reports nothing.
TEST_F(GridTest, StepsStopExactlyAtTheBounds) {
  grid_.AddItem(PropertyItem::Real("M", "Spec. Lev.", 0.12, 100, 0, 0.05));
  grid_.Expand();
  const PropertyGrid::Squares s = grid_.ButtonSquares();
  ASSERT_TRUE(s.shown);
  const int minus = (s.minusLeft + s.minusRight) / 2, plus = (s.plusLeft + s.plusRight) / 2;
  struct Case {
    double start;
    int x;
    double want;
    bool notified;
  } cases[] = {
      {0.12, minus, 0.07, true},  {0.03, minus, 0.0, true},   {0.0, minus, 0.0, false},
      {99.98, plus, 100.0, true}, {100.0, plus, 100.0, false}, {5.0, plus, 5.05, true},
      {5.0, (s.plusRight + s.minusLeft) / 2, 5.0, false},  // the text between them
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " at " + std::to_string(c.x));
    grid_.GetItem(0)->value = c.start;
    changed_.clear();
    grid_.MouseDown(c.x, RowY(1), false);
    EXPECT_DOUBLE_EQ(grid_.GetItem(0)->value, c.want);
    EXPECT_EQ(changed_.size(), c.notified ? 1u : 0u);
    if (c.notified) {
      EXPECT_EQ(changed_[0], 0);
    }
    grid_.MouseUp(c.x, RowY(1));
  }
  // A value column under 71 pixels has no squares: clicks there change nothing.
  grid_.SetWidth(grid_.Divider() + 70);
  EXPECT_FALSE(grid_.ButtonSquares().shown);
  changed_.clear();
  grid_.MouseDown(grid_.Width() - 5, RowY(1), false);
  EXPECT_TRUE(changed_.empty());
}

TEST_F(GridTest, TypedNumbersApplyWhileTypingWithinTheRange) {
  grid_.AddItem(PropertyItem::Real("M", "Spec. Exp.", 10, 1000, 0.1, 1));
  grid_.Expand();
  grid_.MouseDown(grid_.Divider() + 40, RowY(1), false);
  grid_.MouseUp(grid_.Divider() + 40, RowY(1));
  ASSERT_TRUE(grid_.EditorOpen());
  EXPECT_EQ(grid_.EditorText(), "10");
  struct Case {
    const char* typed;
    bool taken;
    double value;
    const char* shown;
  } cases[] = {
      {"12.5", true, 12.5, "12.5"},   {"12.5x", false, 12.5, "12.5"}, {"", false, 12.5, "12.5"},
      {"abc", false, 12.5, "12.5"},   {"1e999", false, 12.5, "12.5"}, {"nan", false, 12.5, "12.5"},
      {"5000", true, 1000, "5000"},   {"0.01", true, 0.1, "0.01"},    {"  7", true, 7, "  7"},
      {"7 ", false, 7, "  7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(grid_.EditText(c.typed), c.taken);
    EXPECT_DOUBLE_EQ(grid_.GetItem(0)->value, c.value);
    EXPECT_EQ(grid_.EditorText(), c.shown);
  }
  // A change is reported as it is typed; typing the same value again is not.
  changed_.clear();
  EXPECT_TRUE(grid_.EditText("7.0"));
  EXPECT_TRUE(changed_.empty());
  EXPECT_TRUE(grid_.EditText("8"));
  EXPECT_EQ(changed_, std::vector<int>{0});
}

TEST_F(GridTest, EditorCommitsOnEnterAndFocusLossButNotAfterEscape) {
  grid_.AddItem(PropertyItem::Real("M", "Spec. Exp.", 10, 1000, 0.1, 1));
  grid_.Expand();
  auto open = [&] {
    grid_.SetCurSel(0);
    EXPECT_TRUE(grid_.KeyDown(PropertyGrid::kEnter) || grid_.EditorOpen());
    ASSERT_TRUE(grid_.EditorOpen());
    EXPECT_EQ(grid_.EditorText(), meshwright::FormatEditValue(grid_.GetItem(0)->value));
    changed_.clear();
  };
  open();
  grid_.KeyDown(PropertyGrid::kEnter);
  EXPECT_FALSE(grid_.EditorOpen());
  EXPECT_EQ(changed_, std::vector<int>{0}) << "Enter commits";

  open();
  grid_.FocusLost();
  EXPECT_FALSE(grid_.EditorOpen());
  EXPECT_TRUE(changed_.empty()) << "nothing typed: cancelled";

  open();
  grid_.EditText("10");  // the same value: no report while typing
  grid_.FocusLost();
  EXPECT_EQ(changed_, std::vector<int>{0}) << "typed text commits when the focus leaves";

  open();
  grid_.EditText("10");
  grid_.KeyDown(PropertyGrid::kEscape);
  EXPECT_FALSE(grid_.EditorOpen());
  grid_.FocusLost();
  EXPECT_TRUE(changed_.empty()) << "Escape cancels";
}

TEST_F(GridTest, TheDividerStaysBetweenTheIndentAndTheRightMargin) {
  EXPECT_EQ(grid_.Divider(), 150) << "half the width at the first layout";
  struct Case {
    int to, want;
  } cases[] = {{80, 80}, {3, 16}, {16, 16}, {299, 290}, {290, 290}, {-50, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const int from = grid_.Divider();
    grid_.MouseDown(from + 4, 5, false);  // within the grab distance
    ASSERT_TRUE(grid_.Dragging());
    grid_.MouseUp(c.to, 5);
    EXPECT_FALSE(grid_.Dragging());
    EXPECT_EQ(grid_.Divider(), c.want);
  }
  grid_.MouseDown(grid_.Divider() + 6, 5, false);
  EXPECT_FALSE(grid_.Dragging()) << "outside the grab distance";
  grid_.MouseDown(grid_.Divider(), 5, false);
  grid_.MouseUp(280, 5);
  grid_.SetWidth(100);
  EXPECT_EQ(grid_.Divider(), 90) << "a narrower grid keeps the margin";
}

// A click on an animation row plays that row, even when another row was
// current before.
TEST_F(GridTest, AClickPlaysTheClickedAnimation) {
  grid_.AddItem(PropertyItem::Animation("Animation", "\"A\"", "1.000 sec", 0));
  grid_.AddItem(PropertyItem::Animation("Animation", "\"B\"", "2.500 sec", 1));
  grid_.Expand();
  for (int row : {1, 2, 2, 1}) {
    SCOPED_TRACE(row);
    changed_.clear();
    grid_.MouseDown(100, RowY(row), false);
    grid_.MouseUp(100, RowY(row));
    ASSERT_EQ(changed_.size(), 1u);
    EXPECT_EQ(grid_.GetItem(changed_[0])->animationIndex, row - 1);
  }
  changed_.clear();
  grid_.KeyDown(PropertyGrid::kUp);
  EXPECT_EQ(grid_.CurrentRow(), 0);
  grid_.KeyDown(PropertyGrid::kDown);
  grid_.KeyDown(PropertyGrid::kEnter);
  EXPECT_EQ(changed_, std::vector<int>{0});
}

TEST_F(GridTest, ColourAndFileRowsCommitWhatTheirDialogsChose) {
  std::optional<uint32_t> colour = 0x00FF8000u;
  std::optional<std::string> file = std::string("/t/wood.png");
  grid_.chooseColour = [&](uint32_t) { return colour; };
  grid_.chooseFile = [&](const PropertyItem& item) {
    EXPECT_EQ(item.filterPatterns, "*.png");
    return file;
  };
  grid_.AddItem(PropertyItem::Colour("M", "Diffuse Color", 0x102030));
  grid_.AddItem(PropertyItem::File("T", "DiffuseMap", "", "All Image Files", "*.png"));
  grid_.Expand();
  grid_.MouseDown(100, RowY(1), true);
  EXPECT_EQ(grid_.GetItem(0)->colour, 0x00FF8000u);
  grid_.SetCurSel(1);
  grid_.KeyDown(PropertyGrid::kEnter);
  EXPECT_EQ(grid_.GetItem(1)->path, "/t/wood.png");
  EXPECT_EQ(changed_, (std::vector<int>{0, 1}));
  // Cancelled dialogs change and report nothing.
  colour.reset();
  file.reset();
  changed_.clear();
  grid_.SetCurSel(0);
  grid_.KeyDown(PropertyGrid::kTab);
  grid_.SetCurSel(1);
  grid_.KeyDown(PropertyGrid::kTab);
  EXPECT_TRUE(changed_.empty());
  EXPECT_EQ(grid_.GetItem(0)->colour, 0x00FF8000u);
  EXPECT_EQ(meshwright::FormatRowValue(0.123456789), "0.12346");
  EXPECT_EQ(meshwright::FormatEditValue(0.123456789), "0.123457");
}

}  // namespace
