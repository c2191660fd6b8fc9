// The new renderer's list drawing on Mesa: a list the host compiled through
// JIX's interceptions is routed, drawn with the program its texture state
// picks (solid red for a state no program knows), handed back to the host's
// own call, or not drawn at all, and the pixels show which.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/shader_loader.h"
#include "gl_fixture.h"
#include "core/debug_log.h"
#include "core/interceptions.h"
#include "hub/frame_hub.h"
#include "render/balls/ball_trails.h"
#include "render/router/draw_choice.h"
#include "render/router/draw_list.h"
#include "core/gl_state_cache.h"
#include "render/router/renderer.h"
#include "render/router/routed_gl.h"
#include "render/router/texture_material.h"
#include "settings/settings.h"
#include "settings/reality_settings.h"

namespace {

constexpr gltest::Rgba kCyan{0, 255, 255, 255};
constexpr gltest::Rgba kBlack{0, 0, 0, 255};

class DrawListGl : public testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<gltest::GlWindow>(64, 64);
    InitGlDebugOutput();
    glewExperimental = GL_TRUE;  // the test's own GL 2 calls
    glewInit();
    RE::ResolveGlEntryPoints();  // JIX's pointers, as the first swap resolves them
    savedReality_ = LiveReality;
    savedSettings_ = LiveSettings;
    LiveReality.rendererState = 2;
    LiveReality.useOneShader = 0;
    GlStateCache::InitAtLoad();
    RE::ResetRendererState();
    RE::DevDrawCalls = true;
    RE::DevDrawMode = 0;

    // The host's list: a blue square in the middle of the view (pixels 24 to
    // 40), from its arrays.
    static const float quad[4][8] = {{-0.25f, -0.25f, 0, 0, 0, 1, 0, 0},
                                     {0.25f, -0.25f, 0, 0, 0, 1, 1, 0},
                                     {0.25f, 0.25f, 0, 0, 0, 1, 1, 1},
                                     {-0.25f, 0.25f, 0, 0, 0, 1, 0, 1}};
    list_ = glGenLists(1);
    Routed_glNewList(list_, GL_COMPILE);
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
    ASSERT_NE(RE::CapturedListFor(list_), nullptr);

    // A green texture on unit 0, added to the colour (a state no program
    // has), and a flat normal map.
    glGenTextures(1, &texture_);
    glGenTextures(1, &normalMap_);
    const unsigned char flat[4] = {128, 128, 255, 255};
    glBindTexture(GL_TEXTURE_2D, normalMap_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, flat);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    Routed_glBindTexture(GL_TEXTURE_2D, texture_);
    const unsigned char green[4] = {0, 255, 0, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    BeforeCreate();

    RE::CreateRenderer();
    ASSERT_TRUE(RE::RendererBuilt());
    RE::DrawsThisFrame = true;
    Routed_glEnable(GL_TEXTURE_2D);
    Routed_glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    Routed_glDisable(GL_LIGHTING);
    Routed_glStencilFunc(GL_ALWAYS, 0, ~0u);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    GlStateCache::ResetStacks();
    ClearHudDebugLogs();
  }
  void TearDown() override {
    RE::DevDrawCalls = true;
    RE::DrawsThisFrame = false;
    RE::ReleaseRenderer();
    glDeleteTextures(1, &texture_);
    glDeleteTextures(1, &normalMap_);
    RE::MaterialLines = {};
    glDeleteLists(list_, 1);
    LiveReality = savedReality_;
    LiveSettings = savedSettings_;
    RE::ResetRendererState();
    ClearHudDebugLogs();
    window_.reset();
  }
  // Clears to black, routes the list as the host calls it, reads the centre.
  gltest::Rgba Draw() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Routed_glCallList(list_);
    return gltest::ReadPixel(32, 32);
  }

  // The same list through the host's own call alone.
  gltest::Rgba HostOwn() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Real_glCallList(list_);
    return gltest::ReadPixel(32, 32);
  }

  std::unique_ptr<gltest::GlWindow> window_;
  RealitySettings savedReality_;
  Settings savedSettings_;
  // A list that moves half a unit right, then calls the test's quad.
  GLuint TranslatedCompound() {
    const GLuint outer = glGenLists(1);
    Routed_glNewList(outer, GL_COMPILE);
    Routed_glTranslatef(0.5f, 0, 0);
    Routed_glCallList(list_);
    Routed_glEndList();
    return outer;
  }

  // Two frames, each showing the quad moved right and nothing at the centre.
  void ExpectCompoundDrawnRightOfCentre(GLuint outer, gltest::Rgba colour) {
    for (int frame = 0; frame < 2; ++frame) {
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      Routed_glCallList(outer);
      EXPECT_EQ(gltest::ReadPixel(48, 32), colour) << frame;
      EXPECT_EQ(gltest::ReadPixel(32, 32), kBlack) << frame;
    }
  }

  GLuint list_ = 0;
  GLuint texture_ = 0;
  GLuint normalMap_ = 0;
  virtual void BeforeCreate() {}
};

