/*
 * Draws the HUD's tracking set-up pages: a wire model of cabinet, table and player, the camera
 * views, and the calibration steps. Draw chooses by page kind. For the model, DrawSetup gathers
 * the settings, BuildScene records shapes into Lists, StepTransition fits and blends the view
 * matrix, and DrawLists projects the shapes and sends them to OpenGL. The calibration pages share
 * Step and StepTimer: the board page advances as it is drawn, while the three-point page waits for
 * OnCapturePoint. Dots and board samples are read under DotsMutex. Texts are placed by the same
 * functions for drawing and for SetupTextBoxes, so the reported boxes fit what is drawn.
 */
#include "tracking/setup_hud.h"

#include <GL/gl.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "files/fpt_file_reader/table_info.h"
#include "hud/draw_text.h"
#include "hud/hud_draw.h"
#include "hud/markup.h"
#include "hud/menu.h"
#include "hud/navigation.h"
#include "tracking/config_files.h"
#include "core/config_path.h"
#include "settings/host_player_settings.h"
#include "settings/settings.h"
#include "tracking/calibration_files.h"
#include "tracking/camera_dots.h"
#include "tracking/debug_points.h"
#include "tracking/player.h"
#include "settings/reality_settings.h"
#include "tracking/samples.h"
#include "tracking/stereo_calibration.h"
#include "tracking/view.h"
#include "tracking/wiimote_cams.h"
#include "wiimote.h"

namespace trackhud {

Scene Lists;
Transition View;
// Shared by both calibration pages. On the three-point page 0 to 2 are the points and 3 means
// finished; on the board page it runs from 0 to 6. Draw sets it back to 0 while neither page is
// open.
int32_t Step = 0;
// A timeGetTime value from which the pages measure their waits. Differences are taken unsigned, so
// they stay right when the millisecond counter wraps.
uint32_t StepTimer = 0;
// Why the last three-point capture was refused, or empty. StepLines shows it below the step text
// until the next stored capture or until the page is left.
std::string Refusal;
// May be null, and then no camera picture is drawn. Images 0 and 1 are asked for by the two camera
// views, image 2 by the plug-in view.
unsigned (*CameraTexture)(int image) = nullptr;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

void Copy4(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 4); }

void IdentityMatrix(float m[16]) {
  // In a 4 by 4 matrix the diagonal elements are 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

// HUD position of a set-up point (first two components of M p).
void Project(const float m[16], const float p[3], double& x, double& y) {
  // The matrix is stored by columns, so the shift sits in elements 12 and 13. There is no division
  // by w: the view is a parallel projection, and sizes do not change with depth.
  x = double(m[0]) * p[0] + double(m[4]) * p[1] + double(m[8]) * p[2] + m[12];
  y = double(m[1]) * p[0] + double(m[5]) * p[1] + double(m[9]) * p[2] + m[13];
}

// The set-up views are laid out for a window 1,024 pixels wide: in a
// narrower one their texts keep that size in HUD units, so they keep apart,
// but never go under the host's text height.
float ViewTextSize(float size) {
  return static_cast<float>(std::fmax(hud::SizeAsIn1024(size), hud::HostTextSize()));
}

void GlText(double x, double y, float size, const uint8_t colour[4], const char* text) {
  glColor4ubv(colour);
  hud::DrawMarkupText(text, x, y, ViewTextSize(size), false);
}

// Last-seen values of the backbox placement callback.
struct BackboxSeen {
  bool first = true;
  int32_t preset = 0, useSetting = 0;
  double placement[4] = {-1, -1, -1, -1};
  int32_t change = 0;
};
BackboxSeen g_backbox;

double g_rayAngle = 0.0;
uint32_t g_lastRayMs = 0;
std::vector<DebugPoint> g_debugPoints;

// A null link does not count as open, even while currentPage is null as well.
bool OnPage(hud::MenuPage page) { return page && hud::currentPage == page; }

}  // namespace

// DrawStep and DrawWiiMoteViews draw through this pointer, so another function can take the texts
// in place of OpenGL.
void (*Text)(double x, double y, float size, const uint8_t colour[4], const char* text) = GlText;

// ---------------------------------------------------------------------------
// Recording.

void Scene::Clear() {
  // Keeps the transform and unitsPerInch; BuildScene sets both right after clearing.
  lines.clear();
  arrows.clear();
  triangles.clear();
  discs.clear();
}

void Scene::SetIdentity() {
  static const float kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  std::memcpy(transform, kIdentity, sizeof transform);
}

namespace {
// t holds a 3 by 3 matrix by rows in 0 to 8 and the shift in 9 to 11. out must not be the same
// array as p, because each row reads the whole of p.
void Apply(const float t[12], const float p[3], float out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = t[r * 3] * p[0] + t[r * 3 + 1] * p[1] + t[r * 3 + 2] * p[2] + t[9 + r];
}
}  // namespace

// Points are transformed as they are recorded. A later change of the transform therefore leaves
// earlier shapes alone, and BuildScene can switch between table, player and cabinet space while it
// fills one list.
void Scene::Add(const float a[3], const float b[3], const uint8_t colour[4]) {
  Line l;
  Apply(transform, a, l.a);
  Apply(transform, b, l.b);
  Copy4(l.colour, colour);
  lines.push_back(l);
}

void Scene::AddArrow(const float a[3], const float b[3], int32_t flags) {
  Arrow w;
  Apply(transform, a, w.a);
  Apply(transform, b, w.b);
  static const uint8_t kWhite[4] = {255, 255, 255, 255};
  Copy4(w.colour, kWhite);
  w.flags = flags;
  arrows.push_back(w);
}

void Scene::Add(const float a[3], const float b[3], const float c[3], const uint8_t colour[4]) {
  Triangle t;
  Apply(transform, a, t.a);
  Apply(transform, b, t.b);
  Apply(transform, c, t.c);
  Copy4(t.colour, colour);
  triangles.push_back(t);
}

// Only the centre goes through the transform. The radii stay in inches and DrawLists multiplies
// them by unitsPerInch, so a disc is drawn as a flat circle facing the viewer whatever the view
// direction.
void Scene::AddDisc(const float centre[3], int32_t spokes, double radius, double spokeFrom, double spokeTo,
                    double offset, const uint8_t spokeColour[4], const uint8_t fill[4],
                    const uint8_t outline[4]) {
  Disc d;
  Apply(transform, centre, d.centre);
  d.spokes = spokes;
  d.radius = radius;
  d.spokeFrom = spokeFrom;
  d.spokeTo = spokeTo;
  d.spokeOffset = offset;
  Copy4(d.spokeColour, spokeColour);
  Copy4(d.fill, fill);
  Copy4(d.outline, outline);
  discs.push_back(d);
}

// Pulls an outline in the side plane from x0 to x1, all in inches, with u going to scene z and v
// to scene y. loop lists the outline's points in order, and tris cuts it into triangles for the
// two end faces. A closed loop of four points with two triangles gives 12 lines, 8 wall triangles
// and 4 end triangles.
void AddPrism(Scene& s, const SidePoint* pts, const int* loop, int loopCount, const int (*tris)[3], int triCount,
              double x0, double x1, const uint8_t line[4], const uint8_t fill[4], bool closed) {
  const double r = s.unitsPerInch;
  auto at = [&](double x, const SidePoint& p, float out[3]) {
    out[0] = float(x * r);
    out[1] = float(p.v * r);
    out[2] = float(p.u * r);
  };
  // An open outline leaves out the edge from the last point back to the first; in a closed one the
  // remainder below joins them.
  const int edges = closed ? loopCount : loopCount - 1;
  for (int e = 0; e < edges; ++e) {
    const SidePoint& p = pts[loop[e]];
    const SidePoint& q = pts[loop[(e + 1) % loopCount]];
    float p0[3], p1[3], q0[3], q1[3];
    at(x0, p, p0);
    at(x1, p, p1);
    at(x0, q, q0);
    at(x1, q, q1);
    s.Add(p0, q0, line);
    s.Add(p1, q1, line);
    s.Add(p0, p1, line);
    // The wall between two neighbouring outline points is a rectangle, filled as two triangles
    // that share the diagonal p0 to q1.
    s.Add(p0, p1, q1, fill);
    s.Add(p0, q1, q0, fill);
  }
  for (int t = 0; t < triCount; ++t)
    for (double x : {x0, x1}) {
      float a[3], b[3], c[3];
      at(x, pts[tris[t][0]], a);
      at(x, pts[tris[t][1]], b);
      at(x, pts[tris[t][2]], c);
      s.Add(a, b, c, fill);
    }
}

// ---------------------------------------------------------------------------
// The scene.

