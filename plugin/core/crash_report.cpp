/*
 * Writes a text report about the first real fault and then lets the fault continue.
 * InstallFaultHandler builds one object in static storage and installs it, which registers
 * OnException, lists the modules and patches the host; setters supply the version text and paths
 * later. On a fault, OnException passes the record to WriteReport, which claims state_, has
 * FormatReport fill the fixed buffer report_, and renames a finished temporary file into place.
 * The report uses the module list last taken by ListModules, and an address outside it is shown as
 * UNKNOWN.
 */
#include "core/crash_report.h"

#include "core/config_path.h"

#include <GL/gl.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/module_globals.h"


namespace {

constexpr const char* kJixVersion = "JIX v1.5-301 (14 8 2020)";
// The searched bytes are never stored whole in an image (they are made on
// the stack), so a program that holds this code does not patch itself.
constexpr unsigned char kHostCompare62240[6] = {0x81, 0xF9, 0x20, 0xF3, 0x00, 0x00};
// Goes into byte 3 of the pattern above. The operand is little-endian: 20 F3 00 00 is 0xF320 or
// 62240, and 20 03 00 00 is 0x0320 or 800, so the searched and the written bytes differ in one
// place.
constexpr unsigned char kImmediate800Low = 0x03;
constexpr uintptr_t kWord = sizeof(uintptr_t);

void CopyText(char* dst, std::size_t cap, const char* src) {
  if (!cap) return;
  // A null source gives an empty string and a long one is cut to cap - 1 characters, so dst ends
  // in a zero either way.
  std::size_t n = src ? strnlen(src, cap - 1) : 0;
  if (n) std::memcpy(dst, src, n);
  dst[n] = 0;
}

bool ReadableProtection(const MEMORY_BASIC_INFORMATION& m) {
  // Touching a guard page raises an exception and removes the guard, so such a page counts as
  // unreadable although it is committed.
  if (m.State != MEM_COMMIT || (m.Protect & PAGE_GUARD)) return false;
  // The low byte holds the access mode; modifiers such as PAGE_NOCACHE sit above it and are masked
  // off.
  switch (m.Protect & 0xFF) {
    case PAGE_READONLY:
    case PAGE_READWRITE:
    case PAGE_WRITECOPY:
    case PAGE_EXECUTE_READ:
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY: return true;
    default: return false;
  }
}


// Raw reads of stack and image bytes: the sanitizer's red zones there are not
// errors of ours, and its memcpy would check them.
__attribute__((no_sanitize("address"))) uintptr_t ReadWord(uintptr_t p) {
  return *reinterpret_cast<const volatile uintptr_t*>(p);
}

__attribute__((no_sanitize("address"))) unsigned char ReadByte(uintptr_t p) {
  return *reinterpret_cast<const volatile unsigned char*>(p);
}

// The first place in [p, end) where the 6 bytes of `pattern` start, or end.
// One call a region rather than a call a byte: the host's image is megabytes.
__attribute__((no_sanitize("address"))) const unsigned char* FindPattern(const unsigned char* p,
                                                                         const unsigned char* end,
                                                                         const unsigned char* pattern) {
  const auto* bytes = reinterpret_cast<const volatile unsigned char*>(p);
  const std::size_t size = std::size_t(end - p);
  // With the test written as i + 6 <= size, a region shorter than 6 bytes is never read and gives
  // end.
  for (std::size_t i = 0; i + 6 <= size; ++i) {
    if (bytes[i] != pattern[0]) continue;
    int k = 1;
    while (k < 6 && bytes[i + k] == pattern[k]) ++k;
    if (k == 6) return p + i;
  }
  return end;
}

const char* ExceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "DATATYPE MISALIGNMENT";
    case EXCEPTION_ACCESS_VIOLATION: return "ACCESS VIOLATION";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "FLT DIVIDE BY ZERO";
    default: return "(unknown)";
  }
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size) {
    // write may take fewer bytes than asked, so the loop moves on by what was taken; a call
    // interrupted by a signal is repeated.
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The one handler lives in static storage: no allocation, and nothing left on
// the heap when the library is unloaded.
alignas(FaultHandler) unsigned char g_handlerStorage[sizeof(FaultHandler)];
std::atomic<FaultHandler*> g_handler{nullptr};
const char kSelfMarker = 0;  // an address inside this module

}  // namespace

