// HUD drawing on Mesa: a menu page over a host-coloured frame, a message,
// the calibration pattern, the host's list font and the overlay's matrices,
// all read back from the framebuffer.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "hud_frame.h"
#include "settings/host_player_settings.h"
#include "core/debug_log.h"
#include "hud/frame_stats.h"
#include "hud/host_links.h"
#include "hud/host_displays.h"
#include "hud/hud_draw.h"
#include "hud/navigation.h"
#include "settings/reality_settings.h"

namespace {

constexpr int kW = 1080, kH = 810;  // one HUD unit per pixel

struct Box {
  int x0, y0, x1, y1;  // inclusive pixel rows and columns
};

// Pixels in a box that a predicate accepts, and their x range.
struct Found {
  int count = 0, minX = 1 << 30, maxX = -1;
  double sumX = 0;
};

template <typename Pred>
Found Scan(const std::vector<uint8_t>& px, Box b, Pred pred) {
  Found f;
  for (int y = b.y0; y <= b.y1; ++y)
    for (int x = b.x0; x <= b.x1; ++x) {
      const uint8_t* p = &px[(std::size_t(y) * kW + x) * 4];
      if (!pred(p)) continue;
      ++f.count;
      f.sumX += x;
      if (x < f.minX) f.minX = x;
      if (x > f.maxX) f.maxX = x;
    }
  return f;
}

std::vector<uint8_t> ReadFrame() {
  std::vector<uint8_t> px(std::size_t(kW) * kH * 4);
  glFinish();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

const uint8_t* At(const std::vector<uint8_t>& px, int x, int y) {
  return &px[(std::size_t(y) * kW + x) * 4];
}

auto Reddish = [](const uint8_t* p) { return p[0] > 150 && p[1] < 90 && p[2] < 90; };
auto Bluish = [](const uint8_t* p) { return p[2] > 150 && p[0] < 90 && p[1] < 90; };
auto Greenish = [](const uint8_t* p) { return p[1] > 150 && p[0] < 90 && p[2] < 90; };

class HudGl : public testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<gltest::GlWindow>(kW, kH);
    HostScreenWidth = kW;
    HostScreenHeight = kH;
    HostPlayerSettings.RotateDegrees = 0;
    HostPlayerSettings.Width = kW;
    HostPlayerSettings.Height = kH;
    reality_.menuFonts = 1;
    hud::drawLinks = hud::DrawLinks{};
    hud::drawLinks.reality = &reality_;
    glViewport(0, 0, kW, kH);
    glClearColor(0, 60 / 255.0f, 0, 1);  // the host's frame
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void TearDown() override {
    hud::menuOpen = false;
    hud::currentPage = nullptr;
    hud::checkerboardMode = 0;
    hud::ClearMessages();
    hud::drawLinks = hud::DrawLinks{};
    window_.reset();
  }
  // The end-of-frame pass: overlay, HUD, the host's state back.
  void HudFrame() { hudtest::DrawHudFrame(); }
  std::unique_ptr<gltest::GlWindow> window_;
  RealitySettings reality_;
};

TEST_F(HudGl, MenuPageTextLandsWhereAndInTheColourTheMarkupSays) {
  hud::CMenuInfo title("#cf00#HEADLINE");
  hud::CMenuBack value("#c00f#MMMMM#r300#", nullptr, nullptr);
  hud::CMenuLast last;
  hud::CMenuBase* page[] = {&title, &value, &last};
  hud::currentPage = page;
  hud::currentIndex = 1;
  hud::menuOpen = true;
  HudFrame();
  const auto px = ReadFrame();

  // 4:3 view: line 0 at y 580, line 1 at 561, 19 units apart.
  const Found red = Scan(px, {15, 578, 400, 610}, Reddish);
  EXPECT_GT(red.count, 50);
  EXPECT_GE(red.minX, 14);
  EXPECT_LT(red.maxX, 300);
  // The selected line: grey bar from x 10 to 418 between y 562 and 582,
  // its text right-aligned on 15 + 300.
  const uint8_t* bar = At(px, 400, 572);
  EXPECT_NEAR(bar[0], 160, 3);
  EXPECT_NEAR(bar[2], 160, 3);
  const Found blue = Scan(px, {15, 559, 430, 590}, Bluish);
  EXPECT_GT(blue.count, 30);
  EXPECT_GE(blue.maxX, 305);
  EXPECT_LE(blue.maxX, 317);
  EXPECT_GT(blue.minX, 200);
  // The panel: (0, 0, 80) at alpha 120 over the host's green.
  const uint8_t* panel = At(px, 900, 300);
  EXPECT_EQ(panel[0], 0);
  EXPECT_NEAR(panel[1], 60 * (1 - 120 / 255.0), 3);
  EXPECT_NEAR(panel[2], 80 * 120 / 255.0, 3);
  // Above the panel the host's frame is untouched.
  const uint8_t* host = At(px, 540, 700);
  EXPECT_EQ(host[1], 60);
  EXPECT_EQ(host[2], 0);
}

// The small menu keeps to the tallest band of its column that the host's
// displays leave free: a display low in the column raises the page's floor
// (the lines it leaves no room for scroll), one across the page's top lowers
// its ceiling.
TEST_F(HudGl, SmallMenuKeepsToTheTallestBandTheHostsDisplaysLeave) {
  reality_.menuPosition = 1;
  reality_.smallMenuScale = 0.8f;
  struct Case {
    const char* what;
    hud::ScreenBox display;  // HUD units: one per pixel here
    double lo, hi;           // the band the lines must keep to
    bool whole;              // it holds every line
  };
  // The bands round a display are 6 units clear of it; the window is 810 high.
  const Case cases[] = {
      {"under the middle of the page", {30, 250, 200, 330}, 336, 810, false},
      {"across the page's top", {30, 400, 200, 480}, 0, 394, true},
  };
  std::vector<std::string> texts;
  for (int i = 0; i < 12; ++i) texts.push_back("#cf00#Line " + std::to_string(i));
  std::vector<std::unique_ptr<hud::CMenuInfo>> items;
  std::vector<hud::CMenuBase*> page;
  for (const std::string& t : texts) {
    items.push_back(std::make_unique<hud::CMenuInfo>(t.c_str()));
    page.push_back(items.back().get());
  }
  hud::CMenuLast last;
  page.push_back(&last);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hud::ClearHostDisplays();
    const auto ndcX = [](double x) { return x / kW * 2 - 1; };
    const auto ndcY = [](double y) { return y / kH * 2 - 1; };
    hud::AddHostDisplay({ndcX(c.display.x0), ndcY(c.display.y0), ndcX(c.display.x1), ndcY(c.display.y1)});
    hud::currentPage = page.data();
    hud::currentIndex = 0;
    hud::menuOpen = true;
    std::vector<hud::DrawnText> drawn;
    hud::drawnTexts = &drawn;
    HudFrame();
    hud::drawnTexts = nullptr;
    std::string outside;
    std::vector<std::string> lines;
    bool more = false;
    for (const hud::DrawnText& t : drawn) {
      if (t.tag == hud::kDrawnScrollMark) {
        more = more || t.text == "more below";
        if (t.y0 < c.lo || t.y1 > c.hi) outside += t.text + "; ";
      }
      if (t.tag < 0) continue;
      lines.push_back(t.text);
      if (t.y0 < c.lo || t.y1 > c.hi) outside += t.text + "; ";
    }
    EXPECT_EQ(outside, "") << "lines outside the band";
    // From the selected first line on, as many as the band holds at the
    // host's text height; the rest scroll, marked.
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < lines.size(); ++i) shown.push_back("Line " + std::to_string(i));
    EXPECT_EQ(lines, shown);
    EXPECT_EQ(more, lines.size() < 12) << lines.size() << " lines drawn";
    EXPECT_EQ(lines.size() == 12, c.whole);
  }
  hud::ClearHostDisplays();
}

