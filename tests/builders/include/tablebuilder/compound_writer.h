// Writes compound files (structured storage) with libgsf, for test tables.
#pragma once
#include <cstdint>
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

// Writes `bytes` to a temporary file beside `path`, then renames it over `path`.
bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

bool ReadFileWhole(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

}  // namespace tablebuilder
