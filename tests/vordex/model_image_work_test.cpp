// Packages of many materials, as a hostile table may carry: equal images
// are found in one look each and uploaded once, the uploads are swept once
// a batch, the textures of materials' images stay within their stated
// total (the rest left out and counted), and a stop asked for ends a load
// with the package refused. Real GL through Mesa.
#include <assimp/IOSystem.hpp>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "rejix/model.h"
#include "rejix/texture.h"
#include "tablebuilder/table_builder.h"

namespace {

using namespace ReJIX;
using namespace ReJIX::RE;

// A w x h TGA of one colour.
std::vector<uint8_t> Solid(int w, int h, uint32_t colour) {
  return tablebuilder::MakeTga(w, h, [colour](int, int) { return colour; });
}

// Loads a package's three members and, unless told not to, uploads its
// textures, as JIX does.
bool Load(const std::vector<std::vector<uint8_t>>& images, bool upload = true) {
  const std::vector<uint8_t> bytes = tablebuilder::BuildModelPackageZip(images);
  Assimp::IOSystem* zip = Tools::GetZipHandler(bytes.data(), bytes.size(), "rb");
  if (!zip) return false;
  bool ok = MaterialManager::LoadMaterials(zip);
  ok = VertexManager::LoadVBO(zip) && ok;
  ok = LoadModels(zip) && ok;
  VertexManager::FreeRAM();
  if (upload) MaterialManager::FreeRAM();
  Tools::ReleaseZipHandler(zip);
  return ok;
}

// Four bytes a pixel and a third more for the mipmaps.
uint64_t Cost(int w, int h) { return uint64_t(w) * uint64_t(h) * 4 * 4 / 3; }

class ImageWorkTest : public enginetest::EngineTest {
 protected:
  void TearDown() override {
    SetStopCheck(nullptr);
    Config::GetOptimize().maxMaterialTextureBytes = 0;
    EngineTest::TearDown();
  }
};

// Three packages of n materials, each material its own image: the second's
// images differ from the first's in their last byte only, the third's equal
// the first's. Only equal images are compared (once each), and the third
// package shows the first one's bytes and textures; each load sweeps the
// uploads once. A comparison with every held image, or a sweep per
// material, would take n * n.
TEST_F(ImageWorkTest, EqualImagesAreFoundInOneLookAndUploadsSweptOnceALoad) {
  constexpr int n = 2048;
  std::vector<std::vector<uint8_t>> first, second;
  for (int i = 0; i < n; ++i) {
    first.push_back(Solid(1, 1, 0xFF000000u | uint32_t(i)));
    second.push_back(first.back());
    second.back().back() = 0x7F;  // the alpha of the one pixel
  }
  const ImageWork before = GetImageWork();
  ASSERT_TRUE(Load(first)) << LastPackageError();
  ASSERT_TRUE(Load(second)) << LastPackageError();
  ASSERT_TRUE(Load(first)) << LastPackageError();
  const ImageWork after = GetImageWork();

  ASSERT_EQ(MaterialManager::GetCount(), 3 * n);
  EXPECT_EQ(after.comparisons - before.comparisons, uint64_t(n));
  // Each load's sweep looks at the uploads there are then: n, 2n, 2n.
  EXPECT_EQ(after.uploadsSwept - before.uploadsSwept, uint64_t(5 * n));
  for (int i = 0; i < n; ++i) {
    const PartMaterial* a = MaterialManager::Get(i);
    const PartMaterial* b = MaterialManager::Get(n + i);
    const PartMaterial* c = MaterialManager::Get(2 * n + i);
    ASSERT_EQ(&c->TextureBytes(0), &a->TextureBytes(0)) << i;
    ASSERT_NE(&b->TextureBytes(0), &a->TextureBytes(0)) << i;
    ASSERT_NE(a->GetTexturesSet().Get(0), 0u) << i;
    ASSERT_EQ(c->GetTexturesSet().Get(0), a->GetTexturesSet().Get(0)) << i;
    ASSERT_NE(b->GetTexturesSet().Get(0), a->GetTexturesSet().Get(0)) << i;
  }
  // 2n textures of one pixel live, each counted once.
  EXPECT_EQ(MaterialTextureBytes(), 2 * n * Cost(1, 1));
  ReleaseAllModels();
  EXPECT_EQ(MaterialTextureBytes(), 0u);
}

// With room for three 16 x 16 textures, a package of five distinct ones
// gets the first three; the other two are left out, counted once (a later
// upload does not try them again), and their slots stay empty.
TEST_F(ImageWorkTest, TexturesPastTheirTotalAreLeftOutAndCounted) {
  Config::GetOptimize().maxMaterialTextureBytes = 3 * Cost(16, 16);
  std::vector<std::vector<uint8_t>> images;
  for (uint32_t i = 0; i < 5; ++i) images.push_back(Solid(16, 16, 0xFF102030u + i));
  TakeTexturesLeftOut();
  ASSERT_TRUE(Load(images)) << LastPackageError();
  EXPECT_EQ(TakeTexturesLeftOut(), 2);
  EXPECT_EQ(MaterialTextureBytes(), 3 * Cost(16, 16));
  std::vector<bool> shown;
  for (int i = 0; i < 5; ++i) shown.push_back(MaterialManager::Get(i)->GetTexturesSet().Get(0) != 0);
  EXPECT_EQ(shown, (std::vector<bool>{true, true, true, false, false}));
  MaterialManager::SendToGPU();
  EXPECT_EQ(TakeTexturesLeftOut(), 0);
  // An image the total cannot hold at all is left out alone; smaller ones
  // after it still fit once room is made.
  ReleaseAllModels();
  EXPECT_EQ(MaterialTextureBytes(), 0u);
  ASSERT_TRUE(Load({Solid(64, 64, 0xFF0000FFu), Solid(16, 16, 0xFF00FF00u)})) << LastPackageError();
  EXPECT_EQ(TakeTexturesLeftOut(), 1);
  EXPECT_EQ(MaterialTextureBytes(), Cost(16, 16));
}

// A stop asked for while a package is read ends the load: the package is
// refused as stopped and adds nothing; without the stop the same package
// loads.
TEST_F(ImageWorkTest, AStopAskedForEndsTheLoadWithThePackageRefused) {
  std::vector<std::vector<uint8_t>> images;
  for (int i = 0; i < 300; ++i) images.push_back(Solid(1, 1, 0xFF000000u | uint32_t(i)));
  static int asks;
  asks = 0;
  SetStopCheck([] { return ++asks > 100; });
  EXPECT_FALSE(Load(images));
  EXPECT_NE(std::string(LastPackageError()).find("vordex/materials.bin: stopped"), std::string::npos)
      << LastPackageError();
  EXPECT_EQ(MaterialManager::GetCount(), 0);
  EXPECT_EQ(GetNumOfModels(), 0);
  EXPECT_EQ(VertexManager::GetBlockCount(), 0);
  SetStopCheck(nullptr);
  ASSERT_TRUE(Load(images)) << LastPackageError();
  EXPECT_EQ(MaterialManager::GetCount(), 300);
  EXPECT_EQ(GetNumOfModels(), 1);
}

// A large image takes a good part of a second to decode, upload and build
// mipmaps for, so the stop is asked before each material, before each image
// and between those three steps: a stop from any ask on leaves the image it
// interrupts without a texture, and the upload that follows (no stop)
// gives every material its own.
TEST_F(ImageWorkTest, AStopIsAskedBetweenTheStepsOfEachImage) {
  const std::vector<std::vector<uint8_t>> images = {Solid(16, 16, 0xFF0000FFu), Solid(16, 16, 0xFF00FF00u)};
  auto shown = [] {
    std::vector<bool> out;
    for (int i = 0; i < MaterialManager::GetCount(); ++i)
      out.push_back(MaterialManager::Get(i)->GetTexturesSet().Get(0) != 0);
    return out;
  };
  static int asks, stopAt;
  for (stopAt = 1; stopAt <= 9; ++stopAt) {
    SCOPED_TRACE(stopAt);
    ReleaseAllModels();
    ASSERT_TRUE(Load(images, false)) << LastPackageError();
    asks = 0;
    SetStopCheck([] { return ++asks >= stopAt; });
    MaterialManager::SendToGPU();
    SetStopCheck(nullptr);
    // Four asks an image: its material, the image, after the decode, before
    // the mipmaps; the ninth is past the last.
    if (stopAt == 9) EXPECT_EQ(asks, 8);
    EXPECT_EQ(shown(), (std::vector<bool>{stopAt > 4, stopAt > 8}));
    EXPECT_EQ(MaterialTextureBytes(), uint64_t(stopAt > 4) * Cost(16, 16) + uint64_t(stopAt > 8) * Cost(16, 16));
    MaterialManager::SendToGPU();
    EXPECT_EQ(shown(), (std::vector<bool>{true, true}));
    EXPECT_EQ(MaterialTextureBytes(), 2 * Cost(16, 16));
  }
}

}  // namespace
