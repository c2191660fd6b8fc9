// Structured storage in libwin, read back from tables the builders write.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "detours.h"
#include "tablebuilder/table_builder.h"
#include "win/compound_shape.h"
#include "windows.h"

namespace {

using namespace tablebuilder;
namespace hf = hostformat;
namespace fs = std::filesystem;

constexpr DWORD kChildMode = STGM_READ | STGM_SHARE_EXCLUSIVE;

// Releases a COM pointer at the end of a scope.
template <typename T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  T** out() {
    reset();
    return &p;
  }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::temp_directory_path() / ("storage-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~TempDir() { fs::remove_all(dir_); }
  std::string Path(const std::string& file) const { return (dir_ / file).string(); }

 private:
  fs::path dir_;
};

std::vector<uint8_t> ReadAll(IStream* s) {
  std::vector<uint8_t> out;
  uint8_t buf[777];  // odd size: reads cross sector boundaries
  ULONG got = 0;
  do {
    EXPECT_EQ(s->Read(buf, sizeof buf, &got), S_OK);
    out.insert(out.end(), buf, buf + got);
  } while (got > 0);
  return out;
}

// Opens storage path[0]/path[1]/... and reads the stream at the end.
HRESULT ReadStream(IStorage* root, const std::vector<std::wstring>& path, std::vector<uint8_t>* out) {
  IStorage* at = root;
  at->AddRef();
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    IStorage* next = nullptr;
    const HRESULT hr = at->OpenStorage(path[i].c_str(), nullptr, kChildMode, nullptr, 0, &next);
    at->Release();
    if (FAILED(hr)) return hr;
    at = next;
  }
  Ref<IStream> s;
  const HRESULT hr = at->OpenStream(path.back().c_str(), nullptr, kChildMode, 0, s.out());
  at->Release();
  if (FAILED(hr)) return hr;
  *out = ReadAll(s.p);
  return S_OK;
}

struct Listed {
  DWORD type;
  uint64_t size;
  bool operator==(const Listed&) const = default;
};

std::map<std::wstring, Listed> List(IStorage* stg) {
  std::map<std::wstring, Listed> out;
  Ref<IEnumSTATSTG> e;
  EXPECT_EQ(stg->EnumElements(0, nullptr, 0, e.out()), S_OK);
  if (!e) return out;
  STATSTG st;
  ULONG got = 0;
  while (e->Next(1, &st, &got) == S_OK && got == 1) {
    out[st.pwcsName] = {st.type, st.cbSize.QuadPart};
    CoTaskMemFree(st.pwcsName);
  }
  return out;
}

// A table with a bit of everything, small and large streams on both sides of
// the mini-stream cutoff.
TableSpec RichTable(uint32_t sector_size) {
  TableSpec spec = DemoTable();
  spec.compound.sector_size = sector_size;
  spec.script = std::string("' long script\r\n") + std::string(9000, 'x') + "\r\n";
  TableImage raw;
  raw.stream_name = "Image 2";
  raw.name = "Raw";
  raw.import_path = "C:\\t\\raw.gif";
  raw.data.resize(5000);
  for (size_t i = 0; i < raw.data.size(); ++i) raw.data[i] = static_cast<uint8_t>(i * 31 + 7);
  spec.images.push_back(raw);
  std::vector<uint8_t> small(4095), big(4096);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i ^ 0x5A);
  std::copy(big.begin(), big.end() - 1, small.begin());
  spec.extra_entries.push_back({"Future Pinball/Small", small});
  spec.extra_entries.push_back({"Future Pinball/Big", big});
  spec.extra_entries.push_back({"Future Pinball/Empty", {}, true});
  spec.extra_entries.push_back({"Future Pinball/Nested/Deep", {1, 2, 3}});
  return spec;
}

std::string WriteSpec(const TempDir& dir, const TableSpec& spec, const std::string& name) {
  const std::string path = dir.Path(name);
  std::string error;
  EXPECT_TRUE(WriteTable(path, spec, &error)) << error;
  return path;
}

HRESULT Open(const std::string& path, IStorage** out, DWORD mode = STGM_READ | STGM_SHARE_DENY_WRITE) {
  return StgOpenStorage(Wide(path).c_str(), nullptr, mode, nullptr, 0, out);
}

// Checks every stream of a RichTable, through any opened root.
void ExpectRichTable(IStorage* root, const TableSpec& spec) {
  std::vector<CompoundEntry> entries;
  ASSERT_TRUE(TableEntries(spec, &entries, nullptr));
  for (const auto& e : entries) {
    if (e.storage) continue;
    SCOPED_TRACE(e.path);
    std::vector<std::wstring> parts;
    size_t start = 0, slash;
    while ((slash = e.path.find('/', start)) != std::string::npos) {
      parts.push_back(Wide(e.path.substr(start, slash - start)));
      start = slash + 1;
    }
    parts.push_back(Wide(e.path.substr(start)));
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadStream(root, parts, &got), S_OK);
    EXPECT_EQ(got, e.data);
  }
}

// libgsf warns on stderr about every damaged file; the tests that feed it
// damage on purpose keep that quiet.
class QuietGLib {
 public:
  QuietGLib() : previous_(g_log_set_default_handler(&Drop, nullptr)) {}
  ~QuietGLib() { g_log_set_default_handler(previous_, nullptr); }

