// The camera animation pages driven by keys: keyframes inserted from the
// camera, deleted, edited and scrolled through ten rows; played; kept in
// slots and default.seq and read back; copied as script; and the F1-F3
// sequencer's pages and table file.
#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/config_path.h"
#include "jix_folder.h"  // files beside a library of the process's own
#include "menu_driver.h"
#include "menus/camera_pages.h"
#include "menus/later_pages.h"
#include "tracking/anim_seq.h"
#include "tracking/camera_control.h"
#include "tracking/camera_sequences.h"
#include "tracking/view.h"

namespace {

// Walk indices: row n (1..10) has its keyframe line at 3n - 1, "---" at 3n
// and "[insert]" at 3n + 1.
int KeyLine(int row) { return 3 * row - 1; }
int InsertLine(int row) { return 3 * row + 1; }
constexpr int kPlay = 32, kDesktopSlot = 34, kDesktopLoad = 35, kDesktopSave = 36;
constexpr int kCabinetSlot = 33, kCabinetLoad = 34, kCabinetSave = 35;

DesktopKeyframe Key(float x, float delay) { return {x, 100, 200, 250, 500, 0, 45, delay}; }

class CameraAnim : public menutest::MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    savedCfg_ = view::Cfg;
    view::Cfg.tableWidth = 500;
    view::Cfg.tableLength = 1000;
    camctl::ResetDesktopCamera();
    camctl::ResetCabinetCamera();
    camseq::InitDesktopSlots();
    camseq::InitCabinetSlots();
    menus::ResetCameraAnimEditors();
    hud::selectedColumnMulti = 0;
    DesktopCameraPose& c = camctl::Desktop.current;
    const DesktopCameraPose pose{{10, 300, -400}, {0, 0, 100}, 45.0f, 0};
    c = pose;
    std::filesystem::remove(win::ToLinuxPath(camseq::SeqPath("default")));
  }
  void TearDown() override {
    camctl::ResetDesktopCamera();
    camctl::ResetCabinetCamera();
    menus::ResetCameraAnimEditors();
    std::filesystem::remove(win::ToLinuxPath(camseq::SeqPath("default")));
    view::Cfg = savedCfg_;
    MenuDriver::TearDown();
  }
  static void Fill(int count) {
    camseq::EditorList.clear();
    for (int i = 0; i < count; ++i) camseq::EditorList.push_back(Key(static_cast<float>(i), 100.0f + i));
    menus::FillDesktopAnimRows();
  }
  // Animation 1 emptied and opened, its first row selected, a new keyframe
  // inserted there.
  void OpenAnimation1WithANewKeyframe() {
    JIX::AnimSeq::Sequences[0].clear();
    JIX::AnimSeq::ResetState();
    hud::animColumn = 0;
    hud::animScroll = 0;
    Open(hud::animation1Page);
    Select(2);
    Frame();
    Press(VK_INSERT);
  }
  // The keyframe number printed on a shown row line ("" when hidden).
  std::string RowShown(int row) const { return At(KeyLine(row)); }

 private:
  view::Config savedCfg_;
};

// With an empty sequence row 1 offers "[insert]" and rows 2 to 10 "---";
// Enter on it adds the camera as keyframe 1 (corner coordinates, 1000 ms)
// and the cursor moves to the new "[insert]" in row 2.
TEST_F(CameraAnim, InsertLineAppendsTheCurrentCamera) {
  Open(hud::desktopCameraAnimPage);
  Frame();
  EXPECT_EQ(At(InsertLine(1)), "[insert]#m350#");
  EXPECT_EQ(RowShown(1), "");
  for (int row = 2; row <= 10; ++row) EXPECT_EQ(At(3 * row), "---#m350#") << row;
  Press(VK_DOWN);
  ASSERT_EQ(hud::currentIndex, InsertLine(1));
  Press(VK_RETURN);
  ASSERT_EQ(camseq::EditorList.size(), 1u);
  const DesktopKeyframe& k = camseq::EditorList[0];
  EXPECT_FLOAT_EQ(k.eyeX, 10 + 250.0f);
  EXPECT_FLOAT_EQ(k.eyeY, -400 + 500.0f);
  EXPECT_FLOAT_EQ(k.eyeZ, 300.0f);
  EXPECT_FLOAT_EQ(k.atY, 100 + 500.0f);
  EXPECT_FLOAT_EQ(k.fov, 45.0f);
  EXPECT_FLOAT_EQ(k.delay, 1000.0f);
  EXPECT_EQ(hud::currentIndex, InsertLine(2));
  EXPECT_NE(RowShown(1), "");
  EXPECT_EQ(At(InsertLine(2)), "[insert]#m350#");
}

