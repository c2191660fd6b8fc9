// Read-only IStorage, IStream and IEnumSTATSTG over a compound file held in
// memory, parsed by libgsf. A storage walks libgsf's directory on demand; a
// stream copies its bytes when opened, so it lives on without its storage.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "storage_internal.h"
#include "win/com.h"
#include "win/compound_shape.h"
#include "win/com_object.h"

namespace winstorage {
namespace {

// Opens an in-memory compound file and serves it through COM objects. OpenCompoundBytes tests the
// signature and directory shape, puts the bytes and libgsf handles in a Document, and returns the
// root Storage. From there OpenStorage adds storages that share the Document by reference count,
// OpenStream copies one child into a Stream, and EnumElements takes a snapshot for an Enumerator.
// Storage methods take the Document's mutex around libgsf calls; streams and enumerators have
// their own mutex and no link to the Document. Mode checks admit read access only.
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kHeaderSize = 512;
constexpr DWORD kAccessMask = 0x3;
constexpr DWORD kShareMask = 0x70;
// A mode bit outside this set is refused, STGM_CREATE for example.
constexpr DWORD kKnownModeBits = kAccessMask | kShareMask | STGM_TRANSACTED | STGM_PRIORITY |
                                 STGM_NOSCRATCH | STGM_NOSNAPSHOT | STGM_SIMPLE | STGM_DIRECT_SWMR;

// One opened file. Every storage of it holds a reference; the libgsf objects
// read from `bytes`, so the bytes go last.
struct Document {
  std::mutex mutex;  // libgsf objects are not thread-safe
  std::vector<uint8_t> bytes;
  GsfInput* input = nullptr;
  GsfInfile* root = nullptr;
  ILockBytes* lockbytes = nullptr;
  // Starts at 1 for the creator; OpenCompoundBytes passes that reference to the root Storage.
  std::atomic<int> refs{1};

