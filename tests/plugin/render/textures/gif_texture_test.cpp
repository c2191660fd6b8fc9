// Animated GIF textures: composition of frames (disposal, transparency,
// colour key, clipping), seeking, timing on physics ticks, the host texture
// slot, and the frames reaching a Mesa texture.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#include "core/interceptions.h"  // NewtonFrameCount
#include "gif_fixtures.h"
#include "gl_fixture.h"
#include "physics/physics_settings.h"  // PhysicsFps
#include "render/textures/gif_texture.h"
#include "render/textures/texture_budget.h"  // GifTextureBytes
#include "render/router/routed_gl.h"  // TextureReplacementTable

using namespace giftest;

namespace {

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kMagenta = 0xFF00FF, kGrey = 0x808080;
constexpr uint32_t kOpaque = 0xFF000000u;

RE::GifBytes Share(const Bytes& b) { return std::make_shared<const std::vector<uint8_t>>(b); }

// `count` frames of w x h, frame i filled with colour index i % 4 of
// {red, green, blue, magenta}.
Bytes Solid(int count, int w = 2, int h = 2) {
  GifSpec s;
  s.screenWidth = w;
  s.screenHeight = h;
  s.globalMap = {kRed, kGreen, kBlue, kMagenta};
  for (int i = 0; i < count; ++i) {
    FrameSpec f;
    f.width = w;
    f.height = h;
    f.disposal = 1;
    f.indices.assign(size_t(w * h), uint8_t(i % 4));
    s.frames.push_back(f);
  }
  return WriteGif(s);
}

class GifTexTest : public ::testing::Test {
 protected:
  gltest::GlWindow window{32, 32};
  void SetUp() override {
    NewtonFrameCount = 1000;
    PhysicsFps = 100.0f;  // 10 ms a tick
    RE::TextureReplacementTable.clear();
  }
  void TearDown() override {
    PhysicsFps = 0.0f;
    RE::TextureReplacementTable.clear();
  }
  // Physics ticks pass, then the end-of-frame pass runs.
  static void Ticks(int n) {
    NewtonFrameCount += n;
    RE::GifTex::UpdateAll();
  }
  static std::vector<uint32_t> TexturePixels(GLuint texture, int w, int h) {
    std::vector<uint32_t> p(size_t(w) * size_t(h));
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return p;
  }
  static std::vector<uint32_t> Picture(RE::GifTex& g) {
    return std::vector<uint32_t>(g.Pixels(), g.Pixels() + size_t(g.Width()) * size_t(g.Height()));
  }
};

// The ticks at which the frame changes over `ticks` ticks, with the frames.
std::vector<std::pair<int, int>> Play(RE::GifTex& g, int ticks) {
  std::vector<std::pair<int, int>> changes;
  int frame = g.CurrentFrame();
  for (int t = 1; t <= ticks; ++t) {
    ++NewtonFrameCount;
    RE::GifTex::UpdateAll();
    if (g.CurrentFrame() != frame) changes.emplace_back(t, frame = g.CurrentFrame());
  }
  return changes;
}

}  // namespace

TEST_F(GifTexTest, RangeLoopsEveryIntervalOfPhysicsTime) {
  RE::GifTex g(Share(Solid(3)), "three");
  EXPECT_EQ(g.FrameCount(), 3);
  g.ReplaceTexture(7);
  Ticks(1);  // the first frame is decoded and bound
  EXPECT_EQ(g.CurrentFrame(), 0);
  EXPECT_FALSE(g.FirstFramePending());
  g.SetInterval(100);
  g.SetRange(0, 2, 0);
  // 100 ms is 10 ticks: the first change once more than 100 ms have
  // passed, then every 10 ticks.
  const std::vector<std::pair<int, int>> expected = {{11, 1}, {21, 2}, {31, 0}, {41, 1}, {51, 2}};
  EXPECT_EQ(Play(g, 55), expected);
}

TEST_F(GifTexTest, RangeEndingOnItsRepeatFrameHolds) {
  RE::GifTex g(Share(Solid(3)), "hold");
  g.ReplaceTexture(7);
  Ticks(1);
  g.SetInterval(100);
  g.SetRange(0, 2, 2);
  const std::vector<std::pair<int, int>> expected = {{11, 1}, {21, 2}};
  EXPECT_EQ(Play(g, 200), expected);
}

