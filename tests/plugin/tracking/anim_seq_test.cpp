// Animation sequences: play timing on the kernel layer's fake clock, the
// interpolation rules, the comment-line block written and read back, and the
// .seq files in a folder of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tracking/anim_seq.h"
#include "tracking/camera_sequences.h"
#include "tracking/view.h"
#include "sequence_folder.h"
#include "windows.h"

namespace fs = std::filesystem;
namespace A = JIX::AnimSeq;

namespace {

std::string gTableName = "MyTable";
std::string gReported;

class AnimSeq : public SequenceFolderTest {
 protected:
  AnimSeq() : SequenceFolderTest("animseq") {}
  void SetUp() override {
    win::SetClock(&clock_);
    for (auto& s : A::Sequences) s.clear();
    A::LoadedFromTable = false;
    A::ResetState();
    A::links = {};
    A::links.tableName = [] { return gTableName.c_str(); };
    A::links.report = [](const char* t) { gReported = t; };
    gTableName = "MyTable";
    gReported.clear();
    SequenceFolderTest::SetUp();
  }
  void TearDown() override {
    A::links = {};
    win::SetClock(nullptr);
    SequenceFolderTest::TearDown();
  }
  void Advance(double ms) { clock_.Advance(static_cast<int64_t>(std::llround(ms * 1e6))); }
  // One frame with the live pose `live`; returns the animated pose.
  std::array<double, 9> Frame(const double live[9]) {
    std::array<double, 9> p;
    std::memcpy(p.data(), live, sizeof p);
    A::Play(p.data());
    return p;
  }
  win::FakeClock clock_;
};

const double kLive[9] = {0, 0, 0, 1, 1, 1, 0, 0, 0};

TEST_F(AnimSeq, PlayTimingJumpsMovesAndBlendsBack) {
  A::Sequences[0] = {{{10, 0, 0, 1, 1, 1, 0, 0, 0, 0}},
                     {{20, 0, 0, 1, 1, 1, 0, 0, 0, 500}},
                     {{40, 0, 0, 8, 1, 1, 0, 0, 0, 500}}};
  A::Start(0);
  // Duration 0: at once on the first keyframe (the segment into the second
  // starts there).
  auto p = Frame(kLive);
  EXPECT_DOUBLE_EQ(p[0], 10);
  Advance(250);
  p = Frame(kLive);
  EXPECT_GT(p[0], 10);
  EXPECT_LT(p[0], 20);
  Advance(250);  // 500: the second keyframe's segment has ended
  p = Frame(kLive);
  EXPECT_NEAR(p[0], 20, 1e-9);
  Advance(250);  // 750: halfway to the third, scale through cube roots
  p = Frame(kLive);
  EXPECT_NEAR(p[3], std::pow((1 + 2) / 2.0, 3), 1e-4) << "((cbrt 1 + cbrt 8) / 2)^3";
  Advance(249);
  p = Frame(kLive);
  EXPECT_NEAR(p[3], 8, 0.2);
  // 1000 ms after the start the blend back begins, over 1000 ms.
  Advance(2);
  p = Frame(kLive);
  EXPECT_EQ(A::S.active, -1);
  EXPECT_DOUBLE_EQ(A::S.segmentStart - A::S.startTime, 1000);
  Advance(499);
  p = Frame(kLive);
  EXPECT_GT(p[3], 1.5);
  EXPECT_LT(p[3], 8);
  Advance(600);
  p = Frame(kLive);
  EXPECT_EQ(std::memcmp(p.data(), kLive, sizeof kLive), 0) << "back on the live values";
}

TEST_F(AnimSeq, WithNothingPlayedTheLiveViewPassesUnchanged) {
  const double live[9] = {3, -4, 5, 1.5, 0.5, 2, 10, 20, 30};
  for (int i = 0; i < 3; ++i) {
    const auto p = Frame(live);
    EXPECT_EQ(std::memcmp(p.data(), live, sizeof live), 0) << "frame " << i;
    Advance(16);
  }
}

TEST_F(AnimSeq, AnotherKeyStartsFromTheLivePose) {
  A::Sequences[0] = {{{100, 0, 0, 1, 1, 1, 0, 0, 0, 1000}}, {{200, 0, 0, 1, 1, 1, 0, 0, 0, 1000}}};
  A::Sequences[1] = {{{-100, 0, 0, 1, 1, 1, 0, 0, 0, 400}}, {{-50, 0, 0, 1, 1, 1, 0, 0, 0, 400}}};
  A::Start(0);
  Frame(kLive);
  Advance(1200);
  Frame(kLive);
  A::Start(1);
  const double live[9] = {7, 0, 0, 1, 1, 1, 0, 0, 0};
  const auto p = Frame(live);
  EXPECT_DOUBLE_EQ(p[0], 7) << "its first segment starts from the pose of this frame";
  EXPECT_EQ(A::S.active, 1);
}

TEST_F(AnimSeq, InterpolateEndsSmoothingAndRotation) {
  A::S.a = {{0, 0, 0, 1, 1, 1, 0, 0, 0, 0}};
  A::S.b = {{100, 0, 0, 8, 27, 1, 0, 0, 90, 1000}};
  A::Interpolate(0.00005f);
  EXPECT_EQ(std::memcmp(&A::S.output, &A::S.a, sizeof(AnimKeyframe)), 0);
  A::Interpolate(0.99995f);
  EXPECT_EQ(std::memcmp(&A::S.output, &A::S.b, sizeof(AnimKeyframe)), 0);
  A::Interpolate(0.5f);  // first interpolated frame: no smoothing
  EXPECT_DOUBLE_EQ(A::S.output.v[0], 50);
  EXPECT_NEAR(A::S.output.v[3], 1.5 * 1.5 * 1.5, 1e-4);
  EXPECT_NEAR(A::S.output.v[4], 8, 1e-4);
  EXPECT_NEAR(A::S.output.v[8], 45, 1e-3);
  A::Interpolate(0.6f);  // then 0.3 of the way from the last translation
  EXPECT_NEAR(A::S.output.v[0], 50 + (60 - 50) * 0.3, 1e-4);
  // Opposite quaternions (sin 0): finite angles.
  A::S.a = {{0, 0, 0, 1, 1, 1, 0, 0, 0, 0}};
  A::S.b = {{0, 0, 0, 1, 1, 1, 360, 0, 0, 1000}};
  A::Interpolate(0.5f);
  for (int i = 6; i < 9; ++i) {
    ASSERT_TRUE(std::isfinite(A::S.output.v[i]));
    EXPECT_NEAR(std::remainder(A::S.output.v[i], 360.0), 0, 1e-3) << "one rotation, no turn";
  }
}

TEST_F(AnimSeq, ParseNumberKeepsTheSignAndTakesACommaAndSaturates) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {{"-0.5", -0.5},   {"-0,5", -0.5},      {"3,25", 3.25},
                        {"12", 12},       {"-7.125x", -7.125}, {"99999999999999999999.5", 2147483647.5},
                        {"abc", 0},
                        // White space and a sign are read before the digits.
                        {"\t1.5", 1.5},  {" \t-2,25", -2.25}, {"+1.5", 1.5},
                        {"+,5", 0.5},     {"+-1", 0},          {"- 1", 0}};
  for (const Case& c : cases) EXPECT_NEAR(A::ParseNumber(c.text), c.value, 1e-9) << c.text;
  // Where reading stops: behind the number, or where it began when there is none.
  struct End {
    const char* text;
    std::size_t at;
  };
  const End ends[] = {{"\t+1.5\tx", 5}, {"12.x", 3}, {"abc", 0}, {" -", 0}, {".", 0}};
  for (const End& e : ends) {
    const char* end = nullptr;
    A::ParseNumber(e.text, &end);
    EXPECT_EQ(std::size_t(end - e.text), e.at) << e.text;
  }
}