  Document* Ref() {
    // Relaxed is enough, since the caller already holds a reference that keeps the document alive.
    refs.fetch_add(1, std::memory_order_relaxed);
    return this;
  }
  void Unref() {
    // Acquire-release ordering lets the thread that drops the last reference see the others' work
    // before it tears down. The mutex must not be held here, because `delete this` destroys it.
    if (refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (root) g_object_unref(root);
    if (input) g_object_unref(input);
    if (lockbytes) lockbytes->Release();
    delete this;
  }
};

void FillStat(STATSTG* st, DWORD flag, const std::wstring& name, DWORD type, uint64_t size,
              DWORD mode, const CLSID& clsid) {
  std::memset(st, 0, sizeof *st);
  // The string belongs to whoever receives the STATSTG. Null means no name was wanted, the name is
  // empty or allocation failed; Enumerator::Next relies on the last case.
  st->pwcsName = (flag & STATFLAG_NONAME) || name.empty() ? nullptr : TaskString(name);
  st->type = type;
  st->cbSize.QuadPart = size;
  st->grfMode = mode;
  st->clsid = clsid;
}

CLSID ClassOf(GsfInput* node) {
  CLSID clsid{};
  if (GSF_IS_INFILE_MSOLE(node)) {
    guint8 raw[16];
    // Stored as the GUID's little-endian fields, which is this machine's layout.
    if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(node), raw)) std::memcpy(&clsid, raw, 16);
  }
  return clsid;
}

bool IsStorageNode(GsfInput* node) {
  // libgsf gives stream children the infile type too but reports -1 children for them, so the
  // count decides; an empty storage has 0 and still counts as a storage.
  return GSF_IS_INFILE(node) && gsf_infile_num_children(GSF_INFILE(node)) >= 0;
}

// The child index with exactly this name, or -1.
int FindChild(GsfInfile* node, const std::string& name) {
  const int n = gsf_infile_num_children(node);
  for (int i = 0; i < n; ++i) {
    const char* child = gsf_infile_name_by_index(node, i);
    if (child && name == child) return i;
  }
  return -1;
}

// The name and mode a child is opened with.
HRESULT CheckChild(const OLECHAR* name, DWORD mode) {
  if (!name) return STG_E_INVALIDNAME;
  const size_t n = std::wcslen(name);
  if (n == 0 || n > kMaxElementName) return STG_E_INVALIDNAME;
  if (mode & ~kKnownModeBits) return STG_E_INVALIDFLAG;
  // Access value 3 is neither read, write nor read-write. A mode of 0x12 (read-write, exclusive)
  // gets past this and gives STG_E_ACCESSDENIED; plain 0 fails on sharing, because children must
  // be opened exclusive, 0x10.
  if ((mode & kAccessMask) == 3) return STG_E_INVALIDFLAG;
  if ((mode & kAccessMask) != STGM_READ) return STG_E_ACCESSDENIED;
  if ((mode & kShareMask) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
  return S_OK;
}

// ---- IStream ----

class Stream final : public com::RefCounted<IStream, IID_ISequentialStream, IID_IStream> {
 public:
  Stream(std::shared_ptr<const std::vector<uint8_t>> data, std::wstring name, DWORD mode, uint64_t pos = 0)
      : data_(std::move(data)), name_(std::move(name)), mode_(mode), pos_(pos) {}

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t size = data_->size();
    // The position may lie past the end, so it is compared before subtracting to keep the unsigned
    // result from wrapping. With 10 bytes, position 8 and cb 5, n is 2; a short read still returns
    // S_OK.
    const ULONG n = pos_ >= size ? 0 : static_cast<ULONG>(std::min<uint64_t>(cb, size - pos_));
    if (n) std::memcpy(pv, data_->data() + pos_, n);
    pos_ += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newpos) override {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = pos_; break;
      case STREAM_SEEK_END: base = data_->size(); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    const int64_t delta = move.QuadPart;
    if (delta < 0) {
      // A move of -3 gives -(-2) + 1 = 3. A `back` larger than the base would land before the
      // start and is refused with the position unchanged.
      const uint64_t back = static_cast<uint64_t>(-(delta + 1)) + 1;  // safe for INT64_MIN
      if (back > base) return STG_E_INVALIDFUNCTION;
      pos_ = base - back;
    } else {
      // Moving past the end is allowed; only a sum that would overflow 64 bits is refused.
      if (static_cast<uint64_t>(delta) > UINT64_MAX - base) return STG_E_INVALIDFUNCTION;
      pos_ = base + static_cast<uint64_t>(delta);
    }
    if (newpos) newpos->QuadPart = pos_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (!target) return STG_E_INVALIDPOINTER;
    uint64_t start, n;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The range is claimed and the position moved under the lock, but writing happens after it
      // is released: the target may call back into this stream, and the mutex is not recursive.
      // The bytes themselves never change, so reading them needs no lock.
      start = pos_;
      n = pos_ >= data_->size() ? 0 : std::min<uint64_t>(cb.QuadPart, data_->size() - pos_);
      pos_ += n;
    }
    uint64_t written = 0;
    HRESULT hr = S_OK;
    while (written < n) {
      // Pieces of at most 1 MiB fit Write's ULONG count; 2.5 MiB takes three calls if the target
      // accepts each in full.
      const ULONG chunk = static_cast<ULONG>(std::min<uint64_t>(n - written, 1u << 20));
      ULONG done = 0;
      hr = target->Write(data_->data() + start + written, chunk, &done);
      written += done;
      // A target that succeeds but takes nothing would loop forever; stopping leaves `written`
      // below n, which is returned as STG_E_MEDIUMFULL.
      if (FAILED(hr) || done == 0) break;
    }
    if (pcbRead) pcbRead->QuadPart = n;
    if (pcbWritten) pcbWritten->QuadPart = written;
    return FAILED(hr) ? hr : (written == n ? S_OK : STG_E_MEDIUMFULL);
  }
  // Writes are refused, so there is nothing to commit or revert.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD flag) override {
    if (!st) return STG_E_INVALIDPOINTER;
    // No lock is needed: the fields used here are const, and the position is not reported.
    FillStat(st, flag, name_, STGTY_STREAM, data_->size(), mode_, CLSID{});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    // The clone shares the bytes but keeps its own position, starting at the current one, which is
    // why the lock is held.
    std::lock_guard<std::mutex> lock(mutex_);
    *out = new Stream(data_, name_, mode_, pos_);
    return S_OK;
  }

 private:
  ~Stream() override = default;
  std::mutex mutex_;
  const std::shared_ptr<const std::vector<uint8_t>> data_;
  const std::wstring name_;
  const DWORD mode_;
  uint64_t pos_;
};

