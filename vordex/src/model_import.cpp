// Model import through Assimp: meshes into one vertex block, materials,
// the node tree with bones, and animations.
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "model_internal.h"
#include "rejix/tools.h"

namespace ReJIX::RE::Import {
namespace {

glm::mat4 ToGlm(const aiMatrix4x4& m) {
  // Assimp stores rows; glm columns.
  glm::mat4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) r[c][row] = m[row][c];
  return r;
}

constexpr unsigned kFlags = aiProcess_Triangulate | aiProcess_GenSmoothNormals |
                            aiProcess_CalcTangentSpace | aiProcess_JoinIdenticalVertices |
                            aiProcess_LimitBoneWeights | aiProcess_SortByPType |
                            aiProcess_ValidateDataStructure;

// Reads one scene from disk, or from an archive that the importer borrows
// for the read only (it must never delete it).
class SceneReader {
 public:
  explicit SceneReader(Assimp::IOSystem* archive) : archive_(archive) {
    imp_.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    imp_.SetPropertyInteger(AI_CONFIG_PP_LBW_MAX_WEIGHTS, 4);
    if (archive_) imp_.SetIOHandler(archive_);
  }
  // Setting none hands the archive back without deleting it.
  ~SceneReader() {
    if (archive_) imp_.SetIOHandler(nullptr);
  }
  SceneReader(const SceneReader&) = delete;
  SceneReader& operator=(const SceneReader&) = delete;

  const aiScene* Read(const char* path, unsigned flags, std::string& error) {
    if (path) {
      error = PlyHeaderProblem(path);
      if (!error.empty()) return nullptr;
    }
    const aiScene* scene = path ? imp_.ReadFile(path, flags) : nullptr;
    if (!scene) error = path ? imp_.GetErrorString() : "no path";
    return scene;
  }

 private:
  // Why a PLY file (named .ply, or beginning "ply") is refused before Assimp
  // reads it; empty for any other file and a PLY header whose format,
  // element and property lines are well formed, ended by an end_header
  // line. Assimp's PLY reader reads on for ever after a malformed one or
  // without that end.
  std::string PlyHeaderProblem(const char* path) {
    const std::string name = path;
    const bool plyName = name.size() >= 4 && (name[name.size() - 4] == '.') &&
                         std::tolower(static_cast<unsigned char>(name[name.size() - 3])) == 'p' &&
                         std::tolower(static_cast<unsigned char>(name[name.size() - 2])) == 'l' &&
                         std::tolower(static_cast<unsigned char>(name[name.size() - 1])) == 'y';
    Assimp::IOSystem* io = imp_.GetIOHandler();
    Assimp::IOStream* file = io ? io->Open(path, "rb") : nullptr;
    if (!file) return {};  // Assimp reports the missing file itself
    constexpr size_t kMaxHeader = Tools::kMaxPlyHeaderBytes;
    std::string head;
    char chunk[65536];
    size_t n;
    while (head.size() < kMaxHeader && head.find("end_header") == std::string::npos &&
           (n = file->Read(chunk, 1, sizeof chunk)) > 0)
      head.append(chunk, n);
    io->Close(file);
    if (!plyName && head.compare(0, 3, "ply") != 0) return {};
    static const char* const kTypes[] = {"char",  "uchar",  "short", "ushort",  "int",     "uint",
                                         "float", "double", "int8",  "uint8",   "int16",   "uint16",
                                         "int32", "uint32", "float32", "float64"};
    auto isType = [](const std::string& t) {
      return std::any_of(std::begin(kTypes), std::end(kTypes), [&](const char* k) { return t == k; });
    };
    size_t at = 0;
    for (int line = 1;; ++line) {
      const size_t eol = head.find('\n', at);
      if (eol == std::string::npos) return "PLY file without an end_header line";
      std::string text = head.substr(at, eol - at);
      at = eol + 1;
      if (!text.empty() && text.back() == '\r') text.pop_back();
      std::vector<std::string> words;
      for (size_t i = 0; i < text.size();) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        size_t j = i;
        while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
        if (j > i) words.push_back(text.substr(i, j - i));
        i = j;
      }
      const std::string key = words.empty() ? std::string() : words[0];
      bool known;
      if (line == 1) known = words.size() == 1 && key == "ply";
      else if (key == "end_header") return words.size() == 1 ? std::string() : "PLY file without an end_header line";
      else if (key == "comment" || key == "obj_info") known = true;
      else if (key == "format")
        known = words.size() == 3 && (words[1] == "ascii" || words[1] == "binary_little_endian" ||
                                      words[1] == "binary_big_endian");
      else if (key == "element")
        known = words.size() == 3 && std::all_of(words[2].begin(), words[2].end(),
                                                 [](char c) { return c >= '0' && c <= '9'; });
      else if (key == "property")
        known = (words.size() == 3 && isType(words[1])) ||
                (words.size() == 5 && words[1] == "list" && isType(words[2]) && isType(words[3]));
      else known = true;  // free text (an old Blender writes its name so): Assimp skips it
      if (!known) return "PLY header line " + std::to_string(line) + " is malformed: " + text.substr(0, 80);
    }
  }

