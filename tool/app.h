// Meshwright's start: the frame, the renderer, the message loop.
#pragma once

#include <string>

namespace meshwright {

// Runs the program; 0 after a normal close, non-zero when it cannot start.
// Expects the QApplication to exist. The library's log goes to `logPath`
// (empty: its default place beside the program). A script (script_run.h),
// when given, runs once the renderer has started.
int Run(const std::string& logPath = {}, const std::string& scriptPath = {});
inline constexpr int kStartFailed = 2;

}  // namespace meshwright
