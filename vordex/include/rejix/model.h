// Models, materials, vertex data, skeletal animation and model packages.
//
// The library keeps three global lists: materials (MaterialManager), vertex
// blocks (VertexManager) and models. A package is a zip archive holding one
// member per list, written by SaveMaterials, SaveVBO, SaveModels and read back
// by LoadMaterials, LoadVBO, LoadModels in that order on the same archive; the
// loads append. Every loader bounds every count, size and index and refuses a
// bad member with a message (LastPackageError, and the debug log).
//
// Drawing: a MeshToDraw is one mesh ready for an instanced draw. Its draw
// record is shared by every clone; Use(slot) binds program, vertex array and
// textures (only what changed since the last Use or ForceRestart) and sets the
// program's int uniform "SlotBase" to slot, so that instance i of the draw
// reads its matrix and material from slot SlotBase + gl_InstanceID of the
// common uniform block. Vertex attributes (one layout for every mesh):
//   0 position vec3, 1 normal vec3, 2 tangent vec4 (w: handedness),
//   3 uv vec2, 4 bone indices uvec4 (bytes, read with glVertexAttribIPointer),
//   5 bone weights vec4 (normalised bytes).
// Bone i of a part is matrix firstBone + i of its bone block (member "Bones").
#pragma once

#include <array>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>
#include <vector>

#include "rejix/api.h"
#include "rejix/draw.h"
#include "rejix/shaders.h"

// Archives are handed around by pointer only: the full Assimp header (whose
// vtable every includer would emit) stays out of JIX, which does not link
// Assimp.
namespace Assimp {
class IOSystem;
}

namespace ReJIX {
namespace RE {

class Model;
class ModelToDraw;
class Animation;
class Texture2D;
struct ModelAccess;
struct Skeleton;
struct VertexBlock;

// Texture names bound on units 0..3 for one mesh. Entries are plain GL names
// and may be pointed elsewhere (a texture stream points one at its frame).
struct TexturesSet {
  static constexpr int kSlots = 4;
  std::array<uint32_t, kSlots> tex{};

  uint32_t Get(int slot) const { return slot >= 0 && slot < kSlots ? tex[slot] : 0; }
  void Set(int slot, uint32_t name) {
    if (slot >= 0 && slot < kSlots) tex[slot] = name;
  }
  uint32_t& operator[](int slot) { return tex[static_cast<size_t>(slot) % kSlots]; }
  bool operator==(const TexturesSet& o) const { return tex == o.tex; }
  bool operator!=(const TexturesSet& o) const { return tex != o.tex; }
  bool operator<(const TexturesSet& o) const { return tex < o.tex; }
};

// What one glDrawElementsInstancedBaseVertex needs; shared by a mesh's clones.
struct DrawRecord {
  int32_t indexCount = 0;
  uint32_t indexType = 0x1403;  // GL_UNSIGNED_SHORT or GL_UNSIGNED_INT (0x1405)
  int32_t firstIndex = 0;       // in indices of indexType, not bytes
  int32_t baseVertex = 0;
  uint32_t sortKey = 0;         // groups records of one vertex block
  uint32_t IndexSize() const { return indexType == 0x1405u ? 4u : 2u; }
};

class PartMaterial;
using TextureBytesPtr = std::shared_ptr<const std::vector<uint8_t>>;

class VORDEX_API MeshToDraw {
 public:
  // A copy with its own texture set, sharing the draw record.
  MeshToDraw* Clone() const;
  static void Remove(MeshToDraw* m);
  // Binds what changed since the last Use and sets "SlotBase" to slot.
  void Use(int slot);
  // Forget the cached bindings: the next Use binds everything.
  static void ForceRestart();

  const DrawRecord& GetDrawRecord() const { return *record_; }
  const DrawRecord* GetDrawRecordPtr() const { return record_.get(); }
  TexturesSet* GetTexturesSet() { return &textures_; }
  const TexturesSet* GetTexturesSet() const { return &textures_; }
  int GetProgram() const { return program_; }
  void SetProgram(int program) { program_ = program; }
  // Orders meshes by program; compared as an unsigned value.
  uintptr_t GetSortPointer() const { return static_cast<uintptr_t>(program_) + 1u; }
  uint32_t GetVertexArray() const;

