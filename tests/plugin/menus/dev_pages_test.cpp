// The small developer pages under DEV options: the router's statistics shown,
// the reflection switches turned into the renderer's rotation values, the
// draw mode and the menu font's look edited by keys.
#include <cmath>

#include "hud/draw_text.h"
#include "menu_driver.h"
#include "menus/dev_pages.h"
#include "menus/later_pages.h"
#include "render/router/draw_choice.h"
#include "render/router/renderer.h"
#include "render/router/routed_gl.h"

namespace menutest {
namespace {

// Keeps the font style, font edges and draw mode across each test, since these are globals that
// the pages edit in place. Tests reach their page through Show(), which relies on SetUp() having
// left DEV options as the current page.
class DevPages : public MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    savedStyle_ = hud::fontStyle;
    std::copy(hud::fontEdges, hud::fontEdges + 4, savedEdges_);
    savedDrawMode_ = RE::DevDrawMode;
    Open();
    // DEV options is reached from pages other groups build: opened directly.
    hud::currentPage = hud::devOptionsPage;
    // Open() leaves the index belonging to the page it opened, so it is reset along with the page
    // before a frame is drawn.
    hud::currentIndex = 0;
    Frame();
  }
  void TearDown() override {
    hud::fontStyle = savedStyle_;
    std::copy(savedEdges_, savedEdges_ + 4, hud::fontEdges);
    RE::DevDrawMode = savedDrawMode_;
    // These are the values the reflection test expects at its start: its first row presses nothing
    // and already needs axis 2.
    menus::semRot = 0, menus::semSub = 0, menus::semAxis = 2;
    MenuDriver::TearDown();
  }
  // These pages hang under DEV options with no line of it leading to them:
  // opened as if from it, so that their back line leads there.
  void Show(hud::CMenuBase** page) {
    hud::PushMenu(page[0]);
    hud::currentPage = page;
    // Starts on a line that can be selected, so a test may read Selected() or press keys without
    // calling Select() first.
    hud::currentIndex = hud::FirstSelectableIndex(page);
    Frame();
  }
  hud::HudFontStyle savedStyle_;
  uint8_t savedEdges_[4] = {};
  int savedDrawMode_ = 0;
};

TEST_F(DevPages, StatsShowTheRoutersFrameValues) {
  // The fixture does not keep these four statistics, so the test holds and restores them itself.
  const double saved[4] = {RE::RouterFrameStats[0], RE::RouterFrameStats[1], RE::RouterFrameStats[2],
                           RE::RouterFrameStats[3]};
  // Four different numbers, so a line that read its neighbour's slot would show the wrong one.
  RE::RouterFrameStats[0] = 1234, RE::RouterFrameStats[1] = 5, RE::RouterFrameStats[2] = 67,
  RE::RouterFrameStats[3] = 89;
  Show(hud::statsPage);
  ASSERT_EQ(hud::currentPage, hud::statsPage);
  EXPECT_EQ(Line("#-Draw calls:"), "#-Draw calls:#r225##+ #cfff#1234");
  EXPECT_EQ(Line("#-Invisible objects:"), "#-Invisible objects:#r225##+ #cfff#5");
  EXPECT_EQ(Line("#-Vertex structure changes:"), "#-Vertex structure changes:#r225##+ #cfff#67");
  EXPECT_EQ(Line("#-GLSL program changes:"), "#-GLSL program changes:#r225##+ #cfff#89");
  std::copy(saved, saved + 4, RE::RouterFrameStats);
}