TEST_F(HudGl, SmallLeftMenuIsScaledAndHasNoPanel) {
  reality_.menuPosition = 1;
  reality_.smallMenuScale = 0.5f;
  hud::CMenuInfo title("#cf00#HEADLINE");
  hud::CMenuLast last;
  hud::CMenuBase* page[] = {&title, &last};
  hud::currentPage = page;
  hud::currentIndex = 0;
  hud::menuOpen = true;
  HudFrame();
  const auto px = ReadFrame();
  // Line 0 at (15, 580) scaled by 0.5 after moving down 35: (7.5, 272.5).
  const Found red = Scan(px, {0, 265, 300, 300}, Reddish);
  EXPECT_GT(red.count, 10);
  EXPECT_LT(red.maxX, 150);
  EXPECT_EQ(Scan(px, {0, 560, 500, 620}, Reddish).count, 0);
  EXPECT_EQ(At(px, 900, 300)[1], 60);  // no panel
}

TEST_F(HudGl, MessageIsCentredOnItsPen) {
  hud::ShowMessage(540, 300, 3.0f, true, 60000, "#c0f0#WWWW#m0#");
  HudFrame();
  const auto px = ReadFrame();
  const Found green = Scan(px, {300, 295, 780, 360}, Greenish);
  ASSERT_GT(green.count, 100);
  EXPECT_NEAR(green.sumX / green.count, 540, 8);
  hud::textSuppressed = true;
  hud::PrintText(100, 100, 3.0f, false, "#c0f0#HIDDEN");
  hud::textSuppressed = false;
  hud::FlushText();
  EXPECT_EQ(Scan(ReadFrame(), {90, 95, 400, 150}, Greenish).count, 0);
}