 private:
  friend struct ModelAccess;
  MeshToDraw() = default;
  std::shared_ptr<const DrawRecord> record_;
  std::shared_ptr<VertexBlock> block_;
  TexturesSet textures_;
  int program_ = -1;
};

// One mesh of a model: its vertex range, material and draw record.
struct Mesh {
  std::string name;
  int material = -1;               // index into the model's materials
  std::shared_ptr<VertexBlock> block;
  std::shared_ptr<DrawRecord> record;
  uint32_t vertexCount = 0;
  MeshToDraw* draw = nullptr;      // the model's own drawable copy
};

class VORDEX_API PartMaterial {
 public:
  static constexpr int kTextureSlots = TexturesSet::kSlots;

  const char* GetName() const { return name_.c_str(); }
  void SetName(const std::string& n) { name_ = n; }
  // The program that draws this material; imported materials carry a
  // writable name that ModelToDraw::Create resolves.
  std::string& ProgramName() { return program_; }
  const std::string& ProgramName() const { return program_; }
  ParamsToDraw* GetParamsToDraw() const { return params_; }

  struct ShaderProgramInfo {
    std::string name;
    std::vector<std::string> samplers;  // one per texture slot, in slot order
  };
  ShaderProgramInfo GetShaderProgramInfo() const;

  // Texture file of a slot: a path, or the member name inside a package.
  const char* GetTextureSrc(int slot) const;
  void SetTextureSrc(int slot, const char* path);
  // Reloads the textures whose source changed into the texture set.
  void UpdateTextureSet();
  const TexturesSet& GetTexturesSet() const { return textures_; }

  // Encoded bytes of each slot's image, kept so a package can be written.
  // Materials showing the same image share its bytes and its GL texture.
  const std::vector<uint8_t>& TextureBytes(int slot) const;
  // The slot's image was left out of the GPU, past a bound on decoded
  // textures (MaterialManager::UploadTextures' own, or
  // OptimizeSettings::maxMaterialTextureBytes); its bytes stay for the
  // package.
  bool TextureLeftOut(int slot) const;

