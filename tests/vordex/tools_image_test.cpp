// AlignedMemory, image decoding and TGA encoding.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "alloc_probe.h"
#include "rejix/tools.h"

using ReJIX::Tools::AlignedMemory;
using ReJIX::Tools::CImage;
using ReJIX::Tools::EncodeTGA;

namespace {

AlignedMemory FromVector(const std::vector<uint8_t>& v) {
  AlignedMemory m;
  m.PushData(v.data(), v.size());
  return m;
}

std::vector<uint8_t> ToVector(const AlignedMemory& m) { return {m.data(), m.data() + m.size()}; }

// A small picture whose pixels all differ, in 1, 3 or 4 channels.
cv::Mat Pattern(int channels, int w = 7, int h = 5) {
  cv::Mat m(h, w, CV_8UC(channels));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) m.ptr(y)[x * channels + c] = uint8_t(x * 31 + y * 17 + c * 60);
  return m;
}

void ExpectEqual(const CImage& img, const cv::Mat& m) {
  ASSERT_EQ(img.width, m.cols);
  ASSERT_EQ(img.height, m.rows);
  ASSERT_EQ(img.bpp, m.channels());
  for (int y = 0; y < m.rows; ++y)
    EXPECT_EQ(std::memcmp(img.Row(y), m.ptr(y), std::size_t(m.cols) * m.channels()), 0) << "row " << y;
}

std::vector<uint8_t> Encode(const char* ext, const cv::Mat& m) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(cv::imencode(ext, m, out));
  return out;
}

}  // namespace

TEST(AlignedMemory, GrowsAlignedAndKeepsBytes) {
  AlignedMemory m;
  EXPECT_TRUE(m.empty());
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    const std::string piece = std::to_string(i) + ",";
    ASSERT_TRUE(m.PushData(piece.data(), piece.size()));
    expected += piece;
    ASSERT_EQ(reinterpret_cast<uintptr_t>(m.data()) % AlignedMemory::kAlignment, 0u);
  }
  ASSERT_EQ(m.size(), expected.size());
  EXPECT_EQ(std::memcmp(m.data(), expected.data(), expected.size()), 0);

  uint8_t* at = m.ReserveForNewData(3);
  ASSERT_NE(at, nullptr);
  std::memcpy(at, "xyz", 3);
  EXPECT_EQ(m.size(), expected.size() + 3);
  EXPECT_EQ(std::memcmp(m.data() + expected.size(), "xyz", 3), 0);

  AlignedMemory copy = m;
  ASSERT_EQ(copy.size(), m.size());
  EXPECT_NE(copy.data(), m.data());
  EXPECT_EQ(std::memcmp(copy.data(), m.data(), m.size()), 0);
  AlignedMemory moved = std::move(copy);
  EXPECT_EQ(moved.size(), m.size());
  EXPECT_EQ(copy.size(), 0u);

  EXPECT_TRUE(m.PushData(nullptr, 4));  // zeroes
  EXPECT_EQ(m.data()[m.size() - 1], 0);
  m.Clear();
  EXPECT_EQ(m.size(), 0u);
  EXPECT_GT(m.capacity(), 0u);
  m.Free();
  EXPECT_EQ(m.capacity(), 0u);
  EXPECT_EQ(m.data(), nullptr);
}

TEST(AlignedMemory, RefusesGrowthPastTheLimit) {
  AlignedMemory m;
  ASSERT_TRUE(m.PushData("abc", 3));
  EXPECT_FALSE(m.PushData(nullptr, AlignedMemory::kMaxSize));
  EXPECT_EQ(m.ReserveForNewData(SIZE_MAX - 1), nullptr);
  EXPECT_FALSE(m.Resize(AlignedMemory::kMaxSize + 1));
  ASSERT_EQ(m.size(), 3u) << "a refused growth leaves the buffer as it was";
  EXPECT_EQ(std::memcmp(m.data(), "abc", 3), 0);
  AlignedMemory huge(SIZE_MAX);
  EXPECT_EQ(huge.size(), 0u);
}

TEST(Image, DecodesLosslessFormatsExactly) {
  struct Case {
    const char* ext;
    int channels;
  } cases[] = {{".png", 1}, {".png", 3}, {".png", 4}, {".bmp", 3}, {".bmp", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.channels));
    const cv::Mat m = Pattern(c.channels);
    const AlignedMemory bytes = FromVector(Encode(c.ext, m));
    CImage img;
    ASSERT_TRUE(img.Decode(bytes));
    ExpectEqual(img, m);
  }
}

TEST(Image, DecodesJpegApproximately) {
  cv::Mat m(16, 24, CV_8UC3, cv::Scalar(40, 120, 200));
  CImage img;
  ASSERT_TRUE(img.Decode(FromVector(Encode(".jpg", m))));
  ASSERT_EQ(img.width, 24);
  ASSERT_EQ(img.height, 16);
  ASSERT_EQ(img.bpp, 3);
  const uint8_t* px = img.Row(8) + 12 * 3;
  EXPECT_NEAR(px[0], 40, 3);
  EXPECT_NEAR(px[1], 120, 3);
  EXPECT_NEAR(px[2], 200, 3);
}

TEST(Image, ConvertsChannelsOnRequest) {
  const AlignedMemory bytes = FromVector(Encode(".png", Pattern(3)));
  CImage grey, bgra;
  ASSERT_TRUE(grey.Decode(bytes, 1));
  EXPECT_EQ(grey.bpp, 1);
  ASSERT_TRUE(bgra.Decode(bytes, 4));
  EXPECT_EQ(bgra.bpp, 4);
  EXPECT_EQ(bgra.Row(1)[4 * 2 + 3], 255);
  CImage bad;
  EXPECT_FALSE(bad.Decode(bytes, 2));
}

TEST(Tga, OnePixelIsThePackagePrefix) {
  const uint32_t pixel = 0xFFFF00FF;  // bytes FF 00 FF FF
  AlignedMemory mem;
  mem.PushData(&pixel, 4);
  CImage image(1, 1, 4, 4, mem.data());
  AlignedMemory out;
  ASSERT_TRUE(EncodeTGA(image, out));
  const std::vector<uint8_t> expected = {0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x20,
                                         0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                                         0x20, 0x08, 0x00, 0xFF, 0x00, 0xFF, 0xFF};
  EXPECT_EQ(ToVector(out), expected);
  EXPECT_EQ(std::memcmp(out.data(), ReJIX::Tools::kPackagePrefix, 23), 0);
}

TEST(Tga, RunsAndRawPacketsStayInTheirRow) {
  // Two rows of 32-bit pixels: A A A B / C C C C. Rows are written bottom first.
  const uint8_t A[4] = {1, 2, 3, 4}, B[4] = {5, 6, 7, 8}, C[4] = {9, 9, 9, 9};
  std::vector<uint8_t> px;
  for (const uint8_t* p : {A, A, A, B, C, C, C, C}) px.insert(px.end(), p, p + 4);
  CImage image(4, 2, 4, 16, px.data());
  AlignedMemory out;
  ASSERT_TRUE(EncodeTGA(image, out));
  std::vector<uint8_t> body(out.data() + 18, out.data() + out.size());
  const std::vector<uint8_t> expected = {0x83, 9, 9, 9, 9,  0x82, 1, 2, 3, 4, 0x00, 5, 6, 7, 8};
  EXPECT_EQ(body, expected);
}

