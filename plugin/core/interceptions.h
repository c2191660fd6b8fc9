// Every host function JIX intercepts: the saved entry point Real_X (which
// reaches the original after the commit) and the replacement Routed_X.
// Bodies live with the subsystem that owns them:
//   entry/routed_files.cpp   files, resources, dialogs and their GL calls
//   entry/routed_frame.cpp   swaps, pixel formats, contexts
//   script/bridge/routed_com.cpp   COM object creation
//   render/router/routed_gl.cpp    the OpenGL 1.x calls of the display-list router
//   physics/routed_newton.cpp and physics/newton_api.cpp   the Newton library
#pragma once
#include <GL/gl.h>

#include "Newton.h"
#include "windows.h"
#include "core/module_globals.h"  // NewtonFrameCount

// One (saved entry point, replacement) pair of an attach list. Built with
// JIX_DETOUR, which refuses a replacement whose type differs from the saved
// entry point's.
struct DetourEntry {
  // Address of the Real_X variable, not its value: attaching has to change that variable so that
  // it reaches the original afterwards, and a copy of the pointer could not be updated.
  void** real;
  // The replacement's type is gone here, so signature and calling convention must be compared
  // before the cast; MakeDetourEntry does that.
  void* routed;
  const char* name;
};
// F is deduced twice, from the saved pointer's address and from the replacement, and both must
// give the same type. A Routed_X with a different parameter, return type or calling convention
// therefore fails to compile instead of misreading its arguments at run time.
template <typename F>
DetourEntry MakeDetourEntry(F* real, F routed, const char* name) {
  // The casts drop the types only after deduction has compared them. An entry built by hand with
  // the same casts would compile for any pair of functions.
  return DetourEntry{reinterpret_cast<void**>(real), reinterpret_cast<void*>(routed), name};
}
// JIX_DETOUR(glClear) becomes MakeDetourEntry(&Real_glClear, &Routed_glClear, "glClear"). Pasting
// and quoting use X without expanding it, so Windows names need their real A or W ending:
// CreateFile would look for Real_CreateFile, which is not declared.
#define JIX_DETOUR(X) MakeDetourEntry(&Real_##X, &Routed_##X, #X)

// Attaches (or detaches) `count` pairs in the caller's open transaction.
// Returns the number the interception kit refused.
int AttachDetourList(const DetourEntry* list, int count);
// A nonzero result means some pairs were refused, so their replacements cannot be assumed gone.
int DetachDetourList(const DetourEntry* list, int count);

// ---- the 36 system interceptions, in DllMain's attach order ----------------
// (their table lives in dllmain.cpp)
extern const DetourEntry* const SystemDetours;
// The table is reached through a pointer, so sizeof cannot give its length and the count has to
// travel with it. The 36 are 26 file, resource, dialog and GL calls, 9 frame calls and
// CoCreateInstance; GetKeyState is not among them.
extern const int SystemDetourCount;

// Files, resources and dialogs (entry/routed_files.cpp).
extern decltype(&CreateFileW) Real_CreateFileW;
// The resource calls form a chain: FindResourceA yields an HRSRC, SizeofResource and LoadResource
// take it, and LockResource turns the resulting HGLOBAL into a pointer. A made-up handle given out
// at one step must be recognised at the later ones, since the system does not know it.
extern decltype(&FindResourceA) Real_FindResourceA;
extern decltype(&LoadResource) Real_LoadResource;
extern decltype(&LockResource) Real_LockResource;
extern decltype(&SizeofResource) Real_SizeofResource;
extern decltype(&glTranslated) Real_glTranslated;
extern decltype(&glTranslatef) Real_glTranslatef;
extern decltype(&glScalef) Real_glScalef;
extern decltype(&glLightfv) Real_glLightfv;
extern decltype(&glOrtho) Real_glOrtho;
extern decltype(&glGenTextures) Real_glGenTextures;
extern decltype(&glDeleteTextures) Real_glDeleteTextures;
extern decltype(&ShowWindow) Real_ShowWindow;
extern decltype(&glTexImage2D) Real_glTexImage2D;
extern decltype(&glFrustum) Real_glFrustum;
extern decltype(&GetDlgItem) Real_GetDlgItem;
extern decltype(&SendMessageA) Real_SendMessageA;
extern decltype(&ChooseColorA) Real_ChooseColorA;
extern decltype(&ReadFile) Real_ReadFile;
// CloseHandle serves events, threads and other kernel objects as well as files, so its replacement
// meets handles that never came from a file call.
extern decltype(&CloseHandle) Real_CloseHandle;
extern decltype(&GetFileSize) Real_GetFileSize;
extern decltype(&CreateFileA) Real_CreateFileA;
extern decltype(&StgOpenStorage) Real_StgOpenStorage;
extern decltype(&DeleteFileA) Real_DeleteFileA;
extern decltype(&WriteFile) Real_WriteFile;
extern decltype(&GetOpenFileNameA) Real_GetOpenFileNameA;