 private:
  friend class MaterialManager;
  friend struct MaterialAccess;
  PartMaterial();
  ~PartMaterial();
  // UpdateTextureSet without its sweep of the library's upload list.
  void UploadChangedSlots();
  std::string name_;
  std::string program_ = "JIX_diffuse_normal";
  ParamsToDraw* params_ = nullptr;
  std::array<std::string, kTextureSlots> src_;
  std::array<TextureBytesPtr, kTextureSlots> bytes_;
  std::array<const std::vector<uint8_t>*, kTextureSlots> loadedBytes_{};
  std::array<std::shared_ptr<Texture2D>, kTextureSlots> ownedTex_;
  // Images not to upload (left out, or not decodable): held so that their
  // address names them while the slot keeps them.
  std::array<TextureBytesPtr, kTextureSlots> notUploaded_;
  std::array<bool, kTextureSlots> overBudget_{};
  TexturesSet textures_;
};

// How MaterialManager::UploadTextures goes about the images it uploads.
struct TextureUploadLimits {
  // Decoded bytes of the images kept, counted at 4 bytes a pixel of the size
  // each image's header declares (what decoding it takes); 0: no bound.
  uint64_t decodedBytes = 0;
};

struct TextureUploadReport {
  bool cancelled = false;      // stopped (SetStopCheck): nothing was given to the materials
  uint64_t decodedBytes = 0;   // of the images kept, counted as the bound counts
  int decoded = 0;             // images decoded here (each shared image once)
  struct Slot {
    PartMaterial* material;
    int slot;
    uint64_t decodedBytes;     // what the image would have taken
  };
  std::vector<Slot> leftOut;   // past the bound, in material and slot order
};

// Materials of every model. A package's materials are appended by
// LoadMaterials; LoadModels refers to the ones the last load appended.
class VORDEX_API MaterialManager {
 public:
  static PartMaterial* Create(const std::string& name);
  static void Remove(PartMaterial* m);
  static int GetCount();
  static PartMaterial* Get(int i);
  static bool SaveMaterials(Assimp::IOSystem* zip);
  static bool LoadMaterials(Assimp::IOSystem* zip);
  static void SendToGPU();   // decodes and uploads pending textures
  static void FreeRAM();     // drops decoded images (encoded bytes are kept)
  static void ReleaseAll();
  // Drops the materials from index `from` on that no model uses (those of
  // a refused package, or those no mesh of a package names).
  static void RemoveUnused(int from = 0);
  // Decodes (off the calling thread) and uploads the images of `materials`
  // not on the GPU yet, each shared image once, within `limits`: images
  // past the bound are left out (TextureLeftOut) without being decoded.
  // Asks the stop check (SetStopCheck) every few milliseconds meanwhile.
  // Needs the library's GL context current. A stopped upload gives the
  // materials nothing (SendToGPU would then decode their images).
  static TextureUploadReport UploadTextures(const std::vector<PartMaterial*>& materials,
                                            const TextureUploadLimits& limits);
};

// Vertex and index data, one block per import or package load.
class VORDEX_API VertexManager {
 public:
  static bool SaveVBO(Assimp::IOSystem* zip);
  static bool LoadVBO(Assimp::IOSystem* zip);
  static void SendToGPU();   // uploads blocks not yet on the GPU
  static void FreeRAM();     // drops CPU copies of uploaded blocks
  static int GetBlockCount();
  // Drops the blocks no model uses (those of a package that was refused).
  static void RemoveUnused();
  static void ReleaseAll();
};

// Bones of a model: a node tree with bind transforms; bones are the nodes
// that deform vertices, with their inverse bind (offset) matrices.
struct VORDEX_API Skeleton {
  struct Node {
    std::string name;
    int parent = -1;           // earlier index, -1 for the root
    glm::mat4 local{1.0f};     // bind transform relative to the parent
  };
  std::vector<Node> nodes;     // parents before children
  std::vector<int> boneNode;   // node of each bone
  std::vector<glm::mat4> boneOffset;
  glm::mat4 globalInverse{1.0f};
  int FindNode(const std::string& name) const;
};

class VORDEX_API Animation {
 public:
  struct VecKey {
    double time;  // seconds
    glm::vec3 value;
  };
  struct RotKey {
    double time;
    glm::quat value;
  };
  struct Channel {
    int node = -1;
    std::vector<VecKey> position, scale;
    std::vector<RotKey> rotation;
  };

  float GetDuration() const { return static_cast<float>(duration_); }
  double GetDurationSeconds() const { return duration_; }
  int GetNumFrames() const { return frames_; }
  int GetBonesCount() const;
  const std::string& GetName() const { return name_; }
  const std::vector<Channel>& GetChannels() const { return channels_; }
  const std::shared_ptr<const Skeleton>& GetSkeleton() const { return skeleton_; }

  // Bone matrices at time t (seconds, clamped to 0..duration):
  // m * globalInverse * nodeGlobal(bone) * offset(bone).
  void ComputePose(double t, const glm::mat4& m, std::vector<glm::mat4>& out) const;
  // Writes the pose into matrices firstBone.. of the block's "Bones" member.
  // False (nothing written) when the bones do not fit in the block.
  bool UpdateUBO(double t, float firstBone, const glm::mat4& m,
                 ShaderManager::uniformBufferObject* block) const;
  // Root motion: how far the top animated node moves (model units) and
  // turns (Euler degrees, x y z) from the first to the last moment.
  void GetFinalPose(float* position3, float* rotation3) const;

  // Frames first..last (0-based, clamped to the frame count) as a new
  // animation starting at 0; null when the source is null or empty.
  static Animation* Split(const Animation* src, int first, int last);
  static void Remove(Animation* a);

  // For importers and package loaders.
  static Animation* Make(std::shared_ptr<const Skeleton> skel, std::string name,
                         double duration, int frames, std::vector<Channel> channels);