// Whether [p, p + size) can be read without faulting (safe in the handler).
bool IsReadable(uintptr_t p, uintptr_t size) {
  if (size == 0) return true;
  // A range that wraps past the top of the address space is refused here; its end would lie below
  // p and the loop would accept it unchecked.
  if (p + size < p) return false;
  const uintptr_t end = p + size;
  // Goes region by region because protection can differ between them. For p = 0x1FF8 and size 16,
  // a region ending at 0x2000 moves p there, and a second query must approve the rest up to
  // 0x2008.
  while (p < end) {
    MEMORY_BASIC_INFORMATION m;
    if (VirtualQuery(reinterpret_cast<LPCVOID>(p), &m, sizeof m) != sizeof m || !ReadableProtection(m))
      return false;
    const uintptr_t regionEnd = reinterpret_cast<uintptr_t>(m.BaseAddress) + m.RegionSize;
    // A region that does not reach past p would keep the loop from ever finishing.
    if (regionEnd <= p) return false;
    p = regionEnd;
  }
  return true;
}

// ---------------------------------------------------------------------------

void ReportText::Printf(const char* format, ...) {
  // With room for the terminator alone there is nothing to add, and later text is dropped.
  if (length_ + 1 >= capacity_) return;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(data_ + length_, capacity_ - length_, format, args);
  va_end(args);
  if (n <= 0) return;
  // vsnprintf returns the length the whole text would have had, not what it stored, so the sum is
  // capped. With capacity 65536, length 65530 and n = 20, the new length is 65535, the place of
  // the terminator.
  length_ = std::min(length_ + static_cast<std::size_t>(n), capacity_ - 1);
}

void ReportText::Append(const char* text) {
  if (!text) return;
  // For a buffer of at least one byte, length_ stays at or below capacity_ - 1, so this
  // subtraction cannot wrap.
  const std::size_t n = std::min(std::strlen(text), capacity_ - 1 - length_);
  std::memcpy(data_ + length_, text, n);
  length_ += n;
  data_[length_] = 0;
}

// ---------------------------------------------------------------------------

FaultHandler::FaultHandler(HMODULE module) {
  // Without a module, the one holding kSelfMarker is looked up. The unchanged-refcount flag means
  // the lookup takes no reference, so it does not keep the library loaded.
  if (!module)
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       &kSelfMarker, &module);
  if (module) LibraryFolderOf(module, libraryFolder_, sizeof libraryFolder_);
  // Sized for the longest text libraryFolder_ can hold, 2047 characters, plus the 14 of
  // "\JIX_CRASH.log" and a terminator: 2062 of 2064 bytes.
  char path[2048 + 16];
  if (!module || !FormatConfigPath(module, "JIX_CRASH", "log", path, sizeof path))
    std::snprintf(path, sizeof path, "%s\\%s.%s", libraryFolder_, "JIX_CRASH", "log");
  SetReportPath(path);
}

void FaultHandler::SetReportPath(const char* windowsPath) {
  CopyText(reportPath_, sizeof reportPath_, windowsPath);
  // Resolved now: the fault path must not search folders or allocate.
  const std::string linux = win::ToLinuxPath(reportPath_);
  CopyText(reportFile_, sizeof reportFile_, linux.c_str());
  // The temporary name differs by its suffix alone, so both files share a folder and the later
  // rename does not cross file systems.
  std::snprintf(reportTemp_, sizeof reportTemp_, "%s.tmp", reportFile_);
}

void FaultHandler::SetTablePath(const char* path) { CopyText(tablePath_, sizeof tablePath_, path); }
void FaultHandler::SetXmlPath(const char* path) { CopyText(xmlPath_, sizeof xmlPath_, path); }
void FaultHandler::SetVersionText(const char* text) { CopyText(versionText_, sizeof versionText_, text); }

void FaultHandler::Install() {
  // The first argument 1 puts this handler at the front of the vectored list. The registration_
  // test keeps a repeated call from registering it twice.
  if (!registration_) registration_ = AddVectoredExceptionHandler(1, &FaultHandler::OnException);
  // Must run before PatchHost, which takes modules_[0] as the host program.
  ListModules();
  PatchHost();
}

