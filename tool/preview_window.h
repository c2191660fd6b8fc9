// The left pane: a native window holding the rendering library's GL
// context. Frames are drawn by the preview's frame renderer.
#pragma once

#include <QWindow>
#include <memory>
#include <string>

class QOpenGLContext;

namespace meshwright {

class PreviewWindow : public QWindow {
 public:
  PreviewWindow();
  ~PreviewWindow() override;
  // Makes a GL context on the window and starts the rendering library on
  // it. False, with `error`, when the platform gives no GL context.
  bool Attach(std::string* error);
  bool IsAttached() const { return attached_; }
  // Makes the context current on this thread (false when not attached).
  bool MakeCurrent();
  QOpenGLContext* Context() const { return context_.get(); }

 private:
  std::unique_ptr<QOpenGLContext> context_;
  bool attached_ = false;
};

}  // namespace meshwright
