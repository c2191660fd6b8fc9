// Files written whole: the content goes to a temporary beside the file, then
// takes its place, so a reader sees the old file or the new one, never half.
// Plain POSIX, no Windows calls: the stand-in host's own files and the
// library's ReplaceFileContents both write through it.
//
// What a replacement keeps of the file it replaces:
// - a symbolic link stays; the file it points to is written;
// - a file nobody may write (no write bit) is refused with a message, never
//   replaced by a writable one;
// - its permissions and owner: the new file gets both, and when the owner
//   cannot be given (another user's file) the file is written in place;
// - hard links: a file with more than one name is written in place, so that
//   every name still shows the same content. In place is not atomic: the
//   file is emptied first, so a crash leaves it short, never old and new mixed.
// Temporaries are named "<file>.<pid>-<n>.partial". One a writer left when it
// died is removed at the next replacement of that file.
#pragma once
#include <cstddef>
#include <string>

namespace filereplace {

// A new file beside `path`, made for one write: its name is one no other
// writer holds (created exclusively), so two writers of one file never write
// through the same temporary. fd is -1 when it could not be made.
struct Temporary {
  int fd = -1;
  std::string name;
};
Temporary CreateTemporaryBeside(const std::string& path, std::string& error);

// Appends `size` bytes to the temporary, flushes it to the disk, closes it
// and puts it in place of `path` (as the header says). On failure the
// temporary is removed, `path` is left as it was and `error` says why.
bool PutInPlace(Temporary& temp, const std::string& path, const void* data, std::size_t size, std::string& error);

// The file `path` names through its symbolic links; empty for a loop.
std::string FollowLinks(std::string path);

// Removes the temporaries beside `path` (its name, then ".<pid>-<n>.partial")
// whose writers are no longer running. The number removed.
int RemoveStaleTemporaries(const std::string& path);

// The whole replacement: links followed, stale temporaries removed, then a
// temporary written and put in place.
bool ReplaceWhole(const std::string& path, const void* data, std::size_t size, std::string& error);

// "<what> <path>: <the system's text for errno `err`>".
std::string SystemError(const std::string& what, const std::string& path, int err);

}  // namespace filereplace
