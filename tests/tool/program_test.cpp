// The meshwright program run as a user runs it: on a private Xvfb it starts,
// logs its renderer start and exits 0 when its window is closed; with no
// display or no OpenGL at all it stops at once with a non-zero code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <QColor>
#include <QImage>

#include "driver_watch.h"
#include "xvfb.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ProgramPath() {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return (fs::path(std::string(self, n > 0 ? size_t(n) : 0)).parent_path() / "meshwright").string();
}

// The program with these variables changed (an empty value removes one),
// its output into `output` when given (only its standard error when
// `stdoutFd` takes its standard output), started by a shell that sets
// `ulimit -f fileSizeBlocks` first when that is not 0.
class Program {
 public:
  Program(const std::vector<std::pair<std::string, std::string>>& vars, const std::vector<std::string>& args,
          const std::string& output = {}, int stdoutFd = -1, long fileSizeBlocks = 0) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      bool replaced = false;
      for (const auto& [k, v] : vars) replaced = replaced || kv.rfind(k + "=", 0) == 0;
      if (replaced) continue;
      env.push_back(kv);
    }
    for (const auto& [k, v] : vars)
      if (!v.empty()) env.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = ProgramPath();
    std::vector<std::string> a = {path};
    if (fileSizeBlocks) {
      a = {"/bin/sh", "-c", "ulimit -f " + std::to_string(fileSizeBlocks) + " && exec \"$0\" \"$@\"", path};
      path = a[0];
    }
    a.insert(a.end(), args.begin(), args.end());
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty() && stdoutFd >= 0) {
      posix_spawn_file_actions_addopen(&actions, 2, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else if (!output.empty()) {
      posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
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
  pid_t pid() const { return pid_; }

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

// No display, one that does not answer, a window system Qt cannot start:
// each stops at once with the start's failure code and says why, never
// with Qt's abort.
TEST_F(ProgramTest, WithoutADisplayItStopsWithAnErrorCode) {
  const struct {
    const char* platform;
    const char* display;
    const char* says;
  } cases[] = {
      {"", "", "(DISPLAY is not set)"},
      {"xcb", "", "(DISPLAY is not set)"},
      {"", ":59871", "(the X display \":59871\" does not answer)"},
      {"no-such-platform", "", "(the window system could not be started)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "QT_QPA_PLATFORM=" << c.platform << " DISPLAY=" << c.display);
    const std::string output = (dir_ / "output.txt").string();
    Program p({{"QT_QPA_PLATFORM", c.platform},
               {"DISPLAY", c.display},
               {"WAYLAND_DISPLAY", ""},
               {"XDG_SESSION_TYPE", ""}},
              {"--log", (dir_ / "log.txt").string()}, output);
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.Wait(120), 2);
    const std::string text = ReadAll(output);
    EXPECT_NE(text.find(std::string("meshwright: no display to open its window on ") + c.says), std::string::npos)
        << text;
  }
}

TEST_F(ProgramTest, ClosingTheWindowEndsWithCodeZero) {
  xtest::Xvfb server("1024x768x24");
  if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start";
  const std::string log = (dir_ / "log.txt").string();
  // The loader reports what the program loads and unloads.
  const std::string loader = (dir_ / "loader").string();
  std::vector<std::pair<std::string, std::string>> vars = driver_watch::Env(loader);
  vars.insert(vars.end(), {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", server.display()}, {"WAYLAND_DISPLAY", ""}});
  Program p(vars, {"--log", log});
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
  // Qt's X connection ends at exit, and its GLX would unload Mesa's driver
  // with it, before the leak check: the program keeps the driver instead.
  const driver_watch::Report r = driver_watch::Read(loader, p.pid());
  ASSERT_TRUE(r.read);
  EXPECT_FALSE(r.started.empty()) << "no driver was loaded";
  EXPECT_TRUE(r.unloaded.empty()) << r.unloaded.front();
}

}  // namespace

namespace {

// The spider of assimp-testmodels: 200 units across, several materials,
// written by another program.
const std::string kSpider = "/usr/share/assimp/models/OBJ/spider.obj";

void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
}

// Runs the program on the server with a script; its exit code. Further
// variables, output and limit as Program takes them.
int RunScript(const std::string& display, const fs::path& script, const std::string& text,
              const std::string& log, const std::vector<std::pair<std::string, std::string>>& vars = {},
              const std::string& output = {}, int stdoutFd = -1, long fileSizeBlocks = 0) {
  WriteText(script, text);
  std::vector<std::pair<std::string, std::string>> all = {
      {"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}};
  all.insert(all.end(), vars.begin(), vars.end());
  Program p(all, {"--log", log, "--script", script.string()}, output, stdoutFd, fileSizeBlocks);
  if (stdoutFd >= 0) close(stdoutFd);
  EXPECT_TRUE(p.started());
  return p.Wait(240);
}

TEST_F(ProgramTest, OpenEditSaveRestartLoadAndShow) {
  if (!fs::exists(kSpider)) GTEST_SKIP() << "install assimp-testmodels (scripts/setup.sh)";
  xtest::Xvfb server("1024x768x24");
  if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start";
  const fs::path pkg = dir_ / "spider.tga";
  const fs::path before = dir_ / "before.txt", after = dir_ / "after.txt", shot = dir_ / "shot.png";
  const std::string log = (dir_ / "log.txt").string();

  // Open through the dialog, make the body's diffuse colour red through
  // the grid's colour row, save the package.
  ASSERT_EQ(RunScript(server.display(), dir_ / "one.txt",
                      "open-answer " + kSpider + "\n"
                      "click 1003\n"
                      "wait-frames 2\n"
                      "choose-material Skin\n"
                      "colour-answer 255 0 0\n"
                      "grid-double-click Diffuse\n"
                      "save-answer " + (dir_ / "spider").string() + "\n"
                      "click 1020\n"
                      "dump-materials " + before.string() + "\n"
                      "quit\n",
                      log),
            0)
      << ReadAll(log);
  ASSERT_TRUE(fs::exists(pkg)) << "the typed name gets the package's extension";
  const std::string saved = ReadAll(before.string());
  ASSERT_FALSE(saved.empty());
  // sRGB 255, 0, 0 is linear 1, 0, 0.
  EXPECT_NE(saved.find("Kd=1.0000,0.0000,0.0000"), std::string::npos) << saved;

  // A new run loads the package: the same materials, and the preview
  // shows the model.
  ASSERT_EQ(RunScript(server.display(), dir_ / "two.txt",
                      "open-answer " + pkg.string() + "\n"
                      "click 1021\n"
                      "wait-frames 5\n"
                      "dump-materials " + after.string() + "\n"
                      "screenshot " + shot.string() + "\n"
                      "quit\n",
                      log),
            0)
      << ReadAll(log);
  EXPECT_EQ(ReadAll(after.string()), saved);

  QImage image(QString::fromStdString(shot.string()));
  ASSERT_FALSE(image.isNull());
  // Kept beside the test to look at.
  std::error_code ec;
  fs::copy_file(shot, "meshwright_preview.png", fs::copy_options::overwrite_existing, ec);
  image = image.convertToFormat(QImage::Format_RGB32);
  // The preview is the left part of the window (the form, at least 250
  // wide and wider at a larger font, is at the right). Its background is
  // grey; the lit red material is not.
  int red = 0, grey = 0;
  const int right = image.width() - 400;
  for (int y = image.height() / 5; y < image.height() * 4 / 5; ++y)
    for (int x = 10; x < right; ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > c.green() + 60 && c.red() > c.blue() + 60) ++red;
      if (std::abs(c.red() - 89) <= 3 && c.red() == c.green() && c.green() == c.blue()) ++grey;
    }
  EXPECT_GT(red, 200) << "the model in the preview, red where its material was made red";
  EXPECT_GT(grey, 10000) << "the preview's clear colour around it";
}

// A scripted run goes past a notice (the spider away from its images:
// textures not found) and answers the question whether to replace a file;
// a reported failure still ends it with code 3. A declined replace leaves
// the first save's bytes, an accepted one writes the edited model's.
TEST_F(ProgramTest, ScriptGoesPastNoticesAndAnswersTheReplaceQuestion) {
  if (!fs::exists(kSpider)) GTEST_SKIP() << "install assimp-testmodels (scripts/setup.sh)";
  xtest::Xvfb server("1024x768x24");
  if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start";
  const fs::path spider = dir_ / "spider.obj";
  fs::copy_file(kSpider, spider);
  fs::copy_file(fs::path(kSpider).replace_extension(".mtl"), dir_ / "spider.mtl");
  const std::string log = (dir_ / "log.txt").string();
  auto save = [&](const std::string& typed) {
    return "save-answer " + (dir_ / typed).string() + "\nclick 1020\n";
  };
  ASSERT_EQ(RunScript(server.display(), dir_ / "run.txt",
                      "open-answer " + spider.string() + "\n"
                      "click 1003\n" +
                          save("first") + save("keep.png") + save("swap.png") +
                          "choose-material Skin\n"
                          "colour-answer 255 0 0\n"
                          "grid-double-click Diffuse\n" +
                          save("edited") +
                          "ask-answer no\n" + save("keep.png") +
                          "ask-answer yes\n" + save("swap.png") +
                          "quit\n",
                      log),
            0)
      << ReadAll(log);
  EXPECT_NE(ReadAll(log).find("notice: These textures were not found"), std::string::npos) << ReadAll(log);
  const std::string first = ReadAll((dir_ / "first.tga").string());
  const std::string edited = ReadAll((dir_ / "edited.tga").string());
  ASSERT_FALSE(first.empty());
  // Whole packages compared (their bytes would fill the report).
  ASSERT_FALSE(first == edited) << "the edit changes the package";
  EXPECT_TRUE(ReadAll((dir_ / "keep.png.tga").string()) == first) << "declined: left as it was";
  EXPECT_TRUE(ReadAll((dir_ / "swap.png.tga").string()) == edited) << "accepted: replaced";

  // A failure reported by a click still ends the run.
  EXPECT_EQ(RunScript(server.display(), dir_ / "fail.txt",
                      "open-answer " + (dir_ / "none.obj").string() + "\nclick 1003\nquit\n", log),
            3);
}

// As the host runs, a write into a pipe nobody reads, or past the file size
// limit, fails and is told, and the run goes on: a script's output into a
// closed pipe, a package save under `ulimit -f` (no partial file left), a
// model whose reader's result passes the limit. The folders of reads whose
// tool was killed go at the next start; those of a tool still running stay.
TEST_F(ProgramTest, AFailedWriteIsToldAndTheRunGoesOn) {
  if (!fs::exists(kSpider)) GTEST_SKIP() << "install assimp-testmodels (scripts/setup.sh)";
  xtest::Xvfb server("1024x768x24");
  if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start";
  const fs::path temp = dir_ / "tmp";
  fs::create_directories(temp);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string stale = "meshwright-read-" + std::to_string(gone) + "-AbCdEf";
  const std::string running = "meshwright-read-" + std::to_string(getpid()) + "-GhIjKl";
  const std::string other = "meshwright-read-notes";
  for (const std::string& name : {stale, running, other}) {
    fs::create_directories(temp / name);
    WriteText(temp / name / "out", "a read's result");
  }
  const fs::path pkg = dir_ / "spider.tga", notes = dir_ / "notes.tga";
  const fs::path before = dir_ / "before.txt", after = dir_ / "after.txt";
  WriteText(notes, "not a package");
  const std::string log = (dir_ / "log.txt").string();

  // Standard output into a pipe whose reader has gone, as `| head -1` leaves it.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  close(pipeEnds[0]);
  ASSERT_EQ(RunScript(server.display(), dir_ / "one.txt",
                      "open-answer " + notes.string() + "\n"
                      "expect-report is not a model package\n"
                      "click 1021\n"
                      "open-answer " + kSpider + "\n"
                      "click 1003\n"
                      "save-answer " + pkg.string() + "\n"
                      "click 1020\n"
                      "dump-materials " + before.string() + "\n"
                      "quit\n",
                      log, {{"TMPDIR", temp.string()}}, (dir_ / "errors.txt").string(), pipeEnds[1]),
            0)
      << ReadAll(log) << ReadAll((dir_ / "errors.txt").string());
  EXPECT_NE(ReadAll(log).find("(click): reported, as expected: \"" + notes.string() + "\" is not a model package."),
            std::string::npos)
      << ReadAll(log);
  // The reads' folders there (Qt keeps a folder of its own there too).
  auto reads = [&temp] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(temp))
      if (e.path().filename().string().rfind("meshwright-read-", 0) == 0) names.insert(e.path().filename().string());
    return names;
  };
  EXPECT_EQ(reads(), (std::set<std::string>{running, other}));
  ASSERT_TRUE(fs::exists(pkg));
  const uintmax_t pkgBytes = fs::file_size(pkg);

  // 128 KB: the log fits, the package and the model reader's result do not.
  constexpr long kBlocks = 256;
  ASSERT_GT(pkgBytes, uintmax_t(kBlocks) * 512);
  const fs::path copy = dir_ / "copy.tga";
  const std::string output = (dir_ / "output.txt").string();
  ASSERT_EQ(RunScript(server.display(), dir_ / "two.txt",
                      "open-answer " + pkg.string() + "\n"
                      "click 1021\n"
                      "save-answer " + copy.string() + "\n"
                      "expect-report File too large\n"
                      "click 1020\n"
                      "dump-materials " + after.string() + "\n"
                      "open-answer " + kSpider + "\n"
                      "expect-report file size limit\n"
                      "click 1003\n"
                      "quit\n",
                      log, {{"TMPDIR", temp.string()}}, output, -1, kBlocks),
            0)
      << ReadAll(log) << ReadAll(output);
  const std::string told = ReadAll(output);
  const std::string saveTold = "step 5 (click): reported, as expected: Cannot write \"" + copy.string() +
                               "\": cannot write " + copy.string() + ".";
  EXPECT_NE(told.find(saveTold), std::string::npos) << told;
  EXPECT_NE(told.find(".partial: File too large.\n"), std::string::npos) << told;
  EXPECT_NE(told.find("step 9 (click): reported, as expected: Cannot open the model \"" + kSpider +
                      "\": the model reader's result passes the file size limit (128 KB)\n"),
            std::string::npos)
      << told;
  EXPECT_FALSE(fs::exists(copy));
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().string().find(".partial"), std::string::npos) << e.path();
  // The package loaded whole before the failed save, and the run went on to
  // write its materials.
  EXPECT_EQ(ReadAll(after.string()), ReadAll(before.string()));
  EXPECT_FALSE(ReadAll(after.string()).empty());
  EXPECT_EQ(reads(), (std::set<std::string>{running, other}));
}

}  // namespace
