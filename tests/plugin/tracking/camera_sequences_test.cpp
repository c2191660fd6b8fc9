// Camera sequences: the slots the script fills, the VBScript text written and
// read back, default.seq in a folder of the test's own, and retiming.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

#include "sequence_folder.h"
#include "tracking/camera_sequences.h"
#include "write_faults.h"

namespace fs = std::filesystem;

namespace {

class Sequences : public SequenceFolderTest {
 protected:
  Sequences() : SequenceFolderTest("camseq") {}
  void SetUp() override {
    camseq::InitDesktopSlots();
    camseq::InitCabinetSlots();
    SequenceFolderTest::SetUp();
  }
  // A keyframe in desktop slot 0 and one in cabinet slot 2.
  static void OneKeyframeEach() {
    camseq::DesktopSequenceBegin(0);
    camseq::DesktopSequenceAddEntry(1, 2, 3, 4, 5, 6, 45, 100);
    camseq::CabinetSequenceBegin(2);
    camseq::CabinetSequenceAddEntry(1.5, -2, 3, 1, 1.25, 1, 0, 90, -45, 800);
  }
};

TEST_F(Sequences, EmptySlotsGiveTheBareBlock) {
  const std::string expected =
      "' ===================== DESKTOP CAMERA ANIMATION ======================\n"
      "Const JIX_VERSION = 0\n"
      "If JIX_VERSION > 205 Then\n"
      "  xJIX.Camera.DesktopSequenceBegin 0\n  xJIX.Camera.DesktopSequenceEnd\n\n"
      "  xJIX.Camera.DesktopSequenceBegin 1\n  xJIX.Camera.DesktopSequenceEnd\n\n"
      "  xJIX.Camera.DesktopSequenceBegin 2\n  xJIX.Camera.DesktopSequenceEnd\n\n"
      "  xJIX.Camera.DesktopSequenceBegin 3\n  xJIX.Camera.DesktopSequenceEnd\n\n"
      "  xJIX.Camera.DesktopSequenceBegin 4\n  xJIX.Camera.DesktopSequenceEnd\n"
      "End If\n"
      "' =====================================================================\n";
  EXPECT_EQ(camseq::ExportDesktopBlock(), expected);
  // The cabinet block follows, with its own test and no constant.
  const std::string all = camseq::ExportAllSequences();
  EXPECT_EQ(all.find(expected), 0u);
  EXPECT_EQ(all.find("If JIX_VERSION > 242 Then\n  xJIX.Camera.CabinetSequenceBegin 0\n"),
            all.find(camseq::kCabinetHeader) + std::string(camseq::kCabinetHeader).size() + 1);
  EXPECT_EQ(all.find("Const"), all.rfind("Const"));
  EXPECT_EQ(camseq::ExportDesktopSequences(), "");
}

TEST_F(Sequences, NumbersFollowTheFormatter) {
  camseq::DesktopSequenceBegin(2);
  camseq::DesktopSequenceAddEntry(12.26f, -12345.6f, 0.04f, 1, 2, 3, 45.126f, 500);
  camseq::CabinetSequenceBegin(0);
  camseq::CabinetSequenceAddEntry(1.25, 2, 3, 1.005, 0.5, 2, 10, 20, 30, 250);
  EXPECT_EQ(camseq::WriteDesktopSequence(2, camseq::DesktopSlots[2]),
            "  xJIX.Camera.DesktopSequenceBegin 2\n"
            "    xJIX.Camera.DesktopSequenceAddEntry    12.3, -12345.6,       0,       1,       2,       3,   "
            "45.13,     500\n"
            "  xJIX.Camera.DesktopSequenceEnd\n");
  // Cabinet: scale with two decimals, the point not written.
  EXPECT_EQ(camseq::ExportCabinetSequences(),
            "  xJIX.Camera.CabinetSequenceBegin 0\n"
            "    xJIX.Camera.CabinetSequenceAddEntry     1.2,       2,       3,       1,     0.5,       2,      10,"
            "      20,      30,     250\n"
            "  xJIX.Camera.CabinetSequenceEnd\n");
  EXPECT_EQ(camseq::ExportDesktopSequences(), camseq::WriteDesktopSequence(2, camseq::DesktopSlots[2]));
}

TEST_F(Sequences, ScriptBackEndsClampIdsAndIgnoreEntriesOutsideABlock) {
  camseq::DesktopSequenceAddEntry(1, 2, 3, 4, 5, 6, 45, 100);  // before any Begin
  camseq::DesktopSequenceBegin(150);
  EXPECT_EQ(camseq::CurrentDesktopSlot, 99);
  camseq::DesktopSequenceAddEntry(1, 2, 3, 4, 5, 6, 45, 100);
  camseq::DesktopSequenceEnd();
  camseq::DesktopSequenceAddEntry(1, 2, 3, 4, 5, 6, 45, 100);
  EXPECT_EQ(camseq::DesktopSlots[99].size(), 1u);
  camseq::DesktopSequenceBegin(-3);
  EXPECT_EQ(camseq::CurrentDesktopSlot, 0);
  camseq::CabinetSequenceBegin(1000);
  camseq::CabinetSequenceAddEntry(1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
  ASSERT_EQ(camseq::CabinetSlots[99].size(), 1u);
  EXPECT_EQ(camseq::CabinetSlots[99][0].pX, 0);
  EXPECT_EQ(camseq::CabinetSlots[99][0].delay, 10);
  EXPECT_EQ(camseq::ClampSlotId(5'000'000'000LL), 99);
}

TEST_F(Sequences, WrittenTextReadsBackEqual) {
  for (int id : {0, 3, 4}) {
    camseq::DesktopSequenceBegin(id);
    for (int k = 0; k < 3 + id; ++k)
      camseq::DesktopSequenceAddEntry(10.5f * k - id, 200.1f, 300, -4.5f, 1000 + k, 0, 40.25f + k, 100.0f * (k + 1));
  }
  const std::string text = camseq::ExportDesktopBlock();
  const auto before = camseq::DesktopSlots;
  camseq::InitDesktopSlots();
  camseq::ParseDesktopSequences(text);
  for (int id = 0; id < camseq::kSlotCount; ++id) {
    ASSERT_EQ(camseq::DesktopSlots[id].size(), before[id].size()) << id;
    for (std::size_t k = 0; k < before[id].size(); ++k)
      EXPECT_EQ(std::memcmp(&camseq::DesktopSlots[id][k], &before[id][k], sizeof(DesktopKeyframe)), 0) << id << k;
  }
  EXPECT_EQ(camseq::ExportDesktopBlock(), text);
}

TEST_F(Sequences, ReaderRules) {
  camseq::DesktopSequenceBegin(3);
  camseq::DesktopSequenceAddEntry(1, 2, 3, 4, 5, 6, 45, 100);
  // A block without entries leaves slot 3 alone; fov 0 entries are dropped;
  // ids are clamped; markers match without regard to case; numbers past the
  // int range saturate.
  camseq::ParseDesktopSequences(
      "Sub Foo\n  xJIX.Camera.DesktopSequenceBegin 3\n  xJIX.Camera.DesktopSequenceEnd\n"
      "  XJIX.CAMERA.DESKTOPSEQUENCEBEGIN 12345678901234567890\n"
      "    xjix.camera.desktopsequenceaddentry 1, 2, 3, 4, 5, 6, 0, 100\n"
      "    xJIX.Camera.DesktopSequenceAddEntry 7,8,9,10,11,12,33.5,250\n"
      "  xJIX.Camera.DesktopSequenceEnd\n"
      "  xJIX.Camera.DesktopSequenceBegin -7\n"
      "    xJIX.Camera.DesktopSequenceAddEntry 1, 1, 1, 1, 1, 1, 20, 5\n"
      "  xJIX.Camera.DesktopSequenceEnd\nEnd Sub\n");
  ASSERT_EQ(camseq::DesktopSlots[3].size(), 1u);
  EXPECT_EQ(camseq::DesktopSlots[3][0].fov, 45);
  ASSERT_EQ(camseq::DesktopSlots[99].size(), 1u);
  EXPECT_EQ(camseq::DesktopSlots[99][0].eyeX, 7);
  EXPECT_EQ(camseq::DesktopSlots[99][0].fov, 33.5f);
  EXPECT_EQ(camseq::DesktopSlots[99][0].delay, 250);
  ASSERT_EQ(camseq::DesktopSlots[0].size(), 1u);
  EXPECT_EQ(camseq::DesktopSlots[0][0].delay, 5);
}

TEST_F(Sequences, DefaultSeqKeepsTheTextAroundTheBlockAndIsStable) {
  const fs::path file = dir_ / "default.seq";
  // Missing file: the block alone.
  camseq::DesktopSequenceBegin(1);
  camseq::DesktopSequenceAddEntry(1, 2, 3, 4, 5, 6, 45, 100);
  ASSERT_TRUE(camseq::SaveDefaultSeq());
  EXPECT_EQ(Read(file), camseq::ExportDesktopBlock());

  const std::string head = "' my notes\r\nSub Keep\nEnd Sub\n";
  const std::string tail = "' after the block\nDim x\n";
  {
    std::ofstream f(file, std::ios::binary);
    f << head << camseq::ExportDesktopBlock() << tail;
  }
  camseq::DesktopSequenceAddEntry(7, 8, 9, 10, 11, 12, 50, 200);
  // A reader that had the old file open keeps reading the old file whole:
  // the new one is written beside it and renamed over it.
  std::ifstream reader(file, std::ios::binary);
  ASSERT_TRUE(camseq::SaveDefaultSeq());
  std::stringstream seen;
  seen << reader.rdbuf();
  EXPECT_EQ(seen.str().substr(0, head.size()), head);
  EXPECT_EQ(seen.str().find("7,       8"), std::string::npos) << "the old handle sees the old text";
  const std::string once = Read(file);
  EXPECT_EQ(once, head + camseq::ExportDesktopBlock() + tail);
  ASSERT_TRUE(camseq::SaveDefaultSeq());
  EXPECT_EQ(Read(file), once);
  // Nothing left behind by the write-then-rename.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);

  // Loading reads the block back into the slots.
  camseq::InitDesktopSlots();
  ASSERT_TRUE(camseq::LoadDefaultSeq());
  EXPECT_EQ(camseq::DesktopSlots[1].size(), 2u);
  // A file without a block keeps all its text; the block follows.
  EXPECT_EQ(camseq::ReplaceDesktopBlock("no block here"), "no block here\n" + camseq::ExportDesktopBlock());
}

// The cabinet slots are kept in default.seq beside the desktop block: the
// cabinet block is rewritten in place, the desktop block and the text around
// both stay, and the block reads back into the slots.
TEST_F(Sequences, DefaultSeqKeepsTheCabinetBlockBesideTheDesktopOne) {
  const fs::path file = dir_ / "default.seq";
  OneKeyframeEach();
  camseq::CabinetSequenceAddEntry(0, 0, 10, 2, 2, 2, 5, 0, 0, 1200);
  // No file: the desktop block first, since the cabinet block reads the
  // version constant it declares.
  ASSERT_TRUE(camseq::SaveDefaultCabinetSeq());
  EXPECT_EQ(Read(file), camseq::ExportDesktopBlock() + camseq::ExportCabinetBlock());

  const std::string head = "' my notes\n", tail = "' after\n";
  {
    std::ofstream f(file, std::ios::binary);
    f << head << camseq::ExportDesktopBlock() << "' between\n" << camseq::ExportCabinetBlock() << tail;
  }
  camseq::CabinetSequenceAddEntry(9, 9, 9, 1, 1, 1, 0, 0, 0, 300);
  ASSERT_TRUE(camseq::SaveDefaultCabinetSeq());
  EXPECT_EQ(Read(file), head + camseq::ExportDesktopBlock() + "' between\n" + camseq::ExportCabinetBlock() + tail);
  // The desktop save leaves the cabinet block as it is.
  ASSERT_TRUE(camseq::SaveDefaultSeq());
  EXPECT_NE(Read(file).find(camseq::ExportCabinetBlock()), std::string::npos);

  const std::vector<CabinetKeyframe> saved = camseq::CabinetSlots[2];
  camseq::InitCabinetSlots();
  ASSERT_TRUE(camseq::LoadDefaultCabinetSeq());
  ASSERT_EQ(camseq::CabinetSlots[2].size(), 3u);
  for (std::size_t i = 0; i < saved.size(); ++i) {
    EXPECT_DOUBLE_EQ(camseq::CabinetSlots[2][i].tX, saved[i].tX) << i;
    EXPECT_DOUBLE_EQ(camseq::CabinetSlots[2][i].sY, saved[i].sY) << i;
    EXPECT_DOUBLE_EQ(camseq::CabinetSlots[2][i].rZ, saved[i].rZ) << i;
    EXPECT_DOUBLE_EQ(camseq::CabinetSlots[2][i].delay, saved[i].delay) << i;
  }
  EXPECT_TRUE(camseq::CabinetSlots[0].empty());
  EXPECT_TRUE(camseq::DesktopSlots[0].size() == 1u) << "the desktop slots are not the cabinet reader's";
}

// A sequence file past the size limit is not read (the debug log says so),
// and a save does not replace it with the block alone; one at the limit is
// read.
TEST_F(Sequences, SeqFileLargerThanTheLimitIsNotReadNorReplaced) {
  const fs::path file = dir_ / "default.seq";
  camseq::DesktopSequenceBegin(2);
  camseq::DesktopSequenceAddEntry(1, 2, 3, 4, 5, 6, 45, 100);
  const std::string block = camseq::ExportDesktopBlock();
  const std::string atLimit = block + std::string(camseq::kMaxSeqFileBytes - block.size(), '\'');
  {
    std::ofstream f(file, std::ios::binary);
    f << atLimit;
  }
  std::string text;
  EXPECT_TRUE(camseq::ReadSeqFile(file.string(), text));
  EXPECT_EQ(text.size(), camseq::kMaxSeqFileBytes);

  {
    std::ofstream f(file, std::ios::binary | std::ios::app);
    f << '\'';
  }
  bool unread = false;
  EXPECT_FALSE(camseq::ReadSeqFile(file.string(), text, &unread));
  EXPECT_TRUE(unread);
  EXPECT_TRUE(text.empty());
  camseq::InitDesktopSlots();
  EXPECT_FALSE(camseq::LoadDefaultSeq());
  EXPECT_TRUE(camseq::DesktopSlots[2].empty());
  camseq::DesktopSequenceBegin(1);
  camseq::DesktopSequenceAddEntry(7, 8, 9, 10, 11, 12, 50, 200);
  EXPECT_FALSE(camseq::SaveDefaultSeq());
  EXPECT_EQ(fs::file_size(file), camseq::kMaxSeqFileBytes + 1);

  const std::string log = Read(fs::read_symlink("/proc/self/exe").parent_path() / "JIX_debug.log");
  EXPECT_NE(log.find("sequence file not read: " + file.string() + " is larger than"), std::string::npos);
}

// Each save rewrites one block of default.seq and keeps the rest. A file
// there that cannot be read whole (a folder in its place, a read that fails
// at once or part way) refuses both saves: the file stays byte for byte, the
// log says why and the caller hears of the failure. Only a missing file
// starts empty.
TEST_F(Sequences, AFileThatCannotBeReadWholeKeepsBothBlocks) {
  const fs::path file = dir_ / "default.seq";
  OneKeyframeEach();
  // The player's file: the cabinet block past the first 64 KiB read.
  std::string padding;
  while (padding.size() < 100000) padding += "' notes the player keeps between the blocks\n";
  const std::string stored = camseq::ExportDesktopBlock() + padding + camseq::ExportCabinetBlock();
  // This run's slots differ from the file's.
  camseq::DesktopSequenceAddEntry(7, 8, 9, 10, 11, 12, 50, 200);
  camseq::CabinetSequenceAddEntry(0, 0, 10, 2, 2, 2, 5, 0, 0, 1200);

  struct Case {
    const char* name;
    std::function<void()> make;
    std::set<int> failingReads;
    std::string why;
  };
  const std::string path = file.string();
  const Case cases[] = {
      {"a folder in its place", [&] { fs::create_directories(file / "inside"); }, {},
       "cannot open " + path + ": Is a directory"},
      {"a read that fails at once", [&] { std::ofstream(file, std::ios::binary) << stored; }, {1},
       "cannot read " + path + ": Input/output error"},
      {"a read that fails part way", [&] { std::ofstream(file, std::ios::binary) << stored; }, {2},
       "cannot read " + path + ": Input/output error"},
  };
  for (const Case& c : cases) {
    for (bool (*save)() : {camseq::SaveDefaultSeq, camseq::SaveDefaultCabinetSeq}) {
      SCOPED_TRACE(std::string(c.name) + (save == camseq::SaveDefaultSeq ? ", desktop save" : ", cabinet save"));
      fs::remove_all(file);
      c.make();
      const bool folder = fs::is_directory(file);
      const std::uintmax_t before = DebugLogSize();
      ASSERT_TRUE(c.failingReads.empty() || writefaults::ArmReads(path, c.failingReads));
      EXPECT_FALSE(save());
      writefaults::DisarmReads();
      EXPECT_EQ(DebugLogSince(before), "sequence file not read: " + c.why + "\ndefault.seq not written: " + path +
                                           " could not be read whole, kept as it is\n");
      ASSERT_EQ(fs::is_directory(file), folder);
      if (folder) EXPECT_TRUE(fs::exists(file / "inside"));
      else EXPECT_TRUE(Read(file) == stored) << "the file was written over";
    }
  }

  // Missing: each save makes the file with its block.
  fs::remove_all(file);
  ASSERT_TRUE(camseq::SaveDefaultSeq());
  EXPECT_EQ(Read(file), camseq::ExportDesktopBlock());
  fs::remove(file);
  ASSERT_TRUE(camseq::SaveDefaultCabinetSeq());
  EXPECT_EQ(Read(file), camseq::ExportDesktopBlock() + camseq::ExportCabinetBlock());
}

// default.seq damaged inside its blocks: a keyframe with a value its editor
// column does not allow (not a number, infinite, huge, a negative delay, a
// field of view or scale of nothing) is left out with one log line; the
// others are the file's. Saving writes the file a clean start would have.
TEST_F(Sequences, AKeyframeOutOfRangeInTheFileIsLeftOutAndNeverWrittenBack) {
  camseq::DesktopSequenceBegin(2);
  camseq::DesktopSequenceAddEntry(1, 2, 3, 4, 5, 6, 45, 100);
  camseq::DesktopSequenceAddEntry(7, 8, 9, 10, 11, 12, 50, 200);
  camseq::DesktopSequenceAddEntry(-7, 8.5f, 9, 10, -11, 12, 60, 300);
  camseq::DesktopSequenceEnd();
  camseq::CabinetSequenceBegin(1);
  camseq::CabinetSequenceAddEntry(1, 2, 3, 1, 1, 1, 0, 90, 0, 500);
  camseq::CabinetSequenceAddEntry(0, 0, 10, 2, 2, 2, 5, 0, 0, 1200);
  camseq::CabinetSequenceAddEntry(0, 5, 10, 0.5, 2, 2, -720, 0, 0, 0);
  camseq::CabinetSequenceEnd();
  const std::string clean = camseq::ExportAllSequences();
  const camseq::DesktopSequence desktop = camseq::DesktopSlots[2];
  const camseq::CabinetSequence cabinet = camseq::CabinetSlots[1];

  // Damaged lines among the clean ones, as a damaged disk or hand leaves them.
  std::string damaged = clean;
  auto insertAfter = [&](const std::string& line, const std::string& extra) {
    const std::size_t at = damaged.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    damaged.insert(at + line.size(), extra);
  };
  const std::string desktopLine = "    xJIX.Camera.DesktopSequenceAddEntry";
  const std::string cabinetLine = "    xJIX.Camera.CabinetSequenceAddEntry";
  insertAfter("  xJIX.Camera.DesktopSequenceBegin 2\n", desktopLine + " nan, 2, 3, 4, 5, 6, 45, 100\n");
  insertAfter("      45,     100\n", desktopLine + " 1, 2, 3, 4, 5, 6, 1e30, 100\n" + desktopLine +
                                         " 1, 2, 3, 4, 5, 6, 45, -5\n" + desktopLine +
                                         " 1, 2, 3, 4, 1e300, 6, 45, 100\n" + desktopLine +
                                         " 1, 2, 3, 4, 5, 6, 200, 100\n");
  insertAfter("  xJIX.Camera.CabinetSequenceBegin 1\n", cabinetLine + " 1, 2, 3, 0, 1, 1, 0, 90, 0, 500\n");
  insertAfter("       0,    1200\n", cabinetLine + " 1, 2, 3, 1, 1, 1, 1e9, 90, 0, 500\n" + cabinetLine +
                                         " 1, 2, 3, 1, 1, 1, 0, 90, 0, inf\n" + cabinetLine +
                                         " -2e5, 2, 3, 1, 1, 1, 0, 90, 0, 500\n");
  {
    std::ofstream f(dir_ / "default.seq", std::ios::binary);
    f << damaged;
  }

  camseq::InitDesktopSlots();
  camseq::InitCabinetSlots();
  const std::uintmax_t before = DebugLogSize();
  ASSERT_TRUE(camseq::LoadDefaultSeq());
  ASSERT_TRUE(camseq::LoadDefaultCabinetSeq());
  ExpectSameKeyframes(camseq::DesktopSlots[2], desktop);
  ExpectSameKeyframes(camseq::CabinetSlots[1], cabinet);
  EXPECT_EQ(DebugLogSince(before),
            "default.seq: desktop sequence 2, keyframe 0: eye x = nan is outside -100000 to 100000: keyframe left out\n"
            "default.seq: desktop sequence 2, keyframe 2: fov = 1.00000002e+30 is outside 1 to 179: keyframe left out\n"
            "default.seq: desktop sequence 2, keyframe 3: delay = -5 is outside 0 to 3.6e+06: keyframe left out\n"
            "default.seq: desktop sequence 2, keyframe 4: target y = inf is outside -100000 to 100000: keyframe left out\n"
            "default.seq: desktop sequence 2, keyframe 5: fov = 200 is outside 1 to 179: keyframe left out\n"
            "default.seq: cabinet sequence 1, keyframe 0: scale x = 0 is outside 0.005 to 1000: keyframe left out\n"
            "default.seq: cabinet sequence 1, keyframe 3: rotation x = 1e+09 is outside -3600 to 3600: keyframe left out\n"
            "default.seq: cabinet sequence 1, keyframe 4: delay = inf is outside 0 to 3.6e+06: keyframe left out\n"
            "default.seq: cabinet sequence 1, keyframe 5: translation x = -200000 is outside -100000 to 100000: keyframe left out\n");

  // Saved again: the clean file, byte for byte.
  ASSERT_TRUE(camseq::SaveDefaultSeq());
  ASSERT_TRUE(camseq::SaveDefaultCabinetSeq());
  EXPECT_EQ(Read(dir_ / "default.seq"), clean);
}

TEST_F(Sequences, SaveIntoAFolderThatCannotBeWrittenFails) {
  camseq::ConfigFolder = (dir_ / "missing" / "deeper").string();
  EXPECT_FALSE(camseq::SaveDefaultSeq());
  EXPECT_FALSE(camseq::LoadDefaultSeq());
}

TEST_F(Sequences, RetimingSharesTheTimeByPathLength) {
  // Eye path: 0 -> 100 -> 300 along x, a straight line: lengths 100 and 200.
  std::vector<DesktopKeyframe> list = {{0, 0, 0, 0, 0, 0, 45, 700},
                                       {100, 0, 0, 0, 0, 0, 45, 500},
                                       {300, 0, 0, 0, 0, 0, 45, 100}};
  camseq::RetimeByPathLength(list);
  EXPECT_FLOAT_EQ(list[0].delay, 700) << "the first keyframe's delay stays";
  EXPECT_NEAR(list[1].delay, 200, 6);
  EXPECT_NEAR(list[2].delay, 400, 6);
  EXPECT_NEAR(list[1].delay + list[2].delay, 600, 1e-3);
  // Every segment of zero length: nothing to share by, the delays stay.
  std::vector<DesktopKeyframe> still = {{5, 5, 5, 0, 0, 0, 45, 10}, {5, 5, 5, 0, 0, 0, 45, 20},
                                        {5, 5, 5, 0, 0, 0, 45, 30}};
  camseq::RetimeByPathLength(still);
  EXPECT_FLOAT_EQ(still[1].delay, 20);
  EXPECT_FLOAT_EQ(still[2].delay, 30);
  // Two keyframes: left as they are.
  std::vector<DesktopKeyframe> two = {list[0], list[1]};
  two[1].delay = 123;
  camseq::RetimeByPathLength(two);
  EXPECT_FLOAT_EQ(two[1].delay, 123);
}

}  // namespace
