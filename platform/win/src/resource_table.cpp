// Per-module resource tables. A found resource (HRSRC) is its table entry; its
// loaded form (HGLOBAL) is the address of its bytes, as LockResource returns.
// Entries are never freed, so a handle kept by a caller stays readable even
// after its module is gone or the resource was replaced.
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "detours.h"
#include "kernel_internal.h"

using namespace win::detail;

namespace {

// Stores resources under a key of module, type and name and serves the Win32 lookup calls from
// that table. Registration copies the caller's bytes into a new entry; a lookup turns its two
// identifiers into the same key form and returns the entry's address, which the load and size
// calls check before use. Unregistering removes the key but leaves the handle known. One mutex
// guards the three collections. Integer identifiers sort before text ones.
struct Id {
  bool is_int = false;
  WORD number = 0;
  std::string text;  // lower case
  bool operator<(const Id& o) const {
    if (is_int != o.is_int) return is_int;
    return is_int ? number < o.number : text < o.text;
  }
};

bool MakeId(LPCSTR p, Id* out) {
  if (IS_INTRESOURCE(p)) {
    out->is_int = true;
    out->number = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(p));
    return true;
  }
  std::string s = p;
  // "#70000" and "#12x" fail the test below and stay text names, hash sign included.
  if (s.size() > 1 && s[0] == '#') {  // "#123" names the integer 123
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str() + 1, &end, 10);
    if (*end == 0 && v <= 0xFFFF) {
      out->is_int = true;
      out->number = static_cast<WORD>(v);
      return true;
    }
  }
  if (s.empty()) return false;
  out->text = Lower(s);
  return true;
}

struct Entry {
  std::vector<unsigned char> bytes;  // the data and one zero byte
  // Length without the extra byte, which also gives an empty resource an address of its own.
  std::size_t size = 0;
  // The array this came from, which UnregisterEmbeddedResources matches on; null for
  // RegisterResource.
  const EmbeddedFile* source = nullptr;
};

using Key = std::tuple<HMODULE, Id, Id>;  // module, type, name

struct Table {
  std::mutex lock;
  std::map<Key, Entry*> live;
  std::set<const Entry*> all;  // every entry ever made: valid HRSRCs
  std::set<const void*> data;  // their byte addresses: valid HGLOBALs
};

Table& table() {
  static Table* t = new Table;
  return *t;
}

HMODULE Normal(HMODULE m) { return m ? m : GetModuleHandleA(nullptr); }

bool Add(HMODULE module, LPCSTR type, LPCSTR name, const void* data, std::size_t size,
         const EmbeddedFile* source) {
  Id t, n;
  // Null data is accepted only with size 0.
  if (!type || !name || (!data && size) || !MakeId(type, &t) || !MakeId(name, &n)) return false;
  auto* e = new Entry;
  e->bytes.resize(size + 1);
  if (size) std::memcpy(e->bytes.data(), data, size);
  e->size = size;
  e->source = source;
  Table& tb = table();
  std::lock_guard<std::mutex> g(tb.lock);
  // Assigning replaces an earlier entry with the same key; the old one stays in `all` and `data`,
  // so its handles still pass the checks.
  tb.live[Key{Normal(module), t, n}] = e;
  tb.all.insert(e);
  tb.data.insert(e->bytes.data());
  return true;
}

HRSRC Find(HMODULE module, LPCSTR name, LPCSTR type) {
  Id t, n;
  if (!name || !type || !MakeId(type, &t) || !MakeId(name, &n))
    return Fail(ERROR_INVALID_PARAMETER, HRSRC(nullptr));
  const HMODULE m = Normal(module);
  Table& tb = table();
  std::lock_guard<std::mutex> g(tb.lock);
  auto it = tb.live.find(Key{m, t, n});
  if (it != tb.live.end()) return reinterpret_cast<HRSRC>(it->second);
  // The key is missing, so the scan only picks the error: if the type exists in this module the
  // name is wrong, otherwise the type is. Two Ids match when neither sorts before the other.
  for (const auto& [key, e] : tb.live)
    if (std::get<0>(key) == m && !(std::get<1>(key) < t) && !(t < std::get<1>(key)))
      return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, HRSRC(nullptr));
  return Fail(ERROR_RESOURCE_TYPE_NOT_FOUND, HRSRC(nullptr));
}

const Entry* Valid(HRSRC h) {
  Table& tb = table();
  std::lock_guard<std::mutex> g(tb.lock);
  // The handle is only compared as an address here; callers dereference it after it is found in
  // `all`.
  auto* e = reinterpret_cast<const Entry*>(h);
  return tb.all.count(e) ? e : nullptr;
}

