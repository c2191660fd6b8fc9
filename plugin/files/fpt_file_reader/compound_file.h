// Read-only reader of the host's compound files (structured storage).
// Everything read from the file is bounded by the file's size: tables come from
// players' downloads, so a bad file yields a result code or empty results.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace cfb {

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

// Bytes the streams' Data() holds in copies of its own (not served in place),
// over every open file, and the most held at once since ResetPeakHeldBytes:
// a walk of many streams lets each go once used (StorageIO::CloseStream), so
// a table whose streams share their sectors costs one stream at a time.
std::size_t HeldBytes();
std::size_t PeakHeldBytes();
void ResetPeakHeldBytes();

class StorageIO {
 public:
  explicit StorageIO(std::string path);
  ~StorageIO();
  StorageIO(const StorageIO&) = delete;
  StorageIO& operator=(const StorageIO&) = delete;

  // Opens the file and reads its header, FAT, directory and mini stream;
  // streams are read from the file when asked for, each byte once.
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
  // Bytes fetched from the file (or the bytes handed over) and the reads
  // that fetched them, since the last load began.
  uint64_t BytesFetched() const { return fetched_bytes_; }
  uint64_t Fetches() const { return fetches_; }
  // The bytes the load set aside for the mini stream: never more than the
  // file holds and one sector.
  std::size_t MiniStreamBytes() const { return mini_present_.size() * fat_.block_size; }

  // A new stream over the entry at `path`, or nullptr for an empty path, a
  // missing one or a storage. Owned by this object until Close.
  Stream* OpenStream(const std::string& path);
  // Lets a stream from OpenStream go, with the bytes its Data() kept (spans
  // of it end here). Null is passed over.
  void CloseStream(Stream* stream);
  const DirTree& Dir() const { return dir_; }
  const Header& header() const { return header_; }
  const AllocTable& Fat() const { return fat_; }
  const AllocTable& MiniFat() const { return mini_fat_; }

  // Copies blocks in turn, at most `max` bytes; a block past the end of the
  // file is cut there. Returns the bytes copied.
  std::size_t ReadBigBlocks(const std::vector<uint32_t>& blocks, uint8_t* out, std::size_t max);
  std::size_t ReadBigBlock(uint32_t block, std::size_t offset, uint8_t* out, std::size_t len);
  std::size_t ReadSmallBlock(uint32_t block, std::size_t offset, uint8_t* out, std::size_t len) const;

 private:
  friend class Stream;
  Result Parse();
  // Closes, and takes the arena kept from the last load.
  void BeginLoad();
  // `n` bytes of the arena, or nullptr when it has no room left (counted:
  // the next load's arena is made large enough for the most asked at once).
  uint8_t* Arena(std::size_t n);
  // Gives back what a closed stream asked of the arena: its bytes, when they
  // are the arena's last, are taken again by the next stream.
  void GiveBack(const uint8_t* at, std::size_t n);
  // Up to `len` bytes at `at`, fewer where the file ends (or shrank since
  // it was opened).
  std::size_t Fetch(uint64_t at, uint8_t* out, std::size_t len);
  // How many big blocks from blocks[i] on follow each other in the file,
  // enough to cover `bytes` from the start of blocks[i].
  std::size_t AdjacentRun(const std::vector<uint32_t>& blocks, std::size_t i, std::size_t bytes) const;
  // The file's offset of byte `offset` of big block `block`, or UINT64_MAX
  // when that lies beyond the file.
  uint64_t BigOffset(uint32_t block, std::size_t offset) const;
  // The mini stream's bytes present from byte `pos` on, in one run, counted
  // up to `need` at least.
  std::size_t MiniRun(uint64_t pos, std::size_t need) const;

  std::string path_;
  // The open file, or the bytes handed over as `owned_`.
  std::FILE* file_ = nullptr;
  std::vector<uint8_t> owned_;
  uint64_t size_ = 0;
  uint64_t fetched_bytes_ = 0, fetches_ = 0;
  std::string damage_;
  Result result_ = kOk;
  bool opened_ = false;
  Header header_;
  DirTree dir_;
  AllocTable fat_;
  AllocTable mini_fat_;
  std::vector<uint32_t> mini_blocks_;  // big blocks holding the mini stream
  // The mini stream and the streams Data() keeps, in one buffer reused
  // from load to load (fresh memory costs a page fault a page).
  std::unique_ptr<uint8_t[]> arena_;
  std::size_t arena_capacity_ = 0, arena_used_ = 0, arena_wanted_ = 0, arena_asked_ = 0;
  // The mini stream, read whole at load (in the arena, or `mini_own_` when
  // it has no room): each of its big blocks at its place, `mini_present_`
  // the bytes of each that the file holds.
  const uint8_t* mini_ = nullptr;
  std::unique_ptr<uint8_t[]> mini_own_;
  std::vector<uint32_t> mini_present_;
  std::vector<std::unique_ptr<Stream>> streams_;
};

class Stream {
 public:
  Stream(StorageIO* io, const DirEntry* entry, std::string path);
  // Bytes copied from `position` into `buffer`, at most `length`: one read
  // of the file per run of adjacent blocks.
  std::size_t Read(uint64_t position, uint8_t* buffer, std::size_t length);
  // The whole stream: served in place from bytes already in memory (the
  // mini stream, or bytes handed to LoadBytes) when its blocks lie in one
  // run there, else read once and kept. Valid until the storage is closed.
  // Shorter than Size() when the chain or the file ends early (a damaged
  // file).
  std::span<const uint8_t> Data();
  // The whole stream as its own copy, read straight from the file when
  // Data() has not kept it.
  std::vector<uint8_t> ReadAll();
  uint32_t Size() const { return size_; }
  const std::string& Path() const { return path_; }

 private:
  // The bytes a whole read can give: the stream's size, cut to its chain
  // and the file.
  std::size_t WholeSize() const;

  StorageIO* io_;
  std::string path_;
  uint32_t size_;
  bool small_;
  std::vector<uint32_t> blocks_;
  std::size_t block_size_;
  bool served_ = false;
  std::span<const uint8_t> data_;
  std::unique_ptr<uint8_t[]> joined_;
  // What Data() asked of the arena (and where it got it, or null), and the
  // bytes it holds in a copy of its own: given back when the stream goes.
  std::size_t asked_ = 0;
  const uint8_t* arena_at_ = nullptr;
  std::size_t held_ = 0;

 public:
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

 private:
  friend class StorageIO;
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

}  // namespace cfb
