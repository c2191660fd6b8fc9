// Little-endian writer and bounded reader for package members.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

namespace ReJIX::RE {

class ByteWriter {
 public:
  std::vector<uint8_t> bytes;
  void Raw(const void* p, size_t n) {
    if (n == 0) return;  // an empty block may have no storage at all
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void U8(uint8_t v) { bytes.push_back(v); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void I32(int32_t v) { Raw(&v, 4); }
  void F32(float v) { Raw(&v, 4); }
  void F64(double v) { Raw(&v, 8); }
  void Str(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    Raw(s.data(), s.size());
  }
  void Vec3(const glm::vec3& v) { Raw(&v[0], 12); }
  void Vec4(const glm::vec4& v) { Raw(&v[0], 16); }
  void Quat(const glm::quat& q) {
    F32(q.x); F32(q.y); F32(q.z); F32(q.w);
  }
  void Mat4(const glm::mat4& m) { Raw(&m[0][0], 64); }
};

// Where a reader's bytes come from when they are not all in memory yet. The
// source reads on from where it stopped; what it made available before may
// be dropped once the reader has moved past it.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Makes bytes [from, upto) available (`from` no later than the end of what
  // was made available before): `*p` then points at byte `*base` and
  // `*have` says how many follow it there. False with `why` set.
  virtual bool Fill(size_t from, size_t upto, const uint8_t** p, size_t* base, size_t* have,
                    std::string* why) = 0;
  // The `n` bytes after everything made available so far, straight into
  // `out`; what was made available before is dropped. False with `why` set.
  virtual bool ReadOn(void* out, size_t n, std::string* why) = 0;
};

// Every read checks the remaining length; after the first failure every
// read fails and returns zeros, and error() says where it went wrong.
class ByteReader {
 public:
  // Runs at least this long go from the source straight to where they are
  // kept, not through the source's buffer.
  static constexpr size_t kStraightBytes = size_t(64) << 10;

  ByteReader(const uint8_t* p, size_t n) : p_(p), n_(n), have_(n) {}
  // `n` bytes that `source` makes available as the reads reach them.
  ByteReader(size_t n, ByteSource* source) : p_(nullptr), n_(n), have_(0), source_(source) {}
  bool ok() const { return ok_; }
  const std::string& error() const { return err_; }
  size_t remaining() const { return n_ - pos_; }
  size_t position() const { return pos_; }
  void Fail(const std::string& why) {
    if (ok_) err_ = why + " at byte " + std::to_string(pos_);
    ok_ = false;
  }
  bool Raw(void* out, size_t n) {
    if (n == 0) return ok_;  // out may be null (an empty vector's data)
    if (!ok_ || n > remaining()) {
      Fail("truncated");
      std::memset(out, 0, n);
      return false;
    }
    if (source_ && n >= kStraightBytes && pos_ + n > base_ + have_) return Straight(out, n);
    if (!Need(n)) {
      std::memset(out, 0, n);
      return false;
    }
    std::memcpy(out, p_ + (pos_ - base_), n);
    pos_ += n;
    return true;
  }
  uint8_t U8() { uint8_t v = 0; Raw(&v, 1); return v; }
  uint32_t U32() { uint32_t v = 0; Raw(&v, 4); return v; }
  int32_t I32() { int32_t v = 0; Raw(&v, 4); return v; }
  float F32() { float v = 0; Raw(&v, 4); return v; }
  double F64() { double v = 0; Raw(&v, 8); return v; }
  std::string Str(uint32_t max) {
    uint32_t n = U32();
    if (n > max) { Fail("string too long (" + std::to_string(n) + ")"); return {}; }
    if (n > remaining()) { Fail("truncated string"); return {}; }
    if (!ok_ || !Need(n)) return {};
    std::string s(reinterpret_cast<const char*>(p_ + (pos_ - base_)), n);
    pos_ += n;
    return s;
  }
  glm::vec3 Vec3() { glm::vec3 v(0.0f); Raw(&v[0], 12); return v; }
  glm::vec4 Vec4() { glm::vec4 v(0.0f); Raw(&v[0], 16); return v; }
  glm::quat Quat() {
    float x = F32(), y = F32(), z = F32(), w = F32();
    return glm::quat(w, x, y, z);
  }
  glm::mat4 Mat4() { glm::mat4 m(1.0f); Raw(&m[0][0], 64); return m; }
  // A count of elements of elemSize bytes each that must fit in what is left.
  uint32_t Count(uint32_t max, size_t elemSize, const char* what) {
    uint32_t n = U32();
    if (!ok_) return 0;
    if (n > max) { Fail(std::string(what) + " count " + std::to_string(n) + " too large"); return 0; }
    if (elemSize && static_cast<uint64_t>(n) * elemSize > remaining()) {
      Fail(std::string(what) + " count " + std::to_string(n) + " exceeds the member");
      return 0;
    }
    return n;
  }
  // `count` elements into `v` (replaced), the vector growing a part at a time
  // as the bytes arrive: a member whose data ends early has taken memory for
  // what it held, not for what it declared. `count` is checked against what
  // is left first.
  template <typename T>
  bool Elements(std::vector<T>& v, size_t count) {
    v.clear();
    if (!ok_ || count > remaining() / sizeof(T)) {
      Fail("truncated");
      return false;
    }
    v.reserve(count);
    const size_t part = std::max<size_t>(1, (size_t(1) << 20) / sizeof(T));
    while (v.size() < count) {
      const size_t at = v.size(), k = std::min(part, count - at);
      v.resize(at + k);
      if (!Raw(v.data() + at, k * sizeof(T))) return false;
    }
    return true;
  }

 private:
  // The next n bytes (n within remaining()) are in memory.
  bool Need(size_t n) {
    if (pos_ + n <= base_ + have_) return true;
    std::string why = "unreadable";
    if (!source_ || !source_->Fill(pos_, pos_ + n, &p_, &base_, &have_, &why) || base_ > pos_ ||
        pos_ + n > base_ + have_) {
      Fail(why);
      return false;
    }
    return true;
  }
  // A long run: what the source holds of it already, then the rest straight
  // from the source.
  bool Straight(void* out, size_t n) {
    auto* o = static_cast<uint8_t*>(out);
    const size_t held = pos_ < base_ + have_ ? base_ + have_ - pos_ : 0;
    if (held) std::memcpy(o, p_ + (pos_ - base_), held);
    std::string why = "unreadable";
    if (!source_->ReadOn(o + held, n - held, &why)) {
      Fail(why);
      std::memset(out, 0, n);
      return false;
    }
    pos_ += n;
    base_ = pos_;
    have_ = 0;
    return true;
  }

  const uint8_t* p_;
  size_t n_;         // bytes to read in all
  size_t base_ = 0;  // the offset of the byte at p_
  size_t have_;      // bytes in memory at p_
  ByteSource* source_ = nullptr;
  size_t pos_ = 0;
  bool ok_ = true;
  std::string err_;
};

inline bool Finite(double v) { return std::isfinite(v); }

}  // namespace ReJIX::RE
