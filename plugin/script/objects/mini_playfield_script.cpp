/*
 * Writes VBScript text that creates mini-playfields and sets their placement, easing, rotation
 * order, inertia and gravity when a table script runs it; here it is only returned as a string.
 * The Copy functions read a slot's state through MiniPlayfieldAt and its companion getters, while
 * the Page functions work from their arguments alone. The creation and move texts of a slot meet
 * in one variable, which SlotVariable derives anew from the slot's name on each call, so they fit
 * together only while that name stays the same.
 */
#include "script/objects/mini_playfield_script.h"

#include <cmath>
#include <initializer_list>

#include "core/debug_log.h"  // FormatFixed, FormatInt
#include "elements/host_object_registry.h"  // GetSurfaceCorners
#include "physics/mini_playfields.h"
#include "script/objects/easing.h"
#include "script/objects/mini_playfield_object.h"  // GetMiniPlayfieldEasing
#include "script/objects/script_text.h"

namespace script {

namespace {

// Closes the Dim line as a script comment, hence the leading spaces and apostrophe. Its line end
// is needed too: without it the Set that follows would be part of the comment.
constexpr const char* kBoxColumns =
    "      '                             Xmin     Xmax     Ymin     Ymax     Zmin     Zmax     CenX     CenY     CenZ\n";
// Indexed by the rotation order number, in the same sequence as xJIX's order getters: 0 is XYZ, 5
// is ZYX.
constexpr const char* kOrderNames[6] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"};
constexpr double kEps = 1e-5;

std::string F7(double v) { return FormatFixed(7, v, 3); }
std::string F0(double v) { return FormatFixed(0, v, 3); }
std::string I1(int v) { return FormatInt(v, 1, false); }

std::string F7List(std::initializer_list<double> values) {
  std::string out;
  for (double v : values) {
    if (!out.empty()) out += ", ";
    out += F7(v);
  }
  return out;
}

// An index outside the tables reads as the first entry.
const char* EasingName(int i) { return easing::EasingNames[i >= 0 && i < easing::kEasingCount ? i : 0]; }
const char* OrderName(int i) { return kOrderNames[i >= 0 && i < 6 ? i : 0]; }

// The script variable of a slot: "mp_" and its name, or its number when it has
// no name or its name would break the statement it is written into.
std::string SlotVariable(int slot) {
  // An empty slot, an unnamed one and one with an unusable name all end at the numbered form
  // below. The identifier test is made on the prefixed name, as that is what gets written.
  const MiniPlayfieldState* s = MiniPlayfieldAt(slot);
  if (s && !s->name.empty()) {
    const std::string v = "mp_" + s->name;
    if (IsIdentifier(v)) return v;
  }
  return "MiniPlayField_" + I1(slot);
}

struct Box {
  float lo[3], hi[3], c[3];
};

// The box starts zeroed, so a value the call does not fill reads 0.
Box SlotBox(int slot) {
  Box b{};
  GetMiniPlayfieldBoxInTable(slot, b.lo, b.hi, b.c);
  return b;
}

// The low and high values alternate by axis because CreateMiniPlayfield takes its arguments in
// that order, with the centre last. There is no line end; a caller that goes on writing adds one.
std::string NumberForm(const std::string& n, const Box& b) {
  return "Dim " + n + kBoxColumns + "Set " + n + "      = xJIX.CreateMiniPlayfield(" +
         F7List({b.lo[0], b.hi[0], b.lo[1], b.hi[1], b.lo[2], b.hi[2], b.c[0], b.c[1], b.c[2]}) + ")";
}

bool Near(double a, double b) { return std::fabs(a - b) < kEps; }

}  // namespace

std::string CopyMiniPlayfieldScript() {
  std::string out;
  for (int i = 0; i < kMiniPlayfieldSlots; ++i) {
    const MiniPlayfieldState* s = MiniPlayfieldAt(i);
    if (!s || !s->capture.active) continue;
    const Box b = SlotBox(i);
    float p[3], r[3], scale = 0, unused = 0, time = 0;
    GetMiniPlayfieldMoveTarget(i, p, r, &scale, &unused);
    int ep = 0, er = 0, es = 0;
    GetMiniPlayfieldEasing(i, &ep, &er, &es, &time);
    const std::string n = SlotVariable(i);
    // Stands before each slot's text except the first, so the result neither begins nor ends with
    // an empty line.
    if (!out.empty()) out += "\n";
    out += NumberForm(n, b) + "\n";
    out += n + ".MoveTo " + F7List({p[0], p[1], p[2], r[0], r[1], r[2], scale, time}) + "\n";
    // Curve 0 is easeLinear and order 0, further down, is orderXYZ. Both are left out as defaults.
    if (ep) out += n + ".EasingPosition = xJIX.ease" + EasingName(ep) + "\n";
    if (er) out += n + ".EasingRotation = xJIX.ease" + EasingName(er) + "\n";
    if (es) out += n + ".EasingScale    = xJIX.ease" + EasingName(es) + "\n";
    if (s->rotationOrder) out += n + ".RotationOrder  = xJIX.order" + OrderName(s->rotationOrder) + "\n";
    if (s->inertia != 100.0f) out += n + ".Inertia        = " + FormatFixed(1, s->inertia, 1) + "\n";
    if (s->gravityOverride)
      out += n + ".SetGravity " + F7List({s->gravityAngle, s->gravityRotation, s->gravityScale}) + "\n";
  }
  return out;
}

std::string CopyMiniPlayfieldCreateScript(int slot) {
  const MiniPlayfieldState* s = MiniPlayfieldAt(slot);
  if (!s) return {};
  const Box b = SlotBox(slot);
  const std::string n = SlotVariable(slot);
  SurfacePoint a{}, z{};
  // An unnamed slot skips the lookup; both corners then stay zero and the numbers are used.
  const bool surface = !s->name.empty() && GetSurfaceCorners(&a, &z, s->name);
  const double dx = double(z.x) - a.x, dy = double(z.y) - a.y, dz = double(z.z) - a.z;
  // A Surface of no width, length or height has no pivot fraction on that
  // axis: the numbers recreate its box.
  const bool spans = surface && Near(a.x, b.lo[0]) && Near(a.y, b.lo[1]) && Near(z.x, b.hi[0]) &&
                     Near(z.y, b.hi[1]) && std::fabs(dx) >= kEps && std::fabs(dy) >= kEps &&
                     std::fabs(dz) >= kEps;
  // Must come before the pivot divisions, which need dx, dy and dz to be other than zero. Height
  // is not compared with the box, since the two margins below can express a difference there.
  if (!spans) return NumberForm(n, b);
  const double above = double(b.hi[2]) - z.z, below = double(b.lo[2]) - a.z;
  // Maps the centre to -1 at the low corner, 0 in the middle and 1 at the high corner. For a
  // Surface with x from 100 to 300 and z from 0 to 50, a centre at x 200 and z 50 gives px 0 and
  // pz 1. With y centred and a box from z 0 to 150, above is 100 and below 0, so the Surface is
  // the only argument written.
  const double px = (b.c[0] - a.x) / dx * 2 - 1, py = (b.c[1] - a.y) / dy * 2 - 1, pz = (b.c[2] - a.z) / dz * 2 - 1;
  const bool pivotDefault = Near(px, 0) && Near(py, 0) && Near(pz, 1);
  // The arguments are positional, so an earlier one may be dropped only when all later ones are
  // default too. With below at -20 and a default pivot, the text carries 100 and -20 but no pivot.
  const bool belowDefault = Near(below, 0) && pivotDefault;
  const bool aboveDefault = Near(above, 100) && belowDefault;
  // A Surface the script holds as an item goes by itself, any other by its name.
  std::string out = "Dim " + n + "\nSet " + n + " = xJIX.CreateMiniPlayfield(" +
                    (IsIdentifier(s->name) ? s->name : StringLiteral(s->name));
  if (!aboveDefault) out += ", " + F0(above);
  if (!belowDefault) out += ", " + F0(below);
  if (!pivotDefault) out += ", " + F0(px) + ", " + F0(py) + ", " + F0(pz);
  return out + ")\n";
}

std::string CopyMiniPlayfieldMoveScript(int slot) {
  if (!MiniPlayfieldAt(slot)) return {};
  float p[3], r[3], scale = 0, unused = 0;
  GetMiniPlayfieldMoveTarget(slot, p, r, &scale, &unused);
  const std::string n = SlotVariable(slot);
  // Time is set to 0 before the scale, position and rotation are assigned.
  return n + ".Time = 0\n" + n + ".Scale = " + F0(scale) + "\nCall " + n + ".Position.Set(" + F0(p[0]) + ", " +
         F0(p[1]) + ", " + F0(p[2]) + ")\nCall " + n + ".Rotation.Set(" + F0(r[0]) + ", " + F0(r[1]) + ", " +
         F0(r[2]) + ")\n";
}

std::string MiniPlayfieldPageCreateScript(int index, double minX, double maxX, double minY, double maxY,
                                          double minZ, double maxZ, double cenX, double cenY, double cenZ) {
  const std::string n = FormatInt(index, 3, true);
  return "Dim MiniPlayField_" + n + kBoxColumns + "Set MiniPlayField_" + n + "      = xJIX.CreateMiniPlayfield(" +
         F7List({minX, maxX, minY, maxY, minZ, maxZ, cenX, cenY, cenZ}) + ")";
}

// The heading line starts with an apostrophe, so the script ignores it. VBScript accepts several
// arguments in parentheses only after Call; the set-up export writes MoveTo without either.
std::string MiniPlayfieldPageMoveScript(int index, double x, double y, double z, double rotX, double rotY,
                                        double rotZ, double scale, double time) {
  return std::string("'") + (index < 10 ? " " : "") +
         "                             DstX     DstY     DstZ     RotX     RotY     RotZ    Scale     Time\n"
         "Call MiniPlayField_" +
         I1(index) + ".MoveTo(" + F7List({x, y, z, rotX, rotY, rotZ, scale, time}) + ")";
}

// Writes every line, defaults included, unlike the set-up export. An index outside its table still
// gives a valid name: order 6 is written as orderXYZ.
std::string MiniPlayfieldPageEasingScript(int index, int easingPosition, int easingRotation, int easingScale,
                                          int rotationOrder, double inertia) {
  const std::string n = "MiniPlayField_" + I1(index);
  return n + ".EasingPosition = xJIX.ease" + EasingName(easingPosition) + "\n" + n +
         ".EasingRotation = xJIX.ease" + EasingName(easingRotation) + "\n" + n + ".EasingScale    = xJIX.ease" +
         EasingName(easingScale) + "\n" + n + ".RotationOrder  = xJIX.order" + OrderName(rotationOrder) + "\n" + n +
         ".Inertia        = " + FormatFixed(1, inertia, 1) + "\n";
}

std::string MiniPlayfieldPageGravityScript(int index, double angle, double rotation, double scale) {
  return "Call MiniPlayField_" + I1(index) + ".SetGravity( " + F7List({angle, rotation, scale}) + ")\n";
}

}  // namespace script
