// Zip archives as Assimp I/O systems, over minizip with in-memory streams.
// A read archive is held in memory whole (a file is read once); its central
// directory is indexed at open, with every count and size checked against
// our limits. A written archive is built in memory and, when the handler is
// deleted, written whole to its file (then renamed over it) or into the
// caller's buffer.
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <ioapi.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "model_folder_files.h"
#include "rejix/tools.h"

namespace ReJIX::Tools {

namespace {

// ---- minizip over a memory block -------------------------------------------

struct MemBlock {
  const uint8_t* rdata = nullptr;  // reading
  std::size_t rsize = 0;
  AlignedMemory* wdata = nullptr;  // writing
  std::size_t pos = 0;
  bool error = false;

  std::size_t Size() const { return wdata ? wdata->size() : rsize; }
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* m = static_cast<MemBlock*>(stream);
  const std::size_t total = m->Size();
  if (m->pos >= total) return 0;
  const std::size_t n = std::min<std::size_t>(size, total - m->pos);
  const uint8_t* src = m->wdata ? m->wdata->data() : m->rdata;
  std::memcpy(buf, src + m->pos, n);
  m->pos += n;
  return static_cast<uLong>(n);
}

uLong ZCALLBACK MemWrite(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* m = static_cast<MemBlock*>(stream);
  if (!m->wdata) return 0;
  const std::size_t end = m->pos + size;
  if (end > m->wdata->size() && !m->wdata->Resize(end)) {
    m->error = true;
    return 0;
  }
  std::memcpy(m->wdata->data() + m->pos, buf, size);
  m->pos = end;
  return size;
}

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<MemBlock*>(stream)->pos; }

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* m = static_cast<MemBlock*>(stream);
  const std::size_t total = m->Size();
  std::size_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = m->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = total; break;
    default: return -1;
  }
  if (offset > kMaxArchiveBytes || base + offset > (m->wdata ? kMaxArchiveBytes : total)) return -1;
  m->pos = base + offset;
  return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemError(voidpf, voidpf stream) { return static_cast<MemBlock*>(stream)->error; }

zlib_filefunc64_def MemFuncs(MemBlock* block) {
  zlib_filefunc64_def f{};
  f.zopen64_file = MemOpen;
  f.zread_file = MemRead;
  f.zwrite_file = MemWrite;
  f.ztell64_file = MemTell;
  f.zseek64_file = MemSeek;
  f.zclose_file = MemClose;
  f.zerror_file = MemError;
  f.opaque = block;
  return f;
}

// ---- member names ------------------------------------------------------------

// The lookup key: forward slashes, ASCII lower case.
std::string Key(const std::string& name) {
  std::string k = name;
  for (char& c : k) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return k;
}

// ---- streams -----------------------------------------------------------------

// Moves `pos` in a stream of `size` bytes as Assimp's memory streams do (an
// offset from the end counts backwards); false, leaving it, outside the
// stream.
aiReturn SeekIn(std::size_t size, std::size_t& pos, std::size_t offset, aiOrigin origin) {
  if (offset > size) return aiReturn_FAILURE;
  std::size_t to = 0;
  switch (origin) {
    case aiOrigin_SET: to = offset; break;
    case aiOrigin_CUR: to = pos + offset; break;
    case aiOrigin_END: to = size - offset; break;
    default: return aiReturn_FAILURE;
  }
  if (to > size) return aiReturn_FAILURE;
  pos = to;
  return aiReturn_SUCCESS;
}

class ReadStream : public Assimp::IOStream {
 public:
  explicit ReadStream(AlignedMemory bytes) : bytes_(std::move(bytes)) {}
  size_t Read(void* buf, size_t size, size_t count) override {
    if (!size || !count || !buf) return 0;
    const std::size_t left = bytes_.size() - pos_;
    std::size_t items = std::min(count, left / size);
    if (items) std::memcpy(buf, bytes_.data() + pos_, items * size);  // an empty member has no storage
    pos_ += items * size;
    return items;
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    return SeekIn(bytes_.size(), pos_, offset, origin);
  }
  size_t Tell() const override { return pos_; }
  size_t FileSize() const override { return bytes_.size(); }
  void Flush() override {}

