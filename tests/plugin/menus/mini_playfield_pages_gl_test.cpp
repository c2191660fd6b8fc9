// The mini-playfield, easing, mini-gravity and magnetic-field pages drawn on
// Mesa and read back: each page draws its own lines, and what the slot holds
// (a box or none, a ball bound to a field or not) reaches the pixels.
#include <cstdlib>
#include <memory>
#include <vector>

#include "files/fpt_file_reader/table_info.h"
#include "jix_folder.h"  // files beside a library of the process's own
#include "menu_driver.h"
#include "menus/later_pages.h"
#include "menus/mini_playfield_pages.h"
#include "page_pixels.h"
#include "physics/mini_playfields.h"
#include "script/objects/script_classes.h"
#include "script/objects/script_objects.h"

namespace {

using Pixels = std::vector<uint8_t>;

class MiniPlayfieldPagesGl : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    pixels_ = std::make_unique<menutest::PagePixels>();
    TableInfo::Width = 500;
    TableInfo::Length = 1000;
    for (int i = 0; i < kMiniPlayfieldSlots; ++i) *MiniPlayfieldAt(i) = MiniPlayfieldState{};
    menus::ResetMiniPlayfieldPages();
    menus::ResetMagneticFieldPage();
  }
  void TearDown() override {
    DeleteScriptObjects();
    for (int i = 0; i < kMiniPlayfieldSlots; ++i) *MiniPlayfieldAt(i) = MiniPlayfieldState{};
    menus::ResetMiniPlayfieldPages();
    menus::ResetMagneticFieldPage();
    pixels_.reset();
    MenuDriver::TearDown();
  }
  // The open page as the end-of-frame pass draws it over a black frame.
  Pixels Draw() {
    Frame();
    return pixels_->Draw();
  }
  Pixels DrawPage(hud::CMenuBase** page) {
    Open(page);
    return Draw();
  }
  // Pixels of one colour family: fn(r, g, b).
  template <typename Fn>
  static int Count(const Pixels& px, Fn&& fn) {
    int n = 0;
    for (std::size_t i = 0; i < px.size(); i += 4)
      if (fn(px[i], px[i + 1], px[i + 2])) ++n;
    return n;
  }
  static int Lit(const Pixels& px) {
    return Count(px, [](int r, int g, int b) { return r > 40 || g > 40 || b > 40; });
  }
  // "#cf70#": orange, the capture heading.
  static int Orange(const Pixels& px) {
    return Count(px, [](int r, int g, int b) { return r > 180 && g > 60 && g < 160 && b < 60; });
  }
  // "#c0e4#": green-blue, the target heading.
  static int Teal(const Pixels& px) {
    return Count(px, [](int r, int g, int b) { return r < 60 && g > 160 && b > 30 && b < 120; });
  }
  static int Differ(const Pixels& a, const Pixels& b) { return menutest::PagePixels::Differ(a, b); }

 private:
  std::unique_ptr<menutest::PagePixels> pixels_;
};

TEST_F(MiniPlayfieldPagesGl, EachPageDrawsItsOwnLines) {
  hud::CMenuBase** pages[] = {hud::miniPlayfieldPage, hud::miniPlayfieldEasingPage, hud::miniGravityPage,
                              hud::magneticFieldsPage};
  const Pixels empty = [&] {
    Open(hud::miniGravityPage);
    hud::menuOpen = false;
    Pixels px = Draw();
    hud::menuOpen = true;
    return px;
  }();
  std::vector<Pixels> drawn;
  for (hud::CMenuBase** page : pages) {
    drawn.push_back(DrawPage(page));
    EXPECT_GT(Differ(drawn.back(), empty), 1500) << drawn.size();
  }
  for (std::size_t i = 0; i < drawn.size(); ++i)
    for (std::size_t j = i + 1; j < drawn.size(); ++j) EXPECT_GT(Differ(drawn[i], drawn[j]), 300) << i << " " << j;
}

// "Create new mini-playfield" gives the slot a box: the capture and target
// lines appear in their colours.
TEST_F(MiniPlayfieldPagesGl, CreatingABoxDrawsItsLines) {
  const Pixels none = DrawPage(hud::miniPlayfieldPage);
  EXPECT_LT(Orange(none), 20);
  EXPECT_LT(Teal(none), 20);
  ASSERT_TRUE(Select("Create new"));
  Press(VK_RETURN);
  const Pixels box = Draw();
  EXPECT_GT(Orange(box), 150);
  EXPECT_GT(Teal(box), 150);
  EXPECT_GT(Lit(box), Lit(none) + 3000) << "the box's rows";
}

// A ball bound to the field swaps the Assign line for the Clear line.
TEST_F(MiniPlayfieldPagesGl, ABoundBallChangesTheMagneticFieldsPage) {
  const Pixels free = DrawPage(hud::magneticFieldsPage);
  GetMagneticField(0)->data.ballBody = reinterpret_cast<const NewtonBody*>(&free);
  const Pixels bound = Draw();
  GetMagneticField(0)->data.ballBody = nullptr;
  EXPECT_GT(Differ(free, bound), 300);
}

}  // namespace
