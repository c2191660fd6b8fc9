#include "script_run.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QMouseEvent>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "main_frame.h"
#include "meshwright_view.h"
#include "model_state.h"
#include "preview_window.h"
#include "property_grid_widget.h"
#include "rejix/tools.h"
#include "ui/dialogs.h"

namespace meshwright {

namespace {

constexpr int kStepMs = 50;
constexpr int kWaitLimitMs = 60000;

struct Step {
  std::string verb;
  std::vector<std::string> args;
  std::string rest;  // the text after the verb (paths may hold spaces)
};

class Session {
 public:
  Session(MainFrame& frame, std::vector<Step> steps) : frame_(frame), steps_(std::move(steps)) {
    ui::SetDialogs(&dialogs_);
  }
  ~Session() { ui::SetDialogs(nullptr); }

  void Next() {
    if (at_ >= steps_.size()) return;
    std::string error;
    const Step& s = steps_[at_];
    const bool done = Do(s, &error);
    if (!error.empty()) {
      std::fprintf(stderr, "Meshwright script, step %zu (%s): %s\n", at_ + 1, s.verb.c_str(), error.c_str());
      ReJIX::Tools::dbg::log("script step %zu (%s): %s", at_ + 1, s.verb.c_str(), error.c_str());
      QCoreApplication::exit(kScriptFailed);
      return;
    }
    if (done) {
      ++at_;
      waitedMs_ = 0;
    } else {
      waitedMs_ += kStepMs;
    }
    if (at_ < steps_.size()) QTimer::singleShot(kStepMs, [this] { Next(); });
  }

 private:
  // True when the step is over, false to be called again.
  bool Do(const Step& s, std::string* error) {
    MeshwrightView* view = frame_.View();
    if (s.verb == "open-answer") {
      dialogs_.openAnswers.push_back(s.rest);
    } else if (s.verb == "save-answer") {
      dialogs_.saveAnswers.push_back(s.rest);
    } else if (s.verb == "colour-answer") {
      const uint32_t r = std::stoul(s.args.at(0)), g = std::stoul(s.args.at(1)), b = std::stoul(s.args.at(2));
      dialogs_.colourAnswers.push_back((r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16);
    } else if (s.verb == "ask-answer") {
      dialogs_.askAnswers.push_back(s.args.at(0) == "yes");
    } else if (s.verb == "expect-report") {
      expectedReport_ = s.rest;
    } else if (s.verb == "click") {
      auto* button = qobject_cast<QAbstractButton*>(view->Control(std::stoi(s.args.at(0))));
      if (!button) return *error = "no button " + s.args.at(0), true;
      const size_t reports = dialogs_.reports.size(), notices = dialogs_.notices.size();
      Click(button, button->rect().center(), false);
      for (size_t i = notices; i < dialogs_.notices.size(); ++i)
        ReJIX::Tools::dbg::log("script step %zu (%s): notice: %s", at_ + 1, s.verb.c_str(),
                               dialogs_.notices[i].second.c_str());
      const std::string expected = std::exchange(expectedReport_, std::string());
      if (dialogs_.reports.size() == reports) {
        if (!expected.empty()) *error = "nothing reported; expected a report of \"" + expected + "\"";
      } else if (const std::string& said = dialogs_.reports.back().second;
                 expected.empty() || said.find(expected) == std::string::npos) {
        *error = "reported: " + said;
      } else {
        ReJIX::Tools::dbg::log("script step %zu (%s): reported, as expected: %s", at_ + 1, s.verb.c_str(),
                               said.c_str());
        std::printf("step %zu (%s): reported, as expected: %s\n", at_ + 1, s.verb.c_str(), said.c_str());
        std::fflush(stdout);
      }
    } else if (s.verb == "choose-material") {
      QComboBox* list = view->MaterialCombo();
      const int row = list->findText(QString::fromStdString(s.rest));
      if (row < 0) return *error = "no material \"" + s.rest + "\"", true;
      list->setCurrentIndex(row);  // as a choice in the list: the grid follows
    } else if (s.verb == "grid-double-click") {
      PropertyGridWidget* grid = view->Grid();
      const PropertyGrid& g = grid->Grid();
      int row = -1;
      for (int r = 0; r < g.RowCount() && row < 0; ++r)
        if (g.RowItem(r).label == s.rest) row = r;
      if (row < 0) return *error = "no grid row \"" + s.rest + "\"", true;
      const QRect r = grid->RowRect(row);
      const QPoint at(PropertyGrid::kIndent + 4, r.center().y());
      Click(grid->viewport(), at, false);
      Click(grid->viewport(), at, true);
    } else if (s.verb == "wait-frames") {
      const long long shown = frame_.Preview()->FramesShown();
      if (waitedMs_ == 0) framesAtStart_ = shown;
      if (shown - framesAtStart_ < std::stoll(s.args.at(0))) {
        if (waitedMs_ > kWaitLimitMs) *error = "the preview shows no frames";
        return false;
      }
    } else if (s.verb == "dump-materials") {
      QSaveFile out(QString::fromStdString(s.rest));
      const std::string text = DescribeMaterials();
      if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
          !out.commit())
        *error = "cannot write " + s.rest;
    } else if (s.verb == "screenshot") {
      QScreen* screen = frame_.screen();
      const QRect g = frame_.frameGeometry();
      const QPixmap shot = screen ? screen->grabWindow(0, g.x(), g.y(), g.width(), g.height()) : QPixmap();
      QSaveFile out(QString::fromStdString(s.rest));
      if (shot.isNull() || !out.open(QIODevice::WriteOnly) || !shot.save(&out, "PNG") || !out.commit())
        *error = "cannot write " + s.rest;
    } else if (s.verb == "quit") {
      frame_.close();
    }
    return true;
  }