TEST(Tga, EncodedImagesDecodeBack) {
  std::mt19937 rng(3);
  for (int channels : {1, 3, 4}) {
    // Long runs, short runs and noise, wider than one packet.
    cv::Mat m(9, 300, CV_8UC(channels));
    for (int y = 0; y < m.rows; ++y)
      for (int x = 0; x < m.cols; ++x)
        for (int c = 0; c < channels; ++c)
          m.ptr(y)[x * channels + c] = x < 150 ? uint8_t(y * 20) : uint8_t(rng() % 3);
    CImage image(m.cols, m.rows, channels, int(m.step), m.data);
    AlignedMemory tga;
    ASSERT_TRUE(EncodeTGA(image, tga));
    CImage back;
    ASSERT_TRUE(back.Decode(tga)) << channels;
    ExpectEqual(back, m);
  }
}

TEST(Tga, ReadsOtherWritersLayouts) {
  // Uncompressed 24-bit, top-left origin, with an id field.
  std::vector<uint8_t> raw = {3, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20, 'i', 'd', '!'};
  const uint8_t pix[4][3] = {{10, 11, 12}, {20, 21, 22}, {30, 31, 32}, {40, 41, 42}};
  for (auto& p : pix) raw.insert(raw.end(), p, p + 3);
  CImage img;
  ASSERT_TRUE(img.Decode(FromVector(raw)));
  EXPECT_EQ(img.bpp, 3);
  EXPECT_EQ(img.Row(0)[0], 10);  // first stored pixel is top-left
  EXPECT_EQ(img.Row(1)[3], 40);

  // Colour-mapped, 8-bit indices into 24-bit entries, bottom-left origin.
  std::vector<uint8_t> mapped = {0, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0};
  mapped.insert(mapped.end(), {255, 0, 0, 0, 0, 255});  // blue, red (B, G, R)
  mapped.insert(mapped.end(), {1, 0});
  ASSERT_TRUE(img.Decode(FromVector(mapped)));
  EXPECT_EQ(img.Row(0)[2], 255);  // red
  EXPECT_EQ(img.Row(0)[3], 255);  // blue

  // Grey, run-length.
  std::vector<uint8_t> grey = {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 0, 8, 0, 0x82, 77};
  ASSERT_TRUE(img.Decode(FromVector(grey)));
  EXPECT_EQ(img.bpp, 1);
  EXPECT_EQ(img.Row(0)[2], 77);
}

TEST(Image, CorruptInputsAreRefused) {
  const std::vector<uint8_t> png = Encode(".png", Pattern(3, 40, 40));
  const std::vector<uint8_t> jpg = Encode(".jpg", Pattern(3, 40, 40));
  const std::vector<uint8_t> bmp = Encode(".bmp", Pattern(3, 40, 40));
  AlignedMemory tga_mem;
  {
    cv::Mat m = Pattern(4, 40, 40);
    ASSERT_TRUE(EncodeTGA(CImage(40, 40, 4, int(m.step), m.data), tga_mem));
  }
  const std::vector<uint8_t> tga = ToVector(tga_mem);

  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}});
  for (auto [name, v] : {std::pair{"png", png}, {"jpg", jpg}, {"bmp", bmp}, {"tga", tga}}) {
    cases.push_back({std::string(name) + " cut to half", {v.begin(), v.begin() + v.size() / 2}});
    cases.push_back({std::string(name) + " cut to header", {v.begin(), v.begin() + 20}});
  }
  // Headers that claim enormous images.
  std::vector<uint8_t> big_png = png;
  big_png[16] = big_png[20] = 0x7F;
  cases.push_back({"png 2 giga-pixels wide", big_png});
  std::vector<uint8_t> big_bmp = bmp;
  big_bmp[20] = big_bmp[24] = 0x7F;
  cases.push_back({"bmp huge", big_bmp});
  std::vector<uint8_t> big_tga = tga;
  big_tga[12] = big_tga[13] = big_tga[14] = big_tga[15] = 0xFF;
  cases.push_back({"tga 65535 square", big_tga});
  std::vector<uint8_t> big_jpg = jpg;
  for (std::size_t i = 2; i + 9 < big_jpg.size(); ++i)
    if (big_jpg[i] == 0xFF && big_jpg[i + 1] == 0xC0) {
      big_jpg[i + 5] = big_jpg[i + 6] = big_jpg[i + 7] = big_jpg[i + 8] = 0xFF;
      break;
    }
  cases.push_back({"jpg 65535 square", big_jpg});
  // A run that overflows the image.
  std::vector<uint8_t> overrun = {0, 0, 10, 0, 0, 0, 0, 32, 0, 0, 0, 0, 1, 0, 1, 0, 32, 8, 0xFF, 1, 2, 3, 4};
  cases.push_back({"tga run past the end", overrun});
  std::vector<uint8_t> badmap = {0, 1, 1, 0, 0, 1, 0, 24, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0, 1, 2, 3, 5};
  cases.push_back({"tga index outside its map", badmap});

  for (const auto& [name, bytes] : cases) {
    CImage img;
    EXPECT_FALSE(img.Decode(bytes.data(), bytes.size())) << name;
    EXPECT_EQ(img.data, nullptr) << name;
    EXPECT_EQ(img.width, 0) << name;
  }
  std::mt19937 rng(9);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> v = round % 2 ? png : tga;
    for (int k = 0; k < 4; ++k) v[rng() % v.size()] = uint8_t(rng());
    CImage img;
    // Either refused and empty, or a whole image of a size its header gives.
    if (img.Decode(v.data(), v.size())) {
      EXPECT_TRUE(img.IsValid()) << round;
      const int w = round % 2 ? int(v[16]) << 24 | v[17] << 16 | v[18] << 8 | v[19] : v[12] | v[13] << 8;
      EXPECT_EQ(img.width, w) << round;
    } else {
      EXPECT_EQ(img.data, nullptr) << round;
      EXPECT_EQ(img.width, 0) << round;
    }
  }
}

TEST(Image, EncodeRefusesInvalidImages) {
  AlignedMemory out;
  out.PushData("old", 3);
  EXPECT_FALSE(EncodeTGA(CImage(), out));
  EXPECT_EQ(out.size(), 0u);
  uint8_t px[8] = {};
  EXPECT_FALSE(EncodeTGA(CImage(2, 1, 2, 4, px), out)) << "two bytes per pixel";
  EXPECT_FALSE(EncodeTGA(CImage(2, 1, 4, 4, px), out)) << "pitch shorter than a row";
}

