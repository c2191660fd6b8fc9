/*
 * Converts a table's element list to and from a binary stream, a short header followed by
 * fixed-size records. Writing validates the whole list, then stamps the lowest version able to
 * hold it. Reading checks the header and the exact length, copies the records out and applies the
 * same list rules, then refuses elements newer than the stream's stated version. Failures return
 * false, with a message if the caller gave a place for one.
 */
#include "host_elements.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <set>

namespace hostformat {
namespace {

// Header words and records are copied as raw memory with no byte swapping, so the build must stop
// on a machine with another byte order.
static_assert(std::endian::native == std::endian::little, "the table format is little-endian");

constexpr char kMagic[4] = {'H', 'E', 'L', 'M'};

// Returns false so that a check can report and leave in one statement; a null error pointer just
// drops the message.
bool Fail(std::string* error, std::string message) {
  if (error) *error = "host elements: " + std::move(message);
  return false;
}

std::string Label(size_t index, const std::string& name) {
  return "element " + std::to_string(index) + (name.empty() ? "" : " (" + name + ")");
}

// "a_1" passes, while "_a" and "1a" fail on the first character. The casts matter because the
// character tests are undefined for negative values.
bool IsIdentifier(const std::string& s) {
  if (s.empty() || s.size() > kMaxNameLength) return false;
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// An empty string passes, so an element may go without a texture. Bytes above 127 fail whether
// char is signed (below 32) or unsigned (above 126).
bool IsPrintable(const std::string& s) {
  for (char c : s)
    if (c < 32 || c > 126) return false;
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A fixed text field: NUL-terminated inside the field.
bool ReadField(const char (&field)[32], std::string* out) {
  // The search stops at the field's 32 bytes, so a field without a NUL is refused rather than read
  // past its end. Bytes after the first NUL are ignored.
  const void* nul = std::memchr(field, 0, sizeof field);
  if (!nul) return false;
  out->assign(field, static_cast<const char*>(nul) - field);
  return true;
}

// The copy has no bound of its own: the text must already have passed the length checks in
// ValidateAt. Clearing the field first supplies the NUL and makes equal elements give equal bytes.
void WriteField(char (&field)[32], const std::string& s) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, s.data(), s.size());
}

// The masks nest, each version adding to the one before. A new flag must go into the mask of the
// version that introduces it, or VersionNeeded will report too low a number.
constexpr uint32_t kVersion1Flags = kLit | kReflective;
constexpr uint32_t kVersion2Flags = kVersion1Flags | kChrome | kDetail;
constexpr uint32_t kAllFlags = kVersion2Flags | kCabinet | kGameRoom;

// The oldest version that can carry an element.
uint16_t VersionNeeded(const Element& e) {
  // Tried from the oldest version up, so the first match is the lowest. A kind up to 6 needs
  // version 1 with only kLit, 2 with kChrome and 3 with kCabinet; kind 7 without flags needs 2.
  // The last two steps ignore flags because validation has already refused unknown ones.
  const uint32_t kind = static_cast<uint32_t>(e.kind);
  if (kind <= 6 && (e.flags & ~kVersion1Flags) == 0) return 1;
  if (kind <= 8 && (e.flags & ~kVersion2Flags) == 0) return 2;
  if (kind <= 18) return 3;
  return 4;
}

// A whole number of digits or reels in 1..most.
bool IsCount(float v, int most) { return v >= 1 && v <= float(most) && v == std::floor(v); }

// Checks one element by itself and stops at the first broken rule. The kind is tested first
// because the switch below has no default branch and would let an unknown one through.
bool ValidateAt(const Element& e, size_t index, std::string* error) {
  const std::string who = Label(index, e.name);
  const uint32_t kind = static_cast<uint32_t>(e.kind);
  if (kind < 1 || kind > kLastElementKind) return Fail(error, who + ": unknown kind " + std::to_string(kind));
  if (!IsIdentifier(e.name))
    return Fail(error, who + ": the name must be an identifier of 1.." +
                           std::to_string(kMaxNameLength) + " characters");
  if (e.texture.size() > kMaxNameLength || !IsPrintable(e.texture))
    return Fail(error, who + ": the texture name must be printable and at most " +
                           std::to_string(kMaxNameLength) + " characters");
  // This must come before the range checks: NaN makes a test such as width <= 0 false and would
  // slip past it. Fields that the kind does not use are checked as well.
  const float values[] = {e.x, e.y, e.z, e.x2, e.y2, e.width, e.length, e.height,
                          e.rotation_deg, e.start_angle_deg, e.swing_deg,
                          e.flipper_length, e.base_radius, e.tip_radius};
  for (float v : values)
    if (!std::isfinite(v)) return Fail(error, who + ": a coordinate is not a finite number");
  // Joining the two words tests both top bytes at once.
  if ((e.colour | e.colour_off) & 0xFF000000u)
    return Fail(error, who + ": colours are 0x00BBGGRR words");
  if (e.flags & ~kAllFlags) return Fail(error, who + ": unknown flags");
  switch (e.kind) {
    case ElementKind::Playfield:
      if (e.width <= 0 || e.length <= 0 || e.height <= 0)
        return Fail(error, who + ": a playfield needs a positive width, length and thickness");
      break;
    case ElementKind::Wall:
      if (e.width <= 0 || e.height <= 0)
        return Fail(error, who + ": a wall needs a positive thickness and height");
      if (e.x == e.x2 && e.y == e.y2) return Fail(error, who + ": a wall needs two distinct ends");
      break;
    case ElementKind::Flipper:
      if (e.flipper_length <= 0 || e.base_radius <= 0 || e.tip_radius <= 0 || e.height <= 0)
        return Fail(error, who + ": a flipper needs a positive length, radii and height");
      // If the length were no more than the difference of the radii, one end circle would lie
      // inside the other and leave no flipper shape. With radii 10 and 6 the length must be above
      // 4.
      if (e.flipper_length <= std::fabs(e.base_radius - e.tip_radius))
        return Fail(error, who + ": the flipper length must exceed |base radius - tip radius|");
      if (e.start_angle_deg < -180 || e.start_angle_deg > 180)
        return Fail(error, who + ": the start angle must lie in -180..180");
      // The sign gives the direction, so -50 is as valid as 50; exactly 180 is refused either way.
      if (e.swing_deg == 0 || std::fabs(e.swing_deg) >= 180)
        return Fail(error, who + ": the swing must be non-zero and under 180 degrees");
      break;
    case ElementKind::BallSpawn:
      break;
    case ElementKind::Light:
      // Zero is allowed here, unlike the radius of a flasher or an insert.
      if (e.width < 0) return Fail(error, who + ": a light's glow radius cannot be negative");
      break;
    case ElementKind::Toy:
      if (e.width <= 0 || e.length <= 0 || e.height <= 0)
        return Fail(error, who + ": a toy needs a positive width, length and height");
      break;
    case ElementKind::DispDMD:
    case ElementKind::HudDMD:
      if (e.width <= 0 || e.height <= 0)
        return Fail(error, who + ": a display needs a positive width and height");
      break;
    case ElementKind::Surface:
    case ElementKind::ShapeableLight:
      // The two points are opposite corners, in either order; sharing an x or a y would leave no
      // area.
      if (e.x == e.x2 || e.y == e.y2) return Fail(error, who + ": the corners must differ in x and in y");
      // Here height is the level of the top, not a size, so it is compared with z. Shapeable
      // lights skip this test.
      if (e.kind == ElementKind::Surface && e.height <= e.z)
        return Fail(error, who + ": a surface's top must lie above its bottom");
      break;
    case ElementKind::Flasher:
    case ElementKind::Insert:
      if (e.width <= 0) return Fail(error, who + ": a light needs a positive radius");
      break;
    case ElementKind::ImageLight:
      if (e.width <= 0 || e.length <= 0) return Fail(error, who + ": an image light needs a positive size");
      break;
    case ElementKind::Overlay:
      if (e.width <= 0 || e.height <= 0) return Fail(error, who + ": an overlay needs a positive size");
      break;
    case ElementKind::Bumper:
      if (e.width <= 0 || e.height <= 0) return Fail(error, who + ": a bumper needs a positive radius and height");
      break;
    case ElementKind::HudSeg:
    case ElementKind::DispSeg:
    case ElementKind::HudReel:
    case ElementKind::DispReel: {
      if (e.width <= 0 || e.height <= 0)
        return Fail(error, who + ": a display needs a positive width and height");
      const bool reels = e.kind == ElementKind::HudReel || e.kind == ElementKind::DispReel;
      const int most = reels ? kMaxReels : kMaxDigits;
      // These kinds keep their number of digits or reels in the length field, a float, hence the
      // test for a whole number.
      if (!IsCount(e.length, most))
        return Fail(error, who + ": the number of " + (reels ? "reels" : "digits") + " must be a whole number in 1.." +
                               std::to_string(most));
      break;
    }
  }
  // The flag rules follow the switch so that they hold for every kind. A new light kind must be
  // added to this list, or its lit flag will be refused.
  const bool light = e.kind == ElementKind::Light || e.kind == ElementKind::Flasher || e.kind == ElementKind::Insert ||
                     e.kind == ElementKind::ShapeableLight || e.kind == ElementKind::ImageLight;
  if (!light && (e.flags & kLit)) return Fail(error, who + ": only lights can be lit");
  if (e.kind != ElementKind::Playfield && (e.flags & (kCabinet | kGameRoom)))
    return Fail(error, who + ": only a playfield can ask for the cabinet or the game room");
  if (e.kind != ElementKind::Playfield && (e.flags & kReflective))
    return Fail(error, who + ": only a playfield can reflect");
  if (e.kind != ElementKind::Wall && e.kind != ElementKind::Toy && (e.flags & (kChrome | kDetail)))
    return Fail(error, who + ": only walls and toys can carry chrome or detail");
  return true;
}

// Rules that span the list.
bool ValidateList(const std::vector<Element>& elements, std::string* error) {
  // Checked before the loop, so an oversized list is refused without looking at its elements.
  if (elements.size() > kMaxElements)
    return Fail(error, std::to_string(elements.size()) + " elements, at most " +
                           std::to_string(kMaxElements));
  std::set<std::string> names;
  size_t playfields = 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (!ValidateAt(elements[i], i, error)) return false;
    // Names are compared in lower case, so "Lamp1" and "LAMP1" clash, and the message points at
    // the later one. The set keeps the lowered copy; the element keeps its own spelling.
    if (!names.insert(Lower(elements[i].name)).second)
      return Fail(error, Label(i, elements[i].name) + ": the name is used twice");
    // A list with no playfield passes; only a second one is refused.
    if (elements[i].kind == ElementKind::Playfield && ++playfields > 1)
      return Fail(error, Label(i, elements[i].name) + ": a table has one playfield");
  }
  return true;
}

// Expects a validated element, since WriteField relies on the name lengths. A field added to the
// record must be copied both here and in FromRecord, or it is lost on a round trip.
ElementRecord ToRecord(const Element& e) {
  ElementRecord r{};
  r.kind = static_cast<uint32_t>(e.kind);
  r.flags = e.flags;
  WriteField(r.name, e.name);
  WriteField(r.texture, e.texture);
  r.x = e.x;
  r.y = e.y;
  r.z = e.z;
  r.x2 = e.x2;
  r.y2 = e.y2;
  r.width = e.width;
  r.length = e.length;
  r.height = e.height;
  r.rotation_deg = e.rotation_deg;
  r.start_angle_deg = e.start_angle_deg;
  r.swing_deg = e.swing_deg;
  r.flipper_length = e.flipper_length;
  r.base_radius = e.base_radius;
  r.tip_radius = e.tip_radius;
  r.colour = e.colour;
  r.colour_off = e.colour_off;
  return r;
}

// Only the text fields are checked here. The kind is cast as it stands and may match no
// enumerator, so the result must go through ValidateList before use.
bool FromRecord(const ElementRecord& r, size_t index, Element* e, std::string* error) {
  if (!ReadField(r.name, &e->name))
    return Fail(error, Label(index, "") + ": the name has no terminating NUL");
  if (!ReadField(r.texture, &e->texture))
    return Fail(error, Label(index, e->name) + ": the texture name has no terminating NUL");
  e->kind = static_cast<ElementKind>(r.kind);
  e->flags = r.flags;
  e->x = r.x;
  e->y = r.y;
  e->z = r.z;
  e->x2 = r.x2;
  e->y2 = r.y2;
  e->width = r.width;
  e->length = r.length;
  e->height = r.height;
  e->rotation_deg = r.rotation_deg;
  e->start_angle_deg = r.start_angle_deg;
  e->swing_deg = r.swing_deg;
  e->flipper_length = r.flipper_length;
  e->base_radius = r.base_radius;
  e->tip_radius = r.tip_radius;
  e->colour = r.colour;
  e->colour_off = r.colour_off;
  return true;
}

}  // namespace