// Failure is INVALID_HANDLE_VALUE, not null, with the reason in GetLastError; callers depend on
// both.
HANDLE WINAPI Routed_CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile);
HRSRC WINAPI Routed_FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL WINAPI Routed_LoadResource(HMODULE module, HRSRC resource);
// Windows has no matching unlock that does anything, so nothing signals when the host has finished
// with the pointer. Memory supplied here must outlive that use.
LPVOID WINAPI Routed_LockResource(HGLOBAL data);
DWORD WINAPI Routed_SizeofResource(HMODULE module, HRSRC resource);
void APIENTRY Routed_glTranslated(GLdouble x, GLdouble y, GLdouble z);
void APIENTRY Routed_glTranslatef(GLfloat x, GLfloat y, GLfloat z);
void APIENTRY Routed_glScalef(GLfloat x, GLfloat y, GLfloat z);
// The length of params depends on pname: four floats for colours and position, three for the spot
// direction, one for the scalar values. A position is transformed by the modelview matrix current
// at the call, so its order against the matrix calls matters.
void APIENTRY Routed_glLightfv(GLenum light, GLenum pname, const GLfloat* params);
// Multiplies the current matrix rather than replacing it, on whichever stack glMatrixMode last
// selected; glFrustum does the same.
void APIENTRY Routed_glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble nearVal,
                             GLdouble farVal);
void APIENTRY Routed_glGenTextures(GLsizei n, GLuint* textures);
// GL may hand a deleted name out again from glGenTextures, so anything remembered under that name
// goes stale here. Zeros and unknown names in the array are silently ignored.
void APIENTRY Routed_glDeleteTextures(GLsizei n, const GLuint* textures);
BOOL WINAPI Routed_ShowWindow(HWND window, int command);
// pixels may be null, which allocates the image without filling it. Rows are padded to the unpack
// alignment, 4 by default: a row of 5 RGB byte pixels takes 16 bytes, not 15.
void APIENTRY Routed_glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                                  GLint border, GLenum format, GLenum type, const GLvoid* pixels);
void APIENTRY Routed_glFrustum(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble nearVal,
                               GLdouble farVal);
HWND WINAPI Routed_GetDlgItem(HWND dialog, int id);
// The message decides what wParam and lParam mean, so lParam may be treated as a pointer only
// after the message has been checked.
LRESULT WINAPI Routed_SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// FALSE covers both a cancelled dialog and an error; CommDlgExtendedError tells them apart.
BOOL WINAPI Routed_ChooseColorA(LPCHOOSECOLORA info);
// For a synchronous read, the end of the file is a success with *read set to 0, not a failure.
BOOL WINAPI Routed_ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WINAPI Routed_CloseHandle(HANDLE object);
// Returns the low 32 bits and stores the high ones through `high` when that is not null: a file of
// 4 GiB plus 10 bytes gives 10 with *high 1. INVALID_FILE_SIZE can be a genuine low half, so
// GetLastError has to settle it.
DWORD WINAPI Routed_GetFileSize(HANDLE file, LPDWORD high);
HANDLE WINAPI Routed_CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile);
// Declared without WINAPI, so its type matches the saved entry point only where the default
// convention is the same, as on 64-bit Windows; elsewhere JIX_DETOUR refuses it.
HRESULT Routed_StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                              IStorage** storage);
BOOL WINAPI Routed_DeleteFileA(LPCSTR name);
BOOL WINAPI Routed_WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
BOOL WINAPI Routed_GetOpenFileNameA(LPOPENFILENAMEA info);

