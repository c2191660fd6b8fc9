// The GL entry points exported under their own names. Each forwards to the
// driver; the ones marked GL_HOOK in the list are hookable stubs, so an
// attached interception sees every caller's calls.
//
// The driver is reached through libOpenGL, opened with RTLD_LOCAL and never
// linked: otherwise its exports would compete with ours for the callers'
// symbol lookups.
#include <dlfcn.h>
#include <EGL/egl.h>

#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "detours.h"
#include "real_gl.h"

// [SECTION] Driver entry points

namespace gl_real {
namespace missing {
// Stand-ins for entry points the driver lacks: they do nothing, as GL does
// without a context.
#define GL_HOOK(RET, NAME, PARAMS, ARGS) \
  static RET NAME PARAMS {               \
    using R = RET;                       \
    return R();                          \
  }
#define GL_PLAIN GL_HOOK
#include "gl_entry_points.inc"
#undef GL_HOOK
#undef GL_PLAIN
}  // namespace missing

#define GL_HOOK(RET, NAME, PARAMS, ARGS) RET(*NAME) PARAMS = missing::NAME;
#define GL_PLAIN GL_HOOK
#include "gl_entry_points.inc"
#undef GL_HOOK
#undef GL_PLAIN
}  // namespace gl_real

namespace {

constexpr const char* kDriver = "libOpenGL.so.0";

template <typename Fn>
void Resolve(void* driver, const char* name, Fn* slot) {
  void* p = driver ? dlsym(driver, name) : nullptr;
  // Entry points beyond the core exports (ARB names) come from the EGL loader.
  if (!p) p = reinterpret_cast<void*>(eglGetProcAddress(name));
  if (p) *slot = reinterpret_cast<Fn>(p);
}

// Runs while the library loads, before any caller can reach an export.
const bool kResolved = [] {
  void* driver = dlopen(kDriver, RTLD_NOW | RTLD_LOCAL);
  if (!driver) std::fprintf(stderr, "opengl32: error: cannot load %s: %s\n", kDriver, dlerror());
#define GL_HOOK(RET, NAME, PARAMS, ARGS) Resolve(driver, #NAME, &gl_real::NAME);
#define GL_PLAIN GL_HOOK
#include "gl_entry_points.inc"
#undef GL_HOOK
#undef GL_PLAIN
  return driver != nullptr;
}();

}  // namespace

// [SECTION] Exports

#define GL_HOOK(RET, NAME, PARAMS, ARGS) \
  DETOUR_HOOKABLE(RET, NAME, PARAMS, ARGS) { return gl_real::NAME ARGS; }
#define GL_PLAIN(RET, NAME, PARAMS, ARGS) \
  extern "C" __attribute__((visibility("default"))) RET NAME PARAMS { return gl_real::NAME ARGS; }
#include "gl_entry_points.inc"
#undef GL_HOOK
#undef GL_PLAIN

namespace gl_real {

void* Export(const char* name) {
  static const auto* table = [] {
    auto* t = new std::unordered_map<std::string_view, void*>;
#define GL_HOOK(RET, NAME, PARAMS, ARGS) (*t)[#NAME] = reinterpret_cast<void*>(&::NAME);
#define GL_PLAIN GL_HOOK
#include "gl_entry_points.inc"
#undef GL_HOOK
#undef GL_PLAIN
    return t;
  }();
  auto it = table->find(name);
  return it == table->end() ? nullptr : it->second;
}

}  // namespace gl_real
