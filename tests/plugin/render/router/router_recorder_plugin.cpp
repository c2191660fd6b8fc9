// Records pinball-host's display-list calls on either side of JIX's router.
// Built twice: the upper recorder is loaded after JIX (--load JIX --load
// upper), so its detours sit on top of JIX's and see the host's own calls;
// the lower one is loaded before JIX and sees what JIX let through to the
// driver. Both append whole lines with one write() each to the file named by
// $ROUTER_RECORD_FILE, so the file keeps the calls' nesting:
//   upper  F|frame                          a game-window swap
//          R|id                             a model resource looked up
//          N|list|resource                  a list compiled under a resource
//          T|texture|invisible              a host texture upload (RGBA)
//          M|list0|list1|list2              the dot-matrix display's lists
//          C|frame|game|compiling|list|tex2d0|bound0|tex2dOther   then
//          E                                after the router returned
//   lower  D|list                           a call that reached the driver
// The texture state comes from the driver itself (not through the kit's
// stubs), so asking for it changes nothing JIX tracks.
#include <GL/gl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "detours.h"
#include "win/hostmem.h"
#include "windows.h"

namespace {

int g_fd = -1;

void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) {
  if (g_fd < 0) return;
  char text[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text - 1, format, args);
  va_end(args);
  if (n < 0) return;
  if (n > int(sizeof text) - 2) n = int(sizeof text) - 2;
  text[n++] = '\n';
  if (write(g_fd, text, std::size_t(n)) != n) return;
}

#define REAL(name) decltype(&name) Real_##name = name

REAL(glCallList);

template <typename T>
void Attach(T* real, T routed) {
  DetourAttach(reinterpret_cast<PVOID*>(real), reinterpret_cast<PVOID>(routed));
}
#define ATTACH(name) Attach(&Real_##name, Routed_##name)

#ifdef ROUTER_RECORDER_UPPER

// Handed out by wglGetProcAddress; not declared by <GL/gl.h>.
extern "C" void glActiveTexture(GLenum unit);

REAL(SwapBuffers);
REAL(wglCreateContext);
REAL(FindResourceA);
REAL(glNewList);
REAL(glEndList);
REAL(glTexImage2D);
REAL(glColor4fv);
REAL(glCallLists);
REAL(glLightfv);
REAL(glMaterialfv);
REAL(glEnable);
REAL(glDisable);
REAL(glEnd);