 private:
  AlignedMemory bytes_;
  std::size_t pos_ = 0;
};

class ZipSystem;

class WriteStream : public Assimp::IOStream {
 public:
  WriteStream(ZipSystem* owner, std::string name, int level = Z_DEFAULT_COMPRESSION)
      : owner_(owner), name_(std::move(name)), level_(level) {}
  ~WriteStream() override;
  size_t Read(void*, size_t, size_t) override { return 0; }
  size_t Write(const void* buf, size_t size, size_t count) override {
    if (!buf || !size || !count || count > kMaxMemberBytes / size) return 0;
    if (bytes_.size() + size * count > kMaxMemberBytes) return 0;
    if (pos_ + size * count > bytes_.size() && !bytes_.Resize(pos_ + size * count)) return 0;
    std::memcpy(bytes_.data() + pos_, buf, size * count);
    pos_ += size * count;
    return count;
  }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    return SeekIn(bytes_.size(), pos_, offset, origin);
  }
  size_t Tell() const override { return pos_; }
  size_t FileSize() const override { return bytes_.size(); }
  void Flush() override {}

  void Detach() { owner_ = nullptr; }
  const std::string& name() const { return name_; }
  int level() const { return level_; }
  const AlignedMemory& bytes() const { return bytes_; }

 private:
  ZipSystem* owner_;
  std::string name_;
  int level_;
  AlignedMemory bytes_;
  std::size_t pos_ = 0;
};

// ---- the archive ---------------------------------------------------------------

// The directory's end record and its comment are whole
// (minizip accepts some archives cut inside that record).
bool HasEndRecord(const uint8_t* p, std::size_t n, std::size_t* at = nullptr) {
  if (n < 22) return false;
  const std::size_t lowest = n - 22 > 0xFFFF ? n - 22 - 0xFFFF : 0;
  for (std::size_t i = n - 22 + 1; i-- > lowest;) {
    if (std::memcmp(p + i, "PK\5\6", 4) != 0) continue;
    const std::size_t comment = std::size_t(p[i + 20]) | std::size_t(p[i + 21]) << 8;
    if (i + 22 + comment > n) continue;
    if (at) *at = i;
    return true;
  }
  return false;
}

class ZipSystem : public Assimp::IOSystem {
 public:
  ~ZipSystem() override {
    if (writing_) Finish();
    if (unz_) unzClose(unz_);
  }