TEST(Image, FitWithinShrinksKeepingTheAspect) {
  struct Case {
    int w, h, maxW, maxH, wantW, wantH;
  };
  const Case cases[] = {
      {64, 32, 16, 16, 16, 8},    {32, 64, 16, 16, 8, 16},    {30, 10, 0, 5, 15, 5},
      {30, 10, 12, 0, 12, 4},     {7, 5, 3, 0, 3, 2},         {1000, 1, 10, 10, 10, 1},
      {1, 1000, 10, 10, 1, 10},   {100, 50, 100, 50, 100, 50}, {10, 10, 20, 20, 10, 10},
      {10, 10, 0, 0, 10, 10},     {10, 10, -5, 3, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " in " << c.maxW << " x " << c.maxH);
    CImage img;
    ASSERT_TRUE(img.Create(c.w, c.h, 3));
    ASSERT_TRUE(img.FitWithin(c.maxW, c.maxH));
    EXPECT_EQ(img.width, c.wantW);
    EXPECT_EQ(img.height, c.wantH);
    EXPECT_EQ(img.pitch, c.wantW * 3);
  }
  EXPECT_FALSE(CImage().FitWithin(4, 4));
}

TEST(Image, FitWithinKeepsThePicture) {
  // 64 x 32, B,G,R,A: left half red, right half blue, top rows half
  // transparent. A wrapped image that fits stays wrapped.
  std::vector<uint8_t> px(64 * 32 * 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &px[std::size_t(y * 64 + x) * 4];
      p[0] = x < 32 ? 0 : 255, p[1] = 0, p[2] = x < 32 ? 255 : 0, p[3] = y < 16 ? 128 : 255;
    }
  CImage wrapped(64, 32, 4, 64 * 4, px.data());
  ASSERT_TRUE(wrapped.FitWithin(64, 32));
  EXPECT_EQ(wrapped.data, px.data());

  CImage img(64, 32, 4, 64 * 4, px.data());
  ASSERT_TRUE(img.FitWithin(16, 100));
  ASSERT_EQ(img.width, 16);
  ASSERT_EQ(img.height, 8);
  EXPECT_NE(img.data, px.data()) << "the shrunk pixels are the image's own";
  EXPECT_EQ(img.bpp, 4);
  auto at = [&](int x, int y) {
    const uint8_t* p = img.Row(y) + x * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(1, 1), (std::vector<int>{0, 0, 255, 128}));
  EXPECT_EQ(at(14, 1), (std::vector<int>{255, 0, 0, 128}));
  EXPECT_EQ(at(1, 6), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(at(14, 6), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(px[0], 0) << "the caller's pixels are untouched";
}

namespace {

void PutBe32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

void PngChunk(std::vector<uint8_t>& v, const char* type, const std::vector<uint8_t>& data) {
  PutBe32(v, uint32_t(data.size()));
  const std::size_t at = v.size();
  v.insert(v.end(), type, type + 4);
  v.insert(v.end(), data.begin(), data.end());
  PutBe32(v, uint32_t(crc32(0L, v.data() + at, uInt(v.size() - at))));
}

std::vector<uint8_t> MakeBmp(int header, int w, int h, int bits, uint32_t compression,
                             const std::vector<std::array<uint8_t, 3>>& palette,
                             const std::vector<std::vector<uint8_t>>& rows, const std::array<uint32_t, 4>& masks = {},
                             const std::vector<uint8_t>& rle = {});

// A JPEG libjpeg writes of w x h in 1 or 3 components, Huffman- or
// arithmetic-coded, sequential or progressive: flat, or a busy pattern.
std::vector<uint8_t> LibJpeg(int w, int h, int components, bool arithmetic, bool progressive, bool flat) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  c.arith_code = arithmetic ? TRUE : FALSE;
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(std::size_t(w) * std::size_t(components));
  while (c.next_scanline < c.image_height) {
    const int y = int(c.next_scanline);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = flat ? 90 : uint8_t((i * 37 + std::size_t(y) * 91) ^ (i * y));
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

// The frame header's height and width replaced by others.
void DeclareJpegSize(std::vector<uint8_t>& jpg, int w, int h) {
  for (std::size_t i = 2; i + 9 < jpg.size(); ++i) {
    const uint8_t m = jpg[i + 1];
    if (jpg[i] != 0xFF || m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
    jpg[i + 5] = uint8_t(h >> 8), jpg[i + 6] = uint8_t(h);
    jpg[i + 7] = uint8_t(w >> 8), jpg[i + 8] = uint8_t(w);
    return;
  }
  ADD_FAILURE() << "no frame header";
}

}  // namespace

// Small files whose headers declare large pictures (within the size limits)
// are refused before the picture is allocated.
TEST(Image, SmallFilesDeclaringLargePicturesAllocateNothingLarge) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  // The 18-byte TGA headers of an 8192 x 8192 32-bit picture, raw and
  // run-length, with a few bytes of pixels.
  for (uint8_t type : {uint8_t(2), uint8_t(10)}) {
    std::vector<uint8_t> tga = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0x20, 32, 8};
    tga.insert(tga.end(), {0xFF, 1, 2, 3, 4});
    cases.push_back({type == 2 ? "tga raw" : "tga run-length", tga});
  }
  // A PNG of 8192 x 8192 RGBA whose chunks are whole and checked, with a
  // 12-byte image stream.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, 8192);
  PutBe32(ihdr, 8192);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  PngChunk(png, "IHDR", ihdr);
  uint8_t row[64] = {};
  std::vector<uint8_t> z(128);
  uLongf zn = z.size();
  ASSERT_EQ(compress(z.data(), &zn, row, sizeof row), Z_OK);
  z.resize(zn);
  PngChunk(png, "IDAT", z);
  PngChunk(png, "IEND", {});
  cases.push_back({"png", png});
  // JPEGs of 16 x 16 whose frame headers then declare 16384 x 4096 in three
  // components: Huffman-coded, and arithmetic-coded (sequential and
  // progressive), whose decoder feeds itself zeros where the data end.
  for (const bool arithmetic : {false, true})
    for (const bool progressive : {false, true}) {
      std::vector<uint8_t> jpg = LibJpeg(16, 16, 3, arithmetic, progressive, true);
      DeclareJpegSize(jpg, 16384, 4096);
      cases.push_back({std::string(arithmetic ? "arithmetic" : "huffman") + (progressive ? " progressive" : "") + " jpeg",
                       jpg});
    }
  // Bitmaps of 8192 x 8192: 24-bit rows, and run-length streams that end the
  // bitmap at once.
  cases.push_back({"bmp", MakeBmp(40, 8192, 8192, 24, 0, {}, {{1, 2, 3}})});
  const std::vector<std::array<uint8_t, 3>> two = {{1, 2, 3}, {4, 5, 6}};
  cases.push_back({"run-length 8 bmp", MakeBmp(40, 8192, 8192, 8, 1, two, {}, {}, {2, 1, 0, 1})});
  cases.push_back({"run-length 4 bmp", MakeBmp(40, 8192, 8192, 4, 2, two, {}, {}, {2, 0x10, 0, 1})});

  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    CImage img;
    const long long largest = vxalloc::LargestAllocationDuring(
        [&, &bytes = bytes] { EXPECT_FALSE(img.Decode(bytes.data(), bytes.size())); });
    EXPECT_EQ(img.data, nullptr);
    if (largest >= 0) {
      EXPECT_LT(largest, 1 << 20);
    }
  }
  // The same headers over enough data still decode.
  std::vector<uint8_t> tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 32, 8};
  for (int k = 0; k < 2; ++k) tga.insert(tga.end(), {0xFF, 1, 2, 3, 4});  // 2 runs of 128
  CImage img;
  ASSERT_TRUE(img.Decode(tga.data(), tga.size()));
  EXPECT_EQ(img.width, 256);
  // Arithmetic-coded pictures with detail in them spend far more than a bit
  // on each block.
  for (const bool progressive : {false, true}) {
    const std::vector<uint8_t> jpg = LibJpeg(96, 64, 3, true, progressive, false);
    ASSERT_TRUE(img.Decode(jpg.data(), jpg.size())) << progressive;
    EXPECT_EQ(img.width, 96);
    EXPECT_EQ(img.height, 64);
  }
}

