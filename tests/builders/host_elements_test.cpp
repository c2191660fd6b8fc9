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

std::vector<Element> DemoElements() { return *tablebuilder::DemoTable().elements; }

std::vector<uint8_t> Serialize(const std::vector<Element>& elements) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(hostformat::SerializeElements(elements, &out, &error)) << error;
  return out;
}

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
  ASSERT_EQ(bytes.size(), hostformat::kElementsHeaderSize + in.size() * sizeof(ElementRecord));
  EXPECT_EQ(0, std::memcmp(bytes.data(), "HELM", 4));

  std::vector<Element> out;
  std::string error;
  ASSERT_TRUE(hostformat::ParseElements(bytes.data(), bytes.size(), &out, &error)) << error;
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE(in[i].name);
    EXPECT_TRUE(SameElement(in[i], out[i]));
  }
}

TEST(HostElements, DemoHasWhatTheHostNeeds) {
  int counts[9] = {};
  for (const Element& e : DemoElements()) counts[static_cast<int>(e.kind)]++;
  EXPECT_EQ(counts[static_cast<int>(ElementKind::Playfield)], 1);
  EXPECT_GE(counts[static_cast<int>(ElementKind::Wall)], 3);
  EXPECT_EQ(counts[static_cast<int>(ElementKind::Flipper)], 2);
  EXPECT_EQ(counts[static_cast<int>(ElementKind::BallSpawn)], 1);
  EXPECT_GE(counts[static_cast<int>(ElementKind::Light)], 3);
  EXPECT_GE(counts[static_cast<int>(ElementKind::Toy)], 1);
  EXPECT_EQ(counts[static_cast<int>(ElementKind::DispDMD)], 1);
  int chrome = 0, detail = 0;
  for (const Element& e : DemoElements()) {
    chrome += (e.flags & hostformat::kChrome) != 0;
    detail += (e.flags & hostformat::kDetail) != 0;
  }
  EXPECT_GE(chrome, 2);
  EXPECT_GE(detail, 1);
}

// Streams of version 1 still read; the writer keeps to version 1 when the
// list allows it, and a version-1 stream cannot carry what came later.
TEST(HostElements, VersionsOneAndTwo) {
  std::vector<Element> old;
  for (const Element& e : DemoElements())
    if (e.kind != ElementKind::DispDMD && e.kind != ElementKind::HudDMD && e.flags <= 3) old.push_back(e);
  const std::vector<uint8_t> v1 = Serialize(old);
  ASSERT_GE(v1.size(), hostformat::kElementsHeaderSize);
  EXPECT_EQ(v1[4], 1);
  std::vector<Element> out;
  std::string error;
  EXPECT_TRUE(hostformat::ParseElements(v1.data(), v1.size(), &out, &error)) << error;
  EXPECT_EQ(out.size(), old.size());

  const std::vector<uint8_t> v2 = Serialize(DemoElements());
  EXPECT_EQ(v2[4], 2);
  ASSERT_TRUE(hostformat::ParseElements(v2.data(), v2.size(), &out, &error)) << error;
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
  for (const Case& c : {Case{"screen display", hud}, Case{"chrome wall", chrome_wall}}) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = Serialize({c.e});
    ASSERT_EQ(b[4], 2);
    b[4] = 1;
    EXPECT_FALSE(hostformat::ParseElements(b.data(), b.size(), &out, &error));
    EXPECT_NE(error.find("version 1"), std::string::npos) << error;
    EXPECT_TRUE(out.empty());
  }
}

TEST(HostElements, RecordFieldsLieAtTheirOffsets) {
  Element e;
  e.kind = ElementKind::Flipper;
  e.name = "F";
  e.x = 1.5f;
  e.height = 20;
  e.start_angle_deg = 120;
  e.swing_deg = -60;
  e.flipper_length = 70;
  e.base_radius = 12;
  e.tip_radius = 6;
  e.colour = 0x00123456;
  const std::vector<uint8_t> b = Serialize({e});
  const uint8_t* r = b.data() + hostformat::kElementsHeaderSize;
  uint32_t kind, colour;
  float x, start;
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
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<Element> out;
    std::string error;
    ASSERT_FALSE(hostformat::ParseElements(bytes.data(), n, &out, &error)) << n;
    ASSERT_FALSE(error.empty()) << n;
    ASSERT_TRUE(out.empty()) << n;
  }
  std::vector<Element> out;
  EXPECT_FALSE(hostformat::ParseElements(nullptr, 0, &out, nullptr));
}

TEST(HostElements, CorruptStreamsFailWithAMessage) {
  const std::vector<uint8_t> good = Serialize(DemoElements());
  const size_t rec0 = hostformat::kElementsHeaderSize;
  const size_t rec6 = rec0 + 6 * sizeof(ElementRecord);    // LeftFlipper
  const size_t rec13 = rec0 + 13 * sizeof(ElementRecord);  // Logo, a toy
  auto put32 = [](std::vector<uint8_t>& b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); };
  auto putf = [](std::vector<uint8_t>& b, size_t off, float v) { std::memcpy(b.data() + off, &v, 4); };

  struct Case {
    const char* what;
    const char* message_part;
    std::function<void(std::vector<uint8_t>&)> corrupt;
  };
  const Case cases[] = {
      {"magic", "HELM", [](auto& b) { b[0] = 'X'; }},
      {"version", "version", [](auto& b) { b[4] = 3; }},
      {"version 0", "version", [](auto& b) { b[4] = 0; }},
      {"record size", "record size", [](auto& b) { b[6] = 100; }},
      {"reserved word", "reserved", [&](auto& b) { put32(b, 12, 1); }},
      {"count too large", "at most", [&](auto& b) { put32(b, 8, 5000); }},
      {"count beyond data", "truncated",
       [&](auto& b) { put32(b, 8, uint32_t(DemoElements().size() + 1)); }},
      {"trailing bytes", "after the last", [](auto& b) { b.push_back(0); }},
      {"unknown kind", "unknown kind", [&](auto& b) { put32(b, rec0, 9); }},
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
         std::memcpy(b.data() + w + 84, b.data() + w + 72, 8);
       }},
      {"playfield without width", "playfield", [&](auto& b) { putf(b, rec0 + 92, 0.0f); }},
      {"chrome light", "chrome or detail", [&](auto& b) { put32(b, rec0 + 10 * sizeof(ElementRecord) + 4, 4); }},
      {"display without height", "display", [&](auto& b) { putf(b, b.size() - sizeof(ElementRecord) + 100, 0.0f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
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
  std::vector<uint8_t> out{42};
  std::string error;
  EXPECT_FALSE(hostformat::SerializeElements(elements, &out, &error));
  EXPECT_NE(error.find("Wall With Blanks"), std::string::npos) << error;
  EXPECT_EQ(out, std::vector<uint8_t>{42});

  elements = DemoElements();
  elements[2].texture = std::string(40, 't');
  EXPECT_FALSE(hostformat::SerializeElements(elements, &out, &error));
  EXPECT_FALSE(hostformat::SerializeElements(std::vector<Element>(1025, elements[0]), &out, &error));
}

TEST(HostElements, EmptyListIsValid) {
  const std::vector<uint8_t> b = Serialize({});
  std::vector<Element> out{Element{}};
  std::string error;
  EXPECT_TRUE(hostformat::ParseElements(b.data(), b.size(), &out, &error)) << error;
  EXPECT_TRUE(out.empty());
}

}  // namespace