  Assimp::Importer imp_;
  Assimp::IOSystem* archive_;
};

std::string Folder(const std::string& path) {
  const size_t k = path.find_last_of("/\\");
  return k == std::string::npos ? std::string() : path.substr(0, k + 1);
}

bool ReadTexture(const aiScene* scene, const std::string& modelPath, const std::string& ref,
                 Assimp::IOSystem* archive, std::vector<uint8_t>& out) {
  out.clear();
  if (ref.empty()) return false;
  // Embedded images: by index ("*0") or by the file name they were saved
  // under (FBX names them so).
  if (const aiTexture* t = scene->GetEmbeddedTexture(ref.c_str())) {
    if (t->mHeight == 0) {
      const auto* b = reinterpret_cast<const uint8_t*>(t->pcData);
      out.assign(b, b + t->mWidth);
      return !out.empty();
    }
    // Raw texels (B, G, R, A): kept as a TGA image.
    if (t->mWidth > unsigned(Tools::CImage::kMaxSide) || t->mHeight > unsigned(Tools::CImage::kMaxSide))
      return false;
    const int w = int(t->mWidth), h = int(t->mHeight);
    Tools::CImage img(w, h, 4, w * 4, t->pcData);
    Tools::AlignedMemory tga;
    if (!Tools::EncodeTGA(img, tga)) return false;
    out.assign(tga.data(), tga.data() + tga.size());
    return true;
  }
  if (ref[0] == '*') return false;
  Tools::AlignedMemory mem;
  const std::string full = Folder(modelPath) + ref;
  // A path from the author's machine ("Q:/art/wood.jpg") names no file
  // here, while the image often sits beside the model.
  const size_t cut = ref.find_last_of("/\\:");
  const std::string beside =
      cut == std::string::npos || cut + 1 >= ref.size() ? std::string() : Folder(modelPath) + ref.substr(cut + 1);
  if (!Tools::LoadFileToMemory(mem, full.c_str(), archive) &&
      !Tools::LoadFileToMemory(mem, ref.c_str(), archive) &&
      (beside.empty() || !Tools::LoadFileToMemory(mem, beside.c_str(), archive)))
    return false;
  out.assign(mem.data(), mem.data() + mem.size());
  return true;
}

// Nodes whose motion reaches a bone: the bones' nodes and their ancestors.
std::vector<bool> NodesThatMoveBones(const Skeleton& skel) {
  std::vector<bool> moves(skel.nodes.size(), false);
  for (int b : skel.boneNode)
    for (int n = b; n >= 0 && !moves[size_t(n)]; n = skel.nodes[size_t(n)].parent) moves[size_t(n)] = true;
  return moves;
}