TEST_F(GifTexTest, StandingStill) {
  struct Case {
    const char* what;
    float interval, fps;
  } cases[] = {
      {"interval 4", 4.0f, 100.0f},
      {"interval not a number", std::nanf(""), 100.0f},
      // No physics document yet: the rate is 0 and no time passes (this
      // once looped for ever).
      {"physics rate 0", 100.0f, 0.0f},
      {"physics rate negative", 100.0f, -60.0f},
  };
  for (const Case& c : cases) {
    PhysicsFps = c.fps;
    RE::GifTex g(Share(Solid(3)), "still");
    g.ReplaceTexture(7);
    Ticks(1);
    g.SetInterval(c.interval);
    g.SetRange(0, 2, 0);
    EXPECT_TRUE(Play(g, 300).empty()) << c.what;
  }
  // Unused animations keep their clock with the ticks: shown later, they
  // start from then, not with the time piled up.
  PhysicsFps = 100.0f;
  RE::GifTex g(Share(Solid(3)), "unused");
  g.ReplaceTexture(7);
  Ticks(1);
  g.SetInterval(100);
  g.SetRange(0, 2, 0);
  g.RestoreTexture();
  Ticks(500);
  EXPECT_EQ(g.CurrentFrame(), 0);
  g.ReplaceTexture(7);
  EXPECT_EQ(Play(g, 12), (std::vector<std::pair<int, int>>{{11, 1}}));
}

TEST_F(GifTexTest, SeeksWrapAndGoBack) {
  // Five frames each drawing one more column over the last (disposal 1):
  // a backward seek must rebuild the picture from the file's start.
  GifSpec s;
  s.screenWidth = 5;
  s.screenHeight = 1;
  s.globalMap = {kRed, kGreen, kBlue, kGrey};
  for (int i = 0; i < 5; ++i) {
    FrameSpec f;
    f.left = i;
    f.indices = {uint8_t(i % 4)};
    f.disposal = 1;
    s.frames.push_back(f);
  }
  RE::GifTex g(Share(WriteGif(s)), "columns");
  g.SetFrame(7);
  EXPECT_EQ(g.CurrentFrame(), 2);
  auto columns = [&](int upTo) {
    std::vector<uint32_t> row(5, kOpaque | kRed);  // the background: index 0
    for (int i = 0; i <= upTo; ++i) row[size_t(i)] = kOpaque | s.globalMap[size_t(i % 4)];
    return row;
  };
  EXPECT_EQ(Picture(g), columns(2));
  g.SetFrame(4);
  EXPECT_EQ(Picture(g), columns(4));
  g.SetFrame(1);  // back: decoded again from the start
  EXPECT_EQ(g.CurrentFrame(), 1);
  EXPECT_EQ(Picture(g), columns(1));
  g.SetFrame(-1);
  EXPECT_EQ(g.CurrentFrame(), 4);
  g.Step();
  EXPECT_EQ(g.CurrentFrame(), 0);
}

TEST_F(GifTexTest, DisposalTransparencyAndColourKey) {
  // Frame 0: all red. Frame 1: transparent index 0 over green and index 0.
  // Frame 2 (disposal 2): a single blue pixel, given back to the background
  // once the frame has been shown. Frame 3 (disposal 0): magenta over the
  // left half of what frame 1 left and that pixel cleared.
  GifSpec s;
  s.screenWidth = 4;
  s.screenHeight = 2;
  s.globalMap = {kRed, kGreen, kBlue, kMagenta};
  s.background = 1;  // green
  FrameSpec f0;
  f0.width = 4;
  f0.height = 2;
  f0.indices.assign(8, 0);
  FrameSpec f1 = f0;
  f1.transparent = 0;
  f1.disposal = 1;
  f1.indices = {1, 0, 1, 0, 0, 0, 0, 2};
  FrameSpec f2;
  f2.disposal = 2;
  f2.left = 3;
  f2.top = 0;
  f2.indices = {2};
  FrameSpec f3;
  f3.disposal = 0;
  f3.width = 2;
  f3.height = 2;
  f3.indices = {3, 3, 3, 3};
  s.frames = {f0, f1, f2, f3};
  RE::GifTex g(Share(WriteGif(s)), "layers");
  const uint32_t R = kOpaque | kRed, G = kOpaque | kGreen, B = kOpaque | kBlue, M = kOpaque | kMagenta;
  // Row 0 of the picture is the GIF's bottom row.
  g.SetFrame(1);
  EXPECT_EQ(Picture(g), (std::vector<uint32_t>{R, R, R, B, G, R, G, R}));
  g.SetFrame(2);
  EXPECT_EQ(Picture(g), (std::vector<uint32_t>{R, R, R, B, G, R, G, B}));
  g.SetFrame(3);
  EXPECT_EQ(Picture(g), (std::vector<uint32_t>{M, M, R, B, M, M, G, G}));
  // Magenta keyed out: transparent black instead.
  g.SetColourKey(255, 0, 255);
  g.SetFrame(0);
  g.SetFrame(3);
  EXPECT_EQ(Picture(g), (std::vector<uint32_t>{0, 0, R, B, 0, 0, G, G}));
  g.ClearColourKey();
  g.SetFrame(0);
  g.SetFrame(3);
  EXPECT_EQ(Picture(g)[0], M);
}

