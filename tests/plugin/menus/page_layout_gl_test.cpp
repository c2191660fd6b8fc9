// Every page of the menu tree drawn on Mesa at 640x480, 800x600 and
// 1024x768, with the host's list font and with the library's font, in the
// full and the small positions, and the extents of what was drawn compared:
// no text leaves the window or the menu column, none overlaps another (a
// message on the screen among them), none is smaller than the host's own
// text, the lines that do not fit scroll round the selected one.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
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

// The HUD's width.
constexpr double kHudW = 1080;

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
  // outside the column (the selection bar's width), two texts overlapping,
  // a text smaller than the host's own (its labels marked smaller among
  // them), the shown lines drawn not one unbroken run through
  // the selected one, a scroll mark missing or standing for nothing, the
  // message not drawn.
  static std::vector<std::string> Problems(const std::vector<hud::DrawnText>& drawn, int shown, int selected,
                                           const Size& s, bool full) {
    std::vector<std::string> out;
    auto name = [](const hud::DrawnText& d) {
      char where[96];
      std::snprintf(where, sizeof where, " [%.1f %.1f %.1f %.1f] tag %d", d.x0, d.y0, d.x1, d.y1, d.tag);
      return "\"" + d.text + "\"" + where;
    };
    const double hudH = kHudW * s.h / s.w;
    const double hostPx = hud::HostTextPixels(), px = s.w / kHudW;
    const hud::DrawnText* bar = nullptr;
    for (const hud::DrawnText& d : drawn)
      if (d.tag == hud::kDrawnSelectionBar) bar = &d;
    std::set<int> lines;
    bool above = false, below = false, message = false;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      const hud::DrawnText& d = drawn[i];
      if (d.tag == hud::kDrawnSelectionBar) continue;
      if (d.tag >= 0) lines.insert(d.tag);
      above = above || d.text == "more above";
      below = below || d.text == "more below";
      message = message || d.tag == hud::kDrawnMessage;
      // The credit and version lines keep to their room, as small as it
      // takes (taller, they would run over the set-up views' step texts).
      if (d.tag != hud::kDrawnScrollMark && d.tag != hud::kDrawnBanner && d.height * px < hostPx - 1e-3)
        out.push_back("smaller than the host's text (" + std::to_string(d.height * px) + " px): " + name(d));
      if (d.x0 < 0 || d.x1 > kHudW || d.y0 < 0 || d.y1 > hudH) out.push_back("off the window: " + name(d));
      if (d.tag >= 0 && bar && (d.x0 < bar->x0 - 0.01 || d.x1 > bar->x1 + 0.01)) out.push_back("cut at the column: " + name(d));
      for (std::size_t j = i + 1; j < drawn.size(); ++j) {
        const hud::DrawnText& e = drawn[j];
        if (e.tag == hud::kDrawnSelectionBar) continue;
        // Touching is not overlapping (a column's end meets the next text).
        constexpr double kTouch = 0.01;
        if (d.x0 < e.x1 - kTouch && e.x0 < d.x1 - kTouch && d.y0 < e.y1 - kTouch && e.y0 < d.y1 - kTouch)
          out.push_back("overlap: " + name(d) + " and " + name(e));
      }
    }
    if (!message) out.push_back("the message not drawn");
    // The credit and version lines of the full menu say all they say, word
    // for word, within their room on the right.
    std::vector<const hud::DrawnText*> banner;
    for (const hud::DrawnText& d : drawn)
      if (d.tag == hud::kDrawnBanner) banner.push_back(&d);
    std::sort(banner.begin(), banner.end(), [](auto* a, auto* b) {
      return std::fabs(a->y0 - b->y0) > 1 ? a->y0 > b->y0 : a->x0 < b->x0;
    });
    std::string said;
    for (const hud::DrawnText* d : banner) {
      said += " " + d->text;
      if (d->x0 < kHudW - 531 || d->x1 > kHudW - 29) out.push_back("the banner out of its room: " + name(*d));
    }
    const std::string expected = full ? Plain(hud::kCreditLine) + " " + Plain(hud::kVersionLine) : "";
    if (Words(said) != Words(expected))
      out.push_back("the banner says \"" + said + "\"");
    // Lines drawn empty (a spacer) draw nothing; every other shown line in
    // the run drawn, the selected one among them; what lies beyond the run
    // is marked.
    if (lines.empty()) {
      out.push_back("no line drawn");
      return out;
    }
    const int first = *lines.begin(), last = *lines.rbegin();
    if (selected >= 0 && !LineEmpty(selected) && !lines.count(selected)) out.push_back("the selected line not drawn");
    bool hiddenAbove = false, hiddenBelow = false;
    for (int n = 0; n < shown; ++n) {
      if (LineEmpty(n) || lines.count(n)) continue;
      if (n < first) hiddenAbove = true;
      else if (n > last) hiddenBelow = true;
      else out.push_back("line " + std::to_string(n) + " not drawn");
    }
    if (above != hiddenAbove) out.push_back(std::string("mark above ") + (above ? "for nothing" : "missing"));
    if (below != hiddenBelow) out.push_back(std::string("mark below ") + (below ? "for nothing" : "missing"));
    return out;
  }

  static std::string Plain(const char* text) {
    char buffer[512];
    const char* plain = hud::StripMarkup(buffer, buffer + sizeof buffer - 1, text);
    return std::string(plain, std::size_t(buffer + sizeof buffer - 1 - plain));
  }
  static std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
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

  // Every page, selected on its first line, on its line with the longest
  // help and on its last line, at the sizes given, in one font and one menu
  // position, with a long message on the screen; the problems found, page
  // by page.
  std::string CheckEveryPage(bool engineFont, int position, std::vector<Size> sizes) {
    std::ostringstream report;
    LiveReality.menuFonts = engineFont ? 1 : 0;
    LiveReality.menuPosition = position;
    LiveReality.flipMenu = 0;
    hud::drawLinks = hud::DrawLinks{};
    hud::drawLinks.reality = &LiveReality;
    const std::vector<hud::CMenuBase**> pages = EveryPage();
    EXPECT_GT(pages.size(), 40u);
    for (const Size& s : sizes) {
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
        int lastAt = -1;
        hud::WalkPage(page, [&](int i, hud::CMenuBase* item) {
          if (item->IsSelectable()) lastAt = i;
          return true;
        });
        if (lastAt >= 0 && lastAt != selections[0] && lastAt != longestAt) selections.push_back(lastAt);
        for (std::size_t k = 0; k < selections.size(); ++k) {
          hud::currentIndex = selections[k];
          const int shown = ShownLines();
          NotePlainLines();
          int selected = -1;
          for (std::size_t n = 0; n < lines_.size(); ++n)
            if (lines_[n].index == hud::currentIndex) selected = int(n);
          hud::ClearMessages();
          hud::ShowMessage(540, 300, 3.0f, true, 60000, "#cf00#XML_Presets.txt not used: cannot be read#m0#");
          const std::vector<std::string> problems = Problems(DrawFrame(s), shown, selected, s, position == 0);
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

const std::vector<Size> kEverySize(std::begin(kSizes), std::end(kSizes));

TEST_F(PageLayoutGl, EveryPageFitsItsColumnWithTheHostsFont) { EXPECT_EQ(CheckEveryPage(false, 0, kEverySize), ""); }

TEST_F(PageLayoutGl, EveryPageFitsItsColumnWithTheLibrarysFont) { EXPECT_EQ(CheckEveryPage(true, 0, kEverySize), ""); }

// The small positions in the smallest window, where room is scarcest (the
// host runs see them at every size).
TEST_F(PageLayoutGl, EverySmallLeftPageReadsWithTheHostsFont) { EXPECT_EQ(CheckEveryPage(false, 1, {kSizes[0]}), ""); }

TEST_F(PageLayoutGl, EverySmallRightPageReadsWithTheLibrarysFont) { EXPECT_EQ(CheckEveryPage(true, 2, {kSizes[0]}), ""); }

// The Camera page's column tables, too wide for the smaller windows at the
// host's text height, show the columns round the selected one: for every
// column, each table line draws an unbroken run of the column names with
// the selected one among them (its value's bracket before it), a "<" where
// columns are hidden on the left and a ">" where they are on the right.
// In the largest window every line shows all of its columns and no mark.
TEST_F(PageLayoutGl, CameraPageShowsTheColumnsRoundTheSelectedOne) {
  LiveReality.menuFonts = 0;
  LiveReality.menuPosition = 0;
  hud::drawLinks = hud::DrawLinks{};
  hud::drawLinks.reality = &LiveReality;
  const std::vector<std::string> names = {"eyeX", "eyeY", "eyeZ", "atX", "atY", "atZ", "Fov"};
  for (const Size& s : kSizes) {
    SCOPED_TRACE(std::to_string(s.w));
    gltest::GlWindow window(s.w, s.h);
    BuildHostFont();
    HostScreenWidth = HostPlayerSettings.Width = s.w;
    HostScreenHeight = HostPlayerSettings.Height = s.h;
    HostPlayerSettings.RotateDegrees = 0;
    Open(hud::cameraPage);
    std::set<int> seen;  // columns some line showed
    for (int column = 0; column < int(names.size()); ++column) {
      SCOPED_TRACE(column);
      hud::selectedColumnMulti = column;
      ShownLines();
      // Each line's texts from left to right, spaces left out.
      std::map<int, std::vector<const hud::DrawnText*>> byLine;
      const std::vector<hud::DrawnText> drawn = DrawFrame(s);
      for (const hud::DrawnText& d : drawn)
        if (d.tag >= 0) byLine[d.tag].push_back(&d);
      int tables = 0;
      for (auto& [tag, texts] : byLine) {
        std::sort(texts.begin(), texts.end(), [](auto* a, auto* b) { return a->x0 < b->x0; });
        std::string line;
        for (const hud::DrawnText* t : texts)
          for (char c : t->text)
            if (c != ' ') line += c;
        const bool mm = line.rfind("[mm]", 0) == 0;
        if (!mm && line.find("[%]") == std::string::npos) continue;
        ++tables;
        const int n = mm ? 7 : 6;  // the offset rows have no field of view
        std::vector<int> shown;
        std::size_t at = 0;
        for (int i = 0; i < n; ++i) {
          const std::size_t p = line.find(names[std::size_t(i)], at);
          if (p == std::string::npos) continue;
          shown.push_back(i);
          at = p;
        }
        ASSERT_FALSE(shown.empty()) << line;
        for (std::size_t k = 1; k < shown.size(); ++k) EXPECT_EQ(shown[k], shown[k - 1] + 1) << line;
        if (column < n) {
          EXPECT_NE(line.find("[" + names[std::size_t(column)]), std::string::npos) << "the selected column: " << line;
          seen.insert(column);
        } else {
          EXPECT_EQ(std::count(line.begin(), line.end(), '['), 1) << "no value past the line's columns: " << line;
        }
        EXPECT_EQ(line.find('<') != std::string::npos, shown.front() > 0) << line;
        EXPECT_EQ(line.find('>') != std::string::npos, shown.back() < n - 1) << line;
        if (s.w == 1024) EXPECT_EQ(int(shown.size()), n) << line;
        // Two columns at least beside the selected one's in every window.
        EXPECT_GE(shown.size(), 3u) << line;
      }
      EXPECT_GE(tables, 2) << "the table lines in view";
    }
    EXPECT_EQ(seen.size(), names.size());
  }
}

}  // namespace
}  // namespace menutest
