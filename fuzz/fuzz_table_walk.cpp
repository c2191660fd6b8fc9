// Any bytes as a table file, walked as JIX walks a table when the host opens
// it: ReadInfo (dimensions, id, the script handed to its consumers, the
// physics XML and pack beside it), then every image and every model package
// image. Every byte an image consumer is handed must be there to read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "files/fpt_file_reader/table_info.h"

namespace {

bool ReadAll(const void* data, int size) {
  if (size < 0 || (size > 0 && !data)) __builtin_trap();
  volatile uint8_t sum = 0;
  for (int i = 0; i < size; ++i) sum = uint8_t(sum + static_cast<const uint8_t*>(data)[i]);
  return true;
}

bool TakeImage(const std::string&, void* data, int size, bool) { return ReadAll(data, size); }

// A loader that keeps what it was given, as the model-package loader may.
bool KeepPackage(const std::string&, void* data, int size, bool owned) {
  ReadAll(data, size);
  if (owned) std::free(data);
  return false;
}

std::size_t g_scriptBytes = 0;
void ScriptConsumer(const char* script) {
  if (!script) __builtin_trap();
  g_scriptBytes = std::strlen(script);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    char templ[] = "/tmp/jix_fuzz_table_XXXXXX";
    const char* made = mkdtemp(templ);
    if (!made) std::abort();
    TableInfo::Services& s = TableInfo::GetServices();
    s.script_consumers.push_back(ScriptConsumer);
    s.model_package_loader = KeepPackage;
    s.config_path = [](const char* name, const char* ext) { return std::string("/nonexistent/") + name + "." + ext; };
    // The folder goes when the run ends.
    static std::string kept = made;
    std::atexit([] { std::filesystem::remove_all(kept); });
    return kept + "/table.fpt";
  }();
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) std::abort();
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  TableInfo::ReadInfo(path.c_str());
  if (std::strlen(TableInfo::TableId) > 32) __builtin_trap();
  TableInfo::EnumImages(TakeImage, nullptr, "gif");
  TableInfo::EnumImages(TakeImage, [](const std::string& name) { return !name.empty(); }, "png");
  TableInfo::ScanModelImages();
  TableInfo::Reset();
  return 0;
}
