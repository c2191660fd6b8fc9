// Modules over the dynamic loader. An HMODULE is the loader's handle of an
// object (its link map); "Name.dll" names are mapped to our libraries.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include "kernel_internal.h"
#include "win/file_replace.h"

using namespace win::detail;

namespace {

// Serves the Windows module calls from the dynamic loader. LoadLibraryA turns a name into a path,
// opens it and calls its DllMain; FreeLibrary undoes that when our count reaches zero, and
// DetachAtExit calls DllMain for what is still attached at exit. Loader keeps the counts under a
// recursive lock, while ModuleList caches a walk of the loaded objects, under its own lock, for
// questions about names, addresses and extents. All of it relies on one object having one handle
// value, whether that came from dlopen, dladdr1 or the link map list.
struct Loaded {
  int count = 0;          // our references (LoadLibrary, GetModuleHandleEx)
  bool attached = false;  // its DllMain saw the attach
  uint64_t order = 0;     // load order, for detaching newest first
  std::string path;
};

struct Loader {
  std::recursive_mutex lock;  // the loader lock: DllMain may load libraries
  // Holds only modules we have counted references on; one loaded with the program appears here
  // once it is opened or referenced through these calls.
  std::map<void*, Loaded> loaded;
  // Modules detached and freed whose code the loader kept in memory: a new
  // load must attach them again.
  std::map<void*, bool> lingering;
  uint64_t next_order = 0;
};

// Not destroyed, so DetachAtExit can still use it while the process exits.
Loader& loader() {
  static Loader* l = new Loader;
  return *l;
}

std::atomic<UINT> g_error_mode{0};

// The range [base, end) is widened to whole pages and covers all loadable segments.
struct ModuleRecord {
  HMODULE handle;
  std::string path;  // Linux path
  uintptr_t base;
  uintptr_t end;
};

// Works for any address inside a loaded object, code or data, and gives null when no object holds
// it.
HMODULE MapOf(const void* address) {
  Dl_info info;
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return nullptr;
  return reinterpret_cast<HMODULE>(map);
}

// Opened once and not closed, so the handle stays good for the whole run.
HMODULE MainModule() {
  static void* program = dlopen(nullptr, RTLD_NOW);
  return reinterpret_cast<HMODULE>(program);
}

// The object this code is linked into, found through the address of one of its own functions.
HMODULE SelfModule() {
  static const HMODULE self = MapOf(reinterpret_cast<const void*>(&MapOf));
  return self;
}

std::string MainPath() {
  char buf[PATH_MAX];
  // readlink writes no terminator, so one byte is held back for it. Failure gives an empty path.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = 0;
  return buf;
}

// In /opt/x, "./lib/a.so" becomes "/opt/x/lib/a.so". Only leading "./" parts are dropped; ".." and
// links stay as they are. Without a working directory the path comes back unchanged.
std::string Absolute(const std::string& p) {
  if (p.empty() || p[0] == '/') return p;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return p;
  std::string out = cwd;
  std::string rest = p;
  while (rest.rfind("./", 0) == 0) rest.erase(0, 2);
  return out + "/" + rest;
}

std::string BaseName(const std::string& p) {
  std::size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// "/usr/lib/x.so" gives "/usr/lib", "/x.so" gives "/" and a bare "x.so" gives ".".
std::string DirName(const std::string& p) {
  std::size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// The loader's objects by load bias: each handle is found without a symbol
// search (dladdr1 scans the object's symbols for every address it is asked).
std::map<uintptr_t, link_map*> LinkMaps() {
  std::map<uintptr_t, link_map*> out;
  link_map* map = nullptr;
  if (dlinfo(MainModule(), RTLD_DI_LINKMAP, &map) != 0 || !map) return out;
  while (map->l_prev) map = map->l_prev;
  // emplace keeps the first map for a load bias. Two objects can share a bias, so OnObject also
  // compares names before it uses a match.
  for (; map; map = map->l_next) out.emplace(map->l_addr, map);
  return out;
}

struct IterateState {
  std::vector<ModuleRecord>* out;
  std::map<uintptr_t, link_map*> maps;
  bool first = true;
};

// Called once per object by dl_iterate_phdr; returning 0 goes on with the walk, also for objects
// left out of the list.
int OnObject(dl_phdr_info* info, size_t, void* data) {
  auto* state = static_cast<IterateState*>(data);
  const bool program = state->first;
  state->first = false;
  const char* name = info->dlpi_name ? info->dlpi_name : "";
  if (!program && !std::strchr(name, '/')) return 0;  // the vDSO has no file
  uintptr_t lo = UINTPTR_MAX, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    // The extent runs from the lowest to the highest loadable segment, gaps included.
    lo = std::min<uintptr_t>(lo, info->dlpi_addr + ph.p_vaddr);
    hi = std::max<uintptr_t>(hi, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
  }
  if (lo >= hi) return 0;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  ModuleRecord r;
  auto map = state->maps.find(info->dlpi_addr);
  const bool same = map != state->maps.end() && std::strcmp(map->second->l_name ? map->second->l_name : "", name) == 0;
  // When bias and name do not both match, the slower lookup by address decides.
  r.handle = same ? reinterpret_cast<HMODULE>(map->second) : MapOf(reinterpret_cast<const void*>(lo));
  if (!r.handle) return 0;
  // The loader reports the program under an empty name, so its path is read from /proc instead.
  r.path = program ? MainPath() : Absolute(name);
  // With 4096-byte pages, 0x1234 to 0x5678 becomes 0x1000 to 0x6000.
  r.base = lo & ~(page - 1);
  r.end = (hi + page - 1) & ~(page - 1);
  state->out->push_back(std::move(r));
  return 0;
}

// The module list, kept until a library is loaded or unloaded: callers ask
// per module for names, paths and extents, and a walk per question made
// that quadratic in the modules.
struct ModuleList {
  std::mutex lock;
  // The loader's counts of loads and unloads as read before the walk that made `list`; a
  // difference in either makes the list stale.
  unsigned long long adds = 0, subs = 0;
  bool valid = false;
  // The vector is not changed once stored here. A later walk stores a new one, and a caller
  // holding the old pointer can go on reading it.
  std::shared_ptr<const std::vector<ModuleRecord>> list;
  unsigned long walks = 0;
};

ModuleList& moduleList() {
  static ModuleList* m = new ModuleList;
  return *m;
}

struct Counters {
  unsigned long long adds = 0, subs = 0;
};

int OnFirstObject(dl_phdr_info* info, size_t size, void* data) {
  auto* c = static_cast<Counters*>(data);
  // An older loader may pass a shorter structure without these fields; the counters then stay 0
  // and the list is not reused.
  if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs) {
    c->adds = info->dlpi_adds;
    c->subs = info->dlpi_subs;
  }
  return 1;  // the counters are the same in every entry
}

// Every loaded module with a file, the main program first.
std::shared_ptr<const std::vector<ModuleRecord>> ListModules() {
  // Read before the walk on purpose: a library loaded in between leaves the list with old
  // counters, so the next call walks again. Read afterwards, the counters could match a list that
  // lacks it.
  Counters now;
  dl_iterate_phdr(OnFirstObject, &now);
  ModuleList& m = moduleList();
  std::lock_guard<std::mutex> g(m.lock);
  if (m.valid && now.adds == m.adds && now.subs == m.subs) return m.list;
  auto out = std::make_shared<std::vector<ModuleRecord>>();
  IterateState state{out.get(), LinkMaps()};
  dl_iterate_phdr(OnObject, &state);
  // The loader reports the main program first; make sure of it.
  auto program = std::find_if(out->begin(), out->end(),
                              [](const ModuleRecord& r) { return r.handle == MainModule(); });
  // Moves the program to the front and keeps the order of the rest: a, b, program, c becomes
  // program, a, b, c.
  if (program != out->end() && program != out->begin())
    std::rotate(out->begin(), program, program + 1);
  m.list = out;
  m.adds = now.adds;
  m.subs = now.subs;
  m.valid = now.adds != 0;  // a loader without the counters is asked every time
  ++m.walks;
  return out;
}

// Copies the record out, so the caller's copy does not depend on the cached list. `out` is
// untouched when the handle is unknown.
bool FindRecord(HMODULE h, ModuleRecord* out) {
  for (const ModuleRecord& r : *ListModules())
    if (r.handle == h) {
      *out = r;
      return true;
    }
  return false;
}

// The module whose image holds `address`, or null.
HMODULE ModuleAt(const void* address) {
  const auto a = reinterpret_cast<uintptr_t>(address);
  for (const ModuleRecord& r : *ListModules())
    if (a >= r.base && a < r.end) return r.handle;
  return nullptr;
}

// The Linux path of a loaded module, or "" for an unknown handle.
std::string PathOf(HMODULE h) {
  // A null handle means the main program, as in the Windows calls built on this.
  if (!h || h == MainModule()) return MainPath();
  {
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    auto it = l.loaded.find(h);
    // The path stored when we took our reference comes first; the module list is the fallback for
    // modules we hold none on.
    if (it != l.loaded.end() && !it->second.path.empty()) return it->second.path;
  }
  ModuleRecord r;
  return FindRecord(h, &r) ? r.path : "";
}

// A symbol the module defines itself (not one of its dependencies). The
// lookup goes through a handle from dlopen: a library loaded with the
// program has no search list of its own until it is opened.
void* OwnSymbol(HMODULE h, const char* name) {
  if (h == MainModule()) {
    void* s = dlsym(h, name);
    // dlsym also searches dependencies, so the address must lie in the module itself. Without this
    // test, a plug-in that has no DllMain but links to a library with one would have that
    // library's called.
    return s && ModuleAt(s) == h ? s : nullptr;
  }
  const std::string path = PathOf(h);
  // RTLD_NOLOAD yields a handle only if the object is already loaded. It also adds a reference,
  // which the dlclose below gives back.
  void* opened = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!opened) return nullptr;
  // The path may by now lead to a different loaded object; its symbols must not be taken for those
  // of `h`.
  void* s = opened == static_cast<void*>(h) ? dlsym(opened, name) : nullptr;
  dlclose(opened);
  return s && ModuleAt(s) == h ? s : nullptr;
}

bool IsElfFile(const std::string& path) {
  std::string error;
  const int fd = filereplace::OpenRegularFile(path, O_RDONLY, error);
  if (fd < 0) return false;
  char magic[4] = {};
  // A file shorter than four bytes fails here as well.
  const bool ok = pread(fd, magic, 4, 0) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
  close(fd);
  return ok;
}

// A colon counts too, so a drive-relative name such as "C:foo.dll" is treated as a path.
bool HasPathPart(const std::string& name) {
  return name.find_first_of("\\/:") != std::string::npos;
}

// "Name" -> "name.dll"; "name." -> "name" (a trailing dot means no extension).
std::string NormalBase(const std::string& name) {
  std::string base = Lower(name);
  if (!base.empty() && base.back() == '.') {
    base.pop_back();
    return base;
  }
  // Any dot counts as an extension: "plug.v2" stays as it is and gets no ".dll".
  if (base.find('.') == std::string::npos) base += ".dll";
  return base;
}

// Win names stand for the library this code is in, Gl names for libopengl32.so.
enum class Alias { None, Win, Gl };

// Compares exactly, so `base` must already have gone through NormalBase: "KERNEL32" or "kernel32"
// would not match.
Alias AliasOf(const std::string& base) {
  static const char* kWin[] = {"kernel32.dll", "user32.dll",   "advapi32.dll", "ole32.dll",
                               "oleaut32.dll", "comdlg32.dll", "psapi.dll",    "version.dll",
                               "winmm.dll",    "shell32.dll",  "setupapi.dll", "hid.dll"};
  static const char* kGl[] = {"opengl32.dll", "gdi32.dll", "glu32.dll"};
  for (const char* n : kWin)
    if (base == n) return Alias::Win;
  for (const char* n : kGl)
    if (base == n) return Alias::Gl;
  return Alias::None;
}

// File names, lower case, that stand for a module base name.
std::vector<std::string> Candidates(const std::string& base) {
  switch (AliasOf(base)) {
    case Alias::Win: return {BaseName(PathOf(SelfModule()))};
    case Alias::Gl: return {"libopengl32.so"};
    case Alias::None: break;
  }
  const std::string dll = ".dll";
  // "foo.dll" gives "libfoo.so" and then "foo.dll"; "foo.bin" gives only itself. The size test
  // keeps a bare ".dll" from turning into "lib.so".
  if (base.size() > dll.size() && base.compare(base.size() - dll.size(), dll.size(), dll) == 0)
    return {"lib" + base.substr(0, base.size() - dll.size()) + ".so", base};
  return {base};
}

HMODULE FindLoadedByName(const std::string& base) {
  if (AliasOf(base) == Alias::Win) return SelfModule();
  const std::vector<std::string> names = Candidates(base);
  // Modules form the outer loop, so the first module in the list that fits any candidate wins,
  // whichever name it matched.
  for (const ModuleRecord& r : *ListModules()) {
    const std::string b = Lower(BaseName(r.path));
    for (const std::string& n : names)
      if (b == n) return r.handle;
  }
  return nullptr;
}

// A regular ELF file named `name` (without case) in `dir`, or "".
std::string FindInDir(const std::string& dir, const std::string& name) {
  std::string p = win::ToLinuxPath(dir + "/" + name);
  return IsElfFile(p) ? p : "";
}

// The order is the search priority: the program's directory, the working directory, then those of
// the loaded modules, each listed once.
std::vector<std::string> SearchDirs() {
  std::vector<std::string> dirs;
  auto add = [&](const std::string& d) {
    if (!d.empty() && std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(d);
  };
  add(DirName(MainPath()));
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd)) add(cwd);
  for (const ModuleRecord& r : *ListModules()) add(DirName(r.path));
  return dirs;
}

