#include "log.h"

#include <cstdio>

namespace host {

void Log(const char* format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "pinball-host: %s\n", line);
  std::fflush(stderr);
}

}  // namespace host
