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
  Bumper = 20,
  Kicker = 23,
  Bulb = 29,
  Light = 30,
  ShapeableLight = 31,
  Wall = 37,
  Flasher = 38,
  Overlay = 41,
  HudSeg = 42,
  HudReel = 43,
  DispReel = 44,
  DispSeg = 45,
  ImageLight = 46,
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
constexpr std::size_t kTableCabinetLists[3] = {8060, 8136, 8200};  // maskable

// Surface: corners relative to the table centre (x across, z up, y along).
constexpr std::size_t kSurfaceCorners = 220;  // x1, z1 (bottom), y1, x2, z2 (top), y2
constexpr std::size_t kSurfaceTexture = 1676;
constexpr std::size_t kSurfaceList = 1680;
constexpr std::size_t kSurfaceSideTexture = 1788;
constexpr std::size_t kSurfaceEdgeTexture = 1852;
constexpr std::size_t kSurfaceBody = 1856;

// Lights other than the bulb: where each keeps the same kinds of fields.
struct LampLayout {
  std::size_t texture;  // 0: none
  std::size_t list;
  std::size_t level;    // float, percent
  std::size_t colour;   // float[3], the host's lit/unlit mix
  std::size_t lit, unlit;  // words 0x00BBGGRR (the same word for both: ImageLight)
  std::size_t material;    // float[4]
  std::size_t glow;        // glow object handle
  std::size_t glow_radius;  // int32, 0: none
  std::size_t backbox;      // float
};
constexpr LampLayout kInsertLayout{1168, 1172, 404, 408, 748, 756, 1184, 1304, 0, 476};
constexpr LampLayout kShapeableLayout{1256, 1260, 440, 444, 820, 828, 1272, 1392, 0, 896};
constexpr LampLayout kImageLightLayout{0, 1184, 404, 408, 488, 488, 1196, 1260, 772, 476};

// Glow object: colour float[3] at 8, radius float at 36.
constexpr std::size_t kGlowSize = 64;
constexpr std::size_t kGlowColour = 8;
constexpr std::size_t kGlowRadius = 36;

// Flasher.
constexpr std::size_t kFlasherLevel = 404;
constexpr std::size_t kFlasherColour = 408;  // float[3], lit colour times level
constexpr std::size_t kFlasherLitColour = 696;
constexpr std::size_t kFlasherUnlitColour = 704;
constexpr std::size_t kFlasherModel = 1608;     // model chain
constexpr std::size_t kFlasherPosition = 1616;  // float[3], world frame
constexpr std::size_t kFlasherLight = 1632;     // light object handle
constexpr std::size_t kFlasherGlow = 1636;      // glow object handle
constexpr std::size_t kFlasherMaterial = 1640;  // float[4]
constexpr std::size_t kFlasherBody = 1792;
constexpr std::size_t kFlasherBackbox = 436;
// Flasher light object: position float[3] at 24, colour float[3] at 36.
constexpr std::size_t kLightObjectSize = 64;
constexpr std::size_t kLightObjectPosition = 24;
constexpr std::size_t kLightObjectColour = 36;

// Screen overlays: fade state (float opacity, two words; all 0: hidden).
constexpr std::size_t kOverlayNeverHidden = 448;
constexpr std::size_t kOverlayFade = 1124;
constexpr std::size_t kHudSegFade = 7472;
constexpr std::size_t kHudReelFade = 1272;

// Displays standing in the scene, drawn from their geometry floats as they
// stand each frame (moved far away, a part is out of sight).
constexpr std::size_t kDisplayBackbox = 436;  // float
constexpr std::size_t kDispSegList = 7928;     // one digit
constexpr std::size_t kDispSegCount = 456;     // int32, at most 32 used
constexpr std::size_t kDispSegGeometry = 1944;  // (count + 1) x 6 floats: x0 y0 z0 x1 y1 z1
constexpr std::size_t kDispReelLists[2] = {1480, 1492};  // the drum, the window frame
constexpr std::size_t kDispReelGeometry = 1160;  // 7 groups of 11 floats (stride 44)
constexpr std::size_t kReelGroupStride = 44;     // x0 y0 z0 x1 y1 z1, position, r g b, spare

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

// Bumper: the host reads its position whenever it kicks a ball.
constexpr std::size_t kBumperPosition = 2196;  // float[3], world frame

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