// The Linux file a Windows module name stands for, or "".
std::string ResolveLibrary(const std::string& name) {
  // A name with a path is looked for only in that directory, first as given and then in its
  // library form: "/opt/plug/Foo.dll" falls back to "libfoo.so" in "/opt/plug".
  if (HasPathPart(name)) {
    const std::string p = Absolute(win::ToLinuxPath(name));
    if (IsElfFile(p)) return p;
    const std::string base = Lower(BaseName(p));
    const std::string dll = ".dll";
    if (base.size() > dll.size() && base.compare(base.size() - dll.size(), dll.size(), dll) == 0)
      return FindInDir(DirName(p), "lib" + base.substr(0, base.size() - dll.size()) + ".so");
    return "";
  }
  const std::string base = NormalBase(name);
  if (AliasOf(base) == Alias::Win) return PathOf(SelfModule());
  const std::vector<std::string> names = Candidates(base);
  // Directories come before names: the second candidate in an earlier directory beats the first
  // candidate in a later one.
  for (const std::string& dir : SearchDirs())
    for (const std::string& n : names)
      if (std::string p = FindInDir(dir, n); !p.empty()) return p;
  return "";
}

// Detaches every module still attached, newest first, as the process ends.
void DetachAtExit() {
  Loader& l = loader();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  for (;;) {
    // Searched afresh on each round, because a DllMain may load or free libraries and so change
    // the map.
    auto newest = l.loaded.end();
    for (auto it = l.loaded.begin(); it != l.loaded.end(); ++it)
      if (it->second.attached && (newest == l.loaded.end() || it->second.order > newest->second.order))
        newest = it;
    if (newest == l.loaded.end()) return;
    // Cleared before the call, so no module is detached twice even though this function is
    // registered once per attached load. The non-null last argument tells DllMain that the process
    // is ending; FreeLibrary passes null.
    newest->second.attached = false;
    HMODULE h = static_cast<HMODULE>(newest->first);
    if (auto fn = reinterpret_cast<DLLMAIN_PROC>(OwnSymbol(h, "DllMain")))
      fn(h, DLL_PROCESS_DETACH, reinterpret_cast<LPVOID>(1));
  }
}

