#include "app.h"

#include <QApplication>

#include "init_renderer.h"
#include "main_frame.h"
#include "meshwright_view.h"
#include "preview_window.h"
#include "rejix/tools.h"
#include "ui/dialogs.h"

namespace meshwright {

namespace dbg = ReJIX::Tools::dbg;

int Run() {
  UseEmbeddedShaders();
  MainFrame frame;
  dbg::CreateLog();
  frame.show();
  std::string error;
  if (!frame.Preview()->Attach(&error) ||
      !InitRenderer(Clock::System(), [&frame] { frame.View()->FillShaderList(); }, &error)) {
    dbg::log("%s", error.c_str());
    ui::CurrentDialogs().Report(&frame, "Meshwright", error);
    return 2;
  }
  return QApplication::exec();
}

}  // namespace meshwright
