#include "core/debug_text.h"

int (*HostDebugTextLink)(const wchar_t* format, va_list args) = nullptr;

int HostDebugText(const wchar_t* format, ...) {
  if (!HostDebugTextLink) return -1;
  va_list args;
  va_start(args, format);
  const int written = HostDebugTextLink(format, args);
  va_end(args);
  return written;
}