TEST_F(HudGl, CheckerboardShowsGreenDiscsAtTheInnerCorners) {
  hud::CMenuInfo title("#cf00#HIDDEN BY THE PATTERN");
  hud::CMenuLast last;
  hud::CMenuBase* page[] = {&title, &last};
  hud::currentPage = page;
  hud::menuOpen = true;
  hud::checkerboardMode = 4;
  HudFrame();
  const auto px = ReadFrame();
  const hud::CheckerboardPattern p = hud::CheckerboardFor(4);
  const int corners[4] = {6, 8, 16, 18};
  for (int i = 0; i < 4; ++i) {
    const int x = p.grid[corners[i]][0], y = p.grid[corners[i]][1];
    EXPECT_EQ(hud::checkerboardCornersHud[i][0], x);
    EXPECT_EQ(hud::checkerboardCornersHud[i][1], y);
    if (y < kH) {
      EXPECT_TRUE(Greenish(At(px, x, y))) << i;
    }
  }
  const uint8_t* white = At(px, 540, 20);
  EXPECT_EQ(white[0], 255);
  EXPECT_EQ(white[2], 255);
  EXPECT_EQ(Scan(px, {0, 560, 500, 620}, Reddish).count, 0);  // the menu is hidden
  const double metres = 42.0 * 0.0254 / 1920 * std::sqrt(0.7596439169139466);
  EXPECT_NEAR(hud::checkerboardCornersMetres[0][0], p.grid[6][0] * metres, 1e-9);
}

// The host's font: 8 x 10 blocks that advance 10.
void BuildHostFont() { hudtest::BuildListFont(8, 10, 10); }