 private:
  Animation() = default;
  ~Animation() = default;
  std::string name_;
  double duration_ = 0;
  int frames_ = 1;
  std::vector<Channel> channels_;
  std::shared_ptr<const Skeleton> skeleton_;
};

class VORDEX_API Model {
 public:
  // Bounding box: minimum x, y, z, maximum x, y, z.
  const float* GetBoundingBox() const { return bbox_; }
  int GetNumMeshes() const { return static_cast<int>(meshes_.size()); }
  Mesh* GetMesh(int i) const;
  const std::vector<Mesh*>& GetMeshes() const { return meshes_; }
  // One ParamsToDraw per mesh: the mesh's material parameters.
  const std::vector<ParamsToDraw*>& GetParamsToDraw() const { return params_; }
  const std::vector<PartMaterial*>& GetMaterials() const { return materials_; }
  std::vector<Animation*>& GetAnimations() { return animations_; }
  const std::vector<Animation*>& GetAnimations() const { return animations_; }
  // Grows (with empty slots) or shrinks (releasing) the animation list.
  void ResizeAnimationsList(int n);
  const std::shared_ptr<const Skeleton>& GetSkeleton() const { return skeleton_; }
  // The file it was imported from, without its folder.
  const std::string& GetName() const { return name_; }

 private:
  friend struct ModelAccess;
  friend class ModelToDraw;
  Model() = default;
  ~Model();
  std::string name_;
  float bbox_[6] = {0, 0, 0, 0, 0, 0};
  std::vector<Mesh*> meshes_;
  std::vector<PartMaterial*> materials_;
  std::vector<ParamsToDraw*> params_;
  std::vector<Animation*> animations_;
  std::shared_ptr<const Skeleton> skeleton_;
};

VORDEX_API int GetNumOfModels();
VORDEX_API Model* GetModel(int i);  // null outside 0..count-1
VORDEX_API void RemoveModel(Model* m);

// Package members. False (and a message) when the member is missing or bad;
// a refused member adds nothing.
VORDEX_API bool SaveModels(Assimp::IOSystem* zip);
VORDEX_API bool LoadModels(Assimp::IOSystem* zip);
// The message of the last refused package member ("" after a good load).
VORDEX_API const char* LastPackageError();
// Bytes the live textures of materials' images take (as
// OptimizeSettings::maxMaterialTextureBytes counts them).
VORDEX_API uint64_t MaterialTextureBytes();
// Images left out for that bound since the last call.
VORDEX_API int TakeTexturesLeftOut();
// Work done on materials' images since the library started, which stays
// linear in what is loaded: images compared byte for byte to share equal
// ones, images decoded for textures, and uploads looked at by the sweeps
// that forget unused ones.
struct ImageWork {
  uint64_t comparisons = 0;
  uint64_t decodes = 0;
  uint64_t uploadsSwept = 0;
};
VORDEX_API ImageWork GetImageWork();
// The hash by which an image is looked up among those held to share equal
// ones (and a saved package's table among its own); only a few distinct
// images of one hash are compared with a new one.
VORDEX_API uint64_t ImageHash(const std::vector<uint8_t>& bytes);

// Frees every model, material and vertex block.
VORDEX_API void ReleaseAllModels();

namespace Import {

// What a model reader would hand over, counted; and why the tool does not
// take it (a limit of rejix/input_limits.h passed), or "".
struct ModelSize {
  uint64_t nodes = 0, depth = 0, bones = 0, meshes = 0, vertices = 0, vertexBytes = 0;
  uint64_t materials = 0, images = 0, imageBytes = 0, animations = 0;
};
VORDEX_API std::string ModelSizeProblem(const ModelSize& size);

// A model read by Assimp, not yet part of the library's lists until
// ModelToDraw::Create takes it over.
class VORDEX_API ImportedModel {
 public:
  ImportedModel();
  ~ImportedModel();
  ImportedModel(const ImportedModel&) = delete;
  ImportedModel& operator=(const ImportedModel&) = delete;

