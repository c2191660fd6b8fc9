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
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

#include "model_folder_files.h"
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

// Reads one scene from an archive that the importer borrows for the read
// only (it must never delete it), or from disk: the model file and the files
// in its folder (FolderFiles).
class SceneReader {
 public:
  SceneReader(Assimp::IOSystem* archive, const char* path)
      : disk_(archive || !path ? nullptr : new Tools::FolderFiles(path)), archive_(archive ? archive : disk_.get()) {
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

  // Where the model's other files are read from.
  Assimp::IOSystem* Files() const { return archive_; }
  // How often a file outside the model's folder was refused so far.
  size_t RefusedCount() const { return disk_ ? disk_->Refusals() : 0; }
  // One warning for each file outside the folder the read left out.
  void WarnOfRefused(std::vector<std::string>& warnings) const {
    if (!disk_) return;
    for (const std::string& name : disk_->RefusedNames())
      warnings.push_back("'" + name + "'" + ImportedModel::kOutsideFolder);
  }

  // The steps run only after the scene is checked: Assimp's triangulation
  // asserts (and so aborts) on a face without indices, which a PLY face
  // list of length 0 gives. Reading with validation alone and then running
  // the steps is what a read with all flags does.
  const aiScene* Read(const char* path, unsigned flags, std::string& error) {
    if (!path) {
      error = "no path";
      return nullptr;
    }
    // Nesting first: the other checks parse some files whole.
    error = NestingProblem(imp_.GetIOHandler(), path);
    if (error.empty()) error = PlyHeaderProblem(path);
    if (error.empty()) error = ThreeDsTrackProblem(path);
    if (error.empty()) error = BinaryGltfProblem(path);
    if (error.empty()) error = OffCountProblem(path);
    if (error.empty()) error = GltfPrimitiveProblem(imp_.GetIOHandler(), path);
    if (!error.empty()) return nullptr;
    const aiScene* scene = imp_.ReadFile(path, flags & aiProcess_ValidateDataStructure);
    if (!scene && RefusedCount() > 0) {
      error = "the model names '" + disk_->RefusedNames()[0] + "', outside its folder, which is not read (" +
              imp_.GetErrorString() + ")";
      return nullptr;
    }
    const unsigned steps = flags & ~unsigned(aiProcess_ValidateDataStructure);
    if (scene && steps) {
      error = EmptyFaceProblem(scene);
      if (!error.empty()) {
        imp_.FreeScene();
        return nullptr;
      }
      scene = imp_.ApplyPostProcessing(steps);
    }
    if (!scene) error = imp_.GetErrorString();
    return scene;
  }

 private:
  // Why a 3DS file is refused: Assimp reserves room for the key count an
  // animation track declares before it reads the keys (tens of gigabytes
  // for a count in a few bytes), so the keys must fit in the track's chunk.
  // Chunks: a 16-bit id, a 32-bit length that counts the 6-byte head.
  std::string ThreeDsTrackProblem(const char* path) {
    const std::string ext = FileExtension(path);
    Assimp::IOSystem* io = imp_.GetIOHandler();
    Assimp::IOStream* file = io ? io->Open(path, "rb") : nullptr;
    if (!file) return {};
    constexpr unsigned kMain = 0x4D4D, kOtherMain = 0x3DC2;
    uint8_t magic[2] = {};
    const bool hasMagic = file->Read(magic, 1, 2) == 2;
    const unsigned first = unsigned(magic[0]) | unsigned(magic[1]) << 8;
    if (!(ext == "3ds" || ext == "prj") && !(hasMagic && (first == kMain || first == kOtherMain))) {
      io->Close(file);
      return {};
    }
    std::vector<uint8_t> bytes(file->FileSize());
    if (!bytes.empty() && file->Seek(0, aiOrigin_SET) == aiReturn_SUCCESS)
      bytes.resize(file->Read(bytes.data(), 1, bytes.size()));
    else
      bytes.clear();
    io->Close(file);
    auto u16 = [&](size_t at) { return unsigned(bytes[at]) | unsigned(bytes[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    // The keyframer and its node chunks hold the tracks; Assimp reads
    // position, rotation, scale, field of view and roll tracks so.
    auto isContainer = [](unsigned id) {
      return id == kMain || id == kOtherMain || id == 0xB000 || (id >= 0xB001 && id <= 0xB007);
    };
    auto isTrack = [](unsigned id) { return id >= 0xB020 && id <= 0xB024; };
    // Each key: a 32-bit frame, 16-bit spline flags and at least 4 bytes of value.
    constexpr uint64_t kMinKeyBytes = 10, kTrackHead = 14;
    struct Span {
      size_t at, end;
    };
    // Depth first: the chunks still to walk at each level of nesting.
    std::vector<Span> levels = {{0, bytes.size()}};
    while (!levels.empty()) {
      Span& s = levels.back();
      if (s.at + 6 > s.end) {
        levels.pop_back();
        continue;
      }
      const size_t at = s.at;
      const unsigned id = u16(at);
      const uint32_t length = u32(at + 2);
      if (length < 6) {  // Assimp refuses it itself
        levels.pop_back();
        continue;
      }
      const size_t end = size_t(std::min<uint64_t>(uint64_t(at) + length, s.end));
      s.at = end;
      if (isTrack(id) && end >= at + 6 + kTrackHead) {
        const uint32_t keys = u32(at + 6 + 10);
        const uint64_t room = end - (at + 6 + kTrackHead);
        if (keys > room / kMinKeyBytes)
          return "3DS animation track declares " + std::to_string(keys) + " keys in " + std::to_string(room) +
                 " bytes";
      }
      if (isContainer(id) && levels.size() < 8) levels.push_back({at + 6, end});
    }
    return {};
  }

  // Why a binary glTF file is refused: Assimp allocates and reads the JSON
  // chunk at the length its head declares (gigabytes in a file of a few
  // kilobytes, then a crash on what it did not read), so the chunk must lie
  // within the file. Head: "glTF", version, total length, then the chunk's
  // length and type, all 32-bit.
  std::string BinaryGltfProblem(const char* path) {
    Assimp::IOSystem* io = imp_.GetIOHandler();
    Assimp::IOStream* file = io ? io->Open(path, "rb") : nullptr;
    if (!file) return {};
    uint8_t head[20] = {};
    const size_t got = file->Read(head, 1, sizeof head);
    const uint64_t size = file->FileSize();
    io->Close(file);
    if (got < 16 || std::memcmp(head, "glTF", 4) != 0) return {};
    const uint64_t json = uint64_t(head[12]) | uint64_t(head[13]) << 8 | uint64_t(head[14]) << 16 |
                          uint64_t(head[15]) << 24;
    if (20 + json <= size) return {};
    return "binary glTF declares a JSON chunk of " + std::to_string(json) + " bytes in a file of " +
           std::to_string(size) + " bytes";
  }

  // Why an OFF file is refused: Assimp allocates for the vertex and face
  // counts its header declares before it reads a line (16 GB for a count in
  // a file of 300 bytes), so the lines must be there: each vertex and each
  // face is a line of at least a character and its end (the file's last may
  // lack the end). The header is an optional keyword ("OFF", "COFF",
  // "NOFF", "4OFF", "nOFF" with its dimension...) and then the counts.
  std::string OffCountProblem(const char* path) {
    Assimp::IOSystem* io = imp_.GetIOHandler();
    Assimp::IOStream* file = io ? io->Open(path, "rb") : nullptr;
    if (!file) return {};
    const uint64_t size = file->FileSize();
    // The first words (a keyword's length at most) and where each ends.
    std::vector<std::string> words;
    std::vector<uint64_t> ends;
    uint64_t at = 0;
    char chunk[4096];
    size_t n;
    while (ends.size() < 4 && (n = file->Read(chunk, 1, sizeof chunk)) > 0) {
      for (size_t i = 0; i < n && ends.size() < 4; ++i, ++at) {
        const char c = chunk[i];
        const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (space && words.size() > ends.size()) ends.push_back(at);
        if (space) continue;
        if (words.size() == ends.size()) words.emplace_back();
        if (words.back().size() < 32) words.back() += c;
      }
    }
    if (words.size() > ends.size()) ends.push_back(size);
    io->Close(file);
    if (words.empty()) return {};
    const bool offName = FileExtension(path) == "off";
    std::string keyword = words[0];
    const bool hasKeyword = keyword.size() >= 3 && keyword.compare(keyword.size() - 3, 3, "OFF") == 0 &&
                            keyword.find_first_not_of("STCN4n", 0) == keyword.size() - 3;
    if (!offName && !hasKeyword) return {};
    size_t first = hasKeyword ? 1 : 0;
    if (hasKeyword && keyword.find('n') != std::string::npos) ++first;  // the dimension
    if (words.size() < first + 2) return {};
    // Assimp reads a count's leading digits; a word without any is its to refuse.
    auto count = [](const std::string& w) {
      const size_t digits = w.find_first_not_of("0123456789");
      return DecimalCount(w.substr(0, digits == std::string::npos ? w.size() : digits));
    };
    if (words[first].empty() || !std::isdigit(static_cast<unsigned char>(words[first][0])) ||
        !std::isdigit(static_cast<unsigned char>(words[first + 1][0])))
      return {};
    const uint64_t vertices = count(words[first]), faces = count(words[first + 1]);
    // The lines follow the face count.
    const uint64_t end = ends[first + 1];
    const uint64_t lines = ((size > end ? size - end : 0) + 1) / 2;
    if (vertices <= lines && faces <= lines - vertices) return {};
    return "OFF file declares " + std::to_string(vertices) + " vertices and " + std::to_string(faces) +
           " faces in " + std::to_string(size) + " bytes";
  }

  static std::string EmptyFaceProblem(const aiScene* scene) {
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
      const aiMesh* mesh = scene->mMeshes[m];
      if (!mesh || !mesh->mFaces) continue;
      for (unsigned f = 0; f < mesh->mNumFaces; ++f)
        if (mesh->mFaces[f].mNumIndices == 0)
          return "model has a face without vertices (mesh " + std::to_string(m) + ", face " + std::to_string(f) + ")";
    }
    return {};
  }

  // Why a PLY file (named .ply, or beginning "ply") is refused before Assimp
  // reads it; empty for any other file and a PLY header whose format,
  // element and property lines are well formed, ended by an end_header
  // line. Assimp's PLY reader reads on for ever after a malformed one or
  // without that end. The body must also hold what the header declares.
  std::string PlyHeaderProblem(const char* path) {
    const bool plyName = FileExtension(path) == "ply";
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
    bool binary = false, bigEndian = false;
    std::vector<PlyElement> elements;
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
      else if (key == "end_header") {
        if (words.size() != 1) return "PLY file without an end_header line";
        return PlyBodyProblem(path, at, binary, bigEndian, elements);
      }
      else if (key == "comment" || key == "obj_info") known = true;
      else if (key == "format") {
        known = words.size() == 3 && (words[1] == "ascii" || words[1] == "binary_little_endian" ||
                                      words[1] == "binary_big_endian");
        binary = known && words[1] != "ascii";
        bigEndian = known && words[1] == "binary_big_endian";
      } else if (key == "element") {
        known = words.size() == 3 && !words[2].empty() &&
                std::all_of(words[2].begin(), words[2].end(), [](char c) { return c >= '0' && c <= '9'; });
        // Assimp reads every element of these names into one list sized
        // for the first, writing past it for the second.
        if (known && (words[1] == "vertex" || words[1] == "face" || words[1] == "tristrips") &&
            std::any_of(elements.begin(), elements.end(), [&](const PlyElement& e) { return e.name == words[1]; }))
          return "PLY header line " + std::to_string(line) + " declares a second " + words[1] + " element";
        if (known) elements.push_back({words[1], DecimalCount(words[2]), {}});
      } else if (key == "property") {
        PlyProperty p;
        if (words.size() == 3) {
          p.size = PlyTypeSize(words[1]);
        } else if (words.size() == 5 && words[1] == "list") {
          p.countType = words[2];
          p.countSize = PlyTypeSize(words[2]);
          p.size = PlyTypeSize(words[3]);
          if (p.countSize == 0) p.size = 0;
        }
        known = p.size != 0;
        // One before any element belongs to none and has no data to check.
        if (known && !elements.empty()) elements.back().properties.push_back(p);
      } else known = true;  // free text (an old Blender writes its name so): Assimp skips it
      if (!known) return "PLY header line " + std::to_string(line) + " is malformed: " + text.substr(0, 80);
    }
  }

  struct PlyProperty {
    size_t size = 0;       // bytes of the value, or of each list item
    size_t countSize = 0;  // a list's count; 0 for a single value
    std::string countType;
  };
  struct PlyElement {
    std::string name;
    uint64_t count = 0;
    std::vector<PlyProperty> properties;
  };

  static size_t PlyTypeSize(const std::string& t) {
    static const struct {
      const char* name;
      size_t size;
    } kTypes[] = {{"char", 1},   {"uchar", 1},   {"int8", 1},    {"uint8", 1},   {"short", 2},  {"ushort", 2},
                  {"int16", 2},  {"uint16", 2},  {"int", 4},     {"uint", 4},    {"int32", 4},  {"uint32", 4},
                  {"float", 4},  {"float32", 4}, {"double", 8},  {"float64", 8}};
    for (const auto& k : kTypes)
      if (t == k.name) return k.size;
    return 0;
  }

  // Saturates: a count past any file's size is refused all the same.
  static uint64_t DecimalCount(const std::string& digits) {
    uint64_t v = 0;
    for (char c : digits) {
      const uint64_t d = uint64_t(c - '0');
      if (v > (UINT64_MAX - d) / 10) return UINT64_MAX;
      v = v * 10 + d;
    }
    return v;
  }

  // A list's item count as the file stores it; a negative or fractional
  // one cannot be a count and reads as too many.
  static uint64_t PlyListCount(const uint8_t* b, const PlyProperty& p, bool bigEndian) {
    uint8_t le[8] = {};
    for (size_t i = 0; i < p.countSize; ++i) le[i] = b[bigEndian ? p.countSize - 1 - i : i];
    const std::string& t = p.countType;
    const bool isSigned = t == "char" || t == "int8" || t == "short" || t == "int16" || t == "int" || t == "int32";
    if (t == "float" || t == "float32" || t == "double" || t == "float64") {
      double v;
      if (p.countSize == 4) {
        float f;
        std::memcpy(&f, le, 4);
        v = f;
      } else {
        std::memcpy(&v, le, 8);
      }
      return v >= 0 && v <= 4294967295.0 && v == std::floor(v) ? uint64_t(v) : UINT64_MAX;
    }
    uint64_t v = 0;
    std::memcpy(&v, le, 8);
    if (isSigned && (le[p.countSize - 1] & 0x80)) return UINT64_MAX;
    return v;
  }

  static std::string PlyShortBody(const PlyElement& e) {
    return "PLY file ends before the data its header declares for " + std::to_string(e.count) + " " +
           e.name.substr(0, 40) + " element(s)";
  }

  // A text body's list counts: Assimp reads a record a line and sizes each
  // list for the count it reads before reading the items, so a count past
  // what the rest of the file can hold (an item and a separator each) asks
  // for gigabytes. The lines are walked twice, once with blank lines as
  // records and once without, so that a blank line cannot hide a count.
  static std::string PlyTextListProblem(Assimp::IOStream* file, uint64_t bodyBytes,
                                        const std::vector<PlyElement>& elements) {
    struct Walk {
      bool skipBlank;
      size_t element = 0, property = 0;
      uint64_t record = 0, itemsLeft = 0;
      bool done = false;
    };
    Walk walks[2] = {{false}, {true}};
    const auto settle = [&](Walk& w) {
      while (w.element < elements.size() && w.record >= elements[w.element].count) {
        ++w.element;
        w.record = 0;
      }
      w.done = w.element >= elements.size();
    };
    for (Walk& w : walks) settle(w);
    std::string problem;
    // `token` ends `after` bytes before the body does.
    const auto onToken = [&](Walk& w, const std::string& token, uint64_t after) {
      if (w.done) return;
      const std::vector<PlyProperty>& props = elements[w.element].properties;
      if (w.property >= props.size()) return;  // read past by Assimp
      if (w.itemsLeft > 0) {
        if (--w.itemsLeft == 0) ++w.property;
        return;
      }
      const PlyProperty& p = props[w.property];
      if (p.countSize == 0) {
        ++w.property;
        return;
      }
      const bool isFloat = p.countType.rfind("float", 0) == 0 || p.countType == "double";
      const bool negative = token.size() > 1 && token[0] == '-' && (token[1] >= '0' && token[1] <= '9');
      uint64_t count;
      if (isFloat) {
        const double v = std::strtod(token.c_str(), nullptr);
        count = v >= 0 && v < 1.8e19 ? uint64_t(v) : UINT64_MAX;
      } else {
        // Its leading digits, as Assimp reads an integer.
        count = DecimalCount(token.substr(0, token.find_first_not_of("0123456789")));
      }
      if (negative || count > after / 2 + 1) {
        problem = "PLY list of " + (negative ? token.substr(0, 24) : std::to_string(count)) + " items in " +
                  elements[w.element].name.substr(0, 40) + " " + std::to_string(w.record) +
                  " is more than the file holds";
        return;
      }
      if (count == 0) ++w.property;
      else w.itemsLeft = count;
    };
    const auto onLineEnd = [&](Walk& w, bool blank) {
      if (w.done || (blank && w.skipBlank)) return;
      ++w.record;
      w.property = 0;
      w.itemsLeft = 0;
      settle(w);
    };
    std::vector<char> buf(65536);
    std::string token;
    bool blank = true;
    uint64_t read = 0;
    size_t got;
    while (problem.empty() && !(walks[0].done && walks[1].done) && read < bodyBytes &&
           (got = file->Read(buf.data(), 1, size_t(std::min<uint64_t>(buf.size(), bodyBytes - read)))) > 0) {
      for (size_t i = 0; i < got && problem.empty(); ++i) {
        const char c = buf[i];
        const bool separator = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!separator) {
          if (token.size() < 64) token += c;
          blank = false;
          continue;
        }
        const uint64_t after = bodyBytes - (read + i);
        if (!token.empty()) {
          for (Walk& w : walks) onToken(w, token, after);
          token.clear();
        }
        if (c == '\n') {
          for (Walk& w : walks) onLineEnd(w, blank);
          blank = true;
        }
      }
      read += got;
    }
    if (problem.empty() && !token.empty())
      for (Walk& w : walks) onToken(w, token, 0);
    return problem;
  }

  // Why a PLY body is refused: Assimp allocates for the counts the header
  // declares before it reads the data (gigabytes for a few bytes of file),
  // so the data must be there. A binary body is walked record by record,
  // lists included; in text every value takes at least a character and a
  // separator (the file's last may lack its separator). A record without
  // properties holds no data, yet Assimp works through each one: their
  // count may not pass the body's bytes (in text each is a line at least).
  std::string PlyBodyProblem(const char* path, size_t bodyStart, bool binary, bool bigEndian,
                             const std::vector<PlyElement>& elements) {
    Assimp::IOSystem* io = imp_.GetIOHandler();
    Assimp::IOStream* file = io ? io->Open(path, "rb") : nullptr;
    if (!file) return {};
    const size_t total = file->FileSize();
    const uint64_t bodyBytes = total > bodyStart ? total - bodyStart : 0;
    uint64_t left = bodyBytes;
    std::string problem;
    if (!binary) {
      uint64_t room = left + 1;
      for (const PlyElement& e : elements) {
        const uint64_t record = std::max<uint64_t>(1, 2 * uint64_t(e.properties.size()));
        if (e.count > room / record) {
          problem = PlyShortBody(e);
          break;
        }
        room -= e.count * record;
      }
      if (problem.empty() && left > 0 && file->Seek(bodyStart, aiOrigin_SET) == aiReturn_SUCCESS)
        problem = PlyTextListProblem(file, bodyBytes, elements);
      io->Close(file);
      return problem;
    }
    if (left > 0 && file->Seek(bodyStart, aiOrigin_SET) != aiReturn_SUCCESS) left = 0;
    // The body is read in blocks; `have` bytes from `buf[pos]` are read but
    // not yet walked over.
    std::vector<uint8_t> buf(65536);
    size_t pos = 0, have = 0;
    auto skip = [&](uint64_t n) {
      if (n > left) return false;
      left -= n;
      if (n <= have) {
        pos += size_t(n);
        have -= size_t(n);
        return true;
      }
      n -= have;
      have = pos = 0;
      return file->Seek(size_t(n), aiOrigin_CUR) == aiReturn_SUCCESS;
    };
    auto peek = [&](size_t n) -> const uint8_t* {
      if (n > left) return nullptr;
      if (have < n) {
        std::memmove(buf.data(), buf.data() + pos, have);
        pos = 0;
        const size_t want = size_t(std::min<uint64_t>(buf.size() - have, left - have));
        const size_t got = file->Read(buf.data() + have, 1, want);
        have += got;
        if (have < n) return nullptr;
      }
      return buf.data() + pos;
    };
    for (const PlyElement& e : elements) {
      const bool hasList = std::any_of(e.properties.begin(), e.properties.end(),
                                       [](const PlyProperty& p) { return p.countSize != 0; });
      bool whole = true;
      if (!hasList) {
        uint64_t record = 0;
        for (const PlyProperty& p : e.properties) record += p.size;
        whole = record == 0 ? e.count <= bodyBytes : e.count <= left / record && skip(e.count * record);
      } else {
        // Each record holds at least one list count, so this walk ends
        // within the body's bytes.
        for (uint64_t i = 0; whole && i < e.count; ++i)
          for (const PlyProperty& p : e.properties) {
            if (p.countSize == 0) {
              if (!(whole = skip(p.size))) break;
              continue;
            }
            const uint8_t* b = peek(p.countSize);
            if (!b) {
              whole = false;
              break;
            }
            const uint64_t items = PlyListCount(b, p, bigEndian);
            if (!(whole = skip(p.countSize) && items <= left / p.size && skip(items * p.size))) break;
          }
      }
      if (!whole) {
        problem = PlyShortBody(e);
        break;
      }
    }
    io->Close(file);
    return problem;
  }

  std::unique_ptr<Tools::FolderFiles> disk_;
  Assimp::IOSystem* archive_;
  Assimp::Importer imp_;
};

std::string Folder(const std::string& path) {
  const size_t k = path.find_last_of("/\\");
  return k == std::string::npos ? std::string() : path.substr(0, k + 1);
}

enum class TextureRead { kFound, kMissing, kNotAnImage };

// The bytes a material's texture names, kept only when they decode as an
// image: a path may name any file the author can read (notes, keys), and
// its bytes would otherwise travel in the package they share.
TextureRead ReadTexture(const aiScene* scene, const std::string& modelPath, const std::string& ref,
                        Assimp::IOSystem* archive, std::vector<uint8_t>& out) {
  out.clear();
  if (ref.empty()) return TextureRead::kMissing;
  auto image = [&out] {
    Tools::CImage img;
    if (img.Decode(out.data(), out.size())) return TextureRead::kFound;
    out.clear();
    return TextureRead::kNotAnImage;
  };
  // Embedded images: by index ("*0") or by the file name they were saved
  // under (FBX names them so).
  if (const aiTexture* t = scene->GetEmbeddedTexture(ref.c_str())) {
    if (t->mHeight == 0) {
      const auto* b = reinterpret_cast<const uint8_t*>(t->pcData);
      out.assign(b, b + t->mWidth);
      return image();
    }
    // Raw texels (B, G, R, A): kept as a TGA image.
    if (t->mWidth > unsigned(Tools::CImage::kMaxSide) || t->mHeight > unsigned(Tools::CImage::kMaxSide))
      return TextureRead::kNotAnImage;
    const int w = int(t->mWidth), h = int(t->mHeight);
    Tools::CImage img(w, h, 4, w * 4, t->pcData);
    Tools::AlignedMemory tga;
    if (!Tools::EncodeTGA(img, tga)) return TextureRead::kNotAnImage;
    out.assign(tga.data(), tga.data() + tga.size());
    return TextureRead::kFound;
  }
  if (ref[0] == '*') return TextureRead::kMissing;
  Tools::AlignedMemory mem;
  const std::string full = Folder(modelPath) + ref;
  // A path from the author's machine ("Q:/art/wood.jpg") names no file
  // here, while the image often sits beside the model.
  const std::string name = FileNameOf(ref);
  const std::string beside = name.empty() || name == ref ? std::string() : Folder(modelPath) + name;
  if (!Tools::LoadFileToMemory(mem, full.c_str(), archive) &&
      !Tools::LoadFileToMemory(mem, ref.c_str(), archive) &&
      (beside.empty() || !Tools::LoadFileToMemory(mem, beside.c_str(), archive)))
    return TextureRead::kMissing;
  out.assign(mem.data(), mem.data() + mem.size());
  return image();
}

// A name as the library keeps it: some readers (OpenGEX, X3D) name the root
// node after the path they were given, and a package made from the model
// must not carry the folders of the author's machine.
std::string StoredName(const aiString& name, const std::string& folder) {
  const std::string n = name.C_Str();
  return !folder.empty() && n.compare(0, folder.size(), folder) == 0 ? n.substr(folder.size()) : n;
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
                                          std::vector<std::string>& warnings, const std::string& folder) {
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
      ch.node = skel->FindNode(StoredName(na->mNodeName, folder));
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
    const std::string name = StoredName(an->mName, folder);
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
    out.push_back(Animation::Make(skel, name, duration, static_cast<int>(frames),
                                  std::move(channels)));
  }
  return out;
}

