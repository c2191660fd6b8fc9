// The ball path on Mesa with JIX's GL interceptions attached, so that JIX's
// own calls keep the state cache as the host's do: the ball's alpha decides
// how it is drawn, the reflection pass dims it, and with the screen turned
// one pass of the host's three is kept. A recorder below the interceptions
// sees which lists reach the driver.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/shader_loader.h"
#include "detours.h"
#include "gl_fixture.h"
#include "core/debug_log.h"
#include "entry/dllmain.h"
#include "files/fpt_file_reader/table_info.h"
#include "render/router/draw_list.h"
#include "render/router/renderer.h"
#include "core/interceptions.h"
#include "files/host_files.h"
#include "render/balls/ball_path.h"
#include "render/router/draw_choice.h"
#include "core/gl_state_cache.h"
#include "render/router/routed_gl.h"
#include "settings/host_player_settings.h"
#include "settings/settings.h"
#include "tracking/tracking_links.h"  // the ball values the view reads
#include "settings/reality_settings.h"

namespace {

std::vector<GLuint> g_lists;  // lists that reached the driver
std::vector<GLuint> g_unit2;  // with each, unit 2's texture (0 while texturing is off there)
decltype(&glCallList) Below_glCallList = glCallList;
void APIENTRY Rec_glCallList(GLuint list) {
  g_lists.push_back(list);
  GLint active = 0, bound = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glActiveTexture(GL_TEXTURE2);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  g_unit2.push_back(glIsEnabled(GL_TEXTURE_2D) ? GLuint(bound) : 0);
  glActiveTexture(GLenum(active));
  Below_glCallList(list);
}

void Attach(bool on) {
  const DetourEntry recorder[] = {MakeDetourEntry(&Below_glCallList, &Rec_glCallList, "glCallList")};
  const DetourEntry extra[] = {JIX_DETOUR(glTranslatef), JIX_DETOUR(glScalef), JIX_DETOUR(glMultMatrixf)};
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  if (on) {
    EXPECT_EQ(AttachDetourList(recorder, 1), 0);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    EXPECT_EQ(AttachDetourList(GlDetours, GlDetourCount), 0);
    EXPECT_EQ(AttachDetourList(extra, 3), 0);
  } else {
    EXPECT_EQ(DetachDetourList(GlDetours, GlDetourCount), 0);
    EXPECT_EQ(DetachDetourList(extra, 3), 0);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    EXPECT_EQ(DetachDetourList(recorder, 1), 0);
  }
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
}

// A list that covers the 64x64 view in the current colour.
GLuint SquareList() {
  const GLuint list = glGenLists(1);
  glNewList(list, GL_COMPILE);
  gltest::Quad(0, 0, 64, 64);
  glEndList();
  return list;
}

class BallPathGl : public testing::Test {
 protected:
  void SetUp() override {
    Attach(true);
    InitGlDebugOutput();
    glewExperimental = GL_TRUE;  // the test's own GL 2 calls
    glewInit();
    RE::ResolveGlEntryPoints();  // JIX's pointers, as the first swap resolves them
    savedSettings_ = LiveSettings;
    savedHost_ = HostPlayerSettings;
    GlStateCache::InitAtLoad();
    LiveReality = RealitySettings{};
    RE::ResetRendererState();
    RE::DrawsThisFrame = false;
    LiveSettings.ballReflection = 1;
    LiveSettings.ballShininess = 50;
    LiveSettings.ballSpecular = 1;
    LiveSettings.lockBallBrightness = 0;
    HostPlayerSettings.RotateDegrees = 0;
    HostPlayerSettings.BallDirt = 0;
    HostPlayerSettings.RenderBallMirrors = 0;
    gltest::SetPixelSpace(64, 64);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    for (int i = 0; i < 3; ++i) {
      balls_[i] = SquareList();
      RE::BallListIds.push_back(balls_[i]);
    }
    g_lists.clear();
  }
  void TearDown() override {
    glDisable(GL_CLIP_PLANE0);
    glDisable(GL_BLEND);
    glDeleteLists(balls_[0], 3);
    for (int i = 0; i < 3; ++i) BallBitmapTextures[i] = -1;
    LiveSettings = savedSettings_;
    HostPlayerSettings = savedHost_;
    RE::ResetRendererState();
    Attach(false);
  }
  // Black, then the ball as the host draws it in `colour`; the centre pixel.
  gltest::Rgba Ball(GLuint list, float r, float g, float b, float a) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const float colour[4] = {r, g, b, a};
    glColor4fv(colour);
    glCallList(list);
    return gltest::ReadPixel(32, 32);
  }

