// The program table of the new renderer's list drawing.
#include "render/router/draw_choice.h"

#include <map>

namespace RE {

int DevDrawMode = 0;
int32_t DevDrawCalls = 1;

uint32_t TextureStateMagic(const GlStateCache::Record& s, bool ball) {
  uint64_t active = 0, sources = 0, notAdd = 0;
  for (int i = 0; i < GlStateCache::kUnits; ++i) {
    if (!s.texture2D[i] || s.boundTexture[i] == 0) continue;
    active |= 1u << i;
    uint64_t source = 0;
    if (s.texGenS[i]) source = s.reflectionMap[i] ? 3 : 1;
    sources |= source << (8 + 4 * i);
    if (s.texEnvNotAdd[i]) notAdd |= 1u << i;
  }
  // Units 6 and 7 would need bits past 31: a 32-bit code keeps what fits.
  uint32_t magic = uint32_t(active | sources | (notAdd << 24));
  if (ball) magic |= kMagicBall;
  return magic;
}

const TextureMaterial* UnitMaterial(const GlStateCache::Record& s, int unit) {
  if (!s.texture2D[unit] || s.boundTexture[unit] == 0) return nullptr;
  const uint32_t id = s.boundTexture[unit];
  return id < TextureMaterials.size() ? &TextureMaterials[id] : nullptr;
}

uint32_t ApplyLatLongMaterials(uint32_t magic, const TextureMaterial* m0, const TextureMaterial* m1) {
  if (m0 && m0->latlong) magic = (magic & ~0x00000F00u) | 0x00000200u;
  if (m1 && m1->latlong) magic = (magic & ~0x0000F000u) | 0x00002000u;
  return magic;
}

int NormalMapProgram(const TextureMaterial* m0, int drawMode) {
  if (!m0 || m0->normalMap == 0) return -1;
  const bool grey = drawMode == 1 || drawMode == 3;
  const bool relief = m0->heightMap_scale != 0;
  if (m0->specularMap != 0) {
    if (grey) return relief ? kProgNormalSpecularMapGrey : kProgNormalSpecularMapGreyNoRelief;
    return relief ? kProgNormalSpecularMap : kProgNormalSpecularMapNoRelief;
  }
  if (grey) return relief ? kProgNormalMapGrey : kProgNormalMapGreyNoRelief;
  return relief ? kProgNormalMap : kProgNormalMapNoRelief;
}

namespace {

struct Row {
  int program;
  int uniMode;  // -1: always the named program
  bool unit1Modulate;
};

// Units 0 and 1 each with a given, sphere-mapped or reflection-mapped source.
template <typename F>
void EachPairOfSources(F f) {
  for (uint32_t a : {0u, 1u, 3u})
    for (uint32_t b : {0u, 1u, 3u}) f((a << 8) | (b << 12));
}

std::map<uint32_t, Row> BuildTable() {
  std::map<uint32_t, Row> t;
  t[0x00000000] = {kProgPlain, 0, false};
  for (uint32_t m : {0x00000002u, 0x00001002u, 0x00003002u}) t[m] = {kProgReflection, 2, false};
  t[0x00002002] = {kProgLatLong2, -1, false};
  for (uint32_t m : {0x01000001u, 0x01000101u, 0x01000301u}) t[m] = {kProgTex, 1, false};
  t[0x01000201] = {kProgLatLong, -1, false};
  EachPairOfSources([&](uint32_t s) { t[0x01000003u | s] = {kProgTexReflection, 3, false}; });
  for (uint32_t m : {0x01002003u, 0x01002103u, 0x01002303u}) t[m] = {kProgTexLatLong, -1, false};
  for (uint32_t m : {0x02000002u, 0x02001002u, 0x02003002u}) t[m] = {kProgTex2, 5, false};
  EachPairOfSources([&](uint32_t s) { t[0x03000003u | s] = {kProgTexTex, 4, false}; });
  for (uint32_t env = 0; env < 4; ++env) {
    t[0x40001002u | env << 24] = {kProgBallReflectionClean, -1, false};
    t[0x40011006u | env << 24] = {kProgBallClean, -1, false};
  }
  t[0x43011007] = {kProgBallDirt, -1, false};
  t[0x43001003] = {kProgBallReflectionDirt, -1, false};
  t[0x41001003] = {kProgBallReflectionDirt, -1, true};
  // A ball over one unit-0 texture draws as that texture.
  t[0x41000001] = t[0x01000001];
  return t;
}

}  // namespace

ProgramChoice ProgramForMagic(uint32_t magic, bool oneShader) {
  static const std::map<uint32_t, Row> table = BuildTable();
  ProgramChoice c;
  const auto row = table.find(magic);
  if (row == table.end()) return c;
  c.known = true;
  c.unit1Modulate = row->second.unit1Modulate;
  if (oneShader && row->second.uniMode >= 0) {
    c.program = kProgOneShader;
    c.uniMode = row->second.uniMode;
  } else {
    c.program = row->second.program;
  }
  return c;
}

bool DrawsTexelAlone(uint32_t magic, const GlStateCache::Record& s) {
  const bool unit0Alone = (magic & 0xFFu) == 1u && ((magic >> 8) & 0xFu) != 2u;  // not latitude-longitude
  return unit0Alone && s.texEnvReplace[0];
}

int ProgramForDrawMode(int program, int drawMode) {
  if (drawMode != 1 && drawMode != 3) return program;
  switch (program) {
    case kProgNormalMapGrey:
    case kProgNormalSpecularMapGrey:
    case kProgNormalMapGreyNoRelief:
    case kProgNormalSpecularMapGreyNoRelief:
      return program;
    default:
      return kProgGrey;
  }
}

}  // namespace RE