 private:
  static void Drop(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
  GLogFunc previous_;
};

// ---- Reading tables from files ----

class StorageFile : public ::testing::TestWithParam<uint32_t> {};

TEST_P(StorageFile, EveryStreamReadsBackAsWritten) {
  TempDir dir;
  const TableSpec spec = RichTable(GetParam());
  const std::string path = WriteSpec(dir, spec, "rich.fpt");
  Ref<IStorage> root;
  ASSERT_EQ(Open(path, root.out()), S_OK);
  ExpectRichTable(root.p, spec);
}

TEST_P(StorageFile, TableRecordsAndScriptRoundTrip) {
  TempDir dir;
  const TableSpec spec = RichTable(GetParam());
  Ref<IStorage> root;
  ASSERT_EQ(Open(WriteSpec(dir, spec, "t.fpt"), root.out()), S_OK);

  std::vector<uint8_t> bytes;
  ASSERT_EQ(ReadStream(root.p, {L"Future Pinball", L"Table Data"}, &bytes), S_OK);
  hf::TableData t;
  std::string error;
  ASSERT_TRUE(hf::ParseTableData(bytes.data(), bytes.size(), &t, &error)) << error;
  EXPECT_EQ(t.width, spec.width);
  EXPECT_EQ(t.length, spec.length);
  EXPECT_EQ(t.height_a, spec.height_a);
  EXPECT_EQ(t.height_b, spec.height_b);
  EXPECT_EQ(t.slope_word, spec.slope_word);
  EXPECT_EQ(t.backbox_width, *spec.backbox_width);
  EXPECT_EQ(t.backbox_height, *spec.backbox_height);
  ASSERT_TRUE(t.has_script);
  EXPECT_EQ(t.script, *spec.script);

  ASSERT_EQ(ReadStream(root.p, {L"Future Pinball", L"Table MAC"}, &bytes), S_OK);
  ASSERT_EQ(bytes.size(), 16u);
  uint32_t words[4];
  std::memcpy(words, bytes.data(), 16);
  EXPECT_EQ(words[0], (*spec.mac)[0]);
  EXPECT_EQ(words[3], (*spec.mac)[3]);

  for (const auto& image : spec.images) {
    SCOPED_TRACE(image.stream_name);
    ASSERT_EQ(ReadStream(root.p, {L"Future Pinball", Wide(image.stream_name)}, &bytes), S_OK);
    hf::ImageStream s;
    ASSERT_TRUE(hf::ParseImageStream(bytes.data(), bytes.size(), &s, &error)) << error;
    EXPECT_EQ(s.name, image.name);
    EXPECT_EQ(s.import_path, image.import_path);
    EXPECT_EQ(s.packed, image.packed);
    EXPECT_EQ(s.data, image.data);
  }
}

TEST_P(StorageFile, EnumElementsListsChildrenWithTypesAndSizes) {
  TempDir dir;
  const TableSpec spec = RichTable(GetParam());
  Ref<IStorage> root;
  ASSERT_EQ(Open(WriteSpec(dir, spec, "t.fpt"), root.out()), S_OK);
  EXPECT_EQ(List(root.p), (std::map<std::wstring, Listed>{{L"Future Pinball", {STGTY_STORAGE, 0}}}));

  Ref<IStorage> fp;
  ASSERT_EQ(root->OpenStorage(L"Future Pinball", nullptr, kChildMode, nullptr, 0, fp.out()), S_OK);
  std::vector<CompoundEntry> entries;
  ASSERT_TRUE(TableEntries(spec, &entries, nullptr));
  std::map<std::wstring, Listed> want;
  for (const auto& e : entries) {
    const std::string rest = e.path.substr(std::string("Future Pinball/").size());
    if (rest.find('/') != std::string::npos)
      want[Wide(rest.substr(0, rest.find('/')))] = {STGTY_STORAGE, 0};
    else
      want[Wide(rest)] = {e.storage ? DWORD{STGTY_STORAGE} : DWORD{STGTY_STREAM}, e.data.size()};
  }
  EXPECT_EQ(List(fp.p), want);

  Ref<IStorage> empty;
  ASSERT_EQ(fp->OpenStorage(L"Empty", nullptr, kChildMode, nullptr, 0, empty.out()), S_OK);
  EXPECT_TRUE(List(empty.p).empty());
}

INSTANTIATE_TEST_SUITE_P(Sectors, StorageFile, ::testing::Values(512u, 4096u));

TEST(Storage, NamesAreCaseSensitive) {
  TempDir dir;
  TableSpec spec = RichTable(512);
  spec.extra_entries.push_back({"Future Pinball/table data", {'l', 'o', 'w'}});
  Ref<IStorage> root;
  ASSERT_EQ(Open(WriteSpec(dir, spec, "t.fpt"), root.out()), S_OK);

  Ref<IStorage> fp;
  EXPECT_EQ(root->OpenStorage(L"future pinball", nullptr, kChildMode, nullptr, 0, fp.out()), STG_E_FILENOTFOUND);
  EXPECT_FALSE(fp);
  ASSERT_EQ(root->OpenStorage(L"Future Pinball", nullptr, kChildMode, nullptr, 0, fp.out()), S_OK);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(ReadStream(fp.p, {L"table data"}, &bytes), S_OK);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'l', 'o', 'w'}));
  ASSERT_EQ(ReadStream(fp.p, {L"Table Data"}, &bytes), S_OK);
  EXPECT_EQ(bytes, BuildTableData(spec));
  EXPECT_EQ(ReadStream(fp.p, {L"TABLE DATA"}, &bytes), STG_E_FILENOTFOUND);
}

TEST(Storage, OpenArgumentsAreChecked) {
  TempDir dir;
  Ref<IStorage> root;
  ASSERT_EQ(Open(WriteSpec(dir, RichTable(512), "t.fpt"), root.out()), S_OK);
  Ref<IStorage> fp;
  ASSERT_EQ(root->OpenStorage(L"Future Pinball", nullptr, kChildMode, nullptr, 0, fp.out()), S_OK);

  struct Case {
    const char* what;
    const wchar_t* name;
    DWORD mode;
    bool storage;
    HRESULT want;
  };
  const Case cases[] = {
      {"stream opened as storage", L"Table Data", kChildMode, true, STG_E_FILENOTFOUND},
      {"storage opened as stream", L"Empty", kChildMode, false, STG_E_FILENOTFOUND},
      {"missing stream", L"Nothing", kChildMode, false, STG_E_FILENOTFOUND},
      {"name of 32 characters", L"0123456789012345678901234567890X", kChildMode, false, STG_E_INVALIDNAME},
      {"empty name", L"", kChildMode, false, STG_E_INVALIDNAME},
      {"null name", nullptr, kChildMode, false, STG_E_INVALIDNAME},
      {"not exclusive", L"Table Data", STGM_READ | STGM_SHARE_DENY_WRITE, false, STG_E_INVALIDFLAG},
      {"write access", L"Table Data", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, false, STG_E_ACCESSDENIED},
      {"storage for writing", L"Empty", STGM_WRITE | STGM_SHARE_EXCLUSIVE, true, STG_E_ACCESSDENIED},
      {"unknown mode bit", L"Table Data", kChildMode | 0x80000000u, false, STG_E_INVALIDFLAG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.storage) {
      Ref<IStorage> s;
      EXPECT_EQ(fp->OpenStorage(c.name, nullptr, c.mode, nullptr, 0, s.out()), c.want);
      EXPECT_FALSE(s);
    } else {
      Ref<IStream> s;
      EXPECT_EQ(fp->OpenStream(c.name, nullptr, c.mode, 0, s.out()), c.want);
      EXPECT_FALSE(s);
    }
  }
  Ref<IStream> s;
  int reserved = 0;
  EXPECT_EQ(fp->OpenStream(L"Table Data", &reserved, kChildMode, 0, s.out()), STG_E_INVALIDPARAMETER);
  EXPECT_EQ(fp->OpenStream(L"Table Data", nullptr, kChildMode, 0, nullptr), STG_E_INVALIDPOINTER);
  EXPECT_EQ(fp->CreateStream(L"New", kChildMode | STGM_CREATE, 0, 0, s.out()), STG_E_ACCESSDENIED);
  EXPECT_EQ(fp->DestroyElement(L"Table Data"), STG_E_ACCESSDENIED);
}