TEST_F(DevPages, ReflectionSwitchesSetTheRotationValues) {
  LiveSettings.staticCam[0] = 100, LiveSettings.staticCam[1] = 3, LiveSettings.staticCam[2] = 4;
  Show(hud::reflectionsPage);
  ASSERT_EQ(hud::currentPage, hud::reflectionsPage);
  struct Case {
    const char* line;
    int key, presses;
    float first[3], second[3], third[4];
  };
  // The rows build on each other, so their order matters. SEM Rot goes 0, 3, then stops at its
  // last choice despite nine more presses, and the third vector keeps {0, 0, -1, -1} from there
  // on. SEM Sub 0, 1, 2 gives the first vector a 1, -1 or 0 in the component chosen by SEM Axis,
  // while the second vector keeps 1. Two presses left take the axis from 2 to 0, which moves both
  // entries from the third component to the first.
  const Case cases[] = {
      {"#-SEM Rot:", VK_RIGHT, 0, {0, 0, 1}, {0, 0, 1}, {1, 1, 0, 0}},           // the page's start
      {"#-SEM Rot:", VK_RIGHT, 3, {0, 0, 1}, {0, 0, 1}, {-1, -1, 0, 0}},
      {"#-SEM Rot:", VK_RIGHT, 9, {0, 0, 1}, {0, 0, 1}, {0, 0, -1, -1}},          // held at the last
      {"#-SEM Sub:", VK_RIGHT, 1, {0, 0, -1}, {0, 0, 1}, {0, 0, -1, -1}},
      {"#-SEM Axis:", VK_LEFT, 2, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1, -1}},
      {"#-SEM Sub:", VK_RIGHT, 1, {0, 0, 0}, {1, 0, 0}, {0, 0, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " x" + std::to_string(c.presses));
    ASSERT_TRUE(Select(c.line));
    for (int i = 0; i < c.presses; ++i) Press(c.key);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(RE::ReflectionRotation[0][k], c.first[k]) << k;
      EXPECT_EQ(RE::ReflectionRotation[1][k], c.second[k]) << k;
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(RE::ReflectionRotation[2][k], c.third[k]) << k;
  }
  // A turn about x by atan2(3, 4).
  EXPECT_NEAR(RE::MReflectionRotation[4], 0.8f, 1e-6);
  // With 3 and 4 the hypotenuse is 5, so the sine is 3/5 = 0.6 and the cosine 4/5 = 0.8.
  EXPECT_NEAR(RE::MReflectionRotation[5], 0.6f, 1e-6);
  EXPECT_NEAR(RE::MReflectionRotation[7], -0.6f, 1e-6);
  EXPECT_EQ(RE::MReflectionRotation[0], 1.0f);
}

TEST_F(DevPages, DrawModeAndFontLinesEditTheirValues) {
  Show(hud::devDrawModePage);
  ASSERT_EQ(hud::currentPage, hud::devDrawModePage);
  // Set after the page has opened, so the next frame has to run before the line shows it.
  RE::DevDrawMode = 0;
  Frame();
  EXPECT_EQ(Selected(), "#-Draw mode:#r165##+ #cfff#ordinary >");
  Press(VK_RIGHT);
  Press(VK_RIGHT);
  EXPECT_EQ(RE::DevDrawMode, 2);
  EXPECT_EQ(Selected(), "#-Draw mode:#r165##+ #cfff#< normals >");
  // Leaving by the back line also puts DEV options back as the current page, from which the next
  // Show() starts.
  ASSERT_TRUE(Select("back to previous menu#m350#"));
  Press(VK_RETURN);
  ASSERT_EQ(hud::currentPage, hud::devOptionsPage);

  Show(hud::fontsPage);
  ASSERT_EQ(hud::currentPage, hud::fontsPage);
  struct Case {
    const char* line;
    float* value;
    double step;
  };
  const Case cases[] = {
      {"#-Size:", &hud::fontStyle.size, 0.1},          {"#-Spacing:", &hud::fontStyle.spacing, 0.1},
      {"#-Padding Top:", &hud::fontPaddingTop, 0.005}, {"#-Outline Color:", &hud::fontOutline, 0.05},
      {"#-Dropshadow X:", &hud::fontStyle.shadowX, 0.01}, {"#-Dropshadow Y:", &hud::fontStyle.shadowY, 0.01},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Select(c.line)) << c.line;
    // The check is relative to the value found, so it holds whatever the font's starting look is.
    const float before = *c.value;
    Press(VK_RIGHT);
    EXPECT_NEAR(*c.value, before + c.step, 1e-5) << c.line;
  }
  ASSERT_TRUE(Select("#-Edges:"));
  const uint8_t edge = hud::fontEdges[0];
  PressWith(VK_LCONTROL, VK_RIGHT);  // Ctrl with the arrows changes a column
  // The sum is an int, and the cast brings it back to a byte: 255 + 1 would be expected as 0.
  EXPECT_EQ(hud::fontEdges[0], uint8_t(edge + 1));
}

}  // namespace
}  // namespace menutest
