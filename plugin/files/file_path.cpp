#include "files/file_path.h"

#include "win/kernel.h"

namespace host {
// Table and pack paths come from the host in Windows form (drive, backslashes,
// any letter case): the platform's shim turns them into real paths.
std::FILE* OpenFile(const char* path, const char* mode) { return win::fopen_path(path, mode); }
}  // namespace host
