// Recognition of the host's overlay pass and of its pause and initials
// screens, running in this process on Mesa: the host's calls go through JIX's
// interceptions, and a recorder attached below them sees which calls reach
// the driver. The high-score plug-in's callbacks are this test's functions.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "detours.h"
#include "entry/dllmain.h"
#include "files/fpt_file_reader/table_info.h"
#include "core/interceptions.h"
#include "gl_fixture.h"
#include "hub/frame_hub.h"
#include "loader/highscore.h"
#include "core/gl_state_cache.h"
#include "render/router/host_overlay.h"
#include "render/router/routed_gl.h"
#include "settings/host_player_settings.h"
#include "settings/reality_settings.h"
#include "settings/settings.h"
#include "tracking/view.h"

namespace {

constexpr int kW = 1024;
constexpr int kH = 768;

// ---- the recorder under JIX's interceptions ----
std::vector<std::string> g_driver;
decltype(&glBegin) Below_glBegin = glBegin;
decltype(&glEnd) Below_glEnd = glEnd;
decltype(&glVertex2d) Below_glVertex2d = glVertex2d;
decltype(&glCallLists) Below_glCallLists = glCallLists;
decltype(&glLineWidth) Below_glLineWidth = glLineWidth;
void APIENTRY Rec_glBegin(GLenum mode) {
  g_driver.push_back(mode == GL_QUADS ? "Begin quads" : "Begin lines");
  Below_glBegin(mode);
}
void APIENTRY Rec_glEnd() {
  g_driver.push_back("End");
  Below_glEnd();
}
void APIENTRY Rec_glVertex2d(GLdouble x, GLdouble y) {
  g_driver.push_back("Vertex");
  Below_glVertex2d(x, y);
}
void APIENTRY Rec_glCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
  g_driver.push_back("CallLists");
  Below_glCallLists(n, type, lists);
}
void APIENTRY Rec_glLineWidth(GLfloat width) {
  g_driver.push_back("LineWidth");
  Below_glLineWidth(width);
}

const DetourEntry kRecorder[] = {
    MakeDetourEntry(&Below_glBegin, &Rec_glBegin, "glBegin"),
    MakeDetourEntry(&Below_glEnd, &Rec_glEnd, "glEnd"),
    MakeDetourEntry(&Below_glVertex2d, &Rec_glVertex2d, "glVertex2d"),
    MakeDetourEntry(&Below_glCallLists, &Rec_glCallLists, "glCallLists"),
    MakeDetourEntry(&Below_glLineWidth, &Rec_glLineWidth, "glLineWidth"),
};
constexpr int kRecorderCount = int(sizeof kRecorder / sizeof kRecorder[0]);
const DetourEntry kExtra[] = {JIX_DETOUR(glTranslatef), JIX_DETOUR(glScalef), JIX_DETOUR(glOrtho),
                              JIX_DETOUR(glTranslated)};
constexpr int kExtraCount = int(sizeof kExtra / sizeof kExtra[0]);

void Attach(bool on) {
  if (on) {
    // The recorder first, so JIX's saved entry points lead into it.
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    EXPECT_EQ(AttachDetourList(kRecorder, kRecorderCount), 0);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    EXPECT_EQ(AttachDetourList(GlDetours, GlDetourCount), 0);
    EXPECT_EQ(AttachDetourList(kExtra, kExtraCount), 0);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  } else {
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    EXPECT_EQ(DetachDetourList(GlDetours, GlDetourCount), 0);
    EXPECT_EQ(DetachDetourList(kExtra, kExtraCount), 0);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    EXPECT_EQ(DetachDetourList(kRecorder, kRecorderCount), 0);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  }
}

// ---- the high-score plug-in ----
std::vector<std::string> g_plugin;
int g_enabledAnswer = 1;
int g_enabledCalls = 0;
float g_seenModelview[16];
std::function<void()> g_pauseBody;

void SeeModelview() { glGetFloatv(GL_MODELVIEW_MATRIX, g_seenModelview); }
int PluginEnabled() {
  ++g_enabledCalls;
  return g_enabledAnswer;
}
void PluginOverlay() {
  g_plugin.push_back("overlay");
  SeeModelview();
}
void PluginPause() {
  g_plugin.push_back("pause");
  SeeModelview();
  if (g_pauseBody) g_pauseBody();
}
void PluginInitials() {
  g_plugin.push_back("initials");
  SeeModelview();
}