  // A press and a release (or a double click and its release) at `at`.
  static void Click(QWidget* w, QPoint at, bool doubleClick) {
    const QPoint global = w->mapToGlobal(at);
    QMouseEvent press(doubleClick ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, at, global,
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
  }

  MainFrame& frame_;
  std::vector<Step> steps_;
  ui::ScriptedDialogs dialogs_;
  size_t at_ = 0;
  int waitedMs_ = 0;
  std::string expectedReport_;
  long long framesAtStart_ = 0;
};

std::unique_ptr<Session>& Current() {
  static std::unique_ptr<Session> s;
  return s;
}

}  // namespace

bool StartScript(MainFrame& frame, const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) return *error = "cannot read the script \"" + path + "\"", false;
  static const std::vector<std::pair<std::string, size_t>> known = {
      {"open-answer", 1}, {"save-answer", 1},    {"colour-answer", 3}, {"ask-answer", 1},
      {"click", 1},       {"expect-report", 1}, {"grid-double-click", 1}, {"choose-material", 1}, {"wait-frames", 1},
      {"dump-materials", 1}, {"screenshot", 1},   {"quit", 0}};
  std::vector<Step> steps;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    Step s;
    if (!(words >> s.verb)) continue;
    for (std::string w; words >> w;) s.args.push_back(w);
    const size_t start = line.find_first_not_of(" \t", line.find(s.verb) + s.verb.size());
    s.rest = start == std::string::npos ? "" : line.substr(start);
    while (!s.rest.empty() && (s.rest.back() == ' ' || s.rest.back() == '\t' || s.rest.back() == '\r'))
      s.rest.pop_back();
    bool ok = false;
    for (const auto& [verb, count] : known) ok = ok || (verb == s.verb && s.args.size() >= count);
    if (ok && (s.verb == "colour-answer" || s.verb == "click" || s.verb == "wait-frames")) {
      for (const std::string& a : s.args)
        ok = ok && a.size() <= 9 && a.find_first_not_of("0123456789") == std::string::npos;
    }
    if (ok && s.verb == "ask-answer") ok = s.args.size() == 1 && (s.args[0] == "yes" || s.args[0] == "no");
    if (!ok) return *error = "line " + std::to_string(n) + " of the script: \"" + line + "\"", false;
    steps.push_back(std::move(s));
  }
  Current() = std::make_unique<Session>(frame, std::move(steps));
  QTimer::singleShot(0, [] { Current()->Next(); });
  return true;
}

std::string DescribeMaterials() {
  const ModelState& s = State();
  if (!s.currentModel) return {};
  std::string out;
  char buf[512];
  for (const ReJIX::RE::PartMaterial* m : s.currentModel->GetMaterials()) {
    const ReJIX::RE::ParamsToDraw& p = *m->GetParamsToDraw();
    std::snprintf(buf, sizeof buf,
                  "%s program=%s Kd=%.4f,%.4f,%.4f,%.4f Ks=%.4f,%.4f,%.4f,%.4f Ke=%.4f,%.4f,%.4f "
                  "Spe=%.4f,%.4f,%.4f Rim=%.4f,%.4f,%.4f,%.4f\n",
                  m->GetName(), m->ProgramName().c_str(), p.Kd.x, p.Kd.y, p.Kd.z, p.Kd.w, p.Ks.x, p.Ks.y, p.Ks.z,
                  p.Ks.w, p.Ke.x, p.Ke.y, p.Ke.z, p.Spe.x, p.Spe.y, p.Spe.z, p.Rim.x, p.Rim.y, p.Rim.z, p.Rim.w);
    out += buf;
  }
  return out;
}

}  // namespace meshwright
