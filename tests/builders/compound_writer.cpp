/*
 * Builds compound (OLE2) files in memory and alters their directories. BuildCompound turns a flat
 * list of slash-separated paths into a Node tree, which WriteNode hands to libgsf depth first.
 * EditDirectory works on finished bytes instead: it follows the sector chains to the directory and
 * passes each used entry to a callback, and ShareFirstImageStream is two such passes.
 * BuildBareDirectory lays out header, FAT and directory by hand, without stream data. Functions
 * that can fail return false and put the reason in an optional error string.
 */
#include "tablebuilder/compound_writer.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <unistd.h>

#include <algorithm>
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
  // Points into the caller's CompoundEntry, so the entries must outlive the tree; null for
  // storages.
  const std::vector<uint8_t>* data = nullptr;
  std::vector<std::unique_ptr<Node>> children;  // in the order given

  Node* Find(const std::string& child) {
    for (auto& c : children)
      if (c->name == child) return c.get();
    return nullptr;
  }
};

// "A/B" gives A and B. An empty path, a leading or trailing slash and a double slash all fail,
// because each yields an empty part.
bool SplitPath(const std::string& path, std::vector<std::string>* parts, std::string* error) {
  parts->clear();
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty()) return Fail(error, "compound path \"" + path + "\": empty name");
    if (part.size() > kMaxNameLength)
      return Fail(error, "compound path \"" + path + "\": \"" + part + "\" is longer than 31 characters");
    // Together with the slash, which separates the parts, these are the characters the format
    // forbids in names.
    if (part.find_first_of("\\:!") != std::string::npos)
      return Fail(error, "compound path \"" + path + "\": \"" + part + "\" holds \\, : or !");
    parts->push_back(part);
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// Missing parents are created as storages, so "A/B" alone also makes A. An explicit entry for A
// must therefore come before its contents; after them it counts as given twice.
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
      // The raw pointer stays valid after the move, which hands over ownership without relocating
      // the node.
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
    // Each child is written and closed before the next begins. A failure ends the loop with the
    // inner message kept in error.
    for (const auto& child : node.children)
      if (!(ok = WriteNode(GSF_OUTFILE(out), *child, error))) break;
  } else if (!node.data->empty()) {
    ok = gsf_output_write(out, node.data->size(), node.data->data());
    if (!ok) Fail(error, "libgsf: cannot write \"" + node.name + "\"");
  }
  // Closed even after a failure, but a close error is reported only if nothing failed before, so
  // the first message survives.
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
  // The whole tree is checked before any libgsf object exists, so returning here has nothing to
  // release.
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
    // The bytes belong to the sink and must be copied before it is released. On failure out keeps
    // its old content.
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink));
    const size_t size = static_cast<size_t>(gsf_output_size(sink));
    out->assign(bytes, bytes + size);
  }
  g_object_unref(file);
  g_object_unref(sink);
  return ok;
}

