// The Options page and the New Renderer prompt drawn on Mesa and read back:
// the state's colours and the restart lines reach the pixels.
#include <memory>
#include <vector>

#include "menu_driver.h"
#include "page_pixels.h"

namespace {

class OptionsGl : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    pixels_ = std::make_unique<menutest::PagePixels>();
  }
  void TearDown() override {
    pixels_.reset();
    MenuDriver::TearDown();
  }
  // The page as the end-of-frame pass draws it over a black frame.
  std::vector<uint8_t> Draw() {
    return pixels_->Draw();
  }
  // The red of "#cf22#" and the green of "#c2f2#".
  static int Count(const std::vector<uint8_t>& px, bool red) {
    int n = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
      const int r = px[i], g = px[i + 1], b = px[i + 2];
      if (red ? (r > 180 && g < 90 && b < 90) : (g > 180 && r < 90 && b < 90)) ++n;
    }
    return n;
  }

 private:
  std::unique_ptr<menutest::PagePixels> pixels_;
};

// Forbidden shows red on the New Renderer state line, allowed (a stored 2
// included) green.
TEST_F(OptionsGl, NewRendererStateLineShowsTheStoredStatesColour) {
  LiveReality.forceArcadeMode = 1;  // its line green in both frames
  Open(hud::optionsPage);
  LiveReality.rendererState = 0;
  Frame();
  const std::vector<uint8_t> forbidden = Draw();
  LiveReality.rendererState = 2;
  Frame();
  const std::vector<uint8_t> allowed = Draw();
  EXPECT_GT(Count(forbidden, true), Count(allowed, true) + 100);
  EXPECT_GT(Count(allowed, false), Count(forbidden, false) + 100);
}

// The prompt's three restart lines (one of them red) show only while the
// new renderer does not run in this rendering context.
TEST_F(OptionsGl, PromptDrawsTheRestartLinesOnlyWhileTheNewRendererIsNotRunning) {
  LiveSettings.lightSystem = 2;
  menus::lastLightSystem = 2;
  Open(hud::lightsPage);
  Select(2);
  LiveReality.rendererState = 0;
  LiveSettings.lightSystem = 3;
  Frame();
  ASSERT_EQ(hud::currentPage, hud::newRendererPromptPage);
  RE::RendererModeAtReset = 1;
  Frame();
  const std::vector<uint8_t> running = Draw();
  RE::RendererModeAtReset = 0;
  Frame();
  const std::vector<uint8_t> restart = Draw();
  EXPECT_GT(Count(running, true), 100) << "the forbidden state line";
  EXPECT_GT(Count(restart, true), Count(running, true) + 100);
  EXPECT_GT(Count(restart, false), Count(running, false) + 100) << "\"allowed\" on the second restart line";
}

}  // namespace
