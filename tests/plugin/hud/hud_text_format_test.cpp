/*
 * Checks the HUD's own printf-style formatter, which takes typed arguments in a list instead of C
 * varargs. Most cases go through Format, which runs FormatText on a marked buffer and checks the
 * returned length against the terminator. Together they fix four rules: known conversions print as
 * printf does, arguments are converted to the type asked for, unsupported conversions are copied
 * as text, and output is cut to the buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hud/text_format.h"

namespace {

using hud::FormatArg;

// The filler byte is never zero, so the first '\0' found must have been written by FormatText. The
// size includes the terminator.
std::string Format(const char* format, std::initializer_list<FormatArg> args, std::size_t size = 256) {
  std::string out(size, '\x7f');
  const std::size_t n = hud::FormatText(out.data(), size, format, args);
  EXPECT_EQ(out.find('\0'), n) << format;  // terminated right behind the text
  return out.substr(0, n);
}

TEST(FormatText, PrintsLikePrintfForMatchingArguments) {
  struct Row {
    const char* format;
    std::initializer_list<FormatArg> args;
    const char* text;
  };
  // 1.005 has no exact double and lies just below, hence "1.00". Arguments left over, as in the
  // last row, are ignored.
  const Row rows[] = {
      {"%.2f", {1.005}, "1.00"},
      {"%+8.3f|", {-2.5}, "  -2.500|"},
      {"%-5d|", {42}, "42   |"},
      {"%05d", {-42}, "-0042"},
      {"%x %X %o", {255, 255, 8}, "ff FF 10"},
      {"%u", {-1}, "4294967295"},
      {"%c%c", {'o', 'k'}, "ok"},
      {"%s and %s", {"this", "that"}, "this and that"},
      {"%5s|%-5s|", {"ab", "cd"}, "   ab|cd   |"},
      {"%.1e", {12345.0}, "1.2e+04"},
      {"%g", {0.5f}, "0.5"},
      {"%ld %lf %Lf", {7, 1.5, 2.5}, "7 1.500000 2.500000"},
      {"100%%", {}, "100%"},
      {"%%%%", {}, "%%"},
      {"%s", {nullptr}, "(null)"},
      {"", {1}, ""},
  };
  for (const Row& row : rows) EXPECT_EQ(Format(row.format, row.args), row.text) << row.format;
}

// Doubles out of range stop at the int limits, while a wide integer wraps: 5000000000 - 4294967296
// = 705032704.
TEST(FormatText, ArgumentsAreConvertedToWhatTheConversionPrints) {
  EXPECT_EQ(Format("%d", {2.9}), "2");
  EXPECT_EQ(Format("%d", {-1e300}), "-2147483648");
  EXPECT_EQ(Format("%d", {1e300}), "2147483647");
  EXPECT_EQ(Format("%u", {-1.0}), "4294967295");
  EXPECT_EQ(Format("%f", {3}), "3.000000");
  EXPECT_EQ(Format("%s", {2.25}), "2.25");
  EXPECT_EQ(Format("%s", {12}), "12");
  EXPECT_EQ(Format("%d|%f", {"text", "text"}), "0|0.000000");
  EXPECT_EQ(Format("%d", {5000000000LL}), "705032704");  // the low 32 bits
}

TEST(FormatText, ConversionsWeDoNotTakeAreCopied) {
  struct Row {
    const char* format;
    const char* text;
  };
  // A copied conversion uses up no argument: in "%q%d" the 7 is still there for %d. With the
  // arguments used up, the second %d is copied too.
  const Row rows[] = {
      {"%n", "%n"},          {"%p", "%p"},          {"%*d", "%*d"},      {"%.*f", "%.*f"},
      {"%1$d", "%1$d"},      {"%1000d", "%1000d"},  {"%.1000f", "%.1000f"}, {"%", "%"},
      {"a%", "a%"},          {"%ll", "%ll"},        {"%d %d", "7 %d"},    {"%q%d", "%q7"},
  };
  for (const Row& row : rows) EXPECT_EQ(Format(row.format, {7}), row.text) << row.format;
}

TEST(FormatText, CutsToTheBuffer) {
  EXPECT_EQ(Format("abcdefghij", {}, 5), "abcd");
  EXPECT_EQ(Format("%s", {"abcdefghij"}, 5), "abcd");
  // A width of 999 is accepted where 1000 is not; seven characters fit, the x and six blanks.
  EXPECT_EQ(Format("x%999dy", {1}, 8), "x      ");
  // The result is the length after cutting, not the full length snprintf would return.
  EXPECT_EQ(Format("%.999f", {1e300}, 64).size(), 63u);
  char one[1] = {'z'};
  EXPECT_EQ(hud::FormatText(one, 1, "abc", {}), 0u);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(hud::FormatText(nullptr, 0, "abc", {}), 0u);
  char out[8] = "unused";
  EXPECT_EQ(hud::FormatText(out, sizeof out, nullptr, {}), 0u);
  EXPECT_STREQ(out, "");
}

TEST(FormatText, CountsConversions) {
  EXPECT_EQ(hud::CountConversions("%.2f#r80# %.2f#r80#"), 2);
  EXPECT_EQ(hud::CountConversions("%%%d%%"), 1);
  EXPECT_EQ(hud::CountConversions("%%%%"), 0);
  // A lone % counts as a conversion here, although FormatText prints it as it stands.
  EXPECT_EQ(hud::CountConversions("%"), 1);
  EXPECT_EQ(hud::CountConversions(nullptr), 0);
}

}  // namespace
