// What the HUD and the settings code reach through the links JIX sets when
// the library loads (each part alone runs with its links null): the
// renderer's view for the HUD in a tracker's view, the camera images' time
// for the plug-ins' HUD display, the debug text's printer and the values of
// the settings upgrade.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/debug_log.h"
#include "loader/view_glue.h"
#include "gl_fixture.h"
#include "hud/draw_text.h"
#include "hud/hud_draw.h"
#include "hud/navigation.h"
#include "hud/placement.h"
#include "render/shadows/ball_shadows.h"
#include "render/models/model_draw.h"
#include "render/models/model_lights.h"
#include "render/textures/texture_stream.h"
#include "settings_fixture.h"
#include "settings/settings.h"
#include "settings/reality_settings.h"
#include "hud/host_links.h"
#include "hud/keys.h"
#include "hud/messages.h"
#include "tracking/anim_seq.h"
#include "tracking/player.h"
#include "tracking/view.h"

namespace {

class EntryLinks : public ::testing::Test {
 protected:
  gltest::GlWindow window{64, 64};
};

// Menu position 3 puts the HUD where the renderer's own view puts the
// table: the frame's view and projection as they stand.
TEST_F(EntryLinks, HudInATrackersViewTakesTheRenderersViewAndProjection) {
  const int32_t saved = LiveReality.menuPosition;
  LiveReality.menuPosition = 3;
  RE::ModelView = glm::mat4(1.0f);
  RE::ModelView[3] = glm::vec4(5.0f, -7.0f, -300.0f, 1.0f);
  RE::ModelProjection = glm::mat4(0.5f);
  RE::ModelProjection[2][3] = -1.0f;
  float mv[16], p[16];
  hud::ComputeHudMatrices(mv, p, 0);
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(p[i], (&RE::ModelProjection[0][0])[i]) << i;
    EXPECT_FLOAT_EQ(mv[i], (&RE::ModelView[0][0])[i]) << i;
  }
  LiveReality.menuPosition = saved;
  RE::ModelView = RE::ModelProjection = glm::mat4(1.0f);
}

// With the menu closed the plug-ins' HUD display runs while a camera image
// is fresh (under 250 ms), and not before any image came.
TEST_F(EntryLinks, PluginHudDisplayRunsWhileACameraImageIsFresh) {
  static int displays = 0;
  void (*const saved)() = hud::drawLinks.pluginsHudDisplay;
  hud::drawLinks.pluginsHudDisplay = [] { ++displays; };
  hud::menuOpen = false;
  ASSERT_EQ(pbo::LastCamImageTime(), 0.0);
  hud::DrawHud();
  EXPECT_EQ(displays, 0);
  std::vector<unsigned char> picture(8 * 8 * 3, 128);
  pbo::SetRawCamImage(picture.data(), 8, 8, GL_RGB);
  hud::DrawHud();
  EXPECT_EQ(displays, 1);
  hud::drawLinks.pluginsHudDisplay = saved;
}

// The version-3 upgrade scales the table by the view's fit scale over its
// fit scale without the slope (1 while the view has nothing to fit); the
// version-22 one takes the ball shadows' values in force.
TEST_F(EntryLinks, SettingsUpgradeReadsTheViewAndTheBallShadows) {
  ASSERT_NE(settings::hooks.fitScaleRatio, nullptr);
  ASSERT_NE(settings::hooks.ballShadowValues, nullptr);
  const view::Config savedCfg = view::Cfg;
  view::Cfg.width = 0;
  view::Cfg.height = 0;
  view::Cfg.tableWidth = 0;
  view::Cfg.tableLength = 0;
  EXPECT_DOUBLE_EQ(settings::hooks.fitScaleRatio(), 1.0);
  view::Cfg.width = 1920;
  view::Cfg.height = 1080;
  view::Cfg.tableWidth = 500;
  view::Cfg.tableLength = 1000;
  view::Cfg.heightA = 0;
  view::Cfg.heightB = 750;
  // The slope makes the fitted diagonal 1250 long: 1080 / 1250 over 1080 / 1000.
  EXPECT_NEAR(settings::hooks.fitScaleRatio(), 0.8, 1e-12);
  view::Cfg = savedCfg;

  const ballshadows::Settings savedShadows = ballshadows::LiveSettings;
  ballshadows::LiveSettings = ballshadows::Settings{};
  float v[4] = {};
  settings::hooks.ballShadowValues(v);
  EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{1.2f, 0.5f, 0.65f, 1.0f}));
  SetBallShadows(0.4f, 2.0f, 0.25f, 3.0f, true);
  settings::hooks.ballShadowValues(v);
  EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{2.0f, 0.25f, 0.4f, 3.0f}));
  ballshadows::LiveSettings = savedShadows;
}

