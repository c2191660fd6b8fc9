// Connects the table reader to the rest of JIX when the library loads.
#include <string>

#include "core/crash_report.h"
#include "core/debug_log.h"
#include "core/module_globals.h"
#include "files/fpt_file_reader/table_info.h"
#include "win/kernel.h"

namespace {

const char* Breadcrumb(const char* tag) {
  const char* before = BreadcrumbTag[0];
  SetBreadcrumb1(tag);
  return before;
}

void ReportTablePath(const char* path) {
  if (FaultHandler* h = GetFaultHandler()) h->SetTablePath(path);
}

const char* CommandLine() { return GetCommandLineA(); }

// Files beside JIX: "<folder>\<name>.<ext>".
std::string BesideJix(const char* name, const char* ext) {
  return LogModuleFolder() + "\\" + name + "." + ext;
}

struct Wiring {
  Wiring() {
    TableInfo::Services& s = TableInfo::GetServices();
    s.set_breadcrumb = Breadcrumb;
    s.report_table_path = ReportTablePath;
    s.report_xml_path = SetCrashReportXmlPath;
    s.log_problem = WriteDebugLog;
    s.command_line = CommandLine;
    s.config_path = BesideJix;
  }
} wiring;

}  // namespace