// Rigid meshes are placed once at import, so only channels that reach a
// bone can move anything; the others are kept but reported.
std::vector<Animation*> ConvertAnimations(const aiScene* scene,
                                          const std::shared_ptr<const Skeleton>& skel,
                                          std::vector<std::string>& warnings) {
  std::vector<Animation*> out;
  const std::vector<bool> movesBones = NodesThatMoveBones(*skel);
  for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
    const aiAnimation* an = scene->mAnimations[a];
    const double tps = an->mTicksPerSecond > 0 ? an->mTicksPerSecond : 25.0;
    const double duration = std::max(0.0, an->mDuration / tps);
    std::vector<Animation::Channel> channels;
    size_t frames = 1;
    unsigned unknown = 0, still = 0;
    for (unsigned c = 0; c < an->mNumChannels; ++c) {
      const aiNodeAnim* na = an->mChannels[c];
      Animation::Channel ch;
      ch.node = skel->FindNode(na->mNodeName.C_Str());
      if (ch.node < 0) {
        ++unknown;
        continue;
      }
      if (!movesBones[size_t(ch.node)]) ++still;
      auto time = [&](double t) { return std::clamp(t / tps, 0.0, duration); };
      for (unsigned k = 0; k < na->mNumPositionKeys; ++k) {
        const auto& v = na->mPositionKeys[k];
        ch.position.push_back({time(v.mTime), {v.mValue.x, v.mValue.y, v.mValue.z}});
      }
      for (unsigned k = 0; k < na->mNumRotationKeys; ++k) {
        const auto& v = na->mRotationKeys[k];
        ch.rotation.push_back({time(v.mTime), glm::quat(v.mValue.w, v.mValue.x, v.mValue.y,
                                                        v.mValue.z)});
      }
      for (unsigned k = 0; k < na->mNumScalingKeys; ++k) {
        const auto& v = na->mScalingKeys[k];
        ch.scale.push_back({time(v.mTime), {v.mValue.x, v.mValue.y, v.mValue.z}});
      }
      auto byTime = [](const auto& x, const auto& y) { return x.time < y.time; };
      std::stable_sort(ch.position.begin(), ch.position.end(), byTime);
      std::stable_sort(ch.rotation.begin(), ch.rotation.end(), byTime);
      std::stable_sort(ch.scale.begin(), ch.scale.end(), byTime);
      frames = std::max({frames, ch.position.size(), ch.rotation.size(), ch.scale.size()});
      channels.push_back(std::move(ch));
    }
    const std::string name = an->mName.C_Str();
    if (unknown)
      warnings.push_back("animation '" + name + "': " + std::to_string(unknown) + " of " +
                         std::to_string(an->mNumChannels) +
                         " channels name nodes the model does not have; they are dropped");
    if (still)
      warnings.push_back("animation '" + name + "': " + std::to_string(still) + " of " +
                         std::to_string(an->mNumChannels) +
                         " channels move parts without bones, which will not move (skin "
                         "those parts to bones to animate them)");
    if (an->mNumMeshChannels || an->mNumMorphMeshChannels)
      warnings.push_back("animation '" + name + "': mesh and morph channels are not played");
    frames = std::min<size_t>(frames, kMaxFrames);
    out.push_back(Animation::Make(skel, an->mName.C_Str(), duration, static_cast<int>(frames),
                                  std::move(channels)));
  }
  return out;
}

}  // namespace

ImportedModel::ImportedModel() = default;

ImportedModel::~ImportedModel() {
  if (model_) RemoveModel(model_);
}

std::vector<PartMaterial*>& ImportedModel::GetMaterials() { return materials_; }

bool ImportedModel::HasBones() const {
  return model_ && !model_->GetSkeleton()->boneNode.empty();
}

bool ImportedModel::HasAnimation() const {
  if (!model_) return false;
  for (const Animation* a : model_->GetAnimations())
    if (a) return true;
  return false;
}

