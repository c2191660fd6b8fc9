// Modules over a real test library ("WinModTest.dll" is libwinmodtest.so
// beside this program) and resources registered by hand and embedded in it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kernel_test_util.h"

namespace {

namespace fs = std::filesystem;

using AddFn = int (*)(int, int);
using SelfFn = HMODULE (*)();

// The tests read the library's history from this variable: an attach adds an A and a detach a D,
// so "AD" is one full life in that order. An unset variable reads as an empty string, the same as
// no events.
std::string Events() {
  const char* e = getenv("WINMODTEST_EVENTS");
  return e ? e : "";
}

// readlink does not terminate what it writes, so the string is built from the returned length. A
// failed call gives an empty path.
std::string ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, n) : "";
}

std::string ProgramDir() { return fs::path(ProgramPath()).parent_path().string(); }

// Its address is a known point inside the main program's image: TheMainProgramComesFirst looks the
// program up by it and checks that it lies within the reported extent.
extern "C" int ModuleTestMarker() { return 1; }

class Modules : public ::testing::Test {
 protected:
  // Both variables belong to the process and outlive a test. Left alone, old events would stand
  // before the next expected string, and the switch set by AFailedAttachUnloadsAgain would make
  // later loads fail.
  void SetUp() override {
    unsetenv("WINMODTEST_EVENTS");
    unsetenv("WINMODTEST_FAIL_ATTACH");
  }
};

// Follows one module through its whole reference count: loaded, loaded again under another
// spelling, then freed twice, with the detach expected only at the second free.
TEST_F(Modules, LoadsNameDllAsLibNameSoBesideTheProgram) {
  EXPECT_EQ(GetModuleHandleA("WinModTest.dll"), nullptr);  // not loaded yet
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  HMODULE h = LoadLibraryA("WinModTest.dll");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Events(), "A");
  auto self = reinterpret_cast<SelfFn>(GetProcAddress(h, "ModTest_Self"));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self(), h);  // DllMain was handed the module's own handle
  auto add = reinterpret_cast<AddFn>(GetProcAddress(h, "ModTest_Add"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 40), 42);
  EXPECT_EQ(GetProcAddress(h, "Missing"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  // Only the module's own exports: not those of the libraries it uses.
  EXPECT_EQ(GetProcAddress(h, "GetModuleHandleA"), nullptr);

  // Other spellings find the loaded module; a second load only counts.
  EXPECT_EQ(GetModuleHandleA("winmodtest"), h);
  // The Linux file name is accepted as well, and in upper case, though the file on disk is in
  // lower case.
  EXPECT_EQ(GetModuleHandleA("LIBWINMODTEST.SO"), h);
  EXPECT_EQ(LoadLibraryA("WINMODTEST"), h);
  EXPECT_EQ(Events(), "A");
  HMODULE by_address = nullptr;
  // With UNCHANGED_REFCOUNT the lookup takes no reference. The count stays at two, so the two
  // FreeLibrary calls below are exactly what unloads the module.
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                     GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(add), &by_address));
  EXPECT_EQ(by_address, h);

  char name[PATH_MAX];
  ASSERT_GT(GetModuleFileNameA(h, name, sizeof name), 0u);
  // The reported name is in Windows form but leads back to the .so that was really loaded, not to
  // the .dll name that was asked for.
  EXPECT_EQ(win::ToLinuxPath(name), ProgramDir() + "/libwinmodtest.so");
  EXPECT_EQ(std::string(name).substr(0, 3), "C:\\");

  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(Events(), "A");  // one reference left
  // The call through add is valid only because one reference still holds the library. After the
  // next free the pointer must not be used.
  EXPECT_EQ(add(1, 1), 2);
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(Events(), "AD");
  EXPECT_EQ(GetModuleHandleA("WinModTest.dll"), nullptr);
}

