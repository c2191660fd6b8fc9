// A GL window with the engine started on it and this program's shader
// resources as the library's resource module.
#pragma once
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>

#include "gl_fixture.h"
#include "rejix/engine.h"
#include "rejix/shaders.h"
#include "rejix/tools.h"

namespace enginetest {

inline HMODULE ThisModule() {
  static int anchor = 0;
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&anchor), &module);
  return module;
}

class EngineTest : public ::testing::Test {
 protected:
  static constexpr int kW = 64, kH = 64;
  void SetUp() override {
    window_ = std::make_unique<gltest::GlWindow>(kW, kH);
    ReJIX::Tools::SetModuleWithResources(ThisModule());
    ASSERT_TRUE(ReJIX::RE::Init());
  }
  void TearDown() override {
    ReJIX::RE::ReleaseAll();
    window_.reset();
  }
  std::unique_ptr<gltest::GlWindow> window_;
};

}  // namespace enginetest
