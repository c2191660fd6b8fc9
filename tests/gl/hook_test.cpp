// Interceptions on the GL stand-in: the intercepted entry points are hookable
// stubs, wglGetProcAddress hands out the same stubs, and a detour sees the
// calls of every caller while the saved pointer still reaches Mesa.
#include "gl_fixture.h"

#include <GL/glu.h>
#include <dlfcn.h>

#include <cmath>
#include <vector>

#include "detours.h"
#include "list_drawer.h"

namespace {

using gltest::GlWindow;
using gltest::Proc;
using gltest::kBlue;
using gltest::kGreen;
using gltest::kRed;
using gltest::Quad;
using gltest::ReadPixel;
using gltest::SetPixelSpace;

template <typename Fn>
LONG Attach(Fn* real, Fn routed) {
  DetourTransactionBegin();
  DetourUpdateThread(nullptr);
  LONG e = DetourAttach(reinterpret_cast<void**>(real), reinterpret_cast<void*>(routed));
  LONG c = DetourTransactionCommit();
  return e ? e : c;
}

template <typename Fn>
LONG Detach(Fn* real, Fn routed) {
  DetourTransactionBegin();
  LONG e = DetourDetach(reinterpret_cast<void**>(real), reinterpret_cast<void*>(routed));
  LONG c = DetourTransactionCommit();
  return e ? e : c;
}

TEST(Hooks, InterceptedEntryPointsAreHookable) {
  const char* names[] = {
      // the display-list router and the GL state cache
      "glCallLists", "glCallList", "glMaterialf", "glMaterialfv", "glGenLists", "glNewList",
      "glVertexPointer", "glTexCoordPointer", "glNormalPointer", "glDrawArrays", "glEndList",
      "glColor4ub", "glColor4fv", "glColor4f", "glColor3f", "glEnable", "glDisable", "glRotatef",
      "glMatrixMode", "glPushMatrix", "glPopMatrix", "glLoadIdentity", "glBindTexture",
      "glClipPlane", "glNormal3f", "glNormal3fv", "glBlendFunc", "glBegin", "glEnd", "glAlphaFunc",
      "glStencilFunc", "glStencilOp", "glColorMask", "glTexGenf", "glTexEnvi", "glVertex2d",
      "glLineWidth", "glTexGenfv", "glTexGendv",
      // the frame hub and the file and view interceptions
      "glMultMatrixf", "glTranslated", "glTranslatef", "glScalef", "glLightfv", "glOrtho",
      "glClear", "glGenTextures", "glDeleteTextures", "glTexImage2D", "glFrustum", "glLoadMatrixf",
      // handed out by wglGetProcAddress
      "glActiveTexture", "glUseProgramObjectARB", "wglChoosePixelFormatARB",
      // gdi and wgl
      "ChoosePixelFormat", "SetPixelFormat", "SwapBuffers", "wglCreateContext",
      "wglDeleteContext", "wglMakeCurrent", "wglGetProcAddress"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    void* exported = dlsym(RTLD_DEFAULT, name);
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(detour_slots::FindStub(name), exported);
  }
}

// Every caller reaches the detour: the test, the stand-in's own GLU, another
// library.

using GlCallList = void (*)(GLuint);
GlCallList Real_glCallList = glCallList;
std::vector<GLuint> g_lists_seen;
GLuint g_list_to_hide = 0;
void Routed_glCallList(GLuint list) {
  g_lists_seen.push_back(list);
  if (list != g_list_to_hide) Real_glCallList(list);
}

TEST(Hooks, CallListDetourSeesAnotherLibrarysCalls) {
  GlWindow w(60, 20);
  SetPixelSpace(60, 20);
  const GLuint first = glGenLists(3);
  const float colours[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; ++i) {
    glNewList(first + i, GL_COMPILE);
    glColor3fv(colours[i]);
    Quad(20.0f * i, 0, 20.0f * (i + 1), 20);
    glEndList();
  }
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  g_lists_seen.clear();
  g_list_to_hide = first + 1;
  ASSERT_EQ(Attach(&Real_glCallList, Routed_glCallList), NO_ERROR);
  DrawListRange(first, 3);
  ASSERT_EQ(Detach(&Real_glCallList, Routed_glCallList), NO_ERROR);
  EXPECT_EQ(g_lists_seen, (std::vector<GLuint>{first, first + 1, first + 2}));
  // The detour passed the first and last lists on and hid the middle one.
  EXPECT_EQ(ReadPixel(10, 10), kRed);
  EXPECT_EQ(ReadPixel(30, 10), gltest::kWhite);
  EXPECT_EQ(ReadPixel(50, 10), kBlue);
  // Detached: the library draws all three again, unseen.
  g_lists_seen.clear();
  DrawListRange(first, 3);
  EXPECT_TRUE(g_lists_seen.empty());
  EXPECT_EQ(ReadPixel(30, 10), kGreen);
}

using GlActiveTexture = void (*)(GLenum);
GlActiveTexture Real_glActiveTexture = nullptr;
std::vector<GLenum> g_units_seen;
void Routed_glActiveTexture(GLenum unit) {
  g_units_seen.push_back(unit);
  Real_glActiveTexture(unit);
}

TEST(Hooks, ProcAddressHandsOutHookableStubs) {
  EXPECT_EQ(wglGetProcAddress("glActiveTexture"), nullptr);  // no context yet
  GlWindow w(16, 16);
  auto active_texture = Proc<GlActiveTexture>("glActiveTexture");
  ASSERT_NE(active_texture, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(active_texture), detour_slots::FindStub("glActiveTexture"));
  // Names this library exports come back as those exports; others from Mesa.
  EXPECT_EQ(reinterpret_cast<void*>(wglGetProcAddress("glBegin")), dlsym(RTLD_DEFAULT, "glBegin"));
  EXPECT_NE(wglGetProcAddress("glCreateShaderObjectARB"), nullptr);
  EXPECT_NE(wglGetProcAddress("glGenFramebuffers"), nullptr);
  EXPECT_EQ(wglGetProcAddress("glNoSuchEntryPointXYZ"), nullptr);
  EXPECT_EQ(wglGetProcAddress("wglNoSuchEntryPoint"), nullptr);
  EXPECT_EQ(wglGetProcAddress("NotGlAtAll"), nullptr);
  EXPECT_EQ(wglGetProcAddress(nullptr), nullptr);

  Real_glActiveTexture = active_texture;
  ASSERT_EQ(Attach(&Real_glActiveTexture, Routed_glActiveTexture), NO_ERROR);
  active_texture(GL_TEXTURE1);
  ASSERT_EQ(Detach(&Real_glActiveTexture, Routed_glActiveTexture), NO_ERROR);
  EXPECT_EQ(g_units_seen, std::vector<GLenum>{GL_TEXTURE1});
  GLint unit = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  EXPECT_EQ(unit, GL_TEXTURE1);  // the call reached Mesa through the saved pointer
}

using GlUseProgramObject = void (*)(GLhandleARB);
GlUseProgramObject Real_glUseProgramObjectARB = nullptr;
std::vector<GLhandleARB> g_programs_seen;
void Routed_glUseProgramObjectARB(GLhandleARB program) {
  g_programs_seen.push_back(program);
  Real_glUseProgramObjectARB(program);
}

TEST(Hooks, UseProgramObjectStubReachesMesa) {
  GlWindow w(16, 16);
  // The shader calls come by name, as a host fetches them.
  auto create_shader = Proc<PFNGLCREATESHADEROBJECTARBPROC>("glCreateShaderObjectARB");
  auto source = Proc<PFNGLSHADERSOURCEARBPROC>("glShaderSourceARB");
  auto compile =
      Proc<PFNGLCOMPILESHADERARBPROC>("glCompileShaderARB");
  auto create_program = Proc<PFNGLCREATEPROGRAMOBJECTARBPROC>("glCreateProgramObjectARB");
  auto attach = Proc<PFNGLATTACHOBJECTARBPROC>("glAttachObjectARB");
  auto link = Proc<PFNGLLINKPROGRAMARBPROC>("glLinkProgramARB");
  auto use = Proc<GlUseProgramObject>("glUseProgramObjectARB");
  ASSERT_TRUE(create_shader && source && compile && create_program && attach && link && use);
  const char* text = "#version 120\nvoid main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";
  GLhandleARB shader = create_shader(GL_FRAGMENT_SHADER_ARB);
  source(shader, 1, &text, nullptr);
  compile(shader);
  GLhandleARB program = create_program();
  attach(program, shader);
  link(program);

  Real_glUseProgramObjectARB = use;
  ASSERT_EQ(Attach(&Real_glUseProgramObjectARB, Routed_glUseProgramObjectARB), NO_ERROR);
  use(program);
  GLint bound = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
  use(0);
  ASSERT_EQ(Detach(&Real_glUseProgramObjectARB, Routed_glUseProgramObjectARB), NO_ERROR);
  EXPECT_EQ(g_programs_seen, (std::vector<GLhandleARB>{program, 0}));
  EXPECT_EQ(static_cast<GLhandleARB>(bound), program);
}

using GlOrtho = void (*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble);
GlOrtho Real_glOrtho = glOrtho;
std::vector<std::vector<GLdouble>> g_orthos_seen;
void Routed_glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  g_orthos_seen.push_back({l, r, b, t, n, f});
  Real_glOrtho(l, r, b, t, n, f);
}