TEST_F(HudGl, HostListFontMeasuresAndDrawsColumns) {
  BuildHostFont();
  HostPlayerSettings.Width = 1024;  // glyph scale = 0.75 x size
  HostPlayerSettings.Height = 640;
  hud::useEngineFont = false;
  gltest::SetPixelSpace(kW, kH);
  // Measuring: 3 glyphs of 10 at 0.75, nothing drawn.
  EXPECT_NEAR(hud::DrawTextListFont("ABC", -1, -1, 1.0f, false), 22.5, 1e-3);
  EXPECT_EQ(Scan(ReadFrame(), {0, 0, kW - 1, kH - 1}, Reddish).count, 0);
  glColor3ub(255, 0, 0);
  // Right column: the segment ends at x 100 + 200.
  const double last = hud::DrawMarkupText("AB#r200##c00f#XY", 100, 100, 1.0f, true);
  EXPECT_NEAR(last, 15.0, 1e-3);
  const auto px = ReadFrame();
  const Found red = Scan(px, {0, 95, kW - 1, 115}, Reddish);
  EXPECT_EQ(red.minX, 300 - 15);
  EXPECT_EQ(red.maxX, 297);  // the second glyph covers 292.5 to 298.5
  const Found blue = Scan(px, {0, 95, kW - 1, 115}, Bluish);
  EXPECT_EQ(blue.minX, 300);  // after the column the pen is at 300
  // The shadow: black, one unit to the right and up, under the glyphs.
  const uint8_t* shadow = At(px, 300 - 15 + 6, 100 + 7);
  EXPECT_EQ(shadow[0], 0);
  EXPECT_EQ(shadow[1], 0);
  hud::useEngineFont = true;
}

// Overlays measure every segment each frame; the host's lists are read once
// per character, later measures only add up what was read.
TEST_F(HudGl, ListFontMeasuresEachCharacterOnceFromTheLists) {
  BuildHostFont();
  HostPlayerSettings.Width = 1024;
  HostPlayerSettings.Height = 640;
  hud::useEngineFont = false;
  hud::ForgetGlyphAdvances();
  struct Case {
    const char* text;
    float size;
    double width;
    int listCalls;  // characters not measured before
  };
  const Case cases[] = {
      {"ABC", 1.0f, 22.5, 3}, {"ABC", 1.0f, 22.5, 0}, {"CAB", 2.0f, 45.0, 0},
      {"ABD", 1.0f, 22.5, 1}, {"", 1.0f, 0.0, 0},     {"DDDD", 0.5f, 15.0, 0},
  };
  for (const Case& c : cases) {
    const int before = hud::GlyphListCalls();
    EXPECT_NEAR(hud::DrawTextListFont(c.text, -1, -1, c.size, false), c.width, 1e-3) << c.text;
    EXPECT_EQ(hud::GlyphListCalls() - before, c.listCalls) << c.text;
  }
  // Forgotten (a new game's context): read from the lists again.
  hud::ForgetGlyphAdvances();
  const int before = hud::GlyphListCalls();
  EXPECT_NEAR(hud::DrawTextListFont("AB", -1, -1, 1.0f, false), 15.0, 1e-3);
  EXPECT_EQ(hud::GlyphListCalls() - before, 2);
  // Laid out from the kept advances: the column ends where the lists say.
  gltest::SetPixelSpace(kW, kH);
  glColor3ub(255, 0, 0);
  hud::DrawMarkupText("AB#r200#CD", 100, 100, 1.0f, false);
  const Found red = Scan(ReadFrame(), {0, 95, kW - 1, 115}, Reddish);
  EXPECT_EQ(red.minX, 300 - 15);
  EXPECT_EQ(red.maxX, 300 + 7 + 5);  // "CD" from the pen at 300: the second glyph covers 307.5 to 313.5
  hud::useEngineFont = true;
}

TEST_F(HudGl, OverlayPushesOnceAndMapsHudUnitsToPixels) {
  GLint attrib = 0, mv = 0, pr = 0;
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attrib);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &mv);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &pr);
  hud::BeginHudOverlay();
  GLint attrib2 = 0, mv2 = 0, pr2 = 0;
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attrib2);
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &mv2);
  glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &pr2);
  EXPECT_EQ(attrib2, attrib + 1);
  EXPECT_EQ(mv2, mv + 1);
  EXPECT_EQ(pr2, pr + 1);
  glColor4ub(255, 0, 0, 255);
  gltest::Quad(100, 200, 150, 260);
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glPopAttrib();
  const auto px = ReadFrame();
  const Found red = Scan(px, {0, 0, kW - 1, kH - 1}, Reddish);
  EXPECT_EQ(red.minX, 100);
  EXPECT_EQ(red.maxX, 149);
  EXPECT_EQ(red.count, 50 * 60);
}

}  // namespace

