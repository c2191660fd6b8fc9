#include "hud/host_displays.h"

#include <algorithm>
#include <cmath>

namespace hud {

namespace {
std::vector<ScreenBox> g_displays;
}  // namespace

void ClearHostDisplays() { g_displays.clear(); }

void AddHostDisplay(const ScreenBox& ndc) {
  if (g_displays.size() < kMaxHostDisplays) {
    g_displays.push_back(ndc);
    return;
  }
  ScreenBox& last = g_displays.back();
  last.x0 = std::min(last.x0, ndc.x0), last.y0 = std::min(last.y0, ndc.y0);
  last.x1 = std::max(last.x1, ndc.x1), last.y1 = std::max(last.y1, ndc.y1);
}

const std::vector<ScreenBox>& HostDisplays() { return g_displays; }

std::vector<ScreenBox> HostDisplaysInHud(const std::vector<ScreenBox>& ndc, const float* m) {
  std::vector<ScreenBox> out;
  // The overlay is flat: x and y of the NDC depend on x and y of the HUD only.
  const double a = m[0], b = m[4], c = m[1], d = m[5], tx = m[12], ty = m[13];
  const double det = a * d - b * c;
  if (!(std::fabs(det) > 1e-12)) return out;
  for (const ScreenBox& n : ndc) {
    ScreenBox h{1e300, 1e300, -1e300, -1e300};
    for (const double px : {n.x0, n.x1})
      for (const double py : {n.y0, n.y1}) {
        const double u = px - tx, v = py - ty;
        const double x = (d * u - b * v) / det, y = (a * v - c * u) / det;
        h.x0 = std::min(h.x0, x), h.x1 = std::max(h.x1, x);
        h.y0 = std::min(h.y0, y), h.y1 = std::max(h.y1, y);
      }
    out.push_back(h);
  }
  return out;
}

bool FeedbackBounds(const GLfloat* buffer, GLint n, bool polygonsOnly, ScreenBox& out) {
  bool found = false;
  for (GLint i = 0; i < n;) {
    const GLenum token = static_cast<GLenum>(buffer[i++]);
    int vertices = 0;
    if (token == GL_POLYGON_TOKEN && i < n) vertices = static_cast<int>(buffer[i++]);
    else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
             token == GL_COPY_PIXEL_TOKEN)
      vertices = 1;
    else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN)
      vertices = 2;
    else if (token == GL_PASS_THROUGH_TOKEN)
      ++i;
    else
      break;  // not a token: the rest cannot be read
    for (int v = 0; v < vertices && i + 1 < n; ++v, i += 2) {
      if (polygonsOnly && token != GL_POLYGON_TOKEN) continue;
      const double x = buffer[i], y = buffer[i + 1];
      if (!found) out = {x, y, x, y};
      out.x0 = std::min(out.x0, x), out.x1 = std::max(out.x1, x);
      out.y0 = std::min(out.y0, y), out.y1 = std::max(out.y1, y);
      found = true;
    }
  }
  return found;
}

std::vector<Band> FreeBands(const std::vector<ScreenBox>& boxes, double x0, double x1, double lo, double hi,
                            double gap) {
  std::vector<Band> taken;
  for (const ScreenBox& b : boxes)
    if (b.x0 - gap < x1 && x0 < b.x1 + gap) taken.push_back({b.y0 - gap, b.y1 + gap});
  std::sort(taken.begin(), taken.end(), [](const Band& p, const Band& q) { return p.lo < q.lo; });
  std::vector<Band> free;
  double y = lo;
  for (const Band& t : taken) {
    if (t.lo > y) free.push_back({y, std::min(t.lo, hi)});
    y = std::max(y, t.hi);
    if (y >= hi) break;
  }
  if (y < hi) free.push_back({y, hi});
  std::erase_if(free, [](const Band& f) { return f.hi <= f.lo; });
  return free;
}

bool FreePlace(const std::vector<ScreenBox>& boxes, const ScreenBox& area, const ScreenBox& want, double gap,
               double least, ScreenBox& out) {
  const double w = want.x1 - want.x0, h = want.y1 - want.y0;
  if (w <= 0 || h <= 0) return false;
  // Every free rectangle is bounded across by the area's sides or by boxes'
  // sides; up and down by the bands the boxes leave between those.
  std::vector<double> lefts = {area.x0}, rights = {area.x1};
  for (const ScreenBox& b : boxes) {
    if (b.x1 + gap > area.x0 && b.x1 + gap < area.x1) lefts.push_back(b.x1 + gap);
    if (b.x0 - gap > area.x0 && b.x0 - gap < area.x1) rights.push_back(b.x0 - gap);
  }
  double bestScale = 0, bestDistance = 0;
  for (const double left : lefts)
    for (const double right : rights) {
      if (right <= left) continue;
      for (const Band& band : FreeBands(boxes, left, right, area.y0, area.y1, gap)) {
        const double scale = std::min({1.0, (right - left) / w, (band.hi - band.lo) / h});
        if (scale < least) continue;
        const double x = std::clamp(want.x0, left, right - scale * w);
        const double y = std::clamp(want.y1 - scale * h, band.lo, band.hi - scale * h);
        const double distance = std::fabs(x - want.x0) + std::fabs(y + scale * h - want.y1);
        if (scale > bestScale + 1e-9 || (scale > bestScale - 1e-9 && distance < bestDistance)) {
          bestScale = scale, bestDistance = distance;
          out = {x, y, x + scale * w, y + scale * h};
        }
      }
    }
  return bestScale > 0;
}

}  // namespace hud
