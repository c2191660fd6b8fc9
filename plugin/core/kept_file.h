// Files JIX writes whole (win::ReplaceFileContents), read back.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// Opens such a file to be read ("rb"). A save of it that was stopped midway
// (written in place and killed after the file was emptied) is finished
// first, with a line in JIX_debug.log, so the reader gets every value of
// that save. Null with errno set, as fopen.
std::FILE* OpenKeptFile(const char* path);

// What reading such a file whole found.
enum class KeptRead { kMissing, kUnreadable, kRead };

// Reads such a file whole into `out`: up to `limit` + 1 bytes, the extra one
// telling a file longer than the caller takes. kMissing only when nothing is
// there (no such file or folder); anything else that stops the read, at the
// open (a folder in its place, not ours to read) or part way (a read that
// fails), is kUnreadable, `out` empty and `why` (when not null) saying why:
// a save that rewrites part of the file must then leave it as it is.
KeptRead ReadKeptFile(const char* path, std::size_t limit, std::string* out, std::string* why = nullptr);
