// The host's swaps, pixel-format choices and rendering contexts: the frame
// hub's interceptions. Each passes straight to the original for now, counting
// its nesting depth and leaving breadcrumb 1.
#include "host/dllmain.h"
#include "host/interceptions.h"

// Forwards the host's buffer swaps, context calls, pixel-format calls and two GL calls to the
// originals, handing results back unchanged. The Real_ pointers begin as the system functions' own
// addresses and are the way past the interception; each routed function opens its scope first, so
// the original runs inside it.
decltype(&wglCreateContext) Real_wglCreateContext = wglCreateContext;
decltype(&wglDeleteContext) Real_wglDeleteContext = wglDeleteContext;
decltype(&wglMakeCurrent) Real_wglMakeCurrent = wglMakeCurrent;
decltype(&SwapBuffers) Real_SwapBuffers = SwapBuffers;
decltype(&glMultMatrixf) Real_glMultMatrixf = glMultMatrixf;
decltype(&glClear) Real_glClear = glClear;
decltype(&ChoosePixelFormat) Real_ChoosePixelFormat = ChoosePixelFormat;
decltype(&SetPixelFormat) Real_SetPixelFormat = SetPixelFormat;
decltype(&wglGetProcAddress) Real_wglGetProcAddress = wglGetProcAddress;

#define TAG(FUNC) JIX_TAG("JIX", FUNC)

BOOL WINAPI Routed_SwapBuffers(HDC dc) {
  InterceptionScope scope(TAG("Routed_SwapBuffers"));
  return Real_SwapBuffers(dc);
}

HGLRC WINAPI Routed_wglCreateContext(HDC dc) {
  InterceptionScope scope(TAG("Routed_wglCreateContext"));
  return Real_wglCreateContext(dc);
}

BOOL WINAPI Routed_wglDeleteContext(HGLRC rc) {
  InterceptionScope scope(TAG("Routed_wglDeleteContext"));
  return Real_wglDeleteContext(rc);
}

// A null context is a valid argument: it releases the thread's current one.
BOOL WINAPI Routed_wglMakeCurrent(HDC dc, HGLRC rc) {
  InterceptionScope scope(TAG("Routed_wglMakeCurrent"));
  return Real_wglMakeCurrent(dc, rc);
}

void APIENTRY Routed_glClear(GLbitfield mask) {
  InterceptionScope scope(TAG("Routed_glClear"));
  Real_glClear(mask);
}

// The sixteen floats are column-major, so a translation sits in elements 12 to 14.
void APIENTRY Routed_glMultMatrixf(const GLfloat* m) {
  InterceptionScope scope(TAG("Routed_glMultMatrixf"));
  Real_glMultMatrixf(m);
}

// Format indices start at 1; 0 means failure.
int WINAPI Routed_ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd) {
  InterceptionScope scope(TAG("Routed_ChoosePixelFormat"));
  return Real_ChoosePixelFormat(dc, pfd);
}

BOOL WINAPI Routed_SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* pfd) {
  InterceptionScope scope(TAG("Routed_SetPixelFormat"));
  return Real_SetPixelFormat(dc, format, pfd);
}

// The lookup needs a current context, and the address found may not hold for a context of another
// pixel format.
PROC WINAPI Routed_wglGetProcAddress(LPCSTR name) {
  InterceptionScope scope(TAG("Routed_wglGetProcAddress"));
  return Real_wglGetProcAddress(name);
}
