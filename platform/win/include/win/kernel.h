// Kernel-side Windows services over Linux: errors, handles, modules, files
// and the path shim, resources, the registry, time and synchronisation,
// shared memory, global memory, key state, the clipboard, message boxes, the
// command line, vectored exceptions and page protection.
//
// Functions that may be intercepted are defined hookable (see detours.h):
// CreateFileA/W, ReadFile, WriteFile, GetFileSize, CloseHandle, DeleteFileA,
// FindResourceA, LoadResource, LockResource, SizeofResource.
#pragma once
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "win/base.h"

#define WIN_KERNEL_API __attribute__((visibility("default")))

// ---------------------------------------------------------------------------
// Errors and handles

#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_DISK_FULL 112L
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_INVALID_ADDRESS 487L
#define ERROR_DLL_INIT_FAILED 1114L
#define ERROR_CLIPBOARD_NOT_OPEN 1418L
#define ERROR_BAD_LENGTH 24L
#define ERROR_NOT_LOCKED 158L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_MAPPED_ALIGNMENT 1132L

WIN_EXPORT DWORD WINAPI GetLastError();
WIN_EXPORT void WINAPI SetLastError(DWORD dwErrCode);

// Closes files, events, timers, threads and file mappings. Hookable.
WIN_EXPORT BOOL WINAPI CloseHandle(HANDLE hObject);

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// ---------------------------------------------------------------------------
// Modules
//
// An HMODULE is the dynamic loader's handle of a loaded object. "Name.dll"
// names our own libraries: the system DLLs (kernel32, user32, advapi32,
// ole32, oleaut32, comdlg32, psapi, version, winmm, shell32, setupapi, hid)
// are libwin.so; opengl32, gdi32 and glu32 are libopengl32.so; any other
// "X.dll" is "libX.so" (matched without case) beside the main program or
// beside a loaded library, or a file named "X.dll" there. A full path loads
// that file, or the "libX.so" beside it when the path names a missing or
// non-ELF "X.dll". LoadLibrary runs the module's own `extern "C" DllMain`
// (attach) when it first loads it, FreeLibrary runs it (detach) before the
// last unload; modules still attached at exit are detached then, newest first.

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
#define SEM_NOOPENFILEERRORBOX 0x8000

// Returns nothing here: GCC lets `void (*)()` be cast to any function type
// without -Wcast-function-type, and callers always cast it.
typedef void(WINAPI* FARPROC)();
typedef BOOL(WINAPI* DLLMAIN_PROC)(HINSTANCE, DWORD, LPVOID);

WIN_EXPORT HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
WIN_EXPORT HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
WIN_EXPORT BOOL WINAPI GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule);
WIN_EXPORT BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule);
// The module's path in Windows form ("C:\dir\libx.so"); NULL is the main program.
WIN_EXPORT DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
WIN_EXPORT DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
WIN_EXPORT HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
WIN_EXPORT HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
// Only symbols the module itself defines, as its export table would list.
WIN_EXPORT FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
WIN_EXPORT BOOL WINAPI FreeLibrary(HMODULE hLibModule);
WIN_EXPORT UINT WINAPI SetErrorMode(UINT uMode);

WIN_EXPORT HANDLE WINAPI GetCurrentProcess();
WIN_EXPORT DWORD WINAPI GetCurrentProcessId();

typedef struct _MODULEINFO {
  LPVOID lpBaseOfDll;
  DWORD SizeOfImage;
  LPVOID EntryPoint;
} MODULEINFO, *LPMODULEINFO;

// The loaded modules, the main program first, then in load order.
WIN_EXPORT BOOL WINAPI EnumProcessModules(HANDLE hProcess, HMODULE* lphModule, DWORD cb,
                                          LPDWORD lpcbNeeded);
WIN_EXPORT DWORD WINAPI GetModuleBaseNameA(HANDLE hProcess, HMODULE hModule, LPSTR lpBaseName,
                                           DWORD nSize);
WIN_EXPORT DWORD WINAPI GetModuleFileNameExA(HANDLE hProcess, HMODULE hModule, LPSTR lpFilename,
                                             DWORD nSize);
