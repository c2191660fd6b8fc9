#include "core/lazy_module.h"

#include <string>

#include "core/debug_log.h"

void LazyModule::Load() {
  HMODULE module = LoadLibraryA(name_);
  if (!module) {
    WriteDebugLog((std::string(what_) + " " + name_ + " cannot be loaded: " + without_ + ".\n").c_str());
    return;
  }
  // Kept until the process ends: objects it made may live in JIX's globals
  // until JIX's own unload.
  module_.store(module, std::memory_order_release);
}

HMODULE LazyModule::Module() {
  std::call_once(once_, [this] { Load(); });
  return module_.load(std::memory_order_acquire);
}

void* LazyModule::Resolve(const char* exportName) {
  HMODULE module = Module();
  if (!module) return nullptr;
  void* fn = reinterpret_cast<void*>(GetProcAddress(module, exportName));
  if (!fn) WriteDebugLog((std::string(what_) + " " + name_ + " lacks " + exportName + ".\n").c_str());
  return fn;
}