// Runs `work` on a thread of its own with a stack of kImportStackBytes and
// waits for it: Assimp's readers, its steps and the scene's destructor
// recurse once a level of the file's nesting (NestingProblem bounds it).
// What `work` throws is thrown here. False, with `error` set, when no such
// thread could be started.
bool OnImportStack(const std::function<void()>& work, std::string& error) {
  struct Job {
    const std::function<void()>* work;
    std::exception_ptr thrown;
  } job{&work, nullptr};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    error = "cannot start the import's thread";
    return false;
  }
  pthread_t thread;
  const bool started =
      pthread_attr_setstacksize(&attr, Tools::kImportStackBytes) == 0 &&
      pthread_create(&thread, &attr, [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        try {
          (*j->work)();
        } catch (...) {
          j->thrown = std::current_exception();
        }
        return nullptr;
      }, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    error = "cannot start the import's thread";
    return false;
  }
  pthread_join(thread, nullptr);
  if (job.thrown) std::rethrow_exception(job.thrown);
  return true;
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
  bool loaded = false;
  if (!OnImportStack([&] { loaded = LoadHere(path, archive, optimize); }, error_)) return false;
  return loaded;
}

bool ImportedModel::LoadHere(const char* path, Assimp::IOSystem* archive, bool optimize) {
  if (model_) {
    RemoveModel(model_);
    model_ = nullptr;
  }
  materials_.clear();
  error_.clear();
  warnings_.clear();
  SceneReader reader(archive, path);
  const unsigned flags = kFlags | (optimize ? aiProcess_ImproveCacheLocality : 0u);
  const aiScene* scene = reader.Read(path, flags, error_);
  if (!scene || !scene->mRootNode) {
    Tools::dbg::log("import %s failed: %s", path ? path : "(null)", error_.c_str());
    return false;
  }

  const std::string folder = Folder(path);
  reader.WarnOfRefused(warnings_);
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
    node.name = StoredName(n->mName, folder);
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
      const std::string name = StoredName(am->mBones[b]->mName, folder);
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
  ModelAccess::Name(m) = std::string(path).substr(folder.size());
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
        const int bi = boneIndex[StoredName(bone->mName, folder)];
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
      mesh->name = StoredName(am->mName, folder);
      mesh->block = block;
      mesh->record = rec;
      mesh->vertexCount = am->mNumVertices;
      // Material of the mesh.
      auto mit = materialOf.find(am->mMaterialIndex);
      if (mit == materialOf.end() && am->mMaterialIndex < scene->mNumMaterials) {
        const aiMaterial* sm = scene->mMaterials[am->mMaterialIndex];
        aiString name;
        sm->Get(AI_MATKEY_NAME, name);
        PartMaterial* mat = MaterialManager::Create(StoredName(name, folder).c_str());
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
            const size_t refused = reader.RefusedCount();
            const TextureRead read = ReadTexture(scene, path, ref.C_Str(), reader.Files(), *bytes);
            if (read == TextureRead::kFound)
              MaterialAccess::Bytes(mat)[size_t(s)] = ShareTextureBytes(std::move(bytes));
            else if (read == TextureRead::kMissing && reader.RefusedCount() > refused)
              warnings_.push_back(std::string("material '") + name.C_Str() + "': texture '" + ref.C_Str() + "'" +
                                  kOutsideFolder);
            else
              warnings_.push_back(std::string("material '") + name.C_Str() + "': texture '" + ref.C_Str() +
                                  (read == TextureRead::kMissing ? "' not found" : "' is not an image"));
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
  for (Animation* a : ConvertAnimations(scene, skel, warnings_, folder)) m->GetAnimations().push_back(a);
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
  bool added = false;
  if (!OnImportStack([&] { added = LoadAnimationHere(path, archive); }, error_)) return false;
  return added;
}

bool ImportedModel::LoadAnimationHere(const char* path, Assimp::IOSystem* archive) {
  Model* target = Lib().currentImport;
  if (!target) {
    error_ = "no current model";
    return false;
  }
  SceneReader reader(archive, path);
  const aiScene* scene = reader.Read(path, aiProcess_ValidateDataStructure, error_);
  if (!scene) return false;
  warnings_.clear();
  reader.WarnOfRefused(warnings_);
  bool added = false;
  for (Animation* a : ConvertAnimations(scene, target->GetSkeleton(), warnings_, Folder(path))) {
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