// Every check comes before the first edit, so when this returns false the file is unchanged.
bool EditDirectory(std::vector<uint8_t>* file, const std::function<void(DirectoryEntry&)>& edit,
                   std::string* error) {
  std::vector<uint8_t>& f = *file;
  auto u32 = [&](uint64_t at) {
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
  };
  auto put = [&](uint64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
  };
  // Makes the fixed header offsets below readable, the last of them ending at byte 512.
  if (f.size() < 512) return Fail(error, "no compound header");
  const unsigned shift = f[0x1E] | unsigned(f[0x1F]) << 8;
  if (shift != 9 && shift != 12) return Fail(error, "sector size 2^" + std::to_string(shift));
  const uint64_t sector = uint64_t(1) << shift, per = sector / 4;
  // The header takes up one whole sector, so sector 2 of 4096 bytes starts at 12288. The 64-bit
  // sum keeps large sector numbers from wrapping.
  auto offset = [&](uint32_t s) { return (uint64_t(s) + 1) * sector; };
  auto inside = [&](uint32_t s) { return offset(s) + sector <= f.size(); };
  // The FAT's sectors: the header's 109, then the DIFAT chain.
  std::vector<uint32_t> fat_sectors;
  const uint32_t fat_count = u32(0x2C);
  for (uint32_t i = 0; i < std::min<uint32_t>(fat_count, 109); ++i) fat_sectors.push_back(u32(0x4C + 4 * i));
  // The header's own DIFAT sector count bounds k, so a chain that loops still ends.
  for (uint32_t d = u32(0x44), k = 0; fat_sectors.size() < fat_count && k < u32(0x48); ++k) {
    if (!inside(d)) return Fail(error, "DIFAT sector past the end");
    // The last number in a DIFAT sector is the link to the next one, so it is not taken as a FAT
    // sector.
    for (uint64_t i = 0; i + 1 < per && fat_sectors.size() < fat_count; ++i) fat_sectors.push_back(u32(offset(d) + 4 * i));
    d = u32(offset(d) + 4 * (per - 1));
  }
  // With 512-byte sectors a FAT sector holds 128 links, so sector 300 is entry 44 of FAT sector 2.
  // If that FAT sector is absent, the end mark is returned and the chain stops there.
  auto next = [&](uint32_t s) -> uint32_t {
    const uint64_t index = s / per;
    if (index >= fat_sectors.size() || !inside(fat_sectors[index])) return 0xFFFFFFFE;
    return u32(offset(fat_sectors[index]) + 4 * (s % per));
  };
  const uint64_t limit = f.size() / sector;  // no chain is longer than the file
  std::vector<uint32_t> chain;
  // The values from 0xFFFFFFFA up include the format's end and free marks and are not followed as
  // sectors.
  for (uint32_t s = u32(0x30); s < 0xFFFFFFFA; s = next(s)) {
    if (!inside(s) || chain.size() > limit) return Fail(error, "directory chain runs past the file");
    chain.push_back(s);
  }
  for (uint64_t i = 0; i < chain.size() * (sector / 128); ++i) {
    // With 512-byte sectors four entries fit in each, so entry 6 lies 256 bytes into the second
    // sector of the chain.
    const uint64_t at = offset(chain[i * 128 / sector]) + (i * 128) % sector;
    DirectoryEntry e;
    e.index = uint32_t(i);
    e.type = f[at + 0x42];
    // Only storages (1), streams (2) and the root (5) reach edit. Skipped slots still count, so
    // index is the true position that prev, next and child refer to.
    if (e.type != 1 && e.type != 2 && e.type != 5) continue;
    const unsigned name_bytes = std::min<unsigned>(f[at + 0x40] | unsigned(f[at + 0x41]) << 8, 64);
    // Keeps the low byte of each UTF-16 unit and stops at the NUL, which the stored length
    // includes: "Image 1" is stored as 16 bytes.
    for (unsigned k = 0; k + 1 < name_bytes && f[at + k]; k += 2) e.name.push_back(char(f[at + k]));
    e.prev = u32(at + 0x44);
    e.next = u32(at + 0x48);
    e.child = u32(at + 0x4C);
    e.start = u32(at + 0x74);
    e.size = u32(at + 0x78);
    edit(e);
    // Name and index are not written back, so changing them in edit has no effect.
    f[at + 0x42] = e.type;
    put(at + 0x44, e.prev);
    put(at + 0x48, e.next);
    put(at + 0x4C, e.child);
    put(at + 0x74, e.start);
    put(at + 0x78, e.size);
  }
  return true;
}

