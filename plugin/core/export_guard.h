// Every exported C function runs its body through ExportGuard: an exception
// must not unwind into a plug-in's C frames (undefined behaviour, and the
// host would die with it). What was thrown goes to JIX_debug.log and the
// caller gets the function's failure value.
#pragma once
#include <exception>
#include <type_traits>
#include <utility>

namespace plugins {

// Writes "<function>: <what>" to JIX_debug.log (never throws).
void ReportExportFault(const char* function, const char* what) noexcept;

template <typename R, typename F>
R ExportGuard(const char* function, R failure, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const std::exception& e) {
    ReportExportFault(function, e.what());
  } catch (...) {
    ReportExportFault(function, "unknown exception");
  }
  return failure;
}

template <typename F>
void ExportGuard(const char* function, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (const std::exception& e) {
    ReportExportFault(function, e.what());
  } catch (...) {
    ReportExportFault(function, "unknown exception");
  }
}

}  // namespace plugins