bool ImportedModel::Load(const char* path, void* /*reserved*/, Assimp::IOSystem* archive,
                         bool optimize) {
  if (model_) {
    RemoveModel(model_);
    model_ = nullptr;
  }
  materials_.clear();
  error_.clear();
  warnings_.clear();
  SceneReader reader(archive);
  const unsigned flags = kFlags | (optimize ? aiProcess_ImproveCacheLocality : 0u);
  const aiScene* scene = reader.Read(path, flags, error_);
  if (!scene || !scene->mRootNode) {
    Tools::dbg::log("import %s failed: %s", path ? path : "(null)", error_.c_str());
    return false;
  }

  // Node tree, parents first.
  auto skel = std::make_shared<Skeleton>();
  std::vector<const aiNode*> nodeList;  // in node index order
  std::vector<glm::mat4> nodeGlobal;
  std::vector<const aiNode*> stack{scene->mRootNode};
  std::vector<int> parentOf{-1};
  while (!stack.empty() && skel->nodes.size() < kMaxNodes) {
    const aiNode* n = stack.back();
    stack.pop_back();
    const int parent = parentOf.back();
    parentOf.pop_back();
    Skeleton::Node node;
    node.name = n->mName.C_Str();
    node.parent = parent;
    node.local = ToGlm(n->mTransformation);
    const int idx = static_cast<int>(skel->nodes.size());
    nodeList.push_back(n);
    nodeGlobal.push_back(parent >= 0 ? nodeGlobal[size_t(parent)] * node.local : node.local);
    skel->nodes.push_back(node);
    for (unsigned c = n->mNumChildren; c-- > 0;) {
      stack.push_back(n->mChildren[c]);
      parentOf.push_back(idx);
    }
  }
  // Skinned meshes keep the root's transform as rigid ones do (a Z-up file
  // turns as a whole).
  skel->globalInverse = glm::mat4(1.0f);

  // The node that places each mesh (its first user).
  std::vector<int> meshNode(scene->mNumMeshes, 0);
  std::vector<bool> placed(scene->mNumMeshes, false);
  for (size_t ni = 0; ni < nodeList.size(); ++ni)
    for (unsigned k = 0; k < nodeList[ni]->mNumMeshes; ++k) {
      const unsigned mi = nodeList[ni]->mMeshes[k];
      if (mi < scene->mNumMeshes && !placed[mi]) {
        placed[mi] = true;
        meshNode[mi] = int(ni);
      }
    }

  // Bones, by name across meshes.
  std::map<std::string, int> boneIndex;
  for (unsigned mi = 0; mi < scene->mNumMeshes; ++mi) {
    const aiMesh* am = scene->mMeshes[mi];
    for (unsigned b = 0; b < am->mNumBones; ++b) {
      const std::string name = am->mBones[b]->mName.C_Str();
      if (boneIndex.count(name)) continue;
      if (boneIndex.size() >= kMaxBones) {
        error_ = "more than " + std::to_string(kMaxBones) + " bones";
        return false;
      }
      const glm::mat4 offset = ToGlm(am->mBones[b]->mOffsetMatrix);
      int node = skel->FindNode(name);
      if (node < 0) {
        // Without a node of its own the bone holds its vertices where the
        // mesh's node puts them: a node under it whose bind pose undoes the
        // offset.
        Skeleton::Node extra;
        extra.name = name;
        extra.parent = meshNode[mi];
        extra.local = glm::inverse(offset);
        node = static_cast<int>(skel->nodes.size());
        nodeGlobal.push_back(nodeGlobal[size_t(extra.parent)] * extra.local);
        skel->nodes.push_back(extra);
        warnings_.push_back("bone '" + name + "' of mesh '" + am->mName.C_Str() +
                            "' has no node: its vertices follow the mesh's node and no "
                            "animation can move them");
      }
      boneIndex[name] = static_cast<int>(skel->boneNode.size());
      skel->boneNode.push_back(node);
      skel->boneOffset.push_back(offset);
    }
  }
  // Each bone's bind-pose matrix, for the bounds of skinned meshes.
  std::vector<glm::mat4> bindPose(skel->boneNode.size());
  for (size_t b = 0; b < bindPose.size(); ++b)
    bindPose[b] = nodeGlobal[size_t(skel->boneNode[b])] * skel->boneOffset[b];

  Model* m = ModelAccess::New();
  // Named by its file: a package made from it must not carry the folders
  // of the author's machine.
  const std::string file = path;
  ModelAccess::Name(m) = file.substr(Folder(file).size());
  ModelAccess::Skel(m) = skel;
  auto block = std::make_shared<VertexBlock>();
  Library& L = Lib();
  block->id = L.nextBlockId++;
  std::map<unsigned, int> materialOf;  // scene material -> model material
  glm::vec3 lo(1e30f), hi(-1e30f);

  for (size_t ni = 0; ni < nodeList.size(); ++ni) {
    const aiNode* an = nodeList[ni];
    for (unsigned k = 0; k < an->mNumMeshes; ++k) {
      const aiMesh* am = scene->mMeshes[an->mMeshes[k]];
      if (!(am->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) || am->mNumVertices == 0) continue;
      const bool skinned = am->mNumBones > 0;
      const glm::mat4 place = skinned ? glm::mat4(1.0f) : nodeGlobal[ni];
      const glm::mat3 placeN = glm::transpose(glm::inverse(glm::mat3(place)));
      const uint32_t base = block->vertexCount;
      std::vector<Vertex> verts(am->mNumVertices);
      std::vector<std::vector<std::pair<float, int>>> influence(am->mNumVertices);
      for (unsigned b = 0; b < am->mNumBones; ++b) {
        const aiBone* bone = am->mBones[b];
        const int bi = boneIndex[bone->mName.C_Str()];
        for (unsigned w = 0; w < bone->mNumWeights; ++w) {
          const auto& vw = bone->mWeights[w];
          if (vw.mVertexId < am->mNumVertices && vw.mWeight > 0)
            influence[vw.mVertexId].push_back({vw.mWeight, bi});
        }
      }
      for (unsigned v = 0; v < am->mNumVertices; ++v) {
        Vertex& vx = verts[v];
        std::memset(&vx, 0, sizeof vx);
        const aiVector3D& p = am->mVertices[v];
        const glm::vec3 pos = glm::vec3(place * glm::vec4(p.x, p.y, p.z, 1.0f));
        vx.pos[0] = pos.x; vx.pos[1] = pos.y; vx.pos[2] = pos.z;
        glm::vec3 n(0, 0, 1);
        if (am->mNormals) {
          // Degenerate faces leave zero normals (real OBJ files have them):
          // normalising those would store NaN.
          const glm::vec3 raw = placeN * glm::vec3(am->mNormals[v].x, am->mNormals[v].y, am->mNormals[v].z);
          const float len = glm::length(raw);
          if (std::isfinite(len) && len > 0) n = raw / len;
        }
        vx.normal[0] = n.x; vx.normal[1] = n.y; vx.normal[2] = n.z;
        if (am->mTangents && am->mBitangents) {
          glm::vec3 t = placeN * glm::vec3(am->mTangents[v].x, am->mTangents[v].y, am->mTangents[v].z);
          const glm::vec3 bt = placeN * glm::vec3(am->mBitangents[v].x, am->mBitangents[v].y,
                                                  am->mBitangents[v].z);
          if (glm::length(t) > 0) t = glm::normalize(t);
          vx.tangent[0] = t.x; vx.tangent[1] = t.y; vx.tangent[2] = t.z;
          vx.tangent[3] = glm::dot(glm::cross(n, t), bt) < 0 ? -1.0f : 1.0f;
        } else {
          vx.tangent[0] = 1.0f;
          vx.tangent[3] = 1.0f;
        }
        if (am->mTextureCoords[0]) {
          vx.uv[0] = am->mTextureCoords[0][v].x;
          vx.uv[1] = am->mTextureCoords[0][v].y;
        }
        auto& inf = influence[v];
        std::sort(inf.begin(), inf.end(), [](auto& a, auto& b) { return a.first > b.first; });
        if (inf.size() > 4) inf.resize(4);
        float sum = 0;
        for (auto& [w, b] : inf) sum += w;
        int given = 0;
        for (size_t i = 0; i < inf.size(); ++i) {
          vx.bones[i] = static_cast<uint8_t>(inf[i].second);
          int w = static_cast<int>(std::lround(inf[i].first / sum * 255.0f));
          if (i + 1 == inf.size()) w = 255 - given;  // bytes sum to 255 exactly
          vx.weights[i] = static_cast<uint8_t>(std::clamp(w, 0, 255));
          given += vx.weights[i];
        }
        // The bounds hold the model as it stands: skinned vertices in their
        // bind pose.
        glm::vec3 at = pos;
        if (skinned && !inf.empty()) {
          glm::vec4 sum4(0.0f);
          for (auto& [w, b] : inf) sum4 += (w / sum) * (bindPose[size_t(b)] * glm::vec4(pos, 1.0f));
          at = glm::vec3(sum4);
        } else if (skinned) {
          at = glm::vec3(nodeGlobal[ni] * glm::vec4(pos, 1.0f));
        }
        lo = glm::min(lo, at);
        hi = glm::max(hi, at);
      }
      block->vertices.insert(block->vertices.end(), verts.begin(), verts.end());
      block->vertexCount += am->mNumVertices;

      // Indices: 16-bit when the mesh allows, else 32-bit on a 4-byte boundary.
      const bool wide = am->mNumVertices > 65536;
      const uint32_t size = wide ? 4 : 2;
      while (block->indices.size() % size) block->indices.push_back(0);
      auto rec = std::make_shared<DrawRecord>();
      rec->indexType = wide ? 0x1405u : 0x1403u;
      rec->firstIndex = static_cast<int32_t>(block->indices.size() / size);
      rec->baseVertex = static_cast<int32_t>(base);
      rec->sortKey = block->id;
      for (unsigned f = 0; f < am->mNumFaces; ++f) {
        const aiFace& face = am->mFaces[f];
        if (face.mNumIndices != 3) continue;
        for (unsigned j = 0; j < 3; ++j) {
          const uint32_t idx = face.mIndices[j];
          const size_t at = block->indices.size();
          block->indices.resize(at + size);
          if (wide) {
            std::memcpy(block->indices.data() + at, &idx, 4);
          } else {
            const uint16_t s = static_cast<uint16_t>(idx);
            std::memcpy(block->indices.data() + at, &s, 2);
          }
        }
        rec->indexCount += 3;
      }

      auto* mesh = new Mesh();
      mesh->name = am->mName.C_Str();
      mesh->block = block;
      mesh->record = rec;
      mesh->vertexCount = am->mNumVertices;
      // Material of the mesh.
      auto mit = materialOf.find(am->mMaterialIndex);
      if (mit == materialOf.end() && am->mMaterialIndex < scene->mNumMaterials) {
        const aiMaterial* sm = scene->mMaterials[am->mMaterialIndex];
        aiString name;
        sm->Get(AI_MATKEY_NAME, name);
        PartMaterial* mat = MaterialManager::Create(name.C_Str());
        ParamsToDraw* p = mat->GetParamsToDraw();
        aiColor4D c;
        float f = 0;
        if (sm->Get(AI_MATKEY_COLOR_DIFFUSE, c) == AI_SUCCESS) p->Kd = {c.r, c.g, c.b, 1.0f};
        if (sm->Get(AI_MATKEY_OPACITY, f) == AI_SUCCESS) p->Kd.a = f;
        if (sm->Get(AI_MATKEY_COLOR_SPECULAR, c) == AI_SUCCESS) p->Ks = {c.r, c.g, c.b, 0.0f};
        if (sm->Get(AI_MATKEY_METALLIC_FACTOR, f) == AI_SUCCESS) p->Ks.a = f;
        if (sm->Get(AI_MATKEY_COLOR_EMISSIVE, c) == AI_SUCCESS) p->Ke = {c.r, c.g, c.b, 0.0f};
        if (sm->Get(AI_MATKEY_SHININESS, f) == AI_SUCCESS && f > 0) p->Spe.x = f;
        if (sm->Get(AI_MATKEY_SHININESS_STRENGTH, f) == AI_SUCCESS) p->Spe.y = f;
        const aiTextureType types[4][2] = {{aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR},
                                           {aiTextureType_NORMALS, aiTextureType_HEIGHT},
                                           {aiTextureType_SPECULAR, aiTextureType_METALNESS},
                                           {aiTextureType_EMISSIVE, aiTextureType_EMISSION_COLOR}};
        for (int s = 0; s < PartMaterial::kTextureSlots; ++s) {
          for (aiTextureType t : types[s]) {
            aiString ref;
            if (sm->GetTextureCount(t) == 0 || sm->GetTexture(t, 0, &ref) != AI_SUCCESS) continue;
            MaterialAccess::Src(mat)[size_t(s)] = ref.C_Str();
            auto bytes = std::make_shared<std::vector<uint8_t>>();
            if (ReadTexture(scene, path, ref.C_Str(), archive, *bytes))
              MaterialAccess::Bytes(mat)[size_t(s)] = ShareTextureBytes(std::move(bytes));
            else
              warnings_.push_back(std::string("material '") + name.C_Str() + "': texture '" +
                                  ref.C_Str() + "' not found");
            if (s == 1) p->Spe.z = 1.0f;
            break;
          }
        }
        mit = materialOf.emplace(am->mMaterialIndex, int(ModelAccess::Materials(m).size())).first;
        ModelAccess::Materials(m).push_back(mat);
      }
      mesh->material = mit == materialOf.end() ? -1 : mit->second;
      ModelAccess::Meshes(m).push_back(mesh);
    }
  }
  block->indexBytes = static_cast<uint32_t>(block->indices.size());
  if (block->vertexCount == 0) lo = hi = glm::vec3(0.0f);
  float* bb = ModelAccess::BBox(m);
  bb[0] = lo.x; bb[1] = lo.y; bb[2] = lo.z;
  bb[3] = hi.x; bb[4] = hi.y; bb[5] = hi.z;
  for (Animation* a : ConvertAnimations(scene, skel, warnings_)) m->GetAnimations().push_back(a);
  for (const std::string& w : warnings_) Tools::dbg::log("import %s: %s", path, w.c_str());

  L.blocks.push_back(block);
  ModelAccess::Finish(m);
  L.models.push_back(m);
  L.currentImport = m;
  model_ = m;
  materials_ = m->GetMaterials();
  return true;
}

