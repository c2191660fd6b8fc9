/*
 * Fills a bounded buffer from a printf-style format whose arguments carry their own types.
 * FormatTextArgs walks the format, hands plain stretches to a Writer and lets ParseSpec judge what
 * follows each lone '%'. For an accepted conversion PrintOne rebuilds a small format from the
 * parsed fields, converts the argument to the C type that format needs and calls snprintf, so the
 * caller's format string never reaches snprintf itself. The Writer alone tracks the output
 * position and cuts what does not fit.
 */
#include "hud/text_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace hud {
namespace {

// Appends to a fixed buffer. With a nonzero size, len_ stays at or below size_ - 1 and out_[len_]
// is the terminator after each Put, so the text can be read at any moment.
class Writer {
 public:
  Writer(char* out, std::size_t size) : out_(out), size_(size) {
    if (size_) out_[0] = '\0';
  }
  void Put(std::string_view s) {
    // With size 0 the subtraction below would wrap to a huge room and the copy would run past the
    // buffer.
    if (!size_) return;
    const std::size_t room = size_ - 1 - len_;
    const std::size_t n = s.size() < room ? s.size() : room;
    std::memcpy(out_ + len_, s.data(), n);
    len_ += n;
    out_[len_] = '\0';
  }
  std::size_t length() const { return len_; }

 private:
  char* out_;
  std::size_t size_;
  std::size_t len_ = 0;
};

// Casting a double outside the int range is undefined in C++, so the limits are tested first: 3e9
// gives 2147483647.
int ClampToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int>(v);
}

// The 32-bit pattern of a value, as an unsigned conversion of the 32-bit
// original would print it.
unsigned WrapToUnsigned(double v) {
  if (std::isnan(v)) return 0;
  // The bound sits just inside 2^63, where the cast to int64_t is still defined. Below it -1.0
  // becomes int64 -1 and then 4294967295.
  if (v >= 9.2e18 || v <= -9.2e18) return 0;
  return static_cast<unsigned>(static_cast<uint64_t>(static_cast<int64_t>(v)));
}

// One parsed conversion. A width or precision of -1 means it was not given, which differs from 0.
struct Spec {
  char flags[8];
  int width = -1;
  int precision = -1;
  char conversion = 0;
  std::size_t length = 0;  // characters from the '%'
};

// Parses the conversion starting at format[0] == '%'. False when it is not
// one we print.
bool ParseSpec(const char* format, Spec& spec) {
  std::size_t i = 1;
  std::size_t nf = 0;
  while (format[i] && std::strchr("-+ #0", format[i])) {
    // Flags beyond the seventh are dropped but still stepped over, which leaves room for the
    // terminator.
    if (nf + 1 < sizeof spec.flags) spec.flags[nf++] = format[i];
    ++i;
  }
  spec.flags[nf] = '\0';
  // Stops with false at a fourth digit, so a value is at most 999. No digits at all gives 0, as
  // "%.f" needs for its precision.
  auto digits = [&](int& value) {
    int n = 0;
    value = 0;
    while (format[i] >= '0' && format[i] <= '9') {
      if (++n > 3) return false;
      value = value * 10 + (format[i] - '0');
      ++i;
    }
    return true;
  };
  if (format[i] >= '0' && format[i] <= '9') {
    if (!digits(spec.width)) return false;
    if (format[i] == '$') return false;
  }
  if (format[i] == '*') return false;
  if (format[i] == '.') {
    ++i;
    if (format[i] == '*') return false;
    if (!digits(spec.precision)) return false;
  }
  while (format[i] && std::strchr("hlLqjzt", format[i])) ++i;
  // Length modifiers were skipped and not kept, because PrintOne picks the argument type itself:
  // "%lld" is printed as "%d" with an int.
  const char c = format[i];
  // strchr also finds the terminating null, so the end of the format has to be ruled out first.
  if (!c || !std::strchr("diuoxXcfFeEgGaAs", c)) return false;
  spec.conversion = c;
  spec.length = i + 1;
  return true;
}

