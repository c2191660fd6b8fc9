// The Camera page: three global and three per-table desktop camera presets,
// each shown as an absolute row and an offset row, bright while set and dim
// while unset; the current camera below them. The title's hook does the
// page's work on every frame: captures, moves, copies and keeps the cursor
// on the visible variant of a row.
#include "menus/camera_pages.h"

#include <windows.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/debug_log.h"  // FormatFixed
#include "hud/keys.h"
#include "hud/menu.h"
#include "hud/messages.h"
#include "hud/navigation.h"
#include "menus/menu_pages.h"
#include "menus/page_items.h"
#include "settings/reality_settings.h"
#include "settings/settings.h"
#include "tracking/camera_control.h"
#include "tracking/config_files.h"  // SaveRealityIfChanged
#include "tracking/view.h"

namespace menus {

// The edit lines built below hold pointers into these arrays, so the rows must stay in place while
// the pages exist. Edits stay here until a Save line copies them into the live settings.
CameraPreset cameraGlobalRows[3];
CameraPreset cameraTableRows[3];
CameraPreset cameraHostRow;

namespace {

// The offset lines keep a pointer to their number, so the numbers need static storage. Global and
// table presets share them.
int32_t g_rowNumbers[3] = {1, 2, 3};

bool Held(int vk) { return (static_cast<uint16_t>(GetAsyncKeyState(vk)) & 0x8000) != 0; }

// v[6] is the field of view, and it doubles as the "set" mark: a row below 10 counts as unset
// whatever its other values are.
bool IsSet(const CameraPreset& p) { return p.v[6] >= 10.0f; }

float Round3(double v) { return static_cast<float>(std::round(v * 1000.0) * 0.001); }

// The row a selected id stands for, or null.
CameraPreset* RowOf(int32_t selectedId) {
  // Masking with 0x1F drops the 256 that marks a dim line, so both variants lead to the same row.
  // Id 274 is 256 + 18: low is 18 and index is (18 & 15) - 1 = 1, the second table preset. Ids 32,
  // 44 and 1024 give 0, 12 and 0, which fall outside both ranges and return null.
  const int32_t low = selectedId & 0x1F;
  const int index = (selectedId & 0xF) - 1;
  if (low >= 1 && low <= 3) return &cameraGlobalRows[index];
  if (low >= 17 && low <= 19) return &cameraTableRows[index];
  return nullptr;
}

// Rebuilds the Last FP row from the live camera. The absolute and offset values both describe the
// same position here, in two units, while in a preset row the script adds the two together.
void RefreshHostRow() {
  const DesktopCameraPose& pose = camctl::Desktop.current;
  const double w = view::Cfg.tableWidth, l = view::Cfg.tableLength;
  const float* points[2] = {pose.eye, pose.at};
  for (int p = 0; p < 2; ++p) {
    // The second and third coordinates change places: the row keeps height last, the pose keeps it
    // in the middle.
    const float x = Round3(points[p][0]), y = Round3(points[p][2]), z = Round3(points[p][1]);
    cameraHostRow.v[p * 3 + 0] = x;
    cameraHostRow.v[p * 3 + 1] = y;
    cameraHostRow.v[p * 3 + 2] = z;
    // Percentages are of half the table's size, so x = 125 on a table 500 wide gives 125 * 200 /
    // 500 = 50. Height is measured against the length too. A zero size gives 0 instead of a
    // division by zero.
    cameraHostRow.v[7 + p * 3 + 0] = w != 0 ? Round3(x * 200.0 / w) : 0.0f;
    cameraHostRow.v[7 + p * 3 + 1] = l != 0 ? Round3(y * 200.0 / l) : 0.0f;
    cameraHostRow.v[7 + p * 3 + 2] = l != 0 ? Round3(z * 200.0 / l) : 0.0f;
  }
  cameraHostRow.v[6] = pose.fov;
}

// The low four bits of the line's own id pick the row, so 1 and 257 both read the first one. The
// table variants work alike, as 17 & 15 is also 1.
bool GlobalPresetSet(int32_t ownId, int32_t) { return IsSet(cameraGlobalRows[(ownId & 0xF) - 1]); }
bool GlobalPresetUnset(int32_t ownId, int32_t selectedId) { return !GlobalPresetSet(ownId, selectedId); }
bool TablePresetSet(int32_t ownId, int32_t) { return IsSet(cameraTableRows[(ownId & 0xF) - 1]); }
bool TablePresetUnset(int32_t ownId, int32_t selectedId) { return !TablePresetSet(ownId, selectedId); }

// Compares bytes, not numbers, so a value edited away and back to the same bits counts as
// unchanged.
bool GlobalPresetsChanged() {
  return std::memcmp(cameraGlobalRows, LiveReality.globalCameraPresets, sizeof cameraGlobalRows) != 0;
}
bool GlobalPresetsUnchanged(int32_t, int32_t) { return !GlobalPresetsChanged(); }
bool TablePresetsChanged() {
  return std::memcmp(cameraTableRows, LiveSettings.tablePresets, sizeof cameraTableRows) != 0;
}
bool TablePresetsUnchanged(int32_t, int32_t) { return !TablePresetsChanged(); }

void Nothing(int32_t) {}

// The four lines of one preset: absolute and offset rows, bright and dim.
struct PresetLines {
  hud::CMenuBase* lines[4];
};

// Both absolute lines edit row.v and both offset lines row.v + 7, so a bright line and its dim
// twin show the same numbers. The row and the number must outlive the lines.
PresetLines MakePresetLines(CameraPreset& row, int32_t* number, int32_t id, bool (*set)(int32_t, int32_t),
                            bool (*unset)(int32_t, int32_t)) {
  auto* brightAbs = new hud::CMenuMultiCam("#-#c777#[mm]#r60##ceee##+ ", row.v, nullptr);
  auto* dimAbs = new hud::CMenuMultiCam("#-#c777#[mm]#r60##c555##+ ", row.v, nullptr);
  auto* brightOff =
      new hud::CMenuMultiCamPrec("#+#+#+%d. #r40##-#-#-#-#c777#[%%%%]#r20##ceee##+ ", row.v + 7, number);
  auto* dimOff = new hud::CMenuMultiCamPrec("#+#+#+%d. #r40##-#-#-#-#c777#[%%%%]#r20##c555##+ ", row.v + 7, number);
  brightAbs->id = brightOff->id = id;
  dimAbs->id = dimOff->id = 256 + id;
  // The two conditions are opposites, so one line of each pair passes at a time.
  brightAbs->hook2 = brightOff->hook2 = set;
  dimAbs->hook2 = dimOff->hook2 = unset;
  return {{brightAbs, dimAbs, brightOff, dimOff}};
}

}  // namespace

// Reloads both sets from the stored presets, which drops edits left unsaved on an earlier visit.
void OnCameraPageOpen(int32_t) {
  std::memcpy(cameraGlobalRows, LiveReality.globalCameraPresets, sizeof cameraGlobalRows);
  std::memcpy(cameraTableRows, LiveSettings.tablePresets, sizeof cameraTableRows);
}

std::string DesktopSetScript(const CameraPreset& row) {
  const double w = view::Cfg.tableWidth, l = view::Cfg.tableLength;
  const float* v = row.v;
  float n[8];
  for (int p = 0; p < 2; ++p) {
    const int a = p * 3, o = 7 + p * 3;
    // Adds the offset as a percentage of half the width, then moves the origin from the table's
    // centre to its edge. With w = 500, an absolute 10 and an offset 20 give 10 + 50 + 250 = 310.
    // Height below gets no such shift.
    n[a + 0] = static_cast<float>(double(v[a + 0]) + double(v[o + 0]) * 0.005 * w + 0.5 * w);
    n[a + 1] = static_cast<float>(double(v[a + 1]) + double(v[o + 1]) * 0.005 * l + 0.5 * l);
    n[a + 2] = static_cast<float>(double(v[a + 2]) + double(v[o + 2]) * 0.005 * l);
  }
  n[6] = v[6];
  // The last argument is fixed, as a row holds no value for it.
  n[7] = 400.0f;
  std::string text = "xJIX.Camera.DesktopSet ";
  for (int i = 0; i < 8; ++i) {
    if (i) text += ", ";
    text += FormatFixed(7, n[i], 1);
  }
  return text + "\n";
}

void CopyDesktopSetScript(const CameraPreset& row) {
  const std::string text = DesktopSetScript(row);
  if (hud::CopyTextToClipboard(text.c_str()))
    hud::PushMessage(540, 300, 3.0f, true, 3000, "#c0f0#CLIPBOARD: xJIX.Camera.DesktopSet.#m0#");
}

void SaveGlobalCameraPresets(int32_t) {
  // Copying first makes the page unchanged, so the bright Save line gives way to the grey one
  // right after it. The Down key then moves the cursor there.
  std::memcpy(LiveReality.globalCameraPresets, cameraGlobalRows, sizeof cameraGlobalRows);
  hud::DispatchMenuKey(VK_DOWN);
  SaveRealityIfChanged();
}

// Works like the global save but only updates the live settings; no file is written from here.
void SaveTableCameraPresets(int32_t) {
  std::memcpy(LiveSettings.tablePresets, cameraTableRows, sizeof cameraTableRows);
  hud::DispatchMenuKey(VK_DOWN);
}

bool CameraPageHook(int32_t, int32_t selectedId) {
  RefreshHostRow();
  const bool ctrl = Held(VK_CONTROL), shift = Held(VK_SHIFT);
  // The poll is reached only while the modifier is held, and before the row is looked up, so it
  // also runs on lines without a preset.
  const bool copy = ctrl && KeyPollEvent('C');
  const bool capture = shift && KeyPollEvent(VK_RETURN);
  const bool go = !shift && !ctrl && KeyPollEvent(VK_RETURN);
  CameraPreset* row = RowOf(selectedId);
  if (!row) {
    camctl::RequestDesktopRelease(400.0);
  } else {
    // A dim line comes straight after its bright twin, so Up reaches the bright one and Down the
    // dim one. This runs before a capture, so a row just filled moves the cursor on the next
    // frame.
    if (selectedId >= 256 && IsSet(*row)) hud::DispatchMenuKey(VK_UP);
    if (selectedId < 256 && !IsSet(*row)) hud::DispatchMenuKey(VK_DOWN);
    if (copy) CopyDesktopSetScript(*row);
    if (capture) camctl::CaptureToPercentRow(*row, true);
    if (go) camctl::GoToPercentRow(*row);
  }
  return true;
}

}  // namespace menus