TEST(Storage, StreamSeekReadStatAndClone) {
  TempDir dir;
  const TableSpec spec = RichTable(512);
  Ref<IStorage> root, fp;
  ASSERT_EQ(Open(WriteSpec(dir, spec, "t.fpt"), root.out()), S_OK);
  ASSERT_EQ(root->OpenStorage(L"Future Pinball", nullptr, kChildMode, nullptr, 0, fp.out()), S_OK);
  Ref<IStream> s;
  ASSERT_EQ(fp->OpenStream(L"Big", nullptr, kChildMode, 0, s.out()), S_OK);
  const std::vector<uint8_t>& big = spec.extra_entries[1].data;

  auto seek = [&](int64_t move, DWORD origin, uint64_t* pos) {
    LARGE_INTEGER m;
    m.QuadPart = move;
    ULARGE_INTEGER p;
    p.QuadPart = 12345;
    const HRESULT hr = s->Seek(m, origin, &p);
    *pos = p.QuadPart;
    return hr;
  };
  struct Case {
    int64_t move;
    DWORD origin;
    HRESULT want;
    uint64_t pos;  // position after the call
  };
  const Case cases[] = {
      {100, STREAM_SEEK_SET, S_OK, 100},
      {-40, STREAM_SEEK_CUR, S_OK, 60},
      {-1, STREAM_SEEK_END, S_OK, 4095},
      {-4097, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 4095},
      {INT64_MIN, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 4095},
      {10, STREAM_SEEK_END, S_OK, 4106},
      {0, 7, STG_E_INVALIDFUNCTION, 4106},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.move);
    uint64_t pos;
    EXPECT_EQ(seek(c.move, c.origin, &pos), c.want);
    if (c.want == S_OK) {
      EXPECT_EQ(pos, c.pos);
    }
    EXPECT_EQ(seek(0, STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos, c.pos);
  }

  uint8_t buf[8];
  ULONG got = 99;
  EXPECT_EQ(s->Read(buf, sizeof buf, &got), S_OK);  // past the end: nothing, no error
  EXPECT_EQ(got, 0u);
  uint64_t pos;
  seek(4090, STREAM_SEEK_SET, &pos);
  EXPECT_EQ(s->Read(buf, sizeof buf, &got), S_OK);
  ASSERT_EQ(got, 6u);
  EXPECT_EQ(0, std::memcmp(buf, big.data() + 4090, 6));
  EXPECT_EQ(s->Write(buf, 1, &got), STG_E_ACCESSDENIED);

  seek(1000, STREAM_SEEK_SET, &pos);
  Ref<IStream> clone;
  ASSERT_EQ(s->Clone(clone.out()), S_OK);
  EXPECT_EQ(s->Read(buf, 4, &got), S_OK);
  EXPECT_EQ(clone->Read(buf + 4, 4, &got), S_OK);
  EXPECT_EQ(0, std::memcmp(buf, buf + 4, 4));  // both read at 1000
  EXPECT_EQ(0, std::memcmp(buf, big.data() + 1000, 4));

  STATSTG st;
  ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_STREQ(st.pwcsName, L"Big");
  EXPECT_EQ(st.type, DWORD{STGTY_STREAM});
  EXPECT_EQ(st.cbSize.QuadPart, 4096u);
  EXPECT_EQ(st.grfMode, DWORD{kChildMode});
  CoTaskMemFree(st.pwcsName);
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.pwcsName, nullptr);

  ASSERT_EQ(fp->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_STREQ(st.pwcsName, L"Future Pinball");
  EXPECT_EQ(st.type, DWORD{STGTY_STORAGE});
  CoTaskMemFree(st.pwcsName);
}

TEST(Storage, ReferencesAndLifetimes) {
  TempDir dir;
  const TableSpec spec = RichTable(512);
  IStorage* root = nullptr;
  ASSERT_EQ(Open(WriteSpec(dir, spec, "t.fpt"), &root), S_OK);
  EXPECT_EQ(root->AddRef(), 2u);
  EXPECT_EQ(root->Release(), 1u);

  void* p = nullptr;
  EXPECT_EQ(root->QueryInterface(IID_IStream, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(root->QueryInterface(IID_IStorage, &p), S_OK);
  EXPECT_EQ(p, root);
  EXPECT_EQ(root->Release(), 1u);

  IStorage* fp = nullptr;
  ASSERT_EQ(root->OpenStorage(L"Future Pinball", nullptr, kChildMode, nullptr, 0, &fp), S_OK);
  IStream* s = nullptr;
  ASSERT_EQ(fp->OpenStream(L"Small", nullptr, kChildMode, 0, &s), S_OK);
  ISequentialStream* seq = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&seq)), S_OK);
  EXPECT_EQ(seq->Release(), 1u);

  // The sub-storage keeps the file after the root is gone; the stream keeps
  // its bytes after both are gone.
  EXPECT_EQ(root->Release(), 0u);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(ReadStream(fp, {L"Table MAC"}, &bytes), S_OK);
  EXPECT_EQ(bytes, BuildMac(*spec.mac));
  EXPECT_EQ(fp->Release(), 0u);
  EXPECT_EQ(ReadAll(s), spec.extra_entries[0].data);
  EXPECT_EQ(s->Release(), 0u);
}

