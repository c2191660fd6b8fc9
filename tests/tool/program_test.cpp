// The meshwright program run as a user runs it: on a private Xvfb it starts,
// logs its renderer start and exits 0 when its window is closed; with no
// OpenGL at all it stops at once with a non-zero code.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "xvfb.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ProgramPath() {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return (fs::path(std::string(self, n > 0 ? size_t(n) : 0)).parent_path() / "meshwright").string();
}

// The program with these variables changed (an empty value removes one).
class Program {
 public:
  Program(const std::vector<std::pair<std::string, std::string>>& vars,
          const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      bool replaced = false;
      for (const auto& [k, v] : vars) replaced = replaced || kv.rfind(k + "=", 0) == 0;
      if (replaced) continue;
      // The program draws frames through Mesa's GL driver, which is unloaded
      // before the leak report: only the slow unwinder traces its
      // allocations to the libraries the suppressions name.
      env.push_back(kv.rfind("ASAN_OPTIONS=", 0) == 0 ? kv + ":fast_unwind_on_malloc=0" : kv);
    }
    for (const auto& [k, v] : vars)
      if (!v.empty()) env.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = ProgramPath();
    std::vector<std::string> a = {path};
    a.insert(a.end(), args.begin(), args.end());
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
  }
  ~Program() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Exit code, or -1 when it did not end in time (or died of a signal).
  int Wait(int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        done_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = 0;
  bool done_ = false;
};

std::string ReadAll(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/meshwright_run_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(ProgramTest, WithoutOpenGlItStopsWithAnErrorCode) {
  Program p({{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
            {"--log", (dir_ / "log.txt").string()});
  ASSERT_TRUE(p.started());
  EXPECT_EQ(p.Wait(120), 2);
}

TEST_F(ProgramTest, ClosingTheWindowEndsWithCodeZero) {
  xtest::Xvfb server("1024x768x24");
  if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start";
  const std::string log = (dir_ / "log.txt").string();
  Program p({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", server.display()}, {"WAYLAND_DISPLAY", ""}},
            {"--log", log});
  ASSERT_TRUE(p.started());
  Display* x = XOpenDisplay(server.display().c_str());
  ASSERT_NE(x, nullptr);
  Window w = 0;
  EXPECT_TRUE(xtest::Eventually(x, [&] { return (w = xtest::FindXWindow(x, "Meshwright")) != 0; }, 120));
  // The renderer has started once its programs are logged.
  EXPECT_TRUE(xtest::Eventually(
      x, [&] { return ReadAll(log).find("ComplileShaderPrograms: ") != std::string::npos; }, 120))
      << ReadAll(log);
  // The frame's native window is made again when the preview joins it:
  // close the one there now.
  w = xtest::FindXWindow(x, "Meshwright");
  ASSERT_NE(w, 0u);
  xtest::RequestClose(x, w);
  EXPECT_TRUE(xtest::Eventually(x, [&] { return xtest::FindXWindow(x, "Meshwright") == 0; }, 60))
      << "the window stays after the close request";
  XCloseDisplay(x);
  EXPECT_EQ(p.Wait(120), 0);
  const std::string text = ReadAll(log);
  const size_t init = text.find("Init Renderer");
  const size_t info = text.find("Info:");
  ASSERT_NE(init, std::string::npos);
  EXPECT_LT(init, info);
  EXPECT_LT(info, text.find("GL_MAX_UNIFORM_BLOCK_SIZE: "));
}

}  // namespace