// Lit by fixed function (kind 1), unit 0 textured in GL_ADD: code 0x1, no
// program: solid red, and the message names code and list.
TEST_F(DrawListGl, UnknownTextureStateDrawsSolidRed) {
  Routed_glEnable(GL_LIGHTING);
  EXPECT_EQ(Draw(), gltest::kRed);
  EXPECT_EQ(HudDebugText(), "unknown shader: magic = 1 [L: " + std::to_string(list_) + "]\n");
}

// The host's own call where the renderer does not draw: the host's blue plus
// its green texture.
TEST_F(DrawListGl, TheHostDrawsWhatTheRendererLeaves) {
  Routed_glEnable(GL_LIGHTING);
  const gltest::Rgba lit = HostOwn();
  EXPECT_NE(lit, gltest::kRed);
  RE::DrawsThisFrame = false;
  EXPECT_EQ(Draw(), lit);
  RE::DrawsThisFrame = true;
  Routed_glDisable(GL_LIGHTING);  // kind 0: fixed function
  EXPECT_EQ(Draw(), kCyan);
  EXPECT_EQ(HostOwn(), kCyan);
  EXPECT_EQ(HudDebugText(), "");
}

// A list the host draws itself between two of the renderer's leaves the
// program's uniform values alone: the next draw binds program and array
// again and sends nothing (the values are still in the program).
TEST_F(DrawListGl, HostDrawnListBetweenSendsNoUniformsAgain) {
  Routed_glEnable(GL_LIGHTING);
  EXPECT_EQ(Draw(), gltest::kRed);
  Routed_glDisable(GL_LIGHTING);
  EXPECT_EQ(Draw(), kCyan);
  Routed_glEnable(GL_LIGHTING);
  const uint64_t uploads = RE::UniformUploads;
  EXPECT_EQ(Draw(), gltest::kRed);
  EXPECT_EQ(RE::UniformUploads, uploads);
}

// A list compiled while calling another is drawn as the calls it made, each
// under the matrix in force at its call, every time it is called.
TEST_F(DrawListGl, CompoundListDrawsItsCallsWhereTheyWereMade) {
  const GLuint outer = TranslatedCompound();
  ASSERT_TRUE(RE::IsCompoundList(outer));
  Routed_glEnable(GL_LIGHTING);
  ExpectCompoundDrawnRightOfCentre(outer, gltest::kRed);
  glDeleteLists(outer, 1);
}

// A compound list's call that goes back to the host (fixed function, kind
// 0) is drawn by the host's own glCallList, which reads the GL modelview
// alone: the replay's matrix must be on the GL stack, not only in JIX's copy.
TEST_F(DrawListGl, CompoundListCallsTheHostDrawsLieWhereTheyWereMade) {
  const GLuint outer = TranslatedCompound();
  ASSERT_TRUE(RE::IsCompoundList(outer));
  // The frame starts from the camera (identity here) on both stacks.
  glLoadIdentity();
  GlStateCache::ResetStacks();
  Routed_glDisable(GL_LIGHTING);
  ExpectCompoundDrawnRightOfCentre(outer, kCyan);
  glDeleteLists(outer, 1);
}

