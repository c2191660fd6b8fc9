// DEV Magnetic Fields: one of the first 16 live fields, loaded when another
// number is chosen and written back every frame the page is shown; a field
// can be bound to the ball nearest its centre, and its script line copied.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "files/fpt_file_reader/table_info.h"
#include "hud/keys.h"
#include "hud/menu.h"
#include "hud/messages.h"
#include "menus/later_pages.h"
#include "menus/mini_playfield_pages.h"
#include "menus/page_items.h"
#include "script/objects/magnetic_field_script.h"
#include "script/objects/script_classes.h"

// The nearest ball's body (physics/ball_storage.h, whose ball record shares
// its name with the script's ball object declared above).
const NewtonBody* FindClosestBallBody(float x, float y, float z);

namespace menus {

// The page's lines edit these values in place. They count from the table's edge with z as height,
// while a field's centre counts from the middle of the table with height in component 1.
MagneticFieldEdit magneticFieldEdit;
int32_t magneticFieldDevIndex = 0;

namespace {

constexpr int kEditableFields = 16;
// Index whose values the page holds now. No clamped index equals -1, so the first run loads field
// 0 instead of writing the page's defaults over it.
int g_lastApplied = -1;

float HalfWidth() { return float(TableInfo::Width) * 0.5f; }
float HalfLength() { return float(TableInfo::Length) * 0.5f; }

// Clamps for itself, as its callers may run before the Idx hook has put the number in range. The
// result can be null, and each caller tests it.
MagneticField* SelectedField() {
  return GetMagneticField(std::clamp(magneticFieldDevIndex, 0, kEditableFields - 1));
}

// An unchanged number writes the page to the field; a new one only loads. Going from 3 to 4
// therefore loads field 4 first and writes it from the next run on, so field 3's values never land
// in it.
bool MagneticFieldIdxHook() {
  magneticFieldDevIndex = std::clamp(magneticFieldDevIndex, 0, kEditableFields - 1);
  if (magneticFieldDevIndex == g_lastApplied) {
    ApplyMagneticFieldEdit();
  } else {
    g_lastApplied = magneticFieldDevIndex;
    LoadMagneticFieldEdit();
  }
  return true;
}

bool AssignBallShown() {
  const MagneticField* f = SelectedField();
  return f && !f->data.ballBody;
}
bool ClearBallShown() {
  const MagneticField* f = SelectedField();
  return f && f->data.ballBody;
}

// Searches from the field's own centre, not from the page's x, y and z, which use another origin.
// ApplyMagneticFieldEdit leaves ballBody alone, so the binding outlasts later edits.
void OnAssignBall(int) {
  if (MagneticField* f = SelectedField())
    f->data.ballBody = FindClosestBallBody(f->data.centre[0], f->data.centre[1], f->data.centre[2]);
}
void OnClearBall(int) {
  if (MagneticField* f = SelectedField()) f->data.ballBody = nullptr;
}

bool MagneticFieldPageHook() {
  const bool ctrl = (static_cast<uint16_t>(GetAsyncKeyState(VK_CONTROL)) & 0x8000) != 0;
  if (ctrl && KeyPollEvent('C')) {
    const MagneticFieldEdit& e = magneticFieldEdit;
    const MagneticField* f = SelectedField();
    // The page has no line for horizontal or the ball, so these two come from the live field and
    // the rest from the page.
    const script::FieldOptions more{f && f->data.horizontal, e.maxForce, f && f->data.ballBody};
    const std::string text =
        script::MagneticFieldPageScript(magneticFieldDevIndex, e.x, e.y, e.z, e.range, e.strength, more);
    if (hud::CopyTextToClipboard(text.c_str())) {
      hud::ClearMessages();
      hud::PushMessage(540, 300, 3.0f, true, 3000, "#c0f0#CLIPBOARD: CreateMagneticField.#m0#");
    }
  }
  return true;
}

}  // namespace

// The inverse of LoadMagneticFieldEdit. On a table 500 wide, x 300 on the page becomes centre[0]
// 50; page y goes to centre[2] and z to centre[1].
bool ApplyMagneticFieldEdit() {
  MagneticField* f = SelectedField();
  if (!f) return false;
  const MagneticFieldEdit& e = magneticFieldEdit;
  f->data.centre[0] = e.x - HalfWidth();
  f->data.centre[1] = e.z;
  f->data.centre[2] = e.y - HalfLength();
  f->data.range = e.range;
  f->data.maxForce = e.maxForce;
  f->data.strength = e.strength;
  // Strength doubles as the on/off switch: 0.00005 turns the field off, -2 keeps it on.
  f->data.active = std::fabs(e.strength) > 1e-4f;
  return f->data.active;
}

MagneticField* LoadMagneticFieldEdit() {
  MagneticField* f = SelectedField();
  if (!f) return nullptr;
  MagneticFieldEdit& e = magneticFieldEdit;
  e.x = f->data.centre[0] + HalfWidth();
  e.y = f->data.centre[2] + HalfLength();
  e.z = f->data.centre[1];
  e.range = f->data.range;
  e.maxForce = f->data.maxForce;
  // An inactive field loads as 0; showing a leftover strength of 5 would make the next apply
  // switch the field on.
  e.strength = f->data.active ? f->data.strength : 0;
  return f;
}

void ResetMagneticFieldPage() {
  magneticFieldEdit = MagneticFieldEdit{};
  magneticFieldDevIndex = 0;
  g_lastApplied = -1;
}

}  // namespace menus

using namespace menus::items;

// Twelve lines and the closing Last(); a line added in MagneticPage needs a larger bound here.
hud::CMenuBase* hud::magneticFieldsPage[13];

namespace {

using namespace menus;

constexpr const char* kBackLow = "\\-7\\back to previous menu#m350#";

// The same 48 numbers as the mini-playfield slots; the hook keeps 0..15.
const char* g_fieldChoices[48];
// The choices point into these texts, so they must live as long as the page.
char g_fieldTexts[48][12];

hud::CMenuBase* FloatLine(const char* format, float* value) { return Number(format, value, 0.2, 5.0, nullptr, nullptr, 'f'); }

struct MagneticPage {
  MagneticPage() {
    NumberChoices(g_fieldTexts, g_fieldChoices, 48);
    MagneticFieldEdit& e = magneticFieldEdit;
    Fill page(hud::magneticFieldsPage);
    page << Info("DEV Magnetic Fields#m350#", MagneticFieldPageHook)
         << Back(kBackLow)
         << Choice("#-Idx:#r165##+ #cfff#%s", &magneticFieldDevIndex, g_fieldChoices, false, nullptr,
                   MagneticFieldIdxHook)
         << FloatLine("#-X:#r165##+ #cfff#%.3f", &e.x)
         << FloatLine("#-Y:#r165##+ #cfff#%.3f", &e.y)
         << FloatLine("#-Z:#r165##+ #cfff#%.3f", &e.z)
         << FloatLine("#-R:#r165##+ #cfff#%.3f", &e.range)
         << FloatLine("#-Strength:#r165##+ #cfff#%.3f", &e.strength)
         << FloatLine("#-MaxForce:#r165##+ #cfff#%.3f", &e.maxForce)
         << Back("Assign Ball (pendulum)#m350#", OnAssignBall, nullptr, AssignBallShown)
         << Back("Clear Ball (magnet)#m350#", OnClearBall, nullptr, ClearBallShown)
         << Back(kBackLow)
         << Last();
  }
} g_magneticPage;

}  // namespace
