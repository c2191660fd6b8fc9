#include <gsf/gsf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "files/fpt_file_reader/compound_file.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> pattern(std::size_t n, int seed) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 31 + seed * 7) ^ (i >> 8));
  return v;
}

// path -> contents; an empty optional-like marker ("/") is a storage.
using Layout = std::map<std::string, std::vector<uint8_t>>;

class CompoundFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("cfb_test_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a compound file with libgsf: one storage "Future Pinball" holding
  // the given streams, and a nested storage with one more stream.
  std::string Write(const std::string& name, const Layout& streams, int big_block = 512) {
    const std::string path = (dir_ / name).string();
    GError* err = nullptr;
    GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &err);
    EXPECT_NE(sink, nullptr);
    GsfOutfile* root = gsf_outfile_msole_new_full(sink, big_block, 64);
    GsfOutput* fp = gsf_outfile_new_child(root, "Future Pinball", TRUE);
    for (const auto& [stream, bytes] : streams) {
      GsfOutput* s = gsf_outfile_new_child(GSF_OUTFILE(fp), stream.c_str(), FALSE);
      gsf_output_write(s, bytes.size(), bytes.data());
      gsf_output_close(s);
      g_object_unref(s);
    }
    GsfOutput* inner = gsf_outfile_new_child(GSF_OUTFILE(fp), "Inner", TRUE);
    GsfOutput* s = gsf_outfile_new_child(GSF_OUTFILE(inner), "Deep", FALSE);
    gsf_output_write(s, 5, reinterpret_cast<const guint8*>("deep!"));
    gsf_output_close(s);
    g_object_unref(s);
    gsf_output_close(inner);
    g_object_unref(inner);
    gsf_output_close(fp);
    g_object_unref(fp);
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    g_object_unref(sink);
    return path;
  }

  static std::vector<uint8_t> Slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  static void Spit(const std::string& p, const std::vector<uint8_t>& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }

  fs::path dir_;
};

Layout sample() {
  return {{"Table Data", pattern(300, 1)},
          {"Table MAC", pattern(16, 2)},
          {"Small", pattern(4095, 3)},
          {"Big", pattern(4096, 4)},
          {"Huge", pattern(70000, 5)},
          {"Empty", {}},
          {"Image 1", pattern(9000, 6)}};
}

TEST_F(CompoundFile, ReadsEveryStreamAsWritten) {
  for (int block : {512, 4096}) {
    SCOPED_TRACE(block);
    const Layout layout = sample();
    cfb::Storage st(Write("t" + std::to_string(block) + ".fpt", layout, block));
    ASSERT_EQ(st.IO().Load(), cfb::kOk);
    EXPECT_EQ(st.IO().Fat().block_size, uint32_t(block));
    for (const auto& [name, bytes] : layout) {
      cfb::Stream* s = st.IO().OpenStream("/Future Pinball/" + name);
      ASSERT_NE(s, nullptr) << name;
      EXPECT_EQ(s->ReadAll(), bytes) << name;
    }
    cfb::Stream* deep = st.IO().OpenStream("Future Pinball/Inner/Deep");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->ReadAll(), std::vector<uint8_t>({'d', 'e', 'e', 'p', '!'}));
  }
}

// A file of more than 109 FAT sectors (over 7 MB with 512-byte sectors)
// lists the rest of its FAT sectors in DIFAT sectors: every stream, large
// and small, reads back from such a file that libgsf wrote.
TEST_F(CompoundFile, LargeFilesReadThroughTheDifat) {
  Layout layout = sample();
  for (int k = 0; k < 4; ++k) layout["Large " + std::to_string(k)] = pattern(2100000 + 777 * k, 10 + k);
  const std::string path = Write("difat.fpt", layout, 512);
  ASSERT_GT(fs::file_size(path), 8000000u);
  cfb::Storage st(path);
  ASSERT_EQ(st.IO().Load(), cfb::kOk);
  EXPECT_GT(st.IO().header().num_fat_sectors, 109u);
  EXPECT_GT(st.IO().header().num_difat_sectors, 0u);
  EXPECT_EQ(st.IO().Damage(), "");
  for (const auto& [name, bytes] : layout) {
    cfb::Stream* s = st.IO().OpenStream("/Future Pinball/" + name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->Size(), bytes.size()) << name;
    const std::span<const uint8_t> data = s->Data();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin(), bytes.end())) << name;
    // Served once: a second call gives the same bytes in the same place.
    EXPECT_EQ(s->Data().data(), data.data()) << name;
    EXPECT_EQ(s->ReadAll(), bytes) << name;
  }
}

