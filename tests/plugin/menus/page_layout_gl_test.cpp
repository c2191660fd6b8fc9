// Every page of the menu tree, opened through the links that reach it (its
// trail of titles drawn), drawn on Mesa at 640x480, 800x600 and
// 1024x768, with the host's list font and with the library's font, in the
// full and the small positions, and the extents of what was drawn compared:
// no text leaves the window or the menu column, none overlaps another (a
// message on the screen among them, and the set-up pages' step texts), none
// is smaller than the host's own text, the lines that do not fit scroll
// round the selected one, the credit and version lines say every word (in
// turn on the clock where they do not fit at once), every character drawn
// with the library's font has a glyph of its own.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "hud/draw_text.h"
#include "hud_frame.h"
#include "hud/host_displays.h"
#include "hud/hud_draw.h"
#include "hud/placement.h"
#include "menu_driver.h"
#include "menus/dev_pages.h"
#include "menus/later_pages.h"
#include "rejix/font.h"
#include "core/debug_log.h"
#include "core/hub_state.h"
#include "tracking/setup_hud.h"
#include "tracking/stereo_output.h"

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
// How long the banner shows each group of its lines, where they take turns.
constexpr int kTurnMs = 2000;

class PageLayoutGl : public MenuDriver {
 protected:
  // The menu in the host's font at its first place, nothing drawn beside it.
  void PlainMenu() {
    LiveReality.menuFonts = 0;
    LiveReality.menuPosition = 0;
    hud::drawLinks = hud::DrawLinks{};
    hud::drawLinks.reality = &LiveReality;
  }
  // The host's window of size `s`, upright, once the GL window is made; its
  // font built unless the menu draws in the engine's.
  void HostWindowAt(const Size& s, bool hostFont = true) {
    if (hostFont) BuildHostFont();
    HostScreenWidth = HostPlayerSettings.Width = s.w;
    HostScreenHeight = HostPlayerSettings.Height = s.h;
    HostPlayerSettings.RotateDegrees = 0;
  }
  void TearDown() override {
    hud::drawnTexts = nullptr;
    hud::useEngineFont = true;
    hud::ClearHostDisplays();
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
  // a text of the menu smaller than the host's own (its labels marked
  // smaller among them), the shown lines drawn not one unbroken run through
  // the selected one, a scroll mark missing or standing for nothing, the
  // message not drawn, a banner line out of its room. The banner's words,
  // in reading order, go to `banner`.
  static std::vector<std::string> Problems(const std::vector<hud::DrawnText>& drawn, int shown, int selected,
                                           const Size& s, std::vector<std::string>& bannerWords) {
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
      // The set-up views' own texts are not the menu's.
      if (d.tag != hud::kDrawnScrollMark && d.tag != hud::kDrawnOther && d.height * px < hostPx - 1e-3)
        out.push_back("smaller than the host's text (" + std::to_string(d.height * px) + " px): " + name(d));
      if (d.tag != hud::kDrawnOther && (d.x0 < 0 || d.x1 > kHudW || d.y0 < 0 || d.y1 > hudH))
        out.push_back("off the window: " + name(d));
      if (d.tag >= 0 && bar && (d.x0 < bar->x0 - 0.01 || d.x1 > bar->x1 + 0.01)) out.push_back("cut at the column: " + name(d));
      // The selection bar behind the whole of its line's text and no other.
      if (bar && selected >= 0) {
        if (d.tag == selected && (d.y0 < bar->y0 || d.y1 > bar->y1)) out.push_back("out of the bar: " + name(d));
        if (d.tag != selected && d.x0 < bar->x1 && bar->x0 < d.x1 && d.y0 < bar->y1 && bar->y0 < d.y1)
          out.push_back("under the bar: " + name(d));
      }
      for (std::size_t j = i + 1; j < drawn.size(); ++j) {
        const hud::DrawnText& e = drawn[j];
        if (e.tag == hud::kDrawnSelectionBar) continue;
        // The menu keeps clear of the set-up views' texts; they and the
        // messages place themselves.
        const bool view = d.tag == hud::kDrawnOther || e.tag == hud::kDrawnOther;
        if (view && (d.tag == e.tag || d.tag == hud::kDrawnMessage || e.tag == hud::kDrawnMessage)) continue;
        // Touching is not overlapping (a column's end meets the next text).
        constexpr double kTouch = 0.01;
        if (d.x0 < e.x1 - kTouch && e.x0 < d.x1 - kTouch && d.y0 < e.y1 - kTouch && e.y0 < d.y1 - kTouch)
          out.push_back("overlap: " + name(d) + " and " + name(e));
      }
    }
    if (!message) out.push_back("the message not drawn");
    // The credit and version lines keep within their room on the right.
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
    bannerWords = Words(said);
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

  static std::string Join(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
  }

  // Opens a page from the mode page that links it, as its line does.
  void OpenFromModePage(hud::CMenuBase** page) {
    hud::InitMenu();
    trackhud::Step = 0;
    for (hud::CMenuBase** root : hud::rootPages)
      for (int i = 0; i < 200 && root && root[i] && root[i]->GetText(); ++i)
        if (auto* link = dynamic_cast<hud::CMenuSubMenu*>(root[i]); link && link->childPage == page) {
          Open(root);
          hud::currentIndex = i;
          hud::PushMenu(link);
          hud::currentPage = page;
          hud::currentIndex = hud::FirstSelectableIndex(page);
          return;
        }
    ADD_FAILURE() << "no mode page links " << page[0]->GetText();
  }

  // Opens a page as the menu reaches it from the roots, link by link, so
  // that the trail of titles above it is drawn.
  void OpenThroughLinks(hud::CMenuBase** page) {
    std::map<hud::CMenuBase**, std::pair<hud::CMenuBase**, hud::CMenuSubMenu*>> from;
    std::vector<hud::CMenuBase**> todo(hud::rootPages.begin(), hud::rootPages.end());
    todo.insert(todo.end(), {hud::basicMenuPage, hud::desktopMenuPage});
    for (std::size_t k = 0; k < todo.size(); ++k)
      for (int i = 0; i < 200 && todo[k] && todo[k][i] && todo[k][i]->GetText(); ++i)
        if (auto* link = dynamic_cast<hud::CMenuSubMenu*>(todo[k][i]);
            link && link->childPage && !from.count(link->childPage) &&
            std::find(todo.begin(), todo.end(), link->childPage) == todo.end()) {
          from[link->childPage] = {todo[k], link};
          todo.push_back(link->childPage);
        }
    std::vector<std::pair<hud::CMenuBase**, hud::CMenuSubMenu*>> chain;
    for (hud::CMenuBase** p = page; from.count(p) && chain.size() < 10; p = from[p].first) chain.push_back(from[p]);
    Open(chain.empty() ? page : chain.back().first);
    for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
      hud::WalkPage(hud::currentPage, [&](int i, hud::CMenuBase* item) {
        if (item != step->second) return true;
        hud::currentIndex = i;
        return false;
      });
      hud::PushMenu(step->second);
      hud::currentPage = step->second->childPage;
      hud::currentIndex = hud::FirstSelectableIndex(hud::currentPage);
    }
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
  // position, with a long message on the screen, the stereo output's status
  // lines (shutter glasses chosen where the pixel format has none) and lines
  // in both debug logs (the full menu draws them, clear of its texts); the
  // problems found, page by page.
  std::string CheckEveryPage(bool engineFont, int position, std::vector<Size> sizes) {
    std::ostringstream report;
    LiveReality.menuFonts = engineFont ? 1 : 0;
    LiveReality.menuPosition = position;
    LiveReality.flipMenu = 0;
    hud::drawLinks = hud::DrawLinks{};
    hud::drawLinks.reality = &LiveReality;
    const int32_t stereoMode = LiveReality.stereoMode;
    LiveReality.stereoMode = 4;
    hub::QuadBufferStereo = false;
    hub::StereoModeAtPixelFormat = 0;
    ClearHudDebugLogs();
    JIX_hudDebugLong("[mode = RESET, seq= ]\n");
    JIX_hudDebugLong("[mode = APPEND, seq= AB]\n");
    const std::vector<hud::CMenuBase**> pages = EveryPage();
    EXPECT_GT(pages.size(), 40u);
    for (const Size& s : sizes) {
      gltest::GlWindow window(s.w, s.h);
      HostWindowAt(s, !engineFont);
      for (hud::CMenuBase** page : pages) {
        OpenThroughLinks(page);
        // The set-up pages with step texts as their mode page opens them,
        // their views drawn beside the menu.
        const bool setup = page == hud::threePointsPageLink || page == hud::calibrationPageLink;
        hud::drawLinks.trackHudDraw = setup ? trackhud::Draw : nullptr;
        hud::drawLinks.trackHudTextBoxes = setup ? trackhud::SetupTextBoxes : nullptr;
        hud::drawLinks.stereoStatus = JIX::s3d_StatusMessages;
        if (setup) OpenFromModePage(page);
        // On them, the host's score card, score digits and credit reels as
        // the demo table places them (window pixels): the banner goes above
        // them, under the step texts.
        hud::ClearHostDisplays();
        for (const hud::ScreenBox& px : {hud::ScreenBox{16, 16, 136, 76}, hud::ScreenBox{160, 16, 400, 76},
                                         hud::ScreenBox{420, 16, 540, 76}})
          if (setup)
            hud::AddHostDisplay({px.x0 / s.w * 2 - 1, px.y0 / s.h * 2 - 1, px.x1 / s.w * 2 - 1, px.y1 / s.h * 2 - 1});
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
          // The full menu's credit and version lines say all their words,
          // in order: each frame a run of them, every one in some frame.
          // Where they take turns, a frame in each turn of the clock.
          std::vector<std::string> expected;
          if (position == 0) expected = Words(Plain(hud::kCreditLine) + " " + Plain(hud::kVersionLine));
          std::vector<bool> said(expected.size(), false);
          std::vector<std::string> problems;
          bool stepTexts = false;
          for (int turn = 0; turn < 6; ++turn) {
            if (turn > 0) clock_.AdvanceMilliseconds(kTurnMs);
            std::vector<std::string> words;
            JIX_hudDebug("Shadow maps: 3 of 3 lights\n");  // the short log is emptied as it is drawn
            const std::vector<hud::DrawnText> drawn = DrawFrame(s);
            int debugLines = 0, statusLines = 0;
            for (const hud::DrawnText& d : drawn) {
              debugLines += d.tag == hud::kDrawnOther && (d.text.rfind("[mode = ", 0) == 0 || d.text.rfind("Shadow maps", 0) == 0);
              statusLines += d.tag == hud::kDrawnMessage && d.text.find("shutter glasses") != std::string::npos;
              stepTexts = stepTexts || (d.tag == hud::kDrawnOther && (d.text.find("press Enter") != std::string::npos ||
                                                                      d.text.find("Show me") != std::string::npos));
              // The library's font shows a character it has no glyph for as '?'.
              if (engineFont) {
                const ReJIX::RE::IFont* font = ReJIX::RE::GetDefaultFont();
                for (const char c : d.text)
                  if (c != '?' && font->Glyph(static_cast<unsigned char>(c)) == font->Glyph('?'))
                    problems.push_back("no glyph for byte " + std::to_string(int(static_cast<unsigned char>(c))) +
                                       " of \"" + d.text + "\"");
              }
            }
            for (const std::string& p : Problems(drawn, shown, selected, s, words)) problems.push_back(p);
            if (position == 0 && debugLines != 3) problems.push_back(std::to_string(debugLines) + " of 3 debug lines drawn");
            if (statusLines == 0) problems.push_back("the stereo status not drawn");
            const auto at = std::search(expected.begin(), expected.end(), words.begin(), words.end());
            if (at == expected.end() && !words.empty()) problems.push_back("the banner says \"" + Join(words) + "\"");
            else if (!words.empty())
              std::fill_n(said.begin() + (at - expected.begin()), words.size(), true);
            if (std::find(said.begin(), said.end(), false) == said.end()) break;
          }
          for (std::size_t w = 0; w < said.size(); ++w)
            if (!said[w]) problems.push_back("the banner never says \"" + expected[w] + "\"");
          // The full menu draws the set-up views beside it.
          if (setup && position == 0 && !stepTexts) problems.push_back("no step text drawn");
          for (const std::string& p : problems)
            report << s.w << "x" << s.h << " " << page[0]->GetText() << " (line " << selections[k] << "): " << p
                   << "\n";
        }
      }
    }
    LiveReality.stereoMode = stereoMode;
    ClearHudDebugLogs();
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

// A table's physics file whose path, one word, is wider than the banner's
// room at the host's text height: its line is broken between characters,
// each piece within the room at that height, all of it said in order.
TEST_F(PageLayoutGl, LongPhysicsPathBreaksWithinTheBannersRoom) {
  PlainMenu();
  static const std::string path = "C:/Tables/" + std::string(70, 'x') + "/physics.xml";
  hud::drawLinks.tableXmlPath = [] { return path.c_str(); };
  const Size s = kSizes[0];
  gltest::GlWindow window(s.w, s.h);
  HostWindowAt(s);
  Open(hud::rootPages[0]);
  const int shown = ShownLines();
  NotePlainLines();
  hud::ClearMessages();
  hud::ShowMessage(540, 300, 3.0f, true, 60000, "message");
  std::vector<std::string> words;
  const std::vector<hud::DrawnText> drawn = DrawFrame(s);
  EXPECT_EQ(Join(Problems(drawn, shown, -1, s, words)), "");
  std::string said, expected = Plain(hud::kCreditLine) + Plain(hud::kVersionLine) + "Physics xml:" + path;
  for (const std::string& w : words) said += w;
  expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
  EXPECT_EQ(said, expected);
  int pieces = 0;
  for (const hud::DrawnText& d : drawn) pieces += d.tag == hud::kDrawnBanner && d.text.find('x') == 0;
  EXPECT_GE(pieces, 2) << "the path's word broken";
}

// Messages too wide for a 640 px window at the host's text height, over the
// open menu and over the game, centred, right-aligned, left-aligned and
// without alignment: each broken between words, every line inside the
// window at no less than the host's text height, clear of the menu's texts,
// all its words said in order.
TEST_F(PageLayoutGl, LongMessagesBreakInsideTheWindow) {
  PlainMenu();
  const Size s = kSizes[0];
  gltest::GlWindow window(s.w, s.h);
  HostWindowAt(s);
  const std::string arcade = "In Future Pinabll menu \"Video \\ Rendering Options\" you can enable Arcade Mode";
  struct Case {
    bool menu;
    int x, y;
    std::string text, said;
  } cases[] = {{true, 540, 300, "#cccc#" + arcade + "#m0#", arcade},
               {false, 540, 300, "#cccc#" + arcade + "#m0#", arcade},
               {true, 1030, 50, "#c0f0#" + arcade + "#r0#", arcade},
               {false, 50, 440, "#cf00#demo.cfg save error! " + arcade + "#l0#", "demo.cfg save error! " + arcade},
               {false, 540, 20, arcade + " ##1", arcade + " #1"}};
  const double hudH = kHudW * s.h / s.w, hostPx = hud::HostTextPixels(), px = s.w / kHudW;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + (c.menu ? " over the menu" : " over the game"));
    int shown = 0;
    if (c.menu) {
      Open(hud::rootPages[0]);
      shown = ShownLines();
      NotePlainLines();
    } else {
      hud::menuOpen = false;
    }
    hud::ClearMessages();
    hud::PushMessage(c.x, c.y, 3.0f, true, 60000, c.text.c_str());
    const std::vector<hud::DrawnText> drawn = DrawFrame(s);
    if (c.menu) {
      std::vector<std::string> words;
      EXPECT_EQ(Join(Problems(drawn, shown, -1, s, words)), "");
    }
    std::vector<const hud::DrawnText*> message;
    for (const hud::DrawnText& d : drawn)
      if (d.tag == hud::kDrawnMessage) message.push_back(&d);
    std::set<long> rows;
    for (const hud::DrawnText* d : message) {
      EXPECT_TRUE(d->x0 >= 0 && d->x1 <= kHudW && d->y0 >= 0 && d->y1 <= hudH)
          << d->text << " at " << d->x0 << " " << d->y0 << " " << d->x1 << " " << d->y1;
      EXPECT_GE(d->height * px, hostPx - 1e-3) << d->text;
      rows.insert(std::lround(d->y0));
    }
    EXPECT_GE(rows.size(), 2u) << "broken onto lines";
    std::sort(message.begin(), message.end(), [](auto* a, auto* b) {
      return std::fabs(a->y0 - b->y0) > 1 ? a->y0 > b->y0 : a->x0 < b->x0;
    });
    std::string said;
    for (const hud::DrawnText* d : message) said += " " + d->text;
    EXPECT_EQ(Join(Words(said)), c.said);
  }
}

