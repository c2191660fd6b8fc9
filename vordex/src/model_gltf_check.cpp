// A glTF file's primitives checked before Assimp reads them. Assimp's
// readers trust what the file declares in ways that crash or abort (its
// asserts are on in the system's build):
// - glTF 2: a line loop is closed with a segment back to the first one it
//   made; when that one indexed past the vertices, or the indices could not
//   be read, it reads through a null face. Strips, loops and fans are given
//   count - 1 or count - 2 faces, which wraps below their minimum count.
// - glTF 1: any index past the vertices, an accessor reaching past its
//   buffer view, or indices without one assert; strips and fans wrap too.
// So a primitive must hold its mode's fewest vertices, and where Assimp
// reads indices unchecked each must be readable and name one of the
// primitive's vertices (POSITION's count, none without it).
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model_internal.h"
#include "rejix/input_limits.h"

namespace ReJIX::RE {
namespace {

using Json = nlohmann::json;

std::optional<std::vector<uint8_t>> ReadAll(Assimp::IOSystem* io, const std::string& path) {
  Assimp::IOStream* file = io->Open(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::optional<std::vector<uint8_t>> out;
  const size_t size = file->FileSize();
  if (size <= Tools::kMaxArchiveBytes) {
    out.emplace(size);
    if (size && file->Read(out->data(), 1, size) != size) out.reset();
  }
  io->Close(file);
  return out;
}

uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// An object's member that is a non-negative whole number.
std::optional<uint64_t> Count(const Json& object, const char* key, std::optional<uint64_t> otherwise = {}) {
  const auto it = object.find(key);
  if (it == object.end()) return otherwise;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  return std::nullopt;
}

// What `ref` names in the top-level list `list`: an index (version 2) or a
// key (version 1, whose lists are objects).
const Json* Lookup(const Json& root, const char* list, const Json& ref) {
  const auto it = root.find(list);
  if (it == root.end()) return nullptr;
  if (it->is_array() && ref.is_number_unsigned()) {
    const uint64_t i = ref.get<uint64_t>();
    return i < it->size() ? &(*it)[size_t(i)] : nullptr;
  }
  if (it->is_object() && ref.is_string()) {
    const auto found = it->find(ref.get<std::string>());
    return found == it->end() ? nullptr : &*found;
  }
  return nullptr;
}

std::optional<std::vector<uint8_t>> Base64(const std::string& text, size_t from) {
  std::vector<uint8_t> out;
  out.reserve((text.size() - from) / 4 * 3);
  uint32_t bits = 0;
  int have = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+' || c == '-') v = 62;
    else if (c == '/' || c == '_') v = 63;
    else if (c == '=') break;
    else return std::nullopt;
    bits = bits << 6 | uint32_t(v);
    if ((have += 6) >= 8) {
      have -= 8;
      out.push_back(uint8_t(bits >> have));
    }
  }
  return out;
}

// The bytes of one buffer: the binary chunk, a data URI, or a file beside
// the model. Nothing when they cannot be had; Assimp then reports it.
class Buffers {
 public:
  Buffers(Assimp::IOSystem* io, std::string folder, const Json& root, std::optional<std::vector<uint8_t>> binary)
      : io_(io), folder_(std::move(folder)), root_(root), binary_(std::move(binary)) {}

  const std::vector<uint8_t>* Get(const Json& ref) {
    const std::string key = ref.dump(-1, ' ', false, Json::error_handler_t::replace);
    for (auto& [k, bytes] : read_)
      if (k == key) return bytes ? &*bytes : nullptr;
    read_.emplace_back(key, Read(ref));
    return read_.back().second ? &*read_.back().second : nullptr;
  }

 private:
  std::optional<std::vector<uint8_t>> Read(const Json& ref) {
    const Json* buffer = Lookup(root_, "buffers", ref);
    if (!buffer || !buffer->is_object()) return std::nullopt;
    const auto uri = buffer->find("uri");
    if (uri == buffer->end() || (ref.is_string() && ref.get<std::string>() == "binary_glTF")) return binary_;
    if (!uri->is_string()) return std::nullopt;
    const std::string text = uri->get<std::string>();
    if (text.rfind("data:", 0) == 0) {
      const size_t comma = text.find(',');
      if (comma == std::string::npos || text.rfind(";base64", comma) == std::string::npos) return std::nullopt;
      return Base64(text, comma + 1);
    }
    return ReadAll(io_, folder_ + text);
  }

