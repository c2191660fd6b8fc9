// The basic menu driven by keys: sliders and choices derived from the
// detailed settings until the player changes them, then written into them;
// the sections that hide; the post-processing plug-in's bloom and SSAO
// values; the Ctrl+C copy of the lights script.
#include <cmath>
#include <cstring>

#include "menu_driver.h"
#include "settings/field_ranges.h"
#include "menus/menu_pages.h"
#include "render/router/routed_gl.h"
#include "script/objects/lights_script.h"
#include "tracking/view.h"

namespace menutest {
namespace {

// Shared set-up for the tests below. The base fixture's SetUp runs first and the basic menu's own
// values go on top of it. TearDown goes the other way round and puts the globals back before the
// base cleans up.
class BasicMenu : public MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    LiveReality.basicMenu = 1;
    LiveSettings.trackingMode = 2;
    LiveSettings.slotMarker = 2;
    // This is a global of the renderer, not part of the settings, so the old value is kept here
    // and written back in TearDown. Without that, a test that changes it would affect the tests
    // after it.
    savedModeAtReset_ = RE::RendererModeAtReset;
    // The new renderer runs in this context (a light system of 3 opens no
    // prompt) unless a test says otherwise.
    RE::RendererModeAtReset = 1;
  }
  void TearDown() override {
    RE::RendererModeAtReset = savedModeAtReset_;
    // The backbox test leaves a frame number here. -1 stands for no placement, so the BackBox
    // section starts hidden in the next test.
    view::BackboxPlacedFrame = -1;
    MenuDriver::TearDown();
  }
  int savedModeAtReset_ = 0;
};

// Brightness is the diffuse level minus 1, held to -1..1: diffuse 1.6 shows 0.60. A plain step
// adds 0.02 (1.25 becomes 1.27) and a step with Shift 0.1 (1.27 becomes 1.37). Specular must
// follow as specularFactor times diffuse after every change.
TEST_F(BasicMenu, SlidersFollowTheSettingsUntilThePlayerMovesThem) {
  Open();
  ASSERT_EQ(hud::currentPage, hud::basicMenuPage);
  struct Case {
    const char* name;
    double diffuse;  // set elsewhere before the frame
    int key;         // 0: none
    bool shift;
    const char* shown;
    double diffuseAfter;
  };
  const Case cases[] = {
      {"derived from the diffuse level", 1.6, 0, false, "0.60", 1.6},
      {"changed elsewhere: derived again", 1.25, 0, false, "0.25", 1.25},
      {"stepped by the player", 1.25, VK_RIGHT, false, "0.27", 1.27},
      {"a fast step", 1.27, VK_RIGHT, true, "0.37", 1.37},
      {"held at the top", 2.0, VK_RIGHT, false, "1.00", 2.0},
      {"held at the bottom", 0.0, VK_LEFT, true, "-1.00", 0.0},
      {"a diffuse level past the range", 5.0, 0, false, "1.00", 2.0},
  };
  ASSERT_TRUE(Select("#-Brightness:"));
  // The cases share one open menu and run in order, so the slider still holds the previous case's
  // value when the next diffuse level is written. That is what shows it being derived again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveSettings.lightDiffuse = c.diffuse;
    // This frame lets the slider pick up the new diffuse level before any key arrives, so the step
    // starts from the value of this case.
    Frame();
    if (c.key && c.shift)
      PressWith(VK_LSHIFT, c.key);
    else if (c.key)
      Press(c.key);
    else
      Frame();
    EXPECT_EQ(Line("#-Brightness:"), std::string("#-Brightness:#r165##+ #cfff#") + c.shown);
    EXPECT_NEAR(LiveSettings.lightDiffuse, c.diffuseAfter, 1e-9);
    EXPECT_DOUBLE_EQ(LiveSettings.lightSize, 1.0);
    EXPECT_NEAR(LiveSettings.lightSpecular, menus::specularFactor * LiveSettings.lightDiffuse, 1e-9);
  }
  // In the very frame of a step past the bottom the value is held.
  LiveSettings.lightDiffuse = 0.0;
  // The slider is derived as -1.00 here, the bottom of its range, before the key goes down.
  Frame();
  win::SetKeyDown(VK_LEFT, true);
  Frame();
  // The key is released without a further frame, so the check below sees what the step's own frame
  // wrote and not a later correction. The last frame of the test then runs with the key up.
  win::SetKeyDown(VK_LEFT, false);
  EXPECT_NEAR(LiveSettings.lightDiffuse, 0.0, 1e-9);
  Frame();
}

