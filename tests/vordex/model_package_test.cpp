// Models through Assimp, bone poses, model packages and their refusal of
// damaged members. No GL: the data stays in RAM.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <assimp/IOSystem.hpp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>

#include "alloc_probe.h"
#include "gltf_fixture.h"
#include "package_bytes.h"
#include "rejix/model.h"
#include "rejix/tools.h"

using namespace ReJIX;
using namespace ReJIX::RE;

namespace {

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vordex_model_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "skinned.gltf").string();
    ASSERT_TRUE(vxfixture::WriteText(path_, vxfixture::SkinnedModelGltf()));
  }
  void TearDown() override {
    ReleaseAllModels();
    std::filesystem::remove_all(dir_);
  }

  // Imports the fixture and makes it a drawable model.
  ModelToDraw* ImportFixture() {
    Import::ImportedModel imp;
    if (!imp.Load(path_.c_str(), nullptr, nullptr, true)) {
      ADD_FAILURE() << imp.GetError();
      return nullptr;
    }
    return ModelToDraw::Create(&imp, "JIX_anim_diffuse_normal");
  }

  // Writes the three members into a zip held in memory.
  static Tools::AlignedMemory SavePackage() {
    Tools::AlignedMemory out;
    Assimp::IOSystem* zip = Tools::GetZipHandler(&out);
    EXPECT_NE(zip, nullptr);
    EXPECT_TRUE(MaterialManager::SaveMaterials(zip));
    EXPECT_TRUE(VertexManager::SaveVBO(zip));
    EXPECT_TRUE(SaveModels(zip));
    delete zip;
    return out;
  }

  static bool LoadPackage(const Tools::AlignedMemory& bytes) {
    Assimp::IOSystem* zip = Tools::GetZipHandler(bytes.data(), bytes.size(), "rb");
    if (!zip) return false;
    bool ok = MaterialManager::LoadMaterials(zip);
    ok = VertexManager::LoadVBO(zip) && ok;
    ok = LoadModels(zip) && ok;
    delete zip;
    return ok;
  }

  std::filesystem::path dir_;
  std::string path_;
};

glm::mat4 Rz(float deg) { return glm::rotate(glm::mat4(1.0f), glm::radians(deg), {0, 0, 1}); }
glm::mat4 T(float x, float y, float z) { return glm::translate(glm::mat4(1.0f), {x, y, z}); }

void ExpectMatNear(const glm::mat4& a, const glm::mat4& b, const char* what) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], 1e-4f) << what << " [" << c << "][" << r << "]";
}

int BoneOf(const Model* m, const char* name) {
  const Skeleton& s = *m->GetSkeleton();
  for (size_t b = 0; b < s.boneNode.size(); ++b)
    if (s.nodes[size_t(s.boneNode[b])].name == name) return int(b);
  return -1;
}

TEST_F(ModelTest, ImportReadsMeshesMaterialsBonesAndAnimation) {
  Import::ImportedModel imp;
  ASSERT_TRUE(imp.Load(path_.c_str(), nullptr, nullptr, true)) << imp.GetError();
  EXPECT_TRUE(imp.HasBones());
  EXPECT_TRUE(imp.HasAnimation());
  Model* m = imp.GetModel();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetNumMeshes(), 2);
  ASSERT_EQ(imp.GetMaterials().size(), 2u);
  EXPECT_EQ(GetNumOfModels(), 1);
  // Materials carry a writable program name.
  for (PartMaterial* mat : imp.GetMaterials()) mat->ProgramName() = "JIX_diffuse_normal";
  EXPECT_EQ(imp.GetMaterials()[0]->ProgramName(), "JIX_diffuse_normal");
  bool red = false, blue = false;
  for (PartMaterial* mat : imp.GetMaterials()) {
    const glm::vec4 kd = mat->GetParamsToDraw()->Kd;
    red = red || (std::string(mat->GetName()) == "Skin" && kd == glm::vec4(1, 0, 0, 1));
    blue = blue || (std::string(mat->GetName()) == "Stone" && kd == glm::vec4(0, 0, 1, 1));
  }
  EXPECT_TRUE(red && blue);
  EXPECT_EQ(m->GetSkeleton()->boneNode.size(), 2u);
  // The static triangle is placed by its node (x 3..4); the grid spans y 0..2.
  const float* bb = m->GetBoundingBox();
  EXPECT_FLOAT_EQ(bb[0], -0.5f);
  EXPECT_FLOAT_EQ(bb[1], 0.0f);
  EXPECT_FLOAT_EQ(bb[3], 4.0f);
  EXPECT_FLOAT_EQ(bb[4], 2.0f);
  ASSERT_EQ(m->GetAnimations().size(), 1u);
  const Animation* a = m->GetAnimations()[0];
  EXPECT_FLOAT_EQ(a->GetDuration(), 2.0f);
  EXPECT_EQ(a->GetNumFrames(), 3);
  EXPECT_EQ(a->GetBonesCount(), 2);
  EXPECT_EQ(m->GetParamsToDraw().size(), 2u);
  for (const Mesh* mesh : m->GetMeshes()) {
    EXPECT_EQ(mesh->record->indexType, 0x1403u);
    EXPECT_EQ(mesh->record->indexCount % 3, 0);
  }
}

TEST_F(ModelTest, AnimationsFromAnotherFileJoinTheCurrentModel) {
  ModelToDraw* d = ImportFixture();
  ASSERT_NE(d, nullptr);
  Import::ImportedModel more;
  ASSERT_TRUE(more.LoadAnimation(path_.c_str(), nullptr)) << more.GetError();
  const auto& anims = d->GetModel()->GetAnimations();
  ASSERT_EQ(anims.size(), 2u);
  std::vector<glm::mat4> a, b;
  anims[0]->ComputePose(0.7, glm::mat4(1.0f), a);
  anims[1]->ComputePose(0.7, glm::mat4(1.0f), b);
  EXPECT_EQ(a, b);
  // Without a current model there is nothing to join.
  ModelToDraw::Remove(d);
  EXPECT_EQ(GetNumOfModels(), 0);
  EXPECT_FALSE(more.LoadAnimation(path_.c_str(), nullptr));
}

