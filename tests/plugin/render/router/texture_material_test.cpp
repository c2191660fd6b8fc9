// Texture materials: the script lines a table carries, the number reader,
// the texture-name conventions and the "'[JIX] !key = value" definitions with
// the exact messages table authors see in the long debug log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/debug_log.h"
#include "files/fpt_file_reader/table_info.h"
#include "render/router/texture_material.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;

// Texture names by GL id (index 0 unused, as the host never names id 0).
void Name(const std::vector<std::string>& names) {
  // Both tables are indexed by GL id, so they get the same length and record i describes texture
  // i. Every record starts again from its defaults, which lets a test call this repeatedly in a
  // loop.
  RE::TextureNameList = names;
  RE::TextureMaterials.assign(names.size(), RE::TextureMaterial{});
}

class Materials : public testing::Test {
 protected:
  // The tables, the collected lines and the log are globals shared by the whole test program. They
  // are cleared on both sides of a test so that neither an earlier test here nor a later one
  // elsewhere sees leftovers.
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    RE::TextureNameList.clear();
    RE::TextureMaterials.clear();
    RE::EditedTextureMap.clear();
    RE::MaterialLines = {};
    ClearHudDebugLogs();
  }
  // Collects `script`, parses and answers the long log's new text.
  static std::string Parse(const std::string& script) {
    // Cleared first so that the returned text holds only what this one collect and parse wrote.
    // That makes an empty result mean "no complaint".
    ClearHudDebugLogs();
    RE::CollectMaterialLines(script.c_str());
    RE::ParseMaterialDefinitions();
    return HudDebugLongText();
  }
};

// Line numbers start at 0 and count every line that is not empty, collected or not. "Option
// Explicit" is 0, the line with the leading blank is 2 and "'[JI] no" is 5, which is why the
// numbers kept are 1, 3, 4 and 6.
TEST_F(Materials, CollectsPrefixedLinesNumberedWithoutEmptyLines) {
  RE::CollectMaterialLines(
      "Option Explicit\r\n"
      "\r\n\r\n"
      "'[jix] !TEXTURE = Wood  \r\n"   // line 1: blank lines are not counted
      " '[JIX] !shininess = 4\n"       // line 2: a leading blank: not collected
      "'[JIX]\t!latlong = 1\r"         // line 3
      "\n\n'[JIX]x\n"                  // line 4
      "'[JI] no\n"
      "'[JIX]");                       // line 6: the prefix alone
  // The prefix matches in either case. It is cut off together with the blanks or tab around the
  // rest, while the key keeps its own spelling. A bare prefix still yields an entry, an empty one.
  EXPECT_EQ(RE::MaterialLines.text, (std::vector<std::string>{"!TEXTURE = Wood", "!latlong = 1", "x", ""}));
  // The two vectors run in parallel: number[i] is the script line that text[i] came from, and the
  // error messages depend on it.
  EXPECT_EQ(RE::MaterialLines.number, (std::vector<int>{1, 3, 4, 6}));

  RE::CollectMaterialLines("Dim a\n");  // a later script replaces the lines
  EXPECT_TRUE(RE::MaterialLines.text.empty());
  EXPECT_TRUE(RE::MaterialLines.number.empty());
}