// Adds one reference of ours to an already loaded module.
void AddReference(HMODULE h) {
  Loader& l = loader();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  const std::string path = PathOf(h);
  // The reference this dlopen adds is kept on purpose: FreeLibrary gives it back with one dlclose
  // per count. The main program is counted without being opened, and FreeLibrary does not close it
  // either.
  if (h != MainModule() && !dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) return;
  // An entry made here has `attached` false, so neither FreeLibrary nor DetachAtExit calls its
  // DllMain.
  Loaded& e = l.loaded[h];
  if (e.path.empty()) e.path = path;
  e.count++;
}

// Follows GetModuleFileName: a truncated copy is still terminated and returns `size`, a full one
// returns the length without the terminator. "abcdef" with size 4 stores "abc" and returns 4; with
// size 7 it fits and returns 6.
DWORD CopyName(const std::string& value, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return Fail(ERROR_INSUFFICIENT_BUFFER, DWORD(0));
  if (value.size() >= size) {
    std::memcpy(buffer, value.data(), size - 1);
    buffer[size - 1] = 0;
    return Fail(ERROR_INSUFFICIENT_BUFFER, size);
  }
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  // Cleared on success because GetModuleBaseNameA and GetModuleFileNameExA tell truncation by the
  // last error alone.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(value.size());
}

}  // namespace

