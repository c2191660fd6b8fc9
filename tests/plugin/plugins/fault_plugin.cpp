// An add-on that faults on purpose the first time JIX hands it a frame to
// swap: a real access fault inside a call from JIX, for the crash report.
#include <sys/mman.h>

#include "JIX.h"

extern "C" {

void JIX_load(struct HINSTANCE__*) {}

// A store to a page mapped without access (not a null store, which the
// sanitizer would report as undefined behaviour).
__attribute__((noinline)) void JIX_swapBuffers(struct HDC__*) {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 0x0BAD;
}

}  // extern "C"
