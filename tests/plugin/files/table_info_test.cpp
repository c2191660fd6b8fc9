// The table reader over real table files written by the test builder, real
// zip packs and real files beside the table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "files/fpt_file_reader/compound_file.h"
#include "files/fpt_file_reader/table_info.h"
#include "files/fpt_file_reader/table_records.h"
#include "tablebuilder/table_builder.h"
#include "win/kernel.h"

namespace fs = std::filesystem;
using tablebuilder::PackMember;
using tablebuilder::TableImage;
using tablebuilder::TableSpec;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

void PutU32(std::vector<uint8_t>* v, std::size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) (*v)[at + i] = uint8_t(x >> (8 * i));
}

void Spit(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> g_scripts;
std::string g_config_dir;

std::string ConfigPath(const char* name, const char* ext) { return g_config_dir + "/" + name + "." + ext; }
void TakeScript(const char* text) { g_scripts.push_back(text); }
const char* g_command_line = "";
const char* CommandLine() { return g_command_line; }

class TableInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("tableinfo_" + std::to_string(getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "jix");
    g_config_dir = (dir_ / "jix").string();
    g_scripts.clear();
    g_command_line = "";
    TableInfo::Reset();
    TableInfo::Services& s = TableInfo::GetServices();
    s = TableInfo::Services{};
    s.config_path = ConfigPath;
    s.command_line = CommandLine;
    s.script_consumers = {TakeScript};
  }
  void TearDown() override {
    TableInfo::Reset();
    TableInfo::GetServices() = TableInfo::Services{};
    fs::remove_all(dir_);
  }

  fs::path Write(const std::string& name, const TableSpec& spec) {
    const fs::path p = dir_ / name;
    std::string error;
    EXPECT_TRUE(tablebuilder::WriteTable(p.string(), spec, &error)) << error;
    return p;
  }
  fs::path WritePack(const fs::path& p, const std::vector<PackMember>& members) {
    std::string error;
    EXPECT_TRUE(tablebuilder::WritePack(p.string(), members, &error)) << error;
    return p;
  }

  fs::path dir_;
};

// ---- Decoding pieces -----------------------------------------------------------

TEST(TableRecords, TableIdIsMacXorFileSize) {
  const uint8_t mac[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
  EXPECT_EQ(fpt::FormatTableId(mac, 16, 0x12345), "00012344000123470001234600012341");
  EXPECT_EQ(fpt::FormatTableId(mac, 15, 0x12345), std::string(32, '0'));
  EXPECT_EQ(fpt::FormatTableId(nullptr, 0, 7), std::string(32, '0'));
}

TEST(TableRecords, SlopeWords) {
  struct Case {
    uint32_t word;
    double slope;
  } cases[] = {{7, 7.0}, {1, 1.0}, {10, 10.0}, {0x41400000, 12.0}, {0, 0.0},
               {11, double(std::bit_cast<float>(uint32_t(11)))}, {0x40C00000, 6.0}};
  for (const auto& c : cases) EXPECT_EQ(fpt::SlopeFromWord(c.word), c.slope) << std::hex << c.word;
  EXPECT_GT(fpt::SlopeFromWord(11), 1.5e-44);
  EXPECT_LT(fpt::SlopeFromWord(11), 1.6e-44);
}

TEST(TableRecords, ScriptXmlBlocks) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  struct Case {
    const char* what;
    std::string script;
    std::string xml;
  } cases[] = {
      {"three lines", "x = 1\r\n'" + decl + "\r\n'<document a=\"1\"/>\r\n'</document>\r\ny = 2\r\n",
       decl + "\r\n<document a=\"1\"/>\r\n</document>\r\n"},
      {"blank before the declaration", "' " + decl + "\r\n'<a/>\r\n'</document>\r\n", ""},
      {"any case, LF and CR breaks", "'<?XML VERSION=\"1.0\" ENCODING=\"UTF-8\"?>\n'<b/>\r'</DOCUMENT>\n\r",
       "<?XML VERSION=\"1.0\" ENCODING=\"UTF-8\"?>\n<b/>\r</DOCUMENT>\n\r"},
      {"code lines inside a block are left out", "'" + decl + "\nDim a\n'<c/>\n'</document>\n",
       decl + "\n<c/>\n</document>\n"},
      {"two blocks join", "'" + decl + "\n'</document>\n' other\n'" + decl + "\n'</document>",
       decl + "\n</document>\n" + decl + "\n</document>"},
      {"a break pair of the same character is two lines", "'" + decl + "\r\r'x\r'</document>\r",
       decl + "\rx\r</document>\r"},
      {"lines after the end are ignored", "'" + decl + "\n'</document>\n'<late/>\n", decl + "\n</document>\n"},
      {"unterminated block runs to the end", "'" + decl + "\n'<d/>", decl + "\n<d/>"},
      {"no apostrophe lines", "Sub A\nEnd Sub\n", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fpt::ExtractScriptXml(c.script.data(), c.script.size()), c.xml) << c.what;
}

TEST(TableRecords, TableNamesAndBasePaths) {
  struct Case {
    const char* path;
    const char* name;
    const char* base;
  } cases[] = {
      {"d:/tables/t.fpt", "t", "d:/tables/t"},
      {"C:\\Games\\Tables\\My Table.fpt", "My Table", "C:\\Games\\Tables\\My Table"},
      {"C:\\Tables/odd\\a.b.FPT", "a.b", "C:\\Tables/odd\\a.b"},
      {"C:\\dir.v2\\table", "table", "C:\\dir.v2\\table"},
      {"t.fpt", "t", "t"},
      {"C:\\x\\...fpt", "_", "C:\\x\\.."},
      {"C:\\x\\a<b>|c?.fpt", "a_b__c_", "C:\\x\\a<b>|c?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fpt::TableNameFromPath(c.path), c.name) << c.path;
    EXPECT_EQ(fpt::BasePathFromPath(c.path), c.base) << c.path;
  }
}

TEST(TableRecords, WalkerStopsAtBadLengths) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int whole;
    bool truncated;
  } cases[] = {
      {"two records", {8, 0, 0, 0, 1, 0, 0, 0, 9, 9, 9, 9, 4, 0, 0, 0, 2, 0, 0, 0}, 2, false},
      {"length under the tag", {3, 0, 0, 0, 1, 0, 0, 0, 9, 9, 9, 9}, 0, true},
      {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, 0, true},
      {"huge length", {0xF0, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 9}, 0, true},
      {"past the end", {4, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 2, 0}, 1, true},
      {"tail under a header", {4, 0, 0, 0, 1, 0, 0, 0, 7}, 1, true},
  };
  for (const auto& c : cases) {
    fpt::RecordWalker walk(c.bytes.data(), c.bytes.size());
    fpt::Record r;
    int n = 0;
    while (walk.Next(&r)) {
      ASSERT_LE(r.payload + r.size, c.bytes.data() + c.bytes.size()) << c.what;
      ++n;
    }
    EXPECT_EQ(n, c.whole) << c.what;
    EXPECT_EQ(walk.Truncated(), c.truncated) << c.what;
  }
}

