// The open menu page drawn as the end-of-frame pass draws it, over a black
// frame of a Mesa window, and read back; and the host records it needs.
#pragma once
#include <GL/gl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gl_fixture.h"
#include "hud_frame.h"
#include "hud/hud_draw.h"
#include "hud/placement.h"
#include "settings/host_player_settings.h"
#include "settings/reality_settings.h"

namespace menutest {

class PagePixels {
 public:
  static constexpr int kW = 1080, kH = 810;

  PagePixels() : savedDraw_(hud::drawLinks), savedWidth_(HostScreenWidth), savedHeight_(HostScreenHeight) {
    window_ = std::make_unique<gltest::GlWindow>(kW, kH);
    HostScreenWidth = HostPlayerSettings.Width = kW;
    HostScreenHeight = HostPlayerSettings.Height = kH;
    HostPlayerSettings.RotateDegrees = 0;
    LiveReality.menuFonts = 1;
    LiveReality.menuPosition = 0;
    LiveReality.flipMenu = 0;
    hud::drawLinks = hud::DrawLinks{};
    hud::drawLinks.reality = &LiveReality;
  }
  ~PagePixels() {
    window_.reset();
    hud::drawLinks = savedDraw_;
    HostScreenWidth = savedWidth_;
    HostScreenHeight = savedHeight_;
  }

  // RGBA rows, bottom first. The window's own framebuffer, no program and
  // no vertex array bound.
  std::vector<uint8_t> Draw() {
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    hudtest::DrawHudFrame();
    return Read();
  }
  // The window's whole frame as it stands, RGBA rows bottom first.
  static std::vector<uint8_t> Read() {
    std::vector<uint8_t> px(std::size_t(kW) * kH * 4);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
  // Pixels within `tolerance` of a colour on every channel.
  static int Count(const std::vector<uint8_t>& px, int r, int g, int b, int tolerance = 30) {
    int n = 0;
    for (std::size_t i = 0; i < px.size(); i += 4)
      if (std::abs(px[i] - r) < tolerance && std::abs(px[i + 1] - g) < tolerance && std::abs(px[i + 2] - b) < tolerance)
        ++n;
    return n;
  }
  // Pixels where two frames differ by more than 40 on any channel.
  static int Differ(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); i += 4)
      if (std::abs(a[i] - b[i]) > 40 || std::abs(a[i + 1] - b[i + 1]) > 40 || std::abs(a[i + 2] - b[i + 2]) > 40) ++n;
    return n;
  }

 private:
  std::unique_ptr<gltest::GlWindow> window_;
  hud::DrawLinks savedDraw_;
  int32_t savedWidth_, savedHeight_;
};

}  // namespace menutest
