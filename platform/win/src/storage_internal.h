// Shared between the storage sources: the compound-file reader over bytes,
// and the text and STATSTG helpers.
#pragma once
#include "win/kernel.h"
#include <cstdint>
#include <string>
#include <vector>

#include "input_limits.h"
#include "win/storage.h"

namespace winstorage {

// Largest compound file opened (input_limits.h).
constexpr uint64_t kMaxFileBytes = win::limits::kMaxCompoundFileBytes;
// Longest element name: 31 UTF-16 units and the terminating NUL.
constexpr size_t kMaxElementName = 31;

// Opens a compound file held in `bytes`. `lockbytes`, when given, is kept
// (AddRef) until the last storage of the file is released. `name` is what
// the root's Stat reports (empty: no name).
HRESULT OpenCompoundBytes(std::vector<uint8_t> bytes, ILockBytes* lockbytes, DWORD mode,
                          const std::wstring& name, IStorage** out);

bool HasCompoundSignature(const uint8_t* data, size_t size);

// Checks the arguments every storage opener shares.
HRESULT CheckOpenArguments(IStorage* priority, DWORD mode, SNB exclude, DWORD reserved, void* out);

using win::WideToUtf8;
using win::Utf8ToWide;

// A CoTaskMemAlloc'd copy of `text` for STATSTG, or nullptr.
LPOLESTR TaskString(const std::wstring& text);

}  // namespace winstorage
