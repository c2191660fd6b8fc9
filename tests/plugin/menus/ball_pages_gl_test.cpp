// Addons, Config Ball, Kick and Trails on Mesa: each page's frame read back
// in pixels; the kick rows reaching the table's pose in the view; the ball
// look rows reaching the colour a ball is drawn with.
#include <GL/gl.h>

#include <memory>
#include <vector>

#include "loader/view_glue.h"
#include "menu_driver.h"
#include "page_pixels.h"
#include "render/balls/ball_path.h"
#include "render/router/draw_list.h"  // RE::BallDepthValue
#include "tracking/player.h"
#include "tracking/view.h"

namespace {

constexpr int kW = menutest::PagePixels::kW, kH = menutest::PagePixels::kH;

class BallPagesGl : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    savedCfg_ = view::Cfg;
    pixels_ = std::make_unique<menutest::PagePixels>();
    LiveSettings.kickState = LiveSettings.trailsState = 1;
    LiveSettings.ballBrightness = kDefaultBallBrightness;
  }
  void TearDown() override {
    pixels_.reset();
    view::Cfg = savedCfg_;
    RE::BallDepthValue = 1.0f;
    MenuDriver::TearDown();
  }
  // The open page as the end-of-frame pass draws it over a black frame.
  std::vector<uint8_t> Draw() {
    return pixels_->Draw();
  }
  // Pixels of the red of "#cf22#", the green of "#c2f2#", or any lit one.
  enum class Hue { Red, Green, Lit };
  static int Count(const std::vector<uint8_t>& px, Hue hue) {
    int n = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
      const int r = px[i], g = px[i + 1], b = px[i + 2];
      switch (hue) {
        case Hue::Red: n += r > 180 && g < 90 && b < 90; break;
        case Hue::Green: n += g > 180 && r < 90 && b < 90; break;
        case Hue::Lit: n += r + g + b > 120; break;
      }
    }
    return n;
  }
  static int Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size(); i += 4)
      n += std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 60;
    return n;
  }

 private:
  std::unique_ptr<menutest::PagePixels> pixels_;
  view::Config savedCfg_;
};

// Each page draws its lines: lit text on the black frame, and a frame of its
// own, unlike the three others.
TEST_F(BallPagesGl, EachPageDrawsAFrameOfItsOwn) {
  hud::CMenuBase** const pages[] = {hud::addonsPage, hud::configBallPage, hud::kickPage, hud::trailsPage};
  std::vector<std::vector<uint8_t>> frames;
  for (hud::CMenuBase** page : pages) {
    Open(page);
    Frame();
    frames.push_back(Draw());
    EXPECT_GT(Count(frames.back(), Hue::Lit), 2000) << page[0]->GetText();
  }
  for (std::size_t i = 0; i < frames.size(); ++i)
    for (std::size_t j = i + 1; j < frames.size(); ++j)
      EXPECT_GT(Differing(frames[i], frames[j]), 2000) << i << " and " << j;
  // Addons is the longest page: more lines, more lit pixels, though the
  // layout draws its text smaller to fit the column.
  EXPECT_GT(Count(frames[0], Hue::Lit), Count(frames[3], Hue::Lit) * 3 / 2);
}

// Kick and trails switched on for the table turn their red "Off" green on
// screen.
TEST_F(BallPagesGl, StateRowsChangeColourOnScreen) {
  LiveSettings.kickState = LiveSettings.trailsState = 0;
  Open(hud::addonsPage);
  Frame();
  const std::vector<uint8_t> off = Draw();
  Select(12);
  Press(VK_RIGHT);
  Press(VK_RIGHT);
  Select(16);
  Press(VK_RIGHT);
  Press(VK_RIGHT);
  const std::vector<uint8_t> on = Draw();
  EXPECT_GT(Count(off, Hue::Red), Count(on, Hue::Red) + 100);
  EXPECT_GT(Count(on, Hue::Green), Count(off, Hue::Green) + 100);
}

// The kick rows reach the view: with the kick on and the ball halfway up
// the table, the table tips by half the vertical rotation and shifts by
// half the vertical shift; off, it stays put.
TEST_F(BallPagesGl, KickRowsTipTheTableInTheView) {
  LiveSettings.trackingMode = kTrackingStaticCam;
  LiveSettings.staticCam[0] = 0;
  LiveSettings.staticCam[1] = 600;
  LiveSettings.staticCam[2] = 300;
  LiveSettings.tableAngle = 6;
  RE::BallDepthValue = 0.5f;  // v = 50 between the borders 1 and 99: b = 0.5
  auto pose = [] {
    SyncViewConfig();
    view::Cfg.width = kW;
    view::Cfg.height = kH;
    view::Cfg.tableWidth = 200.0;
    view::Cfg.tableLength = 400.0;
    ++tracking::Inputs.frame;
    ++SwapBufferCount;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kW, 0, kH, -10000, 10000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    view::ApplyPlayerView();
    return std::vector<double>(view::TablePose, view::TablePose + 9);
  };
  const std::vector<double> still = pose();
  EXPECT_NEAR(still[6], 6.0, 1e-9) << "use global, global off";

  Open(hud::addonsPage);
  Frame();
  Select(12);
  Press(VK_RIGHT);  // On
  Open(hud::kickPage);
  Frame();
  Select(3);
  PressWith(VK_LSHIFT, VK_RIGHT);  // vertical rotation 7
  Select(4);
  PressWith(VK_LSHIFT, VK_RIGHT);
  PressWith(VK_LSHIFT, VK_RIGHT);  // vertical shift 12
  const std::vector<double> kicked = pose();
  EXPECT_NEAR(kicked[6], 6.0 - 7.0 * 0.5, 1e-9);
  EXPECT_NEAR(kicked[1] - still[1], -400.0 * 0.5 * 12.0 / 100.0, 1e-9);

  Select(8);  // High border down to 75: the ball is nearer to it
  for (int i = 0; i < 48; ++i) Press(VK_LEFT);
  ASSERT_DOUBLE_EQ(LiveReality.kickHigh, 75.0);
  const std::vector<double> nearer = pose();
  EXPECT_NEAR(nearer[6], 6.0 - 7.0 * (49.0 / 74.0), 1e-9);
}

// Locking the ball's brightness makes the ball's colour follow the
// Brightness row.
TEST_F(BallPagesGl, BallLookRowsReachTheBallColour) {
  auto drawn = [] {
    float colour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    GLuint textures[3] = {0, 0, 0};
    float scale = 0;
    RE::ApplyBallColour(colour, textures, &scale);
    float current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    return current[0];
  };
  EXPECT_FLOAT_EQ(drawn(), 0.5f) << "unlocked: the host's colour";
  Open(hud::configBallPage);
  Frame();
  Select(2);
  Press(VK_RIGHT);
  EXPECT_NEAR(drawn(), 0.5 * kDefaultBallBrightness * 255.0 / 192.0, 1e-5);
  Select(3);
  PressWith(VK_LSHIFT, VK_RIGHT);
  EXPECT_NEAR(drawn(), 0.5 * (kDefaultBallBrightness + 0.05) * 255.0 / 192.0, 1e-5);
}

}  // namespace