// Base and size span the module's loaded segments, page-rounded.
WIN_EXPORT BOOL WINAPI GetModuleInformation(HANDLE hProcess, HMODULE hModule, LPMODULEINFO lpmodinfo,
                                            DWORD cb);

typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

// Linux libraries carry no version resource: the size is 0 and the calls fail
// with ERROR_RESOURCE_TYPE_NOT_FOUND.
WIN_EXPORT DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
WIN_EXPORT BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen,
                                           LPVOID lpData);
WIN_EXPORT BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer,
                                      UINT* puLen);

// ---------------------------------------------------------------------------
// Files and paths

#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define GENERIC_EXECUTE 0x20000000UL
#define GENERIC_ALL 0x10000000UL
#define FILE_READ_DATA 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_APPEND_DATA 0x0004

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

// Overlapped I/O is not offered: pass NULL.
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

typedef struct _WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
} WIN32_FILE_ATTRIBUTE_DATA, *LPWIN32_FILE_ATTRIBUTE_DATA;
typedef enum _GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel } GET_FILEEX_INFO_LEVELS;

// Share modes are accepted and not enforced (Linux has no mandatory locks).
WIN_EXPORT HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                     DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                     HANDLE hTemplateFile);  // hookable
WIN_EXPORT HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                     DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                     HANDLE hTemplateFile);  // hookable
WIN_EXPORT BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);  // hookable
WIN_EXPORT BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten,
                                 LPOVERLAPPED lpOverlapped);  // hookable
WIN_EXPORT DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);  // hookable
WIN_EXPORT DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove,
                                       PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
WIN_EXPORT BOOL WINAPI DeleteFileA(LPCSTR lpFileName);  // hookable
WIN_EXPORT DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
WIN_EXPORT BOOL WINAPI GetFileAttributesExA(LPCSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                            LPVOID lpFileInformation);
WIN_EXPORT BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName,
                                        LPSECURITY_ATTRIBUTES lpSecurityAttributes);
// Matches '*' and '?' without case; entries come sorted without case.
WIN_EXPORT HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
WIN_EXPORT BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
WIN_EXPORT BOOL WINAPI FindClose(HANDLE hFindFile);
// A Windows-form path ending in a backslash (see win::SetTempPath).
WIN_EXPORT DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
WIN_EXPORT DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
WIN_EXPORT BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName);

namespace win {

// The one path shim. A Windows path becomes a Linux path: backslashes become
// '/', a drive ("C:\", "d:/") becomes that drive's root folder (every drive is
// "/" unless SetDriveRoot says otherwise; a path starting with a backslash is
// on drive C, one starting with '/' is a Linux path), "." and ".." are
// resolved by name as Windows does, and each component that does not exist as
// spelled is matched without case (ASCII) against the entries of its folder;
// among several matches the first in byte order wins. Components that match
// nothing are kept as given, so new files can be created. A trailing
// separator is kept.
WIN_KERNEL_API std::string ToLinuxPath(const char* windows_path);
WIN_KERNEL_API std::string ToLinuxPath(const std::string& windows_path);
// The inverse for names handed back: an absolute Linux path under a drive's
// root (the longest root wins) gets that drive letter, "/a/b" -> "C:\a\b";
// a relative path only gets backslashes.
WIN_KERNEL_API std::string ToWindowsPath(const std::string& linux_path);
// Maps a drive letter to a Linux folder; an empty folder restores "/".
WIN_KERNEL_API void SetDriveRoot(char drive, const std::string& linux_dir);
// The folder GetTempPathA reports (a Linux path); empty restores $TMPDIR or /tmp.
WIN_KERNEL_API void SetTempPath(const std::string& linux_dir);

// C streams through the shim ('t' in the mode is dropped).
WIN_KERNEL_API FILE* fopen_path(const char* path, const char* mode);
// A file ReplaceFileContents writes, opened to be read ("rb"): a write of it
// stopped midway is finished first, so the reader gets the whole last save.
// `note` (when not null) gets a line for the log when one was found. The
// one way every reader of such a file opens it.
WIN_KERNEL_API FILE* fopen_kept(const char* path, std::string* note);
// The same for a Linux path, as a descriptor (-1 with errno set).
WIN_KERNEL_API int open_kept(const std::string& linux_path, std::string* note);
// Tests only: called when a write in place (a file with a second name) has
// emptied the file and not yet written it, the worst moment for a writer to die.
WIN_KERNEL_API void SetInPlaceWriteHook(void (*hook)(const std::string& path));
// Writes the whole content to a file beside `path`, then renames it over
// `path`, so readers see either the old or the new file. A symbolic link at
// `path` stays: the file it points to is replaced. The new file keeps the
// old one's permissions. False on failure.
WIN_KERNEL_API bool ReplaceFileContents(const char* path, const void* data, std::size_t size);
// The same; on failure `error` (when not null) says why, for the caller to
// show, and nothing is printed.
WIN_KERNEL_API bool ReplaceFileContents(const char* path, const void* data, std::size_t size,
                                        std::string* error);

// Wide names are UTF-8 on the Linux side.
WIN_KERNEL_API std::string WideToUtf8(const wchar_t* text);
WIN_KERNEL_API std::wstring Utf8ToWide(const char* text);

// How many times the module list was read from the dynamic loader. The list
// is kept until a library is loaded or unloaded; tests check that asking
// about every module does not walk the loader once per module.
WIN_KERNEL_API unsigned long ModuleListWalks();

}  // namespace win

