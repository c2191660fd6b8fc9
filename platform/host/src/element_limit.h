// The host's limit on table elements. The comparison is written as machine code
// (cmp ecx, 800: 81 F9 20 03 00 00) so that it stays in the image byte for byte;
// a loaded library may rewrite its immediate, and the host then accepts more.
#pragma once
#include <cstdint>

namespace host {

// True when a table with `count` elements is over the limit.
bool ElementCountOverLimit(uint32_t count);

// The limit as the code stands now (800, or whatever the bytes were changed to).
uint32_t ElementLimit();

}  // namespace host
