#include "property_grid_widget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>

#include "ui/dialogs.h"

namespace meshwright {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QColor Bgr(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

bool KeyOf(int qtKey, PropertyGrid::Key* k) {
  switch (qtKey) {
    case Qt::Key_Left: *k = PropertyGrid::kLeft; return true;
    case Qt::Key_Right: *k = PropertyGrid::kRight; return true;
    case Qt::Key_Up: *k = PropertyGrid::kUp; return true;
    case Qt::Key_Down: *k = PropertyGrid::kDown; return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: *k = PropertyGrid::kEnter; return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: *k = PropertyGrid::kTab; return true;
    case Qt::Key_Escape: *k = PropertyGrid::kEscape; return true;
    default: return false;
  }
}

}  // namespace

PropertyGridWidget::PropertyGridWidget(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName("propertyGrid");
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Base, pal.color(QPalette::Button));
  viewport()->setPalette(pal);
  viewport()->setAutoFillBackground(true);

  edit_ = new QLineEdit(viewport());
  edit_->setObjectName("gridEdit");
  edit_->setAlignment(Qt::AlignCenter);
  edit_->setFrame(false);
  edit_->setTextMargins(0, 0, 0, 0);
  edit_->hide();
  edit_->installEventFilter(this);
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (restoring_) return;
    if (grid_.EditText(text.toStdString())) {
      viewport()->update();
      return;
    }
    // Not a number: the previous text comes back, the caret one to the left
    // of where it was (where the refused character went in).
    restoring_ = true;
    const int at = std::max(0, edit_->cursorPosition() - 1);
    edit_->setText(Q(grid_.EditorText()));
    edit_->setCursorPosition(std::min(at, int(edit_->text().size())));
    restoring_ = false;
  });

  dots_ = new QPushButton("...", viewport());
  dots_->setObjectName("gridDots");
  dots_->setFocusPolicy(Qt::NoFocus);
  dots_->hide();
  connect(dots_, &QPushButton::clicked, this, [this] {
    grid_.ActivateCurrent();
    setFocus();
    SyncEditors();
    viewport()->update();
  });

  grid_.onItemChanged = [this](int store) {
    viewport()->update();
    emit itemChanged(store);
  };
  grid_.chooseColour = [this](uint32_t initial) {
    return ui::CurrentDialogs().ChooseColour(dots_, initial);
  };
  grid_.chooseFile = [this](const PropertyItem& item) -> std::optional<std::string> {
    ui::OpenFileRequest r;
    if (!item.filterPatterns.empty()) r.filters.push_back({item.filterName, item.filterPatterns});
    r.mustExist = true;
    return ui::CurrentDialogs().OpenFile(this, r);
  };
}

PropertyGridWidget::~PropertyGridWidget() {
  // The editor's focus loss must not reach a grid being destroyed.
  edit_->removeEventFilter(this);
}

QLineEdit* PropertyGridWidget::Editor() const { return edit_->isVisible() ? edit_ : nullptr; }
QPushButton* PropertyGridWidget::DotsButton() const { return dots_->isVisible() ? dots_ : nullptr; }

int PropertyGridWidget::Top() const { return verticalScrollBar()->value(); }

QRect PropertyGridWidget::RowRect(int row) const {
  const int h = grid_.GetItemHeight();
  return QRect(0, row * h - Top(), viewport()->width(), h);
}

bool PropertyGridWidget::HasFocusWithin() const {
  const QWidget* f = QApplication::focusWidget();
  return f && (f == this || isAncestorOf(f));
}

void PropertyGridWidget::Refresh() {
  UpdateScroll();
  SyncEditors();
  viewport()->update();
}

void PropertyGridWidget::UpdateScroll() {
  const int total = grid_.RowCount() * grid_.GetItemHeight();
  verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(grid_.GetItemHeight());
}

void PropertyGridWidget::scrollContentsBy(int, int) {
  SyncEditors();
  viewport()->update();
}

void PropertyGridWidget::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  grid_.SetWidth(viewport()->width());
  Refresh();
}

void PropertyGridWidget::SyncEditors() {
  const PropertyItem* item = grid_.Current();
  const int row = grid_.CurrentRow();
  const QRect r = RowRect(row);
  if (grid_.EditorOpen() && item && item->kind == ItemKind::Real) {
    // Over the value's text: between the squares when they are shown.
    const PropertyGrid::Squares sq = grid_.ButtonSquares();
    const int left = sq.shown ? sq.plusRight + 3 : grid_.Divider() + 3;
    const int right = sq.shown ? sq.minusLeft - 3 : r.right() - 3;
    const QRect at(left, r.top() + 3, std::max(1, right - left), r.height() - 7);
    const bool opening = !edit_->isVisible();
    edit_->setGeometry(at);
    if (opening || edit_->text() != Q(grid_.EditorText())) {
      restoring_ = true;
      edit_->setText(Q(grid_.EditorText()));
      restoring_ = false;
    }
    if (opening) {
      edit_->show();
      edit_->selectAll();
      edit_->setFocus();
    }
  } else if (edit_->isVisible()) {
    const bool hadFocus = edit_->hasFocus();
    edit_->hide();
    if (hadFocus) setFocus();
  }
  if (item && (item->kind == ItemKind::Colour || item->kind == ItemKind::File)) {
    // Right-most 17 pixels of the row shrunk by 2.
    const QRect inner = r.adjusted(2, 2, -2, -2);
    dots_->setGeometry(inner.right() - 16, inner.top(), 17, inner.height());
    dots_->show();
  } else {
    dots_->hide();
  }
}