TEST_F(GifTexTest, ImagesBeyondTheScreenAreClipped) {
  // A 6 x 3 screen; images that hang over the right and bottom edges, one
  // wider than the screen, one entirely outside, and colour indices past a
  // 2-entry map (coded with 3 bits): only what lies on the screen and in
  // the map is drawn, and nothing is written outside the picture.
  GifSpec s;
  s.screenWidth = 6;
  s.screenHeight = 3;
  s.globalMap = {kRed, kGreen};
  FrameSpec over;
  over.left = 4;
  over.top = 1;
  over.width = 5;
  over.height = 4;
  over.indices.assign(20, 1);
  FrameSpec wide;
  wide.width = 40;
  wide.height = 1;
  wide.top = 2;
  wide.codeSize = 3;
  wide.indices.assign(40, 1);
  wide.indices[1] = 5;  // beyond the map: not drawn
  FrameSpec outside;
  outside.left = 100;
  outside.top = 100;
  outside.width = 3;
  outside.height = 3;
  outside.indices.assign(9, 1);
  s.frames = {over, wide, outside};
  RE::GifTex g(Share(WriteGif(s)), "edges");
  ASSERT_EQ(g.FrameCount(), 3);
  const uint32_t R = kOpaque | kRed, G = kOpaque | kGreen;
  g.SetFrame(0);
  // Rows bottom-up: GIF rows 2, 1, 0.
  EXPECT_EQ(Picture(g), (std::vector<uint32_t>{R, R, R, R, G, G, R, R, R, R, G, G, R, R, R, R, R, R}));
  g.SetFrame(1);
  EXPECT_EQ(Picture(g), (std::vector<uint32_t>{G, R, G, G, G, G, R, R, R, R, G, G, R, R, R, R, R, R}));
  g.SetFrame(2);
  EXPECT_EQ(Picture(g), (std::vector<uint32_t>{G, R, G, G, G, G, R, R, R, R, G, G, R, R, R, R, R, R}));
}

