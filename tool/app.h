// Meshwright's start: the frame, the renderer, the message loop.
#pragma once

#include <string>

namespace meshwright {

// Runs the program; 0 after a normal close, non-zero when it cannot start.
// Expects the QApplication to exist. The library's log goes to `logPath`
// (empty: its default place beside the program).
int Run(const std::string& logPath = {});
inline constexpr int kStartFailed = 2;

}  // namespace meshwright