// Takes no reference, so the handle is good only while something else keeps the module loaded.
WIN_EXPORT HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) return MainModule();
  const std::string name = lpModuleName;
  HMODULE h = nullptr;
  if (HasPathPart(name)) {
    const std::string path = ResolveLibrary(name);
    if (!path.empty()) {
      if (void* loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(loaded);  // only looking
        h = static_cast<HMODULE>(loaded);
      }
    }
  } else {
    h = FindLoadedByName(NormalBase(name));
  }
  if (!h) return Fail(ERROR_MOD_NOT_FOUND, HMODULE(nullptr));
  return h;
}

WIN_EXPORT HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  if (!lpModuleName) return MainModule();
  return GetModuleHandleA(win::WideToUtf8(lpModuleName).c_str());
}

WIN_EXPORT BOOL WINAPI GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule) {
  if (!phModule) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *phModule = nullptr;
  HMODULE h;
  // With this flag the name argument is an address inside the wanted module, not a string.
  if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    h = MapOf(lpModuleName);
    if (!h) return Fail(ERROR_MOD_NOT_FOUND, FALSE);
  } else {
    h = GetModuleHandleA(lpModuleName);
    if (!h) return FALSE;
  }
  // Without either flag the caller owes one FreeLibrary for the handle.
  if (!(dwFlags & (GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT | GET_MODULE_HANDLE_EX_FLAG_PIN)))
    AddReference(h);
  *phModule = h;
  return TRUE;
}