TEST_F(GifTexTest, FilesThatCannotBeShownPanic) {
  GifSpec noImage;
  noImage.screenWidth = 4;
  noImage.screenHeight = 4;
  noImage.globalMap = {kRed, kGreen};
  GifSpec zeroScreen;
  zeroScreen.screenWidth = 0;
  zeroScreen.globalMap = {kRed, kGreen};
  FrameSpec f;
  f.indices = {1};
  zeroScreen.frames = {f};
  GifSpec huge = zeroScreen;
  huge.screenWidth = 60000;
  huge.screenHeight = 60000;
  Bytes cut = Solid(3);
  cut.resize(cut.size() - 6);
  const std::pair<const char*, Bytes> cases[] = {
      {"no image", WriteGif(noImage)},
      {"empty screen", WriteGif(zeroScreen)},
      {"huge screen", WriteGif(huge)},
      {"cut in the last image", cut},
      {"not a GIF", Bytes{'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
  };
  const size_t before = RE::GifTex::Count();
  for (const auto& [what, bytes] : cases) {
    try {
      RE::GifTex g(Share(bytes), what);
      ADD_FAILURE() << what << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "panic") << what;
    }
  }
  EXPECT_EQ(RE::GifTex::Count(), before) << "a refused animation stays out of the list";
}

TEST_F(GifTexTest, OneSlotOneAnimation) {
  RE::GifTex a(Share(Solid(2)), "a");
  RE::GifTex b(Share(Solid(3)), "b");
  a.ReplaceTexture(9);
  Ticks(1);
  ASSERT_GT(RE::TextureReplacementTable.size(), 9u);
  EXPECT_EQ(RE::TextureReplacementTable[9], a.Texture());
  b.ReplaceTexture(9);
  EXPECT_EQ(a.HostSlot(), 0u);
  EXPECT_EQ(b.HostSlot(), 9u);
  Ticks(1);
  EXPECT_EQ(RE::TextureReplacementTable[9], b.Texture());
  a.ReplaceTexture(12);  // the first frame is no longer pending: bound at once
  EXPECT_EQ(RE::TextureReplacementTable[12], a.Texture());
  b.RestoreTexture();
  EXPECT_EQ(RE::TextureReplacementTable[9], 0u);
  {
    RE::GifTex c(Share(Solid(2)), "c");
    c.ReplaceTexture(20);
    Ticks(1);
    EXPECT_EQ(RE::TextureReplacementTable[20], c.Texture());
  }
  // Gone with its texture: the host's texture shows again.
  EXPECT_EQ(RE::TextureReplacementTable[20], 0u);
}

TEST_F(GifTexTest, FramesReachTheTexture) {
  RE::GifTex g(Share(Solid(3, 3, 2)), "upload");
  const RE::GifTex* copy = nullptr;
  g.ReplaceTexture(4);
  Ticks(1);
  EXPECT_EQ(TexturePixels(g.Texture(), 3, 2), std::vector<uint32_t>(6, kOpaque | kRed));
  g.SetFrame(2);
  Ticks(1);  // written into the unpack buffer
  Ticks(1);  // copied into the texture
  EXPECT_EQ(TexturePixels(g.Texture(), 3, 2), std::vector<uint32_t>(6, kOpaque | kBlue));
  // A copy shares the bytes, with its own texture and frame.
  std::unique_ptr<RE::GifTex> second(RE::GifTex::CopyFrom(g));
  copy = second.get();
  EXPECT_EQ(copy->FrameCount(), 3);
  EXPECT_NE(second->Texture(), g.Texture());
  second->ReplaceTexture(5);
  Ticks(1);
  EXPECT_EQ(second->CurrentFrame(), 0);
  EXPECT_EQ(TexturePixels(second->Texture(), 3, 2), std::vector<uint32_t>(6, kOpaque | kRed));
  EXPECT_EQ(g.CurrentFrame(), 2);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GifTexTest, TheHostsTextureShowsTheAnimationFrameByFrame) {
  // The host's own grey texture, bound the way the host binds it (through
  // JIX's interception), on a quad: the GIF's frames appear instead and
  // change as physics time passes.
  GLuint host = 0;
  glGenTextures(1, &host);
  glBindTexture(GL_TEXTURE_2D, host);
  const uint32_t grey[4] = {0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  auto drawn = [&] {
    gltest::SetPixelSpace(32, 32);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    Routed_glBindTexture(GL_TEXTURE_2D, host);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(0, 0);
    glTexCoord2f(1, 0), glVertex2f(32, 0);
    glTexCoord2f(1, 1), glVertex2f(32, 32);
    glTexCoord2f(0, 1), glVertex2f(0, 32);
    glEnd();
    Routed_glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    return gltest::ReadPixel(16, 16);
  };
  EXPECT_EQ(drawn(), (gltest::Rgba{128, 128, 128, 255}));
  RE::GifTex g(Share(Solid(3)), "anim");
  g.ReplaceTexture(host);
  Ticks(1);
  EXPECT_EQ(drawn(), gltest::kRed);
  g.SetInterval(100);
  g.SetRange(0, 2, 0);
  const gltest::Rgba sequence[] = {gltest::kGreen, gltest::kBlue, gltest::kRed};
  for (const gltest::Rgba& next : sequence) {
    const int before = g.CurrentFrame();
    for (int tick = 0; tick < 50 && g.CurrentFrame() == before; ++tick) Ticks(1);
    ASSERT_NE(g.CurrentFrame(), before);
    Ticks(0);  // the frame travels through the unpack buffer
    EXPECT_EQ(drawn(), next) << "frame " << g.CurrentFrame();
  }
  g.RestoreTexture();
  EXPECT_EQ(drawn(), (gltest::Rgba{128, 128, 128, 255}));
  glDeleteTextures(1, &host);
}

// Making a stream is most of a large load (a copy shares the decoded file
// and only makes its stream): a request to end the program that comes before
// gives the copy up, its share of the texture total given back; once the
// request is gone, copies load again.
TEST_F(GifTexTest, AnEndRequestGivesUpTheStreamOfACopy) {
  RE::GifTex first(Share(Solid(2, 64, 64)), "first");
  const uint64_t held = RE::GifTextureBytes;
  EXPECT_EQ(held, 64u * 64u * 16u);
  PostQuitMessage(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the last look's 10 ms
  try {
    delete RE::GifTex::CopyFrom(first);
    ADD_FAILURE() << "a copy was made while the program ends";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "panic");
  }
  EXPECT_EQ(RE::GifTextureBytes, held);
  EXPECT_EQ(RE::GifTex::Count(), 1u);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  RE::GifTex* copy = RE::GifTex::CopyFrom(first);
  EXPECT_EQ(RE::GifTextureBytes, 2 * held);
  delete copy;
  EXPECT_EQ(RE::GifTextureBytes, held);
}
