/*
 * Builds packed data, record streams, image streams, table data, compound files and bitmaps, then
 * checks raw bytes at fixed offsets, so that a builder and a reader sharing the same mistake
 * cannot agree with each other unnoticed. Where hostformat has a reader for the layout, the bytes
 * are also parsed back and compared with what went in. The failure tests mostly start from a good
 * buffer, damage one property of it, and expect false together with an error text. The tests share
 * no state; one of them writes to disk, in a directory of its own.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "tablebuilder/table_builder.h"

namespace {

using namespace tablebuilder;
namespace hf = hostformat;

// Copies through memcpy because off need not be aligned for a uint32_t. The bytes are taken in
// host order, so the expected values hold on a little-endian machine. There is no bounds check:
// off + 4 must not exceed b.size().
uint32_t U32At(const std::vector<uint8_t>& b, size_t off) {
  uint32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}
uint16_t U16At(const std::vector<uint8_t>& b, size_t off) {
  uint16_t v;
  std::memcpy(&v, b.data() + off, 2);
  return v;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Keeps the low 8 bits of each draw. The same seed gives the same bytes on every run, so a failure
// can be repeated.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// ---- LZO packing ----

TEST(Lzo, PackAndUnpackRoundTrip) {
  // The empty entry matters on its own: data() of an empty vector may be null, and packing it must
  // still yield the 8-byte header.
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      Bytes("a"),
      Bytes(std::string(100000, 'x')),  // compresses a lot
      RandomBytes(70000, 7),            // does not compress at all
      Bytes("Sub Foo()\r\n  AddDebugText \"hi\"\r\nEnd Sub\r\n"),
  };
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.size());
    const std::vector<uint8_t> packed = hf::LzoPack(in.data(), in.size());
    // Stops the test here if the header is incomplete, since the next checks read 4 bytes of mark
    // and 4 bytes of size without looking at the length.
    ASSERT_GE(packed.size(), 8u);
    EXPECT_EQ(0, std::memcmp(packed.data(), "zLZO", 4));
    EXPECT_EQ(U32At(packed, 4), in.size());
    EXPECT_TRUE(hf::IsLzoPacked(packed.data(), packed.size()));
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(hf::LzoUnpack(packed.data(), packed.size(), &out, &error)) << error;
    EXPECT_EQ(out, in);
  }
  // The round trip would also pass for a packer that merely stored its input. Demanding under 2000
  // bytes for 100000 equal ones, better than 50 to 1, shows that runs are really compressed.
  const std::vector<uint8_t> runs(100000, 'x');
  EXPECT_LT(hf::LzoPack(runs.data(), runs.size()).size(), 2000u);
}

TEST(Lzo, BadInputFailsWithAMessage) {
  const std::vector<uint8_t> text = Bytes(std::string(5000, 'q') + "tail");
  const std::vector<uint8_t> good = hf::LzoPack(text.data(), text.size());

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"no mark", Bytes("zLZX") });
  // Six bytes hold the whole mark but only two of the four size bytes.
  cases.push_back({"header only half there", {good.begin(), good.begin() + 6}});
  cases.push_back({"data cut short", {good.begin(), good.end() - 3}});
  {
    auto b = good;
    // Byte 4 is the low byte of the size. The text is 5004 bytes long, 0x138C, so flipping bit 0
    // declares 5005 while the data still yields 5004.
    b[4] ^= 0x01;  // unpacked size one off
    cases.push_back({"size one off", b});
  }
  {
    auto b = good;
    b[4] = b[5] = b[6] = 0;
    // With the three lower bytes zero the size reads 0x80000000, the most negative value of a
    // signed 32-bit integer.
    b[7] = 0x80;  // negative size
    cases.push_back({"negative size", b});
  }
  {
    auto b = good;
    const uint32_t huge = hf::kMaxUnpackedSize + 1;
    std::memcpy(b.data() + 4, &huge, 4);
    cases.push_back({"size over the limit", b});
  }
  {
    auto b = good;
    // Starts at 8 to leave the mark and size intact, so the failure has to come from the packed
    // data. The filler runs 0xF7, 0xF6 and so on downwards.
    for (size_t i = 8; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0xFF - i);
    cases.push_back({"garbage data", b});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out{1, 2, 3};
    std::string error;
    EXPECT_FALSE(hf::LzoUnpack(c.bytes.data(), c.bytes.size(), &out, &error));
    EXPECT_FALSE(error.empty());
  }
}

// ---- Record streams ----

TEST(Records, LayoutIsLenTagPayload) {
  std::vector<uint8_t> b;
  hf::AppendInt32Record(&b, 0xA0B0C0D0, -2);
  hf::AppendStringRecord(&b, 7, "abc");
  // The integer record takes 4 length + 4 tag + 4 value = 12 bytes. The string record takes 4
  // length + 4 tag + 4 character count + 3 characters = 15, with no padding and no terminator.
  ASSERT_EQ(b.size(), 12u + 15u);
  EXPECT_EQ(U32At(b, 0), 8u);  // len counts the tag and the payload
  EXPECT_EQ(U32At(b, 4), 0xA0B0C0D0u);
  EXPECT_EQ(U32At(b, 8), 0xFFFFFFFEu);
  // 11 is 4 for the tag, 4 for the character count and 3 for the characters; the length field does
  // not count itself.
  EXPECT_EQ(U32At(b, 12), 11u);
  EXPECT_EQ(U32At(b, 16), 7u);
  EXPECT_EQ(U32At(b, 20), 3u);
  EXPECT_EQ(0, std::memcmp(b.data() + 24, "abc", 3));

  std::vector<hf::Record> records;
  std::string error;
  ASSERT_TRUE(hf::WalkRecords(b.data(), b.size(), &records, &error)) << error;
  ASSERT_EQ(records.size(), 2u);
  int32_t v;
  std::string s;
  EXPECT_TRUE(hf::ReadInt32(records[0], &v));
  EXPECT_EQ(v, -2);
  EXPECT_TRUE(hf::ReadString(records[1], &s));
  EXPECT_EQ(s, "abc");
  // The offset points at the record's length field, not at its payload, so the second record
  // starts right after the first one's 12 bytes.
  EXPECT_EQ(records[1].offset, 12u);
}

TEST(Records, WalkStopsAtABrokenRecord) {
  std::vector<uint8_t> good;
  hf::AppendInt32Record(&good, 1, 10);
  struct Case {
    const char* what;
    std::vector<uint8_t> tail;
  };
  // A length below 4 could not even cover the tag. In the last case 9 is declared but 8 bytes
  // follow the length field, so it is over by exactly one.
  const Case cases[] = {
      {"fewer than 8 bytes left", {5, 0, 0, 0, 1}},
      {"length below 4", {3, 0, 0, 0, 9, 9, 9, 9}},
      {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 9, 9, 9, 9}},
      {"length past the end", {9, 0, 0, 0, 9, 9, 9, 9, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = good;
    b.insert(b.end(), c.tail.begin(), c.tail.end());
    std::vector<hf::Record> records;
    std::string error;
    EXPECT_FALSE(hf::WalkRecords(b.data(), b.size(), &records, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(records.size(), 1u);  // the whole record before the fault is kept
  }
}

TEST(Records, StringRecordLongerThanItsPayloadIsRejected) {
  std::vector<uint8_t> b;
  // The string claims 10 characters but only 2 follow. The outer record length is correct, so
  // walking succeeds and the mismatch shows only when the payload is read as a string.
  const uint8_t payload[] = {10, 0, 0, 0, 'a', 'b'};
  hf::AppendRecord(&b, 1, payload, sizeof payload);
  std::vector<hf::Record> records;
  ASSERT_TRUE(hf::WalkRecords(b.data(), b.size(), &records, nullptr));
  std::string s;
  EXPECT_FALSE(hf::ReadString(records[0], &s));
}

TEST(Records, SlopeWord) {
  struct Case {
    uint32_t word;
    double degrees;
  };
  // A slope word is either a small whole number of degrees or the bits of a float. 10 is still
  // read as ten degrees, while 11 is already taken as float bits; 0x41400000 is the float 12.0.
  const Case cases[] = {
      {7, 7.0},
      {1, 1.0},
      {10, 10.0},
      {0x41400000, 12.0},
      {hf::SlopeWordFromDegrees(6.0f), 6.0},
      {11, static_cast<double>(std::bit_cast<float>(uint32_t{11}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(hf::SlopeFromWord(c.word), c.degrees);
  }
  // Pins the value without relying on bit_cast: 11 as float bits is the denormal 11 * 2^-149,
  // about 1.54e-44.
  EXPECT_NEAR(hf::SlopeFromWord(11), 1.54e-44, 1e-46);
}

// ---- Table Data ----

TEST(TableData, RecordsRoundTripAndLieWhereReadersLook) {
  TableSpec spec;
  spec.width = 501;
  spec.length = 1203;
  spec.height_a = 90;
  spec.height_b = 4;
  spec.slope_word = 7;
  spec.first_tag = 0x80000010;
  spec.backbox_width = 640;
  spec.backbox_height = 480;
  spec.extra_records.push_back({0x1234, {1, 2, 3}});
  spec.script = "Sub X()\r\nEnd Sub\r\n";
  const std::vector<uint8_t> b = BuildTableData(spec);

  // First record: [len 8][tag][Width].
  EXPECT_EQ(U32At(b, 0), 8u);
  EXPECT_EQ(U32At(b, 4), 0x80000010u);
  EXPECT_EQ(U32At(b, 8), 501u);

  std::vector<hf::Record> records;
  ASSERT_TRUE(hf::WalkRecords(b.data(), b.size(), &records, nullptr));
  // Five leading records for the sizes, heights and slope, two for the backbox, one extra and the
  // script make nine.
  ASSERT_EQ(records.size(), 9u);
  // Tags are compared by their distance from the first record's tag, because first_tag shifts them
  // all and only the difference is fixed.
  EXPECT_EQ(records[5].tag - records[0].tag, hf::kBackboxWidthTag);
  EXPECT_EQ(records[6].tag - records[0].tag, hf::kBackboxHeightTag);
  // The script record's tag is itself the LZO mark. Skipping the 4-byte length therefore lands on
  // an ordinary packed block, with the unpacked size 4 bytes further on, at offset + 8.
  EXPECT_EQ(0, std::memcmp(b.data() + records[8].offset + 4, "zLZO", 4));
  EXPECT_EQ(U32At(b, records[8].offset + 8), spec.script->size());

  hf::TableData t;
  std::string error;
  ASSERT_TRUE(hf::ParseTableData(b.data(), b.size(), &t, &error)) << error;
  EXPECT_EQ(t.width, 501);
  EXPECT_EQ(t.length, 1203);
  EXPECT_EQ(t.height_a, 90);
  EXPECT_EQ(t.height_b, 4);
  EXPECT_EQ(t.slope_deg, 7.0);
  EXPECT_TRUE(t.has_backbox_width && t.has_backbox_height);
  EXPECT_EQ(t.backbox_width, 640);
  EXPECT_EQ(t.backbox_height, 480);
  ASSERT_TRUE(t.has_script);
  EXPECT_EQ(t.script, *spec.script);
}

TEST(TableData, ScriptAndBackboxAreOptional) {
  TableSpec spec;
  // The three fields are cleared explicitly so that the test does not depend on the defaults of
  // TableSpec. The slope is left alone, and its default must read as 6 degrees.
  spec.script.reset();
  spec.backbox_width.reset();
  spec.backbox_height.reset();
  const std::vector<uint8_t> b = BuildTableData(spec);
  hf::TableData t;
  ASSERT_TRUE(hf::ParseTableData(b.data(), b.size(), &t, nullptr));
  EXPECT_FALSE(t.has_script);
  EXPECT_FALSE(t.has_backbox_width);
  EXPECT_FALSE(t.has_backbox_height);
  EXPECT_NEAR(t.slope_deg, 6.0, 1e-9);
}

TEST(TableData, BrokenStreamsFail) {
  TableSpec spec;
  spec.script = std::string(3000, 'k');
  const std::vector<uint8_t> good = BuildTableData(spec);
  // Each of the leading integer records is 12 bytes, so this keeps four whole ones and ends on a
  // record boundary. The walk finds nothing wrong; the parser has to notice that a required record
  // is absent.
  std::vector<uint8_t> four_records(good.begin(), good.begin() + 4 * 12);
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  std::vector<uint8_t> bad_script = good;
  // Changes bytes inside the packed script without touching any length, so the records still walk
  // cleanly and only unpacking can fail.
  bad_script[bad_script.size() - 2] ^= 0x55;
  bad_script[bad_script.size() - 3] ^= 0x55;
  for (const auto* b : {&four_records, &cut, &bad_script}) {
    hf::TableData t;
    std::string error;
    EXPECT_FALSE(hf::ParseTableData(b->data(), b->size(), &t, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(TableData, TagsThatWouldReadAsTheScriptAreRefused) {
  TableSpec spec;
  // Chosen so that first_tag + kBackboxWidthTag equals kLzoTag: the backbox width record would
  // carry the script's mark, and a reader searching for the script could stop there.
  spec.first_tag = hf::kLzoTag - hf::kBackboxWidthTag;
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_FALSE(BuildTable(spec, &out, &error));
  EXPECT_NE(error.find("zLZO"), std::string::npos);
}

// ---- Image streams ----

TEST(ImageStream, RawAndPackedDataRoundTrip) {
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed);
    TableImage img;
    img.name = "Ball Dirt";
    img.import_path = "c:\\x\\pic.GIF";
    // Random bytes do not shrink, so the packed pass also shows that the packed form is kept when
    // it saves nothing.
    img.data = RandomBytes(3000, 3);
    img.packed = packed;
    img.base_tag = 0xFFFFFFF0;  // the data tag wraps around
    const std::vector<uint8_t> b = BuildImageStream(img);
    std::vector<hf::Record> records;
    ASSERT_TRUE(hf::WalkRecords(b.data(), b.size(), &records, nullptr));
    ASSERT_EQ(records.size(), 11u);
    EXPECT_EQ(records[10].tag, 0xFFFFFFF0u + hf::kImageDataTag);
    EXPECT_EQ(hf::IsLzoPacked(records[10].payload, records[10].size), packed);

    hf::ImageStream s;
    std::string error;
    ASSERT_TRUE(hf::ParseImageStream(b.data(), b.size(), &s, &error)) << error;
    EXPECT_EQ(s.name, "Ball Dirt");
    EXPECT_EQ(s.import_path, "c:\\x\\pic.GIF");
    EXPECT_EQ(s.packed, packed);
    // The parser hands back the plain bytes in both passes; the packed flag only tells how they
    // were stored.
    EXPECT_EQ(s.data, img.data);
  }
}

TEST(ImageStream, MissingOrMistaggedDataFails) {
  TableImage img;
  img.name = "n";
  img.import_path = "p.bmp";
  img.data = {1, 2, 3};
  std::vector<uint8_t> b = BuildImageStream(img);
  std::vector<hf::Record> records;
  ASSERT_TRUE(hf::WalkRecords(b.data(), b.size(), &records, nullptr));
  // Cuts exactly where the data record begins, leaving ten whole records, so the failure is due to
  // the absent record and not to a broken length.
  std::vector<uint8_t> short_stream(b.begin(), b.begin() + records[10].offset);
  std::vector<uint8_t> wrong_tag = b;
  // Offset + 4 is the low byte of the tag. The length before it stays valid, so only the tag check
  // can refuse the stream.
  wrong_tag[records[10].offset + 4] ^= 1;
  for (const auto* s : {&short_stream, &wrong_tag}) {
    hf::ImageStream out;
    std::string error;
    EXPECT_FALSE(hf::ParseImageStream(s->data(), s->size(), &out, &error));
    EXPECT_FALSE(error.empty());
  }
}

// A declared size beyond what the packed bytes can give (three bytes claiming
// 64 MB) is refused by the shared bound, before the host allocates it.
TEST(ImageStream, PackedSizeBeyondWhatItsBytesGiveIsRefusedUnread) {
  TableImage img;
  img.name = "forged";
  img.import_path = "p.bmp";
  // Laid out as the mark, the little-endian size 0x04000000 (67108864), then three bytes of packed
  // data.
  img.data = {'z', 'L', 'Z', 'O', 0x00, 0x00, 0x00, 0x04, 0x11, 0x00, 0x00};
  const std::vector<uint8_t> b = BuildImageStream(img);
  hf::ImageStream out;
  std::string error;
  EXPECT_FALSE(hf::ParseImageStream(b.data(), b.size(), &out, &error));
  EXPECT_NE(error.find("more than its 3 packed bytes can give"), std::string::npos) << error;
  EXPECT_TRUE(out.data.empty());
  // The bound is the ratio the packer can reach: the largest size three bytes
  // may declare passes the bound and fails only in the decoder.
  const std::vector<uint8_t> three = {0x11, 0x00, 0x00};
  std::vector<uint8_t> unpacked;
  EXPECT_FALSE(hf::LzoDecompress(three.data(), three.size(), packing::LzoMaxUnpacked(3), &unpacked, &error));
  // The string still holds the earlier refusal when the decoder is called, so this passes only if
  // the decoder replaces it with a message of its own.
  EXPECT_EQ(error.find("can give"), std::string::npos) << error;
}

// ---- Compound files ----

TEST(Compound, HeaderHasWhatTableReadersCheck) {
  struct Case {
    uint32_t sector_size;
    uint16_t shift;
  };
  // The header stores the sector size as a power of two: 1 << 9 is 512 and 1 << 12 is 4096.
  for (const Case c : {Case{512, 9}, Case{4096, 12}}) {
    SCOPED_TRACE(c.sector_size);
    TableSpec spec = DemoTable();
    spec.compound.sector_size = c.sector_size;
    std::vector<uint8_t> b;
    std::string error;
    ASSERT_TRUE(BuildTable(spec, &b, &error)) << error;
    const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    EXPECT_EQ(0, std::memcmp(b.data(), signature, 8));
    EXPECT_EQ(U16At(b, 0x1E), c.shift);
    // Mini sectors are 1 << 6 = 64 bytes for both sector sizes.
    EXPECT_EQ(U16At(b, 0x20), 6);
    EXPECT_EQ(U32At(b, 0x38), 4096u);  // mini stream cutoff
    EXPECT_GT(U32At(b, 0x2C), 0u);     // FAT sectors
    EXPECT_EQ(b.size() % c.sector_size, 0u);
  }
}

TEST(Compound, BadRequestsFail) {
  struct Case {
    const char* what;
    std::vector<CompoundEntry> entries;
    uint32_t sector_size;
  };
  // Every entry breaks one rule. 32 characters is one more than a compound file name can hold, as
  // its 64-byte field also needs a terminator. The last case needs s/a to be a stream and a
  // storage at once.
  const Case cases[] = {
      {"sector size", {{"a", {1}}}, 1024},
      {"empty name", {{"s//a", {1}}}, 512},
      {"name too long", {{std::string(32, 'n'), {1}}}, 512},
      {"forbidden character", {{"a:b", {1}}}, 512},
      {"same path twice", {{"s/a", {1}}, {"s/a", {2}}}, 512},
      {"stream used as storage", {{"s/a", {1}}, {"s/a/b", {2}}}, 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(BuildCompound(c.entries, CompoundOptions{c.sector_size}, &out, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(Files, WriteFileWholeReplacesAndLeavesNoTemporary) {
  // The process id keeps test runs going on at the same time out of each other's directory, which
  // the entry count below relies on.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tb-files-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "t.fpt").string();
  std::string error;
  ASSERT_TRUE(WriteFileWhole(path, {1, 2, 3, 4}, &error)) << error;
  // The second content is shorter than the first, so overwriting in place without truncating would
  // leave 3 and 4 behind and fail the comparison.
  ASSERT_TRUE(WriteFileWhole(path, {9, 8}, &error)) << error;
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadFileWhole(path, &back, &error)) << error;
  EXPECT_EQ(back, (std::vector<uint8_t>{9, 8}));
  // One entry means only the target remains; a leftover temporary file would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  EXPECT_FALSE(WriteFileWhole((dir / "missing" / "t.fpt").string(), {1}, &error));
  std::filesystem::remove_all(dir);
}

TEST(Bmp, CheckerHeaderAndPixels) {
  // Five by three pixels in squares of two, with red in the low byte of a colour and blue in the
  // third. Pixel 2 is thus the first of the second square, at byte 2 * 3 = 6 of its row.
  const std::vector<uint8_t> b = MakeCheckerBmp(5, 3, 2, 0x000000FF, 0x00FF0000);
  const size_t row = 16;  // 15 bytes padded to 4
  // 54 is the 14-byte file header plus the 40-byte info header, so the total is 54 + 48 = 102.
  ASSERT_EQ(b.size(), 54 + 3 * row);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(U32At(b, 2), b.size());
  EXPECT_EQ(U32At(b, 10), 54u);
  EXPECT_EQ(U32At(b, 18), 5u);
  EXPECT_EQ(U32At(b, 22), 3u);
  EXPECT_EQ(U16At(b, 28), 24);
  // Top-left pixel (last row in the file) is colour a, red: B G R = 0 0 255.
  const size_t top = 54 + 2 * row;
  EXPECT_EQ(b[top + 0], 0);
  EXPECT_EQ(b[top + 2], 255);
  // Pixel (2, 0) is colour b, blue.
  EXPECT_EQ(b[top + 6], 255);
  EXPECT_EQ(b[top + 8], 0);
}

}  // namespace
