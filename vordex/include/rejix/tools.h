// Vordex tools: byte buffers, images, zip archives as Assimp I/O systems,
// files, colour conversions, paths, the debug log and the resource module.
// Every function reports failure by its result; none throws.
#pragma once
#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rejix/api.h"
#include "rejix/input_limits.h"
#include "windows.h"

namespace Assimp {
class IOSystem;
}

namespace ReJIX::Tools {

// Growable bytes on a 64-byte aligned block. Growing past kMaxSize fails.
class VORDEX_API AlignedMemory {
 public:
  static constexpr std::size_t kAlignment = 64;
  static constexpr std::size_t kMaxSize = std::size_t(1) << 31;  // 2 GiB

  AlignedMemory() = default;
  explicit AlignedMemory(std::size_t size);  // zero-filled; empty when too large
  AlignedMemory(const AlignedMemory& other);
  AlignedMemory(AlignedMemory&& other) noexcept;
  AlignedMemory& operator=(const AlignedMemory& other);
  AlignedMemory& operator=(AlignedMemory&& other) noexcept;
  ~AlignedMemory();

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }

  // Appends n bytes (src may be null: the bytes are zeroed). False when the
  // buffer cannot grow; it is then unchanged.
  bool PushData(const void* src, std::size_t n);
  // Grows the size by n and returns where the n new (uninitialised) bytes
  // start, for the caller to fill; null when it cannot grow.
  uint8_t* ReserveForNewData(std::size_t n);
  // Makes room for at least `capacity` bytes without changing the size.
  bool Reserve(std::size_t capacity);
  // New size; new bytes are zeroed.
  bool Resize(std::size_t size);
  void Clear() { size_ = 0; }  // keeps the block
  void Free();                 // releases the block

 private:
  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A bitmap: rows of `pitch` bytes, top row first, pixels of 1 (grey),
// 3 (B, G, R) or 4 (B, G, R, A) bytes. `data` points either into `storage`
// (decoded images) or at memory the caller owns (wrapped images).
struct VORDEX_API CImage {
  static constexpr int kMaxSide = kMaxImageSide;
  static constexpr std::size_t kMaxBytes = kMaxImageBytes;

  int width = 0;
  int height = 0;
  int bpp = 0;  // bytes per pixel
  int pitch = 0;
  uint8_t* data = nullptr;
  AlignedMemory storage;

  CImage() = default;
  // Wraps caller memory; nothing is copied.
  CImage(int width, int height, int bpp, int pitch, void* data);
  CImage(const CImage& other);  // a deep copy when the source owns its pixels
  CImage& operator=(const CImage& other);

  bool IsValid() const;
  const uint8_t* Row(int y) const { return data + std::size_t(y) * std::size_t(pitch); }
  uint8_t* Row(int y) { return data + std::size_t(y) * std::size_t(pitch); }

  // Decodes PNG, JPEG, BMP or TGA bytes into owned pixels. `channels` 0 keeps
  // the file's (grey 1, colour 3, with alpha 4); 1, 3 or 4 converts. False
  // (and an empty image) for anything unreadable or larger than the limits.
  bool Decode(const void* bytes, std::size_t size, int channels = 0);
  bool Decode(const AlignedMemory& bytes, int channels = 0) {
    return Decode(bytes.data(), bytes.size(), channels);
  }
  // The size PNG, JPEG, BMP or TGA bytes declare, read from their header
  // alone; false for anything else.
  static bool DeclaredSize(const void* bytes, std::size_t size, int* width, int* height);
  // Owned pixels of the given shape, zeroed; false past the limits.
  bool Create(int width, int height, int bpp);
  // Shrinks the image, keeping its aspect (each side at least 1 pixel), so
  // that it fits maxWidth x maxHeight; a limit of 0 or less leaves that side
  // free. A shrunk image owns its pixels. True when the image fits (also
  // when nothing had to change); false for an invalid image.
  bool FitWithin(int maxWidth, int maxHeight);
  void Release();
};

// Run-length TGA (type 10 colour, 11 grey), bottom-left origin. A 1 x 1
// 32-bit image gives exactly the 23-byte model package prefix. The encoded
// bytes replace `out`'s content.
VORDEX_API bool EncodeTGA(const CImage& image, AlignedMemory& out);

// The 23 bytes in front of a model package's zip archive.
extern VORDEX_API const uint8_t kPackagePrefix[23];
constexpr std::size_t kPackagePrefixSize = 23;
// How JIX's renderer tells a model package among a table's images: more than
// 40 bytes and a zip local file header (50 4B 03 04) right after the prefix.
// The prefix bytes themselves are not compared.
VORDEX_API bool LooksLikeModelPackage(const void* data, std::size_t size);

// Archives. GetZipHandler(path, 0, mode) opens a zip file on disk (Windows or
// Linux path); GetZipHandler(bytes, size, "rb") reads one held in memory (the
// bytes are copied). Mode "rb" reads, "wb" writes a new archive, which is
// written whole when the handler is deleted. Null when the archive cannot be
// opened. Members are opened with Open(name, "rb") (null when absent) or
// Open(name, "wb") in a writing archive; Exists(name) asks for a member.
// Member names are matched without case and with either slash; a name that
// could leave the archive's folder ("..", absolute, drive letters) is
// refused.
VORDEX_API Assimp::IOSystem* GetZipHandler(const void* path_or_data, std::size_t size, const char* mode);
// A new archive written into `out` (its content replaced) when the handler is
// deleted; `out` must outlive the handler.
VORDEX_API Assimp::IOSystem* GetZipHandler(AlignedMemory* out);
// Closes an archive (a writing one is written out): the same as deleting it,
// for callers that see the I/O system as an incomplete type.
VORDEX_API void ReleaseZipHandler(Assimp::IOSystem* zip);
// The names of an archive's members in archive order (empty for another kind
// of I/O system).
VORDEX_API std::vector<std::string> ListZipMembers(Assimp::IOSystem* zip);
// True when `name` is a member name that stays inside its archive.
VORDEX_API bool IsSafeMemberName(const std::string& name);
// Writes every member of a reading archive below `folder` (created as
// needed). False when a member fails; unsafe names are never written.
VORDEX_API bool ExtractZip(Assimp::IOSystem* zip, const char* folder);

// The archive reader's limits are in rejix/input_limits.h.

// Reads a whole member of `zip`, or the file `name` when zip is null, into
// `out` (content replaced). False, with `out` empty, when it is missing or
// unreadable.
VORDEX_API bool LoadFileToMemory(AlignedMemory& out, const char* name, Assimp::IOSystem* zip = nullptr);
// The same; on failure `why` (when not null) says what was wrong, for
// example a member whose declared size its data cannot hold.
VORDEX_API bool LoadFileToMemory(AlignedMemory& out, const char* name, Assimp::IOSystem* zip,
                                 std::string* why);
// The first `bytes` bytes of a member (all of it when shorter), unpacked no
// further than that: what a member is can be checked before it is read whole.
// The checksum of the whole is not checked.
VORDEX_API bool LoadFileHead(AlignedMemory& out, const char* name, Assimp::IOSystem* zip, std::size_t bytes,
                             std::string* why = nullptr);
// A member read a part at a time: each Read unpacks no more than it is asked
// for, so a reader can refuse a member for what it declares before the rest
// is unpacked. One member of an archive is read this way at a time (other
// reads of that archive fail meanwhile); the archive outlives the reader.
// Archives other than GetZipHandler's are read whole when opened.
class VORDEX_API MemberReader {
 public:
  MemberReader(Assimp::IOSystem* zip, const char* name);
  ~MemberReader();
  MemberReader(const MemberReader&) = delete;
  MemberReader& operator=(const MemberReader&) = delete;