TEST(Storage, EnumeratorNextSkipResetClone) {
  TempDir dir;
  Ref<IStorage> root, fp;
  ASSERT_EQ(Open(WriteSpec(dir, RichTable(512), "t.fpt"), root.out()), S_OK);
  ASSERT_EQ(root->OpenStorage(L"Future Pinball", nullptr, kChildMode, nullptr, 0, fp.out()), S_OK);
  const size_t total = List(fp.p).size();
  ASSERT_GE(total, 5u);

  Ref<IEnumSTATSTG> e;
  ASSERT_EQ(fp->EnumElements(0, nullptr, 0, e.out()), S_OK);
  std::vector<STATSTG> st(total + 3);
  EXPECT_EQ(e->Next(2, st.data(), nullptr), STG_E_INVALIDPARAMETER);
  ULONG got = 0;
  ASSERT_EQ(e->Next(2, st.data(), &got), S_OK);
  EXPECT_EQ(got, 2u);
  const std::wstring second = st[1].pwcsName;
  for (ULONG i = 0; i < got; ++i) CoTaskMemFree(st[i].pwcsName);

  Ref<IEnumSTATSTG> clone;
  ASSERT_EQ(e->Clone(clone.out()), S_OK);
  ASSERT_EQ(e->Next(static_cast<ULONG>(st.size()), st.data(), &got), S_FALSE);  // fewer than asked
  EXPECT_EQ(got, total - 2);
  for (ULONG i = 0; i < got; ++i) CoTaskMemFree(st[i].pwcsName);
  EXPECT_EQ(e->Next(1, st.data(), &got), S_FALSE);
  EXPECT_EQ(got, 0u);

  EXPECT_EQ(clone->Skip(1), S_OK);  // the clone kept position 2
  ASSERT_EQ(clone->Next(1, st.data(), nullptr), S_OK);
  CoTaskMemFree(st[0].pwcsName);
  EXPECT_EQ(clone->Skip(1000), S_FALSE);

  ASSERT_EQ(e->Reset(), S_OK);
  ASSERT_EQ(e->Skip(1), S_OK);
  ASSERT_EQ(e->Next(1, st.data(), &got), S_OK);
  EXPECT_EQ(std::wstring(st[0].pwcsName), second);
  CoTaskMemFree(st[0].pwcsName);
}

// ---- The in-memory path: global memory, ILockBytes, storage ----

class StorageMemory : public ::testing::TestWithParam<uint32_t> {};

TEST_P(StorageMemory, TableInGlobalMemoryOpensThroughILockBytes) {
  const TableSpec spec = RichTable(GetParam());
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(BuildTable(spec, &file, &error)) << error;

  // As the in-memory table copy is kept: a movable block of at least 1 MiB.
  const SIZE_T capacity = std::max<SIZE_T>(file.size(), 1u << 20);
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, capacity);
  ASSERT_NE(mem, nullptr);
  void* p = GlobalLock(mem);
  ASSERT_NE(p, nullptr);
  std::memcpy(p, file.data(), file.size());
  GlobalUnlock(mem);

  ILockBytes* lb = nullptr;
  ASSERT_EQ(CreateILockBytesOnHGlobal(mem, FALSE, &lb), S_OK);
  EXPECT_EQ(StgIsStorageILockBytes(lb), S_OK);
  IStorage* root = nullptr;
  ASSERT_EQ(StgOpenStorageOnILockBytes(lb, nullptr, STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root),
            S_OK);
  // The storage holds its own reference on the byte array.
  EXPECT_EQ(lb->AddRef(), 3u);
  EXPECT_EQ(lb->Release(), 2u);
  EXPECT_EQ(lb->Release(), 1u);

  ExpectRichTable(root, spec);
  STATSTG st;
  ASSERT_EQ(root->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(st.pwcsName, nullptr);  // a byte array has no name
  EXPECT_EQ(st.grfMode, DWORD{STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE});
  EXPECT_EQ(root->Release(), 0u);
  // Not deleting on release: the block is still the caller's.
  EXPECT_EQ(GlobalSize(mem), capacity);
  EXPECT_EQ(GlobalFree(mem), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sectors, StorageMemory, ::testing::Values(512u, 4096u));

TEST(LockBytes, ReadWriteGrowAndStat) {
  ILockBytes* lb = nullptr;
  ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &lb), S_OK);
  STATSTG st;
  ASSERT_EQ(lb->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(st.type, DWORD{STGTY_LOCKBYTES});
  EXPECT_EQ(st.cbSize.QuadPart, 0u);

  ULARGE_INTEGER at;
  at.QuadPart = 10;
  ULONG n = 0;
  ASSERT_EQ(lb->WriteAt(at, "abc", 3, &n), S_OK);
  EXPECT_EQ(n, 3u);
  ASSERT_EQ(lb->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 13u);

  uint8_t buf[20];
  std::memset(buf, 0xEE, sizeof buf);
  at.QuadPart = 0;
  ASSERT_EQ(lb->ReadAt(at, buf, sizeof buf, &n), S_OK);
  ASSERT_EQ(n, 13u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[i], 0) << i;
  EXPECT_EQ(0, std::memcmp(buf + 10, "abc", 3));
  at.QuadPart = 13;
  ASSERT_EQ(lb->ReadAt(at, buf, sizeof buf, &n), S_OK);
  EXPECT_EQ(n, 0u);

  HGLOBAL mem = nullptr;
  ASSERT_EQ(GetHGlobalFromILockBytes(lb, &mem), S_OK);
  EXPECT_GE(GlobalSize(mem), 13u);
  ULARGE_INTEGER size;
  size.QuadPart = 4;
  ASSERT_EQ(lb->SetSize(size), S_OK);
  ASSERT_EQ(lb->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 4u);
  EXPECT_EQ(lb->LockRegion(at, size, 0), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(lb->Flush(), S_OK);
  EXPECT_EQ(StgIsStorageILockBytes(lb), S_FALSE);
  IStorage* stg = nullptr;
  EXPECT_EQ(StgOpenStorageOnILockBytes(lb, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &stg),
            STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(stg, nullptr);
  EXPECT_EQ(lb->Release(), 0u);  // frees the block (deleteOnRelease)

  EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
  EXPECT_EQ(GetHGlobalFromILockBytes(nullptr, &mem), E_INVALIDARG);
}

TEST(LockBytes, SizeStartsAsTheBlockSize) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 100);
  ASSERT_NE(mem, nullptr);
  ILockBytes* lb = nullptr;
  ASSERT_EQ(CreateILockBytesOnHGlobal(mem, FALSE, &lb), S_OK);
  STATSTG st;
  ASSERT_EQ(lb->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 100u);
  // Ten bytes written at the start, read back through the same array.
  ULARGE_INTEGER at;
  at.QuadPart = 0;
  ULONG n;
  ASSERT_EQ(lb->WriteAt(at, "0123456789", 10, &n), S_OK);
  char back[10];
  ASSERT_EQ(lb->ReadAt(at, back, 10, &n), S_OK);
  EXPECT_EQ(std::string(back, 10), "0123456789");
  const char* raw = static_cast<const char*>(GlobalLock(mem));
  EXPECT_EQ(std::string(raw, 10), "0123456789");
  GlobalUnlock(mem);
  EXPECT_EQ(lb->Release(), 0u);
  EXPECT_EQ(GlobalFree(mem), nullptr);
}

