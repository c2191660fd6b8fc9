// Backbox, Table & Lighting, Reality and Snapshot utility drawn on Mesa and
// read back: every page and list draws its own frame, and the Backbox
// page's unused lines reach the pixels in their grey.
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "menu_driver.h"
#include "page_pixels.h"
#include "tracking/view.h"

namespace {

class TablePagesGl : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    pixels_ = std::make_unique<menutest::PagePixels>();
    // The host places its backbox every frame.
    beforeFrame_ = [] { view::BackboxPlacedFrame = SwapBufferCount; };
  }
  void TearDown() override {
    view::BackboxPlacedFrame = -1;
    pixels_.reset();
    MenuDriver::TearDown();
  }
  // The page as the end-of-frame pass draws it over a black frame.
  std::vector<uint8_t> Draw() {
    return pixels_->Draw();
  }
  // Pixels of the grey of "#c777#" (a neutral 0x77 on each channel, give or
  // take the font's edges).
  static int Grey(const std::vector<uint8_t>& px) {
    int n = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
      const int r = px[i], g = px[i + 1], b = px[i + 2];
      if (std::abs(r - 0x77) < 14 && std::abs(g - 0x77) < 14 && std::abs(b - 0x77) < 14) ++n;
    }
    return n;
  }
  static int Lit(const std::vector<uint8_t>& px) {
    int n = 0;
    for (std::size_t i = 0; i < px.size(); i += 4)
      if (px[i] + px[i + 1] + px[i + 2] > 60) ++n;
    return n;
  }
  static int Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    return menutest::PagePixels::Differ(a, b);
  }

 private:
  std::unique_ptr<menutest::PagePixels> pixels_;
};

// Global use: the table's mode and four values are grey NOT USED lines; the
// table's file in manual mode shows them as values to edit.
TEST_F(TablePagesGl, BackboxUnusedLinesAreDrawnGrey) {
  Open(hud::backboxPage);
  LiveReality.backboxUseSetting = 1;
  Frame();
  const std::vector<uint8_t> global = Draw();
  LiveReality.backboxUseSetting = 0;
  LiveSettings.backboxMode = 1;
  Frame();
  const std::vector<uint8_t> manual = Draw();
  EXPECT_GT(Grey(global), Grey(manual) + 300) << "five grey lines against one";
  EXPECT_GT(Changed(global, manual), 1000);
}

// Each page, and Reality with each of its lists, drawn after its keys: lit
// pixels over the black frame, and a frame unlike every other one.
TEST_F(TablePagesGl, EveryPageDrawsAFrameOfItsOwn) {
  struct Shot {
    const char* name;
    hud::CMenuBase** page;
    int32_t realityMode;
  } shots[] = {{"Table & Lighting", hud::tableLightingPage, 0},
               {"Table & Lighting (host camera)", hud::tableLightingFpPage, 0},
               {"Backbox", hud::backboxPage, 0},
               {"Reality, cabinet", hud::realityPage, 0},
               {"Reality, desktop", hud::realityPage, 1},
               {"Snapshot utility", hud::snapshotPage, 0}};
  std::map<std::string, std::vector<uint8_t>> frames;
  for (const Shot& s : shots) {
    LiveReality.cabinetMode = s.realityMode;
    Open(s.page);
    Frame();
    frames[s.name] = Draw();
    EXPECT_GT(Lit(frames[s.name]), 3000) << s.name;
  }
  for (const auto& [a, pa] : frames)
    for (const auto& [b, pb] : frames)
      if (a < b) { EXPECT_GT(Changed(pa, pb), 8000) << a << " drawn like " << b; }
}

}  // namespace
