// The fuzz build opens files with the C library: no Windows paths here.
#include "files/file_path.h"

namespace host {
std::FILE* OpenFile(const char* path, const char* mode) { return std::fopen(path, mode); }
}  // namespace host
