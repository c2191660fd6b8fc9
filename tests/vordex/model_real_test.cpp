// Models written by other tools (Assimp's test models, Debian package
// assimp-testmodels) carried through the import and a package, and files
// made with Assimp's exporter for what no shipped model shows.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <assimp/Exporter.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/cexport.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <pthread.h>

#include <cstdio>
#include <functional>
#include <cstring>
#include <filesystem>
#include <map>
#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "gltf_fixture.h"
#include "model_internal.h"
#include "rejix/model.h"
#include "rejix/tools.h"
#include "stack_thread.h"

using namespace ReJIX;
using namespace ReJIX::RE;

namespace {

const std::string kModels = "/usr/share/assimp/models/";

Tools::AlignedMemory SavePackage() {
  Tools::AlignedMemory out;
  Assimp::IOSystem* zip = Tools::GetZipHandler(&out);
  EXPECT_NE(zip, nullptr);
  EXPECT_TRUE(MaterialManager::SaveMaterials(zip));
  EXPECT_TRUE(VertexManager::SaveVBO(zip));
  EXPECT_TRUE(SaveModels(zip));
  delete zip;
  return out;
}

bool LoadPackage(const Tools::AlignedMemory& bytes) {
  Assimp::IOSystem* zip = Tools::GetZipHandler(bytes.data(), bytes.size(), "rb");
  if (!zip) return false;
  bool ok = MaterialManager::LoadMaterials(zip);
  ok = ok && VertexManager::LoadVBO(zip);
  ok = ok && LoadModels(zip);
  delete zip;
  return ok;
}

bool HasWarning(const Import::ImportedModel& imp, const std::string& part) {
  for (const std::string& w : imp.GetWarnings())
    if (w.find(part) != std::string::npos) return true;
  return false;
}

// What a model shows: meshes, vertices, bounds, poses along its animations.
struct Snapshot {
  std::vector<float> bbox;
  std::vector<std::vector<float>> vertices;  // per mesh, its vertex range
  std::vector<uint32_t> indexCounts;
  std::vector<float> durations;
  std::vector<std::vector<glm::mat4>> poses;  // per animation, at 0, 1/3, 1 of it
  std::vector<size_t> textureBytes;
};

Snapshot Take(const Model* m) {
  Snapshot s;
  s.bbox.assign(m->GetBoundingBox(), m->GetBoundingBox() + 6);
  for (const Mesh* mesh : m->GetMeshes()) {
    const auto* first = reinterpret_cast<const float*>(mesh->block->vertices.data() + mesh->record->baseVertex);
    s.vertices.emplace_back(first, first + size_t(mesh->vertexCount) * sizeof(Vertex) / 4);
    s.indexCounts.push_back(uint32_t(mesh->record->indexCount));
  }
  for (const Animation* a : m->GetAnimations()) {
    s.durations.push_back(a ? a->GetDuration() : -1.0f);
    if (!a) continue;
    std::vector<glm::mat4> all, pose;
    for (double f : {0.0, 1.0 / 3.0, 1.0}) {
      a->ComputePose(f * a->GetDuration(), glm::mat4(1.0f), pose);
      all.insert(all.end(), pose.begin(), pose.end());
    }
    s.poses.push_back(all);
  }
  for (const PartMaterial* mat : m->GetMaterials())
    for (int k = 0; k < PartMaterial::kTextureSlots; ++k) s.textureBytes.push_back(mat->TextureBytes(k).size());
  return s;
}

// Writes `text` to `path` and imports it into `imp`: refused with exactly
// `error`, or, with none expected, with no message of the format check's
// (those starting with `checkPrefix`); whether it loaded.
bool ImportChecked(const std::string& path, const std::string& text, const std::string& error,
                   const char* checkPrefix, Import::ImportedModel& imp) {
  EXPECT_TRUE(vxfixture::WriteText(path, text)) << path;
  const bool loaded = imp.Load(path.c_str(), nullptr, nullptr, false);
  if (!error.empty()) {
    EXPECT_FALSE(loaded);
    EXPECT_EQ(imp.GetError(), error);
  } else {
    EXPECT_EQ(imp.GetError().rfind(checkPrefix, 0), std::string::npos) << imp.GetError();
  }
  return loaded;
}

class RealModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::is_directory(kModels)) << "install assimp-testmodels (scripts/setup.sh)";
    dir_ = std::filesystem::temp_directory_path() /
           ("vordex_real_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    ReleaseAllModels();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

// Assimp reserves room for the key count a 3DS animation track declares
// before it reads the keys: a count its chunk cannot hold (the fuzzer's find
// asks for tens of gigabytes) is refused first. Animated files of another
// writer still import with their tracks.
TEST_F(RealModelTest, ThreeDsTracksThatCannotHoldTheirKeysAreRefused) {
  for (const char* file : {"3DS/RotatingCube.3DS", "3DS/CameraRollAnim.3ds", "3DS/TargetCameraAnim.3ds"}) {
    Import::ImportedModel imp;
    EXPECT_TRUE(imp.Load((kModels + file).c_str(), nullptr, nullptr, false)) << file << ": " << imp.GetError();
    EXPECT_TRUE(imp.HasAnimation()) << file;
  }
  // The rotating cube's rotation track (182 keys of 22 bytes) told it holds
  // a million.
  std::FILE* in = std::fopen((kModels + "3DS/RotatingCube.3DS").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::vector<uint8_t> cube(8192);
  cube.resize(std::fread(cube.data(), 1, cube.size(), in));
  std::fclose(in);
  size_t track = 0;
  for (size_t i = 0; i + 20 <= cube.size() && !track; ++i)
    if (cube[i] == 0x21 && cube[i + 1] == 0xB0 && cube[i + 16] == 182 && cube[i + 17] == 0) track = i;
  ASSERT_NE(track, 0u);
  const uint32_t million = 1000000;
  std::memcpy(&cube[track + 16], &million, 4);
  const std::string damaged = (dir_ / "cube.3ds").string();
  std::FILE* out = std::fopen(damaged.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(cube.data(), 1, cube.size(), out);
  std::fclose(out);
  for (const std::string& file : {damaged, std::string(MODEL_FOUND_DIR "/3ds_track_keys_past_chunk.3ds")}) {
    Import::ImportedModel imp;
    EXPECT_FALSE(imp.Load(file.c_str(), nullptr, nullptr, false)) << file;
    EXPECT_EQ(imp.GetError().rfind("3DS animation track declares ", 0), 0u) << file << ": " << imp.GetError();
  }
}

// Assimp allocates and reads a binary glTF's JSON chunk at the length its
// head declares: a chunk that runs past the file (the fuzzer's find declares
// 2 GB in 1 KB and crashed Assimp) is refused first.
TEST_F(RealModelTest, BinaryGltfWhoseJsonChunkPassesTheFileIsRefused) {
  const std::string engine = kModels + "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";
  std::FILE* in = std::fopen(engine.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::vector<uint8_t> glb(std::filesystem::file_size(engine));
  ASSERT_EQ(std::fread(glb.data(), 1, glb.size(), in), glb.size());
  std::fclose(in);
  uint32_t json;
  std::memcpy(&json, &glb[12], 4);
  const uint32_t past = uint32_t(glb.size() - 20 + 1);  // one byte more than the file holds
  std::memcpy(&glb[12], &past, 4);
  const std::string damaged = (dir_ / "engine.glb").string();
  std::FILE* out = std::fopen(damaged.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(glb.data(), 1, glb.size(), out);
  std::fclose(out);
  for (const std::string& file : {damaged, std::string(MODEL_FOUND_DIR "/glb_json_chunk_past_file.glb")}) {
    Import::ImportedModel imp;
    EXPECT_FALSE(imp.Load(file.c_str(), nullptr, nullptr, false)) << file;
    EXPECT_EQ(imp.GetError().rfind("binary glTF declares a JSON chunk of ", 0), 0u) << file << ": " << imp.GetError();
  }
  // The chunk's true length reads; one that ends exactly at the file's end
  // is Assimp's to judge.
  for (const uint32_t length : {json, uint32_t(glb.size() - 20)}) {
    std::memcpy(&glb[12], &length, 4);
    out = std::fopen(damaged.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(glb.data(), 1, glb.size(), out);
    std::fclose(out);
    Import::ImportedModel imp;
    const bool loaded = imp.Load(damaged.c_str(), nullptr, nullptr, false);
    EXPECT_NE(imp.GetError().rfind("binary glTF", 0), 0u) << length << ": " << imp.GetError();
    if (length == json) {
      EXPECT_TRUE(loaded) << imp.GetError();
    }
  }
}

std::string Repeat(const std::string& part, int times) {
  std::string out;
  out.reserve(part.size() * size_t(times));
  for (int i = 0; i < times; ++i) out += part;
  return out;
}

// A binary FBX file (version 7400) of `depth` records nested in one another,
// each closed by a blank record head.
std::string BinaryFbx(int depth) {
  std::string out("Kaydara FBX Binary  \0\x1a\0", 23);
  auto u32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char(v >> (8 * i) & 0xFF);
  };
  u32(7400);
  const uint32_t nested = 27 + uint32_t(depth) * 14;  // where the innermost record ends
  for (int k = 0; k < depth; ++k) {
    u32(nested + uint32_t(depth - 1 - k) * 13);  // its end, past the blank heads inside it
    u32(0);
    u32(0);
    out += '\x01';
    out += 'A';
  }
  return out + std::string(size_t(depth) * 13, '\0');
}

// Runs `work` on a thread with a small stack (256 KB): what it calls must not
// lean on the caller's stack for the reader's recursion.
void OnSmallStack(const std::function<void()>& work) { testsupport::OnStackOf(256 << 10, work); }

// Assimp's readers recurse once a level of a file's nesting, and files of a
// few hundred kilobytes nested as deep as they go overflowed the stack
// (Meshwright died of them): a file nested deeper than the limit is refused
// before Assimp reads it, in every format, at the depth where the crashes
// were found as well as just past the limit. One at the limit is Assimp's
// to read, on the import's own thread, whatever stack its caller has.
TEST_F(RealModelTest, FilesNestedPastTheLimitAreRefused) {
  const int limit = int(Tools::kMaxModelNesting);
  // Each format's text around `depth` levels of its own nesting; `around`
  // is how many levels the text around them adds.
  struct Case {
    const char* file;
    int crashed;  // a depth found to overflow the stack (0: just past the limit will do)
    int around;
    std::string (*make)(int depth);
    const char* refusal;
  } cases[] = {
      {"deep.dae", 15000, 3,
       [](int d) {
         return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
                "version=\"1.4.1\"><library_visual_scenes><visual_scene id=\"s\">\n<!-- </node> -->" +
                Repeat("<node a=\"/>\">", d) + Repeat("</node>", d) +
                "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene>"
                "</COLLADA>\n";
       },
       "model file is nested deeper than "},
      {"deep.gltf", 300000, 1,
       [](int d) {
         return "{\"asset\":{\"version\":\"2.0\"},\"extras\":[\"]]\\\"]\"," + Repeat("[", d - 1) +
                Repeat("]", d - 1) + "]}";
       },
       "model file is nested deeper than "},
      {"deep.glb", 300000, 1,
       [](int d) {
         std::string json = "{\"asset\":{\"version\":\"2.0\"},\"extras\":" + Repeat("[", d) + Repeat("]", d) + "}";
         json.resize((json.size() + 3) & ~size_t(3), ' ');
         std::string out = "glTF";
         for (uint32_t v : {2u, uint32_t(20 + json.size()), uint32_t(json.size()), 0x4E4F534Au})
           for (int i = 0; i < 4; ++i) out += char(v >> (8 * i) & 0xFF);
         return out + json;
       },
       "model file is nested deeper than "},
      {"deep.x", 20000, 0,
       [](int d) { return "xof 0303txt 0032\n// }\n" + Repeat("Frame f {\n", d) + Repeat("}\n", d); },
       "model file is nested deeper than "},
      {"deep.x3d", 20000, 2,
       [](int d) {
         return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<X3D profile=\"Interchange\" version=\"3.2\"><Scene>" +
                Repeat("<Transform>", d) + Repeat("</Transform>", d) + "</Scene></X3D>\n";
       },
       "model file is nested deeper than "},
      {"deep.fbx", 20000, 1,
       [](int d) {
         return "; FBX 7.4.0 project file\n; }\nObjects:  {\n" + Repeat("Model: 1, \"Model::}\", \"Null\" {\n", d) +
                Repeat("}\n", d) + "}\n";
       },
       "model file is nested deeper than "},
      {"deep_binary.fbx", 0, 0, BinaryFbx, "model file is nested deeper than "},
      // Nodes that instance one another in a chain, each a level deeper.
      {"chain.dae", 0, 4,
       [](int d) {
         std::string nodes;
         for (int i = 0; i + 1 < d; ++i)
           nodes += "<node id=\"n" + std::to_string(i) + "\"><instance_node url=\"#n" + std::to_string(i + 1) +
                    "\"/></node>";
         return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
                "version=\"1.4.1\"><library_nodes>" + nodes + "<node id=\"n" + std::to_string(d - 1) +
                "\"/></library_nodes><library_visual_scenes><visual_scene id=\"s\"><node><instance_node "
                "url=\"#n0\"/></node></visual_scene></library_visual_scenes><scene><instance_visual_scene "
                "url=\"#s\"/></scene></COLLADA>\n";
       },
       "model file is nested deeper than "},
      // A chain of nodes, each the child of the one before.
      {"chain.gltf", 0, 0,
       [](int d) {
         std::string nodes;
         for (int i = 0; i + 1 < d; ++i) nodes += "{\"children\":[" + std::to_string(i + 1) + "]},";
         return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" + nodes +
                "{}]}";
       },
       "glTF nodes are nested deeper than "},
  };
  const std::string limitText = std::to_string(limit) + " levels";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (dir_ / c.file).string();
    for (const int depth : {c.crashed, limit + 1 - c.around}) {
      if (depth == 0) continue;
      ASSERT_TRUE(vxfixture::WriteText(path, c.make(depth)));
      Import::ImportedModel imp;
      EXPECT_FALSE(imp.Load(path.c_str(), nullptr, nullptr, false)) << depth;
      EXPECT_EQ(imp.GetError().rfind(c.refusal + limitText, 0), 0u) << depth << ": " << imp.GetError();
    }
    ASSERT_TRUE(vxfixture::WriteText(path, c.make(limit - c.around)));
    std::string error;
    OnSmallStack([&] {
      Import::ImportedModel imp;
      imp.Load(path.c_str(), nullptr, nullptr, false);
      error = imp.GetError();
    });
    EXPECT_EQ(error.find("nested deeper"), std::string::npos) << error;
  }
  // Elements that name one another in a loop nest for ever (Assimp
  // overflowed any stack on them): an X3D element used inside itself, a
  // COLLADA node instancing itself.
  struct Loop {
    const char* file;
    const char* text;
  } loops[] = {
      {"loop.x3d",
       "<X3D><Scene><Transform DEF='a'><Shape><Box size='1 1 1'/></Shape><Transform USE='a'/></Transform>"
       "</Scene></X3D>"},
      {"loop.dae",
       "<COLLADA xmlns='http://www.collada.org/2005/11/COLLADASchema' version='1.4.1'><library_nodes>"
       "<node id='n'><node><instance_node url='#n'/></node></node></library_nodes><library_visual_scenes>"
       "<visual_scene id='s'><node><instance_node url='#n'/></node></visual_scene></library_visual_scenes>"
       "<scene><instance_visual_scene url='#s'/></scene></COLLADA>"},
  };
  for (const Loop& l : loops) {
    const std::string path = (dir_ / l.file).string();
    ASSERT_TRUE(vxfixture::WriteText(path, l.text));
    Import::ImportedModel imp;
    EXPECT_FALSE(imp.Load(path.c_str(), nullptr, nullptr, false));
    EXPECT_EQ(imp.GetError(), "model file is nested deeper than " + limitText + " (nodes instanced in a loop)")
        << l.file;
  }
}

std::string ReadWhole(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return {};
  std::string bytes(std::filesystem::file_size(path), '\0');
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
  std::fclose(in);
  return bytes;
}

// Assimp allocates for the vertex and face counts an OFF header declares
// before it reads a line: counts the file's lines cannot hold are refused
// first (the test models' OutOfMemory.off declares 353535235358 vertices in
// 309 bytes). Counts that fit still reach Assimp, with or without the
// keyword, and real files read as Assimp reads them alone.
TEST_F(RealModelTest, OffCountsTheLinesCannotHoldAreRefused) {
  const std::string refused = "OFF file declares ";
  {
    Import::ImportedModel imp;
    EXPECT_FALSE(imp.Load((kModels + "invalid/OutOfMemory.off").c_str(), nullptr, nullptr, false));
    EXPECT_EQ(imp.GetError(), refused + "353535235358 vertices and 6 faces in 309 bytes");
  }
  // Real files: as many triangles as Assimp's own read gives.
  for (const char* file : {"OFF/Cube.off", "OFF/Wuson.off", "OFF/formatDetection"}) {
    SCOPED_TRACE(file);
    Assimp::Importer reference;
    const aiScene* ref = reference.ReadFile(kModels + file, aiProcess_Triangulate);
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(ref->mNumMeshes, 1u);
    Import::ImportedModel imp;
    ASSERT_TRUE(imp.Load((kModels + file).c_str(), nullptr, nullptr, false)) << imp.GetError();
    ASSERT_EQ(imp.GetModel()->GetMeshes().size(), 1u);
    EXPECT_EQ(uint32_t(imp.GetModel()->GetMesh(0)->record->indexCount), ref->mMeshes[0]->mNumFaces * 3);
    ReleaseAllModels();
  }
  // The cube's 8 vertex and 6 face lines: 291 bytes after the face count,
  // room for 146 lines of two bytes at most. Declaring one line more than
  // that is refused before Assimp reads; declaring exactly that is
  // Assimp's to judge (it finds lines missing).
  const std::string cube = ReadWhole(kModels + "OFF/Cube.off");
  ASSERT_EQ(cube.rfind("OFF\n8 6 0\n", 0), 0u);
  const std::string body = cube.substr(std::string("OFF\n8 6").size());
  ASSERT_EQ(body.size(), 291u);
  struct Case {
    std::string text;
    bool loads;
    bool ours;
  } cases[] = {
      {cube, true, false},
      {cube.substr(4), true, false},  // no keyword: the counts come first
      {"OFF\n8 138" + body, false, false},
      {"OFF\n8 139" + body, false, true},
      {"OFF\n146 0" + body, false, false},
      {"OFF\n147 0" + body, false, true},
      {"8 138" + body, false, false},
      {"8 139" + body, false, true},
      {"COFF 8 139" + body, false, true},
      {"nOFF 3 8 138" + body, false, false},
      {"nOFF 3 8 139" + body, false, true},
      {"OFF\n8 4294967302" + body, false, true},  // 6 once Assimp's 32 bits wrap
  };
  const std::string path = (dir_ / "cube.off").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 16));
    ASSERT_TRUE(vxfixture::WriteText(path, c.text));
    Import::ImportedModel imp;
    EXPECT_EQ(imp.Load(path.c_str(), nullptr, nullptr, false), c.loads) << imp.GetError();
    EXPECT_EQ(imp.GetError().rfind(refused, 0) == 0, c.ours) << imp.GetError();
    if (c.loads) {
      EXPECT_EQ(imp.GetModel()->GetMesh(0)->record->indexCount, 36);
    }
    ReleaseAllModels();
  }
}

// Assimp closes a glTF line loop with a segment back to the first one it
// made; when that one indexed past the vertices there is none and Assimp
// crashed. Line loops that index past their vertices are refused before it
// reads: binary (the fuzzer's find), with a file beside the model, and with
// the data inline. Loops within their vertices, and triangles past them
// (Assimp drops those faces itself), are still Assimp's to read.
TEST_F(RealModelTest, GltfLineLoopsIndexingPastTheirVerticesAreRefused) {
  const std::string dir = kModels + "glTF2/IndexOutOfRange/";
  const std::string all = ReadWhole(dir + "AllIndicesOutOfRange.gltf");
  const std::string some = ReadWhole(dir + "IndexOutOfRange.gltf");
  const std::string allBin = ReadWhole(dir + "AllIndicesOutOfRange.bin");
  ASSERT_NE(all.find("\"mode\": 4"), std::string::npos);
  ASSERT_NE(some.find("\"mode\": 4"), std::string::npos);
  const std::string uri = "\"uri\": \"AllIndicesOutOfRange.bin\"";
  ASSERT_NE(all.find(uri), std::string::npos);
  std::filesystem::copy_file(dir + "AllIndicesOutOfRange.bin", dir_ / "AllIndicesOutOfRange.bin");
  std::filesystem::copy_file(dir + "IndexOutOfRange.bin", dir_ / "IndexOutOfRange.bin");
  auto withMode = [](std::string text, int mode) {
    text.replace(text.find("\"mode\": 4"), 9, "\"mode\": " + std::to_string(mode));
    return text;
  };
  std::string inline64 = withMode(all, 2);
  inline64.replace(inline64.find(uri), uri.size(),
                   "\"uri\": \"data:application/octet-stream;base64," +
                       vxfixture::Base64(std::vector<uint8_t>(allBin.begin(), allBin.end())) + "\"");
  struct Case {
    std::string name, text, error;  // error: ours, or "" for Assimp's to judge
  } cases[] = {
      {"all.gltf", withMode(all, 2), "glTF line loop (mesh 0, primitive 0) indexes vertex 65535 of 24"},
      {"some.gltf", withMode(some, 2), "glTF line loop (mesh 0, primitive 0) indexes vertex 255 of 24"},
      {"inline.gltf", inline64, "glTF line loop (mesh 0, primitive 0) indexes vertex 65535 of 24"},
      {"triangles.gltf", some, ""},
      {"strip.gltf", withMode(some, 3), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir_ / c.name).string();
    Import::ImportedModel imp;
    ImportChecked(path, c.text, c.error, "glTF line loop", imp);
    ReleaseAllModels();
  }
  // Triangles past their vertices load as Assimp alone reads them: the
  // faces within them.
  {
    Assimp::Importer reference;
    const aiScene* ref = reference.ReadFile(dir + "IndexOutOfRange.gltf", aiProcess_Triangulate);
    ASSERT_NE(ref, nullptr);
    Import::ImportedModel imp;
    ASSERT_TRUE(imp.Load((dir_ / "triangles.gltf").c_str(), nullptr, nullptr, false)) << imp.GetError();
    ASSERT_EQ(imp.GetModel()->GetMeshes().size(), 1u);
    EXPECT_EQ(uint32_t(imp.GetModel()->GetMesh(0)->record->indexCount), ref->mMeshes[0]->mNumFaces * 3);
    ReleaseAllModels();
  }
  // The fuzzer's binary find, as a file and from an archive in memory.
  const std::string found = MODEL_FOUND_DIR "/glb_line_loop_indices_out_of_range.glb";
  {
    Import::ImportedModel imp;
    EXPECT_FALSE(imp.Load(found.c_str(), nullptr, nullptr, false));
    EXPECT_EQ(imp.GetError(), "glTF line loop (mesh 0, primitive 0) indexes vertex 61871 of 24");
  }
  const std::string glb = ReadWhole(found);
  Tools::AlignedMemory archive;
  {
    Assimp::IOSystem* writer = Tools::GetZipHandler(&archive);
    ASSERT_TRUE(Tools::SaveFileFromMemory(glb.data(), glb.size(), "model.glb", writer, 0));
    delete writer;
  }
  Assimp::IOSystem* zip = Tools::GetZipHandler(archive.data(), archive.size(), "rb");
  ASSERT_NE(zip, nullptr);
  {
    Import::ImportedModel imp;
    EXPECT_FALSE(imp.Load("model.glb", nullptr, zip, false));
    EXPECT_EQ(imp.GetError(), "glTF line loop (mesh 0, primitive 0) indexes vertex 61871 of 24");
  }
  delete zip;
}

// One primitive as glTF 1 or 2 text, its buffer inline: `vertices`
// positions (none without POSITION), then `indices` as 16-bit values when
// `indexed`. `declared` overrides an accessor's count; `brokenKey` spells
// the index accessor's componentType with bytes that are not UTF-8.
struct Primitive {
  int version = 2, mode = 4;
  uint64_t vertices = 3;
  bool position = true, indexed = true;
  std::vector<uint16_t> indices = {0, 1, 2};
  int64_t declaredIndices = -1, declaredVertices = -1;
  bool brokenKey = false;

  std::string Text() const {
    std::vector<uint8_t> buf;
    for (uint64_t i = 0; i < vertices; ++i)
      for (float f : {float(i), float(i % 2), 0.0f}) {
        const auto* b = reinterpret_cast<const uint8_t*>(&f);
        buf.insert(buf.end(), b, b + 4);
      }
    const size_t positionBytes = buf.size();
    for (uint16_t v : indices) {
      buf.push_back(uint8_t(v));
      buf.push_back(uint8_t(v >> 8));
    }
    const size_t indexBytes = buf.size() - positionBytes;
    while (buf.size() % 4 || buf.empty()) buf.push_back(0);
    const bool v1 = version == 1;
    auto id = [&](const char* v1Name, int v2Index) {
      return v1 ? "\"" + std::string(v1Name) + "\"" : std::to_string(v2Index);
    };
    auto list = [&](const std::vector<std::pair<std::string, std::string>>& items) {
      std::string out = v1 ? "{" : "[";
      for (size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + (v1 ? "\"" + items[i].first + "\":" : "") + items[i].second;
      return out + (v1 ? "}" : "]");
    };
    const std::string uri = "\"uri\":\"data:application/octet-stream;base64," + vxfixture::Base64(buf) + "\"";
    const std::string buffers = list({{"b", "{\"byteLength\":" + std::to_string(buf.size()) + "," + uri + "}"}});
    const std::string views = list(
        {{"p", "{\"buffer\":" + id("b", 0) + ",\"byteOffset\":0,\"byteLength\":" + std::to_string(positionBytes) + "}"},
         {"i", "{\"buffer\":" + id("b", 0) + ",\"byteOffset\":" + std::to_string(positionBytes) +
                   ",\"byteLength\":" + std::to_string(indexBytes) + "}"}});
    const uint64_t vertexCount = declaredVertices >= 0 ? uint64_t(declaredVertices) : vertices;
    const uint64_t indexCount = declaredIndices >= 0 ? uint64_t(declaredIndices) : indices.size();
    const std::string accessors = list(
        {{"ap", "{\"bufferView\":" + id("p", 0) + ",\"componentType\":5126,\"count\":" + std::to_string(vertexCount) +
                    ",\"type\":\"VEC3\",\"max\":[" + std::to_string(vertices) + ",1,0],\"min\":[0,0,0]}"},
         {"ai", "{\"bufferView\":" + id("i", 1) + (brokenKey ? ",\"c\x91\x92ponentType\"" : ",\"componentType\"") +
                    ":5123,\"count\":" + std::to_string(indexCount) + ",\"type\":\"SCALAR\"}"}});
    std::string prim = "{\"attributes\":{" + (position ? "\"POSITION\":" + id("ap", 0) : std::string()) + "}";
    if (indexed) prim += ",\"indices\":" + id("ai", 1);
    prim += ",\"mode\":" + std::to_string(mode) + "}";
    const std::string meshes = list({{"m", "{\"primitives\":[" + prim + "]}"}});
    if (v1)
      return "{\"asset\":{\"version\":\"1.0\"},\"scene\":\"s\",\"scenes\":{\"s\":{\"nodes\":[\"n\"]}},"
             "\"nodes\":{\"n\":{\"meshes\":[\"m\"]}},\"buffers\":" + buffers + ",\"bufferViews\":" + views +
             ",\"accessors\":" + accessors + ",\"meshes\":" + meshes + "}";
    return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
           "\"buffers\":" + buffers + ",\"bufferViews\":" + views + ",\"accessors\":" + accessors +
           ",\"meshes\":" + meshes + "}";
  }
};

// Assimp's glTF readers trust counts and indices in ways that crash or abort
// (the system's Assimp keeps its asserts): strips, loops and fans below their
// fewest vertices, glTF 1 indices past the vertices or accessors past their
// data, and line loops whose indices cannot be read. Each such primitive is
// refused with what is wrong; the rest load or are refused by Assimp.
TEST_F(RealModelTest, GltfPrimitivesAssimpCannotReadAreRefused) {
  auto with = [](auto change) {
    Primitive p;
    change(p);
    return p;
  };
  struct Case {
    const char* name;
    Primitive prim;
    std::string error;  // ours; "" when the file is Assimp's to judge
    int indexCount;     // what loads (-1: refused, or no faces kept)
  } cases[] = {
      {"triangles", with([](Primitive&) {}), "", 3},
      {"v1 triangles", with([](Primitive& p) { p.version = 1; }), "", 3},
      {"v2 loop of one", with([](Primitive& p) { p.mode = 2, p.indices = {0}; }),
       "glTF line loop (mesh 0, primitive 0) has 1 indices, fewer than 2", -1},
      {"v2 strip of none", with([](Primitive& p) { p.mode = 3, p.indices = {}; }),
       "glTF line strip (mesh 0, primitive 0) has 0 indices, fewer than 2", -1},
      {"v2 fan of one", with([](Primitive& p) { p.mode = 6, p.indices = {0}; }),
       "glTF triangle fan (mesh 0, primitive 0) has 1 indices, fewer than 2", -1},
      {"v2 strip of two", with([](Primitive& p) { p.mode = 5, p.indices = {0, 1}; }), "", -1},
      {"v2 raw triangle strip of one", with([](Primitive& p) { p.mode = 5, p.indexed = false, p.vertices = 1; }),
       "glTF triangle strip (mesh 0, primitive 0) has 1 vertices, fewer than 2", -1},
      {"v2 raw line strip of none", with([](Primitive& p) { p.mode = 3, p.indexed = false, p.position = false; }),
       "glTF line strip (mesh 0, primitive 0) has 0 vertices, fewer than 1", -1},
      {"v2 raw line loop of none", with([](Primitive& p) { p.mode = 2, p.indexed = false, p.position = false; }),
       "", -1},
      {"v2 loop without positions", with([](Primitive& p) { p.mode = 2, p.position = false; }),
       "glTF line loop (mesh 0, primitive 0) indexes vertex 2 of 0", -1},
      {"v2 loop indices past their view", with([](Primitive& p) { p.mode = 2, p.declaredIndices = 50; }),
       "glTF line loop (mesh 0, primitive 0) has indices that cannot be read", -1},
      {"v2 loop index type not UTF-8", with([](Primitive& p) { p.mode = 2, p.brokenKey = true; }),
       "glTF line loop (mesh 0, primitive 0) has indices that cannot be read", -1},
      {"v2 triangles past the vertices", with([](Primitive& p) { p.indices = {0, 1, 9}; }), "", -1},
      {"v1 triangles past the vertices", with([](Primitive& p) { p.version = 1, p.indices = {0, 1, 9}; }),
       "glTF triangles (mesh 0, primitive 0) indexes vertex 9 of 3", -1},
      {"v1 triangles without positions", with([](Primitive& p) { p.version = 1, p.position = false; }),
       "glTF triangles (mesh 0, primitive 0) indexes vertex 2 of 0", -1},
      {"v1 fan of two", with([](Primitive& p) { p.version = 1, p.mode = 6, p.indices = {0, 1}; }),
       "glTF triangle fan (mesh 0, primitive 0) has 2 indices, fewer than 3", -1},
      {"v1 raw loop of one", with([](Primitive& p) { p.version = 1, p.mode = 2, p.indexed = false, p.vertices = 1; }),
       "glTF line loop (mesh 0, primitive 0) has 1 vertices, fewer than 2", -1},
      {"v1 indices past their view", with([](Primitive& p) { p.version = 1, p.declaredIndices = 6; }),
       "glTF triangles (mesh 0, primitive 0) has indices that cannot be read", -1},
      {"v1 positions past their view", with([](Primitive& p) { p.version = 1, p.declaredVertices = 9; }),
       "glTF triangles (mesh 0, primitive 0) attribute POSITION reaches past its data", -1},
      {"v1 fan of three", with([](Primitive& p) { p.version = 1, p.mode = 6; }), "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir_ / "model.gltf").string();
    Import::ImportedModel imp;
    const bool loaded = ImportChecked(path, c.prim.Text(), c.error, "glTF ", imp);
    if (c.indexCount >= 0) {
      ASSERT_TRUE(loaded) << imp.GetError();
      ASSERT_EQ(imp.GetModel()->GetMeshes().size(), 1u);
      EXPECT_EQ(imp.GetModel()->GetMesh(0)->record->indexCount, c.indexCount);
    }
    ReleaseAllModels();
  }
}

// Every glTF file Assimp's own tests ship: what Assimp alone reads (in a
// child, as it may crash) the import reads too, and what crashes Assimp alone
// the import refuses.
TEST_F(RealModelTest, GltfTestModelsAreRefusedOnlyWhereAssimpAloneFails) {
  size_t read = 0, crashed = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kModels)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || !(ext == ".gltf" || ext == ".glb")) continue;
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      Assimp::Importer alone;
      _exit(alone.ReadFile(path, aiProcess_ValidateDataStructure) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const bool aloneCrashed = !WIFEXITED(status);
    const bool aloneRead = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    Import::ImportedModel imp;
    const bool loaded = imp.Load(path.c_str(), nullptr, nullptr, false);
    if (aloneRead) {
      ++read;
      EXPECT_EQ(imp.GetError().rfind("glTF ", 0), std::string::npos) << imp.GetError();
    }
    if (aloneCrashed) {
      ++crashed;
      EXPECT_FALSE(loaded);
      EXPECT_FALSE(imp.GetError().empty());
    }
    ReleaseAllModels();
  }
  // The package's glTF models: most read, none taken for granted.
  EXPECT_GT(read, 20u);
  std::printf("glTF test models: %zu read by Assimp alone, %zu crash it\n", read, crashed);
}

// Each format through import, package and load: the loaded model shows what
// the imported one showed, and saving it again gives the same bytes.
TEST_F(RealModelTest, EveryFormatSurvivesThePackage) {
  for (const char* file : {"FBX/spider.fbx", "FBX/huesitos.fbx", "FBX/animation_with_skeleton.fbx",
                           "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
                           "glTF/CesiumMilkTruck/CesiumMilkTruck.gltf", "Collada/duck.dae",
                           "OBJ/spider.obj", "3DS/fels.3ds"}) {
    SCOPED_TRACE(file);
    ReleaseAllModels();
    Import::ImportedModel imp;
    ASSERT_TRUE(imp.Load((kModels + file).c_str(), nullptr, nullptr, true)) << imp.GetError();
    ASSERT_NE(ModelToDraw::Create(&imp, nullptr), nullptr);
    const Snapshot before = Take(GetModel(0));
    ASSERT_FALSE(before.vertices.empty());
    const Tools::AlignedMemory pkg = SavePackage();
    ReleaseAllModels();
    ASSERT_TRUE(LoadPackage(pkg)) << LastPackageError();
    ASSERT_EQ(GetNumOfModels(), 1);
    const Snapshot after = Take(GetModel(0));
    EXPECT_EQ(before.bbox, after.bbox);
    EXPECT_EQ(before.vertices, after.vertices);
    EXPECT_EQ(before.indexCounts, after.indexCounts);
    EXPECT_EQ(before.durations, after.durations);
    ASSERT_EQ(before.poses.size(), after.poses.size());
    for (size_t a = 0; a < before.poses.size(); ++a)
      for (size_t b = 0; b < before.poses[a].size(); ++b)
        for (int c = 0; c < 4; ++c)
          for (int r = 0; r < 4; ++r)
            ASSERT_NEAR(before.poses[a][b][c][r], after.poses[a][b][c][r], 1e-3f) << "animation " << a;
    EXPECT_EQ(before.textureBytes, after.textureBytes);
    const Tools::AlignedMemory again = SavePackage();
    ASSERT_EQ(pkg.size(), again.size());
    EXPECT_EQ(std::memcmp(pkg.data(), again.data(), pkg.size()), 0);
  }
}

// A skinned model whose animation is longer than 32 s (huesitos.fbx with
// its ticks slowed, written by Assimp's exporter): the key times, not
// representable as 32-bit floats, stay inside the saved duration.
TEST_F(RealModelTest, LongAnimationLoadsBackFromItsPackage) {
  Assimp::Importer reader;
  const aiScene* read = reader.ReadFile(kModels + "FBX/huesitos.fbx", 0);
  ASSERT_NE(read, nullptr);
  aiScene* scene = nullptr;
  aiCopyScene(read, &scene);
  ASSERT_NE(scene, nullptr);
  ASSERT_EQ(scene->mNumAnimations, 1u);
  scene->mAnimations[0]->mTicksPerSecond = 0.55;  // 39 ticks: 70.9 s
  const std::string path = (dir_ / "long.assbin").string();
  Assimp::Exporter exporter;
  ASSERT_EQ(exporter.Export(scene, "assbin", path), aiReturn_SUCCESS) << exporter.GetErrorString();
  aiFreeScene(scene);

  Import::ImportedModel imp;
  ASSERT_TRUE(imp.Load(path.c_str(), nullptr, nullptr, true)) << imp.GetError();
  ASSERT_NE(ModelToDraw::Create(&imp, nullptr), nullptr);
  const float duration = GetModel(0)->GetAnimations()[0]->GetDuration();
  EXPECT_NEAR(duration, 39.0 / 0.55, 1e-4);
  std::vector<glm::mat4> late;
  GetModel(0)->GetAnimations()[0]->ComputePose(duration, glm::mat4(1.0f), late);
  const Tools::AlignedMemory pkg = SavePackage();
  ReleaseAllModels();
  ASSERT_TRUE(LoadPackage(pkg)) << LastPackageError();
  const Animation* a = GetModel(0)->GetAnimations()[0];
  EXPECT_EQ(a->GetDuration(), duration);
  std::vector<glm::mat4> back;
  a->ComputePose(duration, glm::mat4(1.0f), back);
  ASSERT_EQ(back.size(), late.size());
  for (size_t b = 0; b < back.size(); ++b)
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(back[b][c][r], late[b][c][r], 1e-3f);
}

// A Z-up model (its root turned -90 degrees about X): the skinned grid
// turns with the root as the rigid triangle does.
TEST_F(RealModelTest, SkinnedAndRigidPartsBothKeepTheRootTransform) {
  const float h = std::sqrt(0.5f);
  const std::string path = (dir_ / "zup.gltf").string();
  ASSERT_TRUE(vxfixture::WriteText(
      path, vxfixture::SkinnedModelGltf(1, "", nullptr,
                                        ",\"rotation\":[" + std::to_string(-h) + ",0,0," + std::to_string(h) + "]")));
  Import::ImportedModel imp;
  ASSERT_TRUE(imp.Load(path.c_str(), nullptr, nullptr, false)) << imp.GetError();
  const Model* m = imp.GetModel();
  const glm::mat4 root = glm::rotate(glm::mat4(1.0f), glm::radians(-90.0f), {1, 0, 0});
  // Rigid: the triangle's corner (0, 1, 0) at (3, 0, 0) is stored turned.
  const Mesh* rigid = m->GetMesh(1);
  ASSERT_EQ(rigid->name, "StaticMesh");
  const Vertex& corner = rigid->block->vertices[size_t(rigid->record->baseVertex) + 2];
  const glm::vec3 want = glm::vec3(root * glm::vec4(3, 1, 0, 1));
  EXPECT_NEAR(corner.pos[0], want.x, 1e-5f);
  EXPECT_NEAR(corner.pos[1], want.y, 1e-5f);
  EXPECT_NEAR(corner.pos[2], want.z, 1e-5f);
  // Skinned: at rest every bone matrix is the root's turn.
  std::vector<glm::mat4> pose;
  m->GetAnimations()[0]->ComputePose(0.0, glm::mat4(1.0f), pose);
  ASSERT_EQ(pose.size(), 2u);
  for (const glm::mat4& b : pose)
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(b[c][r], root[c][r], 1e-5f);
  // The bounds hold the turned grid: y 0..2 became z 0..-2.
  EXPECT_NEAR(m->GetBoundingBox()[2], -2.0f, 1e-5f);
}

// A bone that names no node (Assimp's exporter keeps such a scene): the
// author is told, and its vertices stay where their mesh's node puts them.
TEST_F(RealModelTest, BoneWithoutANodeIsReportedAndHoldsStill) {
  const std::string gltf = (dir_ / "skin.gltf").string();
  ASSERT_TRUE(vxfixture::WriteText(gltf, vxfixture::SkinnedModelGltf(1, "", nullptr, ",\"translation\":[0,0,4]")));
  Assimp::Importer reader;
  const aiScene* read = reader.ReadFile(gltf, 0);
  ASSERT_NE(read, nullptr);
  aiScene* scene = nullptr;
  aiCopyScene(read, &scene);
  bool renamed = false;
  for (unsigned i = 0; i < scene->mNumMeshes; ++i)
    for (unsigned b = 0; b < scene->mMeshes[i]->mNumBones; ++b)
      if (std::string(scene->mMeshes[i]->mBones[b]->mName.C_Str()) == "Bone1") {
        scene->mMeshes[i]->mBones[b]->mName.Set("Ghost");
        renamed = true;
      }
  ASSERT_TRUE(renamed);
  const std::string path = (dir_ / "ghost.assbin").string();
  Assimp::Exporter exporter;
  ASSERT_EQ(exporter.Export(scene, "assbin", path), aiReturn_SUCCESS) << exporter.GetErrorString();
  aiFreeScene(scene);

  Import::ImportedModel imp;
  ASSERT_TRUE(imp.Load(path.c_str(), nullptr, nullptr, false)) << imp.GetError();
  EXPECT_TRUE(HasWarning(imp, "bone 'Ghost'")) << "no warning";
  const Model* m = imp.GetModel();
  const Skeleton& s = *m->GetSkeleton();
  int ghost = -1;
  for (size_t b = 0; b < s.boneNode.size(); ++b)
    if (s.nodes[size_t(s.boneNode[b])].name == "Ghost") ghost = int(b);
  ASSERT_GE(ghost, 0);
  // Through the whole animation the ghost bone moves its vertices by the
  // Body node's place only (the root's translation).
  for (double t : {0.0, 1.0, 2.0}) {
    std::vector<glm::mat4> pose;
    m->GetAnimations()[0]->ComputePose(t, glm::mat4(1.0f), pose);
    const glm::vec4 p = pose[size_t(ghost)] * glm::vec4(-0.5f, 2.0f, 0.0f, 1.0f);
    EXPECT_NEAR(p.x, -0.5f, 1e-5f) << t;
    EXPECT_NEAR(p.y, 2.0f, 1e-5f) << t;
    EXPECT_NEAR(p.z, 4.0f, 1e-5f) << t;
  }
}

// Animations that move only parts without bones cannot play; the author is
// told, while a skinned model's animation passes without that warning.
TEST_F(RealModelTest, AnimationsOfPartsWithoutBonesAreReported) {
  struct Case {
    const char* file;
    bool stillParts;
  } cases[] = {{"Collada/anims_with_full_rotations_between_keys.DAE", true},
               {"3DS/RotatingCube.3DS", true},
               {"glTF2/simple_skin/simple_skin.gltf", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Import::ImportedModel imp;
    ASSERT_TRUE(imp.Load((kModels + c.file).c_str(), nullptr, nullptr, false)) << imp.GetError();
    ASSERT_FALSE(imp.GetModel()->GetAnimations().empty());
    EXPECT_EQ(HasWarning(imp, "move parts without bones"), c.stillParts);
    ReleaseAllModels();
  }
}

// Images embedded in the file: by index (glb) and by the file name the
// material names (FBX). They travel in the package.
TEST_F(RealModelTest, EmbeddedImagesAreKept) {
  for (const char* file : {"FBX/embedded_ascii/box_embedded_texture_fragmented.fbx",
                           "FBX/embedded_ascii/box.FBX", "FBX/box_orphant_embedded_texture.fbx",
                           "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb"}) {
    SCOPED_TRACE(file);
    ReleaseAllModels();
    Import::ImportedModel imp;
    ASSERT_TRUE(imp.Load((kModels + file).c_str(), nullptr, nullptr, false)) << imp.GetError();
    ASSERT_FALSE(imp.GetMaterials().empty());
    const std::vector<uint8_t>& bytes = imp.GetMaterials()[0]->TextureBytes(0);
    Tools::CImage img;
    EXPECT_TRUE(img.Decode(bytes.data(), bytes.size())) << bytes.size() << " bytes";
    EXPECT_GT(img.width, 1);
    EXPECT_FALSE(HasWarning(imp, "not found"));
  }
}

// Textures named by a path from the author's machine ("Q:/.../x.jpg"):
// found beside the model by their bare name, and reported when the model
// is moved away from its image.
TEST_F(RealModelTest, ForeignTexturePathsAreLookedForBesideTheModel) {
  const std::string alone = (dir_ / "earth.lwo").string();
  std::filesystem::copy_file(kModels + "LWO/LWO2/MappingModes/earth_cylindrical_x.lwo", alone,
                             std::filesystem::copy_options::overwrite_existing);
  struct Case {
    std::string file;
    bool found;
  } cases[] = {{kModels + "LWO/LWO2/MappingModes/earth_cylindrical_x.lwo", true},
               {kModels + "LWO/LWO2/MappingModes/earth_spherical_y.lwo", true},
               {alone, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ReleaseAllModels();
    Import::ImportedModel imp;
    ASSERT_TRUE(imp.Load(c.file.c_str(), nullptr, nullptr, false)) << imp.GetError();
    ASSERT_FALSE(imp.GetMaterials().empty());
    const PartMaterial* m = imp.GetMaterials()[0];
    const std::string src = m->GetTextureSrc(0);
    EXPECT_EQ(src.rfind("Q:", 0), 0u) << src;
    const std::vector<uint8_t>& bytes = m->TextureBytes(0);
    Tools::CImage img;
    EXPECT_EQ(img.Decode(bytes.data(), bytes.size()), c.found) << bytes.size() << " bytes";
    EXPECT_EQ(HasWarning(imp, "not found"), !c.found);
    if (c.found) {
      EXPECT_GT(img.width, 100);
      EXPECT_GT(img.height, 50);
    }
  }
}

// A package keeps a texture by its file name alone: the paths models give
// (the author's "Q:/ASSIMP/coordsys/..." in Assimp's LWO models, an absolute
// path of this machine) leave nothing of their folders in it, and the image
// travels with the name.
TEST_F(RealModelTest, APackageKeepsTexturesByTheirFileNamesAlone) {
  // A small image beside each model (the earth's own is large to decode).
  const std::string image = kModels + "OBJ/engineflare1.jpg";
  std::filesystem::copy_file(kModels + "LWO/LWO2/MappingModes/earth_cylindrical_x.lwo", dir_ / "earth.lwo");
  std::filesystem::copy_file(image, dir_ / "earthCylindric.jpg");
  std::filesystem::copy_file(image, dir_ / "wood.jpg");
  ASSERT_TRUE(vxfixture::WriteText((dir_ / "box.obj").string(),
                                   "mtllib box.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n"));
  ASSERT_TRUE(vxfixture::WriteText((dir_ / "box.mtl").string(), "newmtl m\nmap_Kd " + (dir_ / "wood.jpg").string() + "\n"));
  struct Case {
    std::string model, folder, name;
  } cases[] = {{(dir_ / "earth.lwo").string(), "ASSIMP/coordsys", "earthCylindric.jpg"},
               {(dir_ / "box.obj").string(), dir_.string(), "wood.jpg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    ReleaseAllModels();
    std::vector<uint8_t> bytes;
    Tools::AlignedMemory package;
    {
      Import::ImportedModel imp;
      ASSERT_TRUE(imp.Load(c.model.c_str(), nullptr, nullptr, false)) << imp.GetError();
      ASSERT_EQ(imp.GetMaterials().size(), 1u);
      const std::string src = imp.GetMaterials()[0]->GetTextureSrc(0);
      ASSERT_NE(src.find(c.folder), std::string::npos) << "the model names the folder: " << src;
      bytes = imp.GetMaterials()[0]->TextureBytes(0);
      ASSERT_FALSE(bytes.empty());
      package = SavePackage();
    }
    const std::string_view text(reinterpret_cast<const char*>(package.data()), package.size());
    EXPECT_EQ(text.find(c.folder), std::string_view::npos);
    ReleaseAllModels();
    ASSERT_TRUE(LoadPackage(package));
    ASSERT_EQ(MaterialManager::GetCount(), 1);
    EXPECT_EQ(std::string(MaterialManager::Get(0)->GetTextureSrc(0)), c.name);
    EXPECT_EQ(MaterialManager::Get(0)->TextureBytes(0), bytes);
  }
}

// A texture path may name any file the author can read: only bytes that
// decode as an image are kept (and so travel in the package). A text file,
// named as it is or as a picture, is a texture not had, told apart from
// one not found; a real picture is kept byte for byte.
TEST_F(RealModelTest, TexturesThatAreNotImagesAreNotKept) {
  // Named by whole paths, in a folder below the model's (a model reads no
  // file outside its own folder).
  std::filesystem::create_directories(dir_ / "maps");
  const std::string notes = (dir_ / "maps/spider.mtl").string();
  const std::string picture = (dir_ / "maps/wal67ar_small.jpg").string();
  std::filesystem::copy_file(kModels + "OBJ/spider.mtl", notes);
  std::filesystem::copy_file(kModels + "OBJ/wal67ar_small.jpg", picture);
  std::filesystem::copy_file(notes, dir_ / "notes.png");
  std::filesystem::copy_file(kModels + "OBJ/cube_usemtl.obj", dir_ / "cube_usemtl.obj");
  ASSERT_TRUE(vxfixture::WriteText((dir_ / "cube_usemtl.mtl").string(),
                                   "newmtl mtl\nKd 1 1 1\nmap_Kd " + notes + "\n"
                                   "newmtl mtl2\nKd 1 1 1\nmap_Kd " + picture + "\n"
                                   "newmtl mtl3\nKd 1 1 1\nmap_Kd notes.png\n"
                                   "newmtl mtl4\nKd 1 1 1\nmap_Kd gone.png\n"));
  std::string obj = ReadWhole((dir_ / "cube_usemtl.obj").string());
  obj += "usemtl mtl2\nf 1//1 2//1 3//1\nusemtl mtl4\nf 2//1 4//1 3//1\n";
  ASSERT_TRUE(vxfixture::WriteText((dir_ / "cube_usemtl.obj").string(), obj));

  Import::ImportedModel imp;
  ASSERT_TRUE(imp.Load((dir_ / "cube_usemtl.obj").c_str(), nullptr, nullptr, false)) << imp.GetError();
  std::map<std::string, std::vector<uint8_t>> kept;
  for (const PartMaterial* m : imp.GetMaterials()) kept[m->GetName()] = m->TextureBytes(0);
  const std::string jpg = ReadWhole(picture);
  const std::map<std::string, std::vector<uint8_t>> want = {
      {"mtl", {}}, {"mtl2", std::vector<uint8_t>(jpg.begin(), jpg.end())}, {"mtl3", {}}, {"mtl4", {}}};
  EXPECT_EQ(kept, want);
  std::vector<std::string> textures;
  for (const std::string& w : imp.GetWarnings())
    if (w.find("texture") != std::string::npos) textures.push_back(w);
  std::sort(textures.begin(), textures.end());
  const std::vector<std::string> told = {"material 'mtl': texture '" + notes + "' is not an image",
                                         "material 'mtl3': texture 'notes.png' is not an image",
                                         "material 'mtl4': texture 'gone.png' not found"};
  EXPECT_EQ(textures, told);
  // A texture file chosen later is kept on the same terms.
  PartMaterial* first = nullptr;
  PartMaterial* second = nullptr;
  for (PartMaterial* m : imp.GetMaterials()) {
    if (std::string(m->GetName()) == "mtl") first = m;
    if (std::string(m->GetName()) == "mtl2") second = m;
  }
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  second->SetTextureSrc(0, notes.c_str());
  EXPECT_EQ(second->TextureBytes(0), std::vector<uint8_t>());
  EXPECT_EQ(std::string(second->GetTextureSrc(0)), notes) << "the path stays as chosen";
  first->SetTextureSrc(0, picture.c_str());
  EXPECT_EQ(first->TextureBytes(0), want.at("mtl2"));

  ASSERT_NE(ModelToDraw::Create(&imp, nullptr), nullptr);
  const Tools::AlignedMemory pkg = SavePackage();
  Assimp::IOSystem* zip = Tools::GetZipHandler(pkg.data(), pkg.size(), "rb");
  Tools::AlignedMemory materials;
  ASSERT_TRUE(Tools::LoadFileToMemory(materials, kMaterialsMember, zip));
  delete zip;
  const std::string member(reinterpret_cast<const char*>(materials.data()), materials.size());
  EXPECT_EQ(member.find("newmtl Skin"), std::string::npos) << "the notes stay home";
  EXPECT_NE(member.find(jpg), std::string::npos) << "the picture travels";
}

// CesiumMilkTruck's two materials show one image: it is held, stored and
// loaded once.
TEST_F(RealModelTest, AnImageSharedByMaterialsIsStoredOnce) {
  Import::ImportedModel imp;
  ASSERT_TRUE(imp.Load((kModels + "glTF/CesiumMilkTruck/CesiumMilkTruck.gltf").c_str(), nullptr, nullptr,
                       false))
      << imp.GetError();
  ASSERT_NE(ModelToDraw::Create(&imp, nullptr), nullptr);
  auto imageUsers = [] {
    std::vector<const std::vector<uint8_t>*> seen;
    for (int i = 0; i < MaterialManager::GetCount(); ++i) {
      const auto& b = MaterialManager::Get(i)->TextureBytes(0);
      if (!b.empty()) seen.push_back(&b);
    }
    return seen;
  };
  const auto users = imageUsers();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0], users[1]);
  const size_t png = users[0]->size();
  const Tools::AlignedMemory pkg = SavePackage();
  Assimp::IOSystem* zip = Tools::GetZipHandler(pkg.data(), pkg.size(), "rb");
  Tools::AlignedMemory materials;
  ASSERT_TRUE(Tools::LoadFileToMemory(materials, kMaterialsMember, zip));
  delete zip;
  EXPECT_LT(materials.size(), png + png / 2) << "the image is stored once";
  ReleaseAllModels();
  ASSERT_TRUE(LoadPackage(pkg)) << LastPackageError();
  const auto loaded = imageUsers();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0], loaded[1]);
}

// ... and uploaded once: both materials draw with one GL texture.
class RealModelGlTest : public enginetest::EngineTest {};

TEST_F(RealModelGlTest, AnImageSharedByMaterialsIsUploadedOnce) {
  Import::ImportedModel imp;
  ASSERT_TRUE(imp.Load((kModels + "glTF/CesiumMilkTruck/CesiumMilkTruck.gltf").c_str(), nullptr, nullptr,
                       false))
      << imp.GetError();
  ASSERT_NE(ModelToDraw::Create(&imp, nullptr), nullptr);
  const Tools::AlignedMemory pkg = SavePackage();
  ReleaseAllModels();
  ASSERT_TRUE(LoadPackage(pkg)) << LastPackageError();
  MaterialManager::SendToGPU();
  std::vector<uint32_t> names;
  for (int i = 0; i < MaterialManager::GetCount(); ++i)
    if (uint32_t t = MaterialManager::Get(i)->GetTexturesSet().Get(0)) names.push_back(t);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], names[1]);
  EXPECT_TRUE(glIsTexture(names[0]));
}

}  // namespace
