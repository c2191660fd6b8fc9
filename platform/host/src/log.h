// The host's messages: one line each on stderr, prefixed with the program name.
#pragma once
#include <cstdarg>

namespace host {

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace host
