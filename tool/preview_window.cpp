#include "preview_window.h"

#include <QOpenGLContext>
#include <QSurfaceFormat>

#include "model_state.h"
#include "rejix/engine.h"

namespace meshwright {

PreviewWindow::PreviewWindow() {
  setSurfaceType(QWindow::OpenGLSurface);
  QSurfaceFormat f;
  f.setDepthBufferSize(24);
  f.setStencilBufferSize(8);
  f.setVersion(3, 3);
  f.setProfile(QSurfaceFormat::CompatibilityProfile);
  setFormat(f);
  setTitle("OpenGLWindow");
}

PreviewWindow::~PreviewWindow() {
  if (attached_ && MakeCurrent()) {
    // The library goes with its context; the model state must not keep
    // pointers into it.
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
  return true;
}

bool PreviewWindow::MakeCurrent() { return attached_ && context_ && context_->makeCurrent(this); }

}  // namespace meshwright
