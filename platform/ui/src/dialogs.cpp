/*
 * Routes each question a command puts to the user to one current set of dialogs. CurrentDialogs
 * hands out the installed set, or a Qt set when none is installed. The Qt set runs modal dialogs
 * and turns their results into strings, booleans or packed colours, with an empty optional for
 * cancel. The scripted set records the request first and then takes the next answer from the queue
 * of that kind, without opening a window.
 */
#include "ui/dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace ui {

namespace {

// Not owned: an installed set must stay alive until another one, or null, replaces it.
Dialogs* g_installed = nullptr;

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

Dialogs& CurrentDialogs() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static QtDialogs qt;
  return g_installed ? *g_installed : qt;
}

void SetDialogs(Dialogs* d) { g_installed = d; }

std::string ApplyDefaultExtension(const std::string& typed, const std::string& extension) {
  if (extension.empty() || typed.empty()) return typed;
  const auto slash = typed.find_last_of('/');
  // Only the part after the last slash is searched for a dot: with the extension obj, /a.b/scene
  // becomes /a.b/scene.obj, while scene.v2 counts as having an extension and stays.
  const std::string name = slash == std::string::npos ? typed : typed.substr(slash + 1);
  if (name.find('.') != std::string::npos) return typed;
  return typed + "." + extension;
}

std::string QtDialogs::QtFilter(const std::vector<FileFilter>& filters) {
  QStringList parts;
  for (const FileFilter& f : filters) {
    QStringList patterns = Q(f.patterns).split(';', Qt::SkipEmptyParts);
    // To Qt, *.* matches only names that contain a dot, so it is turned into * to let names
    // without one through.
    for (QString& p : patterns)
      if (p == "*.*") p = "*";
    // Needed after the rewrite, since *.*;* now holds * twice.
    patterns.removeDuplicates();
    parts << Q(f.description) + " (" + patterns.join(' ') + ")";
  }
  return parts.join(";;").toStdString();
}

std::optional<std::string> QtDialogs::OpenFile(QWidget* owner, const OpenFileRequest& r) {
  QFileDialog d(owner);
  d.setAcceptMode(QFileDialog::AcceptOpen);
  d.setFileMode(r.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  d.setNameFilter(Q(QtFilter(r.filters)));
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
  return d.selectedFiles().front().toStdString();
}

std::optional<std::string> QtDialogs::SaveFile(QWidget* owner, const SaveFileRequest& r) {
  QFileDialog d(owner);
  d.setAcceptMode(QFileDialog::AcceptSave);
  d.setFileMode(QFileDialog::AnyFile);
  d.setNameFilter(Q(QtFilter(r.filters)));
  d.setDefaultSuffix(Q(r.defaultExtension));
  d.setOption(QFileDialog::DontConfirmOverwrite, !r.overwritePrompt);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
  return d.selectedFiles().front().toStdString();
}

bool QtDialogs::Ask(QWidget* owner, const std::string& title, const std::string& question) {
  // No is the default button, and every result other than Yes counts as no.
  return QMessageBox::question(owner, Q(title), Q(question), QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void QtDialogs::Report(QWidget* owner, const std::string& title, const std::string& message) {
  QMessageBox::warning(owner, Q(title), Q(message));
}

void QtDialogs::Inform(QWidget* owner, const std::string& title, const std::string& message) {
  QMessageBox::information(owner, Q(title), Q(message));
}

std::optional<uint32_t> QtDialogs::ChooseColour(QWidget* owner, uint32_t initial) {
  // QColorDialog keeps its custom colours for the run itself.
  const QColor start(int(initial & 0xFF), int((initial >> 8) & 0xFF), int((initial >> 16) & 0xFF));
  const QColor c = QColorDialog::getColor(start, owner, "Color");
  if (!c.isValid()) return std::nullopt;
  // Red goes into the lowest byte: red 255, green 128 and blue 0 give 0x000080FF.
  return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

std::optional<uint32_t> ScriptedDialogs::ChooseColour(QWidget*, uint32_t initial) {
  // Recorded before the queue is looked at, so a request that finds no answer is still on record.
  colourRequests.push_back(initial);
  if (colourAnswers.empty()) return std::nullopt;
  auto a = colourAnswers.front();
  colourAnswers.pop_front();
  return a;
}

std::optional<std::string> ScriptedDialogs::OpenFile(QWidget*, const OpenFileRequest& r) {
  opens.push_back(r);
  if (openAnswers.empty()) return std::nullopt;
  auto a = openAnswers.front();
  openAnswers.pop_front();
  return a;
}

std::optional<std::string> ScriptedDialogs::SaveFile(QWidget*, const SaveFileRequest& r) {
  saves.push_back(r);
  if (saveAnswers.empty()) return std::nullopt;
  auto a = saveAnswers.front();
  saveAnswers.pop_front();
  // An empty optional in the queue plays a cancel and has no name to extend.
  if (a) *a = ApplyDefaultExtension(*a, r.defaultExtension);
  return a;
}

bool ScriptedDialogs::Ask(QWidget*, const std::string&, const std::string& question) {
  questions.push_back(question);
  if (askAnswers.empty()) return false;
  const bool a = askAnswers.front();
  askAnswers.pop_front();
  return a;
}

void ScriptedDialogs::Report(QWidget*, const std::string& title, const std::string& message) {
  reports.emplace_back(title, message);
}

void ScriptedDialogs::Inform(QWidget*, const std::string& title, const std::string& message) {
  notices.emplace_back(title, message);
}

}  // namespace ui