// ---- IEnumSTATSTG ----

struct Element {
  std::wstring name;
  DWORD type;
  uint64_t size;
  CLSID clsid;
};

class Enumerator final : public com::RefCounted<IEnumSTATSTG, IID_IEnumSTATSTG> {
 public:
  Enumerator(std::shared_ptr<const std::vector<Element>> elements, DWORD mode, size_t index = 0)
      : elements_(std::move(elements)), mode_(mode), index_(index) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG celt, STATSTG* rgelt, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if (!rgelt && celt) return STG_E_INVALIDPOINTER;
    // Without `fetched` the caller could not learn a short count, so it may be null only when one
    // element is asked for.
    if (celt != 1 && !fetched) return STG_E_INVALIDPARAMETER;
    std::lock_guard<std::mutex> lock(mutex_);
    ULONG n = 0;
    while (n < celt && index_ < elements_->size()) {
      const Element& e = (*elements_)[index_];
      FillStat(&rgelt[n], STATFLAG_DEFAULT, e.name, e.type, e.size, mode_, e.clsid);
      // STATFLAG_DEFAULT asks for the name, so null here is treated as a failed allocation. Names
      // already filled in by this call are freed and the index goes back, so a retry starts at the
      // same element.
      if (!rgelt[n].pwcsName) {
        for (ULONG i = 0; i < n; ++i) CoTaskMemFree(rgelt[i].pwcsName);
        index_ -= n;
        return E_OUTOFMEMORY;
      }
      ++n;
      ++index_;
    }
    if (fetched) *fetched = n;
    // With 3 elements left, asking for 5 fills 3 and returns S_FALSE.
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // index_ never passes the element count, so this cannot wrap.
    const size_t left = elements_->size() - index_;
    const size_t n = std::min<size_t>(celt, left);
    index_ += n;
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    std::lock_guard<std::mutex> lock(mutex_);
    index_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumSTATSTG** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *out = new Enumerator(elements_, mode_, index_);
    return S_OK;
  }

 private:
  ~Enumerator() override = default;
  std::mutex mutex_;
  const std::shared_ptr<const std::vector<Element>> elements_;
  const DWORD mode_;
  size_t index_;
};

// ---- IStorage ----

class Storage final : public com::RefCounted<IStorage, IID_IStorage> {
 public:
  // Takes one reference on `doc` and on `node`.
  Storage(Document* doc, GsfInfile* node, std::wstring name, DWORD mode)
      : doc_(doc), node_(node), name_(std::move(name)), mode_(mode) {}

