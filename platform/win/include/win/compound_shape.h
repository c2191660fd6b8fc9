// The shape of a compound file's directory, checked before the file is handed
// to the reader behind the storage calls: that reader walks the directory's
// sibling and child links by recursion, one call a link, and sorts each
// storage's children by inserting them one at a time. A long chain of links
// runs it out of stack; a storage of very many entries costs their square.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace win {

// Entries of one storage. A writer that links siblings in one chain (not a
// balanced tree) makes the walk this deep too.
inline constexpr uint32_t kMaxCompoundStorageEntries = 8192;
// Links from the root to any entry: a storage's chain and the storages
// nested on the way. The reader spends under 200 bytes of stack a link.
inline constexpr uint32_t kMaxCompoundDepth = kMaxCompoundStorageEntries + 256;
// Entries of the whole file.
inline constexpr uint32_t kMaxCompoundEntries = 65536;

struct CompoundShapeLimits {
  uint32_t depth = kMaxCompoundDepth;
  uint32_t storage_entries = kMaxCompoundStorageEntries;
  uint32_t entries = kMaxCompoundEntries;
};

// Why the directory of the compound file in `data` is refused (an entry
// linked twice, or a limit passed), or empty. A file whose header or
// directory cannot be read at all is left to the reader, which refuses it.
std::string CompoundDirectoryFault(const uint8_t* data, std::size_t size, const CompoundShapeLimits& limits = {});

}  // namespace win