bool ScreenAngle(const SceneInputs& in, double& e) {
  const double W = in.viewWidth, H = in.viewHeight;
  // Written as a negated test so that a size that is not a number fails too. Without it the
  // divisions below could give an angle that is not a number.
  if (!(W > 0.0 && H > 0.0 && in.screenDiagonalIn > 0.0)) return false;
  // The screen's height follows from its diagonal and the pixel shape: 40 inches at 1920 by 1080
  // give 40 * 1080 / 2202.9, about 19.6 inches.
  const double hs = in.screenDiagonalIn * H / std::sqrt(W * W + H * H);
  if (in.cabinetMode == 1) {
    // The result is in radians. A setting of 90 degrees gives 0 and a setting of 60 gives -30
    // degrees.
    e = -(90.0 - in.screenAngleDeg) * kDeg;
    return std::isfinite(e);
  }
  // The sine is the height of the screen's front end over its rear end, divided by the screen's
  // height hs. With both glass positions 3, cabinet heights 30 at the rear and 25 in front, and hs
  // 20, it is -5 / 20, an angle of about -14.5 degrees.
  const double s = (in.rearGlassPos - in.rearCabHeight + in.frontCabHeight - in.frontGlassPos) / hs;
  // A value that is not a number counts as outside as well.
  if (!(s >= -1.0 && s <= 1.0)) return false;
  e = std::asin(s);
  return true;
}

namespace {

SidePoint Dir(double a) { return {std::cos(a), std::sin(a)}; }
SidePoint operator+(SidePoint a, SidePoint b) { return {a.u + b.u, a.v + b.v}; }
SidePoint operator*(double k, SidePoint a) { return {k * a.u, k * a.v}; }

// Rotation about (-1, 0, 0) by `deg` degrees as a set-up transform.
void RotationAboutMinusX(double deg, float t[12]) {
  // A positive angle turns the y axis towards negative z: the point (0, 1, 0) becomes (0, cos,
  // -sin).
  const double c = std::cos(deg * kDeg), s = std::sin(deg * kDeg);
  const float m[12] = {1, 0, 0, 0, float(c), float(s), 0, float(-s), float(c), 0, 0, 0};
  std::memcpy(t, m, sizeof m);
}

}  // namespace