// ---- the readers against OpenCV's, on files other programs wrote ----
//
// The library once decoded PNG, JPEG and BMP through OpenCV; its own readers
// must give the same pixels, channel counts and orders: OpenCV's picture
// taken unchanged, 16-bit samples rounded to 8 and grey with alpha widened
// to B, G, R, A.

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What OpenCV made of the bytes, as the library took it; empty when OpenCV
// refused them.
cv::Mat OpenCvPicture(const std::vector<uint8_t>& bytes) {
  cv::Mat m;
  try {
    m = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception&) {
    return {};
  }
  if (m.empty()) return m;
  if (m.depth() == CV_16U) {
    cv::Mat eight;
    m.convertTo(eight, CV_8U, 1.0 / 257.0);
    m = eight;
  }
  if (m.channels() == 2) {
    std::vector<cv::Mat> parts;
    cv::split(m, parts);
    cv::merge(std::vector<cv::Mat>{parts[0], parts[0], parts[0], parts[1]}, m);
  }
  return m;
}

// Decodes with ours and with OpenCV and compares; returns the number of
// differing bytes (-1 when only one side read the file).
long long CompareWithOpenCv(const std::vector<uint8_t>& bytes, std::string* what) {
  CImage img;
  const bool ours = img.Decode(bytes.data(), bytes.size());
  const cv::Mat m = OpenCvPicture(bytes);
  if (ours != !m.empty()) {
    *what = ours ? "only ours read it" : "only OpenCV read it";
    return -1;
  }
  if (!ours) return 0;
  if (img.width != m.cols || img.height != m.rows || img.bpp != m.channels()) {
    *what = testing::PrintToString(std::vector<int>{img.width, img.height, img.bpp}) + " against " +
            testing::PrintToString(std::vector<int>{m.cols, m.rows, m.channels()});
    return -1;
  }
  long long differ = 0;
  for (int y = 0; y < m.rows; ++y)
    for (int i = 0; i < m.cols * m.channels(); ++i) differ += img.Row(y)[i] != m.ptr(y)[i];
  return differ;
}

// A PNG of any colour type and depth, optionally interlaced, from 16-bit
// samples (narrowed to the depth), each row filtered by `filter`.
struct PngLayout {
  PngLayout(int c, int d, bool i = false, std::vector<uint8_t> p = {}, std::vector<uint8_t> t = {})
      : colour(c), depth(d), interlaced(i), plte(std::move(p)), trns(std::move(t)) {}
  int colour, depth;
  bool interlaced;
  std::vector<uint8_t> plte, trns;
};

std::vector<uint8_t> MakePng(const PngLayout& s, int w, int h, const std::function<int(int, int, int)>& sample) {
  const int channels = s.colour == 0 || s.colour == 3 ? 1 : s.colour == 4 ? 2 : s.colour == 2 ? 3 : 4;
  const int bits = channels * s.depth;
  std::vector<uint8_t> raw;
  auto pass_rows = [&](int x0, int y0, int dx, int dy) {
    const int pw = (w - x0 + dx - 1) / dx, ph = (h - y0 + dy - 1) / dy;
    if (pw <= 0 || ph <= 0) return;
    for (int py = 0; py < ph; ++py) {
      const int y = y0 + py * dy;
      std::vector<uint8_t> row((std::size_t(pw) * bits + 7) / 8);
      for (int px = 0; px < pw; ++px)
        for (int c = 0; c < channels; ++c) {
          const unsigned v = unsigned(sample(x0 + px * dx, y, c)) & ((1u << s.depth) - 1);
          const std::size_t bit = std::size_t(px * channels + c) * s.depth;
          if (s.depth == 16) {
            row[bit / 8] = uint8_t(v >> 8), row[bit / 8 + 1] = uint8_t(v);
          } else {
            row[bit / 8] |= uint8_t(v << (8 - s.depth - bit % 8));
          }
        }
      raw.push_back(0);  // no filter
      raw.insert(raw.end(), row.begin(), row.end());
    }
  };
  if (s.interlaced) {
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& p : passes) pass_rows(p[0], p[1], p[2], p[3]);
  } else {
    pass_rows(0, 0, 1, 1);
  }
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, uint32_t(w));
  PutBe32(ihdr, uint32_t(h));
  ihdr.insert(ihdr.end(), {uint8_t(s.depth), uint8_t(s.colour), 0, 0, uint8_t(s.interlaced)});
  PngChunk(png, "IHDR", ihdr);
  if (!s.plte.empty()) PngChunk(png, "PLTE", s.plte);
  if (!s.trns.empty()) PngChunk(png, "tRNS", s.trns);
  std::vector<uint8_t> z(compressBound(uLong(raw.size())));
  uLongf zn = z.size();
  EXPECT_EQ(compress(z.data(), &zn, raw.data(), uLong(raw.size())), Z_OK);
  z.resize(zn);
  PngChunk(png, "IDAT", z);
  PngChunk(png, "IEND", {});
  return png;
}

