// The mini-playfields' drawing on Mesa: a list inside an active box is drawn
// through the box's placement (pixels), refused with "[err?]" while the host
// has no modelview push open, left alone before the scene starts; the scene
// matrices are not taken from a 256 x 256 viewport; the probe point is
// printed for the debug texture; the DEV outline follows its switch; under a
// mirror a box moved, the mirrored pass is mirrored and cut where it lies.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/debug_log.h"
#include "core/gl_state_cache.h"
#include "core/hub_state.h"
#include "core/module_globals.h"
#include "files/fpt_file_reader/table_info.h"
#include "gl_fixture.h"
#include "physics/mini_playfields.h"
#include "render/router/draw_list.h"
#include "render/router/mini_playfield_draw.h"
#include "render/router/renderer.h"
#include "render/router/routed_gl.h"

namespace {

constexpr gltest::Rgba kBlack{0, 0, 0, 255};
constexpr gltest::Rgba kBlue{0, 0, 255, 255};

class MiniPlayfieldDrawGl : public testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<gltest::GlWindow>(64, 64);
    GlStateCache::InitAtLoad();
    GlStateCache::ResetStacks();
    TableInfo::Width = 0;  // table and physics coordinates differ by the axis order only
    TableInfo::Length = 0;
    for (int i = 0; i < kMiniPlayfieldSlots; ++i) *MiniPlayfieldAt(i) = MiniPlayfieldState{};
    SwapBufferCount += 10;
    MiniPlayfieldShowOrigin = 0;
    MiniPlayfieldDrawBoxes = 0;
    MiniPlayfieldBoxFlash = false;
    hub::CurrentWindowKind = hub::kUnlisted;
    RE::OrthoSequenceState = -1;
    RE::DebugTextureId = -1;
    MatrixStackErrors[0] = 1;
    GlStateCache::State.lighting = true;
    ClearHudDebugLogs();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(SceneMatrix, identity, sizeof identity);
    std::memcpy(SceneMatrix2, identity, sizeof identity);
    std::memcpy(SceneProjection, identity, sizeof identity);
    // A blue square in the middle of the view (pixels 24 to 40).
    list_ = glGenLists(1);
    glNewList(list_, GL_COMPILE);
    glColor3f(0, 0, 1);
    glBegin(GL_QUADS);
    glVertex3f(-0.25f, -0.25f, 0);
    glVertex3f(0.25f, -0.25f, 0);
    glVertex3f(0.25f, 0.25f, 0);
    glVertex3f(-0.25f, 0.25f, 0);
    glEnd();
    glEndList();
    // What the renderer captured of it.
    RE::CapturedList.assign(list_ + 1, RE::CapturedListEntry{});
    RE::CapturedListEntry& e = RE::CapturedList[list_];
    e.boxMin[0] = -0.25f, e.boxMin[1] = -0.25f, e.boxMin[2] = 0;
    e.boxMax[0] = 0.25f, e.boxMax[1] = 0.25f, e.boxMax[2] = 0;
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void TearDown() override {
    ResetMiniPlayfields();
    RE::CapturedList.clear();
    MatrixStackErrors[0] = 0;
    GlStateCache::State.lighting = false;
    glDeleteLists(list_, 1);
    window_.reset();
  }
  // Slot 0 around the square, its pivot moved by (dx, dy) in the view.
  static void Box(float dx, float dy) {
    MiniPlayfieldCapture& c = MiniPlayfieldAt(0)->capture;
    const float lo[3] = {-0.5f, -0.5f, -0.5f}, hi[3] = {0.5f, 0.5f, 0.5f};
    std::memcpy(c.boxMin, lo, sizeof lo);
    std::memcpy(c.boxMax, hi, sizeof hi);
    c.position[0] = dx;
    c.position[1] = dy;
    c.active = 1;
  }
  gltest::Rgba At(int x, int y) { return gltest::ReadPixel(x, y); }

  std::unique_ptr<gltest::GlWindow> window_;
  GLuint list_ = 0;
};

TEST_F(MiniPlayfieldDrawGl, AListInAnActiveBoxIsDrawnThroughItsPlacement) {
  Box(0.5f, 0);
  ASSERT_TRUE(DrawListOnMiniPlayfield(0, list_, false));
  // Moved a quarter of the view to the right.
  EXPECT_EQ(At(45, 32), kBlue);
  EXPECT_EQ(At(28, 32), kBlack);
  // Outside every box the caller draws it.
  MiniPlayfieldAt(0)->capture.position[0] = 0;
  MiniPlayfieldAt(0)->capture.boxMin[0] = 1;
  MiniPlayfieldAt(0)->capture.boxMax[0] = 2;
  ++SwapBufferCount;
  EXPECT_FALSE(DrawListOnMiniPlayfield(0, list_, false));
}

