// The host's life once its libraries are loaded: windows, the table, the
// physics document, the game context, the frames, and the end of the game.
#pragma once
#include <string>

#include "options.h"

namespace host {

// Returns the process exit code. Ctrl+C, SIGTERM or SIGHUP ends the game at the next
// frame as closing the window does (the NVRAM saved); StopSignal() then names
// the signal, which the program raises again once it is done.
int RunHost(const Options& options, const std::string& table_windows_path);
int StopSignal();

}  // namespace host
