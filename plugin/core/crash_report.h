// The crash report: JIX_CRASH.log beside the library, written once, on the
// first real fault of the process (breadcrumbs, frame counters, the module
// list, the fault, its registers and a frame-pointer walk of the stack). The
// handler never stops the fault: it goes on to the host's own handling.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "windows.h"

// A fixed text buffer for the report: everything the fault path formats goes
// here, so writing a report needs no allocation.
class ReportText {
 public:
  ReportText(char* data, std::size_t capacity) : data_(data), capacity_(capacity) { Clear(); }
  void Clear() {
    length_ = 0;
    if (capacity_) data_[0] = 0;
  }
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Append(const char* text);
  const char* c_str() const { return data_; }
  std::size_t size() const { return length_; }

 private:
  char* data_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

class FaultHandler {
 public:
  static constexpr int kMaxModules = 256;
  static constexpr int kMaxFrames = 15;
  static constexpr std::size_t kReportCapacity = 64 * 1024;

  struct Module {
    char name[128];
    char version[32];
    uintptr_t base;
    uintptr_t end;  // base + image size
  };

  // Takes the library folder and the report path from `module`'s file name.
  explicit FaultHandler(HMODULE module);

  // Registers the vectored handler, lists the modules, patches the host.
  void Install();
  // No report from now on, and the vectored handler is removed (the library
  // may be unloaded after this).
  void Disarm();
  // Armed and registered again (the library was attached again).
  void Rearm();
  bool Armed() const { return armed_.load(); }
  bool ReportWritten() const { return state_.load() == kDone; }

  // The vectored handler: writes the report for a real fault, then lets the
  // fault go on (EXCEPTION_CONTINUE_SEARCH).
  static LONG WINAPI OnException(PEXCEPTION_POINTERS info);

  // Writes the report once, for the first real fault while armed; other
  // exception codes (C++ exceptions, debugger and print notifications, guard
  // pages) are left to whoever handles them.
  void WriteReport(const EXCEPTION_POINTERS* info);
  // The report's text for `info`, as WriteReport writes it.
  void FormatReport(ReportText& out, const EXCEPTION_POINTERS* info) const;
  // Lists the process's modules, the host program first.
  void ListModules();
  // The module whose range holds `address`: its name and the offset from its
  // base; false when none does.
  bool FindModule(uintptr_t address, const char** name, uintptr_t* offset) const;
  // Follows saved frame pointers from `framePointer` (0: from this call's own
  // frame), at most 15 frames, checking every read.
  void WalkStack(ReportText& out, uintptr_t address, uintptr_t framePointer) const;
  // Rewrites every "cmp ecx, 800" (81 F9 20 03 00 00) in the host program's
  // image to compare with 62240; returns how many were rewritten. None when
  // that image also holds this code (JIX linked into the program).
  int PatchHost();

  // Kept for the report: the table file read and the physics XML in use.
  void SetTablePath(const char* path);
  void SetXmlPath(const char* path);
  // " JIX_Version: ..." with the renderer and GL version (a context must be
  // current).
  void SetVersionText(const char* text);
  // The same from the current context's renderer and version strings.
  void ReadVersionFromContext();
  // The report's path (Windows form) and where it goes on disk.
  const char* ReportPath() const { return reportPath_; }
  void SetReportPath(const char* windowsPath);
  const char* LibraryFolder() const { return libraryFolder_; }
  int ModuleCount() const { return moduleCount_; }
  const Module& ModuleAt(int i) const { return modules_[i]; }

  // Exception codes that end the process unless someone handles them.
  static bool IsRealFault(DWORD code);

 private:
  enum : int { kIdle = 0, kWriting = 1, kDone = 2 };

  std::atomic<bool> armed_{true};
  std::atomic<int> state_{kIdle};
  PVOID registration_ = nullptr;
  char reportPath_[2048] = {};
  char reportFile_[4096] = {};     // the same, on disk
  char reportTemp_[4096 + 8] = {};  // written first, then renamed over it
  char libraryFolder_[2048] = {};
  char versionText_[1024] = {};
  char tablePath_[2048] = {};
  char xmlPath_[2048] = {};
  int moduleCount_ = 0;
  Module modules_[kMaxModules] = {};
  char report_[kReportCapacity] = {};
};

// Creates the one handler (for `module`; null: the module holding this code)
// and installs it; returns it, or the one already installed.
FaultHandler* InstallFaultHandler(HMODULE module = nullptr);
// The installed handler, or null.
FaultHandler* GetFaultHandler();
// Process detach: no report from here on.
void DisarmFaultHandler();
// Whether [p, p + size) can be read without faulting (safe in the handler).
bool IsReadable(uintptr_t p, uintptr_t size);
// Called with a context current: the version line of the report.
void SetCrashReportVersion();
// The table file and physics XML paths the report names.
void SetCrashReportTablePath(const char* path);
void SetCrashReportXmlPath(const char* path);
