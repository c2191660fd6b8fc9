#include "element_limit.h"

namespace host {

// One copy of the comparison: no inlining and no specialised clones.
#if defined(__clang__)
#define HOST_ONE_COPY __attribute__((noinline))
#else
#define HOST_ONE_COPY __attribute__((noipa))
#endif

HOST_ONE_COPY bool ElementCountOverLimit(uint32_t count) {
#if defined(__x86_64__) || defined(__i386__)
  uint32_t over;
  asm volatile(
      ".byte 0x81, 0xF9, 0x20, 0x03, 0x00, 0x00\n\t"  // cmp ecx, 800
      "seta %%al\n\t"
      "movzbl %%al, %%eax"
      : "=a"(over)
      : "c"(count)
      : "cc");
  return over != 0;
#else
#error "the element limit is x86 machine code"
#endif
}

uint32_t ElementLimit() {
  // Largest count still accepted: a binary search over the comparison itself,
  // so the answer follows any change made to its bytes.
  uint32_t lo = 0, hi = 0xFFFFFFFFu;
  if (!ElementCountOverLimit(hi)) return hi;
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (ElementCountOverLimit(mid)) hi = mid;
    else lo = mid;
  }
  return lo;
}

}  // namespace host