void FaultHandler::Rearm() {
  // state_ is left as it is: if a report was written before the detach, attaching again does not
  // allow a second one.
  armed_.store(true);
  if (!registration_) registration_ = AddVectoredExceptionHandler(1, &FaultHandler::OnException);
}

void FaultHandler::Disarm() {
  // Cleared before the removal, so a fault that arrives between the two steps already finds the
  // handler disarmed.
  armed_.store(false);
  if (registration_) {
    RemoveVectoredExceptionHandler(registration_);
    registration_ = nullptr;
  }
}

bool FaultHandler::IsRealFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case 0xC000008CUL:  // array bounds exceeded
    case 0xC00000FDUL:  // stack overflow
    case 0xC0000025UL:  // non-continuable exception
    case 0xC0000026UL:  // invalid disposition
    case 0xC0000374UL:  // heap corruption
    case 0xC0000409UL:  // stack buffer overrun
      return true;
    default: return false;
  }
}

LONG WINAPI FaultHandler::OnException(PEXCEPTION_POINTERS info) {
  if (FaultHandler* h = g_handler.load()) h->WriteReport(info);
  return EXCEPTION_CONTINUE_SEARCH;
}

void FaultHandler::WriteReport(const EXCEPTION_POINTERS* info) {
  if (!info || !info->ExceptionRecord || !armed_.load()) return;
  // Handled exceptions (C++ throws, debugger notices, guard pages) must not
  // use up the one report that a later real crash needs.
  if (!IsRealFault(info->ExceptionRecord->ExceptionCode)) return;
  int idle = kIdle;
  // One caller moves state_ from kIdle to kWriting and so owns report_ and the temporary file. A
  // second thread that faults meanwhile, or a fault raised while the report is being built, fails
  // the exchange and returns instead of recursing.
  if (!state_.compare_exchange_strong(idle, kWriting)) return;
  const int fd = open(reportTemp_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    // Back to idle rather than done, so a later fault can try again.
    state_.store(kIdle);
    return;
  }
  // The 64 KB of text sit in the object and not on the stack of the faulting thread, which may
  // have little left after a stack overflow.
  ReportText out(report_, sizeof report_);
  FormatReport(out, info);
  const bool written = WriteAll(fd, out.c_str(), out.size());
  // The result of close counts too, since some file systems report a failed write only at this
  // point.
  const bool closed = close(fd) == 0;
  // rename replaces the old report in one step, so reportFile_ holds either the previous report or
  // the complete new one, never a partial text.
  if (written && closed && rename(reportTemp_, reportFile_) == 0) {
    state_.store(kDone);
    return;
  }
  unlink(reportTemp_);
  state_.store(kIdle);
}

