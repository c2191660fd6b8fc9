// Any bytes as a "Table Data" stream and as an "Image " stream.
#include <cstddef>
#include <cstdint>

#include "files/fpt_file_reader/table_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fpt::TableData table;
  fpt::ParseTableData(data, size, &table);
  if (table.has_script) fpt::ExtractScriptXml(table.script.data(), table.script.size());
  fpt::ImageRecord image;
  fpt::ParseImageStream(data, size, "gif", &image);
  if (image.has_data && (image.data < data || image.data + image.size > data + size)) __builtin_trap();
  fpt::FormatTableId(data, size, static_cast<int32_t>(size));
  return 0;
}