WIN_EXPORT BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  // The pointer is an address here and must not be converted as text.
  if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
    return GetModuleHandleExA(dwFlags, reinterpret_cast<LPCSTR>(lpModuleName), phModule);
  if (!lpModuleName) return GetModuleHandleExA(dwFlags, nullptr, phModule);
  return GetModuleHandleExA(dwFlags, win::WideToUtf8(lpModuleName).c_str(), phModule);
}

WIN_EXPORT DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  const std::string path = PathOf(hModule);
  if (path.empty()) return Fail(ERROR_MOD_NOT_FOUND, DWORD(0));
  return CopyName(win::ToWindowsPath(path), lpFilename, nSize);
}

WIN_EXPORT DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  const std::string path = PathOf(hModule);
  if (path.empty()) return Fail(ERROR_MOD_NOT_FOUND, DWORD(0));
  const std::wstring w = win::Utf8ToWide(win::ToWindowsPath(path).c_str());
  if (!lpFilename || nSize == 0) return Fail(ERROR_INSUFFICIENT_BUFFER, DWORD(0));
  // Same rule as CopyName, counted in wide characters instead of bytes.
  if (w.size() >= nSize) {
    std::wmemcpy(lpFilename, w.data(), nSize - 1);
    lpFilename[nSize - 1] = 0;
    return Fail(ERROR_INSUFFICIENT_BUFFER, nSize);
  }
  std::wmemcpy(lpFilename, w.c_str(), w.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(w.size());
}

