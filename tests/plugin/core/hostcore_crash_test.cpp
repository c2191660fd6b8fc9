// The crash report: its text for made-up exceptions and stacks, and real
// faults in child processes (forked, and pinball-host with a library that
// installs the handler) that write JIX_CRASH.log beside the module.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/crash_report.h"
#include "entry/dllmain.h"
#include "tablebuilder/table_builder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A fresh folder holding a copy of the anchor module: whatever is kept
// "beside the library" lands there.
struct ModuleFolder {
  fs::path dir;
  fs::path module;
  explicit ModuleFolder(const std::string& name) {
    dir = fs::path(testing::TempDir()) / ("hostcore_crash_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    module = dir / "libhostcore_anchor.so";
    fs::copy_file(ANCHOR_MODULE_PATH, module);
  }
  ~ModuleFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path Report() const { return dir / "JIX_CRASH.log"; }
};

EXCEPTION_POINTERS MadeUp(EXCEPTION_RECORD& rec, CONTEXT& ctx, DWORD code, uintptr_t address, uintptr_t frame) {
  rec = EXCEPTION_RECORD{};
  ctx = CONTEXT{};
  rec.ExceptionCode = code;
  rec.ExceptionAddress = reinterpret_cast<PVOID>(address);
  ctx.Rbp = frame;
  return EXCEPTION_POINTERS{&rec, &ctx};
}

std::string Hex(uintptr_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08lX", static_cast<unsigned long>(v));
  return buf;
}

// ---- the report's text ----------------------------------------------------

TEST(CrashReport, NamesTheFaultTheBreadcrumbsAndTheModules) {
  ModuleFolder folder("text");
  HMODULE anchor = LoadLibraryA(folder.module.c_str());
  ASSERT_NE(anchor, nullptr);
  auto handler = std::make_unique<FaultHandler>(anchor);
  handler->ListModules();
  ASSERT_GT(handler->ModuleCount(), 1);
  EXPECT_STREQ(handler->ModuleAt(0).name, "hostcore_crash_test");  // the program first

  BreadcrumbTag[0] = "TAG: FILE=dllmain, LINE=3975, FUNC=DllMain";
  BreadcrumbTag[1] = "TAG: FILE=JIX, LINE=12, FUNC=Routed_SwapBuffers";
  SwapBufferCount = 321;
  NewtonFrameCount = 654;
  handler->SetTablePath("C:\\tables\\demo.fpt");
  handler->SetXmlPath("C:\\tables\\demo.xml");

  struct Case {
    DWORD code;
    const char* name;
  };
  const Case cases[] = {{EXCEPTION_ACCESS_VIOLATION, "ACCESS VIOLATION"},
                        {EXCEPTION_DATATYPE_MISALIGNMENT, "DATATYPE MISALIGNMENT"},
                        {EXCEPTION_FLT_DIVIDE_BY_ZERO, "FLT DIVIDE BY ZERO"},
                        {EXCEPTION_INT_DIVIDE_BY_ZERO, "(unknown)"}};
  const uintptr_t inProgram = reinterpret_cast<uintptr_t>(&ReadText);
  const FaultHandler::Module& program = handler->ModuleAt(0);
  for (const Case& c : cases) {
    EXCEPTION_RECORD rec;
    CONTEXT ctx;
    EXCEPTION_POINTERS info = MadeUp(rec, ctx, c.code, inProgram, 0);
    ctx.Rip = inProgram;
    ctx.Rsp = 0x7FFE1230;
    ctx.Rax = 0xA;
    ctx.R15 = 0xF15;
    static char buffer[FaultHandler::kReportCapacity];
    ReportText out(buffer, sizeof buffer);
    handler->FormatReport(out, &info);
    const std::string text = out.c_str();
    std::ostringstream code;
    code << "Error code " << Hex(c.code) << ": " << c.name << "\n";
    EXPECT_NE(text.find(code.str()), std::string::npos) << text;
    EXPECT_EQ(text.rfind("------------------- JIX crash-report -------------\n", 0), 0u) << text;
    EXPECT_NE(text.find("         1: TAG: FILE=dllmain, LINE=3975, FUNC=DllMain\n"), std::string::npos);
    EXPECT_NE(text.find("         2: TAG: FILE=JIX, LINE=12, FUNC=Routed_SwapBuffers\n"), std::string::npos);
    EXPECT_NE(text.find("       SBC: 321\n       NFC: 654\n"), std::string::npos) << text;
    EXPECT_NE(text.find("     table: C:\\tables\\demo.fpt\n"), std::string::npos);
    EXPECT_NE(text.find("       XML: C:\\tables\\demo.xml\n"), std::string::npos);
    const std::string folderName = std::string("  JIX path: ") + handler->LibraryFolder() + "\n";
    EXPECT_NE(text.find(folderName), std::string::npos);
    EXPECT_NE(std::string(handler->LibraryFolder()).find("hostcore_crash_text"), std::string::npos);
    // The module list, the program's own line first.
    const std::string first = "Loaded modules:\nhostcore_crash_test,  : " + Hex(program.base) + " - " + Hex(program.end) + "\n";
    EXPECT_NE(text.find(first), std::string::npos) << text;
    EXPECT_NE(text.find("\nlibwin.so, "), std::string::npos);
    const std::string where = "   Address: " + Hex(inProgram) + " -> hostcore_crash_test:" + Hex(inProgram - program.base) + "\n";
    EXPECT_NE(text.find(where), std::string::npos) << text;
    EXPECT_NE(text.find("     Flags: 00000000\n"), std::string::npos);
    // The fault's registers, after the flags and before the walk.
    char registers[160];
    std::snprintf(registers, sizeof registers, "\n  Registers: IP %016lX  SP 000000007FFE1230  FP 0000000000000000\n",
                  static_cast<unsigned long>(inProgram));
    const std::size_t at = text.find(registers);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_GT(at, text.find("     Flags:"));
    EXPECT_NE(text.find("       RAX 000000000000000A RBX 0000000000000000"), std::string::npos) << text;
    EXPECT_NE(text.find(" R15 0000000000000F15 "), std::string::npos) << text;
  }
  FreeLibrary(anchor);
}

TEST(CrashReport, AnAddressInNoModuleIsUnknown) {
  auto handler = std::make_unique<FaultHandler>(nullptr);
  handler->ListModules();
  EXCEPTION_RECORD rec;
  CONTEXT ctx;
  EXCEPTION_POINTERS info = MadeUp(rec, ctx, EXCEPTION_ACCESS_VIOLATION, 0x10, 0);
  static char buffer[FaultHandler::kReportCapacity];
  ReportText out(buffer, sizeof buffer);
  handler->FormatReport(out, &info);
  EXPECT_NE(std::string(out.c_str()).find("   Address: 00000010 -> UNKNOWN:00000010\n"), std::string::npos)
      << out.c_str();
}

// A stack of frames in a buffer: [saved frame pointer, return address, two
// words of arguments].
struct FakeStack {
  std::vector<uintptr_t> words;
  explicit FakeStack(int frames) : words(std::size_t(frames) * 4 + 4, 0) {
    for (int k = 0; k < frames; ++k) {
      words[k * 4 + 0] = reinterpret_cast<uintptr_t>(&words[(k + 1) * 4]);
      words[k * 4 + 1] = 0x5000 + k;
      words[k * 4 + 2] = 0x0807060504030201ull;
      words[k * 4 + 3] = 0x100F0E0D0C0B0A09ull;
    }
  }
  uintptr_t Frame(int k) { return reinterpret_cast<uintptr_t>(&words[k * 4]); }
};

TEST(CrashReport, TheStackWalkStopsWhereItMust) {
  auto handler = std::make_unique<FaultHandler>(nullptr);
  struct Case {
    const char* what;
    int frames;
    int breakAt;        // -1: no break
    uintptr_t nextAt;   // the saved frame pointer written there
    uintptr_t retAt;    // the return address written there
    int walked;
  };
  const Case cases[] = {
      {"at most 15 frames", 20, -1, 0, 0, 15},
      {"a frame pointer of 0", 20, 4, 0, 0x5004, 5},
      {"a frame pointer of 1", 20, 6, 1, 0x5006, 7},
      {"after a return address of 0", 20, 3, 0, 0, 4},
      {"an unreadable frame", 20, 2, 0x10, 0x5002, 3},
  };
  for (const Case& c : cases) {
    FakeStack stack(c.frames);
    if (c.breakAt >= 0) {
      stack.words[c.breakAt * 4 + 1] = c.retAt;
      if (c.retAt != 0 || c.nextAt != 0) stack.words[c.breakAt * 4 + 0] = c.nextAt;
    }
    static char buffer[FaultHandler::kReportCapacity];
    ReportText out(buffer, sizeof buffer);
    handler->WalkStack(out, 0x1234, stack.Frame(0));
    const std::string text = out.c_str();
    EXPECT_EQ(Count(text, "called from"), c.walked) << c.what << "\n" << text;
    EXPECT_NE(text.find("  Fault Occured At $ADDRESS:00001234 ->UNKNOWN:00001234\n"), std::string::npos) << c.what;
    EXPECT_NE(text.find("***  0 called from $ADDRESS:00005000\n"), std::string::npos) << c.what << text;
    // The words between a frame and the next are its arguments.
    EXPECT_NE(text.find("         with 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 \n\n   Address: 00005000 -> UNKNOWN:00005000\n"),
              std::string::npos)
        << c.what << text;
  }
}

TEST(CrashReport, WalksFromItsOwnFrameWhenGivenNone) {
  auto handler = std::make_unique<FaultHandler>(nullptr);
  handler->ListModules();
  static char buffer[FaultHandler::kReportCapacity];
  ReportText out(buffer, sizeof buffer);
  handler->WalkStack(out, 0, 0);
  const std::string text = out.c_str();
  EXPECT_EQ(text.find("Fault Occured At"), std::string::npos);
  EXPECT_NE(text.find("         Fault Occured Here:\n"), std::string::npos) << text;
  EXPECT_GE(Count(text, "called from"), 2) << text;
  EXPECT_NE(text.find("-> hostcore_crash_test:"), std::string::npos) << text;
}

TEST(CrashReport, OneReportForTwoExceptionsAndNoneForHandledOnes) {
  ModuleFolder folder("once");
  HMODULE anchor = LoadLibraryA(folder.module.c_str());
  ASSERT_NE(anchor, nullptr);
  auto handler = std::make_unique<FaultHandler>(anchor);
  EXPECT_EQ(fs::path(win::ToLinuxPath(handler->ReportPath())), folder.Report());
  EXCEPTION_RECORD rec;
  CONTEXT ctx;
  // Thrown C++ exceptions, debugger notices and guard pages are handled by
  // someone: no report.
  for (DWORD code : {0xE06D7363u, 0x40010006u, 0x80000003u, 0x80000001u}) {
    EXCEPTION_POINTERS info = MadeUp(rec, ctx, code, 0x20, 0);
    handler->WriteReport(&info);
    EXPECT_FALSE(fs::exists(folder.Report())) << std::hex << code;
  }
  EXCEPTION_POINTERS first = MadeUp(rec, ctx, EXCEPTION_ACCESS_VIOLATION, 0x1111, 0);
  handler->WriteReport(&first);
  EXCEPTION_RECORD rec2;
  CONTEXT ctx2;
  EXCEPTION_POINTERS second = MadeUp(rec2, ctx2, EXCEPTION_FLT_DIVIDE_BY_ZERO, 0x2222, 0);
  handler->WriteReport(&second);
  const std::string text = ReadText(folder.Report());
  EXPECT_TRUE(handler->ReportWritten());
  EXPECT_NE(text.find("ACCESS VIOLATION"), std::string::npos) << text;
  EXPECT_EQ(text.find("FLT DIVIDE BY ZERO"), std::string::npos);
  EXPECT_EQ(Count(text, "JIX crash-report"), 1);
  EXPECT_FALSE(fs::exists(folder.dir / "JIX_CRASH.log.tmp"));
  FreeLibrary(anchor);
}

TEST(CrashReport, NoReportOnceDisarmed) {
  ModuleFolder folder("disarmed");
  auto handler = std::make_unique<FaultHandler>(nullptr);
  handler->SetReportPath((folder.dir / "JIX_CRASH.log").c_str());
  handler->Disarm();
  EXCEPTION_RECORD rec;
  CONTEXT ctx;
  EXCEPTION_POINTERS info = MadeUp(rec, ctx, EXCEPTION_ACCESS_VIOLATION, 0x20, 0);
  handler->WriteReport(&info);
  EXPECT_FALSE(fs::exists(folder.Report()));
}

TEST(CrashReport, AFolderThatCannotBeWrittenLeavesTheReportForLater) {
  ModuleFolder folder("later");
  auto handler = std::make_unique<FaultHandler>(nullptr);
  handler->SetReportPath((folder.dir / "missing" / "JIX_CRASH.log").c_str());
  EXCEPTION_RECORD rec;
  CONTEXT ctx;
  EXCEPTION_POINTERS info = MadeUp(rec, ctx, EXCEPTION_ACCESS_VIOLATION, 0x20, 0);
  handler->WriteReport(&info);
  EXPECT_FALSE(handler->ReportWritten());
  fs::create_directories(folder.dir / "missing");
  handler->WriteReport(&info);
  EXPECT_TRUE(handler->ReportWritten());
  EXPECT_TRUE(fs::exists(folder.dir / "missing" / "JIX_CRASH.log"));
}

// ---- real faults in a child ----------------------------------------------

// The host's "cmp ecx, 800", placed in this program's image at run time.
unsigned char g_hostCompare[16];

struct ChildResult {
  bool signalled = false;
  int signal = 0;
  int exitCode = -1;
};

template <typename Body>
ChildResult InChild(Body body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChildResult r;
  r.signalled = WIFSIGNALED(status);
  r.signal = r.signalled ? WTERMSIG(status) : 0;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

volatile int* NoAccessPage() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return static_cast<volatile int*>(page);
}

// A fault the test itself repairs, as a program that handles its own faults
// would: the page becomes writable and the write goes through.
volatile int* g_repairable = nullptr;
LONG WINAPI RepairPage(PEXCEPTION_POINTERS info) {
  const auto touched = info->ExceptionRecord->ExceptionInformation[1];
  const auto page = reinterpret_cast<uintptr_t>(g_repairable);
  if (touched < page || touched >= page + 4096) return EXCEPTION_CONTINUE_SEARCH;
  DWORD old = 0;
  VirtualProtect(const_cast<int*>(g_repairable), 4096, PAGE_READWRITE, &old);
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(CrashReportFault, ARealFaultWritesOneReportAndGoesOn) {
  ModuleFolder folder("fault");
  const ChildResult r = InChild([&] {
    HMODULE anchor = LoadLibraryA(folder.module.c_str());
    if (!anchor) _exit(10);
    // An exception someone handles must not use up the report.
    if (!InstallFaultHandler(anchor)) _exit(11);
    EXCEPTION_RECORD rec;
    CONTEXT ctx;
    EXCEPTION_POINTERS thrown = MadeUp(rec, ctx, 0xE06D7363u, 0x30, 0);
    win::DispatchException(&thrown);
    if (fs::exists(folder.Report())) _exit(12);
    SetBreadcrumb("TAG: FILE=test, LINE=1, FUNC=first");
    SwapBufferCount = 77;
    NewtonFrameCount = 88;
    g_repairable = NoAccessPage();
    AddVectoredExceptionHandler(0, RepairPage);  // after the crash report's
    *g_repairable = 5;                           // fault 1: reported, then repaired
    if (*g_repairable != 5) _exit(13);
    SetBreadcrumb("TAG: FILE=test, LINE=2, FUNC=second");
    *NoAccessPage() = 6;  // fault 2: no second report; the process ends
    _exit(14);
  });
  EXPECT_TRUE(r.signalled && r.signal == SIGSEGV) << "exit " << r.exitCode << " signal " << r.signal;
  const std::string text = ReadText(folder.Report());
  EXPECT_EQ(Count(text, "JIX crash-report"), 1) << text;
  EXPECT_NE(text.find("         1: TAG: FILE=test, LINE=1, FUNC=first\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("FUNC=second"), std::string::npos) << text;
  EXPECT_NE(text.find("       SBC: 77\n       NFC: 88\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Error code C0000005: ACCESS VIOLATION\n"), std::string::npos);
  EXPECT_NE(text.find("Loaded modules:\nhostcore_crash_test, "), std::string::npos) << text;
  EXPECT_NE(text.find("\nlibhostcore_anchor.so, "), std::string::npos) << text;
  EXPECT_NE(text.find("Fault Occured At $ADDRESS:"), std::string::npos);
  // The fault lies in this program, and the walk climbs through its frames.
  EXPECT_TRUE(std::regex_search(text, std::regex("   Address: [0-9A-F]{8,} -> hostcore_crash_test:[0-9A-F]{8,}\n")))
      << text;
  EXPECT_GE(Count(text, "called from $ADDRESS:"), 2) << text;
}

// The fault handler lives in this program's image here, as JIX's code does:
// that image is not a host's, and its bytes are left as they are.
TEST(CrashReportFault, NoReportAfterDetachAndJixsOwnImageIsLeftAlone) {
  ModuleFolder folder("detached");
  const ChildResult r = InChild([&] {
    HMODULE anchor = LoadLibraryA(folder.module.c_str());
    const unsigned char compare[6] = {0x81, 0xF9, 0x20, 0xF3, 0x00, 0x00};
    std::memcpy(g_hostCompare + 3, compare, 6);
    g_hostCompare[6] = 0x03;  // made here, so the image holds it only once
    InstallFaultHandler(anchor);
    if (g_hostCompare[6] != 0x03) _exit(20);
    DisarmFaultHandler();
    *NoAccessPage() = 1;
    _exit(21);
  });
  EXPECT_TRUE(r.signalled && r.signal == SIGSEGV) << "exit " << r.exitCode << " signal " << r.signal;
  EXPECT_FALSE(fs::exists(folder.Report()));
}

void OwnFileSizeHandler(int) {}

// A host that keeps the default action of a closed pipe or a file size limit
// would end in the middle of a save: with JIX's handler installed, a write to
// a pipe nobody reads fails with EPIPE and the process goes on. A handler the
// host set itself stays.
TEST(CrashReportFault, ABrokenPipeIsAFailedWriteAndAHostsOwnHandlerStays) {
  ModuleFolder folder("pipe");
  const ChildResult r = InChild([&] {
    HMODULE anchor = LoadLibraryA(folder.module.c_str());
    if (!anchor) _exit(30);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, OwnFileSizeHandler);
    InstallFaultHandler(anchor);
    int ends[2];
    if (pipe(ends) != 0) _exit(31);
    close(ends[0]);
    if (write(ends[1], "x", 1) != -1 || errno != EPIPE) _exit(32);
    struct sigaction own {};
    sigaction(SIGXFSZ, nullptr, &own);
    _exit(own.sa_handler == OwnFileSizeHandler ? 0 : 33);
  });
  EXPECT_TRUE(!r.signalled && r.exitCode == 0) << "exit " << r.exitCode << " signal " << r.signal;
}

// ---- pinball-host with a library that installs the handler ----------------

// Runs pinball-host on the demo table with `library` loaded and a real fault
// at `faultFrame`; returns the wait status, and the output in `output`.
int RunFaultingHost(const ModuleFolder& folder, const fs::path& library, int faultFrame, std::string* output) {
  const fs::path table = folder.dir / "demo.fpt";
  std::string error;
  EXPECT_TRUE(tablebuilder::WriteTable(table.string(), tablebuilder::DemoTable(), &error)) << error;
  fs::create_directories(folder.dir / "tmp");
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    if (kv.rfind("TMPDIR=", 0) == 0 || kv.rfind("JIX_REGISTRY_FILE=", 0) == 0 || kv.rfind("JIX_GL_WINDOWS=", 0) == 0)
      continue;
    env_strings.push_back(kv);
  }
  env_strings.push_back("TMPDIR=" + (folder.dir / "tmp").string());
  env_strings.push_back("JIX_REGISTRY_FILE=" + (folder.dir / "registry.reg").string());
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {PINBALL_HOST_PATH, "--table", table.string(), "--frames",
                                   std::to_string(faultFrame + 2), "--load", library.string(),
                                   "--fault-at-frame", std::to_string(faultFrame)};
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string log = (folder.dir / "log.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, PINBALL_HOST_PATH, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  *output = ReadText(log);
  return status;
}

int ReportsIn(const fs::path& dir) {
  int reports = 0;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().find("JIX_CRASH") != std::string::npos) ++reports;
  return reports;
}

TEST(CrashReportFault, TheHostFaultingAtAFrameLeavesAReportBesideTheLibrary) {
  ModuleFolder folder("host");
  const fs::path plugin = folder.dir / "libhostcore_crash_plugin.so";
  fs::copy_file(CRASH_PLUGIN_PATH, plugin);
  std::string output;
  const int status = RunFaultingHost(folder, plugin, 4, &output);
  ASSERT_NE(output.find("faulting on purpose"), std::string::npos) << output;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << output;  // the fault went on

  EXPECT_EQ(ReportsIn(folder.dir), 1);
  const std::string text = ReadText(folder.Report());
  EXPECT_EQ(Count(text, "JIX crash-report"), 1) << text;
  EXPECT_NE(text.find("         1: TAG: FILE=crashplugin, LINE=1, FUNC=Routed_SwapBuffers\n"), std::string::npos) << text;
  EXPECT_NE(text.find("         2: TAG: FILE=crashplugin, LINE=2, FUNC=frame\n"), std::string::npos) << text;
  EXPECT_NE(text.find("       SBC: 3\n       NFC: 6\n"), std::string::npos) << text;  // three frames swapped
  EXPECT_NE(text.find("     table: C:\\tables\\demo.fpt\n"), std::string::npos);
  EXPECT_NE(text.find("Loaded modules:\npinball-host, "), std::string::npos) << text;
  EXPECT_NE(text.find("\nlibhostcore_crash_plugin.so, "), std::string::npos) << text;
  EXPECT_NE(text.find("Error code C0000005: ACCESS VIOLATION\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(text, std::regex("   Address: [0-9A-F]{8,} -> pinball-host:[0-9A-F]{8,}\n"))) << text;
}

#ifdef JIX_LIBRARY_PATH
// A fault inside a plug-in that JIX called during a game frame, with a table
// that has a physics XML beside it: the report names that XML, prints the
// fault's registers, and the walk climbs through JIX's own frames (which keep
// their frame pointers in every build type).
TEST(CrashReportFault, AFaultUnderJixNamesTheXmlTheRegistersAndJixsFrames) {
  ModuleFolder folder("underjix");
  const fs::path jix = folder.dir / fs::path(JIX_LIBRARY_PATH).filename();
  fs::copy_file(JIX_LIBRARY_PATH, jix);
  fs::create_directories(folder.dir / "plugins");
  fs::copy_file(FAULT_PLUGIN_PATH, folder.dir / "plugins" / "fault.dll");
  std::ofstream(folder.dir / "demo.xml") << "<?xml version=\"1.0\"?>\n<physics fps=\"240\"/>\n";
  std::string output;
  const int status = RunFaultingHost(folder, jix, 400, &output);
  EXPECT_EQ(output.find("faulting on purpose"), std::string::npos) << "the plug-in faults first\n" << output;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << output;
  const std::string text = ReadText(folder.Report());
  ASSERT_EQ(Count(text, "JIX crash-report"), 1) << output;
  // The host names its files in Windows form: the XML beside the table.
  EXPECT_TRUE(std::regex_search(text, std::regex("\n       XML: (.+)[\\\\/]demo\\.xml\n     table: \\1[\\\\/]demo\\.fpt\n")))
      << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n  Registers: IP [0-9A-F]{16}  SP [0-9A-F]{16}  FP [0-9A-F]{16}\n")))
      << text;
  // The fault lies in the plug-in (loaded after the module list was taken);
  // the frames above it are JIX's swap path.
  const std::size_t walkAt = text.find("Fault Occured At $ADDRESS:");
  ASSERT_NE(walkAt, std::string::npos) << text;
  const std::string walk = text.substr(walkAt);
  EXPECT_GE(Count(walk, " -> " + jix.filename().string() + ":"), 3) << text;
}

// The same with JIX itself loaded, as the launcher loads it.
TEST(CrashReportFault, TheHostFaultingWithJixLoadedLeavesOneReportBesideJix) {
  ModuleFolder folder("jix");
  const fs::path jix = folder.dir / fs::path(JIX_LIBRARY_PATH).filename();
  fs::copy_file(JIX_LIBRARY_PATH, jix);
  std::string output;
  const int status = RunFaultingHost(folder, jix, 5, &output);
  ASSERT_NE(output.find("faulting on purpose"), std::string::npos) << output;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << output;
  EXPECT_EQ(ReportsIn(folder.dir), 1);
  const std::string text = ReadText(folder.Report());
  EXPECT_EQ(Count(text, "JIX crash-report"), 1) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n         1: TAG: FILE=\\w+, LINE=\\d+, FUNC=\\S+"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n         2: TAG: FILE=\\w+, LINE=\\d+, FUNC=\\S+"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n       SBC: \\d+\n       NFC: \\d+\n"))) << text;
  EXPECT_NE(text.find("Loaded modules:\npinball-host, "), std::string::npos) << text;
  EXPECT_NE(text.find("\n" + jix.filename().string() + ", "), std::string::npos) << text;
  EXPECT_NE(text.find("Error code C0000005: ACCESS VIOLATION\n"), std::string::npos);
}
#endif

}  // namespace
