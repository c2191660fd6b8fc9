// Meshwright: imports models, edits their materials and saves them as
// packages that JIX loads from a table's images.
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app.h"
// After Qt's headers: Xlib's macros (None, KeyPress, ...) clash with Qt's names.
#include <X11/Xlib.h>

namespace {

// The value given to one of Qt's own options ("-platform NAME", also with two
// dashes), or null.
const char* QtOption(int argc, char** argv, const char* name) {
  const char* found = nullptr;
  for (int i = 1; i + 1 < argc; ++i) {
    const char* a = argv[i];
    if (a[0] == '-' && a[1] == '-') ++a;
    if (std::strcmp(a, name) == 0) found = argv[i + 1];
  }
  return found;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Why Qt could not open a window here, or empty when it may. Qt's X11
// platform aborts the process when it cannot reach the display, so that one
// is tried first; any other platform is left to Qt (and to the guard in main).
// The connection that tried is handed back in `held`, to be closed once Qt
// has its own: a server whose last client leaves resets, and drops the
// connections that come meanwhile, Qt's among them.
std::string NoDisplay(int argc, char** argv, Display** held) {
  std::string platforms = Env("QT_QPA_PLATFORM");
  if (const char* p = QtOption(argc, argv, "-platform")) platforms = p;
  // Unset, Qt may take Wayland when a compositor is there.
  if (platforms.empty() && !Env("WAYLAND_DISPLAY").empty()) return {};
  if (platforms.empty()) platforms = "xcb";
  // "name:arguments;fallback": one platform that is not X11 is left to Qt.
  for (std::size_t at = 0; at <= platforms.size();) {
    std::size_t end = platforms.find(';', at);
    if (end == std::string::npos) end = platforms.size();
    const std::string entry = platforms.substr(at, end - at);
    if (entry.substr(0, entry.find(':')) != "xcb") return {};
    at = end + 1;
  }
  const char* option = QtOption(argc, argv, "-display");
  const std::string display = option ? option : Env("DISPLAY");
  if (display.empty()) return "DISPLAY is not set";
  *held = XOpenDisplay(display.c_str());
  if (!*held) return "the X display \"" + display + "\" does not answer";
  return {};
}

void TellNoDisplay(const std::string& why) {
  std::fprintf(stderr,
               "meshwright: no display to open its window on (%s); `xvfb-run -a meshwright` gives it a "
               "virtual one\n",
               why.c_str());
}

QtMessageHandler qtHandler = nullptr;

// While the application starts: Qt's own fatal message (a platform plug-in
// that cannot start) ends the program with the start's failure code, not an
// abort.
void StartMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (qtHandler) qtHandler(type, context, text);
  if (type == QtFatalMsg) {
    TellNoDisplay("the window system could not be started");
    std::fflush(stderr);
    std::_Exit(meshwright::kStartFailed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A write past a file size limit, or into a pipe whose reader has gone,
  // fails and is told as any failed write; by default either signal would
  // end the program in the middle of a save, its work lost.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  Display* held = nullptr;
  if (const std::string why = NoDisplay(argc, argv, &held); !why.empty()) {
    TellNoDisplay(why);
    return meshwright::kStartFailed;
  }
  qtHandler = qInstallMessageHandler(StartMessages);
  QApplication app(argc, argv);
  if (held) XCloseDisplay(held);
  qInstallMessageHandler(qtHandler);
  QApplication::setApplicationName("Meshwright");
  // --log FILE: where the rendering library's log goes; --script FILE: an
  // unattended session.
  const QStringList args = QApplication::arguments();
  auto option = [&args](const char* name) {
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toStdString() : std::string();
  };
  return meshwright::Run(option("--log"), option("--script"));
}
