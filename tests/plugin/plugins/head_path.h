// The head path the head-path tracker plays, shared with the test that
// predicts where the table lands on screen for it.
#pragma once

namespace head_path {

constexpr int kTrackerId = 150;
struct Head {
  double x, y, z;  // table units: across, height above the screen, along
};
// Pushed until the player position has been asked for kSwitchFrame times,
// then the second head.
constexpr Head kFirst{-150.0, 550.0, 700.0};
constexpr Head kSecond{200.0, 750.0, 350.0};
constexpr int kSwitchFrame = 40;
// Each frame waits for this many pushes of the head in force, so the filters
// have settled on it whatever the speed of the machine.
constexpr int kSettledPushes = 20;

}  // namespace head_path