  // path: a file on disk, or a member of `archive` when one is given (the
  // files the model names are then read from the archive too, never from
  // disk). From disk, the files it names are read only from its own folder
  // and below (links resolved): one elsewhere is left out, and a warning
  // ending in kOutsideFolder says so. `reserved` must be null. False when Assimp cannot read it.
  // `optimize` reorders triangles for the vertex cache.
  bool Load(const char* path, void* reserved, Assimp::IOSystem* archive, bool optimize);
  // Appends the animations of path to the current model (that of the last
  // ModelToDraw::Create, else the last one imported), matching channels by
  // node name; an animation none of whose channels names a node of the
  // model is left out (a warning says so). False when none was added; the
  // error is then empty unless the file could not be read.
  bool LoadAnimation(const char* path, Assimp::IOSystem* archive);
  bool HasBones() const;
  bool HasAnimation() const;
  std::vector<PartMaterial*>& GetMaterials();
  Model* GetModel() const { return model_; }
  void DbgPrint() const;
  const std::string& GetError() const { return error_; }
  // What the last Load or LoadAnimation could not carry over (textures not
  // found, bones without nodes, animation channels that move nothing), for
  // the author; also written to the debug log.
  const std::vector<std::string>& GetWarnings() const { return warnings_; }
  static constexpr const char* kOutsideFolder = " is outside the model's folder; it was left out";

  // Reading in another process (Meshwright reads model files apart from
  // itself). SaveTransfer writes what the last Load or LoadAnimation left in
  // this process's library as a package archive, with what a package does
  // not keep: texture paths as the model names them, the warnings, key
  // times to the last bit. False, with the error set, when the model passes
  // a limit of rejix/input_limits.h (kMaxModelNesting levels of nodes,
  // kMaxNodes, kMaxModelMeshes, kMaxModelVertices, kMaxBones, and members of
  // at most kMaxMemberBytes).
  bool SaveTransfer(std::vector<uint8_t>& out);
  // Reads a transfer written after a Load: its model stands here as one
  // this process imported would. False, with the error set and nothing
  // kept, when the transfer is refused.
  bool LoadTransfer(const void* data, std::size_t size);
  // Reads a transfer written after a LoadAnimation (whose process was given
  // the current model's skeleton): its animations join the current model.
  // Returns as LoadAnimation does.
  bool LoadAnimationTransfer(const void* data, std::size_t size);
  // The current model's skeleton, for a process that reads animations.
  static bool SaveSkeleton(std::vector<uint8_t>& out);
  // Makes a model holding only the skeleton SaveSkeleton wrote the current
  // one, for LoadAnimation. False, with the error set, when refused.
  bool UseSkeleton(const void* data, std::size_t size);

 private:
  friend class ReJIX::RE::ModelToDraw;
  // Load and LoadAnimation on the thread that reads the file.
  bool LoadHere(const char* path, Assimp::IOSystem* archive, bool optimize);
  bool LoadAnimationHere(const char* path, Assimp::IOSystem* archive);
  Model* model_ = nullptr;
  std::vector<PartMaterial*> materials_;
  std::string error_;
  std::vector<std::string> warnings_;
};

}  // namespace Import

struct ObjToDraw {
  MeshToDraw* mesh = nullptr;
  ParamsToDraw* params = nullptr;
  bool visible = true;
};

// A drawable model: its own mesh clones and draw parameters.
class VORDEX_API ModelToDraw {
 public:
  // Takes over the imported model: it joins the library's lists and its
  // materials take programName (when not null). Either form makes the model
  // the current one, which ImportedModel::LoadAnimation adds to.
  static ModelToDraw* Create(Import::ImportedModel* imported, const char* programName);
  static ModelToDraw* Create(Model* model);
  // Removes the instance and its model.
  static void Remove(ModelToDraw* m);

  std::vector<PartMaterial*>& GetMaterials() { return materials_; }
  const std::vector<ObjToDraw>& GetObjToDraw() const { return objs_; }
  // Turns a Z-up model to Y-up (+Z becomes +Y).
  glm::mat4 GetZ2Y() const;
  Model* GetModel() const { return model_; }
  ~ModelToDraw();  // Remove also removes the model

 private:
  ModelToDraw() = default;
  Model* model_ = nullptr;
  std::vector<PartMaterial*> materials_;
  std::vector<ObjToDraw> objs_;
};

VORDEX_API int GetNumOfModelsToDraw();
VORDEX_API ModelToDraw* GetModelToDraw(int i);

// Binding changes (vertex arrays, programs, textures) since BeginDraw.
VORDEX_API void GetStats(int* vao, int* program, int* texture);

}  // namespace RE

namespace Import = RE::Import;

}  // namespace ReJIX
