#include "hud/hud_draw.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "settings/host_player_settings.h"
#include "hud/host_displays.h"
#include "hud/markup.h"
#include "hud/navigation.h"
#include "settings/player_position.h"
#include "settings/reality_settings.h"
#include "core/library_clock.h"

namespace hud {

DrawLinks drawLinks;
int32_t displayMode = 0;
double* taggedPosition = nullptr;
int32_t checkerboardMode = 0;
double checkerboardCornersMetres[4][2] = {};
double checkerboardCornersHud[4][2] = {};

const char* const kCreditLine = "#cff3#Head tracking, 3D and menus for the pinball table#r0#";
const char* const kVersionLine = "JIX v1.5-301 (14 8 2020)#r0#";

namespace {

double ViewAspect() {
  if (HostScreenWidth <= 0 || HostScreenHeight <= 0) return 4.0 / 3.0;
  return double(HostScreenWidth) / double(HostScreenHeight);
}

constexpr double kNarrowAspect = 1.3366666666666667;

// A menu or help line as it is drawn: "%%" shows one '%', nothing else of
// the text is interpreted. Cut to what the print buffer holds. The layout
// measures this form, the one drawn.
std::string AsDrawn(const char* text) {
  std::string out;
  for (const char* s = text; *s && out.size() + 1 < std::size_t(kPrintTextBuffer); ++s) {
    out += *s;
    if (s[0] == '%' && s[1] == '%') ++s;
  }
  return out;
}

void DrawAsText(const std::string& drawn, double x, double y, float size, bool shadow) {
  DrawMarkupText(drawn.c_str(), x, y, size, shadow);
}

void ColourQuad(uint8_t r, uint8_t g, uint8_t b, uint8_t a, double x0, double y0, double x1,
                double y1) {
  glColor4ub(r, g, b, a);
  glBegin(GL_QUADS);
  glVertex2d(x0, y0);
  glVertex2d(x1, y0);
  glVertex2d(x1, y1);
  glVertex2d(x0, y1);
  glEnd();
}

bool PluginViewActive() { return drawLinks.pluginViewActive && drawLinks.pluginViewActive(); }

}  // namespace

void DebugTextLine(float x, float y, float scale, const char* line) { DrawMarkupText(line, x, y, scale, false); }
void DebugTextColour(int r, int g, int b, int a) {
  glColor4ub(uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a));
}

HudSettings ReadHudSettings() {
  HudSettings s;
  if (const RealitySettings* r = drawLinks.reality) {
    s.menuPosition = r->menuPosition;
    s.smallMenuScale = r->smallMenuScale;
    s.flipMenu = r->flipMenu;
    s.menuFonts = r->menuFonts;
    s.screenDiagonalIn = r->screenDiagonalIn;
    s.forceArcadeMode = r->forceArcadeMode != 0;
  }
  return s;
}

bool PageHasBackItem(MenuPage page) {
  bool found = false;
  WalkPage(page, [&](int, CMenuBase* item) {
    found = item->GetColor() == kBackColour;
    return !found;
  });
  return found;
}

char* BuildBreadcrumb(char* buffer, std::size_t size, CMenuBase* stack) {
  if (!buffer || size == 0) return buffer;
  char* end = buffer + size - 1;
  *end = '\0';
  char* start = end;
  int k = 0;
  int depth = 0;
  for (CMenuBase* e = stack; e && depth < detail::kWalkLimit; e = e->stackLink, ++depth) {
    if (start != end) {
      char separator[16] = " #c077#\x95#c777# ";
      constexpr std::size_t kSeparator = 15;
      const int digit = '7' - 2 * k;
      separator[10] = static_cast<char>(digit < '0' ? '0' : digit);
      if (static_cast<std::size_t>(start - buffer) < kSeparator) break;
      start -= kSeparator;
      std::memcpy(start, separator, kSeparator);
      ++k;
      if (k > 6) break;
    }
    start = StripMarkup(buffer, start, e->GetText());
    if (!PageHasBackItem(e->savedPage)) break;
  }
  return start;
}

MenuLineLayout MenuLayoutFor(double a) {
  MenuLineLayout l;
  l.size = a < kNarrowAspect ? 1.71125f : 1.665f;
  l.step = static_cast<int>(double(l.size) * -23 * 0.5);
  l.baseY = 580;
  if (a > 1.6) {
    l.size = 1.85f;
    l.step += 1;
    l.baseY = 540;
  }
  return l;
}

namespace {

// The menu column: the selection bar's left end and width, the lines' pen.
// Right of it the set-up views and the table stay clear of the menu.
constexpr double kBarLeft = 10, kBarWidth = 408, kTextX = 15;
constexpr double kHelpX = 12, kBannerRight = 1050, kHudWidth = 1080;
// The banner lines take at most this much of the width, from the right.
constexpr double kBannerRoom = 500;
// Room kept between texts that must not touch, in HUD units.
constexpr double kGap = 2;
// Below this the text would be unreadable: the page is drawn as it fits best.
constexpr double kSmallestText = 0.3;
constexpr double kEps = 1e-6;
// Room kept round the host's own displays, in HUD units.
constexpr double kDisplayGap = 6;

// The host's displays of this frame in HUD units: the menu keeps clear of
// them. Set by DrawHud around the page.
std::vector<ScreenBox> g_keepClear;

struct Box {
  double x0, y0, x1, y1;
};

bool Overlap(const Box& a, const Box& b) {
  return a.x0 < b.x1 - kEps && b.x0 < a.x1 - kEps && a.y0 < b.y1 - kEps && b.y0 < a.y1 - kEps;
}

// The boxes of a laid-out text; false when one overlaps another.
bool RunBoxes(const MarkupLayout& layout, std::vector<Box>& out) {
  const std::size_t first = out.size();
  for (const MarkupRun& run : layout.runs) {
    const GlyphReach r = GlyphReachOf(run.text, run.length, run.size);
    if (r.above + r.below <= 0) continue;  // a blank
    const Box b{run.x, run.y - r.below, run.x + run.width, run.y + r.above};
    for (std::size_t i = first; i < out.size(); ++i)
      if (Overlap(out[i], b)) return false;
    out.push_back(b);
  }
  return true;
}

struct PageLine {
  std::string text;  // after the line prefix
  int dy = 0, dy2 = 0;
  uint32_t colour = 0;
  bool selected = false;
  double y = 0;  // baseline, from the fit
  double lo = 0, hi = 0;  // what it takes down and up, its selection bar with it
  double inkLo = 0, inkHi = 0;  // its text's extent, where it has ink
  bool drawn = true;      // in view: a scrolled page hides the others
  bool ink = false;       // draws something (a spacer draws nothing)
  CMenuBase* item = nullptr;
  int columns = 0;  // of a column table's line, else 0
};

// Lines of text stacked upwards from a bottom baseline at one x, each kept
// clear of the one below: the help panel and the banner lines.
struct TextBlock {
  std::vector<std::string> lines;
  std::vector<double> ys;
  double x = 0, size = 1;
  double left = 0, right = 0, top = 0, low = 0;  // extents of what is drawn
  // The block's frame, zoomed about (anchorX, bottom) where its columns
  // could not hold its text at the least size: they grow with it.
  double zoom = 1, anchorX = 0, bottom = 0;
  double least = 0;  // the least size of its runs, HUD units
};

// Lays out a block's lines at `scale`, the last line's baseline at `bottom`;
// sets its ys and extents.
void StackBlock(TextBlock& b, float size, double scale, double bottom, int nominalStep) {
  static MarkupLayout layout;
  leastRunSize = static_cast<float>(b.least / b.zoom);
  b.size = size * scale;
  b.ys.assign(b.lines.size(), 0);
  b.left = b.x, b.right = b.x, b.top = bottom, b.low = bottom;
  double next = bottom;   // the next line's baseline
  double ceiling = -1e9;  // top of the line below
  for (std::size_t k = b.lines.size(); k-- > 0;) {
    LayoutMeasured(b.lines[k].c_str(), b.x, 0, static_cast<float>(b.size), layout);
    double above = 0, below = 0;
    for (const MarkupRun& run : layout.runs) {
      const GlyphReach r = GlyphReachOf(run.text, run.length, run.size);
      if (r.above + r.below <= 0) continue;
      above = std::fmax(above, run.y + r.above);
      below = std::fmax(below, r.below - run.y);
      b.left = std::fmin(b.left, run.x);
      b.right = std::fmax(b.right, run.x + run.width);
    }
    double y = next;
    if (ceiling > -1e8 && y - below < ceiling + kGap * scale) y = ceiling + kGap * scale + below;
    b.ys[k] = y;
    if (k + 1 == b.lines.size()) b.low = y - below;
    b.top = std::fmax(b.top, y + above);
    ceiling = y + above;
    next = y - nominalStep * scale;
  }
  const double z = b.zoom;
  b.bottom = bottom;
  b.left = b.anchorX + z * (b.left - b.anchorX);
  b.right = b.anchorX + z * (b.right - b.anchorX);
  b.top = bottom + z * (b.top - bottom);
  b.low = bottom + z * (b.low - bottom);
}

// The window's pixels per HUD unit.
double PixelsPerUnit() { return (HostScreenWidth > 0 ? HostScreenWidth : 1024) / kHudWidth; }

// The size at which a text drawn in a frame of `frameScale` HUD units per
// unit is as tall on screen as the host's own text: nothing is drawn smaller.
double LeastSize(double frameScale) {
  const double unit = TextHeight(1.0f) * PixelsPerUnit() * frameScale;
  return unit > 0 ? HostTextPixels() / unit : 0;
}

}  // namespace

