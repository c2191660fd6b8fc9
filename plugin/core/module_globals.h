// The module's globals every interception touches: breadcrumbs for the
// crash report, the interception depth, the frame count and the module
// handle. They live here, below every part that reads them; DllMain
// (entry/dllmain.cpp) sets them.
#pragma once
#include "windows.h"

// Where the code was last, for the crash report: [0] is breadcrumb 1 (the
// last fine point), [1] breadcrumb 2 (the last coarse one). Plain pointer
// stores, read from the fault handler on whichever thread faults.
extern const char* volatile BreadcrumbTag[2];

inline void SetBreadcrumb(const char* tag) {
  BreadcrumbTag[0] = tag;
  BreadcrumbTag[1] = tag;
}
inline void SetBreadcrumb1(const char* tag) { BreadcrumbTag[0] = tag; }

// Fills "TAG: FILE=%s, LINE=%d, FUNC=%s, ARG=%s" into the one shared
// 2,048-character breadcrumb buffer and returns it.
const char* FormatBreadcrumb(const char* file, int line, const char* func, const char* arg);

#define JIX_TAG_STR2(x) #x
#define JIX_TAG_STR(x) JIX_TAG_STR2(x)
// A constant breadcrumb naming this point of the source.
#define JIX_TAG(FILE, FUNC) "TAG: FILE=" FILE ", LINE=" JIX_TAG_STR(__LINE__) ", FUNC=" FUNC

// Nesting depth of JIX's host interceptions: code that must react only to the
// host's own calls checks for depth 1.
extern int DetourDepth;
// Game frames so far (advanced by the end-of-frame pass).
extern int SwapBufferCount;
// Physics steps since the table script was parsed.
extern int NewtonFrameCount;
// True when JIX runs inside the tracker program.
extern bool TrackerProgram;
// The module handle DllMain was given: files beside the library, the crash
// report, the rendering library's and the plug-ins' resource module.
extern HMODULE JixModule;

// Where the tracker program's file name starts in `commandLine` (any case),
// or null.
const char* IsTrackerProcess(const char* commandLine);

// One level of a counted interception, with breadcrumb 1 at its entry.
struct InterceptionScope {
  explicit InterceptionScope(const char* tag) {
    ++DetourDepth;
    SetBreadcrumb1(tag);
  }
  ~InterceptionScope() { --DetourDepth; }
  InterceptionScope(const InterceptionScope&) = delete;
  InterceptionScope& operator=(const InterceptionScope&) = delete;
};
