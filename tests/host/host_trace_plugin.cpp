// A library the tests load into pinball-host with --load, the way the launcher
// loads JIX. In DllMain it attaches detours through the interception kit to the
// calls the host makes, and writes one line per call to the file named by
// $HOST_TRACE_FILE. At the first game-window swap it also records what a
// library can see of the host: the command line, the windows and the menu.
// $HOST_TRACE_KEYS ("lshift", "rshift", "fps") holds keys down from the start.
#include <GL/gl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "detours.h"
#include "windows.h"

// Handed out by wglGetProcAddress; not declared by <GL/gl.h>.
extern "C" void glUseProgramObjectARB(unsigned int program);

namespace {

FILE* g_out = nullptr;
// Only names that Routed_CreateFileA opened with success get in, and Routed_CloseHandle takes them
// out, so a handle value that is used again later doesn't show an old file's name.
std::map<HANDLE, std::string> g_names;  // open file handles -> names
// Counts SwapBuffers calls on whatever window; the first one triggers RecordHostView.
int g_swaps = 0;

// Declared apart from its definition because GCC takes a trailing attribute only on a declaration.
// With it the compiler checks each call's arguments against its format string.
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) {
  // Without an output file the detours still pass each call on; they just leave no trace.
  if (!g_out) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(g_out, format, args);
  va_end(args);
  std::fputc('\n', g_out);
}

// glGetIntegerv is not among the detoured calls, so asking for the depth adds no line of its own.
// The depth starts at -1, so a query that writes nothing shows up as -1 and not as a random
// number.
int ModelviewDepth() {
  GLint depth = -1;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  return depth;
}

// Keeps ASCII and turns each other character into '?', so a trace line stays plain text; a null
// pointer gives an empty string.
std::string Narrow(const wchar_t* w) {
  std::string s;
  for (; w && *w; ++w) s.push_back(*w < 128 ? char(*w) : '?');
  return s;
}

// "?" stands for a handle that Routed_CreateFileA never saw. Routed_CloseHandle relies on that
// value to tell files from other handles.
std::string NameOf(HANDLE h) {
  auto it = g_names.find(h);
  return it == g_names.end() ? "?" : it->second;
}

// Real_X starts as X itself; after the commit it reaches what X did before.
#define REAL(name) decltype(&name) Real_##name = name

// ---- files, storage, resources ----
REAL(CreateFileA);
REAL(ReadFile);
REAL(WriteFile);
REAL(GetFileSize);
REAL(CloseHandle);
REAL(DeleteFileA);
REAL(StgOpenStorage);
REAL(FindResourceA);
REAL(ShowWindow);
REAL(GetDlgItem);
REAL(SendMessageA);
REAL(ChooseColorA);
REAL(GetOpenFileNameA);