  gltest::GlWindow window_{64, 64};
  Settings savedSettings_;
  HostPlayerSettingsRecord savedHost_{};
  GLuint balls_[3] = {0, 0, 0};
};

TEST_F(BallPathGl, AlphaDecidesHowTheBallIsDrawn) {
  EXPECT_EQ(Ball(balls_[0], 0, 1, 0, 1), gltest::kGreen);  // the host's own call
  EXPECT_EQ(Ball(balls_[0], 0, 1, 0, 0), (gltest::Rgba{0, 0, 0, 255}));  // invisible ball
  // Blended. The default ball style is in force, so the colour the path
  // adjusted (red, green and blue times alpha and the brightness factor) is
  // the one drawn: 1 x 0.5, blended at 0.5.
  const gltest::Rgba half = Ball(balls_[0], 0, 1, 0, 0.5f);
  EXPECT_NEAR(half[1], 64, 1);
  EXPECT_EQ(half[0], 0);
  EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "blending is off again";
  EXPECT_EQ(g_lists, (std::vector<GLuint>{balls_[0], balls_[0]}));
  // Other lists are no balls: alpha 0 leaves them to the host.
  const GLuint other = SquareList();
  const gltest::Rgba drawn = Ball(other, 0, 1, 0, 0);
  EXPECT_EQ(drawn[0], 0);
  EXPECT_EQ(drawn[1], 255);
  EXPECT_EQ(drawn[2], 0);
  glDeleteLists(other, 1);
}

// In the host's reflection pass the ball's colour, alpha included, is scaled
// by the Ball reflection setting. There the alpha is a dimming already in
// red, green and blue (the host dims all four by one factor): the ball is
// neither blended by it nor scaled by it again.
TEST_F(BallPathGl, ReflectionPassDimsTheBall) {
  LiveSettings.ballReflection = 0.5f;
  glEnable(GL_CLIP_PLANE0);
  // (0, 1, 0, 1) x 0.5, drawn as it is over the black background.
  const gltest::Rgba p = Ball(balls_[0], 0, 1, 0, 1);
  EXPECT_EQ(p[0], 0);
  EXPECT_NEAR(p[1], 128, 1);
  EXPECT_EQ(p[2], 0);
  EXPECT_EQ(LiveSettings.ballReflection, 0.5f);
  LiveSettings.ballReflection = 20;  // clamped to 10 and written back
  Ball(balls_[0], 0, 1, 0, 1);
  EXPECT_EQ(LiveSettings.ballReflection, 10.0f);
}

// The screen turned: the host draws each ball three times, over its three
// ball textures, and once more over the playfield's reflection. Only the
// pass the settings ask for is kept (the room reflection pass always); the
// third list is drawn as the first; with mirrors on, the reflection pass
// draws the reflection it brought on unit 2.
TEST_F(BallPathGl, TurnedScreenKeepsOnePassPerSetting) {
  HostPlayerSettings.RotateDegrees = 1;
  GLuint textures[4];
  glGenTextures(4, textures);
  const unsigned char white[4] = {255, 255, 255, 255};
  for (int i = 0; i < 4; ++i) {
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  }
  for (int i = 0; i < 3; ++i) BallBitmapTextures[i] = int(textures[i]);
  const struct {
    int dirt, mirrors;
    std::vector<int> kept;  // passes (0..3) that reach the driver
  } cases[] = {
      {0, 0, {0, 1}},
      {1, 0, {1, 2}},
      {0, 1, {1, 3}},
      {1, 1, {1, 2}},
  };
  for (const auto& c : cases) {
    HostPlayerSettings.BallDirt = c.dirt;
    HostPlayerSettings.RenderBallMirrors = c.mirrors;
    g_lists.clear();
    g_unit2.clear();
    std::vector<GLuint> expected, expectedUnit2;
    for (int pass = 0; pass < 4; ++pass) {
      glEnable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, textures[pass]);
      Ball(balls_[2], 1, 1, 1, 1);
      for (int k : c.kept)
        if (k == pass) {
          expected.push_back(balls_[0]);
          expectedUnit2.push_back(pass == 3 && c.mirrors && !c.dirt ? textures[3] : 0);
        }
    }
    EXPECT_EQ(g_lists, expected) << c.dirt << ' ' << c.mirrors;
    EXPECT_EQ(g_unit2, expectedUnit2) << c.dirt << ' ' << c.mirrors;
  }
  // Units 1 and 2 are left without texturing.
  EXPECT_FALSE(GlStateCache::State.texture2D[1]);
  EXPECT_FALSE(GlStateCache::State.texture2D[2]);
  EXPECT_EQ(GlStateCache::State.activeTexture, GLenum(GL_TEXTURE0));
  glDeleteTextures(4, textures);
}

