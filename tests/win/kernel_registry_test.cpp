// The registry file: round trips through the file, case rules, buffers, and
// files written by someone else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "kernel_test_util.h"
#include "write_faults.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPlayer = "Software\\Future Pinball\\GamePlayer";

class Registry : public ::testing::Test {
 protected:
  // Each test works on a file in its own temporary folder, so it neither sees nor changes any
  // other registry. TearDown runs before dir is destroyed, so the setting is moved away while the
  // folder still exists.
  void SetUp() override { win::SetRegistryFile(file()); }
  void TearDown() override { win::SetRegistryFile(""); }
  std::string file() const { return dir.Linux("conf/registry.reg"); }
  kt::TempDir dir;
};

// Type and size are checked only on success. After a failure the returned number cannot be told
// from a stored value, so a test that expects one passes status and looks at that instead.
DWORD QueryDword(HKEY key, const char* name, LSTATUS* status = nullptr) {
  DWORD value = 0, type = 0, size = sizeof value;
  LSTATUS s = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
  if (status) *status = s;
  if (s == ERROR_SUCCESS) {
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(size, 4u);
  }
  return value;
}

TEST_F(Registry, ValuesSurviveAReopenThroughTheFile) {
  HKEY key;
  // Opening must not create anything: the key is still missing afterwards, which is why the create
  // call below reports a new key.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kPlayer, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kPlayer, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  const DWORD width = 1920;
  // Quotes, a backslash, a newline and a control byte are what a text file with one value per line
  // has to escape. Written raw, the quote could end the value early and the newline could split it
  // over two lines.
  const char text[] = "Table \"one\"\\two\nthree\x01";
  const BYTE blob[] = {0, 1, 2, 0xFF};
  // With all 32 bits set, a number that is cut or treated as signed on its way through the text
  // would come back changed.
  const DWORD big = 0xFFFFFFFF;
  ASSERT_EQ(RegSetValueExA(key, "Width", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&width), 4),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "ArcadeCameraY", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&big), 4),
            ERROR_SUCCESS);
  // sizeof text counts the terminating zero, and the same size is expected back: the zero is part
  // of the stored value.
  ASSERT_EQ(RegSetValueExA(key, "Title", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "Blob", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  // A null name stands for the key's default value, which the query below asks for with an empty
  // name. The 5 bytes are four letters and the zero.
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("dflt"), 5),
            ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The first close makes the handle unknown, so the second must be refused.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

  // Forget everything in memory; only the file remains.
  win::SetRegistryFile(file());
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\future pinball\\gameplayer", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(QueryDword(key, "width"), 1920u);
  EXPECT_EQ(QueryDword(key, "ArcadeCameraY"), 0xFFFFFFFFu);
  char buf[64];
  DWORD type = 0, size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(key, "TITLE", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_SZ));
  ASSERT_EQ(size, sizeof text);
  EXPECT_EQ(std::memcmp(buf, text, sizeof text), 0);
  // size is input and output at once. The last query left the length of its value there, so it is
  // set back to the buffer's size before each new one.
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(key, "Blob", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_BINARY));
  ASSERT_EQ(size, sizeof blob);
  EXPECT_EQ(std::memcmp(buf, blob, sizeof blob), 0);
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "dflt");
  RegCloseKey(key);

  // Nothing is left beside the file by the replacing writes.
  int entries = 0;
  // Adding the bool counts regular files. A temporary file left behind by a save would make the
  // count two.
  for (const auto& e : fs::directory_iterator(dir.Linux("conf"))) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