// The Camera page's column tables, too wide for the smaller windows at the
// host's text height, show the columns round the selected one: for every
// column, each table line draws an unbroken run of the column names with
// the selected one among them (its value's bracket before it), a "<" where
// columns are hidden on the left and a ">" where they are on the right.
// In the largest window every line shows all of its columns and no mark.
TEST_F(PageLayoutGl, CameraPageShowsTheColumnsRoundTheSelectedOne) {
  PlainMenu();
  const std::vector<std::string> names = {"eyeX", "eyeY", "eyeZ", "atX", "atY", "atZ", "Fov"};
  for (const Size& s : kSizes) {
    SCOPED_TRACE(std::to_string(s.w));
    gltest::GlWindow window(s.w, s.h);
    HostWindowAt(s);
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
        if (s.w == 1024) {
          EXPECT_EQ(int(shown.size()), n) << line;
        }
        // Two columns at least beside the selected one's in every window.
        EXPECT_GE(shown.size(), 3u) << line;
      }
      EXPECT_GE(tables, 2) << "the table lines in view";
    }
    EXPECT_EQ(seen.size(), names.size());
  }
}

// The selection bar in the host's font (glyph cells inked to their edges)
// in windows of 4:3 and of another shape (the host's text keeps its pixel
// height, so the larger the window the fewer page units it takes): on a
// page of lines of one size with smaller labels (it scrolls in the
// smallest window), on one with a column editor (its selected column
// larger) and on the New Renderer prompt (its answers smaller), each
// selectable line selected in turn. Beside the selected line's text every pixel row its
// text takes is the bar's. Every other line's rows, the whole window
// across, are as in a frame with no line selected and the page where it
// stands: the bar takes nothing of them, whether it is drawn over a line or
// a line over it. The lines a selected column editor moves, with no such
// frame to compare, show none of the bar's colour.
TEST_F(PageLayoutGl, SelectionBarCoversItsOwnLineAndNoOther) {
  PlainMenu();
  const Size sizes[] = {{640, 480}, {800, 600}, {1024, 768}, {1000, 700}};
  hud::CMenuBase** const pages[] = {hud::optionsPage, hud::fontsPage, hud::newRendererPromptPage};
  constexpr int kBarGrey = 160;
  std::ostringstream report;
  for (const Size& s : sizes) {
    gltest::GlWindow window(s.w, s.h);
    HostWindowAt(s);
    const double px = s.w / kHudW;
    // The window rows whose centres lie within a text's extent (HUD units).
    auto rows = [&](const hud::DrawnText& d) {
      return std::pair<int, int>{int(std::ceil(d.y0 * px - 0.5)), int(std::floor(d.y1 * px - 0.5))};
    };
    struct Shot {
      std::vector<uint8_t> pixels;          // RGBA rows, bottom first
      std::map<int, hud::DrawnText> lines;  // each line's extent, by its number on the page
      std::optional<hud::DrawnText> bar;
      const uint8_t* At(int x, int y, int w) const { return &pixels[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4]; }
    };
    // A frame with the line at a walk index selected (-1: none); the page
    // keeps the scroll it had.
    auto shoot = [&](int index) {
      hud::currentIndex = index;
      ShownLines();
      Shot shot;
      const std::vector<hud::DrawnText> drawn = DrawFrame(s);
      shot.pixels.resize(std::size_t(s.w) * std::size_t(s.h) * 4);
      glFinish();
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, s.w, s.h, GL_RGBA, GL_UNSIGNED_BYTE, shot.pixels.data());
      for (const hud::DrawnText& d : drawn) {
        if (d.tag == hud::kDrawnSelectionBar) shot.bar = d;
        if (d.tag < 0) continue;
        auto [at, fresh] = shot.lines.try_emplace(d.tag, d);
        hud::DrawnText& l = at->second;
        if (!fresh) l.x0 = std::fmin(l.x0, d.x0), l.y0 = std::fmin(l.y0, d.y0), l.y1 = std::fmax(l.y1, d.y1);
      }
      return shot;
    };
    auto same = [](const hud::DrawnText& a, const hud::DrawnText& b) {
      return std::fabs(a.y0 - b.y0) < 1e-9 && std::fabs(a.y1 - b.y1) < 1e-9;
    };
    for (hud::CMenuBase** page : pages) {
      OpenThroughLinks(page);
      const std::string where = std::to_string(s.w) + "x" + std::to_string(s.h) + " " + page[0]->GetText();
      Shot plain = shoot(-1);
      if (plain.bar) report << where << ": a bar with no line selected\n";
      std::map<int, hud::CMenuBase*> items;
      hud::WalkPage(page, [&](int i, hud::CMenuBase* item) {
        items[i] = item;
        return true;
      });
      int selectable = 0, beside = 0;
      const std::vector<ShownLine> shown = lines_;
      for (std::size_t n = 0; n < shown.size(); ++n) {
        if (!items.count(shown[n].index) || !items[shown[n].index]->IsSelectable()) continue;
        ++selectable;
        const Shot shot = shoot(shown[n].index);
        const std::string line = where + " (line " + std::to_string(n) + " selected)";
        if (!shot.bar || !shot.lines.count(int(n))) {
          report << line << ": no bar or no text drawn\n";
          continue;
        }
        // Beside its text, from the bar's left end, every row of it.
        const hud::DrawnText& own = shot.lines.at(int(n));
        const auto [low, high] = rows(own);
        const int left = int(std::ceil(shot.bar->x0 * px - 0.5)), right = int(std::floor(own.x0 * px - 0.5));
        // (A long label right-aligned in its column may leave none.)
        beside += right >= left && high >= low;
        int bare = 0;
        for (int y = low; y <= high; ++y)
          for (int x = left; x <= right; ++x) {
            const uint8_t* p = shot.At(x, y, s.w);
            bare += p[0] != kBarGrey || p[1] != kBarGrey || p[2] != kBarGrey;
          }
        if (bare > 0) report << line << ": " << bare << " pixels beside its text not the bar's\n";
        // Where the page scrolled, nothing selected with its new scroll.
        bool moved = false;
        for (const auto& [tag, other] : shot.lines)
          moved = moved || (tag != int(n) && (!plain.lines.count(tag) || !same(plain.lines.at(tag), other)));
        if (moved) plain = shoot(-1);
        for (const auto& [tag, other] : shot.lines) {
          if (tag == int(n)) continue;
          const auto [y0, y1] = rows(other);
          int changed = 0;
          const bool compared = plain.lines.count(tag) && same(plain.lines.at(tag), other);
          for (int y = y0; y <= y1; ++y)
            for (int x = 0; x < s.w; ++x) {
              const uint8_t *p = shot.At(x, y, s.w), *q = plain.At(x, y, s.w);
              if (compared) changed += p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
              else changed += p[0] == kBarGrey && p[1] == kBarGrey && p[2] == kBarGrey;
            }
          if (changed > 0)
            report << line << ": " << changed << " pixels of line " << tag << (compared ? " changed" : " the bar's")
                   << "\n";
        }
      }
      if (selectable < 2 || beside < 2)
        report << where << ": " << selectable << " selectable lines, " << beside << " with room beside\n";
    }
  }
  EXPECT_EQ(report.str(), "");
}

}  // namespace
}  // namespace menutest
