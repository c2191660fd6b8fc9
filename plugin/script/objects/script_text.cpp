/*
 * Escapes or checks names one character at a time against fixed ASCII ranges, so the locale plays
 * no part. The functions share no state and can be called in any order.
 */
#include "script/objects/script_text.h"

namespace script {

namespace {
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
}  // namespace

// For a, quote, b, line feed, c the result is "a""b" & Chr(10) & "c". Empty text gives "", and
// text starting with a control character starts with "" so that the expression begins as a string.
std::string StringLiteral(const std::string& text) {
  std::string out = "\"";
  bool open = true;  // inside a quoted run
  for (unsigned char c : text) {
    if (IsControl(c)) {
      if (open) out += "\"";
      out += " & Chr(" + std::to_string(int(c)) + ")";
      open = false;
      continue;
    }
    if (!open) {
      out += " & \"";
      open = true;
    }
    if (c == '"') out += '"';
    out += char(c);
  }
  if (open) out += "\"";
  return out;
}

std::string CommentSafe(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (IsControl(static_cast<unsigned char>(c))) c = ' ';
  return out;
}

bool IsIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 255 || !IsLetter(static_cast<unsigned char>(name[0]))) return false;
  for (unsigned char c : name)
    if (!IsLetter(c) && !IsDigit(c) && c != '_') return false;
  return true;
}

std::string NarrowName(const std::wstring& name) {
  std::string out;
  out.reserve(name.size());
  // Works per wchar_t: where that is 16 bits, a surrogate pair becomes two question marks.
  for (wchar_t c : name) out += (c >= 0 && c < 0x80) ? char(c) : '?';
  return out;
}

}  // namespace script