// ---- Failures ----

TEST(StorageErrors, FilesThatAreNotTablesFail) {
  QuietGLib quiet;
  TempDir dir;
  std::vector<uint8_t> table;
  ASSERT_TRUE(BuildTable(RichTable(512), &table, nullptr));
  std::vector<uint8_t> bad_header = table;
  std::memset(bad_header.data() + 8, 0xFF, 504);  // signature kept, header garbage
  std::vector<uint8_t> text(3000, 'x');

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool write;
    HRESULT open;
    HRESULT is_storage;
  };
  const Case cases[] = {
      {"missing file", {}, false, STG_E_FILENOTFOUND, STG_E_FILENOTFOUND},
      {"empty file", {}, true, STG_E_FILEALREADYEXISTS, S_FALSE},
      {"text file", text, true, STG_E_FILEALREADYEXISTS, S_FALSE},
      {"signature only", {table.begin(), table.begin() + 8}, true, STG_E_FILEALREADYEXISTS, S_FALSE},
      {"broken header", bad_header, true, STG_E_INVALIDHEADER, S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Path(std::string(c.what) + ".fpt");
    if (c.write) {
      ASSERT_TRUE(WriteFileWhole(path, c.bytes, nullptr));
    }
    IStorage* stg = reinterpret_cast<IStorage*>(0x1);
    EXPECT_EQ(Open(path, &stg), c.open);
    EXPECT_EQ(stg, nullptr);
    EXPECT_EQ(StgIsStorageFile(Wide(path).c_str()), c.is_storage);
  }
  IStorage* stg = nullptr;
  EXPECT_EQ(Open(dir.Path("no-such-dir/t.fpt"), &stg), STG_E_PATHNOTFOUND);
}

TEST(StorageErrors, OpenArgumentsAreChecked) {
  TempDir dir;
  const std::wstring path = Wide(WriteSpec(dir, RichTable(512), "t.fpt"));
  IStorage* stg = nullptr;
  IStorage* other = reinterpret_cast<IStorage*>(0x10);
  OLECHAR* exclude[] = {nullptr};
  struct Case {
    const char* what;
    const wchar_t* name;
    IStorage* priority;
    DWORD mode;
    SNB exclude;
    DWORD reserved;
    IStorage** out;
    HRESULT want;
  };
  const Case cases[] = {
      {"no out pointer", path.c_str(), nullptr, STGM_READ, nullptr, 0, nullptr, STG_E_INVALIDPOINTER},
      {"no name", nullptr, nullptr, STGM_READ, nullptr, 0, &stg, STG_E_INVALIDNAME},
      {"write", path.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &stg, STG_E_ACCESSDENIED},
      {"access 3", path.c_str(), nullptr, 3, nullptr, 0, &stg, STG_E_INVALIDFLAG},
      {"create", path.c_str(), nullptr, STGM_READ | STGM_CREATE, nullptr, 0, &stg, STG_E_INVALIDFLAG},
      {"share 0x50", path.c_str(), nullptr, 0x50, nullptr, 0, &stg, STG_E_INVALIDFLAG},
      {"reserved", path.c_str(), nullptr, STGM_READ, nullptr, 1, &stg, STG_E_INVALIDPARAMETER},
      {"priority", path.c_str(), other, STGM_READ, nullptr, 0, &stg, STG_E_INVALIDPARAMETER},
      {"exclude", path.c_str(), nullptr, STGM_READ, exclude, 0, &stg, STG_E_INVALIDPARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StgOpenStorage(c.name, c.priority, c.mode, c.exclude, c.reserved, c.out), c.want);
    EXPECT_EQ(stg, nullptr);
  }
  ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_NONE, nullptr, 0, &stg), S_OK);
  stg->Release();
}

