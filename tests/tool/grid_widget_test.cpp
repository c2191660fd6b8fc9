// The property grid widget on Qt's offscreen platform, driven by injected
// mouse and key events: steps and bounds through the "+" and "-" squares,
// typed numbers in the in-place editor, commit and cancel, the divider's
// limits, categories, the colour row's "..." button and what is drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "property_grid_widget.h"
#include "ui/dialogs.h"

namespace {

using meshwright::PropertyGrid;
using meshwright::PropertyGridWidget;
using meshwright::PropertyItem;

constexpr int kRow = PropertyGrid::kRowHeight;

class GridWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::SetDialogs(&dialogs_);
    grid_ = std::make_unique<PropertyGridWidget>();
    grid_->resize(300, 200);
    grid_->show();
    QApplication::setActiveWindow(grid_.get());
    QApplication::processEvents();
    spy_ = std::make_unique<QSignalSpy>(grid_.get(), &PropertyGridWidget::itemChanged);
  }
  void TearDown() override {
    spy_.reset();
    grid_.reset();
    ui::SetDialogs(nullptr);
  }
  // Items in one category, expanded; rows 1.. are the items.
  void Fill(const std::vector<PropertyItem>& items) {
    for (const PropertyItem& i : items) g().AddItem(i);
    g().Expand();
    grid_->Refresh();
  }
  PropertyGrid& g() { return grid_->Grid(); }
  QWidget* vp() { return grid_->viewport(); }
  QPoint Name(int row) { return QPoint(PropertyGrid::kIndent + 10, row * kRow + kRow / 2); }
  void Click(QPoint at) { QTest::mouseClick(vp(), Qt::LeftButton, Qt::NoModifier, at); }
  std::vector<int> Changed() {
    std::vector<int> v;
    for (const QList<QVariant>& args : *spy_) v.push_back(args.at(0).toInt());
    return v;
  }

  ui::ScriptedDialogs dialogs_;
  std::unique_ptr<PropertyGridWidget> grid_;
  std::unique_ptr<QSignalSpy> spy_;
};

TEST_F(GridWidgetTest, PlusAndMinusStepWithinTheBounds) {
  Fill({PropertyItem::Real("Material", "Spec. Lev.", 1.0, 2.0, 0.0, 0.3)});
  Click(Name(1));
  ASSERT_EQ(g().GetCurSel(), 0);
  const PropertyGrid::Squares sq = g().ButtonSquares();
  ASSERT_TRUE(sq.shown);
  const QPoint minus((sq.minusLeft + sq.minusRight) / 2, kRow + kRow / 2);
  const QPoint plus((sq.plusLeft + sq.plusRight) / 2, kRow + kRow / 2);
  for (double want : {0.7, 0.4, 0.1, 0.0}) {
    Click(minus);
    EXPECT_NEAR(g().GetItem(0)->value, want, 1e-9);
  }
  EXPECT_EQ(g().GetItem(0)->value, 0.0) << "the last step stops exactly at the minimum";
  EXPECT_EQ(spy_->count(), 4);
  Click(minus);
  EXPECT_EQ(spy_->count(), 4) << "at the minimum: no change, no notification";
  // The open editor shows the stepped value.
  ASSERT_NE(grid_->Editor(), nullptr);
  Click(plus);
  EXPECT_NEAR(g().GetItem(0)->value, 0.3, 1e-9);
  EXPECT_EQ(grid_->Editor()->text(), "0.3");
  for (int i = 0; i < 10; ++i) Click(plus);
  EXPECT_EQ(g().GetItem(0)->value, 2.0);
  EXPECT_EQ(Changed(), std::vector<int>(size_t(spy_->count()), 0)) << "every notice names the row";
}