bool SerializeElements(const std::vector<Element>& elements, std::vector<uint8_t>* out,
                       std::string* error) {
  if (!ValidateList(elements, error)) return false;
  // The vector starts zeroed, and that is what sets the reserved word at bytes 12..15 to the 0
  // that ParseElements insists on.
  std::vector<uint8_t> bytes(kElementsHeaderSize + elements.size() * sizeof(ElementRecord));
  uint16_t version = 1;
  // One element raises the version of the whole stream: needs of 1, 3 and 2 give 3. An empty list
  // stays at 1.
  for (const Element& e : elements) version = std::max(version, VersionNeeded(e));
  const uint16_t record_size = sizeof(ElementRecord);
  const uint32_t count = static_cast<uint32_t>(elements.size());
  std::memcpy(bytes.data(), kMagic, 4);
  std::memcpy(bytes.data() + 4, &version, 2);
  std::memcpy(bytes.data() + 6, &record_size, 2);
  std::memcpy(bytes.data() + 8, &count, 4);
  for (size_t i = 0; i < elements.size(); ++i) {
    const ElementRecord r = ToRecord(elements[i]);
    std::memcpy(bytes.data() + kElementsHeaderSize + i * sizeof r, &r, sizeof r);
  }
  *out = std::move(bytes);
  return true;
}

