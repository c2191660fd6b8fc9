// The packed form of the 64-bit high scores kept in three host NVRAM strings,
// and the older "HS_" form read back from tables saved before it. Pure
// functions on text and numbers, no host access.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scorepack {

inline constexpr int kFieldBits = 50;         // bits per packed value
inline constexpr int kPackedValues = 11;      // high scores 1-10, then special score 1
inline constexpr int kPackedBytes = (kPackedValues * kFieldBits + 7) / 8;  // 69
inline constexpr int kPackedWords = (kPackedValues * kFieldBits + 63) / 64;  // 9
inline constexpr std::size_t kPartLength = 31;  // characters in each of nvS14, nvS15, nvS16
inline constexpr std::size_t kTextLength = 3 * kPartLength;  // "@" + 92 Base64 characters
inline constexpr int kOldDigits = 9;  // Base64 digits per score in the "HS_" form

// mask(k) = 2^k - 1 for k = 0..64.
constexpr uint64_t Mask(int k) { return k >= 64 ? ~uint64_t(0) : (uint64_t(1) << k) - 1; }

// A little-endian bit stream in 64-bit words. Values are placed by absolute bit
// position, so a value that ends exactly inside a word never leaves an empty
// word behind for the next one to land in.
class BitVector {
 public:
  void Clear() {
    words_.clear();
    pos_ = 0;
  }
  // Appends the low `bits` bits of `value` (1..64).
  void Write(uint64_t value, int bits);
  // The next `bits` bits (1..64); bits past the end read as 0.
  uint64_t Read(int bits);
  void Seek(std::size_t bit) { pos_ = bit; }
  std::size_t position() const { return pos_; }
  const std::vector<uint64_t>& words() const { return words_; }
  // The first `count` bytes of the stream, little-endian (zero past the end).
  std::vector<uint8_t> Bytes(std::size_t count) const;
  // Replaces the stream with `bytes` (little-endian), padded to `minWords`.
  void SetBytes(const uint8_t* bytes, std::size_t count, std::size_t minWords);

 private:
  std::vector<uint64_t> words_;
  std::size_t pos_ = 0;
};

// Standard Base64 (A-Z, a-z, 0-9, '+', '/') without padding.
std::string Base64Encode(const uint8_t* data, std::size_t size);
// False (and `out` untouched) for a character outside the alphabet, padding,
// or a length no encoding gives (length mod 4 == 1).
bool Base64Decode(std::string_view text, std::vector<uint8_t>* out);

// The eleven values (negative ones as 0, each cut to 50 bits) as the 93-character
// "@" text.
std::string Pack(const std::array<int64_t, kPackedValues>& values);
// The 93-character "@" text back into the eleven values. False for text of
// another length or prefix, or with a character outside the alphabet.
bool Unpack(std::string_view text, std::array<uint64_t, kPackedValues>* values);

// The older form: "HS_" followed by ten scores of nine Base64 digits, least
// significant first ('-' and '_' also count as 62 and 63). False for text of
// another length or prefix, or with a character that is no digit.
bool UnpackOld(std::string_view text, std::array<uint64_t, 10>* values);

}  // namespace scorepack