WIN_EXPORT HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  if (!lpLibFileName || !*lpLibFileName) return Fail(ERROR_INVALID_PARAMETER, HMODULE(nullptr));
  const std::string name = lpLibFileName;
  Loader& l = loader();
  // Held through DllMain, so loads and frees on other threads wait until this module has finished
  // attaching.
  std::lock_guard<std::recursive_mutex> g(l.lock);
  std::string path;
  // A loaded module with a fitting name is taken before any directory is searched.
  if (!HasPathPart(name))
    if (HMODULE h = FindLoadedByName(NormalBase(name))) path = PathOf(h);
  if (path.empty()) path = ResolveLibrary(name);
  if (path.empty()) return Fail(ERROR_MOD_NOT_FOUND, HMODULE(nullptr));

  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // Already in memory and not waiting to be attached again: only the count goes up and no DllMain
  // runs. The reference from the dlopen above stays as the one behind this count.
  if (h && !(l.lingering.count(h) && !l.loaded.count(h))) {
    Loaded& e = l.loaded[h];
    if (e.path.empty()) e.path = path;
    e.count++;
    return static_cast<HMODULE>(h);
  }
  if (h) {
    // Left in memory after its detach: that same reference is kept, and the module goes through
    // the attach below like a new one.
    l.lingering.erase(h);
  } else {
    // Each module keeps its own symbols, as a DLL does; plug-ins that call
    // into another library link against it.
    h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      std::fprintf(stderr, "LoadLibrary(%s): %s\n", lpLibFileName, dlerror());
      return Fail(ERROR_BAD_EXE_FORMAT, HMODULE(nullptr));
    }
  }
  HMODULE module = static_cast<HMODULE>(h);
  // Recorded before DllMain runs, so that a nested load of the same module only adds to the count.
  Loaded& e = l.loaded[h];
  e.count = 1;
  e.path = path;
  // Taken before DllMain as well: libraries it loads get higher numbers and are detached before
  // this module at exit.
  e.order = ++l.next_order;
  if (auto fn = reinterpret_cast<DLLMAIN_PROC>(OwnSymbol(module, "DllMain"))) {
    e.attached = true;
    // Registered after the module's own static objects, so it runs before
    // their destructors at exit, as a DLL is detached before its teardown.
    std::atexit(DetachAtExit);
    if (!fn(module, DLL_PROCESS_ATTACH, nullptr)) {
      // Looked up again, since DllMain may have changed the map. Clearing the flag first keeps
      // DetachAtExit from detaching the module a second time.
      l.loaded[h].attached = false;
      fn(module, DLL_PROCESS_DETACH, nullptr);
      l.loaded.erase(h);
      dlclose(h);
      win::UnregisterResources(module);
      return Fail(ERROR_DLL_INIT_FAILED, HMODULE(nullptr));
    }
  }
  SetLastError(ERROR_SUCCESS);
  return module;
}

WIN_EXPORT HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
  if (!lpLibFileName) return Fail(ERROR_INVALID_PARAMETER, HMODULE(nullptr));
  return LoadLibraryA(win::WideToUtf8(lpLibFileName).c_str());
}

WIN_EXPORT FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  // Windows passes ordinals as small integers in the pointer, which must not be read as a string.
  if (!lpProcName || IS_INTRESOURCE(lpProcName))  // no ordinals here
    return Fail(ERROR_PROC_NOT_FOUND, FARPROC(nullptr));
  HMODULE h = hModule ? hModule : MainModule();
  ModuleRecord r;
  // Tells an unknown module apart from a missing name, as the two set different errors.
  if (h != MainModule() && !FindRecord(h, &r)) return Fail(ERROR_MOD_NOT_FOUND, FARPROC(nullptr));
  void* s = OwnSymbol(h, lpProcName);
  if (!s) return Fail(ERROR_PROC_NOT_FOUND, FARPROC(nullptr));
  return reinterpret_cast<FARPROC>(s);
}

WIN_EXPORT BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  if (!hLibModule) return Fail(ERROR_INVALID_HANDLE, FALSE);
  Loader& l = loader();
  std::lock_guard<std::recursive_mutex> g(l.lock);
  auto it = l.loaded.find(hLibModule);
  if (it == l.loaded.end()) {
    ModuleRecord r;
    if (hLibModule != MainModule() && !FindRecord(hLibModule, &r))
      return Fail(ERROR_MOD_NOT_FOUND, FALSE);
    return TRUE;  // a module loaded with the program: it stays
  }
  const bool program = hLibModule == MainModule();  // never opened by us
  // Each count stands for one loader reference. After two loads, the first free only closes one
  // reference; the second brings the count to 0 and detaches.
  if (--it->second.count > 0) {
    if (!program) dlclose(hLibModule);
    return TRUE;
  }
  // Copied out because the entry is erased before DllMain runs, and DllMain may itself change the
  // map. The detach must come before dlclose, while the module's code is still mapped.
  const bool attached = it->second.attached;
  const std::string path = it->second.path;
  l.loaded.erase(it);
  if (attached)
    if (auto fn = reinterpret_cast<DLLMAIN_PROC>(OwnSymbol(hLibModule, "DllMain")))
      fn(hLibModule, DLL_PROCESS_DETACH, nullptr);
  if (program) return TRUE;
  dlclose(hLibModule);
  // Asks whether the loader kept the object, for instance because another library depends on it.
  // If so, an attached module is noted as lingering, so that the next LoadLibraryA calls its
  // DllMain again; its resources are dropped only when it is really gone.
  if (void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(still);
    if (attached) l.lingering[still] = true;
  } else {
    win::UnregisterResources(hLibModule);
  }
  return TRUE;
}