// A font like the host's but with glyphs that differ: each list draws the
// character's cell of an atlas of 16 x 16 cells (opaque, translucent and
// empty texels of many colours) as a 9 x 12 quad and advances 7.5; 'L' draws a bitmap as
// well (as fonts made of bitmaps do) and 'Q' two quads. Texture object 1 holds the atlas.
void BuildPatternedHostFont() {
  const GLuint first = glGenLists(224);
  ASSERT_EQ(first, 1u);
  for (GLuint i = 0; i < 224; ++i) {
    const int c = int(i) + 32;
    const float step = 1.0f / 16, u0 = float(c % 16) * step, v0 = float(c / 16 % 16) * step;
    glNewList(first + i, GL_COMPILE);
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0 + step);
    glVertex2f(0, 0);
    glTexCoord2f(u0 + step, v0 + step);
    glVertex2f(9, 0);
    glTexCoord2f(u0 + step, v0);
    glVertex2f(9, 12);
    glTexCoord2f(u0, v0);
    glVertex2f(0, 12);
    if (c == 'Q') {
      glTexCoord2f(u0, v0);
      glVertex2f(2, -4);
      glVertex2f(6, -4);
      glVertex2f(6, -1);
      glVertex2f(2, -1);
    }
    glEnd();
    if (c == 'L') {
      static const GLubyte bar[4] = {0xff, 0xff, 0xff, 0xff};
      glBitmap(16, 2, 0, 0, 9, 0, bar);
    }
    glTranslatef(7.5f, 0, 0);
    glEndList();
  }
  // 2 x 2 texels a cell, each texel its own mix of colour and alpha.
  constexpr int kAtlas = 32;
  std::vector<uint8_t> atlas(kAtlas * kAtlas * 4);
  for (int t = 0; t < kAtlas * kAtlas; ++t) {
    const unsigned h = unsigned(t) * 2654435761u >> 16;
    const unsigned k = h % 5;
    atlas[std::size_t(t) * 4 + 0] = uint8_t(h & 0xff);
    atlas[std::size_t(t) * 4 + 1] = uint8_t(255 - 30 * k);
    atlas[std::size_t(t) * 4 + 2] = uint8_t(h >> 8 & 0xff);
    atlas[std::size_t(t) * 4 + 3] = k == 0 ? 0 : k < 3 ? 255 : 128;
  }
  GLuint tex = 0;
  glGenTextures(1, &tex);
  ASSERT_EQ(tex, 1u);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kAtlas, kAtlas, 0, GL_RGBA, GL_UNSIGNED_BYTE, atlas.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// The host's list font drawn the way it always was: the glyph state, then