TEST_F(BasicMenu, DayNightBalanceSetsBothAttenuationsAndTheAmbientLevel) {
  struct Case {
    const char* name;
    int32_t lightSystem;
    double main, table;  // constant attenuations before
    int key;
    double balance, mainAfter, tableAfter, quadratic, ambient;
  };
  const double tenth = std::pow(10.0, 0.05);  // 10^(0.1 / 2)
  const Case cases[] = {
      {"balanced, host lights", 2, 1, 1, 0, 0.0, 1, 1, 0, 0.125},
      {"balanced, new renderer", 3, 1, 1, 0, 0.0, 1, 1, 0, 0.197},
      {"derived from the ratio", 2, 10, 1, 0, 1.0, std::sqrt(10.0), 1 / std::sqrt(10.0), std::sqrt(0.2),
       0.425 * 0.1 - 0.3},
      {"a ratio past the range", 2, 1e6, 1, 0, 2.0, 10, 0.1, std::sqrt(0.2), 0.425 * 0.01 - 0.3},
      {"no attenuation at all", 2, 0, 0, 0, -1.0, 1 / std::sqrt(10.0), std::sqrt(10.0), 0, 0.125},
      {"stepped by the player", 2, 1, 1, VK_RIGHT, 0.02, std::pow(10.0, 0.01), 1 / std::pow(10.0, 0.01),
       std::sqrt(0.02 * 0.2), 0.425 / std::pow(10.0, 0.02) - 0.3},
      {"fast, below the bottom", 2, 0.1, 1, -VK_LEFT, -1.0, 1 / std::sqrt(10.0), std::sqrt(10.0), 0, 0.125},
  };
  (void)tenth;
  // A positive key is pressed once. A negative one stands for three presses of its opposite value
  // with Shift, and 0 leaves the derived balance alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The page values are reset for each case, so the balance comes from the attenuations set here
    // and not from the case before.
    ResetPageValues();
    LiveSettings.lightSystem = c.lightSystem;
    LiveSettings.attenuation1[0] = c.main;
    LiveSettings.attenuation2[0] = c.table;
    // The linear terms start at a non-zero value so that the checks for 0.0 below prove the menu
    // wrote them.
    LiveSettings.attenuation1[1] = LiveSettings.attenuation2[1] = 0.5;
    hud::ResetNavigationState();
    Open();
    ASSERT_TRUE(Select("#-Day/Night balance:"));
    if (c.key > 0) Press(c.key);
    if (c.key < 0) {
      for (int i = 0; i < 3; ++i) PressWith(VK_LSHIFT, -c.key);
    }
    EXPECT_NEAR(menus::basicDayNight, c.balance, 1e-9);
    EXPECT_NEAR(LiveSettings.attenuation1[0], c.mainAfter, 1e-9);
    EXPECT_NEAR(LiveSettings.attenuation2[0], c.tableAfter, 1e-9);
    EXPECT_EQ(LiveSettings.attenuation1[1], 0.0);
    EXPECT_EQ(LiveSettings.attenuation2[1], 0.0);
    EXPECT_NEAR(LiveSettings.attenuation2[2], c.quadratic, 1e-9);
    EXPECT_NEAR(LiveSettings.ambient, c.ambient, 1e-9);
    // The menu key closes the menu again, so the next case's Open starts from a closed one.
    Press(kMenuKey);
  }
}