TEST_F(AnimSeq, BlockRoundTripAndLineRules) {
  A::Sequences[0] = {{{1.234, -2, 3, 1, 1.5, 2, 10, 20, 30, 500.4}}};
  A::Sequences[2] = {{{0, 0, 0, 1, 1, 1, 0, 0, 0, 100}}, {{-0.25, 0.5, 0, 1, 1, 1, -45, 0, 0, 250}}};
  const std::string block = A::BlockText();
  EXPECT_EQ(block.substr(0, block.find('\n')).size(), 47u);
  EXPECT_NE(block.find("'!\t1.23\t-2.00\t3.00\t1.00\t1.50\t2.00\t10.00\t20.00\t30.00\t500\n"), std::string::npos);
  const auto before0 = A::Sequences[0];
  A::LoadFromText(("Sub X\nEnd Sub\n" + block + "' rest\n").c_str());
  EXPECT_TRUE(A::LoadedFromTable);
  ASSERT_EQ(A::Sequences[0].size(), 1u);
  EXPECT_NEAR(A::Sequences[0][0].v[0], 1.23, 1e-9);
  EXPECT_NEAR(A::Sequences[0][0].v[9], 500, 1e-9);
  ASSERT_EQ(A::Sequences[2].size(), 2u);
  EXPECT_NEAR(A::Sequences[2][1].v[0], -0.25, 1e-9);
  EXPECT_NEAR(A::Sequences[2][1].v[6], -45, 1e-9);
  EXPECT_EQ(A::BlockText(), block) << "what was read writes the same text";

  // Nine numbers only: no keyframe.
  const std::string nine = std::string(A::kBeginMarker) + "\n" + A::kSeqMarker +
                           "\n'!\t1\t2\t3\t4\t5\t6\t7\t8\t9\n'!\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\n" + A::kEndMarker + "\n";
  A::LoadFromText(nine.c_str());
  ASSERT_EQ(A::Sequences[0].size(), 1u);
  EXPECT_EQ(A::Sequences[0][0].v[9], 10);
  // Numbers with a sign or white space before them count; a keyframe that
  // would last less than nothing is refused.
  const std::string signs = std::string(A::kBeginMarker) + "\n" + A::kSeqMarker +
                            "\n'!\t+1.5\t 2\t3\t4\t5\t6\t7\t8\t9\t+250\n"
                            "'!\t1\t2\t3\t4\t5\t6\t7\t8\t9\t-10\n"
                            "'!\t1\t2\t3\t4\t5\t6\t7\t8\t9\t\t-0.5\n" +
                            A::kEndMarker + "\n";
  A::LoadFromText(signs.c_str());
  ASSERT_EQ(A::Sequences[0].size(), 1u);
  EXPECT_EQ(A::Sequences[0][0].v[0], 1.5);
  EXPECT_EQ(A::Sequences[0][0].v[1], 2);
  EXPECT_EQ(A::Sequences[0][0].v[9], 250);
  // Markers but no keyframes: the flag stays cleared and start-up reads the files.
  const std::string empty = std::string(A::kBeginMarker) + "\n" + A::kSeqMarker + "\n" + A::kEndMarker + "\n";
  A::LoadFromText(empty.c_str());
  EXPECT_FALSE(A::LoadedFromTable);
}

