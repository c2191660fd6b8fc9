// A private Xvfb server for tests of window mode, and ways to find and wait
// for the X windows the stand-ins make on it. Include after the Windows and
// GL headers: Xlib's macros (None, Bool, Status...) clash with them.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace xtest {

// An Xvfb on a display number it picks itself, for this test only. When the
// constructor returns, a client has reached it: display() names a server
// that answers, or is empty when none could be started.
//
// Servers that other tests start and stop at the same time do not get in
// the way: -displayfd has each server take the first number whose socket it
// can bind, with no lock files; -nolisten unix leaves only the abstract
// socket, which goes with its server, so a dying server cannot unlink the
// socket file of a number another one has just taken (clients try the
// abstract socket first). -noreset: a server that resets when its last
// client leaves drops the connections that arrive meanwhile, as a program
// that checks the display, leaves and connects again would find.
class Xvfb {
 public:
  explicit Xvfb(const char* screen = "320x240x24") {
    // A window the program under test destroys while a test still asks about
    // it raises an X error; Xlib's default handler would exit the test
    // without its destructors, leaving this server (and ctest) waiting.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    for (int attempt = 0; attempt < kAttempts && display_.empty(); ++attempt) {
      Start(screen);
      if (!display_.empty() && !Answers(display_)) Stop();
    }
  }
  ~Xvfb() { Stop(); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return display_; }

 private:
  static constexpr int kAttempts = 3;
  static constexpr int kStartSeconds = 60;  // a loaded machine under the sanitizers

  void Start(const char* screen) {
    // Both ends close on exec: a server another thread starts meanwhile
    // must not hold this one's pipe open. Its own end is its fd 3.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                          "-nolisten", "unix", "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // The server is not ours to watch: a run of the test under LD_DEBUG
    // speaks of the test's own processes only (the server loads and unloads
    // its own GL driver).
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "LD_DEBUG", 8) != 0) env.push_back(*e);
    env.push_back(nullptr);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), env.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // The server writes its number, then a newline, once it listens; the
    // pipe ends without one when it gives up.
    std::string number;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    while (pid_ > 0 && number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[16];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, size_t(n));
    }
    close(fds[0]);
    if (number.find('\n') != std::string::npos) display_ = ":" + std::to_string(std::atoi(number.c_str()));
    else Stop();
  }

  // Whether a client of its own reaches the server on that display.
  static bool Answers(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    XCloseDisplay(x);
    return true;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
    display_.clear();
  }

  pid_t pid_ = 0;
  std::string display_;
};

// The top-level X window with this name, 0 when there is none.
inline Window FindXWindow(Display* x, const std::string& name) {
  Window root_return, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root_return, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* title = nullptr;
    if (XFetchName(x, children[i], &title) && title) {
      if (name == title) found = children[i];
      XFree(title);
    }
  }
  if (children) XFree(children);
  return found;
}

// The stand-ins draw and change their windows over their own X connection,
// which the server may serve after this one: ask again until the answer
// comes or `seconds` pass.
inline bool Eventually(Display* x, const std::function<bool()>& check, int seconds = 2) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    XSync(x, False);
    if (check()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Asks the window to close as a window manager does: WM_DELETE_WINDOW.
inline void RequestClose(Display* x, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, w, False, NoEventMask, &e);
  XSync(x, False);
}

}  // namespace xtest
