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
//   every name still shows the same content. In place is not atomic, so a
//   whole copy of the new content is made first ("<file>.pending", written
//   and synced before the file is touched) and removed once the file is
//   written: a writer killed in between leaves the copy, and the next
//   OpenKeptFile (or FinishPendingWrite) puts it in. A write in place that
//   fails (a full disk, a size limit) writes the file's old content back
//   (held in memory meanwhile) before it returns false; only when even that
//   fails is the file left short, its copy beside it for the next reader.
//   The old content is the file's last whole one: a copy already beside the
//   file (an earlier write's that did not end) when there is one, never the
//   short file it left. Writes in place of one file, and finishing a stopped
//   one, take turns (a lock on the file); OpenKeptFile's readers hold it
//   shared until they close the file, so a write in place waits for them and
//   they for it. A file replaced beside such a copy takes the copy's name
//   first, then the file's: a kill never leaves an older copy beside a newer
//   file.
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
// temporary is removed, `path` is left as it was (a write in place: unless
// its old content could not be written back, as above) and `error` says why.
bool PutInPlace(Temporary& temp, const std::string& path, const void* data, std::size_t size, std::string& error);

// The file `path` names through its symbolic links; empty for a loop.
std::string FollowLinks(std::string path);

// Removes the temporaries beside `path` (its name, then ".<pid>-<n>.partial")
// whose writers are no longer running. The number removed.
int RemoveStaleTemporaries(const std::string& path);

// The whole replacement: links followed, stale temporaries removed, then a
// temporary written and put in place.
bool ReplaceWhole(const std::string& path, const void* data, std::size_t size, std::string& error);

// Opens `path` with open(2)'s `flags` only when it is a regular file: a FIFO,
// a device or a folder is refused without waiting on it (a FIFO's open would
// block until a writer came). The descriptor, or -1 with `error` naming the
// path.
int OpenRegularFile(const std::string& path, int flags, std::string& error);

// The whole copy an in-place write of `path` keeps beside it until done.
std::string PendingCopyOf(const std::string& path);

// Completes an in-place write of `path` that was stopped: a write at work is
// waited for, then when its copy is there, the copy's content goes into the
// file (in place: its other names see it) and the copy is removed. Running:
// a writer of it has been at work for longer than a wait (seconds), the
// file may not be whole; Failed: `error` says why.
enum class Pending { None, Finished, Running, Failed };
Pending FinishPendingWrite(const std::string& path, std::string& error);

// The one way to read a file written through this header: a write of it
// that was stopped is finished first, and one at work waited for, so the
// reader gets the whole last save. The file's lock is held shared until the
// descriptor is closed: read it, then close it before writing the file. When
// the copy cannot be put in (or a writer does not end) the copy is read.
// `note` (when not null) gets a line for the log when a stopped write was
// found, `outcome` (when not null) what became of it. The descriptor, or -1
// with `error` set and errno as open left it (EISDIR or EINVAL for what is
// not a regular file, EWOULDBLOCK for a writer that does not end).
int OpenKeptFile(const std::string& path, std::string& error, std::string* note, Pending* outcome = nullptr);

// Tests only: called at a writer's worst moment to die: a write in place (or
// the finishing of a stopped one) has emptied the file and not yet written
// it, or a file replaced beside an older copy has the new content under the
// copy's name only.
void SetInPlaceWriteHook(void (*hook)(const std::string& path));

// "<what> <path>: <the system's text for errno `err`>".
std::string SystemError(const std::string& what, const std::string& path, int err);

}  // namespace filereplace
