#include "host/file_path.h"

namespace host {
std::FILE* OpenFile(const char* path, const char* mode) { return std::fopen(path, mode); }
}  // namespace host