TEST_F(ModelTest, UnreadableFileIsRefused) {
  Import::ImportedModel imp;
  const std::string bad = (dir_ / "bad.gltf").string();
  ASSERT_TRUE(vxfixture::WriteText(bad, "{\"asset\":"));
  EXPECT_FALSE(imp.Load(bad.c_str(), nullptr, nullptr, true));
  EXPECT_FALSE(imp.Load((dir_ / "missing.gltf").string().c_str(), nullptr, nullptr, true));
  EXPECT_FALSE(imp.HasBones());
  EXPECT_EQ(GetNumOfModels(), 0);
}

TEST_F(ModelTest, BonePoseMatchesHandComputation) {
  ModelToDraw* d = ImportFixture();
  ASSERT_NE(d, nullptr);
  const Model* m = d->GetModel();
  const Animation* a = m->GetAnimations()[0];
  const int b0 = BoneOf(m, "Bone0"), b1 = BoneOf(m, "Bone1");
  ASSERT_GE(b0, 0);
  ASSERT_GE(b1, 0);
  struct Case {
    double t;
    float move;   // Bone0 x
    float angle;  // Bone1 about Z
  } cases[] = {{0.0, 0.0f, 0.0f}, {0.5, 0.5f, 45.0f}, {1.0, 1.0f, 90.0f},
               {1.5, 1.5f, 135.0f}, {2.0, 2.0f, 180.0f}, {9.0, 2.0f, 180.0f}};
  const glm::mat4 world = T(0, 0, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    std::vector<glm::mat4> pose;
    a->ComputePose(c.t, world, pose);
    ASSERT_EQ(pose.size(), 2u);
    // Bone0 binds at the origin; Bone1 at (0, 1, 0), turning about its joint.
    ExpectMatNear(pose[size_t(b0)], world * T(c.move, 0, 0), "bone0");
    ExpectMatNear(pose[size_t(b1)], world * T(c.move, 0, 0) * T(0, 1, 0) * Rz(c.angle) * T(0, -1, 0),
                  "bone1");
  }
  // Into a bone block: matrices firstBone.. of "Bones".
  ShaderManager::uniformBufferObject* block = ShaderManager::GetUBO_Bones(0);
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(a->UpdateUBO(0.5, 10.0f, glm::mat4(1.0f), block));
  const auto* bones = static_cast<const glm::mat4*>(block->GetUniformMemoryAdress("Bones"));
  ExpectMatNear(bones[10 + b1], T(0.5f, 0, 0) * T(0, 1, 0) * Rz(45) * T(0, -1, 0), "block");
  EXPECT_FALSE(a->UpdateUBO(0.5, 511.0f, glm::mat4(1.0f), block));  // would pass the end
  EXPECT_FALSE(a->UpdateUBO(0.5, -1.0f, glm::mat4(1.0f), block));
}

TEST_F(ModelTest, FinalPoseSplitAndResize) {
  ModelToDraw* d = ImportFixture();
  ASSERT_NE(d, nullptr);
  Model* m = d->GetModel();
  const Animation* a = m->GetAnimations()[0];
  float pos[3], rot[3];
  a->GetFinalPose(pos, rot);
  EXPECT_NEAR(pos[0], 2.0f, 1e-5f);
  EXPECT_NEAR(pos[1], 0.0f, 1e-5f);
  EXPECT_NEAR(rot[2], 0.0f, 1e-4f);  // the top animated node (Bone0) only moves

  // Frames 1..2 of 3: the second second, starting at 90 degrees.
  Animation* s = Animation::Split(a, 1, 2);
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->GetDuration(), 1.0f);
  EXPECT_EQ(s->GetNumFrames(), 2);
  std::vector<glm::mat4> ps, pa;
  s->ComputePose(0.5, glm::mat4(1.0f), ps);
  a->ComputePose(1.5, glm::mat4(1.0f), pa);
  for (size_t b = 0; b < ps.size(); ++b) ExpectMatNear(ps[b], pa[b], "split");
  // Out of range frames are clamped; reversed ones swapped.
  Animation* c = Animation::Split(a, 7, -3);
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->GetDuration(), 2.0f);
  EXPECT_EQ(Animation::Split(nullptr, 0, 1), nullptr);

  m->ResizeAnimationsList(5);
  ASSERT_EQ(m->GetAnimations().size(), 5u);
  EXPECT_EQ(m->GetAnimations()[3], nullptr);
  m->GetAnimations()[3] = s;
  m->GetAnimations()[4] = c;
  m->ResizeAnimationsList(4);  // releases c
  EXPECT_EQ(m->GetAnimations().size(), 4u);
  EXPECT_EQ(m->GetAnimations()[3], s);
}