HANDLE WINAPI Routed_CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disp,
                                 DWORD flags, HANDLE templ) {
  // The real call comes first because the line reports whether it worked and the map needs the
  // handle it returns.
  HANDLE h = Real_CreateFileA(name, access, share, sa, disp, flags, templ);
  Line("CreateFileA|%s|%08X|%u|%s", name ? name : "", unsigned(access), unsigned(share),
       h == INVALID_HANDLE_VALUE ? "fail" : "ok");
  if (h != INVALID_HANDLE_VALUE && name) g_names[h] = name;
  return h;
}
BOOL WINAPI Routed_ReadFile(HANDLE h, LPVOID buf, DWORD n, LPDWORD got, LPOVERLAPPED ov) {
  const BOOL ok = Real_ReadFile(h, buf, n, got, ov);
  // Written after the real call, which fills in the count: asking for 8 bytes and getting 5 ends
  // the line in "|8|5". A caller that passes no count pointer is shown as 0.
  Line("ReadFile|%s|%u|%u", NameOf(h).c_str(), unsigned(n), got ? unsigned(*got) : 0u);
  return ok;
}
BOOL WINAPI Routed_WriteFile(HANDLE h, LPCVOID buf, DWORD n, LPDWORD written, LPOVERLAPPED ov) {
  const BOOL ok = Real_WriteFile(h, buf, n, written, ov);
  // Logs the size asked for, not the size written, so it needs nothing from the `written` pointer.
  Line("WriteFile|%s|%u", NameOf(h).c_str(), unsigned(n));
  return ok;
}
DWORD WINAPI Routed_GetFileSize(HANDLE h, LPDWORD high) {
  const DWORD size = Real_GetFileSize(h, high);
  // Only the low 32 bits are logged; a failure shows as 4294967295, the value of
  // INVALID_FILE_SIZE.
  Line("GetFileSize|%s|%u", NameOf(h).c_str(), unsigned(size));
  return size;
}
BOOL WINAPI Routed_CloseHandle(HANDLE h) {
  // The name is copied before the erase, which destroys the string in the map.
  const std::string name = NameOf(h);
  g_names.erase(h);
  const BOOL ok = Real_CloseHandle(h);
  // Handles of other kinds pass through here too; without this test each of them would add a "?"
  // line.
  if (name != "?") Line("CloseHandle|%s", name.c_str());
  return ok;
}
BOOL WINAPI Routed_DeleteFileA(LPCSTR name) {
  // Written before the file goes, so the line shows the attempt and says nothing of the result.
  Line("DeleteFileA|%s", name ? name : "");
  return Real_DeleteFileA(name);
}
HRESULT Routed_StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                              IStorage** out) {
  const HRESULT hr = Real_StgOpenStorage(name, priority, mode, exclude, reserved, out);
  Line("StgOpenStorage|%s|%08X", Narrow(name).c_str(), unsigned(hr));
  return hr;
}
HRSRC WINAPI Routed_FindResourceA(HMODULE module, LPCSTR id, LPCSTR type) {
  HRSRC r = Real_FindResourceA(module, id, type);
  // The id is printed as a number, which suits ids made with MAKEINTRESOURCE: 101 prints as 101.
  // The type can be a number in a pointer as well, and printing that with %s would read a bad
  // address, hence the "#".
  Line("FindResourceA|%s|%u|%s|%s", module ? "module" : "null", unsigned(uintptr_t(id)),
       IS_INTRESOURCE(type) ? "#" : type, r ? "ok" : "fail");
  return r;
}
HWND WINAPI Routed_GetDlgItem(HWND dlg, int id) {
  HWND item = Real_GetDlgItem(dlg, id);
  Line("GetDlgItem|%d|%s", id, item ? "ok" : "fail");
  return item;
}
LRESULT WINAPI Routed_SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Sent first because the line ends with the reply, which for WM_GETTEXT is the number of
  // characters copied. For that message lp is a buffer address that can differ from run to run, so
  // the line holds the word "text" in its place.
  const LRESULT r = Real_SendMessageA(hwnd, msg, wp, lp);
  // The colour control's messages: set colour and get text.
  if (msg == 0x467 || msg == WM_GETTEXT)
    Line("SendMessageA|%u|%d|%s|%lld", msg, GetDlgCtrlID(hwnd),
         msg == WM_GETTEXT ? "text" : std::to_string(static_cast<unsigned long long>(lp)).c_str(),
         static_cast<long long>(r));
  return r;
}
BOOL WINAPI Routed_ChooseColorA(LPCHOOSECOLORA cc) {
  const BOOL ok = Real_ChooseColorA(cc);
  // Read after the dialog returns, so it is the colour left in the structure, whether the user
  // confirmed (1) or cancelled (0).
  Line("ChooseColorA|%d|%u", ok, unsigned(cc->rgbResult));
  return ok;
}
BOOL WINAPI Routed_GetOpenFileNameA(LPOPENFILENAMEA ofn) {
  // The filter through its ending pair of NULs, as hex.
  std::string hex;
  if (const char* f = ofn->lpstrFilter) {
    // n ends on the second NUL of the closing pair. For "A", NUL, "B", NUL, NUL it stops at 4, and
    // the loop below writes 4100420000. A filter that starts with a NUL stops at 0, and the 4096
    // limit ends the scan when no pair turns up.
    std::size_t n = 0;
    while (n < 4096 && !(f[n] == 0 && (n == 0 || f[n - 1] == 0))) ++n;
    // Runs up to and including n so that the last NUL is in the hex; the second test matters when
    // the scan gave up at 4096.
    for (std::size_t i = 0; i <= n && i < 4096; ++i) {
      char b[4];
      // The cast to unsigned char keeps a byte from 80 up at two digits; a signed char would be
      // widened to FFFFFF.. and cut off by the small buffer.
      std::snprintf(b, sizeof b, "%02X", unsigned(static_cast<unsigned char>(f[i])));
      hex += b;
    }
  }
  const BOOL ok = Real_GetOpenFileNameA(ofn);
  // The path is logged only when the dialog succeeded, since the buffer holds no choice after a
  // cancel.
  Line("GetOpenFileNameA|%d|%s|%s", ok, hex.c_str(), ok && ofn->lpstrFile ? ofn->lpstrFile : "");
  return ok;
}
BOOL WINAPI Routed_ShowWindow(HWND hwnd, int cmd) {
  char cls[64] = {};
  GetClassNameA(hwnd, cls, sizeof cls);
  // Logged ahead of the real call, so lines for calls made while the window is being shown come
  // after this one.
  Line("ShowWindow|%s|%d", cls, cmd);
  return Real_ShowWindow(hwnd, cmd);
}

