// The 37 OpenGL 1.x interceptions of the display-list router and GL state
// shadow. They neither count the nesting depth nor leave breadcrumbs. Each
// passes straight to the original for now.
#include "host/interceptions.h"

decltype(&glCallLists) Real_glCallLists = glCallLists;
decltype(&glCallList) Real_glCallList = glCallList;
decltype(&glMaterialf) Real_glMaterialf = glMaterialf;
decltype(&glMaterialfv) Real_glMaterialfv = glMaterialfv;
decltype(&glGenLists) Real_glGenLists = glGenLists;
decltype(&glNewList) Real_glNewList = glNewList;
decltype(&glVertexPointer) Real_glVertexPointer = glVertexPointer;
decltype(&glTexCoordPointer) Real_glTexCoordPointer = glTexCoordPointer;
decltype(&glNormalPointer) Real_glNormalPointer = glNormalPointer;
decltype(&glDrawArrays) Real_glDrawArrays = glDrawArrays;
decltype(&glEndList) Real_glEndList = glEndList;
decltype(&glColor4ub) Real_glColor4ub = glColor4ub;
decltype(&glColor4fv) Real_glColor4fv = glColor4fv;
decltype(&glColor4f) Real_glColor4f = glColor4f;
decltype(&glColor3f) Real_glColor3f = glColor3f;
decltype(&glEnable) Real_glEnable = glEnable;
decltype(&glDisable) Real_glDisable = glDisable;
decltype(&glRotatef) Real_glRotatef = glRotatef;
decltype(&glMatrixMode) Real_glMatrixMode = glMatrixMode;
decltype(&glPushMatrix) Real_glPushMatrix = glPushMatrix;
decltype(&glPopMatrix) Real_glPopMatrix = glPopMatrix;
decltype(&glLoadIdentity) Real_glLoadIdentity = glLoadIdentity;
decltype(&glBindTexture) Real_glBindTexture = glBindTexture;
decltype(&glClipPlane) Real_glClipPlane = glClipPlane;
decltype(&glNormal3f) Real_glNormal3f = glNormal3f;
decltype(&glNormal3fv) Real_glNormal3fv = glNormal3fv;
decltype(&glBlendFunc) Real_glBlendFunc = glBlendFunc;
decltype(&glBegin) Real_glBegin = glBegin;
decltype(&glEnd) Real_glEnd = glEnd;
decltype(&glAlphaFunc) Real_glAlphaFunc = glAlphaFunc;
decltype(&glStencilFunc) Real_glStencilFunc = glStencilFunc;
decltype(&glStencilOp) Real_glStencilOp = glStencilOp;
decltype(&glColorMask) Real_glColorMask = glColorMask;
decltype(&glTexGenf) Real_glTexGenf = glTexGenf;
decltype(&glTexEnvi) Real_glTexEnvi = glTexEnvi;
decltype(&glVertex2d) Real_glVertex2d = glVertex2d;
decltype(&glLineWidth) Real_glLineWidth = glLineWidth;
decltype(&glTexGenfv) Real_glTexGenfv = glTexGenfv;
decltype(&glTexGendv) Real_glTexGendv = glTexGendv;

namespace {
// Attach and detach order.
const DetourEntry kGlDetours[] = {
    JIX_DETOUR(glCallLists),   JIX_DETOUR(glCallList),       JIX_DETOUR(glMaterialf),
    JIX_DETOUR(glMaterialfv),  JIX_DETOUR(glGenLists),       JIX_DETOUR(glNewList),
    JIX_DETOUR(glVertexPointer), JIX_DETOUR(glTexCoordPointer), JIX_DETOUR(glNormalPointer),
    JIX_DETOUR(glDrawArrays),  JIX_DETOUR(glEndList),        JIX_DETOUR(glColor4ub),
    JIX_DETOUR(glColor4fv),    JIX_DETOUR(glColor4f),        JIX_DETOUR(glColor3f),
    JIX_DETOUR(glEnable),      JIX_DETOUR(glDisable),        JIX_DETOUR(glRotatef),
    JIX_DETOUR(glMatrixMode),  JIX_DETOUR(glPushMatrix),     JIX_DETOUR(glPopMatrix),
    JIX_DETOUR(glLoadIdentity), JIX_DETOUR(glBindTexture),   JIX_DETOUR(glClipPlane),
    JIX_DETOUR(glNormal3f),    JIX_DETOUR(glNormal3fv),      JIX_DETOUR(glBlendFunc),
    JIX_DETOUR(glBegin),       JIX_DETOUR(glEnd),            JIX_DETOUR(glAlphaFunc),
    JIX_DETOUR(glStencilFunc), JIX_DETOUR(glStencilOp),      JIX_DETOUR(glColorMask),
    JIX_DETOUR(glTexGenf),     JIX_DETOUR(glTexEnvi),        JIX_DETOUR(glVertex2d),
    JIX_DETOUR(glLineWidth),
};
}  // namespace