// Shift+Insert puts the camera before the selected keyframe with the delay
// of the one above; Shift+Delete of the last keyframe leaves the cursor on
// the "[insert]" that takes its place; Shift+Enter captures into a keyframe
// and keeps its delay; Enter moves the camera to a row.
TEST_F(CameraAnim, ShiftKeysInsertDeleteAndCapture) {
  Fill(3);
  Open(hud::desktopCameraAnimPage);
  Select(KeyLine(2));
  Frame();
  PressWith(VK_SHIFT, VK_INSERT);
  ASSERT_EQ(camseq::EditorList.size(), 4u);
  EXPECT_FLOAT_EQ(camseq::EditorList[1].eyeX, 260.0f);
  EXPECT_FLOAT_EQ(camseq::EditorList[1].delay, 100.0f) << "the delay of keyframe 1";
  EXPECT_FLOAT_EQ(camseq::EditorList[2].eyeX, 1.0f);
  EXPECT_EQ(hud::currentIndex, KeyLine(2));

  Select(KeyLine(1));
  PressWith(VK_SHIFT, VK_INSERT);
  EXPECT_FLOAT_EQ(camseq::EditorList[0].delay, 1000.0f) << "a new first keyframe";

  Select(KeyLine(5));
  Frame();
  PressWith(VK_SHIFT, VK_DELETE);
  ASSERT_EQ(camseq::EditorList.size(), 4u);
  EXPECT_EQ(hud::currentIndex, InsertLine(5));
  EXPECT_EQ(At(InsertLine(5)), "[insert]#m350#");

  Select(KeyLine(4));
  Frame();
  PressWith(VK_SHIFT, VK_RETURN);
  EXPECT_FLOAT_EQ(camseq::EditorList[3].eyeX, 260.0f);
  EXPECT_FLOAT_EQ(camseq::EditorList[3].delay, 101.0f) << "capture keeps the delay";
  EXPECT_FLOAT_EQ(menus::desktopAnimRows[3].eyeX, 260.0f);

  camseq::EditorList[2] = Key(400, 100);
  menus::FillDesktopAnimRows();
  Select(KeyLine(3));
  Press(VK_RETURN);
  ASSERT_EQ(camctl::Desktop.request, camctl::kScriptMove);
  EXPECT_FLOAT_EQ(camctl::Desktop.script.main.eye[0], 400 - 250.0f);
  EXPECT_FLOAT_EQ(camctl::Desktop.script.main.eye[1], 200.0f);
  EXPECT_FLOAT_EQ(camctl::Desktop.script.main.eye[2], 100 - 500.0f);
}

// A typed number goes into the row buffer and reaches the sequence on the
// next frame in which a row line is selected.
TEST_F(CameraAnim, TypedNumberReachesTheSequence) {
  Fill(2);
  Open(hud::desktopCameraAnimPage);
  Select(KeyLine(2));
  Frame();
  Press(VK_RIGHT);
  Press(VK_RIGHT);
  Press('4');
  Press('2');
  EXPECT_FLOAT_EQ(camseq::EditorList[1].eyeZ, 42.0f);
  EXPECT_FLOAT_EQ(camseq::EditorList[1].eyeX, 1.0f);
}

