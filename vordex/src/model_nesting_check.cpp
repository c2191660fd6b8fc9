// How deeply a model file nests, bounded before Assimp reads it. Its readers
// (and its post-processing steps and the scene's own destructor) recurse once
// a level of elements, braces or arrays; a few hundred kilobytes of nesting
// overflow any thread's stack. The import runs on a thread whose stack holds
// kMaxModelNesting levels of the deepest of them many times over.
//
// The scan counts from the file's bytes as the reader for its kind sees them:
// XML elements; JSON arrays and objects (a binary glTF's JSON chunk); braces
// of a text FBX or X file and of any other text. Where a rule cannot know what
// the reader skips (comments and strings of other text formats), an opening
// is counted wherever it stands and a closing only where it surely closes, so
// the count is never below the reader's depth. Text readers stop at a NUL
// byte, and so does the scan; binary FBX records are walked by their offsets.
// In XML the nesting goes on through the elements that name others (COLLADA
// instance_node, X3D USE), and a loop of them is refused.
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "model_internal.h"
#include "rejix/input_limits.h"

namespace ReJIX::RE {
namespace {

constexpr uint64_t kLimit = Tools::kMaxModelNesting;

// Where: "line N" of text, "record at byte N" of a binary file.
std::string TooDeep(const std::string& where) {
  return "model file is nested deeper than " + std::to_string(kLimit) + " levels (" + where + ")";
}
std::string TooDeep(uint64_t line) { return TooDeep("line " + std::to_string(line)); }

// The file read a block at a time from `from`, at most `bytes` of it.
class Blocks {
 public:
  Blocks(Assimp::IOStream* file, uint64_t from, uint64_t bytes) : file_(file), left_(bytes) {
    if (file_->Seek(size_t(from), aiOrigin_SET) != aiReturn_SUCCESS) left_ = 0;
  }
  // The next block; empty at the end.
  std::string_view Next() {
    if (left_ == 0) return {};
    const size_t got = file_->Read(buf_.data(), 1, size_t(std::min<uint64_t>(buf_.size(), left_)));
    left_ = got ? left_ - got : 0;
    return {buf_.data(), got};
  }

