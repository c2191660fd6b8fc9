// Whether a child process kept Mesa's DRI driver loaded to its end, as the
// dynamic loader reports it: the child runs with the variables Env() gives,
// and its loader writes each library it opens, starts and unloads to
// "<prefix>.<pid>" (one file per process, its servers' included).
// An unloaded driver takes the only pointers to its lasting blocks with it,
// and the leak checker reports them as lost from an unknown module.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace driver_watch {

struct Report {
  bool read = false;                  // the loader's file for the process was there
  std::vector<std::string> started;   // drivers whose initialisers ran
  std::vector<std::string> unloaded;  // drivers taken out of the process
};

// The variables that make the loader write its file events under `prefix`.
inline std::vector<std::pair<std::string, std::string>> Env(const std::string& prefix) {
  return {{"LD_DEBUG", "files"}, {"LD_DEBUG_OUTPUT", prefix}};
}

inline bool IsDriver(const std::string& path) { return path.ends_with("_dri.so"); }

// The loader's report for process `pid`. Its lines read
//   "<pid>: calling init: <path>" and
//   "<pid>: file=<path> [<namespace>];  destroying link map".
inline Report Read(const std::string& prefix, pid_t pid) {
  Report r;
  std::ifstream in(prefix + "." + std::to_string(pid));
  r.read = bool(in);
  static const std::string kInit = "calling init: ", kFile = "file=", kUnload = "destroying link map";
  for (std::string line; std::getline(in, line);) {
    if (std::size_t at = line.find(kInit); at != std::string::npos) {
      const std::string path = line.substr(at + kInit.size());
      if (IsDriver(path)) r.started.push_back(path);
    } else if (line.find(kUnload) != std::string::npos) {
      const std::size_t at = line.find(kFile);
      const std::size_t end = at == std::string::npos ? at : line.find(" [", at);
      if (end == std::string::npos) continue;
      const std::string path = line.substr(at + kFile.size(), end - at - kFile.size());
      if (IsDriver(path)) r.unloaded.push_back(path);
    }
  }
  return r;
}

}  // namespace driver_watch
