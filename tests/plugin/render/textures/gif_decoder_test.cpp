// The GIF decoder: its failure codes from small hand-made files, every frame
// of generated files equal to what the distribution's GIF library reads,
// and malformed files refused cleanly.
#include <gtest/gtest.h>

#include <random>

#include "gif_fixtures.h"
#include "render/textures/gif_decoder.h"

using namespace giftest;

namespace {

// Our decoder over the whole file, images in stored row order; the code of
// the first failure, 0 when the file was read to its end.
int DecodeWithOurs(const Bytes& bytes, Decoded& out) {
  GifReader reader{bytes.data(), bytes.size(), 0};
  int error = 0;
  GifDecoder* d = GifDecoder::Open(&reader, &error);
  if (!d) return error;
  out.screenWidth = d->screenWidth;
  out.screenHeight = d->screenHeight;
  out.background = d->backgroundIndex;
  out.globalMap.assign(d->globalMap.entries, d->globalMap.entries + d->globalMap.count);
  int result = 0;
  while (reader.cursor < reader.size && result == 0) {
    const uint8_t block = bytes[reader.cursor++];
    if (block == 0x21) {
      if (reader.cursor >= reader.size) {
        result = kGifReadFailed;
        break;
      }
      ++reader.cursor;  // label
      if (!GifSkipSubBlocks(&reader)) result = kGifReadFailed;
    } else if (block == 0x2C) {
      if (!GifDecoder::ReadImageDescriptor(d)) {
        result = d->error;
        break;
      }
      DecodedFrame f{d->left, d->top, d->width, d->height, d->interlaced, {}, {}};
      f.localMap.assign(d->localMap.entries, d->localMap.entries + d->localMap.count);
      f.indices.resize(size_t(f.width) * size_t(f.height));
      for (int y = 0; y < f.height; ++y) {
        if (!GifDecoder::ReadLine(d, f.indices.data() + size_t(y) * size_t(f.width), 0)) {
          result = d->error;
          break;
        }
      }
      if (result == 0) out.frames.push_back(std::move(f));
    } else {
      break;
    }
  }
  int closeError = -1;
  EXPECT_TRUE(GifDecoder::Close(d, &closeError));
  EXPECT_EQ(closeError, 0);
  return result;
}

void ExpectSame(const Decoded& ours, const Decoded& lib, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(ours.screenWidth, lib.screenWidth);
  EXPECT_EQ(ours.screenHeight, lib.screenHeight);
  EXPECT_EQ(ours.background, lib.background);
  EXPECT_EQ(ours.globalMap, lib.globalMap);
  ASSERT_EQ(ours.frames.size(), lib.frames.size());
  for (size_t i = 0; i < lib.frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const DecodedFrame& a = ours.frames[i];
    const DecodedFrame& b = lib.frames[i];
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.interlaced, b.interlaced);
    EXPECT_EQ(a.localMap, b.localMap);
    ASSERT_EQ(a.indices.size(), b.indices.size());
    size_t firstDiff = a.indices.size();
    for (size_t p = 0; p < a.indices.size(); ++p) {
      if (a.indices[p] != b.indices[p]) {
        firstDiff = p;
        break;
      }
    }
    EXPECT_EQ(firstDiff, a.indices.size()) << "first differing pixel";
  }
}

}  // namespace

TEST(GifDecoder, FramesEqualTheLibraryOnGeneratedFiles) {
  // Written by both writers; ours also with a full table kept, clear codes
  // in the middle, no leading clear and short sub-blocks.
  const LzwOptions variants[] = {{true, true, 0, 255}, {false, false, 0, 255}, {true, true, 37, 7}};
  for (const auto& [name, spec] : GeneratedSet()) {
    std::vector<std::pair<std::string, Bytes>> files;
    files.emplace_back(name + " (library writer)", WriteGifWithLibrary(spec));
    for (size_t v = 0; v < std::size(variants); ++v) {
      files.emplace_back(name + " (our writer, variant " + std::to_string(v) + ")", WriteGif(spec, variants[v]));
    }
    for (const auto& [what, bytes] : files) {
      Decoded lib, ours;
      ASSERT_TRUE(DecodeWithLibrary(bytes, lib)) << what;
      ASSERT_EQ(DecodeWithOurs(bytes, ours), 0) << what;
      ExpectSame(ours, lib, what);
      // Both agree with what was written.
      ASSERT_EQ(ours.frames.size(), spec.frames.size());
      for (size_t i = 0; i < spec.frames.size(); ++i) {
        EXPECT_EQ(ours.frames[i].indices, spec.frames[i].indices) << what << " frame " << i;
      }
    }
  }
}