// A typed number keeps to the range its column is read back with from the
// sequence files, in each of the three editors: what the page shows is what
// the next start reads.
TEST_F(CameraAnim, TypedNumbersKeepToTheRangeTheFilesAreReadWith) {
  Fill(2);
  Open(hud::desktopCameraAnimPage);
  Select(KeyLine(2));
  Frame();
  for (int i = 0; i < 6; ++i) Press(VK_RIGHT);
  for (int i = 0; i < 3; ++i) Press('9');
  EXPECT_EQ(camseq::EditorList[1].fov, 179.0f);
  Press(VK_RIGHT);
  for (int i = 0; i < 7; ++i) Press('9');
  EXPECT_EQ(camseq::EditorList[1].delay, 3600000.0f);
  EXPECT_EQ(camseq::EditorList[1].eyeX, 1.0f) << "the other columns as they were";

  camctl::Cabinet.current.k = CabinetKeyframe{5, -6, 7, 1.5, 1.5, 1.5, 10, 20, 30, 100, 1, 2, 3};
  Open(hud::cabinetCameraAnimPage);
  Frame();
  Select(InsertLine(1));
  Press(VK_RETURN);
  ASSERT_EQ(menus::cabinetAnimSequence.size(), 1u);
  Select(KeyLine(1));
  Frame();
  hud::selectedColumnMulti = 0;
  for (int i = 0; i < 3; ++i) Press(VK_RIGHT);
  Press('0');
  Frame();
  EXPECT_EQ(menus::cabinetAnimSequence[0].sX, 0.005);
  for (int i = 0; i < 3; ++i) Press(VK_RIGHT);
  for (int i = 0; i < 5; ++i) Press('9');
  Frame();
  EXPECT_EQ(menus::cabinetAnimSequence[0].rX, 3600.0);
  EXPECT_EQ(menus::cabinetAnimSequence[0].tY, -6.0) << "the other columns as they were";

  std::vector<AnimKeyframe> saved = JIX::AnimSeq::Sequences[0];
  OpenAnimation1WithANewKeyframe();
  ASSERT_EQ(JIX::AnimSeq::Sequences[0].size(), 1u);
  for (int i = 0; i < 4; ++i) Press(VK_RIGHT);
  Press('0');
  for (int i = 0; i < 5; ++i) Press(VK_RIGHT);
  for (int i = 0; i < 8; ++i) Press('9');
  const AnimKeyframe expected = {{0, 0, 0, 1, 0.005, 1, 0, 0, 0, 3600000}};
  EXPECT_EQ(std::memcmp(&JIX::AnimSeq::Sequences[0][0], &expected, sizeof expected), 0)
      << JIX::AnimSeq::Sequences[0][0].v[4] << " " << JIX::AnimSeq::Sequences[0][0].v[9];
  JIX::AnimSeq::Sequences[0] = saved;
}