// Counts full walks, not calls to ListModules, so it stands still while the cached list serves.
unsigned long win::ModuleListWalks() {
  ModuleList& m = moduleList();
  std::lock_guard<std::mutex> g(m.lock);
  return m.walks;
}

// Swaps in one atomic step and returns the old mode, which callers can use to restore it.
WIN_EXPORT UINT WINAPI SetErrorMode(UINT uMode) { return g_error_mode.exchange(uMode); }

WIN_EXPORT BOOL WINAPI EnumProcessModules(HANDLE, HMODULE* lphModule, DWORD cb, LPDWORD lpcbNeeded) {
  if (!lpcbNeeded || (cb && !lphModule)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const auto list = ListModules();
  *lpcbNeeded = static_cast<DWORD>(list->size() * sizeof(HMODULE));
  // The needed size reported above is for all modules, whatever fits. With 5 modules, 8-byte
  // handles and cb 20, it is 40 and two handles are written; cb 0 with a null array just asks for
  // the size.
  const std::size_t fit = std::min<std::size_t>(cb / sizeof(HMODULE), list->size());
  for (std::size_t i = 0; i < fit; ++i) lphModule[i] = (*list)[i].handle;
  return TRUE;
}

WIN_EXPORT DWORD WINAPI GetModuleBaseNameA(HANDLE, HMODULE hModule, LPSTR lpBaseName, DWORD nSize) {
  const std::string path = PathOf(hModule);
  if (path.empty()) return Fail(ERROR_MOD_NOT_FOUND, DWORD(0));
  const DWORD n = CopyName(BaseName(path), lpBaseName, nSize);
  // CopyName returns the buffer size on truncation, but this call reports characters copied: a
  // buffer of 4 gives 3, and one of 0 gives 0.
  return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? (nSize ? nSize - 1 : 0) : n;
}

WIN_EXPORT DWORD WINAPI GetModuleFileNameExA(HANDLE, HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  // An unknown module leaves a different last error, so its 0 passes through unchanged.
  const DWORD n = GetModuleFileNameA(hModule, lpFilename, nSize);
  return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? (nSize ? nSize - 1 : 0) : n;
}

WIN_EXPORT BOOL WINAPI GetModuleInformation(HANDLE, HMODULE hModule, LPMODULEINFO lpmodinfo, DWORD cb) {
  if (!lpmodinfo || cb < sizeof(MODULEINFO)) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  ModuleRecord r;
  if (!FindRecord(hModule ? hModule : MainModule(), &r)) return Fail(ERROR_MOD_NOT_FOUND, FALSE);
  lpmodinfo->lpBaseOfDll = reinterpret_cast<LPVOID>(r.base);
  lpmodinfo->SizeOfImage = static_cast<DWORD>(r.end - r.base);
  // The program's entry point comes from the kernel's auxiliary vector. A library reports its own
  // DllMain, or null if it defines none.
  lpmodinfo->EntryPoint = r.handle == MainModule()
                              ? reinterpret_cast<LPVOID>(getauxval(AT_ENTRY))
                              : OwnSymbol(r.handle, "DllMain");
  return TRUE;
}

// Version resources are not provided: all three version calls fail with the same error.
WIN_EXPORT DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR, LPDWORD lpdwHandle) {
  if (lpdwHandle) *lpdwHandle = 0;
  return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, DWORD(0));
}

WIN_EXPORT BOOL WINAPI GetFileVersionInfoA(LPCSTR, DWORD, DWORD, LPVOID) {
  return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, FALSE);
}

WIN_EXPORT BOOL WINAPI VerQueryValueA(LPCVOID, LPCSTR, LPVOID* lplpBuffer, UINT* puLen) {
  // Both outputs are cleared, so a caller that ignores the result finds no stale pointer or
  // length.
  if (lplpBuffer) *lplpBuffer = nullptr;
  if (puLen) *puLen = 0;
  return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, FALSE);
}
