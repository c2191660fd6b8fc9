// JIX's kept files opened with the C library: no save is ever stopped here.
#include "core/kept_file.h"

std::FILE* OpenKeptFile(const char* path) { return std::fopen(path, "rb"); }
