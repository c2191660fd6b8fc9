#include "render/router/flipper_test_draw.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "hud/draw_text.h"
#include "physics/flipper_tester.h"
#include "physics/physics_settings.h"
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

void Panel() {
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4ub(0, 0, 20, 200);
  glBegin(GL_QUADS);
  glVertex2f(440, 90);
  glVertex2f(1010, 90);
  glVertex2f(1010, 510);
  glVertex2f(440, 510);
  glEnd();
}

float MsPerStep() {
  const float fps = LivePhysics.fps;
  return fps > 0.0f && std::isfinite(fps) ? 1000.0f / fps : 0.0f;
}

// Angle and omega against time; the grey line where the blade left its
// rest. Returns the omega curve's extreme (after the flip) for the label.
float DrawHistory(const std::vector<FlipperSample>& h) {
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
    hud::PrintAt(int(x + 10), 500, 1.0f, true, "%.1f ms", double(t[i] * MsPerStep()));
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

void DrawSwingGraph() {
  const std::vector<FlipperSample>* h = RequestedHistory(true);
  if (g_skipSwingOnce) {
    g_skipSwingOnce = false;
    return;
  }
  if (!h || h->size() < 2) return;
  Panel();
  const float extreme = DrawHistory(*h);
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
  hud::PrintAt(440, 500, 1.0f, true, " %.1f", double(extreme));
  for (auto it = h->rbegin(); it != h->rend(); ++it) {
    if (it->hit && it->ballSpeed > 0.0f) {
      hud::PrintAt(440, 500, 1.0f, true, "\n\n  BallSpeed = %.0f\n  ContactPoint = %.3f", double(it->ballSpeed),
                   double(it->contactPoint));
      break;
    }
  }
}

void DrawReleaseGraph() {
  const std::vector<FlipperSample>* h = RequestedHistory(false);
  if (!h || h->size() < 2) return;
  Panel();
  DrawHistory(*h);
}

void DrawChartGraph(const RotationSpeedChart& chart) {
  const std::vector<ChartPoint>& p = chart.points;
  if (p.empty()) return;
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
  Panel();
  Curve(t, v, rx, ry, marked, 0, 130, 0);
  if (chart.selected >= 0 && std::size_t(chart.selected) < p.size()) {
    glColor4ub(255, 0, 0, 255);
    Marker(PlotX(rx, t[std::size_t(chart.selected)]), PlotY(ry, v[std::size_t(chart.selected)]), true);
  }
  g_skipSwingOnce = true;
}
