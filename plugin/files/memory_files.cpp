// The host's temporary table copy and temporary files, kept in memory; the
// wrappers around the storages and streams the host opens; the file-name
// tests, the command line and the editor windows.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <list>
#include <new>
#include <vector>

#include "core/debug_log.h"
#include "files/host_files.h"
#include "files/input_limits.h"

// ---- the in-memory table copy ----

namespace {

struct MemoryTable {
  HGLOBAL block = nullptr;
  std::size_t capacity = 0;
  std::size_t length = 0;
  ILockBytes* lockBytes = nullptr;
};
MemoryTable g_table;

void ReleaseLockBytes() {
  if (g_table.lockBytes) g_table.lockBytes->Release();
  g_table.lockBytes = nullptr;
}

void FreeBlock() {
  if (g_table.block) GlobalFree(g_table.block);
  g_table.block = nullptr;
  g_table.capacity = 0;
  g_table.length = 0;
}

// The copy goes with the library.
struct ReleaseAtUnload {
  ~ReleaseAtUnload() {
    ReleaseLockBytes();
    FreeBlock();
  }
} g_releaseAtUnload;

// A fresh byte array over the block (the block stays ours).
bool MakeLockBytes() {
  ReleaseLockBytes();
  if (!g_table.block) return false;
  return SUCCEEDED(CreateILockBytesOnHGlobal(g_table.block, FALSE, &g_table.lockBytes)) && g_table.lockBytes;
}

}  // namespace

bool ReserveMemoryTableFile(std::size_t length) {
  const std::size_t wanted = std::max(length, kMemoryTableMinCapacity);
  if (g_table.block && g_table.capacity >= wanted) return true;
  ReleaseLockBytes();
  FreeBlock();
  g_table.block = GlobalAlloc(GMEM_MOVEABLE, wanted);
  if (!g_table.block) return false;
  g_table.capacity = wanted;
  return true;
}

bool SetMemoryTableFile(const void* data, std::size_t length) {
  if (!ReserveMemoryTableFile(length)) return false;
  void* at = GlobalLock(g_table.block);
  if (!at) return false;
  if (length) std::memcpy(at, data, length);
  GlobalUnlock(g_table.block);
  g_table.length = length;
  // The old array, if any, is let go before the new one is made.
  return MakeLockBytes();
}

void ReleaseMemoryTableFile() {
  ReleaseLockBytes();
  if (g_table.capacity > kMemoryTableKeepCapacity) FreeBlock();
}

ILockBytes* MemoryTableLockBytes() { return g_table.lockBytes; }
std::size_t MemoryTableCapacity() { return g_table.capacity; }
std::size_t MemoryTableLength() { return g_table.length; }

// ---- the in-memory temporary file ----

namespace {
// JIX's own bytes, not the rendering library's buffer: the host writes its
// temporary files while it loads a table, long before the game needs that
// library, and using its buffer here would load it (and all it brings) then.
std::vector<uint8_t> g_temp;
std::size_t g_tempPosition = 0;
using input_limits::kMaxTempFile;
}  // namespace

void OpenMemoryTempFile(bool forWriting) {
  if (forWriting) g_temp.clear();
  g_tempPosition = 0;
}

std::size_t ReadMemoryTempFile(void* buffer, std::size_t size) {
  const std::size_t left = g_tempPosition < g_temp.size() ? g_temp.size() - g_tempPosition : 0;
  const std::size_t n = std::min(size, left);
  if (n) std::memcpy(buffer, g_temp.data() + g_tempPosition, n);
  g_tempPosition += n;
  return n;
}