// ---------------------------------------------------------------------------
// Resources
//
// Each module has a table of resources keyed by type and name, either a
// string (compared without case) or an integer (MAKEINTRESOURCE, or "#123").
// Module NULL is the main program.

#define MAKEINTRESOURCEA(i) ((LPSTR)(ULONG_PTR)((WORD)(i)))
#define MAKEINTRESOURCEW(i) ((LPWSTR)(ULONG_PTR)((WORD)(i)))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_RCDATA MAKEINTRESOURCE(10)

WIN_EXPORT HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);  // hookable
WIN_EXPORT HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
WIN_EXPORT HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);  // hookable
WIN_EXPORT LPVOID WINAPI LockResource(HGLOBAL hResData);                   // hookable
WIN_EXPORT DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);   // hookable
WIN_EXPORT BOOL WINAPI FreeResource(HGLOBAL hResData);

// One file embedded by jix_embed_files() (cmake/resources.cmake); the array
// ends with a null name.
#ifndef JIX_EMBEDDED_FILE_DEFINED
#define JIX_EMBEDDED_FILE_DEFINED
struct EmbeddedFile {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};
#endif

namespace win {

// Adds (or replaces) a resource of `module` (NULL: the main program). `type`
// and `name` are strings or MAKEINTRESOURCE values. The bytes are copied and
// stay readable one byte past `size` (a zero), so texts end. False for a bad
// argument.
WIN_KERNEL_API bool RegisterResource(HMODULE module, LPCSTR type, LPCSTR name, const void* data,
                                     std::size_t size);
// Forgets every resource of `module`.
WIN_KERNEL_API void UnregisterResources(HMODULE module);
// Registers embedded files as resources of `type` in the module that holds
// `files`: each is named by its file name without the last extension, and a
// name made only of digits becomes that integer id ("464.xml" is id 464).
WIN_KERNEL_API bool RegisterEmbeddedResources(LPCSTR type, const EmbeddedFile* files);
WIN_KERNEL_API void UnregisterEmbeddedResources(LPCSTR type, const EmbeddedFile* files);

}  // namespace win

// In one source of the library or program that ran jix_embed_files(target VAR
// ...): JIX_EMBEDDED_RESOURCES(VAR, "TEXT") registers the files when the
// module loads and removes them when it unloads.
#define JIX_EMBEDDED_RESOURCES(VAR, TYPE)                                                 \
  extern const EmbeddedFile VAR[];                                                        \
  namespace {                                                                             \
  struct EmbeddedResources_##VAR {                                                        \
    EmbeddedResources_##VAR() { win::RegisterEmbeddedResources(TYPE, VAR); }              \
    ~EmbeddedResources_##VAR() { win::UnregisterEmbeddedResources(TYPE, VAR); }           \
  } embedded_resources_##VAR;                                                             \
  }

// ---------------------------------------------------------------------------
// Registry, kept in one text file: the path in $JIX_REGISTRY_FILE, else
// $XDG_CONFIG_HOME/jix/registry.reg (or ~/.config/jix/registry.reg). Every
// change rewrites the whole file and replaces it; a file changed by another
// process is read again at the next open. Key and value names compare
// without case.

