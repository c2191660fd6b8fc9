/*
 * Collects debug text for the screen and for log files beside the library. The JIX_ exports format
 * a message and append it to the short or the long log; the draw functions copy a log under its
 * lock and print it afterwards through the callbacks from SetDebugTextOutput. Drawing empties the
 * short log, while the long one keeps its recent lines. InitGlDebugOutput reads the command line
 * switches and routes OpenGL messages through OnGlDebugMessage to GlDebugLog. File paths are
 * worked out on first use and cached under g_pathLock. Number formatters and a memory watch that
 * reports into the long log complete the set.
 */
#include "core/debug_log.h"

#include "core/config_path.h"
#include "core/export_guard.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// One on-screen log: appends from any thread, draw-and-clear from the
// rendering thread, one lock each so neither interleaves.
struct HudLog {
  std::mutex lock;
  // One byte more than the capacity, so a full log still has its terminator.
  char text[kHudDebugCapacity + 1] = {};
  std::size_t length = 0;

  // Appends as much of `add` as fits.
  void AppendLocked(const char* add) {
    // length never exceeds the capacity, so room cannot wrap. When the log is full, further text
    // is dropped.
    const std::size_t room = kHudDebugCapacity - length;
    const std::size_t n = std::min(std::strlen(add), room);
    std::memcpy(text + length, add, n);
    length += n;
    text[length] = 0;
  }

  // Keeps only what follows the `lines`-th line break counted from the end.
  void KeepLastLinesLocked(int lines) {
    int breaks = 0;
    for (std::size_t i = length; i-- > 0;) {
      if (text[i] != '\n') continue;
      // For "a\nb\nc\n" and lines = 2, the second break from the end is at index 3 and "c\n"
      // remains: a final line break counts as one of the lines. With fewer breaks than asked for,
      // the text stays whole.
      if (++breaks == lines) {
        const std::size_t keep = length - (i + 1);
        // Source and destination overlap, so memmove is needed.
        std::memmove(text, text + i + 1, keep);
        length = keep;
        text[length] = 0;
        return;
      }
    }
  }

  std::string Copy() {
    std::lock_guard<std::mutex> g(lock);
    return std::string(text, length);
  }

  void Clear() {
    std::lock_guard<std::mutex> g(lock);
    length = 0;
    text[0] = 0;
  }
};

HudLog g_shortLog;
HudLog g_longLog;

constexpr std::size_t kShortScratch = 2000;
constexpr std::size_t kLongScratch = 4000;
constexpr std::size_t kMessageScratch = 10000;

std::atomic<DebugLinePrinter> g_printer{nullptr};
std::atomic<DebugColourSetter> g_colour{nullptr};

// Paths derived from the module; recomputed when the module changes.
std::mutex g_pathLock;
// Atomic because LogModule reads it without g_pathLock. WriteDebugLog and GlDebugLog call
// LogModule while holding that lock, so taking it there again would deadlock.
std::atomic<HMODULE> g_logModule{nullptr};
std::string g_debugLogPath;          // JIX_debug.log, empty until first use
std::string g_glLogPath = "OpenGLdbg.log";
bool g_glLogPathResolved = false;

std::atomic<bool> g_openGlLog{false};
std::atomic<bool> g_disableHeadTracking{false};

const char kDebugLineMarker = 0;  // an address inside this module

void VShort(const char* format, va_list args) {
  if (!format) return;
  char scratch[kShortScratch];
  // Formatted before the lock is taken, so other threads wait just for the copy. A message is cut
  // at 1999 characters.
  std::vsnprintf(scratch, sizeof scratch, format, args);
  std::lock_guard<std::mutex> g(g_shortLog.lock);
  g_shortLog.AppendLocked(scratch);
}

void VLong(const char* format, va_list args) {
  if (!format) return;
  char scratch[kLongScratch];
  std::vsnprintf(scratch, sizeof scratch, format, args);
  std::lock_guard<std::mutex> g(g_longLog.lock);
  // Trimming comes before the append, so the new text is added to the kept lines and the log can
  // hold more than that number until the next call.
  g_longLog.KeepLastLinesLocked(kHudDebugLongLines);
  g_longLog.AppendLocked(scratch);
}

