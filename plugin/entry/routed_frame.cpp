// The host's swaps, pixel-format choices and rendering contexts: the frame
// hub's interceptions. Each counts its nesting depth and leaves breadcrumb 1;
// the per-frame work is in frame_hub.cpp.
#include "entry/dllmain.h"
#include "hub/frame_hub.h"
#include "hub/hub_steps.h"
#include "core/interceptions.h"

#include <cstring>

// The replacements below forward through these pointers, which start out holding the addresses of
// the linked functions.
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

namespace {
// The host has drawn its table once it multiplies a matrix or clears the
// stencil buffer alone.
void HostDrew3D() {
  // Acts once per arming: the first qualifying call clears the flag and records the step, and
  // later ones return here until the flag is set again, as context creation does.
  if (!hub::No3DDrawn) return;
  hub::No3DDrawn = false;
  hub::RecordStep("3d-drawn");
}
}  // namespace

BOOL WINAPI Routed_SwapBuffers(HDC dc) { return hub::SwapHub(dc); }

HGLRC WINAPI Routed_wglCreateContext(HDC dc) {
  InterceptionScope scope(TAG("Routed_wglCreateContext"));
  // A new context starts the frame bookkeeping over. The flags, the renderer state and the ball
  // shadow list are reset before the real call, so nothing from the previous context is carried
  // into it.
  hub::No3DDrawn = true;
  hub::GameRendering = false;
  hub::FirstFrameDone = false;
  RE::ResetRendererState();
  ClearBallShadowList();
  const HGLRC rc = Real_wglCreateContext(dc);
  hub::AddWindow(dc, rc);
  return rc;
}

BOOL WINAPI Routed_wglDeleteContext(HGLRC rc) {
  InterceptionScope scope(TAG("Routed_wglDeleteContext"));
  hub::FirstFrameDone = false;
  // The hub forgets the context first, while the handle still names a live one.
  hub::RemoveContext(rc);
  return Real_wglDeleteContext(rc);
}

BOOL WINAPI Routed_wglMakeCurrent(HDC dc, HGLRC rc) {
  InterceptionScope scope(TAG("Routed_wglMakeCurrent"));
  // Only a release (null rc) during game rendering can end the game; binding a context goes
  // straight to the tracked call.
  if (!rc && hub::GameRendering) {
    // Releasing the backglass's context does not end the game.
    const int kind = hub::WindowKind(dc);
    if (kind != hub::kSecondWindow) {
      // The kind is stored before the end handler runs, and the handler runs before the context is
      // released below.
      hub::CurrentWindowKind = kind;
      hub::OnGameRenderingEnd();
    }
  }
  return hub::MakeCurrentTracked(dc, rc);
}

void APIENTRY Routed_glClear(GLbitfield mask) {
  InterceptionScope scope(TAG("Routed_glClear"));
  // An exact comparison, not a bit test: a mask of 0x400 (stencil) counts, while 0x500 (stencil
  // and depth) does not.
  if (mask == GL_STENCIL_BUFFER_BIT) HostDrew3D();
  Real_glClear(mask);
}

void APIENTRY Routed_glMultMatrixf(const GLfloat* m) {
  InterceptionScope scope(TAG("Routed_glMultMatrixf"));
  HostDrew3D();
  RE::OnHostMultMatrix(m);
  // The copy's length comes from the destination array, so m must point to at least that many
  // bytes; a null m leaves the last captured matrix in place.
  if (m) std::memcpy(hub::CapturedHostMatrix, m, sizeof hub::CapturedHostMatrix);
  Real_glMultMatrixf(m);
}

int WINAPI Routed_ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd) {
  InterceptionScope scope(TAG("Routed_ChoosePixelFormat"));
  EnumWindows(hub::FindHostWindowAndTable, 0);
  JIX::Start();
  if (pfd && hub::isStereo3dAvailable(dc)) {
    // The host's descriptor is const, so the stereo flag goes on a copy and the host's own stays
    // unchanged.
    PIXELFORMATDESCRIPTOR stereo = *pfd;
    stereo.dwFlags |= PFD_STEREO;
    return Real_ChoosePixelFormat(dc, &stereo);
  }
  return Real_ChoosePixelFormat(dc, pfd);
}

