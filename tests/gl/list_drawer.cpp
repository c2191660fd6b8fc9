#include "list_drawer.h"

extern "C" void DrawListRange(GLuint first, int count) {
  for (int i = 0; i < count; ++i) {
    glPushMatrix();
    glCallList(first + i);
    glPopMatrix();
  }
}