// ---- WGL ----
REAL(ChoosePixelFormat);
REAL(SetPixelFormat);
REAL(wglCreateContext);
REAL(wglMakeCurrent);
REAL(wglGetProcAddress);
REAL(SwapBuffers);

// Declared here because the swap detour below calls it, while its body stands after the GL
// detours.
void RecordHostView(HDC hdc);

int WINAPI Routed_ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* pfd) {
  // Logs what the host asks for; the format number chosen is not on this line. The pfd pointer is
  // read without a test, so it must not be null.
  Line("ChoosePixelFormat|%08X|%u|%u|%u|%u", unsigned(pfd->dwFlags), unsigned(pfd->iPixelType),
       unsigned(pfd->cDepthBits), unsigned(pfd->cStencilBits), unsigned(pfd->cColorBits));
  return Real_ChoosePixelFormat(hdc, pfd);
}
BOOL WINAPI Routed_SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* pfd) {
  Line("SetPixelFormat|%d", format);
  return Real_SetPixelFormat(hdc, format, pfd);
}
HGLRC WINAPI Routed_wglCreateContext(HDC hdc) {
  Line("wglCreateContext");
  return Real_wglCreateContext(hdc);
}
BOOL WINAPI Routed_wglMakeCurrent(HDC hdc, HGLRC rc) {
  Line("wglMakeCurrent|%s", rc ? "context" : "null");
  return Real_wglMakeCurrent(hdc, rc);
}
PROC WINAPI Routed_wglGetProcAddress(LPCSTR name) {
  Line("wglGetProcAddress|%s", name);
  return Real_wglGetProcAddress(name);
}
BOOL WINAPI Routed_SwapBuffers(HDC hdc) {
  char cls[64] = {};
  GetClassNameA(WindowFromDC(hdc), cls, sizeof cls);
  // GL starts the modelview stack at depth 1, so a higher number here means that pushes were not
  // matched by pops when the frame ended.
  Line("SwapBuffers|%s|%d", cls, ModelviewDepth());
  // Taken before the real swap, so the CommandLine, window and menu lines follow the first
  // SwapBuffers line directly and come before anything the second frame logs.
  if (++g_swaps == 1) RecordHostView(hdc);
  return Real_SwapBuffers(hdc);
}

// ---- GL ----
REAL(glGenTextures);
REAL(glBindTexture);
REAL(glTexImage2D);
REAL(glGenLists);
REAL(glNewList);
REAL(glEndList);
REAL(glVertexPointer);
REAL(glNormalPointer);
REAL(glTexCoordPointer);
REAL(glDrawArrays);
REAL(glCallList);
REAL(glCallLists);
REAL(glMultMatrixf);
REAL(glLightfv);
REAL(glPushMatrix);
REAL(glPopMatrix);
REAL(glMatrixMode);
REAL(glLoadIdentity);
REAL(glOrtho);
REAL(glFrustum);
REAL(glTranslated);
REAL(glTranslatef);
REAL(glRotatef);
REAL(glScalef);
REAL(glEnable);
REAL(glDisable);
REAL(glColor4f);
REAL(glColor4fv);
REAL(glMaterialf);
REAL(glMaterialfv);
REAL(glClear);
REAL(glClipPlane);
REAL(glStencilFunc);
REAL(glColorMask);
REAL(glBegin);
REAL(glEnd);
REAL(glActiveTexture);
REAL(glTexEnvi);
REAL(glTexGenf);
REAL(glUseProgramObjectARB);

