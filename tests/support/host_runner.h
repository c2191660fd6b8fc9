// Running pinball-host from a test: a folder of its own per run, the child
// spawned with its output in a log, the files it writes read back, tables
// written by the table builder, and PNG frames decoded to pixels.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tablebuilder/table_builder.h"
#if __has_include("image_decode.h")
#include "image_decode.h"
#define HOST_RUNNER_HAS_IMAGES 1
#endif

extern char** environ;

namespace host_runner {

namespace fs = std::filesystem;

// A fresh "<prefix>_<name>_<pid>" folder under the test's temporary folder,
// with the "tmp" folder the host is pointed at.
inline fs::path FreshDir(const std::string& prefix, const std::string& name) {
  const fs::path dir = fs::path(testing::TempDir()) / (prefix + "_" + name + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  return dir;
}

// Removes a run's folder when the test ends, whatever its outcome.
struct RemoveAtEnd {
  fs::path dir;
  ~RemoveAtEnd() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

inline std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> Split(const std::string& line, char sep = '|') {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t bar = line.find(sep, at);
    out.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  return out;
}

// The lines of a text file; none if it is missing.
inline std::vector<std::string> ReadLines(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(ReadText(p));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The lines a plug-in wrote to `p`, each split at '|'; none if it wrote nothing.
inline std::vector<std::vector<std::string>> ReadFields(const fs::path& p) {
  std::vector<std::vector<std::string>> out;
  for (const std::string& line : ReadLines(p)) out.push_back(Split(line));
  return out;
}

// This process's environment with the host's temporary folder and registry
// file moved into `dir`, so runs do not meet, and no GL window override.
inline std::map<std::string, std::string> HostEnvironment(const fs::path& dir) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    const std::size_t eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["TMPDIR"] = (dir / "tmp").string();
  env["JIX_REGISTRY_FILE"] = (dir / "registry.reg").string();
  env.erase("JIX_GL_WINDOWS");
  return env;
}

struct Exit {
  bool spawned = false;
  bool exited = false;  // ended by exit, not by a signal
  int code = -1;        // exit code when it exited
  int signal = 0;       // the signal that ended it
};

// Starts argv[0] with `argv` and `env`, stdout and stderr both into
// `log_path`; its process id, or 0 when it could not start.
inline pid_t Start(std::vector<std::string> argv_strings, const std::map<std::string, std::string>& env,
                   const std::string& log_path) {
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv_strings[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : 0;
}

// Waits for a started child. With `seconds` > 0 a child still running then is
// killed (and reported as ended by its signal).
inline Exit Wait(pid_t pid, int seconds = 0) {
  Exit r;
  if (pid <= 0) return r;
  r.spawned = true;
  int status = 0;
  if (seconds > 0) {
    for (int waited_ms = 0; waitpid(pid, &status, WNOHANG) == 0; waited_ms += 10) {
      if (waited_ms >= seconds * 1000) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      usleep(10000);
    }
  } else {
    waitpid(pid, &status, 0);
  }
  r.exited = WIFEXITED(status);
  r.code = r.exited ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return r;
}

// Runs argv[0] with `argv` and `env`, stdout and stderr both into `log_path`,
// and waits for it.
inline Exit Spawn(std::vector<std::string> argv_strings, const std::map<std::string, std::string>& env,
                  const std::string& log_path) {
  return Wait(Start(std::move(argv_strings), env, log_path));
}

inline fs::path WriteTable(const fs::path& dir, const tablebuilder::TableSpec& spec, const std::string& name) {
  const fs::path path = dir / name;
  std::string error;
  EXPECT_TRUE(tablebuilder::WriteTable(path.string(), spec, &error)) << error;
  return path;
}

inline const hostformat::Element& Find(const tablebuilder::TableSpec& spec, const std::string& name) {
  for (const hostformat::Element& e : *spec.elements)
    if (e.name == name) return e;
  static hostformat::Element none;
  ADD_FAILURE() << "no element " << name;
  return none;
}

// The host's player settings in the registry file HostEnvironment points it
// at: arcade mode (JIX's view owns the camera) and the window in pixels.
inline void WriteHostWindow(const fs::path& dir, bool arcade, int width, int height) {
  char text[160];
  std::snprintf(text, sizeof text,
                "[HKEY_CURRENT_USER\\Software\\Future Pinball\\GamePlayer]\n"
                "\"ArcadeMode\"=dword:%08x\n\"Width\"=dword:%08x\n\"Height\"=dword:%08x\n",
                arcade ? 1u : 0u, static_cast<unsigned>(width), static_cast<unsigned>(height));
  std::ofstream(dir / "registry.reg") << text;
}

#if defined(JIX_LIBRARY_PATH) && defined(PINBALL_HOST_PATH)
// A run of pinball-host with the built JIX: its folder, whether the host
// exited with 0, and its output followed by JIX's debug log.
struct JixRun {
  fs::path dir;
  std::string log;
  bool ok = false;
};

// A fresh folder for a run: the host's window settings and JIX copied in as
// libJIX.so. What else the run needs goes in before PlayJix.
inline JixRun PrepareJix(const std::string& prefix, const std::string& name, bool arcade, int width, int height) {
  JixRun r;
  r.dir = FreshDir(prefix, name);
  WriteHostWindow(r.dir, arcade, width, height);
  fs::copy_file(JIX_LIBRARY_PATH, r.dir / "libJIX.so");
  return r;
}

// Plays `table` for `frames` frames with the run's JIX loaded, the last and
// every `every`th frame (0: none more) saved into "out", `switches` after
// the host's own; waits for it and reads its logs.
inline void PlayJix(JixRun& r, const fs::path& table, int frames, int every,
                    const std::map<std::string, std::string>& env, const std::vector<std::string>& switches = {}) {
  std::vector<std::string> argv = {PINBALL_HOST_PATH, "--table", table.string(), "--frames", std::to_string(frames),
                                   "--out", (r.dir / "out").string(), "--every", std::to_string(every),
                                   "--load", (r.dir / "libJIX.so").string()};
  argv.insert(argv.end(), switches.begin(), switches.end());
  const Exit exit = Spawn(argv, env, (r.dir / "log.txt").string());
  r.ok = exit.exited && exit.code == 0;
  r.log = ReadText(r.dir / "log.txt") + "\n--- JIX_debug.log ---\n" + ReadText(r.dir / "JIX_debug.log");
}
#endif

#ifdef HOST_RUNNER_HAS_IMAGES
inline bool DecodePng(const fs::path& path, host::Image& image, std::string& error) {
  const std::string bytes = ReadText(path);
  return host::DecodeImage("png", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image, error);
}

// A PNG the test expects to be there and whole.
inline host::Image LoadPng(const fs::path& path) {
  host::Image image;
  std::string error;
  EXPECT_TRUE(DecodePng(path, image, error)) << path << ": " << error;
  return image;
}

struct Rgb {
  int r, g, b;
};

// The file name the host's --out gives a frame.
inline std::string SavedFrameName(int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%05d.png", frame);
  return name;
}

// A frame the host saved into "out", by its number.
inline host::Image SavedFrame(const fs::path& dir, int frame) { return LoadPng(dir / "out" / SavedFrameName(frame)); }

// The frames the host saved into "out", by number; each also copied, as
// `name`_frame_NNNNN.png, into the folder the environment variable `keepVar`
// names, when it is set (for looking at).
inline std::map<int, host::Image> SavedFrames(const fs::path& dir, const std::vector<int>& frames,
                                              const char* keepVar, const std::string& name) {
  std::map<int, host::Image> at;
  for (int f : frames) {
    const std::string file = SavedFrameName(f);
    at[f] = LoadPng(dir / "out" / file);
    if (const char* keep = std::getenv(keepVar)) {
      fs::create_directories(keep);
      fs::copy_file(dir / "out" / file, fs::path(keep) / (name + "_" + file), fs::copy_options::overwrite_existing);
    }
  }
  return at;
}

// Window coordinates (origin bottom-left) to the PNG's rows (top first);
// -1s outside the image.
inline Rgb PixelAt(const host::Image& img, int x, int y) {
  const int row = img.height - 1 - y;
  if (x < 0 || x >= img.width || row < 0 || row >= img.height) return {-1, -1, -1};
  const uint8_t* p = &img.pixels[(std::size_t(row) * img.width + x) * img.channels];
  return {p[0], p[1], p[2]};
}
#endif

}  // namespace host_runner
