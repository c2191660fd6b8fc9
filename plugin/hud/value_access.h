// Reading and storing the numbers that value lines edit, by kind letter:
// 'd' double, 'f' float, 'i' int32, 'w' uint32.
#pragma once
#include <cmath>
#include <cstdint>

namespace hud {

inline bool KnownKind(char kind) {
  return kind == 'd' || kind == 'f' || kind == 'i' || kind == 'w';
}

inline double ReadValue(const void* p, char kind) {
  switch (kind) {
    case 'd': return *static_cast<const double*>(p);
    case 'f': return *static_cast<const float*>(p);
    case 'i': return *static_cast<const int32_t*>(p);
    case 'w': return *static_cast<const uint32_t*>(p);
    default: return 0;
  }
}

// Toward zero, held to the int32 range (NaN gives 0).
inline int32_t TruncateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Toward zero, then the low 32 bits, as the 32-bit conversion gives them
// (-1 becomes 0xFFFFFFFF); NaN and values past 2^63 give 0.
inline uint32_t TruncateToUnsigned(double v) {
  if (std::isnan(v) || v >= 9.2e18 || v <= -9.2e18) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v)));
}

inline void StoreValue(void* p, char kind, double v) {
  switch (kind) {
    case 'd': *static_cast<double*>(p) = v; break;
    case 'f': *static_cast<float*>(p) = static_cast<float>(v); break;
    case 'i': *static_cast<int32_t*>(p) = TruncateToInt(v); break;
    case 'w': *static_cast<uint32_t*>(p) = TruncateToUnsigned(v); break;
    default: break;
  }
}

}  // namespace hud
