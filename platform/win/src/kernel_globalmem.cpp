// Global memory blocks. A fixed block's handle is its address; a movable
// block's handle is a separate token that GlobalLock turns into the address.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "kernel_internal.h"

using namespace win::detail;

namespace {

// A process-wide table maps each handle to its Block, and every call works on it under one mutex.
// GlobalAlloc picks the key: the data address for a fixed block, the Block's own address for a
// movable one, so a movable block keeps its handle when GlobalReAlloc gives it new data. The table
// owns Block and data until GlobalFree takes them out.
struct Block {
  unsigned char* data = nullptr;
  std::size_t size = 0;
  bool moveable = false;
  int locks = 0;
};

struct Heap {
  std::mutex lock;
  std::unordered_map<const void*, Block*> blocks;  // by handle
};

Heap& heap() {
  // Never deleted, so blocks can still be freed while other statics are being destroyed.
  static Heap* h = new Heap;
  return *h;
}

// Zeroed, and never a null address even for 0 bytes.
unsigned char* Allocate(std::size_t n) {
  return static_cast<unsigned char*>(std::calloc(n ? n : 1, 1));
}

// The caller holds h.lock. Only exact handles are found, not addresses inside a block.
Block* Find(Heap& h, HGLOBAL handle) {
  auto it = h.blocks.find(handle);
  return it == h.blocks.end() ? nullptr : it->second;
}

}  // namespace

WIN_EXPORT HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  // Sizes above 1 TiB are refused before calloc is tried.
  if (dwBytes > (SIZE_T(1) << 40)) return Fail(ERROR_NOT_ENOUGH_MEMORY, HGLOBAL(nullptr));
  auto* b = new Block;
  b->data = Allocate(dwBytes);
  if (!b->data) {
    delete b;
    return Fail(ERROR_NOT_ENOUGH_MEMORY, HGLOBAL(nullptr));
  }
  b->size = dwBytes;
  b->moveable = uFlags & GMEM_MOVEABLE;
  HGLOBAL handle = b->moveable ? static_cast<HGLOBAL>(b) : static_cast<HGLOBAL>(b->data);
  Heap& h = heap();
  std::lock_guard<std::mutex> g(h.lock);
  h.blocks[handle] = b;
  return handle;
}

WIN_EXPORT HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  if (dwBytes > (SIZE_T(1) << 40)) return Fail(ERROR_NOT_ENOUGH_MEMORY, HGLOBAL(nullptr));
  Heap& h = heap();
  std::lock_guard<std::mutex> g(h.lock);
  Block* b = Find(h, hMem);
  if (!b) return Fail(ERROR_INVALID_HANDLE, HGLOBAL(nullptr));
  if (dwBytes == b->size) return hMem;
  // A fixed block moves only when the caller allows it.
  if (!b->moveable && dwBytes > b->size && !(uFlags & GMEM_MOVEABLE))
    return Fail(ERROR_NOT_ENOUGH_MEMORY, HGLOBAL(nullptr));
  // Copying into a fresh zeroed buffer leaves the grown part zero. On failure the old block is
  // untouched and its handle still valid.
  unsigned char* data = Allocate(dwBytes);
  if (!data) return Fail(ERROR_NOT_ENOUGH_MEMORY, HGLOBAL(nullptr));
  std::memcpy(data, b->data, std::min(b->size, std::size_t(dwBytes)));
  std::free(b->data);
  b->data = data;
  b->size = dwBytes;
  if (b->moveable) return hMem;
  // A fixed block's handle is its address, so it must be filed under the new one; the old handle
  // is dead from here on.
  h.blocks.erase(hMem);
  h.blocks[data] = b;
  return data;
}

WIN_EXPORT LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
  Heap& h = heap();
  std::lock_guard<std::mutex> g(h.lock);
  Block* b = Find(h, hMem);
  if (!b) return Fail(ERROR_INVALID_HANDLE, LPVOID(nullptr));
  // Fixed blocks keep no lock count.
  if (b->moveable) b->locks++;
  return b->data;
}

WIN_EXPORT BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
  Heap& h = heap();
  std::lock_guard<std::mutex> g(h.lock);
  Block* b = Find(h, hMem);
  if (!b) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (!b->moveable) return Fail(NO_ERROR, FALSE);
  if (b->locks == 0) return Fail(ERROR_NOT_LOCKED, FALSE);
  // TRUE means still locked. After two locks the first unlock returns TRUE and the second FALSE
  // with NO_ERROR, so callers need the last error to tell that from a failure.
  if (--b->locks > 0) return TRUE;
  return Fail(NO_ERROR, FALSE);  // now unlocked
}

WIN_EXPORT SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
  Heap& h = heap();
  std::lock_guard<std::mutex> g(h.lock);
  Block* b = Find(h, hMem);
  if (!b) return Fail(ERROR_INVALID_HANDLE, SIZE_T(0));
  return b->size;
}

WIN_EXPORT HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
  Block* b;
  {
    Heap& h = heap();
    std::lock_guard<std::mutex> g(h.lock);
    b = Find(h, hMem);
    // Failure returns the handle itself; nullptr means freed.
    if (!b) return Fail(ERROR_INVALID_HANDLE, hMem);
    h.blocks.erase(hMem);
  }
  std::free(b->data);
  delete b;
  return nullptr;
}
