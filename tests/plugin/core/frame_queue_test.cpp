// The frame queue on Mesa with llvmpipe rasterising on threads of its own:
// when a frame ends, the driver has finished the frame before it.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gl_fixture.h"
#include "core/frame_queue.h"
#include "core/shader_loader.h"
#include "win/kernel.h"

namespace {

// Before the driver starts: its rasteriser threads are what queue the work
// (the test runs elsewhere set LP_NUM_THREADS=0, which draws at each flush).
const bool kThreaded = [] { return setenv("LP_NUM_THREADS", "2", 1) == 0; }();

constexpr int kSize = 512;

// Work the rasteriser takes far longer over than the drawing thread takes to
// send it: hundreds of blended quads over the whole window.
void DrawHeavyFrame(int frame) {
  gltest::SetPixelSpace(kSize, kSize);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  for (int i = 0; i < 400; ++i) {
    glColor4f(float((i + frame) % 7) / 7.0f, 0.5f, float(i % 5) / 5.0f, 0.3f);
    gltest::Quad(0, 0, kSize, kSize);
  }
  glDisable(GL_BLEND);
}

class FrameQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kThreaded);
    window_ = std::make_unique<gltest::GlWindow>(kSize, kSize);
    GlCalls::Resolve();  // JIX's GL calls, as the first swap resolves them
    fence_ = gltest::Proc<PFNGLFENCESYNCPROC>("glFenceSync");
    status_ = gltest::Proc<PFNGLGETSYNCIVPROC>("glGetSynciv");
    delete_ = gltest::Proc<PFNGLDELETESYNCPROC>("glDeleteSync");
    ASSERT_TRUE(fence_ && status_ && delete_);
  }
  void TearDown() override {
    frame_queue::Release();
    win::SetCommandLine("frame_queue_test");
    frame_queue::Start();
  }
  // Frames drawn and ended one after another; each entry: whether the test's
  // own fence after a frame's drawing had signalled once the next frame
  // ended.
  std::vector<GLint> FinishedWhenTheNextEnds(int frames) {
    std::vector<GLsync> marks;
    std::vector<GLint> finished;
    for (int f = 0; f < frames; ++f) {
      DrawHeavyFrame(f);
      marks.push_back(fence_(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
      frame_queue::EndFrame();
      if (f == 0) continue;
      GLint s = 0;
      status_(marks[std::size_t(f - 1)], GL_SYNC_STATUS, 1, nullptr, &s);
      finished.push_back(s);
    }
    glFinish();
    for (GLsync m : marks) delete_(m);
    return finished;
  }
  std::unique_ptr<gltest::GlWindow> window_;
  PFNGLFENCESYNCPROC fence_ = nullptr;
  PFNGLGETSYNCIVPROC status_ = nullptr;
  PFNGLDELETESYNCPROC delete_ = nullptr;
};

TEST_F(FrameQueue, AFrameIsFinishedOnceTheNextEnds) {
  win::SetCommandLine("frame_queue_test");
  frame_queue::Start();
  const uint64_t waited = frame_queue::FramesWaited;
  EXPECT_EQ(FinishedWhenTheNextEnds(6), std::vector<GLint>(5, GL_SIGNALED));
  // Every frame but the first waited for the one before it.
  EXPECT_EQ(frame_queue::FramesWaited - waited, 5u);
}

TEST_F(FrameQueue, TheSwitchLeavesItUnbounded) {
  win::SetCommandLine("frame_queue_test /unboundedframes");
  frame_queue::Start();
  const uint64_t waited = frame_queue::FramesWaited;
  FinishedWhenTheNextEnds(4);
  EXPECT_EQ(frame_queue::FramesWaited - waited, 0u);
}

// A mark made in another context is neither waited for nor deleted there.
TEST_F(FrameQueue, AnotherContextStartsItsOwnMark) {
  win::SetCommandLine("frame_queue_test");
  frame_queue::Start();
  DrawHeavyFrame(0);
  frame_queue::EndFrame();  // a mark in the first context
  const uint64_t waited = frame_queue::FramesWaited;
  {
    gltest::GlWindow other(64, 64);
    frame_queue::EndFrame();  // the other context's first frame
    EXPECT_EQ(frame_queue::FramesWaited - waited, 0u);
    frame_queue::EndFrame();  // and its second, which waits for its first
    EXPECT_EQ(frame_queue::FramesWaited - waited, 1u);
    frame_queue::Release();
  }
  EXPECT_TRUE(wglMakeCurrent(window_->dc(), window_->rc()));
}

}  // namespace