// Records the whole model into s, and returns false with empty lists when ScreenAngle finds no
// angle. The transform in force changes on the way: identity for the cabinet, the table transform
// for the table box and the light, the player transform for the discs, then identity again for the
// markers and the arrow. A new shape has to be added in the part whose space its coordinates are
// in.
bool BuildScene(const SceneInputs& in, Scene& s) {
  s.Clear();
  s.SetIdentity();
  s.unitsPerInch = in.unitsPerInch;
  double e = 0.0;
  if (!ScreenAngle(in, e)) return false;
  const double W = in.viewWidth, H = in.viewHeight, r = in.unitsPerInch;
  const double hs = in.screenDiagonalIn * H / std::sqrt(W * W + H * H);
  const double hh = hs / 2.0, hw = hh * W / H;

  // Cabinet values, also used by the markers and the arrows' foot.
  const double B = 1.1 * hh * std::cos(e);
  const double mg = (in.frontGlassPos + in.rearGlassPos) / 2.0;
  // 0.55 is half of 1.1. The body reaches 1.1 times as far as the screen, so half the height
  // difference is stretched alike, and k / 1.1 gives the height at the screen's own ends. Heights
  // 30 and 25 give k 2.75 and 2.5 there.
  const double k = 0.55 * (in.rearCabHeight - in.frontCabHeight);
  const double floor = mg - (in.frontCabHeight + in.rearCabHeight) / 2.0;
  // The underside of the body lies 10 inches below the lower end of its top, but not below the
  // floor, so a low cabinet does not get legs of negative length.
  const double m = std::max(std::min(mg + k, mg - k) - 10.0, floor);

  static const uint8_t kBodyLine[4] = {0, 31, 0, 255}, kBodyFill[4] = {0, 63, 0, 32};
  if (in.cabinetMode == 1) {
    // f and h are half the screen's extent in depth and height, and g a tenth of its full height.
    // The slab's back corners go inwards at 45 degrees, so it is about 0.71 g thick. The housing
    // around it is 1.1 times as large and reaches about 1.71 g behind the screen.
    const double f = hh * std::cos(e), h = hh * std::sin(e), g = hs / 10.0;
    SidePoint P[8];
    P[0] = {-f, -h};
    P[1] = {f, h};
    P[2] = P[1] + g * Dir(e - 135 * kDeg);
    P[3] = P[0] + g * Dir(e - 45 * kDeg);
    P[4] = {-1.1 * f, -1.1 * h};
    P[5] = {1.1 * f, 1.1 * h};
    P[6] = P[5] + g * Dir(e - 90 * kDeg) + g * Dir(e - 135 * kDeg);
    P[7] = P[4] + g * Dir(e - 90 * kDeg) + g * Dir(e - 45 * kDeg);
    static const int kSlab[4] = {0, 1, 2, 3}, kHousing[4] = {4, 5, 6, 7};
    static const int kSlabTris[2][3] = {{0, 1, 2}, {0, 2, 3}}, kHousingTris[2][3] = {{4, 5, 6}, {4, 6, 7}};
    AddPrism(s, P, kSlab, 4, kSlabTris, 2, -hw, hw, kBodyLine, kBodyFill);
    AddPrism(s, P, kHousing, 4, kHousingTris, 2, -1.1 * hw, 1.1 * hw, kBodyLine, kBodyFill);
  } else {
    // Side points in inches, with u towards the front and v upwards. Points 0 to 11 form the body
    // and the legs, 12 to 15 the glass of the upright part at the rear, 16 to 19 the screen. The
    // index lists below refer to these numbers, so a point cannot be moved to another place alone.
    SidePoint Q[20];
    Q[0] = {-B, mg + k};
    Q[1] = {B, mg - k};
    Q[2] = {B, floor};
    Q[3] = {B - 2, floor};
    Q[4] = {B - 3, m};
    Q[5] = {-B - 7, m};
    Q[6] = {-B - 8, floor};
    Q[7] = {-B - 10, floor};
    Q[8] = {-B - 10, mg + k + B};
    Q[9] = {2 - B, mg + k + B};
    Q[10] = {B, m};
    Q[11] = {-B - 10, m};
    Q[12] = {-B - 1, mg + k + 1};
    Q[13] = {-B - 2, mg + k + 2};
    Q[14] = {-B - 2, mg + k + B - 2};
    Q[15] = {-B - 1, mg + k + B - 1};
    // Points 16 and 17 are the screen's rear and front ends, each its glass position below the top
    // of the body. Their height difference equals hs * sin(e), so the drawn screen lies at the
    // angle ScreenAngle worked out.
    Q[16] = {-hh * std::cos(e), mg + k / 1.1 - in.rearGlassPos};
    Q[17] = {hh * std::cos(e), mg - k / 1.1 - in.frontGlassPos};
    Q[18] = Q[17] + 2.0 * Dir(e - 135 * kDeg);
    Q[19] = Q[16] + 2.0 * Dir(e - 45 * kDeg);
    static const int kBody[6] = {0, 1, 10, 11, 8, 9};
    // All triangles start at point 0, the inner corner where the top meets the upright part. From
    // there a fan covers the L-shaped side without going outside it.
    static const int kBodyTris[4][3] = {{0, 1, 10}, {0, 10, 11}, {0, 11, 8}, {0, 8, 9}};
    static const int kFront[4] = {10, 2, 3, 4};
    static const int kFrontTris[2][3] = {{10, 2, 3}, {10, 3, 4}};
    static const int kRear[4] = {5, 6, 7, 11};
    static const int kRearTris[2][3] = {{5, 6, 7}, {5, 7, 11}};
    static const int kGlass[4] = {12, 13, 14, 15};
    static const int kGlassTris[2][3] = {{12, 13, 14}, {12, 14, 15}};
    static const int kScreen[4] = {16, 17, 18, 19};
    static const int kScreenTris[2][3] = {{16, 17, 18}, {16, 18, 19}};
    static const uint8_t kGlassLine[4] = {31, 15, 0, 255}, kGlassFill[4] = {31, 31, 0, 32};
    static const uint8_t kScreenLine[4] = {31, 0, 0, 255}, kScreenFill[4] = {63, 0, 0, 32};
    const double X = 1.1 * hw;
    AddPrism(s, Q, kBody, 6, kBodyTris, 4, -X, X, kBodyLine, kBodyFill);
    // Legs are 3 inches wide and flush with the body's sides; each side gets a front and a rear
    // one.
    const double legs[2][2] = {{-X, -X + 3}, {X - 3, X}};
    for (const auto& leg : legs) {
      AddPrism(s, Q, kFront, 4, kFrontTris, 2, leg[0], leg[1], kBodyLine, kBodyFill);
      AddPrism(s, Q, kRear, 4, kRearTris, 2, leg[0], leg[1], kBodyLine, kBodyFill);
    }
    AddPrism(s, Q, kGlass, 4, kGlassTris, 2, -X + 2, X - 2, kGlassLine, kGlassFill);
    AddPrism(s, Q, kScreen, 4, kScreenTris, 2, -hw, hw, kScreenLine, kScreenFill);
  }

  // The next four tables are indexed by the highlight digit. 0 shows the light and the player, 1
  // adds nothing to cabinet and table, 2 shows the three-point markers, and 3 to 5 show the player
  // with one of three dimension arrows. A new digit needs an entry in all four and a wider range
  // check below and in ReadTag.
  static const bool kLight[6] = {true, false, false, false, false, false};
  static const bool kPlayer[6] = {true, false, false, true, true, true};
  static const bool kMarkers[6] = {false, false, true, false, false, false};
  static const int kArrow[6] = {0, 0, 0, 1, 2, 3};
  const int set = in.highlight >= 0 && in.highlight <= 5 ? in.highlight : 0;

  // The table transform: R (S p + T).
  const double* pose = in.tablePose;
  // The table's own slope in degrees, so that it can be added to pose[6] and to the screen angle
  // converted from radians.
  const double slope = std::atan2(in.heightB - in.heightA, in.tableLength) / kDeg;
  float table[12];
  RotationAboutMinusX(slope + pose[6] + e / kDeg, table);
  // The pose counts across, along and up, while the scene counts across, up and along. Entries 4
  // and 5 therefore change places, and the offset along the table changes its sign in T.
  const double S[3] = {pose[3], pose[5], pose[4]};
  const double T[3] = {pose[0] * pose[3], (pose[2] - (in.heightA + in.heightB) / 2.0) * pose[5], -pose[1] * pose[4]};
  for (int row = 0; row < 3; ++row) {
    float t = 0;
    for (int c = 0; c < 3; ++c) {
      // The shift needs the bare rotation, so each element is multiplied by T before the next line
      // scales it. In the other order the offset would be scaled twice.
      t += float(table[row * 3 + c] * T[c]);
      table[row * 3 + c] = float(table[row * 3 + c] * S[c]);
    }
    table[9 + row] = t;
  }

  // Table box.
  std::memcpy(s.transform, table, sizeof table);
  {
    // The bottom of the box is flat at 0 and its top slopes: height A at the positive z end,
    // height B at the negative one.
    const float w = float(in.tableWidth / 2), l = float(in.tableLength / 2);
    const float hA = float(in.heightA), hB = float(in.heightB);
    // Bottom 0..3, top 4..7; x sign, z sign.
    const float c[8][3] = {{-w, 0, -l}, {w, 0, -l}, {w, 0, l}, {-w, 0, l},
                           {-w, hB, -l}, {w, hB, -l}, {w, hA, l}, {-w, hA, l}};
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    static const int kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                     {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    static const uint8_t kEdge[4] = {0, 23, 31, 255}, kFace[4] = {0, 47, 63, 32};
    for (const auto& f : kFaces) {
      s.Add(c[f[0]], c[f[1]], c[f[2]], kFace);
      s.Add(c[f[0]], c[f[2]], c[f[3]], kFace);
    }
    for (const auto& ed : kEdges) s.Add(c[ed[0]], c[ed[1]], kEdge);
  }

  // Main light.
  if (kLight[set]) {
    double p[3] = {in.mainLight[0], in.mainLight[1], in.mainLight[2]};
    if (in.lightLocked) {
      p[0] = in.live.x, p[1] = in.live.y, p[2] = in.live.z;
    } else {
      // A light farther away than 2000 units is pulled in along its own direction: (0, 0, 4000)
      // becomes (0, 0, 2000). FitView makes room for every recorded disc, so a distant light would
      // otherwise shrink the rest of the model.
      const double d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      if (d > 2000.0)
        for (double& v : p) v *= 2000.0 / d;
    }
    const float c[3] = {float(p[0]), float(p[1]), float(p[2])};
    static const uint8_t kRays[4] = {255, 255, 0, 255}, kFill[4] = {95, 95, 0, 32}, kOutline[4] = {127, 127, 0, 255};
    s.AddDisc(c, 12, 0.25, 0.35, 0.5, in.rayAngle, kRays, kFill, kOutline);
  }

  // Player discs: positions are relative to the screen.
  float player[12];
  RotationAboutMinusX(e / kDeg, player);
  // x is negated here and for the live position below; the two have to agree, or the discs would
  // stand on opposite sides of the cabinet.
  const float playerPoint[3] = {float(-in.staticCam.x), float(in.staticCam.y), float(in.staticCam.z)};
  if (kPlayer[set]) {
    std::memcpy(s.transform, player, sizeof player);
    static const uint8_t kSpokes[4] = {0, 255, 255, 255}, kFill[4] = {0, 95, 95, 32}, kOutline[4] = {0, 127, 127, 255};
    s.AddDisc(playerPoint, 4, 0.35, 0.5, 0.05, 0.0, kSpokes, kFill, kOutline);
    // The live position gets a disc of its own only when it differs from the static one by more
    // than 0.1 units, summed over the axes. Nearer than that the two would cover each other.
    const double apart = std::fabs(in.live.x - in.staticCam.x) + std::fabs(in.live.y - in.staticCam.y) +
                         std::fabs(in.live.z - in.staticCam.z);
    if (apart > 0.1) {
      const float live[3] = {float(-in.live.x), float(in.live.y), float(in.live.z)};
      static const uint8_t kLiveSpokes[4] = {64, 255, 255, 255}, kLiveFill[4] = {128, 95, 127, 32},
                           kLiveOutline[4] = {128, 127, 175, 255};
      s.AddDisc(live, 4, 0.35, 0.5, 0.05, 0.0, kLiveSpokes, kLiveFill, kLiveOutline);
    }
  }
  s.SetIdentity();

  // Three-point markers, raised by Shift-Y and standing on the glass.
  if (kMarkers[set]) {
    // F is the front end of the body's top and G a point on the same slope behind its middle. C
    // lies a third of the way from F to G, which puts the side markers at a tenth of that way and
    // the centre marker at about 0.47 of it.
    const SidePoint F{B, mg - k + in.shiftY}, G{-0.5 * B, mg + 0.5 * k + in.shiftY};
    const SidePoint C{(2 * F.u + G.u) / 3.0, (2 * F.v + G.v) / 3.0};
    const SidePoint side = 0.7 * F + 0.3 * C, centre = 0.8 * C + 0.2 * G;
    const double xs[3] = {-0.77 * hw, 0.77 * hw, 0.0};
    const SidePoint uv[3] = {side, side, centre};
    static const uint8_t kRed[4] = {255, 0, 0, 255}, kDark[4] = {127, 0, 0, 255};
    const bool raised = std::fabs(in.shiftY) > 0.001;
    if (raised) {
      const SidePoint plane[2] = {G, F};
      static const int kEdge[2] = {0, 1};
      static const uint8_t kPlaneLine[4] = {0, 0, 63, 255}, kPlaneFill[4] = {0, 0, 95, 32};
      // One edge, not a loop: closing it would draw the plane twice.
      AddPrism(s, plane, kEdge, 2, nullptr, 0, -1.1 * hw, 1.1 * hw, kPlaneLine, kPlaneFill, false);
    }
    for (int i = 0; i < 3; ++i) {
      const float up[3] = {float(xs[i] * r), float(uv[i].v * r), float(uv[i].u * r)};
      // Takes Shift-Y off again, which gives the foot of the marker on the glass. Without a shift
      // both points coincide, and only this one is drawn.
      const float down[3] = {up[0], float((uv[i].v - in.shiftY) * r), up[2]};
      s.AddDisc(down, 0, 0.15, 0, 0, 0, kRed, kRed, kDark);
      if (raised) {
        s.AddDisc(up, 0, 0.15, 0, 0, 0, kRed, kRed, kDark);
        s.AddArrow(up, down, 2);
      }
    }
  }

  // Dimension arrow from the screen's lower end to the player disc.
  if (const int type = kArrow[set]) {
    float P[3];
    // The scene's transform is back to identity by now, so the player transform is applied by
    // hand. This makes the arrow end exactly at the centre of the player disc.
    Apply(player, playerPoint, P);
    const SidePoint foot = in.cabinetMode == 1 ? SidePoint{hh * std::cos(e), hh * std::sin(e)}
                                               : SidePoint{hh * std::cos(e), mg - k / 1.1};
    // Types 1 and 2 start at the player's own x and so show height and depth. Type 3 starts at x
    // 0, the middle of the screen, and shows the sideways offset as well.
    const float A[3] = {type == 3 ? 0.0f : P[0], float(foot.v * r), float(foot.u * r)};
    // Flag bits as ArrowSegments reads them: 5 is a vertical leg with a head at the player, 9 a
    // horizontal leg with such a head.
    static const int32_t kFlags[4] = {0, 5, 9, 5};
    s.AddArrow(A, P, kFlags[type]);
  }
  return true;
}

// ---------------------------------------------------------------------------
// View.

void LookFrom(const double k[3], float out[16]) {
  // The eye looks at the origin with y up, so k must be neither zero nor straight up or down. The
  // directions that Direction hands out meet this.
  const float eye[3] = {float(k[0]), float(k[1]), float(k[2])};
  const float target[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  view::LookAtMatrix(eye, target, up, out);
}

void FitView(const Scene& s, const float look[16], double x, double y, double w, double h, float out[16]) {
  // The box starts inside out, so the first point sets all four sides, and an empty scene can be
  // told by lo still being above hi. Arrows do not enlarge the box.
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  auto grow = [&](double px, double py, double rad) {
    lo[0] = std::min(lo[0], px - rad), hi[0] = std::max(hi[0], px + rad);
    lo[1] = std::min(lo[1], py - rad), hi[1] = std::max(hi[1], py + rad);
  };
  double px, py;
  for (const Line& l : s.lines) {
    Project(look, l.a, px, py), grow(px, py, 0);
    Project(look, l.b, px, py), grow(px, py, 0);
  }
  for (const Triangle& t : s.triangles)
    for (const float* p : {t.a, t.b, t.c}) Project(look, p, px, py), grow(px, py, 0);
  for (const Disc& d : s.discs) {
    Project(look, d.centre, px, py);
    grow(px, py, std::max(std::max(d.radius, d.spokeTo) * s.unitsPerInch, 0.01));
  }
  std::memcpy(out, look, 16 * sizeof(float));
  if (lo[0] > hi[0]) return;  // nothing recorded
  const double bw = hi[0] - lo[0], bh = hi[1] - lo[1];
  // A box without width or height fits along its other side (1 when a point).
  double scale = std::min(bw > 0 ? w / bw : 1e300, bh > 0 ? h / bh : 1e300);
  if (scale >= 1e300) scale = 1.0;
  scale = std::max(scale, 0.01);
  // Puts the middle of the box at the middle of the target rectangle. A box from 0 to 100 by 0 to
  // 50 in a 640 by 530 rectangle at (400, 100) gets scale 6.4 and fills x 400 to 1040 and y 205 to
  // 525.
  const double dx = x + w / 2 - scale * (lo[0] + hi[0]) / 2;
  const double dy = y + h / 2 - scale * (lo[1] + hi[1]) / 2;
  // Only the two rows that Project reads are scaled, and the shift goes into the last column. The
  // depth row stays as the look matrix had it.
  for (int c = 0; c < 4; ++c) {
    out[c * 4 + 0] = float(look[c * 4 + 0] * scale + (c == 3 ? dx : 0.0));
    out[c * 4 + 1] = float(look[c * 4 + 1] * scale + (c == 3 ? dy : 0.0));
  }
}

bool SameMatrix(const float a[16], const float b[16]) {
  // The fit is worked out afresh on each call, so tiny rounding differences must not count as a
  // change; they would restart the transition again and again.
  for (int i = 0; i < 16; ++i)
    if (std::fabs(double(a[i]) - b[i]) > 0.0001) return false;
  return true;
}

Transition::Transition() {
  IdentityMatrix(target);
  IdentityMatrix(start);
  IdentityMatrix(shown);
}

// Expects the scene already built for this frame, because the fit depends on its shapes. The fit
// uses the direction kept from the call before: a new direction d is stored in one call, and in
// the next its fitted matrix differs from the target and starts the blend.
void StepTransition(Transition& t, const double d[3], uint32_t now, const Scene& s) {
  float look[16], fitted[16];
  LookFrom(t.kept, look);
  FitView(s, look, 400, 100, 640, 530, fitted);
  const double moved = std::fabs(d[0] - t.kept[0]) + std::fabs(d[1] - t.kept[1]) + std::fabs(d[2] - t.kept[2]);
  if (moved > 0.001 || !SameMatrix(fitted, t.target)) {
    // A change in the middle of a blend starts from the matrix now shown, not from the old target,
    // so the picture does not jump.
    std::memcpy(t.start, t.shown, sizeof t.start);
    std::memcpy(t.target, fitted, sizeof t.target);
    std::memcpy(t.kept, d, sizeof t.kept);
    t.startMs = now;
  }
  const uint32_t elapsed = now - t.startMs;
  // The blend is linear over 500 ms: after 125 ms a quarter of the way is done. A startMs of 0
  // means no transition has begun and gives the target at once. The lower bound of 0.032, 16 of
  // 500 ms, makes the very first call after a change move already.
  double f = t.startMs != 0 && elapsed < 500 ? elapsed / 500.0 : 1.0;
  f = std::max(f, 0.032);
  for (int i = 0; i < 16; ++i) t.shown[i] = float(t.start[i] * (1.0 - f) + t.target[i] * f);
}

void Direction(int digit, double d[3]) {
  static const double kDirections[3][3] = {{1, 0, 0}, {1, 0.2, 0.3}, {0, 0.8, 0.5}};
  // An unknown digit falls back to the first direction instead of reading past the table.
  const int i = digit >= 0 && digit <= 2 ? digit : 0;
  std::memcpy(d, kDirections[i], sizeof kDirections[i]);
}

void ReadTag(const char tag[2], int& direction, int& highlight) {
  // The first character picks one of three view directions, the second one of six highlight sets.
  // Each is checked alone, and anything else counts as 0, so the pair "95" gives direction 0 and
  // highlight 5.
  direction = tag[0] >= '0' && tag[0] <= '2' ? tag[0] - '0' : 0;
  highlight = tag[1] >= '0' && tag[1] <= '5' ? tag[1] - '0' : 0;
}

// Turns an arrow into at most seven segments, the size of out: two legs, the shaft and two strokes
// for each head. Bit 4 adds a vertical leg from a to the height of b, bit 8 a horizontal one, bit
// 1 a head at b, bit 2 a head at the shaft's start. With a (0, 0), b (50, 30) and flags 5 the leg
// runs to (0, 40), the shaft from (0, 30) to (50, 30), and two strokes follow.
int ArrowSegments(double ax, double ay, double bx, double by, int32_t flags, float out[7][4]) {
  int n = 0;
  auto seg = [&](double x0, double y0, double x1, double y1) {
    out[n][0] = float(x0), out[n][1] = float(y0), out[n][2] = float(x1), out[n][3] = float(y1);
    ++n;
  };
  double sx = ax, sy = ay;
  if (flags & 4) {
    seg(ax, ay, ax, by + (by >= ay ? 10.0 : -10.0));
    sy = by;
  }
  if (flags & 8) {
    seg(sx, sy, bx + (bx >= sx ? 10.0 : -10.0), sy);
    sx = bx;
  }
  seg(sx, sy, bx, by);
  const double len = std::hypot(bx - sx, by - sy);
  // A shaft without length has no direction, so a fixed one is used instead of dividing by zero;
  // the head is still drawn.
  const double ux = len > 0.001 ? (bx - sx) / len : 0.0, uy = len > 0.001 ? (by - sy) / len : 1.0;
  const double px = uy, py = -ux;
  if (flags & 1) {
    // Each stroke goes back 10 units along the shaft and 10 to one side, which sets it at 45
    // degrees.
    seg(bx, by, bx + 10 * (-ux + px), by + 10 * (-uy + py));
    seg(bx, by, bx + 10 * (-ux - px), by + 10 * (-uy - py));
  }
  if (flags & 2) {
    seg(sx, sy, sx + 10 * (ux + px), sy + 10 * (uy + py));
    seg(sx, sy, sx + 10 * (ux - px), sy + 10 * (uy - py));
  }
  return n;
}

int SpokeSegments(const Disc& d, double r, double cx, double cy, float out[][4], int max) {
  // A disc without spokes has none (2 pi / 0 would be no angle at all).
  if (d.spokes <= 0) return 0;
  int n = 0;
  // The loop includes d.spokes itself, so the last spoke falls on the first after a full turn: 4
  // spokes give 5 segments. max bounds the writes into out.
  for (int i = 0; i <= d.spokes && n < max; ++i, ++n) {
    const double a = 2 * kPi / d.spokes * i + d.spokeOffset;
    out[n][0] = float(cx + r * d.spokeFrom * std::cos(a));
    out[n][1] = float(cy + r * d.spokeFrom * std::sin(a));
    out[n][2] = float(cx + r * d.spokeTo * std::cos(a));
    out[n][3] = float(cy + r * d.spokeTo * std::sin(a));
  }
  return n;
}

// The drawing order gives the layers: filled faces first, then edges, then discs, and arrows last
// on top.
void DrawLists(const Scene& s, const float m[16]) {
  double x, y;
  // Points to the colour of the shape drawn last, so runs of one colour need a single glColor
  // call. It points into the scene's lists, which must not change while this runs.
  const uint8_t* last = nullptr;
  auto colour = [&](const uint8_t* c) {
    if (!last || std::memcmp(last, c, 4) != 0) glColor4ubv(c);
    last = c;
  };
  auto vertex = [&](const float* p) {
    Project(m, p, x, y);
    glVertex2d(x, y);
  };
  glBegin(GL_TRIANGLES);
  for (const Triangle& t : s.triangles) {
    colour(t.colour);
    vertex(t.a), vertex(t.b), vertex(t.c);
  }
  glEnd();
  glBegin(GL_LINES);
  for (const Line& l : s.lines) {
    colour(l.colour);
    vertex(l.a), vertex(l.b);
  }
  glEnd();
  const double r = s.unitsPerInch;
  for (const Disc& d : s.discs) {
    double cx, cy;
    Project(m, d.centre, cx, cy);
    const double rad = r * d.radius;
    glColor4ubv(d.fill);
    glBegin(GL_TRIANGLE_FAN);
    glVertex2d(cx, cy);
    // Steps of 15 degrees from 0 to 360 give 25 rim points; the last repeats the first and closes
    // the fan.
    for (int i = 0; i <= 24; ++i) glVertex2d(cx + rad * std::cos(i * 15 * kDeg), cy + rad * std::sin(i * 15 * kDeg));
    glEnd();
    glColor4ubv(d.outline);
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i <= 24; ++i) glVertex2d(cx + rad * std::cos(i * 15 * kDeg), cy + rad * std::sin(i * 15 * kDeg));
    glEnd();
    float spokes[65][4];
    const int n = SpokeSegments(d, r, cx, cy, spokes, 65);
    glColor4ubv(d.spokeColour);
    glBegin(GL_LINES);
    for (int i = 0; i < n; ++i) {
      glVertex2f(spokes[i][0], spokes[i][1]);
      glVertex2f(spokes[i][2], spokes[i][3]);
    }
    glEnd();
  }
  // The discs set their colours directly, so the remembered colour no longer matches OpenGL's.
  // Without this reset the first arrow could be drawn in a spoke colour.
  last = nullptr;
  glBegin(GL_LINES);
  for (const Arrow& a : s.arrows) {
    colour(a.colour);
    double ax, ay, bx, by;
    Project(m, a.a, ax, ay);
    Project(m, a.b, bx, by);
    float seg[7][4];
    const int n = ArrowSegments(ax, ay, bx, by, a.flags, seg);
    for (int i = 0; i < n; ++i) {
      glVertex2f(seg[i][0], seg[i][1]);
      glVertex2f(seg[i][2], seg[i][3]);
    }
  }
  glEnd();
}

// ---------------------------------------------------------------------------
// Pages.

int GetPageKind() {
  hud::MenuPage page = hud::currentPage;
  // A page's kind is the view mode of its first entry; a null or empty page counts as 0.
  int k = page && page[0] ? page[0]->viewMode : 0;
  hud::CMenuBase* e = hud::menuStack;
  // Kinds 2, 3 and 4 give way to the kind of the page that opened them. The walk goes down the
  // menu stack for at most seven pages and ends at the first other kind, so a page of kind 3
  // opened from a root page of kind 2 yields 2.
  for (int i = 0; i < 7 && (k == 2 || k == 3 || k == 4) && e; ++i, e = e->stackLink) {
    hud::MenuPage earlier = e->savedPage;
    k = earlier && earlier[0] ? earlier[0]->viewMode : 0;
  }
  return k;
}

namespace {

const uint8_t kStepColour[4] = {255, 255, 60, 255};

// A text of a set-up page's steps, centred on x 740, HUD units.
struct StepLine {
  double y;
  float size;
  std::string text;
};

// What the board page (else the three-point page) shows in step `step`; the
// state is only read.
std::vector<StepLine> StepLines(bool board, int step, uint32_t now) {
  static const char* const kPut[3] = {"Put IR LED on first point.#m0#", "Put IR LED on second point.#m0#",
                                      "Put IR LED on third point.#m0#"};
  static const char* const kWhere[3] = {"(bottom left corner)#m0#", "(bottom right corner)#m0#",
                                        "(center of screen)#m0#"};
  char line[128];
  auto countdown = [&](const char* format) {
    // Stops at 0.0 when more than three seconds have passed. The text is copied into a string
    // because the buffer is shared by all steps.
    std::snprintf(line, sizeof line, format, std::max(0.0, 3.0 - (now - StepTimer) / 1000.0));
    return std::string(line);
  };
  if (!board) {
    if (step < 0 || step > 2) return {{250, 4, "Setup complete.#m0#"}};
    std::vector<StepLine> out = {{250, 4, kPut[step]}, {210, 4, "and press Enter#m0#"}, {170, 2.5f, kWhere[step]}};
    if (!Refusal.empty()) out.push_back({130, 2.5f, Refusal + "#m0#"});
    return out;
  }
  switch (step) {
    case 0:
      return {{250, 4, "Show me Calibration Board#m0#"}};
    case 1:
      return {{250, 4, countdown("Frames capture start in %.1f#m0#")}};
    case 2: {
      int held;
      {
        // Takes DotsMutex itself. A std::mutex cannot be locked twice by one thread, so callers
        // must have released it; DrawBoardPage closes its locked blocks before it draws a step.
        std::lock_guard<std::mutex> lock(tracking::DotsMutex);
        held = calib::Board.count;
      }
      std::snprintf(line, sizeof line, "Frames captured: %d / %d#m0#", held, calib::kBoardSamples);
      return {{250, 4, line}};
    }
    case 3:
      return {{250, 4, countdown("Calculations start in %.1f#m0#")}};
    case 4:
      return {{250, 4, "Calculations in progress#m0#"}, {200, 4, "Please wait#m0#"}};
    case 5:
      return {{250, 4, "Saving results#m0#"}};
    case 6:
      return {{250, 4, "Calibration completed#m0#"}, {200, 3, "Now switching to \"3 Points setup\"#m0#"}};
    default:
      return {};
  }
}

std::vector<StepLine> PlacedStepLines(bool board, int step, uint32_t now);

void DrawStep(bool board, int step, uint32_t now) {
  for (const StepLine& l : PlacedStepLines(board, step, now)) Text(740, l.y, l.size, kStepColour, l.text.c_str());
}

}  // namespace

// A sequence that moves on by itself as it is drawn: wait for the board, count down, collect
// samples, count down, calculate, save, finish. The long work sits in steps of its own, so that
// the text announcing it is drawn by the call before.
void DrawBoardPage() {
  const uint32_t now = timeGetTime();
  switch (Step) {
    case 0: {
      DrawStep(true, 0, now);
      bool inView;
      {
        std::lock_guard<std::mutex> lock(tracking::DotsMutex);
        inView = tracking::BoardInView;
        // Emptied under the lock that showed the board in view.
        if (inView) calib::Board.count = 0;
      }
      if (inView) Step = 1, StepTimer = now;
      return;
    }
    case 1:
      if (now - StepTimer < 3000) {
        DrawStep(true, 1, now);
        return;
      }
      {
        std::lock_guard<std::mutex> lock(tracking::DotsMutex);
        // Samples that came in during the countdown are dropped, so the record holds what was
        // captured after it.
        calib::Board.count = 0;
      }
      Step = 2;
      [[fallthrough]];
    case 2: {
      int held;
      {
        std::lock_guard<std::mutex> lock(tracking::DotsMutex);
        held = calib::Board.count;
      }
      DrawStep(true, 2, now);
      if (held >= calib::kBoardSamples) Step = 3, StepTimer = now;
      return;
    }
    case 3:
      if (now - StepTimer < 3000) {
        DrawStep(true, 3, now);
        return;
      }
      // This call only draws the progress text; the calculation starts with the next one. Done
      // here, it would hold up the frame before the text could be seen.
      Step = 4;
      DrawStep(true, 4, now);
      return;
    case 4: {
      calib::BoardSamples samples;
      {
        std::lock_guard<std::mutex> lock(tracking::DotsMutex);
        // Works on a copy so that DotsMutex is not held during the calculation, and other users of
        // the dots do not have to wait for it.
        samples = calib::Board;
      }
      PlayerPosition board[4];
      for (int i = 0; i < 4; ++i)
        board[i] = {calib::BoardData.boardLed[i][0], calib::BoardData.boardLed[i][1], calib::BoardData.boardLed[i][2]};
      StereoCalibration::Calibrate(&samples.left[0][0], &samples.right[0][0], calib::kBoardSamples, board, 4);
      DrawStep(true, 5, now);
      Step = 5;
      return;
    }
    case 5:
      ClearSettingsWritten();
      SaveCalibrationFiles();
      Step = 6;
      [[fallthrough]];
    case 6:
      DrawStep(true, 6, now);
      if (now - StepTimer > 1000) {
        Step = 0;
        // Not pushed: the three-point page returns to the page that opened
        // the board page.
        if (hud::threePointsPageLink) {
          hud::currentPage = hud::threePointsPageLink;
          hud::currentIndex = hud::FirstSelectableIndex(hud::currentPage);
        }
      }
      return;
    default:
      // An unknown step starts the page over.
      Step = 0;
  }
}

void DrawThreePointPage() {
  // HUD positions of the points in capture order: lower left, lower right, centre. The order has
  // to match the texts in StepLines.
  static const double kMarker[3][2] = {{15, 15}, {1065, 15}, {540, 640}};
  DrawStep(false, Step, timeGetTime());
  if (Step >= 0 && Step <= 2) {
    DrawMarker(kMarker[Step][0], kMarker[Step][1]);
    return;
  }
  // Reached once the third capture has been accepted. OnCapturePoint set StepTimer at that moment,
  // so the closing text stays for a second before the page closes. Step goes back to 0 first,
  // ready for the next visit.
  if (timeGetTime() - StepTimer > 1000) {
    Step = 0;
    hud::PopMenu();
    hud::UpdateRootPage();
  }
}

namespace {

void Diamond(double x, double y, double d) {
  glBegin(GL_QUADS);
  glVertex2d(x - d, y);
  glVertex2d(x, y - d);
  glVertex2d(x + d, y);
  glVertex2d(x, y + d);
  glEnd();
}

void Rectangle(double x0, double y0, double x1, double y1) {
  glBegin(GL_LINE_LOOP);
  glVertex2d(x0, y0);
  glVertex2d(x1, y0);
  glVertex2d(x1, y1);
  glVertex2d(x0, y1);
  glEnd();
}

// A camera picture, mirrored left-right, drawn opaque.
void Picture(unsigned texture, double x0, double y0, double x1, double y1) {
  if (!texture) return;
  // Saves the state changed below, so the depth, blend, texture and colour settings of the HUD
  // come back with glPopAttrib.
  glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
  glEnable(GL_DEPTH_TEST);
  // The depth test stays enabled because OpenGL writes no depth without it. GL_ALWAYS lets the
  // picture pass over whatever is already there.
  glDepthFunc(GL_ALWAYS);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture);
  glColor4ub(255, 255, 255, 120);
  glBegin(GL_QUADS);
  glTexCoord2f(1, 0), glVertex2d(x0, y1);
  glTexCoord2f(0, 0), glVertex2d(x1, y1);
  glTexCoord2f(0, 1), glVertex2d(x1, y0);
  glTexCoord2f(1, 1), glVertex2d(x0, y0);
  glEnd();
  glPopAttrib();
}

bool WiiMoteMode() { return LiveSettings.trackingMode == kTrackingWiiMote; }

}  // namespace