typedef LONG LSTATUS;
typedef DWORD REGSAM;
typedef HKEY* PHKEY;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_QWORD 11

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

WIN_EXPORT LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions,
                                        REGSAM samDesired, PHKEY phkResult);
WIN_EXPORT LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                                          DWORD dwOptions, REGSAM samDesired,
                                          LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                          PHKEY phkResult, LPDWORD lpdwDisposition);
WIN_EXPORT LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved,
                                           LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
WIN_EXPORT LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved,
                                         DWORD dwType, const BYTE* lpData, DWORD cbData);
WIN_EXPORT LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
WIN_EXPORT LSTATUS WINAPI RegCloseKey(HKEY hKey);

namespace win {
// Uses this registry file from now on (empty: back to the environment or the
// default) and forgets what was read before.
WIN_KERNEL_API void SetRegistryFile(const std::string& linux_path);
// The file in use.
WIN_KERNEL_API std::string RegistryFile();
}  // namespace win

// ---------------------------------------------------------------------------
// Time and synchronisation. Every time here (the performance counter,
// timeGetTime, GetTickCount, Sleep, wait time-outs and waitable timers)
// follows one clock: CLOCK_MONOTONIC unless a test sets another.

#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_TIMEOUT 258L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
#define STILL_ACTIVE 259L
#define MAXIMUM_WAIT_OBJECTS 64
#define CREATE_SUSPENDED 0x00000004

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;
typedef void(CALLBACK* PTIMERAPCROUTINE)(LPVOID lpArgToCompletionRoutine,
                                         DWORD dwTimerLowValue, DWORD dwTimerHighValue);

// Nanoseconds: the frequency is 1,000,000,000.
WIN_EXPORT BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
WIN_EXPORT BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
WIN_EXPORT DWORD WINAPI timeGetTime();
WIN_EXPORT DWORD WINAPI GetTickCount();
WIN_EXPORT ULONGLONG WINAPI GetTickCount64();
WIN_EXPORT void WINAPI Sleep(DWORD dwMilliseconds);

// Due times: negative is relative, in 100 ns units; positive is an absolute
// FILETIME, taken against the system time. Completion routines are not offered.
WIN_EXPORT HANDLE WINAPI CreateWaitableTimerA(LPSECURITY_ATTRIBUTES lpTimerAttributes,
                                              BOOL bManualReset, LPCSTR lpTimerName);
WIN_EXPORT BOOL WINAPI SetWaitableTimer(HANDLE hTimer, const LARGE_INTEGER* lpDueTime, LONG lPeriod,
                                        PTIMERAPCROUTINE pfnCompletionRoutine,
                                        LPVOID lpArgToCompletionRoutine, BOOL fResume);
WIN_EXPORT BOOL WINAPI CancelWaitableTimer(HANDLE hTimer);

WIN_EXPORT HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                      BOOL bInitialState, LPCSTR lpName);
WIN_EXPORT BOOL WINAPI SetEvent(HANDLE hEvent);
WIN_EXPORT BOOL WINAPI ResetEvent(HANDLE hEvent);

// Waits on events, timers and threads.
WIN_EXPORT DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
WIN_EXPORT DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                               DWORD dwMilliseconds);

// The handle is signalled when the thread returns. CREATE_SUSPENDED is not offered.
WIN_EXPORT HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                      LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                      DWORD dwCreationFlags, LPDWORD lpThreadId);
WIN_EXPORT BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
WIN_EXPORT HANDLE WINAPI GetCurrentThread();
WIN_EXPORT DWORD WINAPI GetCurrentThreadId();

// A recursive lock; the bytes hold a Linux mutex.
typedef struct _CRITICAL_SECTION {
  alignas(8) unsigned char opaque[48];
} CRITICAL_SECTION, *LPCRITICAL_SECTION;
WIN_EXPORT void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
WIN_EXPORT void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
WIN_EXPORT BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
WIN_EXPORT void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
WIN_EXPORT void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

