// CText: a slice of a text. Cuts return new slices and move this one on, so
// a parser walks a text by cutting. Slices share the text they came from, so
// they stay readable when the original CText is gone. A cut whose marker is
// missing gives an invalid slice and leaves this one where it was.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "rejix/api.h"

namespace ReJIX::Tools {

class VORDEX_API CText {
 public:
  CText();  // invalid
  CText(const char* text);  // NOLINT: copies; null gives an invalid slice
  CText(const std::string& text);  // NOLINT
  CText(const char* text, std::size_t length);

  bool isValid() const { return valid_; }
  bool empty() const { return length_ == 0; }
  std::size_t length() const { return length_; }
  const char* data() const;  // not zero-terminated
  std::string_view view() const;
  std::string str() const;  // empty when invalid
  bool operator==(std::string_view other) const { return valid_ && view() == other; }

  // The part between the first occurrence of `first` and the next
  // occurrence of `last` behind it; this slice moves on behind `last`. An
  // empty (or null) `first` means the start; an empty `last` means the end.
  // Invalid when either marker is missing.
  CText cutFL(const char* first, const char* last);
  CText icutFL(const char* first, const char* last);  // markers without case (ASCII)
  // The part before `marker` (moving on behind it); the whole rest, and an
  // empty slice left behind, when `marker` is missing. Invalid only when this
  // slice is.
  CText cutTo(const char* marker);
  // The next line without its "\r\n" or "\n"; invalid at the end.
  CText getLine();

  // Offset of `what` in the slice, -1 when absent.
  long find(const char* what, std::size_t from = 0) const;
  long ifind(const char* what, std::size_t from = 0) const;
  bool startsWith(const char* what) const;
  bool istartsWith(const char* what) const;

  // Drops leading / trailing spaces, tabs and line ends; returns *this.
  CText& ltrim();
  CText& rtrim();
  CText& trim();
  // Moves the start on by n characters (at most to the end).
  CText& skip(std::size_t n);

  // The leading number after blanks, as atoi / atof read it (0 when there is
  // none); ints saturate instead of overflowing.
  int toInt() const;
  float toFloat() const;
  double toDouble() const;
  // The trimmed text, without one pair of surrounding double quotes.
  std::string toString() const;

 private:
  CText(std::shared_ptr<const std::string> text, std::size_t start, std::size_t length);
  CText cut(const char* first, const char* last, bool ignore_case);
  long findIn(const char* what, std::size_t from, bool ignore_case) const;

  std::shared_ptr<const std::string> text_;
  std::size_t start_ = 0;
  std::size_t length_ = 0;
  bool valid_ = false;
};

}  // namespace ReJIX::Tools
