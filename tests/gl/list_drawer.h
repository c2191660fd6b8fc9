#pragma once
#include <GL/gl.h>
// A library that draws through display lists, as a host does from its own
// code: its glCallList calls bind to the stand-in's export like any caller's.
extern "C" void DrawListRange(GLuint first, int count);