  // Reading: takes the archive's bytes.
  bool OpenRead(AlignedMemory bytes) {
    std::size_t end = 0;
    if (!HasEndRecord(bytes.data(), bytes.size(), &end)) return false;
    archive_ = std::move(bytes);
    // An archive of no members (what our writer makes of an empty package):
    // minizip will not open it, and there is nothing to index.
    static const uint8_t kNone[12] = {};
    if (std::memcmp(archive_.data() + end + 8, kNone, 12) == 0) return true;
    block_.rdata = archive_.data();
    block_.rsize = archive_.size();
    zlib_filefunc64_def funcs = MemFuncs(&block_);
    unz_ = unzOpen2_64("memory", &funcs);
    if (!unz_) return false;
    unz_global_info64 gi{};
    if (unzGetGlobalInfo64(unz_, &gi) != UNZ_OK || gi.number_entry > kMaxMembers) return false;
    if (gi.number_entry == 0) return true;  // minizip cannot go to a first member of none
    int rc = unzGoToFirstFile(unz_);
    std::size_t seen = 0;
    while (rc == UNZ_OK) {
      if (++seen > kMaxMembers) return false;
      unz_file_info64 info{};
      char name[kMaxMemberNameLength + 1];
      if (unzGetCurrentFileInfo64(unz_, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
      if (info.size_filename == 0 || info.size_filename > kMaxMemberNameLength) return false;
      name[info.size_filename] = 0;
      Member m;
      m.name.assign(name, info.size_filename);
      m.size = info.uncompressed_size;
      m.packed = info.compressed_size;
      m.method = static_cast<int>(info.compression_method);
      m.crc = static_cast<uint32_t>(info.crc);
      m.encrypted = info.flag & 1;
      if (unzGetFilePos64(unz_, &m.pos) != UNZ_OK) return false;
      const std::string key = Key(m.name);
      if (IsSafeMemberName(m.name) && !index_.count(key)) index_[key] = members_.size();
      members_.push_back(std::move(m));
      rc = unzGoToNextFile(unz_);
    }
    return rc == UNZ_END_OF_LIST_OF_FILE;
  }

  // Writing: into `out` or, when null, into the file `path` at the end.
  bool OpenWrite(AlignedMemory* out, std::string path) {
    writing_ = true;
    out_ = out;
    path_ = std::move(path);
    block_.wdata = &built_;
    zlib_filefunc64_def funcs = MemFuncs(&block_);
    zip_ = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &funcs);
    return zip_ != nullptr;
  }

  bool Exists(const char* file) const override {
    if (!file || !IsSafeMemberName(file)) return false;
    const std::string key = Key(file);
    if (writing_) return written_.count(key) > 0;
    return index_.count(key) > 0;
  }

  char getOsSeparator() const override { return '/'; }

  Assimp::IOStream* Open(const char* file, const char* mode = "rb") override {
    if (!file || !mode || !IsSafeMemberName(file)) return nullptr;
    const bool want_write = std::strchr(mode, 'w') != nullptr;
    if (want_write != writing_) return nullptr;
    const std::string key = Key(file);
    if (writing_) {
      if (written_.count(key) || !zip_) return nullptr;
      written_.insert(key);
      auto* s = new WriteStream(this, file);
      open_.insert(s);
      return s;
    }
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    AlignedMemory bytes;
    if (!ReadMember(members_[it->second], bytes)) return nullptr;
    return new ReadStream(std::move(bytes));
  }

  // A whole member (or its first `limit` bytes) straight into `out` (the only
  // copy made of it).
  bool ReadInto(const char* file, AlignedMemory& out, uint64_t limit = UINT64_MAX) {
    error_.clear();
    if (writing_ || !file || !IsSafeMemberName(file)) {
      error_ = "not a readable member name";
      return false;
    }
    auto it = index_.find(Key(file));
    if (it == index_.end()) {
      error_ = "missing";
      return false;
    }
    return ReadMember(members_[it->second], out, limit);
  }
  const std::string& error() const { return error_; }

  void Close(Assimp::IOStream* file) override { delete file; }

  // A written member's stream is done: store it in the archive.
  void Commit(WriteStream* s) {
    open_.erase(s);
    if (!Store(s->name(), s->bytes(), s->level())) failed_ = true;
  }

  // A whole member written at once, at the given level.
  bool StoreNew(const char* file, const AlignedMemory& data, int level) {
    if (!writing_ || !IsSafeMemberName(file)) return false;
    const std::string key = Key(file);
    if (written_.count(key) || !zip_) return false;
    written_.insert(key);
    if (Store(file, data, level)) return true;
    failed_ = true;
    return false;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Member& m : members_) names.push_back(m.name);
    return names;
  }
  bool writing() const { return writing_; }

 private:
  struct Member {
    std::string name;
    uint64_t size = 0;    // declared, uncompressed
    uint64_t packed = 0;  // declared, compressed
    int method = 0;
    uint32_t crc = 0;     // declared, of the uncompressed bytes
    bool encrypted = false;
    unz64_file_pos pos{};
  };

  bool Fail(const Member& m, const std::string& why) {
    error_ = why;
    dbg::log("zip member %s: %s", m.name.c_str(), why.c_str());
    return false;
  }

