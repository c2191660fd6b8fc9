// The fuzz build opens files with the C library: no Windows paths here.
#include "core/kept_file.h"
#include "files/file_path.h"

namespace host {
std::FILE* OpenFile(const char* path, const char* mode) { return std::fopen(path, mode); }
}  // namespace host

std::FILE* OpenKeptFile(const char* path) { return std::fopen(path, "rb"); }