// Damaged copies of a real table: opening and walking every element must
// fail or succeed cleanly, never crash or hang.
TEST(StorageErrors, DamagedTablesNeverCrash) {
  QuietGLib quiet;
  for (uint32_t sectors : {512u, 4096u}) {
    std::vector<uint8_t> table;
    ASSERT_TRUE(BuildTable(RichTable(sectors), &table, nullptr));
    std::mt19937 rng(sectors);
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> bytes = table;
      if (round % 10 == 9) {
        bytes.resize(rng() % bytes.size());  // cut short
      } else {
        for (int k = 0; k < 1 + round % 4; ++k) {
          // Mostly the header and the tables at the end; sometimes anywhere.
          const size_t at = round % 3 == 0 ? rng() % bytes.size()
                            : round % 3 == 1 ? rng() % std::min<size_t>(bytes.size(), 512)
                                             : bytes.size() - 1 - rng() % std::min<size_t>(bytes.size(), 3 * sectors);
          bytes[at] = static_cast<uint8_t>(rng());
        }
      }
      SCOPED_TRACE(round);
      ILockBytes* lb = nullptr;
      HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, std::max<size_t>(bytes.size(), 1));
      ASSERT_NE(mem, nullptr);
      if (!bytes.empty()) {
        std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
        GlobalUnlock(mem);
      }
      ASSERT_EQ(CreateILockBytesOnHGlobal(mem, TRUE, &lb), S_OK);
      IStorage* root = nullptr;
      if (SUCCEEDED(StgOpenStorageOnILockBytes(lb, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root))) {
        // Walk two levels, reading every stream.
        std::vector<IStorage*> level{root};
        for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
          std::vector<IStorage*> next;
          for (IStorage* stg : level) {
            for (const auto& [name, listed] : List(stg)) {
              if (listed.type == STGTY_STORAGE) {
                IStorage* child = nullptr;
                if (SUCCEEDED(stg->OpenStorage(name.c_str(), nullptr, kChildMode, nullptr, 0, &child)))
                  next.push_back(child);
              } else {
                IStream* s = nullptr;
                if (SUCCEEDED(stg->OpenStream(name.c_str(), nullptr, kChildMode, 0, &s))) {
                  ReadAll(s);
                  s->Release();
                }
              }
            }
            stg->Release();
          }
          level = std::move(next);
        }
        for (IStorage* stg : level) stg->Release();
      }
      lb->Release();
    }
  }
}

// File offsets of the directory entries, by index, following the directory's
// chain through the FAT sectors listed in the header.
std::vector<size_t> DirectoryEntries(const std::vector<uint8_t>& file) {
  auto u32 = [&](size_t off) {
    uint32_t v;
    std::memcpy(&v, file.data() + off, 4);
    return v;
  };
  const size_t sector = size_t{1} << (file[0x1E] | file[0x1F] << 8);
  std::vector<uint32_t> fat;
  for (uint32_t i = 0; i < std::min<uint32_t>(u32(0x2C), 109); ++i) {
    const size_t at = (u32(0x4C + 4 * i) + size_t{1}) * sector;
    for (size_t k = 0; k < sector / 4; ++k) fat.push_back(u32(at + 4 * k));
  }
  std::vector<size_t> out;
  for (uint32_t s = u32(0x30); s < fat.size() && out.size() < 10000; s = fat[s])
    for (size_t k = 0; k < sector / 128; ++k) out.push_back((s + size_t{1}) * sector + 128 * k);
  return out;
}

size_t EntryIndex(const std::vector<uint8_t>& file, const std::vector<size_t>& entries, const std::string& name) {
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string n;
    for (size_t k = 0; k + 1 < 64 && file[entries[i] + k]; k += 2) n += static_cast<char>(file[entries[i] + k]);
    if (n == name) return i;
  }
  ADD_FAILURE() << name << " not in the directory";
  return 0;
}

// Directory links that make a cycle: the file must be refused or read
// without looping.
TEST(StorageErrors, CyclicDirectoriesAreRefusedOrReadOnce) {
  QuietGLib quiet;
  for (uint32_t sectors : {512u, 4096u}) {
    std::vector<uint8_t> table;
    ASSERT_TRUE(BuildTable(RichTable(sectors), &table, nullptr));
    const std::vector<size_t> entries = DirectoryEntries(table);
    const auto fp = static_cast<uint32_t>(EntryIndex(table, entries, "Future Pinball"));
    const auto data = static_cast<uint32_t>(EntryIndex(table, entries, "Table Data"));
    const auto mac = static_cast<uint32_t>(EntryIndex(table, entries, "Table MAC"));
    const auto nested = static_cast<uint32_t>(EntryIndex(table, entries, "Nested"));
    struct Case {
      const char* what;
      uint32_t entry;
      size_t field;  // 0x44 left, 0x48 right, 0x4C child
      uint32_t target;
    };
    const Case cases[] = {
        {"sibling points at its parent", data, 0x44, fp},
        {"sibling points at the root", data, 0x48, 0},
        {"sibling points at itself", mac, 0x48, mac},
        {"child points at its parent", nested, 0x4C, fp},
        {"root's child is a grandchild's sibling", mac, 0x44, fp},
        {"link out of range", data, 0x48, 0x7FFFFFF0},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " / " + std::to_string(sectors));
      std::vector<uint8_t> bytes = table;
      std::memcpy(bytes.data() + entries[c.entry] + c.field, &c.target, 4);
      HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
      std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
      GlobalUnlock(mem);
      ILockBytes* lb = nullptr;
      ASSERT_EQ(CreateILockBytesOnHGlobal(mem, TRUE, &lb), S_OK);
      IStorage* root = nullptr;
      if (SUCCEEDED(StgOpenStorageOnILockBytes(lb, nullptr, STGM_READ, nullptr, 0, &root))) {
        Ref<IStorage> fps;
        if (SUCCEEDED(root->OpenStorage(L"Future Pinball", nullptr, kChildMode, nullptr, 0, fps.out()))) {
          EXPECT_LE(List(fps.p).size(), 16u);
        }
        root->Release();
      }
      lb->Release();
    }
  }
}

// ---- The directory's shape ----

constexpr uint32_t kNone = 0xFFFFFFFF;

DirectoryEntry Dir(uint32_t index, const std::string& name, uint8_t type, uint32_t prev, uint32_t next,
                   uint32_t child) {
  DirectoryEntry e;
  e.index = index;
  e.name = name;
  e.type = type;
  e.prev = prev;
  e.next = next;
  e.child = child;
  return e;
}

// The root, its storage "S" and `n` streams in S linked in one chain of next
// links, as the libgsf writer links siblings. Named in rising order: the
// reader puts each in front of the ones before it, so sorting costs it nothing
// and only the chain's depth counts.
std::vector<DirectoryEntry> Chain(uint32_t n) {
  std::vector<DirectoryEntry> e{Dir(0, "Root Entry", 5, kNone, kNone, 1), Dir(1, "S", 1, kNone, kNone, n ? 2 : kNone)};
  for (uint32_t i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "E%06u", i);
    e.push_back(Dir(i + 2, name, 2, kNone, i + 1 < n ? i + 3 : kNone, kNone));
  }
  return e;
}