void PutLe(std::vector<uint8_t>& v, uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

// A BMP: `header` 12, 40, 56 or 124 bytes; masks (R, G, B, A) written for
// bit fields; rows given bottom row first as stored (padded here).
std::vector<uint8_t> MakeBmp(int header, int w, int h, int bits, uint32_t compression,
                             const std::vector<std::array<uint8_t, 3>>& palette,
                             const std::vector<std::vector<uint8_t>>& rows, const std::array<uint32_t, 4>& masks,
                             const std::vector<uint8_t>& rle) {
  std::vector<uint8_t> info;
  PutLe(info, uint32_t(header), 4);
  if (header == 12) {
    PutLe(info, uint32_t(w), 2), PutLe(info, uint32_t(h), 2), PutLe(info, 1, 2), PutLe(info, uint32_t(bits), 2);
  } else {
    PutLe(info, uint32_t(w), 4), PutLe(info, uint32_t(h), 4), PutLe(info, 1, 2), PutLe(info, uint32_t(bits), 2);
    PutLe(info, compression, 4), PutLe(info, 0, 4), PutLe(info, 2835, 4), PutLe(info, 2835, 4);
    PutLe(info, uint32_t(palette.size()), 4), PutLe(info, 0, 4);
    if (header > 40 || compression == 3)
      for (int i = 0; i < (header >= 56 ? 4 : 3); ++i) PutLe(info, masks[std::size_t(i)], 4);
    while (int(info.size()) < std::max(header, 40)) info.push_back(0);
  }
  for (const auto& e : palette) {
    info.insert(info.end(), {e[0], e[1], e[2]});
    if (header != 12) info.push_back(0);
  }
  std::vector<uint8_t> pixels = rle;
  for (const auto& r : rows) {
    pixels.insert(pixels.end(), r.begin(), r.end());
    while (pixels.size() % 4) pixels.push_back(0);
  }
  std::vector<uint8_t> bmp = {'B', 'M'};
  PutLe(bmp, uint32_t(14 + info.size() + pixels.size()), 4);
  PutLe(bmp, 0, 4);
  PutLe(bmp, uint32_t(14 + info.size()), 4);
  bmp.insert(bmp.end(), info.begin(), info.end());
  bmp.insert(bmp.end(), pixels.begin(), pixels.end());
  return bmp;
}

}  // namespace

// Textures and pictures other programs wrote: the model test files of the
// assimp-testmodels package (PNG of every colour type, JPEG, 8- and 24-bit
// BMP) and the host's own ball bitmaps.
TEST(ImageReaders, MatchOpenCvOnFilesOtherProgramsWrote) {
  std::vector<fs::path> files;
  for (const fs::path& dir : {fs::path("/usr/share/assimp/models"), fs::path(JIX_SOURCE_DIR "/platform/host/resources")}) {
    if (!fs::exists(dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      std::string ext = e.path().extension().string();
      for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp") files.push_back(e.path());
    }
  }
  if (files.size() < 20) GTEST_SKIP() << "install assimp-testmodels (scripts/setup.sh)";
  int kinds[3] = {};
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    const std::vector<uint8_t> bytes = ReadBytes(f);
    std::string what;
    EXPECT_EQ(CompareWithOpenCv(bytes, &what), 0) << what;
    CImage img;
    ASSERT_TRUE(img.Decode(bytes.data(), bytes.size()));
    ++kinds[img.bpp == 1 ? 0 : img.bpp == 3 ? 1 : 2];
  }
  EXPECT_GT(kinds[0], 0) << "no grey picture among them";
  EXPECT_GT(kinds[1], 0);
  EXPECT_GT(kinds[2], 0);
}

// What OpenCV's own writers make: PNG of 8 and 16 bits, JPEG baseline,
// progressive, optimised, grey and with restart markers, BMP of 1, 3 and 4 bytes.
TEST(ImageReaders, MatchOpenCvOnItsOwnWriters) {
  cv::Mat wide16(256, 256, CV_16UC1);  // every 16-bit value once
  for (int i = 0; i < 65536; ++i) wide16.at<uint16_t>(i / 256, i % 256) = uint16_t(i);
  cv::Mat colour16(37, 29, CV_16UC4);
  cv::randu(colour16, 0, 65536);
  cv::Mat photo(61, 83, CV_8UC3);  // smooth shades with some edges, as a camera sees
  for (int y = 0; y < photo.rows; ++y)
    for (int x = 0; x < photo.cols; ++x)
      for (int c = 0; c < 3; ++c)
        photo.ptr(y)[x * 3 + c] = uint8_t(128 + 100 * std::sin(x * 0.1 * (c + 1) + y * 0.07) + ((x / 20 + y / 15) % 2) * 20);
  struct Case {
    const char* name;
    const char* ext;
    cv::Mat m;
    std::vector<int> params;
  };
  const Case cases[] = {
      {"png grey", ".png", Pattern(1, 33, 17), {}},
      {"png bgr", ".png", Pattern(3, 33, 17), {cv::IMWRITE_PNG_COMPRESSION, 9}},
      {"png bgra", ".png", Pattern(4, 33, 17), {cv::IMWRITE_PNG_STRATEGY, cv::IMWRITE_PNG_STRATEGY_FILTERED}},
      {"png 16-bit grey", ".png", wide16, {}},
      {"png 16-bit bgra", ".png", colour16, {}},
      {"jpeg", ".jpg", photo, {cv::IMWRITE_JPEG_QUALITY, 80}},
      {"jpeg progressive", ".jpg", photo, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}},
      {"jpeg optimised", ".jpg", photo, {cv::IMWRITE_JPEG_OPTIMIZE, 1, cv::IMWRITE_JPEG_QUALITY, 30}},
      {"jpeg grey", ".jpg", Pattern(1, 40, 24), {}},
      {"jpeg restart markers", ".jpg", photo, {cv::IMWRITE_JPEG_RST_INTERVAL, 2}},
      {"bmp grey", ".bmp", Pattern(1, 13, 7), {}},
      {"bmp bgr", ".bmp", Pattern(3, 13, 7), {}},
      {"bmp bgra", ".bmp", Pattern(4, 13, 7), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(cv::imencode(c.ext, c.m, bytes, c.params));
    std::string what;
    EXPECT_EQ(CompareWithOpenCv(bytes, &what), 0) << what;
    // The header alone tells the size.
    int w = 0, h = 0;
    EXPECT_TRUE(ReJIX::Tools::ImageSize(bytes.data(), bytes.size(), &w, &h));
    EXPECT_EQ(w, c.m.cols);
    EXPECT_EQ(h, c.m.rows);
  }
}