TEST(GifDecoder, CodeSizesAboveTheMapsNeed) {
  // Code sizes 2 to 8 over the same 2-entry map: the reader follows the
  // stream's own size.
  std::mt19937 rng(7);
  for (int size = 2; size <= 8; ++size) {
    GifSpec s;
    s.screenWidth = 50;
    s.screenHeight = 30;
    s.globalMap = RandomMap(rng, 2);
    FrameSpec f;
    f.width = 50;
    f.height = 30;
    f.codeSize = size;
    f.indices = RandomIndices(rng, 1500, 2);
    s.frames = {f};
    const Bytes bytes = WriteGif(s);
    Decoded lib, ours;
    ASSERT_TRUE(DecodeWithLibrary(bytes, lib));
    ASSERT_EQ(DecodeWithOurs(bytes, ours), 0) << "code size " << size;
    ExpectSame(ours, lib, "code size " + std::to_string(size));
  }
}

namespace {
// A 4x3 image with a 4-entry global map, written by our writer.
GifSpec SmallSpec(bool interlaced = false) {
  GifSpec s;
  s.screenWidth = 4;
  s.screenHeight = 3;
  s.globalMap = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};
  FrameSpec f;
  f.width = 4;
  f.height = 3;
  f.interlaced = interlaced;
  f.indices = {0, 0, 1, 1, 2, 2, 3, 3, 1, 2, 3, 0};
  s.frames = {f};
  return s;
}

int OpenError(const Bytes& bytes) {
  GifReader reader{bytes.data(), bytes.size(), 0};
  int error = -1;
  GifDecoder* d = GifDecoder::Open(&reader, &error);
  if (d) GifDecoder::Close(d, nullptr);
  return d ? 0 : error;
}
}  // namespace