void Routed_glGenTextures(GLsizei n, GLuint* ids) {
  // GL fills in the ids, so the line has to wait for the real call. Only the first id is logged:
  // three textures 7, 8 and 9 give "3|7". With n at 0 the array is not read.
  Real_glGenTextures(n, ids);
  Line("glGenTextures|%d|%u", n, n > 0 ? ids[0] : 0u);
}
void Routed_glBindTexture(GLenum target, GLuint id) {
  Line("glBindTexture|%u|%u", target, id);
  Real_glBindTexture(target, id);
}
void Routed_glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                         GLenum format, GLenum type, const void* pixels) {
  // Level, internal format and border are passed on but not logged.
  Line("glTexImage2D|%d|%d|%u|%u", w, h, format, type);
  Real_glTexImage2D(target, level, internal, w, h, border, format, type, pixels);
}
GLuint Routed_glGenLists(GLsizei n) {
  // The line needs the first id of the new range, so the real call goes first; GL returns 0 when
  // it could not make the lists.
  const GLuint first = Real_glGenLists(n);
  Line("glGenLists|%d|%u", n, first);
  return first;
}
void Routed_glNewList(GLuint id, GLenum mode) {
  // The lines from here to "glEndList" are the calls that were made while the list was open, so a
  // reader can tell a list's contents from direct drawing.
  Line("glNewList|%u|%u", id, mode);
  Real_glNewList(id, mode);
}
void Routed_glEndList() {
  Line("glEndList");
  Real_glEndList();
}
void Routed_glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
  Line("glVertexPointer|%d|%d", size, stride);
  Real_glVertexPointer(size, type, stride, p);
}
void Routed_glNormalPointer(GLenum type, GLsizei stride, const void* p) {
  Line("glNormalPointer|%d", stride);
  Real_glNormalPointer(type, stride, p);
}
void Routed_glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* p) {
  Line("glTexCoordPointer|%d|%d", size, stride);
  Real_glTexCoordPointer(size, type, stride, p);
}
void Routed_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  Line("glDrawArrays|%u|%d|%d", mode, first, count);
  Real_glDrawArrays(mode, first, count);
}
void Routed_glCallList(GLuint id) {
  Line("glCallList|%u", id);
  Real_glCallList(id);
}
void Routed_glCallLists(GLsizei n, GLenum type, const void* lists) {
  std::string text;
  // With byte-sized ids a call often draws text, one list per character, so the bytes are logged
  // as characters: three ids 65, 66, 67 give "3|5121|ABC". Other types are logged without
  // contents. At most 200 bytes are copied, and a zero byte ends the logged text early.
  if (type == GL_UNSIGNED_BYTE)
    for (GLsizei i = 0; i < n && i < 200; ++i) text.push_back(static_cast<const char*>(lists)[i]);
  Line("glCallLists|%d|%u|%s", n, type, text.c_str());
  Real_glCallLists(n, type, lists);
}
void Routed_glMultMatrixf(const GLfloat* m) {
  // Values are in memory order. GL matrices are stored by columns, so a translation is found in
  // the 13th to 15th number.
  Line("glMultMatrixf|%g|%g|%g|%g|%g|%g|%g|%g|%g|%g|%g|%g|%g|%g|%g|%g", m[0], m[1], m[2], m[3], m[4], m[5], m[6],
       m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]);
  Real_glMultMatrixf(m);
}
void Routed_glLightfv(GLenum light, GLenum pname, const GLfloat* p) {
  // Vectors carry four values, the attenuation array three (constant,
  // linear, quadratic), anything else one.
  const int n = (pname == GL_POSITION || pname == GL_AMBIENT || pname == GL_DIFFUSE || pname == GL_SPECULAR) ? 4
                : pname == GL_CONSTANT_ATTENUATION ? 3
                                                    : 1;
  // The light is logged as an index, so GL_LIGHT2 prints 2. The depth is there because GL
  // transforms a light's position by the modelview matrix in force at this call. Values past n are
  // never read, as the caller's array may end there; they print as 0.
  Line("glLightfv|%u|%u|%d|%g|%g|%g|%g", light - GL_LIGHT0, pname, ModelviewDepth(), p[0], n > 1 ? p[1] : 0.0f,
       n > 2 ? p[2] : 0.0f, n > 3 ? p[3] : 0.0f);
  Real_glLightfv(light, pname, p);
}
void Routed_glPushMatrix() {
  Line("glPushMatrix");
  Real_glPushMatrix();
}
void Routed_glPopMatrix() {
  Line("glPopMatrix");
  Real_glPopMatrix();
}
void Routed_glMatrixMode(GLenum mode) {
  Line("glMatrixMode|%u", mode);
  Real_glMatrixMode(mode);
}
void Routed_glLoadIdentity() {
  Line("glLoadIdentity");
  Real_glLoadIdentity();
}
void Routed_glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  Line("glOrtho|%g|%g|%g|%g|%g|%g", l, r, b, t, n, f);
  Real_glOrtho(l, r, b, t, n, f);
}
void Routed_glFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  Line("glFrustum|%g|%g|%g|%g|%g|%g", l, r, b, t, n, f);
  Real_glFrustum(l, r, b, t, n, f);
}
void Routed_glTranslated(GLdouble x, GLdouble y, GLdouble z) {
  Line("glTranslated|%g|%g|%g", x, y, z);
  Real_glTranslated(x, y, z);
}
void Routed_glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  Line("glTranslatef|%g|%g|%g", x, y, z);
  Real_glTranslatef(x, y, z);
}
void Routed_glRotatef(GLfloat a, GLfloat x, GLfloat y, GLfloat z) {
  Line("glRotatef|%g|%g|%g|%g", a, x, y, z);
  Real_glRotatef(a, x, y, z);
}
void Routed_glScalef(GLfloat x, GLfloat y, GLfloat z) {
  Line("glScalef|%g|%g|%g", x, y, z);
  Real_glScalef(x, y, z);
}
void Routed_glEnable(GLenum cap) {
  Line("glEnable|%u", cap);
  Real_glEnable(cap);
}
void Routed_glDisable(GLenum cap) {
  Line("glDisable|%u", cap);
  Real_glDisable(cap);
}
void Routed_glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  Line("glColor4f|%g|%g|%g|%g", r, g, b, a);
  Real_glColor4f(r, g, b, a);
}
void Routed_glColor4fv(const GLfloat* c) {
  Line("glColor4fv|%g|%g|%g|%g", c[0], c[1], c[2], c[3]);
  Real_glColor4fv(c);
}
void Routed_glMaterialf(GLenum face, GLenum pname, GLfloat v) {
  Line("glMaterialf|%u|%u|%g", face, pname, v);
  Real_glMaterialf(face, pname, v);
}
void Routed_glMaterialfv(GLenum face, GLenum pname, const GLfloat* v) {
  // Only the fourth value is logged, which is alpha for a colour, so v must point to at least four
  // floats.
  Line("glMaterialfv|%u|%u|%g", face, pname, v[3]);
  Real_glMaterialfv(face, pname, v);
}
void Routed_glClear(GLbitfield mask) {
  Line("glClear|%u", mask);
  Real_glClear(mask);
}
void Routed_glClipPlane(GLenum plane, const GLdouble* eq) {
  // The plane is logged as an index from 0, followed by the four coefficients as given, before GL
  // transforms them by the modelview matrix.
  Line("glClipPlane|%u|%g|%g|%g|%g", plane - GL_CLIP_PLANE0, eq[0], eq[1], eq[2], eq[3]);
  Real_glClipPlane(plane, eq);
}
void Routed_glStencilFunc(GLenum func, GLint ref, GLuint mask) {
  Line("glStencilFunc|%u|%d|%u", func, ref, mask);
  Real_glStencilFunc(func, ref, mask);
}
void Routed_glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  // Four digits without separators; a mask that shuts off alpha alone prints as 1110.
  Line("glColorMask|%d%d%d%d", r, g, b, a);
  Real_glColorMask(r, g, b, a);
}
void Routed_glBegin(GLenum mode) {
  Line("glBegin|%u", mode);
  Real_glBegin(mode);
}
void Routed_glEnd() {
  Line("glEnd");
  Real_glEnd();
}
void Routed_glActiveTexture(GLenum unit) {
  // Logged as an index, so GL_TEXTURE1 prints 1.
  Line("glActiveTexture|%u", unit - GL_TEXTURE0);
  Real_glActiveTexture(unit);
}
void Routed_glTexEnvi(GLenum target, GLenum pname, GLint param) {
  Line("glTexEnvi|%u|%u|%d", target, pname, param);
  Real_glTexEnvi(target, pname, param);
}
void Routed_glTexGenf(GLenum coord, GLenum pname, GLfloat param) {
  Line("glTexGenf|%u|%u|%g", coord, pname, param);
  Real_glTexGenf(coord, pname, param);
}
void Routed_glUseProgramObjectARB(unsigned int program) {
  Line("glUseProgramObjectARB|%u", program);
  Real_glUseProgramObjectARB(program);
}

