// The model reader apart from the tool: hostile model files (made here) are
// refused with the reason the reader stopped for, the tool keeps its model
// and goes on opening others; a model read apart is the model an import in
// this process gives, to the last bit; a read is cancelled on request.
#include <zlib.h>

#include <cstring>
#include <fstream>

#include <assimp/IOSystem.hpp>

#include "tool_fixture.h"

namespace {

using namespace tooltest;
using meshwright::State;
namespace RE = ReJIX::RE;
namespace Tools = ReJIX::Tools;

void Put(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
template <typename T>
void Put(std::string& out, T v) {
  Put(out, &v, sizeof v);
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// MS-ZIP compressed DirectX: 131,001 blocks, whose output room the reader
// sizes as a 32-bit count of 32,786 bytes a block (it wraps to 31 KB), and
// whose first two blocks unpack to 32,000 bytes each.
std::string MsZipX() {
  std::string out = "xof 0303tzip0032";
  out.append(6, '\0');
  const uint16_t stored = 32000;
  for (int i = 0; i < 2; ++i) {
    Put<uint16_t>(out, uint16_t(5 + stored));
    out += "CK";
    out += '\x01';  // the last block of its stream, stored
    Put<uint16_t>(out, stored);
    Put<uint16_t>(out, uint16_t(~stored));
    out.append(stored, 'x');
  }
  for (int i = 2; i < 131001; ++i) {
    Put<uint16_t>(out, 1);
    out += "CK";
    out += '\0';
  }
  return out;
}

// An Assimp binary dump (zlib-packed) of a chain of 1,000,000 nodes.
std::string DeepAssbin() {
  constexpr int kDepth = 1000000;
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  auto node = [&](uint32_t children) {
    std::string n;
    Put<uint32_t>(n, 0x123C);  // node chunk, its size unread
    Put<uint32_t>(n, 0);
    Put<uint32_t>(n, 0);  // an empty name
    Put(n, identity, sizeof identity);
    Put<uint32_t>(n, children);
    Put<uint32_t>(n, 0);  // meshes
    Put<uint32_t>(n, 0);  // metadata
    return n;
  };
  std::string scene;
  Put<uint32_t>(scene, 0x1239);  // scene chunk
  for (int i = 0; i < 8; ++i) Put<uint32_t>(scene, 0);  // size, flags and six counts
  scene += Repeat(node(1), kDepth - 1) + node(0);
  std::string out = "ASSIMP.binary-dump.";
  out.resize(44, ' ');
  for (uint32_t v : {1u, 0u, 0u, 0u}) Put<uint32_t>(out, v);  // version 1.0, revision, flags
  Put<uint16_t>(out, 0);  // not shortened
  Put<uint16_t>(out, 1);  // compressed
  out.append(256 + 128 + 64, '\0');
  Put<uint32_t>(out, uint32_t(scene.size()));
  uLongf packed = compressBound(uLong(scene.size()));
  std::string z(packed, '\0');
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &packed, reinterpret_cast<const Bytef*>(scene.data()),
                uLong(scene.size()), 9) != Z_OK)
    return {};
  z.resize(packed);
  return out + z;
}

// glTF nodes that name their child twice, 26 levels: 2^26 instances.
std::string SharedGltf() {
  std::string nodes;
  for (int i = 0; i < 26; ++i) nodes += "{\"children\":[" + std::to_string(i + 1) + "," + std::to_string(i + 1) + "]},";
  return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" + nodes +
         "{\"name\":\"leaf\"}]}";
}

// COLLADA of 50,000 nodes of one id and 50,000 instances of it: the
// nesting scan that runs before Assimp pairs every instance with every
// namesake.
std::string NamesakesDae() {
  return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
         "version=\"1.4.1\"><library_nodes>" +
         Repeat("<node id=\"n\"/>", 50000) +
         "</library_nodes><library_visual_scenes><visual_scene id=\"s\"><node>" +
         Repeat("<instance_node url=\"#n\"/>", 50000) +
         "</node></visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene>"
         "</COLLADA>\n";
}

const std::string kCrashed = "the model reader crashed on it (";

class ModelReaderTest : public ToolTest {
 protected:
  // The file's text written beside the others; its path.
  std::string Make(const std::string& name, const std::string& bytes) {
    const std::string path = Path(name);
    EXPECT_TRUE(WriteBytes(path, bytes)) << path;
    return path;
  }