 private:
  Assimp::IOStream* file_;
  uint64_t left_;
  std::vector<char> buf_ = std::vector<char>(65536);
};

enum class Syntax { kXml, kJson, kFbx, kX, kOther };

// Braces and brackets (and parentheses for other text, which STEP nests).
std::string BraceProblem(Blocks& in, Syntax syntax) {
  const bool exact = syntax == Syntax::kJson || syntax == Syntax::kFbx;
  uint64_t depth = 0, line = 1;
  bool string = false, escaped = false, comment = false, blockComment = false;
  char previous = 0;
  for (std::string_view block = in.Next(); !block.empty(); block = in.Next()) {
    for (const char c : block) {
      if (c == '\0') return {};
      const char before = previous;
      previous = c;
      if (c == '\n') ++line;
      const bool opens = c == '{' || c == '[' || (syntax == Syntax::kOther && c == '(');
      const bool closes = c == '}' || c == ']' || (syntax == Syntax::kOther && c == ')');
      if (string || comment || blockComment) {
        // Where the reader may see structure the scan does not, it still
        // counts what opens.
        if (opens && !exact && ++depth > kLimit) return TooDeep(line);
        if (string) {
          if (escaped) escaped = false;
          else if (c == '\\' && syntax == Syntax::kJson) escaped = true;
          else if (c == '"' || (c == '\n' && syntax != Syntax::kFbx)) string = false;
        } else if (comment) {
          comment = c != '\n' && c != '\r';
        } else if (before == '*' && c == '/') {
          blockComment = false;
          previous = 0;
        }
        continue;
      }
      if (c == '"' && syntax != Syntax::kX) {
        string = true;
      } else if ((c == ';' && syntax == Syntax::kFbx) || (c == '#' && syntax == Syntax::kX) ||
                 (before == '/' && c == '/' && !exact)) {
        comment = true;
      } else if (before == '/' && c == '*' && syntax == Syntax::kOther) {
        blockComment = true;
        previous = 0;
      } else if (opens) {
        if (++depth > kLimit) return TooDeep(line);
      } else if (closes && depth > 0) {
        --depth;
      }
    }
  }
  return {};
}

// The last bytes read, enough for the longest opening or closing looked for.
struct Recent {
  char bytes[9] = {};
  void Push(char c) {
    std::memmove(bytes, bytes + 1, sizeof bytes - 1);
    bytes[sizeof bytes - 1] = c;
  }
  bool EndsWith(std::string_view end) const {
    return std::string_view(bytes, sizeof bytes).substr(sizeof bytes - end.size()) == end;
  }
};

// Elements that name others, and those they name: a COLLADA node's
// instance_node (by the node's id, else its name) and an X3D element's USE
// (by a DEF). Assimp builds the named one in place of the reference, so the
// nesting goes on through it, round a loop for ever.
class XmlReferences {
 public:
  // An element opened at `depth` (the tag's text, its name first).
  void Open(const std::string& tag, uint64_t depth, bool selfClosing) {
    const size_t end = tag.find_first_of(" \t\r\n/");
    const std::string name = tag.substr(0, end);
    std::string id, label, def, use, url;
    for (size_t at = end; at < tag.size();) {
      const size_t key = tag.find_first_not_of(" \t\r\n/", at);
      if (key == std::string::npos) break;
      const size_t eq = tag.find('=', key);
      if (eq == std::string::npos) break;
      const size_t open = tag.find_first_of("\"'", eq);
      if (open == std::string::npos) break;
      const size_t close = tag.find(tag[open], open + 1);
      std::string k = tag.substr(key, tag.find_first_of(" \t\r\n=", key) - key);
      const std::string v = tag.substr(open + 1, (close == std::string::npos ? tag.size() : close) - open - 1);
      if (k == "id") id = v;
      else if (k == "name") label = v;
      else if (k == "DEF") def = v;
      else if (k == "USE") use = v;
      else if (k == "url") url = v;
      at = close == std::string::npos ? tag.size() : close + 1;
    }
    const bool node = name == "node" || name == "instance_node" || !def.empty() || !use.empty();
    int vertex = -1;
    if (node) {
      vertex = int(vertices_.size());
      Vertex v;
      v.depth = depth;
      v.parent = open_.empty() ? -1 : Innermost();
      if (name == "instance_node" && url.size() > 1 && url[0] == '#') v.ref = url.substr(1);
      else if (!use.empty()) {
        v.ref = use;
        v.byDef = true;
      }
      vertices_.push_back(v);
      if (v.parent >= 0) vertices_[size_t(v.parent)].children.push_back(vertex);
      if (name == "node" && !id.empty()) byId_.emplace(id, vertex);
      if (name == "node" && !label.empty()) byName_.emplace(label, vertex);
      if (!def.empty()) byDef_.emplace(def, vertex);
    }
    if (selfClosing) {
      Close(depth, vertex);
    } else {
      open_.push_back({vertex, depth});
    }
  }
  void CloseInnermost() {
    if (open_.empty()) return;
    const OpenElement o = open_.back();
    open_.pop_back();
    Close(o.deepest, o.vertex);
  }
  // Why the nesting through the references goes past the limit; empty
  // when it does not.
  std::string Problem() {
    // Every element a name may stand for: which one the reader takes is
    // its own choice.
    bool any = false;
    for (Vertex& v : vertices_) {
      if (v.ref.empty()) continue;
      for (const auto* names : {v.byDef ? &byDef_ : &byId_, v.byDef ? nullptr : &byName_}) {
        if (!names) continue;
        const auto [first, last] = names->equal_range(v.ref);
        for (auto it = first; it != last; ++it) v.targets.push_back(it->second);
      }
      any = any || !v.targets.empty();
    }
    if (!any) return {};
    // Longest(v): levels from v down, references followed; depth first,
    // a vertex met again on its own path is a loop.
    enum : uint8_t { kNew, kOnPath, kDone };
    std::vector<uint8_t> state(vertices_.size(), kNew);
    std::vector<uint64_t> longest(vertices_.size(), 0);
    for (size_t start = 0; start < vertices_.size(); ++start) {
      if (state[start] != kNew || vertices_[start].parent >= 0) continue;
      std::vector<std::pair<int, size_t>> path = {{int(start), 0}};
      state[start] = kOnPath;
      while (!path.empty()) {
        auto& [v, next] = path.back();
        const Vertex& x = vertices_[size_t(v)];
        // Its children, then what it names.
        const size_t edges = x.children.size() + x.targets.size();
        if (next < edges) {
          const int to = next < x.children.size() ? x.children[next] : x.targets[next - x.children.size()];
          ++next;
          if (state[size_t(to)] == kOnPath) return TooDeep("nodes instanced in a loop");
          if (state[size_t(to)] == kNew) {
            state[size_t(to)] = kOnPath;
            path.push_back({to, 0});
          }
          continue;
        }
        uint64_t down = x.height + 1;
        for (int c : x.children)
          down = std::max(down, vertices_[size_t(c)].depth - x.depth + longest[size_t(c)]);
        for (int t : x.targets) down = std::max(down, longest[size_t(t)]);
        longest[size_t(v)] = std::min<uint64_t>(down, kLimit + 1);
        state[size_t(v)] = kDone;
        if (x.depth - 1 + longest[size_t(v)] > kLimit) return TooDeep("instanced nodes");
        path.pop_back();
      }
    }
    return {};
  }

