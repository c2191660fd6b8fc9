// DEV options against the new renderer on Mesa: a host list compiled through
// JIX's interceptions, drawn after each switch line is stepped by keys, and
// read back in pixels (the draw mode's grey, no draw calls) or traced (the
// program bound under Use OneShader, no capture while forbidden,
// CleanDraw's deferral).
#include <GL/glew.h>

#include <memory>

#include "core/shader_loader.h"
#include "gl_fixture.h"
#include "core/debug_log.h"
#include "core/interceptions.h"
#include "core/gl_state_cache.h"
#include "menu_driver.h"
#include "menus/dev_options_pages.h"
#include "menus/later_pages.h"
#include "render/router/draw_choice.h"
#include "render/router/draw_list.h"
#include "render/router/renderer.h"
#include "render/router/routed_gl.h"

namespace {

constexpr gltest::Rgba kBlack{0, 0, 0, 255};

// The host's list: a blue square in the middle of the view, from arrays.
GLuint CompileQuad() {
  static const float quad[4][8] = {{-0.25f, -0.25f, 0, 0, 0, 1, 0, 0},
                                   {0.25f, -0.25f, 0, 0, 0, 1, 1, 0},
                                   {0.25f, 0.25f, 0, 0, 0, 1, 1, 1},
                                   {-0.25f, 0.25f, 0, 0, 0, 1, 0, 1}};
  const GLuint list = glGenLists(1);
  Routed_glNewList(list, GL_COMPILE);
  Routed_glColor3f(0, 0, 1);
  Routed_glVertexPointer(3, GL_FLOAT, 32, quad[0]);
  Routed_glNormalPointer(GL_FLOAT, 32, quad[0] + 3);
  Routed_glTexCoordPointer(2, GL_FLOAT, 32, quad[0] + 6);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  Routed_glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  Routed_glEndList();
  return list;
}

class DevOptionsRenderer : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    window_ = std::make_unique<gltest::GlWindow>(64, 64);
    glewExperimental = GL_TRUE;
    glewInit();
    RE::ResolveGlEntryPoints();
    LiveReality.rendererState = 2;
    LiveReality.useOneShader = 0;
    GlStateCache::InitAtLoad();
    RE::ResetRendererState();
    RE::DevDrawCalls = 1;
    RE::DevDrawMode = 0;
    RE::CleanDraw = 1;

    list_ = CompileQuad();
    ASSERT_NE(RE::CapturedListFor(list_), nullptr);

    // A green texture added to the lit colour: a state no program has, drawn
    // solid red by the renderer.
    glGenTextures(1, &texture_);
    Routed_glBindTexture(GL_TEXTURE_2D, texture_);
    const unsigned char green[4] = {0, 255, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    RE::CreateRenderer();
    ASSERT_TRUE(RE::RendererBuilt());
    RE::DrawsThisFrame = true;
    Routed_glEnable(GL_TEXTURE_2D);
    Routed_glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    Routed_glEnable(GL_LIGHTING);
    Routed_glStencilFunc(GL_ALWAYS, 0, ~0u);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    GlStateCache::ResetStacks();
    ClearHudDebugLogs();
    Open(hud::devOptionsPage);
    Frame();
  }
  void TearDown() override {
    RE::DevDrawCalls = 1;
    RE::DevDrawMode = 0;
    RE::CleanDraw = 1;
    RE::DrawsThisFrame = false;
    RE::ReleaseRenderer();
    glDeleteTextures(1, &texture_);
    glDeleteLists(list_, 1);
    RE::ResetRendererState();
    ClearHudDebugLogs();
    window_.reset();
    MenuDriver::TearDown();
  }
  // Clears to black, routes the list as the host calls it, reads the centre.
  gltest::Rgba Draw() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Routed_glCallList(list_);
    return gltest::ReadPixel(32, 32);
  }

  std::unique_ptr<gltest::GlWindow> window_;
  GLuint list_ = 0, texture_ = 0;
};

TEST_F(DevOptionsRenderer, DrawModeAndDrawCallsLinesChangeTheDrawnList) {
  ASSERT_EQ(Draw(), gltest::kRed);
  ASSERT_TRUE(Select("#-Draw mode:"));
  Press(VK_RIGHT);  // grey
  const gltest::Rgba grey = Draw();
  EXPECT_NE(grey, gltest::kRed);
  EXPECT_EQ(grey[0], grey[1]);
  EXPECT_EQ(grey[1], grey[2]);
  Press(VK_LEFT);  // ordinary
  EXPECT_EQ(Draw(), gltest::kRed);

  ASSERT_TRUE(Select("#-DrawCalls:"));
  Press(VK_LEFT);  // off
  EXPECT_EQ(Draw(), kBlack);
  Press(VK_RIGHT);
  EXPECT_EQ(Draw(), gltest::kRed);
}

// Forbidden: the new renderer stops capturing what the host compiles;
// allowed lets it capture again.
TEST_F(DevOptionsRenderer, ForbiddenStateStopsTheCapture) {
  ASSERT_TRUE(Select("#-New Renderer state:"));
  Press(VK_LEFT);
  Press(VK_LEFT);
  ASSERT_EQ(LiveReality.rendererState, 0);
  const GLuint off = CompileQuad();
  EXPECT_EQ(RE::CapturedListFor(off), nullptr);
  Press(VK_RIGHT);  // allowed: the renderer runs, the table decides
  const GLuint on = CompileQuad();
  EXPECT_NE(RE::CapturedListFor(on), nullptr);
  glDeleteLists(off, 1);
  glDeleteLists(on, 1);
}

// CleanDraw off: the host's material, colour and normal calls go straight
// to GL instead of waiting for the state shadow's flush.
TEST_F(DevOptionsRenderer, CleanDrawLineSwitchesTheDeferral) {
  EXPECT_TRUE(RE::DefersStateCalls());
  ASSERT_TRUE(Select("#-CleanDraw:"));
  Press(VK_LEFT);
  EXPECT_FALSE(RE::DefersStateCalls());
  Routed_glNormal3f(0, 0.5f, 0);
  GLfloat current[3] = {};
  glGetFloatv(GL_CURRENT_NORMAL, current);
  EXPECT_FLOAT_EQ(current[1], 0.5f) << "reached GL at once";
  Press(VK_RIGHT);
  EXPECT_TRUE(RE::DefersStateCalls());
  Routed_glNormal3f(1, 0, 0);
  glGetFloatv(GL_CURRENT_NORMAL, current);
  EXPECT_FLOAT_EQ(current[1], 0.5f) << "held back for the flush";
}

// Use OneShader: a texture state the general program table knows is drawn
// with the one-shader program while the line is on, with its own otherwise.
TEST_F(DevOptionsRenderer, OneShaderLinePicksTheProgram) {
  Routed_glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  auto drawnWith = [&] {
    const gltest::Rgba p = Draw();
    EXPECT_NE(p, gltest::kRed) << "a known state";
    GLint bound = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &bound);
    return GLuint(bound);
  };
  const GLuint own = drawnWith();
  EXPECT_NE(own, 0u);
  EXPECT_NE(own, RE::Programs[RE::kProgOneShader].program);
  ASSERT_TRUE(Select("#-Use OneShader:"));
  Press(VK_RIGHT);
  ASSERT_EQ(LiveReality.useOneShader, 1);
  EXPECT_EQ(drawnWith(), RE::Programs[RE::kProgOneShader].program);
  Press(VK_LEFT);
  EXPECT_EQ(drawnWith(), own);
}

}  // namespace
