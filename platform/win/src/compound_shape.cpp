#include "win/compound_shape.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace win {
namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kEntrySize = 128;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;

uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The file as the reader sees it: sectors after a header of at least 512
// bytes, the allocation table (FAT) read through the header's list and the
// DIFAT chain, the directory as the FAT chains its sectors.
class Layout {
 public:
  Layout(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Read() {
    if (!data_ || size_ < kHeaderSize || std::memcmp(data_, kSignature, sizeof kSignature) != 0) return false;
    const unsigned shift = data_[0x1E] | unsigned(data_[0x1F]) << 8;
    if (shift < 6 || shift >= 31) return false;
    sector_ = uint64_t(1) << shift;
    // No file holds more FAT sectors than it has sectors.
    const uint64_t sectors = size_ / sector_ + 1;
    const uint64_t fat_count = std::min<uint64_t>(U32(data_ + 0x2C), sectors);
    for (uint64_t i = 0; i < std::min<uint64_t>(fat_count, 109); ++i) fat_.push_back(U32(data_ + 0x4C + 4 * i));
    uint32_t next = U32(data_ + 0x44);
    const uint64_t difat_count = std::min<uint64_t>(U32(data_ + 0x48), sectors);
    const uint64_t per_sector = sector_ / 4;
    for (uint64_t k = 0; k < difat_count && fat_.size() < fat_count; ++k) {
      const uint64_t at = Offset(next);
      if (at > size_ || sector_ > size_ - at) break;
      for (uint64_t i = 0; i + 1 < per_sector && fat_.size() < fat_count; ++i) fat_.push_back(U32(data_ + at + 4 * i));
      next = U32(data_ + at + 4 * (per_sector - 1));
    }
    // The directory's sectors; a chain that meets a sector twice is refused
    // by the reader, which then reads no entry.
    const uint64_t entries = uint64_t(fat_.size()) * per_sector;
    std::vector<bool> met(std::size_t(std::min<uint64_t>(entries, sectors)), false);
    for (uint64_t s = U32(data_ + 0x30); s < entries; s = Next(uint32_t(s))) {
      if (s >= met.size()) break;  // past the file: nothing there to read
      if (met[std::size_t(s)]) return false;
      met[std::size_t(s)] = true;
      dir_.push_back(uint32_t(s));
    }
    return !dir_.empty();
  }

  uint64_t EntryCount() const { return uint64_t(dir_.size()) * sector_ / kEntrySize; }

  // Entry `i`'s 128 bytes, or null when the file does not hold them.
  const uint8_t* Entry(uint64_t i) const {
    const uint64_t at_dir = i * kEntrySize;
    const uint64_t index = at_dir / sector_;
    if (index >= dir_.size()) return nullptr;
    const uint64_t at = Offset(dir_[std::size_t(index)]) + at_dir % sector_;
    return at <= size_ && kEntrySize <= size_ - at ? data_ + at : nullptr;
  }

 private:
  // Sector `s` follows a header of 512 bytes or of one sector, the larger.
  uint64_t Offset(uint32_t s) const { return std::max<uint64_t>(kHeaderSize, sector_) + uint64_t(s) * sector_; }

  uint32_t Next(uint32_t s) const {
    const uint64_t per_sector = sector_ / 4;
    const uint64_t at = Offset(fat_[std::size_t(s / per_sector)]) + 4 * (s % per_sector);
    return at <= size_ && size_ - at >= 4 ? U32(data_ + at) : kEndOfChain;
  }

  const uint8_t* data_;
  std::size_t size_;
  uint64_t sector_ = 512;
  std::vector<uint32_t> fat_;  // the FAT's sectors
  std::vector<uint32_t> dir_;  // the directory's sectors
};

}  // namespace

std::string CompoundDirectoryFault(const uint8_t* data, std::size_t size, const CompoundShapeLimits& limits) {
  Layout file(data, size);
  if (!file.Read()) return {};
  const uint64_t count = file.EntryCount();
  // Every entry the reader would reach from the root, as it reaches them:
  // prev and next siblings, and the child tree of a storage. Entries it
  // cannot read, or of no known type, end a path there.
  struct Visit {
    uint32_t entry;
    uint32_t depth;
    uint32_t storage;  // whose sibling tree it belongs to; kNoEntry for the root's
  };
  std::vector<bool> seen(std::size_t(count), false);
  std::unordered_map<uint32_t, uint32_t> held;  // entries of each storage
  std::vector<Visit> stack{{0, 1, kNoEntry}};
  uint32_t total = 0;
  while (!stack.empty()) {
    const Visit v = stack.back();
    stack.pop_back();
    if (v.entry >= count) continue;
    const uint8_t* e = file.Entry(v.entry);
    const uint8_t type = e ? e[0x42] : 0;
    if (type != 1 && type != 2 && type != 5) continue;
    if (seen[v.entry])
      return "the directory links entry " + std::to_string(v.entry) + " twice (a loop or a shared entry)";
    seen[v.entry] = true;
    if (v.depth > limits.depth) return "the directory is more than " + std::to_string(limits.depth) + " links deep";
    if (++total > limits.entries)
      return "the directory holds more than " + std::to_string(limits.entries) + " entries";
    if (v.storage != kNoEntry && ++held[v.storage] > limits.storage_entries)
      return "a storage holds more than " + std::to_string(limits.storage_entries) + " entries";
    const uint32_t prev = U32(e + 0x44), next = U32(e + 0x48), child = U32(e + 0x4C);
    stack.push_back({prev, v.depth + 1, v.storage});
    stack.push_back({next, v.depth + 1, v.storage});
    if (type != 2) stack.push_back({child, v.depth + 1, v.entry});
  }
  return {};
}

}  // namespace win
