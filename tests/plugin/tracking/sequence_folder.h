// A folder of the test's own as the sequences' configuration folder: empty
// when each test starts, removed when it ends.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tracking/camera_sequences.h"

// Two keyframe lists equal to the byte, in both directions.
template <class Key>
void ExpectSameKeyframes(const std::vector<Key>& a, const std::vector<Key>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_EQ(std::memcmp(&a[k], &b[k], sizeof(Key)), 0) << k;
}

class SequenceFolderTest : public testing::Test {
 protected:
  explicit SequenceFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           (prefix_ + "_" + std::to_string(getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    camseq::ConfigFolder = dir_.string();
  }
  void TearDown() override {
    camseq::ConfigFolder.clear();
    std::filesystem::remove_all(dir_);
  }
  static std::string Read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_;

  // JIX_debug.log beside the test program, and what it gained since it held
  // `before` bytes.
  static std::filesystem::path DebugLogPath() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "JIX_debug.log";
  }
  static std::uintmax_t DebugLogSize() {
    std::error_code error;
    const std::uintmax_t n = std::filesystem::file_size(DebugLogPath(), error);
    return error ? 0 : n;
  }
  static std::string DebugLogSince(std::uintmax_t before) {
    std::ifstream f(DebugLogPath(), std::ios::binary);
    f.seekg(std::streamoff(before));
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  std::string prefix_;
};
