// Models imported from inside zip archives: every file a model names is read
// from the same archive, names that would leave it are never opened, and
// textures from archives and packages obey the size limits of
// Config::GetOptimize.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <assimp/IOSystem.hpp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "gltf_fixture.h"
#include "rejix/model.h"
#include "rejix/tools.h"

namespace {

using namespace ReJIX;
using namespace ReJIX::RE;

using Members = std::vector<std::pair<std::string, std::string>>;

std::string Str(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// A 128 x 32 picture as TGA bytes: left half red, right half blue.
std::string SplitPictureTga() {
  Tools::CImage img;
  EXPECT_TRUE(img.Create(128, 32, 3));
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      uint8_t* p = img.Row(y) + x * 3;  // B, G, R
      p[0] = x < 64 ? 0 : 255;
      p[2] = x < 64 ? 255 : 0;
    }
  Tools::AlignedMemory tga;
  EXPECT_TRUE(Tools::EncodeTGA(img, tga));
  return {reinterpret_cast<const char*>(tga.data()), tga.size()};
}

const char* kTriangleObj =
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl Crate\nf 1/1 2/2 3/3\n";

// An OBJ in a folder of the archive, its material file beside it and its
// texture in a sub-folder.
Members CrateMembers() {
  return {{"models/crate.obj", std::string("mtllib crate.mtl\n") + kTriangleObj},
          {"models/crate.mtl", "newmtl Crate\nKd 0 1 0\nmap_Kd tex/crate.tga\n"},
          {"models/tex/crate.tga", SplitPictureTga()}};
}

class ModelArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vordex_archive_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    ReleaseAllModels();
    std::filesystem::remove_all(dir_);
  }

  // Writes the members with minizip itself, which stores any name (ours
  // refuses the hostile ones), and opens the archive for reading.
  std::unique_ptr<Assimp::IOSystem> Archive(const Members& members) {
    const std::string path = (dir_ / ("a" + std::to_string(count_++) + ".zip")).string();
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zf, nullptr);
    for (const auto& [name, content] : members) {
      zip_fileinfo zi{};
      EXPECT_EQ(zipOpenNewFileInZip(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, 6),
                ZIP_OK);
      zipWriteInFileInZip(zf, content.data(), static_cast<unsigned>(content.size()));
      zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
    std::unique_ptr<Assimp::IOSystem> zip(Tools::GetZipHandler(path.c_str(), 0, "rb"));
    EXPECT_TRUE(zip);
    return zip;
  }

  std::filesystem::path dir_;
  int count_ = 0;
};

TEST_F(ModelArchiveTest, ObjReadsItsMaterialAndTextureFromTheArchive) {
  auto zip = Archive(CrateMembers());
  Import::ImportedModel imp;
  ASSERT_TRUE(imp.Load("models/crate.obj", nullptr, zip.get(), true)) << imp.GetError();
  ASSERT_EQ(imp.GetMaterials().size(), 1u);
  const PartMaterial* mat = imp.GetMaterials()[0];
  EXPECT_STREQ(mat->GetName(), "Crate");
  EXPECT_EQ(mat->GetParamsToDraw()->Kd, glm::vec4(0, 1, 0, 1)) << "the material file was read";
  EXPECT_STREQ(mat->GetTextureSrc(0), "tex/crate.tga");
  EXPECT_EQ(Str(mat->TextureBytes(0)), SplitPictureTga()) << "the texture came from the archive";
  ASSERT_EQ(imp.GetModel()->GetNumMeshes(), 1);
  EXPECT_EQ(imp.GetModel()->GetMesh(0)->record->indexCount, 3);
  // The archive is only lent to the importer: it still answers afterwards.
  EXPECT_TRUE(zip->Exists("models/crate.mtl"));
}