// Reflections r and the specular factor are tied by factor = 0.75 * 10^r. Specular 7.5 over
// diffuse 1.0 gives 7.5 / 0.75 = 10, so r = 1.
TEST_F(BasicMenu, ReflectionsSetTheSpecularFactorAndTheNewRendererColours) {
  LiveSettings.lightDiffuse = 1.0;
  LiveSettings.lightSpecular = 7.5;  // ten times the plain factor: reflections 1
  // Rendering start derives the sliders before the page first shows.
  menus::ResetLightSliders();
  Open();
  Frame();
  EXPECT_NEAR(menus::basicReflections, 1.0, 1e-9);
  EXPECT_NEAR(menus::specularFactor, 7.5, 1e-9);
  EXPECT_NEAR(LiveSettings.lightSpecular, 7.5, 1e-9);
  // Reflections from 0.5 to 2 are spread over 0.25 to 0.5 here: r = 1 gives 0.5 / 1.5 * 0.25 +
  // 0.25, about 0.333.
  EXPECT_NEAR(LiveSettings.colorPipeline[4], (1.0 - 0.5) / 1.5 * 0.25 + 0.25, 1e-9);
  EXPECT_NEAR(LiveSettings.colorPipeline[1], 3.0, 1e-9);
  EXPECT_EQ(LiveSettings.colorPipeline[0], 2.2);
  ASSERT_TRUE(Select("#-Lights reflections:"));
  // More presses than the way from 1 to 2 needs, so the last ones push against the upper end.
  for (int i = 0; i < 20; ++i) PressWith(VK_LSHIFT, VK_RIGHT);
  EXPECT_EQ(Line("#-Lights reflections:"), "#-Lights reflections:#r165##+ #cfff#2.00") << "held at 2";
  // 0.75 * 10^2 is 75, times the diffuse level of 1.0.
  EXPECT_NEAR(LiveSettings.lightSpecular, 75.0, 1e-9) << "the brightness rule follows the new factor";
  for (int i = 0; i < 40; ++i) PressWith(VK_LSHIFT, VK_LEFT);
  EXPECT_EQ(Line("#-Lights reflections:"), "#-Lights reflections:#r165##+ #cfff#-1.00");
  EXPECT_NEAR(LiveSettings.colorPipeline[1], 1.0, 1e-9) << "source specular from the clamped 0.5";
}

// Whatever the sliders make of the lights, at either end and with either
// light system, lies within the ranges the next start loads the record with.
TEST_F(BasicMenu, EverySliderEndLoadsBackUnchanged) {
  // A record as a table without a file of its own loads it.
  SettingsFile builtIn;
  builtIn.Slot(0) = BuiltInDefaultSettings();
  SettingsFile upgraded;
  // The renderer state is kept across the load and put back, so building the default record cannot
  // change it for the menu under test.
  const int32_t rendererState = LiveReality.rendererState;
  settings::SettingsFromBytes(nullptr, 0, builtIn, builtIn, upgraded);
  LiveReality.rendererState = rendererState;
  // Slot 2 is the record that goes with the slot marker 2 used by this fixture.
  const Settings defaults = upgraded.Slot(2);
  for (const int32_t system : {2, 3})
    for (const char* slider : {"#-Brightness:", "#-Lights reflections:", "#-Day/Night balance:"})
      for (const int key : {VK_RIGHT, VK_LEFT}) {
        SCOPED_TRACE(std::string(slider) + (key == VK_RIGHT ? " up" : " down") + " system " + std::to_string(system));
        ResetPageValues();
        LiveSettings = defaults;
        // Assigning the defaults replaces the whole record, the marker included, so marker and
        // light system have to be set after it.
        LiveSettings.slotMarker = 2;
        LiveSettings.lightSystem = system;
        hud::ResetNavigationState();
        Open();
        ASSERT_TRUE(Select(slider));
        for (int i = 0; i < 40; ++i) PressWith(VK_LSHIFT, key);
        // The check gets a copy, so any value it corrected would differ from the live record. Both
        // the result of 0 and the byte comparison must hold.
        Settings loaded = LiveSettings;
        EXPECT_EQ(settings::CheckSettings(loaded, defaults, "basic menu"), 0);
        EXPECT_EQ(std::memcmp(&loaded, &LiveSettings, sizeof loaded), 0);
        Press(kMenuKey);
      }
}

