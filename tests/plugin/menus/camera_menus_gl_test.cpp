// The Camera, camera animation, sequencer, player tracking, tester and
// stereo pages drawn on Mesa and read back: each page draws its own lines,
// and what a page's state shows (a set preset's bright lines, a recorded
// keyframe, the 3D on-start colour, the tracking list) reaches the pixels.
#include <cstring>
#include <memory>
#include <vector>

#include "jix_folder.h"  // files beside a library of the process's own
#include "menu_driver.h"
#include "menus/camera_pages.h"
#include "menus/later_pages.h"
#include "menus/tracking_pages.h"
#include "page_pixels.h"
#include "tracking/camera_control.h"
#include "tracking/camera_sequences.h"

namespace {

using Pixels = std::vector<uint8_t>;

class CameraMenusGl : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    pixels_ = std::make_unique<menutest::PagePixels>();
    camctl::ResetDesktopCamera();
    menus::ResetCameraAnimEditors();
  }
  void TearDown() override {
    menus::ResetCameraAnimEditors();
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
  // Pixels whose channels all lie in [lo, hi] and differ by at most 30
  // (grey text of one brightness).
  static int Grey(const Pixels& px, int lo, int hi) {
    int n = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
      const int r = px[i], g = px[i + 1], b = px[i + 2];
      if (r >= lo && r <= hi && g >= lo && g <= hi && b >= lo && b <= hi && std::abs(r - g) < 30 &&
          std::abs(g - b) < 30)
        ++n;
    }
    return n;
  }
  static int Lit(const Pixels& px) { return Grey(px, 40, 255) ; }
  static int Differ(const Pixels& a, const Pixels& b) { return menutest::PagePixels::Differ(a, b); }
  static int Hue(const Pixels& px, bool red) {
    int n = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
      const int r = px[i], g = px[i + 1], b = px[i + 2];
      if (red ? (r > 120 && g < 90 && b < 90) : (g > 120 && r < 90 && b < 90)) ++n;
    }
    return n;
  }

 private:
  std::unique_ptr<menutest::PagePixels> pixels_;
};

// Every page draws, and no two pages draw alike.
TEST_F(CameraMenusGl, EachPageDrawsItsOwnLines) {
  hud::CMenuBase** pages[] = {hud::cameraPage,         hud::desktopCameraAnimPage, hud::cabinetCameraAnimPage,
                              hud::animSequencerPage,  hud::animation1Page,        hud::playerTrackingPage,
                              hud::camFilteringTesterPage, hud::stereoPage};
  std::vector<Pixels> drawn;
  const Pixels empty = [&] {
    Open(hud::stereoPage);
    hud::menuOpen = false;
    Pixels px = Draw();
    hud::menuOpen = true;
    return px;
  }();
  for (hud::CMenuBase** page : pages) {
    drawn.push_back(DrawPage(page));
    EXPECT_GT(Differ(drawn.back(), empty), 1500) << drawn.size();
  }
  for (std::size_t i = 0; i < drawn.size(); ++i)
    for (std::size_t j = i + 1; j < drawn.size(); ++j) EXPECT_GT(Differ(drawn[i], drawn[j]), 300) << i << " " << j;
}

// A preset captured on the Camera page turns its dim lines bright.
TEST_F(CameraMenusGl, CapturedPresetDrawsBright) {
  std::memset(LiveReality.globalCameraPresets, 0, sizeof LiveReality.globalCameraPresets);
  menus::OnCameraPageOpen(0);
  const DesktopCameraPose pose{{10, 300, -400}, {0, 0, 100}, 45.0f, 0};
  camctl::Desktop.current = pose;
  Open(hud::cameraPage);
  Select(5);
  const Pixels dim = Draw();
  PressWith(VK_SHIFT, VK_RETURN);
  const Pixels bright = Draw();
  EXPECT_GT(Grey(bright, 200, 255), Grey(dim, 200, 255) + 300) << "#ceee# lines";
  std::memset(menus::cameraGlobalRows, 0, sizeof menus::cameraGlobalRows);
}

// A keyframe recorded on the desktop editor fills its row.
TEST_F(CameraMenusGl, RecordedKeyframeFillsItsRow) {
  Open(hud::desktopCameraAnimPage);
  Select(4);
  const Pixels before = Draw();
  Press(VK_RETURN);
  const Pixels after = Draw();
  ASSERT_EQ(camseq::EditorList.size(), 1u);
  EXPECT_GT(Differ(before, after), 500);
}

// On start 3D: ON in green, OFF in red.
TEST_F(CameraMenusGl, StereoOnStartColours) {
  LiveReality.stereoOnStart = 0;
  const Pixels on = DrawPage(hud::stereoPage);
  LiveReality.stereoOnStart = 1;
  const Pixels off = DrawPage(hud::stereoPage);
  EXPECT_GT(Hue(on, false), Hue(off, false) + 50);
  EXPECT_GT(Hue(off, true), Hue(on, true) + 50);
}

// Manual filtering adds the tools and smoothing lines to the drawn page.
TEST_F(CameraMenusGl, ManualFilteringDrawsMoreLines) {
  LiveReality.filterManual = 0;
  const Pixels autoPage = DrawPage(hud::playerTrackingPage);
  LiveReality.filterManual = 1;
  LiveReality.filterType = 2;
  const Pixels manual = DrawPage(hud::playerTrackingPage);
  EXPECT_GT(Lit(manual), Lit(autoPage) + 1000);
}

}  // namespace