void VBox(const char* format, va_list args) {
  if (!format) return;
  static char scratch[kMessageScratch];
  static std::mutex lock;
  // Guards the static scratch buffer and stays held while the box is open, so a second message
  // waits until the first is closed.
  std::lock_guard<std::mutex> g(lock);
  std::vsnprintf(scratch, sizeof scratch, format, args);
  MessageBoxA(nullptr, scratch, "dbg::MessageBox", MB_OK);
}

std::string FolderOf(const std::string& path) {
  std::size_t cut = path.rfind('\\');
  if (cut == std::string::npos) cut = path.rfind('/');
  // A name without a separator gives an empty folder, not the name itself.
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string ModuleFileName(HMODULE module) {
  char name[4096] = {};
  const DWORD n = GetModuleFileNameA(module, name, sizeof name);
  if (n == 0 || n >= sizeof name) return std::string();
  return std::string(name, n);
}

void AppendToFile(const std::string& path, const char* text) {
  if (path.empty() || !text) return;
  // The file is opened and closed for each text, so what was logged is already handed over if the
  // process dies later.
  std::FILE* f = win::fopen_path(path.c_str(), "a");
  if (!f) return;
  std::fputs(text, f);
  std::fflush(f);
  std::fclose(f);
}

}  // namespace

// ---------------------------------------------------------------------------
// On-screen logs and the message box

// Behind plugins::ExportGuard like every export: a plug-in calls these, and
// the message box of the platform may allocate.
extern "C" {

void JIX_hudDebug(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // __func__ is evaluated outside the lambda, where it names this export; inside it would name the
  // lambda's own call operator. The lambda uses args by reference, so va_end has to wait until the
  // guard returns.
  plugins::ExportGuard(__func__, [&] { VShort(format, args); });
  va_end(args);
}

void JIX_hudDebug2(const char* format, ...) {
  va_list args;
  va_start(args, format);
  plugins::ExportGuard(__func__, [&] { VShort(format, args); });
  va_end(args);
}

void JIX_VhudDebug(const char* format, va_list args) {
  // The caller's list is consumed here: afterwards the caller may end it with va_end but not read
  // from it again.
  plugins::ExportGuard(__func__, [&] { VShort(format, args); });
}

void JIX_hudDebugLong(const char* format, ...) {
  va_list args;
  va_start(args, format);
  plugins::ExportGuard(__func__, [&] { VLong(format, args); });
  va_end(args);
}

void JIX_hudDebugLong2(const char* format, ...) {
  va_list args;
  va_start(args, format);
  plugins::ExportGuard(__func__, [&] { VLong(format, args); });
  va_end(args);
}

void JIX_VhudDebugLong(const char* format, va_list args) {
  plugins::ExportGuard(__func__, [&] { VLong(format, args); });
}

void JIX_MessageBox(const char* format, ...) {
  va_list args;
  va_start(args, format);
  plugins::ExportGuard(__func__, [&] { VBox(format, args); });
  va_end(args);
}

void JIX_MessageBox2(const char* format, ...) {
  va_list args;
  va_start(args, format);
  plugins::ExportGuard(__func__, [&] { VBox(format, args); });
  va_end(args);
}

void JIX_VMessageBox(const char* format, va_list args) {
  plugins::ExportGuard(__func__, [&] { VBox(format, args); });
}

}  // extern "C"

std::string HudDebugText() { return g_shortLog.Copy(); }
std::string HudDebugLongText() { return g_longLog.Copy(); }

void ClearHudDebugLogs() {
  g_shortLog.Clear();
  g_longLog.Clear();
}

void SetDebugTextOutput(DebugLinePrinter printer, DebugColourSetter colour) {
  g_printer.store(printer);
  g_colour.store(colour);
}