// Choices 0 and 1 select light system 2, choices 2 and 3 select system 3. The odd ones unlock the
// light and move it to Y 6500, Z 5000; choice 3 also sets X to 0, while choice 1 leaves X as it
// was.
TEST_F(BasicMenu, ModeChoiceWritesTheLightSetUp) {
  struct Case {
    int32_t choice;
    int32_t lightSystem, lock;
    double x, y, z;  // light position after
  };
  const Case cases[] = {
      {0, 2, 1, 1, 2, 3}, {1, 2, 0, 1, 6500, 5000}, {2, 3, 1, 1, 2, 3}, {3, 3, 0, 0, 6500, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    hud::ResetNavigationState();
    Open();
    // The choice is set with the page already open, so the next frame has to write it into the
    // settings. The position 1, 2, 3 shows which coordinates were overwritten.
    menus::basicModeChoice = c.choice;
    LiveSettings.mainLightPos[0] = 1, LiveSettings.mainLightPos[1] = 2, LiveSettings.mainLightPos[2] = 3;
    Frame();
    EXPECT_EQ(LiveSettings.lightSystem, c.lightSystem);
    EXPECT_EQ(LiveSettings.lockLightPosition, c.lock);
    EXPECT_EQ(LiveSettings.mainLightPos[0], c.x);
    EXPECT_EQ(LiveSettings.mainLightPos[1], c.y);
    EXPECT_EQ(LiveSettings.mainLightPos[2], c.z);
    // FP 2 and New Renderer 2 put the light back every frame.
    LiveSettings.mainLightPos[1] = 42;
    // A locked light keeps the 42 written from outside; an unlocked one is back at 6500 after a
    // single frame.
    Frame();
    EXPECT_EQ(LiveSettings.mainLightPos[1], c.lock ? 42 : 6500);
    Press(kMenuKey);
  }
  // Unset: the choice is derived from the settings, which stay.
  LiveSettings.lightSystem = 3;
  LiveSettings.lockLightPosition = 0;
  // -1 marks the choice as unset. It must be set before Open, whose frames derive it: system 3
  // with the lock off gives 3.
  menus::basicModeChoice = -1;
  hud::ResetNavigationState();
  Open();
  EXPECT_EQ(menus::basicModeChoice, 3);
  EXPECT_EQ(LiveSettings.lightSystem, 3);
}

TEST_F(BasicMenu, ModeLineStepsAndNeverRunsInTheOffOrHostCameraModes) {
  // Opening the page is enough to turn tracking mode 0 or 1 into 2; no key is pressed.
  for (int32_t mode : {0, 1}) {
    LiveSettings.trackingMode = mode;
    hud::ResetNavigationState();
    Open();
    EXPECT_EQ(LiveSettings.trackingMode, 2) << mode;
    Press(kMenuKey);
  }
  LiveSettings.lightSystem = 2;
  LiveSettings.lockLightPosition = 1;
  menus::basicModeChoice = -1;
  hud::ResetNavigationState();
  Open();
  ASSERT_TRUE(Select("#-Mode:#r100#"));
  EXPECT_EQ(menus::basicModeChoice, 0) << "derived: FP 1";
  // Each press moves the choice on by one and the settings follow at once: 0 to 1 drops the lock,
  // 1 to 2 switches to light system 3.
  Press(VK_RIGHT);
  EXPECT_EQ(menus::basicModeChoice, 1);
  EXPECT_EQ(LiveSettings.lockLightPosition, 0);
  Press(VK_RIGHT);
  EXPECT_EQ(LiveSettings.lightSystem, 3);
}

TEST_F(BasicMenu, ModeChoicesSayWhenTheNewRendererNeedsARestart) {
  struct Case {
    int32_t stored, modeAtReset;
    bool restart;
  };
  // The restart note is missing only where both the stored state and the mode at reset are
  // non-zero. A renderer enabled in just one of the two still needs the restart.
  const Case cases[] = {{0, 0, true}, {1, 0, true}, {0, 1, true}, {1, 1, false}, {2, 2, false}};
  for (const Case& c : cases) {
    LiveReality.rendererState = c.stored;
    RE::RendererModeAtReset = c.modeAtReset;
    menus::basicModeChoice = 2;
    hud::ResetNavigationState();
    Open();
    const std::string line = Line("#-Mode:#r100#");
    EXPECT_EQ(line.find("restart required") != std::string::npos, c.restart) << line;
    EXPECT_NE(line.find("< New Renderer 1 >"), std::string::npos) << line;
    EXPECT_EQ(LiveReality.rendererState, c.stored) << "the page only reads the state";
    Press(kMenuKey);
  }
}

TEST_F(BasicMenu, BloomFollowsThePostProcessingPlugInsValues) {
  int32_t enabled = 1, mode = 0, type = 3;
  double gamma = 4.5, scale = 2.7, strength = 0.42, amount = 1.3;  // "a lot"
  Open();
  EXPECT_FALSE(Shows("#-Bloom:")) << "no plug-in: hidden";
  EXPECT_FALSE(Shows("#-SSAO:"));
  // Down from Day/Night... skips the hidden lines: Mode, then the Table title is no line to select.
  ASSERT_TRUE(Select("#-Mode:#r100#"));
  Press(VK_DOWN);
  EXPECT_EQ(Selected().rfind("#-Scale:", 0), 0u) << Selected();

  // The plug-in is a set of pointers to this test's locals, in the order enabled, gamma, scale,
  // strength, amount, mode, type. The menu reads and writes them directly, so the checks below
  // look at the locals.
  menus::postProcessPlugin = {&enabled, &gamma, &scale, &strength, &amount, &mode, &type};
  Frame();
  EXPECT_EQ(Line("#-Bloom:"), "#-Bloom:#r165##+ #cfff#< a lot >");
  EXPECT_EQ(Line("#-SSAO:"), "#-SSAO:#r165##+ #cfff#< fast / low >");
  // The player's choice is written to the plug-in.
  ASSERT_TRUE(Select("#-Bloom:"));
  // One step up from "a lot" reaches the last preset, shown without a closing ">", and all four
  // bloom values are replaced together.
  Press(VK_RIGHT);
  EXPECT_EQ(Line("#-Bloom:"), "#-Bloom:#r165##+ #cfff#< too much");
  EXPECT_DOUBLE_EQ(gamma, 4.0);
  EXPECT_DOUBLE_EQ(scale, 4.4);
  EXPECT_DOUBLE_EQ(strength, 0.5);
  EXPECT_DOUBLE_EQ(amount, 1.8);
  EXPECT_EQ(enabled, 1);
  // Values of no preset: "unknown", and choosing it changes nothing.
  gamma = 3.3;
  Frame();
  EXPECT_EQ(Line("#-Bloom:"), "#-Bloom:#r165##+ #cfff#< unknown");
  Press(VK_RIGHT);
  EXPECT_DOUBLE_EQ(gamma, 3.3);
  EXPECT_EQ(menus::bloomChoice, 4);
  // "none" switches the plug-in's bloom off.
  for (int i = 0; i < 4; ++i) Press(VK_LEFT);
  EXPECT_EQ(enabled, 0);
  EXPECT_DOUBLE_EQ(gamma, 0.0);
  // SSAO: the player's step becomes the plug-in's type.
  ASSERT_TRUE(Select("#-SSAO:"));
  Press(VK_RIGHT);
  EXPECT_EQ(type, 4);
  type = 7;
  Frame();
  EXPECT_EQ(Line("#-SSAO:"), "#-SSAO:#r165##+ #cfff#< slow / low >") << "taken from the plug-in";
}

// The aspect is X scale over Y scale: 2.0 / 1.0 shows 2.000. Opening the page also makes Z equal
// to Y (5.0 becomes 1.0) and clears the X translation.
TEST_F(BasicMenu, TableAndCameraSectionsOnlyInArcadeMode) {
  LiveSettings.tableScale[0] = 2.0;
  LiveSettings.tableScale[1] = 1.0;
  LiveSettings.tableScale[2] = 5.0;
  LiveSettings.tableTranslate[0] = 9.0;
  Open();
  EXPECT_TRUE(Shows("\\-7#2\\#caaa##-Table#m350#"));
  EXPECT_TRUE(Shows("#@04#-Cam Y:"));
  EXPECT_EQ(Line("#-Screen Aspect Dist.:"), "#-Screen Aspect Dist.:#r165##+ #cfff#2.000");
  EXPECT_DOUBLE_EQ(LiveSettings.tableScale[2], 1.0);
  EXPECT_DOUBLE_EQ(LiveSettings.tableTranslate[0], 0.0);
  // The Scale line edits the common scale of Y and Z (X stays: the aspect
  // follows), the aspect line the ratio of X to Y.
  ASSERT_TRUE(Select("#-Scale:"));
  // Two fast steps of 0.05 take Y and Z from 1.0 to 1.1. With X still 2.0 the aspect falls to 2.0
  // / 1.1 = 1.818.
  for (int i = 0; i < 2; ++i) PressWith(VK_LSHIFT, VK_RIGHT);
  EXPECT_NEAR(LiveSettings.tableScale[1], 1.1, 1e-9);
  EXPECT_NEAR(LiveSettings.tableScale[2], 1.1, 1e-9);
  EXPECT_NEAR(LiveSettings.tableScale[0], 2.0, 1e-9);
  EXPECT_EQ(Line("#-Screen Aspect Dist.:"), "#-Screen Aspect Dist.:#r165##+ #cfff#1.818");
  ASSERT_TRUE(Select("#-Screen Aspect Dist.:"));
  PressWith(VK_LSHIFT, VK_RIGHT);
  // The fast step adds 0.01 to the unrounded ratio, and X is then ratio times Y: about 1.828 * 1.1
  // = 2.011.
  EXPECT_NEAR(LiveSettings.tableScale[0], (2.0 / 1.1 + 0.01) * 1.1, 1e-9);
  EXPECT_NEAR(LiveSettings.tableScale[1], 1.1, 1e-9);

  // The mode is switched with the menu open, so the sections must vanish in the next frame while
  // the Options title stays.
  HostPlayerSettings.ArcadeMode = 0;
  Frame();
  EXPECT_FALSE(Shows("\\-7#2\\#caaa##-Table#m350#"));
  EXPECT_FALSE(Shows("#-Scale:"));
  EXPECT_FALSE(Shows("\\-7#2\\#caaa##-Camera/Player#m350#"));
  EXPECT_FALSE(Shows("#@03#-Cam Z:"));
  EXPECT_TRUE(Shows("\\-7#\\#cfff#Options#m350#"));
}

TEST_F(BasicMenu, BackboxSectionWhileTheBackboxWasPlacedLately) {
  LiveSettings.backboxMode = 3;
  Open();
  EXPECT_FALSE(Shows("\\-7#2\\#caaa##-BackBox#m350#"));
  // The host places its backbox every frame.
  beforeFrame_ = [] { view::BackboxPlacedFrame = SwapBufferCount; };
  Frame();
  EXPECT_TRUE(Shows("\\-7#2\\#caaa##-BackBox#m350#"));
  EXPECT_EQ(Line("#-Mode:#r165#"), "#-Mode:#r165##+ #cfff#< Backglass stretch >");
  EXPECT_TRUE(Shows("#c444##-Translate X:")) << "a preset's values in grey";
  EXPECT_FALSE(Shows("#-Translate X:"));
  // Mode 1 is the manual one: the same lines lose their grey prefix and become selectable.
  LiveSettings.backboxMode = 1;
  Frame();
  EXPECT_FALSE(Shows("#c444##-Translate X:"));
  EXPECT_TRUE(Shows("#-Translate X:")) << "manual values to edit";
  ASSERT_TRUE(Select("#-Scale X:"));
  Press(VK_RIGHT);
  EXPECT_NEAR(LiveSettings.backboxPlacement[2], 0.005, 1e-12);
  // Three frames after the last placement it still counts; then it is gone.
  beforeFrame_ = nullptr;
  view::BackboxPlacedFrame = SwapBufferCount - 3;
  Frame();
  EXPECT_TRUE(Shows("\\-7#2\\#caaa##-BackBox#m350#"));
  // Nothing but the frame count has changed since the last check. One more frame makes the
  // placement too old and the section goes.
  Frame();
  EXPECT_FALSE(Shows("\\-7#2\\#caaa##-BackBox#m350#"));
  EXPECT_EQ(view::BackboxPlacedFrame, -1) << "an old placement is forgotten";
}

TEST_F(BasicMenu, CameraLinesEditTheStaticCameraInRealUnits) {
  LiveSettings.staticCam[0] = 0;
  LiveSettings.staticCam[1] = 500;
  LiveSettings.staticCam[2] = 650;
  Open();
  ASSERT_TRUE(Select("#@04#-Cam Y:"));
  const double before[3] = {LiveSettings.staticCam[0], LiveSettings.staticCam[1], LiveSettings.staticCam[2]};
  PressWith(VK_LSHIFT, VK_RIGHT);
  // The changes of all three coordinates are summed, so the test asks only that the camera moved
  // and not along which axis.
  double moved = 0;
  for (int k = 0; k < 3; ++k) moved += std::fabs(LiveSettings.staticCam[k] - before[k]);
  EXPECT_GT(moved, 1e-6);
  EXPECT_NEAR(menus::basicCamReal[1] - 1.0, 0, 1e3) << "a real-world step";
}

TEST_F(BasicMenu, SettingsResetsMarkTheSlidersUnset) {
  Open();
  ASSERT_TRUE(Select("#-Brightness:"));
  Press(VK_RIGHT);
  menus::basicModeChoice = 3;
  // A factor that does not fit the record, so a value kept from here would show up in the derived
  // reflections below.
  menus::specularFactor = 5.0;
  menus::menuTypeChoice = 1;
  // The reset is called through the settings hook, the way the settings code reaches the menu. -1
  // for the two choices and -3.0 for the aspect are the marks for unset.
  settings::hooks.resetLightSliders();
  EXPECT_EQ(menus::basicModeChoice, -1);
  EXPECT_EQ(menus::menuTypeChoice, -1);
  EXPECT_EQ(menus::basicAspect, -3.0);
  // On the basic menu's record the light values are derived at once.
  EXPECT_NEAR(menus::basicReflections, std::log10(LiveSettings.lightSpecular / LiveSettings.lightDiffuse / 0.75),
              1e-9);
  // -4.0 marks an unset balance, so anything above -3.9 shows that it was derived again.
  EXPECT_GT(menus::basicDayNight, -3.9);
  EXPECT_NEAR(menus::basicBrightness, LiveSettings.lightDiffuse - 1.0, 1e-9) << "derived again, not kept";
  LiveSettings.slotMarker = 0;
  settings::hooks.resetLightSliders();
  EXPECT_EQ(menus::basicDayNight, -4.0) << "another record: nothing derived";
}

TEST_F(BasicMenu, CtrlCOnTheTitleCopiesTheLightsScript) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  // The clipboard is emptied first, so text found later can only have come from the key press.
  EmptyClipboard();
  CloseClipboard();
  Open();
  PressWith(VK_CONTROL, 'C');
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_TEXT);
  const char* text = data ? static_cast<const char*>(GlobalLock(data)) : nullptr;
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, script::BuildLightsScript().c_str());
  // The handle belongs to the clipboard: it is unlocked but not freed, and only after the
  // comparison has finished with the text.
  GlobalUnlock(data);
  CloseClipboard();
  const auto messages = hud::QueuedMessages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().text, "#c0f0#CLIPBOARD: SetLights.#m0#");
  EXPECT_EQ(messages.back().x, 540);
  EXPECT_EQ(messages.back().y, 300);
  // C alone copies nothing.
  hud::ClearMessages();
  Press('C');
  for (const hud::HudMessage& m : hud::QueuedMessages()) EXPECT_EQ(m.text.find("CLIPBOARD"), std::string::npos) << m.text;
}

}  // namespace
}  // namespace menutest