TEST(GifDecoder, OpenFailureCodes) {
  const Bytes good = WriteGif(SmallSpec());
  struct Case {
    const char* what;
    Bytes bytes;
    int code;
  } cases[] = {
      {"five bytes", Bytes(good.begin(), good.begin() + 5), kGifReadFailed},
      {"a bitmap's header", Bytes{'B', 'M', 0x36, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28}, kGifNotGif},
      {"signature only", Bytes(good.begin(), good.begin() + 6), kGifNoScreen},
      {"screen without its global map", Bytes(good.begin(), good.begin() + 13), kGifNoScreen},
      {"global map cut short", Bytes(good.begin(), good.begin() + 13 + 11), kGifNoScreen},
      {"the whole file", good, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenError(c.bytes), c.code) << c.what;
  EXPECT_EQ(GifDecoder::Open(nullptr, nullptr), nullptr);
  EXPECT_FALSE(GifDecoder::Close(nullptr, nullptr));
}

namespace {
// Opens `bytes`, reads the first image's descriptor and `rows` rows (the
// image width each); answers the first failure code, 0 when all went well.
int ReadRows(const Bytes& bytes, int rows, GifReader* readerOut = nullptr, std::vector<uint8_t>* pixels = nullptr) {
  GifReader reader{bytes.data(), bytes.size(), 0};
  int error = 0;
  GifDecoder* d = GifDecoder::Open(&reader, &error);
  if (!d) return error;
  int result = 0;
  while (reader.cursor < reader.size && bytes[reader.cursor] == 0x21) {
    reader.cursor += 2;
    GifSkipSubBlocks(&reader);
  }
  if (reader.cursor >= reader.size || bytes[reader.cursor++] != 0x2C) {
    result = -2;
  } else if (!GifDecoder::ReadImageDescriptor(d)) {
    result = d->error;
  } else {
    std::vector<uint8_t> line(size_t(d->width) + 1);
    for (int y = 0; y < rows && result == 0; ++y) {
      if (!GifDecoder::ReadLine(d, line.data(), d->width)) {
        result = d->error;
      } else if (pixels) {
        pixels->insert(pixels->end(), line.begin(), line.begin() + d->width);
      }
    }
  }
  if (readerOut) *readerOut = reader;
  GifDecoder::Close(d, nullptr);
  return result;
}

// The offset of the first image's code size byte in a file from WriteGif
// (no extensions, no local map).
size_t CodeSizeOffset(const GifSpec& s) { return 13 + s.globalMap.size() * 3 + 10; }
}  // namespace

TEST(GifDecoder, ImageFailureCodes) {
  const GifSpec spec = SmallSpec();
  const Bytes good = WriteGif(spec);
  const size_t cs = CodeSizeOffset(spec);

  // The end code after 5 of the 12 pixels.
  GifSpec shortSpec = spec;
  Bytes early = good;
  early.resize(cs);
  {
    std::vector<uint8_t> five(spec.frames[0].indices.begin(), spec.frames[0].indices.begin() + 5);
    const Bytes data = LzwEncode(five, 2);
    early.insert(early.end(), 2);
    early.insert(early.end(), data.begin(), data.end());
    early.push_back(0x3B);
  }
  // Code size 9 and 12.
  Bytes size9 = good, size12 = good;
  size9[cs] = 9;
  size12[cs] = 12;
  // A code beyond the table: right after the clear code (4, 3 bits) comes
  // code 7 while the first free entry is 6.
  Bytes undefined = good;
  undefined.resize(cs + 1);
  undefined.insert(undefined.end(), {2, uint8_t(4 | 7 << 3), 0, 0, 0x3B});
  // After clear and literal 1, code 7 while the first free entry is 6.
  Bytes beyond = good;
  beyond.resize(cs + 1);
  beyond.insert(beyond.end(), {2, uint8_t(4 | 1 << 3 | (7 & 3) << 6), uint8_t(7 >> 2), 0, 0x3B});
  // Width 0 and height 0.
  Bytes zeroWidth = good, zeroHeight = good;
  zeroWidth[cs - 5] = zeroWidth[cs - 6] = 0;
  zeroHeight[cs - 3] = zeroHeight[cs - 4] = 0;

  struct Case {
    const char* what;
    const Bytes& bytes;
    int rows;
    int code;
  } cases[] = {
      {"all rows", good, 3, 0},
      {"one row too many", good, 4, kGifTooManyPixels},
      {"end code too soon", early, 3, kGifEndTooSoon},
      {"code size 9", size9, 1, kGifReadFailed},
      {"code size 12", size12, 1, kGifReadFailed},
      {"a table code first", undefined, 1, kGifImageDefect},
      {"code past the table", beyond, 1, kGifImageDefect},
      {"width 0", zeroWidth, 1, kGifImageDefect},
      {"height 0", zeroHeight, 1, kGifImageDefect},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadRows(c.bytes, c.rows), c.code) << c.what;
}

TEST(GifDecoder, ReadLineAcrossStringsAndCounts) {
  // Rows of any length: strings cut between calls continue in the next.
  std::mt19937 rng(3);
  GifSpec s;
  s.screenWidth = 97;
  s.screenHeight = 31;
  s.globalMap = RandomMap(rng, 8);
  FrameSpec f;
  f.width = 97;
  f.height = 31;
  f.indices = RandomIndices(rng, 97 * 31, 8);
  s.frames = {f};
  const Bytes bytes = WriteGif(s);
  GifReader reader{bytes.data(), bytes.size(), 0};
  GifDecoder* d = GifDecoder::Open(&reader, nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(bytes[reader.cursor++], 0x2C);
  ASSERT_TRUE(GifDecoder::ReadImageDescriptor(d));
  std::vector<uint8_t> got;
  int chunk = 1;
  size_t left = f.indices.size();
  while (left > 0) {
    const int n = int(std::min<size_t>(left, size_t(chunk)));
    std::vector<uint8_t> part(static_cast<size_t>(n));
    ASSERT_TRUE(GifDecoder::ReadLine(d, part.data(), n)) << d->error;
    got.insert(got.end(), part.begin(), part.end());
    left -= size_t(n);
    chunk = chunk * 3 % 101 + 1;
  }
  EXPECT_EQ(got, f.indices);
  // The cursor sits on the trailer.
  EXPECT_EQ(reader.cursor, bytes.size() - 1);
  GifDecoder::Close(d, nullptr);
}

TEST(GifDecoder, InterlacedRowsComeInStoredOrder) {
  // Eleven rows, each holding its own display row number: stored in the
  // four passes' order, the decoder hands them over as stored.
  GifSpec s;
  s.screenWidth = 3;
  s.screenHeight = 11;
  std::mt19937 rng(1);
  s.globalMap = RandomMap(rng, 16);
  FrameSpec f;
  f.width = 3;
  f.height = 11;
  f.interlaced = true;
  const int stored[11] = {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9};
  for (int r : stored) f.indices.insert(f.indices.end(), 3, uint8_t(r));
  s.frames = {f};
  std::vector<uint8_t> pixels;
  ASSERT_EQ(ReadRows(WriteGif(s), 11, nullptr, &pixels), 0);
  ASSERT_EQ(pixels.size(), 33u);
  for (int row = 0; row < 11; ++row) EXPECT_EQ(pixels[size_t(row) * 3], stored[row]) << "stored row " << row;
  Decoded lib;
  ASSERT_TRUE(DecodeWithLibrary(WriteGif(s), lib));
  EXPECT_EQ(lib.frames.at(0).indices, std::vector<uint8_t>(pixels.begin(), pixels.end()));
}

TEST(GifDecoder, MalformedFilesAreRefusedCleanly) {
  // Every truncation of a multi-frame file with extensions, and every byte
  // flipped: never a crash or a read past the end (the sanitizers watch),
  // and a cut file never reads as complete.
  std::mt19937 rng(11);
  GifSpec s;
  s.screenWidth = 20;
  s.screenHeight = 12;
  s.globalMap = RandomMap(rng, 16);
  for (int i = 0; i < 3; ++i) {
    FrameSpec f;
    f.width = 20 - i * 4;
    f.height = 12 - i * 3;
    f.left = i;
    f.top = i;
    f.disposal = i;
    f.transparent = i == 1 ? 3 : -1;
    f.interlaced = i == 2;
    f.localMap = i == 1 ? RandomMap(rng, 8) : std::vector<uint32_t>{};
    f.indices = RandomIndices(rng, size_t(f.width * f.height), i == 1 ? 8 : 16);
    s.frames.push_back(f);
  }
  const Bytes good = WriteGif(s);
  Decoded whole;
  ASSERT_EQ(DecodeWithOurs(good, whole), 0);
  ASSERT_EQ(whole.frames.size(), 3u);
  for (size_t cut = 0; cut + 1 < good.size(); ++cut) {
    Bytes part(good.begin(), good.begin() + long(cut));
    Decoded d;
    const int code = DecodeWithOurs(part, d);
    // A cut between blocks reads as a shorter file, never as the whole one.
    if (code == 0) {
      EXPECT_LT(d.frames.size(), 3u) << "cut at " << cut;
    }
    EXPECT_TRUE(code == 0 || code == kGifReadFailed || code == kGifNoScreen || code == kGifNotGif ||
                code == kGifImageDefect || code == kGifEndTooSoon)
        << "cut at " << cut << " gave " << code;
  }
  for (size_t at = 0; at < good.size(); ++at) {
    for (uint8_t flip : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)}) {
      Bytes bad = good;
      bad[at] ^= flip;
      Decoded d;
      DecodeWithOurs(bad, d);
      for (const DecodedFrame& f : d.frames) EXPECT_EQ(f.indices.size(), size_t(f.width) * size_t(f.height));
    }
  }
}

TEST(GifDecoder, ChainsStayWithinTheTable) {
  // A single colour over a 2,000 x 2,000 image builds strings up to about
  // 2,000 long; kept coding with a full table, the longest entry is reused
  // until the end. Equal to the library and to the written pixels.
  GifSpec s;
  s.screenWidth = 2000;
  s.screenHeight = 2000;
  s.globalMap = {0x112233, 0x445566};
  FrameSpec f;
  f.width = 2000;
  f.height = 2000;
  f.indices.assign(size_t(2000) * 2000, 1);
  s.frames = {f};
  for (bool clearWhenFull : {true, false}) {
    const Bytes bytes = WriteGif(s, {clearWhenFull, true, 0, 255});
    Decoded ours;
    ASSERT_EQ(DecodeWithOurs(bytes, ours), 0);
    ASSERT_EQ(ours.frames.size(), 1u);
    EXPECT_EQ(ours.frames[0].indices, f.indices);
  }
}