void DrawCameraView(int i) {
  // Each frame is 1018 units wide, and steps of 1036 leave 18 between the two. Under the shift and
  // scale below, the centres come to x 580 and about 891 on the HUD.
  const double x0 = 1036.0 * i - 900.0;
  glPushMatrix();
  glTranslated(850, 450, 0);
  glScaled(0.3, 0.3, 1);
  // The root pages are indexed by tracking mode. The size is tested first, so a shorter list is
  // not read past its end. On that page the frames and dots are drawn without the camera pictures.
  const bool wiiMotePage = hud::rootPages.size() > size_t(kTrackingWiiMote) &&
                           OnPage(hud::rootPages[kTrackingWiiMote]);
  if (!wiiMotePage && CameraTexture) Picture(CameraTexture(i), x0 - 508, 580 - 760, x0 + 508, 580);
  glColor4ub(0, 155, 155, 155);
  Rectangle(x0 - 509, 200 - 381, x0 + 509, 200 + 381);
  tracking::DotList dots;
  {
    // The dots are copied out so that the lock does not last through the drawing.
    std::lock_guard<std::mutex> lock(tracking::DotsMutex);
    dots = i == 0 ? tracking::LeftDots : tracking::RightDots;
  }
  glColor4ub(155, 155, 50, 128);
  // Dots count x from the frame's left and y downwards from its top: a dot at (508, 380) lands on
  // the frame's middle. The clamp keeps a bad count from reading past the four dots.
  for (int d = 0; d < std::clamp(dots.count, 0, 4); ++d) Diamond(dots.dots[d].x + x0 - 508, 580 - dots.dots[d].y, 25);
  glPopMatrix();
}

