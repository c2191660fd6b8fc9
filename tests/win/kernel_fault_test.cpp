// Vectored exception handlers on real faults, page protection and memory
// queries. Runs with AddressSanitizer's own fault handling off (see CMake).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kernel_test_util.h"

namespace {

const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// --- a fault fixed by the handler, in this process -------------------------

struct Seen {
  int calls = 0;
  DWORD code = 0;
  ULONG_PTR kind = 99, address = 0;
  void* fault_at = nullptr;
  DWORD64 rip = 0;
  DWORD old_protect = 0;
  bool on_alt_stack = false;
};
Seen g_seen;
char* g_page = nullptr;
int g_second_calls = 0;

LONG WINAPI MakeWritable(PEXCEPTION_POINTERS info) {
  const EXCEPTION_RECORD& r = *info->ExceptionRecord;
  const auto touched = static_cast<uintptr_t>(r.ExceptionInformation[1]);
  const auto page = reinterpret_cast<uintptr_t>(g_page);
  if (r.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || touched < page || touched >= page + kPage)
    return EXCEPTION_CONTINUE_SEARCH;
  g_seen.calls++;
  g_seen.code = r.ExceptionCode;
  g_seen.kind = r.ExceptionInformation[0];
  g_seen.address = touched;
  g_seen.fault_at = r.ExceptionAddress;
  g_seen.rip = info->ContextRecord->Rip;
  stack_t ss;
  int local = 0;
  if (sigaltstack(nullptr, &ss) == 0 && !(ss.ss_flags & SS_DISABLE)) {
    const auto here = reinterpret_cast<uintptr_t>(&local);
    const auto base = reinterpret_cast<uintptr_t>(ss.ss_sp);
    g_seen.on_alt_stack = here >= base && here < base + ss.ss_size;
  }
  VirtualProtect(g_page, kPage, PAGE_READWRITE, &g_seen.old_protect);
  return EXCEPTION_CONTINUE_EXECUTION;
}

LONG WINAPI CountSecond(PEXCEPTION_POINTERS) {
  ++g_second_calls;
  return EXCEPTION_CONTINUE_SEARCH;
}

TEST(VectoredHandlers, FixAFaultAndResume) {
  g_page = static_cast<char*>(mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(g_page, MAP_FAILED);
  PVOID second = AddVectoredExceptionHandler(0, CountSecond);
  PVOID first = AddVectoredExceptionHandler(1, MakeWritable);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  volatile char* target = g_page + 123;
  *target = 42;  // faults once; the handler makes the page writable

  EXPECT_EQ(g_page[123], 42);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.code, EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(g_seen.kind, 1u);  // a write
  EXPECT_EQ(g_seen.address, reinterpret_cast<ULONG_PTR>(g_page + 123));
  EXPECT_NE(g_seen.fault_at, nullptr);
  EXPECT_EQ(reinterpret_cast<DWORD64>(g_seen.fault_at), g_seen.rip);
  EXPECT_EQ(g_seen.old_protect, DWORD(PAGE_READONLY));
  EXPECT_TRUE(g_seen.on_alt_stack);
  EXPECT_EQ(g_second_calls, 0);  // the first handler ended the search

  EXPECT_EQ(RemoveVectoredExceptionHandler(first), 1u);
  EXPECT_EQ(RemoveVectoredExceptionHandler(first), 0u);
  EXPECT_EQ(RemoveVectoredExceptionHandler(second), 1u);
  EXPECT_EQ(AddVectoredExceptionHandler(1, nullptr), nullptr);
  munmap(g_page, kPage);
}

LONG WINAPI EditContext(PEXCEPTION_POINTERS info) {
  ++g_seen.calls;
  info->ContextRecord->Rax = 1234;
  return info->ExceptionRecord->ExceptionCode == 0xE0000001 ? EXCEPTION_CONTINUE_EXECUTION
                                                             : EXCEPTION_CONTINUE_SEARCH;
}

TEST(VectoredHandlers, MadeUpExceptionsReachTheHandlers) {
  g_seen = Seen{};
  PVOID h = AddVectoredExceptionHandler(1, EditContext);
  EXCEPTION_RECORD rec{};
  CONTEXT ctx{};
  EXCEPTION_POINTERS info{&rec, &ctx};
  rec.ExceptionCode = 0xE0000001;
  EXPECT_EQ(win::DispatchException(&info), EXCEPTION_CONTINUE_EXECUTION);
  EXPECT_EQ(ctx.Eax, 1234u);  // the 32-bit name reads the same register
  rec.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  EXPECT_EQ(win::DispatchException(&info), EXCEPTION_CONTINUE_SEARCH);
  EXPECT_EQ(g_seen.calls, 2);
  RemoveVectoredExceptionHandler(h);
  EXPECT_EQ(win::DispatchException(&info), EXCEPTION_CONTINUE_SEARCH);
  EXPECT_EQ(g_seen.calls, 2);
}

// --- faults that end a child process ---------------------------------------

int g_pipe = -1;

void Report(const std::string& s) {
  ssize_t n = write(g_pipe, s.data(), s.size());
  (void)n;
}

LONG WINAPI ReportAndGoOn(PEXCEPTION_POINTERS info) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "code=%08X kind=%lu addr=%lx bp=%d|", info->ExceptionRecord->ExceptionCode,
                static_cast<unsigned long>(info->ExceptionRecord->ExceptionInformation[0]),
                static_cast<unsigned long>(info->ExceptionRecord->ExceptionInformation[1]),
                info->ContextRecord->Ebp != 0);
  Report(buf);
  return 1;  // anything but CONTINUE_EXECUTION lets the fault go on
}

