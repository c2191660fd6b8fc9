// pinball-host: the stand-in host program. It behaves as the pinball
// simulator does as far as the libraries loaded into it rely on: see game.h.
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "element_limit.h"
#include "game.h"
#include "log.h"
#include "opengl32.h"
#include "options.h"
#include "windows.h"

int main(int argc, char** argv) {
  // A reader of standard output that went away and a file size limit make
  // writes fail (each told where it is written) instead of ending the
  // process before the game is saved.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  host::Options options;
  std::string error;
  if (!host::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "pinball-host: %s\n%s", error.c_str(), host::Usage().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(host::Help().c_str(), stdout);
    return 0;
  }

  // The table goes on the command line, and into the menu, in one Windows form.
  std::error_code ec;
  const std::filesystem::path table = std::filesystem::absolute(options.table, ec);
  const std::string table_path = win::ToWindowsPath(table.lexically_normal().string());
  const std::string ext = table_path.size() >= 4 ? table_path.substr(table_path.size() - 4) : "";
  if (ext != ".fpt" && ext != ".FPT")
    host::Log("%s does not end in .fpt: libraries will not see a table", table_path.c_str());
  char exe[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  const std::string line = host::BuildCommandLine(options, exe, table_path);
  if (host::MentionsTrackerProgram(line)) {
    host::Log("the command line would name the tracker program: %s", line.c_str());
    return 2;
  }
  win::SetCommandLine(line);
  if (!options.out_dir.empty()) {
    std::filesystem::create_directories(options.out_dir, ec);
    if (ec) {
      host::Log("cannot create %s: %s", options.out_dir.c_str(), ec.message().c_str());
      return 1;
    }
  }
  if (!gl::UseWindows(options.window)) {
    host::Log("no display for --window");
    return 1;
  }

  // The launcher's role: libraries come in before any window or table.
  for (const std::string& lib : options.load) {
    if (!LoadLibraryA(lib.c_str())) {
      host::Log("cannot load %s (error %u)", lib.c_str(), unsigned(GetLastError()));
      return 1;
    }
  }
  const int code = host::RunHost(options, table_path);
  // Ended by a signal: the caller sees it so, once the game is saved.
  if (const int sig = host::StopSignal()) {
    std::fflush(nullptr);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  return code;
}
