// DEV Mini-Playfield, its Easing page and DEV Mini-Gravity: a table author
// sets a slot's box and target while the table runs, previews the move, and
// copies the script lines that make the same slot.
#include "menus/mini_playfield_pages.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/library_clock.h"
#include "core/module_globals.h"  // SwapBufferCount
#include "files/fpt_file_reader/table_info.h"
#include "hud/keys.h"
#include "hud/menu.h"
#include "hud/messages.h"
#include "hud/navigation.h"
#include "menus/later_pages.h"
#include "menus/page_items.h"
#include "physics/mini_playfields.h"
#include "script/objects/easing.h"
#include "script/objects/mini_playfield_object.h"
#include "script/objects/mini_playfield_script.h"

namespace menus {

// Working copy of the selected slot, shared by the three pages, whose lines edit it in place.
// SyncMiniPlayfieldPage moves it to and from the slot.
MiniPlayfieldEdit miniPlayfieldEdit;
// Indexed by slot number and grown on demand by SelectedRecord. A record whose slot is -1 has no
// start pose set by the user.
std::vector<MiniPlayfieldPreviewRecord> miniPlayfieldPreviewRecords;
// Raised by Play, lowered by Stop or by the preview's own end; UpdateMiniPlayfieldPreview starts a
// run when it sees the flag rise.
bool miniPlayfieldPreviewPlaying = false;

namespace {

MiniPlayfieldEdit& E() { return miniPlayfieldEdit; }

// The target values as last loaded or applied: a difference is an edit.
struct TargetCopy {
  float position[3] = {0, 0, 0};
  float rotation[3] = {0, 0, 0};
  float scale = 0, time = 0, inertia = 100;
  int32_t easing[3] = {0, 0, 0};
};

struct SyncState {
  // SwapBufferCount at the last sync; a gap of more than two frames means the page was away.
  int lastFrame = 0;
  int lastLoaded = -1;  // none yet: the first run loads whatever the frame
  TargetCopy reference;
};
SyncState g_sync;

struct PreviewState {
  // The playing flag as the previous update saw it, which is how a start is told from a run in
  // progress.
  bool wasPlaying = false;
  int phase = 0;  // 0 idle, 1..3 running
  double startMs = 0;
};
PreviewState g_preview;

// The Easing line is built on this buffer, and its hook rewrites the text on each run.
char g_easingCaption[200];

// Indexed by rotationOrder, so the sequence must match kOrderChoices, which the Easing page uses
// for the same value.
const char* const kOrderNames[6] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"};

int SelectedSlot() { return MiniPlayfieldDevIndex; }
bool ValidSlot(int i) { return i >= 0 && i < kMiniPlayfieldSlots; }

// Makes the page's present values the reference: TakeMiniPlayfieldTargetChanges then reports
// nothing until one of them is edited.
void CopyTarget(TargetCopy& to) {
  const MiniPlayfieldEdit& e = E();
  for (int i = 0; i < 3; ++i) {
    to.position[i] = e.position[i];
    to.rotation[i] = e.rotation[i];
  }
  to.scale = e.scale;
  to.time = e.time;
  to.inertia = e.inertia;
  to.easing[0] = e.easingPosition;
  to.easing[1] = e.easingRotation;
  to.easing[2] = e.easingScale;
}

// Fills the page from the slot without moving anything. The caller has checked idx.
void LoadFromSlot(int idx) {
  MiniPlayfieldEdit& e = E();
  g_sync.lastLoaded = idx;
  GetMiniPlayfieldBoxInTable(idx, e.min, e.max, e.centre);
  GetMiniPlayfieldMoveTarget(idx, e.position, e.rotation, &e.scale, nullptr);
  GetMiniPlayfieldEasing(idx, &e.easingPosition, &e.easingRotation, &e.easingScale, &e.time);
  // With no state for the slot, the physics and gravity lines keep what the page held before.
  if (const MiniPlayfieldState* s = MiniPlayfieldAt(idx)) {
    e.rotationOrder = s->rotationOrder;
    e.inertia = s->inertia;
    e.collidable = s->capture.collidable ? 1 : 0;
    e.move = s->capture.physicsMove ? 1 : 0;
    e.gravity = s->gravityOverride ? 1 : 0;
    e.gravityAngle = s->gravityAngle;
    e.gravityRotation = s->gravityRotation;
    e.gravityScale = s->gravityScale;
  }
  // Must come last: without it the values just loaded would differ from the reference, pass for an
  // edit and start a move on the next apply.
  CopyTarget(g_sync.reference);
}

// The box and the rotation order are written on every run, but a move is issued only after an edit
// of the target; otherwise each frame would start the move again.
void ApplyToSlot(int idx) {
  MiniPlayfieldEdit& e = E();
  SetMiniPlayfieldBox(idx, e.min, e.max, e.centre);
  // An order outside 0..5 leaves the slot's own order in place.
  if (MiniPlayfieldState* s = MiniPlayfieldAt(idx); s && e.rotationOrder >= 0 && e.rotationOrder <= 5)
    s->rotationOrder = e.rotationOrder;
  if (TakeMiniPlayfieldTargetChanges()) {
    SetMiniPlayfieldEasing(idx, e.easingPosition, e.easingRotation, e.easingScale, e.time);
    // On the target at once, then a move over Time to the same target: the
    // box shows where it ends and how it gets there.
    MoveMiniPlayfield(idx, e.position[0], e.position[1], e.position[2], e.rotation[0], e.rotation[1],
                      e.rotation[2], e.scale, 0);
    MoveMiniPlayfield(idx, e.position[0], e.position[1], e.position[2], e.rotation[0], e.rotation[1],
                      e.rotation[2], e.scale, e.time);
  }
}

// ---- visibility hooks ---------------------------------------------------------------------

bool MiniPlayfieldBoxShown() {
  // A difference on one axis is enough to count as a box. OnDeleteMiniPlayfield makes min and max
  // equal on all three, and that is how a slot becomes empty for the page.
  const MiniPlayfieldEdit& e = E();
  return e.min[0] != e.max[0] || e.min[1] != e.max[1] || e.min[2] != e.max[2];
}
bool MiniPlayfieldBoxEmpty() { return !MiniPlayfieldBoxShown(); }

// Null for a slot number out of range. Growing may move the records, so a pointer from an earlier
// call must not be kept. Slot 12 with an empty list makes 22 records, which spares a resize for
// the next nine slots.
MiniPlayfieldPreviewRecord* SelectedRecord() {
  const int idx = SelectedSlot();
  if (!ValidSlot(idx)) return nullptr;
  if (miniPlayfieldPreviewRecords.size() < std::size_t(idx) + 1)
    miniPlayfieldPreviewRecords.resize(std::size_t(idx) + 10);
  return &miniPlayfieldPreviewRecords[std::size_t(idx)];
}

// Set and Replace run the same action under opposite conditions, so with a box and a valid slot
// exactly one of the two lines is shown.
bool SetStartShown() {
  const MiniPlayfieldPreviewRecord* r = SelectedRecord();
  return r && r->slot == -1 && MiniPlayfieldBoxShown();
}
bool ReplaceStartShown() {
  const MiniPlayfieldPreviewRecord* r = SelectedRecord();
  return r && r->slot != -1 && MiniPlayfieldBoxShown();
}
// Play and Stop take turns in the same way, on the playing flag.
bool PlayShown() { return !miniPlayfieldPreviewPlaying && MiniPlayfieldBoxShown(); }
bool StopShown() { return miniPlayfieldPreviewPlaying && MiniPlayfieldBoxShown(); }
bool DrawBoxesHook() { return true; }

// Builds the caption and decides whether the line is shown. An index outside its table reads
// "Unknown" instead of reaching past the array.
bool MiniPlayfieldEasingCaptionHook() {
  const MiniPlayfieldEdit& e = E();
  auto easing = [](int v) { return v >= 0 && v < easing::kEasingCount ? easing::EasingNames[v] : "Unknown"; };
  const char* order = e.rotationOrder >= 0 && e.rotationOrder <= 5 ? kOrderNames[e.rotationOrder] : "Unknown";
  std::snprintf(g_easingCaption, sizeof g_easingCaption, "\\-7\\Easing:#+ #cfff##-#-%s / %s / %s / %s",
                easing(e.easingPosition), easing(e.easingRotation), easing(e.easingScale), order);
  return MiniPlayfieldBoxShown();
}

// ---- page actions -------------------------------------------------------------------------

void ResetTargetAndPhysics() {
  // Position is left to the callers, which set it differently: Create puts it 150 high, Delete at
  // 0. The rotation order is not reset either.
  MiniPlayfieldEdit& e = E();
  for (float& r : e.rotation) r = 0;
  e.scale = 1;
  e.collidable = 1;
  e.move = 0;
  e.easingPosition = e.easingRotation = e.easingScale = 0;
  e.time = 1;
  e.inertia = 100;
  e.gravity = 0;
  e.gravityScale = 1;
  e.gravityAngle = 9;
  e.gravityRotation = 0;
}

// Page coordinates start at the table's corner, so the halves are the table's middle, where a new
// box is placed.
float HalfWidth() { return float(TableInfo::Width) * 0.5f; }
float HalfLength() { return float(TableInfo::Length) * 0.5f; }

void Set3(float v[3], float x, float y, float z) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

// Changes only the page; the slot gets the values when SyncMiniPlayfieldPage next applies them.
// The box is 100 on each side: on a table 500 wide, x runs from 200 to 300.
void OnCreateMiniPlayfield(int) {
  MiniPlayfieldEdit& e = E();
  const float w = HalfWidth(), l = HalfLength();
  Set3(e.min, w - 50, l - 50, 0);
  Set3(e.max, w + 50, l + 50, 100);
  Set3(e.centre, w, l, 50);
  // The box's centre is at height 50, so the target starts 100 above it.
  Set3(e.position, w, l, 150);
  ResetTargetAndPhysics();
  // The box now exists, so the Create line hides and Delete, the next row, appears; the key takes
  // the cursor there. It has to follow the edits, since the hooks judge by them.
  hud::DispatchMenuKey(VK_DOWN);
}

// Collapses the box to a point in the middle of the table, which the page treats as no box. Delete
// then hides, and the key moves the cursor back up to Create.
void OnDeleteMiniPlayfield(int) {
  MiniPlayfieldEdit& e = E();
  const float w = HalfWidth(), l = HalfLength();
  Set3(e.min, w, l, 0);
  Set3(e.max, w, l, 0);
  Set3(e.centre, w, l, 0);
  Set3(e.position, w, l, 0);
  ResetTargetAndPhysics();
  hud::DispatchMenuKey(VK_UP);
}

void OnCalcCenter(int) {
  MiniPlayfieldEdit& e = E();
  for (int i = 0; i < 3; ++i) {
    const float c = (e.min[i] + e.max[i]) / 2;
    // The target shifts by as much as the centre, keeping the offset between them. With min 100,
    // max 300 and centre 150, the new centre is 200 and a position of 180 becomes 230.
    e.position[i] += c - e.centre[i];
    e.centre[i] = c;
  }
}

// Takes a snapshot, so edits made on the page afterwards don't alter a preview that is running.
// The rotation order is not part of a pose.
void PoseFromPage(MiniPlayfieldPose& p) {
  const MiniPlayfieldEdit& e = E();
  for (int i = 0; i < 3; ++i) {
    p.position[i] = e.position[i];
    p.rotation[i] = e.rotation[i];
  }
  p.scale = e.scale;
  p.time = e.time;
  p.inertia = e.inertia;
  p.easingPosition = e.easingPosition;
  p.easingRotation = e.easingRotation;
  p.easingScale = e.easingScale;
}

void OnSetStartPosition(int) {
  MiniPlayfieldPreviewRecord* r = SelectedRecord();
  if (!r) return;
  // Only the first press marks the record as set; Set then hides and the key moves to Replace
  // below it. Later presses just overwrite the pose.
  if (r->slot == -1) {
    r->slot = SelectedSlot();
    hud::DispatchMenuKey(VK_DOWN);
  }
  PoseFromPage(r->start);
}

void OnPlayPreview(int) {
  MiniPlayfieldPreviewRecord* r = SelectedRecord();
  if (!r) return;
  // Raised before the key is sent, so that Play is already hidden and Stop shown when the cursor
  // moves down.
  miniPlayfieldPreviewPlaying = true;
  hud::DispatchMenuKey(VK_DOWN);
  PoseFromPage(r->target);
  // The slot stays -1 here, so the line still reads Set start position and the next Play works the
  // default start out again. Its easing is left unset because the preview eases with the target's.
  if (r->slot == -1) {
    // No start set: the move starts from the box at rest on its pivot.
    float mn[3], mx[3], pivot[3];
    GetMiniPlayfieldBox(SelectedSlot(), mn, mx, pivot);
    Set3(r->start.position, pivot[0], pivot[1], pivot[2]);
    Set3(r->start.rotation, 0, 0, 0);
    r->start.scale = 1;
    r->start.time = E().time;
  }
}

// The time is passed apart from the pose, whose own time is ignored: 0 puts the box there at once.
void MoveTo(int slot, const MiniPlayfieldPose& p, float time) {
  MoveMiniPlayfield(slot, p.position[0], p.position[1], p.position[2], p.rotation[0], p.rotation[1],
                    p.rotation[2], p.scale, time);
}
void EaseAs(int slot, const MiniPlayfieldPose& p, float time) {
  SetMiniPlayfieldEasing(slot, p.easingPosition, p.easingRotation, p.easingScale, time);
}

// Cuts the preview short by placing the box on the target that Play recorded. The flag drops
// first, so Stop is hidden when the key takes the cursor up to Play.
void OnStopPreview(int) {
  MiniPlayfieldPreviewRecord* r = SelectedRecord();
  if (!r) return;
  miniPlayfieldPreviewPlaying = false;
  MoveTo(SelectedSlot(), r->target, 0);
  EaseAs(SelectedSlot(), r->target, r->target.time);
  hud::DispatchMenuKey(VK_UP);
}

// ---- copy to the clipboard ----------------------------------------------------------------

bool CtrlCPressed() {
  // The high bit means the key is down at this moment; the cast keeps the sign of the 16-bit
  // result out of the test.
  const bool ctrl = (static_cast<uint16_t>(GetAsyncKeyState(VK_CONTROL)) & 0x8000) != 0;
  // C is polled only while Ctrl is held, so a plain C is not polled here.
  return ctrl && KeyPollEvent('C');
}

// The message appears only if the clipboard took the text.
void Copied(const std::string& text, const char* message) {
  if (hud::CopyTextToClipboard(text.c_str())) hud::PushMessage(540, 300, 3.0f, true, 3000, message);
}

// Chooses the source of a copied script: a named slot is written out from its number by the script
// module, an unnamed one from the values on the page.
bool Named(int idx) {
  const MiniPlayfieldState* s = MiniPlayfieldAt(idx);
  return s && !s->name.empty();
}

std::string CopyMiniPlayfieldCreateText() {
  const int idx = SelectedSlot();
  if (Named(idx)) return script::CopyMiniPlayfieldCreateScript(idx);
  const MiniPlayfieldEdit& e = E();
  // The arguments go axis by axis, min then max, not as the two corners of the box.
  return script::MiniPlayfieldPageCreateScript(idx, e.min[0], e.max[0], e.min[1], e.max[1], e.min[2], e.max[2],
                                               e.centre[0], e.centre[1], e.centre[2]);
}
std::string CopyMiniPlayfieldMoveText() {
  const int idx = SelectedSlot();
  if (Named(idx)) return script::CopyMiniPlayfieldMoveScript(idx);
  const MiniPlayfieldEdit& e = E();
  return script::MiniPlayfieldPageMoveScript(idx, e.position[0], e.position[1], e.position[2], e.rotation[0],
                                             e.rotation[1], e.rotation[2], e.scale, e.time);
}
std::string CopyMiniPlayfieldEasingText() {
  // Named or not, the easing script is built from the page's values.
  const MiniPlayfieldEdit& e = E();
  return script::MiniPlayfieldPageEasingScript(SelectedSlot(), e.easingPosition, e.easingRotation, e.easingScale,
                                               e.rotationOrder, e.inertia);
}

// Position of the Easing line in miniPlayfieldPage, counting the title as 0. The rows tested in
// MiniPlayfieldPageHook are counted the same way, so a line inserted above them shifts them all.
constexpr int kEasingRow = 10;

bool MiniPlayfieldPageHook() {
  // Set again on every run of the title hook.
  MiniPlayfieldBoxFlash = true;
  if (CtrlCPressed()) {
    const int row = hud::currentIndex;
    // Rows 6 to 8 are Min, Max and Center, and 12 to 15 are Position, Rotation, Scale and Time.
    // Ctrl+C on another row, apart from Easing, copies nothing.
    if (row >= 6 && row <= 8)
      Copied(CopyMiniPlayfieldCreateText(), "#c0f0#CLIPBOARD: CreateMiniPlayfield.#m0#");
    else if (row == kEasingRow)
      Copied(CopyMiniPlayfieldEasingText(), "#c0f0#CLIPBOARD: Easing.#m0#");
    else if (row >= 12 && row <= 15)
      Copied(CopyMiniPlayfieldMoveText(), "#c0f0#CLIPBOARD: MoveTo.#m0#");
  }
  return true;
}

bool MiniPlayfieldEasingPageHook() {
  // Unlike on the main page, the cursor's row doesn't matter: there is one script to copy.
  if (CtrlCPressed()) Copied(CopyMiniPlayfieldEasingText(), "#c0f0#CLIPBOARD: Easing.#m0#");
  return true;
}

bool MiniGravityPageHook() {
  MiniPlayfieldBoxFlash = true;
  if (CtrlCPressed()) {
    const MiniPlayfieldEdit& e = E();
    Copied(script::MiniPlayfieldPageGravityScript(SelectedSlot(), e.gravityAngle, e.gravityRotation,
                                                  e.gravityScale),
           "#c0f0#CLIPBOARD: Set Mini-Playfield Gravity.#m0#");
  }
  return true;
}

// Hangs on the Enabled line but carries all four gravity values to the slot. The values were read
// by LoadFromSlot, and SyncMiniPlayfieldPage doesn't write them, so this is their only way back.
bool ApplyMiniGravityHook() {
  const MiniPlayfieldEdit& e = E();
  if (MiniPlayfieldState* s = MiniPlayfieldAt(SelectedSlot())) {
    s->gravityOverride = e.gravity != 0;
    s->gravityAngle = e.gravityAngle;
    s->gravityRotation = e.gravityRotation;
    s->gravityScale = e.gravityScale;
  }
  return true;
}

}  // namespace

// ---- the slot and the page ------------------------------------------------------------------

bool TakeMiniPlayfieldTargetChanges() {
  // Asking uses the change up: after one edit the first call gives true and the next false. A
  // caller that ignores the result loses the edit. A NaN never equals its copy, so it reports a
  // change on each call.
  const MiniPlayfieldEdit& e = E();
  TargetCopy& r = g_sync.reference;
  // Exact comparison: != is true for a NaN, which counts as a change.
  const float now[9] = {e.position[0], e.position[1], e.position[2], e.rotation[0], e.rotation[1],
                        e.rotation[2], e.scale,       e.time,        e.inertia};
  const float was[9] = {r.position[0], r.position[1], r.position[2], r.rotation[0], r.rotation[1],
                        r.rotation[2], r.scale,       r.time,        r.inertia};
  bool changed = false;
  for (int i = 0; i < 9 && !changed; ++i) changed = now[i] != was[i];
  // The rotation order is not compared, as ApplyToSlot writes it on every run without a move.
  changed = changed || e.easingPosition != r.easing[0] || e.easingRotation != r.easing[1] ||
            e.easingScale != r.easing[2];
  if (changed) CopyTarget(r);
  return changed;
}

// Loads the slot when the page comes back or the number changes, otherwise applies the page to it.
// It runs as a line's hook on both the main page and the Easing page, and true keeps that line
// shown.
bool SyncMiniPlayfieldPage() {
  const int idx = SelectedSlot();
  if (!ValidSlot(idx)) return true;
  // After a sync at frame 100, frames 100 to 102 continue the page and 103 reloads. A negative
  // gap, from a counter that went back, reloads too.
  const int since = SwapBufferCount - g_sync.lastFrame;
  // A second run in the same frame (the menu consults hooks while it moves
  // the cursor) continues the page: reloading there would replace what was
  // edited with the slot's placement, which lags its target during a move.
  const bool continuing = since >= 0 && since <= 2;
  // A new number must load first; applying would write the old slot's values into the new one.
  if (!continuing || idx != g_sync.lastLoaded)
    LoadFromSlot(idx);
  else
    ApplyToSlot(idx);
  const MiniPlayfieldEdit& e = E();
  if (MiniPlayfieldState* s = MiniPlayfieldAt(idx)) {
    // Runs after either branch; following a load it writes back the values just read.
    s->capture.physicsMove = e.move == 1;
    s->capture.collidable = e.collidable != 0;
    s->inertia = e.inertia;
  }
  // Stamped after a load as well, or the next run would find the old gap, load again and drop the
  // first edit.
  g_sync.lastFrame = SwapBufferCount;
  return true;
}

// One step of the preview, timed from its start. With a time of 2 seconds the box is put on the
// target at 0 ms, leaves for the start after 200 ms, heads for the target again after 2400 ms and
// is done after 4600 ms.
void UpdateMiniPlayfieldPreview() {
  const bool startNow = miniPlayfieldPreviewPlaying && !g_preview.wasPlaying;
  // Updated before the early return, so that a stop is noticed and the next Play counts as a new
  // start.
  g_preview.wasPlaying = miniPlayfieldPreviewPlaying;
  if (!miniPlayfieldPreviewPlaying) return;
  MiniPlayfieldPreviewRecord* r = SelectedRecord();
  if (!r) return;
  const int slot = SelectedSlot();
  if (startNow) {
    g_preview.startMs = tracking::GetTimeMs();
    g_preview.phase = 1;
    // Shows the target for a moment before the box goes to the start.
    MoveTo(slot, r->target, 0);
    EaseAs(slot, r->target, r->target.time);
  }
  const double x = tracking::GetTimeMs() - g_preview.startMs;
  const double t = r->target.time;
  // The phases are tested in a row rather than as alternatives, so one late call can pass through
  // several: with a time of 0 and 700 ms gone, all three run at once.
  if (g_preview.phase == 1 && x > 200) {
    MoveTo(slot, r->start, float(t));
    g_preview.phase = 2;
  }
  // The move to the start began at about 200 ms and lasts t seconds, which leaves some 200 ms of
  // rest before the way back.
  if (g_preview.phase == 2 && x > t * 1000 + 400) {
    EaseAs(slot, r->target, float(t));
    MoveTo(slot, r->target, float(t));
    g_preview.phase = 3;
  }
  // Two moves of t seconds and three pauses of 200 ms. The box is then put on the target exactly,
  // wherever the timed move had got to.
  if (g_preview.phase == 3 && x > t * 2000 + 600) {
    MoveTo(slot, r->target, 0);
    EaseAs(slot, r->target, float(t));
    g_preview.phase = 0;
    miniPlayfieldPreviewPlaying = false;
    g_preview.wasPlaying = false;  // a Play in the very next frame starts again
    // Sent after the flag is cleared, when Stop has given way to Play one row above.
    hud::DispatchMenuKey(VK_UP);
  }
}

// The arrows show which way the list goes on: none to the left at 0, none to the right at the
// last. The choices point into texts, so the caller must keep both alive; each text has room for
// 11 characters.
void NumberChoices(char (*texts)[12], const char** choices, int count) {
  for (int i = 0; i < count; ++i) {
    const char* fmt = i == 0 ? "%d >" : i == count - 1 ? "< %d" : "< %d >";
    std::snprintf(texts[i], 12, fmt, i);
    choices[i] = texts[i];
  }
}

// Clears the pages' state but not the slots. The edit values are assigned in place, so the lines'
// pointers to them still hold, and lastLoaded returns to -1, so the next sync loads.
void ResetMiniPlayfieldPages() {
  miniPlayfieldEdit = MiniPlayfieldEdit{};
  miniPlayfieldPreviewRecords.clear();
  miniPlayfieldPreviewPlaying = false;
  g_sync = SyncState{};
  g_preview = PreviewState{};
  MiniPlayfieldDevIndex = 0;
}

}  // namespace menus

