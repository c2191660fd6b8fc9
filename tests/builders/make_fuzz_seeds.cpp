// Writes small seed inputs for the fuzz targets into <folder>/<target>/.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tablebuilder/table_builder.h"

namespace fs = std::filesystem;

namespace {

bool Put(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(dir);
  std::string error;
  if (tablebuilder::WriteFileWhole((dir / name).string(), bytes, &error)) return true;
  std::fprintf(stderr, "make-fuzz-seeds: %s\n", error.c_str());
  return false;
}

tablebuilder::TableSpec SmallTable() {
  tablebuilder::TableSpec spec;
  spec.script = "'<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n'<document/>\r\n'</document>\r\nDim a\r\n";
  tablebuilder::TableImage image;
  image.name = "Tiny";
  image.import_path = "c:\\t.gif";
  image.data = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
  image.packed = true;
  spec.images.push_back(image);
  spec.elements.reset();
  return spec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-fuzz-seeds <folder>\n");
    return 2;
  }
  const fs::path root = argv[1];
  bool ok = true;
  const tablebuilder::TableSpec small = SmallTable();
  std::vector<uint8_t> bytes;
  std::string error;
  for (uint32_t sector : {512u, 4096u}) {
    tablebuilder::TableSpec spec = small;
    spec.compound.sector_size = sector;
    if (!tablebuilder::BuildTable(spec, &bytes, &error)) {
      std::fprintf(stderr, "make-fuzz-seeds: %s\n", error.c_str());
      return 1;
    }
    ok &= Put(root / "fuzz_compound_file", "table_" + std::to_string(sector), bytes);
  }
  ok &= Put(root / "fuzz_table_data", "table_data", tablebuilder::BuildTableData(small));
  ok &= Put(root / "fuzz_table_data", "image", tablebuilder::BuildImageStream(small.images[0]));
  // The script target prefixes "zLZO": its seeds are [size][LZO1X data].
  const std::vector<uint8_t> payload = hostformat::PackScriptPayload(*small.script);
  ok &= Put(root / "fuzz_lzo_script", "script", payload);
  return ok ? 0 : 1;
}
