// CText slices over a shared text.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "rejix/text.h"

namespace ReJIX::Tools {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Leading number of a slice: blanks, sign, digits; at most 64 characters
// are looked at, which covers every number a float or int can hold.
std::string_view NumberText(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size() && Blank(v[i])) ++i;
  v.remove_prefix(i);
  if (v.size() > 64) v = v.substr(0, 64);
  return v;
}

}  // namespace

CText::CText() = default;

CText::CText(const char* text) {
  if (!text) return;
  *this = CText(text, std::strlen(text));
}

CText::CText(const std::string& text) : CText(text.data(), text.size()) {}

CText::CText(const char* text, std::size_t length)
    : text_(std::make_shared<const std::string>(text ? std::string(text, length) : std::string())),
      start_(0),
      length_(text ? length : 0),
      valid_(text != nullptr) {}

CText::CText(std::shared_ptr<const std::string> text, std::size_t start, std::size_t length)
    : text_(std::move(text)), start_(start), length_(length), valid_(true) {}

const char* CText::data() const { return text_ ? text_->data() + start_ : ""; }

std::string_view CText::view() const {
  return valid_ ? std::string_view(data(), length_) : std::string_view();
}

std::string CText::str() const { return std::string(view()); }

long CText::findIn(const char* what, std::size_t from, bool ignore_case) const {
  if (!valid_ || !what) return -1;
  const std::size_t n = std::strlen(what);
  if (from > length_ || n > length_ - from) return n == 0 && from <= length_ ? long(from) : -1;
  const char* d = data();
  for (std::size_t i = from; i + n <= length_; ++i) {
    std::size_t k = 0;
    if (ignore_case)
      while (k < n && Lower(d[i + k]) == Lower(what[k])) ++k;
    else
      while (k < n && d[i + k] == what[k]) ++k;
    if (k == n) return long(i);
  }
  return -1;
}

long CText::find(const char* what, std::size_t from) const { return findIn(what, from, false); }
long CText::ifind(const char* what, std::size_t from) const { return findIn(what, from, true); }

bool CText::startsWith(const char* what) const {
  if (!valid_ || !what) return false;
  const std::size_t n = std::strlen(what);
  return n <= length_ && std::memcmp(data(), what, n) == 0;
}

bool CText::istartsWith(const char* what) const {
  if (!valid_ || !what) return false;
  const std::size_t n = std::strlen(what);
  if (n > length_) return false;
  for (std::size_t k = 0; k < n; ++k)
    if (Lower(data()[k]) != Lower(what[k])) return false;
  return true;
}

CText CText::cut(const char* first, const char* last, bool ignore_case) {
  if (!valid_) return CText();
  std::size_t begin = 0;
  if (first && *first) {
    const long f = findIn(first, 0, ignore_case);
    if (f < 0) return CText();
    begin = std::size_t(f) + std::strlen(first);
  }
  std::size_t end = length_, after = length_;
  if (last && *last) {
    const long l = findIn(last, begin, ignore_case);
    if (l < 0) return CText();
    end = std::size_t(l);
    after = end + std::strlen(last);
  }
  CText part(text_, start_ + begin, end - begin);
  start_ += after;
  length_ -= after;
  return part;
}

CText CText::cutFL(const char* first, const char* last) { return cut(first, last, false); }
CText CText::icutFL(const char* first, const char* last) { return cut(first, last, true); }

CText CText::cutTo(const char* marker) {
  if (!valid_) return CText();
  const long at = marker && *marker ? findIn(marker, 0, false) : -1;
  if (at < 0) {
    CText all(text_, start_, length_);
    start_ += length_;
    length_ = 0;
    return all;
  }
  return cut(nullptr, marker, false);
}

CText CText::getLine() {
  if (!valid_ || length_ == 0) return CText();
  const long nl = findIn("\n", 0, false);
  const std::size_t end = nl < 0 ? length_ : std::size_t(nl);
  std::size_t len = end;
  if (len > 0 && data()[len - 1] == '\r') --len;
  CText line(text_, start_, len);
  const std::size_t after = nl < 0 ? length_ : end + 1;
  start_ += after;
  length_ -= after;
  return line;
}

CText& CText::ltrim() {
  while (length_ > 0 && Blank(data()[0])) ++start_, --length_;
  return *this;
}

CText& CText::rtrim() {
  while (length_ > 0 && Blank(data()[length_ - 1])) --length_;
  return *this;
}

CText& CText::trim() { return ltrim().rtrim(); }

CText& CText::skip(std::size_t n) {
  if (n > length_) n = length_;
  start_ += n;
  length_ -= n;
  return *this;
}

double CText::toDouble() const {
  std::string_view v = NumberText(view());
  if (!v.empty() && v[0] == '+') v.remove_prefix(1);
  double value = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large: infinity with its sign; too small: zero.
    const bool neg = !v.empty() && v[0] == '-';
    std::size_t digits = 0;
    while (digits < v.size() && v[digits] != 'e' && v[digits] != 'E') ++digits;
    const std::string_view exp = digits < v.size() ? v.substr(digits + 1) : std::string_view();
    const bool tiny = !exp.empty() && exp[0] == '-';
    return tiny ? 0.0 : (neg ? -HUGE_VAL : HUGE_VAL);
  }
  return r.ec == std::errc() ? value : 0.0;
}

float CText::toFloat() const { return static_cast<float>(toDouble()); }

int CText::toInt() const {
  std::string_view v = NumberText(view());
  bool neg = false;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  long long value = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (neg) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::string CText::toString() const {
  CText t = *this;
  t.trim();
  std::string_view v = t.view();
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return std::string(v);
}

}  // namespace ReJIX::Tools