TEST_F(AnimSeq, FilesTableFirstThenDefaultAndTheScriptWins) {
  A::Sequences[1] = {{{5, 5, 5, 1, 1, 1, 0, 0, 0, 300}}};
  ASSERT_TRUE(A::Save()) << gReported;  // the cfg folder did not exist
  const fs::path table = dir_ / "cfg" / "MyTable.seq";
  EXPECT_EQ(Read(table), A::BlockText());
  // default.seq also holds camera sequences: each reader takes its own.
  {
    std::ofstream f(dir_ / "default.seq", std::ios::binary);
    f << camseq::ExportDesktopBlock() << A::kBeginMarker << "\n" << A::kSeqMarker << "\n"
      << "'!\t9\t9\t9\t1\t1\t1\t0\t0\t0\t100\n" << A::kEndMarker << "\n";
  }
  for (auto& s : A::Sequences) s.clear();
  A::Load(A::kStartupMode);
  ASSERT_EQ(A::Sequences[1].size(), 1u) << "the table's file comes first";
  EXPECT_EQ(A::Sequences[1][0].v[0], 5);
  fs::remove(table);
  for (auto& s : A::Sequences) s.clear();
  A::Load(A::kStartupMode);
  ASSERT_EQ(A::Sequences[0].size(), 1u) << "then default.seq";
  EXPECT_EQ(A::Sequences[0][0].v[0], 9);
  // Sequences the script supplied stay at start-up.
  A::LoadFromText((std::string(A::kBeginMarker) + "\n" + A::kSeqMarker + "\n'!\t1\t1\t1\t1\t1\t1\t0\t0\t0\t50\n" +
                   A::kEndMarker + "\n").c_str());
  A::Load(A::kStartupMode);
  EXPECT_EQ(A::Sequences[0][0].v[0], 1);
}

