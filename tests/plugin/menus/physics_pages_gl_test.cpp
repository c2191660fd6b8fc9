// The Physics Tweaks page drawn on Mesa and read back: its lines reach the
// pixels, and a live value changed on it changes the drawn frame.
#include <memory>
#include <vector>

#include "menu_driver.h"
#include "menus/later_pages.h"
#include "menus/physics_pages.h"
#include "page_pixels.h"
#include "physics/physics_settings.h"

namespace {

class PhysicsPagesGl : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    savedPhysics_ = LivePhysics;
    pixels_ = std::make_unique<menutest::PagePixels>();
    menus::physicsMaterialShown = -1;
    menus::ForgetPhysicsPresets();
  }
  void TearDown() override {
    pixels_.reset();
    LivePhysics = savedPhysics_;
    menus::ForgetPhysicsPresets();
    MenuDriver::TearDown();
  }
  // The frame as the end-of-frame pass draws the HUD over black.
  std::vector<uint8_t> Draw() {
    return pixels_->Draw();
  }
  static int Lit(const std::vector<uint8_t>& px) {
    int n = 0;
    for (std::size_t i = 0; i < px.size(); i += 4)
      if (px[i] + px[i + 1] + px[i + 2] > 150) ++n;
    return n;
  }
  static int Differ(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); i += 4)
      if (std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 60) ++n;
    return n;
  }

 private:
  std::unique_ptr<menutest::PagePixels> pixels_;
  PhysicsSettings savedPhysics_;
};

TEST_F(PhysicsPagesGl, PageIsDrawnAndAnEditedValueReachesThePixels) {
  hud::menuOpen = false;
  Frame();
  const std::vector<uint8_t> closed = Draw();
  LivePhysics.slope = 6.5f;
  Open(hud::physicsTweaksPage);
  Frame();
  ASSERT_TRUE(Select("#-Table Slope:"));
  const std::vector<uint8_t> page = Draw();
  EXPECT_GT(Lit(page), Lit(closed) + 5000) << "the page's 24 lines over the black frame";
  for (int i = 0; i < 3; ++i) PressWith(VK_LSHIFT, VK_RIGHT);
  ASSERT_EQ(Selected(), "#-Table Slope:#r165##+ #cfff#9.5#r65#");
  const std::vector<uint8_t> steeper = Draw();
  EXPECT_GT(Differ(page, steeper), 30) << "the slope's digits";
  EXPECT_LT(Differ(page, steeper), Lit(page) / 4) << "the rest of the page as it was";
}

}  // namespace