TEST(TableRecords, LzoSizesAreChecked) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "Sub Line" + std::to_string(i) + "\r\n";
  const std::vector<uint8_t> packed = fpt::LzoCompress(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  ASSERT_FALSE(packed.empty());
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(fpt::LzoDecompress(packed.data(), packed.size(), text.size(), &out, &error)) << error;
  EXPECT_EQ(std::string(out.begin(), out.end()), text);
  // A larger declared size is a bigger buffer; the script is what was produced.
  ASSERT_TRUE(fpt::LzoDecompress(packed.data(), packed.size(), text.size() + 100, &out, &error));
  EXPECT_EQ(out.size(), text.size());

  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    std::size_t declared;
  } bad[] = {
      {"declared too small", packed, text.size() - 1},
      {"cut short", std::vector<uint8_t>(packed.begin(), packed.begin() + packed.size() / 2), text.size()},
      {"garbage", Bytes("\xFF\xFF\xFF\xFF garbage that is not lzo at all"), 1000},
      {"over the limit", packed, fpt::kMaxUnpackedSize + 1},
  };
  for (const auto& c : bad) {
    error.clear();
    EXPECT_FALSE(fpt::LzoDecompress(c.data.data(), c.data.size(), c.declared, &out, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }
  // The "zLZO" form: a negative declared size and a header alone are refused.
  std::vector<uint8_t> form = Bytes("zLZO");
  form.insert(form.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  form.insert(form.end(), packed.begin(), packed.end());
  EXPECT_FALSE(fpt::LzoUnpack(form.data(), form.size(), &out, &error));
  EXPECT_FALSE(fpt::LzoUnpack(form.data(), 6, &out, &error));
}

// A packed 4096-square 32-bit picture (64 MiB of pixels and its 18-byte
// header) unpacks whole; a size past the limit does not. The stand-in host
// unpacks through the same library.
TEST(TableRecords, A4096SquarePictureUnpacks) {
  std::vector<uint8_t> tga(18 + std::size_t(4096) * 4096 * 4);
  tga[2] = 2;
  tga[13] = tga[15] = 0x10;  // 4096 x 4096
  tga[16] = 32;
  for (std::size_t i = 18; i < tga.size(); ++i) tga[i] = uint8_t((i >> 2) * 7 + (i >> 14));
  const std::vector<uint8_t> packed = fpt::LzoCompress(tga.data(), tga.size());
  ASSERT_FALSE(packed.empty());
  std::vector<uint8_t> form = Bytes("zLZO");
  const uint32_t size = uint32_t(tga.size());
  form.insert(form.end(), {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)});
  form.insert(form.end(), packed.begin(), packed.end());
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(fpt::LzoUnpack(form.data(), form.size(), &out, &error)) << error;
  EXPECT_TRUE(out == tga);
  out.clear();
  EXPECT_FALSE(fpt::LzoDecompress(packed.data(), packed.size(), fpt::kMaxUnpackedSize + 1, &out, &error));
  EXPECT_EQ(error, "packed data declares " + std::to_string(fpt::kMaxUnpackedSize + 1) + " bytes, over the limit");
}

// ---- Reading tables ------------------------------------------------------------

TEST_F(TableInfoTest, ReadsTheBuildersTable) {
  TableSpec spec = tablebuilder::DemoTable();
  const std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<document>\n <ball mass=\"1.5\"/>\n</document>";
  spec.script = "Option Explicit\r\n" + tablebuilder::XmlCommentLines(xml) + "Dim x\r\n";
  spec.width = 600;
  spec.length = 1250;
  spec.height_a = 130;
  spec.height_b = 4;
  spec.slope_word = 0x41400000;
  spec.backbox_width = 512;
  spec.backbox_height = 777;
  const fs::path p = Write("Demo Table.fpt", spec);
  const auto size = static_cast<uint32_t>(fs::file_size(p));

  TableInfo::ReadInfo(p.c_str());
  EXPECT_EQ(TableInfo::LastError, "");
  EXPECT_EQ(TableInfo::TablePath, p.string());
  EXPECT_EQ(TableInfo::FileSize, int32_t(size));
  char id[33];
  std::snprintf(id, sizeof id, "%08X%08X%08X%08X", 0x6A1B2C3Du ^ size, 0x11223344u ^ size, 0x55667788u ^ size,
                0x0BADF00Du ^ size);
  EXPECT_STREQ(TableInfo::TableId, id);
  EXPECT_EQ(TableInfo::Width, 600);
  EXPECT_EQ(TableInfo::Length, 1250);
  EXPECT_EQ(TableInfo::HeightA, 130);
  EXPECT_EQ(TableInfo::HeightB, 4);
  EXPECT_EQ(TableInfo::Slope, 12.0);
  EXPECT_EQ(TableInfo::BackboxWidth, 512);
  EXPECT_EQ(TableInfo::BackboxHeight, 777);
  ASSERT_EQ(g_scripts.size(), 1u);
  EXPECT_EQ(g_scripts[0], *spec.script);
  EXPECT_EQ(TableInfo::ScriptXml,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<document>\r\n <ball mass=\"1.5\"/>\r\n</document>\r\n");
  EXPECT_STREQ(TableInfo::TableName, "Demo Table");
  EXPECT_EQ(TableInfo::TableBasePath, (dir_ / "Demo Table").string());
  EXPECT_EQ(TableInfo::OwnXmlPath, (dir_ / "Demo Table.xml").string());
  EXPECT_EQ(TableInfo::XmlPath, "");  // neither the table's nor JIX's default
  EXPECT_EQ(TableInfo::XmlState, 0);
  EXPECT_TRUE(TableInfo::PackData.empty());
  EXPECT_FALSE(TableInfo::OpeningTable);
}

TEST_F(TableInfoTest, WindowsPathsInAnyCaseReachTheFile) {
  const fs::path p = Write("cased.fpt", tablebuilder::DemoTable());
  std::string win_path = win::ToWindowsPath(p.string());
  for (char& c : win_path) c = char(std::toupper(static_cast<unsigned char>(c)));
  TableInfo::ReadInfo(win_path.c_str());
  EXPECT_EQ(TableInfo::FileSize, int32_t(fs::file_size(p)));
  EXPECT_EQ(TableInfo::Width, 530);
  EXPECT_STREQ(TableInfo::TableName, "CASED");
}

TEST_F(TableInfoTest, MissingScriptClearsThePreviousXmlButDimensionsStay) {
  TableSpec with = tablebuilder::DemoTable();
  with.script = tablebuilder::XmlCommentLines("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n</document>");
  TableInfo::ReadInfo(Write("a.fpt", with).c_str());
  ASSERT_FALSE(TableInfo::ScriptXml.empty());

  TableSpec without = tablebuilder::DemoTable();
  without.script.reset();
  TableInfo::ReadInfo(Write("b.fpt", without).c_str());
  EXPECT_EQ(TableInfo::ScriptXml, "");
  EXPECT_STREQ(TableInfo::TableName, "b");

  // A compound file without "Table Data" keeps the dimensions read before.
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(tablebuilder::BuildCompound({{"Future Pinball/Other", Bytes("x")}}, {}, &bytes, &error)) << error;
  Spit(dir_ / "c.fpt", bytes);
  TableInfo::ReadInfo((dir_ / "c.fpt").c_str());
  EXPECT_EQ(TableInfo::Width, 530);
  EXPECT_EQ(TableInfo::Length, 1100);
  EXPECT_EQ(TableInfo::TableId, std::string(32, '0'));
}

TEST_F(TableInfoTest, UnreadableFilesAreRefusedWithAMessage) {
  struct Case {
    const char* what;
    bool exists;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"missing", false, {}},
      {"empty", true, {}},
      {"text file", true, Bytes("this is not a table\n")},
      {"signature only", true, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}},
  };
  for (const auto& c : cases) {
    const fs::path p = dir_ / "bad.fpt";
    fs::remove(p);
    if (c.exists) Spit(p, c.bytes);
    TableInfo::ReadInfo(p.c_str());
    EXPECT_FALSE(TableInfo::LastError.empty()) << c.what;
    EXPECT_EQ(TableInfo::FileSize, int32_t(c.bytes.size())) << c.what;
    EXPECT_EQ(std::string(TableInfo::TableId), std::string(32, '0')) << c.what;
    EXPECT_STREQ(TableInfo::TableName, "bad") << c.what;
  }
}

