// The host's objects in host memory: element blocks, texture objects and the
// model chains that lead from an element to its display list. Every pointer
// stored inside them is a 32-bit host-memory handle, and libraries in the
// process read and write these fields at their byte offsets, so the host
// reads back what it draws from (texture slots, light colours) every frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "win/hostmem.h"

namespace host {

// Host item types (the numbering libraries recognise elements by).
enum class HostType : int32_t {
  Table = 1,
  Surface = 2,
  Flipper = 7,
  Toy = 18,
  Kicker = 23,
  Bulb = 29,
  Wall = 37,
};

namespace layout {

// Every element: a zeroed block; a COM header may take bytes 0..63.
constexpr std::size_t kElementBlockSize = 16384;
constexpr std::size_t kPlacement = 64;  // int32, 2 = stands on the backbox

// Table.
constexpr std::size_t kTablePlayfieldTexture = 7996;
constexpr std::size_t kTablePlayfieldList = 8000;
constexpr std::size_t kTableModelList = 8120;
constexpr std::size_t kTableGameRoomList = 8264;

// Flipper.
constexpr std::size_t kFlipperAngle = 828;  // int32 degrees, kept current by the host
constexpr std::size_t kFlipperBody = 2048;
constexpr std::size_t kFlipperModel = 2032;     // model chain
constexpr std::size_t kFlipperPosition = 2036;  // float[3], world frame
constexpr std::size_t kFlipperTexture = 2152;

// Toy, Wall.
constexpr std::size_t kToyTexture = 1940;
constexpr std::size_t kWallTexture = 1660;
constexpr std::size_t kWallSideTexture = 1724;
constexpr std::size_t kWallBody = 1792;

// Kicker (the host's ball spawn).
constexpr std::size_t kKickerPosition = 1772;  // float[3], world frame
constexpr std::size_t kKickerTexture = 1832;

// Bulb.
constexpr std::size_t kBulbHeight = 196;         // float, height of the glow
constexpr std::size_t kBulbColourWords = 232;    // 3 words
constexpr std::size_t kBulbLevel = 404;          // float, percent
constexpr std::size_t kBulbCurrentColour = 408;  // float[3], the host's lit/unlit mix
constexpr std::size_t kBulbGlowSwitch = 824;     // int32, != 0: draw list + 1 as the glow
constexpr std::size_t kBulbGlowRadius = 828;     // int32
constexpr std::size_t kBulbLitColour = 832;      // word 0x00BBGGRR
constexpr std::size_t kBulbUnlitColour = 840;    // word
constexpr std::size_t kBulbIntensity = 1428;     // float
constexpr std::size_t kBulbLitBytes = 1432;      // word
constexpr std::size_t kBulbUnlitBytes = 1440;    // word
constexpr std::size_t kBulbModel = 1632;         // model chain
constexpr std::size_t kBulbPosition = 1636;      // float[3] (x, height, depth), world frame
constexpr std::size_t kBulbMaterial = 1656;      // float[4], the colour the bulb is drawn with
constexpr std::size_t kBulbTexture = 1704;

// Lists of element kinds whose list word the host chooses.
constexpr std::size_t kHostList = 12000;

// Texture object.
constexpr std::size_t kTextureObjectSize = 576;
constexpr std::size_t kTextureKind = 4;
constexpr std::size_t kTextureName = 8;  // NUL-terminated, at most 127 characters
constexpr std::size_t kTextureNameMax = 127;
constexpr std::size_t kTextureId = 560;  // GLuint

// Model chain: element word -> model object; model + 472 -> mesh set;
// set + 204 -> array of mesh handles; set + 244 -> index of the drawn mesh;
// mesh + 8 -> display-list id.
constexpr std::size_t kModelSize = 480;
constexpr std::size_t kModelMeshSet = 472;
constexpr std::size_t kMeshSetSize = 256;
constexpr std::size_t kMeshSetArray = 204;
constexpr std::size_t kMeshSetIndex = 244;
constexpr std::size_t kMeshSize = 16;
constexpr std::size_t kMeshList = 8;

}  // namespace layout

// A zeroed element block; 0 when host memory is exhausted.
hostmem::Handle NewElement();

// A texture object named `name` (kind `kind`); the GL id is filled in later by
// glGenTextures on the field at kTextureId.
hostmem::Handle NewTextureObject(const std::string& name, int32_t kind);

// A one-mesh model chain for `list`, its handle stored at `element + offset`.
bool AttachModelChain(hostmem::Handle element, std::size_t offset, uint32_t list);
// Follows the chain at `element + offset`; 0 when any link is missing.
uint32_t ModelChainList(hostmem::Handle element, std::size_t offset);

// The GL id of the texture object whose handle is stored at `element + slot`,
// read now; 0 for an empty slot.
uint32_t TextureInSlot(hostmem::Handle element, std::size_t slot);

// 0x00BBGGRR as floats 0..1.
void ColourWordToFloats(uint32_t word, float rgb[3]);

}  // namespace host
