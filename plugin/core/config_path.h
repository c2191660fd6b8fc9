// Every file JIX keeps lives beside the library: one way to name them.
#pragma once
#include <cstddef>

#include "windows.h"

// "<library folder>\<name>.<ext>": a null extension means "cfg", an empty one
// gives "<folder>\<name>" without a dot. Returns one static buffer of 4,096
// characters, valid until the next call (callers that keep a path copy it).
const char* GetConfigPath(const char* name, const char* ext);

// The same into a caller's buffer, for `module` (null: the module DllMain
// kept, else the one holding this code). False when the module's path is
// unknown or the result does not fit; `out` then holds an empty string.
bool FormatConfigPath(HMODULE module, const char* name, const char* ext, char* out,
                      std::size_t size);
// The folder of `module`'s file: its path cut at the last backslash, else at
// the last forward slash. False (and "") when the path is unknown.
bool LibraryFolderOf(HMODULE module, char* out, std::size_t size);