int Count(const std::string& what) {
  int n = 0;
  for (const auto& s : g_driver) n += s == what;
  return n;
}

// ---- the host's calls ----
using Step = std::function<void()>;

// The overlay pass set-up, one entry per call (rotation code r).
std::vector<Step> OverlaySteps(int r) {
  std::vector<Step> s = {
      [] { glDisable(GL_DEPTH_TEST); },
      [] { glDisable(GL_LIGHTING); },
      [] { glMatrixMode(GL_PROJECTION); },
      [] { glLoadIdentity(); },
      [] { glOrtho(0, kW, 0, kH, -1, 1); },
      [] { glMatrixMode(GL_TEXTURE); },
      [] { glLoadIdentity(); },
      [] { glMatrixMode(GL_MODELVIEW); },
      [] { glLoadIdentity(); },
      [] { glLoadIdentity(); },
  };
  if (r != 0) {
    s.push_back([r] { glRotatef(90.0f * float(r), 0, 0, 1); });
    s.push_back([] { glTranslatef(-float(kW), -float(kH), 0); });
  }
  return s;
}
void RunSteps(const std::vector<Step>& steps) {
  for (const Step& s : steps) s();
}

// The dimming quad's colour and blend.
void Dimming(float alpha = 0.66f) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(0, 0, 0, alpha);
}
// The dimming quad: corners in the host's order.
void Quad(double x0, double y0, double x1, double y1, float alpha = 0.66f) {
  Dimming(alpha);
  glBegin(GL_QUADS);
  glVertex2d(x0, y0);
  glVertex2d(x1, y0);
  glVertex2d(x1, y1);
  glVertex2d(x0, y1);
  glEnd();
}
// Something else the host draws between two screens (its logo, say).
void OtherDrawing() {
  glBegin(GL_POINTS);
  glEnd();
}
void Lines() {
  glBegin(GL_LINES);
  glVertex2d(110, 10);
  glVertex2d(900, 10);
  glEnd();
}

