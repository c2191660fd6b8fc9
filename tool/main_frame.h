// The main window: a command bar showing the menu inside a rebar band, the
// status bar, and a splitter with the preview on the left and the form
// (250 pixels, kept across resizes) on the right.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <map>

class QAction;
class QSplitter;
class QToolBar;
class QMenuBar;

namespace meshwright {

class MeshwrightView;
class PreviewWindow;

// Command identifiers of the frame's menu and accelerators.
enum Command : int {
  kFileNew = 0xE100,
  kFileOpen = 0xE101,
  kFileSave = 0xE103,
  kFileSaveAs = 0xE104,
  kFilePrintSetup = 0xE106,
  kFilePrint = 0xE107,
  kFilePrintPreview = 0xE109,
  kEditCopy = 0xE122,
  kEditCut = 0xE123,
  kEditPaste = 0xE125,
  kEditUndo = 0xE12B,
  kAppAbout = 0xE140,
  kAppExit = 0xE141,
  kNextPane = 0xE150,
  kPrevPane = 0xE151,
  kViewToolbar = 0xE800,
  kViewStatusBar = 0xE801,
};

// The right pane, in pixels; wider when the form needs more at its font.
inline constexpr int kFormWidth = 250;
inline constexpr int kSplitterBar = 2;

class MainFrame : public QMainWindow {
  Q_OBJECT
 public:
  MainFrame();
  ~MainFrame() override;

  MeshwrightView* View() const { return view_; }
  PreviewWindow* Preview() const { return preview_; }
  QWidget* PreviewPane() const { return previewPane_; }
  QSplitter* Splitter() const { return splitter_; }
  QToolBar* Rebar() const { return rebar_; }
  QMenuBar* CommandBar() const { return commandBar_; }
  // The action of a command (menu item or accelerator), null if none.
  QAction* Action(int command) const;
  // Commands reaching a handler since start, for tests ("handled, does
  // nothing" is otherwise invisible).
  int HandledCount(int command) const;
  bool ToolbarFlag() const { return toolbarFlag_; }
  // The width the right pane gets: 250 pixels, or the form's own width when
  // its font makes it wider.
  int FormPaneWidth() const;

  void OnAppAbout();
  void OnViewToolBar();
  void OnViewStatusBar();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildMenu();
  QAction* AddCommand(QMenu* menu, int id, const char* text, const char* prompt);
  void Handled(int id) { ++handled_[id]; }

  QToolBar* rebar_ = nullptr;
  QMenuBar* commandBar_ = nullptr;
  QSplitter* splitter_ = nullptr;
  MeshwrightView* view_ = nullptr;
  PreviewWindow* preview_ = nullptr;  // owned by its container
  QWidget* previewPane_ = nullptr;
  std::map<int, QAction*> actions_;
  std::map<int, int> handled_;
  bool toolbarFlag_ = true;  // starts set while View > Toolbar starts unchecked
  bool placed_ = false;
};

// The About box: centred on its parent, "OK" and Escape close it.
class AboutDialog : public QDialog {
 public:
  explicit AboutDialog(QWidget* parent);
};

}  // namespace meshwright