TEST_F(MiniPlayfieldDrawGl, TheMirroredPassIsDrawnWithTheHeightTurnedOver) {
  Box(0, 0.5f);
  ASSERT_TRUE(DrawListOnMiniPlayfield(0, list_, false));
  EXPECT_EQ(At(32, 45), kBlue);
  EXPECT_EQ(At(32, 19), kBlack);
  // Clip plane 0 on: the host draws its reflection, mirrored in the height.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  GlStateCache::State.clipPlane0 = true;
  ASSERT_TRUE(DrawListOnMiniPlayfield(0, list_, false));
  GlStateCache::State.clipPlane0 = false;
  EXPECT_EQ(At(32, 19), kBlue);
  EXPECT_EQ(At(32, 45), kBlack);
}

// The host's mirror, the list it draws into the stencil, lowered with its
// box by an eighth of the view: the mirrored pass is mirrored in the lowered
// mirror and cut at it, lists outside every box too; the clip plane (GL's
// and the programs' copy) is the host's again after each list.
TEST_F(MiniPlayfieldDrawGl, UnderAMirrorItsBoxMovedTheMirroredPassIsMirroredThereAndCutThere) {
  Box(0, -0.25f);
  // The square outside every box.
  const GLuint outside = glGenLists(1);
  glNewList(outside, GL_COMPILE);
  glCallList(list_);
  glEndList();
  RE::CapturedList.resize(outside + 1);
  RE::CapturedList[outside].boxMin[0] = 1;
  RE::CapturedList[outside].boxMax[0] = 2;
  GlStateCache::Record& state = GlStateCache::State;
  // Into the stencil, no colour.
  glColorMask(0, 0, 0, 0);
  state.colorMask = 0;
  state.stencilTest = true;
  state.stencilOp[2] = GL_REPLACE;
  ASSERT_TRUE(DrawListOnMiniPlayfield(0, list_, false));
  glColorMask(1, 1, 1, 1);
  state.colorMask = 15;
  state.stencilTest = false;
  // The mirrored pass: GL keeps what lies below the table's plane, the
  // programs' copy cuts what lies above it.
  const double below[4] = {0, -1, 0, 0};
  glClipPlane(GL_CLIP_PLANE0, below);
  glEnable(GL_CLIP_PLANE0);
  state.clipPlane0 = true;
  const float programs[4] = {0, 1, 0, 0};
  std::memcpy(state.clipPlane, programs, sizeof programs);
  auto planeIsTheHosts = [&] {
    double plane[4];
    glGetClipPlane(GL_CLIP_PLANE0, plane);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(plane[i], below[i]) << i;
      EXPECT_EQ(state.clipPlane[i], programs[i]) << i;
    }
  };
  // The square moved down to -0.5..0, mirrored in the mirror at -0.25 and
  // cut there: -0.5..-0.25 (rows 16 to 24). Mirrored in the table's plane it
  // would be cut away whole; cut at the table's plane, seen up to row 32.
  ASSERT_TRUE(DrawListOnMiniPlayfield(0, list_, false));
  planeIsTheHosts();
  EXPECT_EQ(At(32, 20), kBlue);
  EXPECT_EQ(At(32, 28), kBlack);
  EXPECT_EQ(At(32, 44), kBlack);
  // The square outside the boxes, at -0.25..0.25, mirrored to -0.75..-0.25.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ASSERT_TRUE(DrawListOnMiniPlayfield(0, outside, false));
  planeIsTheHosts();
  EXPECT_EQ(At(32, 12), kBlue);
  EXPECT_EQ(At(32, 28), kBlack);
  // A frame whose mirror no box carried leaves that list to the host.
  ++SwapBufferCount;
  EXPECT_FALSE(DrawListOnMiniPlayfield(0, outside, false));
  glDisable(GL_CLIP_PLANE0);
  glDeleteLists(outside, 1);
}

TEST_F(MiniPlayfieldDrawGl, BallsOfABoxThatMovesItsBodiesAreLeftToThePhysics) {
  Box(0.5f, 0);
  MiniPlayfieldAt(0)->capture.physicsMove = true;
  EXPECT_FALSE(DrawListOnMiniPlayfield(7, list_, false)) << "the ball kind";
  RE::BallListIds.push_back(list_);
  EXPECT_FALSE(DrawListOnMiniPlayfield(0, list_, false)) << "a ball list";
  EXPECT_EQ(At(45, 32), kBlack);
  MiniPlayfieldAt(0)->capture.physicsMove = false;
  EXPECT_TRUE(DrawListOnMiniPlayfield(0, list_, false)) << "simulated in the box's frame, drawn through it";
  RE::BallListIds.pop_back();
  EXPECT_EQ(At(45, 32), kBlue);
}

TEST_F(MiniPlayfieldDrawGl, QuadsInABoxAreMovedFromTheirBegin) {
  Box(0.5f, 0);
  GlStateCache::PushMatrix();  // the camera level
  GlStateCache::PushMatrix();  // the quads' own level, at the box's middle
  // No host push open: the quads stay.
  MatrixStackErrors[0] = 0;
  UpdateMiniPlayfieldsForFrame();
  glCallList(list_);
  EXPECT_EQ(At(32, 32), kBlue);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  MatrixStackErrors[0] = 1;
  UpdateMiniPlayfieldsForFrame();
  glCallList(list_);
  EXPECT_EQ(At(45, 32), kBlue);
  EXPECT_EQ(At(28, 32), kBlack);
}