// Every field the package carries, compared between two models.
void ExpectModelsEqual(const Model* a, const Model* b) {
  EXPECT_EQ(a->GetName(), b->GetName());
  for (int k = 0; k < 6; ++k) EXPECT_EQ(a->GetBoundingBox()[k], b->GetBoundingBox()[k]);
  ASSERT_EQ(a->GetNumMeshes(), b->GetNumMeshes());
  for (int i = 0; i < a->GetNumMeshes(); ++i) {
    const Mesh* x = a->GetMesh(i);
    const Mesh* y = b->GetMesh(i);
    EXPECT_EQ(x->name, y->name);
    EXPECT_EQ(x->vertexCount, y->vertexCount);
    EXPECT_EQ(x->record->indexCount, y->record->indexCount);
    EXPECT_EQ(x->record->indexType, y->record->indexType);
    EXPECT_EQ(x->record->firstIndex, y->record->firstIndex);
    EXPECT_EQ(x->record->baseVertex, y->record->baseVertex);
    const PartMaterial* mx = a->GetMaterials()[size_t(x->material)];
    const PartMaterial* my = b->GetMaterials()[size_t(y->material)];
    EXPECT_STREQ(mx->GetName(), my->GetName());
    EXPECT_EQ(mx->ProgramName(), my->ProgramName());
    EXPECT_EQ(mx->GetParamsToDraw()->Kd, my->GetParamsToDraw()->Kd);
    EXPECT_EQ(mx->GetParamsToDraw()->Spe, my->GetParamsToDraw()->Spe);
  }
  const Skeleton& sa = *a->GetSkeleton();
  const Skeleton& sb = *b->GetSkeleton();
  ASSERT_EQ(sa.nodes.size(), sb.nodes.size());
  for (size_t i = 0; i < sa.nodes.size(); ++i) {
    EXPECT_EQ(sa.nodes[i].name, sb.nodes[i].name);
    EXPECT_EQ(sa.nodes[i].parent, sb.nodes[i].parent);
    EXPECT_EQ(sa.nodes[i].local, sb.nodes[i].local);
  }
  EXPECT_EQ(sa.boneNode, sb.boneNode);
  EXPECT_EQ(sa.boneOffset, sb.boneOffset);
  ASSERT_EQ(a->GetAnimations().size(), b->GetAnimations().size());
  for (size_t i = 0; i < a->GetAnimations().size(); ++i) {
    const Animation* x = a->GetAnimations()[i];
    const Animation* y = b->GetAnimations()[i];
    ASSERT_EQ(x == nullptr, y == nullptr);
    if (!x) continue;
    EXPECT_EQ(x->GetDuration(), y->GetDuration());
    EXPECT_EQ(x->GetNumFrames(), y->GetNumFrames());
    for (double t : {0.0, 0.3, 1.25, 2.0}) {
      std::vector<glm::mat4> px, py;
      x->ComputePose(t, glm::mat4(1.0f), px);
      y->ComputePose(t, glm::mat4(1.0f), py);
      EXPECT_EQ(px, py);
    }
  }
}

TEST_F(ModelTest, PackageRoundTripIsEqualAndStable) {
  ModelToDraw* d = ImportFixture();
  ASSERT_NE(d, nullptr);
  // An empty slot and a split animation travel too.
  Model* src = d->GetModel();
  src->ResizeAnimationsList(3);
  src->GetAnimations()[2] = Animation::Split(src->GetAnimations()[0], 0, 1);
  src->GetMaterials()[0]->GetParamsToDraw()->Rim = {0.1f, 0.2f, 0.3f, 0.4f};
  // A texture file travels inside the package.
  uint8_t pixels[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 9, 9, 9, 255};
  Tools::CImage image(2, 2, 4, 8, pixels);
  Tools::AlignedMemory tga;
  ASSERT_TRUE(Tools::EncodeTGA(image, tga));
  const std::string texPath = (dir_ / "wood.tga").string();
  ASSERT_TRUE(Tools::SaveFileFromMemory(tga, texPath.c_str()));
  src->GetMaterials()[0]->SetTextureSrc(0, texPath.c_str());
  ASSERT_EQ(src->GetMaterials()[0]->TextureBytes(0).size(), tga.size());
  std::filesystem::remove(texPath);  // the package must not need the file

  const Tools::AlignedMemory first = SavePackage();
  ASSERT_GT(first.size(), 4u);
  EXPECT_EQ(std::memcmp(first.data(), "PK\3\4", 4), 0);

  // Load into a library that already holds the original: the loads append.
  ASSERT_TRUE(LoadPackage(first)) << LastPackageError();
  ASSERT_EQ(GetNumOfModels(), 2);
  EXPECT_STREQ(LastPackageError(), "");
  ExpectModelsEqual(GetModel(0), GetModel(1));
  EXPECT_EQ(GetModel(1)->GetMaterials()[0]->GetParamsToDraw()->Rim,
            glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_EQ(std::string(GetModel(1)->GetMaterials()[0]->GetTextureSrc(0)), "wood.tga") << "its file name alone";
  EXPECT_EQ(GetModel(1)->GetMaterials()[0]->TextureBytes(0),
            GetModel(0)->GetMaterials()[0]->TextureBytes(0));
  EXPECT_STREQ(GetModel(1)->GetMaterials()[0]->GetTextureSrc(1), "");
  // The loaded meshes reference their own copy of the vertex data.
  EXPECT_NE(GetModel(0)->GetMesh(0)->block, GetModel(1)->GetMesh(0)->block);
  EXPECT_NE(GetModel(0)->GetMesh(0)->record->sortKey, GetModel(1)->GetMesh(0)->record->sortKey);

  // Save, load, save: the same bytes.
  ModelToDraw::Remove(d);
  ASSERT_EQ(GetNumOfModels(), 1);
  const Tools::AlignedMemory second = SavePackage();
  ReleaseAllModels();
  ASSERT_TRUE(LoadPackage(second)) << LastPackageError();
  const Tools::AlignedMemory third = SavePackage();
  ASSERT_EQ(second.size(), third.size());
  EXPECT_EQ(std::memcmp(second.data(), third.data(), second.size()), 0);
  ASSERT_EQ(GetNumOfModels(), 1);

  // A drawable made from the loaded model draws its meshes with the
  // materials' own parameters (edits show without copies).
  ModelToDraw* loaded = ModelToDraw::Create(GetModel(0));
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->GetObjToDraw().size(), 2u);
  EXPECT_EQ(GetNumOfModelsToDraw(), 1);
  const ObjToDraw& o = loaded->GetObjToDraw()[0];
  EXPECT_EQ(o.params, GetModel(0)->GetParamsToDraw()[0]);
  EXPECT_EQ(o.mesh->GetDrawRecordPtr(), GetModel(0)->GetMesh(0)->record.get());
  MeshToDraw* clone = o.mesh->Clone();
  clone->GetTexturesSet()->Set(2, 77);
  EXPECT_EQ(clone->GetDrawRecordPtr(), o.mesh->GetDrawRecordPtr());
  EXPECT_NE(*clone->GetTexturesSet(), *o.mesh->GetTexturesSet());
  MeshToDraw::Remove(clone);
  // +Z becomes +Y.
  const glm::vec4 up = loaded->GetZ2Y() * glm::vec4(0, 0, 1, 0);
  EXPECT_NEAR(up.y, 1.0f, 1e-6f);
  EXPECT_NEAR(up.z, 0.0f, 1e-6f);
}

