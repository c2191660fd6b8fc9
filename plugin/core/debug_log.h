// JIX's diagnostics besides the crash report: the two on-screen debug logs,
// the message box, the append-only JIX_debug.log, the OpenGL debug-output log
// (only with " /opengldbg " on the host's command line) and the two number
// formatters used for column-aligned script text.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>

#include "windows.h"

// Capacity of each on-screen log, in characters (the buffers hold one more
// for the terminator).
inline constexpr std::size_t kHudDebugCapacity = 8192;
// Lines the long log keeps before the newest one is appended.
inline constexpr int kHudDebugLongLines = 30;

// The exported printf-style entries; a null format prints nothing.
extern "C" {
WIN_EXPORT void JIX_hudDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
WIN_EXPORT void JIX_hudDebug2(const char* format, ...) __attribute__((format(printf, 1, 2)));
WIN_EXPORT void JIX_VhudDebug(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
WIN_EXPORT void JIX_hudDebugLong(const char* format, ...) __attribute__((format(printf, 1, 2)));
WIN_EXPORT void JIX_hudDebugLong2(const char* format, ...) __attribute__((format(printf, 1, 2)));
WIN_EXPORT void JIX_VhudDebugLong(const char* format, va_list args)
    __attribute__((format(printf, 1, 0)));
WIN_EXPORT void JIX_MessageBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
WIN_EXPORT void JIX_MessageBox2(const char* format, ...) __attribute__((format(printf, 1, 2)));
WIN_EXPORT void JIX_VMessageBox(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
}

// Copies of the logs as they stand (for the HUD and for checks).
std::string HudDebugText();
std::string HudDebugLongText();
// Empties both logs.
void ClearHudDebugLogs();

// Draws one debug line: x, y in HUD units, text scale, the line (at most 80
// characters, no line feed). The HUD sets it; without one nothing is drawn.
using DebugLinePrinter = void (*)(float x, float y, float scale, const char* line);
// Sets the text colour before a panel is drawn (r, g, b, a 0..255).
using DebugColourSetter = void (*)(int r, int g, int b, int a);
void SetDebugTextOutput(DebugLinePrinter printer, DebugColourSetter colour);

// Draws a text line by line downwards from y - 13, 13 units apart, at most
// 220 lines of at most 80 characters each (a longer line is cut).
void DrawDebugText(float x, float y, const char* text);
// The short log at (500, 640), then emptied; the long log at (500, 480), kept.
void DrawHudDebug();
void DrawHudDebugLong();

// Developer aid: watches a 2048-byte block (null: none) and, once a frame,
// writes each changed run of bytes since the last frame to the long log as
// "mem[offset]: old -> new" in hex bytes. Setting a block takes its copy.
inline constexpr std::size_t kMemWatchBytes = 2048;
void SetDebugMemWatch(const void* block);
void DebugMemWatch();

// The module whose folder holds JIX's files (the handle DllMain keeps);
// null means the module that holds this code.
void SetLogModule(HMODULE module);
HMODULE LogModule();
// The module's folder in Windows form, without a trailing separator.
std::string LogModuleFolder();

// Appends to JIX_debug.log beside the library; a file that cannot be opened
// is skipped.
void WriteDebugLog(const char* text);

// Run by the first swap after a context is created: loads the GL entry
// points for the context, reads the " /opengldbg " and
// " /disableheadtracking" switches and, with the first, turns the driver's
// debug output on.
void InitGlDebugOutput();
// The switches as the last InitGlDebugOutput found them.
bool OpenGlLogSwitch();
bool DisableHeadTrackingSwitch();
// Whether `option` (" /opengldbg " and the like) is in the host's command
// line, lower-cased and padded with one blank on each side.
bool CommandLineContains(const char* option);

// The driver's debug callback: keeps errors, undefined behaviour,
// portability and markers that are neither medium nor low severity.
void OnGlDebugMessage(unsigned source, unsigned type, unsigned id, unsigned severity,
                      int length, const char* message, const void* user);
// Appends to OpenGLdbg.log beside the library while the switch is on.
void GlDebugLog(const char* text);
// Where GlDebugLog writes (a Windows path; "OpenGLdbg.log" until resolved).
std::string GlDebugLogPath();

// "%.*f" without trailing zeros (and without a bare point), right-aligned in
// `width`: (6, 1.5, 3) is "   1.5", (0, 2.0, 2) is "2".
std::string FormatFixed(int width, double value, int precision);
// "%-*d" when leftAlign, else "%*d".
std::string FormatInt(int value, int width, bool leftAlign);
