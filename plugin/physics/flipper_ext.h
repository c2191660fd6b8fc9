// The flipper extension: JIX takes over the spin the host gives each flipper
// body. While a flipper's solenoid is on its omega follows the on chart
// (percent of full speed against milliseconds since the solenoid turned on),
// after release the release chart. It ties each Newton flipper to the host's
// flipper script object (by position, else by pulsing solenoids), names
// flippers for the menus and samples their motion after every step for the
// testing tool's graphs. Host thread only, inside the host's own calls.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Newton.h"
#include "windows.h"
#include "win/oleauto.h"

// ---- host flippers ---------------------------------------------------------------

// One flipper item the host announced. The pointers are borrowed: the host's
// element lives as long as its game, and the registry is emptied at game end.
struct HostFlipper {
  std::string name;
  IUnknown* itemUnknown = nullptr;
  IDispatch* dispatch = nullptr;

  void SolenoidOn() const;
  void SolenoidOff() const;
  // StartAngle wrapped into -180..180.
  float GetStartAngle() const;
  // A property of the flipper item as a float (0 when it cannot be read).
  float Property(DISPID id) const;
};

// The flipper members, resolved once through the first flipper's type
// description; -1 until then.
struct FlipperDispIds {
  DISPID solenoidOn = -1, solenoidOff = -1, x = -1, y = -1, startAngle = -1, angleSwing = -1, strength = -1;
};
extern FlipperDispIds FlipperMembers;

extern std::vector<std::unique_ptr<HostFlipper>> hostFlippers;

// The host announced a flipper item: `unknown` is its object, `typeInfo` its
// type description (used for the member ids the first time). A second record
// for the same object is not made. References are not kept.
void RegisterHostFlipperItem(const char* name, IUnknown* unknown, ITypeInfo* typeInfo);

// VT_I2, I4, INT, R4, R8, I1, UI1, UI2, UI4, UINT, I8, UI8 as a float; else 0.
float VariantToFloat(const VARIANT& v);

// ---- charts ------------------------------------------------------------------------

struct ChartPoint {
  float time = 0;     // milliseconds
  float percent = 0;  // of full speed
  bool marked = false;
  bool operator==(const ChartPoint&) const = default;
};

struct RotationSpeedChart {
  int lastSelected = -1;
  int selected = 0;
  float editTime = 0, editPercent = 0;
  std::vector<ChartPoint> points;  // by time
  bool enabled = true;

  // Reads every point between `open` and `close`, "time,percent" each; none
  // gives the single point (0, 100). Appends to `points`.
  void Parse(const std::string& text, char open, char close);
  static void LoadDefault(RotationSpeedChart& chart);
};
extern RotationSpeedChart onChart;       // solenoid on
extern RotationSpeedChart releaseChart;  // after release

// The physics document's rotationSpeedChart attribute: on points in braces,
// release points in brackets ("{0.0,15.0},{2.0,28.0}[0.0,100.0]").
void ParseRotationSpeedCharts(const char* text);
std::string FormatRotationSpeedCharts();

// Menu editing of a chart (the selection and the edit fields).
void EditChartPoint(RotationSpeedChart& chart, bool write);
void SortChart(RotationSpeedChart& chart);
void InsertChartPoint(RotationSpeedChart& chart);
void DeleteChartPoint(RotationSpeedChart& chart);

// ---- Newton flippers ---------------------------------------------------------------

struct FlipperJoint {
  const NewtonJoint* joint = nullptr;
  const NewtonBody* body = nullptr;
  bool swingsNegative = false;
  bool solenoidOn = false;
  float startAngle = 0;  // degrees, at rest
  float swing = 0;       // degrees, signed
  bool startKnown = false, swingKnown = false;
  bool moved = false;
  float onOmega = 0, offOmega = 0;
  bool settled = false;
  bool chartEnded = false;
  int onTick = -1, offTick = -1;
  HostFlipper* hostFlipper = nullptr;
};
extern std::vector<FlipperJoint> flipperJoints;

// The flipper lists' choice texts, by joint index: the host flipper's name
// once identified, else the joint's number ("1" to "100").
constexpr int kFlipperNameCount = 100;
constexpr int kFlipperNamePoolSize = 8192;
extern const char* flipperNames[kFlipperNameCount];

// Identification (see IdentifyHostFlippers).
struct FlipperIdentification {
  int state = 0;  // 0 idle, 1..5 searching
  int countdown = 0;
  bool restart = false;
  bool quickMatchPending = false;
  std::vector<HostFlipper*> unmatched;
  std::vector<float> lastAngles;
};
extern FlipperIdentification FlipperIdent;

// A flipper body's angle in degrees: atan2(m[2], m[10]).
float FlipperBodyAngle(const float m[16]);

// Called by the Newton interceptions.
void RegisterFlipperJoint(const NewtonJoint* joint, const NewtonBody* body);
void RemoveFlipperJoint(const NewtonJoint* joint);  // null: every record
void DropFlipperRecords();                           // game end
void OnFlipperSetOmega(const NewtonBody* body, dFloat* omega);
bool OnFlipperSetMatrix(const NewtonBody* body, const dFloat* matrix);
void StepFlipperSolenoids();
void SampleFlipperStates();
void PruneFlipperRecords();

// One step of tying joints to host flippers; true while a search runs.
bool IdentifyHostFlippers(bool quick);
// A pre-hit handler changed a flipper's speed: the hit in progress uses the
// on speed times `factor` (or its chart value).
void ApplyFlipperOmega(const NewtonBody* body, float factor);

// ---- samples for the testing tool's graphs ---------------------------------------

struct FlipperSample {
  float omega[3] = {0, 0, 0};
  float angle = 0;  // degrees from the rest angle
  int tick = 0;
  bool settled = false;
  bool hit = false;
  float contactPoint = 0;
  float ballSpeed = 0;
};
struct FlipperHistory {
  std::vector<FlipperSample> on;
  std::vector<FlipperSample> release;
  FlipperSample last;
  bool lastSolenoidOn = false;
  bool frozen = false;
};
extern std::vector<FlipperHistory> flipperHistories;