TEST_F(ModelArchiveTest, GltfReadsItsBufferFromTheArchive) {
  std::vector<uint8_t> buffer;
  const std::string gltf = vxfixture::SkinnedModelGltf(1, "skinned.bin", &buffer);
  auto zip = Archive({{"models/skinned.gltf", gltf}, {"models/skinned.bin", Str(buffer)}});
  Import::ImportedModel imp;
  ASSERT_TRUE(imp.Load("models/skinned.gltf", nullptr, zip.get(), false)) << imp.GetError();
  EXPECT_EQ(imp.GetModel()->GetNumMeshes(), 2);
  EXPECT_TRUE(imp.HasBones());
  EXPECT_TRUE(imp.HasAnimation());
  EXPECT_NEAR(imp.GetModel()->GetAnimations()[0]->GetDuration(), 2.0f, 1e-4f);

  // Animations join the current model from the archive too.
  ModelToDraw* d = ModelToDraw::Create(&imp, nullptr);
  ASSERT_NE(d, nullptr);
  Import::ImportedModel more;
  EXPECT_TRUE(more.LoadAnimation("models/skinned.gltf", zip.get())) << more.GetError();
  EXPECT_EQ(d->GetModel()->GetAnimations().size(), 2u);

  // A model shown from a package is the current one as well.
  Tools::AlignedMemory package;
  {
    std::unique_ptr<Assimp::IOSystem> out(Tools::GetZipHandler(&package));
    ASSERT_TRUE(MaterialManager::SaveMaterials(out.get()));
    ASSERT_TRUE(VertexManager::SaveVBO(out.get()));
    ASSERT_TRUE(SaveModels(out.get()));
  }
  ReleaseAllModels();
  std::unique_ptr<Assimp::IOSystem> in(Tools::GetZipHandler(package.data(), package.size(), "rb"));
  ASSERT_TRUE(MaterialManager::LoadMaterials(in.get()) && VertexManager::LoadVBO(in.get()) &&
              LoadModels(in.get()))
      << LastPackageError();
  ASSERT_EQ(GetNumOfModels(), 1);
  ModelToDraw* shown = ModelToDraw::Create(GetModel(0));
  ASSERT_EQ(shown->GetModel()->GetAnimations().size(), 2u);
  Import::ImportedModel third;
  EXPECT_TRUE(third.LoadAnimation("models/skinned.gltf", zip.get())) << third.GetError();
  EXPECT_EQ(shown->GetModel()->GetAnimations().size(), 3u);
}

