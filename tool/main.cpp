// Meshwright: imports models, edits their materials and saves them as
// packages that JIX loads from a table's images.
#include <QApplication>

#include "app.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Meshwright");
  return meshwright::Run();
}