namespace win {

// A source of monotonic time in nanoseconds.
class WIN_KERNEL_API Clock {
 public:
  virtual ~Clock();
  virtual int64_t NowNanoseconds() = 0;
};

// A clock that moves only when told. Waits and Sleep on other threads wake
// when it is advanced past their time.
class WIN_KERNEL_API FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t start_ns = int64_t(3600) * 1000000000);
  int64_t NowNanoseconds() override;
  void Advance(int64_t ns);
  void AdvanceMilliseconds(int64_t ms) { Advance(ms * 1000000); }

 private:
  std::atomic<int64_t> now_;
};

// Sets the clock every time service follows; null restores CLOCK_MONOTONIC.
// The clock must outlive its use.
WIN_KERNEL_API void SetClock(Clock* clock);
// Moves the real clock on by `ns` at once: time service reads CLOCK_MONOTONIC
// plus every skip so far, and a wait or Sleep due within the skip ends. A
// headless host moves each quick frame on to its least duration this way
// instead of sleeping it out.
WIN_KERNEL_API void SkipClock(int64_t ns);
// Wakes waiters so they look at the clock again (a custom clock calls it when
// it moves; waiters also look every few milliseconds).
WIN_KERNEL_API void ClockChanged();
// The due time last given to SetWaitableTimer for this timer, as given.
WIN_KERNEL_API bool GetTimerDueTime(HANDLE timer, LONGLONG* due);

}  // namespace win

// ---------------------------------------------------------------------------
// Shared memory over shm_open. A named mapping is the shm object
// "/<prefix><name>" with the prefix from $JIX_SHM_PREFIX (default "jix-", so
// parallel tests can keep apart) and characters outside [A-Za-z0-9._-]
// replaced (a hash of the original name is then appended). The process that
// created the object removes the name when its last handle and view are gone.

#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08
#define PAGE_EXECUTE 0x10
#define PAGE_EXECUTE_READ 0x20
#define PAGE_EXECUTE_READWRITE 0x40
#define PAGE_EXECUTE_WRITECOPY 0x80
#define PAGE_GUARD 0x100

#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

// Only INVALID_HANDLE_VALUE (no file) is offered for hFile.
WIN_EXPORT HANDLE WINAPI CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpAttributes,
                                            DWORD flProtect, DWORD dwMaximumSizeHigh,
                                            DWORD dwMaximumSizeLow, LPCSTR lpName);
WIN_EXPORT HANDLE WINAPI OpenFileMappingA(DWORD dwDesiredAccess, BOOL bInheritHandle,
                                          LPCSTR lpName);
WIN_EXPORT LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess,
                                       DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                                       SIZE_T dwNumberOfBytesToMap);
WIN_EXPORT BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress);

namespace win {
// A Windows section keeps its size while it exists; a shm object does not:
// another process may shrink it under a view, and touching a page past its
// new end raises SIGBUS. A writer that shares a view with other processes
// asks before it writes.
// The bytes from the start of the view at `base` that its object still
// backs (the view's length when whole; 0 when `base` is no view).
WIN_KERNEL_API SIZE_T MappedViewBacking(LPCVOID base);
// One attempt to give the object behind the view at `base` the length the
// view needs again; the bytes backed afterwards.
WIN_KERNEL_API SIZE_T RegrowMappedView(LPCVOID base);
}  // namespace win

// ---------------------------------------------------------------------------
// Global memory

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

WIN_EXPORT HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
WIN_EXPORT HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
WIN_EXPORT LPVOID WINAPI GlobalLock(HGLOBAL hMem);
WIN_EXPORT BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
WIN_EXPORT SIZE_T WINAPI GlobalSize(HGLOBAL hMem);
// NULL on success, the handle on failure.
WIN_EXPORT HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);

// ---------------------------------------------------------------------------
// Key state

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0

#define KEYEVENTF_EXTENDEDKEY 0x0001
#define KEYEVENTF_KEYUP 0x0002
#define KEYEVENTF_UNICODE 0x0004
#define KEYEVENTF_SCANCODE 0x0008
#define INPUT_MOUSE 0
#define INPUT_KEYBOARD 1
#define INPUT_HARDWARE 2

typedef struct tagMOUSEINPUT {
  LONG dx;
  LONG dy;
  DWORD mouseData;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} MOUSEINPUT;
typedef struct tagKEYBDINPUT {
  WORD wVk;
  WORD wScan;
  DWORD dwFlags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} KEYBDINPUT;