// With the timing on, each call the router hands over counts once (a
// compound list's inner calls are inside its own), and only the lists left
// to the host count as handed back.
TEST_F(DrawListGl, DrawingTimeCountsOuterCallsAndHandedBackLists) {
  const GLuint outer = glGenLists(1);
  Routed_glNewList(outer, GL_COMPILE);
  Routed_glCallList(list_);
  Routed_glEndList();
  RE::ListDrawingTime = {};
  RE::ListDrawingTime.on = true;
  Routed_glEnable(GL_LIGHTING);
  EXPECT_EQ(Draw(), gltest::kRed);
  EXPECT_EQ(RE::ListDrawingTime.draws, 1u);
  EXPECT_GT(RE::ListDrawingTime.seconds, 0.0);
  EXPECT_EQ(RE::ListDrawingTime.handedBack, 0.0);
  Routed_glCallList(outer);
  EXPECT_EQ(RE::ListDrawingTime.draws, 2u);
  EXPECT_EQ(RE::ListDrawingTime.handedBack, 0.0);
  Routed_glDisable(GL_LIGHTING);
  EXPECT_EQ(Draw(), kCyan);
  EXPECT_EQ(RE::ListDrawingTime.draws, 3u);
  EXPECT_GT(RE::ListDrawingTime.handedBack, 0.0);
  EXPECT_LT(RE::ListDrawingTime.handedBack, RE::ListDrawingTime.seconds);
  EXPECT_NE(RE::DrawingTimeReport().find(", 3 draws,"), std::string::npos) << RE::DrawingTimeReport();
  RE::ListDrawingTime = {};
  EXPECT_EQ(RE::DrawingTimeReport(), "");
  glDeleteLists(outer, 1);
}

TEST_F(DrawListGl, DrawCallsOffDrawsNothing) {
  Routed_glEnable(GL_LIGHTING);
  RE::DevDrawCalls = false;
  EXPECT_EQ(Draw(), kBlack);
}

// A stencilled pass right after an unstencilled one is drawn as lit (kind 1)
// though it came as kind 0; the next stencilled call is kind 0 again.
TEST_F(DrawListGl, StencilEqualAfterAlwaysIsDrawnLit) {
  EXPECT_EQ(Draw(), kCyan);
  Routed_glStencilFunc(GL_EQUAL, 1, ~0u);
  EXPECT_EQ(Draw(), gltest::kRed);
  EXPECT_EQ(Draw(), kCyan);
}

// The DEV grey mode draws even the unknown state with the grey program.
TEST_F(DrawListGl, GreyDrawModeReplacesRed) {
  Routed_glEnable(GL_LIGHTING);
  RE::DevDrawMode = 1;
  const gltest::Rgba p = Draw();
  RE::DevDrawMode = 0;
  EXPECT_NE(p, gltest::kRed);
  EXPECT_EQ(p[0], p[1]) << "grey";
  EXPECT_EQ(p[1], p[2]) << "grey";
}

// A ball with trails on: its snapshot of ten ticks ago, half the view to the
// left, is drawn before the ball itself (both red: the ball's texture state
// has no program).
TEST_F(DrawListGl, BallTrailDrawsTheRecordedPlace) {
  Routed_glEnable(GL_LIGHTING);
  LiveReality.trailsLevel = 1;
  static char body;
  const NewtonBody* ball = reinterpret_cast<const NewtonBody*>(&body);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float left[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5f, 0, 0, 1};
  NewtonFrameCount = 100;
  RE::BallTrail.Clear();
  RE::BallTrail.Expire(100, 1000);
  RE::BallTrail.Record(ball, identity, left, 3000, 90);
  RE::OnHostMultMatrix(identity);  // the ball placed at the origin
  GlStateCache::ResetStacks();
  for (int on : {0, 2}) {
    LiveSettings.trailsState = on;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    RE::DrawList(7, list_);
    EXPECT_EQ(gltest::ReadPixel(32, 32), gltest::kRed) << on;
    EXPECT_EQ(gltest::ReadPixel(16, 32), on ? gltest::kRed : kBlack) << on;
  }
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  GLboolean depthWrites = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
  EXPECT_TRUE(depthWrites);
  EXPECT_EQ(GlStateCache::Depth(), 0);
  RE::BallTrail.Clear();
  NewtonFrameCount = 0;
}