// "%" flags width .precision, without the conversion.
std::size_t SpecPrefix(const Spec& spec, char* out, std::size_t size) {
  char width[16] = "", precision[16] = "";  // any int fits
  if (spec.width >= 0) std::snprintf(width, sizeof width, "%d", spec.width);
  if (spec.precision >= 0) std::snprintf(precision, sizeof precision, ".%d", spec.precision);
  const int n = std::snprintf(out, size, "%%%s%s%s", spec.flags, width, precision);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void PrintOne(Writer& w, const Spec& spec, const FormatArg& arg) {
  char fmt[40];
  // The prefix is at most 15 characters ('%', seven flags, three digits, '.', three digits), so
  // the conversion letter and terminator fit.
  const std::size_t p = SpecPrefix(spec, fmt, sizeof fmt - 4);
  // Holds a field of the widest accepted width, 999; longer output is cut.
  char piece[1100];
  const char c = spec.conversion;
  int n = 0;
  if (std::strchr("fFeEgGaA", c)) {
    const double v = arg.kind == FormatArg::kNumber    ? arg.number
                     : arg.kind == FormatArg::kInteger ? static_cast<double>(arg.integer)
                                                       : 0.0;
    fmt[p] = c;
    fmt[p + 1] = '\0';
    n = std::snprintf(piece, sizeof piece, fmt, v);
  } else if (c == 's') {
    if (arg.kind == FormatArg::kText) {
      fmt[p] = 's';
      fmt[p + 1] = '\0';
      n = std::snprintf(piece, sizeof piece, fmt, arg.text ? arg.text : "(null)");
    } else if (arg.kind == FormatArg::kNumber) {
      fmt[p] = 'g';
      fmt[p + 1] = '\0';
      n = std::snprintf(piece, sizeof piece, fmt, arg.number);
    } else {
      fmt[p] = 'd';
      fmt[p + 1] = '\0';
      n = std::snprintf(piece, sizeof piece, fmt, ClampToInt(static_cast<double>(arg.integer)));
    }
  } else {
    const double v = arg.kind == FormatArg::kNumber    ? arg.number
                     : arg.kind == FormatArg::kInteger ? static_cast<double>(arg.integer)
                                                       : 0.0;
    fmt[p] = c;
    fmt[p + 1] = '\0';
    if (c == 'd' || c == 'i' || c == 'c') {
      // Integers keep their low 32 bits while doubles are clamped: 4294967295 prints as -1 when
      // passed as an integer, but as 2147483647 when passed as a double.
      int iv = arg.kind == FormatArg::kInteger
                   ? static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(arg.integer)))
                   : ClampToInt(v);
      // A null character would end the text early for a reader of C strings.
      if (c == 'c' && iv == 0) iv = ' ';
      n = std::snprintf(piece, sizeof piece, fmt, iv);
    } else {
      const unsigned uv = arg.kind == FormatArg::kInteger
                              ? static_cast<unsigned>(static_cast<uint64_t>(arg.integer))
                              : WrapToUnsigned(v);
      n = std::snprintf(piece, sizeof piece, fmt, uv);
    }
  }
  if (n > 0) {
    // snprintf returns the length it wanted, which can exceed what it stored.
    const std::size_t len = static_cast<std::size_t>(n) < sizeof piece ? n : sizeof piece - 1;
    w.Put(std::string_view(piece, len));
  }
}

}  // namespace

std::size_t FormatTextArgs(char* out, std::size_t size, const char* format, const FormatArg* args,
                           std::size_t count) {
  Writer w(out, size);
  // The Writer is built first, so a null format still leaves an empty string in the buffer.
  if (!format) return 0;
  std::size_t next = 0;
  const char* s = format;
  while (*s) {
    const char* pct = std::strchr(s, '%');
    if (!pct) {
      w.Put(s);
      break;
    }
    w.Put(std::string_view(s, static_cast<std::size_t>(pct - s)));
    if (pct[1] == '%') {
      w.Put("%");
      s = pct + 2;
      continue;
    }
    Spec spec;
    // An argument is used up only when a conversion is printed: "%d %n %d" with 1 and 2 gives "1
    // %n 2".
    if (ParseSpec(pct, spec) && next < count) {
      PrintOne(w, spec, args[next++]);
      s = pct + spec.length;
    } else {
      // Copied as it stands: the '%' and, for a parsed conversion, the rest of it.
      const std::size_t len = ParseSpec(pct, spec) ? spec.length : 1;
      w.Put(std::string_view(pct, len));
      s = pct + len;
    }
  }
  return w.length();
}

std::size_t FormatText(char* out, std::size_t size, const char* format,
                       std::initializer_list<FormatArg> args) {
  return FormatTextArgs(out, size, format, args.begin(), args.size());
}

// Also counts what ParseSpec refuses, so the result can exceed the number of arguments used:
// "%d%%%n" gives 2.
int CountConversions(const char* format) {
  if (!format) return 0;
  int n = 0;
  for (const char* s = format; *s; ++s) {
    if (*s != '%') continue;
    if (s[1] == '%') {
      ++s;
      continue;
    }
    ++n;
  }
  return n;
}

}  // namespace hud
