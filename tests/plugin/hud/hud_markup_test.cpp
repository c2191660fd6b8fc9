#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "hud/markup.h"

namespace {

using hud::MarkupColour;
using hud::MarkupLayout;
using hud::MarkupRun;

// Monospace back end: every character is 10 units wide at size 1. Records the
// segments it was asked to measure.
class Mono : public hud::TextMeasure {
 public:
  double Width(const char* text, int length, float size) override {
    calls.emplace_back(std::string(text, length), size);
    return length * 10.0 * size;
  }
  std::vector<std::pair<std::string, float>> calls;
};

struct Expected {
  std::string text;
  double x, y;
  float size;
  std::optional<MarkupColour> colour;
};

struct Case {
  const char* name;
  const char* text;
  double x, y;
  float size;
  std::vector<Expected> runs;
  double lastWidth;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr MarkupColour kWhite{255, 255, 255, 255};

float Up(float s) { return static_cast<float>(s / 0.75); }
float Down(float s) { return static_cast<float>(s * 0.75); }

std::vector<Case> Cases() {
  return {
      // "Mode:" small, right-aligned to end at 15 + 165; then a space in the
      // colour in force and the value in white, full size, from 180 on.
      {"value line", "#-Mode:#r165##+ #cfff#42", 15, 100, 2.0f,
       {{"Mode:", 180 - 5 * 10 * 1.5, 102, 1.5f, std::nullopt},
        {" ", 180, 100, 2.0f, std::nullopt},
        {"42", 200, 100, 2.0f, kWhite}},
       40},
      {"literal hash", "a##b", 0, 0, 1.0f, {{"a", 0, 0, 1, std::nullopt}, {"#b", 10, 0, 1, std::nullopt}}, 20},
      {"only hashes", "##", 5, 0, 1.0f, {{"#", 5, 0, 1, std::nullopt}}, 10},
      {"three hashes", "###", 5, 0, 1.0f, {{"#", 5, 0, 1, std::nullopt}}, 10},
      {"three digits", "#c2a2#x", 0, 0, 1.0f, {{"x", 0, 0, 1, MarkupColour{34, 170, 34, 255}}}, 10},
      {"four digits", "#c1234#x", 0, 0, 1.0f, {{"x", 0, 0, 1, MarkupColour{17, 34, 51, 68}}}, 10},
      {"six digits", "#c0a10ff#x", 0, 0, 1.0f, {{"x", 0, 0, 1, MarkupColour{10, 16, 255, 255}}}, 10},
      {"eight digits", "#c11223344#x", 0, 0, 1.0f, {{"x", 0, 0, 1, MarkupColour{0x11, 0x22, 0x33, 0x44}}}, 10},
      {"upper case is zero", "#cFFF#x", 0, 0, 1.0f, {{"x", 0, 0, 1, MarkupColour{0, 0, 0, 255}}}, 10},
      {"colour after text", "ab#cf00#cd", 0, 0, 1.0f,
       {{"ab", 0, 0, 1, std::nullopt}, {"cd", 20, 0, 1, MarkupColour{255, 0, 0, 255}}}, 20},
      {"two steps up", "#+#+x", 0, 50, 1.0f, {{"x", 0, 46, Up(Up(1.0f)), std::nullopt}}, 10.0 * Up(Up(1.0f))},
      {"up then down", "#+#-x", 0, 50, 2.0f, {{"x", 0, 50, Down(Up(2.0f)), std::nullopt}}, 20},
      {"steps flush", "a#-b#+c", 0, 0, 2.0f,
       {{"a", 0, 0, 2, std::nullopt}, {"b", 20, 2, 1.5f, std::nullopt}, {"c", 35, 0, 2, std::nullopt}}, 20},
      {"trailing hash", "abc#", 0, 0, 1.0f, {{"abc", 0, 0, 1, std::nullopt}}, 30},
      {"unknown code drops", "ab#xcd#.ef", 0, 0, 1.0f,
       {{"ab", 0, 0, 1, std::nullopt}, {"ef", 20, 0, 1, std::nullopt}}, 20},
      {"unknown code at end", "ab#xcd", 0, 0, 1.0f, {{"ab", 0, 0, 1, std::nullopt}}, 0},
      {"flush", "ab#.cd", 3, 0, 1.0f, {{"ab", 3, 0, 1, std::nullopt}, {"cd", 23, 0, 1, std::nullopt}}, 20},
      {"right column", "abc#r100#d", 10, 0, 1.0f,
       {{"abc", 80, 0, 1, std::nullopt}, {"d", 110, 0, 1, std::nullopt}}, 10},
      {"right on the pen", "abc#r0#", 100, 0, 1.0f, {{"abc", 70, 0, 1, std::nullopt}}, 0},
      {"left column", "left#l100#right", 10, 0, 1.0f,
       {{"left", 10, 0, 1, std::nullopt}, {"right", 110, 0, 1, std::nullopt}}, 50},
      {"centred even", "mid#m100#", 0, 0, 1.0f, {{"mid", 35, 0, 1, std::nullopt}}, 0},
      {"centred odd", "mid#m101#", 0, 0, 1.0f, {{"mid", 36, 0, 1, std::nullopt}}, 0},
      {"centred on the pen", "text#m0#", 540, 0, 1.0f, {{"text", 520, 0, 1, std::nullopt}}, 0},
      {"empty column moves the pen", "#r50#x", 0, 0, 1.0f, {{"x", 50, 0, 1, std::nullopt}}, 10},
      {"columns stack", "a#r20#b#r20#", 0, 0, 1.0f,
       {{"a", 10, 0, 1, std::nullopt}, {"b", 30, 0, 1, std::nullopt}}, 0},
      {"tag", "#@25#-Cam X:", 0, 0, 1.0f, {{"Cam X:", 0, 2, 0.75f, std::nullopt}}, 45},
      {"text before a tag is dropped", "ab#@12cd", 0, 0, 1.0f, {{"cd", 0, 0, 1, std::nullopt}}, 20},
      {"empty", "", 0, 0, 1.0f, {}, 0},
      {"backslash is plain", "\\-7\\x", 0, 0, 1.0f, {{"\\-7\\x", 0, 0, 1, std::nullopt}}, 50},
      // Malformed codes: bounded, never past the text.
      {"two-digit colour ignored", "#c12#x", 0, 0, 1.0f, {{"x", 0, 0, 1, std::nullopt}}, 10},
      {"five-digit colour ignored", "a#c12345#x", 0, 0, 1.0f,
       {{"a", 0, 0, 1, std::nullopt}, {"x", 10, 0, 1, std::nullopt}}, 10},
      {"nine-digit colour ignored", "#c123456789#x", 0, 0, 1.0f, {{"x", 0, 0, 1, std::nullopt}}, 10},
      {"unterminated colour ends the text", "ab#c123", 0, 0, 1.0f, {{"ab", 0, 0, 1, std::nullopt}}, 20},
      {"unterminated column ends the text", "ab#r12", 0, 0, 1.0f, {{"ab", 0, 0, 1, std::nullopt}}, 20},
      {"column with letters only flushes", "ab#r1a#x", 0, 0, 1.0f,
       {{"ab", 0, 0, 1, std::nullopt}, {"x", 20, 0, 1, std::nullopt}}, 10},
      {"negative column only flushes", "ab#l-5#x", 0, 0, 1.0f,
       {{"ab", 0, 0, 1, std::nullopt}, {"x", 20, 0, 1, std::nullopt}}, 10},
      {"ten-digit column only flushes", "ab#m1234567890#x", 0, 0, 1.0f,
       {{"ab", 0, 0, 1, std::nullopt}, {"x", 20, 0, 1, std::nullopt}}, 10},
      {"column without digits is zero", "ab#r#x", 50, 0, 1.0f,
       {{"ab", 30, 0, 1, std::nullopt}, {"x", 50, 0, 1, std::nullopt}}, 10},
      {"cut tag", "ab#@2", 0, 0, 1.0f, {}, 0},
      {"bare tag", "ab#@", 0, 0, 1.0f, {}, 0},
      {"lone hash", "#", 0, 0, 1.0f, {}, 0},
  };
}

class MarkupRuns : public ::testing::TestWithParam<Case> {};

TEST_P(MarkupRuns, PlacesEveryRun) {
  const Case& c = GetParam();
  Mono mono;
  MarkupLayout layout;
  hud::LayoutMarkup(c.text, c.x, c.y, c.size, mono, layout);
  ASSERT_EQ(layout.runs.size(), c.runs.size());
  for (std::size_t i = 0; i < c.runs.size(); ++i) {
    const MarkupRun& r = layout.runs[i];
    const Expected& e = c.runs[i];
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_EQ(std::string(r.text, r.length), e.text);
    EXPECT_DOUBLE_EQ(r.x, e.x);
    EXPECT_DOUBLE_EQ(r.y, e.y);
    EXPECT_FLOAT_EQ(r.size, e.size);
    EXPECT_DOUBLE_EQ(r.width, r.length * 10.0 * r.size);
    EXPECT_EQ(r.hasColour, e.colour.has_value());
    if (e.colour) {
      EXPECT_EQ(r.colour, *e.colour);
    }
  }
  EXPECT_DOUBLE_EQ(layout.lastWidth, c.lastWidth);
}

INSTANTIATE_TEST_SUITE_P(Table, MarkupRuns, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(Markup, TextIsLeftUnchangedAndRunsPointIntoIt) {
  char text[] = "#cfff#Left#r270##caaa# - change";
  const std::string before = text;
  Mono mono;
  MarkupLayout layout;
  hud::LayoutMarkup(text, 0, 0, 1.0f, mono, layout);
  EXPECT_EQ(before, text);
  ASSERT_EQ(layout.runs.size(), 2u);
  EXPECT_EQ(layout.runs[0].text, text + 6);
  EXPECT_EQ(layout.runs[1].text, text + 22);
  EXPECT_TRUE(layout.colourSet);
  EXPECT_EQ(layout.colour, (MarkupColour{170, 170, 170, 255}));
}

TEST(Markup, MeasuresEachSegmentOnceAtItsSize) {
  Mono mono;
  MarkupLayout layout;
  hud::LayoutMarkup("#-ab#r100##+cd#m0#ef", 0, 0, 2.0f, mono, layout);
  const std::vector<std::pair<std::string, float>> want = {{"ab", 1.5f}, {"cd", 2.0f}, {"ef", 2.0f}};
  EXPECT_EQ(mono.calls, want);
}

TEST(Markup, LayoutReusesItsRecordAndClearsIt) {
  Mono mono;
  MarkupLayout layout;
  hud::LayoutMarkup("#@ab#c00f#one#r5#two", 0, 0, 1.0f, mono, layout);
  EXPECT_TRUE(layout.tagSeen);
  EXPECT_STREQ(layout.tag, "ab");
  hud::LayoutMarkup("plain", 0, 0, 1.0f, mono, layout);
  ASSERT_EQ(layout.runs.size(), 1u);
  EXPECT_FALSE(layout.tagSeen);
  EXPECT_STREQ(layout.tag, "00");
  EXPECT_FALSE(layout.colourSet);
  EXPECT_FALSE(layout.runs[0].hasColour);
  hud::LayoutMarkup(nullptr, 0, 0, 1.0f, mono, layout);
  EXPECT_TRUE(layout.runs.empty());
  EXPECT_EQ(layout.lastWidth, 0);
}

TEST(Markup, TagIsKeptOnlyForTheSelectedLine) {
  Mono mono;
  MarkupLayout layout;
  hud::LayoutMarkup("#@25#-Cam X:#r165##+ #cfff#1.5", 15, 0, 1.0f, mono, layout);
  ASSERT_TRUE(layout.tagSeen);

  hud::menuTag[0] = hud::menuTag[1] = '0';
  hud::menuTagSeen = false;
  hud::drawingSelectedLine = false;
  hud::NoteMarkupTag(layout);
  EXPECT_STREQ(hud::menuTag, "00");
  EXPECT_FALSE(hud::menuTagSeen);

  hud::drawingSelectedLine = true;
  hud::NoteMarkupTag(layout);
  EXPECT_STREQ(hud::menuTag, "25");
  EXPECT_TRUE(hud::menuTagSeen);

  // A selected line without a tag leaves the tag alone.
  hud::LayoutMarkup("no tag", 0, 0, 1.0f, mono, layout);
  hud::NoteMarkupTag(layout);
  EXPECT_STREQ(hud::menuTag, "25");
  hud::drawingSelectedLine = false;
}

// Random texts built from the code alphabet: layout stays inside the text,
// never draws an empty run and never fails.
TEST(Markup, RandomTextsStayInBounds) {
  const char alphabet[] = "##########crlm@+-.x0123456789abcdefF \\";
  std::mt19937 rng(1234);
  Mono mono;
  MarkupLayout layout;
  for (int round = 0; round < 20000; ++round) {
    const int len = static_cast<int>(rng() % 24);
    std::vector<char> text(len + 1, '\0');
    for (int i = 0; i < len; ++i) text[i] = alphabet[rng() % (sizeof alphabet - 1)];
    hud::LayoutMarkup(text.data(), 0, 0, 1.0f, mono, layout);
    int total = 0;
    for (const MarkupRun& r : layout.runs) {
      ASSERT_GT(r.length, 0) << text.data();
      ASSERT_GE(r.text, text.data());
      ASSERT_LE(r.text + r.length, text.data() + len);
      total += r.length;
    }
    ASSERT_LE(total, len) << text.data();
    ASSERT_GE(layout.lastWidth, 0);
  }
}

TEST(StripMarkup, RemovesCodesAndPrefix) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      {"\\-7#2\\#caaa##-Light#m350#", "Light"},
      {"#@25#-Cam X:#r165##+ #cfff#%.1f", "Cam X: %.1f"},
      {"a##b", "ab"},
      {"ab#xcd", "abxcd"},
      {"abc#", "abc"},
      {"#c12", ""},
      {"x#@1", "x"},
      {"\\no end", "\\no end"},
      {"plain\\text", "plain\\text"},
      {"", ""},
  };
  for (const Row& row : rows) {
    char buffer[64];
    char* end = buffer + sizeof buffer - 1;
    *end = '\0';
    char* start = hud::StripMarkup(buffer, end, row.in);
    EXPECT_STREQ(start, row.out) << row.in;
  }
}

TEST(StripMarkup, BuildsFromTheEndAndNeverPassesTheBuffer) {
  char buffer[16];
  std::memset(buffer, '*', sizeof buffer);
  char* end = buffer + sizeof buffer - 1;
  *end = '\0';
  char* start = hud::StripMarkup(buffer, end, "#cfff#tail");
  start = hud::StripMarkup(buffer, start, " > ");
  start = hud::StripMarkup(buffer, start, "#+head");
  EXPECT_STREQ(start, "head > tail");

  // Four bytes left: a long title is cut to what fits in front.
  char* full = hud::StripMarkup(buffer, start, "#c777#a very long title indeed");
  EXPECT_EQ(full, buffer);
  EXPECT_STREQ(full, "a vehead > tail");
  EXPECT_EQ(hud::StripMarkup(buffer, buffer, "more"), buffer);
  EXPECT_EQ(hud::StripMarkup(buffer, end, nullptr), end);
}

TEST(LinePrefix, ReadsOffsets) {
  struct Row {
    const char* in;
    int dy, dy2;
    const char* rest;
  };
  const Row rows[] = {
      {"\\-7#2\\#caaa##-Light", -7, 2, "#caaa##-Light"},
      {"\\0#-2\\#cbbf#title", 0, -2, "#cbbf#title"},
      {"\\-7\\back", -7, 0, "back"},
      {"\\ +12#x\\a", 12, 0, "a"},
      {"no prefix", 0, 0, "no prefix"},
      {"\\-7 never closed", 0, 0, "\\-7 never closed"},
      {"\\99999999999999#-99999999999999\\z", 999999999, -999999999, "z"},
  };
  for (const Row& row : rows) {
    int dy = 1234, dy2 = 1234;
    const char* rest = hud::ParseLinePrefix(row.in, &dy, &dy2);
    EXPECT_EQ(dy, row.dy) << row.in;
    EXPECT_EQ(dy2, row.dy2) << row.in;
    EXPECT_STREQ(rest, row.rest) << row.in;
  }
  EXPECT_EQ(hud::ParseLinePrefix(nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