double HostTextSize() { return LeastSize(1); }

namespace {

// The largest scale (at most 1, but never under `least` nor 1 when `least`
// is above it) at which the block stays within [lo, hi] across; stacked at
// it. Where its columns cannot hold its text at the least size, the block
// is zoomed about the side it keeps to. False when even that does not fit.
bool FitBlock(TextBlock& b, float size, double lo, double hi, double bottom, int nominalStep, double least) {
  auto fits = [&](double scale) {
    StackBlock(b, size, scale, bottom, nominalStep);
    return b.left >= lo - kEps && b.right <= hi + kEps;
  };
  // The largest scale in [good, bad] that fits, stacked at it.
  auto largest = [&](double good, double bad) {
    for (int i = 0; i < 10; ++i) {
      const double mid = (good + bad) / 2;
      (fits(mid) ? good : bad) = mid;
    }
    return good;
  };
  b.zoom = 1;
  b.anchorX = b.x < (lo + hi) / 2 ? lo : hi;
  const double smallest = kSmallestText / 4;
  least = std::fmax(least, smallest);
  b.least = least * size;
  const double top = std::fmax(1.0, least);
  if (fits(top)) return true;
  if (fits(least)) {
    fits(largest(least, top));
    return true;
  }
  // At the least size, in the smallest zoom at which its columns reach as
  // far as their texts.
  auto reaches = [&](double zoom) {
    b.zoom = zoom;
    fits(least / zoom);
    return b.anchorX == lo ? b.left >= lo - kEps : b.right <= hi + kEps;
  };
  constexpr double kMostZoom = 4;
  double bad = 1, good = kMostZoom;
  if (!reaches(good)) return false;
  for (int i = 0; i < 10; ++i) {
    const double mid = (good + bad) / 2;
    (reaches(mid) ? good : bad) = mid;
  }
  b.zoom = good;
  return fits(least / good);
}

// Moves a stacked block up, as little as it takes, until no host display lies
// under it.
void KeepBlockClear(TextBlock& b, float size, int nominalStep) {
  if (g_keepClear.empty() || b.lines.empty()) return;
  const double height = b.top - b.low;
  for (const Band& f : FreeBands(g_keepClear, b.left, b.right, b.low, 1e9, kDisplayGap)) {
    if (f.hi - f.lo < height) continue;
    if (f.lo > b.low) StackBlock(b, size, b.size / size, b.ys.back() + (f.lo - b.low), nominalStep);
    return;
  }
}

std::vector<std::string> SplitLines(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  constexpr std::size_t kMaxLine = 160;
  constexpr int kMaxLines = 160;
  const char* s = text;
  for (int k = 0; k < kMaxLines && *s; ++k) {
    const char* eol = std::strchr(s, '\n');
    const std::size_t len = eol ? static_cast<std::size_t>(eol - s) : std::strlen(s);
    out.push_back(AsDrawn(std::string(s, len < kMaxLine ? len : kMaxLine).c_str()));
    if (!eol) break;
    s = eol + 1;
  }
  return out;
}

// Lines drawn at x as words at `size`, each broken where it runs wider than
// [lo, hi]; a word wider alone is broken between its characters. Every
// piece keeps its line's colour and ends with `end` (the banner's "#r0#"
// keeps each piece's right end at x).
std::vector<std::string> WrapWords(const std::vector<std::string>& source, float size, double x, double lo,
                                   double hi, const char* end) {
  static MarkupLayout layout;
  std::vector<std::string> out;
  std::string colour;  // the colour code current, carried on from line to line as drawing does
  auto line = [&](const std::string& text) { return colour + text + end; };
  auto fits = [&](const std::string& text) {
    LayoutMeasured(line(text).c_str(), x, 0, size, layout);
    for (const MarkupRun& run : layout.runs)
      if (run.x < lo - kEps || run.x + run.width > hi + kEps) return false;
    return true;
  };
  for (const std::string& s : source) {
    // What the line draws, its codes left out ('#' kept as drawn).
    LayoutMeasured(s.c_str(), x, 0, size, layout);
    std::string plain;
    for (const MarkupRun& run : layout.runs) {
      if (run.hasColour) {
        char code[16];
        std::snprintf(code, sizeof code, "#c%02x%02x%02x%02x#", run.colour.r, run.colour.g, run.colour.b,
                      run.colour.a);
        if (plain.empty()) colour = code;
      }
      for (int i = 0; i < run.length; ++i) {
        plain += run.text[i];
        if (run.text[i] == '#') plain += '#';
      }
    }
    std::string current;
    std::size_t at = 0;
    while (at < plain.size()) {
      const std::size_t end = std::min(plain.find(' ', at), plain.size());
      const std::string word = plain.substr(at, end - at);
      at = end + 1;
      if (word.empty()) continue;
      if (fits(current.empty() ? word : current + " " + word)) {
        current = current.empty() ? word : current + " " + word;
        continue;
      }
      if (!current.empty()) out.push_back(line(current));
      current = word;
      // Too wide alone: as many characters a line as fit (one at least; a
      // "##" is one).
      auto next = [&](std::size_t k) { return k + (current[k] == '#' ? 2 : 1); };
      while (!fits(current)) {
        std::size_t n = next(0);
        for (std::size_t k = next(n); k < current.size() && fits(current.substr(0, k)); k = next(k)) n = k;
        if (n >= current.size()) break;
        out.push_back(line(current.substr(0, n)));
        current.erase(0, n);
      }
    }
    if (!current.empty()) out.push_back(line(current));
  }
  return out;
}

// The bottom strip of the full-screen menu: the banner lines right-aligned
// on the right, the selected line's help on the left, beside them when it
// reads well there, else above them.
TextBlock BannerBlock() {
  TextBlock b;
  const char* script_xml = drawLinks.tableScriptXml ? drawLinks.tableScriptXml() : nullptr;
  const char* xml_path = drawLinks.tableXmlPath ? drawLinks.tableXmlPath() : nullptr;
  b.lines = {kCreditLine, kVersionLine};
  if (script_xml && *script_xml) {
    b.lines.push_back("#cbbb#Physics xml: from VBS script#r0#");
  } else if (xml_path && *xml_path) {
    char line[kPrintAtBuffer];
    std::snprintf(line, sizeof line, "#cbbb#Physics xml: %s#r0#", xml_path);
    b.lines.push_back(AsDrawn(line));
  }
  b.x = kBannerRight;
  constexpr float kSize = 1.5f;
  constexpr int kStep = -20;
  constexpr double kBottom = 23;
  const double lo = kBannerRight - kBannerRoom;
  // Never under the host's text height: lines too wide for the room at it
  // are broken between words. Each line written with its colour, which
  // holds whichever of them are shown.
  const double least = LeastSize(1) / kSize;
  const bool fits = FitBlock(b, kSize, lo, kBannerRight, kBottom, kStep, least) && b.zoom == 1;
  const double scale = fits ? b.size / kSize : b.least / kSize;
  b.zoom = 1;
  b.lines = WrapWords(b.lines, static_cast<float>(scale * kSize), kBannerRight, lo, kBannerRight, "#r0#");
  StackBlock(b, kSize, scale, kBottom, kStep);
  KeepBlockClear(b, kSize, kStep);
  // Below the set-up views' texts: where its lines do not all fit under them,
  // as many as do at a time, in turn on the clock, so that every word is
  // shown at full height.
  std::vector<ScreenBox> texts;
  if (drawLinks.trackHudTextBoxes) drawLinks.trackHudTextBoxes(texts);
  auto under = [&](const TextBlock& t) {
    for (const ScreenBox& box : texts)
      if (box.x0 < t.right + kGap * 2 && t.left - kGap * 2 < box.x1 && box.y1 > t.low && box.y0 - kGap * 2 < t.top)
        return false;
    return true;
  };
  if (texts.empty() || b.lines.size() < 2 || under(b)) return b;
  std::vector<TextBlock> groups;
  for (std::size_t k = b.lines.size() - 1; k >= 1; --k) {
    groups.clear();
    bool all = true;
    for (std::size_t first = 0; first < b.lines.size(); first += k) {
      TextBlock g = b;
      g.lines.assign(b.lines.begin() + long(first), b.lines.begin() + long(std::min(first + k, b.lines.size())));
      StackBlock(g, kSize, scale, kBottom, kStep);
      KeepBlockClear(g, kSize, kStep);
      all = all && under(g);
      groups.push_back(std::move(g));
    }
    if (all || k == 1) break;
  }
  constexpr double kTurnMs = 2000;
  const auto turn = static_cast<long long>(std::floor(tracking::GetTimeMs() / kTurnMs));
  TextBlock shown = groups[std::size_t(turn % static_cast<long long>(groups.size()))];
  // The strip's room stays that of the largest group: the help and the page
  // keep still as the lines turn.
  for (const TextBlock& g : groups) {
    shown.left = std::fmin(shown.left, g.left), shown.right = std::fmax(shown.right, g.right);
    shown.top = std::fmax(shown.top, g.top), shown.low = std::fmin(shown.low, g.low);
  }
  return shown;
}

float HelpSize() { return ViewAspect() < kNarrowAspect ? 1.665f : 1.62f; }

TextBlock HelpBlock(const char* help, const TextBlock& banner) {
  TextBlock h;
  h.lines = SplitLines(help);
  h.x = kHelpX;
  if (h.lines.empty()) return h;
  const float size = HelpSize();
  const int step = static_cast<int>(double(size) * -23 * 0.5);
  const double least = LeastSize(1) / size;
  constexpr double kBottom = 21;
  // Never under the host's text height: beside the banner where it fits
  // there, else above it across the window.
  TextBlock up = h;
  if (FitBlock(h, size, kGap, banner.left - kGap * 4, kBottom, step, least)) {
    KeepBlockClear(h, size, step);
    return h;
  }
  // Lines too wide for the window at the least size are broken between
  // words.
  if (!FitBlock(up, size, kGap, kHudWidth - kGap, kBottom, step, least) || up.right > kHudWidth - kGap + kEps) {
    up.zoom = 1;
    up.lines = WrapWords(up.lines, static_cast<float>(up.least), kHelpX, kGap, kHudWidth - kGap, "");
    StackBlock(up, size, up.least / size, kBottom, step);
  }
  // Moved up clear of the banner.
  StackBlock(up, size, up.size / size, kBottom + banner.top + kGap * 2 - up.low, step);
  KeepBlockClear(up, size, step);
  return up;
}

void DrawBlock(const TextBlock& b) {
  const double z = b.zoom, ax = b.anchorX, ay = b.bottom;
  glPushMatrix();
  glTranslated(ax, ay, 0);
  glScaled(z, z, 1);
  glTranslated(-ax, -ay, 0);
  const double scale = drawnScale, offset[2] = {drawnOffset[0], drawnOffset[1]};
  drawnScale = scale * z;
  drawnOffset[0] = (ax * (1 - z) + offset[0]) / z;
  drawnOffset[1] = (ay * (1 - z) + offset[1]) / z;
  leastRunSize = static_cast<float>(b.least / z);
  for (std::size_t k = 0; k < b.lines.size(); ++k) DrawAsText(b.lines[k], b.x, b.ys[k], static_cast<float>(b.size), false);
  leastRunSize = 0;
  glPopMatrix();
  drawnScale = scale;
  drawnOffset[0] = offset[0];
  drawnOffset[1] = offset[1];
}

// What a page fit decides: the text's scale, the page's zoom about its
// anchor (the lines and their columns grow together where the text alone
// could not grow), the trail's size and place, and how far the lines
// scroll where they do not all fit.
struct PageFit {
  double text = 1;
  double zoom = 1;
  double anchorX = 0, anchorY = 0;  // page units
  float crumbSize = 1.3f;
  double crumbY = 0;
  // The trail's lines, top first, and their baselines: more than one where
  // it is too wide for the window at the least size.
  std::vector<std::string> crumbLines;
  std::vector<double> crumbYs;
  // The lowest of the trail's texts, or the page's top where it has none
  // (zoomed units): the lines and the selection bar stay under it.
  double ceiling = 1e9;
  double scroll = 0;  // how far the lines moved up, zoomed units
  double above = 0, below = 0;  // lines are drawn between these (zoomed units)
  bool moreAbove = false, moreBelow = false;
  bool across = true;  // the lines fit across the window at the least size
};

// The height of a scroll mark, and its room, in zoomed units.
constexpr double kMark = 9;

class PageFitter {
 public:
  // `least` is the size in page units at which text is as tall as the
  // host's own; nothing goes under it while the window has room across:
  // `roomLeft` and `roomRight`, page units.
  PageFitter(std::vector<PageLine>& lines, const std::string& crumb, double least, double roomLeft,
             double roomRight, bool growLeft)
      : lines_(lines), crumb_(crumb), least_(least), roomLeft_(roomLeft), roomRight_(roomRight),
        growLeft_(growLeft) {}