// Names, extents and paths of every module come from one walk of the
// loader, kept until a library is loaded or unloaded.
TEST_F(Modules, TheModuleListIsReadOncePerLoadOrUnload) {
  // Asks every question that needs the module list: a first call without a buffer for the size,
  // then the handles, then names and extent of each module. The full name overwrites the base name
  // in the same buffer, so the result holds full paths, which the search for the loaded path below
  // relies on.
  auto ask_all = [] {
    DWORD needed = 0;
    EXPECT_TRUE(EnumProcessModules(GetCurrentProcess(), nullptr, 0, &needed));
    // needed counts bytes, not modules: with 8-byte handles, 24 bytes make 3 entries.
    std::vector<HMODULE> modules(needed / sizeof(HMODULE));
    EXPECT_TRUE(EnumProcessModules(GetCurrentProcess(), modules.data(), needed, &needed));
    std::vector<std::string> names;
    for (HMODULE m : modules) {
      char name[PATH_MAX];
      MODULEINFO info{};
      EXPECT_GT(GetModuleBaseNameA(GetCurrentProcess(), m, name, sizeof name), 0u);
      EXPECT_TRUE(GetModuleInformation(GetCurrentProcess(), m, &info, sizeof info));
      EXPECT_GT(GetModuleFileNameExA(GetCurrentProcess(), m, name, sizeof name), 0u);
      names.push_back(name);
    }
    return names;
  };
  const std::vector<std::string> before = ask_all();
  ASSERT_GE(before.size(), 3u);
  // Taken after the first round, so that any walk needed to fill the list is already counted. The
  // second round must then add none.
  const unsigned long walks = win::ModuleListWalks();
  EXPECT_EQ(ask_all(), before);
  EXPECT_EQ(win::ModuleListWalks(), walks);

  HMODULE h = LoadLibraryA("WinModTest.dll");
  ASSERT_NE(h, nullptr);
  const std::vector<std::string> loaded = ask_all();
  // The whole round of queries after the load costs one walk, however many modules there are. The
  // round after the unload costs one more, which makes walks + 2 at the end.
  EXPECT_EQ(win::ModuleListWalks(), walks + 1);
  EXPECT_EQ(loaded.size(), before.size() + 1);
  char path[PATH_MAX];
  ASSERT_GT(GetModuleFileNameA(h, path, sizeof path), 0u);
  EXPECT_NE(std::find(loaded.begin(), loaded.end(), std::string(path)), loaded.end());

  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(ask_all(), before);
  EXPECT_EQ(win::ModuleListWalks(), walks + 2);
}

