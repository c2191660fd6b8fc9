// Files and the path shim on real files in a temporary folder.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>

#include "detours.h"
#include "kernel_test_util.h"
#include "write_faults.h"

namespace {

namespace fs = std::filesystem;

HANDLE Open(const std::string& name, DWORD access, DWORD disposition) {
  return CreateFileA(name.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(PathShim, TranslatesDrivesSeparatorsAndPrefixes) {
  kt::TempDir t;
  win::SetDriveRoot('D', t.path());
  struct Case {
    std::string in, out;
  } cases[] = {
      {"C:\\", "/"},
      {"c:/tmp", "/tmp"},
      {"C:\\\\tmp\\", "/tmp/"},
      {"\\tmp", "/tmp"},
      {"\\\\?\\C:\\tmp", "/tmp"},
      {"a\\b", "a/b"},
      {"D:\\", t.path() + "/"},
      {"d:\\new\\file.txt", t.path() + "/new/file.txt"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(win::ToLinuxPath(c.in), c.out) << c.in;
  EXPECT_EQ(win::ToWindowsPath("/"), "C:\\");
  EXPECT_EQ(win::ToWindowsPath("/usr/lib"), "C:\\usr\\lib");
  EXPECT_EQ(win::ToWindowsPath(t.path() + "/x/y"), "D:\\x\\y");
  EXPECT_EQ(win::ToWindowsPath("rel/name"), "rel\\name");
  win::SetDriveRoot('D', "");
  EXPECT_EQ(win::ToLinuxPath("D:\\tmp"), "/tmp");
  EXPECT_EQ(win::ToWindowsPath(t.path() + "/x"), t.win() + "\\x");
}

TEST(PathShim, MatchesEveryComponentWithoutCase) {
  kt::TempDir t;
  t.Write("Sub/Inner/Data.BIN", "x");
  // The temporary folder's own name is mixed case, so all of it is matched.
  EXPECT_EQ(win::ToLinuxPath(kt::Upper(t.win()) + "\\sub\\INNER\\data.bin"), t.Linux("Sub/Inner/Data.BIN"));
  // A missing last component keeps its spelling: that is how new files are named.
  EXPECT_EQ(win::ToLinuxPath(t.win() + "\\SUB\\inner\\New.txt"), t.Linux("Sub/Inner/New.txt"));
  // Below a missing folder nothing can match.
  EXPECT_EQ(win::ToLinuxPath(t.win() + "\\Nope\\Data.BIN"), t.Linux("Nope/Data.BIN"));
  // Two spellings of one name: the first in byte order wins.
  t.Write("pair/aB", "1");
  t.Write("pair/Ab", "2");
  EXPECT_EQ(win::ToLinuxPath(t.win() + "\\pair\\AB"), t.Linux("pair/Ab"));
  EXPECT_EQ(win::ToLinuxPath(t.win() + "\\pair\\aB"), t.Linux("pair/aB"));  // exact wins
}

TEST(Files, RoundTripWithBackslashesAndOtherCase) {
  kt::TempDir t;
  const std::string name = t.win() + "\\Hello.txt";
  HANDLE w = Open(name, GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(w, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  char buf[32] = {};
  EXPECT_FALSE(ReadFile(w, buf, 4, &n, nullptr));  // opened for writing only
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(CloseHandle(w));
  EXPECT_FALSE(CloseHandle(w));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(kt::ReadAll(t.Linux("Hello.txt")), "hello world");

  HANDLE r = Open(kt::Upper(name), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(r, &high), 11u);
  EXPECT_EQ(high, 0u);
  ASSERT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "hello world");
  ASSERT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));  // the end: success with nothing
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SetFilePointer(r, 6, nullptr, FILE_BEGIN), 6u);
  ASSERT_TRUE(ReadFile(r, buf, 5, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "world");
  EXPECT_EQ(SetFilePointer(r, -3, nullptr, FILE_END), 8u);
  EXPECT_EQ(SetFilePointer(r, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
  OVERLAPPED at{};
  at.Offset = 2;
  ASSERT_TRUE(ReadFile(r, buf, 3, &n, &at));
  EXPECT_EQ(std::string(buf, n), "llo");
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(CloseHandle(r));
}

TEST(Files, CreatesInsideFoldersMatchedWithoutCase) {
  kt::TempDir t;
  fs::create_directories(t.Linux("Sub/Inner"));
  HANDLE h = Open(t.win() + "\\sub\\INNER\\new.bin", GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n;
  ASSERT_TRUE(WriteFile(h, "abc", 3, &n, nullptr));
  CloseHandle(h);
  EXPECT_EQ(kt::ReadAll(t.Linux("Sub/Inner/new.bin")), "abc");
}

TEST(Files, DispositionsAndTheirErrors) {
  kt::TempDir t;
  t.Write("exists.txt", "12345");
  const std::string exists = t.win() + "\\EXISTS.txt";
  const std::string missing = t.win() + "\\missing.txt";
  struct Case {
    std::string name;
    DWORD access, disposition;
    bool opens;
    DWORD error;
    long size_after;  // -1: the file is absent
  } cases[] = {
      {exists, GENERIC_WRITE, CREATE_NEW, false, ERROR_FILE_EXISTS, 5},
      {exists, GENERIC_READ, OPEN_EXISTING, true, ERROR_SUCCESS, 5},
      {exists, GENERIC_READ, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, 5},
      {exists, GENERIC_WRITE, TRUNCATE_EXISTING, true, ERROR_SUCCESS, 0},
      {missing, GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, -1},
      {missing, GENERIC_READ, TRUNCATE_EXISTING, false, ERROR_INVALID_PARAMETER, -1},
      {t.win() + "\\no\\dir.txt", GENERIC_WRITE, CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND, -1},
      {missing, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, true, ERROR_SUCCESS, 0},
      {t.win(), GENERIC_READ, OPEN_EXISTING, false, ERROR_ACCESS_DENIED, -1},  // a folder
  };
  for (const Case& c : cases) {
    t.Write("exists.txt", "12345");
    std::error_code ec;
    fs::remove(t.Linux("missing.txt"), ec);
    HANDLE h = Open(c.name, c.access, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.name << " " << c.disposition;
    EXPECT_EQ(GetLastError(), c.error) << c.name << " " << c.disposition;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (c.size_after >= 0) {
      std::string linux_name = win::ToLinuxPath(c.name);
      ASSERT_TRUE(fs::exists(linux_name)) << c.name;
      EXPECT_EQ(long(fs::file_size(linux_name)), c.size_after) << c.name;
    }
  }
}

TEST(Files, WideNamesAreUtf8OnDisk) {
  kt::TempDir t;
  const std::wstring name = win::Utf8ToWide(t.win().c_str()) + L"\\caf\u00e9 \u03c0.txt";
  EXPECT_EQ(win::Utf8ToWide(win::WideToUtf8(name.c_str()).c_str()), name);
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(t.Linux("caf\xc3\xa9 \xcf\x80.txt")));
}

TEST(Files, DeleteAttributesAndFolders) {
  kt::TempDir t;
  t.Write("Doomed.TXT", "x");
  EXPECT_TRUE(DeleteFileA((t.win() + "\\doomed.txt").c_str()));
  EXPECT_FALSE(fs::exists(t.Linux("Doomed.TXT")));
  EXPECT_FALSE(DeleteFileA((t.win() + "\\doomed.txt").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileA(t.win().c_str()));  // a folder
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

  const std::string dir = t.win() + "\\Cache";
  EXPECT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryA((t.win() + "\\CACHE").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryA((t.win() + "\\a\\b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA((t.win() + "\\cache").c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));

  t.Write("Cache/shot.png", "12345678");
  const std::string file = t.win() + "\\cache\\SHOT.png";
  EXPECT_EQ(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(GetFileAttributesA((t.win() + "\\none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

  // 2020-01-02 03:04:05.5 UTC as a FILETIME.
  timespec times[2] = {{1577934245, 500000000}, {1577934245, 500000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, t.Linux("Cache/shot.png").c_str(), times, 0), 0);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 8u);
  const ULONGLONG ft = (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) |
                       data.ftLastWriteTime.dwLowDateTime;
  EXPECT_EQ(ft, 132224078455000000ULL);
}

TEST(Files, FindMatchesWithoutCaseInSortedOrder) {
  kt::TempDir t;
  for (const char* n : {"b.DLL", "A.dll", "c.txt", "d.dllx", "sub/e.dll"}) t.Write(n, "x");
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((t.win() + "\\*.dll").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::string> names{fd.cFileName};
  while (FindNextFileA(h, &fd)) names.emplace_back(fd.cFileName);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(h));
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(names, (std::vector<std::string>{"A.dll", "b.DLL"}));

  h = FindFirstFileA((t.win() + "\\SUB\\?.DLL").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(fd.cFileName, "e.dll");
  EXPECT_EQ(fd.nFileSizeLow, 1u);
  EXPECT_FALSE(CloseHandle(h));  // find handles close with FindClose only
  FindClose(h);

  EXPECT_EQ(FindFirstFileA((t.win() + "\\*.exe").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileA((t.win() + "\\none\\*").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST(Files, TempAndCurrentFolders) {
  kt::TempDir t;
  win::SetTempPath(t.path());
  char buf[MAX_PATH];
  const std::string expected = t.win() + "\\";
  EXPECT_EQ(GetTempPathA(sizeof buf, buf), expected.size());
  EXPECT_EQ(std::string(buf), expected);
  EXPECT_EQ(GetTempPathA(3, buf), expected.size() + 1);  // too small: the size needed
  win::SetTempPath("");

  char before[4096];
  ASSERT_TRUE(getcwd(before, sizeof before));
  fs::create_directories(t.Linux("Work"));
  ASSERT_TRUE(SetCurrentDirectoryA((kt::Upper(t.win()) + "\\WORK").c_str()));
  EXPECT_EQ(fs::current_path().string(), t.Linux("Work"));
  ASSERT_GT(GetCurrentDirectoryA(sizeof buf, buf), 0u);
  EXPECT_EQ(std::string(buf), t.win() + "\\Work");
  // Relative names now resolve in the new folder.
  HANDLE h = Open("rel.txt", GENERIC_WRITE, CREATE_NEW);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(t.Linux("Work/rel.txt")));
  EXPECT_FALSE(SetCurrentDirectoryA((t.win() + "\\none").c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  ASSERT_EQ(chdir(before), 0);
}

TEST(Files, StreamsAndWholeFileReplacement) {
  kt::TempDir t;
  fs::create_directories(t.Linux("Cfg"));
  const std::string name = t.win() + "\\cfg\\Default.CFG";
  ASSERT_TRUE(win::ReplaceFileContents(name.c_str(), "first", 5));
  ASSERT_TRUE(win::ReplaceFileContents(kt::Upper(name).c_str(), "second!", 7));
  EXPECT_EQ(kt::ReadAll(t.Linux("Cfg/Default.CFG")), "second!");
  int entries = 0;
  for (const auto& e : fs::directory_iterator(t.Linux("Cfg"))) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);  // nothing left beside it
  FILE* f = win::fopen_path((t.win() + "\\CFG\\default.cfg").c_str(), "rt");
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 7u);
  std::fclose(f);
  EXPECT_STREQ(buf, "second!");
  EXPECT_FALSE(win::ReplaceFileContents((t.win() + "\\none\\x.cfg").c_str(), "x", 1));
  EXPECT_EQ(win::fopen_path(nullptr, "r"), nullptr);
}

// What is not a regular file is refused at once, never waited on: a FIFO
// (whose open waits for a writer), a folder through the C streams. The
// streams say which path they refused.
TEST(Files, OnlyRegularFilesAreOpened) {
  kt::TempDir t;
  ASSERT_EQ(mkfifo(t.Linux("pipe.cfg").c_str(), 0600), 0);
  t.Write("plain.cfg", "x");
  const std::string pipe = t.win() + "\\pipe.cfg";
  const unsigned timeout = alarm(60);  // an open that waits fails here
  for (const DWORD access : {DWORD(GENERIC_READ), DWORD(GENERIC_WRITE)}) {
    SetLastError(0);
    EXPECT_EQ(Open(pipe, access, OPEN_EXISTING), INVALID_HANDLE_VALUE) << access;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << access;
  }
  struct Case {
    std::string path;
    const char* mode;
  };
  for (const Case& c : {Case{pipe, "rb"}, Case{pipe, "r+"}, Case{pipe, "a"}, Case{t.win(), "r"}}) {
    SCOPED_TRACE(c.path + " " + c.mode);
    testing::internal::CaptureStderr();
    FILE* f = win::fopen_path(c.path.c_str(), c.mode);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f, nullptr);
    if (f) std::fclose(f);
    EXPECT_EQ(said, "fopen: " + win::ToLinuxPath(c.path) + " is not a regular file\n");
  }
  alarm(timeout);
  // A file opens in each mode as before; a missing one is the caller's to report.
  for (const char* mode : {"rb", "r+", "ab"}) {
    FILE* f = win::fopen_path((t.win() + "\\plain.cfg").c_str(), mode);
    EXPECT_NE(f, nullptr) << mode;
    if (f) std::fclose(f);
  }
  EXPECT_EQ(kt::ReadAll(t.Linux("plain.cfg")), "x");
  testing::internal::CaptureStderr();
  EXPECT_EQ(win::fopen_path((t.win() + "\\none.cfg").c_str(), "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  HANDLE h = Open(t.win() + "\\plain.cfg", GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

// What a replacement keeps of the file it replaces (the saves of the
// library and of Meshwright go through it): a read-only file is refused with
// the reason, its permissions, owner and other names stay, and temporaries
// of writers that died are cleared away.
TEST(Files, ReplacementKeepsTheFilesModeOwnerAndLinks) {
  kt::TempDir t;
  const std::string file = t.Linux("Keep.cfg"), name = t.win() + "\\Keep.cfg";
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(t.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  struct stat st {};

  t.Write("Keep.cfg", "old");
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(win::ReplaceFileContents(name.c_str(), "new", 3));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ReplaceFileContents: " + file + " is read-only: not replaced\n");
  EXPECT_EQ(kt::ReadAll(file), "old");
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);

  ASSERT_EQ(chmod(file.c_str(), 0604), 0);
  const bool root = geteuid() == 0;
  if (root) { ASSERT_EQ(chown(file.c_str(), 4321, 4322), 0); }
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  const uid_t owner = st.st_uid;
  const gid_t group = st.st_gid;
  // A temporary of a writer that has died, and one of this process's.
  const pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string dead = "Keep.cfg." + std::to_string(gone) + "-7.partial";
  const std::string own = "Keep.cfg." + std::to_string(getpid()) + "-99999.partial";
  t.Write(dead, "half");
  t.Write(own, "half");
  EXPECT_TRUE(win::ReplaceFileContents(name.c_str(), "newer", 5));
  EXPECT_EQ(kt::ReadAll(file), "newer");
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  if (root) { EXPECT_EQ(owner, uid_t(4321)); }
  EXPECT_EQ(names(), (std::vector<std::string>{"Keep.cfg", own}));
  fs::remove(t.Linux(own));

  ASSERT_EQ(link(file.c_str(), t.Linux("Second.cfg").c_str()), 0);
  EXPECT_TRUE(win::ReplaceFileContents(name.c_str(), "linked", 6));
  EXPECT_EQ(kt::ReadAll(file), "linked");
  EXPECT_EQ(kt::ReadAll(t.Linux("Second.cfg")), "linked");
  struct stat second {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  ASSERT_EQ(stat(t.Linux("Second.cfg").c_str(), &second), 0);
  EXPECT_EQ(st.st_ino, second.st_ino);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(names(), (std::vector<std::string>{"Keep.cfg", "Second.cfg"}));
}

// The whole of an open stream, closed after.
std::string ReadStream(std::FILE* f) {
  std::string text;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
  std::fclose(f);
  return text;
}

// A file written whole, read as its readers read it (fopen_kept).
std::string ReadKept(const std::string& name, std::string* note = nullptr) {
  std::FILE* f = win::fopen_kept(name.c_str(), note);
  EXPECT_NE(f, nullptr) << name;
  return f ? ReadStream(f) : std::string();
}

// A write in place (the file has a second name) that fails once the file
// was emptied, here at a file size limit the new content passes: the old
// content is written back before the write returns false. When even that
// fails, the copy of the new content stays beside the file and the next
// reader of the file puts it in.
rlim_t g_sizeLimit = 0;

TEST(Files, AWriteInPlaceThatFailsLeavesTheOldContentOrItsCopy) {
  kt::TempDir t;
  const std::string file = t.Linux("Linked.cfg"), second = t.Linux("Second.cfg"), name = t.win() + "\\Linked.cfg";
  const std::string old(100, 'o'), fresh(300, 'n');
  struct Case {
    rlim_t limit;
    int outcome;  // 2: the old content back, 3: the copy kept
  };
  for (const Case c : {Case{100, 2}, Case{10, 3}}) {
    SCOPED_TRACE(c.limit);
    fs::remove(second);
    t.Write("Linked.cfg", old);
    ASSERT_EQ(link(file.c_str(), second.c_str()), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      signal(SIGXFSZ, SIG_IGN);
      g_sizeLimit = c.limit;
      win::SetInPlaceWriteHook([](const std::string&) {
        rlimit r{};
        getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = g_sizeLimit;
        setrlimit(RLIMIT_FSIZE, &r);
      });
      std::string error;
      const bool ok = win::ReplaceFileContents(name.c_str(), fresh.data(), fresh.size(), &error);
      const bool told = error.find("cannot write " + file + ": File too large") == 0;
      if (ok || !told) _exit(1);
      if (error.find("; the file is left as it was") != std::string::npos) _exit(2);
      if (error.find("the next read puts the new content, kept in " + file + ".pending, in its place") !=
          std::string::npos)
        _exit(3);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.outcome);
    if (c.outcome == 2) {
      EXPECT_EQ(kt::ReadAll(file), old);
      EXPECT_EQ(kt::ReadAll(second), old);
      EXPECT_FALSE(fs::exists(file + ".pending"));
      continue;
    }
    EXPECT_EQ(kt::ReadAll(file), old.substr(0, 10));
    std::string note;
    EXPECT_EQ(ReadKept(name, &note), fresh);
    EXPECT_EQ(note, file + ": its last save was stopped before it ended; the copy it made is put back");
    EXPECT_EQ(kt::ReadAll(file), fresh);
    EXPECT_EQ(kt::ReadAll(second), fresh);
    EXPECT_FALSE(fs::exists(file + ".pending"));
  }
}

// Two writes in place in a row whose writes into the file fail (EIO): the
// first cannot write its old content back either, so the file is left empty
// beside the whole copy of its new content. The second takes that copy, not
// the empty file, for the content to write back: a file is never left
// without its last whole content, whatever the second write's fate.
TEST(Files, AWriteInPlaceAfterOneThatLeftItsCopyKeepsTheLastWholeContent) {
  kt::TempDir t;
  const std::string file = t.Linux("t.cfg"), second = t.Linux("Second.cfg"), name = t.win() + "\\t.cfg";
  const std::string old(100, 'o'), first(300, 'f'), next(200, 'n');
  const struct {
    std::set<int> failing;  // of the second write's calls into the file
    bool told;              // whether it reports a failure
    const std::string* read;
  } cases[] = {
      {{1}, true, &first},      // its own write fails, the first's content goes back
      {{1, 2}, true, &next},    // the write-back fails too: its copy is read
      {{}, false, &next},       // it goes through
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing.size());
    fs::remove(second);
    t.Write("t.cfg", old);
    ASSERT_EQ(link(file.c_str(), second.c_str()), 0);
    std::string error;
    ASSERT_TRUE(writefaults::Arm(file, {1, 2}));
    EXPECT_FALSE(win::ReplaceFileContents(name.c_str(), first.data(), first.size(), &error));
    EXPECT_EQ(error, "cannot write " + file + ": Input/output error; its old content could not be written back " +
                         "either: the next read puts the new content, kept in " + file + ".pending, in its place");
    ASSERT_EQ(kt::ReadAll(file), "");
    ASSERT_EQ(kt::ReadAll(file + ".pending"), first);

    ASSERT_TRUE(writefaults::Arm(file, c.failing));
    error.clear();
    EXPECT_EQ(win::ReplaceFileContents(name.c_str(), next.data(), next.size(), &error), !c.told) << error;
    writefaults::Disarm();
    EXPECT_EQ(ReadKept(name), *c.read);
    EXPECT_EQ(kt::ReadAll(file), *c.read);
    EXPECT_EQ(kt::ReadAll(second), *c.read);
    EXPECT_FALSE(fs::exists(file + ".pending"));
  }
}

// A file with one name again beside the copy a stopped write in place left
// is replaced whole; a writer killed at its worst moment then leaves the new
// content for the next reader, never that older copy.
TEST(Files, AFileReplacedBesideAnOlderCopyNeverGetsThatCopyBack) {
  kt::TempDir t;
  const std::string file = t.Linux("t.cfg"), name = t.win() + "\\t.cfg";
  const std::string older(100, 'o'), fresh(200, 'n');
  auto stoppedWriter = [&](const std::string& content, bool inPlace) {
    const pid_t writer = fork();
    if (writer == 0) {
      if (inPlace) link(file.c_str(), t.Linux("Second.cfg").c_str());
      win::SetInPlaceWriteHook([](const std::string&) { _exit(7); });
      win::ReplaceFileContents(name.c_str(), content.data(), content.size());
      _exit(1);
    }
    int status = 0;
    return writer > 0 && waitpid(writer, &status, 0) == writer && WIFEXITED(status) && WEXITSTATUS(status) == 7;
  };
  for (const bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "killed" : "to its end");
    t.Write("t.cfg", "old");
    ASSERT_TRUE(stoppedWriter(older, true));
    ASSERT_EQ(fs::remove(t.Linux("Second.cfg")), true);
    ASSERT_EQ(kt::ReadAll(file + ".pending"), older);
    if (killed) {
      ASSERT_TRUE(stoppedWriter(fresh, false));
    } else {
      ASSERT_TRUE(win::ReplaceFileContents(name.c_str(), fresh.data(), fresh.size()));
      EXPECT_FALSE(fs::exists(file + ".pending"));
    }
    EXPECT_EQ(ReadKept(name), fresh);
    EXPECT_EQ(kt::ReadAll(file), fresh);
    EXPECT_FALSE(fs::exists(file + ".pending"));
  }
}

// A reader killed while it puts a stopped write's copy in (the file emptied
// again) leaves that copy for the next reader, who gets the whole content.
TEST(Files, AReaderKilledWhileItFinishesAStoppedWriteLeavesItForTheNext) {
  kt::TempDir t;
  const std::string file = t.Linux("t.cfg"), second = t.Linux("Second.cfg"), name = t.win() + "\\t.cfg";
  const std::string saved(300, 's');
  t.Write("t.cfg", "old");
  ASSERT_EQ(link(file.c_str(), second.c_str()), 0);
  auto stopped = [&](bool reader) {
    const pid_t child = fork();
    if (child == 0) {
      win::SetInPlaceWriteHook([](const std::string&) { _exit(7); });
      if (reader)
        ReadKept(name);
      else
        win::ReplaceFileContents(name.c_str(), saved.data(), saved.size());
      _exit(1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 7;
  };
  ASSERT_TRUE(stopped(false));
  ASSERT_TRUE(stopped(true)) << "the reader puts the copy in";
  ASSERT_EQ(kt::ReadAll(file), "");
  std::string note;
  EXPECT_EQ(ReadKept(name, &note), saved);
  EXPECT_EQ(note, file + ": its last save was stopped before it ended; the copy it made is put back");
  EXPECT_EQ(kt::ReadAll(second), saved);
  EXPECT_FALSE(fs::exists(file + ".pending"));
}

// A reader of a file written in place never reads it emptied: one that opened
// it before the writer came reads it whole while the writer waits; one that
// comes while the writer has emptied the file (paused there) waits for it
// and reads the new content whole. The writer is another process.
int g_emptied = -1;  // the pipe the writer tells its emptied moment through

TEST(Files, AReaderNeverSeesAFileEmptiedByAWriteInPlace) {
  kt::TempDir t;
  const std::string file = t.Linux("t.cfg"), name = t.win() + "\\t.cfg";
  std::string old(3072, '\0'), fresh(3072, '\0');
  for (std::size_t i = 0; i < old.size(); ++i) {
    old[i] = char('a' + i % 26);
    fresh[i] = char('A' + i % 26);
  }
  for (const bool readerFirst : {true, false}) {
    SCOPED_TRACE(readerFirst ? "the reader first" : "the writer first");
    fs::remove(t.Linux("Second.cfg"));
    t.Write("t.cfg", old);
    ASSERT_EQ(link(file.c_str(), t.Linux("Second.cfg").c_str()), 0);
    std::FILE* early = readerFirst ? win::fopen_kept(name.c_str(), nullptr) : nullptr;
    if (readerFirst) { ASSERT_NE(early, nullptr); }
    int emptied[2];
    ASSERT_EQ(pipe(emptied), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      close(emptied[0]);
      // Its lock is the reader's, not the writer's.
      if (early) close(fileno(early));
      g_emptied = emptied[1];
      win::SetInPlaceWriteHook([](const std::string&) {
        if (::write(g_emptied, "e", 1) != 1) _exit(3);
        usleep(300 * 1000);  // a slow disk
      });
      _exit(win::ReplaceFileContents(name.c_str(), fresh.data(), fresh.size()) ? 0 : 1);
    }
    close(emptied[1]);
    pollfd p{emptied[0], POLLIN, 0};
    // The writer waits for the reader first; without the wait it would have
    // emptied the file by now.
    const int ready = poll(&p, 1, readerFirst ? 500 : 30000);
    if (readerFirst) {
      EXPECT_EQ(ready, 0) << "the file was emptied under its reader";
      const std::string read = ReadStream(early);
      EXPECT_TRUE(read == old) << read.size() << " bytes read";
    } else {
      ASSERT_EQ(ready, 1);
      const std::string read = ReadKept(name);
      EXPECT_TRUE(read == fresh) << read.size() << " bytes read";
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    close(emptied[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(kt::ReadAll(file) == fresh);
    EXPECT_TRUE(kt::ReadAll(t.Linux("Second.cfg")) == fresh);
    EXPECT_FALSE(fs::exists(file + ".pending"));
  }
}

TEST(Files, InterceptedFunctionsAreHookable) {
  for (const char* name : {"CreateFileA", "CreateFileW", "ReadFile", "WriteFile", "GetFileSize",
                           "CloseHandle", "DeleteFileA", "FindResourceA", "LoadResource",
                           "LockResource", "SizeofResource"}) {
    void* stub = detour_slots::FindStub(name);
    EXPECT_NE(stub, nullptr) << name;
    EXPECT_EQ(stub, dlsym(RTLD_DEFAULT, name)) << name;
  }
}

using CreateFileAFn = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
CreateFileAFn Real_CreateFileA = CreateFileA;
int routed_calls = 0;
HANDLE WINAPI Routed_CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                 DWORD disposition, DWORD flags, HANDLE tmpl) {
  ++routed_calls;
  if (std::strncmp(name, "!JIX", 4) == 0) return reinterpret_cast<HANDLE>(0x7FFFFFFE);
  return Real_CreateFileA(name, access, share, sa, disposition, flags, tmpl);
}

TEST(Files, AnAttachedCreateFileSeesEveryCall) {
  kt::TempDir t;
  t.Write("real.txt", "r");
  DetourTransactionBegin();
  ASSERT_EQ(DetourAttach(reinterpret_cast<void**>(&Real_CreateFileA),
                         reinterpret_cast<void*>(Routed_CreateFileA)),
            NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  EXPECT_EQ(Open("!JIX cmd", GENERIC_READ, OPEN_EXISTING), reinterpret_cast<HANDLE>(0x7FFFFFFE));
  HANDLE h = Open(t.win() + "\\REAL.txt", GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(routed_calls, 2);
  DetourTransactionBegin();
  ASSERT_EQ(DetourDetach(reinterpret_cast<void**>(&Real_CreateFileA),
                         reinterpret_cast<void*>(Routed_CreateFileA)),
            NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  EXPECT_EQ(Open("!JIX cmd", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(routed_calls, 2);
}

}  // namespace
