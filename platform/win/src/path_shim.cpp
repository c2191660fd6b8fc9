// The path shim: Windows paths to Linux paths and back, with names matched
// without case where the exact name does not exist. Also the temporary and
// current folders, C streams and whole-file replacement over it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win/file_replace.h"
#include "kernel_internal.h"

using namespace win::detail;

namespace {

// Translates names both ways through a shared table of drive roots and hands the results to POSIX
// calls. ToLinuxPath resolves the text first and asks the file system only afterwards, while
// ToWindowsPath works from the text and the table alone. The stream functions open through
// filereplace and finish in StreamOf, which settles errno for the caller. The table and the
// temporary folder share one mutex, so a root set later affects only later conversions. The
// exported calls at the end hand their strings back through CopyOut.
struct Roots {
  std::mutex lock;
  std::array<std::string, 26> drive;  // empty: "/"
  std::string temp;                   // empty: $TMPDIR or /tmp
};

// Built on first use and never deleted, so it stays usable while other static objects are being
// destroyed.
Roots& roots() {
  static Roots* r = new Roots;
  return *r;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// The caller must have checked IsLetter first: 'd' and 'D' both give 3, but another character
// would index outside the 26 roots.
int DriveIndex(char c) { return (c >= 'a' ? c - 'a' : c - 'A'); }

// Returns a copy, because the entry may change as soon as the lock is released.
std::string DriveRoot(char letter) {
  Roots& r = roots();
  std::lock_guard<std::mutex> g(r.lock);
  const std::string& d = r.drive[DriveIndex(letter)];
  return d.empty() ? "/" : d;
}

bool Exists(const std::string& p) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link counts as present and its exact name
  // is kept.
  return lstat(p.c_str(), &st) == 0;
}

// The entry of `dir` equal to `name` without case, the first in byte order.
bool MatchInDir(const std::string& dir, const std::string& name, std::string* found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // readdir promises no order, so the whole folder is read and the smallest match kept: of
    // Readme and README, README wins because 'E' sorts before 'e'.
    if (EqualNoCase(n, name) && (!any || n < *found)) {
      *found = n;
      any = true;
    }
  }
  closedir(d);
  return any;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace

namespace win {

std::string ToLinuxPath(const std::string& windows_path) {
  std::string s = windows_path;
  if (s.empty()) return s;
  if (s.rfind("\\\\?\\", 0) == 0) s.erase(0, 4);  // the long-path prefix
  std::string root;  // "" for a relative path
  std::size_t pos = 0;
  if (s.size() >= 2 && IsLetter(s[0]) && s[1] == ':') {
    root = DriveRoot(s[0]);
    pos = 2;
  } else if (s[0] == '\\') {
    root = DriveRoot('C');
  } else if (s[0] == '/') {
    root = "/";
  }
  // Splitting drops a final separator, so it is remembered here and put back at the end.
  const bool trailing = s.back() == '\\' || s.back() == '/';
  std::vector<std::string> parts;
  std::string cur;
  // Runs one step past the last character so that the final component is stored by the same branch
  // as the others.
  for (std::size_t i = pos; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '\\' || s[i] == '/') {
      // "." and ".." are resolved by name, as Windows does, before the file
      // system is asked; ".." above a root stays at the root.
      if (cur == "..") {
        // A relative "a\..\..\b" pushes a, pops it, then keeps the second ".." and gives "../b".
        // With a root, that second ".." is dropped.
        if (!parts.empty() && parts.back() != "..")
          parts.pop_back();
        else if (root.empty())
          parts.push_back(cur);
      } else if (!cur.empty() && cur != ".") {
        parts.push_back(cur);
      }
      cur.clear();
    } else {
      cur += s[i];
    }
  }
  std::string exact = root;
  for (const std::string& p : parts) exact = Join(exact, p);
  if (exact.empty()) exact = root.empty() ? "." : root;
  // The exact spelling wins; folders are listed only when it does not exist.
  if (!Exists(exact)) {
    // Walk down, matching each missing component without case.
    std::string at = root;
    std::size_t i = 0;
    for (; i < parts.size(); ++i) {
      std::string next = Join(at, parts[i]);
      // Only a relative path can still hold "..", and only at its front, so it is taken as it
      // stands.
      if (Exists(next) || parts[i] == "..") {
        at = next;
        continue;
      }
      std::string found;
      if (!MatchInDir(at, parts[i], &found)) break;
      at = Join(at, found);
    }
    // From the first component without a match, the rest is appended as given. This lets a new
    // file be named inside an existing folder: DATA\new.txt becomes data/new.txt when only data
    // exists.
    for (; i < parts.size(); ++i) at = Join(at, parts[i]);
    exact = at.empty() ? "." : at;
  }
  if (trailing && exact.back() != '/') exact += '/';
  return exact;
}

std::string ToLinuxPath(const char* windows_path) {
  return windows_path ? ToLinuxPath(std::string(windows_path)) : std::string();
}

std::string ToWindowsPath(const std::string& linux_path) {
  std::string out;
  if (!linux_path.empty() && linux_path[0] == '/') {
    char letter = 'C';
    std::string rest = linux_path;
    std::size_t best = 0;
    {
      Roots& r = roots();
      std::lock_guard<std::mutex> g(r.lock);
      for (int i = 0; i < 26; ++i) {
        std::string d = r.drive[i];
        while (d.size() > 1 && d.back() == '/') d.pop_back();
        // Roots that are unset or "/" are passed over; a path no other root matches keeps the
        // letter C and its full text.
        if (d.empty() || d == "/" || d.size() <= best) continue;
        // The match must end at a component boundary, so a root of /mnt/games does not claim
        // /mnt/games2.
        if (linux_path.compare(0, d.size(), d) == 0 &&
            (linux_path.size() == d.size() || linux_path[d.size()] == '/')) {
          best = d.size();
          letter = static_cast<char>('A' + i);
          rest = linux_path.substr(d.size());
        }
      }
    }
    out = std::string(1, letter) + ":";
    if (rest.empty() || rest[0] != '/') out += '\\';
    out += rest;
  } else {
    out = linux_path;
  }
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

// A character that is not a letter is ignored, and an empty folder puts the drive back at "/".
void SetDriveRoot(char drive, const std::string& linux_dir) {
  if (!IsLetter(drive)) return;
  Roots& r = roots();
  std::lock_guard<std::mutex> g(r.lock);
  r.drive[DriveIndex(drive)] = linux_dir;
}

void SetTempPath(const std::string& linux_dir) {
  Roots& r = roots();
  std::lock_guard<std::mutex> g(r.lock);
  r.temp = linux_dir;
}

namespace {
// The stream over a descriptor one of the opens gave, or null with errno as
// the open left it. Only a refused type is worth a line: a missing file is
// the callers' to tell.
FILE* StreamOf(int fd, const std::string& linux_path, const char* stream_mode) {
  if (fd < 0) {
    // The stat below may overwrite errno, so the reason the open failed is saved first.
    const int err = errno;
    struct stat st {};
    if (::stat(linux_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      std::fprintf(stderr, "fopen: %s is not a regular file\n", linux_path.c_str());
      errno = EINVAL;
    } else {
      errno = err;
    }
    return nullptr;
  }
  // On success the stream owns the descriptor and fclose closes it; on failure it is closed here,
  // with fdopen's errno kept across the close.
  FILE* f = ::fdopen(fd, stream_mode);
  if (!f) {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}
}  // namespace

FILE* fopen_path(const char* path, const char* mode) {
  if (!path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  // Opened as fopen would, but only a regular file: a FIFO's open would wait
  // for a writer.
  const bool plus = std::strchr(mode, '+') != nullptr;
  int flags = 0;
  // fdopen neither creates nor truncates, so the flags do that work and the stream mode carries
  // only the direction, '+' and append.
  const char* stream_mode = nullptr;
  switch (mode[0]) {
    case 'r':
      flags = plus ? O_RDWR : O_RDONLY;
      stream_mode = plus ? "r+" : "r";
      break;
    case 'w':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      stream_mode = plus ? "w+" : "w";
      break;
    case 'a':
      flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      stream_mode = plus ? "a+" : "a";
      break;
    default: errno = EINVAL; return nullptr;
  }
  if (std::strchr(mode, 'x')) flags |= O_EXCL;
  const std::string linux_path = ToLinuxPath(path);
  std::string error;
  return StreamOf(filereplace::OpenRegularFile(linux_path, flags, error), linux_path, stream_mode);
}

void SetInPlaceWriteHook(void (*hook)(const std::string& path)) { filereplace::SetInPlaceWriteHook(hook); }

// Takes a Linux path as it is and returns a bare descriptor; fopen_kept converts a Windows path
// first.
int open_kept(const std::string& linux_path, std::string* note) {
  std::string error;
  return filereplace::OpenKeptFile(linux_path, error, note);
}

FILE* fopen_kept(const char* path, std::string* note) {
  if (!path) {
    errno = EINVAL;
    return nullptr;
  }
  const std::string linux_path = ToLinuxPath(path);
  std::string error;
  return StreamOf(filereplace::OpenKeptFile(linux_path, error, note), linux_path, "rb");
}

// Wraps the overload below for callers that want the reason on stderr instead of in a string.
bool ReplaceFileContents(const char* path, const void* data, std::size_t size) {
  std::string error;
  if (ReplaceFileContents(path, data, size, &error)) return true;
  std::fprintf(stderr, "ReplaceFileContents: %s\n", error.c_str());
  return false;
}

bool ReplaceFileContents(const char* path, const void* data, std::size_t size, std::string* error) {
  std::string why;
  if (path && filereplace::ReplaceWhole(ToLinuxPath(path), data, size, why)) return true;
  if (error) *error = path ? why : "no file name";
  return false;
}

std::string WideToUtf8(const wchar_t* text) {
  std::string out;
  if (!text) return out;
  for (const wchar_t* w = text; *w; ++w) {
    uint32_t c = static_cast<uint32_t>(*w);
    // wchar_t holds a whole code point on Linux, so surrogates are not paired: each one, like a
    // value above 0x10FFFF, becomes U+FFFD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::wstring Utf8ToWide(const char* text) {
  std::wstring out;
  if (!text) return out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    uint32_t c = *s;
    // The lead byte's high bits give the number of continuation bytes; -1 marks a byte that cannot
    // start a sequence.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) {  // a stray byte stands for itself
      out += static_cast<wchar_t>(c);
      ++s;
      continue;
    }
    c &= extra == 0 ? 0x7F : (0x3F >> extra);
    int i = 1;
    for (; i <= extra; ++i) {
      // The terminating zero is not a continuation byte either, so a sequence cut short at the end
      // of the text stops here without reading past it.
      if ((s[i] & 0xC0) != 0x80) break;
      c = (c << 6) | (s[i] & 0x3F);
    }
    // A broken sequence yields its lead byte alone, and decoding resumes at the very next byte.
    if (i <= extra) {
      out += static_cast<wchar_t>(*s);
      ++s;
      continue;
    }
    out += static_cast<wchar_t>(c);
    s += extra + 1;
  }
  return out;
}

}  // namespace win

// Copies `value` to the caller's buffer as the Windows string getters do: the
// length without the terminator when it fits, else the size needed with it.
static DWORD CopyOut(const std::string& value, LPSTR buffer, DWORD size) {
  // For "abc", a size of 4 fits and returns 3; a size of 3 copies nothing and returns 4.
  if (!buffer || size <= value.size()) return static_cast<DWORD>(value.size() + 1);
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return static_cast<DWORD>(value.size());
}

WIN_EXPORT DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  std::string dir;
  {
    // The lock covers only the copy: ToWindowsPath takes the same mutex, which is not recursive,
    // so holding it across that call would deadlock.
    Roots& r = roots();
    std::lock_guard<std::mutex> g(r.lock);
    dir = r.temp;
  }
  if (dir.empty()) {
    const char* env = std::getenv("TMPDIR");
    dir = env && *env ? env : "/tmp";
  }
  std::string w = win::ToWindowsPath(dir);
  // The result ends in a backslash, so callers can append a file name directly.
  if (w.empty() || w.back() != '\\') w += '\\';
  return CopyOut(w, lpBuffer, nBufferLength);
}

WIN_EXPORT DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return Fail(ErrorFromErrno(errno), DWORD(0));
  return CopyOut(win::ToWindowsPath(buf), lpBuffer, nBufferLength);
}

WIN_EXPORT BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName) {
  if (!lpPathName || !*lpPathName) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // chdir acts on the whole process, so relative paths in other threads move with it.
  if (chdir(win::ToLinuxPath(lpPathName).c_str()) != 0) {
    return Fail(errno == ENOENT ? DWORD(ERROR_PATH_NOT_FOUND) : ErrorFromErrno(errno), FALSE);
  }
  return TRUE;
}
