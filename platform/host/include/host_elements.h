// The host's own table elements: what it compiles into display lists and
// physics bodies. They live in the table file as the stream
//   "/Future Pinball/Host Elements"
// beside "Table Data" and the image streams. Readers that only know those
// skip it (its name does not begin "Image ").
//
// Coordinates are in table order and host units (the units of Table Data's
// Width and Length, about millimetres): x across from the table's left edge,
// y along it from the far end, z up from the playfield surface. The slope is
// not in here: the playfield stays flat and the host tilts gravity by the
// Table Data slope.
//
// Stream layout (little-endian, fixed width):
//   header, 16 bytes: "HELM", uint16 version (1 or 2), uint16 record size (136),
//                     uint32 element count, uint32 reserved (0)
//   count records of 136 bytes (ElementRecord below), nothing after them.
//
// Per kind, which fields count (the others are written as 0):
//   Playfield  x, y (top-left corner), width, length, height (thickness),
//              colour, texture, flag kReflective (a mirror finish).
//   Wall       x, y to x2, y2 (centre line), width (thickness), height,
//              colour, texture.
//   Flipper    x, y (pivot), z (base), height, start_angle_deg, swing_deg,
//              flipper_length (pivot to tip centre), base_radius, tip_radius,
//              colour, texture. Angles: 0 points at the far end, positive
//              turns clockwise seen from above, start in -180..180;
//              flipper_length > |base_radius - tip_radius|.
//   BallSpawn  x, y (where a new ball is placed), colour of the ball.
//   Light      x, y, z (bulb centre), width (glow radius), colour (lit),
//              colour_off (unlit), flag kLit (on at start).
//   Toy        x, y (centre), z (base), width, length, height, rotation_deg,
//              colour, texture (an image name of the table).
//   DispDMD    a dot-matrix display standing upright: x, y (centre of its
//              bottom edge), z (bottom edge above the playfield), width,
//              height (the panel), rotation_deg (heading; 0 faces the
//              player), colour (lit dots), colour_off (half-lit dots).
//   HudDMD     a dot-matrix display on the screen: x, y (bottom-left corner in
//              pixels of the unrotated view), width, height (pixels), colour,
//              colour_off.
//   Surface    a raised flat block: x, y to x2, y2 (opposite corners), z
//              (bottom height), height (top height), colour, texture.
//   Flasher    a dome lamp: x, y, z (dome centre), width (dome radius),
//              colour (lit), colour_off (unlit), flag kLit.
//   Insert     a round light set into the playfield: x, y (centre), width
//              (radius), colour, colour_off, texture, flag kLit.
//   ShapeableLight  a light insert of any outline, here a rectangle: x, y to
//              x2, y2, colour, colour_off, flag kLit.
//   ImageLight a lit picture on the playfield: x, y (centre), width, length,
//              colour (lit and unlit alike), texture, flag kLit.
//   Overlay    a picture on the screen: x, y (bottom-left, pixels), width,
//              height, colour, texture.
//   HudSeg     a segment score display on the screen: x, y, width, height
//              (pixels), length (number of digits, 1..32), colour (lit
//              segments), colour_off (the panel).
//   HudReel    a score reel display on the screen: as HudSeg, length the
//              number of reels (1..7).
//   DispSeg    a segment display standing upright like DispDMD (x, y, z,
//              width, height, rotation_deg), length the number of digits
//              (1..32), colour, colour_off.
//   DispReel   reels standing upright, placed as DispSeg, length the number
//              of reels (1..7), colour, colour_off.
//   Bumper     a round post that kicks the ball away from its stored
//              position: x, y (centre), z (base), width (radius), height,
//              colour.
// The playfield may carry kCabinet (the cabinet models around the table) and
// kGameRoom (the room the cabinet stands in).
// Walls and toys may carry kChrome (a sphere-mapped reflection on a second
// texture unit) and kDetail (a second texture multiplied over the first).
//
// Version 1 knows the kinds Playfield..Toy and the flags kLit, kReflective;
// version 2 adds DispDMD, HudDMD, kChrome and kDetail; version 3 Surface to
// DispReel, kCabinet and kGameRoom; version 4 Bumper. The writer writes the
// oldest version the list fits, so older readers keep reading it.
// Colours are 0x00BBGGRR words. Names are script identifiers, unique without
// regard to case; texture names are printable ASCII.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostformat {

constexpr const char* kElementsStreamName = "Host Elements";  // under "Future Pinball"
constexpr uint16_t kElementsVersion = 4;  // the newest version read and written
constexpr size_t kMaxElements = 1024;
constexpr size_t kMaxNameLength = 31;

enum class ElementKind : uint32_t {
  Playfield = 1,
  Wall = 2,
  Flipper = 3,
  BallSpawn = 4,
  Light = 5,
  Toy = 6,
  DispDMD = 7,  // version 2
  HudDMD = 8,   // version 2
  Surface = 9,  // version 3 from here on
  Flasher = 10,
  Insert = 11,
  ShapeableLight = 12,
  ImageLight = 13,
  Overlay = 14,
  HudSeg = 15,
  HudReel = 16,
  DispSeg = 17,
  DispReel = 18,
  Bumper = 19,  // version 4
};
constexpr uint32_t kLastElementKind = 19;
// Digits of a segment display and reels of a reel display, at most.
constexpr int kMaxDigits = 32;
constexpr int kMaxReels = 7;

enum ElementFlags : uint32_t {
  kLit = 1u << 0,  // Light: on when the game starts
  kReflective = 1u << 1,  // Playfield: mirrors what stands on it
  kChrome = 1u << 2,  // Wall, Toy: a reflection on a second unit (version 2)
  kDetail = 1u << 3,  // Wall, Toy: a second texture multiplied in (version 2)
  kCabinet = 1u << 4,  // Playfield: the cabinet models (version 3)
  kGameRoom = 1u << 5,  // Playfield: the game room model (version 3)
};

struct Element {
  ElementKind kind = ElementKind::Toy;
  uint32_t flags = 0;
  std::string name;
  std::string texture;
  float x = 0, y = 0, z = 0;
  float x2 = 0, y2 = 0;
  float width = 0, length = 0, height = 0;
  float rotation_deg = 0;
  float start_angle_deg = 0, swing_deg = 0;
  float flipper_length = 0, base_radius = 0, tip_radius = 0;
  uint32_t colour = 0, colour_off = 0;
};

// On-disk record, written and read byte for byte.
struct ElementRecord {
  uint32_t kind;
  uint32_t flags;
  char name[32];     // NUL-padded
  char texture[32];  // NUL-padded, empty for none
  float x, y, z;
  float x2, y2;
  float width, length, height;
  float rotation_deg;
  float start_angle_deg, swing_deg;
  float flipper_length, base_radius, tip_radius;
  uint32_t colour, colour_off;
};
static_assert(sizeof(ElementRecord) == 136);
static_assert(offsetof(ElementRecord, name) == 8);
static_assert(offsetof(ElementRecord, texture) == 40);
static_assert(offsetof(ElementRecord, x) == 72);
static_assert(offsetof(ElementRecord, start_angle_deg) == 108);
static_assert(offsetof(ElementRecord, colour) == 128);

constexpr size_t kElementsHeaderSize = 16;

// Writes the stream; false (and `out` untouched) when an element breaks a rule.
bool SerializeElements(const std::vector<Element>& elements, std::vector<uint8_t>* out,
                       std::string* error);

// Reads the stream. Every size and field is checked; on any fault returns
// false with a message and leaves `out` empty.
bool ParseElements(const uint8_t* data, size_t size, std::vector<Element>* out,
                   std::string* error);

}  // namespace hostformat