TEST_F(TableInfoTest, XmlAndPackFallBackToJixsOwn) {
  const fs::path table = Write("t.fpt", tablebuilder::DemoTable());
  Spit(dir_ / "jix" / "default.xml", Bytes("<default/>"));
  TableInfo::ReadInfo(table.c_str());
  EXPECT_EQ(TableInfo::XmlPath, g_config_dir + "/default.xml");
  EXPECT_EQ(TableInfo::XmlText, "<default/>");
  EXPECT_EQ(TableInfo::XmlState, 1);
  EXPECT_EQ(TableInfo::ZipPath, g_config_dir + "/default.zip");
  EXPECT_TRUE(TableInfo::PackData.empty());

  // The table's own XML wins; with a pack beside it the pack is in force and
  // the XML is never re-read.
  Spit(dir_ / "t.xml", Bytes("<own/>"));
  WritePack(dir_ / "t.zip", {{"a.txt", Bytes("A")}});
  TableInfo::ReadInfo(table.c_str());
  EXPECT_EQ(TableInfo::ZipPath, (dir_ / "t.zip").string());
  EXPECT_EQ(TableInfo::XmlPath, (dir_ / "t.zip").string());
  EXPECT_EQ(TableInfo::XmlText, "<own/>");
  EXPECT_EQ(TableInfo::XmlState, 0);
  ASSERT_EQ(TableInfo::PackData.size(), fs::file_size(dir_ / "t.zip") + 1);
  EXPECT_EQ(TableInfo::PackData.back(), 0);

  // JIX's default pack serves a table without one.
  fs::remove(dir_ / "t.zip");
  fs::rename(dir_ / "jix" / "default.xml", dir_ / "jix" / "unused.xml");
  WritePack(dir_ / "jix" / "default.zip", {{"b.txt", Bytes("B")}});
  TableInfo::ReadInfo(table.c_str());
  EXPECT_EQ(TableInfo::ZipPath, g_config_dir + "/default.zip");
  const uint8_t* b = TableInfo::FindPackResource("B.TXT");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[0], 'B');
}

TEST_F(TableInfoTest, ReloadXmlModes) {
  const fs::path table = Write("t.fpt", tablebuilder::DemoTable());
  Spit(dir_ / "t.xml", Bytes("<one/>"));
  TableInfo::ReadInfo(table.c_str());
  ASSERT_EQ(TableInfo::XmlState, 1);
  Spit(dir_ / "t.xml", Bytes("<two/>"));
  TableInfo::ReloadXml(2);  // first request: used as read
  EXPECT_EQ(TableInfo::XmlState, 2);
  EXPECT_EQ(TableInfo::XmlText, "<one/>");
  TableInfo::ReloadXml(2);  // later ones re-read
  EXPECT_EQ(TableInfo::XmlText, "<two/>");

  // Mode 3 points back at the table's own file after a forced one.
  std::string cmd = "host.exe /FORCEPHYSIC \"" + (dir_ / "forced.XML").string() + "\"";
  g_command_line = cmd.c_str();
  Spit(dir_ / "forced.XML", Bytes("<forced/>"));
  TableInfo::ReadInfo(table.c_str());
  EXPECT_EQ(TableInfo::XmlPath, (dir_ / "forced.XML").string());
  EXPECT_EQ(TableInfo::XmlText, "<forced/>");
  EXPECT_EQ(TableInfo::OwnXmlPath, (dir_ / "t.xml").string());
  TableInfo::ReloadXml(3);
  EXPECT_EQ(TableInfo::XmlPath, (dir_ / "t.xml").string());
  EXPECT_EQ(TableInfo::XmlState, 2);
  TableInfo::ReloadXml(2);
  EXPECT_EQ(TableInfo::XmlText, "<two/>");

  // State 0 never re-reads.
  fs::remove(dir_ / "t.xml");
  g_command_line = "";
  TableInfo::ReadInfo(table.c_str());
  EXPECT_EQ(TableInfo::XmlState, 0);
  TableInfo::ReloadXml(2);
  EXPECT_EQ(TableInfo::XmlText, "");
}

TEST_F(TableInfoTest, CommandLineSwitches) {
  struct Case {
    const char* line;
    const char* xml;  // expected XmlPath, zip path ZipPath, "" for the table's own
    const char* zip;
    bool castar;
  } cases[] = {
      {"host.exe /forcephysic c:\\p\\X.XML", "c:\\p\\X.XML", "", false},
      {"host.exe /ForcePhysic \"c:\\my files\\p.zip\" /castar", "", "c:\\my files\\p.zip", true},
      {"host.exe /forcephysic c:\\p\\notes.txt", "", "", false},
      {"host.exe /CASTAR /forcephysic", "", "", true},
      {"\"c:\\program files\\host.exe\"   /forcephysic   a.xml  ", "a.xml", "", false},
  };
  for (const auto& c : cases) {
    TableInfo::XmlPath = "own.xml";
    TableInfo::ZipPath = "own.zip";
    TableInfo::OwnXmlPath = "own.xml";
    TableInfo::ParseCommandLine(c.line);
    EXPECT_EQ(TableInfo::XmlPath, *c.xml ? c.xml : "own.xml") << c.line;
    EXPECT_EQ(TableInfo::ZipPath, *c.zip ? c.zip : "own.zip") << c.line;
    EXPECT_EQ(TableInfo::OwnXmlPath, "own.xml") << c.line;
    EXPECT_EQ(TableInfo::CastArSwitch, c.castar) << c.line;
    EXPECT_EQ(TableInfo::ForcedTrackerId, c.castar ? 4098 : 0) << c.line;
  }
}