void DrawDebugText(float x, float y, const char* text) {
  const DebugLinePrinter print = g_printer.load();
  if (!text || !print) return;
  constexpr int kMaxLines = 220;
  constexpr std::size_t kMaxLine = 80;
  const char* p = text;
  // Stops after 220 lines or at the end of the text. An empty line prints nothing visible but
  // still moves y down.
  for (int line = 0; line < kMaxLines && *p; ++line) {
    const char* end = std::strchr(p, '\n');
    const std::size_t len = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    char buf[kMaxLine + 1];
    const std::size_t n = std::min(len, kMaxLine);  // the rest of a long line is dropped
    std::memcpy(buf, p, n);
    buf[n] = 0;
    // y is lowered before printing, so a start of 640 puts the first line at 627 and the second at
    // 614.
    y -= 13.0f;
    print(x, y, 1.2f, buf);
    if (!end) break;
    p = end + 1;
  }
}

void DrawHudDebug() {
  std::string text;
  {
    // Copying and clearing happen under one lock, so a message added by another thread is either
    // in this copy or kept for the next one. The drawing callbacks run after the lock is released.
    std::lock_guard<std::mutex> g(g_shortLog.lock);
    text.assign(g_shortLog.text, g_shortLog.length);
    g_shortLog.length = 0;
    g_shortLog.text[0] = 0;
  }
  if (DebugColourSetter colour = g_colour.load()) colour(160, 160, 160, 255);
  DrawDebugText(500, 640, text.c_str());
}

void DrawHudDebugLong() {
  const std::string text = g_longLog.Copy();
  if (DebugColourSetter colour = g_colour.load()) colour(160, 160, 160, 255);
  DrawDebugText(500, 480, text.c_str());
}

// ---------------------------------------------------------------------------
// Files beside the library

void SetLogModule(HMODULE module) {
  std::lock_guard<std::mutex> g(g_pathLock);
  g_logModule.store(module);
  // The cached paths belong to the previous module, so both are reset to be worked out again on
  // the next write.
  g_debugLogPath.clear();
  g_glLogPath = "OpenGLdbg.log";
  g_glLogPathResolved = false;
}

HMODULE LogModule() {
  if (HMODULE m = g_logModule.load()) return m;
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     &kDebugLineMarker, &self);
  return self;
}

std::string LogModuleFolder() {
  HMODULE m = LogModule();
  return m ? FolderOf(ModuleFileName(m)) : std::string();
}

void WriteDebugLog(const char* text) {
  if (!text) return;
  std::lock_guard<std::mutex> g(g_pathLock);
  if (g_debugLogPath.empty()) {
    char path[4096];
    // On failure the cached path stays empty, so the next call tries again.
    if (!FormatConfigPath(LogModule(), "JIX_debug", "log", path, sizeof path)) return;
    g_debugLogPath = path;
  }
  AppendToFile(g_debugLogPath, text);
}

// ---------------------------------------------------------------------------
// OpenGL debug output

bool CommandLineContains(const char* option) {
  const char* raw = GetCommandLineA();
  if (!option || !raw) return false;
  // A space at both ends lets an option be matched as a whole word even when it stands last. The
  // line is lowered but option is not, so callers must pass lower case.
  std::string line = " ";
  line += raw;
  line += ' ';
  for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return line.find(option) != std::string::npos;
}

bool OpenGlLogSwitch() { return g_openGlLog.load(); }
bool DisableHeadTrackingSwitch() { return g_disableHeadTracking.load(); }

namespace {
template <typename Fn>
Fn GlEntryPoint(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(wglGetProcAddress(name)));
}
}  // namespace