bool ImportedModel::LoadAnimation(const char* path, Assimp::IOSystem* archive) {
  Model* target = Lib().currentImport;
  if (!target) {
    error_ = "no current model";
    return false;
  }
  SceneReader reader(archive);
  const aiScene* scene = reader.Read(path, aiProcess_ValidateDataStructure, error_);
  if (!scene) return false;
  warnings_.clear();
  bool added = false;
  for (Animation* a : ConvertAnimations(scene, target->GetSkeleton(), warnings_)) {
    // One whose channels all name other nodes would only be an empty row.
    if (a->GetChannels().empty()) {
      warnings_.push_back("animation '" + a->GetName() + "' moves none of the model's nodes; not added");
      Animation::Remove(a);
      continue;
    }
    target->GetAnimations().push_back(a);
    added = true;
  }
  for (const std::string& w : warnings_) Tools::dbg::log("animations %s: %s", path, w.c_str());
  return added;
}

void ImportedModel::DbgPrint() const {
  if (!model_) {
    Tools::dbg::log("imported model: none (%s)", error_.c_str());
    return;
  }
  Tools::dbg::log("imported model %s: %d meshes, %zu materials, %zu bones, %zu animations",
                  model_->GetName().c_str(), model_->GetNumMeshes(), materials_.size(),
                  model_->GetSkeleton()->boneNode.size(), model_->GetAnimations().size());
}

}  // namespace ReJIX::RE::Import