  // The local header in front of the member's data must name the member as
  // the directory does, and the data must lie inside the archive.
  bool CheckLocalHeader(const Member& m) {
    const uint64_t data = unzGetCurrentFileZStreamPos64(unz_);
    const int extra = unzGetLocalExtrafield(unz_, nullptr, 0);
    const uint64_t head = 30 + m.name.size() + static_cast<uint64_t>(extra < 0 ? 0 : extra);
    if (extra < 0 || data < head || data > archive_.size())
      return Fail(m, "local header outside the archive");
    const uint8_t* h = archive_.data() + (data - head);
    if (std::memcmp(h, "PK\3\4", 4) != 0) return Fail(m, "no local header where the directory points");
    if (std::memcmp(h + 30, m.name.data(), m.name.size()) != 0)
      return Fail(m, "local header names another member");
    if (m.packed > archive_.size() - data) return Fail(m, "compressed data runs past the archive's end");
    return true;
  }

  // The member's first `limit` bytes (all of it by default). A head only is
  // unpacked as far as it reaches; the checks of the whole (nothing past the
  // declared size, the checksum) wait for the whole read.
  bool ReadMember(const Member& m, AlignedMemory& out, uint64_t limit = UINT64_MAX) {
    out.Clear();
    if (!Begin(m)) return false;
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(m.size, limit));
    bool ok = ReadSome(out, want);
    ok = End() && ok;
    if (!ok) out.Free();
    return ok;
  }

 public:
  // A member read a part at a time (MemberReader): Begin, ReadSome as often
  // as needed, End. Nothing else is read from the archive in between.
  bool BeginStream(const char* file, uint64_t* size) {
    error_.clear();
    if (writing_ || !file || !IsSafeMemberName(file)) {
      error_ = "not a readable member name";
      return false;
    }
    auto it = index_.find(Key(file));
    if (it == index_.end()) {
      error_ = "missing";
      return false;
    }
    if (!Begin(members_[it->second])) return false;
    *size = cur_->size;
    return true;
  }

  // Appends the current member's next `n` bytes (no further than its
  // declared size) to `out`.
  bool ReadSome(AlignedMemory& out, std::size_t n) {
    if (!cur_) return false;
    n = static_cast<std::size_t>(std::min<uint64_t>(n, cur_->size - done_));
    if (n == 0) return true;
    uint8_t* at = out.ReserveForNewData(n);
    if (!at) return Fail(*cur_, "out of memory");
    if (!ReadSomeTo(at, n)) {
      out.Resize(out.size() - n);
      return false;
    }
    return true;
  }

  // The current member's next `n` bytes (within its declared size) into
  // `at`. Stored bytes are copied straight from the archive
  // (CheckLocalHeader bounded them by its end); deflated ones are unpacked
  // no further than asked.
  bool ReadSomeTo(uint8_t* at, std::size_t n) {
    if (!cur_) return false;
    const Member& m = *cur_;
    if (n > m.size - done_) return Fail(m, "read past the declared size");
    if (n == 0) return true;
    if (m.method == 0) {
      std::memcpy(at, archive_.data() + dataAt_ + done_, n);
      crc_ = crc32_z(crc_, at, n);
      done_ += n;
      return true;
    }
    std::size_t got = 0;
    while (got < n) {
      const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(n - got, kZipChunkBytes));
      const int r = unzReadCurrentFile(unz_, at + got, chunk);
      if (r <= 0) return Fail(m, "data shorter than declared or damaged");
      got += static_cast<std::size_t>(r);
    }
    done_ += n;
    return true;
  }

  // Closes the current member. Read whole, it must end at its declared size
  // and its checksum must hold; only the whole can be checked.
  bool End() {
    if (!cur_) return false;
    const Member& m = *cur_;
    const bool whole = done_ == m.size;
    bool ok = true;
    if (m.method == 0) {
      if (whole && crc_ != m.crc) ok = Fail(m, "checksum mismatch");
      unzCloseCurrentFile(unz_);  // nothing read through it: no checksum of its own
    } else {
      if (whole) {
        uint8_t more;
        if (unzReadCurrentFile(unz_, &more, 1) != 0) ok = Fail(m, "data longer than declared or damaged");
      }
      const int closed = unzCloseCurrentFile(unz_);
      if (ok && whole && closed == UNZ_CRCERROR) ok = Fail(m, "checksum mismatch");
      else if (ok && whole && closed != UNZ_OK) ok = Fail(m, "damaged");
    }
    cur_ = nullptr;
    return ok;
  }
  std::size_t StreamDone() const { return done_; }

 private:
  // Opens a member for reading after the checks of its directory entry, made
  // before anything is allocated.
  bool Begin(const Member& m) {
    error_.clear();
    if (cur_) return Fail(m, "another member of the archive is being read");
    if (m.encrypted) return Fail(m, "encrypted");
    if (m.size > kMaxMemberBytes) return Fail(m, "declared size " + std::to_string(m.size) + " too large");
    // What the compressed bytes can hold.
    if (m.method == 0 && m.size != m.packed) return Fail(m, "stored member whose sizes disagree");
    if (m.method == Z_DEFLATED && m.size > DeflateCanHold(m.packed))
      return Fail(m, "declared size " + std::to_string(m.size) + " exceeds what " +
                         std::to_string(m.packed) + " compressed bytes can hold");
    if (m.method != 0 && m.method != Z_DEFLATED)
      return Fail(m, "unsupported compression method " + std::to_string(m.method));
    if (unzGoToFilePos64(unz_, &m.pos) != UNZ_OK) return Fail(m, "directory entry unreadable");
    if (unzOpenCurrentFile(unz_) != UNZ_OK)
      return Fail(m, "local header disagrees with the directory");
    if (!CheckLocalHeader(m)) {
      unzCloseCurrentFile(unz_);
      return false;
    }
    cur_ = &m;
    dataAt_ = unzGetCurrentFileZStreamPos64(unz_);
    done_ = 0;
    crc_ = 0;
    return true;
  }

  // level 0 stores the bytes as they are (method 0), others deflate.
  bool Store(const std::string& name, const AlignedMemory& data, int level) {
    if (!zip_) return false;
    zip_fileinfo zi{};
    zi.dosDate = 0x00210000;  // 1980-01-01: the same content gives the same bytes
    const int zip64 = data.size() >= 0xFFFFFFFFu ? 1 : 0;
    if (zipOpenNewFileInZip64(zip_, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, level == 0 ? 0 : Z_DEFLATED,
                              level, zip64) != ZIP_OK)
      return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < data.size()) {
      const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(data.size() - done, kZipChunkBytes));
      ok = zipWriteInFileInZip(zip_, data.data() + done, chunk) == ZIP_OK;
      done += chunk;
    }
    if (zipCloseFileInZip(zip_) != ZIP_OK) ok = false;
    return ok && !block_.error;
  }

  void Finish() {
    for (WriteStream* s : std::set<WriteStream*>(open_)) {
      s->Detach();
      Commit(s);
    }
    if (!zip_) return;
    if (zipClose(zip_, nullptr) != ZIP_OK) failed_ = true;
    zip_ = nullptr;
    if (failed_ || block_.error) return;  // never replace a file with a broken archive
    if (out_) {
      *out_ = built_;
    } else {
      win::ReplaceFileContents(path_.c_str(), built_.data(), built_.size());
    }
  }

  MemBlock block_;
  AlignedMemory archive_;  // reading
  unzFile unz_ = nullptr;
  std::vector<Member> members_;
  std::map<std::string, std::size_t> index_;
  std::string error_;  // why the last member read failed
  const Member* cur_ = nullptr;  // the member being read
  uint64_t dataAt_ = 0;          // where its data starts in the archive
  std::size_t done_ = 0;         // bytes of it read so far
  uLong crc_ = 0;                // of those bytes, for a stored member

  bool writing_ = false;  // writing
  zipFile zip_ = nullptr;
  AlignedMemory built_;
  AlignedMemory* out_ = nullptr;
  std::string path_;
  std::set<std::string> written_;
  std::set<WriteStream*> open_;
  bool failed_ = false;
};

