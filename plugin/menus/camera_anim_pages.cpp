// The camera animation pages: keyframe editors for the desktop and the
// cabinet camera (ten rows that scroll over the sequence, capture, insert,
// delete, play, slots, clipboard script), and the F1-F3 animation sequencer.
// The title's hook steers each editor by the id of the selected line.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "hud/keys.h"
#include "hud/menu.h"
#include "hud/messages.h"
#include "hud/navigation.h"
#include "menus/camera_pages.h"
#include "menus/later_pages.h"
#include "menus/menu_pages.h"
#include "menus/page_items.h"
#include "settings/field_ranges.h"
#include "tracking/anim_seq.h"
#include "tracking/camera_control.h"
#include "tracking/camera_sequences.h"
#include "tracking/view.h"

// Edits camera keyframe sequences through a window of ten row buffers. FillRows copies a stretch
// of the list into the buffers, the menu lines edit the buffers, and StoreRows copies them back;
// code that changes the list directly must refill the buffers before the next store, or old rows
// overwrite the change. EditorHook, run from the page title, does the storing, the key commands
// and the scrolling, with an Editor table for what differs between desktop and cabinet. The
// builder at the end creates the lines and gives them the ids that EditorHook acts on.
static_assert(sizeof(DesktopKeyframe) == 8 * sizeof(float), "a desktop row is edited as eight floats");
// The delay is thus the tenth double; a member added before it stops the build here instead of
// silently shifting the columns.
static_assert(offsetof(CabinetKeyframe, delay) == 9 * sizeof(double), "a cabinet row shows its first ten doubles");