  // The page stays between `bottomLimit` and `topLimit` (page units); lines
  // below the bottom scroll.
  void SetLimits(double bottomLimit, double topLimit) { bottom_ = bottomLimit, top_ = topLimit; }

  // The text scale and zoom. Where the page reads at the least size (its
  // lines as tall as the host's text, their smaller labels raised to it)
  // within its column: the largest scale up to 1 at which it fits whole,
  // else the least, the lines scrolling. Where it does not: the least size
  // in a frame zoomed until the column holds it, as far as the window has
  // room across (where even that does not hold it, `across` is false).
  PageFit Fit() {
    PageFit fit;
    const MenuLineLayout l = MenuLayoutFor(ViewAspect());
    fit.anchorX = growLeft_ ? kBarLeft + kBarWidth : kBarLeft;
    const double least = std::fmax(least_ / l.size, kSmallestText);
    auto at = [&](double f, double g) {
      fit.text = f, fit.zoom = g;
      return Try(fit);
    };
    const Result atLeast = at(least, 1);
    if (atLeast.across) {
      double good = least;
      if (least < 1 && atLeast.down) {
        double bad = 1;
        const Result atOne = at(1, 1);
        if (atOne.down && atOne.across) {
          good = 1;
        } else {
          for (int i = 0; i < 8; ++i) {
            const double mid = (good + bad) / 2;
            const Result r = at(mid, 1);
            (r.across && r.down ? good : bad) = mid;
          }
        }
      }
      fit.text = good, fit.zoom = 1;
    } else {
      const double most = MostZoom();
      double bad = 1, good = most;
      if (at(least / most, most).across) {
        for (int i = 0; i < 8; ++i) {
          const double mid = (good + bad) / 2;
          (at(least / mid, mid).across ? good : bad) = mid;
        }
      } else {
        fit.across = false;
      }
      fit.text = least / good, fit.zoom = good;
    }
    // The zoom keeps the top of the page where it is.
    const double zoom = fit.zoom;
    fit.zoom = 1;
    fit.anchorY = Try(fit).top;
    fit.zoom = zoom;
    return fit;
  }

