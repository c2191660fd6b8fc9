// Every page of the menu tree drawn on Mesa at 640x480, 800x600 and
// 1024x768, with the host's list font and with the library's font, and the
// extents of what was drawn compared: no text leaves the window or the menu
// column, none overlaps another, every shown line is drawn.
#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "hud/draw_text.h"
#include "hud_frame.h"
#include "hud/hud_draw.h"
#include "hud/placement.h"
#include "menu_driver.h"
#include "menus/dev_pages.h"
#include "menus/later_pages.h"

namespace menutest {
namespace {

// The host's font as the stand-in host builds it: 16 x 16 glyph cells that
// advance 8.
void BuildHostFont() { hudtest::BuildListFont(16, 16, 8); }

// Every page and inline list reached from the roots, in the order found.
std::vector<hud::CMenuBase**> EveryPage() {
  std::vector<hud::CMenuBase**> order;
  std::set<hud::CMenuBase**> seen;
  std::vector<hud::CMenuBase**> todo;
  for (int m = 0; m < 5; ++m) todo.push_back(hud::rootPages[std::size_t(m)]);
  todo.push_back(hud::basicMenuPage);
  todo.push_back(hud::desktopMenuPage);
  todo.push_back(hud::newRendererPromptPage);
  while (!todo.empty()) {
    hud::CMenuBase** page = todo.back();
    todo.pop_back();
    if (!seen.insert(page).second) continue;
    order.push_back(page);
    for (int i = 0; i < 200 && page[i] && page[i]->GetText(); ++i) {
      if (auto* link = dynamic_cast<hud::CMenuSubMenu*>(page[i]); link && link->childPage)
        todo.push_back(link->childPage);
    }
  }
  return order;
}

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{640, 480}, {800, 600}, {1024, 768}};

// The menu column (the selection bar's ends), and the HUD's own size at 4:3.
constexpr double kColumnLeft = 10, kColumnRight = 418, kHudW = 1080, kHudH = 810;

class PageLayoutGl : public MenuDriver {
 protected:
  void TearDown() override {
    hud::drawnTexts = nullptr;
    hud::useEngineFont = true;
    MenuDriver::TearDown();
  }

  // The open page drawn once as the end-of-frame pass draws it; what was
  // drawn, in HUD units.
  std::vector<hud::DrawnText> DrawFrame(const Size& s) {
    std::vector<hud::DrawnText> drawn;
    glViewport(0, 0, s.w, s.h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    hud::drawnTexts = &drawn;
    hudtest::DrawHudFrame();
    hud::drawnTexts = nullptr;
    return drawn;
  }

  // The lines the open page shows this frame (its hooks run as drawing runs
  // them).
  int ShownLines() {
    Frame();
    return int(lines_.size());
  }

  // What is wrong with one frame: a text outside the window, a menu line
  // outside the column, two texts overlapping, a shown line not drawn.
  static std::vector<std::string> Problems(const std::vector<hud::DrawnText>& drawn, int shown) {
    std::vector<std::string> out;
    auto name = [](const hud::DrawnText& d) {
      char where[96];
      std::snprintf(where, sizeof where, " [%.1f %.1f %.1f %.1f] tag %d", d.x0, d.y0, d.x1, d.y1, d.tag);
      return "\"" + d.text + "\"" + where;
    };
    std::set<int> lines;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      const hud::DrawnText& d = drawn[i];
      if (d.tag >= 0) lines.insert(d.tag);
      if (d.x0 < 0 || d.x1 > kHudW || d.y0 < 0 || d.y1 > kHudH) out.push_back("off the window: " + name(d));
      if (d.tag >= 0 && (d.x0 < kColumnLeft || d.x1 > kColumnRight)) out.push_back("cut at the column: " + name(d));
      for (std::size_t j = i + 1; j < drawn.size(); ++j) {
        const hud::DrawnText& e = drawn[j];
        // Touching is not overlapping (a column's end meets the next text).
        constexpr double kTouch = 0.01;
        if (d.x0 < e.x1 - kTouch && e.x0 < d.x1 - kTouch && d.y0 < e.y1 - kTouch && e.y0 < d.y1 - kTouch)
          out.push_back("overlap: " + name(d) + " and " + name(e));
      }
    }
    // Lines drawn empty (a spacer) draw nothing; every other shown line some.
    for (int n = 0; n < shown; ++n)
      if (!lines.count(n) && !LineEmpty(n)) out.push_back("line " + std::to_string(n) + " not drawn");
    return out;
  }

  static bool LineEmpty(int n) {
    return n < int(shownPlain_.size()) && shownPlain_[std::size_t(n)].find_first_not_of(' ') == std::string::npos;
  }

  // The shown lines' texts without their mark-up.
  void NotePlainLines() {
    shownPlain_.clear();
    for (const ShownLine& l : lines_) {
      char buffer[2048];
      const char* plain = hud::StripMarkup(buffer, buffer + sizeof buffer - 1, l.text.c_str());
      buffer[sizeof buffer - 1] = '\0';
      shownPlain_.emplace_back(plain, std::size_t(buffer + sizeof buffer - 1 - plain));
    }
  }

  // Every page, selected on its first line and on its line with the longest
  // help, at every size, in one font; the problems found, page by page.
  std::string CheckEveryPage(bool engineFont) {
    std::ostringstream report;
    LiveReality.menuFonts = engineFont ? 1 : 0;
    LiveReality.menuPosition = 0;
    LiveReality.flipMenu = 0;
    hud::drawLinks = hud::DrawLinks{};
    hud::drawLinks.reality = &LiveReality;
    const std::vector<hud::CMenuBase**> pages = EveryPage();
    EXPECT_GT(pages.size(), 40u);
    for (const Size& s : kSizes) {
      gltest::GlWindow window(s.w, s.h);
      if (!engineFont) BuildHostFont();
      HostScreenWidth = HostPlayerSettings.Width = s.w;
      HostScreenHeight = HostPlayerSettings.Height = s.h;
      HostPlayerSettings.RotateDegrees = 0;
      for (hud::CMenuBase** page : pages) {
        Open(page);
        std::vector<int> selections = {hud::currentIndex};
        int longestAt = -1;
        std::size_t longest = 0;
        hud::WalkPage(page, [&](int i, hud::CMenuBase* item) {
          const char* help = item->IsSelectable() ? item->GetHelp() : nullptr;
          if (help && std::strlen(help) > longest) longest = std::strlen(help), longestAt = i;
          return true;
        });
        if (longestAt >= 0 && longestAt != selections[0]) selections.push_back(longestAt);
        for (std::size_t k = 0; k < selections.size(); ++k) {
          hud::currentIndex = selections[k];
          const int shown = ShownLines();
          NotePlainLines();
          const std::vector<std::string> problems = Problems(DrawFrame(s), shown);
          for (const std::string& p : problems)
            report << s.w << "x" << s.h << " " << page[0]->GetText() << " (line " << selections[k] << "): " << p
                   << "\n";
        }
      }
    }
    return report.str();
  }

  static std::vector<std::string> shownPlain_;
};
std::vector<std::string> PageLayoutGl::shownPlain_;

TEST_F(PageLayoutGl, EveryPageFitsItsColumnWithTheHostsFont) { EXPECT_EQ(CheckEveryPage(false), ""); }

TEST_F(PageLayoutGl, EveryPageFitsItsColumnWithTheLibrarysFont) { EXPECT_EQ(CheckEveryPage(true), ""); }

}  // namespace
}  // namespace menutest
