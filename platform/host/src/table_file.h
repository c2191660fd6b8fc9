// Opening a table the way the host does it, through the Windows file, storage
// and temporary-file calls a loaded library intercepts (in this order):
//  1. CreateFileA(table, GENERIC_READ, FILE_SHARE_READ), ReadFile of the whole
//     file, CloseHandle;
//  2. "<temp>\FPTMP$$$.fpm": CreateFileA(GENERIC_WRITE), ONE WriteFile of the
//     whole table, CloseHandle;
//  3. StgOpenStorage of that copy, its streams read and released;
//  4. each image decoded through "<temp>\FPTMP$$$.<ext>" written, read back
//     and deleted, one file at a time (an image whose bytes an earlier one
//     holds shares its picture; one past the pictures' bound is left out);
//  5. DeleteFileA of the .fpm.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host_elements.h"
#include "host_records.h"
#include "image_decode.h"
#include "input_limits.h"

namespace host {

struct TableImage {
  std::string name;       // the texture name scripts and libraries know it by
  std::string extension;  // from the import path, lower case
  // Decoded once for every name whose stream holds the same bytes; the scene
  // lets it go once the GL has its own copy.
  std::shared_ptr<const Image> image;
};

struct TableContents {
  hostformat::TableData data;
  bool has_mac = false;
  std::array<uint32_t, 4> mac{};
  std::vector<TableImage> images;              // the ones that decoded, within the bound
  std::size_t pictures_decoded = 0;            // decodes: names sharing bytes share one
  std::vector<hostformat::Element> elements;   // the ones the host accepted
  std::size_t elements_in_file = 0;
};

// `windows_path` is the table in Windows form. False with `error` set when
// the file cannot be read or its table data is unusable; a bad image or
// element stream is logged and skipped, and so is an image that would take
// the pictures past `picture_bytes` (counted as GlBytesOf counts them).
bool LoadTable(const std::string& windows_path, TableContents& out, std::string& error,
               uint64_t picture_bytes = kMaxTablePictureBytes);

// The temporary folder in Windows form, ending with a backslash.
std::string TempFolder();

}  // namespace host