// The size an image declares is read from its header without decoding:
// the header alone is enough, and bytes starting no image give none.
TEST(ImageReaders, ImageSizeReadsTheHeaderOnly) {
  CImage tga;
  ASSERT_TRUE(tga.Create(7, 5, 4));
  AlignedMemory encoded;
  ASSERT_TRUE(EncodeTGA(tga, encoded));
  const std::vector<uint8_t> png = Encode(".png", Pattern(3, 300, 200));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool known;
    int w, h;
  } cases[] = {
      {"tga", {encoded.data(), encoded.data() + encoded.size()}, true, 7, 5},
      {"png header only", {png.begin(), png.begin() + 33}, true, 300, 200},
      {"png cut in its header", {png.begin(), png.begin() + 20}, false, 0, 0},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!', '!', '!', '!'}, false, 0, 0},
      {"empty", {}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int w = 0, h = 0;
    EXPECT_EQ(ReJIX::Tools::ImageSize(c.bytes.data(), c.bytes.size(), &w, &h), c.known);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

// PNG colour types and depths OpenCV does not write: sub-byte grey,
// palettes with and without transparency, transparent grey and colour,
// grey with alpha, 16-bit colour, Adam7 interlacing.
TEST(ImageReaders, PngColourTypesAndDepthsMatchOpenCv) {
  std::vector<uint8_t> plte, trns;
  for (int i = 0; i < 256; ++i) plte.insert(plte.end(), {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)});
  for (int i = 0; i < 200; ++i) trns.push_back(uint8_t(i));
  struct Case {
    const char* name;
    PngLayout layout;
    int channels;
  };
  const Case cases[] = {
      {"grey 1-bit", {0, 1}, 1},
      {"grey 2-bit", {0, 2}, 1},
      {"grey 4-bit", {0, 4}, 1},
      {"grey 16-bit", {0, 16}, 1},
      {"grey transparent", {0, 8, false, {}, {0, 5}}, 1},
      {"grey alpha", {4, 8}, 4},
      {"grey alpha 16-bit", {4, 16}, 4},
      {"rgb 16-bit", {2, 16}, 3},
      {"rgb transparent", {2, 8, false, {}, {0, 1, 0, 2, 0, 3}}, 4},
      {"rgba 16-bit", {6, 16}, 4},
      {"palette 8-bit", {3, 8, false, plte, {}}, 3},
      {"palette 4-bit transparent", {3, 4, false, {plte.begin(), plte.begin() + 48}, {0, 128, 255}}, 4},
      {"palette 2-bit", {3, 2, false, {plte.begin(), plte.begin() + 12}, {}}, 3},
      {"palette 8-bit transparent", {3, 8, false, plte, trns}, 4},
      {"rgb interlaced", {2, 8, true}, 3},
      {"grey 1-bit interlaced", {0, 1, true}, 1},
      {"rgba 16-bit interlaced", {6, 16, true}, 4},
      {"palette 4-bit interlaced", {3, 4, true, {plte.begin(), plte.begin() + 48}, {}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Odd sizes leave partial bytes and empty interlace passes.
    for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {13, 11}}) {
      const std::vector<uint8_t> png =
          MakePng(c.layout, w, h, [&](int x, int y, int ch) { return (x * 4099 + y * 257 + ch * 9001) * 977; });
      std::string what;
      EXPECT_EQ(CompareWithOpenCv(png, &what), 0) << w << " x " << h << " " << what;
      CImage img;
      ASSERT_TRUE(img.Decode(png.data(), png.size())) << w << " x " << h;
      EXPECT_EQ(img.bpp, c.channels);
    }
  }
}

// Bitmap layouts other writers use, built byte by byte: palettes of 1, 4
// and 8 bits (colour and grey), run-length 8 and 4 bits, the old 12-byte
// header, top-down rows, 16-bit 5-5-5 and 5-6-5, 32-bit bit fields with and
// without alpha.
TEST(ImageReaders, BmpLayouts) {
  const std::vector<std::array<uint8_t, 3>> colours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                                       {10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {1, 2, 3},
                                                       {9, 9, 9}, {7, 6, 5}, {200, 100, 50}, {5, 5, 5},
                                                       {11, 12, 13}, {14, 15, 16}, {17, 18, 19}, {255, 255, 255}};
  std::vector<std::array<uint8_t, 3>> greys;
  for (int i = 0; i < 256; ++i) greys.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
  // 5 x 3 pictures; the expected pixels top row first, B, G, R (or grey).
  struct Case {
    std::string name;
    std::vector<uint8_t> bmp;
    int bpp;
    std::vector<std::vector<uint8_t>> top_rows;  // expected, top row first
    bool opencv_agrees = true;
  };
  std::vector<Case> cases;
  auto pal = [&](std::initializer_list<int> idx) {
    std::vector<uint8_t> out;
    for (int i : idx) out.insert(out.end(), colours[std::size_t(i)].begin(), colours[std::size_t(i)].end());
    return out;
  };
  cases.push_back({"8-bit palette", MakeBmp(40, 5, 3, 8, 0, colours, {{0, 1, 2, 3, 4}, {5, 6, 7, 8, 9}, {10, 11, 12, 13, 14}}),
                   3, {pal({10, 11, 12, 13, 14}), pal({5, 6, 7, 8, 9}), pal({0, 1, 2, 3, 4})}});
  cases.push_back({"4-bit palette", MakeBmp(40, 5, 3, 4, 0, colours, {{0x01, 0x23, 0x40}, {0x56, 0x78, 0x90}, {0xAB, 0xCD, 0xE0}}),
                   3, {pal({10, 11, 12, 13, 14}), pal({5, 6, 7, 8, 9}), pal({0, 1, 2, 3, 4})}});
  cases.push_back({"1-bit palette", MakeBmp(40, 5, 3, 1, 0, {colours[4], colours[10]}, {{0xA8}, {0x50}, {0xF8}}), 3,
                   {pal({10, 10, 10, 10, 10}), pal({4, 10, 4, 10, 4}), pal({10, 4, 10, 4, 10})}});
  cases.push_back({"8-bit grey palette", MakeBmp(40, 5, 3, 8, 0, greys, {{0, 1, 2, 3, 4}, {50, 60, 70, 80, 90}, {255, 254, 253, 252, 251}}),
                   1, {{255, 254, 253, 252, 251}, {50, 60, 70, 80, 90}, {0, 1, 2, 3, 4}}});
  // OpenCV made grey of every bitmap with the old header, colour or not.
  cases.push_back({"core header 4-bit", MakeBmp(12, 5, 3, 4, 0, colours, {{0x01, 0x23, 0x40}, {0x56, 0x78, 0x90}, {0xAB, 0xCD, 0xE0}}),
                   3, {pal({10, 11, 12, 13, 14}), pal({5, 6, 7, 8, 9}), pal({0, 1, 2, 3, 4})}, false});
  cases.push_back({"core header 24-bit", MakeBmp(12, 1, 2, 24, 0, {}, {{1, 2, 3}, {4, 5, 6}}), 3, {{4, 5, 6}, {1, 2, 3}}, false});
  cases.push_back({"top-down 24-bit", MakeBmp(40, 2, -2, 24, 0, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}), 3,
                   {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}});
  // Run-length 8: a run of 3 of index 1, runs of one 4 and one 5; end of
  // line; a jump right 2 and up 1; literal 6 7 8 (padded); end of bitmap.
  // Skipped pixels stay black.
  const std::vector<uint8_t> rle8 = {3, 1, 1, 4, 1, 5, 0, 0, 0, 2, 2, 1, 0, 3, 6, 7, 8, 0, 0, 1};
  cases.push_back({"run-length 8", MakeBmp(40, 5, 3, 8, 1, colours, {}, {}, rle8), 3,
                   {pal({0, 0, 6, 7, 8}), pal({0, 0, 0, 0, 0}), pal({1, 1, 1, 4, 5})}, false});
  // Run-length 4: a run of 5 alternating 2 and 3; end of line; literal 1 2 3.
  const std::vector<uint8_t> rle4 = {5, 0x23, 0, 0, 0, 3, 0x12, 0x30, 0, 1};
  cases.push_back({"run-length 4", MakeBmp(40, 5, 3, 4, 2, colours, {}, {}, rle4), 3,
                   {pal({0, 0, 0, 0, 0}), pal({1, 2, 3, 0, 0}), pal({2, 3, 2, 3, 2})}, false});
  // 16 bits, 5-5-5: white, pure red, pure green, pure blue, a mid grey.
  auto px16 = [](std::initializer_list<uint16_t> v) {
    std::vector<uint8_t> out;
    for (uint16_t x : v) PutLe(out, x, 2);
    return out;
  };
  // Five-bit and six-bit fields are scaled to the whole 0..255 range
  // (OpenCV shifted them, so white came out 248).
  cases.push_back({"16-bit 5-5-5", MakeBmp(40, 5, 1, 16, 0, {}, {px16({0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x4210})}), 3,
                   {{255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 132, 132, 132}}, false});
  cases.push_back({"16-bit 5-6-5", MakeBmp(40, 5, 1, 16, 3, {}, {px16({0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410})},
                                            {0xF800, 0x07E0, 0x001F, 0}), 3,
                   {{255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 132, 130, 132}}, false});
  auto px32 = [](std::initializer_list<uint32_t> v) {
    std::vector<uint8_t> out;
    for (uint32_t x : v) PutLe(out, x, 4);
    return out;
  };
  // R, G, B, A in the top-to-bottom byte order some writers choose.
  cases.push_back({"32-bit fields with alpha", MakeBmp(124, 2, 1, 32, 3, {}, {px32({0x11223344, 0xAABBCCDD})},
                                                       {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}), 4,
                   {{0x33, 0x22, 0x11, 0x44, 0xCC, 0xBB, 0xAA, 0xDD}}, true});
  // Without an alpha mask the fourth byte is padding (OpenCV took it as
  // alpha, most often a transparent 0).
  cases.push_back({"32-bit fields without alpha", MakeBmp(40, 2, 1, 32, 3, {}, {px32({0x00112233, 0x00AABBCC})},
                                                          {0x00FF0000, 0x0000FF00, 0x000000FF, 0}), 3,
                   {{0x33, 0x22, 0x11, 0xCC, 0xBB, 0xAA}}, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CImage img;
    ASSERT_TRUE(img.Decode(c.bmp.data(), c.bmp.size()));
    ASSERT_EQ(img.bpp, c.bpp);
    ASSERT_EQ(img.height, int(c.top_rows.size()));
    for (int y = 0; y < img.height; ++y)
      EXPECT_EQ(std::vector<uint8_t>(img.Row(y), img.Row(y) + std::size_t(img.width) * img.bpp), c.top_rows[std::size_t(y)])
          << "row " << y;
    if (c.opencv_agrees) {
      std::string what;
      EXPECT_EQ(CompareWithOpenCv(c.bmp, &what), 0) << what;
    }
  }
  // Header sizes between the usual ones: the masks lie at byte 54 whatever
  // the size, past the end of headers shorter than 52 bytes.
  for (int header : {41, 44, 48, 51, 52, 64, 108}) {
    SCOPED_TRACE(header);
    const std::vector<uint8_t> bmp =
        MakeBmp(header, 5, 1, 16, 3, {}, {px16({0xFFFF, 0xF800, 0x07E0, 0x001F, 0x8410})}, {0xF800, 0x07E0, 0x001F, 0});
    CImage img;
    ASSERT_TRUE(img.Decode(bmp.data(), bmp.size()));
    EXPECT_EQ(std::vector<uint8_t>(img.Row(0), img.Row(0) + 15),
              (std::vector<uint8_t>{255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 132, 130, 132}));
  }
  // A 56-byte file declaring a 42-byte header, with bit fields and its
  // pixels at offset 0: its masks would lie past its end. The bytes after
  // it in memory hold masks that would make it a picture if they were read.
  std::vector<uint8_t> memory = {
      0x42, 0x4D, 0x46, 0x42, 0xFA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2A, 0x00,
      0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x10, 0x00, 0x03, 0x00,
      0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xF8, 0x00, 0x00, 0xE0, 0x28, 0x00, 0x00, 0x00, 0x02, 0x3D,
      0x00, 0x00, 0x2D, 0x01, 0x00, 0x00, 0x00, 0x00};
  ASSERT_EQ(memory.size(), 56u);
  memory.insert(memory.end(), {0x00, 0xF8, 0xE0, 0x07, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00});
  CImage img;
  EXPECT_FALSE(img.Decode(memory.data(), 56));
  EXPECT_EQ(img.data, nullptr);
  const std::vector<uint8_t> alone(memory.begin(), memory.begin() + 56);  // nothing after it to read
  EXPECT_FALSE(img.Decode(alone.data(), alone.size()));
  // The same header over a file that holds the masks is a picture.
  EXPECT_TRUE(img.Decode(memory.data(), memory.size()));
}

// Damaged files of each kind are refused whole, never half-filled: cut at
// every length, and with bytes flipped (a picture then is whole or refused).
TEST(ImageReaders, DamagedFilesAreRefused) {
  cv::Mat photo(24, 40, CV_8UC3);
  cv::randu(photo, 0, 256);
  std::vector<uint8_t> jpg, jpg_progressive, png;
  ASSERT_TRUE(cv::imencode(".jpg", photo, jpg));
  ASSERT_TRUE(cv::imencode(".jpg", photo, jpg_progressive, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
  ASSERT_TRUE(cv::imencode(".png", photo, png));
  const std::vector<uint8_t> png_interlaced =
      MakePng({6, 16, true}, 20, 9, [](int x, int y, int c) { return x * 3000 + y * 500 + c; });
  const std::vector<uint8_t> bmp8 = MakeBmp(40, 30, 7, 8, 0, {{1, 2, 3}, {4, 5, 6}}, std::vector<std::vector<uint8_t>>(7, std::vector<uint8_t>(30, 1)));
  const std::vector<uint8_t> rle8 = MakeBmp(40, 5, 3, 8, 1, {{1, 2, 3}, {4, 5, 6}}, {}, {}, {5, 1, 0, 0, 5, 1, 0, 0, 5, 1, 0, 1});
  for (const auto& [name, whole] : {std::pair{"jpeg", jpg}, {"progressive jpeg", jpg_progressive}, {"png", png},
                                    {"interlaced png", png_interlaced}, {"bmp", bmp8}, {"run-length bmp", rle8}}) {
    SCOPED_TRACE(name);
    CImage img;
    ASSERT_TRUE(img.Decode(whole.data(), whole.size()));
    const int w = img.width, h = img.height;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      // Whatever the cut, the result is a refusal or the declared picture
      // (a BMP's last padding or a PNG's trailing chunks may be missing).
      if (img.Decode(whole.data(), cut)) {
        EXPECT_TRUE(img.IsValid()) << cut;
        EXPECT_EQ(img.width, w) << cut;
        EXPECT_EQ(img.height, h) << cut;
      } else {
        EXPECT_EQ(img.data, nullptr) << cut;
      }
    }
    EXPECT_FALSE(img.Decode(whole.data(), whole.size() / 2));
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> v = whole;
      for (int k = 0; k < 3; ++k) v[rng() % v.size()] = uint8_t(rng());
      if (img.Decode(v.data(), v.size())) {
        EXPECT_TRUE(img.IsValid()) << round;
      } else {
        EXPECT_EQ(img.data, nullptr) << round;
        EXPECT_EQ(img.width, 0) << round;
      }
    }
  }
  // A truncated run-length stream (no end of bitmap, rows missing) and a
  // literal run past the data are refused.
  for (const std::vector<uint8_t>& body : {std::vector<uint8_t>{5, 1, 0, 0}, std::vector<uint8_t>{0, 9, 1, 2}}) {
    std::vector<uint8_t> bad = MakeBmp(40, 5, 3, 8, 1, {{1, 2, 3}}, {}, {}, body);
    CImage img;
    EXPECT_FALSE(img.Decode(bad.data(), bad.size()));
  }
}

// Headers the readers refuse before reading pixels: a palette past the
// file's end, masks that are not contiguous, depths and compressions that
// do not go together, a JPEG whose scans cannot cover its declared blocks.
TEST(ImageReaders, InconsistentHeadersAreRefused) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  std::vector<std::array<uint8_t, 3>> big(300, std::array<uint8_t, 3>{1, 2, 3});
  cases.push_back({"palette of 300", MakeBmp(40, 1, 1, 8, 0, big, {{0}})});
  cases.push_back({"mask with a gap", MakeBmp(40, 1, 1, 16, 3, {}, {{0, 0}}, {0x0F0F, 0x00F0, 0x0000, 0})});
  cases.push_back({"no colour masks", MakeBmp(40, 1, 1, 32, 3, {}, {{0, 0, 0, 0}}, {0, 0, 0, 0})});
  cases.push_back({"24-bit run-length", MakeBmp(40, 1, 1, 24, 1, {}, {{1, 2, 3}})});
  std::vector<uint8_t> cut_palette = MakeBmp(40, 1, 1, 8, 0, {{1, 2, 3}, {4, 5, 6}}, {{0}});
  cut_palette[46] = 250;  // colours used: the palette would run past the end
  cases.push_back({"palette past the end", cut_palette});
  // A JPEG whose frame header claims 4000 x 4000 over the scans of 40 x 24.
  cv::Mat photo(24, 40, CV_8UC3);
  cv::randu(photo, 0, 256);
  std::vector<uint8_t> jpg;
  ASSERT_TRUE(cv::imencode(".jpg", photo, jpg));
  for (std::size_t i = 2; i + 9 < jpg.size(); ++i)
    if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) {
      jpg[i + 5] = jpg[i + 7] = 0x0F, jpg[i + 6] = jpg[i + 8] = 0xA0;
      break;
    }
  cases.push_back({"jpeg scans too short for the frame", jpg});
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    CImage img;
    const long long largest =
        vxalloc::LargestAllocationDuring([&, &bytes = bytes] { EXPECT_FALSE(img.Decode(bytes.data(), bytes.size())); });
    EXPECT_EQ(img.data, nullptr);
    if (largest >= 0) {
      EXPECT_LT(largest, 1 << 20);
    }
  }
}