// Scrolling: Down from row 10 onto Play scrolls by one with 15 keyframes
// (cursor back on row 10, keyframe 11), by two with 11 (row 9 shows keyframe
// 11, row 10 "[insert]"); the Slot line shows the last nine and "[insert]";
// Up past row 1 scrolls back.
TEST_F(CameraAnim, RowsScrollAtBothEnds) {
  struct Case {
    int count, cursorRow, firstShown;
  } cases[] = {{15, 10, 2}, {11, 9, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    menus::desktopAnimOffset = 0;
    Fill(c.count);
    Open(hud::desktopCameraAnimPage);
    Select(KeyLine(10));
    Frame();
    Press(VK_DOWN);
    EXPECT_EQ(hud::currentIndex, KeyLine(c.cursorRow));
    EXPECT_EQ(menus::desktopAnimRowNumbers[0], c.firstShown);
    EXPECT_EQ(menus::desktopAnimRowNumbers[c.cursorRow - 1], 11);
    EXPECT_FLOAT_EQ(menus::desktopAnimRows[c.cursorRow - 1].eyeX, 10.0f);
    if (c.count == 11) {
      EXPECT_EQ(At(InsertLine(10)), "[insert]#m350#");
    }
  }
  menus::desktopAnimOffset = 0;
  Fill(15);
  Open(hud::desktopCameraAnimPage);
  Select(kDesktopSlot);
  Frame();
  Frame();
  EXPECT_EQ(menus::desktopAnimOffset, 6);
  EXPECT_EQ(menus::desktopAnimRowNumbers[0], 7);
  EXPECT_EQ(At(InsertLine(10)), "[insert]#m350#");
  Select(KeyLine(1));
  Press(VK_UP);
  EXPECT_EQ(menus::desktopAnimOffset, 5);
  EXPECT_EQ(hud::currentIndex, KeyLine(1));
  EXPECT_EQ(menus::desktopAnimRowNumbers[0], 6);
}

// Ctrl+C on a row copies the edited sequence under id 10; on a line below
// Play, every sequence of every slot.
TEST_F(CameraAnim, CtrlCCopiesTheSequenceOrEverySequence) {
  camseq::EditorList = {Key(1, 1000), Key(2.5f, 500)};
  menus::FillDesktopAnimRows();
  camseq::DesktopSlots[3] = {Key(7, 250)};
  Open(hud::desktopCameraAnimPage);
  Select(KeyLine(1));
  Frame();
  PressWith(VK_CONTROL, 'C');
  EXPECT_EQ(menutest::Clipboard(),
            "  xJIX.Camera.DesktopSequenceBegin 10\n"
            "    xJIX.Camera.DesktopSequenceAddEntry       1,     100,     200,     250,     500,       0,      45,"
            "    1000\n"
            "    xJIX.Camera.DesktopSequenceAddEntry     2.5,     100,     200,     250,     500,       0,      45,"
            "     500\n"
            "  xJIX.Camera.DesktopSequenceEnd\n");
  ASSERT_FALSE(hud::QueuedMessages().empty());
  EXPECT_EQ(hud::QueuedMessages().back().text, "#c0f0#CLIPBOARD: xJIX.Camera.DesktopSquence...#m0#");
  Select(kDesktopLoad);
  Frame();
  PressWith(VK_CONTROL, 'C');
  EXPECT_EQ(menutest::Clipboard(), camseq::ExportAllSequences());
  EXPECT_NE(menutest::Clipboard().find("xJIX.Camera.DesktopSequenceBegin 3\n    xJIX.Camera.DesktopSequenceAddEntry       7"),
            std::string::npos);
  EXPECT_EQ(hud::QueuedMessages().back().text, "#c0f0#CLIPBOARD: xJIX.Camera.ALL Squences...#m0#");

  menus::cabinetAnimSequence = {CabinetKeyframe{1, 2, 3, 1, 1, 1, 0, 90, 0, 800, 0, 0, 0}};
  Open(hud::cabinetCameraAnimPage);
  Select(KeyLine(1));
  Frame();
  PressWith(VK_CONTROL, 'C');
  EXPECT_EQ(menutest::Clipboard(), camseq::WriteCabinetSequence(10, menus::cabinetAnimSequence));
  EXPECT_EQ(hud::QueuedMessages().back().text, "#c0f0#CLIPBOARD: xJIX.Camera.ArcadeSquence...#m0#");
}

// Play hands the edited sequence to the camera control; the cabinet one
// plays even with a single keyframe.
TEST_F(CameraAnim, PlayStartsTheSequence) {
  Fill(3);
  Open(hud::desktopCameraAnimPage);
  Select(kPlay);
  Press(VK_RETURN);
  EXPECT_EQ(camctl::Desktop.request, camctl::kSequence);
  EXPECT_EQ(camctl::Desktop.requested, &camseq::EditorList);
  EXPECT_DOUBLE_EQ(camctl::Desktop.total, 100 + 101 + 102);
  EXPECT_FALSE(camctl::Desktop.loop);

  menus::cabinetAnimSequence = {CabinetKeyframe{1, 2, 3, 1, 1, 1, 0, 90, 0, 800, 0, 0, 0}};
  Open(hud::cabinetCameraAnimPage);
  Select(kPlay);
  Press(VK_RETURN);
  EXPECT_EQ(camctl::Cabinet.request, camctl::kSequence);
  EXPECT_EQ(camctl::Cabinet.requested, &menus::cabinetAnimSequence);
  EXPECT_DOUBLE_EQ(camctl::Cabinet.total, 800.0);
}

// Play on the cabinet page asks for no minimum of keyframes: with one
// keyframe of no duration, or none, the cabinet camera holds where it was.
TEST_F(CameraAnim, CabinetPlayWithTooFewKeyframesHoldsTheCamera) {
  for (std::size_t n : {0u, 1u}) {
    SCOPED_TRACE(n);
    camctl::ResetCabinetCamera();
    double pose[9] = {};
    camctl::UpdateCabinet(pose);  // idle: the settings' pose
    const CabinetKeyframe base = camctl::Cabinet.current.k;
    menus::cabinetAnimSequence.assign(n, CabinetKeyframe{30, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
    Open(hud::cabinetCameraAnimPage);
    Select(kPlay);
    Press(VK_RETURN);
    ASSERT_EQ(camctl::Cabinet.request, camctl::kSequence);
    for (int f = 0; f < 5; ++f) {
      clock_.AdvanceMilliseconds(20);
      camctl::UpdateCabinet(pose);
    }
    EXPECT_EQ(camctl::Cabinet.state, 1) << "held";
    const double want[9] = {base.tX, base.tY, base.tZ, base.sX, base.sY, base.sZ, base.rX, base.rY, base.rZ};
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(pose[i], want[i]) << i;
  }
}

// Save puts the edited sequence into the chosen slot and default.seq; the
// next start reads the slots back when the editor opens, and Load fills the
// editor from a slot. The cabinet editor's slots go to default.seq as well.
TEST_F(CameraAnim, SlotsSurviveARestartThroughDefaultSeq) {
  camseq::EditorList = {Key(1, 1000), Key(2, 500), Key(3, 700)};
  menus::FillDesktopAnimRows();
  Open(hud::desktopCameraAnimPage);
  Select(kDesktopSlot);
  Frame();
  Press(VK_RIGHT);
  Press(VK_RIGHT);
  EXPECT_EQ(menus::desktopAnimSlot, 2);
  EXPECT_NE(At(kDesktopSlot).find("#cfff#[ 2 ]#caaa#"), std::string::npos) << At(kDesktopSlot);
  Select(kDesktopSave);
  Press(VK_RETURN);
  EXPECT_EQ(camseq::DesktopSlots[2].size(), 3u);

  menus::cabinetAnimSequence = {CabinetKeyframe{1, 2, 3, 1, 1, 1, 0, 90, 0, 800, 0, 0, 0},
                                CabinetKeyframe{-4, 5, 6.5, 2, 2, 2, 10, 0, 5, 1200, 0, 0, 0}};
  menus::FillCabinetAnimRows();
  Open(hud::cabinetCameraAnimPage);
  Select(kCabinetSlot);
  Frame();
  Press(VK_RIGHT);
  Select(kCabinetSave);
  Press(VK_RETURN);
  EXPECT_EQ(camseq::CabinetSlots[1].size(), 2u);

  // A new start: empty slots and editors, then the pages opened.
  const std::vector<DesktopKeyframe> desktop = camseq::EditorList;
  const std::vector<CabinetKeyframe> cabinet = menus::cabinetAnimSequence;
  camseq::InitDesktopSlots();
  camseq::InitCabinetSlots();
  menus::ResetCameraAnimEditors();
  menus::OnDesktopAnimOpen(0);
  menus::OnCabinetAnimOpen(0);
  Open(hud::desktopCameraAnimPage);
  menus::desktopAnimSlot = 2;
  Select(kDesktopLoad);
  Press(VK_RETURN);
  ASSERT_EQ(camseq::EditorList.size(), desktop.size());
  for (std::size_t i = 0; i < desktop.size(); ++i) {
    EXPECT_FLOAT_EQ(camseq::EditorList[i].eyeX, desktop[i].eyeX) << i;
    EXPECT_FLOAT_EQ(camseq::EditorList[i].delay, desktop[i].delay) << i;
  }
  EXPECT_FLOAT_EQ(menus::desktopAnimRows[2].eyeX, 3.0f);
  Open(hud::cabinetCameraAnimPage);
  menus::cabinetAnimSlot = 1;
  Select(kCabinetLoad);
  Press(VK_RETURN);
  ASSERT_EQ(menus::cabinetAnimSequence.size(), cabinet.size());
  for (std::size_t i = 0; i < cabinet.size(); ++i) {
    EXPECT_DOUBLE_EQ(menus::cabinetAnimSequence[i].tX, cabinet[i].tX) << i;
    EXPECT_DOUBLE_EQ(menus::cabinetAnimSequence[i].tZ, cabinet[i].tZ) << i;
    EXPECT_DOUBLE_EQ(menus::cabinetAnimSequence[i].rX, cabinet[i].rX) << i;
    EXPECT_DOUBLE_EQ(menus::cabinetAnimSequence[i].delay, cabinet[i].delay) << i;
  }
  EXPECT_DOUBLE_EQ(menus::cabinetAnimRows[1].tX, -4.0);
}

// Optimize Cam Speed shares the total time by the length of each segment.
TEST_F(CameraAnim, OptimizeRetimesByPathLength) {
  camseq::EditorList = {Key(0, 1000), Key(100, 500), Key(400, 500)};
  menus::FillDesktopAnimRows();
  Open(hud::desktopCameraAnimPage);
  Select(33);
  Press(VK_RETURN);
  const auto& k = camseq::EditorList;
  EXPECT_NEAR(k[1].delay + k[2].delay, 1000.0f, 0.01);
  EXPECT_GT(k[2].delay, 2 * k[1].delay) << "the longer segment gets the longer time";
  EXPECT_FLOAT_EQ(menus::desktopAnimRows[1].delay, k[1].delay);
}

// The sequencer: each Animation page lists its own F-key sequence; Save
// writes cfg/<table>.seq and Load reads it back.
TEST_F(CameraAnim, SequencerPagesEditAndKeepTheFKeySequences) {
  const auto savedLinks = JIX::AnimSeq::links;
  JIX::AnimSeq::links.tableName = [] { return "menus_anim_table"; };
  std::vector<AnimKeyframe> saved[3];
  for (int i = 0; i < 3; ++i) saved[i] = JIX::AnimSeq::Sequences[i];
  JIX::AnimSeq::Sequences[1] = {AnimKeyframe{{1, 2, 3, 1, 1, 1, 0, 0, 0, 500}},
                                AnimKeyframe{{4, 5, 6, 1, 1, 1, 0, 0, 0, 750}}};
  JIX::AnimSeq::Sequences[0].clear();
  Open(hud::animSequencerPage);
  Select(3);
  Press(VK_RETURN);
  ASSERT_EQ(hud::currentPage, hud::animation2Page);
  Frame();
  EXPECT_EQ(At(0), "Animation 2#m350#");
  EXPECT_NE(At(4).find("---- End --- Total Time: 1.250 s"), std::string::npos) << At(4);
  Select(1);
  Press(VK_RETURN);
  EXPECT_EQ(hud::currentPage, hud::animSequencerPage);
  Select(6);
  Press(VK_RETURN);
  const std::string file = win::ToLinuxPath(JIX::AnimSeq::TableSeqPath("menus_anim_table"));
  EXPECT_TRUE(std::filesystem::exists(file)) << file;
  JIX::AnimSeq::Sequences[1].clear();
  Select(5);
  Press(VK_RETURN);
  ASSERT_EQ(JIX::AnimSeq::Sequences[1].size(), 2u);
  EXPECT_DOUBLE_EQ(JIX::AnimSeq::Sequences[1][1].v[0], 4.0);
  EXPECT_DOUBLE_EQ(JIX::AnimSeq::Sequences[1][1].v[9], 750.0);
  std::filesystem::remove(file);
  for (int i = 0; i < 3; ++i) JIX::AnimSeq::Sequences[i] = saved[i];
  JIX::AnimSeq::links = savedLinks;
}

// The cabinet editor records the cabinet camera: "[insert]" copies its
// current keyframe (delay 1000 for the first), Shift+Enter captures all its
// values into a keyframe and keeps the delay, Enter moves the cabinet camera
// to the row.
TEST_F(CameraAnim, CabinetEditorRecordsTheCabinetCamera) {
  CabinetCameraPose& pose = camctl::Cabinet.current;
  pose.k = CabinetKeyframe{5, -6, 7, 1.5, 1.5, 1.5, 10, 20, 30, 100, 1, 2, 3};
  Open(hud::cabinetCameraAnimPage);
  Frame();
  Select(InsertLine(1));
  Press(VK_RETURN);
  ASSERT_EQ(menus::cabinetAnimSequence.size(), 1u);
  EXPECT_DOUBLE_EQ(menus::cabinetAnimSequence[0].tY, -6.0);
  EXPECT_DOUBLE_EQ(menus::cabinetAnimSequence[0].rZ, 30.0);
  EXPECT_DOUBLE_EQ(menus::cabinetAnimSequence[0].pZ, 3.0) << "the values the editor does not show are kept";
  EXPECT_DOUBLE_EQ(menus::cabinetAnimSequence[0].delay, 1000.0);
  EXPECT_EQ(hud::currentIndex, InsertLine(2));
  Press(VK_RETURN);
  EXPECT_DOUBLE_EQ(menus::cabinetAnimSequence[1].delay, 1000.0) << "the delay of the keyframe above";

  pose.k = CabinetKeyframe{-50, 0, 0, 2, 2, 2, 0, 0, 45, 100, 0, 0, 0};
  Select(KeyLine(1));
  Frame();
  PressWith(VK_SHIFT, VK_RETURN);
  EXPECT_DOUBLE_EQ(menus::cabinetAnimSequence[0].tX, -50.0);
  EXPECT_DOUBLE_EQ(menus::cabinetAnimSequence[0].rZ, 45.0);
  EXPECT_DOUBLE_EQ(menus::cabinetAnimSequence[0].delay, 100.0) << "all of the camera's values, its delay too";
  EXPECT_DOUBLE_EQ(menus::cabinetAnimRows[0].tX, -50.0);

  Select(KeyLine(2));
  Press(VK_RETURN);
  EXPECT_EQ(camctl::Cabinet.request, camctl::kScriptMove);
  EXPECT_DOUBLE_EQ(camctl::Cabinet.scriptMain.k.tX, 5.0);
}

// A keyframe added and typed on an Animation page is what F1 then plays:
// the animated pose moves from the live view towards it.
TEST_F(CameraAnim, AnimationPageEditsWhatTheFKeyPlays) {
  std::vector<AnimKeyframe> saved[3];
  for (int i = 0; i < 3; ++i) saved[i] = JIX::AnimSeq::Sequences[i];
  OpenAnimation1WithANewKeyframe();
  ASSERT_EQ(JIX::AnimSeq::Sequences[0].size(), 1u);
  Press('8');
  Press('0');
  EXPECT_DOUBLE_EQ(JIX::AnimSeq::Sequences[0][0].v[0], 80.0);
  Frame();
  EXPECT_NE(At(2).find("TX:#+#+ 80.00"), std::string::npos) << At(2);

  // The clock read on every call, not once per swap (no swaps here).
  const auto savedLinks = JIX::AnimSeq::links;
  JIX::AnimSeq::links.frameNumber = nullptr;
  JIX::AnimSeq::Start(0);
  double pose[9] = {0, 0, 0, 1, 1, 1, 0, 0, 0};
  JIX::AnimSeq::Play(pose);
  const double startX = pose[0];
  clock_.AdvanceMilliseconds(500);
  double mid[9] = {0, 0, 0, 1, 1, 1, 0, 0, 0};
  JIX::AnimSeq::Play(mid);
  EXPECT_LT(startX, 1.0);
  EXPECT_GT(mid[0], 10.0);
  EXPECT_LT(mid[0], 80.0);
  for (int i = 0; i < 3; ++i) JIX::AnimSeq::Sequences[i] = saved[i];
  JIX::AnimSeq::ResetState();
  JIX::AnimSeq::links = savedLinks;
}

}  // namespace
