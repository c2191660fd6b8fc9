// Files over Linux file descriptors, named through the path shim.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "detours.h"
#include "kernel_internal.h"

using namespace win::detail;

namespace {

// These calls provide Win32 file access, attributes and wildcard search on top of Linux
// descriptors and directory reads. An open file or a search is an Object in the shared handle
// table; the calls that create one return its handle, and later calls look it up again by that
// handle and its type. A lookup yields a shared_ptr, so the object outlives a close made by
// another thread mid-call, and the descriptor closes when the last reference goes. Failures set
// the calling thread's last error through Fail and return the value that marks failure for that
// call.
struct File : Object {
  static constexpr Kind kKind = Kind::File;
  Kind kind() const override { return kKind; }
  int fd = -1;
  // What the caller asked for, which can be less than the descriptor allows: a read-only open that
  // truncates holds an O_RDWR descriptor, yet WriteFile must still refuse it.
  bool can_read = false;
  bool can_write = false;
  ~File() override {
    if (fd >= 0) close(fd);
  }
};

// A search is a snapshot: FindFirstFileA collects and sorts every match, and FindNextFileA only
// steps through the list, so later changes to the folder don't show.
struct Find : Object {
  static constexpr Kind kKind = Kind::Find;
  Kind kind() const override { return kKind; }
  std::vector<WIN32_FIND_DATAA> entries;
  std::size_t next = 0;
};

// A FILETIME counts 100 ns units from 1601; this is that count at the Unix epoch.
constexpr LONGLONG kFiletimeAt1970 = 116444736000000000LL;

FILETIME ToFiletime(const timespec& ts) {
  // Seconds become units of 100 ns and nanoseconds are cut to them: 1 s and 500 ns after 1970
  // gives 116444736000000000 + 10000000 + 5.
  const ULONGLONG v = static_cast<ULONGLONG>(kFiletimeAt1970 + LONGLONG(ts.tv_sec) * 10000000 +
                                             ts.tv_nsec / 100);
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

DWORD Attributes(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  DWORD a = FILE_ATTRIBUTE_ARCHIVE;
  // Read-only is worked out from whether this process may write the file, not from a stored flag.
  // Folders return earlier and so never carry it.
  if (access(path.c_str(), W_OK) != 0) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

// The attribute, time and size fields that find data and attribute data share.
template <class Data>
void FillAttributes(Data* out, const std::string& path, const struct stat& st) {
  // Fields not set below must read as zero: the size of a folder, and the rest of a find record
  // until its name is copied in.
  std::memset(out, 0, sizeof *out);
  out->dwFileAttributes = Attributes(path, st);
  // stat has no creation time, so the inode change time takes its place and moves, for instance,
  // on a chmod.
  out->ftCreationTime = ToFiletime(st.st_ctim);
  out->ftLastAccessTime = ToFiletime(st.st_atim);
  out->ftLastWriteTime = ToFiletime(st.st_mtim);
  if (!S_ISDIR(st.st_mode)) {
    // The size is split into 32-bit halves: 5 GiB (5368709120) gives high 1 and low 1073741824.
    out->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    out->nFileSizeLow = static_cast<DWORD>(st.st_size);
  }
}

// ENOENT means a missing file when its folder exists, else a missing path.
DWORD OpenError(int e, const std::string& path) {
  if (e != ENOENT) return ErrorFromErrno(e);
  std::string dir = path;
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  std::size_t slash = dir.rfind('/');
  // A bare name lives in the current folder, so only the file itself can be missing.
  if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
  // For "/x" the slash is at 0 and substr would give an empty name, so the root is named outright.
  // "/a/b/" has lost its trailing slash by now and yields "/a".
  dir = slash == 0 ? "/" : dir.substr(0, slash);
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                             : ERROR_PATH_NOT_FOUND;
}

// Common path of CreateFileA and CreateFileW. Of the flags only FILE_FLAG_BACKUP_SEMANTICS has an
// effect; share mode, security attributes and template are not passed in.
HANDLE OpenFile(LPCSTR name, DWORD access, DWORD disposition, DWORD flags) {
  if (!name || !*name) return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
  const std::string path = win::ToLinuxPath(name);
  const bool want_read = access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
  // With neither read nor write asked for, the file still opens O_RDONLY, but both can_read and
  // can_write stay false, so such a handle serves only for queries and seeks.
  const bool want_write =
      access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
  struct stat st;
  // Asked before the open, because O_CREAT succeeds alike for a new and an old file; the last
  // error set at the end depends on the difference.
  const bool existed = stat(path.c_str(), &st) == 0;
  int oflags = O_CLOEXEC;
  // Files and folders only: a FIFO's open would wait for its other end.
  if (existed && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  if (existed && S_ISDIR(st.st_mode)) {
    // As on Windows, a folder opens only with the backup flag, and here never for writing.
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || want_write)
      return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    // O_DIRECTORY makes the open fail if the folder has been replaced by something else, and the
    // check after the open reads it to know that a folder is expected.
    oflags |= O_RDONLY | O_DIRECTORY;
  } else {
    // Kept apart from oflags because it also decides the access mode: CREATE_ALWAYS with read
    // access only ends as O_RDWR | O_CREAT | O_TRUNC.
    bool truncate = false;
    switch (disposition) {
      // O_EXCL has the kernel test and create in one step, so of two racing callers only one
      // succeeds; the other gets ERROR_FILE_EXISTS from EEXIST.
      case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
      case CREATE_ALWAYS: oflags |= O_CREAT; truncate = true; break;
      case OPEN_EXISTING: break;
      case OPEN_ALWAYS: oflags |= O_CREAT; break;
      case TRUNCATE_EXISTING:
        if (!want_write) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
        truncate = true;
        break;
      default: return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    // Truncation needs write access from Linux even when the caller only reads.
    if (want_write || truncate)
      oflags |= want_read || !want_write ? O_RDWR : O_WRONLY;
    else
      oflags |= O_RDONLY;
    if (truncate) oflags |= O_TRUNC;
  }
  // Opened without waiting and looked at again: what was a file when asked
  // may have been replaced since.
  const int fd = open(path.c_str(), oflags | O_NONBLOCK, 0666);
  if (fd < 0) return Fail(OpenError(errno, path), INVALID_HANDLE_VALUE);
  // The current flags are read first so that only O_NONBLOCK is cleared and the rest survive.
  const int status = fcntl(fd, F_GETFL);
  // fstat describes what was really opened, whatever the name points to now. A folder passes only
  // if one was expected: a plain O_RDONLY open would also succeed on a folder that appeared after
  // the first stat.
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && (oflags & O_DIRECTORY))) ||
      status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    // No File owns the descriptor yet, so it must be closed by hand; from the assignment to f->fd
    // on, ~File does it.
    close(fd);
    return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  }
  auto f = std::make_shared<File>();
  f->fd = fd;
  f->can_read = want_read;
  f->can_write = want_write;
  HANDLE h = AddHandle(f);
  // Set on success too: ERROR_ALREADY_EXISTS beside a valid handle is not a failure but tells the
  // caller that the file was there before.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return h;
}

// '*' and '?' without case, as the file system matches names.
bool WildMatch(const char* p, const char* s) {
  // The last '*' met and the text position from which the pattern after it is being tried. "*.dll"
  // against "a.b.dll" first takes the dot after "a", fails on "b", and resumes until the second
  // dot fits. Only the last star needs retrying, since an earlier one gains nothing by taking
  // more.
  const char* star = nullptr;
  const char* resume = nullptr;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  while (*s) {
    if (*p == '*') {
      // A star is first tried as matching nothing.
      star = p++;
      resume = s;
    } else if (*p == '?' || (*p && lower(*p) == lower(*s))) {
      ++p;
      ++s;
    } else if (star) {
      // On a mismatch the star swallows one more character and the rest of the pattern starts
      // over.
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  // The text is used up, so only stars may be left: "a*" matches "a", "a?" does not.
  return *p == 0;
}

// Returning false drops the name from the search instead of failing it.
bool FillFindData(const std::string& dir, const std::string& name, WIN32_FIND_DATAA* out) {
  // cFileName holds MAX_PATH characters including the closing zero, so a name of that length or
  // more can't be copied.
  if (name.size() >= MAX_PATH) return false;
  const std::string full = dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
  struct stat st;
  // stat follows links; when the target is missing, lstat describes the link itself so that it
  // still shows up in the listing.
  if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) return false;
  FillAttributes(out, full, st);
  // Must come after FillAttributes, which clears the whole record.
  std::memcpy(out->cFileName, name.c_str(), name.size() + 1);
  return true;
}

// The file a ReadFile or WriteFile call names, open for the access it needs,
// with a buffer when bytes move; nullptr with the error set otherwise.
std::shared_ptr<File> TransferFile(HANDLE h, bool write, const void* buffer, DWORD size) {
  auto f = Lookup<File>(h);
  if (!f) return Fail(ERROR_INVALID_HANDLE, nullptr);
  if (!(write ? f->can_write : f->can_read)) return Fail(ERROR_ACCESS_DENIED, nullptr);
  // A null buffer is accepted for a transfer of 0 bytes.
  if (!buffer && size) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  return f;
}

// An OVERLAPPED on a file opened for ordinary I/O gives the offset to transfer
// at; without one (-1) the file position moves.
off_t OffsetOf(const OVERLAPPED* ov) {
  // High 1 and low 0x10 give 0x100000010. The high half is widened before the shift, which would
  // otherwise lose it.
  return ov ? static_cast<off_t>((uint64_t(ov->OffsetHigh) << 32) | ov->Offset) : -1;
}

}  // namespace

DETOUR_HOOKABLE(HANDLE, CreateFileA,
                (LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                 LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                 DWORD dwFlagsAndAttributes, HANDLE hTemplateFile),
                (lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                 dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile)) {
  return OpenFile(lpFileName, dwDesiredAccess, dwCreationDisposition, dwFlagsAndAttributes);
}

DETOUR_HOOKABLE(HANDLE, CreateFileW,
                (LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                 LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                 DWORD dwFlagsAndAttributes, HANDLE hTemplateFile),
                (lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                 dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile)) {
  // Checked before the conversion, with the error OpenFile gives for a null name.
  if (!lpFileName) return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
  const std::string name = win::WideToUtf8(lpFileName);
  return OpenFile(name.c_str(), dwDesiredAccess, dwCreationDisposition, dwFlagsAndAttributes);
}

// Reads until the count is filled or the file ends. The end is no error: asking for 100 bytes with
// 30 left returns TRUE and 30, and the next call TRUE and 0.
DETOUR_HOOKABLE(BOOL, ReadFile,
                (HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                 LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped),
                (hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped)) {
  // Cleared ahead of the checks, so a call that fails on its handle or buffer reports 0 bytes.
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto f = TransferFile(hFile, false, lpBuffer, nNumberOfBytesToRead);
  if (!f) return FALSE;
  const off_t at = OffsetOf(lpOverlapped);
  auto* p = static_cast<char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToRead) {
    // pread takes its offset from the caller and leaves the file position alone; read advances it.
    ssize_t n = at >= 0 ? pread(f->fd, p + done, nNumberOfBytesToRead - done, at + done)
                        : read(f->fd, p + done, nNumberOfBytesToRead - done);
    // A signal arrived before any byte moved, so the same part is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(ErrorFromErrno(errno), FALSE);
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  return TRUE;
}

DETOUR_HOOKABLE(BOOL, WriteFile,
                (HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped),
                (hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped)) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto f = TransferFile(hFile, true, lpBuffer, nNumberOfBytesToWrite);
  if (!f) return FALSE;
  const off_t at = OffsetOf(lpOverlapped);
  const auto* p = static_cast<const char*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToWrite) {
    ssize_t n = at >= 0 ? pwrite(f->fd, p + done, nNumberOfBytesToWrite - done, at + done)
                        : write(f->fd, p + done, nNumberOfBytesToWrite - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 makes no progress and would loop forever, so it ends the call as a
    // full disk.
    if (n <= 0) {
      // Bytes written before the failure are still reported, as they are already in the file.
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      return Fail(n < 0 ? ErrorFromErrno(errno) : DWORD(ERROR_DISK_FULL), FALSE);
    }
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  return TRUE;
}

DETOUR_HOOKABLE(DWORD, GetFileSize, (HANDLE hFile, LPDWORD lpFileSizeHigh),
                (hFile, lpFileSizeHigh)) {
  auto f = Lookup<File>(hFile);
  if (!f) return Fail(ERROR_INVALID_HANDLE, INVALID_FILE_SIZE);
  struct stat st;
  if (fstat(f->fd, &st) != 0) return Fail(ErrorFromErrno(errno), INVALID_FILE_SIZE);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);  // callers tell a real 0xFFFFFFFF size by this
  return static_cast<DWORD>(size);
}