  Assimp::IOSystem* io_;
  std::string folder_;
  const Json& root_;
  std::optional<std::vector<uint8_t>> binary_;
  std::vector<std::pair<std::string, std::optional<std::vector<uint8_t>>>> read_;
};

// Bytes of one element of an accessor, 0 for an unknown type.
uint64_t ElementBytes(const Json& accessor) {
  const std::optional<uint64_t> type = Count(accessor, "componentType");
  const auto shape = accessor.find("type");
  if (!type || shape == accessor.end() || !shape->is_string()) return 0;
  const uint64_t component = *type == 5120 || *type == 5121   ? 1
                             : *type == 5122 || *type == 5123 ? 2
                             : *type == 5125 || *type == 5126 ? 4
                                                              : 0;
  const std::string s = shape->get<std::string>();
  const uint64_t n = s == "SCALAR" ? 1
                     : s == "VEC2" ? 2
                     : s == "VEC3" ? 3
                     : s == "VEC4" || s == "MAT2" ? 4
                     : s == "MAT3" ? 9
                     : s == "MAT4" ? 16
                                   : 0;
  return component * n;
}

// An accessor's elements as they lie in their buffer, or nothing when its
// view, its buffer or its elements cannot be had whole.
struct Elements {
  const uint8_t* at;
  uint64_t count, size, stride;
};

std::optional<Elements> AccessorElements(const Json& root, const Json& accessor, Buffers& buffers) {
  if (!accessor.is_object() || accessor.contains("sparse")) return std::nullopt;
  const std::optional<uint64_t> count = Count(accessor, "count");
  const std::optional<uint64_t> offset = Count(accessor, "byteOffset", 0);
  const uint64_t size = ElementBytes(accessor);
  const auto viewRef = accessor.find("bufferView");
  if (!count || !offset || size == 0 || viewRef == accessor.end()) return std::nullopt;
  const Json* view = Lookup(root, "bufferViews", *viewRef);
  if (!view || !view->is_object() || !view->contains("buffer")) return std::nullopt;
  const std::optional<uint64_t> viewOffset = Count(*view, "byteOffset", 0);
  const std::optional<uint64_t> viewLength = Count(*view, "byteLength");
  // glTF 1 puts the stride on the accessor, glTF 2 on the view; 0 is packed.
  std::optional<uint64_t> stride = Count(accessor, "byteStride", 0);
  if (stride && *stride == 0) stride = Count(*view, "byteStride", 0);
  if (stride && *stride == 0) stride = size;
  if (!viewOffset || !viewLength || !stride || *stride < size) return std::nullopt;
  const std::vector<uint8_t>* bytes = buffers.Get((*view)["buffer"]);
  if (!bytes || *viewOffset > bytes->size() || *viewLength > bytes->size() - *viewOffset) return std::nullopt;
  // Whole strides, as glTF 1 reading asserts, and the last element from the offset.
  if (*count > *viewLength / *stride) return std::nullopt;
  if (*count && (*offset > *viewLength || *viewLength - *offset < size ||
                 *count - 1 > (*viewLength - *offset - size) / *stride))
    return std::nullopt;
  return Elements{bytes->data() + *viewOffset + *offset, *count, size, *stride};
}

// The largest index of an index accessor, or nothing when it cannot be read.
std::optional<uint64_t> LargestIndex(const Json& root, const Json& accessor, Buffers& buffers) {
  const std::optional<Elements> e = AccessorElements(root, accessor, buffers);
  if (!e || !(e->size == 1 || e->size == 2 || e->size == 4)) return std::nullopt;
  uint64_t largest = 0;
  const uint8_t* at = e->at;
  for (uint64_t i = 0; i < e->count; ++i, at += e->stride) {
    const uint64_t v = e->size == 1 ? at[0] : e->size == 2 ? uint64_t(at[0] | at[1] << 8) : U32(at);
    largest = std::max(largest, v);
  }
  return largest;
}

enum Mode : uint64_t { kPoints, kLines, kLineLoop, kLineStrip, kTriangles, kTriangleStrip, kTriangleFan };

const char* ModeName(uint64_t mode) {
  static const char* const names[] = {"points",    "lines",          "line loop",   "line strip",
                                      "triangles", "triangle strip", "triangle fan"};
  return mode < 7 ? names[mode] : "primitive";
}

// The fewest indices (vertices without indices) Assimp reads a primitive
// of this mode with.
uint64_t FewestVertices(bool v1, uint64_t mode, bool indexed) {
  switch (mode) {
    case kLineLoop: return indexed || v1 ? 2 : 0;
    case kLineStrip: return indexed ? 2 : 1;
    case kTriangleStrip:
    case kTriangleFan: return indexed && v1 ? 3 : 2;
    default: return 0;
  }
}

// The JSON text with each byte that is not part of valid UTF-8 stood in for
// by a private-use character: Assimp's JSON reader takes such bytes inside
// strings, this one refuses them, and the names they spell must still
// differ from each other.
std::string AsUtf8(const uint8_t* text, size_t size) {
  std::string out;
  out.reserve(size);
  size_t i = 0;
  while (i < size) {
    const uint8_t c = text[i];
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n > 1) {
      if (i + n > size) n = 0;
      for (size_t k = 1; k < n; ++k)
        if ((text[i + k] & 0xC0) != 0x80) n = 0;
      // Overlong forms, surrogates and code points past U+10FFFF.
      if (n == 2 && c < 0xC2) n = 0;
      if (n == 3 && ((c == 0xE0 && text[i + 1] < 0xA0) || (c == 0xED && text[i + 1] >= 0xA0))) n = 0;
      if (n == 4 && ((c == 0xF0 && text[i + 1] < 0x90) || c > 0xF4 || (c == 0xF4 && text[i + 1] >= 0x90))) n = 0;
    }
    if (n == 0) {
      const unsigned code = 0xF700u + c;  // U+F780..U+F7FF
      out += char(0xE0 | code >> 12);
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
      ++i;
      continue;
    }
    out.append(reinterpret_cast<const char*>(text + i), n);
    i += n;
  }
  return out;
}

bool IsVersion1(const std::vector<uint8_t>& file, const Json& root) {
  if (file.size() >= 8 && std::memcmp(file.data(), "glTF", 4) == 0) return U32(&file[4]) == 1;
  const auto asset = root.find("asset");
  if (asset == root.end() || !asset->is_object()) return false;
  const auto version = asset->find("version");
  if (version == asset->end()) return false;
  if (version->is_number()) return version->get<double>() < 2;
  return version->is_string() && version->get<std::string>().rfind('1', 0) == 0;
}

// The longest chain of nodes, each a child of the one before: Assimp reads a
// node's children within the node, and builds the scene's tree so, one level
// of its stack each. A node met again on its own chain (a cycle, which
// Assimp refuses) ends the chain there.
uint64_t LongestNodeChain(const Json& root) {
  const auto nodes = root.find("nodes");
  if (nodes == root.end() || !(nodes->is_array() || nodes->is_object())) return 0;
  std::vector<const Json*> all;
  for (const Json& n : *nodes) all.push_back(&n);
  auto indexOf = [&](const Json& ref) -> std::optional<size_t> {
    const Json* child = Lookup(root, "nodes", ref);
    if (!child) return std::nullopt;
    if (nodes->is_array()) return size_t(child - &(*nodes)[0]);
    const auto it = std::find(all.begin(), all.end(), child);
    return it == all.end() ? std::nullopt : std::optional<size_t>(size_t(it - all.begin()));
  };
  std::vector<std::vector<size_t>> children(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const auto list = all[i]->is_object() ? all[i]->find("children") : all[i]->end();
    if (all[i]->is_object() && list != all[i]->end() && list->is_array())
      for (const Json& ref : *list)
        if (const std::optional<size_t> c = indexOf(ref)) children[i].push_back(*c);
  }
  enum : uint8_t { kNew, kOnChain, kDone };
  std::vector<uint8_t> state(all.size(), kNew);
  std::vector<uint64_t> longest(all.size(), 1);
  uint64_t most = 0;
  for (size_t start = 0; start < all.size(); ++start) {
    if (state[start] != kNew) continue;
    // Depth first: each node with the next of its children to visit.
    std::vector<std::pair<size_t, size_t>> chain = {{start, 0}};
    state[start] = kOnChain;
    while (!chain.empty()) {
      auto& [node, next] = chain.back();
      if (next < children[node].size()) {
        const size_t c = children[node][next++];
        if (state[c] == kNew) {
          state[c] = kOnChain;
          chain.push_back({c, 0});
        } else if (state[c] == kDone) {
          longest[node] = std::max(longest[node], longest[c] + 1);
        }
        continue;
      }
      state[node] = kDone;
      const uint64_t length = longest[node];
      chain.pop_back();
      if (!chain.empty()) longest[chain.back().first] = std::max(longest[chain.back().first], length + 1);
      most = std::max(most, length);
    }
  }
  return most;
}

}  // namespace