WriteStream::~WriteStream() {
  if (owner_) owner_->Commit(this);
}

// A Linux path that the path shim would hand back unchanged when the file
// exists: no backslash, no drive letter, no "." or ".." part (the shim
// resolves those by name, the kernel through links).
bool IsPlainLinuxPath(const char* p) {
  if (!*p || std::strchr(p, '\\')) return false;
  if (((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':') return false;
  for (const char* part = p; *part;) {
    const char* end = std::strchr(part, '/');
    const std::size_t n = end ? std::size_t(end - part) : std::strlen(part);
    if ((n == 1 && part[0] == '.') || (n == 2 && part[0] == '.' && part[1] == '.')) return false;
    if (!end) break;
    part = end + 1;
  }
  return true;
}

}  // namespace

int OpenToRead(const char* path) {
  std::string note;
  int fd = IsPlainLinuxPath(path) ? win::open_kept(path, &note) : -1;
  if (fd < 0) fd = win::open_kept(win::ToLinuxPath(path), &note);
  if (!note.empty()) {
    if (dbg::LogPath().empty())
      std::fprintf(stderr, "%s\n", note.c_str());
    else
      dbg::log("%s", note.c_str());
  }
  return fd;
}

namespace {

// Reads a file whole with plain system calls (no stream buffer, one status
// query), opened by OpenToRead.
bool ReadWholeFile(const char* path, std::size_t limit, AlignedMemory& out) {
  out.Clear();
  const int fd = OpenToRead(path);
  if (fd < 0) return false;
  bool ok = false;
  struct stat st{};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::size_t(st.st_size) <= limit) {
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    // Filled by the reads below, so not zeroed first.
    uint8_t* at = size ? out.ReserveForNewData(size) : nullptr;
    std::size_t got = 0;
    while (at && got < size) {
      const ssize_t n = read(fd, at + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the file shrank while we read, or failed
      got += std::size_t(n);
    }
    // A file that grew while we read is taken as it was at the start.
    ok = got == size && (at || size == 0);
  }
  close(fd);
  if (!ok) out.Free();
  return ok;
}

}  // namespace

bool IsSafeMemberName(const std::string& name) {
  if (name.empty() || name.size() > kMaxMemberNameLength) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    const bool last = end == name.size();
    if (part.empty() && !(last && start > 0)) return false;  // "a//b"; a trailing '/' is a folder
    if (part == "." || part == "..") return false;
    for (unsigned char c : part)
      if (c < 0x20 || c == ':' || c == 0x7F) return false;  // control codes, drives, streams
    start = end + 1;
  }
  return true;
}

