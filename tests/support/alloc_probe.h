// The largest single heap block asked for while a function runs, seen
// through the sanitizer's allocation hooks (the tests' usual build). Without
// AddressSanitizer it answers -1: the caller then has nothing to compare.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_ALLOC_PROBE 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VX_ALLOC_PROBE 1
#endif

#ifdef VX_ALLOC_PROBE
// From the sanitizer runtime (its header is not installed with every compiler).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t), void (*free_hook)(const volatile void*));
#endif

namespace vxalloc {

inline std::atomic<bool>& Watching() {
  static std::atomic<bool> on{false};
  return on;
}
inline std::atomic<std::size_t>& Largest() {
  static std::atomic<std::size_t> largest{0};
  return largest;
}

#ifdef VX_ALLOC_PROBE
inline void OnMalloc(const volatile void*, std::size_t size) {
  if (!Watching().load(std::memory_order_relaxed)) return;
  std::size_t seen = Largest().load(std::memory_order_relaxed);
  while (size > seen && !Largest().compare_exchange_weak(seen, size)) {
  }
}
inline void OnFree(const volatile void*) {}
#endif

inline long long LargestAllocationDuring(const std::function<void()>& run) {
#ifdef VX_ALLOC_PROBE
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  Largest() = 0;
  Watching() = installed;
  run();
  Watching() = false;
  return installed ? static_cast<long long>(Largest().load()) : -1;
#else
  run();
  return -1;
#endif
}

}  // namespace vxalloc
