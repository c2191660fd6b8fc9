// What the flipper testing tool draws: the recorded ball paths over the
// table (every frame, from the end-of-frame pass) and, while the flipper
// pages show the matching row, the swing, release and chart graphs in HUD
// pixels.
#pragma once
#include "physics/flipper_ext.h"

// The end-of-frame step: the tester's once-a-frame work (hold key), then the
// paths in table space with a grey mark running along them.
void DrawFlipperTestResults();

// The graphs: a dark panel from (440, 90) to (1010, 510), curves in the
// plot area from (450, 100), 550 wide and 400 high (HUD pixels, y up).
// The requested joint's solenoid-on history (angle, omega, the moment it
// left its rest, the test's results); consumes graphRequest.
void DrawSwingGraph();
// The same for the release history, without results and labels.
void DrawReleaseGraph();
// A chart's points, its selected point red; the next swing graph is skipped.
void DrawChartGraph(const RotationSpeedChart& chart);
