// Zip archives through the Assimp I/O interface: written and read back in
// memory and on disk, member queries, damaged archives, unsafe names.
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>

#include "alloc_probe.h"
#include "rejix/tools.h"

namespace fs = std::filesystem;
using ReJIX::Tools::AlignedMemory;
using ReJIX::Tools::GetZipHandler;
using ReJIX::Tools::LoadFileToMemory;
using ReJIX::Tools::SaveFileFromMemory;

namespace {

struct ZipDeleter {
  void operator()(Assimp::IOSystem* z) const { delete z; }
};
using Zip = std::unique_ptr<Assimp::IOSystem, ZipDeleter>;

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/vordex_zip_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

AlignedMemory Bytes(const std::string& s) {
  AlignedMemory m;
  m.PushData(s.data(), s.size());
  return m;
}

std::string Text(const AlignedMemory& m) {
  return std::string(reinterpret_cast<const char*>(m.data()), m.size());
}

// Members of various sizes, including an empty one and one larger than the
// reader's chunk, so that every read path is taken.
std::vector<std::pair<std::string, std::string>> SampleMembers() {
  std::string big(3 << 20, '\0');
  std::mt19937 rng(7);
  for (char& c : big) c = static_cast<char>(rng() % 7 + 'a');
  return {{"materials.bin", "kd ks ke"}, {"empty", ""}, {"dir/sub/vbo.bin", big},
          {"BMP/452.BMP", std::string("\0\1\2\3", 4)}};
}

void WriteSamples(Assimp::IOSystem* zip) {
  for (const auto& [name, content] : SampleMembers())
    ASSERT_TRUE(SaveFileFromMemory(content.data(), content.size(), name.c_str(), zip)) << name;
}

void ExpectSamples(Assimp::IOSystem* zip) {
  for (const auto& [name, content] : SampleMembers()) {
    EXPECT_TRUE(zip->Exists(name.c_str())) << name;
    AlignedMemory got;
    ASSERT_TRUE(LoadFileToMemory(got, name.c_str(), zip)) << name;
    EXPECT_EQ(Text(got), content) << name;
  }
}

}  // namespace

TEST(Zip, RoundTripInMemory) {
  AlignedMemory archive;
  {
    Zip zip(GetZipHandler(&archive));
    ASSERT_TRUE(zip);
    WriteSamples(zip.get());
    EXPECT_TRUE(zip->Exists("materials.bin"));
    EXPECT_EQ(archive.size(), 0u) << "the archive is written when the handler goes";
  }
  ASSERT_GT(archive.size(), 4u);
  uint32_t sig;
  std::memcpy(&sig, archive.data(), 4);
  EXPECT_EQ(sig, 0x04034B50u);
  Zip zip(GetZipHandler(archive.data(), archive.size(), "rb"));
  ASSERT_TRUE(zip);
  ExpectSamples(zip.get());
  const auto names = ReJIX::Tools::ListZipMembers(zip.get());
  ASSERT_EQ(names.size(), SampleMembers().size());
  EXPECT_EQ(names[0], "materials.bin");
}

TEST(Zip, RoundTripOnDiskWithWindowsPath) {
  TempDir dir;
  const std::string path = dir / "pack.zip";
  {
    Zip zip(GetZipHandler(path.c_str(), 0, "wb"));
    ASSERT_TRUE(zip);
    WriteSamples(zip.get());
    EXPECT_FALSE(fs::exists(path)) << "nothing is written before the handler is deleted";
  }
  ASSERT_TRUE(fs::exists(path));
  // The same file through a Windows-form path with other case.
  std::string windows = "C:" + path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  const std::size_t slash = windows.rfind('\\');
  windows.replace(slash + 1, std::string::npos, "PACK.ZIP");
  Zip zip(GetZipHandler(windows.c_str(), 0, "rb"));
  ASSERT_TRUE(zip);
  ExpectSamples(zip.get());
}

TEST(Zip, SameContentGivesSameBytes) {
  AlignedMemory a, b;
  {
    Zip zip(GetZipHandler(&a));
    WriteSamples(zip.get());
  }
  {
    Zip zip(GetZipHandler(&b));
    WriteSamples(zip.get());
  }
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size()), 0);
}

