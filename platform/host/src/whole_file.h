// Files the host writes whole: a temporary beside the file, then renamed over it.
#pragma once
#include <cstddef>
#include <string>

namespace host {

// Writes `text` to a temporary file beside `path`, then puts it in place.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string& error);
// Reads a whole file of at most `limit` bytes. False with `error` set when it
// cannot be read or is larger.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& out, std::string& error);

}  // namespace host
