// The one way JIX reads and writes the host's objects: a host object is named
// by its 32-bit host-memory handle and read at byte offsets; a pointer stored
// inside host memory is again a 32-bit handle. Every access is checked against
// the arena, so a stale or wrong handle reads zeros and writes nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "win/hostmem.h"

namespace hostview {

using Handle = hostmem::Handle;

template <typename T>
T Get(Handle h, std::size_t offset) {
  return h ? hostmem::Get<T>(h, offset) : T{};
}
template <typename T>
bool Set(Handle h, std::size_t offset, const T& v) {
  return h && hostmem::Set<T>(h, offset, v);
}
inline bool Read(Handle h, std::size_t offset, void* out, std::size_t size) {
  return h && hostmem::Read(h, offset, out, size);
}
inline bool Write(Handle h, std::size_t offset, const void* in, std::size_t size) {
  return h && hostmem::Write(h, offset, in, size);
}
// The handle stored at h + offset.
inline Handle Ptr(Handle h, std::size_t offset) { return Get<uint32_t>(h, offset); }
// The handle of h + offset itself (a pointer into the object).
inline Handle At(Handle h, std::size_t offset) { return h ? Handle(h + offset) : 0; }

// A NUL-terminated 8-bit text of at most `max` characters at h + offset.
// False when it does not end within `max` + 1 bytes or a character is outside
// 32..126 (when `printable`); `out` is then empty.
bool ReadText(Handle h, std::size_t offset, std::size_t max, bool printable, std::string* out);

// The handle of a host object given as an address (the IUnknown the host's
// script site hands out); 0 when it does not lie in host memory.
inline Handle HandleOf(const void* p) { return p ? hostmem::HandleOf(p) : 0; }
// The object at `h` as the host's COM object, or null when its block no longer
// holds one (the host retired it: its header is zero).
void* LiveObject(Handle h);

}  // namespace hostview
