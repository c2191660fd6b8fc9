// The host's file, resource and dialog calls as JIX answers them, called in
// this process straight through the replacements: the temporary table copy
// and temporary files in memory, the "!JIX" channel, the storage wrappers,
// the resource precedence and the editor fixes.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "files/fpt_file_reader/table_info.h"
#include "hub/frame_hub.h"
#include "files/host_files.h"
#include "hub/hub_steps.h"
#include "core/interceptions.h"
#include "render/models/model_command.h"
#include "render/router/renderer_steps.h"
#include "detours.h"
#include "gl_fixture.h"
#include "hud/messages.h"
#include "physics/physics_xml.h"
#include "tablebuilder/table_builder.h"
#include "win/kernel.h"
#include "win/user.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own, in Windows form too.
struct Folder {
  fs::path dir;
  explicit Folder(const std::string& name) {
    dir = fs::path(testing::TempDir()) / ("hostfiles_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Win(const std::string& file) const { return win::ToWindowsPath((dir / file).string()); }
};

class HostFiles : public testing::Test {
 protected:
  void SetUp() override {
    ResetHostFileState();
    TableInfo::Reset();
  }
  void TearDown() override {
    ResetHostFileState();
    TableInfo::Reset();
  }
};

HANDLE Open(const std::string& name, DWORD access, DWORD disposition = OPEN_EXISTING) {
  return Routed_CreateFileA(name.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::vector<uint8_t> DemoTableBytes() {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(tablebuilder::BuildTable(tablebuilder::DemoTable(), &bytes, &error)) << error;
  return bytes;
}

// ---- names and pseudo-handles ----

struct OpenCase {
  const char* name;  // "<dir>" stands for the test's folder
  DWORD access;
  HANDLE expected;   // INVALID_HANDLE_VALUE: the real call, on a file that is not there
};

class OpenNames : public HostFiles, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenNames, GiveThePseudoHandleOrReachTheRealCall) {
  const Folder folder("names");
  const OpenCase& c = GetParam();
  std::string name = c.name;
  if (name.rfind("<dir>", 0) == 0) name = folder.Win(name.substr(6));
  const HANDLE h = Open(name, c.access);
  EXPECT_EQ(h, c.expected) << name;
  if (h != INVALID_HANDLE_VALUE) {
    EXPECT_TRUE(Routed_CloseHandle(h));
  }
  // Nothing is ever created on disk.
  EXPECT_TRUE(fs::is_empty(folder.dir));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenNames,
    testing::Values(OpenCase{"<dir>\\FPTMP$$$.fpm", GENERIC_WRITE, kMemoryTableHandle},
                    OpenCase{"<dir>\\fptmp$$$.FPM", GENERIC_READ, kMemoryTableHandle},
                    OpenCase{"FPTMP$$$.fpm", GENERIC_WRITE, INVALID_HANDLE_VALUE},  // no folder: 12 characters
                    OpenCase{"<dir>\\FPTMP$$$.bmp", GENERIC_WRITE, kMemoryTempHandle},
                    OpenCase{"<dir>\\FPTMP$$$.tga", GENERIC_READ, kMemoryTempHandle},
                    OpenCase{"<dir>\\FPTMP$$$.bmp", GENERIC_READ | GENERIC_WRITE, INVALID_HANDLE_VALUE},
                    OpenCase{"<dir>\\FPTMP$$$.jpeg", GENERIC_READ, INVALID_HANDLE_VALUE},
                    OpenCase{"!JIXCREATE one two", GENERIC_READ, kCommandFileHandle},
                    OpenCase{"!jixCREATE one two", GENERIC_READ, INVALID_HANDLE_VALUE},
                    OpenCase{"", GENERIC_READ, INVALID_HANDLE_VALUE},
                    OpenCase{"!", GENERIC_READ, INVALID_HANDLE_VALUE}));

TEST(HostFileNames, TableExtensionsAreTheTwoSpellingsOnly) {
  struct Case {
    const char* name;
    bool table;
  } cases[] = {{"C:\\t\\a.fpt", true}, {"C:\\t\\a.FPT", true}, {"C:\\t\\a.Fpt", false},
               {"C:\\t\\a.fpT", false}, {".fpt", true},       {"fpt", false},
               {"C:\\t\\a.fpt ", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(IsTableFileName(c.name), c.table) << c.name;
  EXPECT_FALSE(IsTableFileName(nullptr));
  EXPECT_FALSE(IsMemoryTableName(nullptr));
  EXPECT_FALSE(IsMemoryTempName("\\FPTMP$$$."));  // 10 characters
  EXPECT_TRUE(IsMemoryTempName("\\FPTMP$$$.wav"));
}

TEST_F(HostFiles, CommandFileHandsTheTextToTheParserAndReadsAsEmpty) {
  while (RE::ModelCommands().Count() != 0) delete RE::ModelCommands().Pop();
  std::vector<std::string> steps;
  static std::vector<std::string>* record = nullptr;
  record = &steps;
  hub::SetStepRecorder([](const char* s) { record->push_back(s); });
  const HANDLE h = Open("!JIXCREATE box pack 1 2 3 0 0 0", GENERIC_READ);
  const HANDLE w = Routed_CreateFileW(L"!JIXMOVE box 4 5 6", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      0, nullptr);
  hub::SetStepRecorder(nullptr);
  ASSERT_EQ(h, kCommandFileHandle);
  ASSERT_EQ(w, kCommandFileHandle);
  // The known command is queued; the unknown one leaves nothing.
  ASSERT_EQ(RE::ModelCommands().Count(), 1u);
  std::unique_ptr<RE::ModelCommand> queued(RE::ModelCommands().Pop());
  EXPECT_EQ(queued->type, RE::CREATE_TEXT);
  EXPECT_EQ(queued->instanceName, "box");
  EXPECT_EQ(queued->templateName, "pack");
  EXPECT_EQ(queued->values[2], 3.0f);
  EXPECT_EQ(steps, (std::vector<std::string>{"RE::ParseModelCommand(CREATE box pack 1 2 3 0 0 0)",
                                             "RE::ParseModelCommand(MOVE box 4 5 6)"}));

  char buffer[8] = "xxxxxxx";
  DWORD read = 77;
  EXPECT_TRUE(Routed_ReadFile(h, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 77u) << "the count is left alone";
  EXPECT_STREQ(buffer, "xxxxxxx");
  DWORD high = 5;
  EXPECT_EQ(Routed_GetFileSize(h, &high), 0u);
  EXPECT_EQ(high, 0u);
  DWORD written = 0;
  EXPECT_TRUE(Routed_WriteFile(h, "abc", 3, &written, nullptr));
  EXPECT_EQ(written, 3u);
  EXPECT_TRUE(Routed_CloseHandle(h));
}

// ---- the temporary file ----

TEST_F(HostFiles, TemporaryFileRoundTripsInMemory) {
  const Folder folder("temp");
  const std::string name = folder.Win("FPTMP$$$.bmp");
  DWORD n = 0;
  HANDLE h = Open(name, GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_EQ(h, kMemoryTempHandle);
  EXPECT_TRUE(Routed_WriteFile(h, "ab", 2, &n, nullptr));
  EXPECT_EQ(n, 2u);
  EXPECT_TRUE(Routed_WriteFile(h, "c", 1, &n, nullptr));
  EXPECT_TRUE(Routed_CloseHandle(h));

  h = Open(name, GENERIC_READ);
  ASSERT_EQ(h, kMemoryTempHandle);
  DWORD high = 42;
  EXPECT_EQ(Routed_GetFileSize(h, &high), 3u);
  EXPECT_EQ(high, 42u) << "the high part is not written";
  char buffer[16] = {};
  EXPECT_TRUE(Routed_ReadFile(h, buffer, 2, &n, nullptr));
  EXPECT_EQ(n, 2u);
  EXPECT_TRUE(Routed_ReadFile(h, buffer + 2, sizeof buffer - 2, &n, nullptr));
  EXPECT_EQ(n, 1u);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_TRUE(Routed_ReadFile(h, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(n, 0u) << "at the end: success and nothing";
  EXPECT_TRUE(Routed_CloseHandle(h));

  // A second read-open starts over; a write-open empties the buffer.
  h = Open(name, GENERIC_READ);
  EXPECT_TRUE(Routed_ReadFile(h, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(n, 3u);
  h = Open(folder.Win("FPTMP$$$.wav"), GENERIC_WRITE, CREATE_ALWAYS);
  EXPECT_EQ(Routed_GetFileSize(h, nullptr), 0u);

  EXPECT_TRUE(Routed_DeleteFileA(name.c_str()));
  EXPECT_TRUE(fs::is_empty(folder.dir));
}

TEST_F(HostFiles, OtherFilesReachTheFileSystem) {
  const Folder folder("real");
  const std::string name = folder.Win("plain.txt");
  HANDLE h = Open(name, GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(Routed_WriteFile(h, "hello", 5, &n, nullptr));
  EXPECT_TRUE(Routed_CloseHandle(h));
  EXPECT_EQ(fs::file_size(folder.dir / "plain.txt"), 5u);
  h = Open(name, GENERIC_READ);
  EXPECT_EQ(Routed_GetFileSize(h, nullptr), 5u);
  EXPECT_TRUE(Routed_CloseHandle(h));
  EXPECT_TRUE(Routed_DeleteFileA(name.c_str()));
  EXPECT_FALSE(fs::exists(folder.dir / "plain.txt"));
}

// ---- the table copy ----

TEST_F(HostFiles, TableCopyIsWrittenToMemoryAndReadThroughItsByteArray) {
  const Folder folder("copy");
  const std::string name = folder.Win("FPTMP$$$.fpm");
  const HANDLE h = Open(name, GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_EQ(h, kMemoryTableHandle);
  DWORD n = 0;
  EXPECT_TRUE(Routed_WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  EXPECT_TRUE(Routed_CloseHandle(h));
  EXPECT_EQ(MemoryTableLength(), 10u);
  EXPECT_EQ(MemoryTableCapacity(), kMemoryTableMinCapacity);

  ILockBytes* bytes = MemoryTableLockBytes();
  ASSERT_NE(bytes, nullptr);
  char back[11] = {};
  ULONG got = 0;
  ULARGE_INTEGER at;
  at.QuadPart = 0;
  ASSERT_EQ(bytes->ReadAt(at, back, 10, &got), S_OK);
  EXPECT_EQ(got, 10u);
  EXPECT_STREQ(back, "0123456789");

  // Ten bytes are no compound file: the open fails and nothing is wrapped.
  const std::wstring wide = StringToWString(name);
  IStorage* storage = nullptr;
  EXPECT_TRUE(FAILED(Routed_StgOpenStorage(wide.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                           &storage)));
  EXPECT_EQ(storage, nullptr);
  EXPECT_EQ(LiveStorageWrappers(), 0u);

  EXPECT_TRUE(Routed_DeleteFileA(name.c_str()));
  EXPECT_TRUE(fs::is_empty(folder.dir));
  ReleaseMemoryTableFile();
}

std::vector<uint8_t> ReadAll(IStream* stream) {
  std::vector<uint8_t> out;
  uint8_t chunk[4096];
  ULONG n = 0;
  while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &n)) && n > 0) out.insert(out.end(), chunk, chunk + n);
  return out;
}

// Every stream of "Future Pinball" by name, through a storage's interface.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Streams(IStorage* root) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  IStorage* fp = nullptr;
  if (FAILED(root->OpenStorage(L"Future Pinball", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &fp)))
    return out;
  IEnumSTATSTG* list = nullptr;
  EXPECT_EQ(fp->EnumElements(0, nullptr, 0, &list), S_OK);
  STATSTG st;
  ULONG fetched = 0;
  while (list && list->Next(1, &st, &fetched) == S_OK && fetched == 1) {
    const std::wstring name = st.pwcsName;
    CoTaskMemFree(st.pwcsName);
    if (st.type != STGTY_STREAM) continue;
    IStream* s = nullptr;
    EXPECT_EQ(fp->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s), S_OK);
    if (!s) continue;
    out.emplace_back(WStringToString(name), ReadAll(s));
    s->Release();
  }
  if (list) list->Release();
  fp->Release();
  return out;
}

TEST_F(HostFiles, TableCopyOpensAsAStorageWithTheStreamsOfTheFile) {
  const Folder folder("storage");
  const std::vector<uint8_t> table = DemoTableBytes();
  {
    FILE* f = std::fopen((folder.dir / "table.fpt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(table.data(), 1, table.size(), f);
    std::fclose(f);
  }
  // The same table read from the file through the real call.
  IStorage* real = nullptr;
  const std::wstring file = StringToWString(folder.Win("table.fpt"));
  ASSERT_EQ(Real_StgOpenStorage(file.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &real), S_OK);
  const auto expected = Streams(real);
  real->Release();
  ASSERT_GE(expected.size(), 3u);

  const std::string copy = folder.Win("FPTMP$$$.fpm");
  const HANDLE h = Open(copy, GENERIC_WRITE, CREATE_ALWAYS);
  DWORD n = 0;
  ASSERT_TRUE(Routed_WriteFile(h, table.data(), DWORD(table.size()), &n, nullptr));
  Routed_CloseHandle(h);

  const std::wstring wide = StringToWString(copy);
  IStorage* root = nullptr;
  ASSERT_EQ(Routed_StgOpenStorage(wide.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root), S_OK);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(LiveStorageWrappers(), 1u);
  // A stream held past the release of its storages stays readable.
  IStorage* fp = nullptr;
  ASSERT_EQ(root->OpenStorage(L"Future Pinball", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &fp), S_OK);
  IStream* data = nullptr;
  ASSERT_EQ(fp->OpenStream(L"Table Data", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &data), S_OK);
  EXPECT_EQ(LiveStorageWrappers(), 2u);
  EXPECT_EQ(LiveStreamWrappers(), 1u);
  EXPECT_EQ(Streams(root), expected);
  fp->Release();

  root->Release();
  EXPECT_EQ(LiveStorageWrappers(), 0u);
  EXPECT_EQ(MemoryTableLockBytes(), nullptr) << "the last storage lets the copy go";
  EXPECT_EQ(MemoryTableCapacity(), kMemoryTableMinCapacity) << "a small block is kept for the next table";
  std::vector<uint8_t> tableData;
  for (const auto& [name, bytes] : expected)
    if (name == "Table Data") tableData = bytes;
  EXPECT_EQ(ReadAll(data), tableData);
  data->Release();
  EXPECT_EQ(LiveStreamWrappers(), 0u);

  // The copy is still in its block: a second open works.
  ASSERT_EQ(Routed_StgOpenStorage(wide.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root), S_OK);
  EXPECT_EQ(Streams(root), expected);
  root->Release();
  EXPECT_TRUE(Routed_DeleteFileA(copy.c_str()));
  EXPECT_FALSE(fs::exists(folder.dir / "FPTMP$$$.fpm"));
}

TEST_F(HostFiles, OnlyALargeBlockIsFreedAtRelease) {
  struct Case {
    std::size_t length;
    std::size_t capacity;  // after the write
    std::size_t kept;      // after the release
  } cases[] = {{10, kMemoryTableMinCapacity, kMemoryTableMinCapacity},
               {kMemoryTableMinCapacity + 1, kMemoryTableMinCapacity + 1, kMemoryTableMinCapacity + 1},
               {kMemoryTableKeepCapacity, kMemoryTableKeepCapacity, kMemoryTableKeepCapacity},
               {kMemoryTableKeepCapacity + 1, kMemoryTableKeepCapacity + 1, 0}};
  for (const Case& c : cases) {
    ReleaseMemoryTableFile();
    SetMemoryTableFile(nullptr, 0);
    const std::vector<uint8_t> data(c.length, 0x5A);
    ASSERT_TRUE(SetMemoryTableFile(data.data(), data.size()));
    EXPECT_EQ(MemoryTableCapacity(), c.capacity) << c.length;
    EXPECT_NE(MemoryTableLockBytes(), nullptr);
    ReleaseMemoryTableFile();
    EXPECT_EQ(MemoryTableCapacity(), c.kept) << c.length;
    EXPECT_EQ(MemoryTableLockBytes(), nullptr);
  }
  // A smaller copy reuses the larger block.
  const std::vector<uint8_t> big(kMemoryTableMinCapacity * 2, 1), small(100, 2);
  ASSERT_TRUE(SetMemoryTableFile(big.data(), big.size()));
  ASSERT_TRUE(SetMemoryTableFile(small.data(), small.size()));
  EXPECT_EQ(MemoryTableCapacity(), big.size());
  EXPECT_EQ(MemoryTableLength(), small.size());
  ReleaseMemoryTableFile();
}

// ---- the table the host opens ----

TEST_F(HostFiles, OpeningATableReadsItOnce) {
  const Folder folder("open");
  std::string error;
  ASSERT_TRUE(tablebuilder::WriteTable((folder.dir / "demo.fpt").string(), tablebuilder::DemoTable(), &error))
      << error;
  for (const char* file : {"demo.fpt", "demo.FPT", "demo.Fpt"}) {
    TableInfo::Reset();
    OpenedTablePath[0] = 0;
    const std::string name = folder.Win(file);
    const HANDLE h = Open(name, GENERIC_READ);
    const bool recognised = std::strcmp(file, "demo.Fpt") != 0;
    // The real call still opens the file (names match without case).
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << file;
    Routed_CloseHandle(h);
    EXPECT_EQ(std::string(OpenedTablePath), recognised ? name : std::string()) << file;
    EXPECT_EQ(TableInfo::TablePath, recognised ? name : std::string("= EMPTY =")) << file;
    if (recognised) {
      EXPECT_STREQ(TableInfo::TableName, "demo");
    }
  }
  // The wide open needs read sharing.
  TableInfo::Reset();
  const std::wstring wide = StringToWString(folder.Win("demo.fpt"));
  HANDLE h = Routed_CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  Routed_CloseHandle(h);
  EXPECT_EQ(TableInfo::TablePath, "= EMPTY =");
  h = Routed_CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Routed_CloseHandle(h);
  EXPECT_EQ(TableInfo::TablePath, folder.Win("demo.fpt"));
}

// ---- resources ----

const char kHostShader514[] = "host vertex shader 514";
const char kHostShader516[] = "host fragment shader 516";
const char kHostXml[] = "<?xml version=\"1.0\"?><document><physics fps=\"240\"/></document>";

struct Served {
  std::string text;
  DWORD size = 0;
};

// A host lookup as the host does it: find, load, lock, size.
Served HostResource(LPCSTR type, int id) {
  Served s;
  const HRSRC found = Routed_FindResourceA(nullptr, MAKEINTRESOURCEA(id), type);
  if (!found) return s;
  const HGLOBAL loaded = Routed_LoadResource(nullptr, found);
  const char* text = static_cast<const char*>(Routed_LockResource(loaded));
  s.size = Routed_SizeofResource(nullptr, found);
  if (text) s.text.assign(text, strnlen(text, s.size));
  return s;
}

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

class Resources : public HostFiles {
 protected:
  void SetUp() override {
    HostFiles::SetUp();
    ASSERT_TRUE(win::RegisterResource(nullptr, "SHADERS", MAKEINTRESOURCEA(514), kHostShader514,
                                      sizeof kHostShader514 - 1));
    ASSERT_TRUE(win::RegisterResource(nullptr, "SHADERS", MAKEINTRESOURCEA(516), kHostShader516,
                                      sizeof kHostShader516 - 1));
    ASSERT_TRUE(win::RegisterResource(nullptr, "XML", MAKEINTRESOURCEA(464), kHostXml, sizeof kHostXml - 1));
    ASSERT_TRUE(win::RegisterResource(nullptr, RT_BITMAP, MAKEINTRESOURCEA(269), "BM-host", 7));
  }
  void UsePack(const std::vector<tablebuilder::PackMember>& members) {
    std::string error;
    ASSERT_TRUE(tablebuilder::BuildPack(members, &TableInfo::PackData, &error)) << error;
    TableInfo::PackData.push_back(0);
  }
};

TEST_F(Resources, PackWinsOverTheShaderFixWhichWinsOverTheHost) {
  // Neither: the fix for the vertex shader, the host's own for another one.
  const Served fix = HostResource("SHADERS", 514);
  EXPECT_NE(fix.text.find("uniform vec4 JIX_FrontMaterial_diffuse;"), std::string::npos) << fix.text;
  EXPECT_EQ(fix.size, fix.text.size());
  EXPECT_EQ(HostResource("SHADERS", 516).text, kHostShader516);

  UsePack({{"shaders/514.SHADERS", Bytes("packed vertex shader"), true}});
  const Served packed = HostResource("SHADERS", 514);
  EXPECT_EQ(packed.text, "packed vertex shader");
  EXPECT_EQ(packed.size, 20u);
  EXPECT_EQ(HostResource("SHADERS", 516).text, kHostShader516);
}

TEST_F(Resources, FragmentFixesCarryTheDisplayUniforms) {
  for (int id : {513, 515}) {
    ASSERT_TRUE(win::RegisterResource(nullptr, "SHADERS", MAKEINTRESOURCEA(id), "host", 4));
    const Served fix = HostResource("SHADERS", id);
    for (const char* uniform : {"uniform vec2 dmdCells;", "uniform vec2 dmdTexScale;", "uniform sampler2D tex0;",
                                "uniform sampler2D tex1;", "uniform vec4 JIX_bulbScale;", "uniform vec4 dmdAddColor;"})
      EXPECT_NE(fix.text.find(uniform), std::string::npos) << id << " lacks " << uniform;
  }
  EXPECT_NE(HostResource("SHADERS", 513).text, HostResource("SHADERS", 515).text);
}

TEST_F(Resources, PhysicsXmlComesFromScriptThenPackThenFileThenHost) {
  const std::string script = "<?xml version=\"1.0\"?><document><physics fps=\"60\"/></document>\r\n";
  const std::string packed = "<?xml version=\"1.0\"?><document><physics fps=\"120\"/></document>";
  const std::string file = "<?xml version=\"1.0\"?><document><physics fps=\"90\"/></document>";
  struct Case {
    bool script, pack, file;
    std::string expected;
  } cases[] = {{true, true, true, script}, {false, true, true, packed}, {false, false, true, file},
               {false, false, false, kHostXml}, {true, false, false, script}};
  for (const Case& c : cases) {
    TableInfo::Reset();
    ResetHostFileState();
    if (c.script) TableInfo::ScriptXml = script;
    if (c.pack) UsePack({{"XML/464.XML", Bytes(packed), true}});
    if (c.file) TableInfo::XmlText = file;
    const Served s = HostResource("XML", 464);
    EXPECT_EQ(s.text, c.expected) << c.script << c.pack << c.file;
    EXPECT_EQ(s.size, c.expected.size());
  }
}

TEST_F(Resources, ANextTableWithoutScriptDropsThePreviousScriptXml) {
  const Folder folder("scripts");
  const std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<document><physics fps=\"75\"/>\r\n</document>";
  tablebuilder::TableSpec with = tablebuilder::DemoTable();
  with.script = tablebuilder::XmlCommentLines(xml) + "Sub Nothing()\r\nEnd Sub\r\n";
  tablebuilder::TableSpec without = tablebuilder::DemoTable();
  without.script.reset();
  std::string error;
  ASSERT_TRUE(tablebuilder::WriteTable((folder.dir / "a.fpt").string(), with, &error)) << error;
  ASSERT_TRUE(tablebuilder::WriteTable((folder.dir / "b.fpt").string(), without, &error)) << error;

  Routed_CloseHandle(Open(folder.Win("a.fpt"), GENERIC_READ));
  const Served first = HostResource("XML", 464);
  EXPECT_NE(first.text.find("fps=\"75\""), std::string::npos) << first.text;
  Routed_CloseHandle(Open(folder.Win("b.fpt"), GENERIC_READ));
  EXPECT_EQ(HostResource("XML", 464).text, kHostXml);
}

// The XML the host serves saved as the table's own file: once when missing,
// never over an existing one, and a failed write reported.
TEST_F(Resources, TableXmlIsSavedWhenMissingAndNeverOverwritten) {
  const Folder folder("tablexml");
  // Bigger than the 100 bytes below which nothing is saved.
  static const std::string big =
      "<?xml version=\"1.0\"?><document><physics fps=\"240\" slope=\"6.5\"/><ball mass=\"18\" radius=\"13.5\"/></document>";
  ASSERT_GT(big.size(), 100u);
  ASSERT_TRUE(win::RegisterResource(nullptr, "XML", MAKEINTRESOURCEA(464), big.data(), big.size()));
  TableInfo::Reset();
  std::snprintf(TableInfo::TableName, sizeof TableInfo::TableName, "%s", "demo");
  TableInfo::OwnXmlPath = folder.Win("demo.xml");
  hud::ClearMessages();

  SaveTableXmlIfMissing();
  const fs::path saved = folder.dir / "demo.xml";
  ASSERT_TRUE(fs::exists(saved));
  std::ifstream in(saved, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, big);
  EXPECT_EQ(TableInfo::XmlText, big);
  ASSERT_FALSE(hud::QueuedMessages().empty());
  EXPECT_EQ(hud::QueuedMessages().back().text, "#c0f0#demo.XML saved#m0#");

  {
    std::ofstream edit(saved, std::ios::binary | std::ios::trunc);
    edit << "player's own";
  }
  SaveTableXmlIfMissing();
  EXPECT_EQ(hud::QueuedMessages().back().text, "#cf00#demo.XML exist!#m0#");
  std::ifstream again(saved, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), "player's own");

  TableInfo::OwnXmlPath = folder.Win("missing-folder\\demo.xml");
  EXPECT_FALSE(SaveTableXml());
  EXPECT_EQ(hud::QueuedMessages().back().text, "#cf00#demo.XML save error!#m0#");
  ASSERT_TRUE(win::RegisterResource(nullptr, "XML", MAKEINTRESOURCEA(464), kHostXml, sizeof kHostXml - 1));
  TableInfo::Reset();
}

// The host is served the name-stripped copy, padded with NULs up to the size
// reported before stripping; the saved file and XmlText hold the text only.
TEST_F(Resources, SavedTableXmlHoldsTheStrippedTextWithoutPadding) {
  const Folder folder("strippedxml");
  static const std::string named =
      "<?xml version=\"1.0\"?><document><physics name=\"a long physics name here\" fps=\"240\"/>"
      "<ball name=\"the ball\" mass=\"18\" radius=\"13.5\"/><flipper strength=\"1500\"/></document>";
  bool changed = false;
  const std::string stripped = StripXmlNameAttributes(named, &changed);
  ASSERT_TRUE(changed);
  ASSERT_GT(stripped.size(), 100u);
  ASSERT_LT(stripped.size(), named.size());
  ASSERT_TRUE(win::RegisterResource(nullptr, "XML", MAKEINTRESOURCEA(464), named.data(), named.size()));
  TableInfo::Reset();
  std::snprintf(TableInfo::TableName, sizeof TableInfo::TableName, "%s", "named");
  TableInfo::OwnXmlPath = folder.Win("named.xml");

  // The save goes through JIX's own resource interceptions, as in the host.
  const DetourEntry routes[] = {JIX_DETOUR(FindResourceA), JIX_DETOUR(LoadResource), JIX_DETOUR(LockResource),
                                JIX_DETOUR(SizeofResource)};
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  ASSERT_EQ(AttachDetourList(routes, 4), 0);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  const bool saved = SaveTableXml();
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  ASSERT_EQ(DetachDetourList(routes, 4), 0);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  ASSERT_TRUE(saved);
  std::ifstream in(folder.dir / "named.xml", std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, stripped);
  EXPECT_EQ(written.find('\0'), std::string::npos);
  EXPECT_EQ(TableInfo::XmlText, stripped);
  ASSERT_TRUE(win::RegisterResource(nullptr, "XML", MAKEINTRESOURCEA(464), kHostXml, sizeof kHostXml - 1));
  TableInfo::Reset();
}

TEST(StrippedXml, CopyStaysReadableForTheSizeReportedBeforeStripping) {
  struct Case {
    const char* text;
    std::size_t reported;
    std::size_t readable;
  } cases[] = {{"<a/>", 40, 41}, {"<abc/>", 2, 7}, {"", 0, 1}};
  for (const Case& c : cases) {
    const char* copy = PaddedXmlCopy(c.text, c.reported);
    EXPECT_STREQ(copy, c.text);
    // Every byte up to the reported size is there (the sanitizer checks the
    // reads), zero after the text.
    for (std::size_t i = std::strlen(c.text); i < c.readable; ++i) EXPECT_EQ(copy[i], 0) << c.text << " " << i;
  }
}

TEST_F(Resources, IntegerTypesAreNamedByNumber) {
  EXPECT_EQ(PackMemberName("SHADERS", MAKEINTRESOURCEA(514)), "SHADERS/514.SHADERS");
  EXPECT_EQ(PackMemberName(RT_BITMAP, MAKEINTRESOURCEA(269)), "#2/269.#2");
  EXPECT_EQ(PackMemberName("BMP", "logo"), "BMP/logo.BMP");
  EXPECT_EQ(HostResource(RT_BITMAP, 269).text, "BM-host");
  UsePack({{"#2/269.#2", Bytes("BM-packed"), false}});
  EXPECT_EQ(HostResource(RT_BITMAP, 269).text, "BM-packed");
  // A lookup that fails stays a failure.
  EXPECT_EQ(Routed_FindResourceA(nullptr, MAKEINTRESOURCEA(999), "SHADERS"), nullptr);
}

// ---- textures made from bitmap resources ----

TEST_F(Resources, BitmapLookupsMarkTheNextSingleTexture) {
  gltest::GlWindow window(32, 32);
  for (int id : {269, 334, 452, 333, 378, 100})
    ASSERT_TRUE(win::RegisterResource(nullptr, "BMP", MAKEINTRESOURCEA(id), "BM", 2));
  auto make = [](GLsizei n) {
    GLuint ids[2] = {0, 0};
    Routed_glGenTextures(n, ids);
    EXPECT_NE(ids[0], 0u);
    return int(ids[0]);
  };
  HostResource("BMP", 334);
  make(2);  // two at once: no single texture, the mark waits
  EXPECT_EQ(LastSingleTexture, -1);
  const int ball1 = make(1);
  EXPECT_EQ(LastSingleTexture, ball1);
  HostResource("BMP", 269);
  HostResource("BMP", 100);  // another lookup in between clears the mark
  make(1);
  HostResource("BMP", 452);
  const int ball2 = make(1);
  const int after = make(1);  // the mark is used once
  HostResource("BMP", 333);
  const int logo = make(1);
  HostResource("BMP", 378);
  const int logo2 = make(1);
  EXPECT_EQ(BallBitmapTextures[0], -1);
  EXPECT_EQ(BallBitmapTextures[1], ball1);
  EXPECT_EQ(BallBitmapTextures[2], ball2);
  EXPECT_NE(after, ball2);
  EXPECT_EQ(HostBitmapTexture333, logo);
  EXPECT_EQ(HostBitmapTexture378, logo2);
  EXPECT_EQ(LastSingleTexture, logo2);
}

// ---- alpha classes ----

TEST(TextureAlpha, ClassesFromTheUpload) {
  const uint8_t opaque[16] = {1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 255, 1, 2, 3, 255};
  const uint8_t clear[16] = {1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0};
  const uint8_t half[16] = {1, 2, 3, 255, 1, 2, 3, 128, 1, 2, 3, 255, 1, 2, 3, 255};
  const uint16_t clear16[16] = {};
  const uint16_t opaque16[16] = {0, 0, 0, 65535, 0, 0, 0, 65535, 0, 0, 0, 65535, 0, 0, 0, 65535};
  const uint16_t half16[16] = {0, 0, 0, 65535, 0, 0, 0, 1000, 0, 0, 0, 65535, 0, 0, 0, 65535};
  struct Case {
    const char* name;
    int current, width, height;
    unsigned format, type;
    const void* pixels;
    int expected;
  } cases[] = {
      {"rgb", 2, 2, 2, GL_RGB, GL_UNSIGNED_BYTE, opaque, 0},
      {"display picture", 0, 128, 32, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 1},
      {"display picture rgb", 2, 128, 32, GL_RGB, GL_UNSIGNED_BYTE, nullptr, 0},
      {"rgba without pixels", 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, nullptr, 1},
      {"rgba float", 0, 2, 2, GL_RGBA, GL_FLOAT, opaque, 1},
      {"all clear, new", 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, clear, 2},
      {"all clear, classed", 1, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, clear, 1},
      {"some alpha", 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, half, 1},
      {"opaque bytes", 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, opaque, 1},
      {"opaque bytes over all clear", 2, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, opaque, 1},
      {"short all clear", 0, 2, 2, GL_RGBA, GL_UNSIGNED_SHORT, clear16, 2},
      {"short some alpha", 0, 2, 2, GL_RGBA, GL_UNSIGNED_SHORT, half16, 1},
      {"short opaque", 0, 2, 2, GL_RGBA, GL_UNSIGNED_SHORT, opaque16, 0},
      {"short opaque over all clear", 2, 2, 2, GL_RGBA, GL_UNSIGNED_SHORT, opaque16, 1},
      {"luminance leaves it", 2, 2, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE, opaque, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextureAlphaClass(c.current, c.width, c.height, c.format, c.type, c.pixels), c.expected) << c.name;
}

TEST(TextureAlpha, ListGrowsSixteenAtATime) {
  TextureAlphaClassList.clear();
  GrowTextureAlphaClassList(0);
  EXPECT_EQ(TextureAlphaClassList.size(), 16u);
  TextureAlphaClassList[3] = 2;
  GrowTextureAlphaClassList(16);
  EXPECT_EQ(TextureAlphaClassList.size(), 32u);
  GrowTextureAlphaClassList(40);
  EXPECT_EQ(TextureAlphaClassList.size(), 48u);
  EXPECT_EQ(TextureAlphaClassList[3], 2);
  EXPECT_EQ(TextureAlphaClassList[40], 0);
  TextureAlphaClassList.clear();
}

}  // namespace

// ---- editor dialogs and windows ----

namespace dialogs {

class EditorFixes : public testing::Test {
 protected:
  void SetUp() override {
    win::ResetUserState();
    ResetDialogState();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    for (const char* name : {"FPTestDialog", "futurepinball", "FuturePinballOpenGL", "FutureEditorPane", "Futur",
                             "OtherWindow"}) {
      wc.lpszClassName = name;
      RegisterClassA(&wc);
    }
  }
  void TearDown() override {
    win::ResetUserState();
    ResetDialogState();
    win::SetCommandLine("hostfiles_test");
  }
};

TEST_F(EditorFixes, ColourControlAnswersTheColourLastChosenOrSet) {
  HWND dialog = CreateWindowExA(0, "FPTestDialog", "Colour", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                nullptr);
  HWND other = CreateWindowExA(0, "FPTestDialog", "", WS_CHILD, 0, 0, 10, 10, dialog,
                               reinterpret_cast<HMENU>(UINT_PTR(367)), nullptr, nullptr);
  CreateWindowExA(0, "FPTestDialog", "#112233", WS_CHILD, 0, 0, 10, 10, dialog,
                  reinterpret_cast<HMENU>(UINT_PTR(368)), nullptr, nullptr);
  ASSERT_EQ(Routed_GetDlgItem(dialog, 367), other);
  const HWND control = Routed_GetDlgItem(dialog, 368);
  ASSERT_NE(control, nullptr);

  win::ScriptChooseColor(COLORREF(0x00A0B0C0));
  win::ScriptChooseColor(std::nullopt);
  CHOOSECOLORA cc{};
  cc.lStructSize = sizeof cc;
  ASSERT_TRUE(Routed_ChooseColorA(&cc));
  char text[32] = {};
  EXPECT_EQ(Routed_SendMessageA(control, WM_GETTEXT, sizeof text, LPARAM(text)), LRESULT(0x00A0B0C0));
  // A cancelled dialog keeps the colour.
  EXPECT_FALSE(Routed_ChooseColorA(&cc));
  EXPECT_EQ(Routed_SendMessageA(control, WM_GETTEXT, sizeof text, LPARAM(text)), LRESULT(0x00A0B0C0));
  // The editor setting the colour is remembered too.
  Routed_SendMessageA(control, 0x467, 0, LPARAM(0x00010203));
  EXPECT_EQ(Routed_SendMessageA(control, WM_GETTEXT, sizeof text, LPARAM(text)), LRESULT(0x00010203));
  // Other windows get the real answer: the length of their text.
  SetWindowTextA(other, "abc");
  EXPECT_EQ(Routed_SendMessageA(other, WM_GETTEXT, sizeof text, LPARAM(text)), 3);
}

std::string Filter(const char* bytes, std::size_t size) { return std::string(bytes, size); }

TEST_F(EditorFixes, ImageDialogGainsGifOnlyForTheExactFilter) {
  const char editor[] =
      "All Image Files\0*.bmp;*.jpg;*.tga;\0Windows or OS/2 Bitmap (*.bmp)\0*.bmp\0"
      "Jpeg (*.jpg,*.jpeg)\0*.jpg;*.jpeg\0TrueVision Targa (*.tga)\0*.tga\0";
  const char withGif[] =
      "All Image Files\0*.bmp;*.jpg;*.tga;*.gif;\0Windows or OS/2 Bitmap (*.bmp)\0*.bmp\0"
      "Jpeg (*.jpg,*.jpeg)\0*.jpg;*.jpeg\0TrueVision Targa (*.tga)\0*.tga\0GIFs (*.gif)\0*.gif\0";
  std::string changed = Filter(editor, sizeof editor);
  changed[20] = 'X';  // one byte differs
  struct Case {
    std::string given;
    std::string seen;
  } cases[] = {{Filter(editor, sizeof editor), Filter(withGif, sizeof withGif)},
               {changed, changed},
               {Filter("Text\0*.txt\0", 12), Filter("Text\0*.txt\0", 12)}};
  for (const Case& c : cases) {
    win::ScriptOpenFileName(std::string("C:\\pictures\\a.gif"));
    char file[MAX_PATH + 1] = {};
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = c.given.data();
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    EXPECT_TRUE(Routed_GetOpenFileNameA(&ofn));
    EXPECT_EQ(win::LastOpenFileName().filter, c.seen);
    EXPECT_EQ(ofn.lpstrFilter, c.given.data()) << "the caller's filter is given back";
    EXPECT_STREQ(file, "C:\\pictures\\a.gif");
  }
}

TEST_F(EditorFixes, PlayModeHidesTheFirstShownWindowAndTheEditor) {
  HWND main = CreateWindowExA(0, "futurepinball", "main", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
  HWND game = CreateWindowExA(0, "FuturePinballOpenGL", "game", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                              nullptr, nullptr, nullptr);
  HWND pane = CreateWindowExA(0, "FutureEditorPane", "pane", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
  HWND shortName = CreateWindowExA(0, "Futur", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                   nullptr);
  HWND other = CreateWindowExA(0, "OtherWindow", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
  for (HWND w : {main, game, pane, shortName, other}) Real_ShowWindow(w, SW_SHOW);

  win::SetCommandLine("\"C:\\Games\\host.exe\" /PLAY table.fpt");
  EXPECT_TRUE(IsPlayMode());
  EXPECT_TRUE(CommandLineHas(" /play "));
  EXPECT_FALSE(CommandLineHas(" /opengldbg "));
  EnumWindows(HideEditorWindows, 0);
  EXPECT_FALSE(IsWindowVisible(main));
  EXPECT_FALSE(IsWindowVisible(pane));
  EXPECT_TRUE(IsWindowVisible(game));
  EXPECT_TRUE(IsWindowVisible(shortName));
  EXPECT_TRUE(IsWindowVisible(other));

  // The first SW_SHOW becomes SW_HIDE; later ones pass.
  Routed_ShowWindow(other, SW_SHOWNORMAL);
  EXPECT_TRUE(IsWindowVisible(other));
  Routed_ShowWindow(main, SW_SHOW);
  EXPECT_FALSE(IsWindowVisible(main));
  Routed_ShowWindow(main, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(main));

  // Outside play mode the first SW_SHOW shows.
  ResetDialogState();
  win::SetCommandLine("host.exe table.fpt /playground");
  EXPECT_TRUE(IsPlayMode()) << "any \"/play\" counts, as the host's own test does";
  win::SetCommandLine("host.exe table.fpt");
  EXPECT_FALSE(IsPlayMode());
  Real_ShowWindow(pane, SW_HIDE);
  Routed_ShowWindow(pane, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(pane));
}

}  // namespace dialogs