// ------------------------------------------------------------ input

void PropertyGridWidget::Press(QMouseEvent* e, bool doubleClick) {
  if (e->button() != Qt::LeftButton) {
    // Other buttons only take the focus, which closes the editor.
    setFocus();
    grid_.FocusLost();
    SyncEditors();
    return;
  }
  setFocus();
  grid_.MouseDown(e->pos().x(), e->pos().y() + Top(), doubleClick);
  if (grid_.Dragging()) {
    viewport()->setCursor(Qt::SplitHCursor);
    dragX_ = e->pos().x();
  }
  Refresh();
}

void PropertyGridWidget::mousePressEvent(QMouseEvent* e) { Press(e, false); }
void PropertyGridWidget::mouseDoubleClickEvent(QMouseEvent* e) { Press(e, true); }

void PropertyGridWidget::mouseMoveEvent(QMouseEvent* e) {
  const int x = e->pos().x();
  if (grid_.Dragging()) {
    // The cursor is held between the indent and the right margin.
    dragX_ = std::clamp(x, PropertyGrid::kIndent, std::max(PropertyGrid::kIndent, viewport()->width() - PropertyGrid::kRightMargin));
    viewport()->update();
    return;
  }
  if (std::abs(x - grid_.Divider()) <= PropertyGrid::kGrabDistance) viewport()->setCursor(Qt::SplitHCursor);
  else viewport()->unsetCursor();
}

void PropertyGridWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const bool wasDragging = grid_.Dragging();
  grid_.MouseUp(e->pos().x(), e->pos().y() + Top());
  if (wasDragging) {
    dragX_ = -1;
    viewport()->unsetCursor();
  }
  Refresh();
}

void PropertyGridWidget::keyPressEvent(QKeyEvent* e) {
  PropertyGrid::Key k;
  if (!KeyOf(e->key(), &k)) return QAbstractScrollArea::keyPressEvent(e);
  grid_.KeyDown(k);
  // Keep the current row in sight.
  const int row = grid_.CurrentRow();
  if (row >= 0) {
    const int h = grid_.GetItemHeight();
    if (row * h < Top()) verticalScrollBar()->setValue(row * h);
    else if ((row + 1) * h > Top() + viewport()->height())
      verticalScrollBar()->setValue((row + 1) * h - viewport()->height());
  }
  Refresh();
}

bool PropertyGridWidget::focusNextPrevChild(bool next) {
  // The grid wants Tab for its current row; without one, Tab moves on.
  if (grid_.Current()) return false;
  return QAbstractScrollArea::focusNextPrevChild(next);
}

void PropertyGridWidget::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  if (!HasFocusWithin()) {
    grid_.FocusLost();
    SyncEditors();
  }
  viewport()->update();
}

bool PropertyGridWidget::eventFilter(QObject* watched, QEvent* e) {
  if (watched != edit_) return QAbstractScrollArea::eventFilter(watched, e);
  if (e->type() == QEvent::KeyPress) {
    auto* ke = static_cast<QKeyEvent*>(e);
    PropertyGrid::Key k;
    if (KeyOf(ke->key(), &k) && k != PropertyGrid::kLeft && k != PropertyGrid::kRight) {
      // The grid acts first: the editor's focus loss would otherwise close
      // it on its own terms.
      grid_.KeyDown(k);
      Refresh();
      setFocus();
      return true;
    }
  } else if (e->type() == QEvent::FocusOut) {
    // Leaving the editor commits a modified text (unless Escape was
    // pressed); the grid itself taking the focus counts as leaving.
    if (edit_->isVisible()) {
      grid_.FocusLost();
      SyncEditors();
      viewport()->update();
    }
  }
  return false;
}

// ------------------------------------------------------------ drawing

void PropertyGridWidget::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  if (grid_.RowCount() > 0) grid_.PlaceDividerOnce();
  const int h = grid_.GetItemHeight();
  const int first = std::max(0, Top() / h);
  for (int row = first; row < grid_.RowCount(); ++row) {
    const QRect r = RowRect(row);
    if (r.top() > viewport()->height()) break;
    DrawRow(p, row, r);
  }
  if (dragX_ >= 0) {
    // The divider being dragged: an inverted line over the whole height.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.fillRect(QRect(dragX_, 0, 1, viewport()->height()), Qt::white);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
}