HRESULT OpenBytes(const std::vector<uint8_t>& bytes, IStorage** root) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
  GlobalUnlock(mem);
  ILockBytes* lb = nullptr;
  EXPECT_EQ(CreateILockBytesOnHGlobal(mem, TRUE, &lb), S_OK);
  const HRESULT hr = StgOpenStorageOnILockBytes(lb, nullptr, STGM_READ, nullptr, 0, root);
  lb->Release();
  return hr;
}

// libgsf reads the directory by recursion, a call for each link. A storage
// of the most entries accepted, in one chain, reads whole; 60,000 in one
// chain (past what that recursion survives on 8 MB of stack) are refused
// before libgsf sees them.
TEST(StorageShape, ChainsPastTheLimitAreRefusedUnread) {
  {
    const std::vector<uint8_t> bytes = BuildBareDirectory(Chain(win::kMaxCompoundStorageEntries));
    EXPECT_EQ(win::CompoundDirectoryFault(bytes.data(), bytes.size()), "");
    Ref<IStorage> root, s;
    ASSERT_EQ(OpenBytes(bytes, root.out()), S_OK);
    ASSERT_EQ(root->OpenStorage(L"S", nullptr, kChildMode, nullptr, 0, s.out()), S_OK);
    const auto listed = List(s.p);
    EXPECT_EQ(listed.size(), size_t{win::kMaxCompoundStorageEntries});
    EXPECT_EQ(listed.count(L"E000000"), 1u);
    EXPECT_EQ(listed.count(L"E008191"), 1u);
  }
  const std::vector<uint8_t> bytes = BuildBareDirectory(Chain(60000));
  EXPECT_EQ(win::CompoundDirectoryFault(bytes.data(), bytes.size()), "a storage holds more than 8192 entries");
  Ref<IStorage> root;
  EXPECT_EQ(OpenBytes(bytes, root.out()), STG_E_DOCFILECORRUPT);
  EXPECT_FALSE(root);
}

// Each limit and each link that makes the directory other than a tree, on
// small directories with small limits.
TEST(StorageShape, EachFaultIsNamed) {
  // A root with storages A (entries a0..a2, a balanced tree) and B (b0, b1).
  auto sound = [] {
    return std::vector<DirectoryEntry>{
        Dir(0, "Root Entry", 5, kNone, kNone, 1), Dir(1, "A", 1, kNone, 2, 3), Dir(2, "B", 1, kNone, kNone, 6),
        Dir(3, "a1", 2, 4, 5, kNone),             Dir(4, "a0", 2, kNone, kNone, kNone),
        Dir(5, "a2", 2, kNone, kNone, kNone),     Dir(6, "b0", 2, kNone, 7, kNone),
        Dir(7, "b1", 2, kNone, kNone, kNone)};
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<DirectoryEntry>&)> change;
    win::CompoundShapeLimits limits;
    std::string fault;
  };
  const win::CompoundShapeLimits wide;
  const Case cases[] = {
      {"sound", [](auto&) {}, wide, ""},
      // b1 lies 5 links from the root (root, A, B, b0, b1); A holds 3.
      {"sound at every limit", [](auto&) {}, {5, 3, 8}, ""},
      {"one link too deep", [](auto&) {}, {4, 3, 8}, "the directory is more than 4 links deep"},
      {"a storage too full", [](auto&) {}, {5, 2, 8}, "a storage holds more than 2 entries"},
      {"too many entries", [](auto&) {}, {5, 3, 7}, "the directory holds more than 7 entries"},
      {"an entry links to itself", [](auto& e) { e[5].next = 5; }, wide,
       "the directory links entry 5 twice (a loop or a shared entry)"},
      {"a sibling links back to its storage", [](auto& e) { e[4].prev = 1; }, wide,
       "the directory links entry 1 twice (a loop or a shared entry)"},
      {"two storages share an entry", [](auto& e) { e[7].next = 4; }, wide,
       "the directory links entry 4 twice (a loop or a shared entry)"},
      // The reader reads no entry of an unknown type, nor its links.
      {"links of an unused entry", [](auto& e) { e[5].type = 0, e[5].next = 3; }, wide, ""},
      {"links past the directory", [](auto& e) { e[5].next = 0x7FFFFFF0; }, wide, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<DirectoryEntry> entries = sound();
    c.change(entries);
    const std::vector<uint8_t> bytes = BuildBareDirectory(entries);
    EXPECT_EQ(win::CompoundDirectoryFault(bytes.data(), bytes.size(), c.limits), c.fault);
  }
}

// ---- Interception ----

using CreateFileWFn = HANDLE (*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
CreateFileWFn Real_CreateFileW = CreateFileW;
std::vector<std::pair<std::wstring, DWORD>> g_opened;

HANDLE Routed_CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                          DWORD disposition, DWORD flags, HANDLE tmpl) {
  g_opened.emplace_back(name ? name : L"", share);
  return Real_CreateFileW(name, access, share, sa, disposition, flags, tmpl);
}

using StgOpenStorageFn = HRESULT (*)(const OLECHAR*, IStorage*, DWORD, SNB, DWORD, IStorage**);
StgOpenStorageFn Real_StgOpenStorage = StgOpenStorage;
int g_stg_calls = 0;
HRESULT Routed_StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                              IStorage** out) {
  ++g_stg_calls;
  return Real_StgOpenStorage(name, priority, mode, exclude, reserved, out);
}

template <typename Fn>
LONG Attach(Fn* real, Fn routed) {
  DetourTransactionBegin();
  DetourUpdateThread(nullptr);
  const LONG e = DetourAttach(reinterpret_cast<void**>(real), reinterpret_cast<void*>(routed));
  const LONG c = DetourTransactionCommit();
  return e ? e : c;
}
template <typename Fn>
LONG Detach(Fn* real, Fn routed) {
  DetourTransactionBegin();
  const LONG e = DetourDetach(reinterpret_cast<void**>(real), reinterpret_cast<void*>(routed));
  const LONG c = DetourTransactionCommit();
  return e ? e : c;
}

