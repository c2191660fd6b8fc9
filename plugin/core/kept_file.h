// Files JIX writes whole (win::ReplaceFileContents), read back.
#pragma once
#include <cstdio>

// Opens such a file to be read ("rb"). A save of it that was stopped midway
// (written in place and killed after the file was emptied) is finished
// first, with a line in JIX_debug.log, so the reader gets every value of
// that save. Null with errno set, as fopen.
std::FILE* OpenKeptFile(const char* path);
