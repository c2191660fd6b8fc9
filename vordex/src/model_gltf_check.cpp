// A glTF file's line loops checked before Assimp reads it: Assimp closes a
// loop with a segment back to the first one it made, and when that one
// indexed past the vertices it made none and reads through a null face. So
// every index of a line loop must name one of its primitive's vertices
// (POSITION's count). Other modes Assimp reads safely, dropping the faces
// that index past the vertices; lines are dropped by the import anyway.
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

// The largest index of an index accessor, or nothing when its data cannot
// be had whole (Assimp judges that itself).
std::optional<uint64_t> LargestIndex(const Json& root, const Json& accessor, Buffers& buffers) {
  if (!accessor.is_object() || accessor.contains("sparse")) return std::nullopt;
  const std::optional<uint64_t> count = Count(accessor, "count");
  const std::optional<uint64_t> type = Count(accessor, "componentType");
  const std::optional<uint64_t> offset = Count(accessor, "byteOffset", 0);
  if (!count || !type || !offset) return std::nullopt;
  const uint64_t size = *type == 5121 ? 1 : *type == 5123 ? 2 : *type == 5125 ? 4 : 0;
  if (size == 0) return std::nullopt;
  const auto viewRef = accessor.find("bufferView");
  if (viewRef == accessor.end()) return *count ? std::optional<uint64_t>(0) : std::nullopt;  // all zeros
  const Json* view = Lookup(root, "bufferViews", *viewRef);
  if (!view || !view->is_object() || !view->contains("buffer")) return std::nullopt;
  const std::optional<uint64_t> viewOffset = Count(*view, "byteOffset", 0);
  const std::optional<uint64_t> viewLength = Count(*view, "byteLength");
  const std::optional<uint64_t> stride = Count(*view, "byteStride", size);
  if (!viewOffset || !viewLength || !stride || *stride < size || *count == 0) return std::nullopt;
  const std::vector<uint8_t>* bytes = buffers.Get((*view)["buffer"]);
  if (!bytes || *viewOffset > bytes->size() || *viewLength > bytes->size() - *viewOffset) return std::nullopt;
  if (*offset > *viewLength || *viewLength - *offset < size ||
      *count - 1 > (*viewLength - *offset - size) / *stride)
    return std::nullopt;
  const uint8_t* at = bytes->data() + *viewOffset + *offset;
  uint64_t largest = 0;
  for (uint64_t i = 0; i < *count; ++i, at += *stride) {
    const uint64_t v = size == 1 ? at[0] : size == 2 ? uint64_t(at[0] | at[1] << 8) : U32(at);
    largest = std::max(largest, v);
  }
  return largest;
}

}  // namespace

std::string GltfIndexProblem(Assimp::IOSystem* io, const std::string& path) {
  const size_t dot = path.find_last_of('.');
  std::string ext = dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos
                        ? std::string()
                        : path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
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
  const Json root = Json::parse(json, json + jsonSize, nullptr, false);
  if (!root.is_object()) return {};  // not JSON: Assimp refuses it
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
        constexpr uint64_t kLineLoop = 2;
        if (!prim.is_object() || !prim.contains("indices") || Count(prim, "mode", 4) != kLineLoop) continue;
        const auto attributes = prim.find("attributes");
        if (attributes == prim.end() || !attributes->is_object() || !attributes->contains("POSITION")) continue;
        const Json* position = Lookup(root, "accessors", (*attributes)["POSITION"]);
        const Json* indices = Lookup(root, "accessors", prim["indices"]);
        const std::optional<uint64_t> vertices = position && position->is_object() ? Count(*position, "count") : std::nullopt;
        if (!vertices || !indices) continue;
        const std::optional<uint64_t> largest = LargestIndex(root, *indices, buffers);
        if (largest && *largest >= *vertices)
          return "glTF line loop (mesh " + std::to_string(m) + ", primitive " + std::to_string(p) + ") indexes vertex " +
                 std::to_string(*largest) + " of " + std::to_string(*vertices);
      }
    }
    ++m;
  }
  return {};
}

}  // namespace ReJIX::RE
