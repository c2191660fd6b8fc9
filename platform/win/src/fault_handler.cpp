// Vectored exception handlers over fault signals, and page protection and
// queries over mprotect and /proc/self/maps.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kernel_internal.h"

using namespace win::detail;

namespace {

struct Registration {
  PVECTORED_EXCEPTION_HANDLER fn;
};

// Published lists are never changed or freed: a fault on another thread may
// be walking one while a handler is added or removed.
struct HandlerList {
  std::vector<Registration*> items;
};

struct Handlers {
  std::mutex lock;
  std::vector<std::unique_ptr<Registration>> registrations;
  std::vector<std::unique_ptr<HandlerList>> lists;
};

Handlers& handlers() {
  static Handlers* h = new Handlers;
  return *h;
}

std::atomic<const HandlerList*> g_current{nullptr};
struct sigaction g_previous[NSIG];
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr std::size_t kAltStackSize = 256 * 1024;  // room for a handler that writes a report

// The alternate stack of a thread that added a handler; removed when the
// thread ends.
struct AltStack {
  void* memory = nullptr;
  ~AltStack() {
    if (!memory) return;
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
    munmap(memory, kAltStackSize);
  }
};
thread_local AltStack t_alt_stack;

void EnsureAltStack() {
  if (t_alt_stack.memory) return;
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // has one
  void* p = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = p;
  ss.ss_size = kAltStackSize;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(p, kAltStackSize);
    return;
  }
  t_alt_stack.memory = p;
}

LONG RunHandlers(PEXCEPTION_POINTERS info) {
  const HandlerList* list = g_current.load(std::memory_order_acquire);
  if (!list) return EXCEPTION_CONTINUE_SEARCH;
  for (Registration* r : list->items)
    if (r->fn(info) == EXCEPTION_CONTINUE_EXECUTION) return EXCEPTION_CONTINUE_EXECUTION;
  return EXCEPTION_CONTINUE_SEARCH;
}

DWORD CodeOf(int sig, const siginfo_t* si) {
  switch (sig) {
    case SIGSEGV: return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS: return si->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
      return si->si_code == ILL_PRVOPC || si->si_code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION
                                                                    : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      switch (si->si_code) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        default: return EXCEPTION_FLT_INVALID_OPERATION;
      }
    default: return 0;
  }
}

void ToContext(const ucontext_t* uc, CONTEXT* c) {
  const greg_t* g = uc->uc_mcontext.gregs;
  c->ContextFlags = 0x0010001F;  // x86-64: control, integer, segments
  c->EFlags = static_cast<DWORD>(g[REG_EFL]);
  c->Rax = g[REG_RAX];
  c->Rbx = g[REG_RBX];
  c->Rcx = g[REG_RCX];
  c->Rdx = g[REG_RDX];
  c->Rsi = g[REG_RSI];
  c->Rdi = g[REG_RDI];
  c->Rbp = g[REG_RBP];
  c->Rsp = g[REG_RSP];
  c->R8 = g[REG_R8];
  c->R9 = g[REG_R9];
  c->R10 = g[REG_R10];
  c->R11 = g[REG_R11];
  c->R12 = g[REG_R12];
  c->R13 = g[REG_R13];
  c->R14 = g[REG_R14];
  c->R15 = g[REG_R15];
  c->Rip = g[REG_RIP];
  const uint64_t seg = static_cast<uint64_t>(g[REG_CSGSFS]);
  c->SegCs = static_cast<WORD>(seg);
  c->SegGs = static_cast<WORD>(seg >> 16);
  c->SegFs = static_cast<WORD>(seg >> 32);
}

void FromContext(const CONTEXT* c, ucontext_t* uc) {
  greg_t* g = uc->uc_mcontext.gregs;
  g[REG_EFL] = (g[REG_EFL] & ~greg_t(0xFFFFFFFF)) | c->EFlags;
  g[REG_RAX] = c->Rax;
  g[REG_RBX] = c->Rbx;
  g[REG_RCX] = c->Rcx;
  g[REG_RDX] = c->Rdx;
  g[REG_RSI] = c->Rsi;
  g[REG_RDI] = c->Rdi;
  g[REG_RBP] = c->Rbp;
  g[REG_RSP] = c->Rsp;
  g[REG_R8] = c->R8;
  g[REG_R9] = c->R9;
  g[REG_R10] = c->R10;
  g[REG_R11] = c->R11;
  g[REG_R12] = c->R12;
  g[REG_R13] = c->R13;
  g[REG_R14] = c->R14;
  g[REG_R15] = c->R15;
  g[REG_RIP] = c->Rip;
}

// The fault goes on as if we had not been there: to the handler installed
// before ours, or to the default action.
void PassOn(int sig, siginfo_t* si, void* raw) {
  const struct sigaction& prev = g_previous[sig];
  if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
    prev.sa_sigaction(sig, si, raw);
    return;
  }
  if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
    return;
  }
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // A fault happens again when we return; a sent signal has to be sent again.
  if (si->si_code <= 0) raise(sig);
}

