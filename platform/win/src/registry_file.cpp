// The registry, kept in one text file:
//
//   [HKEY_CURRENT_USER\Software\Future Pinball\GamePlayer]
//   "Width"=dword:00000400
//   "Title"="text with \" and \\ escaped"
//   "Blob"=hex(3):01,02,ff
//   @=""                 (the key's default value)
//
// Strings are REG_SZ texts ending in one zero byte; anything else is written
// as hex with its type, so every value survives the round trip byte for byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "input_limits.h"
#include "win/file_replace.h"
#include "kernel_internal.h"

using namespace win::detail;

namespace {

// Keeps a whole registry in memory as a map from lower-case key paths to values, and mirrors it to
// a text file. The calls that open, create, query, set or delete turn the handle into a full path,
// take the registry's lock and run Load, which reads the file again only if its identity changed.
// Changes are made in the map and written out at once by Save, which replaces the entire file. A
// key handle holds nothing but a path, so it stays usable across reloads. Load, Save and KeyExists
// expect the lock to be held by their caller.
constexpr std::size_t kMaxFile = win::limits::kMaxRegistryFile;
// Checked where a value is set; values read from the file are bounded only by the file's own
// limit.
constexpr DWORD kMaxValue = win::limits::kMaxRegistryValue;

// The type and bytes are stored as the caller gave them; the text form exists only in the file.
struct Value {
  std::string name;  // as first written
  DWORD type = REG_NONE;
  std::string data;  // raw bytes
};

// The map key is the lower-case name, which makes lookups ignore case, while the spelling for
// output stays in each Value.
struct KeyData {
  std::string path;  // as first written
  std::map<std::string, Value> values;  // by lower-case name
};

// A cheap fingerprint that lets Load skip reading an unchanged file. A file replaced by another
// usually shows a new inode even when its size is the same.
struct Identity {
  bool exists = false;
  int error = 0;  // stat's errno when it is not there
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const Identity& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

struct Registry {
  std::mutex lock;
  std::string override_path;
  bool loaded = false;
  // Compared on each Load, because the default path depends on environment variables that may
  // change while the program runs.
  std::string loaded_path;
  Identity identity;
  std::map<std::string, KeyData> keys;  // by lower-case full path
  // Why the file there was not read whole (empty when it was, or is not
  // there): a save would write the keys read so far alone, so none is made.
  std::string unread;
};

// Never deleted, so registry calls made during static destruction still find it.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// The object behind an HKEY that is not a predefined root. It names a key but does not keep that
// key in existence.
struct Key : Object {
  static constexpr Kind kKind = Kind::Key;
  Kind kind() const override { return kKind; }
  std::string path;
};

// The first variable that is set and not empty decides; the last resort adds the user id so that
// users do not share a file.
std::string DefaultPath() {
  if (const char* env = std::getenv("JIX_REGISTRY_FILE"); env && *env) return env;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return std::string(xdg) + "/jix/registry.reg";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.config/jix/registry.reg";
  return "/tmp/jix-registry-" + std::to_string(getuid()) + ".reg";
}

std::string PathInUse(Registry& r) {
  return r.override_path.empty() ? DefaultPath() : r.override_path;
}

// Does not fail: a file that cannot be examined gives exists == false with the reason in error.
Identity Stat(const std::string& path) {
  Identity id;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
  } else {
    id.error = errno;
  }
  return id;
}

// The file is parsed line by line, so a raw line break would split a value; control bytes are
// therefore escaped, 0x07 as \x07. Bytes from 0x80 up pass unchanged.
std::string Quote(const std::string& s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text at `pos`; false when malformed.
bool Unquote(const std::string& line, std::size_t& pos, std::string* out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  out->clear();
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      // Leaves pos just past the closing quote, where Parse expects '=' and ParseValue expects the
      // end of the text.
      ++pos;
      return true;
    }
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (++pos >= line.size()) return false;
    switch (line[pos]) {
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case 'x': {
        if (pos + 2 >= line.size()) return false;
        int hi = HexDigit(line[pos + 1]), lo = HexDigit(line[pos + 2]);
        if (hi < 0 || lo < 0) return false;
        *out += static_cast<char>(hi * 16 + lo);
        pos += 2;
        break;
      }
      // Any other escaped character stands for itself, which covers the quote and the backslash.
      default: *out += line[pos];
    }
  }
  return false;
}

