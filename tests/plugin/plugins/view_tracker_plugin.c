/* A head tracker in C that supplies the view itself (it exports
   JIX_updateVP): while it is the selected tracker, plug-ins draw at JIX's
   plug-in view size. */
#include "JIX.h"

void JIX_load(struct HINSTANCE__* jix) {
  (void)jix;
  JIX_menu_create(7, "View tracker", "Supplies its own view.");
}

void JIX_updateVP(const float* modelview, const float* projection, int eye) {
  (void)modelview, (void)projection, (void)eye;
}