TEST_F(ModelTest, PackageOnDiskInsideTheTgaPrefix) {
  ASSERT_NE(ImportFixture(), nullptr);
  const std::string zipPath = (dir_ / "pkg.zip").string();
  Assimp::IOSystem* zip = Tools::GetZipHandler(zipPath.c_str(), 0, "wb");
  ASSERT_NE(zip, nullptr);
  ASSERT_TRUE(MaterialManager::SaveMaterials(zip));
  ASSERT_TRUE(VertexManager::SaveVBO(zip));
  ASSERT_TRUE(SaveModels(zip));
  delete zip;
  Tools::AlignedMemory file;
  ASSERT_TRUE(Tools::LoadFileToMemory(file, zipPath.c_str()));
  Tools::AlignedMemory wrapped;
  wrapped.PushData(Tools::kPackagePrefix, 23);
  wrapped.PushData(file.data(), file.size());
  ReleaseAllModels();
  // As JIX opens a table image: the zip from byte 23 on.
  uint32_t sig;
  std::memcpy(&sig, wrapped.data() + 23, 4);
  ASSERT_EQ(sig, 0x04034B50u);
  zip = Tools::GetZipHandler(wrapped.data() + 23, wrapped.size() - 23, "rb");
  ASSERT_NE(zip, nullptr);
  EXPECT_TRUE(MaterialManager::LoadMaterials(zip));
  EXPECT_TRUE(VertexManager::LoadVBO(zip));
  EXPECT_TRUE(LoadModels(zip));
  delete zip;
  EXPECT_EQ(GetNumOfModels(), 1);
}

// ------------------------------------------------------------ damaged packages

// A small package written member by member, with knobs that damage it.
struct Knobs {
  uint32_t materialCount = 1;
  uint32_t nameLength = 4;
  uint32_t textureCount = 1;
  uint32_t textureBytes = 4;
  int32_t textureIndex = 0;  // of slot 0
  uint32_t blockCount = 1;
  uint32_t vertexCount = 3;
  uint32_t indexBytes = 6;
  uint16_t badIndex = 0;    // replaces the last index when set
  uint8_t boneOfVertex = 0;
  uint32_t modelCount = 1;
  int32_t parent = -1;      // of node 0
  uint32_t boneCount = 1;
  int32_t boneNode = 0;
  uint32_t meshCount = 1;
  int32_t material = 0;
  int32_t block = 0;
  int32_t indexCount = 3;
  uint32_t indexType = 0x1403;
  int32_t firstIndex = 0;
  int32_t baseVertex = 0;
  uint32_t animationCount = 1;
  float duration = 1.0f;
  int32_t frames = 2;
  int32_t channelNode = 0;
  uint32_t keyCount = 2;
  float secondKey = 1.0f;
  uint32_t version = 2;
  bool dropModels = false;
};

struct Members {
  std::vector<uint8_t> materials, vbo, models;
};

Members Build(const Knobs& k) {
  Members m;
  {
    ByteWriter w;
    w.U32(0x4D4D5856);
    w.U32(k.version);
    w.U32(k.textureCount);
    w.U32(k.textureBytes);
    w.Raw("abcd", 4);
    w.U32(k.materialCount);
    w.U32(k.nameLength);
    w.Raw("Skin", 4);
    w.Str("JIX_diffuse_normal");
    for (int i = 0; i < 5; ++i) w.Vec4(glm::vec4(1.0f));
    for (int s = 0; s < 4; ++s) {
      w.Str("");
      w.I32(s == 0 ? k.textureIndex : -1);
    }
    m.materials = w.bytes;
  }
  {
    ByteWriter w;
    w.U32(0x42565856);
    w.U32(2);
    w.U32(k.blockCount);
    w.U32(k.vertexCount);
    w.U32(k.indexBytes);
    for (uint32_t v = 0; v < 3; ++v) {
      uint8_t vx[56] = {};
      vx[48] = k.boneOfVertex;
      vx[52] = 255;
      w.Raw(vx, 56);
    }
    const uint16_t idx[3] = {0, 1, k.badIndex ? k.badIndex : uint16_t(2)};
    w.Raw(idx, std::min<uint32_t>(k.indexBytes, 6));
    m.vbo = w.bytes;
  }
  {
    ByteWriter w;
    w.U32(0x444D5856);
    w.U32(2);
    w.U32(k.modelCount);
    w.Str("m");
    for (int i = 0; i < 6; ++i) w.F32(0);
    w.U32(1);  // nodes
    w.Str("root");
    w.I32(k.parent);
    w.Mat4(glm::mat4(1.0f));
    w.U32(k.boneCount);
    w.I32(k.boneNode);
    w.Mat4(glm::mat4(1.0f));
    w.Mat4(glm::mat4(1.0f));
    w.U32(k.meshCount);
    w.Str("mesh");
    w.I32(k.material);
    w.I32(k.block);
    w.I32(k.indexCount);
    w.U32(k.indexType);
    w.I32(k.firstIndex);
    w.I32(k.baseVertex);
    w.U32(3);
    w.U32(k.animationCount);
    w.U8(1);
    w.Str("a");
    w.F32(k.duration);
    w.I32(k.frames);
    w.U32(1);  // channels
    w.I32(k.channelNode);
    w.U32(k.keyCount);
    w.F32(0.0f);
    w.Vec3(glm::vec3(0.0f));
    w.F32(k.secondKey);
    w.Vec3(glm::vec3(1.0f));
    w.U32(0);
    w.U32(0);
    m.models = w.bytes;
  }
  return m;
}

