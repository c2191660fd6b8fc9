// Model packages as a table carries them (a 1 x 1 TGA, then a zip of the
// rendering library's members) and the custom-model frame's gates. A good
// package is registered and makes instances; wrong header bytes, a package
// without models and damaged ones are refused without harm.
#include <thread>

#include "entry/dllmain.h"  // SwapBufferCount
#include "rejix/tools.h"
#include "model_fixture.h"
#include "render/models/model_frame.h"
#include "render/models/model_packages.h"
#include "core/script_flags.h"  // ScriptKnowsJix, ScriptUsesModels

using namespace RE;
using modelfix::ModelFixture;

namespace {

namespace Tools = ReJIX::Tools;
using ReJIX::RE::GetModel;
using ReJIX::RE::GetNumOfModels;
using ReJIX::RE::MaterialManager;
using ReJIX::RE::ReleaseAllModels;
using ReJIX::RE::SaveModels;
using ReJIX::RE::VertexManager;

class Packages : public ModelFixture {
 protected:
  // The fixture model saved as a package, wrapped as a table image.
  std::vector<uint8_t> WrappedPackage() {
    Tools::AlignedMemory zipBytes;
    Assimp::IOSystem* zip = Tools::GetZipHandler(&zipBytes);
    EXPECT_NE(zip, nullptr);
    EXPECT_TRUE(MaterialManager::SaveMaterials(zip));
    EXPECT_TRUE(VertexManager::SaveVBO(zip));
    EXPECT_TRUE(SaveModels(zip));
    delete zip;
    return Wrap(zipBytes.data(), zipBytes.size());
  }
  static std::vector<uint8_t> Wrap(const void* zip, size_t size) {
    std::vector<uint8_t> out(Tools::kPackagePrefix, Tools::kPackagePrefix + Tools::kPackagePrefixSize);
    const auto* p = static_cast<const uint8_t*>(zip);
    out.insert(out.end(), p, p + size);
    return out;
  }
  // A package's bytes, then the library emptied, as at a game start.
  std::vector<uint8_t> FreshPackage() {
    std::vector<uint8_t> bytes = WrappedPackage();
    ReleaseModelInstances();
    ClearModelPackages();
    ReleaseAllModels();
    return bytes;
  }
  bool Load(const char* name, const std::vector<uint8_t>& bytes) {
    return LoadModelPackageFromImage(name, bytes.data(), int(bytes.size()));
  }
  bool Makes(const char* package) {
    const float v[6] = {0, 0, 0, 0, 0, 0};
    Run(ModelCommand::Create(CREATE, std::string("from_") + package, package, v, 0, false));
    return FindModelInstance(std::string("from_") + package) != nullptr;
  }
};

TEST_F(Packages, AGoodPackageIsRegisteredAndMakesInstances) {
  const std::vector<uint8_t> bytes = FreshPackage();
  EXPECT_TRUE(Load("Crate", bytes));
  const ModelPackage* p = FindModelPackage("Crate");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->modelCount, 1);
  EXPECT_EQ(GetModel(p->firstModel)->GetNumMeshes(), 2);
  EXPECT_TRUE(Makes("Crate"));
  // The same name again: the second replaces the entry, both stay loaded.
  EXPECT_TRUE(Load("Crate", bytes));
  EXPECT_EQ(FindModelPackage("Crate")->firstModel, p->firstModel);
  EXPECT_EQ(GetNumOfModels(), 2);
}

