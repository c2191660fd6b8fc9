#include "render/router/flipper_test_draw.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "hud/draw_text.h"
#include "hud/hud_draw.h"
#include "hud/placement.h"
#include "physics/flipper_tester.h"
#include "physics/physics_settings.h"
#include "settings/host_player_settings.h"
#include "render/router/routed_gl.h"

namespace {

constexpr float kPlotX = 450, kPlotY = 100, kPlotW = 550, kPlotH = 400;
int g_markFrame = 0;
bool g_skipSwingOnce = false;

struct Range {
  float lo = 0, hi = 0;
  // Equal extremes have no span: the curve is drawn at the bottom.
  float Fraction(float v) const { return hi - lo > 0.0f ? (v - lo) / (hi - lo) : 0.0f; }
};

Range RangeOf(const std::vector<float>& v) {
  Range r;
  if (v.empty()) return r;
  r.lo = *std::min_element(v.begin(), v.end());
  r.hi = *std::max_element(v.begin(), v.end());
  return r;
}

float PlotX(const Range& r, float v) { return kPlotX + r.Fraction(v) * kPlotW; }
float PlotY(const Range& r, float v) { return kPlotY + r.Fraction(v) * kPlotH; }

void Marker(float x, float y, bool filled) {
  glBegin(filled ? GL_POLYGON : GL_LINE_LOOP);
  for (int k = 0; k < 12; ++k) {
    const double a = k * 2.0 * M_PI / 12.0;
    glVertex2f(x + 3.0f * float(std::cos(a)), y + 3.0f * float(std::sin(a)));
  }
  glEnd();
}

// A line strip with a marker at every point.
void Curve(const std::vector<float>& xs, const std::vector<float>& ys, const Range& rx, const Range& ry,
           const std::vector<bool>& marked, unsigned char r, unsigned char g, unsigned char b) {
  glColor4ub(r, g, b, 255);
  glBegin(GL_LINE_STRIP);
  for (std::size_t i = 0; i < xs.size(); ++i) glVertex2f(PlotX(rx, xs[i]), PlotY(ry, ys[i]));
  glEnd();
  for (std::size_t i = 0; i < xs.size(); ++i)
    Marker(PlotX(rx, xs[i]), PlotY(ry, ys[i]), i < marked.size() && marked[i]);
}

constexpr double kPanelX0 = 440, kPanelY0 = 90, kPanelX1 = 1010, kPanelY1 = 510;

// The panel where the page leaves room for it: its frame pushed on the
// model-view matrix (the panel's own units, scaled by `scale`), its place
// added to `taken`. False, nothing pushed, where there is no room.
bool BeginPanel(std::vector<hud::ScreenBox>& taken, double& scale) {
  const double height = hud::HudHeight(HostScreenWidth, HostScreenHeight);
  hud::ScreenBox place;
  if (!hud::FreePlace(taken, {0, 0, 1080, height}, {kPanelX0, kPanelY0, kPanelX1, kPanelY1}, 4, 0.25, place))
    return false;
  scale = (place.x1 - place.x0) / (kPanelX1 - kPanelX0);
  taken.push_back(place);
  glPushMatrix();
  glTranslated(place.x0, place.y0, 0);
  glScaled(scale, scale, 1);
  glTranslated(-kPanelX0, -kPanelY0, 0);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4ub(0, 0, 20, 200);
  glBegin(GL_QUADS);
  glVertex2d(kPanelX0, kPanelY0);
  glVertex2d(kPanelX1, kPanelY0);
  glVertex2d(kPanelX1, kPanelY1);
  glVertex2d(kPanelX0, kPanelY1);
  glEnd();
  return true;
}

void EndPanel() {
  hud::FlushText();
  glPopMatrix();
}

// A label on a row of its own, counted from the panel's top (0 the first),
// at `x` (kept inside the panel), as tall as the host's text at least. A row
// the panel, scaled down, has no room for is left out.
void Label(double x, int row, double scale, const char* text) {
  const float size = static_cast<float>(std::max(1.0, hud::HostTextSize() / scale));
  const double step = hud::TextHeight(size) * 1.15, y = kPanelY1 - 4 - step * (row + 1);
  if (y < kPanelY0) return;
  static hud::MarkupLayout layout;
  hud::LayoutMeasured(text, 0, 0, size, layout);
  double width = 0;
  for (const hud::MarkupRun& run : layout.runs) width = std::max(width, run.x + run.width);
  x = std::min(x, kPanelX1 - 4 - width);
  glColor4ub(255, 255, 255, 255);
  hud::DrawMarkupText(text, x, y, size, true);
}

float MsPerStep() {
  const float fps = LivePhysics.fps;
  return fps > 0.0f && std::isfinite(fps) ? 1000.0f / fps : 0.0f;
}

// Angle and omega against time; the grey line where the blade left its
// rest, labelled on the second row with its time. Returns the omega curve's
// extreme (after the flip) for the label.
float DrawHistory(const std::vector<FlipperSample>& h, double scale) {
  std::vector<float> t, angle, omega;
  for (const FlipperSample& s : h) {
    t.push_back(float(s.tick - h.front().tick));
    angle.push_back(s.angle - h.front().angle);
    omega.push_back(s.omega[1]);
  }
  Range om = RangeOf(omega);
  if (-om.lo > om.hi) {
    for (float& w : omega) w = -w;
    om = RangeOf(omega);
  }
  const Range rt = RangeOf(t);
  Curve(t, angle, rt, RangeOf(angle), {}, 130, 0, 0);
  Curve(t, omega, rt, om, {}, 130, 130, 0);
  for (std::size_t i = 0; i < h.size(); ++i) {
    if (!(h[i].angle > 0.03f)) continue;
    const float x = PlotX(rt, t[i]);
    glColor4ub(130, 130, 130, 255);
    glBegin(GL_LINES);
    glVertex2f(x, kPlotY);
    glVertex2f(x, kPlotY + kPlotH);
    glEnd();
    char label[64];
    std::snprintf(label, sizeof label, "%.1f ms", double(t[i] * MsPerStep()));
    Label(x + 10, 1, scale, label);
    break;
  }
  return om.hi;
}

const std::vector<FlipperSample>* RequestedHistory(bool on) {
  const int r = graphRequest;
  graphRequest = -1;
  if (r < 0 || std::size_t(r) >= flipperHistories.size()) return nullptr;
  const FlipperHistory& h = flipperHistories[std::size_t(r)];
  return on ? &h.on : &h.release;
}

}  // namespace

