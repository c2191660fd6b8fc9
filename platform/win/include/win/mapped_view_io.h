// A mapped view's bytes without touching its pages. A shm object, unlike a
// Windows section, can be shrunk by another process under a view, and a page
// past its new end faults when touched (win::MappedViewBacking). A writer
// that shares a view with other processes reads and writes it through the
// object's descriptor instead, where a shrunk object answers false.
#pragma once
#include <cstdint>

#include "windows.h"

namespace win {

// One attempt to make the object behind `mapping` at least `size` bytes long
// (a view of it may then be mapped whole); never shortens it. The object's
// size afterwards, 0 when `mapping` is no mapping.
WIN_KERNEL_API uint64_t GrowMapping(HANDLE mapping, uint64_t size);
// Bytes of the view at `base` read or written through its object's
// descriptor: [offset, offset + size) lies inside a view of the object itself
// (not a copy). False when the object no longer holds all of them; a write
// past the object's end is refused, not made.
WIN_KERNEL_API bool ReadMappedView(LPCVOID base, SIZE_T offset, void* out, SIZE_T size);
WIN_KERNEL_API bool WriteMappedView(LPCVOID base, SIZE_T offset, const void* data, SIZE_T size);

}  // namespace win
