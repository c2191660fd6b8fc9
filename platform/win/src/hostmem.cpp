#include <sys/mman.h>

#include <atomic>
#include <map>
#include <mutex>

#include "win/base.h"
#include "win/hostmem.h"

namespace hostmem {
namespace {

// Handles are offsets into the arena plus a bias, so that 0 stays null and a
// small integer read from the wrong place is unlikely to name a live block.
constexpr uint32_t kBias = 0x10000;
constexpr std::size_t kArenaSize = std::size_t(1) << 30;  // reserved, not committed
constexpr std::size_t kAlign = 16;
constexpr std::size_t kHeader = 16;  // block size before each block

struct Arena {
  std::mutex lock;
  unsigned char* base = nullptr;
  // Bytes handed out so far: it only grows, under the lock; the checks of
  // every handle the library is given read it without the lock.
  std::atomic<std::size_t> top = 0;
  std::map<std::size_t, std::size_t> free; // offset -> size, coalesced

  Arena() {
    void* p = mmap(nullptr, kArenaSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    base = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
  }
};

Arena& arena() {
  static Arena* a = new Arena;  // never destroyed: host objects may outlive static teardown
  return *a;
}

std::size_t round_up(std::size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

}  // namespace

Handle Alloc(std::size_t size) {
  Arena& a = arena();
  if (!a.base || size > kArenaSize / 2) return 0;
  const std::size_t need = round_up(size) + kHeader;
  std::lock_guard<std::mutex> g(a.lock);
  std::size_t at = SIZE_MAX;
  for (auto it = a.free.begin(); it != a.free.end(); ++it) {
    if (it->second >= need) {
      at = it->first;
      const std::size_t rest = it->second - need;
      a.free.erase(it);
      if (rest) a.free[at + need] = rest;
      break;
    }
  }
  const bool grows = at == SIZE_MAX;
  if (grows) {
    at = a.top.load(std::memory_order_relaxed);
    if (at + need > kArenaSize - kBias) return 0;
  }
  std::memset(a.base + at, 0, need);
  std::memcpy(a.base + at, &need, sizeof need);
  if (grows) a.top.store(at + need, std::memory_order_release);
  return static_cast<Handle>(at + kHeader + kBias);
}

void Free(Handle h) {
  if (!h) return;
  Arena& a = arena();
  std::lock_guard<std::mutex> g(a.lock);
  if (h < kBias + kHeader || h - kBias > a.top) return;
  std::size_t at = h - kBias - kHeader;
  std::size_t size;
  std::memcpy(&size, a.base + at, sizeof size);
  if (size < kHeader || at + size > a.top) return;
  std::memset(a.base + at, 0, size);
  auto next = a.free.lower_bound(at);
  if (next != a.free.end() && next->first == at) return;  // double free
  if (next != a.free.end() && at + size == next->first) {
    size += next->second;
    next = a.free.erase(next);
  }
  if (next != a.free.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == at) {
      prev->second += size;
      return;
    }
  }
  a.free[at] = size;
}

bool Valid(Handle h, std::size_t offset, std::size_t size) {
  Arena& a = arena();
  if (!a.base || h < kBias) return false;
  const std::size_t start = std::size_t(h - kBias) + offset;
  if (start < offset) return false;
  return start + size >= start && start + size <= a.top.load(std::memory_order_acquire);
}

void* Address(Handle h, std::size_t offset) {
  if (!Valid(h, offset, 0)) return nullptr;
  return arena().base + (h - kBias) + offset;
}

Handle HandleOf(const void* p) {
  Arena& a = arena();
  auto* c = static_cast<const unsigned char*>(p);
  if (!a.base || c < a.base || c >= a.base + a.top.load(std::memory_order_acquire)) return 0;
  return static_cast<Handle>(c - a.base) + kBias;
}

bool Read(Handle h, std::size_t offset, void* out, std::size_t size) {
  if (!Valid(h, offset, size)) {
    std::memset(out, 0, size);
    return false;
  }
  std::memcpy(out, arena().base + (h - kBias) + offset, size);
  return true;
}

bool Write(Handle h, std::size_t offset, const void* in, std::size_t size) {
  if (!Valid(h, offset, size)) return false;
  std::memcpy(arena().base + (h - kBias) + offset, in, size);
  return true;
}

}  // namespace hostmem