typedef struct tagHARDWAREINPUT {
  DWORD uMsg;
  WORD wParamL;
  WORD wParamH;
} HARDWAREINPUT;
typedef struct tagINPUT {
  DWORD type;
  union {
    MOUSEINPUT mi;
    KEYBDINPUT ki;
    HARDWAREINPUT hi;
  };
} INPUT, *LPINPUT;

// Bit 15: the key is down now. Bit 0: the key went down (or repeated) since
// the previous GetAsyncKeyState of that key; the query clears it. VK_SHIFT,
// VK_CONTROL and VK_MENU are down when either side is.
WIN_EXPORT SHORT WINAPI GetAsyncKeyState(int vKey);
// Bit 15: down now; bit 0: toggled (flips on every press).
WIN_EXPORT SHORT WINAPI GetKeyState(int nVirtKey);
// Synthetic keys: they change the key state and, through the window layer,
// queue WM_KEYDOWN/WM_KEYUP for the focused window.
WIN_EXPORT void WINAPI keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo);
// Keyboard entries only (virtual-key codes); returns how many were taken.
WIN_EXPORT UINT WINAPI SendInput(UINT cInputs, LPINPUT pInputs, int cbSize);

namespace win {
// Presses (or releases) a key as the keyboard would: a press while already
// down is a repeat and sets bit 0 again.
WIN_KERNEL_API void SetKeyDown(int vk, bool down);
// Every key up, no pending presses.
WIN_KERNEL_API void ResetKeyState();
}  // namespace win

// ---------------------------------------------------------------------------
// Clipboard, in-process. SetClipboardData takes the global memory handle over.

#define CF_TEXT 1
#define CF_UNICODETEXT 13

WIN_EXPORT BOOL WINAPI OpenClipboard(HWND hWndNewOwner);
WIN_EXPORT BOOL WINAPI CloseClipboard();
WIN_EXPORT BOOL WINAPI EmptyClipboard();
WIN_EXPORT HANDLE WINAPI SetClipboardData(UINT uFormat, HANDLE hMem);
WIN_EXPORT HANDLE WINAPI GetClipboardData(UINT uFormat);
WIN_EXPORT BOOL WINAPI IsClipboardFormatAvailable(UINT format);

// ---------------------------------------------------------------------------
// Message boxes never block: each is printed to stderr, recorded, and
// answered with its first button.

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONERROR 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L
#define MB_TOPMOST 0x00040000L
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

WIN_EXPORT int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
WIN_EXPORT int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

namespace win {
struct MessageBoxRecord {
  std::string caption;
  std::string text;
  UINT type = 0;
};
WIN_KERNEL_API std::vector<MessageBoxRecord> MessageBoxLog();
WIN_KERNEL_API void ClearMessageBoxLog();
}  // namespace win

// ---------------------------------------------------------------------------
// Command line: by default the program's arguments joined with blanks (an
// argument holding a blank is quoted).

WIN_EXPORT LPSTR WINAPI GetCommandLineA();
WIN_EXPORT LPWSTR WINAPI GetCommandLineW();

namespace win {
WIN_KERNEL_API void SetCommandLine(const std::string& command_line);
}  // namespace win

// ---------------------------------------------------------------------------
// Faults. Vectored handlers run from a signal handler for SIGSEGV, SIGBUS,
// SIGILL and SIGFPE, on an alternate stack set up for each thread that adds a
// handler. When every handler continues the search, the fault goes on to the
// signal handler that was there before, or to the default action. Returning
// EXCEPTION_CONTINUE_EXECUTION resumes with the (possibly changed) context.