TEST_F(MiniPlayfieldDrawGl, NoOpenHostPushLeavesTheListToTheHostWithAMark) {
  Box(0.5f, 0);
  MatrixStackErrors[0] = 0;
  EXPECT_FALSE(DrawListOnMiniPlayfield(0, list_, false));
  EXPECT_NE(HudDebugText().find("[err?]\n"), std::string::npos) << HudDebugText();
  EXPECT_EQ(At(45, 32), kBlack);
}

TEST_F(MiniPlayfieldDrawGl, NothingMovesBeforeTheSceneStartsOrWhileOriginsAreShown) {
  Box(0.5f, 0);
  GlStateCache::State.lighting = false;
  EXPECT_FALSE(DrawListOnMiniPlayfield(0, list_, false)) << "no lighting, no host program: the scene has not begun";
  GlStateCache::State.lighting = true;
  MiniPlayfieldShowOrigin = 1;
  EXPECT_FALSE(DrawListOnMiniPlayfield(0, list_, false));
  MiniPlayfieldShowOrigin = 0;
  hub::CurrentWindowKind = hub::kSecondWindow;
  EXPECT_FALSE(DrawListOnMiniPlayfield(0, list_, false)) << "the backbox context";
  hub::CurrentWindowKind = hub::kUnlisted;
  RE::OrthoSequenceState = 108;
  EXPECT_FALSE(DrawListOnMiniPlayfield(0, list_, false)) << "the flat overlay pass";
  RE::OrthoSequenceState = -1;
  EXPECT_TRUE(DrawListOnMiniPlayfield(0, list_, false));
  // Once the DEV outlines ran, the frame is over for the boxes.
  DrawMiniPlayfieldOutlines();
  EXPECT_FALSE(DrawListOnMiniPlayfield(0, list_, false));
}

TEST_F(MiniPlayfieldDrawGl, ASmallSquareViewportLeavesTheSceneMatricesAlone) {
  float camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
  GlStateCache::PushMatrix();
  GlStateCache::LoadMatrix(camera);
  std::memset(SceneMatrix, 0, sizeof SceneMatrix);
  glViewport(0, 0, 256, 256);
  CaptureSceneMatrices();
  EXPECT_EQ(SceneMatrix[12], 0) << "not taken from the 256 x 256 pass";
  glViewport(0, 0, 64, 64);
  CaptureSceneMatrices();
  EXPECT_EQ(SceneMatrix[12], 3);
  EXPECT_EQ(SceneMatrix[14], 5);
  // Once a frame.
  camera[12] = 9;
  GlStateCache::LoadMatrix(camera);
  CaptureSceneMatrices();
  EXPECT_EQ(SceneMatrix[12], 3);
  ++SwapBufferCount;
  CaptureSceneMatrices();
  EXPECT_EQ(SceneMatrix[12], 9);
}

TEST_F(MiniPlayfieldDrawGl, TheProbePointIsPrintedForTheDebugTexture) {
  Box(0, 0);
  GlStateCache::PushMatrix();  // the camera level
  GlStateCache::PushMatrix();  // the object
  GlStateCache::Translate(0.125f, 0.25f, 0.375f);
  RE::DebugTextureId = 7;
  GlStateCache::State.texture2D[1] = true;
  GlStateCache::State.boundTexture[1] = 7;
  RebuildActiveMiniPlayfields();
  EXPECT_EQ(FindMiniPlayfieldForList(0), MiniPlayfieldAt(0));
  // In table order: x, then along (physics z), then up.
  EXPECT_NE(HudDebugText().find("#+#+[0.125, 0.375, 0.250]\n\n"), std::string::npos) << HudDebugText();
  ClearHudDebugLogs();
  GlStateCache::State.boundTexture[1] = 8;
  FindMiniPlayfieldForList(0);
  EXPECT_EQ(HudDebugText().find("#+#+["), std::string::npos);
}

TEST_F(MiniPlayfieldDrawGl, OutlinesFollowTheirSwitch) {
  Box(0, 0);
  MiniPlayfieldDevIndex = 0;
  struct Case {
    int drawBoxes;
    bool flash;
    bool drawn;
  };
  for (const Case c : {Case{2, true, false}, Case{0, false, false}, Case{0, true, true}, Case{1, false, true}}) {
    ++SwapBufferCount;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    MiniPlayfieldDrawBoxes = c.drawBoxes;
    MiniPlayfieldBoxFlash = c.flash;
    DrawMiniPlayfieldOutlines();
    EXPECT_EQ(At(32, 32) != kBlack, c.drawn) << c.drawBoxes << " " << c.flash;
    EXPECT_FALSE(MiniPlayfieldBoxFlash) << "a flash lasts one frame";
  }
  // A flat box has no outline.
  ++SwapBufferCount;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  MiniPlayfieldAt(0)->capture.boxMax[2] = MiniPlayfieldAt(0)->capture.boxMin[2];
  DrawMiniPlayfieldOutlines();
  EXPECT_EQ(At(32, 32), kBlack);
}

}  // namespace