bool ParseElements(const uint8_t* data, size_t size, std::vector<Element>* out,
                   std::string* error) {
  // Cleared first, and filled only at the very end, so after any failure the caller holds an empty
  // list, not a partial one.
  out->clear();
  if (!data || size < kElementsHeaderSize)
    return Fail(error, "stream of " + std::to_string(size) + " bytes is shorter than its header");
  if (std::memcmp(data, kMagic, 4) != 0) return Fail(error, "no \"HELM\" mark");
  uint16_t version, record_size;
  uint32_t count, reserved;
  // Copied rather than read through a cast pointer, because the data may have any alignment.
  std::memcpy(&version, data + 4, 2);
  std::memcpy(&record_size, data + 6, 2);
  std::memcpy(&count, data + 8, 4);
  std::memcpy(&reserved, data + 12, 4);
  if (version < 1 || version > kElementsVersion)
    return Fail(error, "version " + std::to_string(version) + " is not supported");
  if (record_size != sizeof(ElementRecord))
    return Fail(error, "record size " + std::to_string(record_size) + ", expected " +
                           std::to_string(sizeof(ElementRecord)));
  if (reserved != 0) return Fail(error, "the reserved header word is not 0");
  // The count is bounded before it is multiplied or used to size the vector, so a damaged header
  // cannot drive either.
  if (count > kMaxElements)
    return Fail(error, std::to_string(count) + " elements, at most " + std::to_string(kMaxElements));
  // This cannot wrap below zero, as the size was checked against the header at the top.
  const size_t body = size - kElementsHeaderSize;
  const size_t want = static_cast<size_t>(count) * sizeof(ElementRecord);
  if (body < want)
    return Fail(error, "truncated: " + std::to_string(count) + " elements need " +
                           std::to_string(want) + " bytes, " + std::to_string(body) + " follow");
  // Extra bytes are an error too: the body must match the count exactly.
  if (body > want) return Fail(error, std::to_string(body - want) + " bytes after the last element");

  std::vector<Element> elements(count);
  for (size_t i = 0; i < count; ++i) {
    ElementRecord r;
    std::memcpy(&r, data + kElementsHeaderSize + i * sizeof r, sizeof r);
    if (!FromRecord(r, i, &elements[i], error)) return false;
  }
  if (!ValidateList(elements, error)) return false;
  // Runs after ValidateList, so the kinds and flags are known to be valid. A kind 9 element in a
  // version 2 stream needs 3 and is refused, while a stream stamped higher than its elements need
  // is accepted.
  for (size_t i = 0; i < count; ++i)
    if (const uint16_t need = VersionNeeded(elements[i]); need > version)
      return Fail(error, Label(i, elements[i].name) + ": kind " +
                             std::to_string(static_cast<uint32_t>(elements[i].kind)) + " or flags " +
                             std::to_string(elements[i].flags) + " need version " + std::to_string(need) +
                             ", the stream is version " + std::to_string(version));
  *out = std::move(elements);
  return true;
}

}  // namespace hostformat
