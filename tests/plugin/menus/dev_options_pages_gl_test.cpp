// DEV options and JIX Textures drawn on Mesa and read back: each page draws
// its own lines, a switch's new choice reaches the pixels, and a texture's
// brightness edited on the Textures page reaches the host's colour when it
// draws with that texture.
#include <GL/gl.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "core/shader_loader.h"
#include "gl_fixture.h"
#include "core/interceptions.h"
#include "core/gl_state_cache.h"
#include "hud/hud_draw.h"
#include "jix_folder.h"  // files beside a library of the process's own
#include "menu_driver.h"
#include "menus/dev_options_pages.h"
#include "menus/later_pages.h"
#include "page_pixels.h"
#include "render/router/draw_choice.h"
#include "render/router/routed_gl.h"
#include "render/router/texture_material.h"

namespace {

constexpr int kW = menutest::PagePixels::kW, kH = menutest::PagePixels::kH;

using Pixels = std::vector<uint8_t>;

class DevOptionsGl : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    savedDrawCalls_ = RE::DevDrawCalls;
    pixels_ = std::make_unique<menutest::PagePixels>();
  }
  void TearDown() override {
    RE::TextureNameList.clear();
    RE::TextureMaterials.clear();
    RE::EditedTextureMap.clear();
    RE::TextureMenu = {};
    RE::DevDrawCalls = savedDrawCalls_;
    pixels_.reset();
    MenuDriver::TearDown();
  }
  // The open page as the end-of-frame pass draws it over a black frame.
  Pixels Draw() {
    Frame();
    return pixels_->Draw();
  }
  static int Differ(const Pixels& a, const Pixels& b) { return menutest::PagePixels::Differ(a, b); }

 private:
  std::unique_ptr<menutest::PagePixels> pixels_;
  int32_t savedDrawCalls_ = 1;
};

// Both pages draw, unlike each other and unlike no menu at all; a switch
// stepped on DEV options redraws its line.
TEST_F(DevOptionsGl, EachPageDrawsAndASwitchRedrawsItsLine) {
  Open(hud::devOptionsPage);
  hud::menuOpen = false;
  const Pixels empty = Draw();
  Open(hud::devOptionsPage);
  RE::DevDrawCalls = 1;
  const Pixels dev = Draw();
  Open(hud::texturesPage);
  menus::OnTexturesOpen(0);
  const Pixels textures = Draw();
  EXPECT_GT(Differ(dev, empty), 3000);
  EXPECT_GT(Differ(textures, empty), 3000);
  EXPECT_GT(Differ(dev, textures), 2000);

  Open(hud::devOptionsPage);
  ASSERT_TRUE(Select("#-DrawCalls:"));
  const Pixels on = Draw();
  Press(VK_LEFT);
  ASSERT_EQ(RE::DevDrawCalls, 0);
  const Pixels off = Draw();
  EXPECT_GT(Differ(on, off), 100) << "\"< on\" drawn as \"off >\"";
}

// The host draws a white quad with an edited texture bound: the brightness
// set on the Textures page scales the colour it gets, in the same frame.
TEST_F(DevOptionsGl, EditedBrightnessReachesTheHostsColour) {
  RE::ResolveGlEntryPoints();
  GlStateCache::InitAtLoad();
  RE::ResetRendererState();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  Routed_glBindTexture(GL_TEXTURE_2D, texture);
  const unsigned char white[4] = {255, 255, 255, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  RE::TextureNameList.assign(texture + 1, "");
  RE::TextureNameList[texture] = "Wood";
  RE::TextureMaterials.assign(texture + 1, RE::TextureMaterial{});
  RE::MarkTextureEdited(int(texture));

  auto hostDraws = [&] {
    glViewport(0, 0, kW, kH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Routed_glEnable(GL_TEXTURE_2D);
    Routed_glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    Routed_glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(-1, -1);
    glTexCoord2f(1, 0), glVertex2f(1, -1);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(0, 1), glVertex2f(-1, 1);
    glEnd();
    Routed_glDisable(GL_TEXTURE_2D);
    return gltest::ReadPixel(kW / 2, kH / 2);
  };
  EXPECT_EQ(hostDraws(), (gltest::Rgba{255, 255, 255, 255}));

  Open(hud::texturesPage);
  menus::OnTexturesOpen(0);
  Frame();
  ASSERT_TRUE(Select("#-!texture ="));
  Press(VK_RIGHT);
  ASSERT_TRUE(Select("#-brightness ="));
  for (int i = 0; i < 5; ++i) PressWith(VK_LSHIFT, VK_LEFT);
  const gltest::Rgba dimmed = hostDraws();
  EXPECT_NEAR(dimmed[0], 128, 2);
  EXPECT_NEAR(dimmed[1], 128, 2);
  EXPECT_NEAR(dimmed[2], 128, 2);

  // Back at "none": further edits leave the texture as it was.
  ASSERT_TRUE(Select("#-!texture ="));
  Press(VK_LEFT);
  ASSERT_TRUE(Select("#-brightness ="));
  for (int i = 0; i < 5; ++i) PressWith(VK_LSHIFT, VK_LEFT);
  EXPECT_EQ(hostDraws(), dimmed);

  RE::ResetRendererState();
  glDeleteTextures(1, &texture);
}

}  // namespace