  // Whether the lines fit across the window at the least size, the frame
  // zoomed as far as it has room.
  bool FitsAcross() {
    PageFit fit;
    fit.anchorX = growLeft_ ? kBarLeft + kBarWidth : kBarLeft;
    const double most = MostZoom();
    fit.text = std::fmax(least_ / MenuLayoutFor(ViewAspect()).size, kSmallestText) / most;
    fit.zoom = most;
    return Try(fit).across;
  }

  // The least size of every run, page units.
  double Least() const { return least_; }

  // The page's column across, in page units, at a fit's zoom.
  void Column(const PageFit& fit, double& x0, double& x1) const {
    x0 = fit.anchorX + fit.zoom * (kBarLeft - fit.anchorX);
    x1 = fit.anchorX + fit.zoom * (kBarLeft + kBarWidth - fit.anchorX);
  }

  // Places the lines at the fit and scrolls them to keep the selected line
  // in view: from `scroll` (the last frame's) as little as that takes.
  void Place(PageFit& fit, double scroll) {
    Try(fit);
    const double zb = ToZoomed(fit, bottom_);
    double top = -1e9, low = 1e9;
    int selected = -1;
    for (std::size_t n = 0; n < lines_.size(); ++n) {
      top = std::fmax(top, lines_[n].hi);
      low = std::fmin(low, lines_[n].lo);
      if (lines_[n].selected) selected = int(n);
    }
    fit.above = top;
    fit.below = zb;
    if (lines_.empty() || low >= zb - kEps) return;
    // Room for the marks of what is hidden, at the ends that hide some.
    const double most = zb + kMark - low;
    double d = std::clamp(scroll, 0.0, most);
    if (selected >= 0) {
      const PageLine& s = lines_[std::size_t(selected)];
      if (s.lo + d < zb + kMark) d = zb + kMark - s.lo;
      if (s.hi + d > top - (d > kEps ? kMark : 0)) d = std::fmax(0.0, top - kMark - s.hi);
    }
    d = std::clamp(d, 0.0, most);
    fit.scroll = d;
    fit.above = top - (d > kEps ? kMark : 0);
    fit.below = zb + kMark;
    for (PageLine& line : lines_) {
      line.drawn = line.hi + d <= fit.above + kEps && line.lo + d >= fit.below - kEps;
      if (!line.drawn && line.ink && line.hi + d > fit.above + kEps) fit.moreAbove = true;
      if (!line.drawn && line.ink && line.lo + d < fit.below - kEps) fit.moreBelow = true;
    }
  }

 private:
  struct Result {
    bool across = true;  // within the column, nothing over another
    bool down = true;    // above the bottom limit
    double top = -1e9;   // the top of what is drawn, zoomed units
  };

  double ToZoomed(const PageFit& fit, double y) const { return fit.anchorY + (y - fit.anchorY) / fit.zoom; }

  // The most the page can zoom about its anchor, the window's room across.
  double MostZoom() const {
    const double anchor = growLeft_ ? kBarLeft + kBarWidth : kBarLeft;
    return std::fmax(1.0, growLeft_ ? (anchor - roomLeft_) / (anchor - kBarLeft)
                                    : (roomRight_ - anchor) / (kBarLeft + kBarWidth - anchor));
  }

  // Places every line at the fit's scale and zoom, in zoomed units.
  Result Try(PageFit& fit) {
    const MenuLineLayout l = MenuLayoutFor(ViewAspect());
    const double f = fit.text, g = fit.zoom;
    const double right = kBarLeft + kBarWidth;
    leastRunSize = static_cast<float>(least_ / g);
    Result r;
    boxes_.clear();
    // The trail of titles above the page: never under the least size; it
    // may run on across the window where the column is too narrow for it.
    fit.crumbY = ViewAspect() > 1.6 ? 570 : 610;
    fit.crumbSize = static_cast<float>(std::fmax(1.3 * f, least_ / g));
    double prevBottom = ToZoomed(fit, top_);
    fit.crumbLines.clear();
    fit.crumbYs.clear();
    if (!crumb_.empty()) {
      const double room = std::fmax(right, fit.anchorX + (roomRight_ - fit.anchorX) / g) - kBarLeft;
      double width = Width(crumb_, fit.crumbSize);
      if (width > room) {
        fit.crumbSize = static_cast<float>(std::fmax(fit.crumbSize * room / width, least_ / g));
        width = Width(crumb_, fit.crumbSize);
      }
      // Still too wide at the least size: broken between its titles, each
      // line below the one before.
      fit.crumbLines = width > room + kEps ? WrapTrail(fit.crumbSize, room) : std::vector<std::string>{crumb_};
      double y = fit.crumbY;
      for (std::size_t k = 0; k < fit.crumbLines.size(); ++k) {
        LayoutMeasured(fit.crumbLines[k].c_str(), kBarLeft, 0, fit.crumbSize, layout_);
        double above = 0, below = 0;
        for (const MarkupRun& run : layout_.runs) {
          const GlyphReach reach = GlyphReachOf(run.text, run.length, run.size);
          above = std::fmax(above, reach.above), below = std::fmax(below, reach.below);
        }
        if (k > 0) y = prevBottom - kGap * f - above;
        fit.crumbYs.push_back(y);
        LayoutMeasured(fit.crumbLines[k].c_str(), kBarLeft, y, fit.crumbSize, layout_);
        const std::size_t first = boxes_.size();
        if (!RunBoxes(layout_, boxes_)) r.across = false;
        for (std::size_t b = first; b < boxes_.size(); ++b) {
          prevBottom = std::fmin(prevBottom, boxes_[b].y0), r.top = std::fmax(r.top, boxes_[b].y1);
          if (boxes_[b].x1 > kBarLeft + room + kEps) r.across = false;
        }
      }
    }
    fit.ceiling = prevBottom;
    const double bottom = ToZoomed(fit, bottom_);
    double base = l.baseY, push = 0;
    for (std::size_t n = 0; n < lines_.size(); ++n) {
      PageLine& line = lines_[n];
      base += line.dy * f;
      double y = base + double(n) * l.step * f - push;
      LayoutMeasured(line.text.c_str(), kTextX, y, static_cast<float>(l.size * f), layout_);
      lineBoxes_.clear();
      if (!RunBoxes(layout_, lineBoxes_)) r.across = false;
      line.ink = !lineBoxes_.empty();
      // The selection bar's reach, the line's text or not.
      line.lo = y + 1 * f;
      line.hi = y + (2 - l.step) * f;
      if (!lineBoxes_.empty()) {
        double top = -1e9, low = 1e9;
        for (const Box& b : lineBoxes_) top = std::fmax(top, b.y1), low = std::fmin(low, b.y0);
        // Pushed down clear of the line above (and everything below with it).
        const double d = top - (prevBottom - kGap * f);
        if (d > 0) {
          push += d;
          y -= d;
          low -= d;
          top -= d;
          line.lo -= d;
          line.hi -= d;
          for (Box& b : lineBoxes_) b.y0 -= d, b.y1 -= d;
        }
        for (const Box& b : lineBoxes_) {
          if (b.x0 < kBarLeft - kEps || b.x1 > right + kEps) r.across = false;
          if (b.y0 < bottom - kEps) r.down = false;
        }
        line.lo = std::fmin(line.lo, low);
        line.hi = std::fmax(line.hi, top);
        line.inkLo = low, line.inkHi = top;
        prevBottom = low;
      }
      r.top = std::fmax(r.top, line.hi);
      line.y = y;
      base += line.dy2 * f;
    }
    return r;
  }

  // How far a text reaches right of the column's left edge at `size`.
  double Width(const std::string& text, float size) {
    LayoutMeasured(text.c_str(), kBarLeft, 0, size, layout_);
    double width = 0;
    for (const MarkupRun& run : layout_.runs) width = std::fmax(width, run.x + run.width - kBarLeft);
    return width;
  }

