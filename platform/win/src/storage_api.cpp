// Opening compound files: from a path (through the kernel's file calls, so
// their interceptions see the table being opened) or from an ILockBytes.
#include <algorithm>

#include "detours.h"
#include "storage_internal.h"
#include "win/com.h"
#include "win/kernel.h"

// Checks the open arguments, loads the whole source into a byte vector and hands that to
// OpenCompoundBytes, which builds the storage. Both loaders return at most `limit` bytes and leave
// the vector empty on failure. The two StgIsStorage functions read no further than the first 512
// bytes and only test the signature. The constants here are the interface identifiers callers
// query by.
extern "C" const IID IID_ISequentialStream = {0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
extern "C" const IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
extern "C" const IID IID_IStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
extern "C" const IID IID_ILockBytes = {0x0000000A, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
extern "C" const IID IID_IEnumSTATSTG = {0x0000000D, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace winstorage {
namespace {

constexpr DWORD kReadChunk = win::limits::kCompoundReadChunk;

// Storage errors carry the Win32 error in their low word.
HRESULT FromWin32(DWORD error) {
  // ERROR_ACCESS_DENIED, 5, becomes 0x80030005, which is STG_E_ACCESSDENIED. A zero code, or one
  // too wide for the low word, falls back to file not found.
  if (error == 0 || error > 0xFFFF) return STG_E_FILENOTFOUND;
  return static_cast<HRESULT>(0x80030000u | error);
}

// Reads the file through CreateFileW/ReadFile/CloseHandle, at most `limit`
// bytes; a longer file is refused.
HRESULT ReadFileBytes(const wchar_t* path, uint64_t limit, std::vector<uint8_t>* out) {
  out->clear();
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FromWin32(GetLastError());
  HRESULT hr = S_OK;
  while (true) {
    // Checked before each read, so the buffer can pass the limit by at most one chunk before the
    // file is refused; a file of exactly `limit` bytes is accepted.
    if (out->size() > limit) {
      hr = STG_E_INSUFFICIENTMEMORY;
      break;
    }
    const size_t at = out->size();
    out->resize(at + kReadChunk);
    DWORD got = 0;
    if (!ReadFile(h, out->data() + at, kReadChunk, &got, nullptr)) {
      hr = STG_E_READFAULT;
      break;
    }
    // Cut back to what arrived, so the next pass appends right after it. The clamp keeps a
    // reported count larger than the request from growing the buffer.
    out->resize(at + std::min<DWORD>(got, kReadChunk));
    if (got == 0) break;
  }
  CloseHandle(h);
  if (FAILED(hr)) out->clear();
  return hr;
}

HRESULT ReadLockBytes(ILockBytes* lockbytes, uint64_t limit, std::vector<uint8_t>* out) {
  out->clear();
  STATSTG st{};
  HRESULT hr = lockbytes->Stat(&st, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  // A name is freed even though STATFLAG_NONAME asked for none, as the caller of Stat owns it.
  if (st.pwcsName) CoTaskMemFree(st.pwcsName);
  const uint64_t size = st.cbSize.QuadPart;
  if (size > limit) return STG_E_INSUFFICIENTMEMORY;
  out->resize(static_cast<size_t>(size));
  uint64_t done = 0;
  while (done < size) {
    const ULONG chunk = static_cast<ULONG>(std::min<uint64_t>(size - done, kReadChunk));
    ULONG got = 0;
    ULARGE_INTEGER at;
    at.QuadPart = done;
    hr = lockbytes->ReadAt(at, out->data() + done, chunk, &got);
    if (FAILED(hr)) {
      out->clear();
      return hr;
    }
    // A source that ends before its stated size is not an error here: the vector is cut to what
    // was read.
    if (got == 0) break;
    done += std::min(got, chunk);
  }
  out->resize(static_cast<size_t>(done));
  return S_OK;
}

}  // namespace
}  // namespace winstorage

using namespace winstorage;

DETOUR_HOOKABLE(HRESULT, StgOpenStorage,
                (const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                 DWORD reserved, IStorage** ppstgOpen),
                (pwcsName, pstgPriority, grfMode, snbExclude, reserved, ppstgOpen)) {
  // Cleared first so that each failing return leaves null in the caller's pointer;
  // CheckOpenArguments refuses a null ppstgOpen.
  if (ppstgOpen) *ppstgOpen = nullptr;
  HRESULT hr = CheckOpenArguments(pstgPriority, grfMode, snbExclude, reserved, ppstgOpen);
  if (FAILED(hr)) return hr;
  if (!pwcsName || !*pwcsName) return STG_E_INVALIDNAME;
  std::vector<uint8_t> bytes;
  hr = ReadFileBytes(pwcsName, kMaxFileBytes, &bytes);
  if (FAILED(hr)) return hr;
  // The path becomes the name that Stat on the root storage reports.
  return OpenCompoundBytes(std::move(bytes), nullptr, grfMode, pwcsName, ppstgOpen);
}

WIN_EXPORT HRESULT StgOpenStorageOnILockBytes(ILockBytes* plkbyt, IStorage* pstgPriority, DWORD grfMode,
                                              SNB snbExclude, DWORD reserved, IStorage** ppstgOpen) {
  if (ppstgOpen) *ppstgOpen = nullptr;
  HRESULT hr = CheckOpenArguments(pstgPriority, grfMode, snbExclude, reserved, ppstgOpen);
  if (FAILED(hr)) return hr;
  if (!plkbyt) return STG_E_INVALIDPOINTER;
  std::vector<uint8_t> bytes;
  hr = ReadLockBytes(plkbyt, kMaxFileBytes, &bytes);
  if (FAILED(hr)) return hr;
  // The lock bytes go along so the document can hold a reference on them; the data has already
  // been copied.
  return OpenCompoundBytes(std::move(bytes), plkbyt, grfMode, L"", ppstgOpen);
}

WIN_EXPORT HRESULT StgIsStorageFile(const WCHAR* pwcsName) {
  if (!pwcsName || !*pwcsName) return STG_E_INVALIDNAME;
  HANDLE h = CreateFileW(pwcsName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FromWin32(GetLastError());
  uint8_t header[512];
  DWORD have = 0;
  bool ok = true;
  // ReadFile may return fewer bytes than asked, so the loop goes on until the header is full or a
  // read yields nothing. A 100-byte file ends with `have` at 100 and gives S_FALSE.
  while (ok && have < sizeof header) {
    DWORD got = 0;
    ok = ReadFile(h, header + have, sizeof header - have, &got, nullptr) && got > 0;
    have += ok ? got : 0;
  }
  CloseHandle(h);
  return HasCompoundSignature(header, have) ? S_OK : S_FALSE;
}

WIN_EXPORT HRESULT StgIsStorageILockBytes(ILockBytes* plkbyt) {
  if (!plkbyt) return STG_E_INVALIDPOINTER;
  uint8_t header[512];
  ULONG got = 0;
  ULARGE_INTEGER at;
  at.QuadPart = 0;
  const HRESULT hr = plkbyt->ReadAt(at, header, sizeof header, &got);
  // A failed read is returned as the error, while a short one reaches the size test and gives
  // S_FALSE.
  if (FAILED(hr)) return hr;
  return HasCompoundSignature(header, got) ? S_OK : S_FALSE;
}
