#include "preview_window.h"

#include <QCursor>
#include <QKeyEvent>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include "model_state.h"
#include "opengl32.h"
#include "rejix/engine.h"

namespace meshwright {

namespace {

constexpr int kTickMs = 17;

bool KeyOf(int qtKey, PreviewKey* k) {
  switch (qtKey) {
    case Qt::Key_W: *k = PreviewKey::W; return true;
    case Qt::Key_A: *k = PreviewKey::A; return true;
    case Qt::Key_S: *k = PreviewKey::S; return true;
    case Qt::Key_D: *k = PreviewKey::D; return true;
    case Qt::Key_R: *k = PreviewKey::R; return true;
    case Qt::Key_F10: *k = PreviewKey::F10; return true;
    case Qt::Key_F11: *k = PreviewKey::F11; return true;
    default: return false;
  }
}

}  // namespace

PreviewWindow::PreviewWindow() {
  setSurfaceType(QWindow::OpenGLSurface);
  QSurfaceFormat f;
  f.setDepthBufferSize(24);
  f.setStencilBufferSize(8);
  // No version asked: the driver then gives its newest compatibility
  // context, which the overlay's text (drawn through the fixed-function
  // matrices) needs; asking for 3.3 compatibility gets a core one on Mesa.
  f.setProfile(QSurfaceFormat::NoProfile);
  setFormat(f);
  setTitle("OpenGLWindow");
  timer_.setInterval(kTickMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Render(); });
}

PreviewWindow::~PreviewWindow() {
  timer_.stop();
  if (attached_ && MakeCurrent()) {
    // The library goes with its context; the model state must not keep
    // pointers into it.
    frame_.reset();
    ModelState& s = State();
    s.drawList.clear();
    s.currentModel = nullptr;
    s.currentAnimation = -1;
    if (s.onModelChanged) s.onModelChanged();
    ReJIX::RE::ReleaseAll();
    context_->doneCurrent();
  }
}

bool PreviewWindow::Attach(std::string* error) {
  if (attached_) return true;
  create();
  context_ = std::make_unique<QOpenGLContext>();
  context_->setFormat(format());
  if (!context_->create()) {
    *error = "The platform gives no OpenGL context.";
    context_.reset();
    return false;
  }
  // Qt's GLX would unload the driver with its X connection at exit, taking
  // the only pointers to the driver's lasting blocks with it.
  gl::KeepDriverLoaded();
  if (!context_->makeCurrent(this)) {
    *error = "The OpenGL context cannot be made current.";
    context_.reset();
    return false;
  }
  if (!ReJIX::RE::Init()) {
    *error = "The rendering library cannot start on this OpenGL context.";
    context_->doneCurrent();
    context_.reset();
    return false;
  }
  attached_ = true;
  frame_ = std::make_unique<PreviewFrame>(Clock::System());
  timer_.start();
  return true;
}

bool PreviewWindow::MakeCurrent() { return attached_ && context_ && context_->makeCurrent(this); }

void PreviewWindow::Render() {
  if (!attached_ || !isExposed() || !MakeCurrent()) return;
  frame_->RenderFrame(*this, State());
  context_->swapBuffers(this);
  ++framesShown_;
}

void PreviewWindow::exposeEvent(QExposeEvent*) { Render(); }
void PreviewWindow::resizeEvent(QResizeEvent*) { Render(); }

void PreviewWindow::keyPressEvent(QKeyEvent* e) {
  PreviewKey k;
  if (!KeyOf(e->key(), &k)) return QWindow::keyPressEvent(e);
  held_[k] = true;
  if (!e->isAutoRepeat()) ++strokes_[k];
}

void PreviewWindow::keyReleaseEvent(QKeyEvent* e) {
  PreviewKey k;
  if (!KeyOf(e->key(), &k)) return QWindow::keyReleaseEvent(e);
  if (!e->isAutoRepeat()) held_[k] = false;
}

void PreviewWindow::focusOutEvent(QFocusEvent* e) {
  // Releases we will not see must not leave the camera flying.
  held_.clear();
  QWindow::focusOutEvent(e);
}

PreviewInput::Place PreviewWindow::GetWindow() {
  const QPoint at = mapToGlobal(QPoint(0, 0));
  return {at.x(), at.y(), width(), height()};
}

glm::ivec2 PreviewWindow::ReadMouse() {
  const QPoint now = QCursor::pos();
  const QPoint d = cursorKnown_ ? now - lastCursor_ : QPoint();
  lastCursor_ = now;
  cursorKnown_ = true;
  return {d.x(), d.y()};
}

bool PreviewWindow::IsKeyPressed(PreviewKey k) {
  auto it = held_.find(k);
  return it != held_.end() && it->second;
}

int PreviewWindow::NumKeyStrokes(PreviewKey k) {
  auto it = strokes_.find(k);
  if (it == strokes_.end()) return 0;
  const int n = it->second;
  it->second = 0;
  return n;
}

void PreviewWindow::SetCursorPos(int x, int y) {
  QCursor::setPos(x, y);
  lastCursor_ = QPoint(x, y);
}

}  // namespace meshwright