void PropertyGridWidget::DrawRow(QPainter& p, int row, const QRect& r) {
  const QPalette& pal = palette();
  const PropertyItem& item = grid_.RowItem(row);
  const bool selected = row == grid_.CurrentRow();
  const bool focus = HasFocusWithin();
  const int indent = PropertyGrid::kIndent;
  const QColor face = pal.color(QPalette::Button);
  QFont normal = font();
  normal.setWeight(QFont::Normal);
  QFont bold = font();
  bold.setWeight(QFont::Bold);

  if (item.kind == ItemKind::Category) {
    p.fillRect(r, face);
    // 9 x 9 at (4, 4) for the usual row; kept centred for taller rows.
    const int side = std::min(r.height() - 7, indent - 7);
    const int offset = (indent - side + 1) / 2;
    const QRect box(r.left() + offset, r.top() + offset + std::max(0, (r.height() - PropertyGrid::kRowHeight) / 2), side, side);
    p.fillRect(box, pal.color(QPalette::Base));
    p.setPen(Qt::black);
    p.drawRect(box.adjusted(0, 0, -1, -1));
    const QPoint c = box.center();
    p.drawLine(box.left() + 2, c.y(), box.right() - 2, c.y());
    if (item.collapsed) p.drawLine(c.x(), box.top() + 2, c.x(), box.bottom() - 2);
    p.setFont(bold);
    p.setPen(pal.color(QPalette::ButtonText));
    p.drawText(r.adjusted(indent + 6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               Q(item.label));
    if (selected && focus) {
      p.setPen(QPen(pal.color(QPalette::Dark), 1));
      p.drawRect(r.adjusted(indent + 2, 2, -3, -3));
    }
    return;
  }

  // Name column.
  const int d = grid_.Divider();
  const QRect name(r.left() + indent, r.top(), d - indent, r.height());
  QColor nameBack = pal.color(QPalette::Base), nameText = pal.color(QPalette::Text);
  if (selected && focus) {
    nameBack = pal.color(QPalette::Highlight);
    nameText = pal.color(QPalette::HighlightedText);
  } else if (selected) {
    nameBack = face;
    nameText = pal.color(QPalette::ButtonText);
  }
  p.fillRect(QRect(r.left(), r.top(), indent, r.height()), face);
  p.fillRect(name, nameBack);
  p.setFont(normal);
  p.setPen(nameText);
  p.drawText(name.adjusted(3, 3, -3, -3), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, Q(item.label));
  p.setPen(face);
  p.drawLine(name.topLeft(), name.topRight());
  p.drawLine(name.topRight(), name.bottomRight());

  // Value column.
  const QRect value(r.left() + d, r.top(), r.width() - d, r.height());
  p.fillRect(value, pal.color(QPalette::Base));
  p.setPen(face);
  p.drawLine(value.topLeft(), value.topRight());
  p.setPen(pal.color(QPalette::Text));
  const QRect square(value.left() + 3, value.top() + 3, r.height() - 6, r.height() - 6);
  switch (item.kind) {
    case ItemKind::Colour: {
      p.fillRect(square, Bgr(item.colour));
      p.setPen(Qt::black);
      p.drawRect(square.adjusted(0, 0, -1, -1));
      p.setPen(pal.color(QPalette::Text));
      const QString text = QString("%1, %2, %3")
                               .arg(item.colour & 0xFF)
                               .arg((item.colour >> 8) & 0xFF)
                               .arg((item.colour >> 16) & 0xFF);
      p.drawText(QRect(square.right() + 4, value.top(), value.right() - square.right() - 4, value.height()),
                 Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
      break;
    }
    case ItemKind::Animation: {
      p.fillRect(square, QColor(0x7F, 0x7F, 0x7F));
      p.setPen(Qt::black);
      p.drawRect(square.adjusted(0, 0, -1, -1));
      p.drawText(square, Qt::AlignCenter, ">");
      p.setPen(pal.color(QPalette::Text));
      p.drawText(QRect(square.right() + 4, value.top(), value.right() - square.right() - 4, value.height()),
                 Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, Q(item.animationText));
      break;
    }
    case ItemKind::File: {
      const QRect text(value.left() + 3, value.top(), std::max(0, value.width() - 3 - 23), value.height());
      p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                 p.fontMetrics().elidedText(Q(item.path), Qt::ElideMiddle, text.width()));
      break;
    }
    case ItemKind::Real: {
      const PropertyGrid::Squares sq = grid_.ButtonSquares();
      QRect text = value.adjusted(3, 3, -3, -3);
      if (sq.shown) text = QRect(sq.plusRight + 3, value.top() + 3, sq.minusLeft - sq.plusRight - 6, value.height() - 6);
      if (!(selected && grid_.EditorOpen()))
        p.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, Q(FormatRowValue(item.value)));
      if (sq.shown && selected && focus) {
        const QRect plus(sq.plusLeft, value.top() + 3, sq.plusRight - sq.plusLeft, value.height() - 6);
        const QRect minus(sq.minusLeft, value.top() + 3, sq.minusRight - sq.minusLeft, value.height() - 6);
        p.fillRect(plus, face);
        p.fillRect(minus, face);
        p.setFont(bold);
        p.setPen(pal.color(QPalette::ButtonText));
        p.drawText(plus, Qt::AlignCenter, "+");
        p.drawText(minus, Qt::AlignCenter, "-");
        p.setFont(normal);
      }
      break;
    }
    case ItemKind::Category:
      break;
  }
}

}  // namespace meshwright