// Swaps, pixel formats and contexts (entry/routed_frame.cpp).
extern decltype(&wglCreateContext) Real_wglCreateContext;
extern decltype(&wglDeleteContext) Real_wglDeleteContext;
extern decltype(&wglMakeCurrent) Real_wglMakeCurrent;
extern decltype(&SwapBuffers) Real_SwapBuffers;
extern decltype(&glMultMatrixf) Real_glMultMatrixf;
extern decltype(&glClear) Real_glClear;
extern decltype(&ChoosePixelFormat) Real_ChoosePixelFormat;
extern decltype(&SetPixelFormat) Real_SetPixelFormat;
extern decltype(&wglGetProcAddress) Real_wglGetProcAddress;

HGLRC WINAPI Routed_wglCreateContext(HDC dc);
BOOL WINAPI Routed_wglDeleteContext(HGLRC rc);
// A null rc releases the thread's current context and dc is then ignored, so dc need not name a
// window in that case.
BOOL WINAPI Routed_wglMakeCurrent(HDC dc, HGLRC rc);
// The DC is the only clue to which window is being shown; hub::WindowKind turns it into 0, 3 or 4.
BOOL WINAPI Routed_SwapBuffers(HDC dc);
// m is column-major, with the translation in m[12] to m[14], and is applied to a vertex before the
// matrix already there.
void APIENTRY Routed_glMultMatrixf(const GLfloat* m);
// mask is a union of bits, so clearing the stencil alone, as hub::No3DDrawn puts it, means mask
// equal to GL_STENCIL_BUFFER_BIT. A bit test would also accept a joint depth and stencil clear.
void APIENTRY Routed_glClear(GLbitfield mask);
int WINAPI Routed_ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd);
// Windows lets a window's pixel format be set only once, so a wrong choice cannot be corrected on
// the same window.
BOOL WINAPI Routed_SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* pfd);
// Needs a current context, and the addresses it returns may differ between contexts of different
// pixel formats. Functions of OpenGL 1.1 are exported by opengl32.dll and are not to be expected
// from here.
PROC WINAPI Routed_wglGetProcAddress(LPCSTR name);

// COM object creation (script/bridge/routed_com.cpp).
extern decltype(&CoCreateInstance) Real_CoCreateInstance;
// The caller releases the interface it receives, so an object supplied in place of the system's
// must carry a reference for it.
HRESULT Routed_CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object);

// The host's key reads (entry/routed_files.cpp), kept apart from the system
// list.
extern decltype(&GetKeyState) Real_GetKeyState;
// The high bit means the key is down, which makes the SHORT negative; the low bit is the toggle
// state. A test against zero would mix the two.
SHORT WINAPI Routed_GetKeyState(int vk);
extern const DetourEntry* const InputDetours;
extern const int InputDetourCount;

// Replacements handed out by wglGetProcAddress. The saved entry points, in
// the order wglChoosePixelFormatARB, glActiveTexture, glUseProgramObjectARB.
BOOL WINAPI Routed_wglChoosePixelFormatARB(HDC dc, const int* iAttribs, const FLOAT* fAttribs, UINT maxFormats,
                                          int* formats, UINT* numFormats);
// Later than OpenGL 1.1, so opengl32.dll does not export it and the host has to ask
// wglGetProcAddress for it.
void APIENTRY Routed_glActiveTexture(unsigned int texture);
// Program 0 returns drawing to the fixed-function pipeline.
void APIENTRY Routed_glUseProgramObjectARB(unsigned int program);
// Index 1, for example, is glActiveTexture. The PROC has to be cast to the exact signature,
// APIENTRY included, before it is called.
PROC SavedProcEntry(int index);
// One function pointer type as another (through void*, as GetProcAddress
// results are).
template <typename To, typename From>
To FunctionCast(From f) {
  // Nothing compares From with To here, unlike in MakeDetourEntry; a wrong To compiles and fails
  // only when called.
  return reinterpret_cast<To>(reinterpret_cast<void*>(f));
}

// ---- the 37 OpenGL interceptions (render/router/routed_gl.cpp) ---------------------
void AttachGlDetours();
void DetachGlDetours();
extern const DetourEntry* const GlDetours;
// The 37 run from glCallLists to glLineWidth; glTexGenfv and glTexGendv are left out of the count.
extern const int GlDetourCount;