class HostOverlay : public testing::Test {
 protected:
  void SetUp() override {
    Attach(true);
    GlStateCache::InitAtLoad();
    LiveReality = RealitySettings{};
    HostOverlay_ResetForTests();
    view::OverlayPassState = 0;
    hub::CurrentWindowKind = hub::kGameWindow;
    hub::GameRendering = true;
    HostScreenWidth = kW;
    HostScreenHeight = kH;
    HostPlayerSettings.RotateDegrees = 0;
    highscore::IsEnabled = PluginEnabled;
    highscore::DrawOverlay = PluginOverlay;
    highscore::DrawPause = PluginPause;
    highscore::DrawEnterInitials = PluginInitials;
    g_enabledAnswer = 1;
    g_enabledCalls = 0;
    g_pauseBody = nullptr;
    NextFrame();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  void TearDown() override {
    highscore::IsEnabled = nullptr;
    highscore::DrawOverlay = nullptr;
    highscore::DrawPause = nullptr;
    highscore::DrawEnterInitials = nullptr;
    hub::GameRendering = false;
    HostPlayerSettings.RotateDegrees = 0;
    HostOverlay_ResetForTests();
    Attach(false);
  }
  void NextFrame() {
    ++SwapBufferCount;
    g_driver.clear();
    g_plugin.clear();
  }
  gltest::GlWindow window_{64, 64};
};

// ---- the overlay pass ----

TEST_F(HostOverlay, TheOverlayPassCallsThePluginOnceAndEnablesThePauseRecognition) {
  EXPECT_FALSE(OverlayPassSeen);
  RunSteps(OverlaySteps(0));
  EXPECT_EQ(g_plugin, (std::vector<std::string>{"overlay"}));
  EXPECT_EQ(view::OverlayPassState, 12);
  EXPECT_TRUE(OverlayPassSeen);
  // One more identity is no second pass.
  glLoadIdentity();
  EXPECT_EQ(g_plugin.size(), 1u);
}

// Every step of the sequence left out, changed, or with a call between that
// breaks it: no overlay call in that frame.
TEST_F(HostOverlay, ABrokenStepMeansNoOverlayCall) {
  struct Case {
    const char* name;
    int rotation;
    int at;        // the step concerned
    bool insert;   // true: `call` goes before the step; false: it replaces it
    Step call;     // null with insert false: the step is left out
  };
  const Step colour = [] { glColor4f(1, 1, 1, 1); };
  const Step enable = [] { glEnable(GL_CULL_FACE), glDisable(GL_CULL_FACE); };
  const Step list = [] { glCallList(0); };
  const Case cases[] = {
      {"another capability first", 0, 0, false, [] { glDisable(GL_CULL_FACE); }},
      {"lighting left on", 0, 1, false, nullptr},
      {"depth test twice", 0, 1, false, [] { glDisable(GL_DEPTH_TEST); }},
      {"texture matrix instead of projection", 0, 2, false, [] { glMatrixMode(GL_TEXTURE); }},
      {"projection not reset", 0, 3, false, nullptr},
      {"a colour between the projection's identity and the ortho box", 0, 4, true, colour},
      {"a depth range other than -1..1", 0, 4, false, [] { glOrtho(0, kW, 0, kH, -1, 10); }},
      {"no ortho box", 0, 4, false, nullptr},
      {"model-view instead of texture", 0, 5, false, [] { glMatrixMode(GL_MODELVIEW); }},
      {"texture matrix not reset", 0, 6, false, nullptr},
      {"an enable before the model-view", 0, 7, true, enable},
      {"projection instead of model-view", 0, 7, false, [] { glMatrixMode(GL_PROJECTION); }},
      {"a list between the identities", 0, 9, true, list},
      {"one identity only", 0, 9, false, nullptr},
      {"turned screen without its rotation", 2, 10, false, nullptr},
      {"a colour between rotation and translation", 2, 11, true, colour},
      {"a scale instead of the translation", 2, 11, false, [] { glScalef(1, 1, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostPlayerSettings.RotateDegrees = c.rotation;
    NextFrame();
    std::vector<Step> steps = OverlaySteps(c.rotation);
    if (c.insert) steps.insert(steps.begin() + c.at, c.call);
    else if (c.call) steps[std::size_t(c.at)] = c.call;
    else steps.erase(steps.begin() + c.at);
    RunSteps(steps);
    EXPECT_TRUE(g_plugin.empty());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  EXPECT_FALSE(OverlayPassSeen);
  // The second window's pass is never the game's overlay.
  NextFrame();
  hub::CurrentWindowKind = hub::kSecondWindow;
  RunSteps(OverlaySteps(0));
  EXPECT_TRUE(g_plugin.empty());
}

// ---- the backbox pass ----

// The host places each backbox object on its ortho projection with
// glDisable(GL_DEPTH_TEST), glDisable(GL_LIGHTING), glMatrixMode(GL_PROJECTION),
// then its glTranslatef and its glScalef. The layout replaces the first
// translate and the first scale of every object: here "Full width" on a box
// 1000 x 600 and a backbox 500 across, with the host's last glTranslated at
// y 10: (500, (1200 - 1000) / 2 + (2 - 1) x 10) scaled by 2.
TEST_F(HostOverlay, EachBackboxObjectIsPlacedByTheLayoutOnItsTranslateAndScale) {
  const Settings savedSettings = LiveSettings;
  const int32_t saved[5] = {TableInfo::Width, TableInfo::Length, TableInfo::BackboxWidth, TableInfo::BackboxHeight,
                            TableInfo::HeightB};
  LiveSettings.trackingMode = 0;
  LiveSettings.backboxMode = 4;
  TableInfo::Width = 500;
  TableInfo::Length = 1000;
  TableInfo::BackboxWidth = 319;
  TableInfo::BackboxHeight = 500;
  TableInfo::HeightB = 262;
  using Matrix = std::vector<float>;
  const auto projection = [] {
    Matrix m(16);
    glGetFloatv(GL_PROJECTION_MATRIX, m.data());
    return m;
  };
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslated(0, 10, 0);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 1000, 0, 600, -10, 10);
  glMatrixMode(GL_MODELVIEW);
  const auto object = [&](float x, float y, float s) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glTranslatef(x, y, 0);
    glScalef(s, s, 1);
    const Matrix placed = projection();
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glColor4f(1, 1, 1, 1);  // its drawing
    return placed;
  };
  const Matrix first = object(7, 8, 0.5f);
  const Matrix second = object(70, 80, 0.25f);
  // The same box with the layout's placement, made outside the pass.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glTranslatef(500, 110, 0);
  glScalef(2, 2, 1);
  const Matrix layout = projection();
  glPopMatrix();
  // The host's own placement, for comparison.
  glPushMatrix();
  glTranslatef(7, 8, 0);
  glScalef(0.5f, 0.5f, 1);
  const Matrix own = projection();
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  EXPECT_EQ(first, layout);
  EXPECT_EQ(second, layout) << "each object of the pass";
  EXPECT_NE(own, layout);
  EXPECT_EQ(std::vector<double>(view::Cfg.backboxPlacement, view::Cfg.backboxPlacement + 4),
            (std::vector<double>{500, 110, 2, 2}))
      << "the values the page shows";
  LiveSettings = savedSettings;
  TableInfo::Width = saved[0];
  TableInfo::Length = saved[1];
  TableInfo::BackboxWidth = saved[2];
  TableInfo::BackboxHeight = saved[3];
  TableInfo::HeightB = saved[4];
}

// A turned screen: the plug-in draws with the translation of its rotation
// code in place of the host's, and the host's matrices are as the host left
// them afterwards.
TEST_F(HostOverlay, RotatedOverlayIsShiftedForThePluginAndRestored) {
  HostPlayerSettings.RotateDegrees = 2;
  RunSteps(OverlaySteps(2));
  ASSERT_EQ(g_plugin, (std::vector<std::string>{"overlay"}));
  // R(180) x T(-W, -H): (x, y) lands on (W - x, H - y).
  EXPECT_NEAR(g_seenModelview[0], -1, 1e-5);
  EXPECT_NEAR(g_seenModelview[12], kW, 1e-2);
  EXPECT_NEAR(g_seenModelview[13], kH, 1e-2);
  // Afterwards: the host's own R(180) x T(-W, -H) and nothing of JIX's.
  float after[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, after);
  EXPECT_NEAR(after[12], kW, 1e-2);
  EXPECT_NEAR(after[13], kH, 1e-2);
  // Outside a game the pass is seen but nothing is drawn.
  NextFrame();
  hub::GameRendering = false;
  RunSteps(OverlaySteps(2));
  EXPECT_TRUE(g_plugin.empty());
}

// ---- the pause and initials screens ----

// The host's whole pause screen after an overlay pass: which calls reach the
// driver and where the walk stands after each.
TEST_F(HostOverlay, PauseScreenWalk) {
  RunSteps(OverlaySteps(0));
  NextFrame();
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(0, 0, 0, 0.66f);
  const char* text = "PAUSED";
  struct Row {
    const char* call;
    Step step;
    int state;
    const char* driver;  // what reached the driver, null when nothing
  };
  const Row rows[] = {
      {"dimming quad", [] { glBegin(GL_QUADS); }, 1, nullptr},
      {"corner 0", [] { glVertex2d(103, 0); }, 1, nullptr},
      {"corner 1", [] { glVertex2d(926, 0); }, 1, nullptr},
      {"corner 2", [] { glVertex2d(926, 900); }, 1, nullptr},
      {"corner 3", [] { glVertex2d(103, 900); }, 1, nullptr},
      {"quad end", [] { glEnd(); }, 2, nullptr},
      {"blend off", [] { glDisable(GL_BLEND); }, 2, nullptr},
      {"line width", [] { glLineWidth(2); }, 3, "LineWidth"},
      {"frame lines", [] { glBegin(GL_LINES); }, 4, nullptr},
      {"frame point", [] { glVertex2d(110, 10); }, 4, nullptr},
      {"frame end", [] { glEnd(); }, 5, nullptr},
      {"line width 2", [] { glLineWidth(1); }, 6, "LineWidth"},
      {"inner lines", [] { glBegin(GL_LINES); }, 7, nullptr},
      {"inner point", [] { glVertex2d(120, 20); }, 7, nullptr},
      {"inner end", [] { glEnd(); }, 9, nullptr},
      {"the text", [text] { glCallLists(6, GL_UNSIGNED_BYTE, text); }, 9, nullptr},
      {"a width other than 4", [] { glLineWidth(3); }, 9, "LineWidth"},
      {"width 4", [] { glLineWidth(4); }, 10, "LineWidth"},
      {"underline", [] { glBegin(GL_LINES); }, 11, nullptr},
      {"underline point", [] { glVertex2d(130, 30); }, 11, nullptr},
      {"underline end", [] { glEnd(); }, 12, nullptr},
      {"second underline", [] { glBegin(GL_LINES); }, 13, nullptr},
      {"its point", [] { glVertex2d(140, 40); }, 13, nullptr},
      {"its end", [] { glEnd(); }, 14, nullptr},
      {"a line width at the end", [] { glLineWidth(1); }, 14, "LineWidth"},
      {"the text after the screen", [text] { glCallLists(6, GL_UNSIGNED_BYTE, text); }, 14, "CallLists"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.call);
    g_driver.clear();
    r.step();
    EXPECT_EQ(PausePassState, r.state);
    EXPECT_EQ(g_driver, r.driver ? std::vector<std::string>{r.driver} : std::vector<std::string>{});
  }
  EXPECT_EQ(g_plugin, (std::vector<std::string>{"pause"}));
  EXPECT_EQ(PauseScreenKind, 2);
  EXPECT_FALSE(OverlayDetectionFailed);
  // The next frame's quad starts over from the end of the walk.
  NextFrame();
  Quad(103, 0, 926, 900);
  EXPECT_EQ(PausePassState, 2);
  EXPECT_EQ(g_plugin, (std::vector<std::string>{"pause"}));
  // A quad of the other screen's colour (0.6) goes to the driver and ends the walk.
  NextFrame();
  Quad(103, 0, 926, 900, 0.6f);
  EXPECT_EQ(PausePassState, 0);
  EXPECT_EQ(Count("Vertex"), 4);
  EXPECT_TRUE(g_plugin.empty());
}

TEST_F(HostOverlay, TheQuadsShapeChoosesTheScreen) {
  RunSteps(OverlaySteps(0));
  struct Case {
    double x0, y0, x1, y1;
    const char* drawn;
    int kind;
  };
  const Case cases[] = {
      {103, 300, 926, 500, "initials", 1},  // wider than tall
      {103, 0, 926, 823, "pause", 2},       // square
      {300, 0, 729, 700, "pause", 2},       // taller than wide (300 = 1024 - 729 + 5)
      {102, 0, 928, 10, "initials", 1},     // + 6 also passes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawn);
    NextFrame();
    OtherDrawing();
    Quad(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(g_plugin, (std::vector<std::string>{c.drawn}));
    EXPECT_EQ(PauseScreenKind, c.kind);
    EXPECT_EQ(Count("Vertex"), 0);
  }
  EXPECT_FALSE(OverlayDetectionFailed);
}

// Before any overlay pass a dimming quad is the host's alone.
TEST_F(HostOverlay, AQuadBeforeAnyOverlayPassIsForwarded) {
  Quad(103, 0, 926, 900);
  EXPECT_EQ(PausePassState, 0);
  EXPECT_EQ(Count("Begin quads"), 1);
  EXPECT_EQ(Count("Vertex"), 4);
  EXPECT_EQ(Count("End"), 1);
  EXPECT_TRUE(g_plugin.empty());
}

// A quad of the wrong shape switches recognition off for good, the overlay
// call included; the quad itself still reaches the driver whole.
TEST_F(HostOverlay, AMisshapenQuadLatchesTheFailure) {
  struct Case {
    const char* name;
    std::function<void()> quad;
  };
  const Case cases[] = {
      {"not centred (100..924 on 1024)", [] { Quad(100, 0, 924, 900); }},
      {"corners out of order",
       [] {
         Dimming();
         glBegin(GL_QUADS);
         glVertex2d(103, 0), glVertex2d(926, 1), glVertex2d(926, 900), glVertex2d(103, 900);
         glEnd();
       }},
      {"five corners",
       [] {
         Dimming();
         glBegin(GL_QUADS);
         glVertex2d(103, 0), glVertex2d(926, 0), glVertex2d(926, 900), glVertex2d(103, 900), glVertex2d(1, 1);
         glEnd();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostOverlay_ResetForTests();
    RunSteps(OverlaySteps(0));
    NextFrame();
    c.quad();
    EXPECT_TRUE(OverlayDetectionFailed);
    EXPECT_EQ(Count("Begin quads"), Count("End"));
    EXPECT_GE(Count("Vertex"), 4);
    // From now on a good quad is forwarded and nothing is drawn, in later frames too.
    for (int frame = 0; frame < 2; ++frame) {
      NextFrame();
      RunSteps(OverlaySteps(0));
      Quad(103, 0, 926, 900);
      EXPECT_EQ(Count("Vertex"), 4);
      EXPECT_TRUE(g_plugin.empty());
    }
  }
}

// Without an enabled plug-in nothing is recognised; the plug-in is asked
// once a frame.
TEST_F(HostOverlay, DisabledPluginLeavesEverythingToTheHost) {
  RunSteps(OverlaySteps(0));
  g_enabledAnswer = 0;
  NextFrame();
  g_enabledCalls = 0;
  for (int i = 0; i < 3; ++i) Quad(103, 0, 926, 900);
  glLineWidth(2);
  Lines();
  EXPECT_EQ(g_enabledCalls, 1);
  EXPECT_EQ(Count("Vertex"), 14);
  EXPECT_EQ(Count("LineWidth"), 1);
  EXPECT_TRUE(g_plugin.empty());
  // Switched on again: noticed at the next frame, not before.
  g_enabledAnswer = 1;
  Quad(103, 0, 926, 900);
  EXPECT_EQ(Count("Vertex"), 18);
  NextFrame();
  Quad(103, 0, 926, 900);
  EXPECT_EQ(Count("Vertex"), 0);
  EXPECT_EQ(g_plugin, (std::vector<std::string>{"pause"}));
  EXPECT_EQ(g_enabledCalls, 2);
  // No plug-in bound at all.
  highscore::IsEnabled = nullptr;
  NextFrame();
  Quad(103, 0, 926, 900);
  EXPECT_EQ(Count("Vertex"), 4);
}

// The plug-in's own drawing passes the interceptions like the host's: it
// reaches the driver and does not move the walk; a plug-in that throws is
// stopped at JIX's edge.
TEST_F(HostOverlay, ThePluginsOwnDrawingAndThrowsStayItsOwn) {
  RunSteps(OverlaySteps(0));
  NextFrame();
  g_pauseBody = [] {
    glColor4f(0, 0, 0, 0.66f);  // the dimming colour and blend are still set
    for (int i = 0; i < 2; ++i) {
      glBegin(GL_QUADS);
      glVertex2d(0, 0), glVertex2d(10, 0), glVertex2d(10, 10), glVertex2d(0, 10);
      glEnd();
    }
    glLineWidth(3);
    RunSteps(OverlaySteps(0));
  };
  Quad(103, 0, 926, 900);
  EXPECT_EQ(PausePassState, 2);
  EXPECT_FALSE(OverlayDetectionFailed);
  EXPECT_EQ(Count("Vertex"), 8);  // the plug-in's corners
  EXPECT_EQ(Count("LineWidth"), 1);
  EXPECT_EQ(g_plugin, (std::vector<std::string>{"pause"}));  // no overlay call from inside
  glMatrixMode(GL_MODELVIEW);

  NextFrame();
  g_pauseBody = [] { throw std::runtime_error("pause screen failed"); };
  OtherDrawing();
  Quad(103, 0, 926, 900);
  EXPECT_EQ(PausePassState, 2);
  glLineWidth(2);
  EXPECT_EQ(PausePassState, 3);
}

// With the host's model-view pushed, the plug-in draws on the level below
// (the host's base); a turned screen's shift is taken back afterwards.
TEST_F(HostOverlay, PauseScreensDrawOnTheHostsBaseMatrix) {
  RunSteps(OverlaySteps(0));
  glTranslatef(5, 7, 0);  // the overlay's base
  glPushMatrix();
  glTranslatef(100, 200, 0);  // the host's own shift of its screen
  NextFrame();
  Quad(103, 0, 926, 900);
  ASSERT_EQ(g_plugin, (std::vector<std::string>{"pause"}));
  EXPECT_FLOAT_EQ(g_seenModelview[12], 5);
  EXPECT_FLOAT_EQ(g_seenModelview[13], 7);
  glPopMatrix();

  // Rotation 1 at depth 0: shifted by W - H for the plug-in, then back.
  HostPlayerSettings.RotateDegrees = 1;
  glLoadIdentity();
  ASSERT_EQ(GlStateCache::Depth(), 0);
  NextFrame();
  OtherDrawing();
  Quad(103, 300, 926, 500);
  ASSERT_EQ(g_plugin, (std::vector<std::string>{"initials"}));
  EXPECT_FLOAT_EQ(g_seenModelview[13], float(kW - kH));
  float after[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, after);
  EXPECT_FLOAT_EQ(after[13], 0);
}

}  // namespace