TEST_F(TableInfoTest, PackMembersByNameWithoutCase) {
  std::vector<uint8_t> big(300000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + (i >> 9));
  WritePack(dir_ / "t.zip", {{"RCDATA/101.RCDATA", Bytes("<physics/>")},
                              {"Bitmap/7.Bitmap", big, false},
                              {"big/1.big", big},
                              {"empty/1.empty", {}}});
  TableInfo::ReadInfo(Write("t.fpt", tablebuilder::DemoTable()).c_str());
  ASSERT_FALSE(TableInfo::PackData.empty());

  struct Case {
    const char* name;
    std::size_t size;
  } cases[] = {{"RCDATA/101.RCDATA", 10}, {"rcdata/101.rcdata", 10}, {"RCDATA/101.rcdata", 10},
               {"BITMAP/7.BITMAP", big.size()}, {"Big/1.BIG", big.size()}};
  std::vector<const uint8_t*> found;
  for (const auto& c : cases) {
    const uint8_t* m = TableInfo::FindPackResource(c.name);
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(TableInfo::PackMemberSize, int(c.size)) << c.name;
    EXPECT_EQ(TableInfo::PackError, 0) << c.name;
    EXPECT_EQ(m[c.size], 0);
    EXPECT_EQ(m[c.size + 1], 0);
    if (c.size == big.size()) {
      EXPECT_EQ(std::memcmp(m, big.data(), big.size()), 0) << c.name;
    }
    found.push_back(m);
  }
  // Every buffer stays valid until the next table, and a member is unpacked
  // once: a lookup in any letter case returns the buffer of the first.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(found[0])), "<physics/>");
  EXPECT_EQ(found[1], found[0]);
  EXPECT_EQ(found[2], found[0]);
  EXPECT_EQ(TableInfo::PackMembers.size(), 3u);
  EXPECT_EQ(TableInfo::FindPackResource("big/1.big"), found[4]);
  EXPECT_EQ(TableInfo::PackMemberSize, int(big.size()));
  EXPECT_EQ(TableInfo::PackMembers.size(), 3u);

  for (const char* missing : {"RCDATA/102.RCDATA", "empty/1.empty", "", "RCDATA"}) {
    EXPECT_EQ(TableInfo::FindPackResource(missing), nullptr) << missing;
    EXPECT_EQ(TableInfo::PackMemberSize, 0) << missing;
  }
  TableInfo::ReadInfo(Write("u.fpt", tablebuilder::DemoTable()).c_str());
  EXPECT_TRUE(TableInfo::PackMembers.empty());
}

TEST_F(TableInfoTest, DamagedPacksAreRefused) {
  const fs::path table = Write("t.fpt", tablebuilder::DemoTable());
  // Not a zip at all.
  Spit(dir_ / "t.zip", Bytes("PK but not really an archive"));
  TableInfo::ReadInfo(table.c_str());
  ASSERT_FALSE(TableInfo::PackData.empty());
  EXPECT_EQ(TableInfo::FindPackResource("a.txt"), nullptr);
  EXPECT_EQ(TableInfo::PackError, 0x10000);
  EXPECT_FALSE(TableInfo::LastError.empty());

  // A member whose deflated bytes were overwritten: bad data or a CRC error.
  std::vector<uint8_t> text(5000);
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = uint8_t('a' + (i * 13) % 26);
  std::vector<uint8_t> zip;
  std::string error;
  ASSERT_TRUE(tablebuilder::BuildPack({{"a.txt", text}, {"b.txt", text, false}}, &zip, &error)) << error;
  std::vector<uint8_t> broken = zip;
  for (std::size_t i = 40; i < 60; ++i) broken[i] ^= 0x5A;  // inside a.txt's data
  const std::size_t b_data = std::search(zip.begin() + 30, zip.end(), text.begin(), text.begin() + 32) - zip.begin();
  ASSERT_LT(b_data, zip.size());
  broken[b_data + 100] ^= 0xFF;  // stored member: only the CRC can tell
  Spit(dir_ / "t.zip", broken);
  TableInfo::ReadInfo(table.c_str());
  EXPECT_EQ(TableInfo::FindPackResource("a.txt"), nullptr);
  EXPECT_EQ(TableInfo::FindPackResource("B.TXT"), nullptr);
  EXPECT_NE(TableInfo::PackError, 0);
  EXPECT_TRUE(TableInfo::PackMembers.empty());

  // Cut in the middle: the central directory is gone.
  Spit(dir_ / "t.zip", std::vector<uint8_t>(zip.begin(), zip.begin() + zip.size() / 2));
  TableInfo::ReadInfo(table.c_str());
  EXPECT_EQ(TableInfo::FindPackResource("a.txt"), nullptr);
  EXPECT_EQ(TableInfo::PackError, 0x10000);
}

// A member whose directory declares more than its packed bytes can give is
// refused before anything is allocated, with the sizes in the message.
TEST_F(TableInfoTest, PackMembersDeclaringMoreThanTheirDataAreRefused) {
  const fs::path table = Write("t.fpt", tablebuilder::DemoTable());
  std::vector<uint8_t> text(3000);
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = uint8_t('a' + (i * 7) % 26);
  std::vector<uint8_t> zip;
  std::string error;
  ASSERT_TRUE(tablebuilder::BuildPack({{"d.txt", text}, {"s.txt", text, false}}, &zip, &error)) << error;
  // Every header of a member (local 0x04034B50: sizes at 18/22; central
  // 0x02014B50: at 20/24) gets the declared unpacked size.
  const auto declare = [&](std::vector<uint8_t> bytes, const char* name, uint32_t size) {
    const std::string n = name;
    for (std::size_t at = 0; at + 46 < bytes.size(); ++at) {
      const uint32_t sig = fpt::ReadU32(&bytes[at]);
      const bool local = sig == 0x04034B50, central = sig == 0x02014B50;
      if (!local && !central) continue;
      const std::size_t name_at = at + (local ? 30 : 46);
      if (bytes.size() < name_at + n.size() || std::memcmp(&bytes[name_at], n.data(), n.size()) != 0) continue;
      PutU32(&bytes, at + (local ? 22 : 24), size);
    }
    return bytes;
  };
  struct Case {
    const char* member;
    uint32_t declared;
    const char* message;
  } cases[] = {
      {"d.txt", 200000000u, "declares 200000000 bytes"},
      {"s.txt", 3001u, "declares 3001 bytes"},
  };
  static int logged;
  TableInfo::GetServices().log_problem = [](const char*) { ++logged; };
  for (const auto& c : cases) {
    Spit(dir_ / "t.zip", declare(zip, c.member, c.declared));
    TableInfo::ReadInfo(table.c_str());
    ASSERT_FALSE(TableInfo::PackData.empty());
    logged = 0;
    for (int round = 0; round < 2; ++round) {
      TableInfo::LastError.clear();
      EXPECT_EQ(TableInfo::FindPackResource(c.member), nullptr) << c.member;
      EXPECT_EQ(TableInfo::PackMemberSize, 0);
      EXPECT_NE(TableInfo::LastError.find(c.message), std::string::npos) << TableInfo::LastError;
    }
    EXPECT_EQ(logged, 1) << "a refused member is looked at once";
    EXPECT_TRUE(TableInfo::PackMembers.empty());
  }
}

