// The left pane: a native window holding the rendering library's GL
// context. It redraws itself every 17 ms (and on resize): each tick renders
// one frame of the current model with the preview's frame renderer.
#pragma once

#include <QPoint>
#include <QTimer>
#include <QWindow>
#include <map>
#include <memory>
#include <string>

#include "preview_frame.h"

class QOpenGLContext;

namespace meshwright {

class PreviewWindow : public QWindow, private PreviewInput {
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

  // Renders and presents one frame now (nothing when not attached or not
  // shown). The renderer exists once attached.
  void Render();
  PreviewFrame* Frame() const { return frame_.get(); }
  // Frames presented so far.
  long long FramesShown() const { return framesShown_; }

 protected:
  void exposeEvent(QExposeEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  Place GetWindow() override;
  glm::ivec2 ReadMouse() override;
  bool IsKeyPressed(PreviewKey k) override;
  int NumKeyStrokes(PreviewKey k) override;
  void SetCursorPos(int x, int y) override;

  std::unique_ptr<QOpenGLContext> context_;
  std::unique_ptr<PreviewFrame> frame_;
  QTimer timer_;
  bool attached_ = false;
  long long framesShown_ = 0;
  std::map<PreviewKey, bool> held_;
  std::map<PreviewKey, int> strokes_;
  QPoint lastCursor_;
  bool cursorKnown_ = false;
};

}  // namespace meshwright
