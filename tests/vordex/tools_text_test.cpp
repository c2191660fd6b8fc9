// CText as its callers walk texts: camera sequences in scripts, speed
// charts, key=value lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rejix/text.h"

using ReJIX::Tools::CText;

// Exercises CText as a cursor over text: a cut returns the part between two markers and moves the
// source behind the last one, so repeated cuts walk a script or chart to its end. Validity and
// emptiness are separate results, and the walking loops rely on that to tell a missing marker from
// an empty part. The remaining tests cover trimming, number parsing, invalid slices and how long a
// slice's text stays readable.
TEST(CText, CutBetweenMarkersMovesOn) {
  CText t("a{1,2}b{3,4}c");
  CText first = t.cutFL("{", "}");
  ASSERT_TRUE(first.isValid());
  EXPECT_EQ(first.str(), "1,2");
  EXPECT_EQ(t.str(), "b{3,4}c");
  EXPECT_EQ(t.cutFL("{", "}").str(), "3,4");
  EXPECT_EQ(t.str(), "c");
  CText none = t.cutFL("{", "}");
  EXPECT_FALSE(none.isValid());
  EXPECT_EQ(t.str(), "c") << "a failed cut leaves the text where it was";
}

TEST(CText, CutCases) {
  struct Case {
    const char* text;
    const char* first;
    const char* last;
    bool valid;
    const char* part;
    const char* rest;
  } cases[] = {
      {"x=1;y=2", "", ";", true, "x=1", "y=2"},           // empty first: from the start
      {"x=1;y=2", nullptr, ";", true, "x=1", "y=2"},
      {"x=1;y=2", "y=", "", true, "2", ""},               // empty last: to the end
      {"abc", "z", "c", false, "", "abc"},                // first missing
      {"abc", "a", "z", false, "", "abc"},                // last missing
      {"[]", "[", "]", true, "", ""},                     // empty but valid
      {"a]b[c]", "[", "]", true, "c", ""},                // last is looked for behind first
      {"", "", "", true, "", ""},
  };
  for (const Case& c : cases) {
    CText t(c.text);
    CText part = t.cutFL(c.first, c.last);
    EXPECT_EQ(part.isValid(), c.valid) << c.text << " " << (c.first ? c.first : "null");
    EXPECT_EQ(part.str(), c.part) << c.text;
    EXPECT_EQ(t.str(), c.rest) << c.text;
  }
}

TEST(CText, IgnoringCase) {
  CText t("xJIX.CAMERA.desktopsequencebegin 3 body xjix.camera.DesktopSequenceEnd tail");
  // The cut is made on a copy. It fails because cutFL compares case exactly and the text spells
  // both markers differently.
  EXPECT_FALSE(CText(t).cutFL("xJIX.Camera.DesktopSequenceBegin", "xJIX.Camera.DesktopSequenceEnd").isValid());
  CText part = t.icutFL("xJIX.Camera.DesktopSequenceBegin", "xJIX.Camera.DesktopSequenceEnd");
  ASSERT_TRUE(part.isValid());
  EXPECT_EQ(part.str(), " 3 body ");
  // Parsing skips the leading blank and stops at the first character that is no digit, so the body
  // can follow the number directly.
  EXPECT_EQ(part.toInt(), 3);
  EXPECT_EQ(t.str(), " tail");
  EXPECT_EQ(CText("Hello").ifind("LL"), 2);
  EXPECT_EQ(CText("Hello").find("LL"), -1);
  EXPECT_TRUE(CText("Hello").istartsWith("hE"));
  EXPECT_FALSE(CText("Hello").startsWith("hE"));
}

// The camera-sequence reader: blocks, entries ended by a line end, seven
// comma-separated floats and the delay.
TEST(CText, WalksACameraSequenceScript) {
  const char* script =
      "' comment\r\n"
      "xJIX.Camera.DesktopSequenceBegin 2\r\n"
      "xJIX.Camera.DesktopSequenceAddEntry 1.5, -2, 3e1, 0, 0, 0, 45, 1000\r\n"
      "xjix.camera.desktopsequenceaddentry  4,5,6,7,8,9,0,250\n"
      "xJIX.Camera.DesktopSequenceEnd\n"
      "xJIX.Camera.DesktopSequenceBegin 150\nxJIX.Camera.DesktopSequenceEnd\n";
  CText text(script);
  std::vector<std::vector<float>> entries;
  std::vector<int> ids;
  for (;;) {
    // The block starts right behind the begin marker, so its text opens with the id: " 2\r\n" and
    // then the entries. toInt reads that id without moving the block.
    CText block = text.icutFL("xJIX.Camera.DesktopSequenceBegin", "xJIX.Camera.DesktopSequenceEnd");
    if (!block.isValid() || block.empty()) break;
    ids.push_back(block.toInt());
    for (;;) {
      // The cut ends at "\n", so a "\r" stays at the end of the entry; the number parser stops in
      // front of it. The second block holds only its id, so this cut is invalid at once and no
      // entry is added.
      CText entry = block.icutFL("xJIX.Camera.DesktopSequenceAddEntry", "\n");
      if (!entry.isValid() || entry.empty()) break;
      std::vector<float> v;
      entry.ltrim();
      // With an empty first marker each cut takes the text up to the next comma and moves past it.
      // After seven cuts only the delay is left, for example " 1000\r" in the first entry.
      for (int k = 0; k < 7; ++k) v.push_back(entry.cutFL("", ",").toFloat());
      v.push_back(entry.toFloat());
      entries.push_back(v);
    }
  }
  EXPECT_EQ(ids, (std::vector<int>{2, 150}));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (std::vector<float>{1.5f, -2, 30, 0, 0, 0, 45, 1000}));
  EXPECT_EQ(entries[1], (std::vector<float>{4, 5, 6, 7, 8, 9, 0, 250}));
}