// Each frame publishes the smallest 0.5 - z / length over its balls and the
// x / width of its first ball (0 once a second is drawn) for the view.
TEST_F(BallPathGl, BallsPublishTheirDepthAndFirstX) {
  const int32_t savedLength = TableInfo::Length, savedWidth = TableInfo::Width;
  const int savedFrame = SwapBufferCount;
  TableInfo::Length = 1000;
  TableInfo::Width = 500;
  const GLuint plain = SquareList();
  const struct {
    int frame;
    float x, z;
    float depth, firstX;
    int balls;
  } steps[] = {
      {10, 100, 200, 0.3f, 0.2f, 1},
      {10, 50, 100, 0.3f, 0.0f, 2},
      {10, 50, 300, 0.2f, 0.0f, 3},
      {11, -50, 400, 0.1f, -0.1f, 1},
  };
  for (const auto& st : steps) {
    SwapBufferCount = st.frame;
    RE::LastObjectMatrix[12] = st.x;
    RE::LastObjectMatrix[14] = st.z;
    RE::DrawList(7, plain);
    EXPECT_FLOAT_EQ(RE::BallDepthValue, st.depth) << st.frame << ' ' << st.z;
    EXPECT_FLOAT_EQ(RE::FirstBallX, st.firstX) << st.frame << ' ' << st.z;
    // What the view's kick reads, through the link JIX's entry fills.
    EXPECT_FLOAT_EQ(float(tracking::BallVerticalValue()), st.depth);
    EXPECT_FLOAT_EQ(float(tracking::BallHorizontalValue()), st.firstX);
    EXPECT_EQ(RE::BallsThisFrame, st.balls);
    EXPECT_EQ(RE::LastBallList, plain);
  }
  RE::LastObjectMatrix[12] = RE::LastObjectMatrix[14] = 0;
  glDeleteLists(plain, 1);
  TableInfo::Length = savedLength;
  TableInfo::Width = savedWidth;
  SwapBufferCount = savedFrame;
}

// A list called while another is compiled is noted with the matrix it was
// called under (with renderer states 1 and 4), and compiled into the outer list.
TEST_F(BallPathGl, NestedCallsAreNotedWhileCompiling) {
  ASSERT_NE(RE::RendererModeAtReset, 0);
  for (int state : {1, 4}) {
    LiveReality.rendererState = state;
    const GLuint inner = SquareList();
    const GLuint outer = glGenLists(1);
    glNewList(outer, GL_COMPILE);
    glTranslatef(-32, 0, 0);
    glColor4f(0, 1, 0, 1);
    glCallList(inner);
    glEndList();
    const auto calls = RE::NestedListCalls.find(outer);
    ASSERT_NE(calls, RE::NestedListCalls.end()) << state;
    ASSERT_EQ(calls->second.size(), 1u);
    EXPECT_EQ(calls->second[0].list, inner);
    EXPECT_EQ(calls->second[0].matrix[12], -32.0f);
    EXPECT_TRUE(RE::IsCompoundList(outer));
    if (state == 1) {  // the outer list draws its inner one, moved left
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      Real_glCallList(outer);
      EXPECT_EQ(gltest::ReadPixel(16, 32)[1], 255);
      EXPECT_EQ(gltest::ReadPixel(48, 32)[1], 0);
    }
    glDeleteLists(inner, 1);
    glDeleteLists(outer, 1);
  }
  LiveReality.rendererState = 1;
}

}  // namespace