Assimp::IOSystem* GetZipHandler(const void* path_or_data, std::size_t size, const char* mode) {
  if (!path_or_data || !mode) return nullptr;
  const bool write = std::strcmp(mode, "wb") == 0 || std::strcmp(mode, "w") == 0;
  const bool read = std::strcmp(mode, "rb") == 0 || std::strcmp(mode, "r") == 0;
  if (!write && !read) return nullptr;
  auto* sys = new ZipSystem;
  bool ok = false;
  if (write) {
    const char* path = static_cast<const char*>(path_or_data);
    ok = size == 0 && *path && sys->OpenWrite(nullptr, path);
  } else if (size == 0) {
    AlignedMemory bytes;
    ok = ReadWholeFile(static_cast<const char*>(path_or_data), kMaxArchiveBytes, bytes) &&
         sys->OpenRead(std::move(bytes));
  } else if (size <= kMaxArchiveBytes) {
    AlignedMemory bytes;
    ok = bytes.PushData(path_or_data, size) && sys->OpenRead(std::move(bytes));
  }
  if (!ok) {
    delete sys;
    return nullptr;
  }
  return sys;
}

void ReleaseZipHandler(Assimp::IOSystem* zip) { delete zip; }

Assimp::IOSystem* GetZipHandler(AlignedMemory* out) {
  if (!out) return nullptr;
  auto* sys = new ZipSystem;
  if (!sys->OpenWrite(out, std::string())) {
    delete sys;
    return nullptr;
  }
  return sys;
}


