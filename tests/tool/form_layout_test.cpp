// The form's layout at several fonts on Qt's offscreen platform: every
// button, check box and label has the room its text needs by the font's
// metrics, and a screenshot of the form shows each text whole (its ink as
// wide and as tall as the same text drawn alone).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <limits>

#include "main_frame.h"
#include "meshwright_view.h"
#include "model_state.h"

namespace {

using meshwright::MainFrame;
using meshwright::MeshwrightView;

// Columns and rows holding dark pixels inside `area` of `image`.
QRect Ink(const QImage& image, const QRect& area) {
  int left = std::numeric_limits<int>::max(), right = -1, top = std::numeric_limits<int>::max(), bottom = -1;
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The ink of a text drawn alone in a font, black on white, with room.
QRect InkAlone(const QString& text, const QFont& font) {
  const QFontMetrics fm(font);
  QImage image(fm.horizontalAdvance(text) + 40, fm.height() + 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(20, 10 + fm.ascent(), text);
  p.end();
  return Ink(image, image.rect());
}

struct TextControl {
  QWidget* widget;
  QString text;
  QRect textRoom;  // where the control draws its text, in form coordinates
};

// The form's controls that show a text, with the room each gives it.
std::vector<TextControl> TextControls(MeshwrightView& form) {
  std::vector<TextControl> out;
  for (QPushButton* b : form.findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    QStyleOptionButton o;
    o.initFrom(b);
    o.text = b->text();
    // The bevel is left out: only the text is dark inside it.
    const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &o, b).adjusted(1, 1, -1, -1);
    out.push_back({b, b->text(), room.translated(b->pos())});
  }
  for (QCheckBox* c : form.findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly)) {
    QStyleOptionButton o;
    o.initFrom(c);
    o.text = c->text();
    const QRect room = c->style()->subElementRect(QStyle::SE_CheckBoxContents, &o, c);
    out.push_back({c, c->text(), room.translated(c->pos())});
  }
  auto* label = form.findChild<QLabel*>("materialLabel");
  if (label) out.push_back({label, label->text(), label->contentsRect().translated(label->pos())});
  return out;
}

// A font family ("" for the platform's) and a size in points (0 for the
// platform's).
struct FontCase {
  const char* family;
  int points;
};

class FormLayoutTest : public ::testing::TestWithParam<FontCase> {
 protected:
  void SetUp() override {
    meshwright::State() = meshwright::ModelState{};
    font_ = QApplication::font();
    QFont f = font_;
    if (*GetParam().family) f.setFamily(GetParam().family);
    if (GetParam().points > 0) f.setPointSize(GetParam().points);
    QApplication::setFont(f);
    frame_ = std::make_unique<MainFrame>();
    frame_->resize(1280, 900);
    frame_->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    frame_.reset();
    QApplication::setFont(font_);
  }
  QFont font_;
  std::unique_ptr<MainFrame> frame_;
};

TEST_P(FormLayoutTest, EveryTextOfTheFormShowsWhole) {
  MeshwrightView& form = *frame_->View();
  const std::vector<TextControl> controls = TextControls(form);
  ASSERT_EQ(controls.size(), 10u) << "five buttons, four check boxes, one label";
  const QImage shot = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), form.size());
  // Kept beside the test to look at.
  shot.save(QString("meshwright_form_%1%2.png").arg(GetParam().family).arg(GetParam().points).remove(' '));

  for (const TextControl& c : controls) {
    SCOPED_TRACE(c.text.toStdString());
    const QFontMetrics fm(c.widget->font());
    // By the font's metrics.
    EXPECT_GE(c.textRoom.width(), fm.horizontalAdvance(c.text));
    EXPECT_GE(c.textRoom.height(), fm.height());
    EXPECT_LE(c.widget->geometry().right(), form.width() - 1) << "inside the form's pane";
    // In the screenshot: a cut text has less ink than the text alone.
    const QRect alone = InkAlone(c.text, c.widget->font());
    const QRect shown = Ink(shot, c.textRoom);
    ASSERT_FALSE(shown.isNull()) << "no text seen";
    EXPECT_NEAR(shown.width(), alone.width(), 2);
    EXPECT_NEAR(shown.height(), alone.height(), 2);
  }
  // Nothing lies over anything else.
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t k = i + 1; k < controls.size(); ++k)
      EXPECT_FALSE(controls[i].widget->geometry().intersects(controls[k].widget->geometry()))
          << controls[i].text.toStdString() << " / " << controls[k].text.toStdString();
}

// The platform's font at its size and at others, and a font of fixed
// pitch, whose long texts run wider than its average letter.
INSTANTIATE_TEST_SUITE_P(Fonts, FormLayoutTest,
                         ::testing::Values(FontCase{"", 0}, FontCase{"", 8}, FontCase{"", 9}, FontCase{"", 16},
                                           FontCase{"DejaVu Sans Mono", 9}));

}  // namespace
