// The property grid as a widget: draws the rows a PropertyGrid holds and
// feeds it mouse, keys and focus. In-place editors: a centred line edit over
// the current number row, a "..." button on the current colour or file row.
// Colour and file rows ask through the program's dialogs (ui/dialogs.h).
#pragma once

#include <QAbstractScrollArea>

#include "property_grid.h"

class QLineEdit;
class QPushButton;

namespace meshwright {

class PropertyGridWidget : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit PropertyGridWidget(QWidget* parent = nullptr);
  ~PropertyGridWidget() override;

  PropertyGrid& Grid() { return grid_; }
  const PropertyGrid& Grid() const { return grid_; }
  // Call after changing the grid from outside (rows added or removed).
  void Refresh();

  // The open editors, null when closed.
  QLineEdit* Editor() const;
  QPushButton* DotsButton() const;
  // A row's rectangle in viewport coordinates.
  QRect RowRect(int row) const;

 signals:
  // A row was edited; its store index (never a category row).
  void itemChanged(int storeIndex);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void Press(QMouseEvent* e, bool doubleClick);
  void SyncEditors();
  void UpdateScroll();
  int Top() const;  // first pixel shown
  bool HasFocusWithin() const;
  void DrawRow(QPainter& p, int row, const QRect& r);

  PropertyGrid grid_;
  QLineEdit* edit_ = nullptr;
  QPushButton* dots_ = nullptr;
  int dragX_ = -1;        // divider line while dragging
  bool restoring_ = false;  // the editor's text is being put back
};

}  // namespace meshwright