  // The trail in lines no wider than `room` where its titles allow: each
  // line after the first begins with the separator before its first title.
  std::vector<std::string> WrapTrail(float size, double room) {
    std::vector<std::string> pieces;
    static const std::string kSeparator = " #c077#\x95";
    std::size_t at = 0;
    for (std::size_t next; (next = crumb_.find(kSeparator, at + 1)) != std::string::npos; at = next)
      pieces.push_back(crumb_.substr(at, next - at));
    pieces.push_back(crumb_.substr(at));
    std::vector<std::string> out;
    std::string current;
    for (std::string& piece : pieces) {
      if (!current.empty() && Width(current + piece, size) <= room + kEps) {
        current += piece;
        continue;
      }
      if (!current.empty()) out.push_back(current);
      current = !piece.empty() && piece[0] == ' ' ? piece.substr(1) : piece;
    }
    out.push_back(current);
    return out;
  }

  std::vector<PageLine>& lines_;
  const std::string& crumb_;
  double least_, roomLeft_, roomRight_;
  bool growLeft_;
  double bottom_ = 40, top_ = 1e9;
  MarkupLayout layout_;
  std::vector<Box> boxes_, lineBoxes_;
};

// Window pixels per unit up the page, with the matrices in force (the
// page's zoom, the small menu's scale, a turned or flipped window).
double PixelsPerUnitUp() {
  GLdouble mv[16], pr[16];
  GLint vp[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, mv);
  glGetDoublev(GL_PROJECTION_MATRIX, pr);
  glGetIntegerv(GL_VIEWPORT, vp);
  auto window = [&](double y, double& wx, double& wy) {
    double e[4], c[4];
    for (int r = 0; r < 4; ++r) e[r] = mv[4 + r] * y + mv[12 + r];
    for (int r = 0; r < 4; ++r) c[r] = pr[r] * e[0] + pr[4 + r] * e[1] + pr[8 + r] * e[2] + pr[12 + r] * e[3];
    const double w = c[3] != 0 ? c[3] : 1;
    wx = (c[0] / w + 1) * vp[2] / 2;
    wy = (c[1] / w + 1) * vp[3] / 2;
  };
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  window(0, x0, y0);
  window(1, x1, y1);
  const double d = std::hypot(x1 - x0, y1 - y0);
  return std::isfinite(d) && d > 0 ? d : PixelsPerUnit();
}

// The selected line's bar up and down, zoomed units before the scroll: from
// a unit above its pen to two above the next line's pen and over the whole
// of its own text, but never over another text of the page. The host's
// text keeps its pixel height, so the larger the window the fewer page
// units it takes: there the lines keep their nominal step and that fixed
// reach came over the bottom of the line above. `margin` is kept to the
// other texts, and round its own.
void BarReach(const std::vector<PageLine>& lines, std::size_t selected, const PageFit& fit, double margin,
              double& low, double& top) {
  const PageLine& s = lines[selected];
  low = s.lo, top = s.hi;
  // The trail (it does not scroll) and the marks of hidden lines.
  double ceiling = fit.ceiling - fit.scroll, floor = -1e9;
  if (fit.moreAbove) ceiling = std::fmin(ceiling, fit.above + 1 - fit.scroll);
  if (fit.moreBelow) floor = fit.below - 1 - fit.scroll;
  const double middle = (s.inkLo + s.inkHi) / 2;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const PageLine& o = lines[n];
    if (n == selected || !o.drawn || !o.ink) continue;
    if ((o.inkLo + o.inkHi) / 2 > middle) ceiling = std::fmin(ceiling, o.inkLo);
    else floor = std::fmax(floor, o.inkHi);
  }
  if (s.ink) low = std::fmin(low, s.inkLo - margin), top = std::fmax(top, s.inkHi + margin);
  low = std::fmax(low, floor + margin);
  top = std::fmin(top, ceiling - margin);
}

// A page's scroll, kept from frame to frame while it stays open.
MenuPage g_scrolledPage = nullptr;
double g_scroll = 0;

void DrawScrollMark(double x, double tip, double base) {
  const double half = std::fabs(tip - base) * 0.8;
  glColor3ub(200, 200, 200);
  glBegin(GL_TRIANGLES);
  glVertex2d(x - half, base);
  glVertex2d(x + half, base);
  glVertex2d(x, tip);
  glEnd();
  if (drawnTexts) {
    const double k = drawnScale;
    drawnTexts->push_back({k * (x - half + drawnOffset[0]), k * (std::fmin(tip, base) + drawnOffset[1]),
                           k * (x + half + drawnOffset[0]), k * (std::fmax(tip, base) + drawnOffset[1]),
                           tip > base ? "more above" : "more below", kDrawnScrollMark, 0});
  }
}

}  // namespace

namespace {
PageDrawing g_afterPage = nullptr;
}  // namespace

void DrawAfterPage(PageDrawing drawing) { g_afterPage = drawing; }

