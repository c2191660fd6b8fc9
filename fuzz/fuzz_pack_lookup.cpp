// Any bytes as a table's resource pack: every member it names is looked up
// twice (in another letter case the second time) and must come back as the
// same buffer, its declared size readable, two NULs after it.
#include <unzip.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/fpt_file_reader/table_info.h"

namespace {

// Member names as the archive lists them (at most 64).
std::vector<std::string> Names() {
  std::vector<std::string> names;
  // The names come from minizip over the same bytes the reader opens.
  struct Mem {
    const uint8_t* data;
    uint64_t size, pos;
  } mem{TableInfo::PackData.data(), TableInfo::PackData.size() - 1, 0};
  zlib_filefunc64_def io{};
  io.zopen64_file = [](voidpf opaque, const void*, int) -> voidpf { return opaque; };
  io.zread_file = [](voidpf, voidpf s, void* buf, uLong n) -> uLong {
    auto* m = static_cast<Mem*>(s);
    const uint64_t k = m->pos >= m->size ? 0 : std::min<uint64_t>(n, m->size - m->pos);
    std::copy(m->data + m->pos, m->data + m->pos + k, static_cast<uint8_t*>(buf));
    m->pos += k;
    return uLong(k);
  };
  io.zwrite_file = [](voidpf, voidpf, const void*, uLong) -> uLong { return 0; };
  io.ztell64_file = [](voidpf, voidpf s) -> ZPOS64_T { return static_cast<Mem*>(s)->pos; };
  io.zseek64_file = [](voidpf, voidpf s, ZPOS64_T off, int origin) -> long {
    auto* m = static_cast<Mem*>(s);
    const uint64_t from = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? m->pos : m->size;
    if (off > m->size || from + off > m->size) return -1;
    m->pos = from + off;
    return 0;
  };
  io.zclose_file = [](voidpf, voidpf) -> int { return 0; };
  io.zerror_file = [](voidpf, voidpf) -> int { return 0; };
  io.opaque = &mem;
  unzFile zip = unzOpen2_64("pack", &io);
  if (!zip) return names;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK && names.size() < 64; rc = unzGoToNextFile(zip)) {
    char name[256] = {};
    if (unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name - 1, nullptr, 0, nullptr, 0) == UNZ_OK)
      names.push_back(name);
  }
  unzClose(zip);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TableInfo::Reset();
  TableInfo::PackData.assign(data, data + size);
  TableInfo::PackData.push_back(0);
  for (std::string name : Names()) {
    const uint8_t* first = TableInfo::FindPackResource(name.c_str());
    const int first_size = TableInfo::PackMemberSize;
    if (first) {
      if (first_size <= 0) __builtin_trap();
      // Every declared byte is there (the sanitizer checks), then two NULs.
      volatile uint8_t sum = 0;
      for (int i = 0; i < first_size; ++i) sum = uint8_t(sum + first[i]);
      if (first[first_size] != 0 || first[first_size + 1] != 0) __builtin_trap();
    }
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const uint8_t* second = TableInfo::FindPackResource(name.c_str());
    if (first && (second != first || TableInfo::PackMemberSize != first_size)) __builtin_trap();
  }
  TableInfo::FindPackResource("RCDATA/101.RCDATA");
  if (TableInfo::PackMembers.size() > 64) __builtin_trap();
  TableInfo::Reset();
  return 0;
}