// The load reads the header, the FAT, the mini FAT, the directory and the
// mini stream, nothing more; a large stream is then read from the file once,
// one read per run of adjacent sectors, and a small one comes from the mini
// stream already read.
TEST_F(CompoundFile, StreamsAreReadFromTheFileOnDemandOnce) {
  Layout layout = sample();
  layout["Large"] = pattern(300000, 9);
  const std::string path = Write("demand.fpt", layout, 512);
  cfb::Storage st(path);
  ASSERT_EQ(st.IO().Load(), cfb::kOk);
  const cfb::StorageIO& io = st.IO();
  const cfb::Header& h = io.header();
  const uint64_t bs = io.Fat().block_size;
  const uint64_t sectors = h.num_fat_sectors + h.num_difat_sectors + io.Fat().Follow(h.first_mini_fat_sector).size() +
                           io.Fat().Follow(h.first_dir_sector).size() + io.Fat().Follow(io.Dir().Entry(0)->start).size();
  EXPECT_EQ(io.BytesFetched(), 512 + sectors * bs);
  ASSERT_GT(fs::file_size(path), io.BytesFetched() + 300000);

  // The runs of adjacent sectors in a chain.
  const auto runs = [](const std::vector<uint32_t>& chain) {
    std::size_t n = chain.empty() ? 0 : 1;
    for (std::size_t i = 1; i < chain.size(); ++i) n += chain[i] != chain[i - 1] + 1;
    return n;
  };
  struct Case {
    std::string name;
    bool whole;  // ReadAll, else Data
  };
  for (const Case& c : {Case{"Large", true}, Case{"Huge", false}, Case{"Image 1", true}, Case{"Small", true},
                        Case{"Table Data", false}}) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t>& bytes = layout.at(c.name);
    cfb::Stream* s = st.IO().OpenStream("/Future Pinball/" + c.name);
    ASSERT_NE(s, nullptr);
    const bool small = bytes.size() < h.threshold;
    const cfb::DirEntry* e = io.Dir().Find("/Future Pinball/" + c.name);
    const uint64_t bytes0 = io.BytesFetched(), reads0 = io.Fetches();
    if (c.whole) {
      EXPECT_EQ(s->ReadAll(), bytes);
    } else {
      const std::span<const uint8_t> d = s->Data();
      EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.end()), bytes);
    }
    EXPECT_EQ(io.BytesFetched() - bytes0, small ? 0 : bytes.size());
    EXPECT_EQ(io.Fetches() - reads0, small ? 0 : runs(io.Fat().Follow(e->start)));
    // Kept by Data: served again without a read.
    if (!c.whole) {
      EXPECT_EQ(s->ReadAll(), bytes);
      EXPECT_EQ(io.BytesFetched() - bytes0, small ? 0 : bytes.size());
    }
  }
}

TEST_F(CompoundFile, PathsAndListing) {
  cfb::Storage st(Write("t.fpt", sample()));
  ASSERT_EQ(st.IO().Load(), cfb::kOk);
  const cfb::DirTree& dir = st.IO().Dir();
  EXPECT_EQ(dir.Find("/Future Pinball/Table Data"), dir.Find("Future Pinball/Table Data"));
  EXPECT_NE(dir.Find("/Future Pinball/Table Data"), nullptr);
  EXPECT_EQ(dir.Find("/future pinball/table data"), nullptr);
  EXPECT_EQ(dir.Find(""), nullptr);
  EXPECT_EQ(dir.Find("/"), dir.Entry(0));
  EXPECT_EQ(st.IO().OpenStream("/Future Pinball"), nullptr);  // a storage
  EXPECT_EQ(st.IO().OpenStream(""), nullptr);

  std::vector<std::string> names = st.Entries("/Future Pinball");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Big", "Empty", "Huge", "Image 1", "Inner", "Small",
                                             "Table Data", "Table MAC"}));
  EXPECT_TRUE(st.Entries("/Future Pinball/Big").empty());
  EXPECT_TRUE(st.Entries("/Nothing").empty());
}