  struct Hostile {
    std::string file;
    meshwright::ReaderLimits limits;
    std::string reason;  // the whole reason, or its start when it ends in "("
  };
  // Each file is refused with its reason; the model shown stays, with its
  // animations, and the next file opens.
  void ExpectRefused(const std::vector<Hostile>& cases) {
    Open(kSkinned);
    RE::ModelToDraw* shown = State().currentModel;
    const size_t drawn = State().drawList.size();
    const size_t animations = shown->GetModel()->GetAnimations().size();
    for (const Hostile& c : cases) {
      SCOPED_TRACE(c.file);
      State().readerLimits = c.limits;
      const meshwright::Outcome r = meshwright::OpenModel(c.file, 1, "JIX_anim_diffuse_normal");
      EXPECT_FALSE(r.ok);
      const std::string head = "Cannot open the model \"" + c.file + "\": ";
      ASSERT_EQ(r.message.rfind(head, 0), 0u) << r.message;
      const std::string reason = r.message.substr(head.size());
      if (c.reason.back() == '(')
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
      else
        EXPECT_EQ(reason, c.reason);
      EXPECT_EQ(State().currentModel, shown);
      EXPECT_EQ(State().drawList.size(), drawn);
      EXPECT_TRUE(State().modelReady);
      EXPECT_EQ(RE::GetNumOfModels(), 1);
      EXPECT_EQ(shown->GetModel()->GetAnimations().size(), animations);
    }
    State().readerLimits = {};
    Open(kStatic);
    EXPECT_NE(State().currentModel, shown);
    EXPECT_EQ(RE::GetNumOfModels(), 1);
  }
};

// Suites of their own: the test runs take one suite each, side by side.
class ReaderCrashTest : public ModelReaderTest {};
class ReaderBoundTest : public ModelReaderTest {};

// A crash of the reader's stack, memory it corrupts, an abort: each refuses
// the file (as a model or its animations) with the signal or error it died of.
TEST_F(ReaderCrashTest, FilesThatCrashTheReaderAreRefused) {
  const std::string x3d = Make("use.x3d",
                               "<X3D><Scene><Group DEF=\"a\"><Transform DEF=\"b\"/><Transform USE=\"b\"/>"
                               "</Group><Group USE=\"a\"/></Scene></X3D>\n");
  ExpectRefused({{Make("deep.assbin", DeepAssbin()), {}, kCrashed},
                 {Make("blocks.x", MsZipX()), {}, kCrashed},
                 {x3d, {}, kCrashed + "Aborted)"}});
  // Animations are read apart as well.
  std::vector<RE::Animation*>& list = State().currentModel->GetModel()->GetAnimations();
  const size_t had = list.size();
  const meshwright::Outcome r = meshwright::ImportAnimation(x3d);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "Cannot import animations from \"" + x3d + "\": " + kCrashed + "Aborted)");
  EXPECT_EQ(list.size(), had);
}

// Memory without end (Assimp's instances, the nesting scan's pairs) and a
// read without end (a scene loading a PLY header that never ends) stop at
// the reader's bounds, each told.
TEST_F(ReaderBoundTest, FilesThatExhaustTheReaderAreRefused) {
  Make("noend.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n");
  // The reader fills memory up to the bound before it is stopped: 192 MB
  // is about twice what it holds once the COLLADA text is read (before the
  // scan's pairs); every MB above that is CPU spent filling it.
  const meshwright::ReaderLimits small{uint64_t(192) << 20, 60};
  ExpectRefused({{Make("shared.gltf", SharedGltf()), small, "the model reader ran out of its 192 MB"},
                 {Make("names.dae", NamesakesDae()), small, "the model reader ran out of its 192 MB"},
                 {Make("loads.lws", "LWSC\n3\n\nFirstFrame 1\nLastFrame 1\n\nLoadObjectLayer 1 noend.ply\n"),
                  {uint64_t(2) << 30, 1},
                  "the model reader stopped after 1 s"}});
}

// What the tool holds of a model, to the last bit: its package (vertices,
// indices, materials and images, nodes, bones, animations at 32 bits), the
// texture paths as the model names them, and the animations' key times.
struct Held {
  std::vector<uint8_t> package;
  std::vector<std::string> sources;
  std::vector<double> times;
  bool operator==(const Held&) const = default;
};

Held Hold(const RE::Model* model) {
  Held h;
  Tools::AlignedMemory bytes;
  {
    std::unique_ptr<Assimp::IOSystem> zip(Tools::GetZipHandler(&bytes));
    EXPECT_TRUE(zip && RE::MaterialManager::SaveMaterials(zip.get()) && RE::VertexManager::SaveVBO(zip.get()) &&
                RE::SaveModels(zip.get()));
  }
  h.package.assign(bytes.data(), bytes.data() + bytes.size());
  for (const RE::PartMaterial* m : model->GetMaterials())
    for (int s = 0; s < RE::PartMaterial::kTextureSlots; ++s) h.sources.push_back(m->GetTextureSrc(s));
  for (const RE::Animation* a : model->GetAnimations()) {
    h.times.push_back(a->GetDurationSeconds());
    for (const RE::Animation::Channel& c : a->GetChannels()) {
      for (const auto& k : c.position) h.times.push_back(k.time);
      for (const auto& k : c.rotation) h.times.push_back(k.time);
      for (const auto& k : c.scale) h.times.push_back(k.time);
    }
  }
  return h;
}