TEST_F(Modules, FullPathsToDllFilesAndToLibrariesBesideThem) {
  kt::TempDir t;
  fs::copy_file(ProgramDir() + "/libwinmodtest.so", t.Linux("Plug.dll"));
  // The path steps into a folder this test does not make and out of it again, and spells the file
  // in another case than the Plug.dll on disk. The load has to cope with both.
  HMODULE plug = LoadLibraryA((t.win() + "\\plugins\\..\\PLUG.DLL").c_str());
  ASSERT_NE(plug, nullptr);  // a plug-in: an ELF library named .dll
  EXPECT_EQ(Events(), "A");
  EXPECT_EQ(GetModuleHandleA("plug.dll"), plug);
  char name[PATH_MAX];
  ASSERT_GT(GetModuleFileNameA(plug, name, sizeof name), 0u);
  // Both sides go through canonical, so only the file reached is compared, not how its path is
  // spelled or which links lead to it.
  EXPECT_EQ(fs::canonical(win::ToLinuxPath(name)), fs::canonical(t.Linux("Plug.dll")));

  // "X.dll" that is not there (or not a library) stands for libX.so beside it.
  t.Write("Other.dll", "MZ this is no ELF file");
  const std::string beside = win::ToWindowsPath(ProgramDir()) + "\\winmodtest.dll";
  HMODULE mod = LoadLibraryA(beside.c_str());
  ASSERT_NE(mod, nullptr);
  EXPECT_NE(mod, plug);  // another file, another module
  // The contents are the same, but the loader sees two files, so the attach runs a second time.
  // The event variable is shared by the process and collects both.
  EXPECT_EQ(Events(), "AA");
  EXPECT_EQ(GetModuleHandleA(beside.c_str()), mod);
  // Other.dll exists but is no library, and this test puts no libOther.so beside it, so the load
  // ends as not found.
  EXPECT_EQ(LoadLibraryA((t.win() + "\\Other.dll").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryA("NoSuchLibrary.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));

  EXPECT_TRUE(FreeLibrary(mod));
  EXPECT_TRUE(FreeLibrary(plug));
  // The string shows that two detaches ran, not which module each belongs to.
  EXPECT_EQ(Events(), "AADD");
}

// When the attach fails the load has to undo itself: the detach still runs, the module is gone
// from later lookups, and the caller gets null with an error of its own, distinct from a missing
// file.
TEST_F(Modules, AFailedAttachUnloadsAgain) {
  setenv("WINMODTEST_FAIL_ATTACH", "1", 1);
  EXPECT_EQ(LoadLibraryA("WinModTest.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
  EXPECT_EQ(Events(), "AD");
  EXPECT_EQ(GetModuleHandleA("WinModTest.dll"), nullptr);
}

TEST_F(Modules, ModulesStillLoadedAreDetachedAtExit) {
  kt::TempDir t;
  const std::string log = t.Linux("events");
  // A child does the loading and exits, since the exit would otherwise end the test program. Its
  // events go to a log file because changes to a child's environment never reach the parent.
  pid_t pid = fork();
  if (pid == 0) {
    setenv("WINMODTEST_LOG", log.c_str(), 1);
    // _exit skips the exit handlers, and its status 3 lets the parent tell a failed load from a
    // normal end. std::exit below does run them, and the D is expected from that stage.
    if (!LoadLibraryA("WinModTest.dll")) _exit(3);
    std::exit(0);  // no FreeLibrary: the process ends with the module loaded
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(kt::ReadAll(log), "AD");
}

TEST_F(Modules, SystemNamesAreThisLibrary) {
  HMODULE win_module = nullptr;
  // The reference is the module that holds GetModuleHandleA itself, found by address. Each system
  // library name below must give this same handle.
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                     GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(&GetModuleHandleA), &win_module));
  for (const char* n : {"kernel32.dll", "KERNEL32", "user32.dll", "advapi32.dll", "ole32.dll",
                        "oleaut32.dll", "comdlg32.dll", "psapi.dll", "version.dll", "winmm.dll",
                        "shell32.dll", "setupapi.dll", "hid.dll"})
    EXPECT_EQ(GetModuleHandleA(n), win_module) << n;
  EXPECT_EQ(GetModuleHandleW(L"Kernel32.dll"), win_module);
  // A function fetched by name must have the address this program is linked to, so both ways of
  // calling reach the same code.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(win_module, "CreateFileA")),
            reinterpret_cast<void*>(&CreateFileA));
  HMODULE loaded = LoadLibraryA("ADVAPI32.DLL");
  EXPECT_EQ(loaded, win_module);
  // This gives back the reference the load took. The library must go on working afterwards, as the
  // next lookup shows.
  EXPECT_TRUE(FreeLibrary(loaded));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "Sleep")),
            reinterpret_cast<void*>(&Sleep));
}