void FaultHandler::FormatReport(ReportText& out, const EXCEPTION_POINTERS* info) const {
  const EXCEPTION_RECORD& rec = *info->ExceptionRecord;
  // Each tag is read once into a local, so the null test and the print below use the same pointer.
  const char* b1 = BreadcrumbTag[0];
  const char* b2 = BreadcrumbTag[1];
  out.Append("------------------- JIX crash-report -------------\n");
  // Appended without a line break because the text made by ReadVersionFromContext ends in its own;
  // it is empty until a version has been set.
  out.Append(versionText_);
  out.Printf("  JIX path: %s\n", libraryFolder_);
  out.Printf("       XML: %s\n", xmlPath_);
  out.Printf("     table: %s\n", tablePath_);
  out.Printf("         1: %s\n", b1 ? b1 : "");
  out.Printf("         2: %s\n", b2 ? b2 : "");
  out.Printf("       SBC: %d\n", SwapBufferCount);
  out.Printf("       NFC: %d\n", NewtonFrameCount);
  out.Append("Loaded modules:\n");
  for (int i = 0; i < moduleCount_; ++i) {
    const Module& m = modules_[i];
    // A base of 0 marks a module whose address range could not be queried.
    if (!m.base) continue;
    out.Printf("%s, %s : %08" PRIXPTR " - %08" PRIXPTR "\n", m.name, m.version, m.base, m.end);
  }
  out.Append("--------------------------------------------------\n");
  out.Printf("Error code %08X: %s\n", static_cast<unsigned>(rec.ExceptionCode), ExceptionName(rec.ExceptionCode));
  out.Append("\n");
  const uintptr_t address = reinterpret_cast<uintptr_t>(rec.ExceptionAddress);
  const char* module = nullptr;
  uintptr_t offset = 0;
  if (FindModule(address, &module, &offset))
    out.Printf("   Address: %08" PRIXPTR " -> %s:%08" PRIXPTR "\n", address, module, offset);
  else
    out.Printf("   Address: %08" PRIXPTR " -> UNKNOWN:%08" PRIXPTR "\n", address, address);
  out.Printf("     Flags: %08X\n", static_cast<unsigned>(rec.ExceptionFlags));
  if (const CONTEXT* c = info->ContextRecord) {
    // The instruction, stack and frame pointers first: the walk below starts
    // from the frame pointer.
    out.Printf("  Registers: IP %016" PRIX64 "  SP %016" PRIX64 "  FP %016" PRIX64 "\n", uint64_t(c->Rip),
               uint64_t(c->Rsp), uint64_t(c->Rbp));
    out.Printf("       RAX %016" PRIX64 " RBX %016" PRIX64 " RCX %016" PRIX64 " RDX %016" PRIX64 "\n",
               uint64_t(c->Rax), uint64_t(c->Rbx), uint64_t(c->Rcx), uint64_t(c->Rdx));
    out.Printf("       RSI %016" PRIX64 " RDI %016" PRIX64 "  R8 %016" PRIX64 "  R9 %016" PRIX64 "\n",
               uint64_t(c->Rsi), uint64_t(c->Rdi), uint64_t(c->R8), uint64_t(c->R9));
    out.Printf("       R10 %016" PRIX64 " R11 %016" PRIX64 " R12 %016" PRIX64 " R13 %016" PRIX64 "\n",
               uint64_t(c->R10), uint64_t(c->R11), uint64_t(c->R12), uint64_t(c->R13));
    out.Printf("       R14 %016" PRIX64 " R15 %016" PRIX64 "  EFlags %08X\n", uint64_t(c->R14), uint64_t(c->R15),
               static_cast<unsigned>(c->EFlags));
  }
  // Without a context there is no frame pointer, and 0 makes WalkStack start from its own frame.
  const uintptr_t frame = info->ContextRecord ? static_cast<uintptr_t>(info->ContextRecord->Rbp) : 0;
  WalkStack(out, address, frame);
}

bool FaultHandler::FindModule(uintptr_t address, const char** name, uintptr_t* offset) const {
  for (int i = 0; i < moduleCount_; ++i) {
    const Module& m = modules_[i];
    // The range is half open. With base 0x400000 and end 0x500000, address 0x401234 gives offset
    // 0x1234, while 0x500000 belongs to the next module. An offset stays comparable between runs
    // even when the module loads at another base.
    if (m.base && address >= m.base && address < m.end) {
      *name = m.name;
      *offset = address - m.base;
      return true;
    }
  }
  return false;
}

void FaultHandler::WalkStack(ReportText& out, uintptr_t address, uintptr_t framePointer) const {
  const char* module = nullptr;
  uintptr_t offset = 0;
  const bool ownFrame = framePointer == 0;
  if (!ownFrame) {
    // For an address in no listed module, the address itself is printed in place of an offset.
    if (!FindModule(address, &module, &offset)) module = "UNKNOWN", offset = address;
    out.Printf("\n  Fault Occured At $ADDRESS:%08" PRIXPTR " ->%s:%08" PRIXPTR "\n", address, module, offset);
  } else {
    framePointer = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  }
  uintptr_t p = framePointer;
  // Nothing requires the chain to move upwards, so the frame limit is what ends one that loops
  // back on itself. A saved pointer of 0 or 1 is taken as the end of the chain.
  for (int i = 0; p != 0 && p != 1 && i < kMaxFrames; ++i) {
    // The saved frame pointer and the return address above it. A frame is
    // word-aligned; anything else is a register that was not a frame pointer.
    if (p % kWord != 0 || !IsReadable(p, 2 * kWord)) {
      out.Printf("         frame %08" PRIXPTR " cannot be read\n", p);
      break;
    }
    const uintptr_t next = ReadWord(p);
    const uintptr_t ret = ReadWord(p + kWord);
    out.Append("         with ");
    // The bytes between the return address and the next frame are dumped, at most 20. With 8-byte
    // words, p = 0x1000 and next = 0x1020, the return address is at 0x1008, args is 0x1010 and
    // count is 16.
    const uintptr_t args = p + 2 * kWord;
    // A next pointer at or below args, such as the 0 that ends a chain, gives no bytes instead of
    // a wrapped count.
    uintptr_t count = next > args ? next - args : 0;
    if (count > 20) count = 20;
    // The earlier check covered just the two words of the frame, so this range needs its own.
    if (count && IsReadable(args, count))
      for (uintptr_t k = 0; k < count; ++k) out.Printf("%02X ", ReadByte(args + k));
    out.Append("\n\n");
    if (ownFrame && i == 1) out.Append("****************************************************\n         Fault Occured Here:\n");
    if (!FindModule(ret, &module, &offset)) module = "UNKNOWN", offset = ret;
    out.Printf("   Address: %08" PRIXPTR " -> %s:%08" PRIXPTR "\n", ret, module, offset);
    out.Printf("*** %2d called from $ADDRESS:%08" PRIXPTR "\n", i, ret);
    // A zero return address is still printed, then ends the walk.
    if (ret == 0) break;
    p = next;
  }
}

