#include "options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace host {
namespace {

bool ParseInt(const std::string& s, int lo, int hi, int& out) {
  if (s.empty() || s.size() > 10) return false;
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (*end || v < lo || v > hi) return false;
  out = int(v);
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Quoted(const std::string& s) {
  return s.find_first_of(" \t") == std::string::npos ? s : "\"" + s + "\"";
}

}  // namespace

std::string Usage() {
  return "usage: pinball-host --table FILE [--frames N] [--out DIR] [--every K] [--window]\n"
         "                    [--load LIB]... [--fault-at-frame N]\n"
         "                    [/play] [/opengldbg] [/disableheadtracking] [/forcephysic FILE] [/castar]\n";
}

bool ParseOptions(int argc, const char* const* argv, Options& o, std::string& error) {
  o = Options{};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--table") {
      if (!value(o.table)) return error = "--table needs a file", false;
    } else if (a == "--frames") {
      if (!value(v) || !ParseInt(v, 1, 100000000, o.frames)) return error = "--frames needs a count >= 1", false;
    } else if (a == "--out") {
      if (!value(o.out_dir)) return error = "--out needs a folder", false;
    } else if (a == "--every") {
      if (!value(v) || !ParseInt(v, 0, 100000000, o.every)) return error = "--every needs a count >= 0", false;
    } else if (a == "--window") {
      o.window = true;
    } else if (a == "--load") {
      if (!value(v)) return error = "--load needs a library", false;
      o.load.push_back(v);
    } else if (a == "--fault-at-frame") {
      if (!value(v) || !ParseInt(v, 0, 100000000, o.fault_at_frame))
        return error = "--fault-at-frame needs a frame number", false;
    } else if (!a.empty() && a[0] == '/') {
      // Host switches pass through to the command line untouched, in order.
      const std::string low = Lower(a);
      if (low == "/play") o.play = true;
      o.switches.push_back(a);
      if (low == "/forcephysic") {
        if (!value(v)) return error = "/forcephysic needs a file", false;
        o.switches.push_back(v);
      }
    } else if (a.rfind("--", 0) == 0) {
      return error = "unknown option " + a, false;
    } else if (o.table.empty()) {
      o.table = a;
    } else {
      return error = "unexpected argument " + a, false;
    }
  }
  if (o.table.empty()) return error = "no table given", false;
  return true;
}

std::string BuildCommandLine(const Options& o, const std::string& exe, const std::string& table) {
  std::string line = "\"" + exe + "\"";
  if (o.play) line += " /play";
  line += " \"" + table + "\"";
  for (const std::string& s : o.switches) {
    if (Lower(s) == "/play") continue;
    line += " " + Quoted(s);
  }
  return line;
}

std::string TableNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

bool MentionsTrackerProgram(const std::string& command_line) {
  return Lower(command_line).find("jix-tracker.exe") != std::string::npos;
}

}  // namespace host