TEST_F(Packages, ImagesThatAreNoPackagesOrBadOnesAreRefusedCleanly) {
  const std::vector<uint8_t> good = FreshPackage();
  const int modelsBefore = GetNumOfModels();

  // Header bytes: another signature after the prefix, or 40 bytes only.
  std::vector<uint8_t> wrongHeader = good;
  wrongHeader[23] = 'Q';
  std::vector<uint8_t> small(good.begin(), good.begin() + 40);
  // No models: a real zip without the library's members.
  Tools::AlignedMemory other;
  Assimp::IOSystem* zip = Tools::GetZipHandler(&other);
  ASSERT_NE(zip, nullptr);
  ASSERT_TRUE(Tools::SaveFileFromMemory("hello", 5, "readme.txt", zip));
  delete zip;
  const std::vector<uint8_t> noModels = Wrap(other.data(), other.size());
  // Damaged: cut in half, and bytes overwritten inside the members.
  const std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() / 2));
  std::vector<uint8_t> scrambled = good;
  for (size_t i = 23 + 64; i + 64 < scrambled.size(); i += 37) scrambled[i] ^= 0x5A;

  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
    int registered;  // 1: an entry (one without models is never found), 0: none, -1: either
  } cases[] = {{"wrong header", &wrongHeader, 0},
               {"forty bytes", &small, 0},
               {"no models", &noModels, 1},
               {"cut", &cut, -1},
               {"scrambled", &scrambled, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Load(c.name, *c.bytes)) << "the scan goes on";
    if (c.registered >= 0) {
      EXPECT_EQ(ModelPackages().count(c.name), size_t(c.registered));
    }
    EXPECT_EQ(FindModelPackage(c.name), nullptr);
    EXPECT_FALSE(Makes(c.name));
  }
  EXPECT_EQ(GetNumOfModels(), modelsBefore);
  EXPECT_TRUE(LoadModelPackageFromImage("null", nullptr, 100));
  // The good one still loads after all that.
  EXPECT_TRUE(Load("Crate", good));
  EXPECT_TRUE(Makes("Crate"));
}

TEST_F(Packages, TheFrameRunsCommandsOnlyWhenTheScriptAsks) {
  const bool knows = ScriptKnowsJix, uses = ScriptUsesModels;
  ModelCommands().Push(Create("gated"));
  struct Step {
    bool knows, uses;
    bool ready;  // set-up done after the frame
    size_t queued;
  } steps[] = {{false, false, false, 1}, {false, true, false, 1}, {true, false, false, 1}, {true, true, true, 0}};
  for (const Step& s : steps) {
    ScriptKnowsJix = s.knows;
    ScriptUsesModels = s.uses;
    EXPECT_EQ(CustomModelsFrame(nullptr), 0);
    EXPECT_EQ(ModelsReady, s.ready) << s.knows << s.uses;
    EXPECT_EQ(ModelCommands().Count(), s.queued) << s.knows << s.uses;
  }
  EXPECT_NE(FindModelInstance("gated"), nullptr) << "the waiting command ran once the frame was ready";
  // Game end: everything let go; the next game sets up again.
  ReleaseCustomModels();
  EXPECT_FALSE(ModelsReady);
  EXPECT_TRUE(ModelInstances().empty());
  EXPECT_TRUE(ModelDrawList().empty());
  EXPECT_EQ(GetNumOfModels(), 0);
  ScriptKnowsJix = knows;
  ScriptUsesModels = uses;
}

TEST_F(Packages, TheFirstMaterialCallOfAFrameUpdatesAnimationsOnce) {
  Run(Create("walker"));
  ModelInstance* inst = FindModelInstance("walker");
  ASSERT_NE(inst, nullptr);
  ASSERT_EQ(inst->AnimationCount(), 1);
  Run(ModelCommand::Animate("walker", "A", RESET, true), ModelClockNow());
  auto* bones = static_cast<uint8_t*>(inst->bones->GetUniformMemoryAdress("Bones"));
  const size_t at = size_t(inst->parts[0]->firstBone) * sizeof(glm::mat4), bytes = 2 * sizeof(glm::mat4);
  const int saved = SwapBufferCount;
  SwapBufferCount = 5000;
  DrawModels(nullptr);
  const double first = inst->lastUpdate;
  const std::vector<uint8_t> pose(bones + at, bones + at + bytes);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  DrawModels(nullptr);
  EXPECT_EQ(inst->lastUpdate, first) << "later material calls of the frame do not update again";
  ++SwapBufferCount;
  DrawModels(nullptr);
  EXPECT_GT(inst->lastUpdate, first);
  EXPECT_NE(std::vector<uint8_t>(bones + at, bones + at + bytes), pose) << "the bones moved on";
  SwapBufferCount = saved;
}

}  // namespace
