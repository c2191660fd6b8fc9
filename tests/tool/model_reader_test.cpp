// The model reader apart from the tool: hostile model files (made here) are
// refused with the reason the reader stopped for, the tool keeps its model
// and goes on opening others; a model read apart is the model an import in
// this process gives, to the last bit; a read is cancelled on request.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <assimp/IOSystem.hpp>

#include "package_file.h"
#include "tool_fixture.h"

extern char** environ;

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

// A 3MF package whose model part is `spaces` bytes of blanks, packed to a
// few kilobytes: one deflate block of a megabyte of them, repeated (each
// block starts afresh, so the copies join as they are).
std::string BombThreeMf(uint64_t spaces) {
  constexpr uint64_t kChunk = uint64_t(1) << 20;
  const std::string blanks(kChunk, ' ');
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::string chunk(deflateBound(&z, kChunk) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(blanks.data()));
  z.avail_in = uInt(kChunk);
  z.next_out = reinterpret_cast<Bytef*>(chunk.data());
  z.avail_out = uInt(chunk.size());
  deflate(&z, Z_FULL_FLUSH);
  chunk.resize(chunk.size() - z.avail_out);
  char last[16];
  z.next_out = reinterpret_cast<Bytef*>(last);
  z.avail_out = sizeof last;
  deflate(&z, Z_FINISH);
  const std::string end(last, sizeof last - z.avail_out);
  deflateEnd(&z);
  const uLong chunkCrc = crc32(0, reinterpret_cast<const Bytef*>(blanks.data()), uInt(kChunk));
  uLong crc = 0;
  for (uint64_t i = 0; i < spaces / kChunk; ++i) crc = crc32_combine(crc, chunkCrc, z_off_t(kChunk));
  const std::string packed = Repeat(chunk, size_t(spaces / kChunk)) + end;

  const std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Target=\"/3D/3dmodel.model\" "
      "Id=\"rel0\" Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/></Relationships>\n";
  struct Member {
    std::string name, data;
    uint16_t method;
    uint32_t crc, size;
  };
  const Member members[] = {
      {"_rels/.rels", rels, 0, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(rels.data()), uInt(rels.size()))),
       uint32_t(rels.size())},
      {"3D/3dmodel.model", packed, 8, uint32_t(crc), uint32_t(spaces)}};
  std::string out, directory;
  for (const Member& m : members) {
    const uint32_t at = uint32_t(out.size());
    auto head = [&](std::string& h, bool central) {
      Put<uint32_t>(h, central ? 0x02014b50 : 0x04034b50);
      if (central) Put<uint16_t>(h, 20);
      for (uint16_t v : {uint16_t(20), uint16_t(0), m.method, uint16_t(0), uint16_t(0x21)}) Put<uint16_t>(h, v);
      for (uint32_t v : {m.crc, uint32_t(m.data.size()), m.size}) Put<uint32_t>(h, v);
      Put<uint16_t>(h, uint16_t(m.name.size()));
      Put<uint16_t>(h, 0);
      if (central) {
        for (int i = 0; i < 3; ++i) Put<uint16_t>(h, 0);  // comment, disk, attributes
        Put<uint32_t>(h, 0);
        Put<uint32_t>(h, at);
      }
      h += m.name;
    };
    head(out, false);
    out += m.data;
    head(directory, true);
  }
  const uint32_t directoryAt = uint32_t(out.size());
  out += directory;
  Put<uint32_t>(out, 0x06054b50);
  for (uint16_t v : {uint16_t(0), uint16_t(0), uint16_t(2), uint16_t(2)}) Put<uint16_t>(out, v);
  Put<uint32_t>(out, uint32_t(directory.size()));
  Put<uint32_t>(out, directoryAt);
  Put<uint16_t>(out, 0);
  return out;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kCrashed = "the model reader crashed on it (";

