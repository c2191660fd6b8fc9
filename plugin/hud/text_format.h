// Bounded printf-style formatting for menu texts. Item formats come from page
// builders and from plug-ins, so a format never decides how its arguments are
// read: each conversion takes the next argument and converts it to what the
// conversion prints.
#pragma once
#include <cstddef>
#include <initializer_list>

namespace hud {

struct FormatArg {
  enum Kind { kNumber, kInteger, kText };
  Kind kind;
  double number = 0;
  long long integer = 0;
  const char* text = nullptr;

  FormatArg(double v) : kind(kNumber), number(v) {}
  FormatArg(float v) : kind(kNumber), number(v) {}
  FormatArg(int v) : kind(kInteger), integer(v) {}
  FormatArg(unsigned v) : kind(kInteger), integer(v) {}
  FormatArg(long long v) : kind(kInteger), integer(v) {}
  FormatArg(const char* v) : kind(kText), text(v) {}
};

// Writes `format` filled with `args` into out[0..size) and always terminates
// it (a longer text is cut). "%%" gives '%'. Integer conversions print 32-bit
// values, floating ones doubles, %s text (a number given to %s prints as
// %g or %d). A conversion with no argument left, and one that is not taken
// (%n, %p, '*', positional arguments, widths or precisions above 999), is
// copied as it stands. Returns the length written.
std::size_t FormatText(char* out, std::size_t size, const char* format,
                       std::initializer_list<FormatArg> args);
std::size_t FormatTextArgs(char* out, std::size_t size, const char* format, const FormatArg* args,
                           std::size_t count);

// Number of '%' characters that do not belong to a "%%" pair.
int CountConversions(const char* format);

}  // namespace hud
