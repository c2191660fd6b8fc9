// The filter-debug point list: each filtered head position of a frame while
// "Show dots" is on, drawn (and emptied) by the tracking set-up HUD.
#pragma once
#include <cstdint>
#include <vector>

namespace trackhud {

struct DebugPoint {
  double x, y, z;
  uint32_t colour;  // bytes R, G, B, A from the lowest; 0xFFFFFFFF white
};

int32_t DebugPointCount();
void AddDebugPoint(double x, double y, double z, uint32_t colour);
// Moves the list out, leaving it empty (its capacity kept).
void TakeDebugPoints(std::vector<DebugPoint>& out);

}  // namespace trackhud