// Reads what FormatValue writes. On false the Value may be partly filled, so the caller has to
// discard it.
bool ParseValue(const std::string& text, Value* v) {
  if (text.rfind("dword:", 0) == 0) {
    std::string digits = text.substr(6);
    // Eight hex digits fill a DWORD, so a longer number is refused rather than wrapped. "00000400"
    // gives 1024.
    if (digits.empty() || digits.size() > 8) return false;
    DWORD d = 0;
    for (char c : digits) {
      int x = HexDigit(c);
      if (x < 0) return false;
      d = d * 16 + static_cast<DWORD>(x);
    }
    v->type = REG_DWORD;
    v->data.assign(reinterpret_cast<const char*>(&d), 4);
    return true;
  }
  if (text.rfind("hex(", 0) == 0) {
    // In "hex(3):01,02" the close is at 5; a close at 4 would mean that no type was given.
    std::size_t close = text.find("):");
    if (close == std::string::npos || close == 4 || close > 14) return false;
    char* end = nullptr;
    unsigned long type = std::strtoul(text.c_str() + 4, &end, 16);
    // The number must run right up to the parenthesis, so trailing junk in the type makes the
    // value malformed.
    if (end != text.c_str() + close) return false;
    v->type = static_cast<DWORD>(type);
    v->data.clear();
    std::string bytes = text.substr(close + 2);
    for (std::size_t i = 0; i < bytes.size();) {
      if (bytes[i] == ',') {
        ++i;
        continue;
      }
      // Bytes need two digits each, so a lone digit at the end is refused. No digits at all is
      // valid and gives empty data.
      if (i + 1 >= bytes.size()) return false;
      int hi = HexDigit(bytes[i]), lo = HexDigit(bytes[i + 1]);
      if (hi < 0 || lo < 0) return false;
      v->data += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    return true;
  }
  std::size_t pos = 0;
  std::string s;
  if (!Unquote(text, pos, &s) || pos != text.size()) return false;
  v->type = REG_SZ;
  // Puts back the terminating zero that FormatValue leaves out of the quoted form.
  v->data = s + '\0';
  return true;
}

std::string FormatValue(const Value& v) {
  const std::string& d = v.data;
  // A REG_DWORD of any other length falls through to the hex form, which keeps its exact bytes.
  if (v.type == REG_DWORD && d.size() == 4) {
    DWORD x;
    std::memcpy(&x, d.data(), 4);
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", x);
    return buf;
  }
  // The quoted form implies exactly one zero, at the end. A REG_SZ holding "ab" without a
  // terminator is written as hex(1):61,62 instead, so reading it back does not add a byte.
  if (v.type == REG_SZ && !d.empty() && d.back() == '\0' &&
      d.find('\0') == d.size() - 1)
    return Quote(d.substr(0, d.size() - 1));
  std::string out;
  char buf[24];
  std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
  out = buf;
  for (std::size_t i = 0; i < d.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", static_cast<unsigned char>(d[i]));
    out += buf;
  }
  return out;
}

// Adds to the map and skips lines it cannot use, so one bad line does not stop the rest from being
// read.
void Parse(const std::string& text, std::map<std::string, KeyData>* keys) {
  std::istringstream in(text);
  std::string line;
  KeyData* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Searching from the right lets a key name contain ']' itself. "[]" has its close at 1 and
      // is refused.
      std::size_t close = line.rfind(']');
      // Cleared before the checks, so values after a malformed header are dropped rather than
      // added to the previous key.
      current = nullptr;
      if (close == std::string::npos || close < 2) continue;
      std::string path = line.substr(1, close - 1);
      KeyData& k = (*keys)[Lower(path)];
      // A key listed twice is merged under its first spelling; for a value listed twice, the later
      // line wins.
      if (k.path.empty()) k.path = path;
      current = &k;
      continue;
    }
    if (!current) continue;
    std::string name;
    std::size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (!Unquote(line, pos, &name)) {
      continue;
    }
    if (pos >= line.size() || line[pos] != '=') continue;
    Value v;
    if (!ParseValue(line.substr(pos + 1), &v)) continue;
    v.name = name;
    current->values[Lower(name)] = std::move(v);
  }
}