void ExpectMatrix(GLenum which, const GLdouble (&want)[16]) {
  GLdouble m[16];
  glGetDoublev(which, m);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(m[i], want[i], 1e-6);  // GL keeps floats
  }
}

TEST(Hooks, GluGoesThroughTheHookableEntryPoints) {
  GlWindow w(16, 16);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  ASSERT_EQ(Attach(&Real_glOrtho, Routed_glOrtho), NO_ERROR);
  gluOrtho2D(0, 64, 0, 48);
  ASSERT_EQ(Detach(&Real_glOrtho, Routed_glOrtho), NO_ERROR);
  EXPECT_EQ(g_orthos_seen, (std::vector<std::vector<GLdouble>>{{0, 64, 0, 48, -1, 1}}));
  ExpectMatrix(GL_PROJECTION_MATRIX,
               {2.0 / 64, 0, 0, 0, 0, 2.0 / 48, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1});
  glLoadIdentity();
  gluPerspective(90, 2, 1, 3);
  // f = cot(45 degrees) = 1.
  ExpectMatrix(GL_PROJECTION_MATRIX, {0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0});
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Looking down -x from x = 5: world -x becomes view -z.
  gluLookAt(5, 0, 0, 0, 0, 0, 0, 1, 0);
  ExpectMatrix(GL_MODELVIEW_MATRIX, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -5, 1});
}

}  // namespace