namespace {

// A text of the WiiMote views, HUD units.
struct ViewText {
  double x, y;
  float size;
  const uint8_t* colour;
  char text[96];
};

// The WiiMote views' texts of this frame: the batteries, the picture and
// calibration qualities and the cameras' ids.
std::vector<ViewText> WiiMoteViewTexts() {
  static const uint8_t kGrey[4] = {160, 160, 160, 160};
  static const uint8_t kBattery[4] = {224, 224, 224, 160};
  std::vector<ViewText> out;
  auto add = [&](double x, double y, float size, const uint8_t* colour) -> char* {
    out.push_back({x, y, size, colour, {}});
    // Valid only until the next add, since a growing vector moves its elements. Each use below
    // fills the text before it adds another.
    return out.back().text;
  };
  constexpr std::size_t n = sizeof(ViewText::text);
  const bool wiiMote = WiiMoteMode();
  if (wiiMote)
    for (int i = 0; i < 2; ++i)
      std::snprintf(add(440 + 310 * i, 370, 1.8f, kBattery), n, "Battery %d%%", WiiMoteCams::GetSlot(i).battery);
  if (wiiMote)
    std::snprintf(add(440, 350, 1.8f, kGrey), n, "Picture Quality: %d%%",
                  int(WiiMoteCams::GetAverageDotSize() * 100));
  std::snprintf(add(750, 350, 1.8f, kGrey), n, "Calibration Quality: %.3f", StereoCalibration::Data.quality);
  if (wiiMote) {
    const uint64_t stored = uint64_t(WiiMoteCams::Data.leftIdHigh) << 32 | WiiMoteCams::Data.leftIdLow;
    uint64_t left = WiiMoteCams::CameraA().UniqueID, right = WiiMoteCams::CameraB().UniqueID;
    // The left column is for the camera whose id is stored as the left one. If the second camera
    // carries that id, the two ids change places.
    if (WiiMoteCams::CameraB().IsConnected() && right == stored) std::swap(left, right);
    std::snprintf(add(440, 340, 1, kGrey), n, "CamID: %llx", static_cast<unsigned long long>(left));
    std::snprintf(add(750, 340, 1, kGrey), n, "CamID: %llx", static_cast<unsigned long long>(right));
  }
  return out;
}

// Room kept between the set-up views' texts, HUD units.
constexpr double kViewGap = 2;

// How far a text drawn at (x, y) at the set-up views' size for `size`
// reaches across, up and down.
void ViewTextReach(const char* text, double x, double y, float size, double& right, double& top, double& low) {
  hud::MarkupLayout layout;
  hud::LayoutMeasured(text, x, y, ViewTextSize(size), layout);
  // A text with nothing visible keeps the top and low of its own y, so it takes no height. Runs
  // without visible glyphs are skipped for the same reason.
  right = x, top = y, low = y;
  for (const hud::MarkupRun& run : layout.runs) {
    const hud::GlyphReach r = hud::GlyphReachOf(run.text, run.length, run.size);
    if (r.above + r.below <= 0) continue;
    right = std::fmax(right, run.x + run.width);
    top = std::fmax(top, run.y + r.above), low = std::fmin(low, run.y - r.below);
  }
}

// The WiiMote views' texts moved where they read at their drawn size
// (ViewTextSize): in rows from the top, each row below the one above it,
// inside the window; a text that would then reach over the one left of it
// in its row starts a row of its own below.
std::vector<ViewText> PlacedViewTexts() {
  constexpr double kRight = 1078, kGap = kViewGap;
  std::vector<ViewText> texts = WiiMoteViewTexts();
  double floor = 1e9;  // the bottom of the rows above
  double rowY = 0, rowLow = 0, rowRight = 0, asked = 0;
  bool open = false;
  for (ViewText& t : texts) {
    double width = 0, above = 0, below = 0;
    ViewTextReach(t.text, 0, 0, t.size, width, above, below);
    // Measured at y 0, the low edge comes back as a negative number; turned round it is the depth
    // below the baseline.
    below = -below;
    const double x = std::fmin(t.x, kRight - width);
    // Compares with the height that was asked for, not with rowY: a row that was moved down must
    // still gather the texts meant for the same height.
    if (!open || t.y != asked || x < rowRight + kGap) {
      if (open) floor = std::fmin(floor, rowLow);
      asked = t.y;
      // Stays at the asked height when there is room. With the row above ending at 364 and a text
      // reaching 20 up, a text asked for at 350 goes to 364 - 2 - 20 = 342.
      rowY = std::fmin(t.y, floor - kGap - above);
      rowLow = rowY - below;
      rowRight = -1e9;
      open = true;
    }
    t.x = x;
    t.y = rowY;
    rowLow = std::fmin(rowLow, rowY - below);
    rowRight = x + width;
  }
  return texts;
}

// A set-up page's step texts below the WiiMote views' texts: each line
// moved down as little as keeps it clear of them and of the line above it
// moved (the room it had below that line taken first).
std::vector<StepLine> PlacedStepLines(bool board, int step, uint32_t now) {
  std::vector<StepLine> lines = StepLines(board, step, now);
  // Page kind 2 is the one that shows the WiiMote texts; elsewhere the lines keep their places.
  if (GetPageKind() != 2 || lines.empty()) return lines;
  double right = 0, top = 0, low = 1e9, captions = 1e9;
  for (const ViewText& t : PlacedViewTexts()) {
    ViewTextReach(t.text, t.x, t.y, t.size, right, top, low);
    captions = std::fmin(captions, low);
  }
  double above = 1e9, aboveDown = 0;  // the line above: its low before moving, how far it moved
  for (StepLine& l : lines) {
    ViewTextReach(l.text.c_str(), 740, l.y, l.size, right, top, low);
    const double room = std::fmax(0.0, above - kViewGap - top);
    // The larger of two needs, and not below 0: to clear the lowest caption, and to take over what
    // the line above moved beyond the free room. With captions ending at 200, a line with top 210
    // and low 195 moves 12. The next, with top 180, has 13 units of room and stays.
    const double down = std::max({0.0, top + kViewGap - captions, aboveDown - room});
    l.y -= down;
    above = low, aboveDown = down;
  }
  return lines;
}

}  // namespace

