// HUD drawing without GL: placement matrices, the flat overlay, the
// breadcrumb, line layout, the calibration grid, messages on a fake clock
// and the clipboard writer.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings.h"
#include "hud/host_displays.h"
#include "hud/hud_draw.h"
#include "hud/markup.h"
#include "settings/reality_settings.h"
#include "windows.h"

namespace {

using Vec3 = std::array<double, 3>;

// Applies a column-major 4 x 4 matrix to a point (w = 1).
Vec3 Apply(const float* m, Vec3 v) {
  Vec3 out{};
  for (int r = 0; r < 3; ++r)
    out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r];
  return out;
}

void ExpectNear(Vec3 got, Vec3 want, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << what << " component " << i;
}

void Identity(float* m) {
  for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

// A view: uniform scale k and a quarter turn about y (x -> -z, z -> x),
// no translation.
void ScaledQuarterTurn(float k, float* m) {
  Identity(m);
  m[0] = 0, m[2] = -k;   // x axis goes to -z
  m[8] = k, m[10] = 0;   // z axis goes to +x
  m[5] = k;
}

// ---------------------------------------------------------------------------
// 3D placement

struct PlacementCase {
  const char* name;
  bool scaledView;  // else identity
  Vec3 head;
  bool menuOpen;
  int position;
  int type;
  Vec3 hudPoint;
  Vec3 want;  // eye-space point
};

TEST(HudPlacement, PanelLandsWhereEachModeSays) {
  const double c = std::cos(-45.0), s = std::sin(-45.0);  // -45 taken as radians
  const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
  const PlacementCase cases[] = {
      // Open before any closed frame: stored placement is identity and origin.
      {"open first", false, {10, 20, 30}, true, 0, 0, {214, 400, 0}, {0, 0, 0}},
      {"open first corner", false, {10, 20, 30}, true, 0, 0, {0, 0, 0}, {-256.8, -480, 0}},
      // Closed: 500 units ahead of the head, square to the view.
      {"closed", false, {10, 20, 30}, false, 0, 0, {214, 400, 0}, {10, 20, -470}},
      {"closed x step", false, {10, 20, 30}, false, 0, 0, {224, 400, 0}, {22, 20, -470}},
      // A scaled, turned view: the head's image plus 500 units (x2) ahead.
      {"turned view", true, {10, 20, 30}, false, 0, 0, {214, 400, 0}, {30, 20, -1010}},
      {"turned view x step", true, {10, 20, 30}, false, 0, 0, {224, 400, 0}, {54, 20, -1010}},
      // Small left and right: fixed places, turned 30 degrees, scale 2.4.
      {"small left", false, {1, 2, 3}, false, 1, 0, {224, 400, 0},
       {-1000 + 24 * c30, 0, -24 * s30}},
      {"small right", false, {1, 2, 3}, false, 2, 0, {224, 400, 0},
       {1000 + 24 * c30, 0, 24 * s30}},
      {"unknown position", false, {1, 2, 3}, false, 3, 0, {5, 6, 7}, {5, 6, 7}},
      // Host screens: centred, tilted by -45 radians, scale 1.3.
      {"host screens centre", false, {1, 2, 3}, false, 0, 1, {540, 400, 0}, {0, -250, -300}},
      {"host screens up", false, {1, 2, 3}, false, 0, 1, {540, 410, 0},
       {0, -250 + 13 * c, -300 + 13 * s}},
  };
  for (const PlacementCase& k : cases) {
    hud::HudPlacementInput in{};
    if (k.scaledView)
      ScaledQuarterTurn(2.0f, in.view);
    else
      Identity(in.view);
    Identity(in.projection);
    in.projection[11] = -1;  // any projection is handed through as it is
    for (int i = 0; i < 3; ++i) in.head[i] = k.head[i];
    in.menuOpen = k.menuOpen;
    in.menuPosition = k.position;
    in.smallMenuScale = 0.8f;
    hud::HudPlacementState state;
    float mv[16], p[16];
    Identity(mv);
    Identity(p);
    hud::ComputeHudPlacement(in, state, mv, p, k.type);
    ExpectNear(Apply(mv, k.hudPoint), k.want, k.name);
    EXPECT_EQ(std::memcmp(p, in.projection, sizeof p), 0) << k.name;
  }
}

TEST(HudPlacement, OpenMenuStaysWhereItOpenedAndTypeTwoWritesNothing) {
  hud::HudPlacementInput in{};
  Identity(in.view);
  Identity(in.projection);
  in.head[0] = 100;
  in.menuPosition = 0;
  hud::HudPlacementState state;
  float mv[16], p[16];
  hud::ComputeHudPlacement(in, state, mv, p, 0);  // closed: follows the head
  in.menuOpen = true;
  in.head[0] = -300;  // the player moves
  ScaledQuarterTurn(1.0f, in.view);  // and turns
  hud::ComputeHudPlacement(in, state, mv, p, 0);
  // The panel centre keeps its place in the scene: only the view moves it.
  ExpectNear(Apply(mv, {214, 400, 0}), Apply(in.view, {100, 0, -500}), "open");
  // A host-screen call with the menu closed refreshes the placement too.
  in.menuOpen = false;
  Identity(in.view);
  hud::ComputeHudPlacement(in, state, mv, p, 1);
  in.menuOpen = true;
  hud::ComputeHudPlacement(in, state, mv, p, 0);
  ExpectNear(Apply(mv, {214, 400, 0}), {-300, 0, -500}, "after type 1");

  float before_mv[16], before_p[16];
  for (int i = 0; i < 16; ++i) before_mv[i] = mv[i] = float(i), before_p[i] = p[i] = float(-i);
  hud::ComputeHudPlacement(in, state, mv, p, 2);
  EXPECT_EQ(std::memcmp(mv, before_mv, sizeof mv), 0);
  EXPECT_EQ(std::memcmp(p, before_p, sizeof p), 0);
}

// ---------------------------------------------------------------------------
// Flat overlay

struct OverlayCase {
  const char* name;
  int rotate;
  float hudHeight;
  int window;
  float dx, dy;
  int flip;
  Vec3 hud;
  double wantX, wantY;  // normalised device coordinates
};

TEST(HudPlacement, FlatOverlayTurnsShiftsAndFlips) {
  const float h = 607.5f;  // 1920 x 1080
  const double k = 1080.0 / 1920.0;
  const OverlayCase cases[] = {
      {"plain origin", 0, h, 1920, 0, 0, 0, {0, 0, 0}, -1, -1},
      {"plain far corner", 0, h, 1920, 0, 0, 0, {1080, h, 0}, 1, 1},
      {"quarter turn", 1, h, 1920, 0, 0, 0, {0, 0, 0}, -1, 1},
      {"half turn", 2, h, 1920, 0, 0, 0, {0, 0, 0}, 1, 1},
      {"three quarters", 3, h, 1920, 0, 0, 0, {0, 0, 0}, 1, -1},
      {"shift", 0, h, 1920, 10, 0, 0, {0, 0, 0}, -1 + 10 * k * 2 / 1080, -1},
      // Turned with the picture: (10, 0) becomes (0, -10), then the turn.
      {"shift turned", 1, h, 1920, 10, 0, 0, {0, 0, 0}, -1 - 10 * k * 2 / h, 1},
      {"flip 1 origin", 0, 1080, 1080, 0, 0, 1, {0, 0, 0}, 1, -1},
      {"flip 1 right", 0, 1080, 1080, 0, 0, 1, {1080, 0, 0}, 1, 1},
      {"flip 2 origin", 0, h, 1920, 0, 0, 2, {0, 0, 0}, -1, 1},
      // Outside 0..3: not turned and not shifted.
      {"rotation 5", 5, h, 1920, 10, 10, 0, {0, 0, 0}, -1, -1},
  };
  for (const OverlayCase& c : cases) {
    float m[16];
    hud::FlatOverlayMatrix(c.rotate, c.hudHeight, c.window, c.dx, c.dy, c.flip, m);
    const Vec3 got = Apply(m, c.hud);
    EXPECT_NEAR(got[0], c.wantX, 1e-4) << c.name;
    EXPECT_NEAR(got[1], c.wantY, 1e-4) << c.name;
  }
  EXPECT_FLOAT_EQ(hud::HudHeight(1080, 1920), 1920.0f);  // RotateDegrees 1 on 1920 x 1080
  EXPECT_FLOAT_EQ(hud::HudHeight(1920, 1080), 607.5f);
}

// ---------------------------------------------------------------------------
// Breadcrumb

// Pages linked by sub-menu items: page i holds a title, a back item (from
// level 1 on), the sub-menu to page i + 1 and the terminator.
struct MenuChain {
  std::vector<std::unique_ptr<hud::CMenuBase>> items;
  std::vector<std::vector<hud::CMenuBase*>> pages;
  std::vector<std::string> titles;

  explicit MenuChain(int depth, std::size_t titleLength = 0) {
    pages.resize(depth + 1);
    for (int i = 0; i <= depth; ++i) {
      std::string t = titleLength ? std::string(titleLength, char('a' + i % 26))
                                  : "#c0f0#Level " + std::to_string(i + 1) + "#r0#";
      titles.push_back(t);
    }
    for (int i = depth; i >= 0; --i) {
      auto& page = pages[i];
      page.push_back(Own(new hud::CMenuInfo("#@00#Title")));
      if (i > 0) page.push_back(Own(new hud::CMenuBack("Back", nullptr, nullptr)));
      if (i < depth)
        page.push_back(Own(new hud::CMenuSubMenu(titles[i + 1].c_str(), pages[i + 1].data(),
                                                 nullptr, nullptr, nullptr, 0)));
      page.push_back(Own(new hud::CMenuLast()));
    }
  }
  hud::CMenuBase* Own(hud::CMenuBase* item) {
    items.emplace_back(item);
    return item;
  }
  // Opens pages 1..levels from page 0.
  void Open(int levels) {
    hud::menuStack = nullptr;
    hud::currentPage = pages[0].data();
    for (int i = 0; i < levels; ++i) {
      hud::currentIndex = i == 0 ? 1 : 2;
      hud::PushMenu(hud::ItemAt(hud::currentPage, hud::currentIndex));
      hud::currentPage = pages[i + 1].data();
    }
  }
  ~MenuChain() {
    hud::menuStack = nullptr;
    hud::currentPage = nullptr;
  }
};

std::string Separator(char digit) {
  return std::string(" #c077#\x95#c") + digit + "77# ";
}

// The spans a column keeps free of the host's displays: boxes beside the
// column count for nothing, overlapping ones merge, the gap widens each.
TEST(HudHostDisplays, FreeBandsLeftByTheBoxesAcrossAColumn) {
  using hud::Band;
  using hud::ScreenBox;
  struct Case {
    const char* what;
    std::vector<ScreenBox> boxes;
    std::vector<std::pair<double, double>> free;
  };
  const Case cases[] = {
      {"none", {}, {{0, 800}}},
      {"beside the column", {{500, 10, 600, 100}}, {{0, 800}}},
      {"at the bottom", {{20, 10, 140, 100}}, {{0, 5}, {105, 800}}},
      {"touching the bottom", {{20, 0, 140, 100}}, {{105, 800}}},
      {"two that overlap", {{20, 200, 140, 300}, {100, 280, 300, 400}}, {{0, 195}, {405, 800}}},
      {"bottom and top", {{20, 10, 140, 100}, {300, 700, 380, 900}}, {{0, 5}, {105, 695}}},
      {"over the whole height", {{0, -50, 50, 900}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<double, double>> got;
    for (const Band& b : hud::FreeBands(c.boxes, 10, 400, 0, 800, 5)) got.emplace_back(b.lo, b.hi);
    EXPECT_EQ(got, c.free);
  }
}

// A drawing of 200 x 100 asked for at (600, 400) in a 1000 x 800 area: where
// the boxes leave it its place, it stays; else it moves to the nearest
// place of the free rectangle that holds it largest, scaled down where none
// holds it whole, never under the least scale; boxes never under it.
TEST(HudHostDisplays, FreePlaceHoldsTheDrawingLargestNearestWhereAsked) {
  using hud::ScreenBox;
  const ScreenBox area{0, 0, 1000, 800}, want{600, 400, 800, 500};
  struct Case {
    const char* what;
    std::vector<ScreenBox> boxes;
    bool placed;
    ScreenBox at;
  };
  const Case cases[] = {
      {"none", {}, true, want},
      {"beside it", {{0, 0, 580, 800}}, true, want},
      {"over its left", {{0, 0, 650, 800}}, true, {655, 400, 855, 500}},
      {"a column on the left, a line across above", {{0, 0, 650, 800}, {0, 480, 1000, 520}}, true,
       {655, 375, 855, 475}},
      {"room of 150 across only", {{0, 0, 845, 800}}, true, {850, 425, 1000, 500}},
      {"room under a quarter", {{0, 0, 955, 800}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenBox at;
    ASSERT_EQ(hud::FreePlace(c.boxes, area, want, 5, 0.25, at), c.placed);
    if (!c.placed) continue;
    EXPECT_NEAR(at.x0, c.at.x0, 1e-9);
    EXPECT_NEAR(at.y0, c.at.y0, 1e-9);
    EXPECT_NEAR(at.x1, c.at.x1, 1e-9);
    EXPECT_NEAR(at.y1, c.at.y1, 1e-9);
    for (const ScreenBox& b : c.boxes)
      EXPECT_FALSE(at.x0 < b.x1 && b.x0 < at.x1 && at.y0 < b.y1 && b.y0 < at.y1) << "over a box";
  }
}

// A box of the window (device coordinates) comes back in HUD units through
// the HUD's own overlay matrix, turned with the host's screen.
TEST(HudHostDisplays, WindowBoxesInHudUnitsForEachTurn) {
  const float h = hud::HudHeight(640, 480);  // 810
  // Window pixels 16..136 across, 16..76 up of 640 x 480.
  const hud::ScreenBox ndc{16 / 320.0 - 1, 16 / 240.0 - 1, 136 / 320.0 - 1, 76 / 240.0 - 1};
  struct Case {
    int rotate;
    hud::ScreenBox hud;
  };
  const double k = 1080.0 / 640;
  const Case cases[] = {
      {0, {16 * k, 16 * k, 136 * k, 76 * k}},
      // A quarter turn: window up is HUD left.
      {1, {1080 - 76 * 540 / 240.0, 16 * h / 640, 1080 - 16 * 540 / 240.0, 136 * h / 640}},
      // Turned half round: the box lies at the far corner of the HUD.
      {2, {1080 - 136 * k, h - 76 * k, 1080 - 16 * k, h - 16 * k}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate);
    float m[16];
    hud::FlatOverlayMatrix(c.rotate, h, 640, 0, 0, 0, m);
    const std::vector<hud::ScreenBox> got = hud::HostDisplaysInHud({ndc}, m);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0].x0, c.hud.x0, 1e-3);
    EXPECT_NEAR(got[0].y0, c.hud.y0, 1e-3);
    EXPECT_NEAR(got[0].x1, c.hud.x1, 1e-3);
    EXPECT_NEAR(got[0].y1, c.hud.y1, 1e-3);
  }
  const float singular[16] = {};
  EXPECT_TRUE(hud::HostDisplaysInHud({ndc}, singular).empty());
}

TEST(HudBreadcrumb, TitlesFromTheRootDownWithFadingColours) {
  struct Case {
    int depth;
    std::string want;
  } cases[] = {
      {1, "Level 2"},
      {2, "Level 2" + Separator('7') + "Level 3"},
      {3, "Level 2" + Separator('5') + "Level 3" + Separator('7') + "Level 4"},
  };
  for (const Case& c : cases) {
    MenuChain chain(c.depth);
    chain.Open(c.depth);
    char buffer[2048];
    EXPECT_EQ(std::string(hud::BuildBreadcrumb(buffer, sizeof buffer, hud::menuStack)), c.want)
        << c.depth;
  }
  MenuChain root(2);
  root.Open(0);
  EXPECT_FALSE(hud::PageHasBackItem(hud::currentPage));  // no breadcrumb on a root page
}

TEST(HudBreadcrumb, DeepStackKeepsSevenTitlesAndLongTitlesStayInside) {
  MenuChain chain(9);
  chain.Open(9);
  char buffer[2048];
  const std::string crumb = hud::BuildBreadcrumb(buffer, sizeof buffer, hud::menuStack);
  EXPECT_EQ(crumb.rfind(Separator('0') + "Level 4", 0), 0u) << crumb;  // one separator at the left
  EXPECT_NE(crumb.find("Level 8" + Separator('5') + "Level 9" + Separator('7') + "Level 10"),
            std::string::npos);
  EXPECT_EQ(crumb.find("Level 3"), std::string::npos);

  MenuChain longChain(8, 900);
  longChain.Open(8);
  char small[2048];
  const char* start = hud::BuildBreadcrumb(small, sizeof small, hud::menuStack);
  EXPECT_GE(start, small);
  EXPECT_LE(std::strlen(start), sizeof small - 1);
  const std::string text = start;
  EXPECT_EQ(text.substr(text.size() - 900), longChain.titles[8]);  // the newest title whole
}

// ---------------------------------------------------------------------------
// Layout

TEST(HudLayout, MenuLinesFollowTheScreenShape) {
  struct Case {
    double aspect;
    float size;
    int step, baseY;
  } cases[] = {{1.25, 1.71125f, -19, 580}, {4.0 / 3.0, 1.71125f, -19, 580},
               {1.5, 1.665f, -19, 580},    {1.6, 1.665f, -19, 580},
               {16.0 / 9.0, 1.85f, -18, 540}};
  for (const Case& c : cases) {
    const hud::MenuLineLayout l = hud::MenuLayoutFor(c.aspect);
    EXPECT_FLOAT_EQ(l.size, c.size) << c.aspect;
    EXPECT_EQ(l.step, c.step) << c.aspect;
    EXPECT_EQ(l.baseY, c.baseY) << c.aspect;
  }
}

// ---------------------------------------------------------------------------
// Calibration pattern

TEST(HudCheckerboard, GridCornersAndKinds) {
  const hud::CheckerboardPattern nearDiscs = hud::CheckerboardFor(4);
  EXPECT_TRUE(nearDiscs.discs);
  EXPECT_EQ(nearDiscs.disc[1], 255);
  EXPECT_EQ(nearDiscs.disc[0], 0);
  const int top[5] = {100, 246, 540, 833, 980};
  const int bottomNear[5] = {144, 276, 540, 804, 936};  // cells of 264 from x 144
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(nearDiscs.grid[i][0], top[i]);
    EXPECT_EQ(nearDiscs.grid[i][1], 120);
    EXPECT_EQ(nearDiscs.grid[20 + i][0], bottomNear[i]);
    EXPECT_EQ(nearDiscs.grid[20 + i][1], 700);
  }
  // Rows narrow towards the far edge: row steps shrink by the perspective factor.
  for (int r = 1; r < 4; ++r) EXPECT_GT(nearDiscs.grid[(r + 1) * 5][1], nearDiscs.grid[r * 5][1]);
  EXPECT_EQ(nearDiscs.grid[12][0], 540);

  struct Kind {
    int mode;
    bool discs;
    int topY;
    int colour;  // disc channel, -1 none
  } kinds[] = {{1, false, 300, -1}, {2, false, 120, -1}, {3, true, 120, 0}, {5, true, 120, 2},
               {6, true, 300, 0},   {8, true, 300, 2},   {9, false, 300, -1}};
  for (const Kind& k : kinds) {
    const hud::CheckerboardPattern p = hud::CheckerboardFor(k.mode);
    EXPECT_EQ(p.discs, k.discs) << k.mode;
    EXPECT_EQ(p.topY, k.topY) << k.mode;
    if (k.colour >= 0) {
      EXPECT_EQ(p.disc[k.colour], 255) << k.mode;
    }
  }
}

// ---------------------------------------------------------------------------
// Messages

class HudMessages : public testing::Test {
 protected:
  void SetUp() override {
    win::SetClock(&clock_);
    hud::UnpinMessages();
    hud::ClearMessages();
    hud::textSuppressed = true;  // no GL here: the queue only
  }
  void TearDown() override {
    hud::UnpinMessages();
    hud::ClearMessages();
    hud::textSuppressed = false;
    win::SetClock(nullptr);
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const hud::HudMessage& m : hud::QueuedMessages()) out.push_back(m.text);
    return out;
  }
  win::FakeClock clock_;
};

TEST_F(HudMessages, ExpireOnTheClockInTheFirstFrameAfter) {
  hud::ShowMessage(540, 300, 3.0f, true, 2000, "#cfff#Saved %d#m0#", 7);
  hud::ShowMessage(540, 200, 2.0f, false, 500, nullptr);  // null format: nothing
  ASSERT_EQ(Texts(), std::vector<std::string>{"#cfff#Saved 7#m0#"});
  const hud::HudMessage m = hud::QueuedMessages()[0];
  EXPECT_EQ(m.x, 540);
  EXPECT_EQ(m.y, 300);
  EXPECT_TRUE(m.shadow);
  struct Step {
    int64_t advanceNs;
    bool present;
  } steps[] = {{0, true}, {1999000000, true}, {999000, true}, {2000000, false}};
  for (const Step& s : steps) {
    clock_.Advance(s.advanceNs);
    hud::DrawMessages();
    EXPECT_EQ(hud::QueuedMessages().size(), s.present ? 1u : 0u) << s.advanceNs;
  }
}

TEST_F(HudMessages, QueueHoldsAHundredAndLongTextsAreCut) {
  for (int i = 0; i < 101; ++i) hud::ShowMessage(0, 0, 1, false, 1000, "m%d", i);
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), hud::kMaxMessages);
  EXPECT_EQ(texts.back(), "m99");  // the 101st is dropped
  hud::ClearMessages();
  const std::string huge(5000, 'x');
  hud::ShowMessage(0, 0, 1, false, 1000, "%s", huge.c_str());
  EXPECT_EQ(Texts().at(0).size(), std::size_t(hud::kPrintAtBuffer - 1));
  hud::ClearMessages();
  const std::string bigger(20000, 'y');
  hud::PushMessage(0, 0, 1, false, 1000, bigger.c_str());
  EXPECT_EQ(Texts().at(0).size(), std::size_t(hud::kPrintTextBuffer - 1));
}

