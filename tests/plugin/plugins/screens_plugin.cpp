// A high-score plug-in that draws over the host's 2D screens, in the host's
// overlay coordinates: a blue strip with the overlay pass, a magenta block
// over the pause screen and a pink block over the initials screen. It sets
// up its own state: the host may leave texture units on.
#include <GL/gl.h>

#include "JIX.h"
#include "windows.h"

namespace {
constexpr int kId = 0x4853;

void NoTextures() {
  using ActiveTexture = void(APIENTRY*)(GLenum);
  static const auto active =
      reinterpret_cast<ActiveTexture>(reinterpret_cast<void*>(wglGetProcAddress("glActiveTexture")));
  if (!active) return;
  for (GLenum unit = 3; unit + 1 > 0; --unit) {
    active(GL_TEXTURE0 + unit);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
  }
}

void Block(float r, float g, float b, float x0, float y0, float x1, float y1) {
  NoTextures();
  glDisable(GL_BLEND);
  glColor4f(r, g, b, 1);
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
}
}  // namespace

extern "C" {

void JIX_load(struct HINSTANCE__*) {
  JIX_menu_create(kId, "High scores", "Draws over the host's screens.");
  JIX_HighScoreBind(kId);
}

int JIX_IsHighScoreEnabled(void) { return 1; }
void JIX_DrawOverlay(void) { Block(0, 0, 1, 820, 300, 940, 324); }
void JIX_DrawPause(void) { Block(1, 0, 1, 470, 300, 560, 400); }
void JIX_DrawEnterInitials(void) { Block(1, 0, 0.5f, 200, 320, 320, 400); }

}  // extern "C"