LONG WINAPI ReportSecond(PEXCEPTION_POINTERS) {
  Report("second|");
  return EXCEPTION_CONTINUE_SEARCH;
}

void PreviousHandler(int, siginfo_t*, void*) {
  Report("previous|");
  _exit(42);
}

__attribute__((noinline)) void ReadBadAddress() {
  volatile uintptr_t bad = 0x10;  // not a constant, so the compiler keeps the read
  volatile int* p = reinterpret_cast<volatile int*>(bad);
  (void)*p;
}

__attribute__((noinline)) void DivideByZero() {
  unsigned a = 7, zero = 0;
  // In assembly, so the sanitizer's own check does not come first.
  asm volatile("xorl %%edx, %%edx\n\tdivl %1" : "+a"(a) : "r"(zero) : "edx");
}

__attribute__((noinline)) void IllegalInstruction() { asm volatile("ud2"); }

struct Outcome {
  int status = 0;
  std::string report;
};

// Runs `fault` in a child with the handlers installed; returns how the child
// ended and what the handlers wrote.
Outcome RunChild(void (*fault)(), bool with_previous) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    g_pipe = fds[1];
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (with_previous) {
      struct sigaction sa {};
      sa.sa_sigaction = PreviousHandler;
      sa.sa_flags = SA_SIGINFO;
      sigemptyset(&sa.sa_mask);
      for (int sig : {SIGSEGV, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
    }
    AddVectoredExceptionHandler(0, ReportSecond);
    AddVectoredExceptionHandler(1, ReportAndGoOn);
    fault();
    _exit(0);  // not reached
  }
  close(fds[1]);
  Outcome out;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.report.append(buf, n);
  close(fds[0]);
  waitpid(pid, &out.status, 0);
  return out;
}

TEST(VectoredHandlers, AFaultGoesOnToTheDefaultAction) {
  Outcome o = RunChild(ReadBadAddress, false);
  ASSERT_TRUE(WIFSIGNALED(o.status)) << o.report;
  EXPECT_EQ(WTERMSIG(o.status), SIGSEGV);
  EXPECT_EQ(o.report, "code=C0000005 kind=0 addr=10 bp=1|second|");
}

TEST(VectoredHandlers, AFaultGoesOnToThePreviousSignalHandler) {
  Outcome o = RunChild(ReadBadAddress, true);
  ASSERT_TRUE(WIFEXITED(o.status)) << o.report;
  EXPECT_EQ(WEXITSTATUS(o.status), 42);
  EXPECT_EQ(o.report, "code=C0000005 kind=0 addr=10 bp=1|second|previous|");
}

TEST(VectoredHandlers, ArithmeticAndIllegalInstructionFaults) {
  struct Case {
    void (*fault)();
    int signal;
    const char* code;
  } cases[] = {
      {DivideByZero, SIGFPE, "code=C0000094"},
      {IllegalInstruction, SIGILL, "code=C000001D"},
  };
  for (const Case& c : cases) {
    Outcome o = RunChild(c.fault, false);
    ASSERT_TRUE(WIFSIGNALED(o.status)) << o.report;
    EXPECT_EQ(WTERMSIG(o.status), c.signal);
    EXPECT_EQ(o.report.substr(0, 13), c.code);
    EXPECT_NE(o.report.find("second|"), std::string::npos);
  }
}

