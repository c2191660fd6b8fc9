/*
 * Turns one line of command text into work: a cursor walks the text token by token, the keyword
 * picks a branch, and the branch reads its arguments in text order. Model commands are built on
 * the heap and queued, while the two ball commands change the ball styles directly. A number that
 * does not convert only sets a flag in the shared reader; the flag is looked at once the arguments
 * are read, so a bad number anywhere drops the whole command.
 */
#include "render/models/model_language.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/debug_log.h"
#include "core/hub_state.h"
#include "render/balls/ball_textures.h"  // BallColourInRange, DefineCustomBallStyle, UpdateCustomBallStyle
#include "render/models/model_command.h"

namespace RE {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the decimal number at the token's start (sign, digits, fraction,
// exponent); 0 when the token does not start with one. Only this prefix is
// converted, so "inf", "nan" and hexadecimal forms are not numbers here.
std::size_t DecimalPrefix(std::string_view t, bool integer) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  // An integer ends at its first non-digit, so "12.7" has the prefix "12" and does not fail.
  if (integer) return digits ? i : 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  }
  // Digits on one side of the point are enough: "5." and ".5" pass, while "-", "." and an empty
  // token give 0.
  if (!digits) return 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    // The exponent joins the prefix only when a digit follows it; "2e+" keeps the prefix "2".
    if (j < t.size() && IsDigit(t[j])) {
      while (j < t.size() && IsDigit(t[j])) ++j;
      i = j;
    }
  }
  return i;
}

// The argument reader of one command: every conversion error marks the
// whole command as failed.
struct Args {
  // Must not be null, and the text must outlive the reader: tokens are views into it.
  const char* cursor;
  bool failed = false;

  std::string_view Token() { return NextToken(cursor); }
  std::string String() { return std::string(Token()); }
  bool Bool() { return TokenToBool(Token()); }
  // No blanks need skipping here, because NextToken already moved past those behind the last
  // token.
  bool AtEnd() const { return *cursor == '\0'; }

  double Double() {
    const std::string_view t = Token();
    const std::size_t n = DecimalPrefix(t, false);
    if (!n) return Fail();
    // strtod needs a terminated string, and the copy also holds it to the checked prefix: "0x10"
    // arrives as "0".
    const std::string text(t.substr(0, n));
    errno = 0;
    const double v = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE || !std::isfinite(v)) return Fail();
    return v;
  }
  float Float() {
    const double v = Double();
    // Checked before narrowing, since converting a double outside float's range is undefined; 1e39
    // fails here.
    if (std::fabs(v) > double(FLT_MAX)) return float(Fail());
    return float(v);
  }
  int Int() {
    const std::string_view t = Token();
    const std::size_t n = DecimalPrefix(t, true);
    if (!n) return int(Fail());
    const std::string text(t.substr(0, n));
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    // The wider type lets a value such as 3000000000 be seen and refused instead of being cut to
    // an int.
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return int(Fail());
    return int(v);
  }
  // 'A'..'Z' and 'a'..'z' give 0..25; anything else the default.
  int Letter(int fallback) {
    // Only the first character counts, and a missing or other token gives the fallback without
    // failing the command.
    const std::string_view t = Token();
    if (t.empty()) return fallback;
    const char c = t[0];
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    return fallback;
  }
  // Returns 0 so that the remaining arguments can still be read; the flag stays set for the rest
  // of the command.
  double Fail() {
    failed = true;
    return 0.0;
  }
};

// Takes ownership of c: it is either deleted here or handed to the queue.
void Push(ModelCommand* c, const Args& a) {
  if (a.failed) {
    delete c;
    return;
  }
  ModelCommands().Push(c);
}

// Both ends are inclusive. The lower one depends on the command: UPDATEBALL also accepts -1,
// CREATEBALL starts at 0.
bool StyleInRange(int style, int lowest, const char* keyword) {
  if (style >= lowest && style <= kMaxBallStyle) return true;
  JIX_hudDebugLong("%s: ball style %d is outside %d to %d; the command is ignored.\n", keyword, style, lowest,
                   kMaxBallStyle);
  return false;
}

}  // namespace

// The view points into the caller's text. At the end of the text the cursor stays on the
// terminator, so further calls keep giving empty tokens.
std::string_view NextToken(const char*& cursor) {
  if (!cursor) return {};
  while (IsSpace(*cursor)) ++cursor;
  const char* start = cursor;
  while (*cursor && !IsSpace(*cursor)) ++cursor;
  const std::string_view token(start, std::size_t(cursor - start));
  while (IsSpace(*cursor)) ++cursor;
  return token;
}