// ---- the pages ----------------------------------------------------------------------------

using namespace menus::items;

namespace {

constexpr const char* kBackLow = "\\-7\\back to previous menu#m350#";
constexpr const char* kMoveToHelp = "#cfff#Press CTRL-C#caaa# - copy to clipboard #cfff#MoveTo#caaa#";
constexpr const char* kGravityHelp = "#cfff#Press CTRL-C#caaa# - copy to clipboard #cfff#SetGravity#caaa#";

// "0 >", "< 1 >" ... "< 47": the slot numbers, arrows written in.
const char* g_slotChoices[kMiniPlayfieldSlots];
char g_slotTexts[kMiniPlayfieldSlots][12];
const char* g_easingChoices[easing::kEasingCount];
// The position in this list is the value stored in rotationOrder.
const char* kOrderChoices[] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"};
const char* kNoYes[] = {"No > ", "< Yes"};
const char* kDrawBoxes[] = {"No > ", "< Yes >", "< Never"};
const char* kOrigin[] = {"Target >", "< Orgin"};
const char* kOffOn[] = {"off", "on"};

// A row of three coordinates (columns X, Y, Z), edited with Ctrl and Left or Right.
hud::CMenuBase* Triple(const char* format, float* values, double limit) {
  // The limits are symmetric, so 5000 allows -5000 to 5000, and the row hides while there is no
  // box.
  return new hud::CMenu4F(format, values, -limit, limit, 0.2, 5.0, nullptr, menus::MiniPlayfieldBoxShown);
}

hud::CMenuBase* FloatLine(const char* format, float* value, double step, double shiftStep, const char* help,
                          bool (*hook)() = nullptr) {
  return Number(format, value, step, shiftStep, help, hook, 'f');
}

// The list is taken by reference so that its length N reaches Choice; as a plain pointer it would
// be lost.
template <int N>
hud::CMenuBase* Switch(const char* format, int32_t* value, const char* (&choices)[N], bool arrows,
                       bool (*hook)() = nullptr) {
  return Choice(format, value, choices, arrows, nullptr, hook);
}

}  // namespace