std::string GltfPrimitiveProblem(Assimp::IOSystem* io, const std::string& path) {
  const std::string ext = FileExtension(path);
  // Assimp reads as glTF only these names (or one without an extension).
  if (!io || !(ext.empty() || ext == "gltf" || ext == "glb")) return {};
  std::optional<std::vector<uint8_t>> file = ReadAll(io, path);
  if (!file) return {};
  const std::vector<uint8_t>& f = *file;
  std::optional<std::vector<uint8_t>> binary;
  const uint8_t* json = f.data();
  size_t jsonSize = f.size();
  if (f.size() >= 20 && std::memcmp(f.data(), "glTF", 4) == 0) {
    const uint32_t version = U32(&f[4]);
    const uint64_t length = U32(&f[12]);
    if (length > f.size() - 20) return {};  // refused before this, as a chunk past the file
    json = &f[20];
    jsonSize = size_t(length);
    if (version == 1) {
      // One JSON content, then the body whole to the end.
      binary.emplace(f.begin() + 20 + ptrdiff_t(length), f.end());
    } else {
      size_t at = 20 + ((size_t(length) + 3) & ~size_t(3));
      if (at + 8 <= f.size() && std::memcmp(&f[at + 4], "BIN\0", 4) == 0) {
        const uint64_t bin = U32(&f[at]);
        if (bin <= f.size() - at - 8) binary.emplace(f.begin() + ptrdiff_t(at + 8), f.begin() + ptrdiff_t(at + 8 + bin));
      }
    }
  }
  const Json root = Json::parse(AsUtf8(json, jsonSize), nullptr, false);
  if (!root.is_object()) return {};  // not JSON: Assimp refuses it
  const bool v1 = IsVersion1(f, root);
  if (LongestNodeChain(root) > Tools::kMaxModelNesting)
    return "glTF nodes are nested deeper than " + std::to_string(Tools::kMaxModelNesting) + " levels";
  const auto meshes = root.find("meshes");
  if (meshes == root.end() || !(meshes->is_array() || meshes->is_object())) return {};
  const size_t slash = path.find_last_of("/\\");
  Buffers buffers(io, slash == std::string::npos ? std::string() : path.substr(0, slash + 1), root, std::move(binary));
  size_t m = 0;
  for (const Json& mesh : *meshes) {
    const auto primitives = mesh.is_object() ? mesh.find("primitives") : mesh.end();
    if (mesh.is_object() && primitives != mesh.end() && primitives->is_array()) {
      for (size_t p = 0; p < primitives->size(); ++p) {
        const Json& prim = (*primitives)[p];
        if (!prim.is_object()) continue;
        const std::optional<uint64_t> mode = Count(prim, "mode", kTriangles);
        if (!mode) continue;  // Assimp judges a mode that is not a number
        const std::string where = std::string("glTF ") + ModeName(*mode) + " (mesh " + std::to_string(m) +
                                  ", primitive " + std::to_string(p) + ")";
        const auto attributes = prim.find("attributes");
        const bool hasAttributes = attributes != prim.end() && attributes->is_object();
        const Json* position = hasAttributes && attributes->contains("POSITION")
                                   ? Lookup(root, "accessors", (*attributes)["POSITION"])
                                   : nullptr;
        const std::optional<uint64_t> vertices =
            position ? (position->is_object() ? Count(*position, "count") : std::nullopt) : std::optional<uint64_t>(0);
        if (!vertices) continue;  // a count that is not a number: Assimp refuses it
        if (v1 && hasAttributes) {
          for (const auto& [name, ref] : attributes->items()) {
            const Json* accessor = Lookup(root, "accessors", ref);
            if (accessor && accessor->is_object() && accessor->contains("bufferView") &&
                !AccessorElements(root, *accessor, buffers))
              return where + " attribute " + name + " reaches past its data";
          }
        }
        const bool indexed = prim.contains("indices");
        const Json* indices = indexed ? Lookup(root, "accessors", prim["indices"]) : nullptr;
        if (indexed && !indices) continue;  // names no accessor: Assimp refuses it
        const std::optional<uint64_t> count = indexed ? Count(*indices, "count") : vertices;
        if (!count) continue;
        const uint64_t fewest = FewestVertices(v1, *mode, indexed);
        if (*count < fewest)
          return where + " has " + std::to_string(*count) + (indexed ? " indices" : " vertices") + ", fewer than " +
                 std::to_string(fewest);
        if (!indexed || !(v1 || *mode == kLineLoop) || *count == 0) continue;
        const std::optional<uint64_t> largest = LargestIndex(root, *indices, buffers);
        if (!largest) return where + " has indices that cannot be read";
        if (*largest >= *vertices)
          return where + " indexes vertex " + std::to_string(*largest) + " of " + std::to_string(*vertices);
      }
    }
    ++m;
  }
  return {};
}

}  // namespace ReJIX::RE