// Reads the file again when it changed since it was last read or written.
// Only a file that is not there reads as no keys; one there that cannot be
// read whole is kept as it is (Save refuses).
void Load(Registry& r) {
  const std::string path = PathInUse(r);
  Identity id = Stat(path);
  // The usual way out: the same path and an unchanged file leave the map as it is.
  if (r.loaded && r.loaded_path == path && id == r.identity) return;
  r.keys.clear();
  r.unread.clear();
  // Set before reading, so a failed read is remembered too and is not repeated until the path or
  // the file's identity changes.
  r.loaded = true;
  r.loaded_path = path;
  r.identity = id;
  const std::string tooLarge = path + " is larger than " + std::to_string(kMaxFile) + " bytes";
  if (!id.exists) {
    // ENOENT and ENOTDIR mean there is no file, which is an empty registry. Any other error may
    // hide an existing file, so it blocks saving.
    if (id.error != ENOENT && id.error != ENOTDIR) r.unread = filereplace::SystemError("cannot look at", path, id.error);
  } else if (static_cast<std::size_t>(id.size) > kMaxFile) {
    r.unread = tooLarge;
  }
  if (!id.exists || !r.unread.empty()) {
    if (!r.unread.empty()) std::fprintf(stderr, "registry not read: %s\n", r.unread.c_str());
    return;
  }
  std::string error, note;
  const int fd = filereplace::OpenKeptFile(path, error, &note);
  if (!note.empty()) {
    std::fprintf(stderr, "registry: %s\n", note.c_str());
    // What was read is the file as its stopped save left it.
    r.identity = Stat(path);
  }
  if (fd < 0) {
    if (errno != ENOENT) r.unread = error;  // removed since: none to keep
    std::fprintf(stderr, "registry not read: %s\n", error.c_str());
    return;
  }
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    // A signal may interrupt the read before any data arrives; the read is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) r.unread = filereplace::SystemError("cannot read", path, errno);
    else if (text.size() + std::size_t(n) > kMaxFile) r.unread = tooLarge;
    // The size is checked before appending, so a file that grew after Stat still cannot push the
    // text beyond the limit.
    if (n <= 0 || !r.unread.empty()) break;
    text.append(chunk, std::size_t(n));
  }
  close(fd);
  if (!r.unread.empty()) {
    std::fprintf(stderr, "registry not read: %s\n", r.unread.c_str());
    return;
  }
  Parse(text, &r.keys);
}

// Results are not checked: a folder that already exists makes mkdir fail harmlessly, and a real
// failure shows when the file is written. For /a/b/c.reg it tries /a and then /a/b.
void MakeParents(const std::string& path) {
  for (std::size_t i = 1; i < path.size(); ++i)
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
}

// Call it after Load under the same lock. The text is built from the map alone, so a comment line
// added to the file by hand lasts only until the next save.
LSTATUS Save(Registry& r) {
  if (!r.unread.empty()) {
    std::fprintf(stderr, "registry not written: %s; the file is kept as it is\n", r.unread.c_str());
    return ERROR_ACCESS_DENIED;
  }
  std::string text = "; JIX registry\n";
  for (const auto& [lower, k] : r.keys) {
    text += "\n[" + k.path + "]\n";
    for (const auto& [vl, v] : k.values)
      text += (v.name.empty() ? std::string("@") : Quote(v.name)) + "=" + FormatValue(v) + "\n";
  }
  const std::string path = PathInUse(r);
  MakeParents(path);
  if (!win::ReplaceFileContents(path.c_str(), text.data(), text.size())) return ERROR_ACCESS_DENIED;
  // Records the file just written, so the next Load does not take our own save for an outside
  // change.
  r.identity = Stat(path);
  return ERROR_SUCCESS;
}

// Recognises the predefined roots, which are constants rather than entries in the handle table;
// null means any other handle.
const char* RootName(HKEY h) {
  if (h == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (h == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (h == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
  if (h == HKEY_USERS) return "HKEY_USERS";
  return nullptr;
}

// The full path of hKey\lpSubKey, or false for an unknown key handle.
bool FullPath(HKEY hKey, LPCSTR sub, std::string* out) {
  if (const char* root = RootName(hKey)) {
    *out = root;
  } else {
    auto k = Lookup<Key>(reinterpret_cast<HANDLE>(hKey));
    if (!k) return false;
    *out = k->path;
  }
  std::string part;
  // Empty parts are dropped, so "\Software\\Game\" gives the same path as "Software\Game". A null
  // or empty subkey leaves the base path unchanged.
  for (const char* c = sub ? sub : "";; ++c) {
    if (*c == '\\' || *c == 0) {
      if (!part.empty()) *out += "\\" + part;
      part.clear();
      if (*c == 0) break;
    } else {
      part += *c;
    }
  }
  return true;
}

bool KeyExists(Registry& r, const std::string& path) {
  const std::string l = Lower(path);
  if (l.find('\\') == std::string::npos) return true;  // a root
  if (r.keys.count(l)) return true;
  // A key also exists when one below it was written.
  auto it = r.keys.lower_bound(l + "\\");
  return it != r.keys.end() && it->first.rfind(l + "\\", 0) == 0;
}

HKEY NewKeyHandle(const std::string& path) {
  auto k = std::make_shared<Key>();
  k->path = path;
  return reinterpret_cast<HKEY>(AddHandle(k));
}

}  // namespace

namespace win {

// Clearing loaded makes the next call read the new file; an empty path returns to the default one.
void SetRegistryFile(const std::string& linux_path) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  r.override_path = linux_path;
  r.loaded = false;
  r.keys.clear();
}

std::string RegistryFile() {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  return PathInUse(r);
}

}  // namespace win

WIN_EXPORT LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::string path;
  if (!FullPath(hKey, lpSubKey, &path)) return ERROR_INVALID_HANDLE;
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  Load(r);
  if (!KeyExists(r, path)) return ERROR_FILE_NOT_FOUND;
  *phkResult = NewKeyHandle(path);
  return ERROR_SUCCESS;
}