extern decltype(&glCallLists) Real_glCallLists;
extern decltype(&glCallList) Real_glCallList;
// GlStateCache's Flush sends through saved entry points like this one. Sending through the routed
// names would record the values a second time.
extern decltype(&glMaterialf) Real_glMaterialf;
extern decltype(&glMaterialfv) Real_glMaterialfv;
extern decltype(&glGenLists) Real_glGenLists;
extern decltype(&glNewList) Real_glNewList;
extern decltype(&glVertexPointer) Real_glVertexPointer;
extern decltype(&glTexCoordPointer) Real_glTexCoordPointer;
extern decltype(&glNormalPointer) Real_glNormalPointer;
extern decltype(&glDrawArrays) Real_glDrawArrays;
extern decltype(&glEndList) Real_glEndList;
extern decltype(&glColor4ub) Real_glColor4ub;
extern decltype(&glColor4fv) Real_glColor4fv;
extern decltype(&glColor4f) Real_glColor4f;
extern decltype(&glColor3f) Real_glColor3f;
extern decltype(&glEnable) Real_glEnable;
extern decltype(&glDisable) Real_glDisable;
extern decltype(&glRotatef) Real_glRotatef;
extern decltype(&glMatrixMode) Real_glMatrixMode;
extern decltype(&glPushMatrix) Real_glPushMatrix;
extern decltype(&glPopMatrix) Real_glPopMatrix;
extern decltype(&glLoadIdentity) Real_glLoadIdentity;
extern decltype(&glBindTexture) Real_glBindTexture;
extern decltype(&glClipPlane) Real_glClipPlane;
extern decltype(&glNormal3f) Real_glNormal3f;
extern decltype(&glNormal3fv) Real_glNormal3fv;
extern decltype(&glBlendFunc) Real_glBlendFunc;
extern decltype(&glBegin) Real_glBegin;
extern decltype(&glEnd) Real_glEnd;
extern decltype(&glAlphaFunc) Real_glAlphaFunc;
extern decltype(&glStencilFunc) Real_glStencilFunc;
extern decltype(&glStencilOp) Real_glStencilOp;
extern decltype(&glColorMask) Real_glColorMask;
extern decltype(&glTexGenf) Real_glTexGenf;
extern decltype(&glTexEnvi) Real_glTexEnvi;
extern decltype(&glVertex2d) Real_glVertex2d;
extern decltype(&glLineWidth) Real_glLineWidth;
// Saved like the others but never attached.
extern decltype(&glTexGenfv) Real_glTexGenfv;
// Neither this nor glTexGenfv has a Routed_ counterpart, so JIX_DETOUR cannot name them.
extern decltype(&glTexGendv) Real_glTexGendv;