// A pack whose directory names one block several times (a second central
// entry copied from the first under another name of the same length): every
// name gets the one copy, unpacked once.
std::vector<uint8_t> WithSecondName(const std::vector<uint8_t>& zip, const std::string& name,
                                    const std::string& other) {
  std::vector<uint8_t> out = zip;
  for (std::size_t at = 0; at + 46 < zip.size(); ++at) {
    if (fpt::ReadU32(&zip[at]) != 0x02014B50) continue;
    const std::size_t n = zip[at + 28] | (zip[at + 29] << 8), m = zip[at + 30] | (zip[at + 31] << 8),
                      k = zip[at + 32] | (zip[at + 33] << 8);
    if (n != name.size() || std::memcmp(&zip[at + 46], name.data(), n) != 0) continue;
    std::vector<uint8_t> entry(zip.begin() + std::ptrdiff_t(at), zip.begin() + std::ptrdiff_t(at + 46 + n + m + k));
    std::copy(other.begin(), other.end(), entry.begin() + 46);
    out.insert(out.begin() + std::ptrdiff_t(at + entry.size()), entry.begin(), entry.end());
    const std::size_t end = out.size() - 22;  // the end record, no comment
    EXPECT_EQ(fpt::ReadU32(&out[end]), 0x06054B50u);
    for (std::size_t field : {end + 8, end + 10}) {
      const uint16_t count = uint16_t(out[field] | (out[field + 1] << 8)) + 1;
      out[field] = uint8_t(count);
      out[field + 1] = uint8_t(count >> 8);
    }
    PutU32(&out, end + 12, fpt::ReadU32(&out[end + 12]) + uint32_t(entry.size()));
    return out;
  }
  ADD_FAILURE() << "no central entry for " << name;
  return out;
}

TEST_F(TableInfoTest, NamesOfOneBlockShareOneCopyAndARefusalStays) {
  const fs::path table = Write("t.fpt", tablebuilder::DemoTable());
  std::vector<uint8_t> big(2000000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i % 251);
  std::vector<uint8_t> zip;
  std::string error;
  ASSERT_TRUE(tablebuilder::BuildPack({{"a.bin", big}, {"s.txt", Bytes("stored text, checked by its CRC"), false}},
                                      &zip, &error))
      << error;
  zip = WithSecondName(WithSecondName(zip, "a.bin", "b.bin"), "s.txt", "t.txt");
  Spit(dir_ / "t.zip", zip);
  TableInfo::ReadInfo(table.c_str());
  const uint8_t* a = TableInfo::FindPackResource("a.bin");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(TableInfo::FindPackResource("B.BIN"), a);
  EXPECT_EQ(TableInfo::PackMemberSize, int(big.size()));
  EXPECT_EQ(std::memcmp(a, big.data(), big.size()), 0);
  EXPECT_EQ(TableInfo::PackMembers.size(), 1u);

  // A member that fails its check is refused once and stays refused, under
  // each of its names: mending the pack's bytes in memory after the first
  // refusal shows that no later lookup unpacks it again.
  std::vector<uint8_t> broken = zip;
  const std::string text = "stored text, checked by its CRC";
  const std::size_t data = std::search(broken.begin(), broken.end(), text.begin(), text.end()) - broken.begin();
  ASSERT_LT(data, broken.size());
  broken[data + 3] ^= 0x20;
  Spit(dir_ / "t.zip", broken);
  TableInfo::ReadInfo(table.c_str());
  std::vector<std::string> logged;
  static std::vector<std::string>* sink;
  sink = &logged;
  TableInfo::GetServices().log_problem = [](const char* text) { sink->push_back(text); };
  EXPECT_EQ(TableInfo::FindPackResource("s.txt"), nullptr);
  EXPECT_NE(TableInfo::PackError, 0);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("damaged: s.txt"), std::string::npos) << logged[0];
  ASSERT_EQ(TableInfo::PackData.size(), zip.size() + 1);
  std::copy(zip.begin(), zip.end(), TableInfo::PackData.begin());
  for (const char* name : {"s.txt", "S.TXT", "t.txt"}) {
    TableInfo::LastError.clear();
    EXPECT_EQ(TableInfo::FindPackResource(name), nullptr) << name;
    EXPECT_NE(TableInfo::PackError, 0) << name;
    EXPECT_NE(TableInfo::LastError.find("damaged: s.txt"), std::string::npos) << name;
  }
  EXPECT_EQ(logged.size(), 1u) << "a refusal is logged once";
  EXPECT_NE(TableInfo::FindPackResource("a.bin"), nullptr);
  // A new table forgets what the last one refused.
  Spit(dir_ / "t.zip", zip);
  TableInfo::ReadInfo(table.c_str());
  EXPECT_NE(TableInfo::FindPackResource("t.txt"), nullptr);
}