TEST_F(HudMessages, PinnedPromptSurvivesClearing) {
  for (int i = 0; i < 5; ++i) hud::ShowMessage(540, 400 - 40 * i, 2, true, 60000, "prompt %d", i);
  hud::PinMessages();
  hud::ShowMessage(540, 20, 2, true, 60000, "other");
  hud::ClearMessages();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"prompt 0", "prompt 1", "prompt 2", "prompt 3",
                                               "prompt 4"}));
  // More than five pinned: the oldest go until five remain.
  hud::UnpinMessages();
  hud::ClearMessages();
  for (int i = 0; i < 7; ++i) hud::ShowMessage(0, 0, 1, false, 60000, "p%d", i);
  hud::PinMessages();
  hud::ClearMessages();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"p2", "p3", "p4", "p5", "p6"}));
  EXPECT_EQ(hud::PinnedMessageCount(), 5);
  // An expiring pinned message lowers the count; unpinned, clearing empties all.
  hud::ShowMessage(0, 0, 1, false, 10, "short");
  hud::UnpinMessages();
  hud::ClearMessages();
  hud::ShowMessage(0, 0, 1, false, 10, "short");
  hud::ShowMessage(0, 0, 1, false, 60000, "long");
  hud::PinMessages();
  clock_.AdvanceMilliseconds(11);
  hud::DrawMessages();
  EXPECT_EQ(hud::PinnedMessageCount(), 1);
  hud::ShowMessage(0, 0, 1, false, 60000, "later");
  hud::ClearMessages();
  EXPECT_EQ(Texts(), std::vector<std::string>{"long"});
}