void OnSignal(int sig, siginfo_t* si, void* raw) {
  const int saved_errno = errno;
  auto* uc = static_cast<ucontext_t*>(raw);
  EXCEPTION_RECORD rec{};
  CONTEXT ctx{};
  ToContext(uc, &ctx);
  rec.ExceptionCode = CodeOf(sig, si);
  rec.ExceptionAddress = reinterpret_cast<PVOID>(ctx.Rip);
  if (sig == SIGSEGV || sig == SIGBUS) {
    const greg_t err = uc->uc_mcontext.gregs[REG_ERR];
    rec.NumberParameters = 2;
    rec.ExceptionInformation[0] = (err & 0x10) ? 8 : (err & 0x2) ? 1 : 0;
    rec.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(si->si_addr);
  }
  EXCEPTION_POINTERS info{&rec, &ctx};
  if (RunHandlers(&info) == EXCEPTION_CONTINUE_EXECUTION) {
    FromContext(&ctx, uc);
    errno = saved_errno;
    return;
  }
  errno = saved_errno;
  PassOn(sig, si, raw);
}

DWORD ProtectionOf(bool r, bool w, bool x) {
  if (x) return w ? PAGE_EXECUTE_READWRITE : r ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
  if (w) return PAGE_READWRITE;
  return r ? PAGE_READONLY : PAGE_NOACCESS;
}

bool ProtFrom(DWORD protect, int* prot) {
  switch (protect & 0xFF) {
    case PAGE_NOACCESS: *prot = PROT_NONE; return true;
    case PAGE_READONLY: *prot = PROT_READ; return true;
    case PAGE_READWRITE:
    case PAGE_WRITECOPY: *prot = PROT_READ | PROT_WRITE; return true;
    case PAGE_EXECUTE: *prot = PROT_EXEC; return true;
    case PAGE_EXECUTE_READ: *prot = PROT_READ | PROT_EXEC; return true;
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY: *prot = PROT_READ | PROT_WRITE | PROT_EXEC; return true;
    default: return false;
  }
}

// Reads /proc/self/maps line by line with no allocation, so a fault handler
// may use it.
struct MapsReader {
  int fd = -1;
  char buf[4096];
  ssize_t len = 0;
  ssize_t pos = 0;
  bool eof = false;

  bool Line(char* line, std::size_t cap) {
    std::size_t n = 0;
    bool any = false;
    for (;;) {
      if (pos == len) {
        if (eof) break;
        ssize_t k = read(fd, buf, sizeof buf);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
          eof = true;
          break;
        }
        len = k;
        pos = 0;
      }
      char c = buf[pos++];
      any = true;
      if (c == '\n') break;
      if (n + 1 < cap) line[n++] = c;
    }
    line[n] = 0;
    return any;
  }
};

struct MapLine {
  uintptr_t start = 0, end = 0;
  bool r = false, w = false, x = false, shared = false;
  bool file = false;
};

const char* Hex(const char* p, uintptr_t* out) {
  uintptr_t v = 0;
  for (;; ++p) {
    char c = *p;
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) break;
    v = v * 16 + static_cast<uintptr_t>(d);
  }
  *out = v;
  return p;
}

bool ParseMapLine(const char* s, MapLine* m) {
  s = Hex(s, &m->start);
  if (*s++ != '-') return false;
  s = Hex(s, &m->end);
  if (*s++ != ' ') return false;
  if (std::strlen(s) < 4) return false;
  m->r = s[0] == 'r';
  m->w = s[1] == 'w';
  m->x = s[2] == 'x';
  m->shared = s[3] == 's';
  s += 4;
  // offset, device, inode
  for (int field = 0; field < 3; ++field) {
    while (*s == ' ') ++s;
    const char* begin = s;
    while (*s && *s != ' ') ++s;
    if (field == 2) m->file = !(s - begin == 1 && *begin == '0');
  }
  return m->end > m->start;
}

constexpr uintptr_t kUserLimit = uintptr_t(1) << 47;

}  // namespace

namespace win {
LONG DispatchException(PEXCEPTION_POINTERS info) {
  if (!info) return EXCEPTION_CONTINUE_SEARCH;
  return RunHandlers(info);
}
}  // namespace win