WIN_EXPORT LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM,
                                          LPSECURITY_ATTRIBUTES, PHKEY phkResult,
                                          LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::string path;
  if (!FullPath(hKey, lpSubKey, &path)) return ERROR_INVALID_HANDLE;
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  Load(r);
  // A key that exists only through one below it counts as existing, so no entry is added and
  // nothing is saved.
  const bool existed = KeyExists(r, path);
  if (!existed) {
    KeyData& k = r.keys[Lower(path)];
    k.path = path;
    if (LSTATUS s = Save(r); s != ERROR_SUCCESS) {
      // Takes the new key out again, so memory does not show a key that the file lacks.
      r.keys.erase(Lower(path));
      return s;
    }
  }
  if (lpdwDisposition) *lpdwDisposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *phkResult = NewKeyHandle(path);
  return ERROR_SUCCESS;
}

WIN_EXPORT LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType,
                                           LPBYTE lpData, LPDWORD lpcbData) {
  std::string path;
  if (!FullPath(hKey, nullptr, &path)) return ERROR_INVALID_HANDLE;
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  Load(r);
  // Needs an entry of its own: a key implied only by one below it has no values, and gives the
  // same result as a missing value.
  auto k = r.keys.find(Lower(path));
  if (k == r.keys.end()) return ERROR_FILE_NOT_FOUND;
  auto v = k->second.values.find(Lower(lpValueName ? lpValueName : ""));
  if (v == k->second.values.end()) return ERROR_FILE_NOT_FOUND;
  const std::string& d = v->second.data;
  // Set before the size check, so the caller learns the type even when the buffer is too small.
  if (lpType) *lpType = v->second.type;
  if (!lpcbData) return ERROR_SUCCESS;
  const DWORD need = static_cast<DWORD>(d.size());
  // Nothing is copied in part: a 10-byte value with room for 4 reports 10 and ERROR_MORE_DATA.
  // With a null lpData only the size is reported.
  if (lpData && *lpcbData < need) {
    *lpcbData = need;
    return ERROR_MORE_DATA;
  }
  if (lpData) std::memcpy(lpData, d.data(), d.size());
  *lpcbData = need;
  return ERROR_SUCCESS;
}

WIN_EXPORT LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType,
                                         const BYTE* lpData, DWORD cbData) {
  std::string path;
  if (!FullPath(hKey, nullptr, &path)) return ERROR_INVALID_HANDLE;
  if ((!lpData && cbData) || cbData > kMaxValue) return ERROR_INVALID_PARAMETER;
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  Load(r);
  // A path without a backslash is a bare root, and values are not stored directly on roots.
  if (!KeyExists(r, path) || path.find('\\') == std::string::npos) return ERROR_FILE_NOT_FOUND;
  KeyData& k = r.keys[Lower(path)];
  // The key may have existed only through one below it; the entry is then new and still needs its
  // spelling.
  if (k.path.empty()) k.path = path;
  const std::string name = lpValueName ? lpValueName : "";
  Value& v = k.values[Lower(name)];
  // Setting an existing value under another case keeps its first spelling. A null or empty name
  // means the default value, written as "@".
  if (v.name.empty()) v.name = name;
  v.type = dwType;
  v.data.assign(reinterpret_cast<const char*>(lpData), cbData);
  LSTATUS s = Save(r);
  if (s != ERROR_SUCCESS) r.loaded = false;  // read the file again rather than trust memory
  return s;
}

WIN_EXPORT LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  std::string path;
  if (!FullPath(hKey, nullptr, &path)) return ERROR_INVALID_HANDLE;
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  Load(r);
  auto k = r.keys.find(Lower(path));
  if (k == r.keys.end()) return ERROR_FILE_NOT_FOUND;
  // The key stays even when its last value goes, since Save writes keys without values too.
  if (!k->second.values.erase(Lower(lpValueName ? lpValueName : ""))) return ERROR_FILE_NOT_FOUND;
  LSTATUS s = Save(r);
  // The value is already gone from memory, so the next call reads the file again to bring it back.
  if (s != ERROR_SUCCESS) r.loaded = false;
  return s;
}

WIN_EXPORT LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  // Roots were not made by NewKeyHandle, so closing one succeeds without touching the handle
  // table.
  if (RootName(hKey)) return ERROR_SUCCESS;
  return RemoveHandle(reinterpret_cast<HANDLE>(hKey), Kind::Key) ? ERROR_SUCCESS
                                                                 : ERROR_INVALID_HANDLE;
}