// type gives the width of each element, and the list base is added to each: with base 1000, a byte
// of 65 calls list 1065.
void APIENTRY Routed_glCallLists(GLsizei n, GLenum type, const GLvoid* lists);
void APIENTRY Routed_glCallList(GLuint list);
void APIENTRY Routed_glMaterialf(GLenum face, GLenum pname, GLfloat param);
// One call can set several values. GL_FRONT_AND_BACK with GL_AMBIENT_AND_DIFFUSE covers the four
// whose dirty bits are 0x001, 0x002, 0x020 and 0x040, together 0x063. params holds four floats for
// a colour but one for GL_SHININESS.
void APIENTRY Routed_glMaterialfv(GLenum face, GLenum pname, const GLfloat* params);
// Returns the first name of a contiguous run, or 0 on failure: a range of 3 answered with 10
// reserves 10, 11 and 12.
GLuint APIENTRY Routed_glGenLists(GLsizei range);
// GL_COMPILE only stores the calls that follow, while GL_COMPILE_AND_EXECUTE also runs them. Lists
// cannot be nested while being built.
void APIENTRY Routed_glNewList(GLuint list, GLenum mode);
// Only the address is kept; the vertices are read when something is drawn, so the memory must
// still be valid then. Stride 0 means tightly packed, 12 bytes for three floats.
void APIENTRY Routed_glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* ptr);
void APIENTRY Routed_glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* ptr);
void APIENTRY Routed_glNormalPointer(GLenum type, GLsizei stride, const GLvoid* ptr);
// first counts vertices, not bytes: with a stride of 12, first 4 starts at byte 48.
void APIENTRY Routed_glDrawArrays(GLenum mode, GLint first, GLsizei count);
void APIENTRY Routed_glEndList();
// Bytes map 0 to 255 onto 0 to 1, so 51 becomes 0.2. A float colour compared with one set here
// must use the same scale.
void APIENTRY Routed_glColor4ub(GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha);
void APIENTRY Routed_glColor4fv(const GLfloat* v);
void APIENTRY Routed_glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
// Sets alpha to 1 as well, so an earlier alpha does not survive this call.
void APIENTRY Routed_glColor3f(GLfloat red, GLfloat green, GLfloat blue);
void APIENTRY Routed_glEnable(GLenum cap);
void APIENTRY Routed_glDisable(GLenum cap);
void APIENTRY Routed_glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
// Decides which stack the later matrix calls act on. GlStateCache copies modelview only, so
// projection and texture calls have to be told apart by this mode.
void APIENTRY Routed_glMatrixMode(GLenum mode);
void APIENTRY Routed_glPushMatrix();
// GlStateCache::LowerDepth is the counterpart of this call. Its PopMatrix instead carries the top
// transform into the level below, where GL would discard it.
void APIENTRY Routed_glPopMatrix();
void APIENTRY Routed_glLoadIdentity();
void APIENTRY Routed_glBindTexture(GLenum target, GLuint texture);
// The equation is transformed by the inverse of the modelview matrix current at the call; later
// matrix changes do not move the plane.
void APIENTRY Routed_glClipPlane(GLenum plane, const GLdouble* equation);
void APIENTRY Routed_glNormal3f(GLfloat nx, GLfloat ny, GLfloat nz);
void APIENTRY Routed_glNormal3fv(const GLfloat* v);
void APIENTRY Routed_glBlendFunc(GLenum sfactor, GLenum dfactor);
// Until glEnd only vertex and attribute calls and a few others are legal, so matrix or capability
// changes must not be sent in between.
void APIENTRY Routed_glBegin(GLenum mode);
void APIENTRY Routed_glEnd();
void APIENTRY Routed_glAlphaFunc(GLenum func, GLclampf ref);
// Both ref and the stored value are masked before comparison, with ref on the left: GL_LESS passes
// when ref is less than the stencil.
void APIENTRY Routed_glStencilFunc(GLenum func, GLint ref, GLuint mask);
void APIENTRY Routed_glStencilOp(GLenum fail, GLenum zfail, GLenum zpass);
// In the record's packing, red and alpha alone give 8 + 1 = 9, and all four give 15.
void APIENTRY Routed_glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha);
void APIENTRY Routed_glTexGenf(GLenum coord, GLenum pname, GLfloat param);
void APIENTRY Routed_glTexEnvi(GLenum target, GLenum pname, GLint param);
void APIENTRY Routed_glVertex2d(GLdouble x, GLdouble y);
void APIENTRY Routed_glLineWidth(GLfloat width);

// ---- the Newton library: 47 entry points resolved by name, 28 intercepted ----
// (physics/newton_api.cpp resolves and attaches; physics/routed_newton.cpp
// holds the replacements)
void AttachNewtonLib();
void DetachNewtonLib();
extern const DetourEntry* const NewtonDetours;
// The 28 intercepted, 13 only called and 6 only resolved add up to the 47 entry points.
extern const int NewtonDetourCount;