std::vector<std::string> ListZipMembers(Assimp::IOSystem* zip) {
  auto* z = dynamic_cast<ZipSystem*>(zip);
  return z ? z->Names() : std::vector<std::string>{};
}

bool ExtractZip(Assimp::IOSystem* zip, const char* folder) {
  auto* z = dynamic_cast<ZipSystem*>(zip);
  if (!z || z->writing() || !folder || !*folder) return false;
  std::string root = win::ToLinuxPath(folder);
  if (root.back() != '/') root += '/';
  bool ok = true;
  for (const std::string& name : z->Names()) {
    if (!IsSafeMemberName(name)) {
      ok = false;
      continue;
    }
    std::string rel = name;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    // Make each folder on the way; the names were checked to stay below root.
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    for (std::size_t p = rel.find('/'); p != std::string::npos; p = rel.find('/', p + 1))
      mkdir((root + rel.substr(0, p)).c_str(), 0777);
    if (rel.back() == '/') continue;
    AlignedMemory data;
    if (!LoadFileToMemory(data, name.c_str(), zip) ||
        !win::ReplaceFileContents((root + rel).c_str(), data.data(), data.size()))
      ok = false;
  }
  return ok;
}

bool LoadFileToMemory(AlignedMemory& out, const char* name, Assimp::IOSystem* zip) {
  return LoadFileToMemory(out, name, zip, nullptr);
}

bool LoadFileToMemory(AlignedMemory& out, const char* name, Assimp::IOSystem* zip,
                      std::string* why) {
  out.Clear();
  std::string none;
  std::string& err = why ? *why : none;
  err.clear();
  if (!name || !*name) {
    err = "no name";
    return false;
  }
  if (!zip) {
    if (ReadWholeFile(name, kMaxArchiveBytes, out)) return true;
    err = "unreadable file";
    return false;
  }
  if (auto* z = dynamic_cast<ZipSystem*>(zip)) {
    if (z->ReadInto(name, out)) return true;
    err = z->error();
    return false;
  }
  Assimp::IOStream* s = zip->Open(name, "rb");
  if (!s) {
    err = "missing";
    return false;
  }
  const std::size_t size = s->FileSize();
  bool ok = size <= kMaxMemberBytes && out.Resize(size) &&
            (size == 0 || s->Read(out.data(), 1, size) == size);
  zip->Close(s);
  if (!ok) {
    out.Free();
    err = "unreadable";
  }
  return ok;
}

bool LoadFileHead(AlignedMemory& out, const char* name, Assimp::IOSystem* zip, std::size_t bytes,
                  std::string* why) {
  std::string none;
  std::string& err = why ? *why : none;
  auto* z = dynamic_cast<ZipSystem*>(zip);
  if (!z || !name || !*name) {
    // Files and other archives are read whole, then cut.
    if (!LoadFileToMemory(out, name, zip, &err)) return false;
    if (out.size() > bytes) out.Resize(bytes);
    return true;
  }
  out.Clear();
  err.clear();
  if (z->ReadInto(name, out, bytes)) return true;
  err = z->error();
  return false;
}

// ---- members read a part at a time ----------------------------------------------

struct MemberReader::Impl {
  ZipSystem* zip = nullptr;  // streaming from our archive, else `whole` holds it
  AlignedMemory whole;
  std::size_t size = 0;
  std::size_t done = 0;
  bool open = false;
  bool ok = false;
  std::string error;
};