// The bounds count every item including Last(): 28 lines and the end here, 8 and 7 on the pages
// below. They must grow with the lists.
hud::CMenuBase* hud::miniPlayfieldPage[29];
hud::CMenuBase* hud::miniPlayfieldEasingPage[9];
hud::CMenuBase* hud::miniGravityPage[8];

namespace {

using namespace menus;

// The constructor runs when the library loads and fills the three arrays. The variables it binds
// are defined higher up in this file, so they exist by then.
struct MiniPlayfieldPages {
  MiniPlayfieldPages() {
    NumberChoices(g_slotTexts, g_slotChoices, kMiniPlayfieldSlots);
    for (int i = 0; i < easing::kEasingCount; ++i) g_easingChoices[i] = easing::EasingNames[i];
    MiniPlayfieldEdit& e = miniPlayfieldEdit;

    // The order of the lines matters: the copy hook goes by row numbers, and the pairs that
    // replace each other must be neighbours for the actions' single key press to land right.
    Fill page(hud::miniPlayfieldPage);
    page << Info("DEV Mini-Playfield#m350#", MiniPlayfieldPageHook)
         << Back(kBackLow)
         << Switch("#-Idx:#r165##+ #cfff#%s", &MiniPlayfieldDevIndex, g_slotChoices, false, SyncMiniPlayfieldPage)
         << Back("Create new mini-playfield#m350#", OnCreateMiniPlayfield, nullptr, MiniPlayfieldBoxEmpty)
         << Back("Delete mini-playfield#m350#", OnDeleteMiniPlayfield, nullptr, MiniPlayfieldBoxShown)
         << Info("#cf70##-Capture Sandbox#m350#", MiniPlayfieldBoxShown)
         << Triple("#-Min:#r60##+ | #-X#+:#-#.%.2f#r80##+ | #-Y#+:#-#.%.2f#r80##+ | #-Z#+:#-#.%.2f#r80##+ |",
                   e.min, 5000)
         << Triple("#-Max:#r60##+ | #-X#+:#-#.%.2f#r80##+ | #-Y#+:#-#.%.2f#r80##+ | #-Z#+:#-#.%.2f#r80##+ |",
                   e.max, 5000)
         << Triple("#-Center:#r60##+ | #-X#+:#-#.%.2f#r80##+ | #-Y#+:#-#.%.2f#r80##+ | #-Z#+:#-#.%.2f#r80##+ |",
                   e.centre, 5000)
         << Back("Calc Center#m350#", OnCalcCenter)
         << Link(g_easingCaption, hud::miniPlayfieldEasingPage,
                 "#cfff#Press CTRL-C#caaa# - copy to clipboard #cfff#Easing#caaa#", MiniPlayfieldEasingCaptionHook)
         << Info("#c0e4##-Target Destination Box#m350#", MiniPlayfieldBoxShown)
         << Triple("#-Position:#r60##+ | #-X#+:#-#.%.2f#r80##+ | #-Y#+:#-#.%.2f#r80##+ | #-Z#+:#-#.%.2f#r80##+ |",
                   e.position, 5000)
         << Triple("#-Rotation:#r60##+ | #-X#+:#-#.%.2f#r80##+ | #-Y#+:#-#.%.2f#r80##+ | #-Z#+:#-#.%.2f#r80##+ |",
                   e.rotation, 1000)
         << FloatLine("\\-7\\#-Scale:#r165##+ #cfff#%.3f", &e.scale, 0.01, 0.1, kMoveToHelp, MiniPlayfieldBoxShown)
         << FloatLine("#-Time:#r165##+ #cfff#%.3f sec.", &e.time, 0.01, 0.1, kMoveToHelp, MiniPlayfieldBoxShown)
         << Back("Set start position#m350#", OnSetStartPosition, nullptr, SetStartShown)
         << Back("Replace start position#m350#", OnSetStartPosition, nullptr, ReplaceStartShown)
         << Back("Play#m350#", OnPlayPreview, nullptr, PlayShown)
         << Back("Stop#m350#", OnStopPreview, nullptr, StopShown)
         << Info("#c777##-Physics#m350#")
         << Switch("#-Collidable:#r165##+ #cfff#%s", &e.collidable, kNoYes, false, MiniPlayfieldBoxShown)
         << Switch("#-Move:#r165##+ #cfff#%s", &e.move, kNoYes, false, MiniPlayfieldBoxShown)
         << Info("#c777##-Tools#m350#")
         << Switch("#-Draw 3D Boxes:#r165##+ #cfff#%s", &MiniPlayfieldDrawBoxes, kDrawBoxes, false, DrawBoxesHook)
         << Switch("#-Objects position:#r165##+ #cfff#%s", &MiniPlayfieldShowOrigin, kOrigin, false)
         << Link("Mini-Gravity#m350#", hud::miniGravityPage, nullptr, MiniPlayfieldBoxShown)
         << Back(kBackLow)
         << Last();

    // The sync hook sits on one line only, which is enough to apply all the values. It also keeps
    // the frame stamp fresh, so going back to the main page soon after doesn't reload the slot.
    Fill easing(hud::miniPlayfieldEasingPage);
    easing << Info("DEV Mini-Playfield - Easing#m350#", MiniPlayfieldEasingPageHook)
           << Back(kBackLow)
           << Switch("#-Position:#r165##+ #cfff#%s", &e.easingPosition, g_easingChoices, true, SyncMiniPlayfieldPage)
           << Switch("#-Rotation:#r165##+ #cfff#%s", &e.easingRotation, g_easingChoices, true)
           << Switch("#-Scale:#r165##+ #cfff#%s", &e.easingScale, g_easingChoices, true)
           << Switch("#-Rotation order:#r165##+ #cfff#%s", &e.rotationOrder, kOrderChoices, true)
           << FloatLine("#-Inertia:#r165##+ #cfff#%.1f ", &e.inertia, 1.0, 10.0, nullptr)
           << Back(kBackLow)
           << Last();

    // No line here runs the sync, so after a longer stay the main page loads the slot again. The
    // gravity edits survive that because ApplyMiniGravityHook has already stored them.
    Fill gravity(hud::miniGravityPage);
    gravity << Info("DEV Mini-Gravity#m350#", MiniGravityPageHook)
            << Back(kBackLow)
            << Choice("#-g-Enabled:#r165##+ #cfff#%s", &e.gravity, kOffOn, true, kGravityHelp, ApplyMiniGravityHook)
            << FloatLine("#-g-Angle:#r165##+ #cfff#%.2f", &e.gravityAngle, 0.1, 1.0, kGravityHelp)
            << FloatLine("#-g-Rotation:#r165##+ #cfff#%.2f", &e.gravityRotation, 1.0, 5.0, kGravityHelp)
            << FloatLine("#-g-Scale:#r165##+ #cfff#%.2f", &e.gravityScale, 0.01, 0.1, kGravityHelp)
            << Back(kBackLow)
            << Last();

    // Hands the preview step out through a variable declared elsewhere; the step returns at once
    // while nothing is playing.
    MiniPlayfieldPreview = UpdateMiniPlayfieldPreview;
  }
} g_miniPlayfieldPages;

}  // namespace
