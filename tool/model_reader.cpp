#include "model_reader.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "rejix/tools.h"

extern char** environ;

namespace meshwright {

namespace fs = std::filesystem;

namespace {

constexpr char kReadFolderPrefix[] = "meshwright-read-";

// A folder of its own for one read, gone with it; named after this process
// ("meshwright-read-PID-XXXXXX"), so that a later start can tell it from
// the reads of tools that still run.
class TempFolder {
 public:
  TempFolder() {
    std::error_code ec;
    std::string tmpl =
        (fs::temp_directory_path(ec) / (kReadFolderPrefix + std::to_string(getpid()) + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// At most `max` bytes of a file; false when it is missing or longer.
bool ReadBounded(const std::string& path, uint64_t max, std::vector<uint8_t>& out) {
  out.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= max;
  if (ok) {
    out.resize(size_t(st.st_size));
    size_t got = 0;
    while (ok && got < out.size()) {
      const ssize_t n = read(fd, out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) got += size_t(n);
    }
  }
  close(fd);
  return ok;
}

// The reason the reader gave, as one line of printable text.
std::string ReasonFrom(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t c : bytes) {
    if (text.size() >= 1000) break;
    text += c >= 0x20 && c < 0x7F ? char(c) : c == '\n' || c == '\t' ? ' ' : '?';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? "the model reader gave no reason" : text;
}

// The process a read folder's name gives, 0 for any other name.
long ReadFolderOwner(const std::string& name) {
  const size_t prefix = sizeof kReadFolderPrefix - 1;
  if (name.compare(0, prefix, kReadFolderPrefix) != 0) return 0;
  const size_t dash = name.find('-', prefix);
  // mkdtemp's six characters follow the number.
  if (dash == std::string::npos || dash == prefix || dash - prefix > 9 || name.size() != dash + 7) return 0;
  for (size_t i = prefix; i < dash; ++i)
    if (name[i] < '0' || name[i] > '9') return 0;
  return std::strtol(name.c_str() + prefix, nullptr, 10);
}

}  // namespace

std::string SizeInWords(uint64_t bytes) {
  if (bytes >= (uint64_t(1) << 30) && bytes % (uint64_t(1) << 30) == 0)
    return std::to_string(bytes >> 30) + " GB";
  if (bytes < (uint64_t(1) << 20)) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes >> 20) + " MB";
}

int RemoveStaleReadFolders() {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return 0;
  int removed = 0;
  const long self = long(getpid());
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    const long pid = ReadFolderOwner(it->path().filename().string());
    // A live process may still be reading (or merely has that number).
    if (pid <= 0 || pid == self || kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st{};
    if (lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    std::error_code gone;
    if (fs::remove_all(it->path(), gone) > 0 && !gone) ++removed;
  }
  return removed;
}

std::string ReaderProgram(const std::string& program) {
  if (!program.empty()) return program;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("meshwright-reader") : (self.parent_path() / "meshwright-reader").string();
}

ReaderResult RunReader(const ReaderRequest& request, const ReaderLimits& limits, const std::string& program,
                       const std::function<bool()>& keepWaiting) {
  ReaderResult result;
  TempFolder temp;
  if (temp.path().empty()) {
    result.error = "the model reader has no folder to write in";
    return result;
  }
  const std::string out = temp.path() + "/out";
  const std::string reader = ReaderProgram(program);
  const uint64_t memory = std::max<uint64_t>(limits.memoryBytes, uint64_t(64) << 20);
  const int seconds = std::max(1, limits.seconds);
  std::vector<std::string> args = {reader, "--memory-mb", std::to_string(memory >> 20), "--seconds",
                                   std::to_string(seconds), request.mode, request.file};
  if (request.mode == "animations") {
    const std::string skeleton = temp.path() + "/skeleton";
    if (!WriteWhole(skeleton, request.skeleton)) {
      result.error = std::string("the model reader's input cannot be written (") + std::strerror(errno) + ")";
      return result;
    }
    args.push_back(skeleton);
  }
  args.push_back(out);
  if (request.optimize) args.emplace_back("--optimize");

  // Everything the child needs is made before the fork: between fork and
  // exec only calls that are safe in a copy of a threaded process.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t parent = getpid();
  // What the reader says goes to a file: Assimp's chatter and a sanitizer's
  // memory map on a bound reached are no one's business; the report of a
  // memory error is passed on below.
  const std::string errPath = temp.path() + "/err";
  const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

  const auto started = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) {
    if (errFd >= 0) close(errFd);
    result.error = std::string("the model reader cannot be started (") + std::strerror(errno) + ")";
    return result;
  }
  if (child == 0) {
    // Dies with the tool.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (errFd >= 0) dup2(errFd, STDERR_FILENO);
    // Nothing of the tool's (its display connection, its files) goes along.
    close_range(3, ~0u, 0);
    execve(argv[0], argv.data(), envp.data());
    _exit(126);
  }

  if (errFd >= 0) close(errFd);
  int status = 0;
  rusage usage{};
  bool timedOut = false;
  for (;;) {
    const pid_t got = wait4(child, &status, WNOHANG, &usage);
    if (got == child) break;
    if (got < 0 && errno != EINTR) {
      result.error = std::string("the model reader was lost (") + std::strerror(errno) + ")";
      return result;
    }
    const bool late = std::chrono::steady_clock::now() - started > std::chrono::seconds(seconds);
    const bool cancel = !late && keepWaiting && !keepWaiting();
    if (late || cancel) {
      kill(child, SIGKILL);
      while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
      }
      timedOut = late;
      result.cancelled = cancel;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (result.cancelled) return result;
  const double cpuUsed = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  const std::string after = "the model reader stopped after " + std::to_string(seconds) + " s";
  if (timedOut) {
    result.error = after;
    return result;
  }
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (sig == SIGXCPU || (sig == SIGKILL && cpuUsed >= double(seconds)))
      result.error = after;
    else if (sig == SIGKILL)
      result.error = "the model reader was killed";
    else
      result.error = std::string("the model reader crashed on it (") + strsignal(sig) + ")";
    return result;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::vector<uint8_t> bytes;
  switch (code) {
    case 0:
      if (!ReadBounded(out, std::min<uint64_t>(memory, ReJIX::Tools::kMaxArchiveBytes), bytes)) {
        result.error = "the model reader's result cannot be read";
        return result;
      }
      result.ok = true;
      result.transfer = std::move(bytes);
      return result;
    case kReaderRefused:
      ReadBounded(out, 4096, bytes);
      result.error = ReasonFrom(bytes);
      return result;
    case kReaderOutOfMemory:
      result.error = "the model reader ran out of its " + SizeInWords(memory);
      return result;
    case kReaderFileTooLarge: {
      rlimit files{};
      const uint64_t limit = getrlimit(RLIMIT_FSIZE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                                 ? std::min<uint64_t>(files.rlim_cur, memory)
                                 : memory;
      result.error = "the model reader's result passes the file size limit (" + SizeInWords(limit) + ")";
      return result;
    }
    case kReaderMemoryError:
      if (ReadBounded(errPath, uint64_t(1) << 20, bytes)) std::fwrite(bytes.data(), 1, bytes.size(), stderr);
      result.error = "the model reader crashed on it (a memory error)";
      return result;
    case 126:
      result.error = "the model reader cannot be started (" + reader + ")";
      return result;
    default:
      result.error = "the model reader failed (exit code " + std::to_string(code) + ")";
      return result;
  }
}

}  // namespace meshwright