// The readers the bounds are tried on: this build's, and in a sanitizer
// build a plain build's as well, which is the one users run. The sanitized
// reader's heap is bounded by the runtime, whose watch on its resident
// memory lets it pass the bound by a few MB now and then; the plain one is
// bounded by its address space, which it cannot pass.
struct Reader {
  const char* name;
  std::string program;
  bool addressSpace;
};
std::vector<Reader> Readers() {
  const bool sanitized = *MESHWRIGHT_PLAIN_READER;
  std::vector<Reader> out = {{"this build's reader", meshwright::ReaderProgram(), !sanitized}};
  if (sanitized) out.push_back({"a plain build's reader", MESHWRIGHT_PLAIN_READER, true});
  return out;
}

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
  // Written by a fuzzer: Assimp's importer compares a string it never set.
  const std::string nullString(
      "\x00\x00\x00\x78\x6d\x6c\x00\x31\x00\x20\xc6\x42\x58\x20\x42\x69\x69\x6e\x2f\x72\x00\x23"
      "\x00\x00\x00\x30\x08\x00\x00\x00\x00\x12\x46\x42\x6f",
      35);
  ExpectRefused({{Make("deep.assbin", DeepAssbin()), {}, kCrashed},
                 {Make("blocks.x", MsZipX()), {}, kCrashed},
                 {Make("null.mot", nullString), {}, kCrashed},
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
// the reader's bounds, each told, whichever build the reader is of.
TEST_F(ReaderBoundTest, FilesThatExhaustTheReaderAreRefused) {
  Make("noend.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n");
  // The reader fills memory up to the bound before it is stopped: 192 MB
  // is about twice what it holds once the COLLADA text is read (before the
  // scan's pairs); every MB above that is CPU spent filling it.
  const meshwright::ReaderLimits small{uint64_t(192) << 20, 60};
  const std::vector<Hostile> cases = {
      {Make("shared.gltf", SharedGltf()), small, "the model reader ran out of its 192 MB"},
      {Make("names.dae", NamesakesDae()), small, "the model reader ran out of its 192 MB"},
      {Make("loads.lws", "LWSC\n3\n\nFirstFrame 1\nLastFrame 1\n\nLoadObjectLayer 1 noend.ply\n"),
       {uint64_t(2) << 30, 1},
       "the model reader stopped after 1 s"}};
  for (const Reader& reader : Readers()) {
    SCOPED_TRACE(reader.name);
    ASSERT_TRUE(fs::is_regular_file(reader.program)) << reader.program << " is missing: scripts/test.sh builds it";
    State().readerProgram = reader.program;
    ExpectRefused(cases);
  }
}

// The reader run by hand, as anyone may run it, without the bounds the tool
// would set: it bounds itself as its arguments say, whichever build it is
// of. A 3MF whose model part unpacks to a gigabyte (one allocation), and
// for a reader bounded by its address space Assimp's instances (memory
// filled up to the bound), stop at its memory (exit 3) without passing it,
// while a model reads within the same bound, as this build's reader reads
// it; a scene that reads without end stops at its CPU time. The test's own
// environment goes along, sanitizer options included.
TEST_F(ReaderBoundTest, TheReaderRunByHandBoundsItself) {
  Make("noend.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n");
  const std::string lws = Make("loads.lws", "LWSC\n3\n\nFirstFrame 1\nLastFrame 1\n\nLoadObjectLayer 1 noend.ply\n");
  const std::string bomb = Make("bomb.3mf", BombThreeMf(uint64_t(1) << 30));
  const std::string shared = Make("shared.gltf", SharedGltf());
  // The plain reader's address space holds its libraries, and its import
  // thread's stack and malloc arena, before the model takes any.
  constexpr long kBoundMb = 192;
  const std::string bound = std::to_string(kBoundMb);
  const struct {
    std::vector<std::string> args;
    bool signalled;  // ended by its CPU time, else by its exit code
    int code;
    bool fills;      // fills its memory up to the bound
  } cases[] = {
      {{"--memory-mb", bound, "model", shared, "shared.out"}, false, meshwright::kReaderOutOfMemory, true},
      {{"--memory-mb", bound, "model", bomb, "bomb.out"}, false, meshwright::kReaderOutOfMemory, false},
      {{"--memory-mb", bound, "model", kSkinned, "skinned.out"}, false, 0, false},
      {{"--memory-mb", "512", "--seconds", "1", "model", lws, "lws.out"}, true, SIGXCPU, false},
  };
  std::string skinned;  // the transfer this build's reader wrote
  for (const Reader& reader : Readers())
  for (const auto& c : cases) {
    if (c.fills && !reader.addressSpace) continue;
    SCOPED_TRACE(std::string(reader.name) + ": " + c.args[c.args.size() - 2]);
    ASSERT_TRUE(fs::is_regular_file(reader.program)) << reader.program << " is missing: scripts/test.sh builds it";
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), reader.program);
    args.back() = Path(args.back());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // What the reader says (a sanitizer's report of the bound) is not the test's.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(spawned, 0);
    // Its peak resident memory is watched while it runs: what the kernel
    // counts at the end includes the test's own, which the reader shared
    // until its program started. A reader past its bound is stopped there.
    // A minute is far past what any case takes (a second of CPU, memory
    // filled up to the bound).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::string status_file = "/proc/" + std::to_string(pid) + "/status";
    long peakKb = 0;
    int status = 0;
    pid_t got = 0;
    while ((got = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until &&
           peakKb <= kBoundMb << 10) {
      std::ifstream in(status_file);
      for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) peakKb = std::max(peakKb, std::strtol(line.c_str() + 6, nullptr, 10));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (got == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << (peakKb > kBoundMb << 10 ? "the reader passed its bound: " + std::to_string(peakKb) + " kB"
                                                : "the reader ran on past a minute");
      continue;
    }
    if (c.signalled) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.code) << "status " << status;
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.code) << "status " << status;
    EXPECT_GT(peakKb, 0);
    EXPECT_LE(peakKb, kBoundMb << 10) << "peak resident kB";
    if (c.code == 0) {
      const std::string transfer = ReadBytes(args.back());
      if (skinned.empty()) {
        // This build's reader wrote a transfer the tool reads whole.
        RE::Import::ImportedModel read;
        EXPECT_TRUE(read.LoadTransfer(transfer.data(), transfer.size())) << read.GetError();
        skinned = transfer;
      } else {
        EXPECT_TRUE(transfer == skinned) << "the builds' readers read the model differently";
      }
    }
  }
}

