// The new renderer's program choice: the texture-state code built from the
// host's units, the table from code to program (with and without the
// one-shader program), material overrides and the DEV draw modes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/router/draw_choice.h"

namespace {

namespace S = GlStateCache;

// The cases fill this struct by position, so the field order matters and a new field belongs at
// the end. The defaults make {0, 5} an enabled unit 0 with texture 5, no generated coordinates and
// the GL_ADD environment.
struct Unit {
  int unit;
  uint32_t texture;     // 0: none bound
  bool enabled = true;  // GL_TEXTURE_2D
  char gen = 0;         // 0 none, 's' sphere map, 'r' reflection map
  bool notAdd = false;  // environment other than GL_ADD
  // Independent of notAdd in this struct: a replacing unit has to set both, since GL_REPLACE is
  // also an environment other than GL_ADD.
  bool replace = false;  // GL_REPLACE
};

S::Record StateOf(const std::vector<Unit>& units) {
  S::Record r;
  // Units a case does not list must read as disabled with texture 0, so the record starts as zero
  // bytes.
  std::memset(&r, 0, sizeof r);
  for (const Unit& u : units) {
    r.texture2D[u.unit] = u.enabled;
    r.boundTexture[u.unit] = u.texture;
    // Both kinds of map switch generation on, and 'r' additionally sets reflectionMap. That is why
    // a sphere map shows up as 1 in the unit's field of the code and a reflection map as 3.
    r.texGenS[u.unit] = u.gen != 0;
    r.reflectionMap[u.unit] = u.gen == 'r';
    r.texEnvNotAdd[u.unit] = u.notAdd;
    r.texEnvReplace[u.unit] = u.replace;
  }
  return r;
}

// The expected codes are sums of bit fields: bit u for an active unit u, its coordinate source in
// the four bits from 8 + 4u, bit 24 + u for an environment other than GL_ADD, and 0x40000000 for a
// ball. The ball case adds up as 0x7 for units 0 to 2, 0x1000 and 0x10000 for the sphere maps on 1
// and 2, 0x03000000 for the environments of 0 and 1, and the ball bit. Unit 4's source starts at
// bit 24, where unit 0's environment bit lies; unit 7's would start at bit 36.
TEST(DrawChoice, TextureStateMagicFromTheUnits) {
  const struct {
    const char* what;
    std::vector<Unit> units;
    bool ball;
    uint32_t magic;
  } cases[] = {
      {"nothing", {}, false, 0x00000000},
      {"unit 0 modulated", {{0, 5, true, 0, true}}, false, 0x01000001},
      {"unit 0 added", {{0, 5}}, false, 0x00000001},
      {"unit 0 sphere map", {{0, 5, true, 's', true}}, false, 0x01000101},
      {"unit 0 reflection map", {{0, 5, true, 'r', true}}, false, 0x01000301},
      {"units 0 and 1, 1 sphere-mapped", {{0, 5, true, 0, true}, {1, 6, true, 's'}}, false, 0x01001003},
      {"disabled unit counts for nothing", {{0, 5, false, 's', true}, {1, 6, true, 0, true}}, false, 0x02000002},
      {"texture 0 counts for nothing", {{0, 0, true, 'r', true}}, false, 0x00000000},
      {"ball, units 0-2", {{0, 5, true, 0, true}, {1, 6, true, 's', true}, {2, 7, true, 's'}}, true, 0x43011007},
      {"unit 4 shares bits with the environment mask", {{4, 9, true, 's'}}, false, 0x01000010},
      {"unit 7's field does not fit", {{7, 9, true, 'r'}}, false, 0x00000080},
  };
  for (const auto& c : cases) EXPECT_EQ(RE::TextureStateMagic(StateOf(c.units), c.ball), c.magic) << c.what;
}

// Every row, spelled out.
TEST(DrawChoice, ProgramTableByCode) {
  struct Row {
    std::vector<uint32_t> codes;
    int program;
    int uniMode;  // -1: no one-shader variant
  };
  const Row rows[] = {
      {{0x00000000}, RE::kProgPlain, 0},
      {{0x00000002, 0x00001002, 0x00003002}, RE::kProgReflection, 2},
      {{0x00002002}, RE::kProgLatLong2, -1},
      {{0x01000001, 0x01000101, 0x01000301, 0x41000001}, RE::kProgTex, 1},
      {{0x01000201}, RE::kProgLatLong, -1},
      {{0x01000003, 0x01000103, 0x01000303, 0x01001003, 0x01001103, 0x01001303, 0x01003003, 0x01003103, 0x01003303},
       RE::kProgTexReflection, 3},
      {{0x01002003, 0x01002103, 0x01002303}, RE::kProgTexLatLong, -1},
      {{0x02000002, 0x02001002, 0x02003002}, RE::kProgTex2, 5},
      {{0x03000003, 0x03000103, 0x03000303, 0x03001003, 0x03001103, 0x03001303, 0x03003003, 0x03003103, 0x03003303},
       RE::kProgTexTex, 4},
      {{0x40001002, 0x41001002, 0x42001002, 0x43001002}, RE::kProgBallReflectionClean, -1},
      {{0x40011006, 0x41011006, 0x42011006, 0x43011006}, RE::kProgBallClean, -1},
      {{0x43011007}, RE::kProgBallDirt, -1},
      {{0x43001003, 0x41001003}, RE::kProgBallReflectionDirt, -1},
  };
  for (const Row& row : rows) {
    for (uint32_t code : row.codes) {
      for (bool one : {false, true}) {
        const RE::ProgramChoice c = RE::ProgramForMagic(code, one);
        // The code is printed in decimal, so a failure at 0x01000001 reads 16777217.
        const std::string what = std::to_string(code) + (one ? " one-shader" : "");
        EXPECT_TRUE(c.known) << what;
        // Rows with uniMode -1 keep their own program even when the one-shader program is asked
        // for.
        if (one && row.uniMode >= 0) {
          EXPECT_EQ(c.program, RE::kProgOneShader) << what;
          EXPECT_EQ(c.uniMode, row.uniMode) << what;
        } else {
          EXPECT_EQ(c.program, row.program) << what;
          EXPECT_EQ(c.uniMode, -1) << what;
        }
        // 0x41001003 and 0x43001003 share a program and differ only in bit 25, unit 1's
        // environment, so this flag is what tells the two draws apart.
        EXPECT_EQ(c.unit1Modulate, code == 0x41001003) << what;
      }
    }
  }
}

// The texel alone, unlit: unit 0 by itself in the replace environment, with
// any coordinate source but latitude-longitude.
TEST(DrawChoice, TexelAloneForUnitZeroReplacing) {
  // The ball cases "replacing" and "modulating" have the same code, 0x41000001, because the code
  // records only that the environment is not GL_ADD. The answer therefore needs the state record
  // as well as the code.
  const struct {
    const char* what;
    std::vector<Unit> units;
    bool ball;
    bool latlong;
    bool alone;
  } cases[] = {
      {"unit 0 replacing", {{0, 5, true, 0, true, true}}, false, false, true},
      {"a ball's unit 0 replacing", {{0, 5, true, 0, true, true}}, true, false, true},
      {"sphere-mapped", {{0, 5, true, 's', true, true}}, false, false, true},
      {"reflection-mapped", {{0, 5, true, 'r', true, true}}, false, false, true},
      {"latitude-longitude", {{0, 5, true, 0, true, true}}, false, true, false},
      {"unit 0 modulating", {{0, 5, true, 0, true, false}}, true, false, false},
      {"unit 0 disabled", {{0, 5, false, 0, true, true}}, false, false, false},
      {"unit 1 with it", {{0, 5, true, 0, true, true}, {1, 6, true, 's', true}}, false, false, false},
      {"unit 1 replacing alone", {{1, 6, true, 0, true, true}}, false, false, false},
  };
  for (const auto& c : cases) {
    const S::Record state = StateOf(c.units);
    uint32_t magic = RE::TextureStateMagic(state, c.ball);
    // Latitude-longitude comes from a material, not from the host's units, so it is put into the
    // code by hand: unit 0's source field becomes 2, turning 0x01000001 into 0x01000201.
    if (c.latlong) magic = (magic & ~0xF00u) | 0x200u;
    EXPECT_EQ(RE::DrawsTexelAlone(magic, state), c.alone) << c.what;
  }
}

// Codes missing from the table must report known as false and still name a program to draw with.
// The one-shader program is no fallback for them. 0x00000001 is unit 0 alone in GL_ADD; 0x43011005
// is the dirty ball's code without unit 1's active bit.
TEST(DrawChoice, UnknownCodesAreRed) {
  for (uint32_t code : {0x00000001u, 0x00000004u, 0x01000002u, 0x40000000u, 0x43011005u, 0x7FFFFFFFu}) {
    for (bool one : {false, true}) {
      const RE::ProgramChoice c = RE::ProgramForMagic(code, one);
      EXPECT_FALSE(c.known) << code;
      EXPECT_EQ(c.program, RE::kProgRed) << code;
    }
  }
}

// TextureMaterials is global and indexed by texture number. Ten default entries make 9 the last
// valid index, and clearing them keeps later tests from seeing this table.
class Materials : public testing::Test {
 protected:
  void SetUp() override { RE::TextureMaterials.assign(10, RE::TextureMaterial{}); }
  void TearDown() override { RE::TextureMaterials.clear(); }
};

TEST_F(Materials, UnitMaterialOnlyForActiveUnitsInsideTheTable) {
  // Compares addresses: the result is the table's own entry, so resizing or reassigning the table
  // can leave it dangling.
  EXPECT_EQ(RE::UnitMaterial(StateOf({{0, 4}}), 0), &RE::TextureMaterials[4]);
  EXPECT_EQ(RE::UnitMaterial(StateOf({{1, 9}}), 1), &RE::TextureMaterials[9]);
  EXPECT_EQ(RE::UnitMaterial(StateOf({{0, 10}}), 0), nullptr);  // outside the table
  EXPECT_EQ(RE::UnitMaterial(StateOf({{0, 4, false}}), 0), nullptr);
  // Index 0 exists in the table, but texture 0 means none bound and gets no material.
  EXPECT_EQ(RE::UnitMaterial(StateOf({{0, 0}}), 0), nullptr);
}

TEST_F(Materials, LatLongMaterialsPickTheLatLongPrograms) {
  RE::TextureMaterial ll;
  ll.latlong = 1;
  const RE::TextureMaterial plain;
  // Unit 0 sphere-mapped but its material is an environment.
  uint32_t m = RE::ApplyLatLongMaterials(0x01000101, &ll, nullptr);
  EXPECT_EQ(m, 0x01000201u);
  EXPECT_EQ(RE::ProgramForMagic(m, true).program, RE::kProgLatLong);
  // Each material affects its own unit: unit 1's field goes from 1 to 2, while unit 0 keeps its
  // sphere map because its material is plain.
  m = RE::ApplyLatLongMaterials(0x01001103, &plain, &ll);
  EXPECT_EQ(m, 0x01002103u);
  EXPECT_EQ(RE::ProgramForMagic(m, false).program, RE::kProgTexLatLong);
  m = RE::ApplyLatLongMaterials(0x00001002, nullptr, &ll);
  EXPECT_EQ(RE::ProgramForMagic(m, true).program, RE::kProgLatLong2);
  EXPECT_EQ(RE::ApplyLatLongMaterials(0x01001103, &plain, nullptr), 0x01001103u);
}

// Without a normal map the result is -1, meaning no override. Otherwise three independent choices
// pick the program: a specular map or none, relief zero or not, and an odd draw mode (1 or 3) for
// the grey variant. Mode 2 picks the same program as mode 0.
TEST_F(Materials, NormalMapProgramsByMapsReliefAndDrawMode) {
  const struct {
    int normal, specular;
    double relief;
    int drawMode;
    int program;
  } cases[] = {
      {0, 0, 0.3, 0, -1},
      {0, 7, 0.3, 1, -1},  // a specular map alone changes nothing
      {5, 0, 0.3, 0, RE::kProgNormalMap},
      {5, 0, 0.0, 0, RE::kProgNormalMapNoRelief},
      {5, 0, 0.3, 2, RE::kProgNormalMap},
      {5, 0, 0.3, 1, RE::kProgNormalMapGrey},
      {5, 0, 0.0, 3, RE::kProgNormalMapGreyNoRelief},
      {5, 7, 0.3, 0, RE::kProgNormalSpecularMap},
      {5, 7, 0.0, 0, RE::kProgNormalSpecularMapNoRelief},
      {5, 7, 0.3, 3, RE::kProgNormalSpecularMapGrey},
      {5, 7, 0.0, 1, RE::kProgNormalSpecularMapGreyNoRelief},
  };
  for (const auto& c : cases) {
    RE::TextureMaterial m;
    m.normalMap = c.normal;
    m.specularMap = c.specular;
    m.heightMap_scale = c.relief;
    EXPECT_EQ(RE::NormalMapProgram(&m, c.drawMode), c.program)
        << c.normal << ' ' << c.specular << ' ' << c.relief << ' ' << c.drawMode;
  }
  // UnitMaterial gives null for an inactive unit, and that result can be passed straight in.
  EXPECT_EQ(RE::NormalMapProgram(nullptr, 0), -1);
}

// The mode acts as two bits: 1 asks for grey, 2 for showing normals, and 3 for both.
TEST(DrawChoice, DevDrawModes) {
  for (int mode : {0, 2}) {
    EXPECT_EQ(RE::ProgramForDrawMode(RE::kProgTex, mode), RE::kProgTex);
    EXPECT_EQ(RE::ProgramForDrawMode(RE::kProgRed, mode), RE::kProgRed);
  }
  for (int mode : {1, 3}) {
    for (int p : {int(RE::kProgTex), int(RE::kProgRed), int(RE::kProgBallDirt), int(RE::kProgNormalMap),
                  int(RE::kProgOneShader)})
      EXPECT_EQ(RE::ProgramForDrawMode(p, mode), RE::kProgGrey) << p;
    // These are already grey, so they must pass through unchanged; replacing them with kProgGrey
    // would lose the normal map. The coloured kProgNormalMap does become kProgGrey, so the
    // normal-map choice has to be given the draw mode before this step.
    for (int p : {int(RE::kProgNormalMapGrey), int(RE::kProgNormalSpecularMapGrey),
                  int(RE::kProgNormalMapGreyNoRelief), int(RE::kProgNormalSpecularMapGreyNoRelief)})
      EXPECT_EQ(RE::ProgramForDrawMode(p, mode), p);
  }
  EXPECT_FALSE(RE::DrawModeShowsNormals(0));
  EXPECT_FALSE(RE::DrawModeShowsNormals(1));
  EXPECT_TRUE(RE::DrawModeShowsNormals(2));
  EXPECT_TRUE(RE::DrawModeShowsNormals(3));
}

}  // namespace
