// A library folder of its own for each test (an anchor module copied into a
// fresh folder stands for JIX), the settings globals back to their load-time
// state, and byte-level helpers that read and write records at the offsets
// of the file layouts.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tracking/config_files.h"
#include "core/debug_log.h"
#include "files/fpt_file_reader/table_info.h"
#include "settings/host_player_settings.h"
#include "settings/settings.h"
#include "tracking/calibration_files.h"
#include "settings/reality_settings.h"
#include "windows.h"
#include "win/kernel.h"

namespace fs = std::filesystem;

// Little-endian fields in a byte image.
struct Bytes {
  std::vector<uint8_t> b;
  explicit Bytes(std::size_t n = 0) : b(n, 0) {}
  void I32(std::size_t off, int32_t v) { std::memcpy(&b.at(off + 3) - 3, &v, 4); }
  void F64(std::size_t off, double v) { std::memcpy(&b.at(off + 7) - 7, &v, 8); }
  void F32(std::size_t off, float v) { std::memcpy(&b.at(off + 3) - 3, &v, 4); }
  int32_t I32(std::size_t off) const {
    int32_t v;
    std::memcpy(&v, &b.at(off + 3) - 3, 4);
    return v;
  }
  double F64(std::size_t off) const {
    double v;
    std::memcpy(&v, &b.at(off + 7) - 7, 8);
    return v;
  }
  float F32(std::size_t off) const {
    float v;
    std::memcpy(&v, &b.at(off + 3) - 3, 4);
    return v;
  }
};

inline std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const fs::path& p, const std::vector<uint8_t>& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

class LibraryFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    dir_ = fs::path(testing::TempDir()) /
           ("jix_settings_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(ANCHOR_MODULE_PATH, dir_ / "libhostcore_anchor.so");
    anchor_ = LoadLibraryA((dir_ / "libhostcore_anchor.so").c_str());
    ASSERT_NE(anchor_, nullptr);
    SetLogModule(anchor_);
    win::SetCommandLine("host.exe");
    ReadGamePlayerRegistry();
    HostPlayerSettings.ArcadeMode = 0;
    settings::hooks = settings::Hooks();
    ResetSettingsGlobals();
    SetTable("MyTable");
  }
  // The settings and their files' state as a fresh library load has them.
  void ResetSettingsGlobals() {
    LiveReality = RealitySettings();
    LiveSettings = LoadTimeSettings();
    TableSettingsSet = SettingsFile();
    DefaultSettingsSet = SettingsFile();
    SessionSettingsSet = SettingsFile();
    settingsWritten = false;
    settings::ResetLoadState();
    settings::ResetConfigFileState();
  }
  void TearDown() override {
    SetLogModule(nullptr);
    if (anchor_) FreeLibrary(anchor_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static void SetTable(const char* name) {
    std::snprintf(TableInfo::TableName, sizeof TableInfo::TableName, "%s", name);
  }
  fs::path dir_;
  HMODULE anchor_ = nullptr;
};
