// A library of JIX's that is loaded the first time one of its functions is
// needed instead of with JIX, so the host's start carries none of its
// dependencies. A library that cannot be loaded, or lacks a function, is
// reported once in JIX_debug.log; its features then stay off.
#pragma once

#include <atomic>
#include <mutex>

#include "windows.h"

class LazyModule {
 public:
  // `name`: the module name it is loaded by ("vordex.dll"); `what`: how the
  // log names it ("The rendering library"); `without`: what stays off when
  // it cannot be loaded.
  constexpr LazyModule(const char* name, const char* what, const char* without)
      : name_(name), what_(what), without_(without) {}
  LazyModule(const LazyModule&) = delete;
  LazyModule& operator=(const LazyModule&) = delete;

  // The loaded library, loading it on the first call; null when it cannot be
  // loaded (reported once; later calls do not try again). Thread-safe.
  HMODULE Module();
  // Whether the library has been loaded, without loading it.
  bool Loaded() const { return module_.load(std::memory_order_acquire) != nullptr; }
  // The library's function `exportName`, loading the library first; null
  // (reported) when the library or the function is missing.
  void* Resolve(const char* exportName);
  const char* Name() const { return name_; }

 private:
  void Load();
  const char* name_;
  const char* what_;
  const char* without_;
  std::once_flag once_;
  std::atomic<HMODULE> module_{nullptr};
};