TEST_F(GridWidgetTest, TypedTextAppliesWhileTypingAndBadTextComesBack) {
  Fill({PropertyItem::Real("Material", "Spec. Exp.", 32, 1000, 0.1, 1)});
  Click(Name(1));
  QLineEdit* edit = grid_->Editor();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "32");
  EXPECT_TRUE(edit->hasFocus());
  EXPECT_EQ(edit->selectedText(), "32") << "the whole text is selected";

  QTest::keyClicks(edit, "45");  // replaces the selection
  EXPECT_EQ(edit->text(), "45");
  EXPECT_EQ(g().GetItem(0)->value, 45.0);
  const int notices = spy_->count();
  EXPECT_GE(notices, 1);

  QTest::keyClicks(edit, "x");  // "45x" is no number
  EXPECT_EQ(edit->text(), "45");
  EXPECT_EQ(edit->cursorPosition(), 2);
  EXPECT_EQ(g().GetItem(0)->value, 45.0);
  EXPECT_EQ(spy_->count(), notices);

  edit->selectAll();
  QTest::keyClicks(edit, "5000");  // above the maximum: the maximum, text kept
  EXPECT_EQ(g().GetItem(0)->value, 1000.0);
  EXPECT_EQ(edit->text(), "5000");
  edit->selectAll();
  QTest::keyClicks(edit, "-");  // no number yet
  EXPECT_EQ(edit->text(), "5000");
  EXPECT_EQ(g().GetItem(0)->value, 1000.0);
}

TEST_F(GridWidgetTest, EnterCommitsEscapeCancelsFocusLossCommitsAnEdit) {
  Fill({PropertyItem::Real("M", "a", 1, 10, 0, 1), PropertyItem::Real("M", "b", 2, 10, 0, 1)});
  Click(Name(1));
  ASSERT_NE(grid_->Editor(), nullptr);
  QTest::keyClick(grid_->Editor(), Qt::Key_Return);
  EXPECT_EQ(grid_->Editor(), nullptr) << "Enter closes the editor";
  EXPECT_EQ(Changed(), std::vector<int>{0}) << "and reports the row";
  EXPECT_TRUE(grid_->hasFocus());

  spy_->clear();
  QTest::keyClick(grid_.get(), Qt::Key_Tab);  // Tab on a number row opens its editor
  ASSERT_NE(grid_->Editor(), nullptr);
  QTest::keyClicks(grid_->Editor(), "7");
  const int typed = spy_->count();
  QTest::keyClick(grid_->Editor(), Qt::Key_Escape);
  EXPECT_EQ(grid_->Editor(), nullptr);
  EXPECT_EQ(spy_->count(), typed) << "Escape reports nothing more";

  // A modified editor that loses the focus reports its row once more.
  QTest::keyClick(grid_.get(), Qt::Key_Down);
  EXPECT_EQ(g().GetCurSel(), 1);
  QTest::keyClick(grid_.get(), Qt::Key_Tab);
  ASSERT_NE(grid_->Editor(), nullptr);
  QTest::keyClicks(grid_->Editor(), "3");
  EXPECT_EQ(g().GetItem(1)->value, 3.0);
  spy_->clear();
  QWidget other;
  other.show();
  other.setFocus();
  QApplication::setActiveWindow(&other);
  QApplication::processEvents();
  EXPECT_EQ(grid_->Editor(), nullptr);
  EXPECT_EQ(Changed(), std::vector<int>{1});
}

