// AlignedMemory, image decoding and TGA encoding.
#include <gtest/gtest.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <vector>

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
}