void DrawMenuPage() {
  g_afterPage = nullptr;
  StartMeasureFrame();
  if (!useEngineFont) MeasureListGlyphs();
  std::string crumb;
  if (displayMode == 0 && PageHasBackItem(currentPage)) {
    static char buffer[2048];
    crumb = AsDrawn(BuildBreadcrumb(buffer, sizeof buffer, menuStack));
  }
  taggedPosition = nullptr;
  std::vector<PageLine> lines;
  std::vector<std::string> helps;  // of every shown line, for the room kept below
  std::string selectedHelp;
  bool selectedHasHelp = false;
  WalkPage(currentPage, [&](int i, CMenuBase* item) {
    if (!item->IsVisible()) return true;
    columnTableColumns = 0;
    const char* t = item->GetText();
    if (!t) return false;
    if (std::strncmp(t, "#@25", 4) == 0) {
      if (auto* real = dynamic_cast<CMenuValueReal*>(item); real && real->tablePoint)
        taggedPosition = *real->tablePoint;
    }
    PageLine line;
    line.columns = columnTableColumns;
    line.text = AsDrawn(ParseLinePrefix(t, &line.dy, &line.dy2));
    line.item = item;
    line.colour = item->GetColor();
    line.selected = i == currentIndex;
    const char* help = item->GetHelp();
    if (help) helps.emplace_back(help);
    if (line.selected && help) selectedHelp = help, selectedHasHelp = true;
    lines.push_back(std::move(line));
    return true;
  });

  // The room the page keeps clear below it: the bottom strip with the
  // tallest help of the page in the full-screen menu; the window's bottom
  // (at the small menu's scale) otherwise.
  double bottom = 40;
  TextBlock banner;
  const bool strip = displayMode == 0;
  if (strip) {
    banner = BannerBlock();
    bottom = banner.top;
    // Many lines share one help: each is laid out once.
    std::sort(helps.begin(), helps.end());
    helps.erase(std::unique(helps.begin(), helps.end()), helps.end());
    for (const std::string& h : helps) bottom = std::fmax(bottom, HelpBlock(h.c_str(), banner).top);
    bottom += kGap * 2;
  }
  // The page's frame in the HUD: a point p lands at s x (p + o).
  const double s = drawnScale > 0 ? drawnScale : 1, ox = drawnOffset[0], oy = drawnOffset[1];
  const double height = HudHeight(HostScreenWidth, HostScreenHeight);
  // The small menu keeps to the tallest band of the window that the host's
  // displays leave free across its column.
  const bool small = displayMode == 1 || displayMode == 2;
  auto limits = [&](double x0, double x1, double& lo, double& hi) {
    lo = bottom, hi = 1e9;
    if (!small || g_keepClear.empty()) return;
    Band best{0, 0};
    for (const Band& f : FreeBands(g_keepClear, s * (x0 + ox), s * (x1 + ox), 0, height, kDisplayGap))
      if (f.hi - f.lo >= best.hi - best.lo) best = f;
    if (best.hi > best.lo) {
      lo = std::fmax(lo, best.lo / s - oy);
      if (best.hi < height) hi = best.hi / s - oy;
    }
  };
  double lo = 0, hi = 0;
  limits(kBarLeft, kBarLeft + kBarWidth, lo, hi);
  const double least = LeastSize(s);
  PageFitter fitter(lines, crumb, least, kGap / s - ox, (kHudWidth - kGap) / s - ox, displayMode == 2);
  fitter.SetLimits(lo, hi);
  PageFit fit = fitter.Fit();
  // Column tables too wide for the window at the least size show fewer
  // columns, round the selected one, as many as fit.
  if (!fit.across) {
    int most = 0;
    for (const PageLine& line : lines) most = std::max(most, line.columns);
    for (int shown = most - 1; shown >= 1; --shown) {
      columnsShown = shown;
      for (PageLine& line : lines) {
        if (line.columns <= shown) continue;
        const char* t = line.item->GetText();
        line.text = AsDrawn(ParseLinePrefix(t ? t : "", &line.dy, &line.dy2));
      }
      if (fitter.FitsAcross() || shown == 1) break;
    }
    columnsShown = 0;
    if (most > 1) fit = fitter.Fit();
  }
  if (fit.zoom > 1 && small) {
    double x0 = 0, x1 = 0;
    fitter.Column(fit, x0, x1);
    limits(x0, x1, lo, hi);
    fitter.SetLimits(lo, hi);
  }
  // A zoomed column reaching over the set-up views' texts keeps above them,
  // its lines scrolling in the room left.
  if (fit.zoom > 1 && strip && drawLinks.trackHudTextBoxes) {
    std::vector<ScreenBox> texts;
    drawLinks.trackHudTextBoxes(texts);
    double x0 = 0, x1 = 0;
    fitter.Column(fit, x0, x1);
    const double top = MenuLayoutFor(ViewAspect()).baseY;
    for (const ScreenBox& b : texts)
      if (b.x0 < x1 && x0 < b.x1 && b.y1 < top) lo = std::fmax(lo, b.y1 + kGap * 2);
    fitter.SetLimits(lo, hi);
  }
  if (currentPage != g_scrolledPage) g_scrolledPage = currentPage, g_scroll = 0;
  fitter.Place(fit, g_scroll);
  g_scroll = fit.scroll;
  const MenuLineLayout l = MenuLayoutFor(ViewAspect());

  // The zoomed frame: page point p = a + g (z - a).
  const double g = fit.zoom, ax = fit.anchorX, ay = fit.anchorY;
  glPushMatrix();
  glTranslated(ax, ay, 0);
  glScaled(g, g, 1);
  glTranslated(-ax, -ay, 0);
  const double savedOffset[2] = {drawnOffset[0], drawnOffset[1]};
  drawnScale = s * g;
  drawnOffset[0] = (ax * (1 - g) + ox) / g;
  drawnOffset[1] = (ay * (1 - g) + oy) / g;
  leastRunSize = static_cast<float>(fitter.Least() / g);

  if (!crumb.empty()) {
    glColor3ub(49, 119, 119);
    drawnTag = kDrawnTrail;
    for (std::size_t k = 0; k < fit.crumbLines.size(); ++k)
      DrawAsText(fit.crumbLines[k], kBarLeft, fit.crumbYs[k], fit.crumbSize, true);
  }
  const double right = kBarLeft + kBarWidth;
  drawnTag = 0;
  // Half a pixel, within a quarter of the least room between lines.
  const double margin = std::fmin(0.5 / PixelsPerUnitUp(), kGap * fit.text / 4);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const PageLine& line = lines[n];
    if (line.drawn) {
      const double y = line.y + fit.scroll;
      if (line.selected) {
        double low = 0, top = 0;
        BarReach(lines, n, fit, margin, low, top);
        low += fit.scroll, top += fit.scroll;
        ColourQuad(160, 160, 160, 255, kBarLeft, top, right, low);
        if (drawnTexts) {
          const double k = drawnScale;
          drawnTexts->push_back({k * (kBarLeft + drawnOffset[0]), k * (low + drawnOffset[1]),
                                 k * (right + drawnOffset[0]), k * (top + drawnOffset[1]), "", kDrawnSelectionBar, 0});
        }
        glColor3ub(255, 255, 40);
        drawingSelectedLine = true;
      } else {
        glColor3ub(uint8_t(line.colour >> 16), uint8_t(line.colour >> 8), uint8_t(line.colour));
      }
      DrawAsText(line.text, kTextX, y, static_cast<float>(l.size * fit.text), true);
      drawingSelectedLine = false;
    }
    ++drawnTag;
  }
  const double middle = (kBarLeft + right) / 2;
  if (fit.moreAbove) DrawScrollMark(middle, fit.above + kMark - 1, fit.above + 1);
  if (fit.moreBelow) DrawScrollMark(middle, fit.below - kMark + 1, fit.below - 1);
  glPopMatrix();
  drawnScale = s;
  drawnOffset[0] = savedOffset[0];
  drawnOffset[1] = savedOffset[1];
  if (strip) {
    drawnTag = kDrawnBanner;
    DrawBlock(banner);
    if (selectedHasHelp) {
      glColor4ub(192, 192, 192, 255);
      drawnTag = kDrawnHelp;
      DrawBlock(HelpBlock(selectedHelp.c_str(), banner));
    }
  }
  leastRunSize = 0;
  drawnTag = kDrawnOther;
}

CheckerboardPattern CheckerboardFor(int m) {
  CheckerboardPattern c{};
  const bool near = m == 2 || (m >= 3 && m <= 5);
  c.p = near ? 0.9 : 0.3;
  c.topY = near ? 120 : 300;
  c.bottomEdge = near ? 800 : 1600;
  c.discs = m >= 3 && m <= 8;
  c.disc[3] = 255;
  if (c.discs) c.disc[(m - 3) % 3] = 255;
  // Column edges in cells: half cells at both ends. Products are taken
  // before dividing by 3 so that whole positions come out whole.
  static const double kEdges[5] = {0, 0.5, 1.5, 2.5, 3};
  int top[5][2], bottom[5][2];
  const double start = (1080 - c.p * 880.0) / 2;
  for (int i = 0; i < 5; ++i) {
    top[i][0] = static_cast<int>(100 + kEdges[i] * 880.0 / 3.0);
    top[i][1] = c.topY;
    bottom[i][0] = static_cast<int>(start + kEdges[i] * c.p * 880.0 / 3.0);
    bottom[i][1] = c.bottomEdge - 100;
  }
  const double e = std::pow(c.p, 0.25);
  const double rows[4] = {0.5 * e, e * e, e * e * e, 0.5 * e * e * e * e};
  const double h = rows[0] + rows[1] + rows[2] + rows[3];
  const double f[5] = {0, rows[0] / h, (rows[0] + rows[1]) / h, (rows[0] + rows[1] + rows[2]) / h,
                       1};
  for (int r = 0; r < 5; ++r) {
    for (int i = 0; i < 5; ++i) {
      int* g = c.grid[r * 5 + i];
      if (r == 0) {
        g[0] = top[i][0], g[1] = top[i][1];
      } else if (r == 4) {
        g[0] = bottom[i][0], g[1] = bottom[i][1];
      } else {
        for (int k = 0; k < 2; ++k)
          g[k] = static_cast<int>(top[i][k] * (1 - f[r]) + bottom[i][k] * f[r]);
      }
    }
  }
  return c;
}

void DrawCheckerboard(int mode, double screenDiagonalIn) {
  const CheckerboardPattern c = CheckerboardFor(mode);
  ColourQuad(255, 255, 255, 255, 0, 0, 1080, c.bottomEdge);
  static const int kCorners[4] = {6, 8, 16, 18};
  const double a = std::sqrt(0.7596439169139466) * screenDiagonalIn * 0.0254 / 1920.0;
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 2; ++k) {
      checkerboardCornersHud[i][k] = c.grid[kCorners[i]][k];
      checkerboardCornersMetres[i][k] = c.grid[kCorners[i]][k] * a;
    }
  }
  if (c.discs) {
    glColor4ub(c.disc[0], c.disc[1], c.disc[2], c.disc[3]);
    for (int i = 0; i < 4; ++i) {
      const double r = i < 2 ? 100.0 : 100.0 * c.p;
      const double cx = checkerboardCornersHud[i][0], cy = checkerboardCornersHud[i][1];
      glBegin(GL_TRIANGLE_FAN);
      for (int v = 0; v < 32; ++v) {
        const double t = v * M_PI / 16.0;
        glVertex2d(cx + std::sin(t) * r, cy + std::cos(t) * r);
      }
      glEnd();
    }
    return;
  }
  static const int kSquares[8][4] = {{0, 1, 5, 6},     {2, 3, 7, 8},     {6, 7, 11, 12},
                                     {8, 9, 13, 14},   {10, 11, 15, 16}, {12, 13, 17, 18},
                                     {16, 17, 21, 22}, {18, 19, 23, 24}};
  glColor4ub(0, 0, 0, 255);
  glBegin(GL_QUADS);
  for (const auto& q : kSquares) {
    for (int idx : {q[0], q[1], q[3], q[2]}) glVertex2i(c.grid[idx][0], c.grid[idx][1]);
  }
  glEnd();
}