TEST_F(GridWidgetTest, TheDividerDragStopsAtTheIndentAndTheRightMargin) {
  // Laid out narrow first (as in the form), then widened before rows come.
  grid_->resize(120, 200);
  QApplication::processEvents();
  grid_->resize(300, 200);
  Fill({PropertyItem::Real("M", "a", 1, 10, 0, 1)});
  vp()->grab();
  const int width = vp()->width();
  EXPECT_EQ(g().Divider(), width / 2) << "half the width at the first drawing of a row";
  struct Case {
    int to, want;
  } cases[] = {{2, PropertyGrid::kIndent}, {width + 50, width - PropertyGrid::kRightMargin}, {120, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const QPoint grab(g().Divider() + 3, kRow + 5);
    QTest::mousePress(vp(), Qt::LeftButton, Qt::NoModifier, grab);
    EXPECT_TRUE(g().Dragging());
    QTest::mouseMove(vp(), QPoint(c.to, kRow + 5));
    QTest::mouseRelease(vp(), Qt::LeftButton, Qt::NoModifier, QPoint(c.to, kRow + 5));
    EXPECT_FALSE(g().Dragging());
    EXPECT_EQ(g().Divider(), c.want);
  }
  EXPECT_EQ(spy_->count(), 0);
}

TEST_F(GridWidgetTest, CategoriesCollapseAndExpandByMouseAndKeys) {
  Fill({PropertyItem::Real("Material", "a", 1, 10, 0, 1), PropertyItem::Colour("material", "b", 0x102030),
        PropertyItem::Real("Textures", "c", 1, 10, 0, 1)});
  ASSERT_EQ(g().RowCount(), 5) << "\"Material\" and \"material\" share one category";
  QTest::mouseDClick(vp(), Qt::LeftButton, Qt::NoModifier, Name(0));
  EXPECT_EQ(g().RowCount(), 3);
  EXPECT_TRUE(g().RowIsCategory(1));
  QTest::keyClick(grid_.get(), Qt::Key_Right);  // the current row is the category
  EXPECT_EQ(g().RowCount(), 5);
  QTest::keyClick(grid_.get(), Qt::Key_Left);
  EXPECT_EQ(g().RowCount(), 3);
  Click(QPoint(4, kRow / 2));  // the expander box
  EXPECT_EQ(g().RowCount(), 5);
  EXPECT_EQ(spy_->count(), 0) << "category rows never notify";
}

TEST_F(GridWidgetTest, ColourRowsAskThroughTheDotsButtonAndDrawTheirColour) {
  Fill({PropertyItem::Colour("Material", "Diffuse", 0x0000FF)});  // red
  Click(Name(1));
  QPushButton* dots = grid_->DotsButton();
  ASSERT_NE(dots, nullptr);
  EXPECT_EQ(dots->text(), "...");
  EXPECT_EQ(dots->width(), 17);

  QTest::mouseClick(dots, Qt::LeftButton);  // cancelled
  ASSERT_EQ(dialogs_.colourRequests, std::vector<uint32_t>{0x0000FF});
  EXPECT_EQ(spy_->count(), 0);
  dialogs_.colourAnswers = {0x00FF00};  // green
  QTest::mouseClick(dots, Qt::LeftButton);
  EXPECT_EQ(g().GetItem(0)->colour, 0x00FF00u);
  EXPECT_EQ(Changed(), std::vector<int>{0});
  dialogs_.colourAnswers = {0xFF0000};  // blue, by a double click on the row
  QTest::mouseDClick(vp(), Qt::LeftButton, Qt::NoModifier, Name(1));
  EXPECT_EQ(g().GetItem(0)->colour, 0xFF0000u);

  // The value column shows a square of the colour.
  const QImage shot = vp()->grab().toImage();
  const QColor c = shot.pixelColor(g().Divider() + 8, kRow + kRow / 2);
  EXPECT_EQ(c, QColor(0, 0, 255));
}

TEST_F(GridWidgetTest, NarrowValueColumnsShowNoSquares) {
  Fill({PropertyItem::Real("M", "a", 1, 10, 0, 1)});
  Click(Name(1));
  QTest::keyClick(grid_->Editor(), Qt::Key_Return);  // focus on the grid, editor closed
  const QColor face = grid_->palette().color(QPalette::Button);
  const PropertyGrid::Squares wide = g().ButtonSquares();
  ASSERT_TRUE(wide.shown);
  const QPoint in(wide.plusLeft + 1, kRow + 4);  // a corner, away from the glyph
  EXPECT_EQ(vp()->grab().toImage().pixelColor(in), face) << "the \"+\" square is drawn";
  // Move the divider until the value column is under 71 pixels.
  const int to = vp()->width() - 60;
  QTest::mousePress(vp(), Qt::LeftButton, Qt::NoModifier, QPoint(g().Divider(), kRow + 5));
  QTest::mouseRelease(vp(), Qt::LeftButton, Qt::NoModifier, QPoint(to, kRow + 5));
  ASSERT_FALSE(g().ButtonSquares().shown);
  const QImage shot = vp()->grab().toImage();
  for (int x = to + 2; x < vp()->width() - 2; ++x)
    EXPECT_NE(shot.pixelColor(x, kRow + 4), face) << "no square at " << x;
}

}  // namespace
