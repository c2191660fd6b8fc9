// The functions JIX intercepts, in attach order, as the host bridge, the
// renderer and the physics hub give them. Shared by the tests that load JIX.
#pragma once
#include <string>
#include <vector>

namespace jixtest {

// Holds the function names as plain strings and joins the attached ones into one list that a test
// walks, looking up each name's detour stub and checking its chain. The in-process load test
// compares chain lengths before and after loading, while the probe plug-in counts the names that
// lead into JIX. Names must match the stub names exactly: one without a stub stops the load test
// and is reported as missing by the probe.
inline const std::vector<std::string> kSystemOrder = {
    "CreateFileW",      "FindResourceA",  "LoadResource",   "LockResource",      "SizeofResource",
    "wglCreateContext", "wglDeleteContext", "wglMakeCurrent", "SwapBuffers",      "glMultMatrixf",
    "glTranslated",     "glTranslatef",   "glScalef",       "glLightfv",         "glOrtho",
    "glClear",          "ChoosePixelFormat", "SetPixelFormat", "wglGetProcAddress", "glGenTextures",
    "glDeleteTextures", "ShowWindow",     "glTexImage2D",   "glFrustum",         "GetDlgItem",
    "SendMessageA",     "ChooseColorA",   "ReadFile",       "CloseHandle",       "GetFileSize",
    "CoCreateInstance", "CreateFileA",    "StgOpenStorage", "DeleteFileA",       "WriteFile",
    "GetOpenFileNameA"};
// The host's key reads, attached after the system list.
inline const std::vector<std::string> kInputOrder = {"GetKeyState"};
// OpenGL calls already in the system list, such as glClear and glTranslatef, are left out here,
// since a name in two lists would be counted twice by the probe.
inline const std::vector<std::string> kGlOrder = {
    "glCallLists",  "glCallList",     "glMaterialf",   "glMaterialfv",  "glGenLists",     "glNewList",
    "glVertexPointer", "glTexCoordPointer", "glNormalPointer", "glDrawArrays", "glEndList", "glColor4ub",
    "glColor4fv",   "glColor4f",      "glColor3f",     "glEnable",      "glDisable",      "glRotatef",
    "glMatrixMode", "glPushMatrix",   "glPopMatrix",   "glLoadIdentity", "glBindTexture", "glClipPlane",
    "glNormal3f",   "glNormal3fv",    "glBlendFunc",   "glBegin",       "glEnd",          "glAlphaFunc",
    "glStencilFunc", "glStencilOp",   "glColorMask",   "glTexGenf",     "glTexEnvi",      "glVertex2d",
    "glLineWidth"};
// NewtonUpdate must stay attached: the load test calls it to see that the call passes through JIX.
inline const std::vector<std::string> kNewtonOrder = {
    "NewtonWorldForEachBodyDo", "NewtonSetWorldSize", "NewtonBodySetMaterialGroupID", "NewtonDestroyBody",
    "NewtonMaterialSetCollisionCallback", "NewtonCreateBox", "NewtonCreate", "NewtonUpdate",
    "NewtonCreateSphere", "NewtonCreateBody", "NewtonBodySetMatrix", "NewtonBodySetMassMatrix",
    "NewtonBodySetForce", "NewtonBodyAddForce", "NewtonAddBodyImpulse", "NewtonBodySetAngularDamping",
    "NewtonBodySetLinearDamping", "NewtonConvexCollisionCalculateInertialMatrix", "NewtonCreateCylinder",
    "NewtonCreateConvexHull", "NewtonCreateCompoundCollision", "NewtonUserJointSetRowMinimumFriction",
    "NewtonUserJointSetRowMaximumFriction", "NewtonUserJointSetRowAcceleration",
    "NewtonConstraintCreateUserJoint", "NewtonConstraintCreateSlider", "NewtonDestroyJoint",
    "NewtonBodySetOmega"};

// Saved by JIX, never attached.
inline const std::vector<std::string> kNeverAttached = {"glTexGenfv", "glTexGendv"};

// Every intercepted function, all four lists in order.
inline std::vector<std::string> AllIntercepted() {
  // A copy, so appending leaves the shared constant untouched.
  std::vector<std::string> all = kSystemOrder;
  all.insert(all.end(), kInputOrder.begin(), kInputOrder.end());
  all.insert(all.end(), kGlOrder.begin(), kGlOrder.end());
  all.insert(all.end(), kNewtonOrder.begin(), kNewtonOrder.end());
  // 36 system + 1 input + 37 GL + 28 Newton names = 102, the total the demo table test expects in
  // the probe's message; adding or removing a name means changing that text too.
  return all;
}

}  // namespace jixtest
