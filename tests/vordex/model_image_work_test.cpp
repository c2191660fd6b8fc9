// Packages of many materials, as a hostile table may carry: equal images
// are found in one look each and uploaded once, the uploads are swept once
// a batch, the textures of materials' images stay within their stated
// total (the rest left out and counted), and a stop asked for ends a load
// with the package refused. Real GL through Mesa.
#include <assimp/IOSystem.hpp>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"
#include "model_internal.h"  // kMaxSameHash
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
bool LoadArchive(const std::vector<uint8_t>& bytes, bool upload = true) {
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

bool Load(const std::vector<std::vector<uint8_t>>& images, bool upload = true) {
  return LoadArchive(tablebuilder::BuildModelPackageZip(images), upload);
}

// The library's models, materials and vertex data as a package's members.
std::vector<uint8_t> Saved() {
  Tools::AlignedMemory mem;
  {
    std::unique_ptr<Assimp::IOSystem> zip(Tools::GetZipHandler(&mem));
    EXPECT_TRUE(MaterialManager::SaveMaterials(zip.get()));
    EXPECT_TRUE(VertexManager::SaveVBO(zip.get()));
    EXPECT_TRUE(SaveModels(zip.get()));
  }
  return {mem.data(), mem.data() + mem.size()};
}

// Images of one ImageHash, made as a hostile package would. The hash is
// libstdc++'s std::hash of the bytes, MurmurHash64A with a fixed seed,
// whose state takes each 8-byte block k as h = (h ^ Mix(k)) * kMul. Mix is
// invertible, so after a block chosen freely the next one can be solved
// to bring the state to any value; the bytes after are the same.
constexpr uint64_t kMul = 0xc6a4a7935bd1e995u;
constexpr uint64_t kSeed = 0xc70f6907u;
// The inverse of an odd number modulo 2^64 by Newton's steps (each doubles
// the bits that are right; an odd number is its own inverse in three).
constexpr uint64_t Inverse(uint64_t a) {
  uint64_t x = a;
  for (int i = 0; i < 5; ++i) x *= 2 - a * x;
  return x;
}
constexpr uint64_t kMulInverse = Inverse(kMul);
static_assert(kMul * kMulInverse == 1);
// Its own inverse: the shift is more than half the width.
constexpr uint64_t ShiftMix(uint64_t v) { return v ^ (v >> 47); }
constexpr uint64_t Mix(uint64_t k) { return ShiftMix(k * kMul) * kMul; }
constexpr uint64_t Unmix(uint64_t y) { return ShiftMix(y * kMulInverse) * kMulInverse; }
static_assert(Unmix(Mix(0x0123456789abcdefu)) == 0x0123456789abcdefu);

// The hash's state after the blocks that end by `end`.
uint64_t StateAt(const std::vector<uint8_t>& bytes, size_t end) {
  uint64_t h = kSeed ^ (bytes.size() * kMul);
  for (size_t at = 0; at < end; at += 8) {
    uint64_t k;
    std::memcpy(&k, bytes.data() + at, 8);
    h = (h ^ Mix(k)) * kMul;
  }
  return h;
}

// n distinct images of `like`'s length and hash: each has a block of its
// own at `at` (a multiple of 8) and the next one solved; the rest is like's.
std::vector<std::vector<uint8_t>> OneHash(const std::vector<uint8_t>& like, size_t at, int n) {
  const uint64_t after = StateAt(like, at + 16);
  std::vector<std::vector<uint8_t>> out;
  for (int i = 0; i < n; ++i) {
    std::vector<uint8_t> b = like;
    const uint64_t own = 0x9e3779b97f4a7c15u * uint64_t(i + 1);
    std::memcpy(b.data() + at, &own, 8);
    const uint64_t solved = Unmix((after * kMulInverse) ^ StateAt(b, at + 8));
    std::memcpy(b.data() + at + 8, &solved, 8);
    out.push_back(std::move(b));
  }
  return out;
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

// Distinct images made to share one ImageHash: each is compared byte for
// byte with kMaxSameHash held images of that hash at most, when a package
// is loaded and when one is saved, and none is taken for another; equal
// images are still shared while one of them is among those compared.
// Comparing with every image of the hash would take n * n / 2.
TEST_F(ImageWorkTest, ImagesOfOneHashAreComparedWithAFewEachAndKeptApart) {
  constexpr uint64_t few = kMaxSameHash;
  constexpr int n = 2000;
  // 4 x 4 pixels: the two blocks from byte 24 on are pixels.
  const std::vector<std::vector<uint8_t>> x = OneHash(Solid(4, 4, 0xFF336699u), 24, n);
  for (const auto& image : x)
    ASSERT_EQ(ImageHash(image), ImageHash(x[0])) << "the library's image hash changed: these images no longer share one";
  ASSERT_EQ(std::set<std::vector<uint8_t>>(x.begin(), x.end()).size(), size_t(n));
  uint64_t was = GetImageWork().comparisons;
  auto compared = [&was] {
    const uint64_t now = GetImageWork().comparisons;
    return now - std::exchange(was, now);
  };
  auto bytes = [](int material) { return &MaterialManager::Get(material)->TextureBytes(0); };

  // Package a, the last `few` images, takes the places of that hash; each
  // is compared with those before it.
  ASSERT_TRUE(Load(std::vector<std::vector<uint8_t>>(x.end() - int(few), x.end()))) << LastPackageError();
  EXPECT_EQ(compared(), few * (few - 1) / 2);
  // Package b, every image and then the first `few` once more. The new
  // ones are compared with a's `few` each and kept apart, the second
  // copies too; a's are found, the k-th of them in k + 1 looks.
  std::vector<std::vector<uint8_t>> b = x;
  b.insert(b.end(), x.begin(), x.begin() + int(few));
  ASSERT_TRUE(Load(b)) << LastPackageError();
  EXPECT_EQ(compared(), (n - few) * few + few * (few + 1) / 2 + few * few);
  ASSERT_EQ(MaterialManager::GetCount(), int(few + b.size()));
  std::set<const std::vector<uint8_t>*> distinct;
  for (size_t i = 0; i < b.size(); ++i) {
    const int m = int(few + i);
    ASSERT_EQ(*bytes(m), b[i]) << i;
    if (i >= n - few && i < size_t(n))
      ASSERT_EQ(bytes(m), bytes(int(i - (n - few)))) << i << " is a's";
    else
      ASSERT_TRUE(distinct.insert(bytes(m)).second) << i << " shares another's bytes";
  }

  // Without a, b's first `few` images take the places of the hash when it
  // is saved: their second copies are found (the k-th in k + 1 looks), the
  // others compared with `few` each and kept apart.
  RemoveModel(GetModel(0));
  ASSERT_EQ(MaterialManager::GetCount(), int(b.size()));
  const std::vector<uint8_t> saved = Saved();
  EXPECT_EQ(compared(), few * (few - 1) / 2 + (n - few) * few + few * (few + 1) / 2);
  // Read back alone, the package holds each image once: its materials
  // show them as b did, the second copies in the first ones' bytes.
  ReleaseAllModels();
  ASSERT_TRUE(LoadArchive(saved)) << LastPackageError();
  EXPECT_EQ(compared(), few * (few - 1) / 2 + (n - few) * few) << "an image saved twice is compared again";
  ASSERT_EQ(MaterialManager::GetCount(), int(b.size()));
  distinct.clear();
  for (size_t i = 0; i < b.size(); ++i) {
    ASSERT_EQ(*bytes(int(i)), b[i]) << i;
    if (i < size_t(n))
      ASSERT_TRUE(distinct.insert(bytes(int(i))).second) << i << " shares another's bytes";
    else
      ASSERT_EQ(bytes(int(i)), bytes(int(i - n))) << i;
  }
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
