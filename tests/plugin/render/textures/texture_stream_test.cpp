// Texture streams and camera images on Mesa: what reaches the textures and
// when, with and without pixel-unpack buffers, read back from GL.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/interceptions.h"
#include "gl_fixture.h"
#include "render/textures/texture_stream.h"
#include "rejix/engine.h"

namespace {

std::vector<uint8_t> ReadTexture(GLenum target, GLuint texture, int width, int height, int layers = 1) {
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4 * size_t(layers), 0xCD);
  glBindTexture(target, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(target, 0);
  return pixels;
}

void Fill(pbo::TextureStream& s, uint32_t colour) {
  for (int i = 0; i < s.Width() * s.Height(); ++i) s.Pixels()[i] = colour + uint32_t(i);
}

std::vector<uint8_t> Expected(const pbo::TextureStream& s, uint32_t colour) {
  std::vector<uint8_t> out;
  for (int i = 0; i < s.Width() * s.Height(); ++i) {
    const uint32_t c = colour + uint32_t(i);
    out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
  }
  return out;
}

// A driver without buffer objects: the entry points are not handed out.
PROC WINAPI NoBufferObjects(LPCSTR name) {
  if (std::strstr(name, "Buffer")) return nullptr;
  return wglGetProcAddress(name);
}

class StreamTest : public ::testing::Test {
 protected:
  gltest::GlWindow window{64, 64};
  void TearDown() override { Real_wglGetProcAddress = wglGetProcAddress; }
};

}  // namespace

TEST_F(StreamTest, WithUnpackBufferAChangedFrameShowsOneUploadLater) {
  pbo::TextureStream s;
  s.Init(5, 3);
  ASSERT_TRUE(s.UsesUnpackBuffer());
  ASSERT_NE(s.CurrentTexture(), 0u);
  Fill(s, 0x11000000);
  s.MarkChanged();
  s.Upload();  // the first upload goes straight in
  EXPECT_EQ(ReadTexture(GL_TEXTURE_2D, s.CurrentTexture(), 5, 3), Expected(s, 0x11000000));

  // Changed twice before one upload: the later frame travels, a frame late.
  Fill(s, 0x22000000);
  s.MarkChanged();
  Fill(s, 0x33000000);
  s.MarkChanged();
  s.Upload();
  EXPECT_EQ(ReadTexture(GL_TEXTURE_2D, s.CurrentTexture(), 5, 3), Expected(s, 0x11000000)) << "not yet";
  Fill(s, 0x44000000);  // written after the transfer began: not sent
  s.Upload();
  EXPECT_EQ(ReadTexture(GL_TEXTURE_2D, s.CurrentTexture(), 5, 3), Expected(s, 0x33000000));
  s.Upload();  // nothing changed: stays
  EXPECT_EQ(ReadTexture(GL_TEXTURE_2D, s.CurrentTexture(), 5, 3), Expected(s, 0x33000000));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  s.Release();
  EXPECT_EQ(s.CurrentTexture(), 0u);
}

