// Writes compound files (structured storage) with libgsf, for test tables.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tablebuilder {

struct CompoundEntry {
  // Storages and the stream name joined by '/', from the root:
  // "Future Pinball/Table Data". Storages on the way are made as needed.
  std::string path;
  std::vector<uint8_t> data;
  bool storage = false;  // an empty storage instead of a stream
};

struct CompoundOptions {
  uint32_t sector_size = 512;  // 512 or 4096; the mini stream cutoff is 4096 either way
};

// Builds the whole file in memory. False with a message for a bad path
// (empty part, longer than 31 characters, one of / \ : !), a path given
// twice, a sector size other than 512 or 4096, or a libgsf failure.
bool BuildCompound(const std::vector<CompoundEntry>& entries, const CompoundOptions& options,
                   std::vector<uint8_t>* out, std::string* error);

// One entry of a built file's directory, as EditDirectory hands it over.
struct DirectoryEntry {
  uint32_t index = 0;
  std::string name;       // its UTF-16 name narrowed (the builders write ASCII)
  uint8_t type = 0;       // 1 storage, 2 stream, 5 root
  uint32_t prev = 0xFFFFFFFF, next = 0xFFFFFFFF, child = 0xFFFFFFFF;  // links, 0xFFFFFFFF for none
  uint32_t start = 0;     // first sector (or mini sector) of a stream
  uint32_t size = 0;      // a stream's bytes
};

// Hands every used entry (type 1, 2 or 5) of the compound file in `file` to
// `edit` and writes back its type, links, start and size: damaged and hostile
// directories made from a sound file. False with a message when the header,
// FAT or directory cannot be followed.
bool EditDirectory(std::vector<uint8_t>* file, const std::function<void(DirectoryEntry&)>& edit,
                   std::string* error);

// Points every "Image N" stream of a built table at the bytes of "Image 1"
// (a file whose pictures all share one stream); that stream's size in
// `shared_size`. False with a message as EditDirectory.
bool ShareFirstImageStream(std::vector<uint8_t>* file, uint32_t* shared_size, std::string* error);

// A compound file of 4096-byte sectors that holds a directory alone (every
// stream empty), its entries as given: entry 0 is the root. Shapes the libgsf
// writer cannot make (shared entries, loops) or makes slowly (its time grows
// with the square of a storage's entries).
std::vector<uint8_t> BuildBareDirectory(const std::vector<DirectoryEntry>& entries);

// Writes `bytes` to a temporary file beside `path`, then renames it over `path`.
bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

bool ReadFileWhole(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

}  // namespace tablebuilder
