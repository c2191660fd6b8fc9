// JIX's entry: at process attach it installs the fault handler (which also
// patches the host), attaches every interception in one transaction and loads
// the plug-ins; at detach it undoes all of it in the opposite direction.
#include "entry/dllmain.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "detours.h"
#include "core/crash_report.h"
#include "core/debug_log.h"
#include "core/interceptions.h"
#include "loader/plugins.h"

namespace {
char g_breadcrumbBuffer[2048];
}

const char* FormatBreadcrumb(const char* file, int line, const char* func, const char* arg) {
  std::snprintf(g_breadcrumbBuffer, sizeof g_breadcrumbBuffer, "TAG: FILE=%s, LINE=%d, FUNC=%s, ARG=%s",
                file ? file : "", line, func ? func : "", arg ? arg : "");
  return g_breadcrumbBuffer;
}

namespace {
// A lower-case copy in malloc'd memory, or null when there is no room.
char* LowerCopy(const char* text) {
  const std::size_t n = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (!copy) return nullptr;
  for (std::size_t i = 0; i <= n; ++i) copy[i] = char(std::tolower(static_cast<unsigned char>(text[i])));
  return copy;
}
}  // namespace

const char* IsTrackerProcess(const char* commandLine) {
  if (!commandLine) return nullptr;
  char* line = LowerCopy(commandLine);
  char* name = LowerCopy("JIX-Tracker.exe");
  const char* found = nullptr;
  if (line && name)
    if (const char* at = std::strstr(line, name)) found = commandLine + (at - line);
  std::free(line);
  std::free(name);
  return found;
}

// ---- the 36 system interceptions, in attach order ---------------------------

namespace {
const DetourEntry kSystemDetours[] = {
    JIX_DETOUR(CreateFileW),       JIX_DETOUR(FindResourceA),    JIX_DETOUR(LoadResource),
    JIX_DETOUR(LockResource),      JIX_DETOUR(SizeofResource),   JIX_DETOUR(wglCreateContext),
    JIX_DETOUR(wglDeleteContext),  JIX_DETOUR(wglMakeCurrent),   JIX_DETOUR(SwapBuffers),
    JIX_DETOUR(glMultMatrixf),     JIX_DETOUR(glTranslated),     JIX_DETOUR(glTranslatef),
    JIX_DETOUR(glScalef),          JIX_DETOUR(glLightfv),        JIX_DETOUR(glOrtho),
    JIX_DETOUR(glClear),           JIX_DETOUR(ChoosePixelFormat), JIX_DETOUR(SetPixelFormat),
    JIX_DETOUR(wglGetProcAddress), JIX_DETOUR(glGenTextures),    JIX_DETOUR(glDeleteTextures),
    JIX_DETOUR(ShowWindow),        JIX_DETOUR(glTexImage2D),     JIX_DETOUR(glFrustum),
    JIX_DETOUR(GetDlgItem),        JIX_DETOUR(SendMessageA),     JIX_DETOUR(ChooseColorA),
    JIX_DETOUR(ReadFile),          JIX_DETOUR(CloseHandle),      JIX_DETOUR(GetFileSize),
    JIX_DETOUR(CoCreateInstance),  JIX_DETOUR(CreateFileA),      JIX_DETOUR(StgOpenStorage),
    JIX_DETOUR(DeleteFileA),       JIX_DETOUR(WriteFile),        JIX_DETOUR(GetOpenFileNameA),
};
static_assert(sizeof kSystemDetours / sizeof kSystemDetours[0] == 36);

// The host's key reads: the open menu's keys are kept from the game.
const DetourEntry kInputDetours[] = {JIX_DETOUR(GetKeyState)};

// Refusals of the kit are not fatal: whatever attached stays in force. They
// are noted in the debug log, since a missing interception changes behaviour
// silently otherwise.
int g_refused = 0;

void NoteRefusal(const char* what, const char* name, LONG error) {
  ++g_refused;
  char line[256];
  std::snprintf(line, sizeof line, "%s %s: detour err: %x\n", what, name, unsigned(error));
  WriteDebugLog(line);
}
}  // namespace

const DetourEntry* const SystemDetours = kSystemDetours;
const int SystemDetourCount = int(sizeof kSystemDetours / sizeof kSystemDetours[0]);
const DetourEntry* const InputDetours = kInputDetours;
const int InputDetourCount = int(sizeof kInputDetours / sizeof kInputDetours[0]);

int AttachDetourList(const DetourEntry* list, int count) {
  int refused = 0;
  for (int i = 0; i < count; ++i)
    if (LONG e = DetourAttach(list[i].real, list[i].routed); e != NO_ERROR) {
      NoteRefusal("attach", list[i].name, e);
      ++refused;
    }
  return refused;
}

int DetachDetourList(const DetourEntry* list, int count) {
  int refused = 0;
  for (int i = 0; i < count; ++i)
    if (LONG e = DetourDetach(list[i].real, list[i].routed); e != NO_ERROR) {
      // Only what attached can be detached; a refusal here repeats one at attach.
      ++refused;
    }
  return refused;
}

// ---- process attach and detach ----------------------------------------------

namespace {

void ProcessAttach(HINSTANCE module) {
  SetBreadcrumb("TAG: FILE=dllmain, LINE=3975, FUNC=DllMain");
  JixModule = module;
  InstallFaultHandler(module);
  JixModule = module;
  SetLogModule(module);
  DetourRestoreAfterWith();

  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  AttachDetourList(kSystemDetours, SystemDetourCount);
  AttachDetourList(kInputDetours, InputDetourCount);
  AttachGlDetours();
  AttachNewtonLib();
  if (LONG e = DetourTransactionCommit(); e != NO_ERROR) NoteRefusal("commit", "DllMain", e);

  TrackerProgram = IsTrackerProcess(GetCommandLineA()) != nullptr;
  plugins::Load();
  SetBreadcrumb("TAG: FILE=dllmain, LINE=4037, FUNC=DllMain");
}

void ProcessDetach() {
  SetBreadcrumb("TAG: FILE=dllmain, LINE=4045, FUNC=DllMain");
  plugins::StopRunningTracker();
  plugins::Unload();

  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  DetachDetourList(kSystemDetours, SystemDetourCount);
  DetachDetourList(kInputDetours, InputDetourCount);
  DetachGlDetours();
  DetachNewtonLib();
  DetourTransactionCommit();

  DisarmFaultHandler();
  SetBreadcrumb("TAG: FILE=dllmain, LINE=4110, FUNC=DllMain");
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) ProcessAttach(module);
  else if (reason == DLL_PROCESS_DETACH) ProcessDetach();
  return TRUE;
}
