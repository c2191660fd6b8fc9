// make-demo-table PATH [--sectors 512|4096] [--script FILE] [--mechanics]:
// writes the demo table to PATH (with --mechanics, the scene that shows the
// tilting box, the magnet, the custom ball and the flipper chart); with --script, the table carries FILE's text as its script,
// so any script can be tried in the stand-in host.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tablebuilder/table_builder.h"

namespace {

// Table scripts are text of a few hundred kilobytes; a larger file is a mistake.
constexpr std::streamoff kMaxScriptBytes = 16 << 20;

bool ReadScript(const char* file, std::string* out, std::string* error) {
  // A folder opens as a stream whose size reads as huge; say what it is.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    *error = std::string("script file \"") + file + "\" is not a regular file";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = std::string("cannot open script file \"") + file + "\"";
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) {
    *error = std::string("cannot read script file \"") + file + "\"";
    return false;
  }
  if (size > kMaxScriptBytes) {
    *error = std::string("script file \"") + file + "\" is larger than 16 MiB";
    return false;
  }
  in.seekg(0, std::ios::beg);
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad() || std::streamoff(out->size()) != size) {
    *error = std::string("cannot read script file \"") + file + "\"";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = nullptr;
  const char* script = nullptr;
  uint32_t sectors = 512;
  bool usage = false;
  bool mechanics = false;
  for (int i = 1; i < argc && !usage; ++i) {
    if (std::strcmp(argv[i], "--sectors") == 0 && i + 1 < argc) {
      sectors = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
      script = argv[++i];
    } else if (std::strcmp(argv[i], "--mechanics") == 0) {
      mechanics = true;
    } else if (!path && argv[i][0] != '-') {
      path = argv[i];
    } else {
      usage = true;
    }
  }
  if (!path || usage) {
    std::fprintf(stderr, "usage: make-demo-table PATH [--sectors 512|4096] [--script FILE] [--mechanics]\n");
    return 2;
  }
  tablebuilder::TableSpec spec = mechanics ? tablebuilder::MechanicsDemoTable()
                                          : tablebuilder::DemoTable(tablebuilder::DemoPlay::Auto, tablebuilder::DemoShadows::On);
  spec.compound.sector_size = sectors;
  std::string error;
  if (script) {
    std::string text;
    if (!ReadScript(script, &text, &error)) {
      std::fprintf(stderr, "make-demo-table: %s\n", error.c_str());
      return 1;
    }
    spec.script = text;
  }
  if (!tablebuilder::WriteTable(path, spec, &error)) {
    std::fprintf(stderr, "make-demo-table: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