// Intercepted, in attach order.
extern decltype(&NewtonWorldForEachBodyDo) Real_NewtonWorldForEachBodyDo;
// decltype does not evaluate its operand, so naming the function here needs the declaration in
// Newton.h but no link to the library.
extern decltype(&NewtonSetWorldSize) Real_NewtonSetWorldSize;
extern decltype(&NewtonBodySetMaterialGroupID) Real_NewtonBodySetMaterialGroupID;
extern decltype(&NewtonDestroyBody) Real_NewtonDestroyBody;
extern decltype(&NewtonMaterialSetCollisionCallback) Real_NewtonMaterialSetCollisionCallback;
extern decltype(&NewtonCreateBox) Real_NewtonCreateBox;
extern decltype(&NewtonCreate) Real_NewtonCreate;
extern decltype(&NewtonUpdate) Real_NewtonUpdate;
extern decltype(&NewtonCreateSphere) Real_NewtonCreateSphere;
extern decltype(&NewtonCreateBody) Real_NewtonCreateBody;
extern decltype(&NewtonBodySetMatrix) Real_NewtonBodySetMatrix;
extern decltype(&NewtonBodySetMassMatrix) Real_NewtonBodySetMassMatrix;
extern decltype(&NewtonBodySetForce) Real_NewtonBodySetForce;
extern decltype(&NewtonBodyAddForce) Real_NewtonBodyAddForce;
extern decltype(&NewtonAddBodyImpulse) Real_NewtonAddBodyImpulse;
extern decltype(&NewtonBodySetAngularDamping) Real_NewtonBodySetAngularDamping;
extern decltype(&NewtonBodySetLinearDamping) Real_NewtonBodySetLinearDamping;
extern decltype(&NewtonConvexCollisionCalculateInertialMatrix) Real_NewtonConvexCollisionCalculateInertialMatrix;
extern decltype(&NewtonCreateCylinder) Real_NewtonCreateCylinder;
extern decltype(&NewtonCreateConvexHull) Real_NewtonCreateConvexHull;
extern decltype(&NewtonCreateCompoundCollision) Real_NewtonCreateCompoundCollision;
extern decltype(&NewtonUserJointSetRowMinimumFriction) Real_NewtonUserJointSetRowMinimumFriction;
extern decltype(&NewtonUserJointSetRowMaximumFriction) Real_NewtonUserJointSetRowMaximumFriction;
extern decltype(&NewtonUserJointSetRowAcceleration) Real_NewtonUserJointSetRowAcceleration;
extern decltype(&NewtonConstraintCreateUserJoint) Real_NewtonConstraintCreateUserJoint;
extern decltype(&NewtonConstraintCreateSlider) Real_NewtonConstraintCreateSlider;
extern decltype(&NewtonDestroyJoint) Real_NewtonDestroyJoint;
extern decltype(&NewtonBodySetOmega) Real_NewtonBodySetOmega;
// Called only.
extern decltype(&NewtonBodyGetVelocity) Real_NewtonBodyGetVelocity;
extern decltype(&NewtonBodyGetMatrix) Real_NewtonBodyGetMatrix;
extern decltype(&NewtonBodyGetMaterialGroupID) Real_NewtonBodyGetMaterialGroupID;
extern decltype(&NewtonMaterialSetDefaultElasticity) Real_NewtonMaterialSetDefaultElasticity;
extern decltype(&NewtonMaterialSetDefaultSoftness) Real_NewtonMaterialSetDefaultSoftness;
extern decltype(&NewtonMaterialSetDefaultFriction) Real_NewtonMaterialSetDefaultFriction;
extern decltype(&NewtonBodyGetMassMatrix) Real_NewtonBodyGetMassMatrix;
extern decltype(&NewtonWorldUnfreezeBody) Real_NewtonWorldUnfreezeBody;
extern decltype(&NewtonBodyGetAABB) Real_NewtonBodyGetAABB;
extern decltype(&NewtonBodyGetOmega) Real_NewtonBodyGetOmega;
extern decltype(&NewtonBodySetVelocity) Real_NewtonBodySetVelocity;
extern decltype(&NewtonMaterialGetContactPositionAndNormal) Real_NewtonMaterialGetContactPositionAndNormal;
extern decltype(&NewtonMaterialDisableContact) Real_NewtonMaterialDisableContact;
// Resolved, never called.
extern decltype(&NewtonJointGetUserData) Real_NewtonJointGetUserData;
extern decltype(&NewtonUserJointAddLinearRow) Real_NewtonUserJointAddLinearRow;
extern decltype(&NewtonUserJointAddAngularRow) Real_NewtonUserJointAddAngularRow;
extern decltype(&NewtonUserJointSetRowStiffness) Real_NewtonUserJointSetRowStiffness;
extern decltype(&NewtonMaterialSetContactNormalDirection) Real_NewtonMaterialSetContactNormalDirection;
extern decltype(&NewtonWorldGetVersion) Real_NewtonWorldGetVersion;