// Comma and point both work as the decimal sign, and reading stops at the first character that no
// longer fits: "1.2.3" gives 1.2 and "7,5|9" gives 7.5. Text that does not begin with a number
// gives 0 instead of an error. A leading blank is not skipped, so " 5" is 0 as well.
TEST_F(Materials, ParseDecimalReadsTheLeadingNumber) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"-1,5", -1.5}, {"-0,25", -0.25}, {"0.3", 0.3},  {"+2", 2},      {"40", 40},    {"12abc", 12},
      {".5", 0.5},    {"3.", 3},        {"1.2.3", 1.2}, {"7,5|9", 7.5}, {"", 0},       {"abc", 0},
      {"-", 0},       {",", 0},         {" 5", 0},      {"--5", 0},     {"-,75", -0.75},
  };
  // The text is printed in quotes so that a failing empty or blank case can be told apart in the
  // output.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(RE::ParseDecimal(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(Materials, TextureNamesGiveColourMapsAndCompanions) {
  // The ids follow from the position: Wood's colour map is 1, its normal map 2, the lower-case
  // specular map 3 and the exact-case one 7. The values in brackets are height scale, height bias
  // and shininess, in that order.
  Name({"", "Wood-ColorMap-[0.3|0.1|40]", "Wood-NormalMap", "wood-specularmap", "Stone-ColorMap",
        "Brick-ColorMap-[0.3]", "Orphan-NormalMap", "Wood-SpecularMap", "Glass-ColorMap-[2,5|-0,5]x"});
  // An empty script is enough here, because the texture names are evaluated by the same parse as
  // the script lines.
  const std::string log = Parse("");
  EXPECT_EQ(log, "");
  const auto& m = RE::TextureMaterials;
  EXPECT_DOUBLE_EQ(m[1].heightMap_scale, 0.3);
  EXPECT_DOUBLE_EQ(m[1].heightMap_bias, 0.1);
  EXPECT_DOUBLE_EQ(m[1].shininess, 40);
  EXPECT_EQ(m[1].normalMap, 2);
  // "wood-specularmap" has the base "wood", which no colour map has; the
  // exact-case one is taken.
  EXPECT_EQ(m[1].specularMap, 7);
  // Without brackets: the defaults.
  EXPECT_DOUBLE_EQ(m[4].heightMap_scale, 0);
  EXPECT_DOUBLE_EQ(m[4].heightMap_bias, 0);
  // -1 marks a shininess that nobody set. The other two bracket values default to 0.
  EXPECT_DOUBLE_EQ(m[4].shininess, -1);
  // One value: relief only.
  EXPECT_DOUBLE_EQ(m[5].heightMap_scale, 0.3);
  EXPECT_DOUBLE_EQ(m[5].heightMap_bias, 0);
  EXPECT_DOUBLE_EQ(m[5].shininess, -1);
  // Decimal commas are accepted inside the brackets too, and the "x" after the closing bracket
  // does no harm.
  EXPECT_DOUBLE_EQ(m[8].heightMap_scale, 2.5);
  EXPECT_DOUBLE_EQ(m[8].heightMap_bias, -0.5);
  // A companion without a colour map touches no record, not even record 0.
  for (std::size_t i = 0; i < m.size(); ++i) {
    // Record 1 is the only one with companions, checked above. In all others 0 must remain, which
    // stands for "no map".
    if (i == 1) continue;
    EXPECT_EQ(m[i].normalMap, 0) << i;
    EXPECT_EQ(m[i].specularMap, 0) << i;
  }
  EXPECT_EQ(RE::EditedTextureMap,
            (std::map<std::string, int>{{"Brick", 5}, {"Glass", 8}, {"Stone", 4}, {"Wood", 1}}));
  // The DEV page lists them in map order after "none".
  EXPECT_EQ(RE::TextureMenu.names, (std::vector<std::string>{"none", "Brick", "Glass", "Stone", "Wood"}));
  // ids[i] is the GL id behind names[i], so both lists need the same order. "none" is id 0.
  EXPECT_EQ(RE::TextureMenu.ids, (std::vector<int>{0, 5, 8, 4, 1}));
  // The maximum is the last valid index, not the number of entries: five names give 4.
  EXPECT_EQ(RE::TextureMenu.maximum, 4);
  EXPECT_EQ(RE::TextureMenu.value, 0);
}

