/*
 * Reads compound files, the OLE container that keeps a tree of named streams in linked sectors,
 * from disk or from bytes in memory. Load and LoadBytes both end in Parse, which builds the
 * header, FAT, mini FAT, directory and mini stream in that order, because each is located through
 * the ones before it. OpenStream then looks a path up in the directory and gives the stream its
 * sector chain, which reads turn into file or mini stream offsets. Stream data may point into
 * buffers the StorageIO owns, so closing or loading again ends its life. One arena buffer passes
 * from load to load through a locked global.
 */
#include "compound_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "files/file_path.h"
#include "files/input_limits.h"

namespace cfb {
namespace {

// Assembled byte by byte, so the pointer needs no alignment and the result does not depend on the
// machine's byte order: bytes 34 12 give 0x1234.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The last load's arena, kept for the next: fresh memory costs a page fault
// per page, a reused buffer none. One table is read at a time, so one
// buffer (at most kKeepLimit) is all that is kept.
constexpr std::size_t kKeepLimit = 128u << 20;
std::mutex g_kept_lock;
std::unique_ptr<uint8_t[]> g_kept;
std::size_t g_kept_capacity = 0;

std::unique_ptr<uint8_t[]> TakeBuffer(std::size_t* capacity) {
  // The lock covers the buffer and its capacity as a pair. The taker leaves null and 0 behind, so
  // a second load running at the same time simply starts without an arena.
  std::lock_guard<std::mutex> lock(g_kept_lock);
  *capacity = g_kept_capacity;
  g_kept_capacity = 0;
  return std::move(g_kept);
}

void KeepBuffer(std::unique_ptr<uint8_t[]> buffer, std::size_t capacity) {
  if (!buffer || capacity > kKeepLimit) return;
  std::lock_guard<std::mutex> lock(g_kept_lock);
  // The larger buffer wins; one that is turned away is freed when the parameter goes out of scope.
  if (capacity < g_kept_capacity) return;
  g_kept = std::move(buffer);
  g_kept_capacity = capacity;
}

// Bytes that open streams have copied out for Data: Hold adds them and the stream's destructor
// takes them off.
std::atomic<std::size_t> g_held{0};
std::atomic<std::size_t> g_peak_held{0};

void Hold(std::size_t n) {
  const std::size_t now = g_held.fetch_add(n) + n;
  std::size_t peak = g_peak_held.load();
  // A failed exchange reloads peak, so the loop ends as soon as this thread's value is stored or
  // another thread has recorded one at least as high.
  while (now > peak && !g_peak_held.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

std::size_t HeldBytes() { return g_held.load(); }
std::size_t PeakHeldBytes() { return g_peak_held.load(); }
// The peak restarts from what is held now, not from zero, because those bytes still count.
void ResetPeakHeldBytes() { g_peak_held.store(g_held.load()); }

Header::Header() { std::fill(std::begin(difat), std::end(difat), kFree); }

// Reads up to byte 511 (0x4C + 4 * 108 + 4 = 512), so b must point to at least 512 bytes.
void Header::Parse(const uint8_t* b) {
  std::memcpy(signature, b, 8);
  sector_shift = u16(b + 0x1E);
  mini_sector_shift = u16(b + 0x20);
  num_fat_sectors = u32(b + 0x2C);
  first_dir_sector = u32(b + 0x30);
  threshold = u32(b + 0x38);
  first_mini_fat_sector = u32(b + 0x3C);
  num_mini_fat_sectors = u32(b + 0x40);
  first_difat_sector = u32(b + 0x44);
  num_difat_sectors = u32(b + 0x48);
  for (int i = 0; i < 109; ++i) difat[i] = u32(b + 0x4C + 4 * i);
}

bool Header::SignatureOk() const { return std::memcmp(signature, kSignature, 8) == 0; }

bool Header::Valid() const {
  if (threshold != 4096) return false;
  if (num_fat_sectors == 0) return false;
  // The header lists 109 FAT sectors and each DIFAT sector adds up to 127 here: 300 FAT sectors
  // need two, as 127 + 109 = 236 is too few and 2 * 127 + 109 = 363 is enough. The 64-bit product
  // cannot wrap.
  if (num_fat_sectors > 109 && uint64_t(num_fat_sectors) > uint64_t(num_difat_sectors) * 127 + 109)
    return false;
  if (num_fat_sectors < 109 && num_difat_sectors != 0) return false;
  if (mini_sector_shift > sector_shift) return false;
  // Leaves shifts 7 to 30, so a block holds at least one 128-byte directory entry and 1u << shift
  // stays within 32 bits.
  if (sector_shift <= 6 || sector_shift >= 31) return false;
  return true;
}

void AllocTable::Load(const uint8_t* data, std::size_t size) {
  // A last group of fewer than four bytes is dropped: 10 bytes give 2 entries.
  entries.resize(size / 4);
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = u32(data + 4 * i);
}

std::vector<uint32_t> AllocTable::Follow(uint32_t start) const {
  std::vector<uint32_t> chain;
  // A start outside the table means an empty chain, not an error.
  if (start >= entries.size()) return chain;
  // Sectors met on this walk carry this walk's stamp: no table-sized clear
  // for each of a table's many streams.
  thread_local std::vector<uint32_t> stamps;
  thread_local uint32_t walk = 0;
  if (stamps.size() < entries.size()) stamps.resize(entries.size(), 0);
  // The counter is shared by the tables walked on this thread, so old stamps can't match. When it
  // wraps to 0, which is also the value of fresh stamps, all stamps are cleared and counting
  // restarts at 1.
  if (++walk == 0) {
    std::fill(stamps.begin(), stamps.end(), 0);
    walk = 1;
  }
  uint32_t p = start;
  // Stops at a link out of the table or at a sector already on this walk, so a looping chain ends.
  // With entries 2, 0, kEndOfChain, a walk from 0 gives 0, 2.
  while (p < entries.size() && stamps[p] != walk) {
    stamps[p] = walk;
    chain.push_back(p);
    p = entries[p];
    if (p == kDifatSector || p == kFatSector || p == kEndOfChain) break;
  }
  return chain;
}

// A tree with nothing loaded still has a root, which Find relies on when it returns entry 0 for
// "/".
DirTree::DirTree() {
  DirEntry root;
  root.valid = true;
  root.name = "Root Entry";
  root.dir = true;
  root.start = root.prev = root.next = root.child = kNoEntry;
  entries_.push_back(root);
}

void DirTree::Load(const uint8_t* data, std::size_t size) {
  const std::size_t n = size / 128;
  // Less than one whole entry leaves the present entries in place, so the tree is not left without
  // a root.
  if (n == 0) return;
  entries_.clear();
  entries_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t* e = data + 128 * i;
    DirEntry d;
    // The length is in bytes and is capped at 64, the room before the length field at 0x40, so a
    // damaged value can't run the loop into the other fields.
    const unsigned name_len = std::min<unsigned>(u16(e + 0x40), 64);
    // Names are stored in 16-bit units; only the low byte of each is kept.
    for (unsigned j = 0; j < name_len; j += 2) {
      if (e[j] == 0) break;
      d.name.push_back(char(e[j]));
    }
    // A leading control character is dropped, so a stream stored as \005SummaryInformation is
    // found as "SummaryInformation".
    if (e[0] < 32 && !d.name.empty()) d.name.erase(0, 1);
    const uint8_t type = e[0x42];
    d.valid = (type == 1 || type == 2 || type == 5) && name_len >= 1;
    d.dir = type != 2;
    d.start = u32(e + 0x74);
    d.size = u32(e + 0x78);
    d.prev = u32(e + 0x44);
    d.next = u32(e + 0x48);
    d.child = u32(e + 0x4C);
    // Invalid entries are stored too, because prev, next and child are positions in this array and
    // skipping one would shift the rest.
    entries_.push_back(std::move(d));
  }
  IndexNames();
}

const DirEntry* DirTree::Entry(uint32_t index) const {
  return index < entries_.size() ? &entries_[index] : nullptr;
}

uint32_t DirTree::IndexOf(const DirEntry* e) const {
  // The pointer must be to an element of this tree; any other gives kNoEntry.
  if (e < entries_.data() || e >= entries_.data() + entries_.size()) return kNoEntry;
  return uint32_t(e - entries_.data());
}

void DirTree::IndexNames() {
  names_.clear();
  visits_ = 0;
  const uint32_t count = uint32_t(entries_.size());
  // Depth-first over each sibling tree (an entry, then next, then prev); the
  // first of two equal names wins. An entry belongs to one tree: a damaged
  // file that links one into several trees has it under the first only, so
  // the whole index costs one pass over the directory.
  std::vector<bool> claimed(count, false);
  std::vector<uint32_t> stack;
  for (uint32_t parent = 0; parent < count; ++parent) {
    const DirEntry& here = entries_[parent];
    if (!here.valid || here.child >= count) continue;
    std::unordered_map<std::string, uint32_t>& names = names_[parent];
    stack.assign(1, here.child);
    while (!stack.empty()) {
      const uint32_t i = stack.back();
      stack.pop_back();
      if (claimed[i]) continue;
      claimed[i] = true;
      ++visits_;
      const DirEntry& e = entries_[i];
      // An invalid entry gets no name, but its sibling links are still followed, so the entries
      // behind it stay reachable.
      if (e.valid) names.emplace(e.name, i);
      if (e.prev != 0 && e.prev < count) stack.push_back(e.prev);
      if (e.next != 0 && e.next < count) stack.push_back(e.next);
    }
  }
}

const DirEntry* DirTree::Find(const std::string& path) const {
  if (path.empty()) return nullptr;
  if (path == "/") return &entries_[0];
  uint32_t cur = 0;
  // The leading slash is optional: "/A/B" and "A/B" both look up "A" under entry 0, then "B" under
  // the entry found.
  std::size_t pos = path[0] == '/' ? 1 : 0;
  while (true) {
    const std::size_t slash = path.find('/', pos);
    const std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    ++visits_;
    const auto children = names_.find(cur);
    // A parent without a usable child link has no map at all, so a path that goes on below a
    // stream normally ends here.
    if (children == names_.end()) return nullptr;
    const auto found = children->second.find(part);
    if (found == children->second.end()) return nullptr;
    cur = found->second;
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return &entries_[cur];
}

std::vector<uint32_t> DirTree::Children(uint32_t index) const {
  std::vector<uint32_t> out;
  const uint32_t count = uint32_t(entries_.size());
  if (index >= count || !entries_[index].valid) return out;
  const uint32_t child = entries_[index].child;
  if (child == 0 || child >= count) return out;
  // Fresh for each call, unlike the claims in IndexNames: it stops loops within one sibling tree.
  std::vector<bool> seen(count, false);
  std::vector<uint32_t> stack{child};
  while (!stack.empty()) {
    const uint32_t i = stack.back();
    stack.pop_back();
    if (seen[i]) continue;
    seen[i] = true;
    ++visits_;
    out.push_back(i);
    const DirEntry& e = entries_[i];
    // Pre-order: prev tree before next tree, so next goes on the stack first.
    if (e.next != 0 && e.next < count && !seen[e.next]) stack.push_back(e.next);
    if (e.prev != 0 && e.prev < count && !seen[e.prev]) stack.push_back(e.prev);
  }
  return out;
}

StorageIO::StorageIO(std::string path) : path_(std::move(path)) {
  // Placeholder sizes, until Parse sets those the header gives.
  fat_.block_size = 512;
  mini_fat_.block_size = 64;
}

StorageIO::~StorageIO() { Close(); }

void StorageIO::Close() {
  opened_ = false;
  // Streams go before the buffers below, since their data may point into them. Any Stream pointer
  // or span handed out earlier is dead from here on.
  streams_.clear();
  if (file_) std::fclose(file_);
  file_ = nullptr;
  owned_.clear();
  owned_.shrink_to_fit();
  mini_ = nullptr;
  mini_own_.reset();
  mini_present_.clear();
  size_ = 0;
  // An arena too small for this load is replaced by one of the size it
  // wanted (touched, and so faulted in, once), for the next.
  if (arena_wanted_ > arena_capacity_ && arena_wanted_ <= kKeepLimit) {
    // Without memory for the larger arena the pointer is null and the capacity 0, and KeepBuffer
    // then keeps whatever it already had.
    arena_.reset(new (std::nothrow) uint8_t[arena_wanted_]);
    arena_capacity_ = arena_ ? arena_wanted_ : 0;
  }
  KeepBuffer(std::move(arena_), arena_capacity_);
  arena_capacity_ = arena_used_ = arena_wanted_ = arena_asked_ = 0;
}

void StorageIO::BeginLoad() {
  // Closing first hands this object's own arena back, so TakeBuffer on the way out can pick it up
  // again.
  Close();
  fetched_bytes_ = fetches_ = 0;
  arena_ = TakeBuffer(&arena_capacity_);
}

uint8_t* StorageIO::Arena(std::size_t n) {
  // Requests are counted even when they don't fit, so arena_wanted_ records the highest total in
  // use at once. With 80 of 100 bytes taken, a request for 30 returns null but raises the wanted
  // size to 110, which Close uses for the next arena.
  arena_asked_ += n;
  arena_wanted_ = std::max(arena_wanted_, arena_asked_);
  if (!arena_ || arena_capacity_ - arena_used_ < n) return nullptr;
  uint8_t* p = arena_.get() + arena_used_;
  arena_used_ += n;
  return p;
}

void StorageIO::GiveBack(const uint8_t* at, std::size_t n) {
  arena_asked_ -= std::min(arena_asked_, n);
  // Only the piece handed out last can be reclaimed. Others stay used until Close, though the line
  // above has already lowered the asked total. A null pointer marks a piece that never came from
  // the arena.
  if (at && arena_ && at + n == arena_.get() + arena_used_) arena_used_ = std::size_t(at - arena_.get());
}

std::size_t StorageIO::Fetch(uint64_t at, uint8_t* out, std::size_t len) {
  // Comes before the subtraction below, which would wrap for an offset past the end. The result
  // may be shorter than asked, so callers compare it with what they wanted.
  if (at >= size_) return 0;
  len = std::size_t(std::min<uint64_t>(len, size_ - at));
  if (len == 0) return 0;
  ++fetches_;
  std::size_t done = 0;
  if (!file_) {
    std::memcpy(out, owned_.data() + at, len);
    done = len;
  } else {
    const int fd = fileno(file_);
    while (done < len) {
      // Reads at a given offset and leaves the file position alone; it may return less than asked,
      // hence the loop.
      const ssize_t n = ::pread(fd, out + done, len - done, off_t(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the file shrank, or cannot be read further
      done += std::size_t(n);
    }
  }
  fetched_bytes_ += done;
  return done;
}

uint64_t StorageIO::BigOffset(uint32_t block, std::size_t offset) const {
  const uint64_t bs = fat_.block_size;
  if (offset >= bs) return UINT64_MAX;
  // The header takes up the first block's space, so sector 0 starts one block in: with 512-byte
  // blocks, block 2 at offset 10 is 3 * 512 + 10 = 1546. The sum is done in 64 bits so a huge
  // block number can't wrap; UINT64_MAX stands for "not in the file".
  const uint64_t at = (uint64_t(block) + 1) * bs + offset;
  return at < size_ ? at : UINT64_MAX;
}

std::size_t StorageIO::ReadBigBlock(uint32_t block, std::size_t offset, uint8_t* out, std::size_t len) {
  const uint64_t at = BigOffset(block, offset);
  if (at == UINT64_MAX) return 0;
  return Fetch(at, out, std::size_t(std::min<uint64_t>(len, fat_.block_size - offset)));
}

std::size_t StorageIO::ReadBigBlocks(const std::vector<uint32_t>& blocks, uint8_t* out, std::size_t max) {
  std::size_t done = 0;
  for (std::size_t i = 0, run = 1; i < blocks.size() && done < max; i += run) {
    // Adjacent blocks in one read; those past the end of the file add nothing.
    run = AdjacentRun(blocks, i, max - done);
    const uint64_t at = BigOffset(blocks[i], 0);
    if (at != UINT64_MAX) done += Fetch(at, out + done, std::min<std::size_t>(max - done, run * fat_.block_size));
  }
  return done;
}

std::size_t StorageIO::AdjacentRun(const std::vector<uint32_t>& blocks, std::size_t i, std::size_t bytes) const {
  // A run is at least one block and stops growing once it covers the bytes wanted: blocks 5, 6, 7
  // of 512 bytes with 1000 wanted give 2.
  std::size_t run = 1;
  while (i + run < blocks.size() && blocks[i + run] == blocks[i] + run && run * fat_.block_size < bytes) ++run;
  return run;
}

// Counts the bytes really read without a gap from pos on, which may exceed need. With 512-byte
// blocks holding 512, 512 and 100 bytes, pos 600 gives 424 + 100 = 524.
std::size_t StorageIO::MiniRun(uint64_t pos, std::size_t need) const {
  const uint64_t bs = fat_.block_size;
  std::size_t run = 0;
  for (uint64_t big = pos / bs; big < mini_present_.size() && run < need; ++big) {
    const uint64_t from = big == pos / bs ? pos % bs : 0;
    if (mini_present_[big] <= from) break;
    run += std::size_t(mini_present_[big] - from);
    if (mini_present_[big] < bs) break;  // the file ends inside this block
  }
  return run;
}

std::size_t StorageIO::ReadSmallBlock(uint32_t block, std::size_t offset, uint8_t* out, std::size_t len) const {
  const uint64_t ss = mini_fat_.block_size, bs = fat_.block_size;
  if (offset >= ss) return 0;
  const uint64_t pos = uint64_t(block) * ss + offset;
  const uint64_t big = pos / bs;
  // The mini buffer is allocated without being cleared, so only bytes that mini_present_ records
  // as read may be copied. Mini block 9 of 64 bytes at offset 10 is position 586, that is, byte 74
  // of big block 1.
  if (big >= mini_present_.size() || mini_present_[big] <= pos % bs) return 0;
  const std::size_t n =
      std::size_t(std::min<uint64_t>({len, ss - offset, mini_present_[big] - pos % bs}));
  std::memcpy(out, mini_ + pos, n);
  return n;
}

namespace {

// Reads whole big blocks, concatenated, capped by what the file can hold.
std::vector<uint8_t> read_chain(StorageIO& io, const std::vector<uint32_t>& blocks) {
  // Capping at the file size keeps a damaged chain from demanding more memory than the file could
  // fill.
  const uint64_t want = std::min<uint64_t>(uint64_t(blocks.size()) * io.Fat().block_size, io.FileSize());
  std::vector<uint8_t> buf(std::size_t(want), 0);
  buf.resize(io.ReadBigBlocks(blocks, buf.data(), buf.size()));
  return buf;
}

}  // namespace

Result StorageIO::Load() {
  BeginLoad();
  result_ = kCannotOpen;
  std::FILE* f = host::OpenFile(path_.c_str(), "rb");
  if (!f) return result_;
  // OpenFile opens regular files only: its size is the file's.
  struct stat st {};
  if (::fstat(fileno(f), &st) != 0) {
    std::fclose(f);
    return result_;
  }
  if (uint64_t(st.st_size) > input_limits::kMaxTableFileBytes) {
    std::fclose(f);
    return result_ = kTooLarge;
  }
  // From here Close owns the handle, and it stays open because streams read from it on demand; the
  // earlier exits close it by hand.
  file_ = f;
  size_ = uint64_t(st.st_size);
  return Parse();
}

Result StorageIO::LoadBytes(std::vector<uint8_t> bytes) {
  BeginLoad();
  // With file_ null after BeginLoad, Fetch copies from these bytes instead of reading a file.
  owned_ = std::move(bytes);
  size_ = owned_.size();
  return Parse();
}

Result StorageIO::Parse() {
  damage_.clear();
  dir_ = DirTree();
  mini_blocks_.clear();
  // Zeroed, so that a file shorter than the header still parses defined bytes before the size
  // checks turn it down.
  uint8_t head[512] = {};
  Fetch(0, head, sizeof head);
  header_.Parse(head);
  result_ = kNotCompound;
  if (size_ < 8 || !header_.SignatureOk()) return result_;
  result_ = kBadHeader;
  if (size_ < 512 || !header_.Valid()) return result_;

  // BigOffset depends on this size, so it must be set before the first sector is read.
  fat_.block_size = 1u << header_.sector_shift;
  mini_fat_.block_size = 1u << header_.mini_sector_shift;

  // FAT sector numbers: the header's, then those of the DIFAT sectors. No file
  // can hold more FAT sectors than it has sectors.
  const uint64_t max_sectors = size_ / fat_.block_size + 1;
  const uint32_t nfat = uint32_t(std::min<uint64_t>(header_.num_fat_sectors, max_sectors));
  std::vector<uint32_t> fat_sectors(header_.difat, header_.difat + std::min<uint32_t>(nfat, 109));
  if (nfat > 109 && header_.num_difat_sectors > 0) {
    std::vector<uint8_t> sector(fat_.block_size);
    uint32_t next = header_.first_difat_sector;
    std::unordered_set<uint32_t> visited;
    for (uint32_t k = 0; k < header_.num_difat_sectors && fat_sectors.size() < nfat; ++k) {
      // A DIFAT chain that returns to a sector already read ends here.
      if (!visited.insert(next).second) break;
      const std::size_t got = ReadBigBlock(next, 0, sector.data(), sector.size());
      for (std::size_t i = 0; i + 4 <= got && fat_sectors.size() < nfat; i += 4)
        fat_sectors.push_back(u32(sector.data() + i));
      if (fat_sectors.size() >= nfat || got < sector.size()) break;
      // The last number in a full DIFAT sector is the link to the next one: of 128 numbers in 512
      // bytes, 127 are FAT sectors and the last is taken off again. If the list is complete
      // sooner, the loop has already left.
      next = fat_sectors.back();
      fat_sectors.pop_back();
    }
  }
  // Damage is noted but does not fail the load: whatever can still be reached stays readable.
  if (fat_sectors.size() < header_.num_fat_sectors)
    damage_ = "the header counts " + std::to_string(header_.num_fat_sectors) + " FAT sectors, the file holds " +
              std::to_string(fat_sectors.size());
  const std::vector<uint8_t> fat_bytes = read_chain(*this, fat_sectors);
  if (fat_bytes.size() < uint64_t(fat_sectors.size()) * fat_.block_size && damage_.empty())
    damage_ = "FAT sectors lie beyond the end of the file";
  // The FAT must be loaded before the first Follow below, which finds the mini FAT and the
  // directory.
  fat_.Load(fat_bytes.data(), fat_bytes.size());

  const std::vector<uint8_t> mini_fat_bytes = read_chain(*this, fat_.Follow(header_.first_mini_fat_sector));
  mini_fat_.Load(mini_fat_bytes.data(), mini_fat_bytes.size());

  const std::vector<uint32_t> dir_chain = fat_.Follow(header_.first_dir_sector);
  const std::vector<uint8_t> dir_bytes = read_chain(*this, dir_chain);
  if (dir_bytes.size() < 128 && damage_.empty()) damage_ = "the directory lies beyond the end of the file";
  dir_.Load(dir_bytes.data(), dir_bytes.size());
  // The first directory entry is the root, and its start field at 0x74 names the chain of the mini
  // stream.
  if (dir_bytes.size() >= 0x78) mini_blocks_ = fat_.Follow(u32(dir_bytes.data() + 0x74));

  // The mini stream whole, each big block at its place. Its chain holds no
  // sector twice, but it may name sectors past the file's end: it ends at
  // the first of those, so the stream is no larger than the file (a block
  // starts inside it) and its bytes past the end are never read.
  const std::size_t bs = fat_.block_size;
  for (std::size_t i = 0; i < mini_blocks_.size(); ++i) {
    if (BigOffset(mini_blocks_[i], 0) == UINT64_MAX) {
      mini_blocks_.resize(i);
      break;
    }
  }
  const std::size_t mini_size = mini_blocks_.size() * bs;
  uint8_t* mini = Arena(mini_size);
  if (!mini && mini_size > 0) {
    mini_own_.reset(new (std::nothrow) uint8_t[mini_size]);
    mini = mini_own_.get();
  }
  // If no memory was found, the list stays empty and small streams read as having no bytes.
  mini_present_.assign(mini ? mini_blocks_.size() : 0, 0);
  for (std::size_t i = 0, run = 1; i < mini_present_.size(); i += run) {
    run = AdjacentRun(mini_blocks_, i, mini_size - i * bs);
    const uint64_t at = BigOffset(mini_blocks_[i], 0);
    const std::size_t got = at == UINT64_MAX ? 0 : Fetch(at, mini + i * bs, run * bs);
    // Shares one read out over the blocks of its run: 1100 bytes over three 512-byte blocks are
    // recorded as 512, 512 and 76.
    for (std::size_t k = 0; k < run; ++k)
      mini_present_[i + k] = uint32_t(std::min(bs, got > k * bs ? got - k * bs : 0));
  }
  mini_ = mini;

  result_ = kOk;
  opened_ = true;
  return result_;
}

Stream* StorageIO::OpenStream(const std::string& path) {
  if (path.empty()) return nullptr;
  const DirEntry* e = dir_.Find(path);
  if (!e || e->dir) return nullptr;
  // The storage owns the stream; the pointer is good until CloseStream, Close or the next load.
  streams_.push_back(std::make_unique<Stream>(this, e, path));
  return streams_.back().get();
}

void StorageIO::CloseStream(Stream* stream) {
  if (!stream) return;
  // A walk closes the stream it opened last: the search starts there.
  for (auto it = streams_.rbegin(); it != streams_.rend(); ++it) {
    if (it->get() != stream) continue;
    // Comes before the erase, which destroys the stream whose fields are read here.
    GiveBack(stream->arena_at_, stream->asked_);
    streams_.erase(std::next(it).base());
    return;
  }
}

Stream::~Stream() { g_held.fetch_sub(held_); }

Stream::Stream(StorageIO* io, const DirEntry* entry, std::string path)
    : io_(io), path_(std::move(path)), size_(entry->size) {
  // Size decides where a stream lives: with the threshold of 4096, 4095 bytes sit in mini blocks
  // and 4096 in big ones.
  small_ = entry->size < io->header_.threshold;
  blocks_ = small_ ? io->mini_fat_.Follow(entry->start) : io->fat_.Follow(entry->start);
  block_size_ = small_ ? io->mini_fat_.block_size : io->fat_.block_size;
}

std::size_t Stream::Read(uint64_t position, uint8_t* buffer, std::size_t length) {
  if (!buffer || length == 0 || position >= size_) return 0;
  // Never past the stream's end: the last block's slack is not stream data.
  length = std::size_t(std::min<uint64_t>(length, size_ - position));
  // Position 1300 with 512-byte blocks starts in the chain's block 2 at offset 276.
  std::size_t index = std::size_t(position / block_size_);
  std::size_t offset = std::size_t(position % block_size_);
  std::size_t done = 0;
  while (done < length && index < blocks_.size()) {
    if (small_) {
      const std::size_t want = std::min(length - done, block_size_ - offset);
      const std::size_t got = io_->ReadSmallBlock(blocks_[index], offset, buffer + done, want);
      done += got;
      if (got < want) break;  // the file ends inside this block
      ++index;
      offset = 0;
      continue;
    }
    // A run of adjacent blocks lies in one piece of the file: one read.
    const std::size_t run = io_->AdjacentRun(blocks_, index, offset + (length - done));
    const uint64_t at = io_->BigOffset(blocks_[index], offset);
    if (at == UINT64_MAX) break;
    const std::size_t want = std::min<std::size_t>(length - done, run * block_size_ - offset);
    const std::size_t got = io_->Fetch(at, buffer + done, want);
    done += got;
    if (got < want) break;  // the file ends inside this run
    index += run;
    offset = 0;
  }
  return done;
}

// The size in the directory is only a claim, so the chain's length and the file's size limit it:
// 5000 bytes claimed over 9 blocks of 512 give 4608.
std::size_t Stream::WholeSize() const {
  return std::size_t(
      std::min<uint64_t>({uint64_t(size_), uint64_t(blocks_.size()) * block_size_, io_->FileSize()}));
}

std::span<const uint8_t> Stream::Data() {
  // The first call settles the answer, even an empty one; later calls return the same span.
  if (served_) return data_;
  served_ = true;
  const std::size_t want = WholeSize();
  if (want == 0) return data_;
  // Bytes already in memory, in one run there, are served in place.
  const uint8_t* held = nullptr;
  std::size_t first = 0, step = 0, room = 0;
  if (small_) {
    held = io_->mini_;
    // A size above zero means the chain has at least one block, so blocks_[0] exists.
    first = std::size_t(blocks_[0]) * block_size_;
    step = block_size_;
    room = io_->MiniRun(first, want);
  } else if (!io_->file_) {
    const uint64_t at = io_->BigOffset(blocks_[0], 0);
    if (at != UINT64_MAX) {
      held = io_->owned_.data();
      first = std::size_t(at);
      step = block_size_;
      room = std::size_t(io_->size_ - at);
    }
  }
  if (held && room >= want) {
    bool adjacent = true;
    // Only the blocks that the wanted bytes reach need to be adjacent.
    for (std::size_t i = 1; i < blocks_.size() && i * step < want && adjacent; ++i)
      adjacent = blocks_[i] == blocks_[0] + i;
    if (adjacent) {
      data_ = std::span<const uint8_t>(held + first, want);
      return data_;
    }
  }
  // Read from the file (or joined from scattered blocks) once.
  uint8_t* to = io_->Arena(want);
  // Kept so that CloseStream can give back exactly this request, whether or not the arena could
  // meet it.
  asked_ = want;
  arena_at_ = to;
  if (!to) {
    joined_.reset(new (std::nothrow) uint8_t[want]);
    to = joined_.get();
  }
  if (!to) return data_;
  held_ = want;
  Hold(held_);
  // The span covers only what Read delivered, which may be less than was allocated.
  data_ = std::span<const uint8_t>(to, Read(0, to, want));
  return data_;
}

std::vector<uint8_t> Stream::ReadAll() {
  // Reuses what Data has already gathered; otherwise reads into a vector of its own, without
  // touching the arena.
  if (served_) return std::vector<uint8_t>(data_.begin(), data_.end());
  std::vector<uint8_t> out(WholeSize());
  out.resize(Read(0, out.data(), out.size()));
  return out;
}

Storage::Storage(const std::string& path) : io_(path) {}

std::vector<std::string> Storage::Entries(const std::string& path) const {
  std::vector<std::string> names;
  const DirEntry* e = io_.Dir().Find(path);
  // An unknown path and a stream both give an empty list.
  if (!e || !e->dir) return names;
  for (uint32_t i : io_.Dir().Children(io_.Dir().IndexOf(e))) names.push_back(io_.Dir().Entry(i)->name);
  return names;
}

}  // namespace cfb