Tools::AlignedMemory Zip(const Members& m, bool withModels = true) {
  Tools::AlignedMemory out;
  Assimp::IOSystem* zip = Tools::GetZipHandler(&out);
  Tools::SaveFileFromMemory(m.materials.data(), m.materials.size(), "vordex/materials.bin", zip);
  Tools::SaveFileFromMemory(m.vbo.data(), m.vbo.size(), "vordex/vbo.bin", zip);
  if (withModels)
    Tools::SaveFileFromMemory(m.models.data(), m.models.size(), "vordex/models.bin", zip);
  delete zip;
  return out;
}

TEST_F(ModelTest, HandBuiltPackageLoads) {
  ASSERT_TRUE(LoadPackage(Zip(Build(Knobs{})))) << LastPackageError();
  ASSERT_EQ(GetNumOfModels(), 1);
  EXPECT_EQ(GetModel(0)->GetAnimations()[0]->GetBonesCount(), 1);
  EXPECT_EQ(GetModel(0)->GetMaterials()[0]->TextureBytes(0), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
  // A block without indices (a mesh with no triangles yet) and a material
  // without images load too.
  ReleaseAllModels();
  Knobs empty;
  empty.indexBytes = 0;
  empty.indexCount = 0;
  empty.textureCount = 0;
  empty.textureIndex = -1;
  Members m = Build(empty);
  // No image table entry: drop its length and bytes (8 bytes after the header).
  m.materials.erase(m.materials.begin() + 12, m.materials.begin() + 20);
  ASSERT_TRUE(LoadPackage(Zip(m))) << LastPackageError();
  ASSERT_EQ(GetNumOfModels(), 1);
  EXPECT_EQ(GetModel(0)->GetMesh(0)->record->indexCount, 0);
  EXPECT_TRUE(GetModel(0)->GetMaterials()[0]->TextureBytes(0).empty());
}

TEST_F(ModelTest, DamagedPackagesAreRefusedWithAMessage) {
  struct Case {
    const char* name;
    void (*damage)(Knobs&);
    const char* message;  // part of the expected message
  } cases[] = {
      {"version", [](Knobs& k) { k.version = 9; }, "version"},
      {"material count", [](Knobs& k) { k.materialCount = 0x7FFFFFFF; }, "material count"},
      {"name length", [](Knobs& k) { k.nameLength = 0xFFFFFFF0; }, "string"},
      {"texture size", [](Knobs& k) { k.textureBytes = 0x40000000; }, "texture byte"},
      {"texture index", [](Knobs& k) { k.textureIndex = 1; }, "texture index"},
      {"block count", [](Knobs& k) { k.blockCount = 3; }, "vbo"},
      {"vertex count", [](Knobs& k) { k.vertexCount = 0xFFFFFFFF; }, "exceed"},
      {"index bytes", [](Knobs& k) { k.indexBytes = 0x7FFFFFFE; }, "exceed"},
      {"bad vertex index", [](Knobs& k) { k.badIndex = 3; }, "vertex index"},
      {"bad bone index", [](Knobs& k) { k.boneOfVertex = 7; }, "bone index"},
      {"model count", [](Knobs& k) { k.modelCount = 65535; }, "models"},
      {"parent", [](Knobs& k) { k.parent = 0; }, "parent"},
      {"bone count", [](Knobs& k) { k.boneCount = 100000; }, "bone count"},
      {"bone node", [](Knobs& k) { k.boneNode = 5; }, "bone node"},
      {"mesh count", [](Knobs& k) { k.meshCount = 1000; }, "models"},
      {"material index", [](Knobs& k) { k.material = 1; }, "material index"},
      {"block index", [](Knobs& k) { k.block = -2; }, "block index"},
      {"index count", [](Knobs& k) { k.indexCount = 300; }, "index range"},
      {"index type", [](Knobs& k) { k.indexType = 0x1404; }, "index type"},
      {"first index", [](Knobs& k) { k.firstIndex = -1; }, "index range"},
      {"base vertex", [](Knobs& k) { k.baseVertex = 1; }, "vertex range"},
      {"animation count", [](Knobs& k) { k.animationCount = 5000; }, "animation count"},
      {"duration", [](Knobs& k) { k.duration = std::nan(""); }, "duration"},
      {"frames", [](Knobs& k) { k.frames = 0; }, "frame"},
      {"channel node", [](Knobs& k) { k.channelNode = 1; }, "channel node"},
      {"key count", [](Knobs& k) { k.keyCount = 0xFFFFFFFF; }, "key count"},
      {"key order", [](Knobs& k) { k.secondKey = -1.0f; }, "key times"},
      {"key past the end", [](Knobs& k) { k.secondKey = 1.0001f; }, "key times"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Knobs k;
    c.damage(k);
    EXPECT_FALSE(LoadPackage(Zip(Build(k))));
    EXPECT_NE(std::string(LastPackageError()).find(c.message), std::string::npos)
        << LastPackageError();
    // Nothing of the refused package stays behind.
    EXPECT_EQ(GetNumOfModels(), 0);
    EXPECT_EQ(MaterialManager::GetCount(), 0);
    EXPECT_EQ(VertexManager::GetBlockCount(), 0);
  }
  // A missing member.
  EXPECT_FALSE(LoadPackage(Zip(Build(Knobs{}), false)));
  EXPECT_NE(std::string(LastPackageError()).find("missing"), std::string::npos);
  EXPECT_EQ(GetNumOfModels(), 0);
  EXPECT_EQ(MaterialManager::GetCount(), 0);
  EXPECT_EQ(VertexManager::GetBlockCount(), 0);
  // Models without their package's materials and vertex data.
  ReleaseAllModels();
  const Tools::AlignedMemory good = Zip(Build(Knobs{}));
  Assimp::IOSystem* zip = Tools::GetZipHandler(good.data(), good.size(), "rb");
  ASSERT_NE(zip, nullptr);
  EXPECT_FALSE(LoadModels(zip));
  delete zip;
  EXPECT_EQ(GetNumOfModels(), 0);
}

// What an archive holds under a member's name is refused from its first
// bytes, before the rest is unpacked: 64 MB of zeros under the materials'
// name, with the second half of its packed data destroyed, is refused as not
// a package member (unpacking it whole would have met the damage first).
TEST_F(ModelTest, AForeignMemberIsRefusedFromItsFirstBytes) {
  // The second half of the first member's packed data destroyed.
  const auto damaged = [](const Members& m) {
    Tools::AlignedMemory zip = Zip(m);
    const std::string name = "vordex/materials.bin";
    uint8_t* z = zip.data();
    EXPECT_EQ(std::memcmp(z, "PK\3\4", 4), 0);
    EXPECT_EQ(std::memcmp(z + 30, name.data(), name.size()), 0);
    const uint32_t packed = uint32_t(z[18] | z[19] << 8 | z[20] << 16 | uint32_t(z[21]) << 24);
    const std::size_t data = 30 + name.size() + std::size_t(z[28] | z[29] << 8);
    EXPECT_GT(packed, 40000u);
    EXPECT_LT(data + packed, zip.size());
    for (std::size_t i = data + packed / 2; i < data + packed && i < zip.size(); ++i) z[i] = uint8_t(i * 131);
    return zip;
  };
  Members foreign = Build(Knobs{});
  foreign.materials.assign(64u << 20, 0);
  EXPECT_FALSE(LoadPackage(damaged(foreign)));
  EXPECT_NE(std::string(LastPackageError()).find("not a package member"), std::string::npos) << LastPackageError();
  EXPECT_EQ(MaterialManager::GetCount(), 0);
  // The same damage inside what a true member declares (one 64 MB image) is
  // found when the read reaches it.
  Members good = Build(Knobs{});
  ByteWriter w;
  w.U32(0x4D4D5856);
  w.U32(2);
  w.U32(1);
  w.U32(64u << 20);
  w.bytes.resize(w.bytes.size() + (64u << 20), 0);
  w.U32(0);  // no materials
  good.materials = w.bytes;
  EXPECT_FALSE(LoadPackage(damaged(good)));
  EXPECT_NE(std::string(LastPackageError()).find("damaged"), std::string::npos) << LastPackageError();
  EXPECT_EQ(MaterialManager::GetCount(), 0);
}

// A zip of deflated members, each `head` followed by `zeros` zero bytes (and
// `tail` after them), written by hand with zlib (sizes in the headers as
// they are), so that a member of hundreds of megabytes never has to be held
// whole to be made.
struct ZeroTailMember {
  std::string name;
  std::vector<uint8_t> head;
  std::size_t zeros;
  std::vector<uint8_t> tail = {};
};
Tools::AlignedMemory ZeroTailZip(const std::vector<ZeroTailMember>& members) {
  Tools::AlignedMemory zip, dir;
  auto put = [](Tools::AlignedMemory& m, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const uint8_t b = uint8_t(v >> (8 * i));
      m.PushData(&b, 1);
    }
  };
  for (const ZeroTailMember& m : members) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> packed, out(1 << 20);
    const std::vector<uint8_t> zeros(1 << 20, 0);
    uLong crc = crc32(0, m.head.data(), uInt(m.head.size()));
    auto feed = [&](const uint8_t* p, std::size_t n, int flush) {
      z.next_in = const_cast<uint8_t*>(p);
      z.avail_in = uInt(n);
      do {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        deflate(&z, flush);
        packed.insert(packed.end(), out.data(), out.data() + (out.size() - z.avail_out));
      } while (z.avail_out == 0);
    };
    feed(m.head.data(), m.head.size(), Z_NO_FLUSH);
    for (std::size_t left = m.zeros; left > 0;) {
      const std::size_t n = std::min(left, zeros.size());
      crc = crc32(crc, zeros.data(), uInt(n));
      feed(zeros.data(), n, Z_NO_FLUSH);
      left -= n;
    }
    if (!m.tail.empty()) crc = crc32(crc, m.tail.data(), uInt(m.tail.size()));
    feed(m.tail.data(), m.tail.size(), Z_FINISH);
    deflateEnd(&z);
    const uint32_t size = uint32_t(m.head.size() + m.zeros + m.tail.size());
    const uint32_t at = uint32_t(zip.size());
    const uint32_t nameLen = uint32_t(m.name.size());
    put(zip, 0x04034B50, 4), put(zip, 20, 2), put(zip, 0, 2), put(zip, 8, 2), put(zip, 0, 2),
        put(zip, 0x21, 2), put(zip, uint32_t(crc), 4), put(zip, uint32_t(packed.size()), 4),
        put(zip, size, 4), put(zip, nameLen, 2), put(zip, 0, 2);
    zip.PushData(m.name.data(), m.name.size());
    zip.PushData(packed.data(), packed.size());
    put(dir, 0x02014B50, 4), put(dir, 20, 2), put(dir, 20, 2), put(dir, 0, 2), put(dir, 8, 2),
        put(dir, 0, 2), put(dir, 0x21, 2), put(dir, uint32_t(crc), 4),
        put(dir, uint32_t(packed.size()), 4), put(dir, size, 4), put(dir, nameLen, 2), put(dir, 0, 2),
        put(dir, 0, 2), put(dir, 0, 2), put(dir, 0, 2), put(dir, 0, 4), put(dir, at, 4);
    dir.PushData(m.name.data(), m.name.size());
  }
  const uint32_t dirAt = uint32_t(zip.size());
  zip.PushData(dir.data(), dir.size());
  put(zip, 0x06054B50, 4), put(zip, 0, 2), put(zip, 0, 2), put(zip, uint32_t(members.size()), 2),
      put(zip, uint32_t(members.size()), 2), put(zip, uint32_t(dir.size()), 4), put(zip, dirAt, 4),
      put(zip, 0, 2);
  return zip;
}

