// The on-screen debug logs, the message box, JIX_debug.log and the number
// formatters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/debug_log.h"

namespace {

namespace fs = std::filesystem;

// Counts line breaks, so text after the last break is not counted as a line.
int Lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

class HudLogs : public ::testing::Test {
 protected:
  // The logs are shared by the whole process, so each test starts and ends with them empty.
  // TearDown also drops the output functions, which would otherwise stay set for later tests.
  void SetUp() override { ClearHudDebugLogs(); }
  void TearDown() override {
    ClearHudDebugLogs();
    SetDebugTextOutput(nullptr, nullptr);
  }
};

TEST_F(HudLogs, TheShortLogStopsAt8192Characters) {
  const std::string chunk(1500, 'a');
  // Each call adds 1501 characters. Five fit whole (7505), the sixth is cut after 687, and the
  // rest add nothing: a full short log keeps its oldest text.
  for (int i = 0; i < 10; ++i) JIX_hudDebug("%s%d", chunk.c_str(), i % 10);
  const std::string text = HudDebugText();
  ASSERT_EQ(text.size(), kHudDebugCapacity);
  EXPECT_EQ(text.substr(0, 1501), chunk + "0");
  EXPECT_EQ(text.substr(1501, 1501), chunk + "1");
  JIX_hudDebug("more");
  EXPECT_EQ(HudDebugText(), text);
}

TEST_F(HudLogs, OneCallAddsAtMostItsScratchBuffer) {
  const std::string big(5000, 'b');
  JIX_hudDebug("%s", big.c_str());
  // The scratch buffers hold 2000 and 4000 characters including the terminator, so 1999 and 3999
  // of the 5000 arrive.
  EXPECT_EQ(HudDebugText(), std::string(1999, 'b'));
  JIX_hudDebugLong("%s", big.c_str());
  EXPECT_EQ(HudDebugLongText(), std::string(3999, 'b'));
}

TEST_F(HudLogs, TheLongLogKeepsTheLast30Lines) {
  for (int i = 0; i < 40; ++i) JIX_hudDebugLong("line %d\n", i);
  const std::string text = HudDebugLongText();
  EXPECT_EQ(Lines(text), 30);
  EXPECT_EQ(text.rfind("line 10\n", 0), 0u) << text;
  EXPECT_NE(text.find("line 39\n"), std::string::npos);
  EXPECT_EQ(text.find("line 9\n"), std::string::npos);
}

TEST_F(HudLogs, TheMemoryWatchWritesEachChangedRunOncePerChange) {
  std::vector<unsigned char> block(kMemWatchBytes, 0);
  // The watched block must stay alive until the watch is taken off, because DebugMemWatch reads it
  // again on each call.
  SetDebugMemWatch(block.data());
  DebugMemWatch();
  EXPECT_EQ(HudDebugLongText(), "") << "nothing changed yet";
  block[5] = 0xAB;
  block[6] = 0x01;
  for (std::size_t i = 100; i < 120; ++i) block[i] = 0xFF;  // a long run is cut to 8 bytes
  block[kMemWatchBytes - 1] = 7;                            // the last byte is watched too
  DebugMemWatch();
  // The number in brackets is the decimal offset of the run's first byte; the old and new bytes
  // follow in hex. The run of 20 bytes shows 8 and then dots.
  EXPECT_EQ(HudDebugLongText(),
            "mem[5]: 00 00 -> ab 01\n"
            "mem[100]: 00 00 00 00 00 00 00 00 -> ff ff ff ff ff ff ff ff ...\n"
            "mem[2047]: 00 -> 07\n");
  // Clearing empties the text but not what the watch remembers, so the silence that follows proves
  // that the reported bytes became the new basis for comparison.
  ClearHudDebugLogs();
  DebugMemWatch();
  EXPECT_EQ(HudDebugLongText(), "") << "a change is told once";

  // A block rewritten in many places shows its first runs and a count.
  for (std::size_t i = 0; i < 40; i += 2) block[i] ^= 0x10;
  // Every second byte of the first 40 changed, and the unchanged ones between them split the
  // change into 20 runs. Eight are shown and the ninth line counts the other 12.
  DebugMemWatch();
  const std::string text = HudDebugLongText();
  EXPECT_EQ(Lines(text), 9) << text;
  EXPECT_NE(text.find("mem: 12 more changed runs\n"), std::string::npos) << text;

  ClearHudDebugLogs();
  SetDebugMemWatch(nullptr);
  block[0] ^= 1;
  DebugMemWatch();
  EXPECT_EQ(HudDebugLongText(), "") << "no block, no watch";
}

TEST_F(HudLogs, TheLongLogStopsAt8192CharactersToo) {
  const std::string chunk(3000, 'c');
  // The chunks stay below the 3999 limit of one call. Two fit whole (6000 characters) and the
  // third is cut after 2192.
  for (int i = 0; i < 5; ++i) JIX_hudDebugLong("%s", chunk.c_str());  // no line breaks: nothing dropped
  EXPECT_EQ(HudDebugLongText(), std::string(kHudDebugCapacity, 'c'));
}

TEST_F(HudLogs, ANullFormatPrintsNothingAndTheVariantsAgree) {
  JIX_hudDebug(nullptr);
  JIX_hudDebugLong(nullptr);
  JIX_hudDebug2(nullptr);
  EXPECT_EQ(HudDebugText(), "");
  EXPECT_EQ(HudDebugLongText(), "");
  JIX_hudDebug("%d ", 1);
  JIX_hudDebug2("%d ", 2);
  JIX_hudDebugLong("%s|", "x");
  JIX_hudDebugLong2("%s|", "y");
  EXPECT_EQ(HudDebugText(), "1 2 ");
  EXPECT_EQ(HudDebugLongText(), "x|y|");
}

// The V entries take a va_list, which only a variadic function can make, hence this wrapper and
// the next.
void VShortOf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  JIX_VhudDebug(format, args);
  va_end(args);
}

