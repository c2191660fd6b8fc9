// pinball-host with --window on a private Xvfb, played as a person plays it:
// real key events on its game window (XTest) work the flippers, and closing
// the window (WM_DELETE_WINDOW, as a window manager sends it) ends the game
// the host's own way: exit code 0, the engine closed, JIX's game end run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host_runner.h"
#include "tablebuilder/table_builder.h"
// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using host_runner::ReadText;

const char kGameTitle[] = "Future Pinball - \xA9 2008 BSP Software Design Solutions";
constexpr int kSlow = 120;  // seconds: the host under the sanitizers starts slowly

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One windowed host on its own server; killed at the end if it is still there.
class WindowedHost {
 public:
  WindowedHost(const std::string& name, std::vector<std::string> args,
               const std::map<std::string, std::string>& extra_env = {})
      : dir_(host_runner::FreshDir("window", name)) {
    if (server_.display().empty()) return;
    std::map<std::string, std::string> env = host_runner::HostEnvironment(dir_);
    env["DISPLAY"] = server_.display();
    for (const auto& [k, v] : extra_env) env[k] = v;
    const fs::path table = host_runner::WriteTable(dir_, tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys), "demo.fpt");
    args.insert(args.begin(), {PINBALL_HOST_PATH, "--table", table.string(), "--window", "--frames", "1000000"});
    pid_ = host_runner::Start(args, env, log().string());
    x_ = XOpenDisplay(server_.display().c_str());
  }
  ~WindowedHost() {
    if (pid_) host_runner::Wait(pid_, 1);
    if (x_) XCloseDisplay(x_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  bool running() const { return pid_ && x_; }
  Display* x() const { return x_; }
  const fs::path& dir() const { return dir_; }
  fs::path log() const { return dir_ / "log.txt"; }
  std::string LogText() const { return ReadText(log()); }

  // The game window, once it shows, with the keyboard focus on it (there is
  // no window manager to give it).
  Window GameWindow() {
    Window w = 0;
    XWindowAttributes attrs{};
    const bool shown = xtest::Eventually(
        x_,
        [&] {
          w = xtest::FindXWindow(x_, kGameTitle);
          return w && XGetWindowAttributes(x_, w, &attrs) && attrs.map_state == IsViewable;
        },
        kSlow);
    if (!shown) return 0;
    XSetInputFocus(x_, w, RevertToParent, CurrentTime);
    XSync(x_, False);
    return w;
  }

  // Waits until the host's output holds `what` `times` times.
  bool LogShows(const std::string& what, int times = 1) {
    return xtest::Eventually(x_, [&] { return Count(LogText(), what) >= times; }, kSlow);
  }

  void Key(KeySym sym, bool press) {
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, sym), press ? True : False, 0);
    XSync(x_, False);
  }

  host_runner::Exit CloseAndWait(Window w) {
    xtest::RequestClose(x_, w);
    const host_runner::Exit e = host_runner::Wait(pid_, kSlow);
    pid_ = 0;
    return e;
  }

 private:
  xtest::Xvfb server_{"1024x768x24"};
  fs::path dir_;
  pid_t pid_ = 0;
  Display* x_ = nullptr;
};

// The right Shift key held on the window raises the right flipper through
// the key state, the script's key event and its SolenoidOn; closing the
// window with the key still held ends the game there, through the host's
// normal end (the engine's Close sees the angles the game left).
TEST(HostWindow, KeysWorkTheFlippersAndClosingEndsTheGame) {
  const fs::path trace = fs::path(testing::TempDir()) / ("window_script_" + std::to_string(getpid()) + ".txt");
  WindowedHost host("keys", {"--load", SCRIPT_PLUGIN_PATH}, {{"HOST_SCRIPT_TRACE_FILE", trace.string()}});
  if (!host.running()) GTEST_SKIP() << "Xvfb could not start";
  const Window game = host.GameWindow();
  ASSERT_NE(game, 0u) << host.LogText();
  ASSERT_TRUE(host.LogShows("AddDebugText: Timer: 1")) << host.LogText();

  host.Key(XK_Shift_R, true);
  ASSERT_TRUE(host.LogShows("AddDebugText: Key pressed: 161 (1)")) << host.LogText();
  // Half a second of play later (one more beat) the flipper is up.
  const int beats = Count(host.LogText(), "AddDebugText: Timer: ");
  ASSERT_TRUE(host.LogShows("AddDebugText: Timer: ", beats + 1)) << host.LogText();

  const host_runner::Exit e = host.CloseAndWait(game);
  const std::string log = host.LogText();
  EXPECT_TRUE(e.exited) << "signal " << e.signal << "\n" << log;
  EXPECT_EQ(e.code, 0) << log;
  EXPECT_NE(log.find("a window was closed: the game ends"), std::string::npos) << log;
  EXPECT_NE(log.find("physics: "), std::string::npos) << log;

  std::map<std::string, int> angle;
  bool closed = false;
  for (const std::vector<std::string>& l : host_runner::ReadFields(trace)) {
    if (l.size() == 3 && l[0] == "FlipperAngle") angle[l[1]] = std::stoi(l[2]);
    if (!l.empty() && l[0] == "Close") closed = true;
  }
  std::error_code ec;
  fs::remove(trace, ec);
  EXPECT_TRUE(closed) << "the engine was closed at the game's end";
  // Right flipper: start -120, swing 60, held up. Left: at rest.
  EXPECT_EQ(angle["RightFlipper"], -60);
  EXPECT_EQ(angle["LeftFlipper"], 120);
}

// JIX loaded: closing the window runs its game end once, after the game's
// frames, and the host still ends with 0.
TEST(HostWindow, ClosingTheWindowRunsJixsGameEnd) {
  const fs::path record = fs::path(testing::TempDir()) / ("window_hub_" + std::to_string(getpid()) + ".txt");
  const fs::path jix_dir = host_runner::FreshDir("window", "jix_install");
  const host_runner::RemoveAtEnd cleanup{jix_dir};
  const fs::path jix = jix_dir / "libJIX.so";
  fs::copy_file(JIX_LIBRARY_PATH, jix, fs::copy_options::overwrite_existing);
  WindowedHost host("jix", {"--load", jix.string(), "--load", HUB_RECORDER_PATH},
                    {{"JIX_HUB_RECORD", record.string()}});
  if (!host.running()) GTEST_SKIP() << "Xvfb could not start";
  const Window game = host.GameWindow();
  ASSERT_NE(game, 0u) << host.LogText();
  ASSERT_TRUE(host.LogShows("AddDebugText: Timer: 1")) << host.LogText();

  const host_runner::Exit e = host.CloseAndWait(game);
  const std::string log = host.LogText();
  EXPECT_TRUE(e.exited) << "signal " << e.signal << "\n" << log;
  EXPECT_EQ(e.code, 0) << log;
  const std::string steps = ReadText(record);
  std::error_code ec;
  fs::remove(record, ec);
  EXPECT_EQ(Count(steps, "OnGameRenderingStart\n"), 1) << steps.substr(0, 2000);
  EXPECT_EQ(Count(steps, "OnGameRenderingEnd\n"), 1) << steps.substr(0, 2000);
  EXPECT_GT(steps.rfind("OnGameRenderingEnd\n"), steps.rfind("swap\n"));
}

}  // namespace
