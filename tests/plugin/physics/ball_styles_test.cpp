// Custom ball styles: the decode of the colour the host draws a ball with,
// the style table, the body bindings and styles defined by table image name.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "files/host_files.h"
#include "physics/ball_storage.h"
#include "physics/ball_styles.h"
#include "render/balls/ball_textures.h"
#include "render/models/model_language.h"
#include "render/router/texture_material.h"

namespace {

// The host's three ball textures, per slot (room, playfield, dirt).
constexpr int kHostRoom = 11, kHostField = 12, kHostDirt = 13;

class BallStyles : public ::testing::Test {
 protected:
  void SetUp() override {
    ballstyles::ResetAll();
    BallBitmapTextures[0] = kHostRoom;
    BallBitmapTextures[1] = kHostField;
    BallBitmapTextures[2] = kHostDirt;
    CustomBallSettings.radius = kHostBallRadius;
    CustomBallSettings.radiusOverride = false;
  }
  void TearDown() override {
    ballstyles::ResetAll();
    CustomBallSettings.radius = kHostBallRadius;
    CustomBallSettings.radiusOverride = false;
    for (int& t : BallBitmapTextures) t = -1;
    RE::TextureNameList.clear();
  }
};

// The colour the host draws a ball with that was created with (r, g, b):
// premultiplied by its alpha.
struct Rgba {
  float c[4];
};
Rgba HostColour(int r, int g, int b, float a) {
  return {{float(r) / 255.0f * a, float(g) / 255.0f * a, float(b) / 255.0f * a, a}};
}

struct DecodeCase {
  const char* what;
  Rgba in;
  unsigned texturesIn[3];
  bool applied;
  bool isDefault;
  float out[4];
  unsigned texturesOut[3];
  float scale;
};

TEST_F(BallStyles, TheDrawnColourIsDecodedIntoItsStyle) {
  // Style 3: orange, room reflection 21 and dirt 23 of its own, the host's
  // playfield reflection; style 300 (green 44, blue 1): blue, half opaque.
  const int own3[3] = {21, -1, 23};
  ASSERT_TRUE(ballstyles::Define(1, 3, 255, 128, 0, own3));
  const int own300[3] = {0, 32, -1};
  ASSERT_TRUE(ballstyles::Define(1, 300, 0, 0, 255, own300));
  ASSERT_TRUE(ballstyles::SetOpacity(300, 0.5f));
  ASSERT_EQ(ballstyles::TableSize(), 4096);

  const float o = 128.0f / 255.0f;
  const std::vector<DecodeCase> cases = {
      {"alpha 1: the style's colour times alpha, its own textures where it has them",
       HostColour(1, 3, 0, 1.0f), {kHostRoom, kHostField, kHostDirt}, true, false, {1, o, 0, 1},
       {21, kHostField, 23}, 1.0f},
      {"alpha 0.997 still reads as alpha (k below 256)",
       HostColour(1, 3, 0, 0.997f), {0, 0, 0}, true, false, {0.997f, o * 0.997f, 0, 0.997f}, {0, 0, 0}, 1.0f},
      {"alpha 0.996 takes the style's opacity (k above 256)",
       HostColour(1, 3, 0, 0.996f), {0, 0, 0}, true, false, {1, o, 0, 0.996f}, {0, 0, 0}, 1.0f},
      {"id 300 from green 44 and blue 1; its opacity scales colour and alpha",
       HostColour(1, 44, 1, 1.0f), {kHostRoom, kHostField, kHostDirt}, true, false, {0, 0, 1.0f, 0.5f},
       {kHostRoom, 32, kHostDirt}, 1.0f},
      {"a texture that is none of the host's ball textures stays",
       HostColour(1, 3, 0, 1.0f), {99, 0, kHostDirt}, true, false, {1, o, 0, 1}, {99, 0, 23}, 1.0f},
      {"marker right, id 4096 beyond the table: the default style",
       HostColour(1, 0, 16, 1.0f), {kHostRoom, 0, 0}, true, true, {1 / 255.0f, 0, 16 / 255.0f, 1},
       {kHostRoom, 0, 0}, 1.0f},
      {"another red: the default style, the host's colour as it is",
       HostColour(200, 3, 0, 1.0f), {0, 0, 0}, true, true, {200 / 255.0f, 3 / 255.0f, 0, 1}, {0, 0, 0}, 1.0f},
      {"a defined-never id inside the table: the host's look, returns false",
       HostColour(1, 5, 0, 1.0f), {kHostRoom, kHostField, kHostDirt}, false, false, {1 / 255.0f, 5 / 255.0f, 0, 1},
       {kHostRoom, kHostField, kHostDirt}, 1.0f},
      {"alpha 0 carries no id: the default style, nothing divided by zero",
       HostColour(1, 3, 0, 0.0f), {0, 0, 0}, true, true, {0, 0, 0, 0}, {0, 0, 0}, 1.0f},
      {"the marker under a tiny alpha with green and blue far beyond a byte: no id",
       {{1e-6f / 255.0f, 0.5f, 0.5f, 1e-6f}}, {0, 0, 0}, true, true, {1e-6f / 255.0f, 0.5f, 0.5f, 1e-6f},
       {0, 0, 0}, 1.0f},
      {"the same beyond what an int holds",
       {{1e-30f / 255.0f, 0.5f, 0.5f, 1e-30f}}, {0, 0, 0}, true, true, {1e-30f / 255.0f, 0.5f, 0.5f, 1e-30f},
       {0, 0, 0}, 1.0f},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rgba colour = c.in;
    unsigned textures[3] = {c.texturesIn[0], c.texturesIn[1], c.texturesIn[2]};
    float scale = -1;
    bool isDefault = !c.isDefault;
    EXPECT_EQ(ApplyCustomBallStyle(colour.c, textures, &scale, &isDefault), c.applied);
    if (c.applied) {
      EXPECT_EQ(isDefault, c.isDefault);
    }
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(colour.c[i], c.out[i], 1e-5f) << "component " << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(textures[i], c.texturesOut[i]) << "unit " << i;
    EXPECT_FLOAT_EQ(scale, c.scale);
  }
}

TEST_F(BallStyles, SizeFollowsTheBallRadius) {
  // A style takes the ball radius in force when it is defined.
  CustomBallSettings.radius = 27.0f;
  ASSERT_TRUE(ballstyles::Define(1, 2, 10, 20, 30, nullptr));
  Rgba colour = HostColour(1, 2, 0, 1.0f);
  unsigned textures[3] = {0, 0, 0};
  float scale = 0;
  EXPECT_TRUE(ApplyCustomBallStyle(colour.c, textures, &scale));
  EXPECT_FLOAT_EQ(scale, 2.0f);

  // An undefined record is drawn at the overridden radius only while the
  // override is on and makes a visible difference.
  struct {
    bool override;
    float radius, scale;
  } undefined[] = {{false, 16.2f, 1.0f}, {true, 16.2f, 1.2f}, {true, 13.6f, 1.0f}};
  for (const auto& u : undefined) {
    CustomBallSettings.radiusOverride = u.override;
    CustomBallSettings.radius = u.radius;
    Rgba c = HostColour(1, 9, 0, 1.0f);
    EXPECT_FALSE(ApplyCustomBallStyle(c.c, textures, &scale));
    EXPECT_NEAR(scale, u.scale, 1e-6f) << u.override << " " << u.radius;
  }
}

TEST_F(BallStyles, TheDefaultStyleCarriesTheSelectedPackAndItsOpacity) {
  CustomBallStyle* d = ballstyles::Find(-1);
  ASSERT_NE(d, nullptr);
  d->textures[0] = 41;
  d->textures[1] = 42;
  d->textures[2] = 43;
  unsigned textures[3] = {kHostRoom, kHostField, kHostDirt};
  Rgba c = HostColour(192, 192, 192, 1.0f);
  EXPECT_TRUE(ApplyCustomBallStyle(c.c, textures, nullptr));
  EXPECT_EQ(textures[0], 41u);
  EXPECT_EQ(textures[1], 42u);
  EXPECT_EQ(textures[2], 43u);
  EXPECT_NEAR(c.c[0], 192 / 255.0f, 1e-6f);

  // A see-through default with a see-through host colour: the host's colour
  // times the opacity, alpha times the opacity.
  d->opacity = 0.5f;
  Rgba half = HostColour(192, 192, 192, 0.8f);
  EXPECT_TRUE(ApplyCustomBallStyle(half.c, textures, nullptr));
  EXPECT_NEAR(half.c[0], 192 / 255.0f * 0.8f * 0.5f, 1e-6f);
  EXPECT_NEAR(half.c[3], 0.4f, 1e-6f);

  // Updating the default style gives it a colour of its own.
  ballstyles::Update(-1, 255, 0, 0, nullptr);
  EXPECT_TRUE(d->active);
  Rgba red = HostColour(192, 192, 192, 1.0f);
  EXPECT_TRUE(ApplyCustomBallStyle(red.c, textures, nullptr));
  // Alpha 1 reads as alpha: the host's grey times red over grey.
  EXPECT_NEAR(red.c[0], 1.0f, 1e-5f);
  EXPECT_NEAR(red.c[1], 0.0f, 1e-6f);
  EXPECT_NEAR(red.c[3], 0.5f, 1e-6f);
}

TEST_F(BallStyles, TheTableGrowsInStepsAndRefusesIdsNoColourCarries) {
  EXPECT_EQ(ballstyles::TableSize(), 0);
  EXPECT_EQ(ballstyles::Find(0), nullptr);
  ASSERT_TRUE(ballstyles::Define(7, 5000, 1, 2, 3, nullptr));
  EXPECT_EQ(ballstyles::TableSize(), 8192);
  EXPECT_EQ(ballstyles::ActiveMarker(), 7);
  EXPECT_EQ(ballstyles::PendingStyle(), 5000);
  ASSERT_NE(ballstyles::Find(4999), nullptr);
  EXPECT_FALSE(ballstyles::Find(4999)->active);
  EXPECT_TRUE(ballstyles::Find(5000)->active);
  ASSERT_TRUE(ballstyles::Define(7, ballstyles::kMaxStyleId, 1, 2, 3, nullptr));
  EXPECT_EQ(ballstyles::TableSize(), 65536);

  // The largest id a colour carries is 65535: beyond it (and below 0) the
  // table stays as it is and nothing becomes pending.
  for (int id : {65536, 1 << 30, -2}) {
    EXPECT_FALSE(ballstyles::Define(9, id, 1, 2, 3, nullptr)) << id;
    EXPECT_EQ(ballstyles::TableSize(), 65536) << id;
    EXPECT_EQ(ballstyles::PendingStyle(), ballstyles::kMaxStyleId) << id;
    EXPECT_EQ(ballstyles::ActiveMarker(), 7) << id;
  }

  // Updates change only active records; opacity and size stay.
  ballstyles::SetOpacity(5000, 0.3f);
  const int textures[3] = {1, 2, 3};
  ballstyles::Update(5000, 255, 0, 51, textures);
  const CustomBallStyle* s = ballstyles::Find(5000);
  EXPECT_FLOAT_EQ(s->r, 1.0f);
  EXPECT_FLOAT_EQ(s->b, 0.2f);
  EXPECT_EQ(s->textures[2], 3);
  EXPECT_FLOAT_EQ(s->opacity, 0.3f);
  ballstyles::Update(4999, 255, 0, 0, textures);
  EXPECT_FALSE(ballstyles::Find(4999)->active);
  EXPECT_FLOAT_EQ(ballstyles::Find(4999)->r, 192 / 255.0f);
  ballstyles::Update(70000, 255, 0, 0, textures);  // nothing to change

  // Opacity is clamped to 0..1 and only for active records.
  EXPECT_TRUE(ballstyles::SetOpacity(5000, 3.0f));
  EXPECT_FLOAT_EQ(s->opacity, 1.0f);
  EXPECT_TRUE(ballstyles::SetOpacity(5000, -1.0f));
  EXPECT_FLOAT_EQ(s->opacity, 0.0f);
  EXPECT_FALSE(ballstyles::SetOpacity(4999, 0.5f));
  EXPECT_FALSE(ballstyles::SetOpacity(-1, 0.5f));
}

TEST_F(BallStyles, ANewBallBodyTakesThePendingStyle) {
  const auto* first = reinterpret_cast<const NewtonBody*>(0x1000);
  const auto* second = reinterpret_cast<const NewtonBody*>(0x2000);
  ASSERT_TRUE(ballstyles::Define(1, 7, 1, 2, 3, nullptr));
  ASSERT_TRUE(ballstyles::SetOpacity(7, 0.25f));
  BindBallStyleToBody(first);
  EXPECT_EQ(ballstyles::StyleOfBody(first), 7);
  EXPECT_EQ(ballstyles::PendingStyle(), -1);
  // A ball made without a definition before it is bound to none.
  BindBallStyleToBody(second);
  EXPECT_EQ(ballstyles::StyleOfBody(second), -1);
  EXPECT_FLOAT_EQ(GetBallOpacity(first), 0.25f);
  EXPECT_FLOAT_EQ(GetBallOpacity(second), 1.0f);
  // The default style's opacity is not a ball's.
  ballstyles::Find(-1)->opacity = 0.0f;
  EXPECT_FLOAT_EQ(GetBallOpacity(second), 1.0f);
  // A new binding replaces the old; a gone body has none.
  ASSERT_TRUE(ballstyles::Define(1, 8, 1, 2, 3, nullptr));
  BindBallStyleToBody(first);
  EXPECT_EQ(ballstyles::StyleOfBody(first), 8);
  EXPECT_FLOAT_EQ(GetBallOpacity(first), 1.0f);
  UnbindBallStyle(first);
  EXPECT_EQ(ballstyles::StyleOfBody(first), -1);
}

TEST_F(BallStyles, TextureNamesGoToTheirSlots) {
  // GL names 1 to 4 are the table images of these names.
  RE::TextureNameList = {"", "Dirt", "Room", "Field", "Other"};
  DefineCustomBallStyle(3, 12, 10, 20, 30, "Dirt", "Room", "Field");
  const CustomBallStyle* s = ballstyles::Find(12);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->active);
  EXPECT_EQ(ballstyles::ActiveMarker(), 3);
  EXPECT_EQ(s->textures[0], 2);  // room reflection
  EXPECT_EQ(s->textures[1], 3);  // playfield reflection
  EXPECT_EQ(s->textures[2], 1);  // dirt
  EXPECT_NEAR(s->g, 20 / 255.0f, 1e-6f);
  // Names match exactly; a missing or empty one keeps the host's texture.
  UpdateCustomBallStyle(12, 10, 20, 30, "dirt", "", "Other");
  EXPECT_EQ(s->textures[0], -1);
  EXPECT_EQ(s->textures[1], 4);
  EXPECT_EQ(s->textures[2], -1);
  // The default style by name.
  UpdateCustomBallStyle(-1, 1, 2, 3, "Dirt", nullptr, nullptr);
  EXPECT_EQ(ballstyles::Find(-1)->textures[2], 1);
  EXPECT_TRUE(ballstyles::Find(-1)->active);
}

TEST_F(BallStyles, TheBallCommandsOfTheFileNameChannelDefineAndUpdate) {
  RE::TextureNameList = {"", "dirt", "room", "field"};
  RE::ParseModelCommand("CREATEBALL 17 3 255 128 0 dirt room field");
  const CustomBallStyle* s = ballstyles::Find(3);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->active);
  EXPECT_EQ(ballstyles::ActiveMarker(), 17);
  EXPECT_FLOAT_EQ(s->g, 128 / 255.0f);
  EXPECT_EQ(s->textures[0], 2);
  EXPECT_EQ(s->textures[2], 1);
  RE::ParseModelCommand("UPDATEBALL 3 0 0 255");
  EXPECT_FLOAT_EQ(s->r, 0.0f);
  EXPECT_FLOAT_EQ(s->b, 1.0f);
  EXPECT_EQ(s->textures[0], -1);
  // A style number no colour carries is refused before it reaches the table.
  RE::ParseModelCommand("CREATEBALL 17 70000 1 2 3");
  EXPECT_EQ(ballstyles::TableSize(), 4096);
}

}  // namespace