// Channel conversions give what OpenCV's colour conversions gave (luma
// weights in fixed point, opaque new alpha), on every grey level and on
// random colours.
TEST(ImageReaders, ChannelConversionsMatchOpenCv) {
  cv::Mat colours(64, 64, CV_8UC4);
  cv::randu(colours, 0, 256);
  for (int i = 0; i < 256; ++i) colours.at<cv::Vec4b>(0, i % 64)[i / 64] = uint8_t(i);
  cv::Mat grey(16, 16, CV_8UC1);
  for (int i = 0; i < 256; ++i) grey.at<uint8_t>(i / 16, i % 16) = uint8_t(i);
  cv::Mat bgr;
  cv::cvtColor(colours, bgr, cv::COLOR_BGRA2BGR);
  const int codes[5][5] = {{}, {0, 0, 0, cv::COLOR_GRAY2BGR, cv::COLOR_GRAY2BGRA}, {},
                           {0, cv::COLOR_BGR2GRAY, 0, 0, cv::COLOR_BGR2BGRA},
                           {0, cv::COLOR_BGRA2GRAY, 0, cv::COLOR_BGRA2BGR, 0}};
  for (const cv::Mat* src : {&grey, &bgr, &colours})
    for (int to : {1, 3, 4}) {
      if (to == src->channels()) continue;
      SCOPED_TRACE(testing::Message() << src->channels() << " to " << to);
      std::vector<uint8_t> png;
      ASSERT_TRUE(cv::imencode(".png", *src, png));
      CImage img;
      ASSERT_TRUE(img.Decode(png.data(), png.size(), to));
      cv::Mat want;
      cv::cvtColor(*src, want, codes[src->channels()][to]);
      ExpectEqual(img, want);
    }
}