namespace {

// The alignment code a message ends with ("#m0#", "#r0#", "#l0#"): each of
// its lines keeps it where the message is broken. Empty when it has none.
std::string TrailingAlignment(const std::string& text) {
  if (text.size() < 4 || text.back() != '#') return "";
  const std::size_t open = text.rfind('#', text.size() - 2);
  if (open == std::string::npos || open + 2 > text.size() - 1) return "";
  if (std::strchr("mrl", text[open + 1]) == nullptr) return "";
  for (std::size_t k = open + 2; k + 1 < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return "";
  return text.substr(open);
}

// A message as it is drawn: narrowed to the window, never under `least`;
// where it is still too wide, broken between words onto further lines
// below the first, each inside the window; moved into the window.
struct FittedMessage {
  std::vector<std::string> lines;
  std::vector<double> ys;
  float size = 1;
  double dx = 0;
  std::vector<Box> boxes;      // its runs, before dx
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // their extent, before dx
};

// The runs' boxes of the lines at their baselines, from `x` at `size`, and
// their extent; false when nothing shows.
bool MeasureLines(FittedMessage& f, double x, float size) {
  static MarkupLayout layout;
  f.boxes.clear();
  f.x0 = f.y0 = 1e9, f.x1 = f.y1 = -1e9;
  for (std::size_t k = 0; k < f.lines.size(); ++k) {
    LayoutMeasured(f.lines[k].c_str(), x, f.ys[k], size, layout);
    for (const MarkupRun& run : layout.runs) {
      const GlyphReach r = GlyphReachOf(run.text, run.length, run.size);
      if (r.above + r.below <= 0) continue;
      f.boxes.push_back({run.x, run.y - r.below, run.x + run.width, run.y + r.above});
      f.x0 = std::fmin(f.x0, run.x), f.x1 = std::fmax(f.x1, run.x + run.width);
      f.y0 = std::fmin(f.y0, run.y - r.below), f.y1 = std::fmax(f.y1, run.y + r.above);
    }
  }
  return !f.boxes.empty();
}

bool FitMessage(const HudMessage& m, double least, double height, FittedMessage& f) {
  auto measure = [&](float at) { return MeasureLines(f, m.x, at); };
  f.lines = {m.text};
  f.ys = {double(m.y)};
  f.size = m.size;
  f.dx = 0;
  if (!measure(f.size)) return false;
  const double room = kHudWidth - 2 * kGap;
  if (f.x1 - f.x0 > room + kEps) {
    f.size = static_cast<float>(std::fmax(f.size * room / (f.x1 - f.x0), least));
    measure(f.size);
  }
  if (f.x1 - f.x0 > room + kEps) {
    // Broken within a window's width placed as the message's pen keeps its
    // place along the text (its left end, centre or right end).
    const double along = (m.x - f.x0) / (f.x1 - f.x0);
    const double lo = m.x - along * room;
    TextBlock b;
    b.lines = WrapWords(f.lines, f.size, m.x, lo, lo + room, TrailingAlignment(m.text).c_str());
    b.x = m.x;
    b.least = leastRunSize;
    StackBlock(b, f.size, 1, 0, 0);
    f.lines = b.lines;
    f.ys = b.ys;
    for (double& y : f.ys) y += m.y - b.ys.front();
    measure(f.size);
    // Kept inside the window up and down.
    double dy = 0;
    if (f.y0 < kGap) dy = kGap - f.y0;
    else if (f.y1 > height - kGap) dy = std::fmax(height - kGap - f.y1, kGap - f.y0);
    if (dy != 0) {
      for (double& y : f.ys) y += dy;
      measure(f.size);
    }
  }
  if (f.x1 - f.x0 <= room + kEps) {
    if (f.x0 < kGap) f.dx = kGap - f.x0;
    if (f.x1 > kHudWidth - kGap) f.dx = kHudWidth - kGap - f.x1;
  }
  return true;
}

void DrawFitted(const FittedMessage& f, const HudMessage& m) {
  for (std::size_t k = 0; k < f.lines.size(); ++k)
    DrawMarkupText(f.lines[k].c_str(), m.x + f.dx, f.ys[k], f.size, m.shadow);
}

// How far up or down boxes spanning [x0, x1] x [y0, y1] move to the
// nearest band that `taken` leaves free across them (0 where they are clear
// already); false when no band is tall enough.
bool ClearShift(const std::vector<Box>& boxes, double x0, double y0, double x1, double y1,
                const std::vector<ScreenBox>& taken, double height, double& dy) {
  dy = 0;
  bool over = false;
  for (const Box& b : boxes)
    for (const ScreenBox& t : taken) over = over || (b.x0 < t.x1 && t.x0 < b.x1 && b.y0 < t.y1 && t.y0 < b.y1);
  if (!over) return true;
  double best = 1e9;
  for (const Band& band : FreeBands(taken, x0, x1, 0, height, kGap)) {
    if (band.hi - band.lo < y1 - y0) continue;
    // The nearest place in the band to where it was asked for.
    const double move = std::clamp(y0, band.lo, band.hi - (y1 - y0)) - y0;
    if (std::fabs(move) < std::fabs(best)) best = move;
  }
  if (best > 1e8) return false;
  dy = best;
  return true;
}

// A message drawn while the menu is open takes a place no menu text has:
// fitted to the window at no less than the host's text height, then moved
// up or down to the nearest band that the menu's texts and the messages
// placed before it leave free. `taken`: boxes in HUD units; each message
// placed is added.
void DrawMessagesClear(const std::vector<HudMessage>& messages, std::vector<ScreenBox>& taken) {
  const double height = HudHeight(HostScreenWidth, HostScreenHeight);
  leastRunSize = static_cast<float>(LeastSize(1));
  FittedMessage f;
  for (const HudMessage& m : messages) {
    if (!FitMessage(m, LeastSize(1), height, f)) continue;
    const double dx = f.dx;
    std::vector<Box> moved = f.boxes;
    for (Box& b : moved) b.x0 += dx, b.x1 += dx;
    double dy = 0;
    ClearShift(moved, f.x0 + dx, f.y0, f.x1 + dx, f.y1, taken, height, dy);
    for (double& y : f.ys) y += dy;
    DrawFitted(f, m);
    taken.push_back({f.x0 + dx, f.y0 + dy, f.x1 + dx, f.y1 + dy});
  }
  leastRunSize = 0;
}

// The debug logs' lines, gathered while the menu is open instead of drawn
// where the log puts them: one block for each colour the log sets.
struct DebugBlock {
  uint8_t colour[4] = {255, 255, 255, 255};
  std::vector<std::string> lines;
  std::vector<double> ys;
  double x = 0;  // the log draws its lines from one x
  float size = 1;
};
std::vector<DebugBlock> g_debugBlocks;

void GatherDebugColour(int r, int g, int b, int a) {
  g_debugBlocks.emplace_back();
  DebugBlock& d = g_debugBlocks.back();
  d.colour[0] = uint8_t(r), d.colour[1] = uint8_t(g), d.colour[2] = uint8_t(b), d.colour[3] = uint8_t(a);
}

void GatherDebugLine(float x, float y, float scale, const char* line) {
  if (g_debugBlocks.empty()) GatherDebugColour(255, 255, 255, 255);
  DebugBlock& d = g_debugBlocks.back();
  d.lines.emplace_back(line);
  d.ys.push_back(y);
  d.x = x, d.size = scale;
}

// The debug logs over the open menu: each log's lines kept together and
// moved up or down to the nearest band the menu's texts leave free, as a
// message is; where no band holds a whole log, each line on its own.
// Lines with no free place at all are left out, never drawn over the menu.
void DrawDebugClear(std::vector<ScreenBox>& taken) {
  g_debugBlocks.clear();
  SetDebugTextOutput(GatherDebugLine, GatherDebugColour);
  DrawHudDebug();
  DrawHudDebugLong();
  SetDebugTextOutput(DebugTextLine, DebugTextColour);
  const double height = HudHeight(HostScreenWidth, HostScreenHeight);
  // Places lines [from, to) of a block together; false when they find no room.
  auto place = [&](const DebugBlock& d, std::size_t from, std::size_t to) {
    FittedMessage f;
    f.lines.assign(d.lines.begin() + std::ptrdiff_t(from), d.lines.begin() + std::ptrdiff_t(to));
    f.ys.assign(d.ys.begin() + std::ptrdiff_t(from), d.ys.begin() + std::ptrdiff_t(to));
    if (!MeasureLines(f, d.x, d.size)) return true;
    double dy = 0;
    if (!ClearShift(f.boxes, f.x0, f.y0, f.x1, f.y1, taken, height, dy)) return false;
    glColor4ubv(d.colour);
    for (std::size_t k = 0; k < f.lines.size(); ++k) DrawMarkupText(f.lines[k].c_str(), d.x, f.ys[k] + dy, d.size, false);
    taken.push_back({f.x0, f.y0 + dy, f.x1, f.y1 + dy});
    return true;
  };
  for (const DebugBlock& d : g_debugBlocks)
    if (!place(d, 0, d.lines.size()))
      for (std::size_t k = 0; k < d.lines.size(); ++k) place(d, k, k + 1);
  g_debugBlocks.clear();
}

// The tracking set-up HUD of the full-screen menu, drawn before the page.
// The page then finds the blending and colour it had before.
void DrawTrackingUnderMenu(const HudSettings& cfg, bool pluginView) {
  GLint source = GL_ONE, destination = GL_ZERO;
  glGetIntegerv(GL_BLEND_SRC, &source);
  glGetIntegerv(GL_BLEND_DST, &destination);
  const GLboolean blend = glIsEnabled(GL_BLEND), texture = glIsEnabled(GL_TEXTURE_2D);
  GLfloat colour[4] = {1, 1, 1, 1};
  glGetFloatv(GL_CURRENT_COLOR, colour);
  if (drawLinks.trackHudDraw) drawLinks.trackHudDraw();
  PlayerPosition p;
  if (drawLinks.playerPosition) drawLinks.playerPosition(p.x, p.y, p.z);
  const double k = drawLinks.viewHudScale ? drawLinks.viewHudScale() : 1.0;
  const bool host_camera = drawLinks.hostCameraActive && drawLinks.hostCameraActive();
  if (!pluginView && !(host_camera && !cfg.forceArcadeMode) && drawLinks.trackHudDrawMarker) {
    const double half = drawLinks.viewHudHalfHeight ? drawLinks.viewHudHalfHeight() : 0.0;
    drawLinks.trackHudDrawMarker(540 + k * p.x, half - k * p.z);
  }
  if (drawLinks.trackHudDrawDebugPoints) drawLinks.trackHudDrawDebugPoints();
  FlushText();
  glBlendFunc(GLenum(source), GLenum(destination));
  (blend ? glEnable : glDisable)(GL_BLEND);
  (texture ? glEnable : glDisable)(GL_TEXTURE_2D);
  glColor4fv(colour);
}

}  // namespace

void DrawMessagesFitted(const std::vector<HudMessage>& messages) {
  if (textSuppressed) return;
  const double height = HudHeight(HostScreenWidth, HostScreenHeight);
  FittedMessage f;
  for (const HudMessage& m : messages)
    if (FitMessage(m, std::fmin(double(m.size), LeastSize(1)), height, f)) DrawFitted(f, m);
}

void DrawHud() {
  const HudSettings cfg = ReadHudSettings();
  textSuppressed = false;
  // Over the open menu the messages wait for its page: they go where its
  // texts are not.
  const bool placeMessages = menuOpen && checkerboardMode <= 0;
  std::vector<HudMessage> messages;
  if (placeMessages) {
    messages = LiveMessages();
  } else {
    drawnTag = kDrawnMessage;
    DrawMessages();
    drawnTag = kDrawnOther;
  }
  useEngineFont = cfg.menuFonts != 0;
  if (drawLinks.pluginsDrawOsd) drawLinks.pluginsDrawOsd();
  FlushText();

  if (!menuOpen) {
    const double fetched = drawLinks.cameraImageTime ? drawLinks.cameraImageTime() : 0.0;
    if (fetched != 0 && tracking::GetTimeMs() - fetched < 250) {
      textSuppressed = true;
      if (drawLinks.pluginsHudDisplay) drawLinks.pluginsHudDisplay();
      textSuppressed = false;
    }
    if (drawLinks.trackHudResetCapture) drawLinks.trackHudResetCapture();
    return;
  }

  displayMode = cfg.menuPosition;
  glClear(GL_DEPTH_BUFFER_BIT);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_ALPHA_TEST);

