#include "tracking/debug_points.h"

namespace trackhud {
namespace {
// Host render thread only: the player position appends, the HUD empties.
std::vector<DebugPoint> g_points;
}  // namespace

int32_t DebugPointCount() { return static_cast<int32_t>(g_points.size()); }

void AddDebugPoint(double x, double y, double z, uint32_t colour) { g_points.push_back({x, y, z, colour}); }

void TakeDebugPoints(std::vector<DebugPoint>& out) {
  out.clear();
  out.swap(g_points);
}

}  // namespace trackhud
