// What a model reader hands over: a model past the limits the tool states
// is not handed over, and a transfer whose parts disagree is refused whole.
#include <gtest/gtest.h>

#include <assimp/IOSystem.hpp>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model_internal.h"
#include "rejix/model.h"
#include "rejix/tools.h"

using namespace ReJIX;
using namespace ReJIX::RE;

namespace {

// Sends models through the byte buffer a model reader hands over and back into a fresh importer,
// then checks what arrived or how it was refused. Transfers are made from real files with Load and
// SaveTransfer, then damaged by unpacking them with Members, editing one member and repacking with
// Archive. The library's models are global, so the transfer tests release them between the writing
// and the reading side, or leftovers would enter the counts. The size limits are checked apart
// from this, on a plain struct of counts.
const std::string kSkinned = "/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf";

class TransferTest : public ::testing::Test {
 protected:
  // Also runs when an ASSERT has left a test early, so its models do not reach the next test's
  // GetNumOfModels checks.
  void TearDown() override { ReleaseAllModels(); }
};

// Each count at its limit passes; one past it is refused, saying which.
TEST_F(TransferTest, AModelPastTheStatedLimitsIsNotHandedOver) {
  Import::ModelSize at;
  at.nodes = Tools::kMaxNodes;
  at.depth = Tools::kMaxModelNesting;
  at.bones = Tools::kMaxBones;
  at.meshes = Tools::kMaxModelMeshes;
  at.vertices = Tools::kMaxModelVertices;
  // 1024 bytes short of the member limit is still the most that passes; one byte more is refused
  // below. The message rounds down to whole MB, so 512 MB - 1024 + 1 bytes reads as 511 MB.
  at.vertexBytes = Tools::kMaxMemberBytes - 1024;
  at.materials = Tools::kMaxPackageMaterials;
  at.images = Tools::kMaxPackageImages;
  // Images leave room for 1024 bytes per material and 1024 more. With 65536 materials that is 64
  // MB and 1 KB, so just under 448 MB remain, and one byte past that is reported as 447 MB.
  at.imageBytes = Tools::kMaxMemberBytes - 1024 * (at.materials + 1);
  at.animations = Tools::kMaxModelAnimations;
  EXPECT_EQ(Import::ModelSizeProblem(at), "");
  struct Case {
    uint64_t Import::ModelSize::*count;
    std::string refusal;
  } cases[] = {
      {&Import::ModelSize::nodes, "the model has 65537 nodes; Meshwright takes at most 65536"},
      {&Import::ModelSize::depth, "the model's nodes are nested deeper than 1000 levels"},
      {&Import::ModelSize::bones, "the model has 257 bones; Meshwright takes at most 256"},
      {&Import::ModelSize::meshes, "the model has 65537 meshes; Meshwright takes at most 65536"},
      {&Import::ModelSize::vertices, "the model has 8388609 vertices; Meshwright takes at most 8388608"},
      {&Import::ModelSize::vertexBytes, "the model's vertex data take 511 MB; Meshwright takes at most 512 MB"},
      {&Import::ModelSize::materials, "the model has 65537 materials; Meshwright takes at most 65536"},
      {&Import::ModelSize::images, "the model has 65537 images; Meshwright takes at most 65536"},
      {&Import::ModelSize::imageBytes, "the model's images take 447 MB; Meshwright takes at most 512 MB"},
      {&Import::ModelSize::animations, "the model has 4097 animations; Meshwright takes at most 4096"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    // A fresh copy with a single count raised. In the materials case the images keep the size
    // worked out for 65536 materials, yet the refusal has to name the materials.
    Import::ModelSize past = at;
    ++(past.*c.count);
    EXPECT_EQ(Import::ModelSizeProblem(past), c.refusal);
  }
}

// The members of an archive by name.
std::map<std::string, std::vector<uint8_t>> Members(const std::vector<uint8_t>& archive) {
  std::map<std::string, std::vector<uint8_t>> out;
  // A null handler or an absent member adds no entry, so the size of the map tells how many of the
  // four were found.
  std::unique_ptr<Assimp::IOSystem> zip(Tools::GetZipHandler(archive.data(), archive.size(), "rb"));
  for (const char* name : {kMaterialsMember, kVboMember, kModelsMember, kTransferMember}) {
    Tools::AlignedMemory bytes;
    if (zip && Tools::LoadFileToMemory(bytes, name, zip.get())) out[name].assign(bytes.data(), bytes.data() + bytes.size());
  }
  return out;
}

std::vector<uint8_t> Archive(const std::map<std::string, std::vector<uint8_t>>& members) {
  Tools::AlignedMemory out;
  {
    // The handler closes at the end of this block, before out is copied, since a zip file gets its
    // directory only on closing.
    std::unique_ptr<Assimp::IOSystem> zip(Tools::GetZipHandler(&out));
    for (const auto& [name, bytes] : members) Tools::SaveFileFromMemory(bytes.data(), bytes.size(), name.c_str(), zip.get(), 0);
  }
  return {out.data(), out.data() + out.size()};
}

// A transfer made from a real import is read back whole; one whose extras
// disagree with its package members, or that lacks a part, is refused with
// nothing kept.
TEST_F(TransferTest, ATransferWhosePartsDisagreeIsRefusedWhole) {
  std::vector<uint8_t> transfer;
  {
    Import::ImportedModel imp;
    ASSERT_TRUE(imp.Load(kSkinned.c_str(), nullptr, nullptr, true)) << imp.GetError();
    ASSERT_TRUE(imp.SaveTransfer(transfer)) << imp.GetError();
  }
  ReleaseAllModels();
  const auto members = Members(transfer);
  ASSERT_EQ(members.size(), 4u);
  const std::vector<uint8_t>& extras = members.at(kTransferMember);
  ASSERT_GE(extras.size(), 16u + 8u);
  uint32_t materials;
  std::memcpy(&materials, extras.data() + 8, 4);
  // The path edit below writes a length at byte 12, which is a material's path length only if
  // there is a material.
  ASSERT_GE(materials, 1u);
  struct Case {
    const char* what;
    std::function<void(std::map<std::string, std::vector<uint8_t>>&)> change;
    std::string error;
  } cases[] = {
      {"whole", [](auto&) {}, ""},
      {"no extras", [](auto& m) { m.erase(kTransferMember); }, "vordex/import.bin: missing"},
      {"no models", [](auto& m) { m.erase(kModelsMember); }, "vordex/models.bin: missing"},
      {"a texture path of another file",
       [](auto& m) {
         // The length 13 goes into byte 12 and the 13 characters in at byte 16, so the path ends
         // at 16 + 13 = 29, the byte the error names.
         std::vector<uint8_t>& e = m[kTransferMember];
         const std::string path = "art/other.png";  // the package names no texture
         e[12] = uint8_t(path.size());
         e.insert(e.begin() + 16, path.begin(), path.end());
       },
       "vordex/import.bin: texture path differs from the package's at byte 29"},
      {"the last key a quarter second later",
       [](auto& m) {
         std::vector<uint8_t>& e = m[kTransferMember];
         double t;
         // Copied with memcpy, as a double inside a byte vector need not be aligned. The size is
         // unchanged, so the error is expected at the old end.
         std::memcpy(&t, e.data() + e.size() - 8, 8);
         t += 0.25;
         std::memcpy(e.data() + e.size() - 8, &t, 8);
       },
       "vordex/import.bin: key time differs from the package's at byte " + std::to_string(extras.size())},
      {"a byte more", [](auto& m) { m[kTransferMember].push_back(0); },
       "vordex/import.bin: trailing bytes at byte " + std::to_string(extras.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from the untouched members each time. The "whole" case is repacked too, which shows
    // that repacking by itself causes no refusal.
    auto changed = members;
    c.change(changed);
    const std::vector<uint8_t> bytes = Archive(changed);
    Import::ImportedModel back;
    const bool loaded = back.LoadTransfer(bytes.data(), bytes.size());
    EXPECT_EQ(loaded, c.error.empty());
    if (c.error.empty()) {
      EXPECT_EQ(GetNumOfModels(), 1);
      ASSERT_NE(back.GetModel(), nullptr);
      EXPECT_FALSE(back.GetModel()->GetAnimations().empty());
    } else {
      EXPECT_EQ(back.GetError(), "the model reader's result is damaged (" + c.error + ")");
      EXPECT_EQ(GetNumOfModels(), 0);
      EXPECT_EQ(MaterialManager::GetCount(), 0);
      EXPECT_EQ(VertexManager::GetBlockCount(), 0);
    }
    ReleaseAllModels();
  }
}

// Animations read apart: the reader takes the current model's skeleton and
// hands back animations for it, which join that model; a model whose
// skeleton is another takes none of them.
TEST_F(TransferTest, AnimationsReadForASkeletonJoinOnlyItsModel) {
  auto current = [](const std::string& file) {
    // The importer is gone once this returns, so the model has to live on without it. EXPECT is
    // used because ASSERT cannot return from a lambda that has a result.
    Import::ImportedModel imp;
    EXPECT_TRUE(imp.Load(file.c_str(), nullptr, nullptr, true)) << imp.GetError();
    return ModelToDraw::Create(&imp, nullptr);
  };
  std::vector<uint8_t> skeleton, transfer;
  ASSERT_NE(current(kSkinned), nullptr);
  ASSERT_TRUE(Import::ImportedModel::SaveSkeleton(skeleton));
  const size_t own = GetModel(0)->GetAnimations().size();
  ASSERT_GT(own, 0u);
  ReleaseAllModels();
  {
    // The reader's side: the skeleton alone, then the file's animations.
    Import::ImportedModel reader;
    ASSERT_TRUE(reader.UseSkeleton(skeleton.data(), skeleton.size())) << reader.GetError();
    ASSERT_TRUE(reader.LoadAnimation(kSkinned.c_str(), nullptr)) << reader.GetError();
    ASSERT_TRUE(reader.SaveTransfer(transfer)) << reader.GetError();
  }
  ReleaseAllModels();
  ASSERT_NE(current(kSkinned), nullptr);
  Model* shown = GetModel(0);
  {
    Import::ImportedModel back;
    EXPECT_TRUE(back.LoadAnimationTransfer(transfer.data(), transfer.size())) << back.GetError();
  }
  // The model's own animations keep places 0 to own - 1 and the joined ones follow in the same
  // order, so own + a is matched with a.
  ASSERT_EQ(shown->GetAnimations().size(), 2 * own);
  for (size_t a = 0; a < own; ++a) {
    EXPECT_EQ(shown->GetAnimations()[own + a]->GetSkeleton(), shown->GetSkeleton());
    EXPECT_EQ(shown->GetAnimations()[own + a]->GetDurationSeconds(), shown->GetAnimations()[a]->GetDurationSeconds());
  }
  EXPECT_EQ(GetNumOfModels(), 1);
  ReleaseAllModels();

  ASSERT_NE(current("/usr/share/assimp/models/FBX/huesitos.fbx"), nullptr);
  // A copy of the list, so that animations added to or removed from the model would show in the
  // comparison.
  const std::vector<Animation*> before = GetModel(0)->GetAnimations();
  Import::ImportedModel back;
  EXPECT_FALSE(back.LoadAnimationTransfer(transfer.data(), transfer.size()));
  EXPECT_EQ(back.GetError(), "the model reader's result is damaged (its skeleton is not the current model's)");
  EXPECT_EQ(GetModel(0)->GetAnimations(), before);
  EXPECT_EQ(GetNumOfModels(), 1);
}

}  // namespace