// Each member must consist of what it declares. A true member followed by
// hundreds of megabytes of zeros (a package of well under a megabyte) is
// refused for the bytes past its contents once the read has reached them,
// with the rest still packed: no large block is ever allocated.
TEST_F(ModelTest, AMemberLongerThanItsContentsIsRefusedStillPacked) {
  const Members good = Build(Knobs{});
  struct Case {
    const char* member;
    std::size_t zeros;
  } cases[] = {
      {"vordex/materials.bin", std::size_t(500) << 20},
      {"vordex/vbo.bin", std::size_t(300) << 20},
      {"vordex/models.bin", std::size_t(100) << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    std::vector<ZeroTailMember> members = {{"vordex/materials.bin", good.materials, 0},
                                           {"vordex/vbo.bin", good.vbo, 0},
                                           {"vordex/models.bin", good.models, 0}};
    for (ZeroTailMember& m : members)
      if (m.name == c.member) m.zeros = c.zeros;
    const Tools::AlignedMemory zip = ZeroTailZip(members);
    EXPECT_LT(zip.size(), std::size_t(1) << 20);
    bool loaded = true;
    const long long largest = vxalloc::LargestAllocationDuring([&] { loaded = LoadPackage(zip); });
    EXPECT_FALSE(loaded);
    const std::string error = LastPackageError();
    EXPECT_NE(error.find(c.member), std::string::npos) << error;
    EXPECT_NE(error.find(std::to_string(c.zeros) + " trailing bytes"), std::string::npos) << error;
    if (largest >= 0) {
      EXPECT_LT(largest, 8 << 20) << "unpacked past the member's contents";
    }
    EXPECT_EQ(GetNumOfModels(), 0);
    EXPECT_EQ(MaterialManager::GetCount(), 0);
    EXPECT_EQ(VertexManager::GetBlockCount(), 0);
  }
  // Packed bytes that do not unpack at a member's very start: refused for
  // the damage, before its header could be read.
  {
    Tools::AlignedMemory zip = ZeroTailZip({{"vordex/materials.bin", good.materials, 0},
                                            {"vordex/vbo.bin", good.vbo, 0},
                                            {"vordex/models.bin", good.models, 0}});
    zip.data()[30 + std::strlen("vordex/materials.bin")] = 0xFF;  // a block type deflate does not have
    EXPECT_FALSE(LoadPackage(zip));
    EXPECT_NE(std::string(LastPackageError()).find("damaged"), std::string::npos) << LastPackageError();
    EXPECT_EQ(MaterialManager::GetCount(), 0);
  }
  // Without the zeros the same hand-made zip loads.
  ASSERT_TRUE(LoadPackage(ZeroTailZip({{"vordex/materials.bin", good.materials, 0},
                                       {"vordex/vbo.bin", good.vbo, 0},
                                       {"vordex/models.bin", good.models, 0}})))
      << LastPackageError();
  EXPECT_EQ(GetNumOfModels(), 1);
}

// The members of a package whose image holds `imageBytes` zeros and whose
// vertex block `vertices` zero vertices (the hand-built model uses the
// first three of them).
std::vector<ZeroTailMember> BigMembers(std::size_t imageBytes, uint32_t vertices) {
  const Members good = Build(Knobs{});
  ByteWriter image;
  image.U32(0x4D4D5856);
  image.U32(2);
  image.U32(1);
  image.U32(uint32_t(imageBytes));
  // The materials after the image bytes, as Build writes them.
  const std::size_t after = 4 * 4 + 4;
  const std::vector<uint8_t> materials(good.materials.begin() + after, good.materials.end());
  ByteWriter block;
  block.U32(0x42565856);
  block.U32(2);
  block.U32(1);
  block.U32(vertices);
  block.U32(6);
  return {{"vordex/materials.bin", image.bytes, imageBytes, materials},
          {"vordex/vbo.bin", block.bytes, std::size_t(vertices) * 56 + 6},
          {"vordex/models.bin", good.models, 0}};
}

// A small package declaring a large image or vertex block: the bytes are
// unpacked straight into the image or block that keeps them, so the largest
// block of memory the load takes is that image or block itself, not a copy
// of the member besides.
TEST_F(ModelTest, MembersAreUnpackedIntoTheirBlocks) {
  struct Case {
    const char* what;
    std::size_t imageBytes;
    uint32_t vertices;
    std::size_t largest;
  } cases[] = {
      {"large image", std::size_t(48) << 20, 3, std::size_t(48) << 20},
      {"large vertex block", 4, 1u << 20, std::size_t(56) << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReleaseAllModels();
    const Tools::AlignedMemory zip = ZeroTailZip(BigMembers(c.imageBytes, c.vertices));
    EXPECT_LT(zip.size(), std::size_t(1) << 20);
    bool loaded = false;
    const long long largest = vxalloc::LargestAllocationDuring([&] { loaded = LoadPackage(zip); });
    ASSERT_TRUE(loaded) << LastPackageError();
    ASSERT_EQ(GetNumOfModels(), 1);
    EXPECT_EQ(GetModel(0)->GetMaterials()[0]->TextureBytes(0), std::vector<uint8_t>(c.imageBytes, 0));
    if (largest >= 0) {
      EXPECT_EQ(std::size_t(largest), c.largest);
    }
  }
}

// A table's packages share one budget: with two packages of 280 MB loaded,
// a member that would take what the library holds one byte past the budget
// is refused before it is unpacked, and a package just within it loads.
// Released, the library takes the refused one.
TEST_F(ModelTest, PackagesShareOneBudget) {
  const uint32_t vertices = 5000000;
  const Tools::AlignedMemory big = ZeroTailZip(BigMembers(4, vertices));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(LoadPackage(big)) << LastPackageError();
  // Two blocks and the one image, shared.
  const uint64_t held = 2 * (uint64_t(vertices) * 56 + 6) + 4;
  const uint64_t room = Tools::kMaxPackagesBytes - held;
  // The materials member: 16 bytes, the image, then the materials.
  const std::size_t rest = BigMembers(0, 3)[0].tail.size() + 16;
  const Tools::AlignedMemory over = ZeroTailZip(BigMembers(std::size_t(room + 1 - rest), 3));
  bool loaded = true;
  const long long largest = vxalloc::LargestAllocationDuring([&] { loaded = LoadPackage(over); });
  EXPECT_FALSE(loaded);
  EXPECT_EQ(std::string(LastPackageError()),
            "vordex/materials.bin: its " + std::to_string(room + 1) + " bytes and the " + std::to_string(held) +
                " the loaded packages hold exceed 1024 MB together");
  if (largest >= 0) {
    EXPECT_LT(largest, 8 << 20) << "unpacked before the budget was checked";
  }
  EXPECT_EQ(GetNumOfModels(), 2);
  EXPECT_EQ(VertexManager::GetBlockCount(), 2);

  // With room left for its small vertex and model members, a package fits.
  ASSERT_TRUE(LoadPackage(ZeroTailZip(BigMembers(std::size_t(room - rest - (64 << 10)), 3))))
      << LastPackageError();
  EXPECT_EQ(GetNumOfModels(), 3);
  ReleaseAllModels();
  ASSERT_TRUE(LoadPackage(over)) << LastPackageError();
  EXPECT_EQ(GetNumOfModels(), 1);
}

TEST_F(ModelTest, EveryTruncationOfARealPackageIsRefused) {
  ASSERT_NE(ImportFixture(), nullptr);
  const Tools::AlignedMemory pkg = SavePackage();
  Assimp::IOSystem* zip = Tools::GetZipHandler(pkg.data(), pkg.size(), "rb");
  ASSERT_NE(zip, nullptr);
  Members full;
  std::vector<uint8_t>* parts[] = {&full.materials, &full.vbo, &full.models};
  const char* names[] = {"vordex/materials.bin", "vordex/vbo.bin", "vordex/models.bin"};
  for (int i = 0; i < 3; ++i) {
    Tools::AlignedMemory b;
    ASSERT_TRUE(Tools::LoadFileToMemory(b, names[i], zip));
    parts[i]->assign(b.data(), b.data() + b.size());
  }
  delete zip;
  ReleaseAllModels();
  for (int i = 0; i < 3; ++i) {
    const std::vector<uint8_t> whole = *parts[i];
    const size_t step = std::max<size_t>(1, whole.size() / 97);
    for (size_t len = 0; len < whole.size(); len += step) {
      SCOPED_TRACE(std::string(names[i]) + " cut at " + std::to_string(len));
      parts[i]->assign(whole.begin(), whole.begin() + long(len));
      EXPECT_FALSE(LoadPackage(Zip(full)));
      EXPECT_STRNE(LastPackageError(), "");
      EXPECT_EQ(GetNumOfModels(), 0);
      EXPECT_EQ(MaterialManager::GetCount(), 0);
      EXPECT_EQ(VertexManager::GetBlockCount(), 0);
    }
    *parts[i] = whole;
  }
  // A cut archive has no directory: the zip reader refuses it.
  for (size_t len : {size_t(0), size_t(22), pkg.size() / 2})
    EXPECT_EQ(Tools::GetZipHandler(pkg.data(), len, "rb"), nullptr) << len;
  // Damaged compressed bytes inside the archive: refused, never loaded.
  // (a few bytes into each member's data).
  std::vector<size_t> inData;
  for (size_t l = 0; l + 30 <= pkg.size(); ++l) {
    if (std::memcmp(pkg.data() + l, "PK\3\4", 4) != 0) continue;
    uint16_t name, extra;
    std::memcpy(&name, pkg.data() + l + 26, 2);
    std::memcpy(&extra, pkg.data() + l + 28, 2);
    inData.push_back(l + 30 + name + extra + 3);
  }
  ASSERT_EQ(inData.size(), 3u);
  for (size_t at : inData) {
    Tools::AlignedMemory bad;
    bad.PushData(pkg.data(), pkg.size());
    bad.data()[at] ^= 0x5A;
    EXPECT_FALSE(LoadPackage(bad)) << at;
    EXPECT_STRNE(LastPackageError(), "");
  }
  EXPECT_EQ(GetNumOfModels(), 0);
  // And the intact members still load.
  EXPECT_TRUE(LoadPackage(Zip(full))) << LastPackageError();
}

}  // namespace