namespace {

using namespace menus::items;

struct CameraPageBuilder {
  CameraPageBuilder() {
    hud::CMenuBase** page = hud::cameraPage;
    int n = 0;
    // There is no bounds check: the lines added here must match the array's 42 entries, so change
    // both together.
    auto add = [&](hud::CMenuBase* item) { page[n++] = item; };
    hud::CMenuBase* title = Info("Camera#m350#");
    title->hook2 = menus::CameraPageHook;
    add(title);
    add(Back("back to previous menu#m350#"));
    add(Key("#-Camera switch:#r225##+ #cfff#%s#r85#", &KeyBindings.code[kKeyCam]));
    add(Info("\\-7#-2\\#caaa##-On ALL tables#m350#"));
    for (int i = 0; i < 3; ++i) {
      if (i) add(Info("\\5#5\\"));
      const auto lines = menus::MakePresetLines(menus::cameraGlobalRows[i], &menus::g_rowNumbers[i], i + 1,
                                                menus::GlobalPresetSet, menus::GlobalPresetUnset);
      for (hud::CMenuBase* line : lines.lines) add(line);
    }
    add(Back("\\-7\\* Save *#m350#", menus::SaveGlobalCameraPresets, nullptr, menus::GlobalPresetsChanged));
    // No preset id: with the cursor here the hook lets the camera go
    // instead of taking this line for global preset 1.
    hud::CMenuBase* globalGrey = Back("\\-7\\#c777#Save#m350#", menus::Nothing);
    globalGrey->id = 32;
    globalGrey->hook2 = menus::GlobalPresetsUnchanged;
    add(globalGrey);
    add(Info("\\-7#2\\#caaa##-On THIS table#m350#"));
    for (int i = 0; i < 3; ++i) {
      if (i) add(Info("\\5#5\\"));
      const auto lines = menus::MakePresetLines(menus::cameraTableRows[i], &menus::g_rowNumbers[i], 17 + i,
                                                menus::TablePresetSet, menus::TablePresetUnset);
      for (hud::CMenuBase* line : lines.lines) add(line);
    }
    add(Back("\\-7\\* Save *#m350#", menus::SaveTableCameraPresets, nullptr, menus::TablePresetsChanged));
    hud::CMenuBase* tableGrey = Back("\\-7\\#c777#Save#m350#", menus::Nothing);
    // Like 32 above, 44 belongs to no preset: 44 & 31 is 12, between the global and table ranges.
    tableGrey->id = 44;
    tableGrey->hook2 = menus::TablePresetsUnchanged;
    add(tableGrey);
    add(Info("\\-7#2\\#caaa##-Last FP#m350#"));
    // The current camera, always shown, acting on no preset.
    auto* hostAbs = new hud::CMenuMultiCam("#-#c777#[mm]#r60##c555##+ ", menus::cameraHostRow.v, nullptr);
    auto* hostOff =
        new hud::CMenuMultiCamPrec(" #r40##-#c777#[%%]#r20##c555##+ ", menus::cameraHostRow.v + 7, nullptr);
    hostAbs->id = hostOff->id = menus::kHostRowId;
    add(hostAbs);
    add(hostOff);
    add(Back("\\-7\\back to previous menu#m350#"));
    add(Last());
  }
} g_cameraPage;

}  // namespace

hud::CMenuBase* hud::cameraPage[42];
