// The host's life once its libraries are loaded: windows, the table, the
// physics document, the game context, the frames, and the end of the game.
#pragma once
#include <string>

#include "options.h"

namespace host {

// Returns the process exit code.
int RunHost(const Options& options, const std::string& table_windows_path);

}  // namespace host
