/*
 * Packs eleven scores into a 93-character text and reads that text, or an older layout, back into
 * numbers. Pack writes each value as a 50-bit field into a BitVector, takes the stream as 69 bytes
 * and puts their Base64 behind an "@"; Unpack runs the same steps backwards, so field width and
 * order must agree on both sides. Write and Read share one position, which SetBytes returns to 0.
 * UnpackOld builds its numbers straight from digits, without a bit stream.
 */
#include "elements/score_pack.h"

namespace scorepack {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a Base64 character, or -1. `urlDigits` also takes '-' and '_'.
int DigitOf(char c, bool urlDigits) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (urlDigits && c == '-') return 62;
  if (urlDigits && c == '_') return 63;
  return -1;
}

}  // namespace

void BitVector::Write(uint64_t value, int bits) {
  if (bits <= 0) return;
  if (bits > 64) bits = 64;
  value &= Mask(bits);
  const std::size_t word = pos_ / 64;
  const int r = int(pos_ % 64);
  // The word holding the last bit written. A 50-bit value at position 50 covers bits 50-99, so it
  // ends in word 1; at position 14 it ends at bit 63 and needs no second word.
  const std::size_t last = (pos_ + std::size_t(bits) - 1) / 64;
  if (words_.size() <= last) words_.resize(last + 1, 0);
  // Bits are ORed in, so the target bits must still be 0; writing over earlier bits after a Seek
  // would merge both values.
  words_[word] |= value << r;
  // Crossing a word implies r > 0, so the shift stays within 1-63. With r = 50, the low 14 bits
  // went into the first word and the other 36 go here.
  if (last != word) words_[last] |= value >> (64 - r);
  pos_ += std::size_t(bits);
}

uint64_t BitVector::Read(int bits) {
  if (bits <= 0) return 0;
  if (bits > 64) bits = 64;
  const std::size_t word = pos_ / 64;
  const int r = int(pos_ % 64);
  auto at = [this](std::size_t i) { return i < words_.size() ? words_[i] : 0; };
  uint64_t v = at(word) >> r;
  // At r = 0 this would shift by 64, which is undefined in C++, and the first word already holds
  // the whole field.
  if (r != 0) v |= at(word + 1) << (64 - r);
  pos_ += std::size_t(bits);
  return v & Mask(bits);
}

std::vector<uint8_t> BitVector::Bytes(std::size_t count) const {
  std::vector<uint8_t> out(count, 0);
  for (std::size_t k = 0; k < count && k / 8 < words_.size(); ++k) out[k] = uint8_t(words_[k / 8] >> (8 * (k % 8)));
  return out;
}

void BitVector::SetBytes(const uint8_t* bytes, std::size_t count, std::size_t minWords) {
  const std::size_t n = (count + 7) / 8;
  words_.assign(n > minWords ? n : minWords, 0);
  for (std::size_t k = 0; k < count; ++k) words_[k / 8] |= uint64_t(bytes[k]) << (8 * (k % 8));
  pos_ = 0;
}

std::string Base64Encode(const uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve((size * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  const std::size_t rest = size - i;
  if (rest == 1) {
    const uint32_t v = uint32_t(data[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (rest == 2) {
    const uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

bool Base64Decode(std::string_view text, std::vector<uint8_t>* out) {
  if (text.size() % 4 == 1) return false;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int have = 0;
  for (char c : text) {
    const int d = DigitOf(c, false);
    if (d < 0) return false;
    acc = (acc << 6) | uint32_t(d);
    have += 6;
    if (have >= 8) {
      have -= 8;
      bytes.push_back(uint8_t(acc >> have));
      // Keeps the bits not yet output. Those left at the end are dropped whatever their value: two
      // characters give one byte and 4 spare bits.
      acc &= (1u << have) - 1;
    }
  }
  *out = std::move(bytes);
  return true;
}

std::string Pack(const std::array<int64_t, kPackedValues>& values) {
  BitVector bits;
  // 2^50 is above ScoreStore::kMaxValue, so a clamped score loses no bits here.
  for (int64_t v : values) bits.Write(v < 0 ? 0 : uint64_t(v), kFieldBits);
  const std::vector<uint8_t> bytes = bits.Bytes(kPackedBytes);
  return "@" + Base64Encode(bytes.data(), bytes.size());
}

bool Unpack(std::string_view text, std::array<uint64_t, kPackedValues>* values) {
  if (text.size() != kTextLength || text[0] != '@') return false;
  std::vector<uint8_t> bytes;
  if (!Base64Decode(text.substr(1), &bytes) || bytes.size() != std::size_t(kPackedBytes)) return false;
  BitVector bits;
  bits.SetBytes(bytes.data(), bytes.size(), kPackedWords);
  for (uint64_t& v : *values) v = bits.Read(kFieldBits);
  return true;
}

bool UnpackOld(std::string_view text, std::array<uint64_t, 10>* values) {
  if (text.size() != kTextLength || text.substr(0, 3) != "HS_") return false;
  std::array<uint64_t, 10> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    uint64_t v = 0;
    // The lowest digit comes first, so the walk starts at the last: "BC" and seven "A" give 2 * 64
    // + 1 = 129.
    for (int k = kOldDigits - 1; k >= 0; --k) {
      const int d = DigitOf(text[3 + i * kOldDigits + std::size_t(k)], true);
      if (d < 0) return false;
      v = v * 64 + uint64_t(d);
    }
    out[i] = v;
  }
  *values = out;
  return true;
}

}  // namespace scorepack
