#include "main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "meshwright_view.h"
#include "preview_window.h"

namespace meshwright {

namespace {

constexpr const char* kTitle = "Meshwright";
constexpr const char* kReady = "Ready";

}  // namespace

MainFrame::MainFrame() {
  setWindowTitle(kTitle);
  setWindowIcon(style()->standardIcon(QStyle::SP_DesktopIcon));

  // The rebar's one band holds the command bar, which shows the frame's
  // menu (without it About, Exit and the View commands could not be
  // reached).
  rebar_ = new QToolBar("Rebar", this);
  rebar_->setObjectName("rebar");
  rebar_->setMovable(false);
  rebar_->setFloatable(false);
  commandBar_ = new QMenuBar(rebar_);
  commandBar_->setNativeMenuBar(false);
  rebar_->addWidget(commandBar_);
  addToolBar(Qt::TopToolBarArea, rebar_);
  BuildMenu();

  statusBar()->setSizeGripEnabled(true);
  statusBar()->showMessage(kReady);
  // Menu prompts replace the text while shown; "Ready" comes back after.
  connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& m) {
    if (m.isEmpty()) statusBar()->showMessage(kReady);
  });

  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName("splitter");
  splitter_->setFrameShape(QFrame::StyledPanel);
  splitter_->setFrameShadow(QFrame::Sunken);
  splitter_->setHandleWidth(kSplitterBar);
  splitter_->setOpaqueResize(true);  // panes follow the bar while dragged
  splitter_->setChildrenCollapsible(false);
  view_ = new MeshwrightView(splitter_);
  preview_ = new PreviewWindow();
  previewPane_ = QWidget::createWindowContainer(preview_, splitter_);
  previewPane_->setObjectName("OpenglWindow");
  previewPane_->setMinimumWidth(1);
  splitter_->addWidget(previewPane_);
  splitter_->addWidget(view_);
  // Right-aligned: a resize goes to the preview, the form keeps its width.
  splitter_->setStretchFactor(0, 1);
  splitter_->setStretchFactor(1, 0);
  setCentralWidget(splitter_);
  resize(1024, 720);
}

MainFrame::~MainFrame() = default;

QAction* MainFrame::AddCommand(QMenu* menu, int id, const char* text, const char* prompt) {
  auto* a = new QAction(QString::fromUtf8(text), this);
  a->setStatusTip(QString::fromUtf8(prompt));
  a->setData(id);
  if (menu) menu->addAction(a);
  addAction(a);  // accelerators work wherever the focus is in the frame
  actions_[id] = a;
  return a;
}