std::vector<uint8_t> BuildBareDirectory(const std::vector<DirectoryEntry>& entries) {
  constexpr uint64_t kSector = 4096, kPer = kSector / 4, kEntries = kSector / 128;
  constexpr uint32_t kEnd = 0xFFFFFFFE, kFatMark = 0xFFFFFFFD, kFree = 0xFFFFFFFF;
  // Rounded up to whole sectors of 32 entries and at least one: 33 entries take two sectors.
  const uint64_t dir = std::max<uint64_t>(1, (entries.size() + kEntries - 1) / kEntries);
  // The FAT must also describe its own sectors, so it grows until it covers both. With 1024
  // directory sectors one FAT sector is a link short, and two are used.
  uint64_t fat = 1;
  while (fat * kPer < fat + dir) ++fat;
  std::vector<uint8_t> f((1 + fat + dir) * kSector, 0);
  auto put32 = [&](uint64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
  };
  auto put16 = [&](uint64_t at, uint16_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
  };
  const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(std::begin(signature), std::end(signature), f.begin());
  put16(0x18, 0x3E);
  put16(0x1A, 4);
  put16(0x1C, 0xFFFE);
  put16(0x1E, 12);
  put16(0x20, 6);
  put32(0x28, uint32_t(dir));
  put32(0x2C, uint32_t(fat));
  put32(0x30, uint32_t(fat));  // the directory follows the FAT
  put32(0x38, 4096);
  // Neither a mini FAT nor a DIFAT chain exists, so both start at the end mark.
  put32(0x3C, kEnd);
  put32(0x44, kEnd);
  for (uint64_t i = 0; i < 109; ++i) put32(0x4C + 4 * i, i < fat ? uint32_t(i) : kFree);
  // With one FAT sector and two directory sectors the links read FAT mark, 2, end, and the rest
  // are free.
  for (uint64_t s = 0; s < fat * kPer; ++s) {
    uint32_t v = kFree;
    if (s < fat) v = kFatMark;
    else if (s < fat + dir) v = s + 1 < fat + dir ? uint32_t(s + 1) : kEnd;
    put32((1 + s / kPer) * kSector + 4 * (s % kPer), v);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DirectoryEntry& e = entries[i];
    const uint64_t at = (1 + fat) * kSector + 128 * i;
    // The name field holds 32 units and one is needed for the NUL, so longer names are cut. The
    // stored length counts it: ten characters give 22 bytes.
    const std::size_t chars = std::min<std::size_t>(e.name.size(), 31);
    for (std::size_t k = 0; k < chars; ++k) f[at + 2 * k] = uint8_t(e.name[k]);
    put16(at + 0x40, uint16_t(2 * (chars + 1)));
    f[at + 0x42] = e.type;
    f[at + 0x43] = 1;  // black
    put32(at + 0x44, e.prev);
    put32(at + 0x48, e.next);
    put32(at + 0x4C, e.child);
    // A stream of size 0 owns no sector, so its start is the end mark whatever e.start holds.
    put32(at + 0x74, e.size ? e.start : kEnd);
    put32(at + 0x78, e.size);
  }
  return f;
}

bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  // Created beside the target so that both are on one file system, where rename replaces the old
  // file in one step and readers see either the old or the new content.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return Fail(error, "cannot create a file beside " + path + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the data, so the loop goes on from done; an interrupted call is
    // simply repeated.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Taken before close and unlink, which may overwrite errno.
      const std::string why = std::strerror(errno);
      close(fd);
      unlink(temp.c_str());
      return Fail(error, "cannot write " + temp + ": " + why);
    }
    done += static_cast<size_t>(n);
  }
  // If close fails, the rename is skipped and the old file stays in place.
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
  // fread returns 0 both at the end and on an error; only ferror tells them apart. After a failed
  // read, bytes holds what had arrived.
  if (std::ferror(f.get())) return Fail(error, "cannot read " + path);
  return true;
}

// Two passes are needed because other image entries may come before "Image 1" in the directory.
// Afterwards their entries all name the same start sector and size, while the stream data itself
// is not touched.
bool ShareFirstImageStream(std::vector<uint8_t>* file, uint32_t* shared_size, std::string* error) {
  uint32_t start = 0, size = 0;
  if (!EditDirectory(file, [&](DirectoryEntry& e) {
        if (e.name == "Image 1") start = e.start, size = e.size;
      }, error))
    return false;
  *shared_size = size;
  return EditDirectory(file, [&](DirectoryEntry& e) {
    if (e.name.rfind("Image ", 0) == 0) e.start = start, e.size = size;
  }, error);
}

}  // namespace tablebuilder
