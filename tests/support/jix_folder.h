// In-process tests of JIX code: JIX keeps its files (settings, key file,
// calibration, logs) beside its module. Without one it would use the test
// program's folder, shared by every test process ctest runs at once; this
// environment gives it a module of its own in a fresh folder instead (a copy
// of the anchor library named by ANCHOR_MODULE_PATH).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/debug_log.h"
#include "windows.h"

namespace jixtest {

class JixFolder : public testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::filesystem::path(testing::TempDir()) / ("jix_folder_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const std::filesystem::path copy = dir_ / "libjix_anchor.so";
    std::filesystem::copy_file(ANCHOR_MODULE_PATH, copy);
    module_ = LoadLibraryA(copy.c_str());
    ASSERT_NE(module_, nullptr) << copy;
    SetLogModule(module_);
  }
  void TearDown() override {
    SetLogModule(nullptr);
    if (module_) FreeLibrary(module_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::filesystem::path dir_;
  HMODULE module_ = nullptr;
};

inline testing::Environment* const kJixFolder = testing::AddGlobalTestEnvironment(new JixFolder);

}  // namespace jixtest