namespace menus {

DesktopKeyframe desktopAnimRows[kAnimRows];
int32_t desktopAnimRowNumbers[kAnimRows] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// Zero-based list index of the keyframe in the first row. Scrolling takes it up to the count minus
// 9, which leaves the tenth row for the insert line.
int32_t desktopAnimOffset = 0;
int32_t desktopAnimSlot = 0;

std::vector<CabinetKeyframe> cabinetAnimSequence;
CabinetKeyframe cabinetAnimRows[kAnimRows];
int32_t cabinetAnimRowNumbers[kAnimRows] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
int32_t cabinetAnimOffset = 0;
int32_t cabinetAnimSlot = 0;

namespace {

// The desktop editor works directly on a list that lives in camseq, while the cabinet editor's
// list is defined here.
std::vector<DesktopKeyframe>& DesktopList() { return camseq::EditorList; }

// The top bit tells whether the key is down now; the mask leaves out the low bit, which reports an
// earlier press.
bool Held(int vk) { return (static_cast<uint16_t>(GetAsyncKeyState(vk)) & 0x8000) != 0; }

// Rounds to three decimals, working in double: 1.23456 becomes 1.235.
float Round3(float v) { return static_cast<float>(std::round(double(v) * 1000.0) * 0.001); }

// The cap keeps the count well inside int, so that sums with the offset and the row number do not
// overflow.
int Count(std::size_t n) { return static_cast<int>(std::min<std::size_t>(n, 1u << 30)); }

template <class Key>
void FillRows(const std::vector<Key>& list, Key* rows, int32_t* numbers, int offset) {
  // Numbers run on past the end of the list, while the row contents there stay as they were. With
  // 8 keyframes and offset 5, rows 0 to 2 take entries 5 to 7; rows 3 to 9 keep old data, which
  // the visibility hooks hide and StoreRows skips.
  for (int n = 0; n < kAnimRows; ++n) {
    numbers[n] = offset + n + 1;
    if (offset + n < Count(list.size())) rows[n] = list[static_cast<std::size_t>(offset + n)];
  }
}

template <class Key>
void StoreRows(std::vector<Key>& list, const Key* rows, int offset) {
  // Rows past the end are not written, so storing can change keyframes but not lengthen the list.
  for (int n = 0; n < kAnimRows; ++n)
    if (offset + n < Count(list.size())) list[static_cast<std::size_t>(offset + n)] = rows[n];
}

// The delay a new keyframe at `index` takes: that of the keyframe above.
template <class Key>
float DelayBefore(const std::vector<Key>& list, int index) {
  // The first keyframe has none above it and takes 1000. The index must not exceed the list size;
  // both insert functions clamp it beforehand.
  return index > 0 ? static_cast<float>(list[static_cast<std::size_t>(index - 1)].delay) : 1000.0f;
}

void MessageCopied(const std::string& text, const char* message) {
  if (hud::CopyTextToClipboard(text.c_str())) hud::PushMessage(540, 300, 3.0f, true, 3000, message);
}

// What differs between the two editors.
struct Editor {
  int (*count)();
  int32_t* offset;
  void (*fill)();
  void (*store)();
  // Must leave the rows refilled, since EditorHook stores them right afterwards.
  void (*insert)(int index);
  // Changes just the list; EditorHook calls fill itself.
  void (*erase)(int index);
  // Must update the list entry and the row together, or the store that follows would undo the
  // capture.
  void (*capture)(int index, int row);
  void (*go)(int row);
  // Gives the script text of the whole edited sequence, not of the selected row.
  std::string (*rowText)();
  const char* rowMessage;
};

// The steps both title hooks take (see DesktopAnimPageHook).
bool EditorHook(const Editor& e, int32_t selectedId) {
  // Stays valid for the scrolling below: insert and delete need a selected row, scrolling needs
  // one of the other lines, so one call does not do both.
  const int count = e.count();
  const bool ctrl = Held(VK_CONTROL), shift = Held(VK_SHIFT);
  const bool copy = ctrl && KeyPollEvent('C');
  const bool remove = shift && KeyPollEvent(VK_DELETE);
  const bool insert = shift && KeyPollEvent(VK_INSERT);
  const bool capture = shift && KeyPollEvent(VK_RETURN);
  // Enter with Shift captures and Enter alone goes to the keyframe, so the modifier tests keep one
  // press from doing both.
  const bool go = !shift && !ctrl && KeyPollEvent(VK_RETURN);
  if (selectedId >= 1 && selectedId <= kAnimRows) {
    const int n = selectedId;
    // Ids count from 1: with offset 5, id 3 is list entry 7.
    const int k = *e.offset + n - 1;
    // An index equal to the count is the insert line, one past the last keyframe. Inserting is
    // allowed there, while delete, capture and go need an existing entry.
    if (k <= e.count()) {
      if (insert) {
        e.insert(k);
        hud::DispatchMenuKey(VK_DOWN);
        hud::DispatchMenuKey(VK_UP);
      }
      if (k < e.count()) {
        if (remove) {
          e.erase(k);
          // The refill has to come before the store below. With keyframes A, B, C and B erased,
          // the list is A, C; storing the old rows would turn it into A, B and lose C.
          e.fill();
          // Deleting the last keyframe turns its row into the insert line, so the selection has to
          // leave the line that no longer shows.
          if (k >= e.count()) hud::DispatchMenuKey(VK_DOWN);
        } else if (capture) {
          e.capture(k, n - 1);
        } else if (go) {
          e.go(n - 1);
        }
      }
      // Runs on each call with a valid row selected, so edits typed into the lines reach the list
      // without any key command.
      e.store();
    }
  }
  if (copy) {
    if (selectedId == kAnimBelowPlayId)
      MessageCopied(camseq::ExportAllSequences(), "#c0f0#CLIPBOARD: xJIX.Camera.ALL Squences...#m0#");
    else
      MessageCopied(e.rowText(), e.rowMessage);
  }
  int32_t& offset = *e.offset;
  if (selectedId == kAnimTopBackId) {
    // While keyframes are hidden above, landing on the top back line scrolls by one and sends the
    // selection back to the rows. The line can be held at offset 0.
    if (offset > 0) {
      --offset;
      e.fill();
      hud::DispatchMenuKey(VK_DOWN);
    }
  } else if (selectedId == kAnimPlayId) {
    if (offset + kAnimRows < count) {
      ++offset;
      e.fill();
      hud::DispatchMenuKey(VK_UP);
      // Once the last keyframe has reached the tenth row, one further step makes room for the
      // insert line. With 12 keyframes and offset 1, the first step gives 2, then 12 equals 2 + 10
      // and the offset becomes 3: keyframes 4 to 12 show, with the insert line below them.
      if (count == offset + kAnimRows) {
        ++offset;
        e.fill();
        hud::DispatchMenuKey(VK_UP);
      }
    }
  } else if (selectedId == kAnimBelowPlayId) {
    // The same end position that stepwise scrolling reaches: 12 keyframes give 3, and up to 9 give
    // 0. It also corrects an offset that is too large after Load brought in a shorter list.
    const int wanted = count < kAnimRows - 1 ? 0 : count - (kAnimRows - 1);
    if (wanted != offset) {
      offset = wanted;
      e.fill();
    }
  }
  return true;
}

// ---- desktop ----

int DesktopCount() { return Count(DesktopList().size()); }

// The index must be that of an existing keyframe; EditorHook checks it against the count first.
void DesktopErase(int k) { DesktopList().erase(DesktopList().begin() + k); }

void DesktopCapture(int k, int row) {
  DesktopKeyframe& key = DesktopList()[static_cast<std::size_t>(k)];
  camctl::CaptureToRow(key);
  desktopAnimRows[row] = key;
}

// Takes the row and not the list entry, because at this point in EditorHook the latest edits may
// not have been stored yet.
void DesktopGo(int row) { camctl::GoToTableRow(desktopAnimRows[row]); }

std::string DesktopRowText() { return camseq::WriteDesktopSequence(10, DesktopList()); }

const Editor kDesktopEditor = {DesktopCount,
                               &desktopAnimOffset,
                               FillDesktopAnimRows,
                               StoreDesktopAnimRows,
                               InsertDesktopKeyframe,
                               DesktopErase,
                               DesktopCapture,
                               DesktopGo,
                               DesktopRowText,
                               "#c0f0#CLIPBOARD: xJIX.Camera.DesktopSquence...#m0#"};

// ---- cabinet ----

int CabinetCount() { return Count(cabinetAnimSequence.size()); }

void CabinetErase(int k) { cabinetAnimSequence.erase(cabinetAnimSequence.begin() + k); }

void CabinetCapture(int k, int row) {
  CabinetKeyframe& key = cabinetAnimSequence[static_cast<std::size_t>(k)];
  // Replaces the whole keyframe, delay included, whereas InsertCabinetKeyframe sets the delay
  // afterwards.
  key = camctl::CurrentCabinetKeyframe();
  cabinetAnimRows[row] = key;
}

void CabinetGo(int row) { camctl::CabinetGoTo(cabinetAnimRows[row]); }

std::string CabinetRowText() { return camseq::WriteCabinetSequence(10, cabinetAnimSequence); }

const Editor kCabinetEditor = {CabinetCount,
                               &cabinetAnimOffset,
                               FillCabinetAnimRows,
                               StoreCabinetAnimRows,
                               InsertCabinetKeyframe,
                               CabinetErase,
                               CabinetCapture,
                               CabinetGo,
                               CabinetRowText,
                               "#c0f0#CLIPBOARD: xJIX.Camera.ArcadeSquence...#m0#"};

// Visibility of the three lines of row ownId.
bool DesktopAnimRowShown(int32_t ownId, int32_t) { return ownId + desktopAnimOffset - 1 < DesktopCount(); }
// The three tests for a row exclude each other: its list index is below, equal to or above the
// count. With 3 keyframes and offset 0, rows 1 to 3 show keyframes, row 4 shows the insert line
// and rows 5 to 10 show dashes.
bool DesktopAnimRowPastEnd(int32_t ownId, int32_t) { return DesktopCount() < ownId + desktopAnimOffset - 1; }
bool DesktopAnimInsertShown(int32_t ownId, int32_t) { return ownId + desktopAnimOffset - 1 == DesktopCount(); }
bool CabinetAnimRowShown(int32_t ownId, int32_t) { return ownId + cabinetAnimOffset - 1 < CabinetCount(); }
bool CabinetAnimRowPastEnd(int32_t ownId, int32_t) { return CabinetCount() < ownId + cabinetAnimOffset - 1; }
bool CabinetAnimInsertShown(int32_t ownId, int32_t) { return ownId + cabinetAnimOffset - 1 == CabinetCount(); }

// The insert line shows just where the row's index equals the count, so appending is the same as
// inserting at the selected row. That line then moves one row down, and the key press lets the
// selection follow it.
void AppendDesktopKeyframe(int32_t) {
  InsertDesktopKeyframe(DesktopCount());
  hud::DispatchMenuKey(VK_DOWN);
}
void AppendCabinetKeyframe(int32_t) {
  InsertCabinetKeyframe(CabinetCount());
  hud::DispatchMenuKey(VK_DOWN);
}

void PlayDesktopAnim(int32_t) { camctl::DesktopSequencePlay(&DesktopList(), false); }
void PlayCabinetAnim(int32_t) { camctl::PlayCabinetSequence(&cabinetAnimSequence, false); }

void OptimizeDesktopAnim(int32_t) {
  camseq::RetimeByPathLength();
  // Without this refill, the next store would write the old rows back over the new timing.
  FillDesktopAnimRows();
}

void LoadDesktopAnimSlot(int32_t) {
  DesktopList() = camseq::DesktopSlots[static_cast<std::size_t>(std::clamp(desktopAnimSlot, 0, 4))];
  // The offset is left alone here. The Load line carries the below-Play id, so the title's hook
  // then moves the window to the end of the loaded list.
  FillDesktopAnimRows();
}
void SaveDesktopAnimSlot(int32_t) {
  // The slot in memory is set before the file is written, so it holds the sequence even when the
  // write fails and the message appears.
  camseq::DesktopSlots[static_cast<std::size_t>(std::clamp(desktopAnimSlot, 0, 4))] = DesktopList();
  if (!camseq::SaveDefaultSeq()) hud::PushMessage(540, 300, 3.0f, true, 3000, "#cf22#default.seq not written#m0#");
}

void LoadCabinetAnimSlot(int32_t) {
  cabinetAnimSequence = camseq::CabinetSlots[static_cast<std::size_t>(std::clamp(cabinetAnimSlot, 0, 4))];
  FillCabinetAnimRows();
}
// The cabinet slots go into default.seq beside the desktop ones, so that what
// Save keeps is there after the next start.
void SaveCabinetAnimSlot(int32_t) {
  camseq::CabinetSlots[static_cast<std::size_t>(std::clamp(cabinetAnimSlot, 0, 4))] = cabinetAnimSequence;
  // When the desktop part fails, the cabinet part is not attempted; either failure gives the same
  // message.
  if (!camseq::SaveDefaultSeq() || !camseq::SaveDefaultCabinetSeq())
    hud::PushMessage(540, 300, 3.0f, true, 3000, "#cf22#default.seq not written#m0#");
}

void LoadAnimSeq(int32_t key) { JIX::AnimSeq::Load(key); }
void SaveAnimSeq(int32_t) { JIX::AnimSeq::Save(); }

}  // namespace

void FillDesktopAnimRows() { FillRows(DesktopList(), desktopAnimRows, desktopAnimRowNumbers, desktopAnimOffset); }
void StoreDesktopAnimRows() { StoreRows(DesktopList(), desktopAnimRows, desktopAnimOffset); }
void FillCabinetAnimRows() { FillRows(cabinetAnimSequence, cabinetAnimRows, cabinetAnimRowNumbers, cabinetAnimOffset); }
void StoreCabinetAnimRows() { StoreRows(cabinetAnimSequence, cabinetAnimRows, cabinetAnimOffset); }

// Turns the current pose into table coordinates: the second pose component becomes Z, the third
// becomes Y, and X and Y are shifted by half the table size. On a table of 1000 by 2000, an eye at
// (0, 500, 100) is stored as X 500, Y 1100, Z 500.
void InsertDesktopKeyframe(int index) {
  auto& list = DesktopList();
  // Out-of-range indexes are accepted: a negative one inserts at the front, one beyond the end
  // appends.
  index = std::clamp(index, 0, DesktopCount());
  const DesktopCameraPose& pose = camctl::Desktop.current;
  const double w = view::Cfg.tableWidth, l = view::Cfg.tableLength;
  DesktopKeyframe k{};
  k.eyeX = static_cast<float>(Round3(pose.eye[0]) + w / 2);
  k.eyeY = static_cast<float>(Round3(pose.eye[2]) + l / 2);
  k.eyeZ = Round3(pose.eye[1]);
  k.atX = static_cast<float>(Round3(pose.at[0]) + w / 2);
  k.atY = static_cast<float>(Round3(pose.at[2]) + l / 2);
  k.atZ = Round3(pose.at[1]);
  k.fov = pose.fov;
  k.delay = DelayBefore(list, index);
  list.insert(list.begin() + index, k);
  FillDesktopAnimRows();
}

void InsertCabinetKeyframe(int index) {
  index = std::clamp(index, 0, CabinetCount());
  CabinetKeyframe k = camctl::CurrentCabinetKeyframe();
  // Overrides the delay that came with the current camera state, so that new keyframes keep the
  // pace of the one above.
  k.delay = DelayBefore(cabinetAnimSequence, index);
  cabinetAnimSequence.insert(cabinetAnimSequence.begin() + index, k);
  FillCabinetAnimRows();
}

bool DesktopAnimPageHook(int32_t, int32_t selectedId) { return EditorHook(kDesktopEditor, selectedId); }
bool CabinetAnimPageHook(int32_t, int32_t selectedId) { return EditorHook(kCabinetEditor, selectedId); }

void OnDesktopAnimOpen(int32_t) { camseq::LoadDefaultSeq(); }
void OnCabinetAnimOpen(int32_t) { camseq::LoadDefaultCabinetSeq(); }

// Empties both editors but leaves the slots in camseq alone. The rows and numbers are reset by
// hand, because no fill is called here and FillRows would not clear rows past the end of a list
// anyway.
void ResetCameraAnimEditors() {
  DesktopList().clear();
  cabinetAnimSequence.clear();
  desktopAnimOffset = cabinetAnimOffset = 0;
  desktopAnimSlot = cabinetAnimSlot = 0;
  for (int n = 0; n < kAnimRows; ++n) {
    desktopAnimRows[n] = {};
    cabinetAnimRows[n] = {};
    desktopAnimRowNumbers[n] = cabinetAnimRowNumbers[n] = n + 1;
  }
}

}  // namespace menus