  // False when the member could not be opened or a read failed; error() says why.
  bool ok() const;
  const std::string& error() const;
  // The member's declared size (checked against kMaxMemberBytes and, for a
  // deflated member, against what its compressed bytes can hold).
  std::size_t size() const;
  // Bytes read so far.
  std::size_t done() const;
  // Appends the member's next `n` bytes (fewer at its end) to `out`.
  bool Read(AlignedMemory& out, std::size_t n);
  // The member's next `n` bytes, all within its declared size, straight into
  // the caller's memory at `out`: what a reader keeps need not pass through
  // a buffer of the member's first.
  bool ReadTo(void* out, std::size_t n);
  // With every byte read: nothing follows the declared size and the
  // checksum holds. Closes the member either way.
  bool Finish();

  struct Impl;

 private:
  Impl* impl_;
};
// Writes `data` as a member of a writing `zip`, or as the file `name` (whole,
// then replaced) when zip is null.
VORDEX_API bool SaveFileFromMemory(const AlignedMemory& data, const char* name,
                                   Assimp::IOSystem* zip = nullptr);
// The same; on failure `why` (when not null) says what went wrong, such as
// the system's reason a file could not be written.
VORDEX_API bool SaveFileFromMemory(const AlignedMemory& data, const char* name, Assimp::IOSystem* zip,
                                   std::string* why);
// A member of a writing archive of ours at a deflate level 1..9, or 0 to
// store the bytes uncompressed (read back without inflating).
VORDEX_API bool SaveFileFromMemory(const void* data, std::size_t size, const char* name,
                                   Assimp::IOSystem* zip, int level);
VORDEX_API bool SaveFileFromMemory(const void* data, std::size_t size, const char* name,
                                   Assimp::IOSystem* zip = nullptr);

// sRGB transfer curves. The packed form holds red in the low byte and leaves
// alpha 0. Converting a packed value from sRGB and back gives it unchanged.
VORDEX_API uint32_t convertToSRGB(const glm::vec3& linear);
VORDEX_API glm::vec3 convertFromSRGB(uint32_t packed);
VORDEX_API float convertToSRGB(float linear);
VORDEX_API float convertFromSRGB(float srgb);

// The absolute Windows form of a path (relative ones against the current
// folder; "." and ".." resolved). Empty stays empty.
VORDEX_API std::string MakeAbsolutePath(const std::string& path);

// The module whose resources hold the shaders and fonts (JIX's own).
VORDEX_API void SetModuleWithResources(HMODULE module);
VORDEX_API HMODULE GetModuleWithResources();
// A resource of that module: its bytes stay valid while the module is loaded.
// False when it is missing.
VORDEX_API bool FindModuleResource(const char* name, const char* type, const void** data, std::size_t* size);

namespace dbg {
// Opens the log ("vordex.log" beside the resource module, else in the temp
// folder; or `path`), replacing an older log. False when it cannot be created.
VORDEX_API bool CreateLog(const char* path = nullptr);
// printf-style line into the log (nothing before CreateLog). Lines are cut
// at 4096 characters.
VORDEX_API void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
VORDEX_API void CloseLog();
// The path of the open log, empty when none.
VORDEX_API std::string LogPath();
}  // namespace dbg

}  // namespace ReJIX::Tools