void VLongOf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  JIX_VhudDebugLong(format, args);
  va_end(args);
}

TEST_F(HudLogs, TheVaListEntriesFormat) {
  VShortOf("%s=%d", "speed", 12);
  EXPECT_EQ(HudDebugText(), "speed=12");
  VLongOf("%s=%d\n", "lap", 3);
  EXPECT_EQ(HudDebugLongText(), "lap=3\n") << "the long form goes to the long log";
  EXPECT_EQ(HudDebugText(), "speed=12") << "and not to the short one";
}

struct Drawn {
  float x, y, scale;
  std::string line;
};
std::vector<Drawn> g_drawn;
std::vector<int> g_colour;
// The line is copied into a string, so the record stays valid after the drawing code has moved on
// from its text.
void Record(float x, float y, float scale, const char* line) { g_drawn.push_back({x, y, scale, line}); }
void Colour(int r, int g, int b, int a) { g_colour = {r, g, b, a}; }

TEST_F(HudLogs, DrawingShowsLinesDownwardsAndEmptiesOnlyTheShortLog) {
  SetDebugTextOutput(Record, Colour);
  g_drawn.clear();
  JIX_hudDebug("first\nsecond\n");
  JIX_hudDebugLong("kept\n");
  DrawHudDebug();
  ASSERT_EQ(g_drawn.size(), 2u);
  EXPECT_EQ(g_drawn[0].line, "first");
  EXPECT_FLOAT_EQ(g_drawn[0].x, 500);
  EXPECT_FLOAT_EQ(g_drawn[0].y, 627);
  EXPECT_FLOAT_EQ(g_drawn[0].scale, 1.2f);
  EXPECT_EQ(g_drawn[1].line, "second");
  // Each line is drawn 13 units below the one before: 627, then 614.
  EXPECT_FLOAT_EQ(g_drawn[1].y, 614);
  EXPECT_EQ(g_colour, (std::vector<int>{160, 160, 160, 255}));
  EXPECT_EQ(HudDebugText(), "");  // the next frame starts empty

  g_drawn.clear();
  DrawHudDebugLong();
  // The second draw finds the same text again, so two entries come from the one line. The long log
  // is not emptied by drawing.
  DrawHudDebugLong();
  ASSERT_EQ(g_drawn.size(), 2u);
  EXPECT_EQ(g_drawn[1].line, "kept");
  EXPECT_FLOAT_EQ(g_drawn[1].y, 467);
  EXPECT_EQ(HudDebugLongText(), "kept\n");
}

TEST_F(HudLogs, LongLinesAreCutAndAt220LinesTheTextStops) {
  // The colour function may be null; the lines are still drawn.
  SetDebugTextOutput(Record, nullptr);
  g_drawn.clear();
  std::string text = std::string(100, 'x') + "\n";
  for (int i = 0; i < 300; ++i) text += std::to_string(i) + "\n";
  DrawDebugText(10, 1000, text.c_str());
  ASSERT_EQ(g_drawn.size(), 220u);
  EXPECT_EQ(g_drawn[0].line, std::string(80, 'x'));
  EXPECT_EQ(g_drawn[1].line, "0");
  EXPECT_EQ(g_drawn[219].line, "218");
  EXPECT_FLOAT_EQ(g_drawn[219].y, 1000 - 13.0f * 220);
}