TEST_F(Modules, TheMainProgramComesFirst) {
  HMODULE program = GetModuleHandleA(nullptr);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(GetModuleHandleW(nullptr), program);
  HMODULE by_address = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                     GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&ModuleTestMarker), &by_address));
  EXPECT_EQ(by_address, program);
  auto on_heap = std::make_unique<int>(0);
  // A heap address lies in no module. The failed lookup must also clear by_address, which still
  // holds the program from the lookup above.
  EXPECT_FALSE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                  reinterpret_cast<LPCSTR>(on_heap.get()), &by_address));
  EXPECT_EQ(by_address, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));

  DWORD needed = 0;
  ASSERT_TRUE(EnumProcessModules(GetCurrentProcess(), nullptr, 0, &needed));
  std::vector<HMODULE> modules(needed / sizeof(HMODULE));
  ASSERT_GE(modules.size(), 3u);
  ASSERT_TRUE(EnumProcessModules(GetCurrentProcess(), modules.data(), needed, &needed));
  EXPECT_EQ(modules[0], program);
  EXPECT_NE(std::find(modules.begin(), modules.end(), GetModuleHandleA("kernel32.dll")), modules.end());

  MODULEINFO info{};
  ASSERT_TRUE(GetModuleInformation(GetCurrentProcess(), program, &info, sizeof info));
  const auto base = reinterpret_cast<uintptr_t>(info.lpBaseOfDll);
  const auto marker = reinterpret_cast<uintptr_t>(&ModuleTestMarker);
  EXPECT_LE(base, marker);
  // The end is exclusive: the image runs from base up to, but not including, base + SizeOfImage.
  EXPECT_LT(marker, base + info.SizeOfImage);
  EXPECT_NE(info.EntryPoint, nullptr);
  EXPECT_EQ(info.SizeOfImage % 4096, 0u);
  // The whole image is readable, as the host patch scans it byte by byte.
  MEMORY_BASIC_INFORMATION mbi;
  for (uintptr_t p = base; p < base + info.SizeOfImage; p += mbi.RegionSize) {
    // The assertion leaves the test if mbi was not filled, so the loop never steps on by an unset
    // RegionSize. Each turn covers one region and the next starts where it ends.
    ASSERT_EQ(VirtualQuery(reinterpret_cast<void*>(p), &mbi, sizeof mbi), sizeof mbi);
    EXPECT_EQ(mbi.State, DWORD(MEM_COMMIT));
    EXPECT_NE(mbi.Protect, DWORD(PAGE_NOACCESS));
  }

  char name[PATH_MAX];
  const std::string program_name = fs::path(ProgramPath()).filename().string();
  // The returned length leaves out the terminating zero, so it equals the length of the file name.
  ASSERT_EQ(GetModuleBaseNameA(GetCurrentProcess(), program, name, sizeof name), program_name.size());
  EXPECT_EQ(std::string(name), program_name);
  ASSERT_GT(GetModuleFileNameExA(GetCurrentProcess(), nullptr, name, sizeof name), 0u);
  EXPECT_EQ(win::ToLinuxPath(name), ProgramPath());
  wchar_t wide[PATH_MAX];
  ASSERT_GT(GetModuleFileNameW(nullptr, wide, PATH_MAX), 0u);
  EXPECT_EQ(win::WideToUtf8(wide), std::string(name));

  // A short buffer: cut, terminated, and reported as its size.
  char small[5];
  // Five bytes hold four characters and the zero. A return equal to the buffer size, together with
  // the error, is how a caller tells a cut name from one that fitted.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(small), std::string(name).substr(0, 4));
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(on_heap.get()), name, sizeof name), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));

  DWORD handle = 1;
  EXPECT_EQ(GetFileVersionInfoSizeA(name, &handle), 0u);  // Linux libraries carry none
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  EXPECT_FALSE(VerQueryValueA(nullptr, "\\", reinterpret_cast<LPVOID*>(&fixed), &len));
}

