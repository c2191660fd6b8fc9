// Files the host writes whole: a temporary beside the file, then renamed over it.
#pragma once
#include <cstddef>
#include <string>

namespace host {

// A new file beside `path`, made for one write: its name (ending ".partial")
// is one no other writer holds, the file created exclusively, so two writers
// of one file never write through the same temporary. fd is -1 when it
// could not be made.
struct TemporaryFile {
  int fd = -1;
  std::string name;
};
TemporaryFile CreateTemporaryBeside(const std::string& path, std::string& error);
// Writes `text` to the temporary (after what was written to it already), flushes it to the disk, closes it and puts
// it in place of `path`. On failure the temporary is removed and `path` is
// left as it was.
bool PutTemporaryInPlace(TemporaryFile& temp, const std::string& path, const std::string& text, std::string& error);

// Writes `text` to a temporary file beside `path`, then puts it in place.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string& error);
// Reads a whole file of at most `limit` bytes. False with `error` set when it
// cannot be read or is larger.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& out, std::string& error);

}  // namespace host