  HRESULT STDMETHODCALLTYPE OpenStream(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2,
                                       IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (reserved1 || reserved2) return STG_E_INVALIDPARAMETER;
    HRESULT hr = CheckChild(name, mode);
    if (FAILED(hr)) return hr;

    std::lock_guard<std::mutex> lock(doc_->mutex);
    GsfInput* child = nullptr;
    if (FAILED(hr = ChildLocked(name, &child))) return hr;
    auto data = std::make_shared<std::vector<uint8_t>>();
    const gsf_off_t size = gsf_input_size(child);
    // A storage with this name is reported as not found, since it cannot be opened as a stream.
    if (IsStorageNode(child)) {
      hr = STG_E_FILENOTFOUND;
    } else if (size < 0 || static_cast<uint64_t>(size) > doc_->bytes.size()) {
      hr = STG_E_DOCFILECORRUPT;  // a stream cannot be larger than its file
    } else if (size > 0) {
      // The entire stream is copied now, so later reads need neither libgsf nor the document. An
      // empty stream skips this and keeps an empty buffer.
      data->resize(static_cast<size_t>(size));
      if (!gsf_input_read(child, static_cast<size_t>(size), data->data())) hr = STG_E_DOCFILECORRUPT;
    }
    // ChildLocked's reference is dropped on success and failure alike, while the lock is still
    // held.
    g_object_unref(child);
    if (FAILED(hr)) return hr;
    *out = new Stream(std::move(data), name, mode);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude,
                                        DWORD reserved, IStorage** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (priority || exclude || reserved) return STG_E_INVALIDPARAMETER;
    HRESULT hr = CheckChild(name, mode);
    if (FAILED(hr)) return hr;

    std::lock_guard<std::mutex> lock(doc_->mutex);
    GsfInput* child = nullptr;
    if (FAILED(hr = ChildLocked(name, &child))) return hr;
    // A stream's child reference must be given back here; for a storage it passes to the new
    // Storage, whose destructor releases it along with the document reference from Ref().
    if (!IsStorageNode(child)) {
      g_object_unref(child);
      return STG_E_FILENOTFOUND;
    }
    *out = new Storage(doc_->Ref(), GSF_INFILE(child), name, mode);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3,
                                         IEnumSTATSTG** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (reserved1 || reserved2 || reserved3) return STG_E_INVALIDPARAMETER;
    auto elements = std::make_shared<std::vector<Element>>();
    {
      // The lock covers only the building of the list. The enumerator then works from the snapshot
      // and can outlive this storage.
      std::lock_guard<std::mutex> lock(doc_->mutex);
      const int n = gsf_infile_num_children(node_);
      for (int i = 0; i < n; ++i) {
        const char* name = gsf_infile_name_by_index(node_, i);
        GsfInput* child = gsf_infile_child_by_index(node_, i);
        if (!name || !*name || !child) {
          if (child) g_object_unref(child);
          continue;  // an entry libgsf cannot open is not listed
        }
        Element e;
        e.name = Utf8ToWide(name);
        e.type = IsStorageNode(child) ? STGTY_STORAGE : STGTY_STREAM;
        // A negative size from libgsf is listed as 0, so the cast cannot turn it into a huge
        // number.
        e.size = e.type == STGTY_STREAM ? static_cast<uint64_t>(std::max<gsf_off_t>(gsf_input_size(child), 0)) : 0;
        e.clsid = e.type == STGTY_STORAGE ? ClassOf(child) : CLSID{};
        elements->push_back(std::move(e));
        g_object_unref(child);
      }
    }
    *out = new Enumerator(std::move(elements), STGM_READ | STGM_SHARE_EXCLUSIVE);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD flag) override {
    if (!st) return STG_E_INVALIDPOINTER;
    CLSID clsid;
    {
      std::lock_guard<std::mutex> lock(doc_->mutex);
      clsid = ClassOf(GSF_INPUT(node_));
    }
    FillStat(st, flag, name_, STGTY_STORAGE, 0, mode_, clsid);
    return S_OK;
  }

  // Nothing changes in a read-only storage.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }

