// The compound reader as it was before streams were read on demand: the
// whole file read into one buffer at open (kept for the next open), every
// stream served or copied from it. Only the compound read benchmark uses it,
// as the baseline measured in the same run.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace cfb_whole_file {

constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;

enum Result : int { kOk = 0, kCannotOpen = 1, kNotCompound = 2, kBadHeader = 3, kTooLarge = 4 };

struct Header {
  uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  uint16_t sector_shift = 9;
  uint16_t mini_sector_shift = 6;
  uint32_t num_fat_sectors = 0;
  uint32_t first_dir_sector = 0;
  uint32_t threshold = 4096;
  uint32_t first_mini_fat_sector = 0;
  uint32_t num_mini_fat_sectors = 0;
  uint32_t first_difat_sector = 0;
  uint32_t num_difat_sectors = 0;
  uint32_t difat[109];

  Header();
  void Parse(const uint8_t* bytes);  // 512 bytes
  bool SignatureOk() const;
  bool Valid() const;
};

struct AllocTable {
  uint32_t block_size = 4096;
  std::vector<uint32_t> entries = std::vector<uint32_t>(128, kFree);

  void Load(const uint8_t* data, std::size_t size);
  // The chain from `start`; stops at a special value, an index out of range or
  // a sector already in the chain.
  std::vector<uint32_t> Follow(uint32_t start) const;
};

struct DirEntry {
  bool valid = false;
  std::string name;
  bool dir = false;  // storage or root
  uint32_t size = 0;
  uint32_t start = 0;
  uint32_t prev = kNoEntry, next = kNoEntry, child = kNoEntry;
};

class DirTree {
 public:
  DirTree();
  void Load(const uint8_t* data, std::size_t size);
  std::size_t Count() const { return entries_.size(); }
  const DirEntry* Entry(uint32_t index) const;
  // An entry by '/'-separated path (leading '/' optional, case-sensitive).
  const DirEntry* Find(const std::string& path) const;
  // The children of a storage, pre-order: an entry, its prev tree, its next tree.
  std::vector<uint32_t> Children(uint32_t index) const;
  uint32_t IndexOf(const DirEntry* e) const;
  // Entries examined since the last load: each entry once by the load's
  // index, one per path part by a lookup, and each child listed. The work of
  // finding a table's thousands of streams grows with their number, not its
  // square.
  std::size_t Visits() const { return visits_; }

 private:
  void IndexNames();

  std::vector<DirEntry> entries_;
  // Each entry's children by name, built once a load: a table with thousands
  // of images looks every one of them up.
  std::unordered_map<uint32_t, std::unordered_map<std::string, uint32_t>> names_;
  mutable std::size_t visits_ = 0;
};

class Storage;
class Stream;

class StorageIO {
 public:
  explicit StorageIO(std::string path);
  ~StorageIO();
  StorageIO(const StorageIO&) = delete;
  StorageIO& operator=(const StorageIO&) = delete;

  // Reads the whole file once into one buffer; every stream is served from it.
  Result Load();
  // The same over bytes already in memory (the path is kept only as a name).
  Result LoadBytes(std::vector<uint8_t> bytes);
  void Close();
  bool IsOpen() const { return opened_; }
  Result result() const { return result_; }
  uint64_t FileSize() const { return size_; }
  // What the load found wrong in a file it could still open (FAT or
  // directory sectors beyond the end); empty for a sound file.
  const std::string& Damage() const { return damage_; }

  // A new stream over the entry at `path`, or nullptr for an empty path, a
  // missing one or a storage. Owned by this object until Close.
  Stream* OpenStream(const std::string& path);
  const DirTree& Dir() const { return dir_; }
  const Header& header() const { return header_; }
  const AllocTable& Fat() const { return fat_; }
  const AllocTable& MiniFat() const { return mini_fat_; }

  // Copies blocks in turn, at most `max` bytes; a block past the end of the
  // file is cut there. Returns the bytes copied.
  std::size_t ReadBigBlocks(const std::vector<uint32_t>& blocks, uint8_t* out, std::size_t max) const;
  std::size_t ReadBigBlock(uint32_t block, std::size_t offset, uint8_t* out, std::size_t len) const;
  std::size_t ReadSmallBlock(uint32_t block, std::size_t offset, uint8_t* out, std::size_t len) const;

 private:
  friend class Stream;
  Result Parse();
  // The file's offset of byte `offset` of big block `block`, or UINT64_MAX
  // when that lies beyond the file.
  uint64_t BigOffset(uint32_t block, std::size_t offset) const;
  uint64_t SmallOffset(uint32_t block) const;

  std::string path_;
  // The file's bytes: read into `raw_` (never zero-filled first; the last
  // load's buffer is reused when large enough) or handed
  // over as `owned_`; `data_` and `size_` point at whichever holds them.
  std::unique_ptr<uint8_t[]> raw_;
  std::size_t raw_capacity_ = 0;
  std::vector<uint8_t> owned_;
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  std::string damage_;
  Result result_ = kOk;
  bool opened_ = false;
  Header header_;
  DirTree dir_;
  AllocTable fat_;
  AllocTable mini_fat_;
  std::vector<uint32_t> mini_blocks_;  // big blocks holding the mini stream
  std::vector<std::unique_ptr<Stream>> streams_;
};

class Stream {
 public:
  Stream(StorageIO* io, const DirEntry* entry, std::string path);
  // Bytes copied from `position` into `buffer`, at most `length`.
  std::size_t Read(uint64_t position, uint8_t* buffer, std::size_t length);
  // The whole stream, served from the file's buffer when its blocks lie in
  // one run there (the usual case), else joined once and kept. Valid until
  // the storage is closed. Shorter than Size() when the chain or the file
  // ends early (a damaged file).
  std::span<const uint8_t> Data();
  // A copy of Data().
  std::vector<uint8_t> ReadAll();
  uint32_t Size() const { return size_; }
  const std::string& Path() const { return path_; }

 private:
  StorageIO* io_;
  std::string path_;
  uint32_t size_;
  bool small_;
  std::vector<uint32_t> blocks_;
  std::size_t block_size_;
  bool served_ = false;
  std::span<const uint8_t> data_;
  std::unique_ptr<uint8_t[]> joined_;
};

class Storage {
 public:
  explicit Storage(const std::string& path);
  StorageIO& IO() { return io_; }
  // Names of the children of the storage at `path`; empty for a stream or a
  // missing path.
  std::vector<std::string> Entries(const std::string& path) const;

 private:
  StorageIO io_;
};

}  // namespace cfb_whole_file
