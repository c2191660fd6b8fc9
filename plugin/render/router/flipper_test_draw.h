// What the flipper testing tool draws: the recorded ball paths over the
// table (every frame, from the end-of-frame pass) and, while the flipper
// pages show the matching row, the swing, release and chart graphs in HUD
// pixels.
#pragma once
#include <vector>

#include "hud/host_displays.h"
#include "physics/flipper_ext.h"

// The end-of-frame step: the tester's once-a-frame work (hold key), then the
// paths in table space with a grey mark running along them.
void DrawFlipperTestResults();

// The graphs, drawn after the menu page's texts (hud::DrawAfterPage) with
// the boxes they and the messages take (HUD units): a dark panel of 570 x
// 420 at (440, 90) where those leave it free, else scaled down into the
// largest place they leave (not drawn where none holds a quarter of it);
// curves in the plot area from (450, 100), 550 wide and 400 high in the
// panel's own units; labels at no less than the host's text height, each on
// a row of its own. The panel's place is added to `taken`.
// The requested joint's solenoid-on history (angle, omega, the moment it
// left its rest, the test's results); consumes graphRequest.
void DrawSwingGraph(std::vector<hud::ScreenBox>& taken);
// The same for the release history, without results and labels.
void DrawReleaseGraph(std::vector<hud::ScreenBox>& taken);
// A chart's points, its selected point red; the next swing graph is skipped.
void DrawChartGraph(const RotationSpeedChart& chart, std::vector<hud::ScreenBox>& taken);