// --- page protection and queries ------------------------------------------

extern "C" __attribute__((noinline)) int PatchMe() { return 7; }

TEST(PageProtection, MakesACodePageWritableForAPatch) {
  int (*volatile fn)() = PatchMe;
  ASSERT_EQ(fn(), 7);
  auto* code = reinterpret_cast<unsigned char*>(PatchMe);
  MEMORY_BASIC_INFORMATION mbi;
  ASSERT_EQ(VirtualQuery(code, &mbi, sizeof mbi), sizeof mbi);
  EXPECT_EQ(mbi.Protect, DWORD(PAGE_EXECUTE_READ));
  EXPECT_EQ(mbi.Type, DWORD(MEM_IMAGE));

  // mov eax, 42; ret
  const unsigned char patch[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(code, sizeof patch, PAGE_EXECUTE_READWRITE, &old));
  EXPECT_EQ(old, DWORD(PAGE_EXECUTE_READ));
  ASSERT_EQ(VirtualQuery(code, &mbi, sizeof mbi), sizeof mbi);
  EXPECT_EQ(mbi.Protect, DWORD(PAGE_EXECUTE_READWRITE));
  std::memcpy(code, patch, sizeof patch);
  DWORD during = 0;
  ASSERT_TRUE(VirtualProtect(code, sizeof patch, old, &during));
  EXPECT_EQ(during, DWORD(PAGE_EXECUTE_READWRITE));
  ASSERT_EQ(VirtualQuery(code, &mbi, sizeof mbi), sizeof mbi);
  EXPECT_EQ(mbi.Protect, DWORD(PAGE_EXECUTE_READ));
  EXPECT_EQ(fn(), 42);
}

TEST(PageProtection, Errors) {
  DWORD old;
  int local = 0;
  EXPECT_FALSE(VirtualProtect(&local, 4, PAGE_READWRITE, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(VirtualProtect(&local, 4, 0x1234, &old));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  void* p = mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  munmap(p, kPage);
  EXPECT_FALSE(VirtualProtect(p, 4, PAGE_READWRITE, &old));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
}

TEST(MemoryQuery, DescribesMappingsAndGaps) {
  // Three pages: read-write, inaccessible, then a hole.
  auto* base = static_cast<char*>(mmap(nullptr, 3 * kPage, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  ASSERT_EQ(mprotect(base + kPage, kPage, PROT_NONE), 0);
  ASSERT_EQ(munmap(base + 2 * kPage, kPage), 0);

  MEMORY_BASIC_INFORMATION m;
  ASSERT_EQ(VirtualQuery(base + 10, &m, sizeof m), sizeof m);
  EXPECT_EQ(m.BaseAddress, base);
  EXPECT_EQ(m.RegionSize, kPage);
  EXPECT_EQ(m.State, DWORD(MEM_COMMIT));
  EXPECT_EQ(m.Protect, DWORD(PAGE_READWRITE));
  EXPECT_EQ(m.Type, DWORD(MEM_PRIVATE));

  ASSERT_EQ(VirtualQuery(base + kPage + 5, &m, sizeof m), sizeof m);
  EXPECT_EQ(m.BaseAddress, base + kPage);
  EXPECT_EQ(m.State, DWORD(MEM_RESERVE));
  EXPECT_EQ(m.Protect, 0u);

  ASSERT_EQ(VirtualQuery(base + 2 * kPage, &m, sizeof m), sizeof m);
  if (m.State == MEM_FREE) {  // unless something else was mapped there meanwhile
    EXPECT_EQ(m.Protect, DWORD(PAGE_NOACCESS));
    EXPECT_GE(m.RegionSize, kPage);
  }
  munmap(base, 2 * kPage);

  int on_stack = 0;
  ASSERT_EQ(VirtualQuery(&on_stack, &m, sizeof m), sizeof m);
  EXPECT_EQ(m.State, DWORD(MEM_COMMIT));
  EXPECT_EQ(m.Protect, DWORD(PAGE_READWRITE));
  EXPECT_EQ(VirtualQuery(reinterpret_cast<void*>(uintptr_t(1) << 50), &m, sizeof m), 0u);
  EXPECT_EQ(VirtualQuery(&on_stack, &m, sizeof m - 1), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_LENGTH));
}

}  // namespace