// The frame statistics and the debug panels print through the HUD's text
// from the start, the menu never opened: here in the host's list font (each
// glyph a block), so the text shows as red pixels where it was put.
TEST_F(EntryLinks, DebugTextPrintsBeforeTheMenuWasEverOpened) {
  const GLuint first = glGenLists(224);
  ASSERT_EQ(first, 1u);  // the host's glyph for character c is list c - 31
  for (GLuint i = 0; i < 224; ++i) {
    glNewList(first + i, GL_COMPILE);
    gltest::Quad(0, 0, 8, 10);
    glTranslatef(10, 0, 0);
    glEndList();
  }
  ASSERT_FALSE(hud::menuOpen);
  hud::useEngineFont = false;
  gltest::SetPixelSpace(64, 64);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3ub(255, 0, 0);
  DrawDebugText(4, 50, "AB");  // first line at y 50 - 13
  int red = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const gltest::Rgba p = gltest::ReadPixel(x, y);
      if (p[0] > 200 && p[1] < 50) {
        ++red;
        EXPECT_GE(y, 37);
        EXPECT_LT(y, 50);
      }
    }
  EXPECT_GT(red, 50);
  hud::useEngineFont = true;
  glDeleteLists(first, 224);
}

// The HUD reaches head tracking only through its links: the head-tracking
// hot key steps the tracker's freeze mode, the HUD's head position is the
// player position of the frame, and the keyframe editor's preview reaches the
// animation sequences.
TEST_F(EntryLinks, HudReachesHeadTrackingThroughItsLinks) {
  const auto savedBindings = KeyBindings;
  const auto savedDelay = CameraPresetMessageDelay;
  KeyBindings.code[kKeyHeadTracking] = 'H';
  CameraPresetMessageDelay = -1;
  tracking::FreezeMode = 0;
  ASSERT_EQ(hud::hostLinks.freezeMode, &tracking::FreezeMode);
  hud::HandleKey('H');
  EXPECT_EQ(tracking::FreezeMode, 2);
  hud::HandleKey('H');
  EXPECT_EQ(tracking::FreezeMode, 1);
  tracking::FreezeMode = 0;
  KeyBindings = savedBindings;
  CameraPresetMessageDelay = savedDelay;

  double x = 1.5, y = -2.0, z = 30.25;
  tracking::GetPlayerPosition(x, y, z, true);
  double hx = 0, hy = 0, hz = 0;
  ASSERT_NE(hud::drawLinks.playerPosition, nullptr);
  hud::drawLinks.playerPosition(hx, hy, hz);
  EXPECT_EQ(hx, 1.5);
  EXPECT_EQ(hy, -2.0);
  EXPECT_EQ(hz, 30.25);

  std::vector<AnimKeyframe> list(2, AnimKeyframe{{1, 2, 3, 1, 1, 1, 0, 0, 0, 500}});
  JIX::AnimSeq::ResetState();
  ASSERT_NE(hud::hostLinks.previewKeyframe, nullptr);
  hud::hostLinks.previewKeyframe(&list, 1);
  EXPECT_EQ(JIX::AnimSeq::S.previewList, &list);
  EXPECT_EQ(JIX::AnimSeq::S.previewIndex, 1);
  JIX::AnimSeq::ResetState();
}

// The view takes the host's main light in place of the player's only when no
// settings file was read; it learns whether one was from the settings code.
class EntryLinksSettings : public LibraryFolderTest {};
TEST_F(EntryLinksSettings, TheViewKnowsWhetherASettingsFileWasRead) {
  view::Cfg.settingsFileRead = true;
  SyncViewConfig();
  EXPECT_FALSE(view::Cfg.settingsFileRead);
  Settings record = LoadTimeSettings();
  record.version = 25;
  record.slotMarker = kActiveSlotMarker;
  std::vector<uint8_t> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  fs::create_directories(dir_ / "cfg");
  WriteAll(dir_ / "cfg" / "MyTable.cfg", bytes);
  LoadSettings();
  ASSERT_TRUE(settings::SettingsFileRead());
  SyncViewConfig();
  EXPECT_TRUE(view::Cfg.settingsFileRead);
}

}  // namespace
