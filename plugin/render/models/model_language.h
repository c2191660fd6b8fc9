// The custom-model command language of the "!JIX" file-name channel: one
// line of text becomes one queued model command, or, for the ball commands,
// a custom ball style at once.
#pragma once

#include <string_view>

namespace RE {

// Parses one command; nothing happens for an unknown keyword or a number
// that does not convert (the whole command is dropped).
void ParseModelCommand(const char* text);

// The next white-space separated token, the cursor moved past it and the
// white space after it; empty at the end of the text.
std::string_view NextToken(const char*& cursor);
// True exactly for "1", "TRUE" and "true".
bool TokenToBool(std::string_view token);
bool TokenEquals(std::string_view token, const char* word);

// Ball style numbers a command may name: a ball's colour carries the number
// in its green and blue bytes.
inline constexpr int kMaxBallStyle = 0xFFFF;

}  // namespace RE