bool WriteMemoryTempFile(const void* data, std::size_t size) {
  if (!size) return true;
  if (!data || size > kMaxTempFile - g_temp.size()) return false;
  try {
    const auto* bytes = static_cast<const uint8_t*>(data);
    g_temp.insert(g_temp.end(), bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  g_tempPosition += size;
  return true;
}

std::size_t MemoryTempFileSize() { return g_temp.size(); }
std::size_t MemoryTempFilePosition() { return g_tempPosition; }

// ---- storage wrappers ----

namespace {

class JIX_IStream;
class JIX_IStorage;
std::vector<JIX_IStorage*> g_storages;
std::list<JIX_IStream*> g_streams;

class JIX_IStream final : public IStream {
 public:
  JIX_IStream(JIX_IStorage* owner, IStream* inner) : owner_(owner), inner_(inner) {}
  JIX_IStorage* owner() const { return owner_; }
  void Orphan() { owner_ = nullptr; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return inner_->QueryInterface(iid, out); }
  ULONG STDMETHODCALLTYPE AddRef() override { return inner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = inner_->Release();
    if (left == 0) {
      g_streams.remove(this);
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override { return inner_->Read(pv, cb, read); }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* written) override {
    return inner_->Write(pv, cb, written);
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    return inner_->Seek(move, origin, position);
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override { return inner_->SetSize(size); }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    return inner_->CopyTo(to, cb, read, written);
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override { return inner_->Commit(flags); }
  HRESULT STDMETHODCALLTYPE Revert() override { return inner_->Revert(); }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override {
    return inner_->LockRegion(offset, cb, type);
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override {
    return inner_->UnlockRegion(offset, cb, type);
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override { return inner_->Stat(stat, flags); }
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override { return inner_->Clone(out); }

 private:
  ~JIX_IStream() = default;
  JIX_IStorage* owner_;
  IStream* inner_;
};

class JIX_IStorage final : public IStorage {
 public:
  JIX_IStorage(IStorage* inner, bool memory) : inner_(inner), memory_(memory) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return inner_->QueryInterface(iid, out); }
  ULONG STDMETHODCALLTYPE AddRef() override { return inner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = inner_->Release();
    if (left == 0) {
      // Streams opened from it belong to whoever holds them and stay usable
      // on their own: they only forget their storage.
      for (JIX_IStream* s : g_streams)
        if (s->owner() == this) s->Orphan();
      if (memory_) ReleaseMemoryTableFile();
      g_storages.erase(std::remove(g_storages.begin(), g_storages.end(), this), g_storages.end());
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE CreateStream(const OLECHAR* name, DWORD mode, DWORD r1, DWORD r2,
                                         IStream** out) override {
    return inner_->CreateStream(name, mode, r1, r2, out);
  }
  HRESULT STDMETHODCALLTYPE OpenStream(const OLECHAR* name, void* r1, DWORD mode, DWORD r2, IStream** out) override {
    const HRESULT hr = inner_->OpenStream(name, r1, mode, r2, out);
    if (SUCCEEDED(hr) && out && *out) {
      auto* wrapper = new JIX_IStream(this, *out);
      g_streams.push_back(wrapper);
      *out = wrapper;
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE CreateStorage(const OLECHAR* name, DWORD mode, DWORD r1, DWORD r2,
                                          IStorage** out) override {
    return inner_->CreateStorage(name, mode, r1, r2, out);
  }
  HRESULT STDMETHODCALLTYPE OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude,
                                        DWORD reserved, IStorage** out) override {
    const HRESULT hr = inner_->OpenStorage(name, priority, mode, exclude, reserved, out);
    if (SUCCEEDED(hr) && out && *out) *out = WrapStorage(*out, false);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(DWORD count, const IID* exclude, SNB names, IStorage* to) override {
    return inner_->CopyTo(count, exclude, names, to);
  }
  HRESULT STDMETHODCALLTYPE MoveElementTo(const OLECHAR* name, IStorage* to, const OLECHAR* newName,
                                          DWORD flags) override {
    return inner_->MoveElementTo(name, to, newName, flags);
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override { return inner_->Commit(flags); }
  HRESULT STDMETHODCALLTYPE Revert() override { return inner_->Revert(); }
  HRESULT STDMETHODCALLTYPE EnumElements(DWORD r1, void* r2, DWORD r3, IEnumSTATSTG** out) override {
    return inner_->EnumElements(r1, r2, r3, out);
  }
  HRESULT STDMETHODCALLTYPE DestroyElement(const OLECHAR* name) override { return inner_->DestroyElement(name); }
  HRESULT STDMETHODCALLTYPE RenameElement(const OLECHAR* from, const OLECHAR* to) override {
    return inner_->RenameElement(from, to);
  }
  HRESULT STDMETHODCALLTYPE SetElementTimes(const OLECHAR* name, const FILETIME* c, const FILETIME* a,
                                            const FILETIME* m) override {
    return inner_->SetElementTimes(name, c, a, m);
  }
  HRESULT STDMETHODCALLTYPE SetClass(REFCLSID clsid) override { return inner_->SetClass(clsid); }
  HRESULT STDMETHODCALLTYPE SetStateBits(DWORD bits, DWORD mask) override { return inner_->SetStateBits(bits, mask); }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override { return inner_->Stat(stat, flags); }

 private:
  ~JIX_IStorage() = default;
  IStorage* inner_;
  bool memory_;
};

}  // namespace

IStorage* WrapStorage(IStorage* inner, bool memory) {
  if (!inner) return nullptr;
  auto* wrapper = new JIX_IStorage(inner, memory);
  g_storages.push_back(wrapper);
  return wrapper;
}

HRESULT OpenMemoryTableStorage(IStorage* priority, SNB exclude, DWORD reserved, IStorage** out) {
  // A second open after the first storage let the array go: the copy is
  // still in the block.
  if (!g_table.lockBytes && g_table.block && g_table.length) MakeLockBytes();
  if (!g_table.lockBytes) {
    if (out) *out = nullptr;
    return STG_E_FILENOTFOUND;
  }
  return StgOpenStorageOnILockBytes(g_table.lockBytes, priority, STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE, exclude,
                                    reserved, out);
}

std::size_t LiveStorageWrappers() { return g_storages.size(); }
std::size_t LiveStreamWrappers() { return g_streams.size(); }

// ---- file names ----

namespace {
bool EndsWithNoCase(const char* text, std::size_t length, const char* tail) {
  const std::size_t n = std::strlen(tail);
  if (length < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[length - n + i])) !=
        std::tolower(static_cast<unsigned char>(tail[i])))
      return false;
  return true;
}
}  // namespace

bool IsMemoryTableName(const char* name) {
  if (!name) return false;
  const std::size_t length = std::strlen(name);
  return length > 12 && EndsWithNoCase(name, length, "\\FPTMP$$$.fpm");
}

bool IsMemoryTempName(const char* name) {
  if (!name) return false;
  const std::size_t length = std::strlen(name);
  if (length < 13) return false;
  // The last 13 characters: "\FPTMP$$$." and a three-character extension.
  return EndsWithNoCase(name, length - 3, "\\FPTMP$$$.");
}

bool IsTableFileName(const char* name) {
  if (!name) return false;
  const std::size_t length = std::strlen(name);
  if (length < 4) return false;
  const char* tail = name + length - 4;
  return std::strcmp(tail, ".fpt") == 0 || std::strcmp(tail, ".FPT") == 0;
}

char OpenedTablePath[MAX_PATH + 1] = {};

// ---- command line and editor windows ----

namespace {
std::string LowerCommandLine() {
  const char* raw = GetCommandLineA();
  std::string line = raw ? raw : "";
  for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return line;
}
}  // namespace

bool IsPlayMode() { return (LowerCommandLine() + " ").find("/play") != std::string::npos; }

bool CommandLineHas(const char* option) { return CommandLineContains(option); }

BOOL CALLBACK HideEditorWindows(HWND window, LPARAM) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name - 1);
  bool future = std::strlen(name) >= 6;
  for (int i = 0; future && i < 6; ++i)
    future = std::tolower(static_cast<unsigned char>(name[i])) == "future"[i];
  if (future && std::strcmp(name, "FuturePinballOpenGL") != 0) ShowWindow(window, SW_HIDE);
  return TRUE;
}

// ---- string conversions ----

std::string WStringToString(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) out.push_back(static_cast<char>(c & 0xFF));
  return out;
}

std::wstring StringToWString(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  for (unsigned char c : text) out.push_back(static_cast<wchar_t>(c));
  return out;
}

std::string WCharToString(const wchar_t* text) { return text ? WStringToString(text) : std::string("NULLPTR"); }