// Moves the position that ReadFile and WriteFile use when they get no OVERLAPPED.
WIN_EXPORT DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove,
                                       PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  auto f = Lookup<File>(hFile);
  if (!f) return Fail(ERROR_INVALID_HANDLE, INVALID_SET_FILE_POINTER);
  // With a high part the two halves form one signed 64-bit distance, and the low one must not be
  // sign-extended: high -1 and low -16 make 0xFFFFFFFFFFFFFFF0, which is -16. Without it, the low
  // part alone carries the sign.
  int64_t distance = lpDistanceToMoveHigh
                         ? static_cast<int64_t>((uint64_t(uint32_t(*lpDistanceToMoveHigh)) << 32) |
                                                uint32_t(lDistanceToMove))
                         : int64_t(lDistanceToMove);
  int whence;
  switch (dwMoveMethod) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  }
  // A position past the end is allowed; the file grows only when something is written there.
  off_t pos = lseek(f->fd, static_cast<off_t>(distance), whence);
  if (pos < 0) {
    // whence is known to be valid here, so EINVAL is read as a target before the start of the
    // file.
    return Fail(errno == EINVAL ? DWORD(ERROR_NEGATIVE_SEEK) : ErrorFromErrno(errno),
                INVALID_SET_FILE_POINTER);
  }
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(uint64_t(pos) >> 32);
  // The low half of a valid position can equal INVALID_SET_FILE_POINTER; the last error tells the
  // two apart.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(pos);
}

