/*
 * Checks the binary form of the element list by writing it with SerializeElements and reading it
 * back with ParseElements. The tests start from the demo table's elements or from one built by
 * hand, then spoil either an Element before writing or some bytes before reading. The table-driven
 * cases look for a part of the error message, so a refusal for some other reason does not pass.
 * Several tests address elements by their position in the demo list or by byte offset in a record,
 * so they depend on the demo's order and on the record layout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "host_elements.h"
#include "tablebuilder/table_builder.h"

namespace {

using hostformat::Element;
using hostformat::ElementKind;
using hostformat::ElementRecord;

// Returns the list by value, so a test can change its own; each call builds the demo table again.
std::vector<Element> DemoElements() { return *tablebuilder::DemoTable().elements; }

// Uses EXPECT because a fatal ASSERT cannot stand in a function that returns a value. After a
// failure the caller still gets whatever is in out, which is why some callers check the size
// before indexing.
std::vector<uint8_t> Serialize(const std::vector<Element>& elements) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(hostformat::SerializeElements(elements, &out, &error)) << error;
  return out;
}

// Floats are compared with ==, so no rounding is tolerated on the way through the stream. A field
// added to Element has to be added here too, or the round trip would not notice its loss.
bool SameElement(const Element& a, const Element& b) {
  return a.kind == b.kind && a.flags == b.flags && a.name == b.name && a.texture == b.texture &&
         a.x == b.x && a.y == b.y && a.z == b.z && a.x2 == b.x2 && a.y2 == b.y2 &&
         a.width == b.width && a.length == b.length && a.height == b.height &&
         a.rotation_deg == b.rotation_deg && a.start_angle_deg == b.start_angle_deg &&
         a.swing_deg == b.swing_deg && a.flipper_length == b.flipper_length &&
         a.base_radius == b.base_radius && a.tip_radius == b.tip_radius &&
         a.colour == b.colour && a.colour_off == b.colour_off;
}

TEST(HostElements, DemoElementsRoundTrip) {
  const std::vector<Element> in = DemoElements();
  const std::vector<uint8_t> bytes = Serialize(in);
  // The stream is the header and fixed-size records with nothing between or after them. The check
  // is fatal because the next line reads four bytes.
  ASSERT_EQ(bytes.size(), hostformat::kElementsHeaderSize + in.size() * sizeof(ElementRecord));
  EXPECT_EQ(0, std::memcmp(bytes.data(), "HELM", 4));

  std::vector<Element> out;
  std::string error;
  ASSERT_TRUE(hostformat::ParseElements(bytes.data(), bytes.size(), &out, &error)) << error;
  // Fatal, since the loop indexes out by the length of in.
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE(in[i].name);
    EXPECT_TRUE(SameElement(in[i], out[i]));
  }
}

TEST(HostElements, DemoHasWhatTheHostNeeds) {
  // Indexed by the kind's number; the extra slot makes room for the last kind itself.
  int counts[hostformat::kLastElementKind + 1] = {};
  for (const Element& e : DemoElements()) counts[static_cast<int>(e.kind)]++;
  EXPECT_EQ(counts[static_cast<int>(ElementKind::Playfield)], 1);
  EXPECT_GE(counts[static_cast<int>(ElementKind::Wall)], 3);
  EXPECT_EQ(counts[static_cast<int>(ElementKind::Flipper)], 2);
  EXPECT_EQ(counts[static_cast<int>(ElementKind::BallSpawn)], 1);
  EXPECT_GE(counts[static_cast<int>(ElementKind::Light)], 3);
  EXPECT_GE(counts[static_cast<int>(ElementKind::Toy)], 1);
  EXPECT_EQ(counts[static_cast<int>(ElementKind::DispDMD)], 1);
  // Walks the kinds by number, so a kind added between these two must also appear exactly once in
  // the demo.
  for (uint32_t k = static_cast<uint32_t>(ElementKind::Surface); k <= static_cast<uint32_t>(ElementKind::DispReel); ++k)
    EXPECT_EQ(counts[k], 1) << "kind " << k;
  const uint32_t room = hostformat::kCabinet | hostformat::kGameRoom;
  // Both bits must be set on the first element; the mask leaves its other flags out of the
  // comparison.
  EXPECT_EQ(DemoElements()[0].flags & room, room);
  int chrome = 0, detail = 0;
  for (const Element& e : DemoElements()) {
    // The comparison adds 1 per element; adding the masked bits themselves would sum the flag's
    // value instead of counting.
    chrome += (e.flags & hostformat::kChrome) != 0;
    detail += (e.flags & hostformat::kDetail) != 0;
  }
  EXPECT_GE(chrome, 2);
  EXPECT_GE(detail, 1);
}

// Older streams still read; the writer keeps to the oldest version the list
// allows, and a stream cannot carry what came after its version.
TEST(HostElements, VersionsOneToThree) {
  // two collects what version 2 can carry, and old the part of it that version 1 can carry too.
  std::vector<Element> old, two;
  for (Element e : DemoElements()) {
    if (static_cast<uint32_t>(e.kind) > 8) continue;
    // Either list would need version 3 if the playfield kept its room flags, as the cabinet case
    // below shows. Only the loop's copy is changed.
    e.flags &= ~(hostformat::kCabinet | hostformat::kGameRoom);
    two.push_back(e);
    // Must follow the clearing above, because the test on e.flags looks at what is left: only the
    // two lowest bits may remain for version 1.
    if (e.kind != ElementKind::DispDMD && e.kind != ElementKind::HudDMD && e.flags <= 3) old.push_back(e);
  }
  const std::vector<uint8_t> v1 = Serialize(old);
  ASSERT_GE(v1.size(), hostformat::kElementsHeaderSize);
  // Byte 4, right after the letters HELM, holds the version.
  EXPECT_EQ(v1[4], 1);
  std::vector<Element> out;
  std::string error;
  EXPECT_TRUE(hostformat::ParseElements(v1.data(), v1.size(), &out, &error)) << error;
  EXPECT_EQ(out.size(), old.size());

  const std::vector<uint8_t> v3 = Serialize(DemoElements());
  EXPECT_EQ(v3[4], 3);
  ASSERT_TRUE(hostformat::ParseElements(v3.data(), v3.size(), &out, &error)) << error;
  // out still held the shorter list from the stream before, so equal sizes also show that a parse
  // replaces the list and does not append to it.
  EXPECT_EQ(out.size(), DemoElements().size());
  const std::vector<uint8_t> v2 = Serialize(two);
  EXPECT_EQ(v2[4], 2);
  ASSERT_TRUE(hostformat::ParseElements(v2.data(), v2.size(), &out, &error)) << error;
  // Relies on the display being the last demo element with a kind up to 8. The reference is good
  // only until out is parsed into again.
  const Element& dmd = out.back();
  EXPECT_EQ(dmd.kind, ElementKind::DispDMD);
  EXPECT_EQ(dmd.width, 384.0f);

  struct Case {
    const char* what;
    Element e;
  };
  Element hud;
  hud.kind = ElementKind::HudDMD;
  hud.name = "Hud";
  hud.width = 256;
  hud.height = 64;
  Element chrome_wall = DemoElements()[1];
  chrome_wall.flags = hostformat::kChrome;
  Element room = DemoElements()[0];
  const Element surface = hostformat::Element(tablebuilder::MoreDemoElements()[0]);
  struct Down {
    const char* what;
    Element e;
    // written is the version the writer must choose for this element alone, marked the lower one
    // then put in its place; the surface goes from 3 to 2.
    int written, marked;
  };
  for (const Down& c : {Down{"screen display", hud, 2, 1}, Down{"chrome wall", chrome_wall, 2, 1},
                        Down{"surface", surface, 3, 2}, Down{"cabinet", room, 3, 2}}) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = Serialize({c.e});
    ASSERT_EQ(b[4], c.written);
    // Only the version byte changes and the record stays valid, so the refusal can come only from
    // the version rule.
    b[4] = uint8_t(c.marked);
    EXPECT_FALSE(hostformat::ParseElements(b.data(), b.size(), &out, &error));
    EXPECT_NE(error.find("version " + std::to_string(c.marked)), std::string::npos) << error;
    // On the first pass out still holds the version 2 list, so this shows that a failed parse
    // clears it.
    EXPECT_TRUE(out.empty());
  }
}

// A bumper needs version 4: written as 4, read back whole, refused in a
// stream marked 3 and without a radius or height.
TEST(HostElements, BumperIsVersionFour) {
  Element bumper;
  bumper.kind = ElementKind::Bumper;
  bumper.name = "Bumper1";
  bumper.x = 100;
  bumper.y = 600;
  bumper.z = 1;
  // width carries the radius: setting it to 0 further down must bring the message about radius and
  // height.
  bumper.width = 25;
  bumper.height = 40;
  bumper.colour = 0x000080FF;
  // One bumper lifts the whole stream to version 4, although the playfield beside it would need
  // only 3.
  std::vector<uint8_t> b = Serialize({DemoElements()[0], bumper});
  ASSERT_GE(b.size(), hostformat::kElementsHeaderSize);
  EXPECT_EQ(b[4], 4);
  std::vector<Element> out;
  std::string error;
  ASSERT_TRUE(hostformat::ParseElements(b.data(), b.size(), &out, &error)) << error;
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(SameElement(out[1], bumper));
  b[4] = 3;
  EXPECT_FALSE(hostformat::ParseElements(b.data(), b.size(), &out, &error));
  EXPECT_NE(error.find("version 3"), std::string::npos) << error;
  // Spoils one field at a time on a fresh copy, so each of the two must be refused by itself.
  for (float Element::*field : {&Element::width, &Element::height}) {
    Element flat = bumper;
    flat.*field = 0;
    // Without this, the message left by the width pass could satisfy the check in the height pass.
    error.clear();
    std::vector<uint8_t> none;
    EXPECT_FALSE(hostformat::SerializeElements({flat}, &none, &error));
    EXPECT_NE(error.find("a bumper needs a positive radius and height"), std::string::npos) << error;
  }
}

// The rules of the later kinds: sizes, corners, digit and reel counts, and
// flags only where they mean something.
TEST(HostElements, LaterKindsAreChecked) {
  auto named = [](ElementKind k) {
    for (const Element& e : tablebuilder::MoreDemoElements())
      if (e.kind == k) return e;
    // Records the failure and returns a default element, because the lambda has to return a value
    // and cannot use ASSERT.
    ADD_FAILURE() << "no demo element of kind " << static_cast<int>(k);
    return Element{};
  };
  struct Case {
    const char* what;
    ElementKind kind;
    std::function<void(Element&)> spoil;
    const char* message;
  };
  // length doubles as the digit or reel count, which must be whole: 0, 33 and 2.5 digits and 8
  // reels are refused. A surface's height is the level of its top, not a thickness, so a height
  // equal to z makes it flat.
  const Case cases[] = {
      {"flat surface", ElementKind::Surface, [](Element& e) { e.height = e.z; }, "top must lie above"},
      {"surface without area", ElementKind::Surface, [](Element& e) { e.x2 = e.x; }, "corners must differ"},
      {"flasher without radius", ElementKind::Flasher, [](Element& e) { e.width = 0; }, "positive radius"},
      {"insert without radius", ElementKind::Insert, [](Element& e) { e.width = -1; }, "positive radius"},
      {"shape without area", ElementKind::ShapeableLight, [](Element& e) { e.y2 = e.y; }, "corners must differ"},
      {"image light without size", ElementKind::ImageLight, [](Element& e) { e.length = 0; }, "positive size"},
      {"overlay without size", ElementKind::Overlay, [](Element& e) { e.width = 0; }, "positive size"},
      {"no digits", ElementKind::HudSeg, [](Element& e) { e.length = 0; }, "number of digits"},
      {"33 digits", ElementKind::DispSeg, [](Element& e) { e.length = 33; }, "number of digits"},
      {"half a digit", ElementKind::DispSeg, [](Element& e) { e.length = 2.5f; }, "number of digits"},
      {"8 reels", ElementKind::DispReel, [](Element& e) { e.length = 8; }, "number of reels"},
      {"screen reels without height", ElementKind::HudReel, [](Element& e) { e.height = 0; }, "positive width"},
      {"lit surface", ElementKind::Surface, [](Element& e) { e.flags = hostformat::kLit; }, "only lights"},
      {"cabinet on a flasher", ElementKind::Flasher, [](Element& e) { e.flags |= hostformat::kCabinet; },
       "only a playfield"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Element e = named(c.kind);
    std::vector<uint8_t> out;
    std::string error;
    // The element must be accepted before it is spoiled; otherwise the refusal below could have
    // another cause. It also shows that a list needs no playfield.
    ASSERT_TRUE(hostformat::SerializeElements({e}, &out, &error)) << error;
    c.spoil(e);
    EXPECT_FALSE(hostformat::SerializeElements({e}, &out, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // Lights of every sort may be lit; 32 digits and 7 reels are allowed.
  for (ElementKind k : {ElementKind::Flasher, ElementKind::Insert, ElementKind::ShapeableLight, ElementKind::ImageLight})
    EXPECT_TRUE(named(k).flags & hostformat::kLit);
  // The largest counts still allowed, one below the refused 33 digits and 8 reels, so the two
  // together pin the limits exactly.
  Element most = named(ElementKind::DispSeg);
  most.length = 32;
  Element reels = named(ElementKind::DispReel);
  reels.length = 7;
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(hostformat::SerializeElements({most, reels}, &out, &error)) << error;
}

// Pins the byte layout itself. If writer and reader moved a field together, the round trip would
// still pass, but this test would not.
TEST(HostElements, RecordFieldsLieAtTheirOffsets) {
  Element e;
  e.kind = ElementKind::Flipper;
  e.name = "F";
  // The numeric fields set here all get different values, so reading at a wrong offset cannot give
  // the right answer by chance.
  e.x = 1.5f;
  e.height = 20;
  e.start_angle_deg = 120;
  e.swing_deg = -60;
  e.flipper_length = 70;
  e.base_radius = 12;
  e.tip_radius = 6;
  e.colour = 0x00123456;
  const std::vector<uint8_t> b = Serialize({e});
  // Offsets count from the start of the record: the name takes 32 bytes from 8 and the texture 32
  // from 40, which puts x at 72.
  const uint8_t* r = b.data() + hostformat::kElementsHeaderSize;
  uint32_t kind, colour;
  float x, start;
  // memcpy avoids reading a uint32_t or float through a byte pointer that may not be aligned for
  // it.
  std::memcpy(&kind, r + 0, 4);
  std::memcpy(&x, r + 72, 4);
  std::memcpy(&start, r + 108, 4);
  std::memcpy(&colour, r + 128, 4);
  EXPECT_EQ(kind, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 8)), "F");
  EXPECT_EQ(x, 1.5f);
  EXPECT_EQ(start, 120.0f);
  EXPECT_EQ(colour, 0x00123456u);
}

TEST(HostElements, EveryTruncationFails) {
  const std::vector<uint8_t> bytes = Serialize(DemoElements());
  // Covers cuts inside the header, inside a record and exactly between two records; the last kind
  // is caught only because the header states the count.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<Element> out;
    std::string error;
    ASSERT_FALSE(hostformat::ParseElements(bytes.data(), n, &out, &error)) << n;
    ASSERT_FALSE(error.empty()) << n;
    ASSERT_TRUE(out.empty()) << n;
  }
  std::vector<Element> out;
  // Neither data nor an error string is given, so the parser must fail without writing a message
  // through the null pointer.
  EXPECT_FALSE(hostformat::ParseElements(nullptr, 0, &out, nullptr));
}

TEST(HostElements, CorruptStreamsFailWithAMessage) {
  const std::vector<uint8_t> good = Serialize(DemoElements());
  // Record numbers follow the order of the demo list: 0 is the playfield, 1 a wall, 6 a flipper,
  // 10 a light, 13 a toy and the last one a display. Changing that order means changing the
  // offsets here.
  const size_t rec0 = hostformat::kElementsHeaderSize;
  const size_t rec6 = rec0 + 6 * sizeof(ElementRecord);    // LeftFlipper
  const size_t rec13 = rec0 + 13 * sizeof(ElementRecord);  // Logo, a toy
  // Overwrites four bytes in place without a bounds check, so off + 4 must stay within the stream.
  auto put32 = [](std::vector<uint8_t>& b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); };
  auto putf = [](std::vector<uint8_t>& b, size_t off, float v) { std::memcpy(b.data() + off, &v, 4); };

  struct Case {
    const char* what;
    const char* message_part;
    std::function<void(std::vector<uint8_t>&)> corrupt;
  };
  // Each entry breaks one rule and names a part of the message it must cause. A count of 5000 has
  // to meet the upper limit before the missing data is noticed, while one more than the real count
  // has to be found truncated. PLAYFIELD is copied as 10 bytes, nine letters and the closing NUL,
  // so nothing of the old name remains behind it.
  const Case cases[] = {
      {"magic", "HELM", [](auto& b) { b[0] = 'X'; }},
      {"version", "version", [](auto& b) { b[4] = uint8_t(hostformat::kElementsVersion + 1); }},
      {"version 0", "version", [](auto& b) { b[4] = 0; }},
      {"record size", "record size", [](auto& b) { b[6] = 100; }},
      {"reserved word", "reserved", [&](auto& b) { put32(b, 12, 1); }},
      {"count too large", "at most", [&](auto& b) { put32(b, 8, 5000); }},
      {"count beyond data", "truncated",
       [&](auto& b) { put32(b, 8, uint32_t(DemoElements().size() + 1)); }},
      {"trailing bytes", "after the last", [](auto& b) { b.push_back(0); }},
      {"unknown kind", "unknown kind", [&](auto& b) { put32(b, rec0, hostformat::kLastElementKind + 1); }},
      {"name without NUL", "NUL", [&](auto& b) { std::memset(b.data() + rec0 + 8, 'A', 32); }},
      {"texture without NUL", "NUL", [&](auto& b) { std::memset(b.data() + rec0 + 40, 'A', 32); }},
      {"empty name", "identifier", [&](auto& b) { b[rec0 + 8] = 0; }},
      {"name not an identifier", "identifier", [&](auto& b) { b[rec0 + 8] = '1'; }},
      {"unprintable texture", "printable", [&](auto& b) { b[rec0 + 40] = 7; }},
      {"duplicate name, other case", "used twice",
       [&](auto& b) { std::memcpy(b.data() + rec0 + sizeof(ElementRecord) + 8, "PLAYFIELD", 10); }},
      {"second playfield", "one playfield", [&](auto& b) { b[rec13] = 1; }},
      {"NaN coordinate", "finite", [&](auto& b) { putf(b, rec0 + 72, std::nanf("")); }},
      {"colour with a high byte", "0x00BBGGRR", [&](auto& b) { put32(b, rec0 + 128, 0xFF000000); }},
      {"unknown flag", "flags", [&](auto& b) { put32(b, rec0 + 4, 0x80); }},
      {"lit wall", "only lights", [&](auto& b) { put32(b, rec0 + sizeof(ElementRecord) + 4, 1); }},
      {"reflective flipper", "only a playfield", [&](auto& b) { put32(b, rec6 + 4, 2); }},
      {"flipper shorter than its radii", "length must exceed",
       [&](auto& b) { putf(b, rec6 + 116, 5.0f); }},
      {"flipper start angle", "-180..180", [&](auto& b) { putf(b, rec6 + 108, 200.0f); }},
      {"flipper without swing", "swing", [&](auto& b) { putf(b, rec6 + 112, 0.0f); }},
      {"wall with one end", "distinct", [&](auto& b) {
         const size_t w = rec0 + sizeof(ElementRecord);
         // Copies x and y (8 bytes at 72) over x2 and y2 (at 84), so the wall starts and ends at
         // the same point.
         std::memcpy(b.data() + w + 84, b.data() + w + 72, 8);
       }},
      {"playfield without width", "playfield", [&](auto& b) { putf(b, rec0 + 92, 0.0f); }},
      {"chrome light", "chrome or detail", [&](auto& b) { put32(b, rec0 + 10 * sizeof(ElementRecord) + 4, 4); }},
      {"display without height", "display", [&](auto& b) { putf(b, b.size() - sizeof(ElementRecord) + 100, 0.0f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps one corruption from adding to the next.
    std::vector<uint8_t> b = good;
    c.corrupt(b);
    std::vector<Element> out;
    std::string error;
    EXPECT_FALSE(hostformat::ParseElements(b.data(), b.size(), &out, &error));
    EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
    EXPECT_TRUE(out.empty());
  }
}

TEST(HostElements, SerializeRefusesWhatParseWouldRefuse) {
  std::vector<Element> elements = DemoElements();
  elements[1].name = "Wall With Blanks";
  // The 42 is a marker: a refused write must leave the caller's bytes as they were, unlike a
  // refused parse, which empties its list.
  std::vector<uint8_t> out{42};
  std::string error;
  EXPECT_FALSE(hostformat::SerializeElements(elements, &out, &error));
  // The message has to name the offending element, so that it can be found in a long list.
  EXPECT_NE(error.find("Wall With Blanks"), std::string::npos) << error;
  EXPECT_EQ(out, std::vector<uint8_t>{42});

  // Starts again from good elements, so the bad name from above cannot be what causes the next
  // refusal.
  elements = DemoElements();
  // The record has 32 bytes for a texture including its NUL, so 31 characters fit and 40 do not.
  elements[2].texture = std::string(40, 't');
  EXPECT_FALSE(hostformat::SerializeElements(elements, &out, &error));
  EXPECT_FALSE(hostformat::SerializeElements(std::vector<Element>(1025, elements[0]), &out, &error));
}

TEST(HostElements, EmptyListIsValid) {
  const std::vector<uint8_t> b = Serialize({});
  // Starts with one element in out, so the final check shows that parsing a stream without records
  // empties the list.
  std::vector<Element> out{Element{}};
  std::string error;
  EXPECT_TRUE(hostformat::ParseElements(b.data(), b.size(), &out, &error)) << error;
  EXPECT_TRUE(out.empty());
}

}  // namespace