TEST_F(CompoundFile, SmallStreamsUseTheMiniStream) {
  cfb::Storage st(Write("t.fpt", sample()));
  ASSERT_EQ(st.IO().Load(), cfb::kOk);
  // A stream below the cutoff is chained in the mini FAT, one at it in the FAT.
  const cfb::DirEntry* small = st.IO().Dir().Find("/Future Pinball/Small");
  const cfb::DirEntry* big = st.IO().Dir().Find("/Future Pinball/Big");
  ASSERT_TRUE(small && big);
  EXPECT_EQ(st.IO().MiniFat().Follow(small->start).size(), 4095u / 64 + 1);
  EXPECT_EQ(st.IO().Fat().Follow(big->start).size(), 4096u / 512);
  // A read that crosses blocks, from an offset.
  cfb::Stream* s = st.IO().OpenStream("/Future Pinball/Huge");
  std::vector<uint8_t> part(1000);
  ASSERT_EQ(s->Read(1000, part.data(), part.size()), 1000u);
  const std::vector<uint8_t> all = pattern(70000, 5);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), all.begin() + 1000));
  EXPECT_EQ(s->Read(69990, part.data(), part.size()), 10u);
}

// Header field offsets for the corruption table.
void put16(std::vector<uint8_t>& b, std::size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

TEST_F(CompoundFile, BadHeadersGiveTheirResultCode) {
  const std::string good = Write("good.fpt", sample());
  const std::vector<uint8_t> bytes = Slurp(good);
  struct Case {
    const char* what;
    void (*edit)(std::vector<uint8_t>&);
    cfb::Result want;
  } cases[] = {
      {"signature", [](std::vector<uint8_t>& b) { b[0] = 'P'; }, cfb::kNotCompound},
      {"too short", [](std::vector<uint8_t>& b) { b.resize(5); }, cfb::kNotCompound},
      {"header cut", [](std::vector<uint8_t>& b) { b.resize(300); }, cfb::kBadHeader},
      {"cutoff", [](std::vector<uint8_t>& b) { put32(b, 0x38, 4095); }, cfb::kBadHeader},
      {"no FAT", [](std::vector<uint8_t>& b) { put32(b, 0x2C, 0); }, cfb::kBadHeader},
      {"mini shift", [](std::vector<uint8_t>& b) { put16(b, 0x20, 10); }, cfb::kBadHeader},
      {"shift low", [](std::vector<uint8_t>& b) { put16(b, 0x1E, 6); put16(b, 0x20, 6); }, cfb::kBadHeader},
      {"shift high", [](std::vector<uint8_t>& b) { put16(b, 0x1E, 31); }, cfb::kBadHeader},
      {"DIFAT without need", [](std::vector<uint8_t>& b) { put32(b, 0x48, 1); }, cfb::kBadHeader},
      {"FAT count beyond DIFAT", [](std::vector<uint8_t>& b) { put32(b, 0x2C, 500); put32(b, 0x48, 1); },
       cfb::kBadHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = bytes;
    c.edit(b);
    const std::string p = (dir_ / "bad.fpt").string();
    Spit(p, b);
    cfb::Storage st(p);
    EXPECT_EQ(st.IO().Load(), c.want);
    EXPECT_FALSE(st.IO().IsOpen());
  }
  cfb::Storage missing((dir_ / "absent.fpt").string());
  EXPECT_EQ(missing.IO().Load(), cfb::kCannotOpen);
}

// A table file larger than the host can address is refused before anything
// is read or allocated (sparse: costs no disk).
TEST_F(CompoundFile, AFileBeyondTwoGibIsRefusedUnread) {
  const std::string p = Write("huge.fpt", sample());
  ASSERT_EQ(::truncate(p.c_str(), off_t((uint64_t(1) << 31) + 1)), 0);
  cfb::Storage st(p);
  EXPECT_EQ(st.IO().Load(), cfb::kTooLarge);
  EXPECT_FALSE(st.IO().IsOpen());
}

// A mini stream whose chain runs on through free FAT entries, sectors past
// the file's end: the load sets aside no more than the file holds, and every
// stream still reads as written.
TEST_F(CompoundFile, AMiniStreamChainPastTheEndIsBoundByTheFile) {
  // 4096-byte sectors: one FAT sector has room for far more sectors than the file's.
  constexpr std::size_t kSector = 4096, kPerFatSector = kSector / 4;
  std::vector<uint8_t> b = Slurp(Write("good.fpt", sample(), int(kSector)));
  const uint32_t sectors = uint32_t(b.size() / kSector - 1);
  uint32_t last = 0, fat_entries = 0;
  std::vector<uint32_t> fat_sectors;
  {
    cfb::Storage st((dir_ / "good.fpt").string());
    ASSERT_EQ(st.IO().Load(), cfb::kOk);
    const std::vector<uint32_t> chain = st.IO().Fat().Follow(st.IO().Dir().Entry(0)->start);
    ASSERT_FALSE(chain.empty());
    last = chain.back();
    fat_entries = uint32_t(st.IO().Fat().entries.size());
    fat_sectors.assign(st.IO().header().difat, st.IO().header().difat + st.IO().header().num_fat_sectors);
  }
  ASSERT_GT(std::size_t(fat_entries - sectors) * kSector, 2 * b.size()) << "free FAT entries past the file's sectors";
  auto put_fat = [&](uint32_t entry, uint32_t value) {
    put32(b, (std::size_t(fat_sectors[entry / kPerFatSector]) + 1) * kSector + (entry % kPerFatSector) * 4, value);
  };
  put_fat(last, sectors);
  for (uint32_t e = sectors; e + 1 < fat_entries; ++e) put_fat(e, e + 1);
  put_fat(fat_entries - 1, cfb::kEndOfChain);
  const std::string p = (dir_ / "long.fpt").string();
  Spit(p, b);

  cfb::Storage st(p);
  ASSERT_EQ(st.IO().Load(), cfb::kOk);
  EXPECT_GT(st.IO().Fat().Follow(st.IO().Dir().Entry(0)->start).size() * kSector, 2 * b.size());
  EXPECT_LE(st.IO().MiniStreamBytes(), b.size());
  for (const auto& [name, data] : sample()) {
    cfb::Stream* s = st.IO().OpenStream("/Future Pinball/" + name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_TRUE(s->ReadAll() == data) << name;
  }
}

// Finds the directory entry named `name` in the raw file (512-byte sectors).
std::size_t entry_offset(const std::vector<uint8_t>& b, const std::string& name) {
  std::vector<uint8_t> utf16;
  for (char c : name) utf16.insert(utf16.end(), {uint8_t(c), 0});
  auto it = std::search(b.begin(), b.end(), utf16.begin(), utf16.end());
  return it == b.end() ? 0 : std::size_t(it - b.begin());
}

TEST_F(CompoundFile, CorruptLinksAndChainsEndCleanly) {
  const std::vector<uint8_t> bytes = Slurp(Write("good.fpt", sample()));
  const std::string p = (dir_ / "bad.fpt").string();

  // Sibling links that point back at each other: each child is listed once.
  {
    std::vector<uint8_t> b = bytes;
    const std::size_t big = entry_offset(b, "Big"), small = entry_offset(b, "Small");
    ASSERT_TRUE(big && small);
    const uint32_t big_index = uint32_t((big - (entry_offset(b, "Root Entry"))) / 128);
    put32(b, small + 0x44, big_index);
    put32(b, small + 0x48, big_index);
    put32(b, big + 0x44, uint32_t((small - entry_offset(b, "Root Entry")) / 128));
    Spit(p, b);
    cfb::Storage st(p);
    ASSERT_EQ(st.IO().Load(), cfb::kOk);
    std::vector<std::string> names = st.Entries("/Future Pinball");
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  }
  // A control character before the name is dropped; a huge size is capped.
  {
    std::vector<uint8_t> b = bytes;
    const std::size_t e = entry_offset(b, "Huge");
    // Shift the name right by one character and put 0x05 in front.
    std::vector<uint8_t> name = {0x05, 0, 'H', 0, 'u', 0, 'g', 0, 'e', 0, 0, 0};
    std::copy(name.begin(), name.end(), b.begin() + std::ptrdiff_t(e));
    put16(b, e + 0x40, 12);
    put32(b, e + 0x78, 0xFFFFFFF0u);
    Spit(p, b);
    cfb::Storage st(p);
    ASSERT_EQ(st.IO().Load(), cfb::kOk);
    cfb::Stream* s = st.IO().OpenStream("/Future Pinball/Huge");
    ASSERT_NE(s, nullptr);
    EXPECT_LE(s->ReadAll().size(), b.size());
  }
  // A FAT chain that loops on itself ends at the revisit.
  {
    cfb::AllocTable t;
    t.entries = {1, 2, 0, cfb::kEndOfChain};
    EXPECT_EQ(t.Follow(0), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_TRUE(t.Follow(9).empty());
    t.entries = {1, cfb::kFatSector};
    EXPECT_EQ(t.Follow(0), (std::vector<uint32_t>{0, 1}));
  }
  // A file cut in the middle of its data still opens; what the cut took is
  // reported, and streams come back shorter, never more, never other bytes.
  {
    std::vector<uint8_t> b = bytes;
    b.resize(b.size() / 2);
    Spit(p, b);
    cfb::Storage st(p);
    ASSERT_EQ(st.IO().Load(), cfb::kOk);
    std::size_t cut_short = 0;
    for (const auto& [name, data] : sample()) {
      cfb::Stream* s = st.IO().OpenStream("/Future Pinball/" + name);
      if (!s) continue;
      const std::vector<uint8_t> got = s->ReadAll();
      EXPECT_LE(got.size(), data.size()) << name;
      EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << name;
      if (got.size() < data.size()) ++cut_short;
    }
    EXPECT_TRUE(!st.IO().Damage().empty() || cut_short > 0) << "the cut is not seen at all";
    EXPECT_EQ(st.IO().Damage().empty(), cut_short > 0) << st.IO().Damage();
  }
}

// A table with thousands of images: every stream is found by its own name,
// under its own storage, and a name of one storage is not found in another.
// The directory's entries examined count the work: the load indexes each
// entry once, a lookup costs one step per path part, a listing one per
// child. A walk over the siblings for each lookup would examine millions.
TEST_F(CompoundFile, ThousandsOfStreamsAreFoundByName) {
  Layout layout;
  for (int k = 0; k < 3000; ++k) layout["Image " + std::to_string(k)] = pattern(std::size_t(3 + k % 7), k);
  cfb::Storage st(Write("many.fpt", layout));
  ASSERT_EQ(st.IO().Load(), cfb::kOk);
  EXPECT_EQ(st.Entries("/Future Pinball").size(), layout.size() + 1);
  for (const auto& [name, bytes] : layout) {
    cfb::Stream* s = st.IO().OpenStream("/Future Pinball/" + name);
    ASSERT_NE(s, nullptr) << name;
    ASSERT_EQ(s->ReadAll(), bytes) << name;
  }
  EXPECT_NE(st.IO().OpenStream("/Future Pinball/Inner/Deep"), nullptr);
  EXPECT_EQ(st.IO().OpenStream("/Future Pinball/Deep"), nullptr);
  EXPECT_EQ(st.IO().OpenStream("/Future Pinball/Inner/Image 7"), nullptr);
  EXPECT_EQ(st.IO().OpenStream("/Future Pinball/Image 3000"), nullptr);
  const std::size_t indexed = 1 + layout.size() + 1 + 1;  // "Future Pinball", its streams, "Inner", "Deep"
  const std::size_t listed = 1 + (layout.size() + 1);     // the storage's path, its children
  const std::size_t looked_up = 2 * layout.size() + 3 + 2 + 3 + 2;
  EXPECT_EQ(st.IO().Dir().Visits(), indexed + listed + looked_up);
}

TEST_F(CompoundFile, CloseDropsStreams) {
  cfb::Storage st(Write("t.fpt", sample()));
  ASSERT_EQ(st.IO().Load(), cfb::kOk);
  ASSERT_NE(st.IO().OpenStream("/Future Pinball/Big"), nullptr);
  st.IO().Close();
  EXPECT_FALSE(st.IO().IsOpen());
  ASSERT_EQ(st.IO().Load(), cfb::kOk);  // loads again after a close
}

}  // namespace
