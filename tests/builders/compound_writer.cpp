#include "tablebuilder/compound_writer.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace tablebuilder {
namespace {

constexpr size_t kMaxNameLength = 31;  // UTF-16 units, without the terminating NUL
constexpr size_t kMiniSectorSize = 64;

bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

struct Node {
  std::string name;
  bool storage = true;
  const std::vector<uint8_t>* data = nullptr;
  std::vector<std::unique_ptr<Node>> children;  // in the order given

  Node* Find(const std::string& child) {
    for (auto& c : children)
      if (c->name == child) return c.get();
    return nullptr;
  }
};

bool SplitPath(const std::string& path, std::vector<std::string>* parts, std::string* error) {
  parts->clear();
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty()) return Fail(error, "compound path \"" + path + "\": empty name");
    if (part.size() > kMaxNameLength)
      return Fail(error, "compound path \"" + path + "\": \"" + part + "\" is longer than 31 characters");
    if (part.find_first_of("\\:!") != std::string::npos)
      return Fail(error, "compound path \"" + path + "\": \"" + part + "\" holds \\, : or !");
    parts->push_back(part);
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

bool AddEntry(Node* root, const CompoundEntry& entry, std::string* error) {
  std::vector<std::string> parts;
  if (!SplitPath(entry.path, &parts, error)) return false;
  Node* at = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    Node* next = at->Find(parts[i]);
    if (next && last)
      return Fail(error, "compound path \"" + entry.path + "\" is given twice");
    if (next && !next->storage)
      return Fail(error, "compound path \"" + entry.path + "\": \"" + parts[i] + "\" is a stream");
    if (!next) {
      auto node = std::make_unique<Node>();
      node->name = parts[i];
      if (last) {
        node->storage = entry.storage;
        node->data = entry.storage ? nullptr : &entry.data;
      }
      next = node.get();
      at->children.push_back(std::move(node));
    }
    at = next;
  }
  return true;
}

bool WriteNode(GsfOutfile* parent, const Node& node, std::string* error) {
  GsfOutput* out = gsf_outfile_new_child(parent, node.name.c_str(), node.storage);
  if (!out) return Fail(error, "libgsf: cannot create \"" + node.name + "\"");
  bool ok = true;
  if (node.storage) {
    for (const auto& child : node.children)
      if (!(ok = WriteNode(GSF_OUTFILE(out), *child, error))) break;
  } else if (!node.data->empty()) {
    ok = gsf_output_write(out, node.data->size(), node.data->data());
    if (!ok) Fail(error, "libgsf: cannot write \"" + node.name + "\"");
  }
  if (!gsf_output_close(out) && ok) ok = Fail(error, "libgsf: cannot close \"" + node.name + "\"");
  g_object_unref(out);
  return ok;
}

}  // namespace

bool BuildCompound(const std::vector<CompoundEntry>& entries, const CompoundOptions& options,
                   std::vector<uint8_t>* out, std::string* error) {
  if (options.sector_size != 512 && options.sector_size != 4096)
    return Fail(error, "sector size " + std::to_string(options.sector_size) + ": use 512 or 4096");
  Node root;
  for (const auto& e : entries)
    if (!AddEntry(&root, e, error)) return false;

  GsfOutput* sink = gsf_output_memory_new();
  GsfOutfile* file = gsf_outfile_msole_new_full(sink, options.sector_size, kMiniSectorSize);
  if (!file) {
    g_object_unref(sink);
    return Fail(error, "libgsf: cannot start a compound file");
  }
  bool ok = true;
  for (const auto& child : root.children)
    if (!(ok = WriteNode(file, *child, error))) break;
  // Closing the compound file writes the tables and closes the sink.
  if (!gsf_output_close(GSF_OUTPUT(file)) && ok) ok = Fail(error, "libgsf: cannot finish the file");
  if (ok) {
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
    const size_t size = static_cast<size_t>(gsf_output_size(sink));
    out->assign(bytes, bytes + size);
  }
  g_object_unref(file);
  g_object_unref(sink);
  return ok;
}

bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return Fail(error, "cannot create a file beside " + path + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = std::strerror(errno);
      close(fd);
      unlink(temp.c_str());
      return Fail(error, "cannot write " + temp + ": " + why);
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    unlink(temp.c_str());
    return Fail(error, "cannot replace " + path + ": " + why);
  }
  return true;
}

bool ReadFileWhole(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return Fail(error, "cannot open " + path + ": " + std::strerror(errno));
  bytes->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes->insert(bytes->end(), buf, buf + n);
  if (std::ferror(f.get())) return Fail(error, "cannot read " + path);
  return true;
}

}  // namespace tablebuilder