  HRESULT STDMETHODCALLTYPE CreateStream(const OLECHAR*, DWORD, DWORD, DWORD, IStream** out) override {
    if (out) *out = nullptr;
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE CreateStorage(const OLECHAR*, DWORD, DWORD, DWORD, IStorage** out) override {
    if (out) *out = nullptr;
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(DWORD, const IID*, SNB, IStorage*) override {
    return STG_E_UNIMPLEMENTEDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE MoveElementTo(const OLECHAR*, IStorage*, const OLECHAR*, DWORD) override {
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE DestroyElement(const OLECHAR*) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE RenameElement(const OLECHAR*, const OLECHAR*) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE SetElementTimes(const OLECHAR*, const FILETIME*, const FILETIME*,
                                            const FILETIME*) override {
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE SetClass(REFCLSID) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE SetStateBits(DWORD, DWORD) override { return STG_E_ACCESSDENIED; }

 private:
  // The child named `name`, with one reference for the caller. Document lock held.
  HRESULT ChildLocked(const OLECHAR* name, GsfInput** child) {
    const int index = FindChild(node_, WideToUtf8(name));
    // A missing name and a child that libgsf cannot open get different errors; in both cases the
    // caller has no reference to release.
    if (index < 0) return STG_E_FILENOTFOUND;
    *child = gsf_infile_child_by_index(node_, index);
    return *child ? S_OK : STG_E_DOCFILECORRUPT;
  }

  ~Storage() override {
    {
      // Releasing the node touches libgsf and needs the lock. The inner block must end before
      // Unref, which may delete the document and its mutex.
      std::lock_guard<std::mutex> lock(doc_->mutex);
      g_object_unref(node_);
    }
    doc_->Unref();
  }
  Document* const doc_;
  GsfInfile* const node_;
  const std::wstring name_;
  const DWORD mode_;
};

}  // namespace

bool HasCompoundSignature(const uint8_t* data, size_t size) {
  // The size test comes first, so the 8-byte comparison stays in bounds; 100 bytes that begin with
  // the signature are still refused.
  return data && size >= kHeaderSize && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

HRESULT CheckOpenArguments(IStorage* priority, DWORD mode, SNB exclude, DWORD reserved, void* out) {
  if (!out) return STG_E_INVALIDPOINTER;
  if (priority || exclude || reserved) return STG_E_INVALIDPARAMETER;
  if (mode & ~kKnownModeBits) return STG_E_INVALIDFLAG;
  if ((mode & kAccessMask) == 3) return STG_E_INVALIDFLAG;
  // Share value 0 passes here, unlike in CheckChild. The values 0x50, 0x60 and 0x70 match no
  // sharing mode and are refused.
  const DWORD share = mode & kShareMask;
  if (share != 0 && share != STGM_SHARE_EXCLUSIVE && share != STGM_SHARE_DENY_WRITE &&
      share != STGM_SHARE_DENY_READ && share != STGM_SHARE_DENY_NONE)
    return STG_E_INVALIDFLAG;
  if ((mode & kAccessMask) != STGM_READ) return STG_E_ACCESSDENIED;
  return S_OK;
}

HRESULT OpenCompoundBytes(std::vector<uint8_t> bytes, ILockBytes* lockbytes, DWORD mode,
                          const std::wstring& name, IStorage** out) {
  *out = nullptr;
  if (!HasCompoundSignature(bytes.data(), bytes.size())) return STG_E_FILEALREADYEXISTS;
  // libgsf walks the directory by recursion and sorts each storage's entries
  // one insertion at a time: a shape past the limits is refused unread.
  if (!win::CompoundDirectoryFault(bytes.data(), bytes.size()).empty()) return STG_E_DOCFILECORRUPT;
  auto* doc = new Document;
  // The vector must be in its final place before libgsf sees it: libgsf keeps the pointer, and the
  // FALSE argument tells it not to free the buffer.
  doc->bytes = std::move(bytes);
  doc->input = gsf_input_memory_new(doc->bytes.data(), static_cast<gsf_off_t>(doc->bytes.size()), FALSE);
  GError* error = nullptr;
  if (doc->input) doc->root = gsf_infile_msole_new(doc->input, &error);
  if (error) g_error_free(error);
  if (!doc->root) {
    // Frees the document and its input; the caller's lock bytes are not attached yet, so they are
    // not released.
    doc->Unref();
    return STG_E_INVALIDHEADER;
  }
  if (lockbytes) {
    lockbytes->AddRef();
    doc->lockbytes = lockbytes;
  }
  // The document keeps its own reference on the root and the Storage gets this second one, so each
  // can release separately. The document's initial count goes to the Storage as well.
  g_object_ref(doc->root);
  *out = new Storage(doc, doc->root, name, mode);
  return S_OK;
}


LPOLESTR TaskString(const std::wstring& text) {
  // One extra character holds the terminator: "abc" takes 4. The receiver frees the string with
  // CoTaskMemFree.
  auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (p) std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
  return p;
}

}  // namespace winstorage