// Case matters: "True" is false, and so is a missing token, without any error.
bool TokenToBool(std::string_view token) { return token == "1" || token == "TRUE" || token == "true"; }

bool TokenEquals(std::string_view token, const char* word) { return word && token == word; }

void ParseModelCommand(const char* text) {
  if (!text) return;
  {
    // The hub's step record shows the text (bounded) as the channel got it.
    std::string step = "RE::ParseModelCommand(";
    // strnlen bounds the scan as well as the copy.
    step.append(text, strnlen(text, 200));
    step += ")";
    hub::RecordStep(step.c_str());
  }
  Args a{text};
  const std::string_view key = a.Token();
  if (TokenEquals(key, "REPLACE")) {
    // Separate declarators are evaluated left to right, which keeps the reads in text order; as
    // arguments of a single call their order would be unspecified.
    std::string instance = a.String(), package = a.String(), texture = a.String();
    // The scale may be left out only together with the flag: "REPLACE a b c" gives 1.0 and false,
    // but in "REPLACE a b c TRUE" the word is read as the scale and fails.
    const double scale = a.AtEnd() ? 1.0 : a.Double();
    const bool flag = a.Bool();
    Push(ModelCommand::Replace(instance, package, texture, scale, flag), a);
  } else if (TokenEquals(key, "CREATE")) {
    std::string instance = a.String(), package = a.String();
    float v[6];
    // None of the six has a default; a missing one is an empty token and fails the command.
    for (float& f : v) f = a.Float();
    const double scale = a.AtEnd() ? 1.0 : a.Double();
    const bool flag = a.Bool();
    Push(ModelCommand::Create(CREATE_TEXT, instance, package, v, scale, flag), a);
  } else if (TokenEquals(key, "REMOVE")) {
    Push(ModelCommand::Remove(a.String()), a);
  } else if (TokenEquals(key, "ANIMATE")) {
    std::string instance = a.String(), sequence = a.String();
    const std::string_view m = a.Token();
    // Any other word, or none, means APPEND.
    const int mode = TokenEquals(m, "ASAP") ? ASAP : TokenEquals(m, "RESET") ? RESET : APPEND;
    const bool loop = a.Bool();
    Push(ModelCommand::Animate(instance, sequence, mode, loop), a);
  } else if (TokenEquals(key, "SPLIT")) {
    std::string package = a.String();
    const int start = a.Int(), end = a.Int();
    const int source = a.Letter(0), target = a.Letter(-1);
    // The text counts from 1 and the command from 0, with anything below 1 raised to 1 first: 10
    // and 40 become 9 and 39, and 0 becomes 0.
    Push(ModelCommand::Split(package, (start > 1 ? start : 1) - 1, (end > 1 ? end : 1) - 1, source, target), a);
  } else if (TokenEquals(key, "POSITION") || TokenEquals(key, "ROTATION") || TokenEquals(key, "SCALE")) {
    const ModelCommandType type = key == "POSITION" ? POSITION : key == "ROTATION" ? ROTATION : SCALE;
    std::string instance = a.String();
    const float x = a.Float(), y = a.Float(), z = a.Float();
    Push(ModelCommand::Vector(type, instance, x, y, z), a);
  } else if (TokenEquals(key, "Z2Y") || TokenEquals(key, "REFLECTION")) {
    std::string instance = a.String();
    Push(ModelCommand::Switch(key == "Z2Y" ? Z2Y : REFLECTION, instance, a.Bool()), a);
  } else if (TokenEquals(key, "CREATEBALL")) {
    const int marker = a.Int(), style = a.Int();
    int rgb[3];
    for (int& c : rgb) c = a.Int();
    const std::string t1 = a.String(), t2 = a.String(), t3 = a.String();
    // The flag comes first because a failed number reads as 0, which could pass the range checks
    // as a real value.
    if (!a.failed && StyleInRange(style, 0, "CREATEBALL") && BallColourInRange(rgb[0], rgb[1], rgb[2], "CREATEBALL"))
      DefineCustomBallStyle(marker, style, rgb[0], rgb[1], rgb[2], t1.c_str(), t2.c_str(), t3.c_str());
  } else if (TokenEquals(key, "UPDATEBALL")) {
    const int style = a.Int(), r = a.Int(), g = a.Int(), b = a.Int();
    const std::string t1 = a.String(), t2 = a.String(), t3 = a.String();
    if (!a.failed && StyleInRange(style, -1, "UPDATEBALL") && BallColourInRange(r, g, b, "UPDATEBALL"))
      UpdateCustomBallStyle(style, r, g, b, t1.c_str(), t2.c_str(), t3.c_str());
  }
}

}  // namespace RE
