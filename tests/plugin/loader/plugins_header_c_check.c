/* The plug-in header as a C plug-in sees it: every family declared, and a
   plug-in's entry points defined against it. */
#include "JIX.h"

static double level = 1.0;

void JIX_load(struct HINSTANCE__* jix) {
  (void)jix;
  JIX_menu_create(20010, "C plug-in", "Built by a C compiler.");
  JIX_menu_add_param(20010, "Level %.1f", &level, 1.0, 10.0, "help");
  int sub = JIX_create_submenu();
  (void)JIX_menu_add_submenu(20010, "Sub", sub, "help");
  JIX_printf(0, 0, 1.0, 0, "%d", sub);
  JIX_hudDebug("%s", "text");
  void* p = JIX_menu_data_pointer(1);
  (void)p;
  const double dots[8] = {100.0, 200.0, -1.0, -1.0, 0.0, 0.0, 0.0, 0.0};
  JIX_push_raw_cam(dots, 1, dots, 1);
  JIX_PrintScroll("ticker", 0, 100);
}