// What a library can see of the host at its first swap.
void RecordHostView(HDC hdc) {
  Line("CommandLine|%s", GetCommandLineA());
  HWND game = WindowFromDC(hdc);
  char title[256] = {};
  GetWindowTextA(game, title, sizeof title);
  std::string hex;
  // The title goes out as hex so that bytes outside ASCII, such as A9, can be compared whatever
  // the encoding of the trace file.
  for (const char* p = title; *p; ++p) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", unsigned(static_cast<unsigned char>(*p)));
    hex += b;
  }
  RECT rc{};
  GetClientRect(game, &rc);
  Line("GameWindow|%s|%ld|%ld", hex.c_str(), long(rc.right - rc.left), long(rc.bottom - rc.top));
  // The lambda captures nothing, which lets it turn into the plain function pointer EnumWindows
  // takes; it reaches the trace through the global g_out. It returns TRUE on each path, since
  // FALSE would end the enumeration before all windows were listed.
  EnumWindows(
      [](HWND hwnd, LPARAM) -> BOOL {
        char cls[64] = {};
        GetClassNameA(hwnd, cls, sizeof cls);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        // The last field tells the host's own windows (1) from those of other processes (0).
        Line("Window|%s|%d|%d", cls, IsWindowVisible(hwnd) ? 1 : 0, pid == GetCurrentProcessId() ? 1 : 0);
        if (strcasecmp(cls, "futurepinball") == 0) {
          char title[256] = {};
          GetWindowTextA(hwnd, title, sizeof title);
          Line("MainTitle|%s", title);
        }
        HMENU menu = GetMenu(hwnd);
        // Only windows of the main class have their menu listed; the others end with their
        // "Window" line.
        if (!menu || strcasecmp(cls, "futurepinball") != 0) return TRUE;
        const int count = GetMenuItemCount(menu);
        Line("MenuCount|%d", count);
        for (int i = 0; i < count; ++i) {
          char text[256] = {};
          GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
          Line("MenuItem|%d|%s", i, text);
        }
        // The submenu to list sits at position 4 on a bar of six items and is looked for at
        // position 5 otherwise.
        const int pos = count == 6 ? 4 : 5;
        HMENU sub = GetSubMenu(menu, pos);
        // Without a submenu n is -1, so the loop is skipped and no "WindowMenu" line is written.
        const int n = sub ? GetMenuItemCount(sub) : -1;
        for (int i = 0; i < n; ++i) {
          char text[512] = {};
          GetMenuStringA(sub, UINT(i), text, sizeof text, MF_BYPOSITION);
          // The number is the item's state flags, in which a check mark or greying shows.
          Line("WindowMenu|%d|%u|%s", i, GetMenuState(sub, UINT(i), MF_BYPOSITION), text);
        }
        return TRUE;
      },
      0);
}