// Shrinking averages areas as OpenCV's area resize did: the same picture
// to within one level, whole and fractional factors.
TEST(Image, FitWithinAveragesAreasAsOpenCvDid) {
  cv::Mat m(97, 131, CV_8UC3);
  cv::randu(m, 0, 256);
  for (auto [w, h] : {std::pair{65, 48}, {13, 10}, {100, 74}, {131, 20}, {30, 97}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    CImage img(m.cols, m.rows, 3, int(m.step), m.data);
    ASSERT_TRUE(img.FitWithin(w, h));
    cv::Mat want;
    cv::resize(m, want, cv::Size(img.width, img.height), 0, 0, cv::INTER_AREA);
    ASSERT_EQ(img.height, want.rows);
    int worst = 0;
    for (int y = 0; y < want.rows; ++y)
      for (int i = 0; i < want.cols * 3; ++i) worst = std::max(worst, std::abs(img.Row(y)[i] - want.ptr(y)[i]));
    EXPECT_LE(worst, 1);
  }
}

namespace {

// A four-component JPEG (CMYK or YCCK, with the Adobe marker libjpeg writes
// for them), as print-oriented programs save; OpenCV does not write these.
std::vector<uint8_t> FourComponentJpeg(int w, int h, J_COLOR_SPACE stored) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, stored);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(std::size_t(w) * 4);
  while (c.next_scanline < c.image_height) {
    const int y = int(c.next_scanline);
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 4; ++k) row[std::size_t(x) * 4 + k] = uint8_t(x * 9 + y * 5 + k * 60);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

}  // namespace

TEST(ImageReaders, CmykJpegsBecomeBgrAsOpenCvMadeThem) {
  for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
    SCOPED_TRACE(stored == JCS_CMYK ? "cmyk" : "ycck");
    const std::vector<uint8_t> jpg = FourComponentJpeg(29, 17, stored);
    std::string what;
    EXPECT_EQ(CompareWithOpenCv(jpg, &what), 0) << what;
    CImage img;
    ASSERT_TRUE(img.Decode(jpg.data(), jpg.size()));
    EXPECT_EQ(img.bpp, 3);
  }
}
