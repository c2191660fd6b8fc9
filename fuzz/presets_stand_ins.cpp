// The presets reader's file calls, for the fuzz build: it only parses text.
#include <cstdio>

#include "win/kernel.h"

namespace win {
std::FILE* fopen_path(const char* path, const char* mode) { return std::fopen(path, mode); }
std::FILE* fopen_kept(const char* path, std::string*) { return std::fopen(path, "rb"); }
bool ReplaceFileContents(const char*, const void*, std::size_t) { return false; }
}  // namespace win