std::vector<std::string> LoggedWarnings(const std::string& log, const std::string& path) {
  std::ifstream in(log);
  std::vector<std::string> out;
  const std::string mark = "import " + path + ": ";
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(mark);
    if (at != std::string::npos) out.push_back(line.substr(at + mark.size()));
  }
  return out;
}

// Models read apart are what this process's own import gives: the same
// package bytes, texture paths, key times and warnings; the animations of a
// file imported onto its own model are its model's animations.
TEST_F(ModelReaderTest, AModelReadApartIsTheModelImportedHere) {
  const int program = RE::ShaderManager::FindProgram("JIX_anim_diffuse_normal");
  for (const std::string& file : {kSkinned, kStatic, kModels + "FBX/huesitos.fbx", kModels + "Collada/duck.dae",
                                  kModels + "OBJ/spider.obj"}) {
    SCOPED_TRACE(file);
    Held here;
    std::vector<std::string> warnings;
    {
      RE::Import::ImportedModel imp;
      ASSERT_TRUE(imp.Load(file.c_str(), nullptr, nullptr, true)) << imp.GetError();
      warnings = imp.GetWarnings();
      const std::string name = meshwright::ChooseProgramName(program, "JIX_anim_diffuse_normal", imp.HasBones(),
                                                             imp.HasAnimation());
      RE::ModelToDraw* m = RE::ModelToDraw::Create(&imp, name.c_str());
      ASSERT_NE(m, nullptr);
      here = Hold(m->GetModel());
      RE::ModelToDraw::Remove(m);
    }
    ASSERT_EQ(RE::GetNumOfModels(), 0);
    const std::string log = Path("reader.log");
    ASSERT_TRUE(Tools::dbg::CreateLog(log.c_str()));
    const meshwright::Outcome r = meshwright::OpenModel(file, program, "JIX_anim_diffuse_normal");
    Tools::dbg::CloseLog();
    ASSERT_TRUE(r.ok) << r.message;
    const Held apart = Hold(State().currentModel->GetModel());
    EXPECT_EQ(apart.sources, here.sources);
    EXPECT_EQ(apart.times, here.times);
    EXPECT_TRUE(apart.package == here.package) << "packages of " << apart.package.size() << " and "
                                               << here.package.size() << " bytes differ";
    EXPECT_EQ(LoggedWarnings(log, file), warnings);

    std::vector<RE::Animation*>& list = State().currentModel->GetModel()->GetAnimations();
    const size_t own = list.size();
    if (own == 0) {
      EXPECT_FALSE(meshwright::ImportAnimation(file).ok);
    } else {
      ASSERT_TRUE(meshwright::ImportAnimation(file).ok);
      ASSERT_EQ(list.size(), 2 * own);
      for (size_t a = 0; a < own; ++a) {
        EXPECT_EQ(list[own + a]->GetName(), list[a]->GetName());
        EXPECT_EQ(list[own + a]->GetDurationSeconds(), list[a]->GetDurationSeconds());
        EXPECT_EQ(list[own + a]->GetSkeleton(), list[a]->GetSkeleton());
        std::vector<glm::mat4> mine, imported;
        for (double t : {0.0, 0.37, 1.0}) {
          list[a]->ComputePose(t * list[a]->GetDuration(), glm::mat4(1.0f), mine);
          list[own + a]->ComputePose(t * list[a]->GetDuration(), glm::mat4(1.0f), imported);
          EXPECT_EQ(mine, imported);
        }
      }
    }
    RE::ModelToDraw::Remove(State().currentModel);
    State() = meshwright::ModelState{};
  }
}

// A read cancelled while it runs stops at once (its bound is a minute away)
// and leaves the model shown, without a message to show.
TEST_F(ModelReaderTest, ACancelledReadStopsTheReaderAndKeepsTheModel) {
  Open(kStatic);
  RE::ModelToDraw* shown = State().currentModel;
  Make("noend.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n");
  const std::string lws = Make("loads.lws", "LWSC\n3\n\nLoadObjectLayer 1 noend.ply\n");
  int calls = 0;
  const meshwright::Outcome r = meshwright::OpenModel(lws, 1, "JIX_anim_diffuse_normal", [&] { return ++calls < 20; });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(calls, 20);
  EXPECT_EQ(State().currentModel, shown);
  EXPECT_TRUE(State().modelReady);
}

}  // namespace