// Each "!texture" line selects the record that the following lines fill, until the next "!texture"
// selects another. Keys and texture names are matched without regard to case: "playfield" finds
// "Playfield" and "PLAYFIELD-n" finds id 2.
TEST_F(Materials, ScriptLinesSetTheirFields) {
  Name({"", "Playfield", "Playfield-N", "Playfield-S", "Sky"});
  const std::string log = Parse(
      "'[JIX] !texture = playfield\n"
      "'[JIX] !normalMap = PLAYFIELD-n\n"
      "'[JIX] !specularMap = Playfield-S\n"
      "'[JIX] !shininess = 25\n"
      "'[JIX] !specularLevel = 0,5\n"
      "'[JIX] !heightMap_scale = 0,2\n"
      "'[JIX] !heightMap_bias = -0,25\n"
      "'[JIX] !specularBalance = 0.75\n"
      "'[JIX] !specularColorRed = 0.1\n"
      "'[JIX] !specularColorGreen = 0.2\n"
      "'[JIX] !specularColorBlue = 0.3\n"
      "'[JIX] !normalMapScale = 2\n"
      "'[JIX] !TEXTURE = Sky\n"
      "'[JIX] !LatLong = whatever\n"
      "'[JIX] !latlongrotation = -30\n");
  EXPECT_EQ(log, "");
  const RE::TextureMaterial& p = RE::TextureMaterials[1];
  EXPECT_EQ(p.normalMap, 2);
  EXPECT_EQ(p.specularMap, 3);
  EXPECT_DOUBLE_EQ(p.shininess, 25);
  EXPECT_DOUBLE_EQ(p.specularLevel, 0.5);
  EXPECT_DOUBLE_EQ(p.heightMap_scale, 0.2);
  EXPECT_DOUBLE_EQ(p.heightMap_bias, -0.25);
  EXPECT_DOUBLE_EQ(p.specularBalance, 0.75);
  EXPECT_DOUBLE_EQ(p.specularColorRed, 0.1);
  EXPECT_DOUBLE_EQ(p.specularColorGreen, 0.2);
  EXPECT_DOUBLE_EQ(p.specularColorBlue, 0.3);
  EXPECT_DOUBLE_EQ(p.normalMapScale, 2);
  // The latlong line comes after "!TEXTURE = Sky", so it must not reach the record selected
  // before.
  EXPECT_EQ(p.latlong, 0);
  const RE::TextureMaterial& s = RE::TextureMaterials[4];
  // The value is not read as a number here, since "whatever" would give 0. Any such text switches
  // the flag on.
  EXPECT_EQ(s.latlong, 1);
  EXPECT_DOUBLE_EQ(s.latlongRotation, -30);
  EXPECT_EQ(s.normalMap, 0);
  // "!texture" enters the texture's own name.
  EXPECT_EQ(RE::EditedTextureMap, (std::map<std::string, int>{{"Playfield", 1}, {"Sky", 4}}));
}

