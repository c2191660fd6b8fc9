// A glTF 2.0 text file (buffer inline as base64) with a two-bone skin, a
// skinned grid, a static triangle and one animation, for the model tests and
// the package benchmark.
//
// Nodes: Armature { Bone0 { Bone1 at (0, 1, 0) }, Body (skinned grid),
// Static (a triangle at (3, 0, 0)) }. Materials "Skin" (red) and "Stone"
// (blue). Animation "Wave", 2 s: Bone1 turns about Z from 0 through 90 (at
// 1 s) to 180 degrees; Bone0 moves from (0, 0, 0) to (2, 0, 0).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vxfixture {

inline std::string Base64(const std::vector<uint8_t>& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
    out += k[v >> 18 & 63];
    out += k[v >> 12 & 63];
    out += k[v >> 6 & 63];
    out += k[v & 63];
  }
  if (i + 1 == in.size()) {
    const uint32_t v = uint32_t(in[i]) << 16;
    out += k[v >> 18 & 63];
    out += k[v >> 12 & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8;
    out += k[v >> 18 & 63];
    out += k[v >> 12 & 63];
    out += k[v >> 6 & 63];
    out += '=';
  }
  return out;
}

class GltfBuffer {
 public:
  // Appends an accessor; returns its index.
  template <typename T>
  int Add(const std::vector<T>& data, int componentType, const char* type, int components,
          const std::string& extra = "") {
    while (bytes_.size() % 4) bytes_.push_back(0);
    const size_t off = bytes_.size();
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    bytes_.insert(bytes_.end(), p, p + data.size() * sizeof(T));
    std::ostringstream v;
    v << "{\"buffer\":0,\"byteOffset\":" << off << ",\"byteLength\":" << data.size() * sizeof(T)
      << "}";
    views_.push_back(v.str());
    std::ostringstream a;
    a << "{\"bufferView\":" << views_.size() - 1 << ",\"componentType\":" << componentType
      << ",\"count\":" << data.size() / size_t(components) << ",\"type\":\"" << type << "\""
      << extra << "}";
    accessors_.push_back(a.str());
    return static_cast<int>(accessors_.size()) - 1;
  }
  // The buffer inline as base64, or named by `uri` (its bytes are then
  // bytes(), for the caller to store under that name).
  std::string Json(const std::string& uri = "") const {
    std::ostringstream o;
    o << "\"buffers\":[{\"byteLength\":" << bytes_.size() << ",\"uri\":\""
      << (uri.empty() ? "data:application/octet-stream;base64," + Base64(bytes_) : uri) << "\"}],";
    o << "\"bufferViews\":[";
    for (size_t i = 0; i < views_.size(); ++i) o << (i ? "," : "") << views_[i];
    o << "],\"accessors\":[";
    for (size_t i = 0; i < accessors_.size(); ++i) o << (i ? "," : "") << accessors_[i];
    o << "]";
    return o.str();
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<std::string> views_, accessors_;
};

// grid: cells per side of the skinned grid (1 gives a single quad). With a
// bufferUri the binary data is not inline: the file names it and *buffer
// receives its bytes.
// armature: more fields of the root node "Armature" (say a rotation).
inline std::string SkinnedModelGltf(int grid = 1, const std::string& bufferUri = "",
                                    std::vector<uint8_t>* buffer = nullptr,
                                    const std::string& armature = "") {
  GltfBuffer b;
  const int n = grid + 1;
  std::vector<float> pos, nrm, wts;
  std::vector<uint8_t> joints;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const float x = -0.5f + float(i) / float(grid), y = 2.0f * float(j) / float(grid);
      pos.insert(pos.end(), {x, y, 0.0f});
      nrm.insert(nrm.end(), {0.0f, 0.0f, 1.0f});
      const float w1 = y / 2.0f;
      joints.insert(joints.end(), {0, 1, 0, 0});
      wts.insert(wts.end(), {1.0f - w1, w1, 0.0f, 0.0f});
    }
  std::vector<uint32_t> idx32;
  for (int j = 0; j < grid; ++j)
    for (int i = 0; i < grid; ++i) {
      const uint32_t a = uint32_t(j * n + i), c = a + 1, d = a + uint32_t(n), e = d + 1;
      idx32.insert(idx32.end(), {a, c, d, c, e, d});
    }
  const bool wide = n * n > 65535;
  std::vector<uint16_t> idx16(idx32.begin(), idx32.end());
  const int aPos = b.Add(pos, 5126, "VEC3", 3,
                         ",\"min\":[-0.5,0,0],\"max\":[0.5,2,0]");
  const int aNrm = b.Add(nrm, 5126, "VEC3", 3);
  const int aJnt = b.Add(joints, 5121, "VEC4", 4);
  const int aWts = b.Add(wts, 5126, "VEC4", 4);
  const int aIdx = wide ? b.Add(idx32, 5125, "SCALAR", 1) : b.Add(idx16, 5123, "SCALAR", 1);
  const int sPos = b.Add(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}, 5126, "VEC3", 3,
                         ",\"min\":[0,0,0],\"max\":[1,1,0]");
  const int sNrm = b.Add(std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}, 5126, "VEC3", 3);
  const int sIdx = b.Add(std::vector<uint16_t>{0, 1, 2}, 5123, "SCALAR", 1);
  // Inverse bind matrices (column-major): Bone0 at the origin, Bone1 at y 1.
  const int aIbm = b.Add(std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                            1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1},
                         5126, "MAT4", 16);
  const float h = std::sqrt(0.5f);
  const int t3 = b.Add(std::vector<float>{0, 1, 2}, 5126, "SCALAR", 1, ",\"min\":[0],\"max\":[2]");
  const int r3 = b.Add(std::vector<float>{0, 0, 0, 1, 0, 0, h, h, 0, 0, 1, 0}, 5126, "VEC4", 4);
  const int t2 = b.Add(std::vector<float>{0, 2}, 5126, "SCALAR", 1, ",\"min\":[0],\"max\":[2]");
  const int tr2 = b.Add(std::vector<float>{0, 0, 0, 2, 0, 0}, 5126, "VEC3", 3);

  std::ostringstream o;
  o << "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
    << "\"nodes\":[{\"name\":\"Armature\",\"children\":[1,3,4]" << armature << "},"
    << "{\"name\":\"Bone0\",\"children\":[2]},"
    << "{\"name\":\"Bone1\",\"translation\":[0,1,0]},"
    << "{\"name\":\"Body\",\"mesh\":0,\"skin\":0},"
    << "{\"name\":\"Static\",\"mesh\":1,\"translation\":[3,0,0]}],"
    << "\"skins\":[{\"joints\":[1,2],\"inverseBindMatrices\":" << aIbm << "}],"
    << "\"meshes\":[{\"name\":\"BodyMesh\",\"primitives\":[{\"attributes\":{\"POSITION\":" << aPos
    << ",\"NORMAL\":" << aNrm << ",\"JOINTS_0\":" << aJnt << ",\"WEIGHTS_0\":" << aWts
    << "},\"indices\":" << aIdx << ",\"material\":0}]},"
    << "{\"name\":\"StaticMesh\",\"primitives\":[{\"attributes\":{\"POSITION\":" << sPos
    << ",\"NORMAL\":" << sNrm << "},\"indices\":" << sIdx << ",\"material\":1}]}],"
    << "\"materials\":[{\"name\":\"Skin\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0,0,1]}},"
    << "{\"name\":\"Stone\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[0,0,1,1]}}],"
    << "\"animations\":[{\"name\":\"Wave\",\"channels\":["
    << "{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"rotation\"}},"
    << "{\"sampler\":1,\"target\":{\"node\":1,\"path\":\"translation\"}}],"
    << "\"samplers\":[{\"input\":" << t3 << ",\"output\":" << r3 << ",\"interpolation\":\"LINEAR\"},"
    << "{\"input\":" << t2 << ",\"output\":" << tr2 << ",\"interpolation\":\"LINEAR\"}]}],"
    << b.Json(bufferUri) << "}";
  if (buffer) *buffer = b.bytes();
  return o.str();
}

inline bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  return static_cast<bool>(f);
}

}  // namespace vxfixture