TEST_F(HudLogs, AppendsFromOtherThreadsNeverPassTheCapacity) {
  SetDebugTextOutput(Record, nullptr);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        JIX_hudDebug("thread %d line %d\n", t, i);
        JIX_hudDebugLong("thread %d line %d\n", t, i);
      }
    });
  for (int frame = 0; frame < 200; ++frame) {
    // Only this thread draws, and the writers never touch g_drawn, so the list needs no lock. The
    // two logs are what the threads share.
    g_drawn.clear();
    DrawHudDebug();
    DrawHudDebugLong();
    for (const Drawn& d : g_drawn) ASSERT_EQ(d.line.rfind("thread ", 0), 0u) << d.line;
  }
  // The writers must have finished before the final sizes are read, and a std::thread destroyed
  // while still joinable ends the process.
  for (std::thread& w : writers) w.join();
  EXPECT_LE(HudDebugText().size(), kHudDebugCapacity);
  EXPECT_LE(Lines(HudDebugLongText()), kHudDebugLongLines + 1);
}

TEST(MessageBoxLog, ShowsTheFormattedTextUnderItsCaption) {
  win::ClearMessageBoxLog();
  JIX_MessageBox(nullptr);
  JIX_MessageBox("detour err: %x", 0x57);
  JIX_MessageBox2("%s", "second");
  const auto log = win::MessageBoxLog();
  // Three calls leave two boxes, because a null format shows none.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].caption, "dbg::MessageBox");
  EXPECT_EQ(log[0].text, "detour err: 57");
  EXPECT_EQ(log[0].type, UINT(MB_OK));
  EXPECT_EQ(log[1].text, "second");
}

TEST(DebugLogFile, AppendsBesideTheModule) {
  const fs::path dir = fs::path(testing::TempDir()) / ("hostcore_debuglog_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(ANCHOR_MODULE_PATH, dir / "libhostcore_anchor.so");
  HMODULE anchor = LoadLibraryA((dir / "libhostcore_anchor.so").c_str());
  ASSERT_NE(anchor, nullptr);
  SetLogModule(anchor);
  // The folder comes back as a Windows path and is converted before the comparison.
  EXPECT_EQ(fs::path(win::ToLinuxPath(LogModuleFolder())), dir);
  WriteDebugLog("shader compiled\n");
  // A null text adds nothing, not even an empty line.
  WriteDebugLog(nullptr);
  WriteDebugLog("link failed\n");
  // The file is read while the module is still set, so each write must have reached the file by
  // the time WriteDebugLog returns.
  std::ifstream in(dir / "JIX_debug.log");
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "shader compiled\nlink failed\n");
  // The log forgets the module before it is unloaded.
  SetLogModule(nullptr);
  FreeLibrary(anchor);
  fs::remove_all(dir);
}

TEST(Formatters, FixedDropsTrailingZerosAndAlignsRight) {
  struct Case {
    int width;
    double value;
    int precision;
    const char* expected;
  };
  // Zeros are dropped before padding: 1.5 with three decimals is "1.500", then "1.5", then filled
  // to six characters. Zeros before the point stay, as in "100", and the width is a minimum that
  // never cuts, as with "1234.5".
  const Case cases[] = {
      {6, 1.5, 3, "   1.5"}, {0, 2.0, 2, "2"},     {0, 100.0, 1, "100"}, {0, 0.0, 3, "0"},
      {0, -0.5, 3, "-0.5"},  {8, 12.3456, 2, "   12.35"}, {3, 1234.5, 1, "1234.5"}, {0, 10.0, 0, "10"},
      {5, 0.125, 5, "0.125"}, {0, 1e300, 1, nullptr},
  };
  for (const Case& c : cases) {
    const std::string out = FormatFixed(c.width, c.value, c.precision);
    // A null expected text marks the case checked by length alone: 1e300 has 301 digits before the
    // point, and its decimal zero is dropped.
    if (c.expected)
      EXPECT_EQ(out, c.expected) << c.value;
    else
      EXPECT_EQ(out.size(), 301u);  // a huge value still fits
  }
}

TEST(Formatters, IntAlignsEitherWay) {
  struct Case {
    int value, width;
    bool left;
    const char* expected;
  };
  // The sign counts towards the width, so -7 in three places gets one blank. A number wider than
  // its field is kept whole.
  const Case cases[] = {{42, 5, false, "   42"}, {42, 5, true, "42   "}, {-7, 3, false, " -7"},
                        {123456, 3, true, "123456"}, {0, 0, false, "0"}};
  for (const Case& c : cases) EXPECT_EQ(FormatInt(c.value, c.width, c.left), c.expected);
}

}  // namespace