TEST(StorageInterception, OpeningAFileGoesThroughCreateFileW) {
  TempDir dir;
  const std::string path = WriteSpec(dir, RichTable(512), "Hooked.fpt");
  // The Windows spelling of the path, with the name in another case.
  std::string windows = win::ToWindowsPath(dir.Path("HOOKED.FPT"));
  g_opened.clear();
  ASSERT_EQ(Attach(&Real_CreateFileW, &Routed_CreateFileW), NO_ERROR);
  Ref<IStorage> root;
  const HRESULT hr = StgOpenStorage(Wide(windows).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                    root.out());
  const HRESULT is = StgIsStorageFile(Wide(path).c_str());
  ASSERT_EQ(Detach(&Real_CreateFileW, &Routed_CreateFileW), NO_ERROR);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(is, S_OK);
  ASSERT_EQ(g_opened.size(), 2u);
  EXPECT_EQ(g_opened[0].first, Wide(windows));  // the caller's string, unchanged
  EXPECT_TRUE(g_opened[0].second & FILE_SHARE_READ);
  EXPECT_EQ(g_opened[1].first, Wide(path));
  std::vector<uint8_t> mac;
  EXPECT_EQ(ReadStream(root.p, {L"Future Pinball", L"Table MAC"}, &mac), S_OK);
}

TEST(StorageInterception, StgOpenStorageIsHookable) {
  ASSERT_NE(detour_slots::FindStub("StgOpenStorage"), nullptr);
  TempDir dir;
  const std::string path = WriteSpec(dir, RichTable(512), "t.fpt");
  g_stg_calls = 0;
  ASSERT_EQ(Attach(&Real_StgOpenStorage, &Routed_StgOpenStorage), NO_ERROR);
  Ref<IStorage> root;
  const HRESULT hr = Open(path, root.out());
  ASSERT_EQ(Detach(&Real_StgOpenStorage, &Routed_StgOpenStorage), NO_ERROR);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(g_stg_calls, 1);
  EXPECT_EQ(Open(path, root.out()), S_OK);
  EXPECT_EQ(g_stg_calls, 1);
}

// ---- The demo table, written by its program ----

int RunProgram(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DemoTableFile : public ::testing::TestWithParam<uint32_t> {};

TEST_P(DemoTableFile, ProgramWritesAReadableDemoTable) {
  TempDir dir;
  const std::string path = dir.Path("demo.fpt");
  ASSERT_EQ(RunProgram({MAKE_DEMO_TABLE, path, "--sectors", std::to_string(GetParam())}), 0);
  Ref<IStorage> root;
  ASSERT_EQ(Open(path, root.out()), S_OK);

  std::vector<uint8_t> bytes;
  ASSERT_EQ(ReadStream(root.p, {L"Future Pinball", L"Table Data"}, &bytes), S_OK);
  hf::TableData t;
  std::string error;
  ASSERT_TRUE(hf::ParseTableData(bytes.data(), bytes.size(), &t, &error)) << error;
  EXPECT_EQ(t.width, 530);
  EXPECT_EQ(t.length, 1100);
  EXPECT_DOUBLE_EQ(t.slope_deg, 6.0);
  EXPECT_TRUE(t.has_backbox_width && t.has_backbox_height);
  ASSERT_TRUE(t.has_script);
  EXPECT_NE(t.script.find("Sub FuturePinball_KeyPressed(ByVal KeyCode)"), std::string::npos);
  EXPECT_NE(t.script.find("AddDebugText"), std::string::npos);

  ASSERT_EQ(ReadStream(root.p, {L"Future Pinball", L"Image 1"}, &bytes), S_OK);
  hf::ImageStream image;
  ASSERT_TRUE(hf::ParseImageStream(bytes.data(), bytes.size(), &image, &error)) << error;
  EXPECT_TRUE(image.packed);
  EXPECT_EQ(image.import_path.substr(image.import_path.size() - 3), "bmp");
  EXPECT_EQ(image.data, MakeCheckerBmp(64, 64, 8, 0x000000FF, 0x00FFFFFF));

  ASSERT_EQ(ReadStream(root.p, {L"Future Pinball", L"Host Elements"}, &bytes), S_OK);
  std::vector<hf::Element> elements;
  ASSERT_TRUE(hf::ParseElements(bytes.data(), bytes.size(), &elements, &error)) << error;
  ASSERT_EQ(elements.size(), tablebuilder::DemoTable().elements->size());
  size_t textured = 0;
  for (const auto& e : elements) {
    if (e.texture.empty()) continue;
    ++textured;
    // The toys' textures are the table's images; the score card's is the one
    // the animated marquee takes over.
    if (e.name == "ScoreCard") {
      EXPECT_EQ(e.texture, "MarqueeBase");
      continue;
    }
    const auto& images = tablebuilder::DemoTable().images;
    EXPECT_TRUE(std::any_of(images.begin(), images.end(), [&](const auto& i) { return i.name == e.texture; }))
        << e.texture;
  }
  ASSERT_EQ(ReadStream(root.p, {L"Future Pinball", L"Image Marquee"}, &bytes), S_OK);
  hf::ImageStream marquee;
  ASSERT_TRUE(hf::ParseImageStream(bytes.data(), bytes.size(), &marquee, &error)) << error;
  EXPECT_EQ(marquee.import_path.substr(marquee.import_path.size() - 3), "gif");
  EXPECT_EQ(marquee.data, tablebuilder::MakeDemoMarqueeGif());
  EXPECT_GE(textured, 1u);
}

INSTANTIATE_TEST_SUITE_P(Sectors, DemoTableFile, ::testing::Values(512u, 4096u));

TEST(DemoTableProgram, BadArgumentsFail) {
  TempDir dir;
  EXPECT_EQ(RunProgram({MAKE_DEMO_TABLE}), 2);
  EXPECT_EQ(RunProgram({MAKE_DEMO_TABLE, dir.Path("t.fpt"), "--sectors", "1000"}), 1);
  EXPECT_FALSE(fs::exists(dir.Path("t.fpt")));
  EXPECT_EQ(RunProgram({MAKE_DEMO_TABLE, dir.Path("missing/t.fpt")}), 1);
}

}  // namespace
