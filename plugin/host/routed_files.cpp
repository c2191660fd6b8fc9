// The host's file, resource and dialog calls, and the GL calls attached with
// them. Each passes straight to the original for now; the table-file, resource
// and view work lands here. All but the plain file reads and writes and the
// dialogs count their nesting depth and leave breadcrumb 1.
#include "host/dllmain.h"
#include "host/interceptions.h"

// Forwards the host's file, storage, resource, dialog, window and GL calls to the system with
// arguments and results unchanged. Each Real_ pointer starts as the address of the system
// function, and the Routed_ function of the same name calls through it, not by name: once that
// name is intercepted, a direct call would come straight back here. Where a scope is opened, it
// lasts until the original has returned, so routed calls made meanwhile nest inside it.
decltype(&CreateFileW) Real_CreateFileW = CreateFileW;
decltype(&FindResourceA) Real_FindResourceA = FindResourceA;
decltype(&LoadResource) Real_LoadResource = LoadResource;
decltype(&LockResource) Real_LockResource = LockResource;
decltype(&SizeofResource) Real_SizeofResource = SizeofResource;
// The double and float translates are separate entry points, so each needs its own pointer and
// routed function; catching one does not catch the other.
decltype(&glTranslated) Real_glTranslated = glTranslated;
decltype(&glTranslatef) Real_glTranslatef = glTranslatef;
decltype(&glScalef) Real_glScalef = glScalef;
decltype(&glLightfv) Real_glLightfv = glLightfv;
decltype(&glOrtho) Real_glOrtho = glOrtho;
decltype(&glGenTextures) Real_glGenTextures = glGenTextures;
decltype(&glDeleteTextures) Real_glDeleteTextures = glDeleteTextures;
decltype(&ShowWindow) Real_ShowWindow = ShowWindow;
decltype(&glTexImage2D) Real_glTexImage2D = glTexImage2D;
decltype(&glFrustum) Real_glFrustum = glFrustum;
decltype(&GetDlgItem) Real_GetDlgItem = GetDlgItem;
decltype(&SendMessageA) Real_SendMessageA = SendMessageA;
decltype(&ChooseColorA) Real_ChooseColorA = ChooseColorA;
decltype(&ReadFile) Real_ReadFile = ReadFile;
decltype(&CloseHandle) Real_CloseHandle = CloseHandle;
decltype(&GetFileSize) Real_GetFileSize = GetFileSize;
decltype(&CreateFileA) Real_CreateFileA = CreateFileA;
decltype(&StgOpenStorage) Real_StgOpenStorage = StgOpenStorage;
decltype(&DeleteFileA) Real_DeleteFileA = DeleteFileA;
decltype(&WriteFile) Real_WriteFile = WriteFile;
decltype(&GetOpenFileNameA) Real_GetOpenFileNameA = GetOpenFileNameA;

// The function name is passed by hand, so a renamed or copied routed function needs its tag
// changed too, or the breadcrumb will name the wrong call.
#define TAG(FUNC) JIX_TAG("JIX", FUNC)

// ---- files and storage ----

HANDLE WINAPI Routed_CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
  // The scope must stay a named local. An unnamed temporary would be destroyed at the end of its
  // own statement, before the original is called.
  InterceptionScope scope(TAG("Routed_CreateFileA"));
  return Real_CreateFileA(name, access, share, security, disposition, flags, templateFile);
}

// Opens no scope, unlike the ANSI version, so a wide-character open leaves no breadcrumb from
// here.
HANDLE WINAPI Routed_CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
  return Real_CreateFileW(name, access, share, security, disposition, flags, templateFile);
}

// A synchronous read reports end of file as TRUE with a count of zero, so the result and the count
// must both reach the caller intact.
BOOL WINAPI Routed_ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
  return Real_ReadFile(file, buffer, size, read, overlapped);
}

BOOL WINAPI Routed_WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  return Real_WriteFile(file, data, size, written, overlapped);
}

// The return value is only the low 32 bits of the size. A file of 5368709120 bytes returns
// 1073741824 and puts 1 in the high part, if the caller gave a place for it.
DWORD WINAPI Routed_GetFileSize(HANDLE file, LPDWORD high) { return Real_GetFileSize(file, high); }

// Receives kernel handles of many kinds, such as events and timers, so code added here cannot
// assume that the handle is a file.
BOOL WINAPI Routed_CloseHandle(HANDLE object) { return Real_CloseHandle(object); }

BOOL WINAPI Routed_DeleteFileA(LPCSTR name) {
  InterceptionScope scope(TAG("Routed_DeleteFileA"));
  return Real_DeleteFileA(name);
}