TEST_F(Registry, BuffersKeysAndErrors) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "A\\B\\C", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const char text[] = "0123456789";
  ASSERT_EQ(RegSetValueExA(key, "s", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
            ERROR_SUCCESS);
  char small[4];
  DWORD size = sizeof small;
  // The value has 11 bytes, ten digits and the zero, and the buffer holds 4. The query fails but
  // still reports 11, so a caller can make room and ask again.
  EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, nullptr, reinterpret_cast<LPBYTE>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  size = 0;
  // Without a data buffer the call only asks for the size, so it succeeds even though size is 0 on
  // entry.
  EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof text);
  LSTATUS status;
  QueryDword(key, "missing", &status);
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
  // Stored as "s" and deleted as "S". The second delete finds nothing, which shows that the first
  // one took effect.
  EXPECT_EQ(RegDeleteValueA(key, "S"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "s"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);

  // A parent of a written key exists; a sibling does not; the roots always do.
  HKEY parent;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "a\\b", 0, KEY_READ, &parent), ERROR_SUCCESS);
  HKEY child;
  // This open starts from the parent's handle rather than a root, so the subkey is resolved below
  // A\B.
  EXPECT_EQ(RegOpenKeyExA(parent, "C", 0, KEY_READ, &child), ERROR_SUCCESS);
  RegCloseKey(child);
  RegCloseKey(parent);
  // The name begins with the same text as the existing A\B. A search by prefix that did not stop
  // at a separator would wrongly find it.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A\\B-other", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // The same path below another root is another key.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "A\\B", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "x", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(reinterpret_cast<HKEY>(0x1234), "v", nullptr, nullptr, nullptr, nullptr),
            ERROR_INVALID_HANDLE);
}

TEST_F(Registry, ReadsAFileWrittenElsewhereAndSkipsBrokenLines) {
  // A broken line may cost no more than itself, so good values stand between and after the bad
  // ones. Height has letters that are not hex digits, Name lacks its closing quote, and the
  // RotateDegrees line ends in a carriage return that must not spoil its number.
  dir.Write("conf/registry.reg",
            "; written by hand\n"
            "[HKEY_CURRENT_USER\\Software\\Future Pinball\\GamePlayer]\n"
            "\"Width\"=dword:00000780\n"
            "\"Height\"=dword:zz\n"
            "garbage without equals\n"
            "\"Broken=\"dword:1\n"
            "\"Name\"=\"unterminated\n"
            "\"RotateDegrees\"=dword:00000001\r\n"
            "\"Bytes\"=hex(3):0a,0B,ff\n"
            "[\n"
            "\"orphan\"=dword:00000001\n");
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kPlayer, 0, KEY_READ, &key), ERROR_SUCCESS);
  // dword values are hexadecimal: 780 is 7 * 256 + 8 * 16 = 1920.
  EXPECT_EQ(QueryDword(key, "Width"), 1920u);
  EXPECT_EQ(QueryDword(key, "RotateDegrees"), 1u);
  LSTATUS status;
  QueryDword(key, "Height", &status);
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
  QueryDword(key, "Name", &status);
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
  BYTE bytes[8];
  DWORD size = sizeof bytes, type = 0;
  ASSERT_EQ(RegQueryValueExA(key, "bytes", nullptr, &type, bytes, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_BINARY));
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(bytes[0], 0x0A);
  EXPECT_EQ(bytes[1], 0x0B);
  EXPECT_EQ(bytes[2], 0xFF);

  // Another writer changes the file: the next open sees it.
  dir.Write("conf/registry.reg",
            "[HKEY_CURRENT_USER\\Software\\Future Pinball\\GamePlayer]\n\"Width\"=dword:00000400\n");
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kPlayer, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(QueryDword(key, "Width"), 1024u);
  // RotateDegrees is absent from the new text. Finding it would mean that the reload had merged
  // the file into the old keys instead of replacing them.
  QueryDword(key, "RotateDegrees", &status);
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

// A FIFO in the registry file's place is refused at once, never waited on.
TEST_F(Registry, AFifoInTheFilesPlaceIsNotRead) {
  fs::create_directories(dir.Linux("conf"));
  ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
  // By default the alarm signal ends the process, so a blocked read cannot hang the run. alarm
  // returns the seconds left on an earlier alarm, and the last line of the test sets that again,
  // or cancels this one if there was none.
  const unsigned timeout = alarm(60);  // a read that waits fails here
  testing::internal::CaptureStderr();
  HKEY key;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kPlayer, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // The comparison is exact, so the refusal must be reported once and with nothing else beside it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "registry not read: " + file() + " is not a regular file\n");
  alarm(timeout);
}

