// The model package file: its bytes, what the loader refuses, and that a
// refused or failed package leaves the current model alone.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <fstream>

#include "model_internal.h"  // the vertex layout
#include "package_bytes.h"
#include "package_file.h"
#include "png_out.h"
#include "tool_fixture.h"

namespace {

using namespace tooltest;
using meshwright::State;
namespace RE = ReJIX::RE;
namespace Tools = ReJIX::Tools;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The library's three members in an archive, written here independently of
// the package writer.
std::vector<uint8_t> LibraryArchive() {
  Tools::AlignedMemory mem;
  {
    std::unique_ptr<Assimp::IOSystem> zip(Tools::GetZipHandler(&mem));
    EXPECT_TRUE(RE::MaterialManager::SaveMaterials(zip.get()));
    EXPECT_TRUE(RE::VertexManager::SaveVBO(zip.get()));
    EXPECT_TRUE(RE::SaveModels(zip.get()));
  }
  return {mem.data(), mem.data() + mem.size()};
}

std::vector<uint8_t> Wrapped(const std::vector<uint8_t>& archive) {
  std::vector<uint8_t> out(Tools::kPackagePrefix, Tools::kPackagePrefix + 23);
  out.insert(out.end(), archive.begin(), archive.end());
  return out;
}

class PackageFileTest : public ToolTest {};

// A package of one model whose meshes each draw the same triangle with a
// material of their own, material i showing image first + i: a 1 x 1 PNG
// (libpng's) followed by four bytes of its number, so that the images are
// all of one size and differ in their last bytes only. The members are
// written here by their layout, not by the library's writers.
class ManyMaterialsTest : public PackageFileTest {
 protected:
  std::vector<uint8_t> Package(uint32_t first, uint32_t count) {
    if (pixel_.empty()) {
      std::string error;
      const std::vector<uint8_t> rgb = {200, 40, 90};
      EXPECT_TRUE(host::WritePng(Path("pixel.png"), 1, 1, rgb, error)) << error;
      pixel_ = ReadFile(Path("pixel.png"));
    }
    auto header = [](RE::ByteWriter& w, const char tag[4]) {
      w.Raw(tag, 4);
      w.U32(2);  // the members' version
    };
    RE::ByteWriter mats;
    header(mats, "VXMM");
    mats.U32(count);
    for (uint32_t i = 0; i < count; ++i) {
      std::vector<uint8_t> image = pixel_;
      const uint32_t n = first + i;
      image.insert(image.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
      mats.U32(uint32_t(image.size()));
      mats.Raw(image.data(), image.size());
    }
    mats.U32(count);
    for (uint32_t i = 0; i < count; ++i) {
      mats.Str("m" + std::to_string(first + i));
      mats.Str("JIX_diffuse_normal");
      for (int c = 0; c < 5; ++c) mats.Vec4(glm::vec4(1.0f));
      for (int slot = 0; slot < RE::PartMaterial::kTextureSlots; ++slot) {
        mats.Str(slot == 0 ? "t" + std::to_string(first + i) + ".png" : "");
        mats.I32(slot == 0 ? int32_t(i) : -1);
      }
    }
    RE::ByteWriter vbo;
    header(vbo, "VXVB");
    vbo.U32(1);
    vbo.U32(3);
    vbo.U32(6);
    const float corners[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (const auto& c : corners) {
      RE::Vertex v{};
      v.pos[0] = c[0], v.pos[1] = c[1];
      v.normal[2] = 1;
      v.tangent[0] = v.tangent[3] = 1;
      v.uv[0] = c[0], v.uv[1] = c[1];
      vbo.Raw(&v, sizeof v);
    }
    const uint16_t tri[3] = {0, 1, 2};
    vbo.Raw(tri, sizeof tri);
    RE::ByteWriter models;
    header(models, "VXMD");
    models.U32(1);
    models.Str("many");
    for (float b : {0.f, 0.f, 0.f, 1.f, 1.f, 0.f}) models.F32(b);
    models.U32(1);
    models.Str("many");
    models.I32(-1);
    models.Mat4(glm::mat4(1.0f));
    models.U32(0);
    models.Mat4(glm::mat4(1.0f));
    models.U32(count);
    for (uint32_t i = 0; i < count; ++i) {
      models.Str("");
      models.I32(int32_t(i));
      models.I32(0);
      models.I32(3);
      models.U32(0x1403);
      models.I32(0);
      models.I32(0);
      models.U32(3);
    }
    models.U32(0);
    Tools::AlignedMemory mem;
    {
      std::unique_ptr<Assimp::IOSystem> zip(Tools::GetZipHandler(&mem));
      EXPECT_TRUE(Tools::SaveFileFromMemory(mats.bytes.data(), mats.bytes.size(), "vordex/materials.bin", zip.get(), 0));
      EXPECT_TRUE(Tools::SaveFileFromMemory(vbo.bytes.data(), vbo.bytes.size(), "vordex/vbo.bin", zip.get(), 0));
      EXPECT_TRUE(Tools::SaveFileFromMemory(models.bytes.data(), models.bytes.size(), "vordex/models.bin", zip.get(), 0));
    }
    return Wrapped({mem.data(), mem.data() + mem.size()});
  }

  // What the library holds, to compare before and after a load that must
  // leave it as it was.
  struct Held {
    RE::ModelToDraw* model;
    size_t drawn;
    int models, materials, blocks;
    std::vector<RE::TexturesSet> textures;
    bool operator==(const Held&) const = default;
  };
  static Held Now() {
    Held h{State().currentModel, State().drawList.size(), RE::GetNumOfModels(), RE::MaterialManager::GetCount(),
           RE::VertexManager::GetBlockCount(), {}};
    for (RE::PartMaterial* m : State().currentModel->GetMaterials()) h.textures.push_back(m->GetTexturesSet());
    return h;
  }

  std::vector<uint8_t> pixel_;
};

// Loading a package while another is shown shares the images the two have
// in common and uploads those once: each image of the second is compared
// byte for byte only with an equal one (a quadratic load compares it with
// every image held), and only the new images are decoded.
TEST_F(ManyMaterialsTest, ImagesAreMatchedByContentAndDecodedOnce) {
  constexpr uint32_t kCount = 2048;
  WriteFile(Path("a.tga"), Package(0, kCount));
  WriteFile(Path("b.tga"), Package(kCount / 2, kCount));  // its first half is a's second

  RE::ImageWork before = RE::GetImageWork();
  meshwright::Outcome r = meshwright::LoadModelPackage(Path("a.tga"));
  ASSERT_TRUE(r.ok) << r.message;
  RE::ImageWork after = RE::GetImageWork();
  EXPECT_EQ(after.comparisons - before.comparisons, 0u);
  EXPECT_EQ(after.decodes - before.decodes, kCount);
  ASSERT_EQ(State().currentModel->GetMaterials().size(), kCount);
  std::vector<uint32_t> textureOf(kCount);  // by image number
  for (uint32_t i = 0; i < kCount; ++i) {
    const RE::PartMaterial* m = State().currentModel->GetMaterials()[i];
    ASSERT_EQ(m->GetName(), "m" + std::to_string(i));
    textureOf[i] = m->GetTexturesSet().Get(0);
    ASSERT_NE(textureOf[i], 0u) << m->GetName();
  }
  EXPECT_EQ(std::set<uint32_t>(textureOf.begin(), textureOf.end()).size(), kCount) << "one texture each";

  before = after;
  r = meshwright::LoadModelPackage(Path("b.tga"));
  ASSERT_TRUE(r.ok) << r.message;
  after = RE::GetImageWork();
  EXPECT_EQ(after.comparisons - before.comparisons, kCount / 2) << "each shared image once";
  EXPECT_EQ(after.decodes - before.decodes, kCount / 2) << "the new images only";
  ASSERT_EQ(State().currentModel->GetMaterials().size(), kCount);
  for (uint32_t i = 0; i < kCount / 2; ++i)
    ASSERT_EQ(State().currentModel->GetMaterials()[i]->GetTexturesSet().Get(0), textureOf[kCount / 2 + i])
        << "image " << kCount / 2 + i << " keeps its texture";
  EXPECT_EQ(RE::GetNumOfModels(), 1);
  EXPECT_EQ(RE::MaterialManager::GetCount(), int(kCount)) << "a's materials went with it";
  EXPECT_TRUE(r.message.empty()) << r.message;

  // Saved again, each image once.
  ASSERT_TRUE(meshwright::SaveModelPackage(Path("c.tga"), meshwright::kPackagePixel).ok);
  before = RE::GetImageWork();
  ASSERT_TRUE(meshwright::LoadModelPackage(Path("c.tga")).ok);
  EXPECT_EQ(RE::GetImageWork().comparisons - before.comparisons, kCount);
  EXPECT_EQ(RE::GetImageWork().decodes - before.decodes, 0u) << "every image is on the GPU already";
}

// Cancelled anywhere in the load (reading the members, or decoding the
// images), the package leaves everything as it was; the same package then
// loads whole.
TEST_F(ManyMaterialsTest, ACancelledLoadLeavesTheToolAsItWas) {
  constexpr uint32_t kCount = 2048;
  WriteFile(Path("p.tga"), Package(0, kCount));
  // A full load, counting the questions asked before the first image was
  // decoded (while the members were read).
  Open(kStatic);
  int reading = 0, asked = 0;
  const uint64_t decodes = RE::GetImageWork().decodes;
  ASSERT_TRUE(meshwright::LoadModelPackage(Path("p.tga"), [&] {
                ++asked;
                if (RE::GetImageWork().decodes == decodes) ++reading;
                return true;
              }).ok);
  ASSERT_GT(reading, int(kCount)) << "the members ask before every record";
  ASSERT_GT(asked, reading + int(kCount) - 1) << "and once an image at least while decoding";

  struct Case {
    const char* when;
    std::function<bool(int asked, uint64_t decoded)> cancel;
  } cases[] = {
      {"first question", [](int n, uint64_t) { return n >= 1; }},
      {"reading the members", [&](int n, uint64_t) { return n >= reading / 2; }},
      {"halfway through the images", [](int, uint64_t d) { return d >= kCount / 2; }},
      {"after the last image", [](int, uint64_t d) { return d >= kCount; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    Open(kStatic);
    const Held before = Now();
    const uint64_t start = RE::GetImageWork().decodes;
    int n = 0;
    bool said = false;
    const meshwright::Outcome r = meshwright::LoadModelPackage(Path("p.tga"), [&] {
      EXPECT_FALSE(said) << "asked again after the cancel";
      said = c.cancel(++n, RE::GetImageWork().decodes - start);
      return !said;
    });
    EXPECT_TRUE(said);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "") << "a cancel is no failure to report";
    EXPECT_TRUE(Now() == before);
    EXPECT_TRUE(State().modelReady);
  }
  const meshwright::Outcome r = meshwright::LoadModelPackage(Path("p.tga"));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(State().currentModel->GetMaterials().size(), kCount);
  EXPECT_EQ(RE::MaterialManager::GetCount(), int(kCount));
}

TEST_F(PackageFileTest, SavedFileIsThePrefixThenTheLibraryArchive) {
  Open(kStatic);
  const std::string path = Path("model.tga");
  const meshwright::Outcome r = meshwright::SaveModelPackage(path, meshwright::kPackagePixel);
  ASSERT_TRUE(r.ok) << r.message;
  const std::vector<uint8_t> file = ReadFile(path);
  const std::vector<uint8_t> archive = LibraryArchive();
  ASSERT_EQ(file.size(), archive.size() + 23);
  const uint8_t head[27] = {0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                            0x01, 0x00, 0x20, 0x08, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x50, 0x4B, 0x03, 0x04};
  EXPECT_EQ(std::memcmp(file.data(), head, sizeof head), 0);
  EXPECT_TRUE(std::equal(archive.begin(), archive.end(), file.begin() + 23));
  // JIX's renderer would take it from a table's images.
  EXPECT_TRUE(Tools::LooksLikeModelPackage(file.data(), file.size()));
  EXPECT_TRUE(meshwright::IsModelPackageFile(file.data(), file.size()));
  // Written whole and renamed: nothing else is left in the folder.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1);
}

// stb_image's TGA reader (another program's decoder) sees one opaque
// magenta pixel.
TEST_F(PackageFileTest, AnImageReaderSeesOneMagentaPixel) {
  Open(kStatic);
  const std::string path = Path("model.tga");
  ASSERT_TRUE(meshwright::SaveModelPackage(path, meshwright::kPackagePixel).ok);
  int w = 0, h = 0, channels = 0;
  unsigned char* px = stbi_load(path.c_str(), &w, &h, &channels, 4);
  ASSERT_NE(px, nullptr) << stbi_failure_reason();
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(channels, 4);
  const unsigned char magenta[4] = {255, 0, 255, 255};
  EXPECT_EQ(std::memcmp(px, magenta, 4), 0);
  stbi_image_free(px);
}

TEST_F(PackageFileTest, SavingOverAnOlderFileReplacesItWhole) {
  Open(kStatic);
  const std::string path = Path("model.tga");
  WriteFile(path, std::vector<uint8_t>(1 << 20, 0x5A));  // longer than any package here
  ASSERT_TRUE(meshwright::SaveModelPackage(path, meshwright::kPackagePixel).ok);
  EXPECT_EQ(ReadFile(path), Wrapped(LibraryArchive()));
}

// Saving onto a symbolic link (a chain of two, relative) replaces the file
// the links point to and keeps its permissions; the links stay links. A
// link to nothing yet makes the file it names.
TEST_F(PackageFileTest, SavingThroughSymbolicLinksReplacesTheirFileAndKeepsItsMode) {
  Open(kStatic);
  fs::create_directory(Path("real"));
  const std::string file = Path("real/model.tga");
  WriteFile(file, {1, 2, 3});
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real/model.tga", Path("link.tga"));
  fs::create_symlink("link.tga", Path("again.tga"));
  ASSERT_TRUE(meshwright::SaveModelPackage(Path("again.tga"), meshwright::kPackagePixel).ok);
  EXPECT_TRUE(fs::is_symlink(Path("again.tga")));
  EXPECT_TRUE(fs::is_symlink(Path("link.tga")));
  EXPECT_EQ(fs::read_symlink(Path("link.tga")), "real/model.tga");
  EXPECT_EQ(ReadFile(file), Wrapped(LibraryArchive()));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(Path("real"))) ++entries;
  EXPECT_EQ(entries, 1) << "nothing left beside the file";

  fs::create_symlink("real/new.tga", Path("dangling.tga"));
  ASSERT_TRUE(meshwright::SaveModelPackage(Path("dangling.tga"), meshwright::kPackagePixel).ok);
  EXPECT_TRUE(fs::is_symlink(Path("dangling.tga")));
  EXPECT_EQ(ReadFile(Path("real/new.tga")), Wrapped(LibraryArchive()));

  // Links in a loop name no file: the save fails and reports it.
  fs::create_symlink("loop2.tga", Path("loop1.tga"));
  fs::create_symlink("loop1.tga", Path("loop2.tga"));
  const meshwright::Outcome r = meshwright::SaveModelPackage(Path("loop1.tga"), meshwright::kPackagePixel);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(fs::is_symlink(Path("loop1.tga")));
}

// The package names the model by its file name, not by the folders it was
// opened from on the author's machine, and no other name carries them:
// the OpenGEX and X3D readers name the root node after the path they read.
TEST_F(PackageFileTest, ThePackageNamesTheModelByItsFileName) {
  struct Case {
    const char* file;
    const char* root;
  } cases[] = {{"OBJ/cube_usemtl.obj", "cube_usemtl.obj"},
               {"OpenGEX/Example.ogex", "Example.ogex"},
               {"X3D/ComputerKeyboard.x3d", "ComputerKeyboard.x3d"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = kModels + c.file;
    // The nodes as Assimp reads them, each named as the file names it.
    Assimp::Importer reference;
    const aiScene* scene = reference.ReadFile(path, 0);
    ASSERT_NE(scene, nullptr);
    std::vector<std::string> want;
    std::vector<const aiNode*> stack = {scene->mRootNode};
    while (!stack.empty()) {
      const aiNode* n = stack.back();
      stack.pop_back();
      want.push_back(n == scene->mRootNode && std::string(n->mName.C_Str()) == path ? c.root : n->mName.C_Str());
      for (unsigned k = 0; k < n->mNumChildren; ++k) stack.push_back(n->mChildren[k]);
    }
    std::sort(want.begin(), want.end());
    auto nodeNames = [] {
      std::vector<std::string> names;
      for (const auto& n : State().currentModel->GetModel()->GetSkeleton()->nodes) names.push_back(n.name);
      std::sort(names.begin(), names.end());
      return names;
    };

    Open(path);
    EXPECT_EQ(State().currentModel->GetModel()->GetName(), c.root);
    EXPECT_EQ(State().currentModel->GetModel()->GetSkeleton()->nodes.at(0).name, c.root);
    EXPECT_EQ(nodeNames(), want);
    ASSERT_TRUE(meshwright::SaveModelPackage(Path("model.tga"), meshwright::kPackagePixel).ok);
    const std::vector<uint8_t> file = ReadFile(Path("model.tga"));
    const std::string folderName = fs::path(path).parent_path().string();
    EXPECT_EQ(std::search(file.begin(), file.end(), folderName.begin(), folderName.end()), file.end())
        << "the folder is not in the package";
    ASSERT_TRUE(meshwright::LoadModelPackage(Path("model.tga")).ok);
    EXPECT_EQ(State().currentModel->GetModel()->GetName(), c.root);
    EXPECT_EQ(nodeNames(), want);
  }
}

// A save that cannot complete reports it and leaves what the path held.
TEST_F(PackageFileTest, AFailedSaveLeavesTheOldFile) {
  const std::string path = Path("model.tga");
  const std::vector<uint8_t> old = {1, 2, 3, 4, 5};
  WriteFile(path, old);
  meshwright::Outcome r = meshwright::SaveModelPackage(path, meshwright::kPackagePixel);
  EXPECT_FALSE(r.ok) << "no model: nothing to save";
  EXPECT_FALSE(r.message.empty());
  EXPECT_EQ(ReadFile(path), old);

  Open(kStatic);
  WriteFile(Path("plain"), old);
  r = meshwright::SaveModelPackage(Path("plain/model.tga"), meshwright::kPackagePixel);
  EXPECT_FALSE(r.ok) << "a file stands where the folder should be";
  EXPECT_NE(r.message.find("plain/model.tga"), std::string::npos) << r.message;
  EXPECT_EQ(ReadFile(Path("plain")), old);
}

TEST_F(PackageFileTest, LoadReplacesTheModelWithTheSavedOne) {
  Open(kStatic);
  RE::ModelToDraw* first = State().currentModel;
  std::vector<std::string> names;
  for (RE::PartMaterial* m : first->GetMaterials()) names.push_back(m->GetName());
  ASSERT_GE(names.size(), 2u);
  first->GetMaterials()[1]->GetParamsToDraw()->Kd = glm::vec4(0.25f, 0.5f, 0.75f, 1.0f);
  const std::string path = Path("model.tga");
  ASSERT_TRUE(meshwright::SaveModelPackage(path, meshwright::kPackagePixel).ok);
  State().currentAnimation = 0;

  const meshwright::Outcome r = meshwright::LoadModelPackage(path);
  ASSERT_TRUE(r.ok) << r.message;
  RE::ModelToDraw* loaded = State().currentModel;
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(RE::GetNumOfModels(), 1) << "the old model is gone";
  EXPECT_EQ(RE::GetNumOfModelsToDraw(), 1);
  ASSERT_EQ(loaded->GetMaterials().size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(loaded->GetMaterials()[i]->GetName(), names[i]);
  EXPECT_EQ(loaded->GetMaterials()[1]->GetParamsToDraw()->Kd, glm::vec4(0.25f, 0.5f, 0.75f, 1.0f));
  EXPECT_EQ(State().drawList.size(), loaded->GetObjToDraw().size());
  EXPECT_EQ(State().currentAnimation, -1);
  EXPECT_TRUE(State().modelReady);
}

// Files that are not packages, or packages that cannot be shown whole:
// refused with a message, the current model untouched.
TEST_F(PackageFileTest, RefusedFilesLeaveTheCurrentModel) {
  Open(kStatic);
  const std::vector<uint8_t> good = Wrapped(LibraryArchive());

  // Packages of zero and of two models, made with the library's writers.
  // The one without models still carries a model's materials and vertex
  // data, which a refusal must take back as well.
  std::vector<uint8_t> none, two;
  {
    meshwright::State() = meshwright::ModelState{};
    RE::ReleaseAllModels();
    Tools::AlignedMemory mem;
    {
      std::unique_ptr<Assimp::IOSystem> zip(Tools::GetZipHandler(&mem));
      Open(kStatic);
      ASSERT_TRUE(RE::MaterialManager::SaveMaterials(zip.get()));
      ASSERT_TRUE(RE::VertexManager::SaveVBO(zip.get()));
      meshwright::State() = meshwright::ModelState{};
      RE::ReleaseAllModels();
      ASSERT_TRUE(RE::SaveModels(zip.get()));
    }
    none = Wrapped({mem.data(), mem.data() + mem.size()});
    RE::Import::ImportedModel a, b;
    ASSERT_TRUE(a.Load(kStatic.c_str(), nullptr, nullptr, true));
    ASSERT_TRUE(b.Load(kStatic.c_str(), nullptr, nullptr, true));
    RE::ModelToDraw::Create(&a, nullptr);
    RE::ModelToDraw::Create(&b, nullptr);
    two = Wrapped(LibraryArchive());
    RE::ReleaseAllModels();
  }
  Open(kStatic);

  std::vector<uint8_t> plainTga;
  {
    uint32_t pixel = 0xFF00FF00u;
    Tools::CImage img(1, 1, 4, 4, &pixel);
    Tools::AlignedMemory enc;
    ASSERT_TRUE(Tools::EncodeTGA(img, enc));
    plainTga.assign(enc.data(), enc.data() + enc.size());
    ASSERT_EQ(plainTga.size(), 23u);
    plainTga.insert(plainTga.end(), good.begin() + 23, good.end());  // even with a package after it
  }
  // An archive without members: the exact prefix, but nothing JIX would
  // recognise after it.
  std::vector<uint8_t> emptyZip;
  {
    Tools::AlignedMemory mem;
    delete Tools::GetZipHandler(&mem);
    emptyZip = Wrapped({mem.data(), mem.data() + mem.size()});
    ASSERT_GT(emptyZip.size(), 23u);
  }
  std::vector<uint8_t> badModels = good;
  {
    // Damage the models member, the last one written: its tag.
    const char tag[4] = {'V', 'X', 'M', 'D'};
    auto it = std::search(badModels.begin(), badModels.end(), tag, tag + 4);
    ASSERT_NE(it, badModels.end());
    *it = 'Q';
  }

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"prefix only", std::vector<uint8_t>(good.begin(), good.begin() + 23)},
      {"plain TGA", plainTga},
      {"empty archive", emptyZip},
      {"no models", none},
      {"two models", two},
      {"damaged models member", badModels},
      {"archive without prefix", std::vector<uint8_t>(good.begin() + 23, good.end())},
  };
  for (size_t at : {0u, 2u, 7u, 12u, 14u, 16u, 17u, 18u, 19u, 22u}) {
    std::vector<uint8_t> flipped = good;
    flipped[at] ^= 0x01;
    cases.push_back({"flipped prefix byte", flipped});
  }

  RE::ModelToDraw* before = State().currentModel;
  const size_t drawn = State().drawList.size();
  const int materials = RE::MaterialManager::GetCount();
  const int blocks = RE::VertexManager::GetBlockCount();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].name) + " #" + std::to_string(i));
    const std::string path = Path("case.tga");
    WriteFile(path, cases[i].bytes);
    const meshwright::Outcome r = meshwright::LoadModelPackage(path);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(State().currentModel, before);
    EXPECT_EQ(State().drawList.size(), drawn);
    EXPECT_TRUE(State().modelReady);
    EXPECT_EQ(RE::GetNumOfModels(), 1);
    EXPECT_EQ(RE::MaterialManager::GetCount(), materials) << "a refused package adds no materials";
    EXPECT_EQ(RE::VertexManager::GetBlockCount(), blocks);
  }
  const meshwright::Outcome missing = meshwright::LoadModelPackage(Path("none.tga"));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(State().currentModel, before);
  // The good bytes still load.
  WriteFile(Path("good.tga"), good);
  EXPECT_TRUE(meshwright::LoadModelPackage(Path("good.tga")).ok);
}

}  // namespace