// A model reads only files in its folder and below it: a glTF whose buffer
// lies outside (by "..", by a link) is refused, and one
// inside is read; an OBJ's material library or texture outside is left out
// with a notice, the rest of the model read. What the outside files hold is
// in no package saved after.
TEST_F(ModelReaderTest, FilesOutsideTheModelsFolderAreNotRead) {
  namespace fs = std::filesystem;
  fs::create_directories(dir_ / "model" / "maps");
  fs::create_directories(dir_ / "secret");
  // Three vertices of values no other model here has.
  const float secret[9] = {1234.5f, 2345.25f, 3456.125f, 4567.5f, 5678.25f, 6789.125f, 7890.5f, 8901.25f, 9012.125f};
  std::string buffer;
  Put(buffer, secret, sizeof secret);
  Make("secret/tri.bin", buffer);
  Make("model/maps/tri.bin", buffer);
  fs::create_symlink("../secret/tri.bin", dir_ / "model/link.bin");
  auto FileNameOf = [](const std::string& p) { return p.substr(p.find_last_of('/') + 1); };
  const std::string image = ReadBytes(kModels + "glTF2/textureTransform/Arrow.png");
  ASSERT_FALSE(image.empty());
  Make("secret/arrow.png", image);
  Make("secret/blue.mtl", "newmtl Blue\nKd 0.25 0.5 0.75\n");
  auto gltf = [&](const std::string& name, const std::string& uri) {
    return Make("model/" + name,
                "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
                "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}],\"accessors\":[{\"bufferView\":0,"
                "\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"min\":[1234.5,2345.25,3456.125],"
                "\"max\":[7890.5,8901.25,9012.125]}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":36}],"
                "\"buffers\":[{\"uri\":\"" + uri + "\",\"byteLength\":36}]}");
  };
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nusemtl Blue\nf 1/1 2/1 3/1\n";
  // The same triangle without a material library: the material the reader
  // makes when it has none.
  const std::string bare = Make("model/bare.obj", triangle);
  const std::string library = Make("model/library.obj", "mtllib ../secret/blue.mtl\n" + triangle);
  Make("model/texture.mtl", "newmtl Blue\nKd 0.25 0.5 0.75\nmap_Kd ../secret/arrow.png\n");
  const std::string texture = Make("model/texture.obj", "mtllib texture.mtl\n" + triangle);

  // What a package saved now holds of the outside files.
  auto holdsSecrets = [&](const std::string& name) {
    const std::string saved = Path(name);
    EXPECT_TRUE(meshwright::SaveModelPackage(saved, 0).ok);
    const std::string bytes = ReadBytes(saved);
    std::vector<std::string> found;
    for (float f : secret)
      if (bytes.find(std::string(reinterpret_cast<const char*>(&f), 4)) != std::string::npos)
        found.push_back(std::to_string(f));
    if (bytes.find(image) != std::string::npos) found.push_back("the image");
    return found;
  };
  const std::vector<std::string> all = {"1234.500000", "2345.250000", "3456.125000", "4567.500000", "5678.250000",
                                        "6789.125000", "7890.500000", "8901.250000", "9012.125000"};

  // Inside, through a folder of its own: read, and its package holds what it read.
  Open(gltf("inside.gltf", "maps/tri.bin"));
  EXPECT_EQ(holdsSecrets("inside.tga"), all);

  Open(kStatic);
  for (const std::string uri : {"../secret/tri.bin", "link.bin"}) {
    const std::string file = gltf(FileNameOf(uri) + ".gltf", uri);
    SCOPED_TRACE(file);
    const meshwright::Outcome r = meshwright::OpenModel(file, 1, "JIX_anim_diffuse_normal");
    EXPECT_FALSE(r.ok);
    const std::string why = "Cannot open the model \"" + file + "\": the model names '" + (dir_ / "model").string() +
                            "/" + uri + "', outside its folder, which is not read (";
    EXPECT_EQ(r.message.rfind(why, 0), 0u) << r.message;
  }
  EXPECT_EQ(holdsSecrets("after_refused.tga"), std::vector<std::string>{});

  // The material the library would give is not there: the bare triangle's is.
  auto diffuse = [](const meshwright::Outcome& r) {
    EXPECT_TRUE(r.ok) << r.message;
    const auto& kd = meshwright::State().currentModel->GetMaterials().at(0)->GetParamsToDraw()->Kd;
    return std::vector<float>{kd.x, kd.y, kd.z, kd.w};
  };
  const std::vector<float> made = diffuse(meshwright::OpenModel(bare, 1, "JIX_anim_diffuse_normal"));
  const meshwright::Outcome withLibrary = meshwright::OpenModel(library, 1, "JIX_anim_diffuse_normal");
  EXPECT_EQ(diffuse(withLibrary), made);
  const std::string notice =
      "These files the model names are outside its folder and were left out (a model's files are read from its "
      "own folder only):\n  '";
  EXPECT_EQ(withLibrary.message, notice + (dir_ / "model").string() + "/../secret/blue.mtl'");

  // The texture's material is read, its image is not.
  const meshwright::Outcome withTexture = meshwright::OpenModel(texture, 1, "JIX_anim_diffuse_normal");
  EXPECT_EQ(diffuse(withTexture), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(withTexture.message,
            "These textures were not found or are not images; their parts are drawn without them:\n  Blue: "
            "../secret/arrow.png\n" +
                notice.substr(0, notice.size() - 1) + "material 'Blue': texture '../secret/arrow.png'");
  EXPECT_EQ(holdsSecrets("after_left_out.tga"), std::vector<std::string>{});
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