// A new key is saved by rewriting the whole file from the keys read: a file
// there that cannot be read whole (a folder in its place, a read that fails
// at once or part way, one past the size limit) refuses the save and stays
// byte for byte as it was; only a missing file starts with no keys.
TEST_F(Registry, AFileThatCannotBeReadWholeIsNeverWrittenOver) {
  const std::string kept = "[HKEY_CURRENT_USER\\Software\\Future Pinball\\GamePlayer]\n\"Width\"=dword:00000780\n";
  // Past the first 64 KiB read: the key after it is only in the second.
  std::string twoReads = kept;
  while (twoReads.size() < 100000) twoReads += "; a comment line that pads the file out\n";
  // The file is over 100000 bytes by now, so one read of 65536 cannot reach this key. A save made
  // from the first part alone would lose it.
  twoReads += "[HKEY_CURRENT_USER\\Software\\Late]\n\"Kept\"=dword:00000001\n";
  const std::string path = file();
  struct Case {
    const char* name;
    std::function<void()> make;  // the file as the player has it
    // The numbers of the reads that are to fail, counted from 1: {2} lets the first part through
    // and fails the next. An empty set leaves reading alone.
    std::set<int> failingReads;
    std::string why;  // what stops the read
  };
  const Case cases[] = {
      {"a folder in its place", [&] { fs::create_directories(path + "/inside"); }, {},
       path + " is not a regular file"},
      {"a read that fails at once", [&] { dir.Write("conf/registry.reg", kept); }, {1},
       "cannot read " + path + ": Input/output error"},
      {"a read that fails part way", [&] { dir.Write("conf/registry.reg", twoReads); }, {2},
       "cannot read " + path + ": Input/output error"},
      {"past the size limit",
       [&] {
         dir.Write("conf/registry.reg", kept);
         // 64 << 20 is 67108864, so the file is one byte past the limit, with the good key still
         // at its start.
         fs::resize_file(path, (64u << 20) + 1);  // sparse: nothing is written
       },
       {}, path + " is larger than " + std::to_string(64u << 20) + " bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left a folder or a file here, and remove_all clears either.
    fs::remove_all(path);
    c.make();
    const bool folder = fs::is_directory(path);
    // A folder has no bytes to compare, so its survival is checked by the entry inside it.
    const std::string before = folder ? "" : kt::ReadAll(path);
    // Setting the path again drops the keys held in memory, so the create call has to read this
    // case's file.
    win::SetRegistryFile(path);
    // Armed only after the test has read the file for before, and disarmed ahead of the
    // comparison, so that the planned failures hit the registry's reads and not the test's own.
    ASSERT_TRUE(c.failingReads.empty() || writefaults::ArmReads(path, c.failingReads));
    testing::internal::CaptureStderr();
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_ACCESS_DENIED);
    writefaults::DisarmReads();
    // The read's complaint comes first, then the refused save with the same reason.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "registry not read: " + c.why + "\nregistry not written: " + c.why + "; the file is kept as it is\n");
    EXPECT_EQ(key, nullptr);
    ASSERT_EQ(fs::is_directory(path), folder);
    if (folder) EXPECT_TRUE(fs::exists(path + "/inside"));
    else EXPECT_TRUE(kt::ReadAll(path) == before) << "the file was written over";
  }

  // Missing: the new key makes the file.
  fs::remove_all(path);
  win::SetRegistryFile(path);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // The comparison covers the whole file: the header and the new key alone. A key left in memory
  // from the cases above would show up here.
  EXPECT_EQ(kt::ReadAll(path), "; JIX registry\n\n[HKEY_CURRENT_USER\\Software\\New]\n");
}

TEST(RegistryFile, ComesFromTheEnvironment) {
  kt::TempDir dir;
  const std::string path = dir.Linux("env.reg");
  // This test does without the Registry fixture, whose SetUp would name a file of its own: here
  // the path has to come from the variable.
  setenv("JIX_REGISTRY_FILE", path.c_str(), 1);
  win::SetRegistryFile("");
  EXPECT_EQ(win::RegistryFile(), path);
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_NE(kt::ReadAll(path).find("[HKEY_CURRENT_USER\\K]"), std::string::npos);
  unsetenv("JIX_REGISTRY_FILE");
  // Nothing but the environment has changed since the last check, so the variable must be looked
  // up on each call and not remembered.
  EXPECT_NE(win::RegistryFile(), path);
}

}  // namespace