TEST_F(StreamTest, WithoutUnpackBufferAFrameShowsAtOnce) {
  Real_wglGetProcAddress = NoBufferObjects;
  pbo::TextureStream s;
  s.Init(4, 4);
  ASSERT_FALSE(s.UsesUnpackBuffer());
  for (uint32_t colour : {0x10000000u, 0x20000000u, 0x30000000u}) {
    Fill(s, colour);
    s.MarkChanged();
    s.Upload();
    EXPECT_EQ(ReadTexture(GL_TEXTURE_2D, s.CurrentTexture(), 4, 4), Expected(s, colour));
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  s.Release();
}

// The frame just drawn sampled the current texture: a new frame must go
// elsewhere, or the driver has to finish that frame before the copy.
TEST_F(StreamTest, ANewFrameLeavesTheTextureTheLastFrameSampled) {
  for (bool buffers : {true, false}) {
    Real_wglGetProcAddress = buffers ? wglGetProcAddress : NoBufferObjects;
    pbo::TextureStream s;
    s.Init(4, 2);
    ASSERT_EQ(s.UsesUnpackBuffer(), buffers);
    Fill(s, 0x01000000);
    s.MarkChanged();
    s.Upload();
    for (uint32_t colour : {0x02000000u, 0x03000000u, 0x04000000u}) {
      const GLuint sampled = s.CurrentTexture();
      const std::vector<uint8_t> before = ReadTexture(GL_TEXTURE_2D, sampled, 4, 2);
      Fill(s, colour);
      s.MarkChanged();
      // With a buffer the frame reaches a texture one upload later.
      for (int i = 0; i < (buffers ? 2 : 1); ++i) s.Upload();
      EXPECT_NE(s.CurrentTexture(), sampled) << (buffers ? "with" : "without") << " unpack buffers";
      EXPECT_EQ(ReadTexture(GL_TEXTURE_2D, sampled, 4, 2), before) << "the sampled texture was written";
      EXPECT_EQ(ReadTexture(GL_TEXTURE_2D, s.CurrentTexture(), 4, 2), Expected(s, colour));
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    s.Release();
  }
}

// A stream starts as the fill colour. A stop asked at any step of the set-up
// gives it up: nothing made is kept, and a later set-up works.
namespace {
int g_checks = 0, g_stopAt = 0;
bool StopAtCheck() { return ++g_checks == g_stopAt; }
}  // namespace

TEST_F(StreamTest, SetUpStartsFilledAndGivesUpWhenAskedToStop) {
  pbo::TextureStream s;
  for (int stopAt = 1; stopAt <= 4; ++stopAt) {
    g_checks = 0;
    g_stopAt = stopAt;
    EXPECT_FALSE(s.Init(3, 2, 0x01020304u, StopAtCheck)) << stopAt;
    EXPECT_EQ(g_checks, stopAt);
    EXPECT_EQ(s.CurrentTexture(), 0u) << stopAt;
    EXPECT_FALSE(s.UsesUnpackBuffer()) << stopAt;
    EXPECT_EQ(s.FrameBuffer(), nullptr) << stopAt;
  }
  g_checks = 0;
  g_stopAt = 0;
  ASSERT_TRUE(s.Init(3, 2, 0x01020304u, StopAtCheck));
  EXPECT_EQ(g_checks, 4) << "asked before each texture, before the buffer and at the end";
  EXPECT_EQ(std::vector<uint32_t>(s.Pixels(), s.Pixels() + 6), std::vector<uint32_t>(6, 0x01020304u));
  s.Upload();
  std::vector<uint8_t> filled;
  for (int i = 0; i < 6; ++i) filled.insert(filled.end(), {0x04, 0x03, 0x02, 0x01});
  EXPECT_EQ(ReadTexture(GL_TEXTURE_2D, s.CurrentTexture(), 3, 2), filled);
  s.Release();
}

TEST_F(StreamTest, TextureArraysReceiveTheFrames) {
  ASSERT_TRUE(ReJIX::RE::Init());
  for (bool buffers : {true, false}) {
    Real_wglGetProcAddress = buffers ? wglGetProcAddress : NoBufferObjects;
    pbo::TextureStream s;
    s.Init(3, 2);
    s.EnsureTextureArrays();
    s.useArrays = true;
    ASSERT_NE(s.CurrentTextureArray(), 0u);
    Fill(s, 0x0A000000);
    s.MarkChanged();
    s.Upload();
    Fill(s, 0x0B000000);
    s.MarkChanged();
    s.Upload();
    s.Upload();
    EXPECT_EQ(ReadTexture(GL_TEXTURE_2D_ARRAY, s.CurrentTextureArray(), 3, 2), Expected(s, 0x0B000000))
        << (buffers ? "with" : "without") << " unpack buffers";
    EXPECT_EQ(ReadTexture(GL_TEXTURE_2D, s.CurrentTexture(), 3, 2), Expected(s, 0x0B000000));
    s.Release();
  }
}

// --- Camera images ----------------------------------------------------------

namespace {
class CamTest : public StreamTest {
 protected:
  void SetUp() override {
    pbo::AllocBuffers();
    pbo::Init();
  }
  void TearDown() override {
    pbo::Release();
    StreamTest::TearDown();
  }
};
}  // namespace

TEST_F(CamTest, ImageThreeArrivesAsImageTwoWithRedAndBlueExchanged) {
  for (bool buffers : {true, false}) {
    pbo::Release();
    Real_wglGetProcAddress = buffers ? wglGetProcAddress : NoBufferObjects;
    pbo::AllocBuffers();
    pbo::Init();
    auto* three = static_cast<uint8_t*>(pbo::CamBuffer(3));
    ASSERT_NE(three, nullptr);
    for (size_t p = 0; p < 640 * 480; ++p) {
      three[4 * p] = 10;
      three[4 * p + 1] = uint8_t(p);
      three[4 * p + 2] = 200;
      three[4 * p + 3] = 255;
    }
    EXPECT_GT(pbo::CamUpdateCompleted(3), 0.0);
    int w = 0, h = 0;
    const GLuint texture = pbo::GetCamImageAt(pbo::LastCamImageTime(), &w, &h);  // fresh, however slow the run
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    pbo::Update();
    if (buffers) pbo::Update();  // a frame later through the unpack buffer
    const auto pixels = ReadTexture(GL_TEXTURE_2D, texture, 640, 480);
    for (size_t p : {size_t(0), size_t(1234), size_t(640 * 480 - 1)}) {
      EXPECT_EQ(pixels[4 * p], 200) << p;
      EXPECT_EQ(pixels[4 * p + 1], uint8_t(p)) << p;
      EXPECT_EQ(pixels[4 * p + 2], 10) << p;
    }
  }
}

// A camera tracker's picture written before the game's rendering starts is
// not shown as the first image: the start clears the buffers it finds.
TEST_F(CamTest, AStartClearsAPictureLeftFromBefore) {
  pbo::Release();
  pbo::AllocBuffers();
  auto* zero = static_cast<uint8_t*>(pbo::CamBuffer(0));
  ASSERT_NE(zero, nullptr);
  std::memset(zero, 0x7F, 320 * 240 * 4);
  pbo::Init();
  ASSERT_EQ(pbo::CamBuffer(0), zero);
  EXPECT_EQ(std::vector<uint8_t>(zero, zero + 320 * 240 * 4), std::vector<uint8_t>(320 * 240 * 4, 0));
  EXPECT_EQ(ReadTexture(GL_TEXTURE_2D, pbo::CamTexture(0), 320, 240), std::vector<uint8_t>(320 * 240 * 4, 0));
}

TEST_F(CamTest, RawImageFillsTheLowerLeftRegion) {
  // 1280 x 720 BGR from a tracker: the 2048 x 2048 texture's lower-left
  // region, and the size reported is the raw one.
  std::vector<uint8_t> raw(size_t(1280) * 720 * 3);
  for (size_t p = 0; p < size_t(1280) * 720; ++p) {
    raw[3 * p] = 1;                    // blue
    raw[3 * p + 1] = uint8_t(p % 251);  // green
    raw[3 * p + 2] = 3;                // red
  }
  pbo::SetRawCamImage(raw.data(), 1280, 720, GL_BGR);
  int w = 0, h = 0;
  const GLuint texture = pbo::GetCamImageAt(pbo::LastCamImageTime(), &w, &h);  // fresh, however slow the run
  ASSERT_NE(texture, 0u);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  pbo::Update();
  // Nothing new arrives, yet the waiting picture still goes in.
  pbo::Update();
  const auto pixels = ReadTexture(GL_TEXTURE_2D, texture, 2048, 2048);
  auto at = [&](int x, int y) { return &pixels[(size_t(y) * 2048 + size_t(x)) * 4]; };
  for (auto [x, y] : {std::pair{0, 0}, {1279, 0}, {0, 719}, {1279, 719}, {640, 360}}) {
    const size_t p = size_t(y) * 1280 + size_t(x);
    EXPECT_EQ(at(x, y)[0], 3) << x << "," << y;
    EXPECT_EQ(at(x, y)[1], uint8_t(p % 251)) << x << "," << y;
    EXPECT_EQ(at(x, y)[2], 1) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{1280, 0}, {0, 720}, {2047, 2047}}) EXPECT_EQ(at(x, y)[0], 0) << x << "," << y;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(CamTest, AnImageOlderThan500MsIsNotShown) {
  int w = -1, h = -1;
  EXPECT_EQ(pbo::GetCamImage(&w, &h), 0u) << "no image yet";
  EXPECT_EQ(pbo::LastCamImageTime(), 0.0);
  const double stamp = pbo::CamUpdateCompleted(1);
  EXPECT_EQ(pbo::LastCamImageTime(), stamp);
  // Half a millisecond either side of the limit: (stamp + 500) - stamp is
  // not always 500 in doubles.
  EXPECT_NE(pbo::GetCamImageAt(stamp + 499.5, &w, &h), 0u);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(pbo::GetCamImageAt(stamp + 500.5, &w, &h), 0u);
  EXPECT_LT(pbo::CamUpdateCompleted(5), 0.0) << "no such image";
  EXPECT_LT(pbo::CamUpdateCompleted(-1), 0.0);
  // On the tracker clock itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(501));
  EXPECT_EQ(pbo::GetCamImage(&w, &h), 0u);
}

TEST_F(CamTest, FramesFromAPluginThreadArrive) {
  // A producer on its own thread writes image 0 while the frame loop
  // uploads; the last picture written is the one shown at the end.
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int frame = 1; frame <= 60; ++frame) {
      auto* pixels = static_cast<uint8_t*>(pbo::CamBuffer(0));
      std::memset(pixels, frame, 320 * 240 * 4);
      pbo::CamUpdateCompleted(0);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    done = true;
  });
  while (!done) pbo::Update();
  producer.join();
  pbo::Update();
  pbo::Update();
  int w = 0, h = 0;
  const GLuint texture = pbo::GetCamImageAt(pbo::LastCamImageTime(), &w, &h);  // fresh, however slow the run
  ASSERT_NE(texture, 0u);
  const auto pixels = ReadTexture(GL_TEXTURE_2D, texture, 320, 240);
  EXPECT_EQ(pixels[0], 60);
  EXPECT_EQ(pixels[pixels.size() - 1], 60);
}