// The table's .seq file damaged: a keyframe with a value its page column
// does not allow (a scale of nothing, a turn of millions of degrees, a move
// past the table, a negative time) is left out with one log line; the
// others are the file's, and saving writes the clean block.
TEST_F(AnimSeq, AKeyframeOutOfRangeInTheTableFileIsLeftOutAndNeverWrittenBack) {
  const std::vector<AnimKeyframe> clean = {{{5, 5, 5, 1, 1, 1, 0, 0, 0, 300}}, {{-20, 0, 7.5, 2, 1, 0.5, 90, 0, -45, 0}}};
  A::Sequences[1] = clean;
  const std::string cleanText = A::BlockText();
  std::string damaged = cleanText;
  const std::string second = "'!\t-20.00";
  const std::size_t at = damaged.find(second);
  ASSERT_NE(at, std::string::npos);
  damaged.insert(at, "'!\t5\t5\t5\t0\t1\t1\t0\t0\t0\t300\n"
                     "'!\t5\t5\t5\t1\t1\t1\t99999999999\t0\t0\t300\n"
                     "'!\t5\t-123456\t5\t1\t1\t1\t0\t0\t0\t300\n"
                     "'!\t5\t5\t5\t1\t1\t1\t0\t0\t0\t-10\n");
  fs::create_directories(dir_ / "cfg");
  const fs::path table = dir_ / "cfg" / "MyTable.seq";
  {
    std::ofstream f(table, std::ios::binary);
    f << damaged;
  }
  for (auto& s : A::Sequences) s.clear();
  const std::uintmax_t before = DebugLogSize();
  A::Load(A::kStartupMode);
  ExpectSameKeyframes(A::Sequences[1], clean);
  EXPECT_EQ(DebugLogSince(before),
            "MyTable.seq: animation sequence 1, keyframe 1: scale x = 0 is outside 0.005 to 1000: keyframe left out\n"
            "MyTable.seq: animation sequence 1, keyframe 2: rotation x = 2.14748365e+09 is outside -3600 to 3600: "
            "keyframe left out\n"
            "MyTable.seq: animation sequence 1, keyframe 3: translation y = -123456 is outside -100000 to 100000: "
            "keyframe left out\n"
            "MyTable.seq: animation sequence 1, keyframe 4: delay = -10 is outside 0 to 3.6e+06: keyframe left out\n");
  ASSERT_TRUE(A::Save()) << gReported;
  EXPECT_EQ(Read(table), cleanText);
}

TEST_F(AnimSeq, TableNamesThatLeaveTheFolderAreRefused) {
  A::Sequences[0] = {{{1, 1, 1, 1, 1, 1, 0, 0, 0, 10}}};
  for (const char* name : {"../evil", "a/b", "a\\b", "..", ""}) {
    gTableName = name;
    gReported.clear();
    EXPECT_EQ(A::TableSeqPath(name), "") << name;
    EXPECT_FALSE(A::Save()) << name;
    EXPECT_FALSE(gReported.empty()) << name;
  }
  EXPECT_FALSE(fs::exists(dir_ / "evil.seq"));
  EXPECT_FALSE(fs::exists(dir_ / "cfg"));
  // A folder that cannot be made is reported, not passed over.
  camseq::ConfigFolder = (dir_ / "no" / "such").string();
  gTableName = "Fine";
  EXPECT_FALSE(A::Save());
  EXPECT_NE(gReported.find("cannot"), std::string::npos);
}

TEST_F(AnimSeq, PreviewBlendsFromTheLiveViewAndIsNotRestarted) {
  view::Cfg.tableTranslate[0] = 4;
  view::Cfg.tableTranslate[1] = view::Cfg.tableTranslate[2] = 0;
  view::Cfg.tableScale[0] = view::Cfg.tableScale[1] = view::Cfg.tableScale[2] = 1;
  view::Cfg.tableAngle = 0;
  std::vector<AnimKeyframe> list = {{{104, 0, 0, 1, 1, 1, 0, 0, 0, 400}}};
  A::PreviewKeyframe(&list, 0);
  const double live[9] = {4, 0, 0, 1, 1, 1, 0, 0, 0};
  Advance(50);
  auto p = Frame(live);
  EXPECT_NEAR(p[0], 4 + 100 * 50 / 400.0, 1e-6);
  A::PreviewKeyframe(&list, 0);  // the same keyframe: the blend goes on
  Advance(50);
  p = Frame(live);
  EXPECT_NEAR(p[0], (4 + 25 - 16.5) * 0.3 + 16.5, 1e-4) << "smoothed toward 29";
  A::PreviewKeyframe(&list, 5);  // out of range: nothing
  // Without previews for 100 ms the view blends back to the live values.
  Advance(2000);
  Frame(live);
  p = Frame(live);
  EXPECT_NEAR(p[0], 4, 1e-9);
}

}  // namespace
