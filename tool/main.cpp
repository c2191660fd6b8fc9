// Meshwright: imports models, edits their materials and saves them as
// packages that JIX loads from a table's images.
#include <QApplication>

#include "app.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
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