void DrawWiiMoteViews() {
  DrawCameraView(0);
  DrawCameraView(1);
  for (const ViewText& t : PlacedViewTexts()) Text(t.x, t.y, t.size, t.colour, t.text);
}

// Reports the rectangles the page's texts cover, as left, low, right, top, one for each visible
// run. It may take DotsMutex through StepLines, so the caller must not hold it.
void SetupTextBoxes(std::vector<hud::ScreenBox>& out) {
  const int kind = GetPageKind();
  if (kind != 2 && kind != 4) return;
  hud::MarkupLayout layout;
  auto add = [&](const char* text, double x, double y, float size) {
    hud::LayoutMeasured(text, x, y, ViewTextSize(size), layout);
    for (const hud::MarkupRun& run : layout.runs) {
      const hud::GlyphReach r = hud::GlyphReachOf(run.text, run.length, run.size);
      if (r.above + r.below > 0) out.push_back({run.x, run.y - r.below, run.x + run.width, run.y + r.above});
    }
  };
  if (kind == 2)
    for (const ViewText& t : PlacedViewTexts()) add(t.text, t.x, t.y, t.size);
  // The step texts: the menu is drawn before them, and the page may move on
  // a step as it draws them, so those of the next step too.
  const bool board = OnPage(hud::calibrationPageLink);
  if (!board && !OnPage(hud::threePointsPageLink)) return;
  const uint32_t now = timeGetTime();
  for (int step : {int(Step), int(Step) + 1})
    for (const StepLine& l : PlacedStepLines(board, step, now)) add(l.text.c_str(), 740, l.y, l.size);
}