namespace {

using namespace menus::items;

// Five labels for the indexes 0 to 4, the same range to which load and save clamp the slot.
const char* kSlots[] = {"0", "1", "2", "3", "4"};

hud::CMenuBase* WithId(hud::CMenuBase* item, int32_t id, bool (*hook)(int32_t, int32_t) = nullptr) {
  item->id = id;
  // Called without a hook, this sets hook2 to null and replaces whatever the item had.
  item->hook2 = hook;
  return item;
}

hud::CMenuBase* SlotLine(int32_t* slot) {
  return new hud::CMenuSwitchAdvMenu("\\-7\\#-Slot:#r165##+ #cfff##caaa# ", kSlots, 5, "#cfff#[ ", " ]#caaa#", slot,
                                     nullptr, menus::kAnimBelowPlayId);
}

// The builder fills these by position, so the member order matters: the first three share one
// signature, and a swap among them would still compile.
struct Hooks {
  bool (*shown)(int32_t, int32_t);
  bool (*pastEnd)(int32_t, int32_t);
  bool (*insertShown)(int32_t, int32_t);
  void (*append)(int32_t);
};

// Title, top back line and the ten rows (three lines each): 32 items.
template <class MakeRow>
int EditorTop(hud::CMenuBase** page, bool (*titleHook)(int32_t, int32_t), const Hooks& h, MakeRow makeRow) {
  // Ends at 32: two fixed lines plus ten rows of three. The three lines of a row share the id r +
  // 1, so EditorHook finds the same list index whichever of them is showing.
  int n = 0;
  page[n++] = WithId(Info("Camera Animation#m350#"), 0, titleHook);
  page[n++] = WithId(Back("back to previous menu#m350#"), menus::kAnimTopBackId);
  for (int r = 0; r < menus::kAnimRows; ++r) {
    page[n++] = WithId(makeRow(r), r + 1, h.shown);
    page[n++] = WithId(Info("---#m350#"), r + 1, h.pastEnd);
    page[n++] = WithId(Back("[insert]#m350#", h.append), r + 1, h.insertShown);
  }
  return n;
}

// Fills exactly 14 entries: title, back line, ten keyframe lines, back line and terminator. The
// arrays passed in must have that size.
hud::CMenuBase* AnimationPageItems(hud::CMenuBase** page, const char* title, std::vector<AnimKeyframe>* list) {
  int n = 0;
  page[n++] = Info(title);
  page[n++] = Back("\\0#-7\\back to previous menu#m350#");
  for (int r = 0; r < 10; ++r) page[n++] = new hud::CMenuAnim(list, r, 10);
  page[n++] = Back("\\-7\\back to previous menu#m350#");
  page[n++] = Last();
  return page[0];
}

struct AnimPagesBuilder {
  AnimPagesBuilder() {
    using namespace menus;
    // Seven lines follow the 32 from EditorTop, 39 in all; the cabinet page has no Optimize line
    // and ends at 38. Nothing checks the bounds, so a new line needs a larger array.
    hud::CMenuBase** d = hud::desktopCameraAnimPage;
    int n = EditorTop(d, menus::DesktopAnimPageHook,
                      {DesktopAnimRowShown, DesktopAnimRowPastEnd, DesktopAnimInsertShown, AppendDesktopKeyframe},
                      [](int r) -> hud::CMenuBase* {
                        // The line edits the row through a float pointer, which relies on the
                        // eight-float layout asserted at the top. The row arrays are static, so
                        // the pointers stay valid, whereas pointers into the list could dangle
                        // after an insertion.
                        auto* row = new hud::CMenuMultiCamExt("#+#+%d. #r40##-#-#ceee# ",
                                                              reinterpret_cast<float*>(&desktopAnimRows[r]),
                                                              &desktopAnimRowNumbers[r]);
                        row->columnLimits = settings::limits::kDesktopKeyframe;
                        return row;
                      });
    // Play has an id of its own because reaching it scrolls stepwise, while the lines below share
    // one id that jumps to the end.
    d[n++] = WithId(Back("\\-7\\Play#m350#", PlayDesktopAnim), kAnimPlayId);
    d[n++] = WithId(Back("Optimize Cam Speed#m350#", OptimizeDesktopAnim), kAnimBelowPlayId);
    d[n++] = SlotLine(&desktopAnimSlot);
    d[n++] = WithId(Back("Load#m350#", LoadDesktopAnimSlot), kAnimBelowPlayId);
    d[n++] = WithId(Back("\\0#-7\\Save#m350#", SaveDesktopAnimSlot), kAnimBelowPlayId);
    d[n++] = WithId(Back("back to previous menu#m350#"), kAnimBelowPlayId);
    d[n++] = Last();

    hud::CMenuBase** c = hud::cabinetCameraAnimPage;
    n = EditorTop(c, menus::CabinetAnimPageHook,
                  {CabinetAnimRowShown, CabinetAnimRowPastEnd, CabinetAnimInsertShown, AppendCabinetKeyframe},
                  [](int r) -> hud::CMenuBase* {
                    auto* row = new hud::CMenuMultiAnimCam("#+#+%d. #r40##-#-#ceee# ", &cabinetAnimRows[r].tX,
                                                           &cabinetAnimRowNumbers[r]);
                    row->columnLimits = settings::limits::kCabinetKeyframe;
                    return row;
                  });
    c[n++] = WithId(Back("\\-7\\Play#m350#", PlayCabinetAnim), kAnimPlayId);
    c[n++] = SlotLine(&cabinetAnimSlot);
    c[n++] = WithId(Back("Load#m350#", LoadCabinetAnimSlot), kAnimBelowPlayId);
    c[n++] = WithId(Back("\\0#-7\\Save#m350#", SaveCabinetAnimSlot), kAnimBelowPlayId);
    c[n++] = WithId(Back("back to previous menu#m350#"), kAnimBelowPlayId);
    c[n++] = Last();

    AnimationPageItems(hud::animation1Page, "Animation 1#m350#", &JIX::AnimSeq::Sequences[0]);
    AnimationPageItems(hud::animation2Page, "Animation 2#m350#", &JIX::AnimSeq::Sequences[1]);
    AnimationPageItems(hud::animation3Page, "Animation 3#m350#", &JIX::AnimSeq::Sequences[2]);

    hud::CMenuBase** s = hud::animSequencerPage;
    n = 0;
    s[n++] = Info("Anim Sequencer#m350#");
    s[n++] = Back("\\0#-7\\back to previous menu#m350#");
    s[n++] = Link("Animation 1#m350#", hud::animation1Page, "Configure animation sequence 1 [F1]");
    s[n++] = Link("Animation 2#m350#", hud::animation2Page, "Configure animation sequence 2 [F2]");
    s[n++] = Link("Animation 3#m350#", hud::animation3Page, "Configure animation sequence 3 [F3]");
    s[n++] = Back("\\-7\\Load tableName.seq#m350#", LoadAnimSeq);
    s[n++] = Back("Save tableName.seq#m350#", SaveAnimSeq);
    s[n++] = Back("\\-7\\back to previous menu#m350#");
    s[n++] = Last();
  }
} g_animPages;

}  // namespace

// These arrays are defined after the builder object, yet the pointers it stores survive, because
// static storage is zeroed before any constructor runs.
hud::CMenuBase* hud::desktopCameraAnimPage[39];
hud::CMenuBase* hud::cabinetCameraAnimPage[38];
hud::CMenuBase* hud::animSequencerPage[9];
hud::CMenuBase* hud::animation1Page[14];
hud::CMenuBase* hud::animation2Page[14];
hud::CMenuBase* hud::animation3Page[14];

