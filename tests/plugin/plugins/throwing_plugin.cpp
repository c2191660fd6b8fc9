// Builds a menu, then fails inside JIX_load.
#include <stdexcept>

#include "JIX.h"
#include "record.h"

extern "C" {

void JIX_load(struct HINSTANCE__*) {
  Record("throws|JIX_load");
  JIX_menu_create(20002, "Throwing", "Fails to load.");
  JIX_menu_add_info(20002, "#cf0f#THROWING LINE");
  throw std::runtime_error("plug-in set-up failed");
}

void JIX_PluginStart(void) { Record("throws|JIX_PluginStart"); }
void JIX_unload(void) { Record("throws|JIX_unload"); }

}  // extern "C"
