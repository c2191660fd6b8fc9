// Where the host draws its own screen displays (score cards, digits, reels,
// its dot matrix): the boxes of what it draws in its flat overlay pass,
// measured by the renderer's interception while the menu is open, so that
// the menu keeps clear of them. Host drawing thread only.
#pragma once
#include <GL/gl.h>

#include <cstddef>
#include <vector>

namespace hud {

struct ScreenBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Boxes kept a frame; past this many the last one grows to hold the rest.
inline constexpr std::size_t kMaxHostDisplays = 64;

// A new overlay pass: the boxes of the last one are forgotten.
void ClearHostDisplays();
// One display's box in the game window's normalised device coordinates.
void AddHostDisplay(const ScreenBox& ndc);
const std::vector<ScreenBox>& HostDisplays();

// The boxes in HUD units, through the inverse of `hudToNdc` (16 floats,
// column-major: the HUD's flat overlay matrix). A matrix that cannot be
// inverted gives none.
std::vector<ScreenBox> HostDisplaysInHud(const std::vector<ScreenBox>& ndc, const float* hudToNdc);

// The extents of `n` floats of a GL_2D feedback buffer (window coordinates);
// with `polygonsOnly` only the vertices of polygons count. False when no
// vertex counted.
bool FeedbackBounds(const GLfloat* buffer, GLint n, bool polygonsOnly, ScreenBox& out);

// A span of y that no box covers.
struct Band {
  double lo = 0, hi = 0;
};
// The spans of [lo, hi] left free by the boxes that overlap [x0, x1] across,
// each box widened by `gap` all round; from the bottom up.
std::vector<Band> FreeBands(const std::vector<ScreenBox>& boxes, double x0, double x1, double lo, double hi,
                            double gap);

// Where a drawing of `want`'s size (HUD units), asked for at `want`, goes
// inside `area` keeping `gap` off every box: in the free rectangle that holds
// it at the largest scale (at most 1, at least `least`), as near `want` as
// that rectangle lets it. False when no free rectangle holds it at `least`.
bool FreePlace(const std::vector<ScreenBox>& boxes, const ScreenBox& area, const ScreenBox& want, double gap,
               double least, ScreenBox& out);

}  // namespace hud
