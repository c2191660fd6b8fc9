// The shadow files: run-length TGA bytes, the export prefix, names made safe
// and unique, the cache's validity text, table image names and the grey PNG
// codec (read back with libpng independently).
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "render/shadows/shadow_files.h"

namespace {
using namespace shadows;

// Each pixel is written as 0xRRGGBBAA and unpacked from the top byte down, so 0x11223344 becomes
// the bytes 11 22 33 44 whatever the machine's byte order.
std::vector<uint8_t> Row(const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> out;
  for (uint32_t p : pixels) {
    const uint8_t rgba[4] = {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
    out.insert(out.end(), rgba, rgba + 4);
  }
  return out;
}

TEST(ShadowTga, HeaderAndPrefix) {
  std::vector<uint8_t> out;
  // Without pixel data the writer still succeeds and produces just the 18 header bytes. The width,
  // 1024, is the last argument and the row count, 2048, the second; both are stored low byte
  // first, as 00 04 and 00 08.
  ASSERT_TRUE(WriteTgaRle(nullptr, 2048, out, 1024));
  const std::vector<uint8_t> header = {0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x08, 0x20, 0x08};
  EXPECT_EQ(out, header);
  const std::vector<uint8_t> prefix = {0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00,
                                       0x01, 0x00, 0x01, 0x00, 0x20, 0x08, 0x00, 0xFF, 0x00, 0xFF, 0xFF};
  EXPECT_EQ(TgaZipPrefix(), prefix);
  // Ties the constant to the real length, since whatever follows the prefix is found by it.
  EXPECT_EQ(prefix.size(), kTgaZipPrefixSize);
}

// A packet starts with a count byte: with the high bit set it is a run, one pixel repeated,
// otherwise that many raw pixels follow. The low seven bits hold the count less one, so 0x81 is a
// run of 2 and 0x01 is two raw pixels. Colours are stored blue, green, red, alpha.
TEST(ShadowTga, PacketsPerRow) {
  struct Case {
    const char* what;
    std::vector<uint32_t> row;
    std::vector<uint8_t> packets;  // after the header
  };
  std::vector<uint32_t> equal(1024, 0x11223344u);
  std::vector<uint8_t> equalPackets;
  // A packet holds at most 128 pixels, so 1024 equal ones need eight. 0xFF is the run bit plus
  // 127.
  for (int i = 0; i < 8; ++i) equalPackets.insert(equalPackets.end(), {0xFF, 0x33, 0x22, 0x11, 0x44});
  std::vector<uint32_t> alternating(1024);
  // No two neighbours are equal, so no run can form and every packet is raw: 0x7F stands for 128
  // pixels.
  for (int i = 0; i < 1024; ++i) alternating[std::size_t(i)] = i % 2 ? 0x000000FFu : 0xFF0000FFu;
  std::vector<uint8_t> alternatingPackets;
  for (int p = 0; p < 8; ++p) {
    alternatingPackets.push_back(0x7F);
    for (int i = 0; i < 128; ++i)
      alternatingPackets.insert(alternatingPackets.end(), {0x00, 0x00, uint8_t(i % 2 ? 0x00 : 0xFF), 0xFF});
  }
  const Case cases[] = {
      {"1024 equal pixels: eight runs of 128", equal, equalPackets},
      {"1024 alternating pixels: eight raw packets of 128", alternating, alternatingPackets},
      {"run, raw, run",
       {0x01020304, 0x01020304, 0x0A0B0C0D, 0x05060708, 0x05060708, 0x05060708},
       {0x81, 0x03, 0x02, 0x01, 0x04, 0x00, 0x0C, 0x0B, 0x0A, 0x0D, 0x82, 0x07, 0x06, 0x05, 0x08}},
      {"raw stops where a pair begins",
       {0x01, 0x02, 0x03, 0x03},
       {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x81, 0x00, 0x00, 0x00, 0x03}},
      {"a single pixel", {0xA0B0C0D0}, {0x00, 0xC0, 0xB0, 0xA0, 0xD0}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    const std::vector<uint8_t> rgba = Row(c.row);
    ASSERT_TRUE(WriteTgaRle(rgba.data(), 1, out, int(c.row.size())));
    // Skips the 18 header bytes, which have their own test.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 18, out.end()), c.packets) << c.what;
  }
}

TEST(ShadowTga, RowsAreStoredBottomUpAndPacketsStopAtRowEnds) {
  // Two rows of the same colour: two runs, never one of 4; the bottom row
  // (second in memory) first.
  const std::vector<uint8_t> rgba = Row({0x01010101, 0x01010101, 0x02020202, 0x02020202});
  std::vector<uint8_t> out;
  ASSERT_TRUE(WriteTgaRle(rgba.data(), 2, out, 2));
  // 0x81 followed by the colour is a run of 2. The row of 2s comes out first although it lies
  // second in memory.
  const std::vector<uint8_t> packets = {0x81, 2, 2, 2, 2, 0x81, 1, 1, 1, 1};
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 18, out.end()), packets);
}

TEST(ShadowNames, SafeAndUnique) {
  // Every unwanted character is replaced by one underscore, so the four dots and two backslashes
  // give six. Blanks survive inside a name but not at its ends, and an empty name becomes "light".
  EXPECT_EQ(SafeFileName("..\\..\\evil"), "______evil");
  EXPECT_EQ(SafeFileName("/etc/passwd"), "_etc_passwd");
  EXPECT_EQ(SafeFileName("C:\\x"), "C__x");
  EXPECT_EQ(SafeFileName("Flasher 1-a_b"), "Flasher 1-a_b");
  EXPECT_EQ(SafeFileName(""), "light");
  EXPECT_EQ(SafeFileName(" x "), "_x_");
  const std::vector<std::string> names =
      LightMemberNames({"F1", "F1", "a/b", "a_b", "f1", "..\\x", "Ambient light"});
  // Names are made safe first and compared afterwards without regard to case. "a/b" thus collides
  // with "a_b", and "f1" is the third F1, so it gets ~3 but keeps its own spelling. The order
  // follows the lights, so entry i belongs to light i.
  const std::vector<std::string> expected = {"F1.png", "F1~2.png", "a_b.png", "a_b~2.png",
                                             "f1~3.png", "___x.png", "Ambient light.png"};
  EXPECT_EQ(names, expected);
}

TEST(ShadowCacheText, OnlyTheRemoveFlippersLineMayDiffer) {
  const std::string current = "Sub JIX_Init\n   xJIX.ShadowMap \"F1\", 700  , 1    ,     5,        1,        1\nEnd Sub\n";
  std::string withLine = current;
  // The line goes in just before "End Sub", and the match must hold whichever of the two texts has
  // it.
  withLine.insert(withLine.find("End Sub"), kIgnoredCacheLine);
  EXPECT_TRUE(CacheTextMatches(current, current));
  EXPECT_TRUE(CacheTextMatches(withLine, current));
  EXPECT_TRUE(CacheTextMatches(current, withLine));
  std::string other = current;
  other.replace(other.find("700"), 3, "701");
  EXPECT_FALSE(CacheTextMatches(other, current));
  EXPECT_FALSE(CacheTextMatches("", current));
  EXPECT_EQ(std::strlen(kIgnoredCacheLine), 44u);
}

TEST(ShadowImages, NamesAndSizes) {
  // The name must end in "-shadows", in any case and with the hyphen, and the size must be above
  // 40 bytes: 41 is the smallest that passes.
  EXPECT_TRUE(IsShadowImageName("Table1-SHADOWS", 41));
  EXPECT_TRUE(IsShadowImageName("x-shadows", 5000));
  EXPECT_FALSE(IsShadowImageName("Table1-SHADOWS", 40));
  EXPECT_FALSE(IsShadowImageName("Table1-shadow", 5000));
  EXPECT_FALSE(IsShadowImageName("shadows", 5000));
  std::vector<uint8_t> data = TgaZipPrefix();
  data.insert(data.end(), {0x50, 0x4B, 0x03, 0x04});
  // Padded to exactly 41 bytes, so the check with 40 below fails for the size alone.
  data.resize(41, 0);
  EXPECT_TRUE(LooksLikeShadowImage(data.data(), data.size()));
  EXPECT_FALSE(LooksLikeShadowImage(data.data(), 40));
  // Index 23 is the first byte after the 23-byte prefix. Changing it spoils the zip signature
  // while prefix and size stay right.
  data[23] = 0x51;
  EXPECT_FALSE(LooksLikeShadowImage(data.data(), data.size()));
}

// A PNG read with libpng, top row first.
std::vector<uint8_t> ReadPng(const std::vector<uint8_t>& png, int* w, int* h) {
  // libpng's simplified reader wants the struct zeroed and its version set before the first call.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // On failure w and h are left alone; the caller's zeros then fail its size checks before the
  // empty result is used.
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
  *w = int(image.width), *h = int(image.height);
  return out;
}

TEST(ShadowPng, RowsFlippedAndSizeChecked) {
  const int w = 8, h = 4;
  std::vector<uint8_t> layer(std::size_t(w * h));
  // The largest value is 31 * 7 = 217, so nothing wraps, and all 32 bytes differ. A row or pixel
  // in the wrong place therefore shows.
  for (int i = 0; i < w * h; ++i) layer[std::size_t(i)] = uint8_t(i * 7);
  std::vector<uint8_t> png;
  ASSERT_TRUE(EncodeGreyPng(layer.data(), w, h, png));
  int rw = 0, rh = 0;
  const std::vector<uint8_t> top = ReadPng(png, &rw, &rh);
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  // The PNG's top row is the layer's last row.
  EXPECT_EQ(std::vector<uint8_t>(top.begin(), top.begin() + w),
            std::vector<uint8_t>(layer.end() - w, layer.end()));
  std::vector<uint8_t> back(layer.size());
  // Decoding turns the rows back, so the round trip gives the layer in its own order.
  ASSERT_TRUE(DecodeGreyPng(png.data(), png.size(), w, h, back.data()));
  EXPECT_EQ(back, layer);
  // The caller's size must match the picture's, since it also determines how large the target
  // buffer is. A file cut in half and bytes that are no PNG are refused as well.
  EXPECT_FALSE(DecodeGreyPng(png.data(), png.size(), w, h + 1, back.data()));
  EXPECT_FALSE(DecodeGreyPng(png.data(), png.size() / 2, w, h, back.data()));
  EXPECT_FALSE(DecodeGreyPng(layer.data(), layer.size(), w, h, back.data()));
}

}  // namespace