#define EXCEPTION_DATATYPE_MISALIGNMENT ((DWORD)0x80000002L)
#define EXCEPTION_ACCESS_VIOLATION ((DWORD)0xC0000005L)
#define EXCEPTION_IN_PAGE_ERROR ((DWORD)0xC0000006L)
#define EXCEPTION_ILLEGAL_INSTRUCTION ((DWORD)0xC000001DL)
#define EXCEPTION_FLT_DENORMAL_OPERAND ((DWORD)0xC000008DL)
#define EXCEPTION_FLT_DIVIDE_BY_ZERO ((DWORD)0xC000008EL)
#define EXCEPTION_FLT_INEXACT_RESULT ((DWORD)0xC000008FL)
#define EXCEPTION_FLT_INVALID_OPERATION ((DWORD)0xC0000090L)
#define EXCEPTION_FLT_OVERFLOW ((DWORD)0xC0000091L)
#define EXCEPTION_FLT_STACK_CHECK ((DWORD)0xC0000092L)
#define EXCEPTION_FLT_UNDERFLOW ((DWORD)0xC0000093L)
#define EXCEPTION_INT_DIVIDE_BY_ZERO ((DWORD)0xC0000094L)
#define EXCEPTION_INT_OVERFLOW ((DWORD)0xC0000095L)
#define EXCEPTION_PRIV_INSTRUCTION ((DWORD)0xC0000096L)

#define EXCEPTION_CONTINUE_EXECUTION (-1)
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_NONCONTINUABLE 0x1
#define EXCEPTION_MAXIMUM_PARAMETERS 15

typedef struct _EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  struct _EXCEPTION_RECORD* ExceptionRecord;
  PVOID ExceptionAddress;  // the faulting instruction
  DWORD NumberParameters;
  // Access violations: [0] 0 read, 1 write, 8 execute; [1] the address touched.
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;

// The x86-64 registers; each also answers to its 32-bit name (Ebp is the full
// frame pointer, Eip the full instruction pointer).
typedef struct _CONTEXT {
  DWORD ContextFlags;
  DWORD EFlags;
  union { DWORD64 Rax; DWORD64 Eax; };
  union { DWORD64 Rbx; DWORD64 Ebx; };
  union { DWORD64 Rcx; DWORD64 Ecx; };
  union { DWORD64 Rdx; DWORD64 Edx; };
  union { DWORD64 Rsi; DWORD64 Esi; };
  union { DWORD64 Rdi; DWORD64 Edi; };
  union { DWORD64 Rbp; DWORD64 Ebp; };
  union { DWORD64 Rsp; DWORD64 Esp; };
  DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
  union { DWORD64 Rip; DWORD64 Eip; };
  WORD SegCs, SegDs, SegEs, SegFs, SegGs, SegSs;
} CONTEXT, *PCONTEXT;

typedef struct _EXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PCONTEXT ContextRecord;
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS;

typedef LONG(WINAPI* PVECTORED_EXCEPTION_HANDLER)(PEXCEPTION_POINTERS ExceptionInfo);

// `First` non-zero puts the handler before the others.
WIN_EXPORT PVOID WINAPI AddVectoredExceptionHandler(ULONG First,
                                                    PVECTORED_EXCEPTION_HANDLER Handler);
WIN_EXPORT ULONG WINAPI RemoveVectoredExceptionHandler(PVOID Handle);

namespace win {
// Runs the vectored handlers on an exception made up by a test, as a fault
// would; returns EXCEPTION_CONTINUE_EXECUTION when one handler asked for it,
// else EXCEPTION_CONTINUE_SEARCH.
WIN_KERNEL_API LONG DispatchException(PEXCEPTION_POINTERS info);
}  // namespace win

#define MEM_COMMIT 0x00001000
#define MEM_RESERVE 0x00002000
#define MEM_FREE 0x00010000
#define MEM_PRIVATE 0x00020000
#define MEM_MAPPED 0x00040000
#define MEM_IMAGE 0x01000000

typedef struct _MEMORY_BASIC_INFORMATION {
  PVOID BaseAddress;
  PVOID AllocationBase;
  DWORD AllocationProtect;
  SIZE_T RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
} MEMORY_BASIC_INFORMATION, *PMEMORY_BASIC_INFORMATION;

// mprotect over the pages holding [lpAddress, lpAddress + dwSize); the old
// protection is the first page's.
WIN_EXPORT BOOL WINAPI VirtualProtect(LPVOID lpAddress, SIZE_T dwSize, DWORD flNewProtect,
                                      PDWORD lpflOldProtect);
// From /proc/self/maps, one mapping (or gap) per region; safe in a signal handler.
// Inaccessible mappings are MEM_RESERVE, gaps MEM_FREE.
WIN_EXPORT SIZE_T WINAPI VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer,
                                      SIZE_T dwLength);