void InitGlDebugOutput() {
  const bool context = wglGetCurrentContext() != nullptr;
  GLint flags = 0;
  if (context) {
    // Clears errors left by earlier calls, so that the loop after the query has just its own error
    // to remove.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    // Contexts older than OpenGL 3.0 do not know GL_CONTEXT_FLAGS: the query then raises an error
    // and flags stays 0. That error is removed so the host does not find it.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  // Both switches are stored before the context test, so they are valid even when no context is
  // current.
  g_openGlLog.store(CommandLineContains(" /opengldbg "));
  // Without a closing space this also matches longer words that begin the same way, such as
  // "/disableheadtracking=1".
  g_disableHeadTracking.store(CommandLineContains(" /disableheadtracking"));
  if (!g_openGlLog.load() || !context) return;
  if (flags & GL_CONTEXT_FLAG_DEBUG_BIT) JIX_hudDebugLong("OpenGL error log is ON\n");
  // The three entry points asked for by name, not through GLEW: JIX loads no
  // GL loader library at start for them (the rendering library brings GLEW
  // when a game first needs it).
  const auto callback = GlEntryPoint<PFNGLDEBUGMESSAGECALLBACKPROC>("glDebugMessageCallback");
  const auto control = GlEntryPoint<PFNGLDEBUGMESSAGECONTROLPROC>("glDebugMessageControl");
  const auto insert = GlEntryPoint<PFNGLDEBUGMESSAGEINSERTPROC>("glDebugMessageInsert");
  if (!callback) return;
  glEnable(GL_DEBUG_OUTPUT);
  // Synchronous output makes the driver call back on the thread and within the GL call that caused
  // the message.
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  callback(reinterpret_cast<GLDEBUGPROC>(&OnGlDebugMessage), nullptr);
  // Enables messages of every source, type and severity; OnGlDebugMessage does the filtering.
  if (control) control(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
  if (insert)
    insert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 0, GL_DEBUG_SEVERITY_NOTIFICATION,
                         -1, "Starting debug messaging service");
}

void OnGlDebugMessage(unsigned source, unsigned type, unsigned id, unsigned severity, int length,
                      const char* message, const void* user) {
  if (type == GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR || type == GL_DEBUG_TYPE_PERFORMANCE ||
      type == GL_DEBUG_TYPE_OTHER)
    return;
  // Notifications pass this test, so the start message inserted by InitGlDebugOutput can reach the
  // log, with its type and severity left blank.
  if (severity == GL_DEBUG_SEVERITY_MEDIUM || severity == GL_DEBUG_SEVERITY_LOW) return;
  std::string block = "---------------------opengl-callback-start------------\n";
  block += "message: ";
  if (message) {
    // A negative length means the message is terminated by a zero; otherwise reading stops at
    // length even if no zero is found.
    if (length >= 0)
      block.append(message, strnlen(message, static_cast<std::size_t>(length)));
    else
      block += message;
  }
  block += "\ntype: ";
  switch (type) {
    case GL_DEBUG_TYPE_ERROR: block += "ERROR"; break;
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: block += "UNDEFINED_BEHAVIOR"; break;
    case GL_DEBUG_TYPE_PORTABILITY: block += "PORTABILITY"; break;
    default: break;
  }
  block += "\nid: " + std::to_string(id);
  block += "\nseverity: ";
  if (severity == GL_DEBUG_SEVERITY_HIGH) block += "HIGH";
  block += "\n---------------------opengl-callback-end--------------\n";
  GlDebugLog(block.c_str());
}

void GlDebugLog(const char* text) {
  if (!g_openGlLog.load() || !text) return;
  std::lock_guard<std::mutex> g(g_pathLock);
  if (!g_glLogPathResolved) {
    // Set before the lookup, so a failed one is not repeated for each message; the bare file name
    // is then used until SetLogModule resets it.
    g_glLogPathResolved = true;
    HMODULE m = LogModule();
    const std::string name = m ? ModuleFileName(m) : std::string();
    std::size_t cut = name.rfind('\\');
    if (cut != std::string::npos) g_glLogPath = name.substr(0, cut) + "\\OpenGLdbg.log";
  }
  AppendToFile(g_glLogPath, text);
}

std::string GlDebugLogPath() {
  std::lock_guard<std::mutex> g(g_pathLock);
  // Does not work out the folder itself: until GlDebugLog has written once, this is the bare file
  // name.
  return g_glLogPath;
}

// ---------------------------------------------------------------------------
// Number formatters

std::string FormatFixed(int width, double value, int precision) {
  char buf[1013];
  // With at most 40 decimals, the largest double needs about 350 characters, so buf is not
  // outgrown.
  precision = std::clamp(precision, 0, 40);
  int n = std::snprintf(buf, sizeof buf, "%.*f", precision, value);
  if (n < 0) return std::string();
  n = std::min(n, static_cast<int>(sizeof buf) - 1);
  // Only a fraction loses its zeros; "100" keeps its own.
  if (std::memchr(buf, '.', static_cast<std::size_t>(n))) {
    while (n > 1 && buf[n - 1] == '0') --n;
    // With precision 3, 2.5 goes from "2.500" to "2.5", and 3 goes from "3.000" through "3." to
    // "3".
    if (n > 1 && buf[n - 1] == '.') --n;
  }
  std::string out(buf, static_cast<std::size_t>(n));
  width = std::clamp(width, 0, 1012);
  // Pads on the left, so "2.5" at width 6 gets three spaces; a longer number is not cut.
  if (static_cast<int>(out.size()) < width) out.insert(0, static_cast<std::size_t>(width) - out.size(), ' ');
  return out;
}

std::string FormatInt(int value, int width, bool leftAlign) {
  char buf[1013];
  // The limit of 1000 keeps the padded number within buf. For 42 at width 5 the result is "   42",
  // or "42   " when left-aligned.
  width = std::clamp(width, 0, 1000);
  std::snprintf(buf, sizeof buf, leftAlign ? "%-*d" : "%*d", width, value);
  return buf;
}

namespace {

const unsigned char* g_memWatchBlock = nullptr;
unsigned char g_memWatchCopy[kMemWatchBytes];
// Runs written per frame and bytes shown per run: a block rewritten whole
// must not push everything else out of the long log.
constexpr int kMemWatchRuns = 8;
constexpr std::size_t kMemWatchRunBytes = 8;

void HexBytes(char* out, const unsigned char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) std::snprintf(out + 3 * i, 4, "%02x ", bytes[i]);
  // Overwrites the last space, so bytes 0a and ff give "0a ff". out must hold 3 * n + 1
  // characters, because snprintf ends the last group with a zero there.
  out[n ? 3 * n - 1 : 0] = '\0';
}

}  // namespace

