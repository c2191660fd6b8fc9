// Meshwright's start: the frame, the renderer, the message loop.
#pragma once

namespace meshwright {

// Runs the program; 0 after a normal close, non-zero when it cannot start.
// Expects the QApplication to exist.
int Run();

}  // namespace meshwright