// A watched texture: every vertex a list draws with it bound on unit 0 is
// reported at its table position (the object's transform applied); another
// texture, unit 0 off, or no watch report nothing, and a new table ends the
// watch.
TEST_F(DrawListGl, WatchedTextureReportsItsTablePositions) {
  Routed_glEnable(GL_LIGHTING);
  Routed_glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  const RE::CapturedListEntry* entry = RE::CapturedListFor(list_);
  ASSERT_NE(entry, nullptr);
  auto reports = [] {
    const std::string text = HudDebugText();
    int n = 0;
    for (std::size_t at = text.find("#+#+["); at != std::string::npos; at = text.find("#+#+[", at + 1)) ++n;
    return n;
  };
  GlStateCache::PushMatrix();  // the camera's level
  GlStateCache::PushMatrix();  // the object's
  GlStateCache::Translate(10, 20, 30);
  const struct {
    int watched;
    bool unit0;
    int expected;
    const char* what;
  } cases[] = {
      {int(texture_), true, int(entry->count), "watched and bound"},
      {int(normalMap_), true, 0, "another texture watched"},
      {int(texture_), false, 0, "unit 0 off"},
      {-1, true, 0, "nothing watched"},
  };
  for (const auto& c : cases) {
    ClearHudDebugLogs();
    RE::WatchedTexture = c.watched;
    if (c.unit0) Routed_glEnable(GL_TEXTURE_2D);
    else Routed_glDisable(GL_TEXTURE_2D);
    RE::DrawList(1, list_);
    EXPECT_EQ(reports(), c.expected) << c.what;
  }
  Routed_glEnable(GL_TEXTURE_2D);
  RE::WatchedTexture = int(texture_);
  ClearHudDebugLogs();
  RE::DrawList(1, list_);
  const std::string text = HudDebugText();
  EXPECT_NE(text.find("#+#+[9.750, 19.750, 30.000]\n\n"), std::string::npos) << text;
  EXPECT_NE(text.find("#+#+[10.250, 20.250, 30.000]\n\n"), std::string::npos) << text;
  GlStateCache::ResetStacks();
  RE::ResetRendererState();
  EXPECT_EQ(RE::WatchedTexture, -1);
}

// The table script names the green texture's normal map: the renderer,
// once created, draws it with the normal-map program instead of red.
class DrawListMaterials : public DrawListGl {
 protected:
  void BeforeCreate() override {
    RE::TextureNameList.assign(std::max(texture_, normalMap_) + 1, "");
    RE::TextureNameList[texture_] = "Wood";
    RE::TextureNameList[normalMap_] = "WoodNormals";
    RE::CollectMaterialLines("'[JIX] !texture = wood\r\n'[JIX] !normalMap = WoodNormals\r\n");
  }
};

TEST_F(DrawListMaterials, ScriptNormalMapReplacesTheUnknownProgram) {
  Routed_glEnable(GL_LIGHTING);
  ASSERT_LT(texture_, RE::TextureMaterials.size());
  EXPECT_EQ(RE::TextureMaterials[texture_].normalMap, int32_t(normalMap_));
  const gltest::Rgba p = Draw();
  EXPECT_NE(p, gltest::kRed);
  EXPECT_EQ(HudDebugText(), "");
  EXPECT_EQ(HudDebugLongText(), "");
  // Units 1 and 2 are as the host left them.
  GLint bound = -1;
  glActiveTexture(GL_TEXTURE1);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), texture_);
}

}  // namespace