void FaultHandler::ListModules() {
  moduleCount_ = 0;
  HANDLE process = GetCurrentProcess();
  DWORD needed = 0;
  // The first call passes no array and asks for the size in bytes.
  if (!EnumProcessModules(process, nullptr, 0, &needed) || needed == 0) return;
  HMODULE handles[kMaxModules];
  DWORD filled = 0;
  if (!EnumProcessModules(process, handles, sizeof handles, &filled)) return;
  // The reported size covers the whole list even when the array was too small, so the loop has its
  // own limit: with 300 modules and 8-byte handles, 2400 / 8 gives 300, and 256 are kept. Taking
  // the smaller of the two sizes allows for a list that changed between the calls.
  const DWORD count = std::min<DWORD>(filled, needed) / sizeof(HMODULE);
  for (DWORD i = 0; i < count && i < static_cast<DWORD>(kMaxModules); ++i) {
    Module& m = modules_[moduleCount_];
    // Entries are reused when the list is taken again. Zeroing first means a failed query below
    // leaves an empty name or version, or base 0, rather than old values.
    std::memset(&m, 0, sizeof m);
    GetModuleBaseNameA(process, handles[i], m.name, sizeof m.name);
    MODULEINFO info{};
    if (GetModuleInformation(process, handles[i], &info, sizeof info)) {
      m.base = reinterpret_cast<uintptr_t>(info.lpBaseOfDll);
      m.end = m.base + info.SizeOfImage;
    }
    // The buffer starts zeroed and its last byte is never offered, so path is terminated even when
    // the call fails or fills it.
    char path[2048] = {};
    GetModuleFileNameExA(process, handles[i], path, 2047);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    // Version blocks of 1 MiB or more are skipped, which bounds the allocation below. Allocating
    // is acceptable here because the fault path does not call this method.
    if (size > 0 && size < (1u << 20)) {
      std::string block(size, '\0');
      VS_FIXEDFILEINFO* fixed = nullptr;
      UINT len = 0;
      if (GetFileVersionInfoA(path, 0, size, block.data()) &&
          VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &len) && fixed &&
          len >= sizeof(VS_FIXEDFILEINFO) && fixed->dwSignature == 0xFEEF04BD)
        std::snprintf(m.version, sizeof m.version, "%d.%d.%d.%d", int(fixed->dwFileVersionMS >> 16),
                      int(fixed->dwFileVersionMS & 0xFFFF), int(fixed->dwFileVersionLS >> 16),
                      int(fixed->dwFileVersionLS & 0xFFFF));
    }
    ++moduleCount_;
  }
}

