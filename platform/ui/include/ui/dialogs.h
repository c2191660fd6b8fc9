// The common dialogs Meshwright asks the user through: open and save file
// dialogs, a yes/no question, an error report and a notice. The program uses the Qt
// dialogs; tests install a scripted set that answers from a queue and
// records every request, so commands behind dialogs run unattended.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace ui {

// One filter of a file dialog: a description and its patterns
// ("3D Models", "*.obj;*.fbx").
struct FileFilter {
  std::string description;
  std::string patterns;
};

struct OpenFileRequest {
  std::vector<FileFilter> filters;
  bool mustExist = true;  // the path and the file must exist
};

struct SaveFileRequest {
  std::vector<FileFilter> filters;
  std::string defaultExtension;  // added to a name typed without one
  bool overwritePrompt = true;   // asks before an existing file is chosen
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen path; nothing when cancelled.
  virtual std::optional<std::string> OpenFile(QWidget* owner, const OpenFileRequest& r) = 0;
  virtual std::optional<std::string> SaveFile(QWidget* owner, const SaveFileRequest& r) = 0;
  // True for yes.
  virtual bool Ask(QWidget* owner, const std::string& title, const std::string& question) = 0;
  // A failure.
  virtual void Report(QWidget* owner, const std::string& title, const std::string& message) = 0;
  // What the user should know about a command that succeeded.
  virtual void Inform(QWidget* owner, const std::string& title, const std::string& message) = 0;
  // The colour chooser, starting at `initial` (0x00BBGGRR); the chosen
  // colour in the same form, nothing when cancelled. Its 16 custom colours
  // are kept for the whole run.
  virtual std::optional<uint32_t> ChooseColour(QWidget* owner, uint32_t initial) = 0;
};

// The dialogs in use (the Qt ones unless a test installed others).
Dialogs& CurrentDialogs();
// Installs `d` (not owned; null restores the Qt dialogs).
void SetDialogs(Dialogs* d);

// Qt file dialogs and message boxes.
class QtDialogs : public Dialogs {
 public:
  std::optional<std::string> OpenFile(QWidget* owner, const OpenFileRequest& r) override;
  std::optional<std::string> SaveFile(QWidget* owner, const SaveFileRequest& r) override;
  bool Ask(QWidget* owner, const std::string& title, const std::string& question) override;
  void Report(QWidget* owner, const std::string& title, const std::string& message) override;
  void Inform(QWidget* owner, const std::string& title, const std::string& message) override;
  std::optional<uint32_t> ChooseColour(QWidget* owner, uint32_t initial) override;
  // The filter string Qt expects: "3D Models (*.obj *.fbx);;All Files (*)".
  static std::string QtFilter(const std::vector<FileFilter>& filters);
};

// Answers from queues; an empty queue cancels (files) or says no (Ask).
// A save answer is what the user typed: the default extension is applied
// as the Qt dialog does (only to a name without an extension).
class ScriptedDialogs : public Dialogs {
 public:
  std::deque<std::optional<std::string>> openAnswers, saveAnswers;
  std::deque<bool> askAnswers;
  std::deque<std::optional<uint32_t>> colourAnswers;
  std::vector<uint32_t> colourRequests;  // the starting colours
  std::vector<OpenFileRequest> opens;
  std::vector<SaveFileRequest> saves;
  std::vector<std::string> questions;
  std::vector<std::pair<std::string, std::string>> reports;  // title, message
  std::vector<std::pair<std::string, std::string>> notices;  // title, message

  std::optional<std::string> OpenFile(QWidget* owner, const OpenFileRequest& r) override;
  std::optional<std::string> SaveFile(QWidget* owner, const SaveFileRequest& r) override;
  bool Ask(QWidget* owner, const std::string& title, const std::string& question) override;
  void Report(QWidget* owner, const std::string& title, const std::string& message) override;
  void Inform(QWidget* owner, const std::string& title, const std::string& message) override;
  std::optional<uint32_t> ChooseColour(QWidget* owner, uint32_t initial) override;
};

// What a save dialog returns for a typed name: the default extension is
// added when the file name has no extension of its own.
std::string ApplyDefaultExtension(const std::string& typed, const std::string& extension);

}  // namespace ui