// Both parameters share T, so a detour whose signature differs from the real function's fails to
// compile. The casts inside would hide such a mismatch until the call went wrong at run time.
template <typename T>
void Attach(T* real, T routed) {
  DetourAttach(reinterpret_cast<PVOID*>(real), reinterpret_cast<PVOID>(routed));
}
// A traced call needs three things under one name: a REAL line, a Routed_ function and an ATTACH
// line in AttachAll. Without the last, the detour compiles but is never reached.
#define ATTACH(name) Attach(&Real_##name, Routed_##name)

void AttachAll() {
  // The attaches below are gathered in one transaction and take effect together at the commit.
  // Until then the Real_ pointers still hold the functions themselves.
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  ATTACH(CreateFileA);
  ATTACH(ReadFile);
  ATTACH(WriteFile);
  ATTACH(GetFileSize);
  ATTACH(CloseHandle);
  ATTACH(DeleteFileA);
  ATTACH(StgOpenStorage);
  ATTACH(FindResourceA);
  ATTACH(ShowWindow);
  ATTACH(GetDlgItem);
  ATTACH(SendMessageA);
  ATTACH(ChooseColorA);
  ATTACH(GetOpenFileNameA);
  ATTACH(ChoosePixelFormat);
  ATTACH(SetPixelFormat);
  ATTACH(wglCreateContext);
  ATTACH(wglMakeCurrent);
  ATTACH(wglGetProcAddress);
  ATTACH(SwapBuffers);
  ATTACH(glGenTextures);
  ATTACH(glBindTexture);
  ATTACH(glTexImage2D);
  ATTACH(glGenLists);
  ATTACH(glNewList);
  ATTACH(glEndList);
  ATTACH(glVertexPointer);
  ATTACH(glNormalPointer);
  ATTACH(glTexCoordPointer);
  ATTACH(glDrawArrays);
  ATTACH(glCallList);
  ATTACH(glCallLists);
  ATTACH(glMultMatrixf);
  ATTACH(glLightfv);
  ATTACH(glPushMatrix);
  ATTACH(glPopMatrix);
  ATTACH(glMatrixMode);
  ATTACH(glLoadIdentity);
  ATTACH(glOrtho);
  ATTACH(glFrustum);
  ATTACH(glTranslated);
  ATTACH(glTranslatef);
  ATTACH(glRotatef);
  ATTACH(glScalef);
  ATTACH(glEnable);
  ATTACH(glDisable);
  ATTACH(glColor4f);
  ATTACH(glColor4fv);
  ATTACH(glMaterialf);
  ATTACH(glMaterialfv);
  ATTACH(glClear);
  ATTACH(glClipPlane);
  ATTACH(glStencilFunc);
  ATTACH(glColorMask);
  ATTACH(glBegin);
  ATTACH(glEnd);
  ATTACH(glActiveTexture);
  ATTACH(glTexEnvi);
  ATTACH(glTexGenf);
  ATTACH(glUseProgramObjectARB);
  // "Attached|0" means success (NO_ERROR). The commit changes the Real_ pointers, so from here on
  // the detours can call through to the old behaviour.
  const LONG result = DetourTransactionCommit();
  Line("Attached|%ld", long(result));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // The order matters: the file is opened first so that the later steps can write to it, and the
  // detours go in last, so the setup's own calls are not traced.
  if (reason == DLL_PROCESS_ATTACH) {
    // Mode "w" empties the file, so each load starts a new trace.
    if (const char* path = std::getenv("HOST_TRACE_FILE")) g_out = std::fopen(path, "w");
    // The buffering must be set before anything is written to the stream, so this stays ahead of
    // the first Line.
    if (g_out) std::setvbuf(g_out, nullptr, _IOLBF, 0);  // lines survive a crash
    Line("Loaded|%s", GetCommandLineA());
    if (const char* keys = std::getenv("HOST_TRACE_KEYS")) {
      // A plain substring search, so names can be combined with whatever separator: "lshift,fps"
      // holds both keys.
      if (std::strstr(keys, "lshift")) win::SetKeyDown(VK_LSHIFT, true);
      if (std::strstr(keys, "rshift")) win::SetKeyDown(VK_RSHIFT, true);
      if (std::strstr(keys, "fps")) win::SetKeyDown('F', true);  // the frame-rate toggle
    }
    AttachAll();
  } else if (reason == DLL_PROCESS_DETACH && g_out) {
    Line("Detached");
    std::fclose(g_out);
    // The detours are not taken out here, so a call that still arrives must find a null g_out and
    // skip writing to the closed file.
    g_out = nullptr;
  }
  // TRUE also when no trace file could be opened, so that the load itself does not fail.
  return TRUE;
}