// the host's lists called at the pen (a shadow pass first, in black).
void DrawByCallingTheLists(const char* text, double x, double y, float size, bool shadow) {
  const GLfloat sx = GLfloat(size * 0.75 * 1024.0 / HostPlayerSettings.Width);
  const GLfloat sy = GLfloat(size * 0.75 * 640.0 / HostPlayerSettings.Height);
  glDepthFunc(GL_ALWAYS);
  glBindTexture(GL_TEXTURE_2D, 1);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.1f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  GLfloat colour[4];
  glGetFloatv(GL_CURRENT_COLOR, colour);
  const auto pass = [&](double px, double py) {
    glPushMatrix();
    glTranslatef(GLfloat(px), GLfloat(py), 0);
    glScalef(sx, sy, sx);
    glTranslatef(-1, 0, 0);
    glTranslatef(1, 0, 0);
    glListBase(GLuint(-31));
    glCallLists(GLsizei(std::strlen(text)), GL_UNSIGNED_BYTE, text);
    glPopMatrix();
  };
  if (shadow) {
    glColor3ub(0, 0, 0);
    pass(x + 1, y + 1);
  }
  glColor4fv(colour);
  pass(x, y);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

// The statistics overlay draws hundreds of glyphs a frame, and each call of
// a host list costs the driver a replay: glyphs read once and gathered
// between BeginTextBatch and EndTextBatch are drawn as one batch of
// triangles, landing on the pixels the lists gave. (An edge exactly on a
// pixel centre is decided by the driver's rounding, which differs between
// the pen in the matrix and the pen added to the corner: the pens here keep
// off centres, as sizes not a power of two do.) A glyph whose list draws
// more than triangles keeps its list; outside a batch every segment calls
// the lists, as the host draws its own text.
TEST_F(HudGl, ListFontGathersTheListsPixelsIntoOneDraw) {
  BuildPatternedHostFont();
  HostPlayerSettings.Width = 1024;
  HostPlayerSettings.Height = 768;
  hud::useEngineFont = false;
  hud::ForgetGlyphAdvances();
  struct Case {
    const char* text;
    double x, y;
    float size;
    bool shadow;
    int listCallsGathered;  // calls of the host's lists a segment, gathered once read
  };
  const Case cases[] = {
      {"Frame time: 12.5 0.25", 10.3, 700.6, 1.2f, false, 0},
      {"#%&*+/0123456789", 333.3, 420.3, 1.0f, true, 0},
      {"~}|{zyxwvutsrqp", 7.0, 100.0, 2.7f, false, 0},
      {"QUIQ", 600.7, 300.2, 1.2f, true, 0},
      {"ALL", 500.0, 200.0, 1.2f, false, 1},
      {"LA", 500.0, 250.0, 1.2f, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto frameWith = [&](const std::function<void()>& draw) {
      glClearColor(0.1f, 0.3f, 0.5f, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      gltest::SetPixelSpace(kW, kH);
      glColor4ub(230, 200, 90, 255);
      glRasterPos2i(50, 60);
      draw();
      return ReadFrame();
    };
    const std::vector<uint8_t> lists = frameWith([&] { DrawByCallingTheLists(c.text, c.x, c.y, c.size, c.shadow); });
    const uint8_t* clear = At(lists, kW - 1, kH - 1);
    const Found ink = Scan(lists, {0, 0, kW - 1, kH - 1}, [&](const uint8_t* p) { return std::memcmp(p, clear, 4) != 0; });
    EXPECT_GT(ink.count, 100);  // the comparison below sees glyphs, not an empty frame
    hud::DrawTextListFont(c.text, -1, -1, c.size, false);  // measuring reads the glyphs
    const int before = hud::GlyphListCalls();
    const std::vector<uint8_t> batch = frameWith([&] { hud::DrawTextListFont(c.text, c.x, c.y, c.size, c.shadow); });
    EXPECT_EQ(hud::GlyphListCalls() - before, c.shadow ? 2 : 1);
    // Gathered with the next segment in another colour, drawn in one go.
    const auto second = [&] { glColor4ub(40, 90, 250, 200); };
    const std::vector<uint8_t> listsTwo = frameWith([&] {
      DrawByCallingTheLists(c.text, c.x, c.y, c.size, c.shadow);
      second();
      DrawByCallingTheLists(c.text, c.x + 3.37, c.y + 5.13, c.size, c.shadow);
    });
    const int beforeGathered = hud::GlyphListCalls();
    const std::vector<uint8_t> gathered = frameWith([&] {
      hud::BeginTextBatch();
      hud::DrawTextListFont(c.text, c.x, c.y, c.size, c.shadow);
      second();
      hud::DrawTextListFont(c.text, c.x + 3.37, c.y + 5.13, c.size, c.shadow);
      hud::EndTextBatch();
    });
    EXPECT_EQ(hud::GlyphListCalls() - beforeGathered, 2 * c.listCallsGathered);
    std::size_t differ = 0, first = 0;
    for (std::size_t i = 0; i < lists.size(); ++i)
      if (lists[i] != batch[i] && differ++ == 0) first = i / 4;
    EXPECT_EQ(differ, 0u) << "first at x " << first % kW << " y " << first / kW;
    // Gathered segments have their pen put into the corners here, not in the
    // matrix: a corner the driver rounds the other way now and then moves an
    // edge by a pixel, a handful of pixels against hundreds for a glyph
    // misplaced or in the wrong colour.
    int moved = 0;
    for (std::size_t i = 0; i < listsTwo.size(); i += 4) moved += std::memcmp(&listsTwo[i], &gathered[i], 4) != 0;
    EXPECT_LE(moved, ink.count / 100) << "of " << ink.count;
  }
  hud::useEngineFont = true;
}

// The statistics overlay over a game's frames with the host's font: once
// its glyphs are read, a frame of it calls none of the host's lists and
// shows what calling them for every segment showed.
TEST_F(HudGl, StatisticsFrameDrawsWithoutTheListsAndLooksAsBefore) {
  BuildPatternedHostFont();
  hud::useEngineFont = false;
  hud::ForgetGlyphAdvances();
  SetDebugTextOutput(hud::DebugTextLine, hud::DebugTextColour);
  static int swaps = 0;
  hud::hostLinks.swapBufferCount = [] { return swaps; };
  hud::InitFrameStats();
  const auto statsFrame = [&] {
    ++swaps;
    hud::frameStatsRequested = true;
    hud::DrawFrameStats();
  };
  statsFrame();  // the first request: text and graphs, the lists emptied
  double t = 0;
  for (int f = 0; f < 40; ++f) {
    const double frame = 10 + f % 7 * 1.37, physics = 1 + f % 5 * 0.61, script = f % 3 * 0.29;
    for (const hud::FrameTimingEvent& e : {hud::FrameTimingEvent{t, 1, 0}, {t + physics, 1, 1}, {t, 2, 0},
                                           {t + script, 2, 1}, {t, 0, 0}, {t + frame, 0, 1}})
      hud::AddFrameEvent(e);
    hud::EndFrameStats();
    t += frame;
  }
  statsFrame();  // formats the columns and reads their glyphs
  const auto frameWith = [&](bool batched) {
    hud::batchListGlyphs = batched;
    glClearColor(0.2f, 0.4f, 0.3f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(0, 0, kW, kH);
    const int before = hud::GlyphListCalls();
    statsFrame();
    hud::batchListGlyphs = true;
    return std::make_pair(ReadFrame(), hud::GlyphListCalls() - before);
  };
  const auto [lists, listCalls] = frameWith(false);
  const auto [batch, batchCalls] = frameWith(true);
  EXPECT_EQ(hud::frameStatsMode, 1);
  EXPECT_EQ(batchCalls, 0);
  EXPECT_EQ(listCalls, 48);  // three columns: a title and five rows of three numbers
  std::size_t differ = 0, first = 0;
  for (std::size_t i = 0; i < lists.size(); ++i)
    if (lists[i] != batch[i] && differ++ == 0) first = i / 4;
  EXPECT_EQ(differ, 0u) << "first at x " << first % kW << " y " << first / kW;
  // The columns' text is there to compare: the glyphs' green over the panel.
  const Found ink = Scan(batch, {0, kH - 220, kW - 1, kH - 1}, [](const uint8_t* p) { return p[1] > 200; });
  EXPECT_GT(ink.count, 1000);
  hud::hostLinks = hud::HostLinks{};
  SetDebugTextOutput(nullptr, nullptr);
  hud::InitFrameStats();
  hud::useEngineFont = true;
}