void Routed_NewtonWorldForEachBodyDo(const NewtonWorld* world, NewtonBodyIterator callback);
void Routed_NewtonSetWorldSize(const NewtonWorld* world, const dFloat* minPoint, const dFloat* maxPoint);
void Routed_NewtonBodySetMaterialGroupID(const NewtonBody* body, int id);
void Routed_NewtonDestroyBody(const NewtonWorld* world, const NewtonBody* body);
void Routed_NewtonMaterialSetCollisionCallback(const NewtonWorld* world, int id0, int id1, void* userData,
                                               NewtonContactBegin begin, NewtonContactProcess process,
                                               NewtonContactEnd end);
NewtonCollision* Routed_NewtonCreateBox(const NewtonWorld* world, dFloat dx, dFloat dy, dFloat dz,
                                        const dFloat* offsetMatrix);
NewtonWorld* Routed_NewtonCreate(NewtonAllocMemory mallocFnt, NewtonFreeMemory mfreeFnt);
void Routed_NewtonUpdate(const NewtonWorld* world, dFloat timestep);
NewtonCollision* Routed_NewtonCreateSphere(const NewtonWorld* world, dFloat radiusX, dFloat radiusY,
                                           dFloat radiusZ, const dFloat* offsetMatrix);
NewtonBody* Routed_NewtonCreateBody(const NewtonWorld* world, const NewtonCollision* collision);
void Routed_NewtonBodySetMatrix(const NewtonBody* body, const dFloat* matrix);
// A mass of 0 makes the body static, so scaling or dividing by the mass has to allow for it.
void Routed_NewtonBodySetMassMatrix(const NewtonBody* body, dFloat mass, dFloat Ixx, dFloat Iyy, dFloat Izz);
// Replaces the accumulated force, where NewtonBodyAddForce adds to it: setting 3 and adding 2
// leaves 5, the reverse order leaves 3.
void Routed_NewtonBodySetForce(const NewtonBody* body, const dFloat* force);
void Routed_NewtonBodyAddForce(const NewtonBody* body, const dFloat* force);
// pointDeltaVeloc is the wanted change of velocity at the point, not a momentum, and both vectors
// are in world space.
void Routed_NewtonAddBodyImpulse(const NewtonBody* body, const dFloat* pointDeltaVeloc, const dFloat* pointPosit);
void Routed_NewtonBodySetAngularDamping(const NewtonBody* body, const dFloat* angularDamp);
void Routed_NewtonBodySetLinearDamping(const NewtonBody* body, dFloat linearDamp);
void Routed_NewtonConvexCollisionCalculateInertialMatrix(const NewtonCollision* collision, dFloat* inertia,
                                                         dFloat* origin);
NewtonCollision* Routed_NewtonCreateCylinder(const NewtonWorld* world, dFloat radius, dFloat height,
                                             const dFloat* offsetMatrix);
// The stride is in bytes: tightly packed triples of 4-byte floats need 12, not 3.
NewtonCollision* Routed_NewtonCreateConvexHull(const NewtonWorld* world, int count, const dFloat* vertexCloud,
                                               int strideInBytes, const dFloat* offsetMatrix);
NewtonCollision* Routed_NewtonCreateCompoundCollision(const NewtonWorld* world, int count,
                                                      NewtonCollision* const collisionPrimitiveArray[]);
// The friction and acceleration setters act on the row most recently added to the joint, so they
// must follow the call that adds it.
void Routed_NewtonUserJointSetRowMinimumFriction(const NewtonJoint* joint, dFloat friction);
void Routed_NewtonUserJointSetRowMaximumFriction(const NewtonJoint* joint, dFloat friction);
void Routed_NewtonUserJointSetRowAcceleration(const NewtonJoint* joint, dFloat acceleration);
// A null parentBody ties the child to the world, so it cannot be passed on to body calls
// unchecked.
NewtonJoint* Routed_NewtonConstraintCreateUserJoint(const NewtonWorld* world, int maxDOF,
                                                    NewtonUserBilateralCallBack submitConstraints,
                                                    const NewtonBody* childBody, const NewtonBody* parentBody);
NewtonJoint* Routed_NewtonConstraintCreateSlider(const NewtonWorld* world, const dFloat* pivotPoint,
                                                 const dFloat* pinDir, const NewtonBody* childBody,
                                                 const NewtonBody* parentBody);
void Routed_NewtonDestroyJoint(const NewtonWorld* world, const NewtonJoint* joint);
void Routed_NewtonBodySetOmega(const NewtonBody* body, const dFloat* omega);