TEST(Resources, RegisteredByHandFoundByIntegerOrText) {
  const char shader[] = "void main() {}";
  // sizeof shader - 1 leaves out the literal's own zero. The zero that the string comparison below
  // needs must therefore be added when the resource is stored.
  ASSERT_TRUE(win::RegisterResource(nullptr, "SHADERS", MAKEINTRESOURCEA(514), shader, sizeof shader - 1));
  ASSERT_TRUE(win::RegisterResource(nullptr, "TEXT", "vsFp_Fix", "fix", 3));
  // Each row is one lookup. The integer 514 and the text "#514" are the same name, and text is
  // matched without regard to case. The last three rows separate the errors: 515 is a missing name
  // in a known type, while XML and RT_RCDATA are types with no entries at all.
  struct Case {
    LPCSTR name, type;
    const char* expect;  // null: not found
    DWORD error;
  } cases[] = {
      {MAKEINTRESOURCEA(514), "SHADERS", shader, 0},
      {MAKEINTRESOURCEA(514), "shaders", shader, 0},
      {"#514", "Shaders", shader, 0},
      {"VSFP_FIX", "text", "fix", 0},
      {MAKEINTRESOURCEA(515), "SHADERS", nullptr, ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEA(514), "XML", nullptr, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {MAKEINTRESOURCEA(514), RT_RCDATA, nullptr, ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    HRSRC r = FindResourceA(nullptr, c.name, c.type);
    if (!c.expect) {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    ASSERT_NE(r, nullptr);
    HGLOBAL g = LoadResource(nullptr, r);
    const char* p = static_cast<const char*>(LockResource(g));
    ASSERT_NE(p, nullptr);
    // The size covers the data alone: "fix" gives 3, though a fourth byte, the zero, can be read
    // after it.
    EXPECT_EQ(SizeofResource(nullptr, r), std::strlen(c.expect));
    EXPECT_STREQ(p, c.expect);  // a zero byte follows the data
  }
  // The main program's own handle names the same table as NULL.
  EXPECT_NE(FindResourceA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(514), "SHADERS"), nullptr);
  // Entries registered with narrow strings must be found through the wide functions too, by text
  // and by integer.
  EXPECT_NE(FindResourceW(nullptr, L"vsfp_fix", L"TEXT"), nullptr);
  EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(514), L"SHADERS"), nullptr);

  // Replacing a resource keeps what an earlier lookup handed out readable.
  HRSRC old = FindResourceA(nullptr, "vsFp_Fix", "TEXT");
  // The pointer is taken before the replacement and read after it, so storage that was freed or
  // written over by the newer entry could show up here.
  const char* old_text = static_cast<const char*>(LockResource(LoadResource(nullptr, old)));
  ASSERT_TRUE(win::RegisterResource(nullptr, "TEXT", "vsFp_Fix", "newer", 5));
  HRSRC now = FindResourceA(nullptr, "vsFp_Fix", "TEXT");
  EXPECT_STREQ(static_cast<const char*>(LockResource(LoadResource(nullptr, now))), "newer");
  EXPECT_STREQ(old_text, "fix");
  // Handles that no lookup returned must be recognised as unknown and answered with null or 0, not
  // followed as pointers.
  EXPECT_EQ(LockResource(reinterpret_cast<HGLOBAL>(0x1234)), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, reinterpret_cast<HRSRC>(0x1234)), 0u);
  EXPECT_FALSE(win::RegisterResource(nullptr, "TEXT", "", "x", 1));

  // The table belongs to the process rather than to this test, so the entries are removed at the
  // end.
  win::UnregisterResources(nullptr);
  EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(514), "SHADERS"), nullptr);
}

TEST(Resources, EmbeddedInALibraryLiveAsLongAsIt) {
  HMODULE h = LoadLibraryA("WinModTest.dll");
  ASSERT_NE(h, nullptr);
  HRSRC r = FindResourceA(h, "Greeting", "TEXT");
  ASSERT_NE(r, nullptr);
  // Built from pointer and size, so the comparison covers the whole resource and would not stop at
  // a zero byte. The string is a copy and stays valid after the library is freed.
  const std::string greeting(static_cast<const char*>(LockResource(LoadResource(h, r))),
                             SizeofResource(h, r));
  EXPECT_EQ(greeting, kt::ReadAll(std::string(JIX_TEST_DATA) + "/greeting.txt"));
  HRSRC xml = FindResourceA(h, MAKEINTRESOURCEA(464), "TEXT");
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(h, xml))), 5), "<?xml");
  EXPECT_EQ(FindResourceA(nullptr, "Greeting", "TEXT"), nullptr);  // not the program's
  ASSERT_TRUE(FreeLibrary(h));
  // h is stale by now. The lookup must treat it as a module without resources and not return the
  // entry it found under the same handle before.
  EXPECT_EQ(FindResourceA(h, "Greeting", "TEXT"), nullptr);
}

}  // namespace