// Several pinned messages that expire in one frame each lower the count, so
// a message pushed behind them is not taken for a pinned one.
TEST_F(HudMessages, PinnedMessagesExpiringTogether) {
  struct Case {
    std::vector<unsigned> pinnedLife;  // ms, in queue order
    int pinnedLeft;
  } cases[] = {{{10, 10, 60000}, 1}, {{10, 10, 10}, 0}, {{60000, 10, 10}, 1}, {{10, 60000, 10}, 1}};
  for (const Case& c : cases) {
    hud::UnpinMessages();
    hud::ClearMessages();
    for (std::size_t i = 0; i < c.pinnedLife.size(); ++i)
      hud::ShowMessage(0, 0, 1, false, c.pinnedLife[i], "pinned %zu", i);
    hud::PinMessages();
    hud::ShowMessage(0, 0, 1, false, 60000, "other");
    clock_.AdvanceMilliseconds(11);
    hud::DrawMessages();
    EXPECT_EQ(hud::PinnedMessageCount(), c.pinnedLeft);
    // Clearing keeps exactly the pinned messages still alive.
    hud::ClearMessages();
    const std::vector<std::string> texts = Texts();
    EXPECT_EQ(static_cast<int>(texts.size()), c.pinnedLeft);
    for (const std::string& t : texts) EXPECT_EQ(t.rfind("pinned", 0), 0u) << t;
  }
}

