// Shared state of the model, material and vertex lists (not exported).
#pragma once
#include <cctype>

#include <bit>
#include <map>
#include <memory>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <assimp/IOSystem.hpp>

#include "rejix/model.h"
#include "rejix/tools.h"

namespace ReJIX::RE {

static_assert(std::endian::native == std::endian::little,
              "package members are written as little-endian memory images");

// One vertex layout for every mesh (see model.h for the attribute list).
struct Vertex {
  float pos[3];
  float normal[3];
  float tangent[4];
  float uv[2];
  uint8_t bones[4];
  uint8_t weights[4];
};
static_assert(sizeof(Vertex) == 56);

struct VertexBlock {
  std::vector<Vertex> vertices;
  std::vector<uint8_t> indices;  // 16- and 32-bit runs; 32-bit runs 4-aligned
  uint32_t vertexCount = 0;
  uint32_t indexBytes = 0;
  uint32_t id = 0;               // sort key of its draw records
  uint32_t vao = 0, vbo = 0, ibo = 0;
  bool inRam = true;
  ~VertexBlock();
  // CPU copy, read back from the GPU when it was freed. False without data.
  bool Fetch(std::vector<Vertex>& v, std::vector<uint8_t>& i) const;
  void Upload();
};

struct Library {
  std::vector<PartMaterial*> materials;
  std::vector<std::shared_ptr<VertexBlock>> blocks;
  std::vector<Model*> models;
  std::vector<ModelToDraw*> drawables;
  Model* currentImport = nullptr;  // target of ImportedModel::LoadAnimation
  // What the last loads of a package appended (LoadModels refers to them).
  int lastMaterialBase = 0, lastMaterialCount = -1;
  int lastBlockBase = 0, lastBlockCount = -1;
  uint32_t nextBlockId = 1;
  std::string lastError;
  // GL textures made from each shared image, while some material uses them.
  // The bytes are held weakly too: a key is only trusted while they live.
  struct Upload {
    std::weak_ptr<const std::vector<uint8_t>> bytes;
    std::weak_ptr<Texture2D> texture;
  };
  std::map<const std::vector<uint8_t>*, Upload> uploads;
  // The images ShareTextureBytes handed out, weakly, by ImageHash of their
  // bytes: equal bytes are found in one look, not by comparing every image.
  std::unordered_map<uint64_t, std::vector<std::weak_ptr<const std::vector<uint8_t>>>> imagesByHash;
  size_t hashesLive = 0;  // hashes with a live image at the last sweep
  // What the live textures of materials' images take, and the images left
  // out for OptimizeSettings::maxMaterialTextureBytes since TakeTexturesLeftOut.
  uint64_t textureBytes = 0;
  int texturesLeftOut = 0;
  ImageWork work;  // GetImageWork
  std::function<bool()> stopCheck;  // SetStopCheck
  int statVao = 0, statProgram = 0, statTexture = 0;
};
Library& Lib();

// What the stop check SetStopCheck installed answers (false without one).
bool StopAsked();
// Why a package load that stopped was refused.
inline constexpr const char* kStopped = "stopped";

void PackageError(const std::string& msg);

struct ModelAccess {
  static Model* New() { return new Model(); }
  static void Delete(Model* m) { delete m; }
  static std::string& Name(Model* m) { return m->name_; }
  static float* BBox(Model* m) { return m->bbox_; }
  static std::vector<Mesh*>& Meshes(Model* m) { return m->meshes_; }
  static std::vector<PartMaterial*>& Materials(Model* m) { return m->materials_; }
  static std::vector<ParamsToDraw*>& Params(Model* m) { return m->params_; }
  static std::shared_ptr<const Skeleton>& Skel(Model* m) { return m->skeleton_; }
  // Builds the per-mesh parameter list and the model's own mesh copies.
  static void Finish(Model* m);
};

struct MaterialAccess {
  static std::array<std::string, PartMaterial::kTextureSlots>& Src(PartMaterial* m) {
    return m->src_;
  }
  static std::array<TextureBytesPtr, PartMaterial::kTextureSlots>& Bytes(PartMaterial* m) {
    return m->bytes_;
  }
  // Frees a material already taken out of the library's list.
  static void Delete(PartMaterial* m) { delete m; }
};

// Distinct images sharing one ImageHash that are compared with a new one
// before it is kept apart: bytes made to collide cannot make each look long.
inline constexpr size_t kMaxSameHash = 8;

// A texture counted in Library::textureBytes while it lives (what
// OptimizeSettings::maxMaterialTextureBytes bounds).
std::shared_ptr<Texture2D> CountedTexture(std::unique_ptr<Texture2D> texture);

// The library's one copy of an image's encoded bytes: equal bytes still
// held (by a material, or a package being read) are shared, and so uploaded
// once.
TextureBytesPtr ShareTextureBytes(std::shared_ptr<std::vector<uint8_t>> bytes);

// Deletes those of `candidates` that no model uses, in one sweep of the
// models and one of the material list.
void RemoveUnusedMaterials(const std::vector<PartMaterial*>& candidates);


// Forgets the uploads no material holds any more.
void ForgetDeadUploads();

// A path's extension in lower case; empty without one (or when the last dot
// is in a folder's name).
inline std::string FileExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// A path's last part, past its last folder or drive ("Q:/art/wood.jpg",
// "C:wood.jpg", "/home/me/wood.jpg" all give "wood.jpg"); empty for a path
// ending in a separator.
inline std::string FileNameOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Why a glTF file is refused before Assimp reads it: a primitive Assimp
// would crash or abort on (too few vertices for its mode, indices it reads
// unchecked that cannot be read or index past the vertices, a glTF 1
// accessor past its data); empty for any other file.
std::string GltfPrimitiveProblem(Assimp::IOSystem* io, const std::string& path);

// Why a model file is refused for its nesting: text (XML with the nodes its
// elements instance, JSON, a binary glTF's JSON, braces) or binary FBX
// records nested deeper than kMaxModelNesting levels; empty for any other
// file.
std::string NestingProblem(Assimp::IOSystem* io, const std::string& path);

bool WriteMember(Assimp::IOSystem* zip, const char* name, const std::vector<uint8_t>& bytes);

// Package member names.
inline constexpr const char* kMaterialsMember = "vordex/materials.bin";
inline constexpr const char* kVboMember = "vordex/vbo.bin";
inline constexpr const char* kModelsMember = "vordex/models.bin";
// What a model reader's transfer holds beside those (model_transfer.cpp).
inline constexpr const char* kTransferMember = "vordex/import.bin";

// Bounds on what a package may declare (rejix/input_limits.h says why).
inline constexpr uint32_t kMaxMemberBytes = static_cast<uint32_t>(Tools::kMaxMemberBytes);
inline constexpr uint32_t kMaxString = Tools::kMaxPackageString;
using Tools::kMaxBones;
using Tools::kMaxFrames;
using Tools::kMaxNodes;

}  // namespace ReJIX::RE