void DrawPluginCameraView() {
  glPushMatrix();
  glTranslated(850, 450, 0);
  glScaled(0.65, 0.65, 1);
  if (CameraTexture) Picture(CameraTexture(2), -180 - 320, 20 - 240, -180 + 320, 20 + 240);
  glColor4ub(0, 155, 155, 155);
  Rectangle(-180 - 321, 20 - 241, -180 + 321, 20 + 241);
  glPopMatrix();
}

void DrawSetup() {
  const uint32_t now = timeGetTime();
  // The main light's rays turn with the clock.
  if (g_lastRayMs != 0) g_rayAngle = std::fmod(g_rayAngle + 0.001 * double(now - g_lastRayMs), 360.0);
  // The first call only notes the time. Measured from 0, the whole running time of the system
  // would count as one step of the rays.
  g_lastRayMs = now;

  char tag[2] = {'0', '0'};
  if (hud::menuTagSeen) {
    tag[0] = hud::menuTag[0], tag[1] = hud::menuTag[1];
    // A tag counts for one call. If none is seen before the next, the view falls back to direction
    // 0 and highlight 0.
    hud::menuTagSeen = false;
  }
  int direction, highlight;
  ReadTag(tag, direction, highlight);

  SceneInputs in;
  const RealitySettings& rs = LiveReality;
  in.screenDiagonalIn = rs.screenDiagonalIn;
  in.viewWidth = HostScreenWidth;
  in.viewHeight = HostScreenHeight;
  in.cabinetMode = rs.cabinetMode;
  in.frontGlassPos = rs.frontGlassPos, in.rearGlassPos = rs.rearGlassPos;
  in.frontCabHeight = rs.frontCabHeight, in.rearCabHeight = rs.rearCabHeight;
  in.screenAngleDeg = rs.screenAngleDeg;
  in.shiftY = rs.shiftY;
  in.tableWidth = TableInfo::Width, in.tableLength = TableInfo::Length;
  in.heightA = TableInfo::HeightA, in.heightB = TableInfo::HeightB;
  in.unitsPerInch = Reality::InchesToTableUnits(1.0);
  std::memcpy(in.tablePose, view::TablePose, sizeof in.tablePose);
  std::memcpy(in.mainLight, LiveSettings.mainLightPos, sizeof in.mainLight);
  in.lightLocked = LiveSettings.lockLightPosition != 0;
  tracking::GetPlayerPosition(in.live.x, in.live.y, in.live.z, false);
  // A tagged position replaces the static camera of the settings in the drawing, so the disc and
  // the arrow follow it.
  const double* stat = hud::taggedPosition ? hud::taggedPosition : LiveSettings.staticCam;
  in.staticCam = {stat[0], stat[1], stat[2]};
  in.rayAngle = g_rayAngle;
  in.highlight = highlight;
  // Without a valid screen angle nothing is drawn, and the transition keeps its last matrix for
  // when the settings make sense again.
  if (!BuildScene(in, Lists)) return;

  double d[3];
  Direction(direction, d);
  StepTransition(View, d, now, Lists);
  DrawLists(Lists, View.shown);
}

// ---------------------------------------------------------------------------
// Entries.

void Draw() {
  // Colours count as already multiplied by their alpha: they are added as they are, and the alpha
  // only dims what lies behind. The pale fills of the model, such as (0, 63, 0, 32), are chosen
  // for this mode.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  const bool boardPage = OnPage(hud::calibrationPageLink), threePointPage = OnPage(hud::threePointsPageLink);
  // Leaving both calibration pages drops a half-finished run, so the next visit begins at the
  // first step without an old refusal text.
  if (!boardPage && !threePointPage) Step = 0, Refusal.clear();
  const bool pluginView = hud::drawLinks.pluginViewActive && hud::drawLinks.pluginViewActive();
  const int kind = GetPageKind();
  // Kind 0 shows the model only with a screen diagonal above 1 inch, kinds 1 and from 5 up without
  // that test, and kinds 2 and 4 show camera views with the calibration steps. Kind 3 draws
  // nothing here. A plug-in that draws the view itself suppresses the model but not the camera
  // views.
  if (kind == 0) {
    if (LiveReality.screenDiagonalIn > 1.0 && !pluginView) DrawSetup();
  } else if (kind == 1 || kind >= 5) {
    if (!pluginView) DrawSetup();
  } else if (kind == 2 || kind == 4) {
    if (kind == 2)
      DrawWiiMoteViews();
    else
      DrawPluginCameraView();
    if (boardPage)
      DrawBoardPage();
    else if (threePointPage)
      DrawThreePointPage();
  }
}