// Each member is bounded alone, and the pack as a whole: what its members
// hold unpacked together stays under one budget (512 MB), so a small pack
// cannot fill the process. The pack was made by Info-ZIP's zip: two members
// of 200 MB, one of 120 MB and one of 100 MB, 631 KB in all.
TEST_F(TableInfoTest, APackHoldsAtMostItsBudgetUnpacked) {
  const fs::path table = Write("t.fpt", tablebuilder::DemoTable());
  std::ifstream in(TEST_DATA_DIR "/pack_budget.zip", std::ios::binary);
  const std::vector<uint8_t> zip{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(zip.size(), 600000u);
  Spit(dir_ / "t.zip", zip);
  TableInfo::ReadInfo(table.c_str());
  for (const char* name : {"1.bin", "2.bin"}) {
    const uint8_t* m = TableInfo::FindPackResource(name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(m[0], uint8_t(name[0] - '0'));
  }
  EXPECT_EQ(TableInfo::FindPackResource("3.bin"), nullptr);
  EXPECT_NE(TableInfo::LastError.find("more than 512 MB unpacked: 3.bin"), std::string::npos) << TableInfo::LastError;
  const uint8_t* fourth = TableInfo::FindPackResource("4.bin");
  ASSERT_NE(fourth, nullptr) << "a member that fits what is left is still served";
  EXPECT_EQ(fourth[(100u << 20) - 1], 4);
  EXPECT_EQ(TableInfo::PackMembers.size(), 3u);
}

// A table of a thousand "zLZO" records, each three bytes declaring 64 MB:
// only the first is unpacked, and its declared size is refused unallocated.
TEST_F(TableInfoTest, OnlyTheOneScriptRecordIsUnpacked) {
  const uint32_t kLzoRelative = fpt::kLzoTag - TableSpec{}.first_tag;
  std::vector<uint8_t> bogus(4);
  PutU32(&bogus, 0, 64u << 20);
  bogus.insert(bogus.end(), {0x11, 0x00, 0x00});
  const std::string script = "Sub Table1_Init()\r\nEnd Sub\r\n";
  std::vector<uint8_t> valid(4);
  PutU32(&valid, 0, uint32_t(script.size()));
  const std::vector<uint8_t> packed = fpt::LzoCompress(reinterpret_cast<const uint8_t*>(script.data()), script.size());
  valid.insert(valid.end(), packed.begin(), packed.end());

  struct Case {
    const char* what;
    bool valid_first;
    const char* script;
    const char* error;
  } cases[] = {
      {"all bogus", false, nullptr, "declares 67108864 bytes, more than its 3 packed bytes can give"},
      {"a script, then bogus ones", true, "Sub Table1_Init()", nullptr},
  };
  std::vector<std::string> logged;
  static std::vector<std::string>* g_logged;
  g_logged = &logged;
  TableInfo::GetServices().log_problem = [](const char* line) { g_logged->push_back(line); };
  for (const auto& c : cases) {
    TableSpec spec = tablebuilder::DemoTable();
    spec.script.reset();
    if (c.valid_first) spec.extra_records.push_back({kLzoRelative, valid});
    for (int i = 0; i < 1000; ++i) spec.extra_records.push_back({kLzoRelative, bogus});
    const std::vector<uint8_t> data = tablebuilder::BuildTableData(spec);
    ASSERT_LT(data.size(), 20000u);

    fpt::TableData t;
    fpt::ParseTableData(data.data(), data.size(), &t);
    EXPECT_EQ(t.skipped_scripts, c.valid_first ? 1000 : 999) << c.what;
    EXPECT_EQ(t.has_script, c.script != nullptr) << c.what;
    if (c.script) {
      EXPECT_EQ(t.script.rfind(c.script, 0), 0u) << c.what;
    }
    EXPECT_EQ(t.error.empty(), c.error == nullptr) << c.what << ": " << t.error;
    if (c.error) {
      EXPECT_NE(t.error.find(c.error), std::string::npos) << t.error;
    }

    // The builder keeps "zLZO" tags out of its extra records: the stream goes in whole.
    spec.extra_records.clear();
    spec.raw_table_data = data;
    logged.clear();
    g_scripts.clear();
    TableInfo::ReadInfo(Write("lzo.fpt", spec).c_str());
    EXPECT_EQ(TableInfo::Width, 530) << c.what;
    EXPECT_EQ(g_scripts.size(), c.script ? 1u : 0u) << c.what;
    if (c.error) {
      EXPECT_NE(TableInfo::LastError.find(c.error), std::string::npos) << TableInfo::LastError;
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_EQ(logged[0], "table reader: " + TableInfo::LastError + "\n");
    } else {
      EXPECT_EQ(TableInfo::LastError, "") << c.what;
      EXPECT_TRUE(logged.empty());
    }
  }
}

// The ratio bound refuses no real packer's output: the highest ratio LZO1X
// reaches (a long run of one byte) still unpacks.
TEST(TableRecords, LzoRatioBoundKeepsRealData) {
  for (std::size_t size : {std::size_t(1), std::size_t(4096), std::size_t(8u << 20)}) {
    const std::vector<uint8_t> zeros(size, 0);
    const std::vector<uint8_t> packed = fpt::LzoCompress(zeros.data(), zeros.size());
    ASSERT_FALSE(packed.empty());
    std::vector<uint8_t> out;
    std::string why;
    EXPECT_TRUE(fpt::LzoDecompress(packed.data(), packed.size(), size, &out, &why)) << size << ": " << why;
    EXPECT_EQ(out, zeros);
    // One byte more than the bound allows is refused unread.
    EXPECT_FALSE(fpt::LzoDecompress(packed.data(), packed.size(), fpt::LzoMaxUnpacked(packed.size()) + 1, &out, &why));
    EXPECT_NE(why.find("packed bytes can give"), std::string::npos) << why;
  }
}

// ---- Images ----------------------------------------------------------------------

struct Seen {
  std::string name;
  std::vector<uint8_t> data;
  bool owned;
};
std::vector<Seen> g_seen;
std::vector<void*> g_kept;
bool g_keep = false;

bool Consume(const std::string& name, void* data, int size, bool owned) {
  const auto* p = static_cast<const uint8_t*>(data);
  g_seen.push_back({name, std::vector<uint8_t>(p, p + size), owned});
  if (owned && g_keep) {
    g_kept.push_back(data);
    return false;
  }
  return true;
}
bool OnlyB(const std::string& name) { return name.find('B') != std::string::npos; }

TEST_F(TableInfoTest, ImagesByTypeFilterAndOwnership) {
  TableSpec spec = tablebuilder::DemoTable();
  spec.images.clear();
  const std::vector<uint8_t> gif_a = Bytes("GIF89a first"), gif_b = Bytes("GIF89a second, packed");
  auto image = [](const char* stream, const char* name, const char* path, std::vector<uint8_t> data, bool packed) {
    TableImage i;
    i.stream_name = stream;
    i.name = name;
    i.import_path = path;
    i.data = std::move(data);
    i.packed = packed;
    return i;
  };
  spec.images.push_back(image("Image 1", "A gif", "C:\\art\\a.GIF", gif_a, false));
  spec.images.push_back(image("Image 2", "B gif", "c:\\art\\b.gif", gif_b, true));
  spec.images.push_back(image("Image 3", "C bmp", "c:\\art\\c.bmp", Bytes("BM..."), false));
  spec.images.push_back(image("Image 4", "D short", "gif", Bytes("short path"), false));
  spec.images.push_back(image("Image 5", "E short", "x", Bytes("tiny path"), true));
  // Hand-made streams: data under another tag (skipped), a damaged packed
  // image (the walk goes on past it).
  const auto stream = [](const std::string& name, uint32_t data_tag, std::vector<uint8_t> data) {
    std::vector<uint8_t> out;
    const auto add = [&](uint32_t tag, std::vector<uint8_t> payload) {
      std::vector<uint8_t> rec(8);
      PutU32(&rec, 0, uint32_t(payload.size() + 4));
      PutU32(&rec, 4, tag);
      rec.insert(rec.end(), payload.begin(), payload.end());
      out.insert(out.end(), rec.begin(), rec.end());
    };
    for (uint32_t pos = 0; pos < 10; ++pos) {
      std::vector<uint8_t> payload(4, 0);
      if (pos == 1 || pos == 3) {
        const std::string s = pos == 1 ? name : "g.gif";
        PutU32(&payload, 0, uint32_t(s.size()));
        payload.insert(payload.end(), s.begin(), s.end());
      }
      add(1000 + pos, payload);
    }
    add(1000 + data_tag, std::move(data));
    return out;
  };
  spec.extra_entries.push_back({"Future Pinball/Image 6", stream("F tag", 0x03FC1811, Bytes("never"))});
  std::vector<uint8_t> bad_lzo = Bytes("zLZO");
  bad_lzo.insert(bad_lzo.end(), {0x00, 0x10, 0, 0, 0xEE, 0xEE, 0xEE});
  spec.extra_entries.push_back({"Future Pinball/Image 7", stream("G bad", 0x03FC1810, bad_lzo)});
  spec.extra_entries.push_back({"Future Pinball/Imagery", Bytes("not an image")});
  const fs::path p = Write("img.fpt", spec);
  TableInfo::ReadInfo(p.c_str());

  g_seen.clear();
  g_keep = false;
  EXPECT_EQ(TableInfo::EnumImages(Consume, nullptr, "gif"), 4);
  std::vector<std::string> names;
  for (const auto& s : g_seen) names.push_back(s.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A gif", "B gif", "D short", "E short"}));
  EXPECT_NE(TableInfo::LastError.find("G bad"), std::string::npos) << TableInfo::LastError;
  for (const auto& s : g_seen) {
    if (s.name == "A gif") {
      EXPECT_EQ(s.data, gif_a);
      EXPECT_FALSE(s.owned);
    }
    if (s.name == "B gif") {
      EXPECT_EQ(s.data, gif_b);
      EXPECT_TRUE(s.owned);
    }
  }

  // The filter decides; a consumer may keep an unpacked buffer.
  g_seen.clear();
  g_keep = true;
  EXPECT_EQ(TableInfo::EnumImages(Consume, OnlyB, "gif"), 1);
  ASSERT_EQ(g_kept.size(), 1u);
  EXPECT_EQ(std::memcmp(g_kept[0], gif_b.data(), gif_b.size()), 0);
  std::free(g_kept[0]);
  g_kept.clear();

  g_seen.clear();
  g_keep = false;
  EXPECT_EQ(TableInfo::EnumImages(Consume, nullptr, "bmp"), 3);  // C, D and E
  EXPECT_EQ(TableInfo::EnumImages(nullptr, nullptr, "bmp"), 0);

  // Model packages: every "tga" image to the loader.
  TableInfo::GetServices().model_package_loader = Consume;
  g_seen.clear();
  EXPECT_EQ(TableInfo::ScanModelImages(), 2);  // the short paths
}

// Each image is bounded alone, and one walk of a table's images as a whole
// (1 GB; here a budget of ten images' worth): the walk stops, with a message,
// at the image that would pass it.
TEST_F(TableInfoTest, AWalkOfTheImagesUnpacksAtMostItsBudget) {
  EXPECT_EQ(TableInfo::kMaxImagesUnpacked, uint64_t(1) << 30);
  TableSpec spec = tablebuilder::DemoTable();
  spec.images.clear();
  for (int k = 1; k <= 17; ++k) {
    TableImage image;
    image.stream_name = "Image " + std::to_string(k);
    image.name = "Img " + std::to_string(k);
    image.import_path = "c:\\art\\img.gif";
    image.data.assign(1000, uint8_t(k));
    image.packed = k != 5;  // one image is not unpacked: it costs nothing
    spec.images.push_back(std::move(image));
  }
  TableInfo::ReadInfo(Write("many.fpt", spec).c_str());
  static int handed;
  const auto consume = [](const std::string&, void*, int size, bool owned) {
    EXPECT_EQ(size, 1000);
    ++handed;
    return owned;  // JIX frees it
  };
  handed = 0;
  EXPECT_EQ(TableInfo::EnumImages(consume, nullptr, "gif", 10000), 11);
  EXPECT_EQ(handed, 11);
  EXPECT_NE(TableInfo::LastError.find("more than 10000 bytes"), std::string::npos) << TableInfo::LastError;
  handed = 0;
  EXPECT_EQ(TableInfo::EnumImages(consume, nullptr, "gif"), 17);
}

// Sixty-one "Image" entries name one chain of sectors (a hostile table):
// the walk hands each over and lets its bytes go before the next, so what the
// reader holds at once is one stream, not sixty-one.
TEST_F(TableInfoTest, AWalkHoldsOneStreamAtATimeWhereEntriesShareTheirSectors) {
  constexpr int kEntries = 61;
  TableSpec spec = tablebuilder::DemoTable();
  spec.images.clear();
  TableImage big;
  big.stream_name = "Image 1";
  big.name = "Shared";
  big.import_path = "c:\\art\\shared.gif";
  big.data.resize(1 << 20);
  for (std::size_t i = 0; i < big.data.size(); ++i) big.data[i] = uint8_t(i * 7 + i / 4096);
  spec.images.push_back(big);
  for (int k = 2; k <= kEntries; ++k) {
    TableImage stub = big;
    stub.stream_name = "Image " + std::to_string(k);
    stub.data.assign(8, uint8_t(k));
    spec.images.push_back(stub);
  }
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(tablebuilder::BuildTable(spec, &file, &error)) << error;
  uint32_t size = 0;
  ASSERT_TRUE(tablebuilder::ShareFirstImageStream(&file, &size, &error)) << error;
  ASSERT_GT(size, big.data.size());
  const fs::path p = dir_ / "shared.fpt";
  ASSERT_TRUE(tablebuilder::WriteFileWhole(p.string(), file, &error)) << error;
  TableInfo::ReadInfo(p.c_str());

  static int handed;
  static bool same;
  static const std::vector<uint8_t>* expected;
  handed = 0;
  same = true;
  expected = &big.data;
  const auto consume = [](const std::string& name, void* data, int bytes, bool owned) {
    ++handed;
    same = same && name == "Shared" && !owned && std::size_t(bytes) == expected->size() &&
           std::memcmp(data, expected->data(), expected->size()) == 0;
    return true;
  };
  const std::size_t before = cfb::HeldBytes();
  cfb::ResetPeakHeldBytes();
  EXPECT_EQ(TableInfo::EnumImages(consume, nullptr, "gif"), kEntries);
  EXPECT_EQ(handed, kEntries);
  EXPECT_TRUE(same);
  // One stream's bytes at the most (each is read whole), none once done.
  EXPECT_EQ(cfb::PeakHeldBytes() - before, std::size_t(size));
  EXPECT_EQ(cfb::HeldBytes(), before);
}

// ---- Damaged tables ------------------------------------------------------------

TEST_F(TableInfoTest, DamagedTableDataIsRefusedCleanly) {
  const auto record = [](uint32_t tag, std::vector<uint8_t> payload) {
    std::vector<uint8_t> rec(8);
    PutU32(&rec, 0, uint32_t(payload.size() + 4));
    PutU32(&rec, 4, tag);
    rec.insert(rec.end(), payload.begin(), payload.end());
    return rec;
  };
  const auto int_rec = [&](uint32_t tag, int32_t v) {
    std::vector<uint8_t> p(4);
    PutU32(&p, 0, uint32_t(v));
    return record(tag, p);
  };
  std::vector<uint8_t> five;
  for (int i = 0; i < 5; ++i) {
    const auto r = int_rec(0x100 + i, i == 4 ? 5 : 1000 + i);
    five.insert(five.end(), r.begin(), r.end());
  }
  const auto with = [&](std::vector<uint8_t> tail) {
    std::vector<uint8_t> all = five;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  std::vector<uint8_t> huge_script = Bytes("\xFF\xFF\xFF\x7F");
  huge_script.insert(huge_script.end(), 20, 0x11);
  std::vector<uint8_t> bad_script = Bytes("\x00\x01\x00\x00");
  bad_script.insert(bad_script.end(), {0xFE, 0xFE, 0xFE, 0xFE, 0xFE});
  std::vector<uint8_t> huge_len = int_rec(0x100 + 0xFAF21012, 77);
  PutU32(&huge_len, 0, 0x7FFFFFF0);

  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    int32_t backbox_width;
    bool error;
  } cases[] = {
      {"script declaring 2 GB", with(record(0x4F5A4C7A, huge_script)), 0, true},
      {"script that is not LZO", with(record(0x4F5A4C7A, bad_script)), 0, true},
      {"record running past the end", with(huge_len), 0, true},
      {"cut inside the records", std::vector<uint8_t>(five.begin(), five.end() - 3), 0, true},
      {"backbox after a damaged script", with([&] {
         auto a = record(0x4F5A4C7A, bad_script);
         auto b = int_rec(0x100 + 0xFAF21012, 321);
         a.insert(a.end(), b.begin(), b.end());
         return a;
       }()),
       321, true},
  };
  for (const auto& c : cases) {
    TableSpec spec = tablebuilder::DemoTable();
    spec.raw_table_data = c.data;
    TableInfo::BackboxWidth = 0;
    TableInfo::ScriptXml = "<stale/>";
    g_scripts.clear();
    TableInfo::ReadInfo(Write("damaged.fpt", spec).c_str());
    EXPECT_EQ(TableInfo::LastError.empty(), !c.error) << c.what << ": " << TableInfo::LastError;
    EXPECT_EQ(TableInfo::Width, 1000) << c.what;
    EXPECT_EQ(TableInfo::BackboxWidth, c.backbox_width) << c.what;
    EXPECT_EQ(TableInfo::ScriptXml, "") << c.what;
    EXPECT_TRUE(g_scripts.empty()) << c.what;
  }
}

std::vector<std::string> g_logged_lines;

// Header, FAT and directory damage of a real table file: each is refused or
// read partly, never a crash or a hang.
TEST_F(TableInfoTest, DamagedCompoundFilesEndCleanly) {
  TableInfo::GetServices().log_problem = [](const char* line) { g_logged_lines.push_back(line); };
  TableSpec spec = tablebuilder::DemoTable();
  std::vector<uint8_t> good;
  std::string error;
  ASSERT_TRUE(tablebuilder::BuildTable(spec, &good, &error)) << error;
  cfb::StorageIO probe("probe");
  ASSERT_EQ(probe.LoadBytes(good), cfb::kOk);
  const uint32_t fat0 = probe.header().difat[0];
  const uint32_t dir0 = probe.header().first_dir_sector;
  const std::size_t fat_at = (std::size_t(fat0) + 1) * 512;

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> damage;
    std::string reported;  // what the reader says, also in JIX's log
  } cases[] = {
      {"directory chain loops on itself", [&](auto* b) { PutU32(b, fat_at + 4 * dir0, dir0); }, "no \"Table Data\" stream (damaged table file)"},
      {"every FAT entry points to sector 0", [&](auto* b) {
         for (std::size_t i = 0; i < 128; ++i) PutU32(b, fat_at + 4 * i, 0);
       }, "no \"Table Data\" stream (damaged table file)"},
      {"huge FAT sector count", [](auto* b) { PutU32(b, 0x2C, 0xFFFFFFFF); }, "not a readable table file (bad header)"},
      {"huge DIFAT count", [](auto* b) {
         PutU32(b, 0x2C, 200);
         PutU32(b, 0x48, 0xFFFFFFFF);
         PutU32(b, 0x44, 0);
       }, "damaged table file (the header counts 200 FAT sectors, the file holds "},
      {"FAT sector beyond the file", [](auto* b) { PutU32(b, 0x4C, 0x00FFFFFF); }, "no \"Table Data\" stream (damaged table file)"},
      {"directory sector beyond the file", [](auto* b) { PutU32(b, 0x30, 0x7FFFFFF0); }, "no \"Table Data\" stream (damaged table file)"},
      {"sector shift 30", [](auto* b) { (*b)[0x1E] = 30; }, "no \"Table Data\" stream (damaged table file)"},
      {"truncated to the header", [](auto* b) { b->resize(512); }, "no \"Table Data\" stream (damaged table file)"},
      {"truncated to half", [](auto* b) { b->resize(b->size() / 2); }, "no \"Table Data\" stream (damaged table file)"},
      {"truncated by one byte", [](auto* b) { b->pop_back(); }, "damaged table file (FAT sectors lie beyond the end of the file)"},
      {"directory entries point at themselves", [&](auto* b) {
         for (std::size_t e = 0; e < 4; ++e) {
           const std::size_t at = (std::size_t(dir0) + 1) * 512 + e * 128;
           PutU32(b, at + 0x44, uint32_t(e));
           PutU32(b, at + 0x48, uint32_t(e));
           PutU32(b, at + 0x4C, uint32_t(e));
         }
       }, "no \"Table Data\" stream (damaged table file)"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = good;
    c.damage(&bytes);
    Spit(dir_ / "broken.fpt", bytes);
    g_logged_lines.clear();
    TableInfo::ReadInfo((dir_ / "broken.fpt").c_str());
    if (c.reported.back() == ' ') {
      // How many FAT sectors a damaged chain still reaches depends on the
      // table's size: fewer than the header counts.
      ASSERT_EQ(TableInfo::LastError.rfind(c.reported, 0), 0u) << TableInfo::LastError;
      const int held = std::atoi(TableInfo::LastError.c_str() + c.reported.size());
      EXPECT_GT(held, 0);
      EXPECT_LT(held, 200);
      EXPECT_EQ(TableInfo::LastError, c.reported + std::to_string(held) + "): " + (dir_ / "broken.fpt").string());
    } else {
      EXPECT_EQ(TableInfo::LastError, c.reported + ": " + (dir_ / "broken.fpt").string()) << c.what;
    }
    ASSERT_FALSE(g_logged_lines.empty()) << c.what;
    EXPECT_EQ(g_logged_lines.back(), "table reader: " + TableInfo::LastError + "\n") << c.what;
    // Without a usable directory no MAC is read: the id of a table without
    // one. The damage that leaves the directory readable keeps the MAC.
    const bool directory_lost = std::string(c.reported).rfind("damaged table file (", 0) != 0;
    EXPECT_EQ(std::string(TableInfo::TableId) == std::string(32, '0'), directory_lost) << c.what;
    TableInfo::EnumImages(Consume, nullptr, "bmp");
  }

  // Random byte damage over the whole file, a fixed seed so runs repeat.
  std::mt19937 rng(1234);
  for (int round = 0; round < 150; ++round) {
    std::vector<uint8_t> bytes = good;
    const int hits = 1 + int(rng() % 8);
    for (int h = 0; h < hits; ++h) bytes[rng() % bytes.size()] = uint8_t(rng());
    Spit(dir_ / "noise.fpt", bytes);
    TableInfo::ReadInfo((dir_ / "noise.fpt").c_str());
    g_seen.clear();
    TableInfo::EnumImages(Consume, nullptr, "bmp");
    for (const auto& s : g_seen) EXPECT_LE(s.data.size(), fpt::kMaxUnpackedSize);
  }
}

}  // namespace

namespace {

const char* g_crumb = "caller";
std::vector<std::string> g_crumbs;
const char* SetCrumb(const char* tag) {
  const char* before = g_crumb;
  g_crumb = tag;
  g_crumbs.push_back(tag ? tag : "");
  return before;
}

TEST(TableInfoServices, BreadcrumbShowsTheReadThenTheCallerAgain) {
  TableInfo::Reset();
  TableInfo::GetServices() = TableInfo::Services{};
  TableInfo::GetServices().set_breadcrumb = SetCrumb;
  TableInfo::ReadInfo("/nonexistent/folder/x.fpt");
  ASSERT_EQ(g_crumbs.size(), 2u);
  EXPECT_EQ(g_crumbs[0], "TAG: FILE=fpt_file_reader\\table_info, LINE=258, FUNC=TableInfo::ReadInfo");
  EXPECT_STREQ(g_crumb, "caller");
  TableInfo::GetServices() = TableInfo::Services{};
  TableInfo::Reset();
}

}  // namespace