// Each case: the script lines (numbers count from the first line), the whole
// text the long log receives.
TEST_F(Materials, ProblemsReportTheirLineWithTheExactText) {
  const struct {
    const char* what;
    const char* script;
    const char* log;
  } cases[] = {
      {"missing texture", "'[JIX] !texture = Nothing Here\n",
       "Error in line: 0\n --- Missing texture: \"Nothing Here\"\n"},
      {"missing maps",
       "Dim x\n'[JIX] !texture = Wood\n'[JIX] !normalMap = NoSuch\n'[JIX] !specularMap = NoMore\n",
       "Error in line: 2\n --- Missing normalMap texture: \"NoSuch\"\n"
       "Error in line: 3\n --- Missing specularMap texture: \"NoMore\"\n"},
      {"values of 0 and below", "'[JIX] !texture = Wood\n'[JIX] !shininess = 0\n'[JIX] !specularLevel = -2\n",
       "Error in line: 1\n --- !shininess = \"0\"?\n"
       "Error in line: 2\n --- !specularLevel = \"-2\"?\n"},
      {"unknown key", "'[JIX] !texture = Wood\n'[JIX] !glow = 3\n",
       "Error in line: 1\n --- Unknow param: \"!glow\"\n"},
      {"silent lines", "'[JIX] = 3\n'[JIX] ! = 3\n'[JIX] glow = 3\n'[JIX] !texture\n'[JIX] plain words\n", ""},
      {"every key before a texture",
       "'[JIX] !normalMap = Wood\n"
       "'[JIX] !specularMap = Wood\n"
       "'[JIX] !shininess = 5\n"
       "'[JIX] !specularLevel = 5\n"
       "'[JIX] !heightMap_bias = 5\n"
       "'[JIX] !heightMap_scale = 5\n"
       "'[JIX] !specularBalance = 5\n"
       "'[JIX] !specularColorRed = 5\n"
       "'[JIX] !specularColorGreen = 5\n"
       "'[JIX] !specularColorBlue = 5\n"
       "'[JIX] !normalMapScale = 5\n",
       "Error in line: 0\n --- Can't set normalMap before \"!texture\"\n"
       "Error in line: 1\n --- Can't set specularMap before \"!texture\"\n"
       "Error in line: 2\n --- Can't set shininess before \"!texture\"\n"
       "Error in line: 3\n --- Can't set specular level before \"!texture\"\n"
       "Error in line: 4\n --- Can't set heightMap bias before \"!texture\"\n"
       "Error in line: 5\n --- Can't set heightMap scale before \"!texture\"\n"
       "Error in line: 6\n --- Can't set specularBalance scale before \"!texture\"\n"
       "Error in line: 7\n --- Can't set specularColorRed scale before \"!texture\"\n"
       "Error in line: 8\n --- Can't set specularColorGreen scale before \"!texture\"\n"
       "Error in line: 9\n --- Can't set specularColorBlue scale before \"!texture\"\n"
       "Error in line: 10\n --- Can't set normalMapScale bias before \"!texture\"\n"},
      {"latlong keys after a texture that was not found",
       "'[JIX] !texture = Wood\n'[JIX] !texture = Gone\n'[JIX] !latlong = 1\n'[JIX] !latlongRotation = 4\n",
       "Error in line: 1\n --- Missing texture: \"Gone\"\n"
       "Error in line: 2\n --- Can't set latlong before \"!texture\"\n"
       "Error in line: 3\n --- Can't set latlongRotation scale before \"!texture\"\n"},
  };
  // No selection survives from one case to the next: earlier cases selected Wood, yet the case
  // without "!texture" has all its keys refused. A "!texture" that is not found also drops the
  // current selection, so the keys after "Gone" do not land on Wood.
  for (const auto& c : cases) {
    // Fresh records for every case, so the checks below cannot see values from the case before.
    Name({"", "Wood"});
    EXPECT_EQ(Parse(c.script), c.log) << c.what;
    // Nothing a rejected line carried reached the record.
    EXPECT_EQ(RE::TextureMaterials[1].normalMap, 0) << c.what;
    // -1 and 1 are the defaults of a new record, so these checks show that it was left untouched.
    EXPECT_DOUBLE_EQ(RE::TextureMaterials[1].shininess, -1) << c.what;
    EXPECT_DOUBLE_EQ(RE::TextureMaterials[1].specularLevel, 1) << c.what;
    EXPECT_EQ(RE::TextureMaterials[1].latlong, 0) << c.what;
  }
}

TEST_F(Materials, RejectedShininessKeepsTheEarlierValue) {
  Name({"", "Wood"});
  // The 12 is stored first and the 0 is then refused. The record must keep 12 and not fall back to
  // the default of -1.
  Parse("'[JIX] !texture = Wood\n'[JIX] !shininess = 12\n'[JIX] !shininess = 0\n");
  EXPECT_DOUBLE_EQ(RE::TextureMaterials[1].shininess, 12);
}

