// The per-frame HUD: messages, the open menu page with its panel,
// breadcrumb and help, the debug panels and the cameras' calibration
// pattern. Runs in the end-of-frame pass, after BeginHudOverlay.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hud/draw_text.h"
#include "hud/host_displays.h"
#include "hud/menu.h"
#include "hud/messages.h"
#include "hud/placement.h"

struct RealitySettings;
struct Settings;
struct CameraPreset;

namespace hud {

// What the HUD drawing reaches outside the HUD. JIX's entry fills the links
// it has; a null link does nothing (or reads as the value noted).
struct DrawLinks {
  // The live records (null: their defaults; no camera preset is applied).
  const RealitySettings* reality = nullptr;
  const Settings* settings = nullptr;
  // Camera control: moves the camera to a preset.
  void (*goToCameraPreset)(const CameraPreset& preset) = nullptr;
  // Plug-in loader: a tracker plug-in draws the view itself (null: no).
  bool (*pluginViewActive)() = nullptr;
  void (*pluginsDrawOsd)() = nullptr;
  void (*pluginsHudDisplay)() = nullptr;
  // Stereo output: the eye's shift in window pixels, and its status lines
  // (drawn over the open menu where its texts leave room).
  void (*stereoPixelShift)(float& dx, float& dy) = nullptr;
  std::vector<HudMessage> (*stereoStatus)() = nullptr;
  // Renderer: the frame's view and projection (null: identity).
  const float* modelView = nullptr;
  const float* modelProjection = nullptr;
  // Head tracking: the player position of this frame (null: 0, 0, 0).
  void (*playerPosition)(double& x, double& y, double& z) = nullptr;
  // Camera images: when the last one was fetched (GetTimeMs; 0 never).
  double (*cameraImageTime)() = nullptr;
  // Tracking set-up HUD.
  void (*trackHudDraw)() = nullptr;
  void (*trackHudDrawMarker)(double x, double y) = nullptr;
  void (*trackHudDrawDebugPoints)() = nullptr;
  void (*trackHudResetCapture)() = nullptr;
  // The boxes of the texts trackHudDraw draws this frame, HUD units.
  void (*trackHudTextBoxes)(std::vector<ScreenBox>& out) = nullptr;
  // View: HUD units per table unit, the HUD's half height (null: 1 and 0),
  // and whether the host moves its own camera.
  double (*viewHudScale)() = nullptr;
  double (*viewHudHalfHeight)() = nullptr;
  bool (*hostCameraActive)() = nullptr;
  // Table file: the physics XML from the script and the XML path in force
  // (null or empty: none).
  const char* (*tableScriptXml)() = nullptr;
  const char* (*tableXmlPath)() = nullptr;
};
extern DrawLinks drawLinks;

// The HUD settings of the cabinet record (defaults without one).
struct HudSettings {
  int menuPosition = 0;  // 0 default, 1 small left, 2 small right
  float smallMenuScale = 0.8f;
  int flipMenu = 0;
  int menuFonts = 0;  // 0 the host's font, 1 the library's
  double screenDiagonalIn = 42.0;
  bool forceArcadeMode = false;
};
HudSettings ReadHudSettings();

// Display state, recomputed every frame.
extern int32_t displayMode;  // 0 default, 1 small left, 2 small right, 3 plug-in view
extern double* taggedPosition;  // the table point of the visible "#@25" line
extern int32_t checkerboardMode;
extern double checkerboardCornersMetres[4][2];
extern double checkerboardCornersHud[4][2];

void DrawHud();
// Draws messages over the game: each narrowed to the window, never under the
// host's text height unless it asks to be smaller, and where still too wide
// broken between words onto further lines, every line inside the window.
void DrawMessagesFitted(const std::vector<HudMessage>& messages);
// The debug panels' and the frame statistics' text goes through the HUD's
// text; JIX sets these as the debug log's printer when it loads.
void DebugTextLine(float x, float y, float scale, const char* line);
void DebugTextColour(int r, int g, int b, int a);
void DrawMenuPage();
bool PageHasBackItem(MenuPage page);
// The size at which a text drawn in the HUD's own frame is as tall on
// screen as the host's text: no menu text is drawn smaller.
double HostTextSize();

// A drawing a page's line asks for while the page is laid out (a graph
// beside the lines): drawn once, after the page's texts and the messages,
// with their boxes (HUD units) to keep off; it adds the box it took. The
// last asked of a frame is drawn.
using PageDrawing = void (*)(std::vector<ScreenBox>& taken);
void DrawAfterPage(PageDrawing drawing);

// The credit line of the help panel.
extern const char* const kCreditLine;
extern const char* const kVersionLine;

// Builds the breadcrumb of the menu stack from the end of `buffer`
// (`size` bytes, terminated); returns where it starts. Empty when the stack
// is empty.
char* BuildBreadcrumb(char* buffer, std::size_t size, CMenuBase* stack);

// Menu line layout for a view width / height: text size, line step and the
// base y of line 0.
struct MenuLineLayout {
  float size;
  int step;
  int baseY;
};
MenuLineLayout MenuLayoutFor(double aspect);

// The calibration pattern's 5 x 5 grid (row by row from the top left) and
// the kind of pattern a mode draws.
struct CheckerboardPattern {
  double p;         // 0.9 near, 0.3 far
  int topY;         // 120 near, 300 far
  int bottomEdge;   // 800 near, 1600 far
  bool discs;       // discs at the inner corners, else black squares
  uint8_t disc[4];  // disc colour
  int grid[25][2];
};
CheckerboardPattern CheckerboardFor(int mode);
void DrawCheckerboard(int mode, double screenDiagonalIn);

}  // namespace hud