void MainFrame::BuildMenu() {
  QStyle* st = style();
  QMenu* file = commandBar_->addMenu("&File");
  AddCommand(file, kFileNew, "&New", "Create a new document")->setShortcut(QKeySequence("Ctrl+N"));
  actions_[kFileNew]->setIcon(st->standardIcon(QStyle::SP_FileIcon));
  AddCommand(file, kFileOpen, "&Open...", "Open an existing document")->setShortcut(QKeySequence("Ctrl+O"));
  actions_[kFileOpen]->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
  AddCommand(file, kFileSave, "&Save", "Save the active document")->setShortcut(QKeySequence("Ctrl+S"));
  actions_[kFileSave]->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
  AddCommand(file, kFileSaveAs, "Save &As...", "Save the active document with a new name");
  file->addSeparator();
  AddCommand(file, kFilePrint, "&Print...", "Print the active document")->setShortcut(QKeySequence("Ctrl+P"));
  AddCommand(file, kFilePrintPreview, "Print Pre&view", "Display full pages");
  AddCommand(file, kFilePrintSetup, "P&rint Setup...", "Change the printer and printing options");
  file->addSeparator();
  AddCommand(file, kAppExit, "E&xit", "Quit the application; prompts to save documents");

  // The Edit commands name their keys but have no accelerators: the keys
  // stay with the form's edit fields.
  QMenu* edit = commandBar_->addMenu("&Edit");
  AddCommand(edit, kEditUndo, "&Undo\tCtrl+Z", "Undo the last action");
  edit->addSeparator();
  AddCommand(edit, kEditCut, "Cu&t\tCtrl+X", "Cut the selection and put it on the Clipboard");
  AddCommand(edit, kEditCopy, "&Copy\tCtrl+C", "Copy the selection and put it on the Clipboard");
  AddCommand(edit, kEditPaste, "&Paste\tCtrl+V", "Insert Clipboard contents");

  QMenu* view = commandBar_->addMenu("&View");
  AddCommand(view, kViewToolbar, "&Toolbar", "Show or hide the toolbar")->setCheckable(true);
  AddCommand(view, kViewStatusBar, "&Status Bar", "Show or hide the status bar")->setCheckable(true);
  actions_[kViewStatusBar]->setChecked(true);

  QMenu* help = commandBar_->addMenu("&Help");
  AddCommand(help, kAppAbout, "&About Meshwright", "Display program information, version number and copyright");
  actions_[kAppAbout]->setIcon(st->standardIcon(QStyle::SP_MessageBoxInformation));

  AddCommand(nullptr, kNextPane, "Next Pane", "Switch to the next window pane")->setShortcut(QKeySequence(Qt::Key_F6));
  AddCommand(nullptr, kPrevPane, "Previous Pane", "Switch back to the previous window pane")
      ->setShortcut(QKeySequence("Shift+F6"));

  // Check marks follow the handlers' own state: a checkable item must not
  // flip itself when chosen.
  for (int id : {kViewToolbar, kViewStatusBar}) {
    QAction* a = actions_[id];
    connect(a, &QAction::triggered, this, [this, id, a](bool) {
      a->setChecked(!a->isChecked());  // undo Qt's own toggle
      if (id == kViewToolbar) OnViewToolBar();
      else OnViewStatusBar();
    });
  }
  connect(actions_[kFileNew], &QAction::triggered, this, [this] { Handled(kFileNew); });
  connect(actions_[kAppAbout], &QAction::triggered, this, [this] { OnAppAbout(); });
  connect(actions_[kAppExit], &QAction::triggered, this, [this] {
    Handled(kAppExit);
    close();
  });
}

QAction* MainFrame::Action(int command) const {
  auto it = actions_.find(command);
  return it == actions_.end() ? nullptr : it->second;
}

int MainFrame::HandledCount(int command) const {
  auto it = handled_.find(command);
  return it == handled_.end() ? 0 : it->second;
}

void MainFrame::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (placed_) return;
  placed_ = true;
  const int w = splitter_->contentsRect().width();
  const int form = FormPaneWidth();
  splitter_->setSizes({std::max(1, w - form - kSplitterBar), form});
}

int MainFrame::FormPaneWidth() const { return std::max(kFormWidth, view_->FormWidth()); }

void MainFrame::closeEvent(QCloseEvent* e) {
  QMainWindow::closeEvent(e);
  // Closing the frame ends the program; the preview's own native window
  // would otherwise keep the loop running.
  if (e->isAccepted()) QCoreApplication::exit(0);
}

void MainFrame::OnAppAbout() {
  Handled(kAppAbout);
  AboutDialog about(QApplication::activeWindow() ? QApplication::activeWindow() : this);
  about.exec();
}

void MainFrame::OnViewToolBar() {
  Handled(kViewToolbar);
  toolbarFlag_ = !toolbarFlag_;
  // The flag names a second band the rebar never has: the command bar's
  // band stays, only the check mark follows the flag.
  actions_[kViewToolbar]->setChecked(toolbarFlag_);
}

void MainFrame::OnViewStatusBar() {
  Handled(kViewStatusBar);
  const bool show = !statusBar()->isVisible();
  statusBar()->setVisible(show);
  actions_[kViewStatusBar]->setChecked(show);
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("about");
  setWindowTitle("About");
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(this);
  auto* row = new QHBoxLayout(group);
  auto* icon = new QLabel(group);
  icon->setPixmap(style()->standardIcon(QStyle::SP_DesktopIcon).pixmap(32, 32));
  auto* text = new QLabel("Meshwright Application v1.0\n\nModel import tool for JIX.", group);
  text->setObjectName("aboutText");
  row->addWidget(icon);
  row->addWidget(text, 1);
  layout->addWidget(group);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  adjustSize();
  if (parent) {
    const QRect p = parent->frameGeometry();
    move(p.center() - rect().center());
  }
}

}  // namespace meshwright