TEST_F(Materials, SameNamedTexturesScriptTakesTheLastLookupTheFirst) {
  // "Rail" stands at ids 1 and 3. The script's "rail" ignores case and picks 3, whereas
  // FindTextureIndex compares exactly and stops at 1. Code that mixes the two lookups can
  // therefore end up with different records for one name.
  Name({"", "Rail", "Post", "Rail"});
  Parse("'[JIX] !texture = rail\n'[JIX] !shininess = 7\n");
  EXPECT_DOUBLE_EQ(RE::TextureMaterials[3].shininess, 7);
  EXPECT_DOUBLE_EQ(RE::TextureMaterials[1].shininess, -1);
  EXPECT_EQ(RE::FindTextureIndex("Rail"), 1);
  EXPECT_EQ(RE::FindTextureIndex("rail"), -1);  // exact case
  EXPECT_EQ(RE::FindTextureIndex("Post"), 2);
  EXPECT_EQ(RE::FindTextureIndex("Gone"), -1);
}

TEST_F(Materials, TheTableGrowsToTheNamesWithDefaultRecords) {
  // Four names but only one record: the state after textures were named without their records
  // being made. Parsing has to close the gap.
  RE::TextureNameList = {"", "A", "B", "C"};
  RE::TextureMaterials.assign(1, RE::TextureMaterial{});
  RE::TextureMaterials[0].shininess = 3;  // kept: only new records are made
  Parse("");
  // An ASSERT, because the checks below index record 3 and would read past the end if the table
  // had not grown.
  ASSERT_EQ(RE::GetTextureMaterialCount(), 4);
  EXPECT_DOUBLE_EQ(RE::TextureMaterials[0].shininess, 3);
  EXPECT_DOUBLE_EQ(RE::TextureMaterials[3].shininess, -1);
  EXPECT_DOUBLE_EQ(RE::TextureMaterials[3].specularLevel, 1);
}

TEST_F(Materials, MarkTextureEditedListsNamedTextures) {
  Name({"", "Wood", ""});
  Parse("");
  // A selection is set beforehand so that the check for 0 below proves that rebuilding the menu
  // goes back to "none".
  RE::TextureMenu.value = 1;
  RE::MarkTextureEdited(1);
  EXPECT_TRUE(RE::TextureMaterials[1].edited);
  EXPECT_EQ(RE::TextureMenu.names, (std::vector<std::string>{"none", "Wood"}));
  EXPECT_EQ(RE::TextureMenu.ids, (std::vector<int>{0, 1}));
  EXPECT_EQ(RE::TextureMenu.value, 0);
  // An unnamed id beyond the table: grown by ten, marked, not listed.
  RE::MarkTextureEdited(5);
  // The new size is the id plus ten, 5 + 10 = 15, and not the old three records plus ten.
  EXPECT_EQ(RE::GetTextureMaterialCount(), 15);
  EXPECT_TRUE(RE::TextureMaterials[5].edited);
  EXPECT_EQ(RE::TextureMenu.names.size(), 2u);
}

// The lines reach the renderer from a table file the host opens.
TEST_F(Materials, ReadingATableCollectsItsLines) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path dir = fs::path(testing::TempDir()) / ("materials_" + std::to_string(getpid()));
  fs::create_directories(dir);
  tablebuilder::TableSpec spec;
  spec.script = "Option Explicit\r\n\r\n'[JIX] !texture = Wood\r\n'[JIX] !shininess = 9\r\nDim x\r\n";
  std::string error;
  ASSERT_TRUE(tablebuilder::WriteTable((dir / "t.fpt").string(), spec, &error)) << error;
  // Nothing here calls CollectMaterialLines: reading the table must do it. The empty line in the
  // script is not counted, hence numbers 1 and 2.
  TableInfo::ReadInfo((dir / "t.fpt").c_str());
  EXPECT_EQ(RE::MaterialLines.text, (std::vector<std::string>{"!texture = Wood", "!shininess = 9"}));
  EXPECT_EQ(RE::MaterialLines.number, (std::vector<int>{1, 2}));
  // The fixture's own reset does not touch TableInfo, so the table read here is dropped by hand.
  TableInfo::Reset();
  fs::remove_all(dir);
}

}  // namespace