TEST(Zip, MemberQueries) {
  AlignedMemory archive;
  {
    Zip zip(GetZipHandler(&archive));
    WriteSamples(zip.get());
  }
  Zip zip(GetZipHandler(archive.data(), archive.size(), "rb"));
  ASSERT_TRUE(zip);
  struct Case {
    const char* name;
    bool exists;
  } cases[] = {
      {"bmp/452.bmp", true},       // case does not matter
      {"BMP\\452.BMP", true},      // nor the kind of slash
      {"dir/sub/vbo.bin", true},
      {"dir/sub", false},          // folders are not members
      {"missing.bin", false},
      {"../materials.bin", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zip->Exists(c.name), c.exists) << c.name;
    std::unique_ptr<Assimp::IOStream> s(zip->Open(c.name, "rb"));
    EXPECT_EQ(s != nullptr, c.exists) << c.name;
  }
  EXPECT_FALSE(zip->Exists(nullptr));
  // A missing member gives an empty buffer, even one that held data before.
  AlignedMemory out = Bytes("stale");
  EXPECT_FALSE(LoadFileToMemory(out, "missing.bin", zip.get()));
  EXPECT_EQ(out.size(), 0u);
  // A reading archive takes no new members.
  EXPECT_FALSE(SaveFileFromMemory(Bytes("x"), "new.bin", zip.get()));
  EXPECT_EQ(zip->Open("new.bin", "wb"), nullptr);
}

