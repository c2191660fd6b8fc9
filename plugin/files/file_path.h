// JIX's own file opens: every path (backslashes, any letter case) goes through
// the platform's path translation before it reaches the C library.
#pragma once
#include <cstdio>

namespace host {
std::FILE* OpenFile(const char* path, const char* mode);
}