// A wide resource name or type as the narrow form the table keys on.
std::string NarrowId(LPCWSTR p) { return win::WideToUtf8(p); }

}  // namespace

namespace win {

bool RegisterResource(HMODULE module, LPCSTR type, LPCSTR name, const void* data, std::size_t size) {
  return Add(module, type, name, data, size, nullptr);
}

void UnregisterResources(HMODULE module) {
  const HMODULE m = Normal(module);
  Table& tb = table();
  std::lock_guard<std::mutex> g(tb.lock);
  for (auto it = tb.live.begin(); it != tb.live.end();)
    it = std::get<0>(it->first) == m ? tb.live.erase(it) : std::next(it);
}

bool RegisterEmbeddedResources(LPCSTR type, const EmbeddedFile* files) {
  // The array's own address tells which module holds it, and the flag leaves that module's
  // reference count alone.
  HMODULE module = nullptr;
  if (!files || !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                        GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                    reinterpret_cast<LPCSTR>(files), &module))
    return false;
  bool ok = true;
  for (const EmbeddedFile* f = files; f->name; ++f) {
    std::string stem = f->name;
    // "logo.png" becomes "logo" and "a.b.c" becomes "a.b"; a name whose only dot comes first is
    // kept whole.
    if (std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
    // "101.bin" registers as integer 101, while "70000.bin" exceeds 0xFFFF and stays text. The
    // five-digit cap keeps atoi in range.
    const bool digits = !stem.empty() && stem.size() <= 5 &&
                        stem.find_first_not_of("0123456789") == std::string::npos &&
                        std::atoi(stem.c_str()) <= 0xFFFF;
    LPCSTR name = digits ? MAKEINTRESOURCEA(std::atoi(stem.c_str())) : stem.c_str();
    // Add runs before `ok` is tested, so one refused file does not stop the rest.
    ok = Add(module, type, name, f->data, f->size, files) && ok;
  }
  return ok;
}

void UnregisterEmbeddedResources(LPCSTR, const EmbeddedFile* files) {
  Table& tb = table();
  std::lock_guard<std::mutex> g(tb.lock);
  for (auto it = tb.live.begin(); it != tb.live.end();)
    it = it->second->source == files ? tb.live.erase(it) : std::next(it);
}

}  // namespace win

DETOUR_HOOKABLE(HRSRC, FindResourceA, (HMODULE hModule, LPCSTR lpName, LPCSTR lpType),
                (hModule, lpName, lpType)) {
  return Find(hModule, lpName, lpType);
}

WIN_EXPORT HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  if (!lpName || !lpType) return Fail(ERROR_INVALID_PARAMETER, HRSRC(nullptr));
  // Integer identifiers are passed on as they are; converted text lives in these locals until Find
  // has returned.
  const std::string name = IS_INTRESOURCE(lpName) ? std::string() : NarrowId(lpName);
  const std::string type = IS_INTRESOURCE(lpType) ? std::string() : NarrowId(lpType);
  return Find(hModule,
              IS_INTRESOURCE(lpName) ? reinterpret_cast<LPCSTR>(lpName) : name.c_str(),
              IS_INTRESOURCE(lpType) ? reinterpret_cast<LPCSTR>(lpType) : type.c_str());
}

DETOUR_HOOKABLE(HGLOBAL, LoadResource, (HMODULE hModule, HRSRC hResInfo), (hModule, hResInfo)) {
  const Entry* e = Valid(hResInfo);
  if (!e) return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, HGLOBAL(nullptr));
  return const_cast<unsigned char*>(e->bytes.data());
}

DETOUR_HOOKABLE(LPVOID, LockResource, (HGLOBAL hResData), (hResData)) {
  Table& tb = table();
  std::lock_guard<std::mutex> g(tb.lock);
  // Accepts just the byte addresses Add recorded; an unknown handle yields null.
  return tb.data.count(hResData) ? hResData : nullptr;
}

DETOUR_HOOKABLE(DWORD, SizeofResource, (HMODULE hModule, HRSRC hResInfo), (hModule, hResInfo)) {
  // An empty resource also gives 0; only the failing path reports ERROR_INVALID_HANDLE.
  const Entry* e = Valid(hResInfo);
  if (!e) return Fail(ERROR_INVALID_HANDLE, DWORD(0));
  return static_cast<DWORD>(e->size);
}

WIN_EXPORT BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }  // nothing to free, as on Win32
