#include "app.h"

#include <QApplication>
#include <cstdio>

#include "init_renderer.h"
#include "main_frame.h"
#include "meshwright_view.h"
#include "model_reader.h"
#include "preview_window.h"
#include "rejix/tools.h"
#include "script_run.h"
#include "ui/dialogs.h"

namespace meshwright {

namespace dbg = ReJIX::Tools::dbg;

int Run(const std::string& logPath, const std::string& scriptPath) {
  UseEmbeddedShaders();
  MainFrame frame;
  dbg::CreateLog(logPath.empty() ? nullptr : logPath.c_str());
  if (const int stale = RemoveStaleReadFolders())
    dbg::log("removed %d folders of reads stopped with their tool", stale);
  frame.show();
  std::string error;
  if (!frame.Preview()->Attach(&error) ||
      !InitRenderer(Clock::System(), [&frame] { frame.View()->FillShaderList(); }, &error)) {
    dbg::log("%s", error.c_str());
    std::fprintf(stderr, "Meshwright: %s\n", error.c_str());
    // A headless platform has nobody to close a message box.
    const QString platform = QGuiApplication::platformName();
    if (platform != "offscreen" && platform != "minimal")
      ui::CurrentDialogs().Report(&frame, "Meshwright", error);
    return kStartFailed;
  }
  if (!scriptPath.empty() && !StartScript(frame, scriptPath, &error)) {
    dbg::log("%s", error.c_str());
    std::fprintf(stderr, "Meshwright: %s\n", error.c_str());
    return kScriptFailed;
  }
  return QApplication::exec();
}

}  // namespace meshwright