BOOL WINAPI Routed_SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* pfd) {
  InterceptionScope scope(TAG("Routed_SetPixelFormat"));
  if (hub::QuadBufferStereo && pfd) {
    PIXELFORMATDESCRIPTOR asked{};
    if (DescribePixelFormat(dc, format, sizeof asked, &asked) && !(asked.dwFlags & PFD_STEREO)) {
      PIXELFORMATDESCRIPTOR stereo = *pfd;
      stereo.dwFlags |= PFD_STEREO;
      // Zero means that no stereo format was found, and then the host's index is kept. The stereo
      // descriptor is passed on in both cases.
      if (const int choice = Real_ChoosePixelFormat(dc, &stereo)) format = choice;
      return Real_SetPixelFormat(dc, format, &stereo);
    }
  }
  return Real_SetPixelFormat(dc, format, pfd);
}

// ---- entry points the host fetches by name ------------------------------------

namespace {
using ChooseArbFn = BOOL(WINAPI*)(HDC, const int*, const FLOAT*, UINT, int*, UINT*);
using ActiveTextureFn = void(APIENTRY*)(GLenum);
using UseProgramFn = void(APIENTRY*)(unsigned int);

// The host gets JIX's replacement for each of these names; the first real
// entry point handed out is kept for the replacement to call.
struct ProcEntry {
  const char* name;
  PROC saved;
  PROC replacement;
  // Set only once saved holds a non-null entry point, so a lookup that failed is tried again next
  // time.
  bool isSaved;
};
// The order matters: Routed_wglChoosePixelFormatARB reads slot 0, and SavedProcEntry hands out
// slots by number.
ProcEntry g_procTable[] = {
    {"wglChoosePixelFormatARB", nullptr, FunctionCast<PROC>(&Routed_wglChoosePixelFormatARB), false},
    {"glActiveTexture", nullptr, FunctionCast<PROC>(&Routed_glActiveTexture), false},
    {"glUseProgramObjectARB", nullptr, FunctionCast<PROC>(&Routed_glUseProgramObjectARB), false},
};
constexpr int kWglStereoArb = 0x2012;
}  // namespace

// Also null for a valid index until the host has successfully fetched that name.
PROC SavedProcEntry(int index) { return index >= 0 && index < 3 ? g_procTable[index].saved : nullptr; }

PROC WINAPI Routed_wglGetProcAddress(LPCSTR name) {
  InterceptionScope scope(TAG("Routed_wglGetProcAddress"));
  const PROC real = Real_wglGetProcAddress(name);
  if (!name) return real;
  for (ProcEntry& e : g_procTable) {
    if (std::strcmp(e.name, name) != 0) continue;
    if (!e.isSaved) {
      e.saved = real;
      // Passing the null on tells the host that the function is absent, rather than giving it a
      // replacement with nothing behind it.
      if (!real) return nullptr;
      e.isSaved = true;
    }
    return e.replacement;
  }
  return real;
}

BOOL WINAPI Routed_wglChoosePixelFormatARB(HDC dc, const int* iAttribs, const FLOAT* fAttribs, UINT maxFormats,
                                          int* formats, UINT* numFormats) {
  SetBreadcrumb1(TAG("Routed_wglChoosePixelFormatARB"));
  const auto real = FunctionCast<ChooseArbFn>(g_procTable[0].saved);
  if (!real) return FALSE;
  if (hub::QuadBufferStereo) {
    // The host's pairs, then WGL_STEREO_ARB = 1 and the terminator.
    int pairs = 0;
    while (iAttribs && iAttribs[2 * pairs] != 0 && pairs < 256) ++pairs;
    // Room for the longest list: 256 pairs fill indices 0 to 511, the stereo pair takes 512 and
    // 513, and the zeros after it end the list.
    int stereo[2 * 258] = {};
    if (pairs) std::memcpy(stereo, iAttribs, sizeof(int) * 2 * std::size_t(pairs));
    stereo[2 * pairs] = kWglStereoArb;
    stereo[2 * pairs + 1] = 1;
    UINT found = 0;
    // The count goes to a local first, so a stereo attempt that finds nothing leaves numFormats
    // untouched before the host's own list is tried below.
    if (real(dc, stereo, fAttribs, maxFormats, formats, &found) && found > 0) {
      if (numFormats) *numFormats = found;
      return TRUE;
    }
  }
  return real(dc, iAttribs, fAttribs, maxFormats, formats, numFormats);
}
