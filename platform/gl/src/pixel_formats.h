// The pixel-format table every device offers, and the two ways of choosing
// from it (ChoosePixelFormat's closest match and wglChoosePixelFormatARB's
// attribute lists). Pure data and arithmetic: no EGL, no windows.
//
// The stereo formats are offered so that callers that look for quad-buffer
// stereo find it; they are drawn with the same EGL configs as their mono twins,
// since the driver has no stereo buffers.
#pragma once
#include <vector>

#include "win/gdi.h"

namespace gl_pf {

int Count();
// Format `index` (1-based); callers check the range first.
const PIXELFORMATDESCRIPTOR& Describe(int index);
bool Valid(int index);

// Closest format for a descriptor, 0 when the descriptor asks for something no
// format can draw (colour index, bitmaps, GDI).
int Choose(const PIXELFORMATDESCRIPTOR& want);

// Formats matching a zero-ended list of WGL_*_ARB (attribute, value) pairs,
// best first. False for an attribute this table does not know.
bool ChooseArb(const int* attribs, std::vector<int>* formats);

// One WGL_*_ARB attribute of a format; false for an unknown attribute.
bool ArbAttribute(int index, int attribute, int* value);

}  // namespace gl_pf