void DrawMarker(double x, double y) {
  glColor4ub(255, 0, 0, 255);
  Diamond(x, y, 15);
}

void DrawDebugPoints() {
  // Fetched even while the dots are switched off; whether they are drawn is decided afterwards.
  TakeDebugPoints(g_debugPoints);
  if (!tracking::ShowDots || g_debugPoints.empty() || HostScreenWidth <= 0) return;
  const double s = view::HudScale();
  // Half the HUD's height: the HUD is 1080 units wide, and its height follows the window, so 1920
  // by 1080 gives 303.75. Points are placed around that middle, with z counted downwards.
  const double half = 1080.0 * HostScreenHeight / HostScreenWidth * 0.5;
  for (const DebugPoint& p : g_debugPoints) {
    // The colour is packed with red in the lowest byte and alpha in the highest.
    const uint8_t c[4] = {uint8_t(p.colour), uint8_t(p.colour >> 8), uint8_t(p.colour >> 16), uint8_t(p.colour >> 24)};
    glColor4ubv(c);
    Diamond(540 + p.x * s, half - p.z * s, 15);
  }
}

void ResetCapture() { Step = 0; }

// ---------------------------------------------------------------------------
// Callbacks.

namespace {
// The captures of the page so far: they go into the record only as a whole,
// and only when they solve.
double g_dotPairs[3][4];
// One raw x, y, z per step, as the tracker pushed it and before any transform.
double g_screenPoints[3][3];
}  // namespace

// Steps 0 and 1 only store their point; the third hands the whole set over. Page kind 2 stores
// pairs of camera dots, other kinds the raw tracker position.
void OnCapturePoint() {
  const int k = Step;
  if (k < 0 || k > 2) return;
  const char* refused = nullptr;
  if (GetPageKind() == 2) {
    {
      std::lock_guard<std::mutex> lock(tracking::DotsMutex);
      // Exactly one dot per camera is needed, since with more it is unclear which is the LED.
      // Otherwise the press is ignored and the step stays.
      if (tracking::LeftDots.count != 1 || tracking::RightDots.count != 1) return;
      const tracking::Dot& l = tracking::LeftDots.dots[0];
      const tracking::Dot& r = tracking::RightDots.dots[0];
      double* pair = g_dotPairs[k];
      pair[0] = l.x, pair[1] = l.y, pair[2] = r.x, pair[3] = r.y;
    }
    if (k == 2) refused = calib::UseDotPairs(g_dotPairs);
  } else {
    const PlayerPosition p = tracking::RawMid.Load();
    double* point = g_screenPoints[k];
    point[0] = p.x, point[1] = p.y, point[2] = p.z;
    if (k == 2) {
      double (*sp)[3] = g_screenPoints;
      // True when the tracker delivers x alone. Three such points lie on one line and span no
      // plane, so a second coordinate is made up below.
      bool xOnly = true;
      for (int i = 0; i < 3; ++i) xOnly = xOnly && sp[i][1] == 0.0 && sp[i][2] == 0.0;
      const double W = HostScreenWidth, H = HostScreenHeight;
      if (xOnly && W > 0 && H > 0) {
        const double widthIn = LiveReality.screenDiagonalIn / std::sqrt((H / W) * (H / W) + 1.0);
        if (widthIn > 0) {
          // Puts the two lower corners 25 inches away in y, in the tracker's own units. The
          // corners' x distance stands for the screen width: 70 units across 35 inches give 70 *
          // 25 / 35 = 50. The third point keeps y 0.
          sp[0][1] = sp[1][1] = std::fabs(sp[0][0] - sp[1][0]) * 25.0 / widthIn;
          sp[2][1] = 0.0;
        }
      }
      refused = calib::UseThreePoints(g_screenPoints);
    }
  }
  Refusal = refused ? refused : "";
  // Files are written only for a complete set that was accepted.
  if (k == 2 && !refused) {
    ClearSettingsWritten();
    SaveCalibrationFiles();
  }
  // Refused: the old calibration stays and the measuring starts over.
  Step = refused ? 0 : k + 1;
  // Starts the second for which the three-point page shows its closing text.
  StepTimer = timeGetTime();
}

void OnToggleCams() {
  wiimote& a = WiiMoteCams::CameraA();
  wiimote& b = WiiMoteCams::CameraB();
  // The first and second connected WiiMotes.
  wiimote* first = a.IsConnected() ? &a : (b.IsConnected() ? &b : nullptr);
  wiimote* second = first == &a && b.IsConnected() ? &b : nullptr;
  // With fewer than two cameras there is nothing to exchange, and the stored id stays.
  if (!first || !second) return;
  const uint64_t stored = uint64_t(WiiMoteCams::Data.leftIdHigh) << 32 | WiiMoteCams::Data.leftIdLow;
  // Picks the camera that is not the stored left one. If the stored id belongs to neither, the
  // first camera becomes the left one, and a further call then alternates between the two.
  const uint64_t left = first->UniqueID == stored ? second->UniqueID : first->UniqueID;
  WiiMoteCams::Data.leftIdLow = uint32_t(left);
  WiiMoteCams::Data.leftIdHigh = uint32_t(left >> 32);
  ClearSettingsWritten();
  SaveCalibrationFiles();
}

void OnResetCalibration() {
  calib::ApplyBoardCalibration(false);
  calib::ApplyThreePoints(false);
  ClearSettingsWritten();
  SaveCalibrationFiles();
}

void OnSaveWiiMoteCams() {
  WiiMoteCams::UpdateIRSensitivity(false);
  WiiMoteCams::Save(GetConfigPath("WiiMoteCams", "dat"));
}

// Compares the live backbox settings with those seen in the last call. A changed preset or use
// setting is saved; a changed placement may switch the backbox to manual mode.
void OnViewSettingsChanged(int32_t change) {
  BackboxSeen& seen = g_backbox;
  if (LiveReality.backboxPreset != seen.preset || LiveReality.backboxUseSetting != seen.useSetting) {
    seen.preset = LiveReality.backboxPreset;
    seen.useSetting = LiveReality.backboxUseSetting;
    SaveRealityIfChanged();
  }
  const double* now = LiveSettings.backboxPlacement;
  if (seen.first) {
    // The first call only takes the values over.
    seen.first = false;
    std::memcpy(seen.placement, now, sizeof seen.placement);
    seen.change = change;
    return;
  }
  // Unchanged placement: only the change value is noted, for the comparison in the next call.
  if (std::memcmp(seen.placement, now, sizeof seen.placement) == 0) {
    seen.change = change;
    return;
  }
  std::memcpy(seen.placement, now, sizeof seen.placement);
  // Values the view placed the backbox with (a layout's own, taken back
  // each frame) are no edit: stepping the Mode line through the layouts
  // must not fall into manual.
  const bool placedByView = std::memcmp(now, view::Cfg.backboxPlacement, sizeof seen.placement) == 0;
  // Counts as an edit by hand only if the change value is the same as in the last call and is not
  // 2. A placement that moves together with a new change value does not switch the mode.
  if (change != 2 && change == seen.change && !placedByView) LiveSettings.backboxMode = 1;
  seen.change = change;
}

void OnSettingsPageChanged() { ApplySettingsCamera(); }

void ResetForTests() {
  Lists.Clear();
  Lists.SetIdentity();
  View = Transition();
  Step = 0;
  StepTimer = 0;
  Refusal.clear();
  g_backbox = BackboxSeen();
  g_rayAngle = 0.0;
  g_lastRayMs = 0;
  std::vector<DebugPoint> drop;
  TakeDebugPoints(drop);
}

}  // namespace trackhud

namespace trackhud {

namespace {
// A static inside the function is made on first use. PushMatrix can therefore run while globals
// are being constructed, as the line below does, whatever the order of the files.
std::vector<OverlayMatrix>& OverlayStack() {
  static std::vector<OverlayMatrix> stack;
  return stack;
}
// Made with the library: one identity.
const bool kOverlayStackMade = (PushMatrix(), true);
}  // namespace

const std::vector<OverlayMatrix>& OverlayMatrices() { return OverlayStack(); }

// Adds an identity matrix, not a copy of the top one.
void PushMatrix() { OverlayStack().push_back({1, 0, 0, 0, 1, 0, 0, 0, 1}); }

}  // namespace trackhud