DETOUR_HOOKABLE(BOOL, DeleteFileA, (LPCSTR lpFileName), (lpFileName)) {
  if (!lpFileName || !*lpFileName) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
  const std::string path = win::ToLinuxPath(lpFileName);
  struct stat st;
  // lstat looks at a link itself, as unlink does, so a link to a folder is deleted like a file.
  if (lstat(path.c_str(), &st) != 0) return Fail(OpenError(errno, path), FALSE);
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  if (unlink(path.c_str()) != 0) return Fail(ErrorFromErrno(errno), FALSE);
  return TRUE;
}

WIN_EXPORT DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
  if (!lpFileName || !*lpFileName) return Fail(ERROR_PATH_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
  const std::string path = win::ToLinuxPath(lpFileName);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Fail(OpenError(errno, path), INVALID_FILE_ATTRIBUTES);
  return Attributes(path, st);
}

WIN_EXPORT BOOL WINAPI GetFileAttributesExA(LPCSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                            LPVOID lpFileInformation) {
  if (fInfoLevelId != GetFileExInfoStandard || !lpFileInformation)
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!lpFileName || !*lpFileName) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
  const std::string path = win::ToLinuxPath(lpFileName);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Fail(OpenError(errno, path), FALSE);
  FillAttributes(static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation), path, st);
  return TRUE;
}