void SetDebugMemWatch(const void* block) {
  g_memWatchBlock = static_cast<const unsigned char*>(block);
  // Takes the first snapshot for comparison. The block must stay readable for kMemWatchBytes until
  // another block or null is set, as DebugMemWatch reads it directly.
  if (g_memWatchBlock) std::memcpy(g_memWatchCopy, g_memWatchBlock, kMemWatchBytes);
}

void DebugMemWatch() {
  if (!g_memWatchBlock) return;
  int runs = 0, unshown = 0;
  std::size_t i = 0;
  while (i < kMemWatchBytes) {
    // Neighbouring changed bytes form one run: changes at 4, 5, 6 and 9 give a run of three at 4
    // and a run of one at 9.
    if (g_memWatchBlock[i] == g_memWatchCopy[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < kMemWatchBytes && g_memWatchBlock[end] != g_memWatchCopy[end]) ++end;
    if (runs < kMemWatchRuns) {
      const std::size_t n = std::min(end - i, kMemWatchRunBytes);
      char was[3 * kMemWatchRunBytes + 1], now[3 * kMemWatchRunBytes + 1];
      HexBytes(was, g_memWatchCopy + i, n);
      HexBytes(now, g_memWatchBlock + i, n);
      JIX_hudDebugLong("mem[%zu]: %s -> %s%s\n", i, was, now, end - i > n ? " ..." : "");
    } else {
      ++unshown;
    }
    ++runs;
    // The snapshot is updated for runs that were not shown too, so the next call reports just what
    // has changed since this one.
    std::memcpy(g_memWatchCopy + i, g_memWatchBlock + i, end - i);
    i = end;
  }
  if (unshown) JIX_hudDebugLong("mem: %d more changed runs\n", unshown);
}