MemberReader::MemberReader(Assimp::IOSystem* zip, const char* name) : impl_(new Impl) {
  Impl& m = *impl_;
  if (!zip || !name || !*name) {
    m.error = !zip ? "no archive" : "no name";
    return;
  }
  if (auto* z = dynamic_cast<ZipSystem*>(zip)) {
    uint64_t size = 0;
    if (!z->BeginStream(name, &size)) {
      m.error = z->error();
      return;
    }
    m.zip = z;
    m.size = static_cast<std::size_t>(size);
  } else {
    if (!LoadFileToMemory(m.whole, name, zip, &m.error)) return;
    m.size = m.whole.size();
  }
  m.open = m.ok = true;
}

MemberReader::~MemberReader() {
  if (impl_->open && impl_->zip) impl_->zip->End();
  delete impl_;
}

bool MemberReader::ok() const { return impl_->ok; }
const std::string& MemberReader::error() const { return impl_->error; }
std::size_t MemberReader::size() const { return impl_->size; }
std::size_t MemberReader::done() const { return impl_->done; }

bool MemberReader::Read(AlignedMemory& out, std::size_t n) {
  Impl& m = *impl_;
  if (!m.ok || !m.open) return false;
  n = std::min(n, m.size - m.done);
  if (m.zip) {
    if (!m.zip->ReadSome(out, n)) {
      m.error = m.zip->error();
      return m.ok = false;
    }
  } else if (!out.PushData(m.whole.data() + m.done, n)) {
    m.error = "out of memory";
    return m.ok = false;
  }
  m.done += n;
  return true;
}

bool MemberReader::ReadTo(void* out, std::size_t n) {
  Impl& m = *impl_;
  if (!m.ok || !m.open) return false;
  if (n > m.size - m.done) {
    m.error = "read past the declared size";
    return m.ok = false;
  }
  if (n == 0) return true;
  if (m.zip) {
    if (!m.zip->ReadSomeTo(static_cast<uint8_t*>(out), n)) {
      m.error = m.zip->error();
      return m.ok = false;
    }
  } else {
    std::memcpy(out, m.whole.data() + m.done, n);
  }
  m.done += n;
  return true;
}

bool MemberReader::Finish() {
  Impl& m = *impl_;
  if (!m.open) return false;
  m.open = false;
  if (!m.zip) return m.ok;
  const bool closed = m.zip->End();
  if (m.ok && !closed) {
    m.error = m.zip->error();
    m.ok = false;
  }
  if (m.ok && m.done != m.size) {
    m.error = "not read to its end";
    m.ok = false;
  }
  return m.ok;
}

bool SaveFileFromMemory(const void* data, std::size_t size, const char* name, Assimp::IOSystem* zip) {
  if (!name || !*name || (!data && size)) return false;
  if (!zip) return win::ReplaceFileContents(name, data, size);
  if (size > kMaxMemberBytes) return false;
  Assimp::IOStream* s = zip->Open(name, "wb");
  if (!s) return false;
  const bool ok = size == 0 || s->Write(data, 1, size) == size;
  zip->Close(s);
  return ok;
}

bool SaveFileFromMemory(const void* data, std::size_t size, const char* name, Assimp::IOSystem* zip,
                        int level) {
  auto* z = dynamic_cast<ZipSystem*>(zip);
  if (!z || !z->writing() || !name || (!data && size) || size > kMaxMemberBytes) return false;
  if (level < 0 || level > 9) return false;
  AlignedMemory bytes;
  if (!bytes.PushData(data, size)) return false;
  return z->StoreNew(name, bytes, level);
}

bool SaveFileFromMemory(const AlignedMemory& data, const char* name, Assimp::IOSystem* zip) {
  return SaveFileFromMemory(data.data(), data.size(), name, zip);
}

bool SaveFileFromMemory(const AlignedMemory& data, const char* name, Assimp::IOSystem* zip, std::string* why) {
  if (zip || !name || !*name) {
    if (SaveFileFromMemory(data, name, zip)) return true;
    if (why) *why = !name || !*name ? "no file name" : "the archive took no member " + std::string(name);
    return false;
  }
  return win::ReplaceFileContents(name, data.data(), data.size(), why);
}

}  // namespace ReJIX::Tools