int FaultHandler::PatchHost() {
  // Needs a filled module list; without one, or without the host's range, nothing is touched.
  if (moduleCount_ == 0 || !modules_[0].base) return 0;
  // JIX linked into the program itself rather than loaded into a host: the
  // image is JIX's own, whose code holds the same bytes where a loop runs to
  // 800 (a table of 100 pointers), so a rewrite would break JIX.
  const auto self = reinterpret_cast<uintptr_t>(&kSelfMarker);
  if (self >= modules_[0].base && self < modules_[0].end) return 0;
  // Only the mapped parts of the image are read: a loaded image may have
  // holes between its segments.
  uintptr_t at = modules_[0].base;
  const uintptr_t end = modules_[0].end;
  unsigned char compare800[6];
  std::memcpy(compare800, kHostCompare62240, 6);
  compare800[3] = kImmediate800Low;
  int rewritten = 0;
  while (at < end) {
    MEMORY_BASIC_INFORMATION m{};
    if (VirtualQuery(reinterpret_cast<LPCVOID>(at), &m, sizeof m) != sizeof m || m.RegionSize == 0) break;
    uintptr_t regionEnd = reinterpret_cast<uintptr_t>(m.BaseAddress) + m.RegionSize;
    // The last region may reach past the image, so it is cut there to keep the search within the
    // host.
    if (regionEnd > end) regionEnd = end;
    if (regionEnd <= at) break;
    // Regions that cannot be read are stepped over, not treated as the end of the image.
    if (ReadableProtection(m)) {
      const auto* regionLast = reinterpret_cast<const unsigned char*>(regionEnd);
      for (const unsigned char* p = reinterpret_cast<const unsigned char*>(at);
           (p = FindPattern(p, regionLast, compare800)) != regionLast; p += 6) {
        auto* bytes = const_cast<unsigned char*>(p);
        DWORD old = 0, ignored = 0;
        // If the page cannot be made writable, continue still runs the p += 6 step, so the search
        // goes on behind this match and the match is not counted.
        if (!VirtualProtect(bytes, 6, PAGE_EXECUTE_READWRITE, &old)) continue;
        std::memcpy(bytes, kHostCompare62240, 6);
        // Puts back the protection the code had, so the page does not stay writable.
        VirtualProtect(bytes, 6, old, &ignored);
        ++rewritten;
      }
    }
    at = regionEnd;
  }
  return rewritten;
}

// ---------------------------------------------------------------------------

namespace {
// A closed pipe or a file size limit ends a process that keeps their default
// action in the middle of a save; ignored, the write fails and is told. A
// host's own choice for them stays.
void IgnoreWriteSignals() {
  for (const int sig : {SIGPIPE, SIGXFSZ}) {
    struct sigaction current {};
    // With SA_SIGINFO the host's handler is kept in another field, so sa_handler says nothing
    // about it; the flag alone is enough to leave the signal as it is.
    if (sigaction(sig, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL)
      continue;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(sig, &ignore, nullptr);
  }
}
}  // namespace

FaultHandler* InstallFaultHandler(HMODULE module) {
  BreadcrumbTag[0] = JIX_TAG("debug", "InstallFaultHandler");
  IgnoreWriteSignals();
  // Once a handler exists the module argument has no effect, and the paths and module list from
  // the first installation stay in use.
  if (FaultHandler* h = g_handler.load()) {
    h->Rearm();  // attached again after a detach
    return h;
  }
  // Placement new into g_handlerStorage. The destructor is not run here, so pointers given out by
  // GetFaultHandler stay valid while the library is loaded.
  auto* h = new (g_handlerStorage) FaultHandler(module);
  // Stored before Install because OnException finds the object through g_handler, and a fault can
  // arrive as soon as the registration is made.
  g_handler.store(h);
  h->Install();
  return h;
}

FaultHandler* GetFaultHandler() { return g_handler.load(); }

void DisarmFaultHandler() {
  if (FaultHandler* h = g_handler.load()) h->Disarm();
}

void FaultHandler::ReadVersionFromContext() {
  // glGetString returns null when it fails, and the report then shows an empty string in that
  // place.
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  char text[1024];
  std::snprintf(text, sizeof text, " JIX_Version: %s  renderer: %s\n   version: %s\n", kJixVersion,
                renderer ? renderer : "", version ? version : "");
  SetVersionText(text);
}

void SetCrashReportVersion() {
  // Does nothing before a handler is installed, and the same goes for the two path setters below:
  // a value given too early is not kept for later.
  if (FaultHandler* h = g_handler.load()) h->ReadVersionFromContext();
}

void SetCrashReportTablePath(const char* path) {
  if (FaultHandler* h = g_handler.load()) h->SetTablePath(path);
}

void SetCrashReportXmlPath(const char* path) {
  if (FaultHandler* h = g_handler.load()) h->SetXmlPath(path);
}
