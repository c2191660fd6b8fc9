// Lights and Post & Pre processing, driven by keys.
#include <cstring>

#include "elements/host_element_wrappers.h"
#include "render/shadows/shadow_script.h"
#include "render/shadows/shadows_on_playfield.h"

#include "menu_driver.h"

namespace {

class LightsPages : public menutest::MenuDriver {};

// The Light System line's rule, one frame of the Lights page per case.
TEST_F(LightsPages, LightSystemLineKeepsWhatCanRunAndPromptsForTheNewRenderer) {
  struct Case {
    const char* name;
    int hostArcade, state, modeInForce, last, system;
    int systemAfter;
    bool prompt;
  } cases[] = {
      {"first look never prompts; forbidden falls back", 1, 0, 1, -1, 3, 2, false},
      {"stepped to it while forbidden", 1, 0, 1, 2, 3, 3, true},
      {"stepped to it, allowed but not running", 1, 1, 0, 0, 3, 3, true},
      {"stepped to it, allowed and running", 1, 1, 1, 2, 3, 3, false},
      {"kept while forbidden falls back", 1, 0, 1, 3, 3, 2, false},
      {"desktop: first release raised", 0, 1, 1, 2, 0, 2, false},
      {"desktop: new light system raised", 0, 1, 1, 2, 1, 2, false},
      {"arcade keeps the first release", 1, 1, 1, 2, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostPlayerSettings.ArcadeMode = c.hostArcade;
    LiveReality.rendererState = c.state;
    RE::RendererModeAtReset = c.modeInForce;
    menus::lastLightSystem = c.last;
    LiveSettings.lightSystem = c.system;
    Open(hud::lightsPage);
    Select(2);
    Frame();
    EXPECT_EQ(LiveSettings.lightSystem, c.systemAfter);
    EXPECT_EQ(hud::currentPage == hud::newRendererPromptPage, c.prompt);
    EXPECT_EQ(menus::lastLightSystem, c.systemAfter);
  }
}

double Values(int i) {
  const Settings& s = LiveSettings;
  const double v[10] = {s.lightSize,       s.lightDiffuse,    s.lightSpecular,   s.ambient,
                        s.attenuation1[0], s.attenuation1[1], s.attenuation1[2], s.attenuation2[0],
                        s.attenuation2[1], s.attenuation2[2]};
  return v[i];
}

// A number line keeps to the range the loader holds its value to, typed or
// stepped: the next start reads back what the page showed.
TEST_F(LightsPages, NumberLinesKeepToTheRangeTheLoaderHoldsThemTo) {
  Open(hud::lightsPage);
  Frame();
  Select(14);  // Diffuse
  Press('9');
  Press('9');
  EXPECT_EQ(LiveSettings.lightDiffuse, 10.0);
  EXPECT_EQ(At(14), "#-Diffuse:#r165##+ #cfff#10.000");
  LiveSettings.lightDiffuse = 0.002;
  Press(VK_LEFT);
  EXPECT_EQ(LiveSettings.lightDiffuse, 0.0);
  Press(VK_RIGHT);
  EXPECT_EQ(LiveSettings.lightDiffuse, 0.005);

  // Post-processing gamma has an upper end too (a huge one blacked out every frame).
  Open(hud::postprocessingPage);
  Frame();
  Select(5);  // Gamma
  Press('9');
  Press('9');
  EXPECT_EQ(LiveReality.ppGamma, 5.0);
  Select(4);  // Brightness
  Press('9');
  EXPECT_EQ(LiveReality.ppBrightness, 0.8);
}

// The Preset line shows the preset in force; a chosen preset writes its ten
// values; a hand edit shows custom in the next frame.
TEST_F(LightsPages, LightPresetIsDetectedWrittenAndLostOnAnEdit) {
  Open(hud::lightsPage);
  Select(26);
  Frame();
  Press(VK_RETURN);  // reset to DEFAULT: the default preset's values
  Frame();
  EXPECT_EQ(At(11), "\\-7#2\\#-Preset:#r165##+ #cfff#default >");
  Select(11);
  for (int i = 0; i < 3; ++i) Press(VK_RIGHT);  // default -> Day -> Bright Day -> Night
  EXPECT_EQ(At(11), "\\-7#2\\#-Preset:#r165##+ #cfff#< Night >");
  const double night[10] = {1.0, 0.6, 0.75, 0.075, 1.0, 0.0, 0.0, 0.2, 0.0, 1.0};
  for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(Values(i), night[i]) << i;
  Select(14);  // Diffuse
  Press(VK_RIGHT);
  EXPECT_DOUBLE_EQ(LiveSettings.lightDiffuse, 0.605);
  EXPECT_EQ(At(11), "\\-7#2\\#-Preset:#r165##+ #cfff#custom >");
  EXPECT_DOUBLE_EQ(LiveSettings.attenuation2[0], 0.2) << "custom writes nothing";
}

// Locked, the position shows three Locked lines; unlocked, the values, the
// second of which edits the position's third element.
TEST_F(LightsPages, LockedLightPositionSwapsTheLines) {
  for (int lock : {1, 0}) {
    SCOPED_TRACE(lock);
    LiveSettings.lockLightPosition = lock;
    Open(hud::lightsPage);
    Frame();
    EXPECT_EQ(At(5) == "#-X:#r165##+ #cfff##c777#Locked", lock == 1);
    EXPECT_EQ(At(7) == "#-Z:#r165##+ #cfff##c777#Locked", lock == 1);
    EXPECT_EQ(At(8).empty(), lock == 1);
    Select(4);
    Press(VK_DOWN);
    EXPECT_EQ(hud::currentIndex, lock == 1 ? 11 : 8) << "Locked lines are not selectable";
  }
  LiveSettings.mainLightPos[1] = 500.0;
  LiveSettings.mainLightPos[2] = 650.0;
  Select(9);  // "Y": element 2
  Press(VK_RIGHT);
  EXPECT_DOUBLE_EQ(LiveSettings.mainLightPos[2], 651.0);
  win::SetKeyDown(VK_LSHIFT, true);
  Select(10);  // "Z": element 1
  Press(VK_LEFT);
  win::SetKeyDown(VK_LSHIFT, false);
  EXPECT_DOUBLE_EQ(LiveSettings.mainLightPos[1], 450.0);
  EXPECT_EQ(At(10), "#-Z:#r165##+ #cfff#450.0");
}

// Post & Pre: the standard post-processing lines while the new renderer does
// not draw, its pre- and post-processing lines while it does.
TEST_F(LightsPages, PostPreShowsTheLinesOfTheRendererThatDraws) {
  struct Case {
    bool draws;
    int modeInForce;
    bool newLines;
  } cases[] = {{false, 1, false}, {true, 1, true}, {true, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.draws << " " << c.modeInForce);
    RE::DrawsThisFrame = c.draws;
    RE::RendererModeAtReset = c.modeInForce;
    LiveSettings.colorPipeline[0] = 2.2;
    Open(hud::postPrePage);
    Frame();
    for (int i = 3; i <= 7; ++i) EXPECT_EQ(At(i).empty(), c.newLines) << i;
    for (int i = 8; i <= 18; ++i) EXPECT_EQ(At(i).empty(), !c.newLines) << i;
    if (c.newLines) {
      EXPECT_EQ(At(9), "#-Src gamma:#r165##+ #cfff#2.20");
      Select(2);
      Press(VK_DOWN);
      EXPECT_EQ(hud::currentIndex, 9);
      Press(VK_RIGHT);
      EXPECT_DOUBLE_EQ(LiveSettings.colorPipeline[0], 2.21);
    }
  }
}

// The lights script, as the light pages' titles copy it.
const char* const kLightsScriptUnlocked =
    "Sub SetLightsParamsInJIX()\n"
    "   xJIX.Lights.EnableNewRenderer             = TRUE\n"
    "   xJIX.Lights.MainLightLock                 = FALSE\n"
    "   xJIX.Lights.SetMainLightPosition              12.5,    650,    500\n"
    "   xJIX.Lights.SetMainLightProperties               1,      1,   0.75,  0.125\n"
    "   xJIX.Lights.SetMainLightAttenuation              1,      0,      0\n"
    "   xJIX.Lights.SetOtherLightsAttenuation            3,      0,      1\n"
    "   xJIX.Lights.EnablePostprocessing          = TRUE\n"
    "   xJIX.Lights.SetPostprocessing                  1.1,   -0.2,    1.5,  0.875\n"
    "   xJIX.Lights.SetPostprocessingForNewRenderer      1,      0,      1,      1,    2.2,      1,      1,      "
    "1,    0.4\n"
    "   xJIX.Lights.BallReflection =    0.5\n"
    "'  xJIX.Lights.BallShininess =     80\n"
    "'  xJIX.Lights.BallSpecular =      1\n"
    "End Sub\n"
    "\n";

const char* const kLightsScriptLocked =
    "Sub SetLightsParamsInJIX()\n"
    "   xJIX.Lights.EnableNewRenderer             = FALSE\n"
    "   xJIX.Lights.MainLightLock                 = TRUE\n"
    "'  xJIX.Lights.SetMainLightPosition              12.5,    650,    500\n"
    "   xJIX.Lights.SetMainLightProperties               1,      1,   0.75,  0.125\n"
    "   xJIX.Lights.SetMainLightAttenuation              1,      0,      0\n"
    "   xJIX.Lights.SetOtherLightsAttenuation            3,      0,      1\n"
    "   xJIX.Lights.EnablePostprocessing          = FALSE\n"
    "   xJIX.Lights.SetPostprocessing                  1.1,   -0.2,    1.5,  0.875\n"
    "   xJIX.Lights.SetPostprocessingForNewRenderer      1,      0,      1,      1,    2.2,      1,      1,      "
    "1,    0.4\n"
    "'  xJIX.Lights.BallReflection =      1\n"
    "   xJIX.Lights.BallShininess =   40.5\n"
    "   xJIX.Lights.BallSpecular =   0.25\n"
    "End Sub\n"
    "\n";

// On the Postprocessing page the new renderer (the light system) has taken
// the standard post-processing values by the time Ctrl+C is read.
const char* const kLightsScriptFromPostprocessing =
    "Sub SetLightsParamsInJIX()\n"
    "   xJIX.Lights.EnableNewRenderer             = TRUE\n"
    "   xJIX.Lights.MainLightLock                 = FALSE\n"
    "   xJIX.Lights.SetMainLightPosition              12.5,    650,    500\n"
    "   xJIX.Lights.SetMainLightProperties               1,      1,   0.75,  0.125\n"
    "   xJIX.Lights.SetMainLightAttenuation              1,      0,      0\n"
    "   xJIX.Lights.SetOtherLightsAttenuation            3,      0,      1\n"
    "   xJIX.Lights.EnablePostprocessing          = TRUE\n"
    "   xJIX.Lights.SetPostprocessing                  1.1,   -0.2,    1.5,  0.875\n"
    "   xJIX.Lights.SetPostprocessingForNewRenderer    1.1,   -0.2,    1.5,  0.875,    2.2,      1,      1,      "
    "1,    0.4\n"
    "   xJIX.Lights.BallReflection =    0.5\n"
    "'  xJIX.Lights.BallShininess =     80\n"
    "'  xJIX.Lights.BallSpecular =      1\n"
    "End Sub\n"
    "\n";

// The basic menu has put its sliders' values in force by the time Ctrl+C is
// read: the light derived from the record (brightness 0, reflections 0,
// day/night log10(1/3)), the New Renderer 2 mode's light position and the
// standard post-processing values for the new renderer.
const char* const kLightsScriptFromBasicMenu =
    "Sub SetLightsParamsInJIX()\n"
    "   xJIX.Lights.EnableNewRenderer             = TRUE\n"
    "   xJIX.Lights.MainLightLock                 = FALSE\n"
    "   xJIX.Lights.SetMainLightPosition                 0,   5000,   6500\n"
    "   xJIX.Lights.SetMainLightProperties               1,      1,   0.75,  0.197\n"
    "   xJIX.Lights.SetMainLightAttenuation          0.577,      0,      0\n"
    "   xJIX.Lights.SetOtherLightsAttenuation        1.732,      0,      0\n"
    "   xJIX.Lights.EnablePostprocessing          = TRUE\n"
    "   xJIX.Lights.SetPostprocessing                  1.1,   -0.2,    1.5,  0.875\n"
    "   xJIX.Lights.SetPostprocessingForNewRenderer    1.1,   -0.2,    1.5,  0.875,    2.2,      1,      1,      "
    "1,   0.25\n"
    "   xJIX.Lights.BallReflection =    0.5\n"
    "'  xJIX.Lights.BallShininess =     80\n"
    "'  xJIX.Lights.BallSpecular =      1\n"
    "End Sub\n"
    "\n";

// Ctrl+C on the title of each page that carries it (the light pages,
// Postprocessing and the basic menu) copies the lights script and says so;
// C alone copies nothing.
TEST_F(LightsPages, CtrlCOnTheLightPagesCopiesTheLightsScript) {
  Settings& s = LiveSettings;
  s.mainLightPos[0] = 12.5;
  s.mainLightPos[1] = 500.0;
  s.mainLightPos[2] = 650.0;
  s.lightSize = 1.0;
  s.lightDiffuse = 1.0;
  s.lightSpecular = 0.75;
  s.ambient = 0.125;
  const double a1[3] = {1, 0, 0}, a2[3] = {3, 0, 1};
  std::memcpy(s.attenuation1, a1, sizeof a1);
  std::memcpy(s.attenuation2, a2, sizeof a2);
  const double pipeline[9] = {2.2, 1.0, 1.0, 1.0, 0.4, 0.0, 1.0, 1.0, 1.0};
  std::memcpy(s.colorPipeline, pipeline, sizeof pipeline);
  LiveReality.ppContrast = 1.1;
  LiveReality.ppBrightness = -0.2;
  LiveReality.ppGamma = 1.5;
  LiveReality.ppSaturation = 0.875;
  struct Case {
    hud::CMenuBase** page;
    int system, lock, postProcess;
    float reflection, shininess, specular;
    const char* golden;
  } cases[] = {
      {hud::lightsPage, 3, 0, 1, 0.5f, 80.0f, 1.0f, kLightsScriptUnlocked},
      {hud::postPrePage, 2, 1, 0, 1.0f, 40.5f, 0.25f, kLightsScriptLocked},
      {hud::postprocessingPage, 3, 0, 1, 0.5f, 80.0f, 1.0f, kLightsScriptFromPostprocessing},
      {hud::basicMenuPage, 3, 0, 1, 0.5f, 80.0f, 1.0f, kLightsScriptFromBasicMenu},
  };
  for (const Case& c : cases) {
    s.lightSystem = c.system;
    s.lockLightPosition = c.lock;
    LiveReality.postProcess = c.postProcess;
    s.ballReflection = c.reflection;
    s.ballShininess = c.shininess;
    s.ballSpecular = c.specular;
    Open(c.page);
    Frame();
    hud::CopyTextToClipboard("before");
    Press('C');
    EXPECT_EQ(menutest::Clipboard(), "before") << "C alone";
    hud::ClearMessages();
    PressWith(VK_CONTROL, 'C');
    EXPECT_EQ(menutest::Clipboard(), c.golden);
    const std::vector<hud::HudMessage> shown = hud::QueuedMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "#c0f0#CLIPBOARD: SetLights.#m0#");
    EXPECT_EQ(shown[0].x, 540);
    EXPECT_EQ(shown[0].y, 300);
  }
}

// A table light that counts how it was switched.
class CountingBulb final : public RE::IBulb {
 public:
  HRESULT On() override {
    ++on;
    return S_OK;
  }
  HRESULT Off() override {
    ++off;
    return S_OK;
  }
  void BindState(ITypeInfo*) override {}
  int on = 0, off = 0;
};

// The Shadow Maps page's light list: opening the page rebuilds its Map line
// from the table's lights and selects the first; the selected light is lit,
// the other listed lights put out.
TEST_F(LightsPages, ShadowMapLightListIsRebuiltAndItsSelectionLit) {
  const LightList savedList = g_LightList;
  const bool savedRemove = g_ShadowsOnPlayfield->GetRemoveFlippers();
  CountingBulb a, b;
  ResetLightList();
  AddLightListEntry(L"Bumper", 29, &a);
  AddLightListEntry(L"Flash", 38, &b);
  const char* none[] = {"Add New Shadow Map"};
  hud::CMenuSwitchMenu map("#-Map:#r165##+ #cfff#%s", &menus::shadowLightIndex, none, 1, 0, nullptr, nullptr, true,
                           nullptr);
  map.id = 0x7001;
  hud::CMenuBase* const savedLine = hud::shadowMapsPage[1];
  hud::shadowMapsPage[1] = &map;
  for (bool remove : {true, false}) {
    SCOPED_TRACE(remove);
    g_ShadowsOnPlayfield->SetRemoveFlippers(remove);
    menus::shadowLightIndex = 5;
    menus::OnOpenShadowMaps(0);
    EXPECT_EQ(menus::shadowLightIndex, 0);
    EXPECT_EQ(menus::shadowMapsKeepFlippers, remove ? 0 : 1);
  }
  ASSERT_EQ(map.maxIndex + 1, int(g_LightList.choices.size()));
  ASSERT_EQ(g_LightList.choices.size(), 3u);
  for (int i = 0; i <= map.maxIndex; ++i) EXPECT_EQ(std::string(map.choices[i]), g_LightList.choices[std::size_t(i)]);
  // Whatever order the list took, the selection lights its own bulb.
  int bulbA = -1;
  for (std::size_t i = 0; i < g_LightList.entries.size(); ++i)
    if (g_LightList.entries[i].hostObject == &a) bulbA = int(i);
  ASSERT_GE(bulbA, 0);
  menus::shadowLightIndex = bulbA;
  menus::HighlightSelectedLight();
  EXPECT_EQ(a.on, 1);
  EXPECT_EQ(a.off, 0);
  EXPECT_EQ(b.on, 0);
  EXPECT_EQ(b.off, 1);
  hud::shadowMapsPage[1] = savedLine;
  g_ShadowsOnPlayfield->SetRemoveFlippers(savedRemove);
  g_LightList = savedList;
}

}  // namespace