  if (checkerboardMode > 0) {
    DrawCheckerboard(checkerboardMode, cfg.screenDiagonalIn);
    return;
  }

  const bool plugin_view = PluginViewActive();
  if (plugin_view) {
    if (displayMode == 0) ColourQuad(0, 0, 80, 120, 0, 15, 428, 640);
    displayMode = 3;
  } else if (displayMode == 0) {
    ColourQuad(0, 0, 80, 120, 0, 15, 1080, 640);
  }
  // What the set-up views and the page draw, in HUD units, for the messages
  // to keep off.
  std::vector<DrawnText> own;
  std::vector<DrawnText>* const drawn = drawnTexts ? drawnTexts : &own;
  const std::size_t first = drawn->size();
  drawnTexts = drawn;
  // The set-up view, its marker and the tracking's debug points keep their
  // places on the screen: the menu is drawn over them.
  if (displayMode == 0) DrawTrackingUnderMenu(cfg, plugin_view);

  glPushMatrix();
  const float s = cfg.smallMenuScale > 0 ? cfg.smallMenuScale : 1.0f;
  if (displayMode == 1) {
    glScalef(s, s, s);
    glTranslatef(0, -35, 0);
    drawnScale = s, drawnOffset[0] = 0, drawnOffset[1] = -35;
  } else if (displayMode == 2) {
    glScalef(s, s, s);
    glTranslatef(1080 / s - 430, -35, 0);
    drawnScale = s, drawnOffset[0] = 1080 / s - 430, drawnOffset[1] = -35;
  }
  if (!plugin_view) {
    float m[16];
    FlatOverlayMatrix(HostPlayerSettings.RotateDegrees, HudHeight(HostScreenWidth, HostScreenHeight),
                      HostScreenWidth, 0, 0, cfg.flipMenu, m);
    g_keepClear = HostDisplaysInHud(HostDisplays(), m);
  }
  DrawMenuPage();
  drawnTexts = drawn == &own ? nullptr : drawn;
  g_keepClear.clear();
  FlushText();
  glPopMatrix();
  drawnScale = 1, drawnOffset[0] = drawnOffset[1] = 0;
  // The set-up views' and the page's texts: the messages and debug logs
  // keep off them.
  std::vector<ScreenBox> taken;
  for (std::size_t i = first; i < drawn->size(); ++i)
    taken.push_back({(*drawn)[i].x0, (*drawn)[i].y0, (*drawn)[i].x1, (*drawn)[i].y1});
  // The stereo output's status lines go where the messages go.
  if (drawLinks.stereoStatus) {
    const std::vector<HudMessage> status = drawLinks.stereoStatus();
    messages.insert(messages.end(), status.begin(), status.end());
  }
  if (!messages.empty()) {
    drawnTag = kDrawnMessage;
    DrawMessagesClear(messages, taken);
    drawnTag = kDrawnOther;
    FlushText();
  }

  if (const PageDrawing asked = g_afterPage) {
    g_afterPage = nullptr;
    asked(taken);
    FlushText();
  }
  if (displayMode == 0) DrawDebugClear(taken);
  if (drawLinks.pluginsHudDisplay) drawLinks.pluginsHudDisplay();
  FlushText();
  glEnable(GL_DEPTH_TEST);
  glClear(GL_DEPTH_BUFFER_BIT);
}

}  // namespace hud