const DetourEntry* const GlDetours = kGlDetours;
const int GlDetourCount = int(sizeof kGlDetours / sizeof kGlDetours[0]);
static_assert(sizeof kGlDetours / sizeof kGlDetours[0] == 37);

// Errors of the kit are not examined: whatever attached stays attached.
void AttachGlDetours() { AttachDetourList(kGlDetours, GlDetourCount); }
void DetachGlDetours() { DetachDetourList(kGlDetours, GlDetourCount); }

void APIENTRY Routed_glCallLists(GLsizei n, GLenum type, const GLvoid* lists) { Real_glCallLists(n, type, lists); }
void APIENTRY Routed_glCallList(GLuint list) { Real_glCallList(list); }
void APIENTRY Routed_glMaterialf(GLenum face, GLenum pname, GLfloat param) { Real_glMaterialf(face, pname, param); }
void APIENTRY Routed_glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
  Real_glMaterialfv(face, pname, params);
}
GLuint APIENTRY Routed_glGenLists(GLsizei range) { return Real_glGenLists(range); }
void APIENTRY Routed_glNewList(GLuint list, GLenum mode) { Real_glNewList(list, mode); }
void APIENTRY Routed_glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* ptr) {
  Real_glVertexPointer(size, type, stride, ptr);
}
void APIENTRY Routed_glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* ptr) {
  Real_glTexCoordPointer(size, type, stride, ptr);
}
void APIENTRY Routed_glNormalPointer(GLenum type, GLsizei stride, const GLvoid* ptr) {
  Real_glNormalPointer(type, stride, ptr);
}
void APIENTRY Routed_glDrawArrays(GLenum mode, GLint first, GLsizei count) { Real_glDrawArrays(mode, first, count); }
void APIENTRY Routed_glEndList() { Real_glEndList(); }
void APIENTRY Routed_glColor4ub(GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha) {
  Real_glColor4ub(red, green, blue, alpha);
}
void APIENTRY Routed_glColor4fv(const GLfloat* v) { Real_glColor4fv(v); }
void APIENTRY Routed_glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  Real_glColor4f(red, green, blue, alpha);
}
void APIENTRY Routed_glColor3f(GLfloat red, GLfloat green, GLfloat blue) { Real_glColor3f(red, green, blue); }
void APIENTRY Routed_glEnable(GLenum cap) { Real_glEnable(cap); }
void APIENTRY Routed_glDisable(GLenum cap) { Real_glDisable(cap); }
void APIENTRY Routed_glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) { Real_glRotatef(angle, x, y, z); }
void APIENTRY Routed_glMatrixMode(GLenum mode) { Real_glMatrixMode(mode); }
void APIENTRY Routed_glPushMatrix() { Real_glPushMatrix(); }
void APIENTRY Routed_glPopMatrix() { Real_glPopMatrix(); }
void APIENTRY Routed_glLoadIdentity() { Real_glLoadIdentity(); }
void APIENTRY Routed_glBindTexture(GLenum target, GLuint texture) { Real_glBindTexture(target, texture); }
void APIENTRY Routed_glClipPlane(GLenum plane, const GLdouble* equation) { Real_glClipPlane(plane, equation); }
void APIENTRY Routed_glNormal3f(GLfloat nx, GLfloat ny, GLfloat nz) { Real_glNormal3f(nx, ny, nz); }
void APIENTRY Routed_glNormal3fv(const GLfloat* v) { Real_glNormal3fv(v); }
void APIENTRY Routed_glBlendFunc(GLenum sfactor, GLenum dfactor) { Real_glBlendFunc(sfactor, dfactor); }
void APIENTRY Routed_glBegin(GLenum mode) { Real_glBegin(mode); }
void APIENTRY Routed_glEnd() { Real_glEnd(); }
void APIENTRY Routed_glAlphaFunc(GLenum func, GLclampf ref) { Real_glAlphaFunc(func, ref); }
void APIENTRY Routed_glStencilFunc(GLenum func, GLint ref, GLuint mask) { Real_glStencilFunc(func, ref, mask); }
void APIENTRY Routed_glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) { Real_glStencilOp(fail, zfail, zpass); }
void APIENTRY Routed_glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
  Real_glColorMask(red, green, blue, alpha);
}
void APIENTRY Routed_glTexGenf(GLenum coord, GLenum pname, GLfloat param) { Real_glTexGenf(coord, pname, param); }
void APIENTRY Routed_glTexEnvi(GLenum target, GLenum pname, GLint param) { Real_glTexEnvi(target, pname, param); }
void APIENTRY Routed_glVertex2d(GLdouble x, GLdouble y) { Real_glVertex2d(x, y); }
void APIENTRY Routed_glLineWidth(GLfloat width) { Real_glLineWidth(width); }