// The flipper speed chart: points between marks until an empty cut.
TEST(CText, WalksASpeedChart) {
  CText text("{0.0,15.0},{2.0,28.0},{50.0,30.0}[0.0,100.0]");
  std::vector<std::pair<float, float>> on, release;
  for (auto [open, close, out] : {std::tuple{"{", "}", &on}, {"[", "]", &release}}) {
    // Each pass walks its own copy, so the search for "[" starts again from the whole chart.
    CText walk = text;
    for (;;) {
      // The comma between two points lies before the next opening mark and is skipped by the cut.
      CText point = walk.cutFL(open, close);
      if (!point.isValid() || point.empty()) break;
      // The time has to be cut first: "2.0,28.0" gives 2 and leaves "28.0" for the second number.
      const float time = point.cutFL("", ",").toFloat();
      out->push_back({time, point.toFloat()});
    }
  }
  EXPECT_EQ(on, (std::vector<std::pair<float, float>>{{0, 15}, {2, 28}, {50, 30}}));
  EXPECT_EQ(release, (std::vector<std::pair<float, float>>{{0, 100}}));
}

TEST(CText, Lines) {
  CText t("one\r\ntwo\n\nlast");
  std::vector<std::string> lines;
  // The loop tests isValid, not empty, because the blank line in the middle is a valid empty
  // slice. The last line counts even without a line end.
  for (CText l = t.getLine(); l.isValid(); l = t.getLine()) lines.push_back(l.str());
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "last"}));
}

TEST(CText, TrimAndStrings) {
  CText t("  \t value \r\n");
  // Trimming changes the slice it is called on, so temporary copies keep t whole for the next
  // checks.
  EXPECT_EQ(CText(t).ltrim().str(), "value \r\n");
  EXPECT_EQ(CText(t).rtrim().str(), "  \t value");
  EXPECT_EQ(t.trim().str(), "value");
  EXPECT_EQ(CText(" \"quoted name\" ").toString(), "quoted name");
  CText key("name=\"x\"");
  EXPECT_EQ(key.cutTo("=").str(), "name");
  EXPECT_EQ(key.toString(), "x");
  CText no_marker("abc");
  // Unlike cutFL, cutTo takes the whole rest when its marker is missing, and leaves the source
  // valid but empty.
  EXPECT_EQ(no_marker.cutTo(",").str(), "abc");
  EXPECT_TRUE(no_marker.isValid());
  EXPECT_TRUE(no_marker.empty());
}

TEST(CText, NumberConversions) {
  struct Case {
    const char* text;
    int i;
    double f;
  } cases[] = {
      {"42", 42, 42},          {"  -7.5xyz", -7, -7.5},  {"+3", 3, 3},
      {".25", 0, 0.25},        {"1e3,", 1, 1000},        {"abc", 0, 0},
      {"", 0, 0},              {"99999999999", INT_MAX, 99999999999.0},
      {"-99999999999", INT_MIN, -99999999999.0},          {"\n\t12\n", 12, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CText(c.text).toInt(), c.i) << c.text;
    EXPECT_DOUBLE_EQ(CText(c.text).toDouble(), c.f) << c.text;
  }
  EXPECT_TRUE(std::isinf(CText("1e999").toDouble()));
  EXPECT_EQ(CText("1e-999").toDouble(), 0.0);
  EXPECT_EQ(CText().toInt(), 0);
  EXPECT_EQ(CText().toFloat(), 0.0f);
}

TEST(CText, InvalidSlicesStayInvalid) {
  CText bad;
  EXPECT_FALSE(bad.isValid());
  // The same call on a valid empty text succeeds, as the last row of CutCases shows; here the
  // invalid state carries over.
  EXPECT_FALSE(bad.cutFL("", "").isValid());
  EXPECT_FALSE(bad.getLine().isValid());
  EXPECT_FALSE(bad.cutTo(",").isValid());
  EXPECT_EQ(bad.find("x"), -1);
  EXPECT_EQ(bad.str(), "");
  EXPECT_FALSE(CText(static_cast<const char*>(nullptr)).isValid());
}

TEST(CText, SlicesOutliveTheirSource) {
  CText part;
  {
    std::string source = "<a>kept</a>";
    CText t(source);
    part = t.cutFL("<a>", "</a>");
    // Overwriting the string and then leaving the scope shows that part needs neither source nor t
    // to keep its text.
    source.assign(100, 'x');
  }
  EXPECT_EQ(part.str(), "kept");
}
