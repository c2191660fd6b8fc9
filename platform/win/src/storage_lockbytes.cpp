// ILockBytes over a global memory block. The logical size is kept apart from
// the block's size: it starts as GlobalSize and grows with writes; the block
// grows with GlobalReAlloc and is never shrunk.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "storage_internal.h"
#include "win/com_object.h"
#include "win/kernel.h"

namespace winstorage {
namespace {

// Serves byte-addressed reads and writes out of one global block, so that storage code can use
// memory as its medium. Reads are clipped to the logical size, while writes past it go through
// Resize, the one place that replaces the block's handle. A single mutex covers handle and size
// together, since growth can change both. The creation function wraps a caller's block or a fresh
// empty one, and its counterpart hands back the current handle.
class HGlobalLockBytes final : public com::RefCounted<ILockBytes, IID_ILockBytes> {
 public:
  HGlobalLockBytes(HGLOBAL mem, BOOL delete_on_release)
      : mem_(mem), delete_on_release_(delete_on_release), size_(GlobalSize(mem)) {}

  HGLOBAL Handle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mem_;
  }

  HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t at = offset.QuadPart;
    // The offset test comes first so that the subtraction cannot wrap. With size_ 100, offset 90
    // and cb 64, n is 10; at or past the end n is 0 and the call still succeeds.
    const ULONG n = at >= size_ ? 0 : static_cast<ULONG>(std::min<uint64_t>(cb, size_ - at));
    if (n) {
      auto* base = static_cast<const uint8_t*>(GlobalLock(mem_));
      if (!base) return STG_E_READFAULT;
      std::memcpy(pv, base + at, n);
      GlobalUnlock(mem_);
    }
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb,
                                    ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t at = offset.QuadPart;
    // Without this test a huge offset would wrap the sum below to a small number, skip the growth
    // and copy far outside the block.
    if (at > UINT64_MAX - cb) return STG_E_MEDIUMFULL;
    if (at + cb > size_) {
      // Growth comes before GlobalLock because reallocating can move the memory; if it fails,
      // nothing has been copied.
      const HRESULT hr = Resize(at + cb);
      if (FAILED(hr)) return hr;
    }
    if (cb) {
      auto* base = static_cast<uint8_t*>(GlobalLock(mem_));
      if (!base) return STG_E_WRITEFAULT;
      std::memcpy(base + at, pv, cb);
      GlobalUnlock(mem_);
    }
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Flush() override { return S_OK; }

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER cb) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return Resize(cb.QuadPart);
  }

  // Memory blocks have no region locks.
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD) override {
    if (!st) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    std::memset(st, 0, sizeof *st);
    st->type = STGTY_LOCKBYTES;
    st->cbSize.QuadPart = size_;
    return S_OK;
  }

 private:
  ~HGlobalLockBytes() override {
    // Frees the block mem_ names now, which after growth can differ from the handle passed in.
    if (delete_on_release_) GlobalFree(mem_);
  }

  HRESULT Resize(uint64_t size) {
    if (size > kMaxFileBytes) return STG_E_MEDIUMFULL;
    if (size > GlobalSize(mem_)) {
      HGLOBAL grown = GlobalReAlloc(mem_, static_cast<SIZE_T>(size), GMEM_MOVEABLE);
      // A failed GlobalReAlloc leaves the old block valid, so mem_ and size_ stay as they were.
      if (!grown) return STG_E_MEDIUMFULL;
      mem_ = grown;
    }
    size_ = size;
    return S_OK;
  }

  std::mutex mutex_;
  HGLOBAL mem_;
  const BOOL delete_on_release_;
  uint64_t size_;
};

}  // namespace
}  // namespace winstorage

using winstorage::HGlobalLockBytes;

WIN_EXPORT HRESULT CreateILockBytesOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, ILockBytes** pplkbyt) {
  if (!pplkbyt) return E_INVALIDARG;
  *pplkbyt = nullptr;
  if (!hGlobal) {
    hGlobal = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!hGlobal) return E_OUTOFMEMORY;
  }
  *pplkbyt = new HGlobalLockBytes(hGlobal, fDeleteOnRelease);
  return S_OK;
}

WIN_EXPORT HRESULT GetHGlobalFromILockBytes(ILockBytes* plkbyt, HGLOBAL* phglobal) {
  if (!phglobal) return E_INVALIDARG;
  *phglobal = nullptr;
  // The cast gives null both for a null pointer and for another ILockBytes implementation, so both
  // are refused.
  auto* ours = dynamic_cast<HGlobalLockBytes*>(plkbyt);
  if (!ours) return E_INVALIDARG;
  *phglobal = ours->Handle();
  return S_OK;
}
