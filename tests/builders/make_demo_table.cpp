// make-demo-table PATH [--sectors 512|4096]: writes the demo table to PATH.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tablebuilder/table_builder.h"

int main(int argc, char** argv) {
  const char* path = nullptr;
  uint32_t sectors = 512;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sectors") == 0 && i + 1 < argc) {
      sectors = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (!path && argv[i][0] != '-') {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (!path) {
    std::fprintf(stderr, "usage: make-demo-table PATH [--sectors 512|4096]\n");
    return 2;
  }
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  spec.compound.sector_size = sectors;
  std::string error;
  if (!tablebuilder::WriteTable(path, spec, &error)) {
    std::fprintf(stderr, "make-demo-table: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
