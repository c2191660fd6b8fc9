// Writes small seed inputs for the fuzz targets into <folder>/<target>/.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "tablebuilder/table_builder.h"
#include "settings/reality_settings.h"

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

  // A pack as the builder's minizip writes it: a deflated and a stored member.
  if (!tablebuilder::BuildPack({{"XML/464.XML", std::vector<uint8_t>(small.script->begin(), small.script->end())},
                                {"RCDATA/101.RCDATA", {'<', 'p', '/', '>'}, false}},
                               &bytes, &error)) {
    std::fprintf(stderr, "make-fuzz-seeds: %s\n", error.c_str());
    return 1;
  }
  ok &= Put(root / "fuzz_pack_lookup", "pack", bytes);

  // The settings file as JIX writes it: the built-in defaults upgraded, all
  // three slots; and the one-record file of an early version.
  SettingsFile builtIn;
  builtIn.Slot(0) = BuiltInDefaultSettings();
  SettingsFile set;
  settings::SettingsFromBytes(nullptr, 0, builtIn, builtIn, set);
  for (int i = 0; i < 3; ++i) set.Slot(i).version = kSettingsVersion;
  ok &= Put(root / "fuzz_settings_file", "default_cfg", std::vector<uint8_t>(set.storage, set.storage + kSettingsFileSize));
  Settings old = BuiltInDefaultSettings();
  old.version = 6;
  const auto* o = reinterpret_cast<const uint8_t*>(&old);
  ok &= Put(root / "fuzz_settings_file", "version6_record", std::vector<uint8_t>(o, o + sizeof old));

  // Reality.dat as written from the live record's defaults, then a view of
  // 1920 x 1080 and a table 1100 long rising 116.
  const RealitySettings reality;
  const auto* r = reinterpret_cast<const uint8_t*>(&reality);
  std::vector<uint8_t> cabinet(r, r + sizeof reality);
  for (double v : {1920.0, 1080.0, 1100.0, 116.0, 0.0}) {
    const auto* d = reinterpret_cast<const uint8_t*>(&v);
    cabinet.insert(cabinet.end(), d, d + sizeof v);
  }
  ok &= Put(root / "fuzz_calibration", "reality_dat", cabinet);
  return ok ? 0 : 1;
}
