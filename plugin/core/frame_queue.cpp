#include "core/frame_queue.h"

#include "windows.h"
#include "core/debug_log.h"
#include "core/gl_calls.h"

namespace frame_queue {

uint64_t FramesWaited = 0;

namespace {
bool g_unbounded = false;
GLsync g_mark = nullptr;
HGLRC g_markContext = nullptr;  // the context the mark belongs to
// Long enough for any frame a driver finishes; a hung driver is not waited
// for longer.
constexpr GLuint64 kWaitNs = 2'000'000'000;
}  // namespace

void Start() { g_unbounded = CommandLineContains(" /unboundedframes "); }

void EndFrame() {
  if (g_unbounded || !GlCalls::FenceSync || !GlCalls::ClientWaitSync || !GlCalls::DeleteSync) return;
  const HGLRC context = wglGetCurrentContext();
  if (!context) return;
  if (g_mark && g_markContext == context) {
    GlCalls::ClientWaitSync(g_mark, GL_SYNC_FLUSH_COMMANDS_BIT, kWaitNs);
    GlCalls::DeleteSync(g_mark);
    ++FramesWaited;
  }
  // A mark of another context is not this one's to wait for or delete.
  g_mark = GlCalls::FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  g_markContext = g_mark ? context : nullptr;
  // The mark reaches the driver now, not with the next frame's first batch.
  glFlush();
}

void Release() {
  if (g_mark && g_markContext && g_markContext == wglGetCurrentContext() && GlCalls::DeleteSync)
    GlCalls::DeleteSync(g_mark);
  g_mark = nullptr;
  g_markContext = nullptr;
}

}  // namespace frame_queue