WIN_EXPORT BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  if (!lpPathName || !*lpPathName) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
  const std::string path = win::ToLinuxPath(lpPathName);
  if (mkdir(path.c_str(), 0777) != 0) {
    // Mapped here because ErrorFromErrno would give ERROR_FILE_EXISTS, and ERROR_FILE_NOT_FOUND
    // for ENOENT, which from mkdir means that a parent folder is missing.
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS, FALSE);
    if (errno == ENOENT) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
    return Fail(ErrorFromErrno(errno), FALSE);
  }
  return TRUE;
}

WIN_EXPORT HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  if (!lpFileName || !lpFindFileData) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  const std::string spec = lpFileName;
  // Either slash separates: "C:\dir\*.txt" splits into "C:\dir\" and "*.txt". Only the last part
  // is matched as a pattern; wildcards in the folder are not expanded.
  const std::size_t cut = spec.find_last_of("\\/");
  std::string folder = cut == std::string::npos ? "" : spec.substr(0, cut + 1);
  std::string pattern = cut == std::string::npos ? spec : spec.substr(cut + 1);
  if (folder.empty() && spec.size() >= 2 && spec[1] == ':') {  // "C:*.dll"
    folder = spec.substr(0, 2);
    pattern = spec.substr(2);
  }
  // A name ending in a slash leaves no pattern to match.
  if (pattern.empty()) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  if (pattern == "*.*") pattern = "*";  // names without a dot match it too
  const std::string dir = folder.empty() ? "." : win::ToLinuxPath(folder);
  DIR* d = opendir(dir.c_str());
  if (!d) return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
  std::vector<std::string> names;
  // "." and ".." come from readdir too and are matched like other names, so "*" lists them.
  while (dirent* e = readdir(d))
    if (WildMatch(pattern.c_str(), e->d_name)) names.emplace_back(e->d_name);
  closedir(d);
  // readdir promises no order. Names sort without case, and those that differ only in case sort by
  // their bytes, "A.txt" before "a.txt", so the result is the same each time.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string la = Lower(a), lb = Lower(b);
    return la != lb ? la < lb : a < b;
  });
  auto find = std::make_shared<Find>();
  for (const std::string& n : names) {
    WIN32_FIND_DATAA data;
    // A file deleted since readdir is left out here, which is why emptiness is tested on the
    // entries and not on the names.
    if (FillFindData(dir, n, &data)) find->entries.push_back(data);
  }
  if (find->entries.empty()) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  *lpFindFileData = find->entries[0];
  // Entry 0 has just been handed out.
  find->next = 1;
  SetLastError(ERROR_SUCCESS);
  return AddHandle(find);
}

WIN_EXPORT BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  auto find = Lookup<Find>(hFindFile);
  if (!find) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!lpFindFileData) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (find->next >= find->entries.size()) return Fail(ERROR_NO_MORE_FILES, FALSE);
  *lpFindFileData = find->entries[find->next++];
  return TRUE;
}

WIN_EXPORT BOOL WINAPI FindClose(HANDLE hFindFile) {
  // The kind must match, so a file handle passed here stays open and the call fails.
  if (!RemoveHandle(hFindFile, Kind::Find)) return Fail(ERROR_INVALID_HANDLE, FALSE);
  return TRUE;
}
