/*
 * Fills four small pages during static initialisation: renderer statistics, reflection settings,
 * draw mode and font look. Their lines point straight at live variables, so edits and readouts
 * need no copying. The reflections page is the exception: its choices are plain indexes, and its
 * title hook turns them into the vectors and matrix the renderer's variables hold.
 */
#include "menus/dev_pages.h"

#include <algorithm>
#include <cmath>

#include "hud/draw_text.h"
#include "hud/menu.h"
#include "menus/basic_menu.h"  // SyncLightSystem
#include "menus/later_pages.h"
#include "menus/page_items.h"
#include "render/router/draw_choice.h"  // RE::DevDrawMode
#include "render/router/renderer.h"     // RE::ReflectionRotation, MReflectionRotation
#include "render/router/routed_gl.h"    // RE::RouterFrameStats
#include "settings/settings.h"

namespace hud {
// Each size equals the number of entries in the list given to Fill, with Last() counted where the
// list has one.
CMenuBase* statsPage[7];
CMenuBase* reflectionsPage[8];
CMenuBase* devDrawModePage[4];
CMenuBase* fontsPage[11];
}  // namespace hud

namespace menus {

int32_t semRot = 0, semSub = 0, semAxis = 2;

bool UpdateReflectionRotation() {
  // Maps the choice index to its label's value: 0 to +1, 1 to -1 and 2 to 0, which blanks the
  // first row.
  const float sign = semSub == 0 ? 1.0f : (semSub == 1 ? -1.0f : 0.0f);
  const int axis = std::clamp(semAxis, 0, 2);
  for (int k = 0; k < 3; ++k) {
    // Row 0 gets the signed axis and row 1 the same axis unsigned. With axis Y and "-1" they are
    // (0, -1, 0) and (0, 1, 0).
    RE::ReflectionRotation[0][k] = k == axis ? sign : 0.0f;
    RE::ReflectionRotation[1][k] = k == axis ? 1.0f : 0.0f;
  }
  // The first four entries use the first pair of numbers and the last four the second pair, each
  // with every combination of signs.
  static const float kRotations[8][4] = {{1, 1, 0, 0},  {-1, 1, 0, 0}, {1, -1, 0, 0}, {-1, -1, 0, 0},
                                         {0, 0, 1, 1},  {0, 0, -1, 1}, {0, 0, 1, -1}, {0, 0, -1, -1}};
  std::copy(kRotations[std::clamp(semRot, 0, 7)], kRotations[std::clamp(semRot, 0, 7)] + 4,
            RE::ReflectionRotation[2]);
  // A turn about x by the camera's angle in the y-z plane (column-major).
  const double a = std::atan2(LiveSettings.staticCam[1], LiveSettings.staticCam[2]);
  const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
  const float m[9] = {1, 0, 0, 0, c, s, 0, -s, c};
  std::copy(m, m + 9, RE::MReflectionRotation);
  return true;
}

namespace {

using namespace items;

const char* kDrawModes[] = {"ordinary >", "< grey >", "< normals >", "< grey+normals"};
const char* kSemRot[] = {"0", "1", "2", "3", "4", "5", "6", "7"};
const char* kSemSub[] = {"+1", "-1", "0"};
const char* kSemAxis[] = {"X", "Y", "Z"};
const char* kLightSystems[] = {"JIX initial release >", "< New Light System >", "< FP Original >",
                               "< New Renderer"};

// Passes the value's address, so the line shows the current number without being rebuilt.
hud::CMenuBase* Readout(const char* format, double* value) {
  return new hud::CMenuPoint(format, value, nullptr, nullptr, nullptr, nullptr);
}

// N comes from the braced list, but the page is a bare pointer, so the compiler can't notice a
// list longer than its array.
template <int N>
void Fill(hud::CMenuBase** page, hud::CMenuBase* const (&items)[N]) {
  for (int i = 0; i < N; ++i) page[i] = items[i];
}

struct Pages {
  Pages() {
    double* stats = RE::RouterFrameStats;
    Fill(hud::statsPage, {Info("STATS#m350#"), Back("back to previous menu#m350#"),
                          Readout("#-Draw calls:#r225##+ #cfff#%.0f", &stats[0]),
                          Readout("#-Invisible objects:#r225##+ #cfff#%.0f", &stats[1]),
                          Readout("#-Vertex structure changes:#r225##+ #cfff#%.0f", &stats[2]),
                          Readout("#-GLSL program changes:#r225##+ #cfff#%.0f", &stats[3]), Last()});
    Fill(hud::reflectionsPage,
         {Info("Reflections#m350#", UpdateReflectionRotation), Back("back to previous menu#m350#"),
          Choice("#-SEM Rot:#r165##+ #cfff#%s", &semRot, kSemRot, true),
          Choice("#-SEM Sub:#r165##+ #cfff#%s", &semSub, kSemSub, true),
          Choice("#-SEM Axis:#r165##+ #cfff#%s", &semAxis, kSemAxis, true),
          Choice("#-Light System:#r165##+ #cfff#%s", &LiveSettings.lightSystem, kLightSystems, false, nullptr,
                 SyncLightSystem),
          Back("back to previous menu#m350#"), Last()});
    Fill(hud::devDrawModePage,
         {Info("DEV draw mode#m350#"),
          Choice("#-Draw mode:#r165##+ #cfff#%s", &RE::DevDrawMode, kDrawModes, false, "Works only with New Renderer"),
          Back("back to previous menu#m350#"), Last()});
    // The reference saves typing only; the lines store addresses inside hud::fontStyle itself, so
    // changes take effect there directly.
    hud::HudFontStyle& f = hud::fontStyle;
    Fill(hud::fontsPage,
         {Info("Fonts#m350#"), Back("back to previous menu#m350#"),
          Number("#-Size:#r165##+ #cfff#%.2f", &f.size, 0.1, 1.0, nullptr, nullptr, 'f'),
          Number("#-Spacing:#r165##+ #cfff#%.2f", &f.spacing, 0.1, 1.0, nullptr, nullptr, 'f'),
          Number("#-Padding Top:#r165##+ #cfff#%.3f", &hud::fontPaddingTop, 0.005, 0.05, nullptr, nullptr, 'f'),
          Number("#-Outline Color:#r165##+ #cfff#%.2f", &hud::fontOutline, 0.05, 0.2, nullptr, nullptr, 'f'),
          new hud::CMenuRGBA("#-Edges:#r165##+ #cfff#%d#r45#%d#r45#%d#r45#%d", hud::fontEdges, nullptr, nullptr),
          Number("#-Dropshadow X:#r165##+ #cfff#%.2f", &f.shadowX, 0.01, 0.1, nullptr, nullptr, 'f'),
          Number("#-Dropshadow Y:#r165##+ #cfff#%.2f", &f.shadowY, 0.01, 0.1, nullptr, nullptr, 'f'),
          Back("back to previous menu#m350#"), Last()});
  }
} g_pages;

}  // namespace
}  // namespace menus
