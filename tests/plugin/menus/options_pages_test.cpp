// Options, Postprocessing and the New Renderer prompt, driven by keys.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "menu_driver.h"
#include "core/config_path.h"

namespace {

class OptionsPages : public menutest::MenuDriver {};

constexpr const char* kRealityLink = "#cfff#Reality#m350#";
constexpr const char* kForceArcade = "#-Force Arcade Mode:#r165##+ #cfff#";

// The cabinet lines (rows 8 to 12) show only in arcade mode, the host's or
// forced, and Down passes over them when hidden.
TEST_F(OptionsPages, OptionsCabinetLinesFollowArcadeMode) {
  struct Case {
    int hostArcade, forced;
    bool shown;
    int afterSnapshot;  // Down from the Snapshot link (row 7)
  } cases[] = {{1, 0, true, 9}, {0, 1, true, 9}, {0, 0, false, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "host " << c.hostArcade << " forced " << c.forced);
    HostPlayerSettings.ArcadeMode = c.hostArcade;
    LiveReality.forceArcadeMode = c.forced;
    Open(hud::optionsPage);
    Frame();
    EXPECT_EQ(ShowsLine(kRealityLink), c.shown);
    EXPECT_EQ(ShowsLine("#cfff#Stereo 3D#m350#"), c.shown);
    EXPECT_EQ(ShowsLine("only in ADVANCED menu#m350#"), c.shown);
    EXPECT_EQ(At(14), "\\0#2\\#caaa##-Settings#m350#") << "indices after hidden lines stay";
    Select(7);
    Press(VK_DOWN);
    EXPECT_EQ(hud::currentIndex, c.afterSnapshot);
  }
}

// Menu type: derived from the basic-menu setting while unset, then the
// choice writes the setting.
TEST_F(OptionsPages, MenuTypeLineDerivesThenWritesTheBasicMenuSetting) {
  LiveReality.basicMenu = 1;
  Open(hud::optionsPage);
  Frame();
  EXPECT_EQ(menus::menuTypeChoice, 0);
  EXPECT_EQ(At(2), "#-Menu type:#r165##+ #cfff#Basic >");
  Select(2);
  Press(VK_RIGHT);
  EXPECT_EQ(LiveReality.basicMenu, 0);
  EXPECT_EQ(At(2), "#-Menu type:#r165##+ #cfff#< Advanced");
  // The Configuration and menu preferences lines share the choice.
  Open(hud::menuPreferencesPage);
  Frame();
  EXPECT_EQ(At(2), "#-Menu type:#r165##+ #cfff#< Advanced");
  Select(2);
  Press(VK_LEFT);
  EXPECT_EQ(LiveReality.basicMenu, 1);
}

// Force Arcade Mode shows only while the host's camera stays put (on every
// page that carries it); Down skips it while hidden.
TEST_F(OptionsPages, ForceArcadeLineHiddenWhileTheHostCameraMoves) {
  static bool still = true;
  hud::hostLinks.isHostCameraStatic = [] { return still; };
  for (bool s : {true, false}) {
    still = s;
    Open(hud::optionsPage);
    Frame();
    EXPECT_EQ(At(4).rfind(kForceArcade, 0) == 0, s) << At(4);
    Select(3);
    Press(VK_DOWN);
    EXPECT_EQ(hud::currentIndex, s ? 4 : 5);
  }
  still = true;
  Open(hud::optionsPage);
  Frame();
  Select(4);
  Press(VK_RIGHT);
  EXPECT_EQ(LiveReality.forceArcadeMode, 1);
  EXPECT_EQ(At(4), std::string(kForceArcade) + "#c2f2#< Yes");
}

// The two-choice New Renderer line reads any non-zero state as allowed and
// leaves it as stored; stepping it forbids (0) and allows again (1).
TEST_F(OptionsPages, NewRendererStateLineKeepsAStoredStateAndStoresSteps) {
  LiveReality.rendererState = 2;
  Open(hud::optionsPage);
  Frame();
  Frame();
  EXPECT_EQ(At(3), "#-New Renderer state:#r165##+ #cfff##c2f2#< allowed");
  EXPECT_EQ(LiveReality.rendererState, 2);
  Select(3);
  Press(VK_LEFT);
  EXPECT_EQ(LiveReality.rendererState, 0);
  EXPECT_EQ(At(3), "#-New Renderer state:#r165##+ #cfff##cf22#forbidden >");
  Press(VK_RIGHT);
  EXPECT_EQ(LiveReality.rendererState, 1);
}

// Postprocessing: gamma below 0.2 is raised after the key, brightness kept
// within [-0.8, 0.8], and the change is written to Reality.dat.
TEST_F(OptionsPages, PostprocessingClampsAfterTheKeyAndSaves) {
  LiveReality.ppGamma = 0.21;
  LiveReality.ppBrightness = 0.79;
  Open(hud::postprocessingPage);
  Frame();
  Select(5);
  for (int i = 0; i < 3; ++i) Press(VK_LEFT);
  EXPECT_DOUBLE_EQ(LiveReality.ppGamma, 0.2);
  EXPECT_EQ(At(5), "#-Gamma:#r165##+ #cfff#0.200");
  Select(4);
  for (int i = 0; i < 3; ++i) Press(VK_RIGHT);
  EXPECT_DOUBLE_EQ(LiveReality.ppBrightness, 0.8);
  // Read back as the next start reads it.
  std::ifstream in(win::ToLinuxPath(GetConfigPath("Reality", "dat")), std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(bytes.size(), sizeof(RealitySettings));
  RealitySettings stored;
  std::memcpy(&stored, bytes.data(), sizeof stored);
  EXPECT_DOUBLE_EQ(stored.ppGamma, 0.2);
  EXPECT_DOUBLE_EQ(stored.ppBrightness, 0.8);
}

// The Postprocessing switch hands the standard values to the new renderer
// while it is the light system (neutral values while switched off).
TEST_F(OptionsPages, PostprocessSwitchFeedsTheNewRenderersColourValues) {
  struct Case {
    int lightSystem, on;
    double contrast, brightness, gamma, saturation;
  } cases[] = {{3, 1, 1.3, 0.1, 1.6, 0.7}, {3, 0, 1.0, 0.0, 1.0, 1.0}, {2, 1, 9.0, 9.0, 9.0, 9.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "light system " << c.lightSystem << " on " << c.on);
    for (int i = 5; i < 9; ++i) LiveSettings.colorPipeline[i] = 9.0;
    LiveSettings.lightSystem = c.lightSystem;
    LiveReality.postProcess = c.on;
    LiveReality.ppContrast = 1.3;
    LiveReality.ppBrightness = 0.1;
    LiveReality.ppGamma = 1.6;
    LiveReality.ppSaturation = 0.7;
    Open(hud::postprocessingPage);
    Frame();
    EXPECT_DOUBLE_EQ(LiveSettings.colorPipeline[6], c.contrast);
    EXPECT_DOUBLE_EQ(LiveSettings.colorPipeline[5], c.brightness);
    EXPECT_DOUBLE_EQ(LiveSettings.colorPipeline[7], c.gamma);
    EXPECT_DOUBLE_EQ(LiveSettings.colorPipeline[8], c.saturation);
  }
}

// "reset to DEFAULT" resets the new renderer's values while it draws, the
// standard ones otherwise.
TEST_F(OptionsPages, PostprocessingResetFollowsTheRendererThatDraws) {
  for (bool draws : {false, true}) {
    SCOPED_TRACE(draws);
    RE::RendererCreated = RE::DrawsThisFrame = draws;
    LiveReality.ppContrast = 2.0;
    LiveSettings.colorPipeline[6] = 2.0;
    Open(hud::postprocessingPage);
    Frame();
    Select(8);
    Press(VK_RETURN);
    EXPECT_EQ(hud::currentPage, hud::postprocessingPage) << "the reset line stays";
    EXPECT_DOUBLE_EQ(LiveReality.ppContrast, draws ? 2.0 : 1.0);
    EXPECT_DOUBLE_EQ(LiveSettings.colorPipeline[6], draws ? 1.0 : 2.0);
  }
}

// Stepping the Light System to the new renderer while it cannot run opens
// the prompt; either answer comes back to the Light System line.
TEST_F(OptionsPages, PromptFromTheLightSystemLineReturnsOnEitherAnswer) {
  struct Case {
    int state, modeInForce;
    bool yes;
    int stateAfter, systemAfter, basicModeAfter;
    bool restartLines;
  } cases[] = {
      {0, 1, true, 1, 3, -1, false},   // forbidden, allowed now
      {0, 1, false, 0, 2, 1, false},   // forbidden, stays forbidden
      {1, 0, true, 1, 3, -1, true},    // allowed after the context was made
      {2, 0, false, 0, 2, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " in force " << c.modeInForce << " yes " << c.yes);
    LiveReality.rendererState = c.state;
    RE::RendererModeAtReset = c.modeInForce;
    menus::lastLightSystem = -1;
    menus::basicModeChoice = -1;
    LiveSettings.lightSystem = 2;
    Open(hud::lightsPage);
    Select(2);
    Frame();
    Press(VK_RIGHT);
    ASSERT_EQ(hud::currentPage, hud::newRendererPromptPage);
    EXPECT_EQ(LiveSettings.lightSystem, 3) << "kept while the prompt asks";
    EXPECT_EQ(hud::currentIndex, 4) << "Yes is selected";
    EXPECT_EQ(ShowsLine("\\0#2\\#caaa##-You need to restart JIX"), c.restartLines);
    if (!c.yes) Press(VK_DOWN);
    Press(VK_RETURN);
    EXPECT_EQ(hud::currentPage, hud::lightsPage);
    EXPECT_EQ(hud::currentIndex, 2);
    EXPECT_EQ(hud::menuStack, nullptr);
    EXPECT_EQ(LiveReality.rendererState, c.stateAfter);
    EXPECT_EQ(LiveSettings.lightSystem, c.systemAfter);
    EXPECT_EQ(menus::basicModeChoice, c.basicModeAfter);
    Frame();
    EXPECT_EQ(hud::currentPage, hud::lightsPage) << "no second prompt";
  }
}

// Answered No from a page without a Light System line (nothing there falls
// back on its own), the answer itself sets the host's lights.
TEST_F(OptionsPages, PromptAnsweredNoSetsTheHostsLightsItself) {
  LiveReality.rendererState = 1;
  LiveSettings.lightSystem = 3;
  Open(hud::optionsPage);
  Select(3);
  Frame();
  hud::OpenNewRendererPrompt();
  Frame();
  ASSERT_EQ(hud::currentPage, hud::newRendererPromptPage);
  Press(VK_DOWN);
  Press(VK_RETURN);
  EXPECT_EQ(hud::currentPage, hud::optionsPage);
  EXPECT_EQ(hud::currentIndex, 3);
  EXPECT_EQ(LiveReality.rendererState, 0);
  EXPECT_EQ(LiveSettings.lightSystem, 2);
  EXPECT_EQ(At(3), "#-New Renderer state:#r165##+ #cfff##cf22#forbidden >");
}

}  // namespace