WIN_EXPORT PVOID WINAPI AddVectoredExceptionHandler(ULONG First, PVECTORED_EXCEPTION_HANDLER Handler) {
  if (!Handler) return Fail(ERROR_INVALID_PARAMETER, PVOID(nullptr));
  Handlers& h = handlers();
  std::lock_guard<std::mutex> g(h.lock);
  h.registrations.push_back(std::make_unique<Registration>(Registration{Handler}));
  Registration* reg = h.registrations.back().get();
  auto next = std::make_unique<HandlerList>();
  if (const HandlerList* cur = g_current.load(std::memory_order_acquire)) next->items = cur->items;
  if (First)
    next->items.insert(next->items.begin(), reg);
  else
    next->items.push_back(reg);
  g_current.store(next.get(), std::memory_order_release);
  h.lists.push_back(std::move(next));
  // Handlers run before any signal handler: take the signal back when
  // someone installed theirs over ours, and pass faults on to theirs.
  for (int sig : kSignals) {
    struct sigaction cur{};
    sigaction(sig, nullptr, &cur);
    if ((cur.sa_flags & SA_SIGINFO) && cur.sa_sigaction == OnSignal) continue;
    struct sigaction sa{};
    sa.sa_sigaction = OnSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, &g_previous[sig]);
  }
  EnsureAltStack();
  return reg;
}

WIN_EXPORT ULONG WINAPI RemoveVectoredExceptionHandler(PVOID Handle) {
  Handlers& h = handlers();
  std::lock_guard<std::mutex> g(h.lock);
  const HandlerList* cur = g_current.load(std::memory_order_acquire);
  if (!cur) return 0;
  auto next = std::make_unique<HandlerList>(*cur);
  auto it = std::find(next->items.begin(), next->items.end(), static_cast<Registration*>(Handle));
  if (it == next->items.end()) return 0;
  next->items.erase(it);
  g_current.store(next.get(), std::memory_order_release);
  h.lists.push_back(std::move(next));
  return 1;
}

WIN_EXPORT SIZE_T WINAPI VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer,
                                      SIZE_T dwLength) {
  if (!lpBuffer || dwLength < sizeof(MEMORY_BASIC_INFORMATION)) return Fail(ERROR_BAD_LENGTH, SIZE_T(0));
  const uintptr_t a = reinterpret_cast<uintptr_t>(lpAddress);
  const uintptr_t page = a & ~(static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)) - 1);
  MEMORY_BASIC_INFORMATION& m = *lpBuffer;
  std::memset(&m, 0, sizeof m);
  m.BaseAddress = reinterpret_cast<PVOID>(page);
  MapsReader reader;
  reader.fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (reader.fd < 0) return Fail(ERROR_ACCESS_DENIED, SIZE_T(0));
  char line[512];
  MapLine ml;
  bool found = false;
  uintptr_t gap_end = kUserLimit;
  while (reader.Line(line, sizeof line)) {
    if (!ParseMapLine(line, &ml)) continue;
    if (a < ml.start) {
      gap_end = ml.start;
      break;
    }
    if (a < ml.end) {
      found = true;
      break;
    }
  }
  close(reader.fd);
  if (found) {
    const bool any = ml.r || ml.w || ml.x;
    m.AllocationBase = reinterpret_cast<PVOID>(ml.start);
    m.AllocationProtect = any ? ProtectionOf(ml.r, ml.w, ml.x) : PAGE_NOACCESS;
    m.RegionSize = ml.end - page;
    m.State = any ? MEM_COMMIT : MEM_RESERVE;
    m.Protect = any ? ProtectionOf(ml.r, ml.w, ml.x) : 0;
    m.Type = ml.shared ? MEM_MAPPED : ml.file ? MEM_IMAGE : MEM_PRIVATE;
    return sizeof m;
  }
  if (a >= kUserLimit) return Fail(ERROR_INVALID_PARAMETER, SIZE_T(0));
  m.RegionSize = gap_end - page;
  m.State = MEM_FREE;
  m.Protect = PAGE_NOACCESS;
  return sizeof m;
}

WIN_EXPORT BOOL WINAPI VirtualProtect(LPVOID lpAddress, SIZE_T dwSize, DWORD flNewProtect,
                                      PDWORD lpflOldProtect) {
  if (!lpflOldProtect) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  int prot;
  if (!ProtFrom(flNewProtect, &prot)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  MEMORY_BASIC_INFORMATION mbi;
  if (!VirtualQuery(lpAddress, &mbi, sizeof mbi) || mbi.State == MEM_FREE)
    return Fail(ERROR_INVALID_ADDRESS, FALSE);
  const uintptr_t pagesize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t a = reinterpret_cast<uintptr_t>(lpAddress);
  const uintptr_t start = a & ~(pagesize - 1);
  const uintptr_t last = a + (dwSize ? dwSize : 1);
  const uintptr_t end = (last + pagesize - 1) & ~(pagesize - 1);
  if (mprotect(reinterpret_cast<void*>(start), end - start, prot) != 0)
    return Fail(errno == ENOMEM ? DWORD(ERROR_INVALID_ADDRESS) : ErrorFromErrno(errno), FALSE);
  *lpflOldProtect = mbi.State == MEM_COMMIT ? mbi.Protect : PAGE_NOACCESS;
  return TRUE;
}