// Each archive also holds, under the hostile name itself, what the model
// asks for: a name that leaves the archive must not reach it.
// A PLY header that never ends, or holds a malformed property line:
// Assimp's reader would read on for ever (found by fuzzing), so the import
// refuses it before Assimp reads it; a second vertex, face or tristrips
// element Assimp writes past the list it made for the first. One that ends,
// even after a long header or a line of free text, still imports.
TEST_F(ModelArchiveTest, PlyWithoutHeaderEndIsRefused) {
  const std::string body = "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  const std::string head = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                           "property float z\nelement face 1\nproperty list uchar int vertex_indices\n";
  const std::string longComment = "comment " + std::string(70000, 'c') + "\n";
  struct Case {
    const char* name;
    std::string text;
    bool imports;
  };
  const Case cases[] = {
      {"cut.ply", head + "end_hxader\n" + body, false},
      {"noend.dat", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n0\n", false},
      {"notline.ply", head + "end_header\x10" + body, false},
      {"property.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty  4\n" + head.substr(38) + "end_header\n" + body, false},
      {"freetext.ply", "ply\nformat ascii 1.0\nCreated by a modeller\n" + head.substr(21) + "end_header\n" + body, true},
      {"whole.ply", head + "end_header\n" + body, true},
      {"twofaces.ply", head + "element face 2\nproperty list uchar int vertex_indices\nend_header\n" + body +
                           "3 0 1 2\n3 2 1 0\n", false},
      {"twovertices.ply", head.substr(0, head.find("element face")) + head.substr(21) + "end_header\n" + body.substr(0, 18) + body, false},
      {"twostrips.ply", head + "element tristrips 1\nproperty list int int vertex_indices\nelement tristrips 1\n"
                        "property list int int vertex_indices\nend_header\n" + body + "3 0 1 2\n3 0 1 2\n", false},
      {"otherelements.ply", head + "element edge 1\nproperty int vertex1\nproperty int vertex2\nelement edge 1\n"
                            "property int vertex1\nproperty int vertex2\nend_header\n" + body + "0 1\n1 2\n", true},
      {"long.PLY", "ply\nformat ascii 1.0\n" + longComment + head.substr(21) + "end_header\n" + body, true},
  };
  Members members;
  for (const Case& c : cases) members.push_back({c.name, c.text});
  auto zip = Archive(members);
  for (const Case& c : cases) {
    Import::ImportedModel imp;
    EXPECT_EQ(imp.Load(c.name, nullptr, zip.get(), false), c.imports) << c.name << ": " << imp.GetError();
    if (!c.imports) {
      EXPECT_EQ(imp.GetError().rfind("PLY ", 0), 0u) << c.name << ": " << imp.GetError();
    }
  }
  // From disk as well.
  const std::string onDisk = (dir_ / "cut.ply").string();
  {
    FILE* f = std::fopen(onDisk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(cases[0].text.data(), 1, cases[0].text.size(), f);
    std::fclose(f);
  }
  Import::ImportedModel imp;
  EXPECT_FALSE(imp.Load(onDisk.c_str(), nullptr, nullptr, false));
  EXPECT_EQ(imp.GetError().rfind("PLY ", 0), 0u) << imp.GetError();
}

// A PLY file as its writer lays it out: three vertices of three floats,
// then faces as lists of int indices, declared counts as given.
std::string PlyFile(const char* format, int vertices, int faces, const std::vector<std::vector<int32_t>>& lists,
                    bool bigEndian = false) {
  std::string out = std::string("ply\nformat ") + format + " 1.0\nelement vertex " + std::to_string(vertices) +
                    "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                    std::to_string(faces) + "\nproperty list uchar int vertex_indices\nend_header\n";
  auto put = [&](const void* v, size_t n) {
    std::string b(static_cast<const char*>(v), n);
    if (bigEndian) b.assign(b.rbegin(), b.rend());
    out += b;
  };
  const float corners[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const bool text = std::strcmp(format, "ascii") == 0;
  for (const auto& c : corners)
    for (int k = 0; k < 3; ++k) {
      if (text) out += std::to_string(c[k]) + (k == 2 ? "\n" : " ");
      else put(&c[k], 4);
    }
  for (const auto& l : lists) {
    const uint8_t n = uint8_t(l.size());
    if (text) out += std::to_string(n);
    else put(&n, 1);
    for (int32_t i : l) {
      if (text) out += " " + std::to_string(i);
      else put(&i, 4);
    }
    if (text) out += "\n";
  }
  return out;
}

// Assimp allocates for the counts a PLY header declares before it reads
// the data, and its triangulation aborts the process on a face without
// indices (the fuzzer's find): both are refused before Assimp gets there.
TEST_F(ModelArchiveTest, PlyBodyThatLacksWhatItsHeaderDeclaresIsRefused) {
  auto readFound = [](const char* name) {
    std::FILE* f = std::fopen((std::string(MODEL_FOUND_DIR "/") + name).c_str(), "rb");
    std::string text;
    if (!f) return text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
  };
  // The fuzzer's finds: lists of length 0, and a face element of no
  // properties declaring 8888888888888888888 records (Assimp ran for minutes).
  const std::string found = readFound("ply_face_without_indices.ply");
  const std::string noProperties = readFound("ply_records_without_properties.ply");
  // A text face list counted 353535235358 after a malformed line (Assimp
  // asked for the memory before reading an item).
  const std::string textCount = readFound("ply_text_list_count.ply");
  ASSERT_EQ(found.size(), 381u);
  ASSERT_EQ(noProperties.size(), 815u);
  ASSERT_EQ(textCount.size(), 639u);
  const std::string le = "binary_little_endian", be = "binary_big_endian";
  const std::string whole = PlyFile(le.c_str(), 3, 1, {{0, 1, 2}});
  auto withEmptyElement = [&](const std::string& file, const char* count) {
    std::string out = file;
    out.insert(out.find("end_header"), std::string("element extra ") + count + "\n");
    return out;
  };
  // The one text triangle with its face line replaced.
  const std::string text = PlyFile("ascii", 3, 1, {{0, 1, 2}});
  const std::string header = text.substr(0, text.find("end_header\n") + 11);
  auto textFace = [&](const std::string& face) { return text.substr(0, text.rfind("3 0 1 2\n")) + face + "\n"; };
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // the start of the message; null: imports
  };
  const Case cases[] = {
      {"found.ply", found, "model has a face without vertices"},
      {"empty_face_text.ply", PlyFile("ascii", 3, 2, {{0, 1, 2}, {}}), "model has a face without vertices"},
      {"empty_face.ply", PlyFile(le.c_str(), 3, 2, {{0, 1, 2}, {}}), "model has a face without vertices"},
      {"fewer_faces.ply", PlyFile(le.c_str(), 3, 2, {{0, 1, 2}}), "PLY file ends before"},
      {"list_cut.ply", whole.substr(0, whole.size() - 2), "PLY file ends before"},
      {"vertices_cut.ply", PlyFile(le.c_str(), 3, 1, {}).substr(0, whole.size() - 20), "PLY file ends before"},
      {"huge_count.ply", PlyFile(le.c_str(), 200000000, 1, {{0, 1, 2}}), "PLY file ends before"},
      {"huge_count_text.ply", PlyFile("ascii", 200000000, 1, {{0, 1, 2}}), "PLY file ends before"},
      {"text_list_count_found.ply", textCount, "PLY list of 353535235358 items in face 4 is more"},
      {"text_list_count.ply", textFace("353535235358 0 1 2"), "PLY list of 353535235358 items in face 0 is more"},
      {"text_list_negative.ply", textFace("-3 0 1 2"), "PLY list of -3 items"},
      // A blank line is a record to one reading and none to the other.
      {"text_blank_is_a_record.ply", header + "0 0 0\n\n1 0 0\n999999999 0 1 2\n3 0 1 2\n", "PLY list of 999999999"},
      {"text_blank_is_no_record.ply", header + "0 0 0\n1 0 0\n\n0 1 0\n999999999 1 2\n", "PLY list of 999999999"},
      // The fuzzer's find also declares its vertices twice, which goes first.
      {"no_properties_found.ply", noProperties, "PLY header line 11 declares a second vertex element"},
      {"no_properties.ply", withEmptyElement(whole, "1000"), "PLY file ends before"},
      {"no_properties_text.ply", withEmptyElement(PlyFile("ascii", 3, 1, {{0, 1, 2}}), "1000"), "PLY file ends before"},
      {"few_without_properties.ply", withEmptyElement(whole, "2"), nullptr},
      {"whole.ply", whole, nullptr},
      {"whole_big_endian.ply", PlyFile(be.c_str(), 3, 1, {{0, 1, 2}}, true), nullptr},
      {"whole_text.ply", PlyFile("ascii", 3, 1, {{0, 1, 2}}), nullptr},
      {"trailing_bytes.ply", whole + "tail", nullptr},
  };
  Members members;
  for (const Case& c : cases) members.push_back({c.name, c.text});
  auto zip = Archive(members);
  for (const Case& c : cases) {
    Import::ImportedModel imp;
    EXPECT_EQ(imp.Load(c.name, nullptr, zip.get(), false), c.error == nullptr) << c.name << ": " << imp.GetError();
    if (c.error) { EXPECT_EQ(imp.GetError().rfind(c.error, 0), 0u) << c.name << ": " << imp.GetError(); }
    else if (imp.GetModel() && imp.GetModel()->GetNumMeshes() == 1)
      EXPECT_EQ(imp.GetModel()->GetMesh(0)->record->indexCount, 3) << c.name;
    else
      ADD_FAILURE() << c.name << ": not the one triangle";
  }
}

TEST_F(ModelArchiveTest, NamesThatLeaveTheArchiveAreNeverOpened) {
  const std::string redMaterial = "newmtl Crate\nKd 1 0 0\n";
  const std::string tga = SplitPictureTga();

  {
    SCOPED_TRACE("material file outside the model's folder tree");
    auto zip = Archive({{"models/crate.obj", std::string("mtllib ../../outside.mtl\n") + kTriangleObj},
                        {"../outside.mtl", redMaterial},
                        {"models/../../outside.mtl", redMaterial}});
    Import::ImportedModel imp;
    ASSERT_TRUE(imp.Load("models/crate.obj", nullptr, zip.get(), true)) << imp.GetError();
    for (const PartMaterial* m : imp.GetMaterials())
      EXPECT_NE(m->GetParamsToDraw()->Kd, glm::vec4(1, 0, 0, 1)) << m->GetName();
  }
  {
    SCOPED_TRACE("textures named upwards and absolutely");
    auto zip = Archive({{"models/crate.obj", std::string("mtllib crate.mtl\n") + kTriangleObj},
                        {"models/crate.mtl",
                         "newmtl Crate\nKd 0 1 0\nmap_Kd ../../outside.tga\nmap_Bump /outside.tga\n"},
                        {"../../outside.tga", tga},
                        {"models/../../outside.tga", tga},
                        {"/outside.tga", tga}});
    Import::ImportedModel imp;
    ASSERT_TRUE(imp.Load("models/crate.obj", nullptr, zip.get(), true)) << imp.GetError();
    ASSERT_EQ(imp.GetMaterials().size(), 1u);
    const PartMaterial* mat = imp.GetMaterials()[0];
    EXPECT_EQ(mat->GetParamsToDraw()->Kd, glm::vec4(0, 1, 0, 1));
    for (int slot = 0; slot < PartMaterial::kTextureSlots; ++slot)
      EXPECT_TRUE(mat->TextureBytes(slot).empty()) << "slot " << slot;
  }
  {
    SCOPED_TRACE("glTF buffer outside the archive");
    std::vector<uint8_t> buffer;
    const std::string gltf = vxfixture::SkinnedModelGltf(1, "../skinned.bin", &buffer);
    auto zip = Archive({{"models/skinned.gltf", gltf},
                        {"../skinned.bin", Str(buffer)},
                        {"models/../skinned.bin", Str(buffer)}});
    const int before = GetNumOfModels();
    Import::ImportedModel imp;
    EXPECT_FALSE(imp.Load("models/skinned.gltf", nullptr, zip.get(), true));
    EXPECT_FALSE(imp.GetError().empty());
    EXPECT_EQ(imp.GetModel(), nullptr);
    EXPECT_EQ(GetNumOfModels(), before);
  }
  {
    SCOPED_TRACE("the model's own name");
    Members members = CrateMembers();
    members.push_back({"../models/crate.obj", std::string("mtllib crate.mtl\n") + kTriangleObj});
    auto zip = Archive(members);
    for (const char* path : {"../models/crate.obj", "/models/crate.obj", "models/../models/crate.obj",
                             "C:\\models\\crate.obj", "models\\..\\..\\models\\crate.obj"}) {
      Import::ImportedModel imp;
      EXPECT_FALSE(imp.Load(path, nullptr, zip.get(), true)) << path;
    }
    EXPECT_EQ(GetNumOfModels(), 0);
  }
}

// ---------------------------------------------------------------- limits (GL)

class ArchiveTextureTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    saved_ = Config::GetOptimize();
  }
  void TearDown() override {
    Config::GetOptimize() = saved_;
    EngineTest::TearDown();
  }

  // Size of the texture on a material's first slot, and its colours left
  // and right of the middle (R, G, B).
  struct Readback {
    int width = 0, height = 0;
    uint8_t left[3] = {}, right[3] = {};
  };
  static Readback Read(const PartMaterial* mat) {
    Readback r;
    const uint32_t name = mat->GetTexturesSet().Get(0);
    EXPECT_NE(name, 0u);
    if (!name) return r;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &r.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &r.height);
    std::vector<uint8_t> px(size_t(r.width) * size_t(r.height) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    const size_t row = size_t(r.height / 2) * size_t(r.width);
    std::memcpy(r.left, &px[(row + size_t(r.width) / 8) * 3], 3);
    std::memcpy(r.right, &px[(row + size_t(r.width) * 7 / 8) * 3], 3);
    glBindTexture(GL_TEXTURE_2D, 0);
    return r;
  }
  static void ExpectSplitPicture(const Readback& r, int width, int height) {
    EXPECT_EQ(r.width, width);
    EXPECT_EQ(r.height, height);
    EXPECT_EQ(std::vector<uint8_t>(r.left, r.left + 3), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(r.right, r.right + 3), (std::vector<uint8_t>{0, 0, 255}));
  }

  OptimizeSettings saved_;
};