void DrawFlipperTestResults() {
  FlipperTestFrame();
  std::size_t longest = 0;
  for (const auto& list : TestTrajectories)
    for (const Trajectory& t : list) longest = std::max(longest, t.points.size());
  if (longest == 0) return;
  if (g_markFrame > int(longest)) g_markFrame = 0;
  const std::size_t mark = std::size_t(g_markFrame++);
  RE::BeginTableSpaceOverlay();
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_TRUE);
  glLineWidth(2.0f);
  for (const auto& list : TestTrajectories) {
    for (const Trajectory& t : list) {
      const auto& p = t.points;
      glBegin(GL_LINES);
      for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        if (i >= mark && i < mark + 10)
          glColor4ub(180, 180, 180, 200);
        else
          glColor4ub(180, 0, 0, 200);
        glVertex3f(p[i].x, p[i].y, p[i].z);
        glVertex3f(p[i + 1].x, p[i + 1].y, p[i + 1].z);
      }
      glEnd();
    }
  }
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

void DrawSwingGraph(std::vector<hud::ScreenBox>& taken) {
  const std::vector<FlipperSample>* h = RequestedHistory(true);
  if (g_skipSwingOnce) {
    g_skipSwingOnce = false;
    return;
  }
  double scale = 1;
  if (!h || h->size() < 2 || !BeginPanel(taken, scale)) return;
  const float extreme = DrawHistory(*h, scale);
  // The test's results: ball speed against the firing step.
  if (TestResults.size() >= 2) {
    std::vector<float> x, y;
    for (const FlipperTestResult& r : TestResults) {
      x.push_back(float(r.fireStep));
      y.push_back(r.ballSpeed);
    }
    const Range rx = RangeOf(x), ry = RangeOf(y);
    if (rx.hi - rx.lo > 0.001f && ry.hi - ry.lo > 0.001f) Curve(x, y, rx, ry, {}, 0, 130, 0);
  }
  // The omega curve's top as a reference line.
  glColor4ub(130, 130, 130, 255);
  glBegin(GL_LINES);
  glVertex2f(kPlotX, kPlotY);
  glVertex2f(kPlotX + kPlotW, kPlotY);
  glEnd();
  char label[96];
  std::snprintf(label, sizeof label, " %.1f", double(extreme));
  Label(kPanelX0, 0, scale, label);
  for (auto it = h->rbegin(); it != h->rend(); ++it) {
    if (it->hit && it->ballSpeed > 0.0f) {
      std::snprintf(label, sizeof label, "  BallSpeed = %.0f", double(it->ballSpeed));
      Label(kPanelX0, 2, scale, label);
      std::snprintf(label, sizeof label, "  ContactPoint = %.3f", double(it->contactPoint));
      Label(kPanelX0, 3, scale, label);
      break;
    }
  }
  EndPanel();
}

void DrawReleaseGraph(std::vector<hud::ScreenBox>& taken) {
  const std::vector<FlipperSample>* h = RequestedHistory(false);
  double scale = 1;
  if (!h || h->size() < 2 || !BeginPanel(taken, scale)) return;
  DrawHistory(*h, scale);
  EndPanel();
}

void DrawChartGraph(const RotationSpeedChart& chart, std::vector<hud::ScreenBox>& taken) {
  const std::vector<ChartPoint>& p = chart.points;
  if (p.empty()) return;
  g_skipSwingOnce = true;
  std::vector<float> t, v;
  std::vector<bool> marked;
  for (const ChartPoint& c : p) {
    t.push_back(c.time);
    v.push_back(c.percent);
    marked.push_back(c.marked);
  }
  Range rx = RangeOf(t), ry = RangeOf(v);
  rx.hi = std::max(rx.hi, rx.lo + 10.0f);
  ry.lo = std::min(0.0f, ry.lo);
  ry.hi = std::max(ry.hi, 100.0f);
  double scale = 1;
  if (!BeginPanel(taken, scale)) return;
  Curve(t, v, rx, ry, marked, 0, 130, 0);
  if (chart.selected >= 0 && std::size_t(chart.selected) < p.size()) {
    glColor4ub(255, 0, 0, 255);
    Marker(PlotX(rx, t[std::size_t(chart.selected)]), PlotY(ry, v[std::size_t(chart.selected)]), true);
  }
  EndPanel();
}