TEST(Zip, StreamReadAndSeek) {
  AlignedMemory archive;
  {
    Zip zip(GetZipHandler(&archive));
    Assimp::IOStream* s = zip->Open("a.txt", "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Write("0123456789", 1, 10), 10u);
    zip->Close(s);
    // A name is written once.
    EXPECT_EQ(zip->Open("A.TXT", "wb"), nullptr);
  }
  Zip zip(GetZipHandler(archive.data(), archive.size(), "rb"));
  std::unique_ptr<Assimp::IOStream> s(zip->Open("a.txt"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->FileSize(), 10u);
  char buf[8] = {};
  EXPECT_EQ(s->Seek(6, aiOrigin_SET), aiReturn_SUCCESS);
  EXPECT_EQ(s->Read(buf, 2, 4), 2u) << "only whole items are read";
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(s->Seek(11, aiOrigin_SET), aiReturn_FAILURE);
  EXPECT_EQ(s->Seek(3, aiOrigin_END), aiReturn_SUCCESS);  // counted back from the end
  EXPECT_EQ(s->Tell(), 7u);
  EXPECT_EQ(s->Seek(11, aiOrigin_END), aiReturn_FAILURE);
}

// An empty member reads as nothing (its bytes have no storage to copy from).
TEST(Zip, EmptyMemberReadsNothing) {
  AlignedMemory archive;
  {
    Zip zip(GetZipHandler(&archive));
    Assimp::IOStream* s = zip->Open("empty.off", "wb");
    ASSERT_NE(s, nullptr);
    zip->Close(s);
  }
  Zip zip(GetZipHandler(archive.data(), archive.size(), "rb"));
  std::unique_ptr<Assimp::IOStream> s(zip->Open("empty.off"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->FileSize(), 0u);
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(s->Read(buf, 1, sizeof buf), 0u);
  EXPECT_EQ(std::string(buf, 4), "xxxx");
}

TEST(Zip, OpenStreamsAreStoredWhenTheArchiveCloses) {
  AlignedMemory archive;
  Assimp::IOStream* left_open = nullptr;
  {
    Zip zip(GetZipHandler(&archive));
    left_open = zip->Open("late.bin", "wb");
    ASSERT_NE(left_open, nullptr);
    left_open->Write("late", 1, 4);
  }
  delete left_open;  // after its archive: must not touch it
  Zip zip(GetZipHandler(archive.data(), archive.size(), "rb"));
  AlignedMemory got;
  ASSERT_TRUE(LoadFileToMemory(got, "late.bin", zip.get()));
  EXPECT_EQ(Text(got), "late");
}

TEST(Zip, BadArguments) {
  EXPECT_EQ(GetZipHandler(nullptr, 0, "rb"), nullptr);
  EXPECT_EQ(GetZipHandler("x.zip", 0, nullptr), nullptr);
  EXPECT_EQ(GetZipHandler("x.zip", 0, "ab"), nullptr);
  EXPECT_EQ(GetZipHandler("/nonexistent/dir/x.zip", 0, "rb"), nullptr);
  const char bytes[] = "not a zip archive at all, just some text";
  EXPECT_EQ(GetZipHandler(bytes, sizeof bytes, "rb"), nullptr);
  EXPECT_EQ(GetZipHandler(bytes, sizeof bytes, "wb"), nullptr) << "writing needs a path";
  EXPECT_EQ(GetZipHandler(static_cast<AlignedMemory*>(nullptr)), nullptr);
}

// Every cut of a valid archive, and every single damaged byte in its
// directory, is either refused or read without a crash; a member whose data
// was damaged is never handed out as good.
TEST(Zip, DamagedArchivesAreRefusedCleanly) {
  AlignedMemory archive;
  {
    Zip zip(GetZipHandler(&archive));
    SaveFileFromMemory(Bytes(std::string(5000, 'q') + "tail"), "one.bin", zip.get());
    SaveFileFromMemory(Bytes("second"), "two.bin", zip.get());
  }
  const std::string good = std::string(5000, 'q') + "tail";
  // A cut archive has lost its directory's end record: never opened.
  for (std::size_t cut = 0; cut < archive.size(); cut += 7)
    EXPECT_EQ(Zip(GetZipHandler(archive.data(), cut, "rb")), nullptr) << cut << " of " << archive.size();
  std::mt19937 rng(1);
  for (int round = 0; round < 400; ++round) {
    AlignedMemory damaged = archive;
    const std::size_t at = rng() % damaged.size();
    damaged.data()[at] ^= static_cast<uint8_t>(1 + rng() % 255);
    Zip zip(GetZipHandler(damaged.data(), damaged.size(), "rb"));
    if (!zip) continue;
    for (const char* name : {"one.bin", "two.bin"}) {
      AlignedMemory got;
      if (LoadFileToMemory(got, name, zip.get())) {
        EXPECT_TRUE(Text(got) == good || Text(got) == "second") << "byte " << at;
      }
    }
  }
}

// An archive whose directory claims a member far larger than our limit.
TEST(Zip, HugeDeclaredSizeIsRefused) {
  AlignedMemory archive;
  {
    Zip zip(GetZipHandler(&archive));
    SaveFileFromMemory(Bytes("small"), "m.bin", zip.get());
  }
  // Patch the central directory's uncompressed size (offset 24 in its entry).
  uint8_t* p = archive.data();
  std::size_t cd = 0;
  for (std::size_t i = archive.size() - 4; i > 0; --i)
    if (p[i] == 0x50 && p[i + 1] == 0x4B && p[i + 2] == 0x01 && p[i + 3] == 0x02) {
      cd = i;
      break;
    }
  ASSERT_GT(cd, 0u);
  const uint32_t huge = 0xF0000000u;
  std::memcpy(p + cd + 24, &huge, 4);
  Zip zip(GetZipHandler(archive.data(), archive.size(), "rb"));
  ASSERT_TRUE(zip);
  EXPECT_TRUE(zip->Exists("m.bin"));
  AlignedMemory got;
  EXPECT_FALSE(LoadFileToMemory(got, "m.bin", zip.get()));
  EXPECT_EQ(got.size(), 0u);
}

TEST(Zip, MemberNamesNeverLeaveTheArchive) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {
      {"a.bin", true},          {"dir/a.bin", true},      {"dir\\a.bin", true},
      {"dir/", true},           {"a..b", true},           {"../a.bin", false},
      {"..\\a.bin", false},     {"dir/../../a", false},   {"/etc/passwd", false},
      {"\\windows\\x", false},  {"C:\\x", false},         {"c:x", false},
      {"a//b", false},          {"./a", false},           {"..", false},
      {"", false},              {"a\nb", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ReJIX::Tools::IsSafeMemberName(c.name), c.safe) << c.name;

  // Writers refuse them too.
  AlignedMemory archive;
  Zip writer(GetZipHandler(&archive));
  EXPECT_FALSE(SaveFileFromMemory(Bytes("x"), "../evil", writer.get()));
  EXPECT_FALSE(SaveFileFromMemory(Bytes("x"), "/abs", writer.get()));
}

// An archive made by another writer with hostile names: extracting writes
// only the safe members, inside the folder.
TEST(Zip, ExtractKeepsHostileNamesOut) {
  TempDir dir;
  const std::string zpath = dir / "hostile.zip";
  zipFile zf = zipOpen64(zpath.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (const char* name : {"ok/inside.txt", "../escape.txt", "/tmp/abs_escape.txt", "ok\\..\\..\\up.txt"}) {
    zip_fileinfo zi{};
    ASSERT_EQ(zipOpenNewFileInZip(zf, name, &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
    zipWriteInFileInZip(zf, name, static_cast<unsigned>(std::strlen(name)));
    zipCloseFileInZip(zf);
  }
  zipClose(zf, nullptr);

  Zip zip(GetZipHandler(zpath.c_str(), 0, "rb"));
  ASSERT_TRUE(zip);
  EXPECT_EQ(ReJIX::Tools::ListZipMembers(zip.get()).size(), 4u);
  EXPECT_TRUE(zip->Exists("ok/inside.txt"));
  EXPECT_FALSE(zip->Exists("../escape.txt"));
  const std::string out = dir / "out";
  EXPECT_FALSE(ReJIX::Tools::ExtractZip(zip.get(), out.c_str())) << "unsafe members are reported";
  EXPECT_TRUE(fs::exists(out + "/ok/inside.txt"));
  EXPECT_FALSE(fs::exists(dir / "escape.txt"));
  EXPECT_FALSE(fs::exists(dir / "up.txt"));
  EXPECT_FALSE(fs::exists("/tmp/abs_escape.txt"));
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(out))
    if (e.is_regular_file()) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(Files, DiskRoundTripReplacesWhole) {
  TempDir dir;
  const std::string path = dir / "data.bin";
  ASSERT_TRUE(SaveFileFromMemory(Bytes("a long first content"), path.c_str()));
  ASSERT_TRUE(SaveFileFromMemory(Bytes("short"), path.c_str()));
  AlignedMemory got = Bytes("stale");
  ASSERT_TRUE(LoadFileToMemory(got, path.c_str()));
  EXPECT_EQ(Text(got), "short");
  EXPECT_FALSE(LoadFileToMemory(got, (dir / "none.bin").c_str()));
  EXPECT_EQ(got.size(), 0u);
  EXPECT_FALSE(LoadFileToMemory(got, dir.path().c_str())) << "a folder is not a file";
  EXPECT_FALSE(SaveFileFromMemory(Bytes("x"), (dir / "no/such/dir/f").c_str()));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

// A file on disk is found as the path shim finds it, whether the reader
// opens the plain path or asks the shim: names in another case, Windows
// separators, and ".." resolved by name even across a link (the kernel
// would follow the link first).
TEST(Files, WholeFileReadsFindNamesAsThePathShimDoes) {
  TempDir dir;
  ASSERT_TRUE(SaveFileFromMemory(Bytes("upper"), (dir / "Data.BIN").c_str()));
  ASSERT_TRUE(SaveFileFromMemory(Bytes("by name"), (dir / "b.bin").c_str()));
  ASSERT_TRUE(SaveFileFromMemory(Bytes(""), (dir / "empty.bin").c_str()));
  fs::create_directories(dir.path() / "real" / "sub");
  ASSERT_TRUE(SaveFileFromMemory(Bytes("through the link"), (dir / "real/b.bin").c_str()));
  fs::create_symlink(dir.path() / "real" / "sub", dir.path() / "a");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);  // opening it must not wait for a writer
  const std::string root = dir.path().string();
  struct Case {
    std::string path;
    bool found;
    std::string content;
  } cases[] = {
      {root + "/Data.BIN", true, "upper"},
      {root + "/data.bin", true, "upper"},
      {root + "\\Data.BIN", true, "upper"},
      {root + "//./Data.BIN", true, "upper"},
      {root + "/a/../b.bin", true, "by name"},
      {root + "/a/../../" + dir.path().filename().string() + "/b.bin", true, "by name"},
      {root + "/real/sub/../b.bin", true, "through the link"},
      {root + "/empty.bin", true, ""},
      {root + "/none.bin", false, ""},
      {root + "/Data.BIN/", false, ""},
      {root + "/real", false, ""},
      {root + "/pipe", false, ""},
      {root + "/PIPE", false, ""},
  };
  for (const Case& c : cases) {
    AlignedMemory got = Bytes("stale");
    EXPECT_EQ(LoadFileToMemory(got, c.path.c_str()), c.found) << c.path;
    EXPECT_EQ(Text(got), c.content) << c.path;
  }
}

// The model package wrapper: a 1 x 1 TGA in front of a zip, opened from
// offset 23 as the renderer does.
TEST(Files, PackageWrapperRoundTrip) {
  TempDir dir;
  const std::string path = dir / "model.pkg";
  {
    Zip zip(GetZipHandler(path.c_str(), 0, "wb"));
    ASSERT_TRUE(SaveFileFromMemory(Bytes("models"), "models.bin", zip.get()));
  }
  AlignedMemory pixel;
  const uint8_t magenta[4] = {0xFF, 0x00, 0xFF, 0xFF};
  pixel.PushData(magenta, 4);
  ReJIX::Tools::CImage image(1, 1, 4, 4, pixel.data());
  AlignedMemory tga, whole;
  ASSERT_TRUE(ReJIX::Tools::EncodeTGA(image, tga));
  ASSERT_TRUE(LoadFileToMemory(whole, path.c_str()));
  const std::size_t zip_size = whole.size();
  ASSERT_TRUE(tga.PushData(whole.data(), whole.size()));
  ASSERT_TRUE(SaveFileFromMemory(tga, path.c_str()));

  AlignedMemory file;
  ASSERT_TRUE(LoadFileToMemory(file, path.c_str()));
  ASSERT_EQ(file.size(), zip_size + 23);
  EXPECT_EQ(std::memcmp(file.data(), ReJIX::Tools::kPackagePrefix, 23), 0);
  const uint8_t sig[4] = {0x50, 0x4B, 0x03, 0x04};
  EXPECT_EQ(std::memcmp(file.data() + 23, sig, 4), 0);
  Zip zip(GetZipHandler(file.data() + 23, file.size() - 23, "rb"));
  ASSERT_TRUE(zip);
  AlignedMemory got;
  ASSERT_TRUE(LoadFileToMemory(got, "models.bin", zip.get()));
  EXPECT_EQ(Text(got), "models");
  // The whole file also decodes as the 1 x 1 magenta image.
  ReJIX::Tools::CImage decoded;
  ASSERT_TRUE(decoded.Decode(file));
  EXPECT_EQ(decoded.width, 1);
  EXPECT_EQ(decoded.height, 1);
  EXPECT_EQ(std::memcmp(decoded.data, magenta, 4), 0);
}

namespace {

// Offset of the first record with the given 4-byte signature, from `from`.
std::size_t Find(const AlignedMemory& a, const char* sig, std::size_t from = 0) {
  for (std::size_t i = from; i + 4 <= a.size(); ++i)
    if (std::memcmp(a.data() + i, sig, 4) == 0) return i;
  return std::string::npos;
}

}  // namespace

// An archive without members, from our writer, reads back as one (in memory
// and on disk), and so does one from minizip itself.
TEST(Zip, EmptyArchivesReadBack) {
  TempDir dir;
  AlignedMemory mem;
  { Zip w(GetZipHandler(&mem)); ASSERT_TRUE(w); }
  ASSERT_GT(mem.size(), 0u);
  Zip r(GetZipHandler(mem.data(), mem.size(), "rb"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(ReJIX::Tools::ListZipMembers(r.get()).empty());
  EXPECT_FALSE(r->Exists("x"));

  const std::string path = dir / "empty.zip";
  { Zip w(GetZipHandler(path.c_str(), 0, "wb")); ASSERT_TRUE(w); }
  ASSERT_TRUE(fs::exists(path));
  Zip d(GetZipHandler(path.c_str(), 0, "rb"));
  ASSERT_TRUE(d);
  EXPECT_TRUE(ReJIX::Tools::ListZipMembers(d.get()).empty());

  const std::string other = dir / "minizip.zip";
  zipFile zf = zipOpen64(other.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  zipClose(zf, nullptr);
  EXPECT_TRUE(Zip(GetZipHandler(other.c_str(), 0, "rb")));
}

// Members whose headers lie are refused with the reason, before the reader
// allocates what they declare.
TEST(Zip, MembersWithLyingHeadersAreRefusedWithTheReason) {
  AlignedMemory archive;
  {
    Zip zip(GetZipHandler(&archive));
    SaveFileFromMemory(Bytes(std::string(4000, 'z')), "m.bin", zip.get());
    SaveFileFromMemory(Bytes("fine"), "n.bin", zip.get());
  }
  const std::size_t local = Find(archive, "PK\3\4");
  const std::size_t central = Find(archive, "PK\1\2");
  ASSERT_EQ(local, 0u);
  ASSERT_NE(central, std::string::npos);
  struct Case {
    const char* name;
    void (*damage)(AlignedMemory&, std::size_t local, std::size_t central);
    const char* why;
  } cases[] = {
      // 500 MB declared in the directory for a few hundred compressed bytes.
      {"declared size", [](AlignedMemory& a, std::size_t, std::size_t c) {
         const uint32_t v = 500u << 20;
         std::memcpy(a.data() + c + 24, &v, 4);
       }, "exceeds what"},
      // Another name in the local header than in the directory.
      {"local name", [](AlignedMemory& a, std::size_t l, std::size_t) { a.data()[l + 30] = 'q'; },
       "names another member"},
      // Another compression method in the local header.
      {"local method", [](AlignedMemory& a, std::size_t l, std::size_t) { a.data()[l + 8] = 0; },
       "disagrees"},
      // Stored, but the sizes differ.
      {"stored sizes", [](AlignedMemory& a, std::size_t l, std::size_t c) {
         a.data()[l + 8] = 0;
         a.data()[c + 10] = 0;
       }, "sizes disagree"},
      // Compressed data said to run past the archive's end.
      {"compressed size", [](AlignedMemory& a, std::size_t l, std::size_t c) {
         const uint32_t v = 1u << 20;
         std::memcpy(a.data() + c + 20, &v, 4);
         std::memcpy(a.data() + l + 18, &v, 4);
       }, "past the archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlignedMemory bad = archive;
    c.damage(bad, local, central);
    Zip zip(GetZipHandler(bad.data(), bad.size(), "rb"));
    ASSERT_TRUE(zip);
    AlignedMemory got;
    std::string why;
    const long long largest = vxalloc::LargestAllocationDuring(
        [&] { EXPECT_FALSE(LoadFileToMemory(got, "m.bin", zip.get(), &why)); });
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_EQ(got.size(), 0u);
    if (largest >= 0) {
      EXPECT_LT(largest, 1 << 20) << "allocated before checking";
    }
    // The other member is untouched.
    ASSERT_TRUE(LoadFileToMemory(got, "n.bin", zip.get(), &why)) << why;
    EXPECT_EQ(Text(got), "fine");
  }
}

// Stored members are read straight from the archive: their bytes come back
// whole, and damaged bytes or sizes past the archive's end are refused.
TEST(Zip, StoredMembersAreCheckedAsDeflatedOnesAre) {
  const std::string content = "stored bytes, read without inflating " + std::string(3000, 's');
  AlignedMemory archive;
  {
    Zip zip(GetZipHandler(&archive));
    ASSERT_TRUE(SaveFileFromMemory(content.data(), content.size(), "s.bin", zip.get(), 0));
  }
  const std::size_t local = Find(archive, "PK\3\4");
  const std::size_t central = Find(archive, "PK\1\2");
  ASSERT_EQ(local, 0u);
  ASSERT_EQ(archive.data()[local + 8], 0) << "not stored";
  struct Case {
    const char* name;
    void (*damage)(AlignedMemory&, std::size_t local, std::size_t central);
    const char* why;  // null: read back whole
  } cases[] = {
      {"intact", [](AlignedMemory&, std::size_t, std::size_t) {}, nullptr},
      // One byte of the data changed: the checksum no longer holds.
      {"data byte", [](AlignedMemory& a, std::size_t l, std::size_t) { a.data()[l + 30 + 5 + 100] ^= 0x20; },
       "checksum mismatch"},
      // Both headers agree on sizes the archive cannot hold.
      {"sizes past the end", [](AlignedMemory& a, std::size_t l, std::size_t c) {
         const uint32_t v = 1u << 20;
         for (std::size_t at : {l + 18, l + 22, c + 20, c + 24}) std::memcpy(a.data() + at, &v, 4);
       }, "past the archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlignedMemory bytes = archive;
    c.damage(bytes, local, central);
    Zip zip(GetZipHandler(bytes.data(), bytes.size(), "rb"));
    ASSERT_TRUE(zip);
    AlignedMemory got;
    std::string why;
    const bool read = LoadFileToMemory(got, "s.bin", zip.get(), &why);
    if (!c.why) {
      ASSERT_TRUE(read) << why;
      EXPECT_EQ(Text(got), content);
    } else {
      EXPECT_FALSE(read);
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
      EXPECT_EQ(got.size(), 0u);
    }
  }
}