TEST_F(ArchiveTextureTest, ImportAndPackageTexturesObeyTheOptimizeLimits) {
  // Imported from an archive: the limits in force at upload apply.
  Tools::AlignedMemory package;
  {
    const Members members = CrateMembers();
    const std::string path = "/tmp/vordex_limits_" + std::to_string(getpid()) + ".zip";
    {
      std::unique_ptr<Assimp::IOSystem> w(Tools::GetZipHandler(path.c_str(), 0, "wb"));
      ASSERT_TRUE(w);
      for (const auto& [name, content] : members)
        ASSERT_TRUE(Tools::SaveFileFromMemory(content.data(), content.size(), name.c_str(), w.get()));
    }
    std::unique_ptr<Assimp::IOSystem> zip(Tools::GetZipHandler(path.c_str(), 0, "rb"));
    std::filesystem::remove(path);
    ASSERT_TRUE(zip);
    Import::ImportedModel imp;
    ASSERT_TRUE(imp.Load("models/crate.obj", nullptr, zip.get(), true)) << imp.GetError();
    ASSERT_NE(ModelToDraw::Create(&imp, "JIX_diffuse_normal"), nullptr);
    Config::GetOptimize() = {32, 32};
    MaterialManager::SendToGPU();
    ASSERT_EQ(MaterialManager::GetCount(), 1);
    ExpectSplitPicture(Read(MaterialManager::Get(0)), 32, 8);

    std::unique_ptr<Assimp::IOSystem> out(Tools::GetZipHandler(&package));
    ASSERT_TRUE(MaterialManager::SaveMaterials(out.get()));
    ASSERT_TRUE(VertexManager::SaveVBO(out.get()));
    ASSERT_TRUE(SaveModels(out.get()));
  }

  // Loaded from a package, as JIX does it, under each machine's limits.
  struct Case {
    int maxW, maxH, width, height;
  };
  for (const Case c : {Case{16, 64, 16, 4}, Case{64, 4, 16, 4}, Case{0, 0, 128, 32},
                       Case{4096, 4096, 128, 32}, Case{100, 0, 100, 25}}) {
    SCOPED_TRACE(testing::Message() << "limits " << c.maxW << " x " << c.maxH);
    ReleaseAllModels();
    Config::GetOptimize() = {c.maxW, c.maxH};
    std::unique_ptr<Assimp::IOSystem> zip(Tools::GetZipHandler(package.data(), package.size(), "rb"));
    ASSERT_TRUE(zip);
    ASSERT_TRUE(MaterialManager::LoadMaterials(zip.get())) << LastPackageError();
    ASSERT_TRUE(VertexManager::LoadVBO(zip.get())) << LastPackageError();
    ASSERT_TRUE(LoadModels(zip.get())) << LastPackageError();
    VertexManager::FreeRAM();
    MaterialManager::FreeRAM();
    ASSERT_EQ(MaterialManager::GetCount(), 1);
    ExpectSplitPicture(Read(MaterialManager::Get(0)), c.width, c.height);
    EXPECT_EQ(*GetModel(0)->GetMesh(0)->draw->GetTexturesSet(),
              MaterialManager::Get(0)->GetTexturesSet())
        << "the model draws with the shrunk texture";
  }
}

}  // namespace
