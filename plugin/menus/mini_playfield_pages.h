// The developer pages that build mini-playfields and magnetic fields while
// the table runs: DEV Mini-Playfield (with its Easing and Mini-Gravity pages)
// edits one slot, DEV Magnetic Fields one of the first 16 live fields. The
// values below are the pages' own; the hooks carry them into the slot or the
// field every frame the page is shown.
#pragma once
#include <cstdint>
#include <vector>

class MagneticField;

namespace menus {

// What the Mini-Playfield pages show and edit (table coordinates).
struct MiniPlayfieldEdit {
  float min[3] = {1, 1, 1};
  float max[3] = {10, 10, 10};
  float centre[3] = {0, 0, 0};
  float position[3] = {0, 0, 0};
  float rotation[3] = {0, 0, 0};
  float scale = 1;
  float time = 1;  // seconds
  float inertia = 100;  // percent
  int32_t easingPosition = 0, easingRotation = 0, easingScale = 0;
  int32_t rotationOrder = 0;  // 0..5: XYZ .. ZYX
  int32_t collidable = 1;
  int32_t move = 0;
  int32_t gravity = 0;
  float gravityAngle = 9, gravityRotation = 0, gravityScale = 1;
};
extern MiniPlayfieldEdit miniPlayfieldEdit;

// One pose of a previewed move.
struct MiniPlayfieldPose {
  float position[3] = {0, 0, 0};
  float rotation[3] = {0, 0, 0};
  float scale = 0;
  float time = 0;
  float inertia = 100;
  int32_t easingPosition = 0, easingRotation = 0, easingScale = 0;
};
// A slot's preview: from the start pose to the target pose. slot -1: no
// start position was set (the box's rest placement stands in).
struct MiniPlayfieldPreviewRecord {
  int32_t slot = -1;
  MiniPlayfieldPose start;
  MiniPlayfieldPose target;
};
// Record i for slot i; grown to the selected index + 10, never shrunk.
extern std::vector<MiniPlayfieldPreviewRecord> miniPlayfieldPreviewRecords;
extern bool miniPlayfieldPreviewPlaying;

// Once a frame from the mini-playfields' frame gate, before the animation
// pass: the preview's phases (linked in when the library loads).
void UpdateMiniPlayfieldPreview();

// The pages' hooks and actions, named for the tests that drive them.
bool SyncMiniPlayfieldPage();
// True (and the reference copy taken) when the target values changed.
bool TakeMiniPlayfieldTargetChanges();

// What the Magnetic Fields page shows and edits (table coordinates).
struct MagneticFieldEdit {
  float x = 0, y = 0, z = 0;
  float strength = 0, range = 0, maxForce = 0;
};
extern MagneticFieldEdit magneticFieldEdit;
extern int32_t magneticFieldDevIndex;  // 0..15 once the page has run
// The page values into the selected field; whether the field now acts
// (its strength is not about zero).
bool ApplyMagneticFieldEdit();
// The selected field into the page values; the field (null when none).
MagneticField* LoadMagneticFieldEdit();

// "0 >", "< 1 >" ... "< n-1": the numbers of a switch, its arrows written in.
void NumberChoices(char (*texts)[12], const char** choices, int count);

// Every value of these pages as the library loads them.
void ResetMiniPlayfieldPages();
void ResetMagneticFieldPage();

}  // namespace menus
