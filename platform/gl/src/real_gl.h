// The driver's GL entry points (Mesa through libOpenGL), resolved once when
// the library loads. The stand-in's own GL calls (flushing at a swap, copying
// surfaces) go through these, so interceptions see only their callers' calls.
#pragma once
#include <GL/gl.h>

namespace gl_real {

#define GL_HOOK(RET, NAME, PARAMS, ARGS) extern RET(*NAME) PARAMS;
#define GL_PLAIN GL_HOOK
#include "gl_entry_points.inc"
#undef GL_HOOK
#undef GL_PLAIN

// The exported entry point of that name (our stub or forwarder), or nullptr
// for a name this library does not export.
void* Export(const char* name);

}  // namespace gl_real
