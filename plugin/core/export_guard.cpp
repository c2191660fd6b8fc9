#include "core/export_guard.h"

#include <cstdio>

#include "core/debug_log.h"

namespace plugins {

void ReportExportFault(const char* function, const char* what) noexcept {
  char line[512];
  std::snprintf(line, sizeof line, "%s: %s; the call did nothing\n", function ? function : "?", what ? what : "?");
  // With memory gone even the log may fail; the caller's answer stands.
  try {
    WriteDebugLog(line);
  } catch (...) {
  }
}

}  // namespace plugins