TEST_F(HudMessages, ProducersOnOtherThreadsMeetTheFrame) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([t, &stop] {
      for (int i = 0; i < 2000 && !stop; ++i) hud::ShowMessage(t, i, 1, false, 5, "t%d m%d", t, i);
    });
  for (int frame = 0; frame < 200; ++frame) {
    clock_.AdvanceMilliseconds(1);
    hud::DrawMessages();
    if (frame % 50 == 0) hud::ClearMessages();
    const auto queued = hud::QueuedMessages();
    EXPECT_LE(queued.size(), hud::kMaxMessages);
    for (const hud::HudMessage& m : queued)
      ASSERT_EQ(m.text, "t" + std::to_string(m.x) + " m" + std::to_string(m.y));
  }
  stop = true;
  for (auto& p : producers) p.join();
}

TEST_F(HudMessages, CameraPresetShownWhenTheDelayRunsOut) {
  struct Case {
    int index;
    float fov;
    bool shown;
  } cases[] = {{2, 50, true}, {5, 50, true}, {2, 5, false}, {0, 50, false}, {9, 50, false}};
  for (const Case& c : cases) {
    RealitySettings reality{};
    Settings settings{};
    for (auto& p : reality.globalCameraPresets) p.v[6] = c.fov;
    for (auto& p : settings.tablePresets) p.v[6] = c.fov;
    settings.cameraPresetIndex = c.index;
    static int moves;
    moves = 0;
    hud::drawLinks.reality = &reality;
    hud::drawLinks.settings = &settings;
    hud::drawLinks.goToCameraPreset = [](const CameraPreset&) { ++moves; };
    hud::ShowMessage(0, 0, 1, false, 60000, "old");
    CameraPresetMessageDelay = 3;
    for (int frame = 0; frame < 3; ++frame) hud::DrawMessages();
    EXPECT_EQ(Texts().size(), 1u);  // still counting down
    hud::DrawMessages();
    EXPECT_EQ(CameraPresetMessageDelay, -1);
    EXPECT_EQ(moves, c.shown ? 1 : 0) << c.index;
    if (c.shown) {
      ASSERT_EQ(Texts().size(), 1u);
      EXPECT_NE(Texts()[0].find(c.index <= 3 ? "Global" : "Table"), std::string::npos);
      EXPECT_EQ(hud::QueuedMessages()[0].y, 20);
    } else {
      EXPECT_EQ(Texts(), std::vector<std::string>{"old"});
    }
    hud::ClearMessages();
    hud::drawLinks = hud::DrawLinks{};
  }
}

TEST(HudClipboard, TextLandsOnTheClipboard) {
  ASSERT_TRUE(hud::CopyTextToClipboard("Sub JIX_Init\r\nEnd Sub"));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_TEXT);
  ASSERT_NE(data, nullptr);
  const char* text = static_cast<const char*>(GlobalLock(data));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Sub JIX_Init\r\nEnd Sub");
  GlobalUnlock(data);
  CloseClipboard();
  EXPECT_FALSE(hud::CopyTextToClipboard(nullptr));
}

}  // namespace
