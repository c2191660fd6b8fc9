// JIX_debug.log beside a test program is shared by every program ctest runs
// from that folder at once: a test reads back only the lines it can write.
#pragma once

#include <string>
#include <string_view>

namespace jixtest {

// The lines of `text` that start with `prefix`, each with its newline.
inline std::string LinesStartingWith(std::string_view text, std::string_view prefix) {
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    if (line.substr(0, prefix.size()) == prefix) out += line;
    text.remove_prefix(line.size());
  }
  return out;
}

}  // namespace jixtest
