// The host-memory arena. The host's objects hold 32-bit pointers to each other,
// so every host object (and every Newton body) lives in one arena and is named by
// a 32-bit handle. Readers of host memory go through this accessor only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace hostmem {

using Handle = uint32_t;  // 0 is the null handle

// Allocates `size` zeroed bytes, aligned to 16; returns 0 when the arena is full.
__attribute__((visibility("default"))) Handle Alloc(std::size_t size);
// Frees a block from Alloc; 0 is ignored.
__attribute__((visibility("default"))) void Free(Handle h);
// The address of byte `offset` of the block named by `h`, or nullptr for 0 or a
// handle outside the arena.
__attribute__((visibility("default"))) void* Address(Handle h, std::size_t offset = 0);
// The handle of an address inside the arena, or 0.
__attribute__((visibility("default"))) Handle HandleOf(const void* p);
// True when [h + offset, h + offset + size) lies inside the arena's used part.
__attribute__((visibility("default"))) bool Valid(Handle h, std::size_t offset, std::size_t size);

// Copies from host memory; false (and `out` zeroed) when the range is not valid.
__attribute__((visibility("default"))) bool Read(Handle h, std::size_t offset, void* out, std::size_t size);
__attribute__((visibility("default"))) bool Write(Handle h, std::size_t offset, const void* in, std::size_t size);

template <typename T>
T Get(Handle h, std::size_t offset) {
  static_assert(std::is_trivially_copyable_v<T>);
  T v{};
  Read(h, offset, &v, sizeof v);
  return v;
}
template <typename T>
bool Set(Handle h, std::size_t offset, const T& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  return Write(h, offset, &v, sizeof v);
}

}  // namespace hostmem
