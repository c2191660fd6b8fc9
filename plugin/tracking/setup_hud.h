// The tracking set-up HUD: while the head-tracking and cabinet set-up pages
// are open, a small wireframe of the physical set-up (screen, cabinet or
// monitor, the table box, the main light, the player), the tracking cameras'
// pictures and dots, and the step-by-step texts of the board capture and the
// three-point measurement; plus the callbacks of those pages. Everything
// runs on the host's render thread inside the HUD pass, in HUD units (1080
// across, y up).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hud/host_displays.h"
#include "settings/player_position.h"

namespace trackhud {

// ---------------------------------------------------------------------------
// The wireframe's primitives, recorded in set-up coordinates (table units,
// x across the screen, y up, z towards the player, origin at the screen's
// centre) and drawn through the view-projection.

struct Line {
  float a[3], b[3];
  uint8_t colour[4];
};
struct Arrow {
  float a[3], b[3];
  uint8_t colour[4];
  int32_t flags;  // 1 head at b, 2 head at the start, 4 upright extension, 8 sideways extension
};
struct Triangle {
  float a[3], b[3], c[3];
  uint8_t colour[4];
};
struct Disc {
  float centre[3];
  int32_t spokes;
  double radius, spokeFrom, spokeTo;  // inches
  double spokeOffset;                 // radians
  uint8_t spokeColour[4], fill[4], outline[4];
};

// The four lists and the transform applied while recording. Capacity is kept
// from frame to frame.
struct Scene {
  std::vector<Line> lines;
  std::vector<Arrow> arrows;
  std::vector<Triangle> triangles;
  std::vector<Disc> discs;
  float transform[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // rows, then translation
  double unitsPerInch = 1.0;  // disc radii in table units per inch
  void Clear();
  void SetIdentity();
  void Add(const float a[3], const float b[3], const uint8_t colour[4]);
  void AddArrow(const float a[3], const float b[3], int32_t flags);
  void Add(const float a[3], const float b[3], const float c[3], const uint8_t colour[4]);
  void AddDisc(const float centre[3], int32_t spokes, double radius, double spokeFrom, double spokeTo,
               double offset, const uint8_t spokeColour[4], const uint8_t fill[4], const uint8_t outline[4]);
};
extern Scene Lists;

// A side-view point: u along z (towards the player), v up; inches.
struct SidePoint {
  double u, v;
};
// An outline in the side view extruded across x from x0 to x1 (inches,
// scaled by the scene's units per inch): every edge gives a line at each end,
// a line along x at its first point and two side triangles; the outline's
// triangles are recorded at both ends. A closed outline has an edge from its
// last point back to its first; an open one (a single edge, say) does not.
void AddPrism(Scene& s, const SidePoint* points, const int* loop, int loopCount, const int (*tris)[3],
              int triCount, double x0, double x1, const uint8_t line[4], const uint8_t fill[4],
              bool closed = true);

// Everything the scene is built from, read from the live records each frame.
struct SceneInputs {
  double screenDiagonalIn = 42.0;
  double viewWidth = 1024.0, viewHeight = 768.0;  // host view after rotation
  int32_t cabinetMode = 0;                         // 0 cabinet, 1 desktop
  double frontGlassPos = 0.0, rearGlassPos = 0.0;
  double frontCabHeight = 42.0, rearCabHeight = 42.0;
  double screenAngleDeg = 0.0;
  double shiftY = 0.0;
  double tableWidth = 0.0, tableLength = 0.0, heightA = 0.0, heightB = 0.0;
  double unitsPerInch = 0.0;
  double tablePose[9] = {0, 0, 0, 1, 1, 1, 0, 0, 0};
  double mainLight[3] = {0, 0, 0};
  bool lightLocked = false;
  PlayerPosition live;        // tracking::GetPlayerPosition
  PlayerPosition staticCam;   // the static camera (or the Cam X line's point)
  double rayAngle = 0.0;
  int highlight = 0;          // 0 to 5
};

// Records the set-up scene. False, with the lists empty, when the cabinet's
// glass positions and heights give no screen slope (or the screen has no
// size): nothing is drawn then.
bool BuildScene(const SceneInputs& in, Scene& s);

// The screen's slope in radians; false when there is none.
bool ScreenAngle(const SceneInputs& in, double& e);

// ---------------------------------------------------------------------------
// View and transition. Matrices are column-major 4 x 4; a point's HUD
// position is the first two components of the product.

void LookFrom(const double k[3], float out[16]);
// Fits every projected primitive into the rectangle (uniform scale, centred).
void FitView(const Scene& s, const float look[16], double x, double y, double w, double h, float out[16]);
bool SameMatrix(const float a[16], const float b[16]);

struct Transition {
  float target[16], start[16], shown[16];
  double kept[3] = {1, 0, 0};
  uint32_t startMs = 0;
  Transition();
};
extern Transition View;
// One frame: the wanted direction d, the clock, the scene to fit.
void StepTransition(Transition& t, const double d[3], uint32_t now, const Scene& s);
// The viewing direction of a tag's first digit (0 to 2; others read as 0).
void Direction(int digit, double d[3]);
// Tag characters to (direction, highlight); anything outside the tables is 0.
void ReadTag(const char tag[2], int& direction, int& highlight);

// The segments (x0, y0, x1, y1) of a dimension arrow from A to B in HUD
// units; returns how many (at most 7).
int ArrowSegments(double ax, double ay, double bx, double by, int32_t flags, float out[7][4]);

// The spoke lines of a disc around its HUD centre (x0, y0, x1, y1, at most
// 64 + 1); returns how many. A disc without spokes has none.
int SpokeSegments(const Disc& d, double unitsPerInch, double cx, double cy, float out[][4], int max);

// Draws the lists through the view-projection (GL).
void DrawLists(const Scene& s, const float viewProjection[16]);

// ---------------------------------------------------------------------------
// Pages and steps.

// The camera-view kind of the open page, looking back through the page
// history while it is a set-up kind (2 to 4), at most seven pages.
int GetPageKind();

// Where the texts go (GL mark-up text unless a test replaces it).
extern void (*Text)(double x, double y, float size, const uint8_t colour[4], const char* text);

// The set-up step counter shared by the board page and the three-point page,
// and the time of its last change (timeGetTime).
extern int32_t Step;
extern uint32_t StepTimer;
// Why the last three captures were refused (empty when they were not); the
// three-point page shows it until the next capture or until it closes.
extern std::string Refusal;

void DrawBoardPage();
void DrawThreePointPage();
void DrawCameraView(int camera);
void DrawWiiMoteViews();
// The boxes of the set-up views' and steps' texts this frame draws, HUD
// units: the menu keeps clear of them.
void SetupTextBoxes(std::vector<hud::ScreenBox>& out);
void DrawPluginCameraView();
void DrawSetup();

// The camera picture of an image (0, 1 the tracking cameras, 2 a plug-in's);
// 0 when none. Set by JIX's entry.
extern unsigned (*CameraTexture)(int image);

// ---------------------------------------------------------------------------
// Entries.

void Draw();
void DrawMarker(double x, double y);
void DrawDebugPoints();
// The menu closed: the capture starts again next time.
void ResetCapture();

// Menu callbacks of the set-up pages.
void OnCapturePoint();
void OnToggleCams();
void OnResetCalibration();
void OnSaveWiiMoteCams();
void OnViewSettingsChanged(int32_t change);
void OnSettingsPageChanged();

// Everything back to load time (tests).
void ResetForTests();

// The overlay's matrix stack: 3 x 3 matrices (column-major), made with one
// identity when the library loads. Nothing draws through it yet.
using OverlayMatrix = std::array<double, 9>;
const std::vector<OverlayMatrix>& OverlayMatrices();
// Pushes one identity.
void PushMatrix();

}  // namespace trackhud