// The driver's own entry points, past every detour.
struct Driver {
  void (*activeTexture)(GLenum) = nullptr;
  void (*getIntegerv)(GLenum, GLint*) = nullptr;
  GLboolean (*isEnabled)(GLenum) = nullptr;
  bool Load() {
    void* gl = dlopen("libOpenGL.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!gl) return false;
    activeTexture = reinterpret_cast<void (*)(GLenum)>(dlsym(gl, "glActiveTexture"));
    getIntegerv = reinterpret_cast<void (*)(GLenum, GLint*)>(dlsym(gl, "glGetIntegerv"));
    isEnabled = reinterpret_cast<GLboolean (*)(GLenum)>(dlsym(gl, "glIsEnabled"));
    return activeTexture && getIntegerv && isEnabled;  // kept open for the run
  }
} g_driver;

// Calls our detours make into the chain below, and JIX's own calls from
// inside them, are not the host's.
int g_depth = 0;
struct Nested {
  Nested() { ++g_depth; }
  ~Nested() { --g_depth; }
};

HGLRC g_gameContext = nullptr;  // the first context the host makes
int g_frame = 0;
int g_resource = 0;
bool g_compiling = false;
const GLfloat* g_lastColour = nullptr;
bool g_dmdFound = false;

bool InGame() { return g_gameContext && wglGetCurrentContext() == g_gameContext; }

struct Units {
  bool tex2d0 = false, other = false;
  GLint bound0 = 0;
};
Units ReadUnits() {
  Units u;
  GLint active = GL_TEXTURE0;
  g_driver.getIntegerv(GL_ACTIVE_TEXTURE, &active);
  for (GLenum unit = 0; unit < 8; ++unit) {
    g_driver.activeTexture(GL_TEXTURE0 + unit);
    const bool on = g_driver.isEnabled(GL_TEXTURE_2D);
    if (unit == 0) {
      u.tex2d0 = on;
      g_driver.getIntegerv(GL_TEXTURE_BINDING_2D, &u.bound0);
    } else if (on) {
      u.other = true;
    }
  }
  g_driver.activeTexture(GLenum(active));
  return u;
}

// The display's colour floats sit at H(824) and its lists at H(772..780):
// the host hands that colour pointer over right before the first list.
void NoteDisplayLists(GLuint list) {
  if (g_dmdFound || !g_lastColour) return;
  const hostmem::Handle colour = hostmem::HandleOf(g_lastColour);
  if (colour < 52) return;
  uint32_t lists[3] = {};
  if (!hostmem::Read(colour - 52, 0, lists, sizeof lists) || lists[0] != list) return;
  g_dmdFound = true;
  Line("M|%u|%u|%u", lists[0], lists[1], lists[2]);
}

BOOL WINAPI Routed_SwapBuffers(HDC dc) {
  if (g_depth == 0 && InGame()) Line("F|%d", ++g_frame);
  Nested n;
  return Real_SwapBuffers(dc);
}
HGLRC WINAPI Routed_wglCreateContext(HDC dc) {
  HGLRC rc = Real_wglCreateContext(dc);
  if (!g_gameContext) g_gameContext = rc;
  return rc;
}
HRSRC WINAPI Routed_FindResourceA(HMODULE module, LPCSTR id, LPCSTR type) {
  if (g_depth == 0 && IS_INTRESOURCE(id)) {
    g_resource = int(uintptr_t(id));
    Line("R|%d", g_resource);
  }
  Nested n;
  return Real_FindResourceA(module, id, type);
}
void APIENTRY Routed_glNewList(GLuint list, GLenum mode) {
  if (g_depth == 0) {
    g_compiling = true;
    Line("N|%u|%d", list, g_resource);
  }
  Nested n;
  Real_glNewList(list, mode);
}
void APIENTRY Routed_glEndList() {
  if (g_depth == 0) g_compiling = false;
  Nested n;
  Real_glEndList();
}
void APIENTRY Routed_glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                                  GLenum format, GLenum type, const GLvoid* pixels) {
  if (g_depth == 0 && target == GL_TEXTURE_2D && level == 0 && format == GL_RGBA && type == GL_UNSIGNED_BYTE &&
      pixels && w > 0 && h > 0) {
    const auto* p = static_cast<const unsigned char*>(pixels);
    bool clear = true;
    for (std::size_t i = 0, n = std::size_t(w) * std::size_t(h); i < n && clear; ++i) clear = p[4 * i + 3] == 0;
    GLint bound = 0;
    g_driver.getIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    Line("T|%d|%d", bound, clear ? 1 : 0);
  }
  Nested n;
  Real_glTexImage2D(target, level, internal, w, h, border, format, type, pixels);
}
void APIENTRY Routed_glColor4fv(const GLfloat* c) {
  if (g_depth == 0) g_lastColour = c;
  Nested n;
  Real_glColor4fv(c);
}
void APIENTRY Routed_glCallList(GLuint list) {
  if (g_depth != 0) {
    Real_glCallList(list);
    return;
  }
  NoteDisplayLists(list);
  const Units u = ReadUnits();
  Line("C|%d|%d|%d|%u|%d|%d|%d", g_frame, InGame() ? 1 : 0, g_compiling ? 1 : 0, list, u.tex2d0 ? 1 : 0,
       int(u.bound0), u.other ? 1 : 0);
  {
    Nested n;
    Real_glCallList(list);
  }
  Line("E");
}
// Passed through; only so that JIX's own list calls from inside them are
// not taken for the host's.
void APIENTRY Routed_glCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
  Nested nested;
  Real_glCallLists(n, type, lists);
}
void APIENTRY Routed_glLightfv(GLenum light, GLenum pname, const GLfloat* params) {
  Nested n;
  Real_glLightfv(light, pname, params);
}
void APIENTRY Routed_glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
  Nested n;
  Real_glMaterialfv(face, pname, params);
}
void APIENTRY Routed_glEnable(GLenum cap) {
  Nested n;
  Real_glEnable(cap);
}
void APIENTRY Routed_glDisable(GLenum cap) {
  Nested n;
  Real_glDisable(cap);
}
void APIENTRY Routed_glEnd() {
  Nested n;
  Real_glEnd();
}

bool AttachAll() {
  if (!g_driver.Load()) return false;
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  ATTACH(SwapBuffers);
  ATTACH(wglCreateContext);
  ATTACH(FindResourceA);
  ATTACH(glNewList);
  ATTACH(glEndList);
  ATTACH(glTexImage2D);
  ATTACH(glColor4fv);
  ATTACH(glCallList);
  ATTACH(glCallLists);
  ATTACH(glLightfv);
  ATTACH(glMaterialfv);
  ATTACH(glEnable);
  ATTACH(glDisable);
  ATTACH(glEnd);
  return DetourTransactionCommit() == NO_ERROR;
}

#else  // the lower recorder

void APIENTRY Routed_glCallList(GLuint list) {
  Line("D|%u", list);
  Real_glCallList(list);
}

bool AttachAll() {
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  ATTACH(glCallList);
  return DetourTransactionCommit() == NO_ERROR;
}

#endif

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (const char* path = std::getenv("ROUTER_RECORD_FILE"))
      g_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (!AttachAll()) std::fprintf(stderr, "router-recorder: could not attach\n");
  } else if (reason == DLL_PROCESS_DETACH && g_fd >= 0) {
    close(g_fd);
    g_fd = -1;
  }
  return TRUE;
}