 private:
  struct Vertex {
    uint64_t depth = 0, height = 0;  // levels of elements below it
    int parent = -1;
    bool byDef = false;
    std::string ref;  // the name it refers to
    std::vector<int> children, targets;
  };
  struct OpenElement {
    int vertex;
    uint64_t deepest;  // the deepest element opened inside it
  };
  int Innermost() const {
    for (auto o = open_.rbegin(); o != open_.rend(); ++o)
      if (o->vertex >= 0) return o->vertex;
    return -1;
  }
  void Close(uint64_t deepest, int vertex) {
    if (vertex >= 0) vertices_[size_t(vertex)].height = deepest - vertices_[size_t(vertex)].depth;
    if (!open_.empty()) open_.back().deepest = std::max(open_.back().deepest, deepest);
  }

  std::vector<Vertex> vertices_;
  std::vector<OpenElement> open_;
  std::multimap<std::string, int> byId_, byName_, byDef_;
};

// Elements; comments, CDATA, declarations and quoted attribute values hold
// none. Then the nesting through references.
std::string XmlProblem(Blocks& in) {
  enum State { kText, kOpen, kTag, kEndTag, kSkip, kQuote };
  State state = kText;
  uint64_t depth = 0, line = 1;
  char quote = 0;
  std::string_view skipTo;  // what ends the part skipped
  Recent recent;
  size_t skipped = 0;  // bytes skipped since its opening
  std::string tag;     // the open tag's text so far
  XmlReferences references;
  for (std::string_view block = in.Next(); !block.empty(); block = in.Next()) {
    for (const char c : block) {
      if (c == '\0') return references.Problem();
      if (c == '\n') ++line;
      recent.Push(c);
      switch (state) {
        case kText:
          if (c == '<') state = kOpen;
          break;
        case kOpen:
          if (c == '/') {
            state = kEndTag;
          } else if (c == '?' || c == '!') {
            state = kSkip;
            skipTo = c == '?' ? "?>" : ">";
            skipped = 0;
          } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':' ||
                     static_cast<unsigned char>(c) >= 0x80) {
            if (++depth > kLimit) return TooDeep(line);
            tag.assign(1, c);
            state = kTag;
          } else {
            state = kText;
          }
          break;
        case kTag:
          if (c == '"' || c == '\'') {
            quote = c;
            state = kQuote;
          } else if (c == '>') {
            const bool selfClosing = recent.EndsWith("/>");
            references.Open(tag, depth, selfClosing);
            if (selfClosing) --depth;
            state = kText;
            break;
          }
          tag += c;
          break;
        case kQuote:
          if (c == quote) state = kTag;
          tag += c;
          break;
        case kEndTag:
          if (c == '>') {
            if (depth > 0) --depth;
            references.CloseInnermost();
            state = kText;
          }
          break;
        case kSkip:
          // A comment or CDATA section ends only at its own closing, after
          // its opening.
          ++skipped;
          if (skipTo == ">" && skipped == 2 && recent.EndsWith("<!--")) {
            skipTo = "-->";
            skipped = 0;
          } else if (skipTo == ">" && skipped == 7 && recent.EndsWith("<![CDATA[")) {
            skipTo = "]]>";
            skipped = 0;
          } else if (skipped >= skipTo.size() && recent.EndsWith(skipTo)) {
            state = kText;
          }
          break;
      }
    }
  }
  return references.Problem();
}

uint64_t LittleEndian(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// A binary FBX file: records, each with the offset where it ends, its
// property count and bytes and its name, then its properties and, up to its
// end, its nested records closed by a blank head. Version 7500 on widens the
// head's numbers to 64 bits. A blank head among the top records ends them.
std::string BinaryFbxProblem(Assimp::IOStream* file, uint64_t size) {
  uint8_t version[4] = {};
  if (file->Seek(23, aiOrigin_SET) != aiReturn_SUCCESS || file->Read(version, 1, 4) != 4) return {};
  const size_t wide = LittleEndian(version, 4) >= 7500 ? 8 : 4;
  const uint64_t recordHead = 3 * uint64_t(wide) + 1;
  std::vector<uint64_t> ends;  // where each open record ends
  std::vector<uint8_t> head(static_cast<size_t>(recordHead));
  uint64_t at = 27;  // past the magic and the version
  for (;;) {
    if (!ends.empty() && at + recordHead >= ends.back()) {  // its nested records are read
      at = ends.back();
      ends.pop_back();
      continue;
    }
    if (at + recordHead > size || file->Seek(size_t(at), aiOrigin_SET) != aiReturn_SUCCESS ||
        file->Read(head.data(), 1, head.size()) != head.size())
      return {};  // the end, or cut short: the reader refuses that itself
    const uint64_t end = LittleEndian(&head[0], int(wide));
    const uint64_t propertyBytes = LittleEndian(&head[2 * wide], int(wide));
    if (end == 0) {
      if (ends.empty()) return {};
      at += recordHead;
      continue;
    }
    if (ends.size() >= kLimit) return TooDeep("record at byte " + std::to_string(at));  // one level more
    const uint64_t body = at + recordHead + head[3 * wide];
    if (end < body || end > size || propertyBytes > end - body) return {};  // the reader refuses it
    const uint64_t nested = body + propertyBytes;
    if (nested < end) {
      ends.push_back(end);
      at = nested;
    } else {
      at = end;
    }
  }
}

}  // namespace

std::string NestingProblem(Assimp::IOSystem* io, const std::string& path) {
  Assimp::IOStream* file = io ? io->Open(path.c_str(), "rb") : nullptr;
  if (!file) return {};  // Assimp reports the missing file itself
  const uint64_t size = file->FileSize();
  uint8_t head[256] = {};
  const size_t got = file->Read(head, 1, sizeof head);
  const std::string ext = FileExtension(path);
  std::string problem;
  if (got >= 20 && std::memcmp(head, "glTF", 4) == 0) {
    const uint64_t json = LittleEndian(head + 12, 4);
    Blocks in(file, 20, std::min<uint64_t>(json, size > 20 ? size - 20 : 0));
    problem = BraceProblem(in, Syntax::kJson);
  } else if (got >= 23 && std::memcmp(head, "Kaydara FBX Binary  ", 20) == 0) {
    problem = BinaryFbxProblem(file, size);
  } else {
    // The reader Assimp takes: by the extension when it has one, else by the
    // file's first bytes.
    size_t first = got >= 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    while (first < got && std::isspace(head[first])) ++first;
    std::string lower(reinterpret_cast<const char*>(head), got);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    Syntax syntax = Syntax::kOther;
    if (ext == "x" || (got >= 4 && std::memcmp(head, "xof ", 4) == 0)) syntax = Syntax::kX;
    else if (ext == "gltf" || ext == "glb") syntax = Syntax::kJson;
    else if (ext == "fbx" || lower.find("fbx") != std::string::npos) syntax = Syntax::kFbx;
    else if (first < got && head[first] == '<') syntax = Syntax::kXml;
    Blocks in(file, 0, size);
    // A binary X file's tokens are not text: its nesting is not counted.
    if (syntax == Syntax::kX && got >= 12 && std::memcmp(head + 8, "txt ", 4) != 0) {
    } else if (syntax == Syntax::kXml) {
      problem = XmlProblem(in);
    } else {
      problem = BraceProblem(in, syntax);
    }
  }
  io->Close(file);
  return problem;
}

}  // namespace ReJIX::RE