// Success is an HRESULT, where S_OK is 0, so the result must not be tested like the BOOL of the
// file calls.
HRESULT Routed_StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                              IStorage** storage) {
  InterceptionScope scope(TAG("Routed_StgOpenStorage"));
  return Real_StgOpenStorage(name, priority, mode, exclude, reserved, storage);
}

// ---- resources ----

HRSRC WINAPI Routed_FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  // Name and type may be integer ids in place of strings: resource 101 arrives as the pointer
  // value 101. Test with IS_INTRESOURCE before reading either as text.
  InterceptionScope scope(TAG("Routed_FindResourceA"));
  return Real_FindResourceA(module, name, type);
}

HGLOBAL WINAPI Routed_LoadResource(HMODULE module, HRSRC resource) {
  InterceptionScope scope(TAG("Routed_LoadResource"));
  return Real_LoadResource(module, resource);
}

// The pointer returned refers to the resource data itself and is not the caller's to free.
LPVOID WINAPI Routed_LockResource(HGLOBAL data) {
  InterceptionScope scope(TAG("Routed_LockResource"));
  return Real_LockResource(data);
}

DWORD WINAPI Routed_SizeofResource(HMODULE module, HRSRC resource) {
  InterceptionScope scope(TAG("Routed_SizeofResource"));
  return Real_SizeofResource(module, resource);
}

// ---- dialogs and windows ----

HWND WINAPI Routed_GetDlgItem(HWND dialog, int id) {
  InterceptionScope scope(TAG("Routed_GetDlgItem"));
  return Real_GetDlgItem(dialog, id);
}

// The dialog is modal and returns only when the user closes it; a scope here would stay open all
// that time.
BOOL WINAPI Routed_ChooseColorA(LPCHOOSECOLORA info) { return Real_ChooseColorA(info); }

// The meaning of both parameters and of the result depends on the message, so they are handed on
// uninterpreted.
LRESULT WINAPI Routed_SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Real_SendMessageA(window, message, wParam, lParam);
}

BOOL WINAPI Routed_GetOpenFileNameA(LPOPENFILENAMEA info) { return Real_GetOpenFileNameA(info); }

BOOL WINAPI Routed_ShowWindow(HWND window, int command) {
  // Showing a window can run its window procedure before the call returns, so routed calls made
  // from there count one level deeper.
  InterceptionScope scope(TAG("Routed_ShowWindow"));
  // The result tells whether the window was visible before, not whether the call succeeded.
  return Real_ShowWindow(window, command);
}

// ---- OpenGL calls attached with these ----

void APIENTRY Routed_glGenTextures(GLsizei n, GLuint* textures) {
  InterceptionScope scope(TAG("Routed_glGenTextures"));
  Real_glGenTextures(n, textures);
}

void APIENTRY Routed_glDeleteTextures(GLsizei n, const GLuint* textures) {
  InterceptionScope scope(TAG("Routed_glDeleteTextures"));
  Real_glDeleteTextures(n, textures);
}

// The pixel pointer may be null, which reserves the texture's storage without filling it.
void APIENTRY Routed_glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                                  GLint border, GLenum format, GLenum type, const GLvoid* pixels) {
  InterceptionScope scope(TAG("Routed_glTexImage2D"));
  Real_glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}

void APIENTRY Routed_glFrustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble nearVal,
                               GLdouble farVal) {
  InterceptionScope scope(TAG("Routed_glFrustum"));
  Real_glFrustum(left, right, bottom, top, nearVal, farVal);
}

// How many floats may be read depends on the parameter name: four for GL_POSITION, one for
// GL_SPOT_CUTOFF.
void APIENTRY Routed_glLightfv(GLenum light, GLenum pname, const GLfloat* params) {
  InterceptionScope scope(TAG("Routed_glLightfv"));
  Real_glLightfv(light, pname, params);
}

void APIENTRY Routed_glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  InterceptionScope scope(TAG("Routed_glTranslatef"));
  Real_glTranslatef(x, y, z);
}

void APIENTRY Routed_glTranslated(GLdouble x, GLdouble y, GLdouble z) {
  InterceptionScope scope(TAG("Routed_glTranslated"));
  Real_glTranslated(x, y, z);
}

// Scales multiply the current matrix, so their order among translates matters: scaling by 2 and
// then translating by 3 moves the origin by 6.
void APIENTRY Routed_glScalef(GLfloat x, GLfloat y, GLfloat z) {
  InterceptionScope scope(TAG("Routed_glScalef"));
  Real_glScalef(x, y, z);
}

void APIENTRY Routed_glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble nearVal,
                             GLdouble farVal) {
  InterceptionScope scope(TAG("Routed_glOrtho"));
  Real_glOrtho(left, right, bottom, top, nearVal, farVal);
}
