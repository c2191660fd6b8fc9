// The flipper extension: solenoid state from the host's omega, the two speed
// charts, flipper identification, sampling and the chart text.
#include "physics/flipper_ext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "elements/host_object_registry.h"
#include "core/interceptions.h"
#include "files/fpt_file_reader/table_info.h"
#include "physics/flipper_ext_state.h"
#include "physics/flipper_tester.h"
#include "physics/physics_settings.h"

// Replaces the speed the host gives a flipper with a percentage curve over the milliseconds since
// its solenoid switched. OnFlipperSetOmega reads the solenoid's state from the sign of the host's
// omega and stores tick and scaled speed in the joint's record; StepFlipperSolenoids and
// ApplyFlipperOmega sample the chart again from these. Joints, histories, names and last angles
// share one index, so they must be erased together. IdentifyHostFlippers ties joints to the host's
// flipper objects, first by position, then by firing one solenoid at a time and watching which
// joint answers.
FlipperDispIds FlipperMembers;
std::vector<std::unique_ptr<HostFlipper>> hostFlippers;
RotationSpeedChart onChart;
RotationSpeedChart releaseChart;
std::vector<FlipperJoint> flipperJoints;
const char* flipperNames[kFlipperNameCount] = {};
FlipperIdentification FlipperIdent;
std::vector<FlipperHistory> flipperHistories;

namespace {

// The menus' flipper names, copied in front to back; emptied at game end so
// that a long session of tables keeps naming its flippers.
char g_namePool[kFlipperNamePoolSize] = {};
std::size_t g_namePoolUsed = 0;

// The returned address stays good until ResetNames wipes the pool. A name that does not fit is
// cut: with room 4, "Left" becomes "Lef" and its terminator.
const char* PoolCopy(const std::string& text) {
  // The last byte stays 0: it is the empty name once the pool is full.
  const std::size_t room = kFlipperNamePoolSize - 1 - g_namePoolUsed;
  if (room == 0) return g_namePool + kFlipperNamePoolSize - 1;
  const std::size_t n = std::min(text.size(), room - 1);
  char* out = g_namePool + g_namePoolUsed;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  g_namePoolUsed += n + 1;
  return out;
}

// "1" to "100": a joint's name until it is identified.
char g_numbers[kFlipperNameCount][4] = {};

// Tells a number name from an identified one by address, not by text, so a flipper the table calls
// "7" keeps its name when EraseJoint renumbers. std::less orders pointers into different arrays,
// which the built-in operator does not promise.
bool IsNumberName(const char* name) {
  const char* first = reinterpret_cast<const char*>(&g_numbers);
  return !name ||
         (std::less_equal<const char*>()(first, name) && std::less<const char*>()(name, first + sizeof g_numbers));
}

void ResetNames() {
  for (int i = 0; i < kFlipperNameCount; ++i) {
    std::snprintf(g_numbers[i], sizeof g_numbers[i], "%d", i + 1);
    flipperNames[i] = g_numbers[i];
  }
  std::memset(g_namePool, 0, sizeof g_namePool);
  g_namePoolUsed = 0;
}

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Into -180..180; a value no float angle holds reads as 0.
float WrapDegrees(float a) {
  if (!std::isfinite(a)) return 0;
  // fmod spares the loops below many rounds for a large value. 270 becomes -90 and -200 becomes
  // 160.
  if (std::fabs(a) > 720.0f) a = std::fmod(a, 360.0f);
  while (a > 180.0f) a -= 360.0f;
  while (a < -180.0f) a += 360.0f;
  return a;
}

// The result points into the vector, so it must not be kept across registering or erasing a joint.
FlipperJoint* JointOf(const NewtonBody* body) {
  if (!body) return nullptr;
  for (FlipperJoint& j : flipperJoints)
    if (j.body == body) return &j;
  return nullptr;
}

float JointAngle(const FlipperJoint& j) {
  float m[16] = {};
  if (Real_NewtonBodyGetMatrix && j.body) Real_NewtonBodyGetMatrix(j.body, m);
  return FlipperBodyAngle(m);
}

// The on speed's scale: the extension's Omega against the document's. With
// no document omega there is nothing to scale against: the host's stands.
float OnScale(const NewtonBody* body) {
  const float loaded = LivePhysics.loadedFlipperOmega;
  if (!(loaded > 0.0f) || !std::isfinite(loaded)) return 1.0f;
  // An extension Omega of 60 against a loaded 40 gives 1.5.
  const float f = GetFlipperOmega(body) / loaded;
  return std::isfinite(f) ? f : 1.0f;
}

// The chart's speed `elapsed` steps after `tick`, scaled; false when the
// chart gives none (too few points, no physics rate known, or its end was
// passed before).
bool SampleChart(FlipperJoint& j, int tick, float scale, const RotationSpeedChart& chart, bool forced,
                 float out[3]) {
  const std::vector<ChartPoint>& p = chart.points;
  if (p.size() < 2) return false;
  const float fps = LivePhysics.fps;
  // Steps become milliseconds only with a known rate.
  if (!(fps > 0.0f) || !std::isfinite(fps)) return false;
  // Unsigned subtraction keeps the count right when the tick counter wraps. At 1000 steps per
  // second, 3 elapsed steps are 3 ms.
  const unsigned elapsed = unsigned(NewtonFrameCount) - unsigned(tick);
  const float ms = float(elapsed) * 1000.0f / fps;
  // No elapsed step means a new stroke, so the end mark of the previous one is lifted. The on and
  // release charts share this mark.
  if (elapsed == 0) j.chartEnded = false;
  // Finds the segment that ends after ms, or else the last one. In the default chart 3 ms falls
  // between 2 ms at 28 percent and 4 ms at 55: f is 0.5 and the speed 41.5 percent of scale.
  std::size_t i = 1;
  while (i < p.size() - 1 && !(p[i].time > ms)) ++i;
  const float span = p[i].time - p[i - 1].time;
  // Two points at one time: past the second is past the end.
  float f = span > 0.0f ? (ms - p[i - 1].time) / span : (ms > p[i].time ? 2.0f : 1.0f);
  if (!(f >= 0.0f)) f = 0.0f;
  if (f > 1.0f) {
    // The first sample past the end still gives the last point's percentage; later ones give
    // false, and the caller falls back on its own speed. A forced sample of the on chart goes on
    // holding the last point.
    if (j.chartEnded && !(forced && &chart == &onChart)) return false;
    j.chartEnded = true;
    f = 1.0f;
  }
  const float value = ((1.0f - f) * p[i - 1].percent + f * p[i].percent) * scale * 0.01f;
  out[0] = 0;
  out[1] = value;
  out[2] = 0;
  return true;
}

void SetName(std::size_t index, const HostFlipper* h) {
  if (index < std::size_t(kFlipperNameCount)) flipperNames[index] = PoolCopy(h->name);
}

void Tie(std::size_t index, HostFlipper* h) {
  FlipperJoint& j = flipperJoints[index];
  j.hostFlipper = h;
  // Both angles now come from the host object and are marked known, so OnFlipperSetMatrix no
  // longer learns them from the body.
  j.startAngle = h->GetStartAngle();
  j.swing = h->Property(FlipperMembers.angleSwing);
  j.startKnown = j.swingKnown = true;
  std::erase(FlipperIdent.unmatched, h);
  SetName(index, h);
}

bool MatchesPosition(const FlipperJoint& j, const HostFlipper& h) {
  float m[16] = {};
  if (Real_NewtonBodyGetMatrix && j.body) Real_NewtonBodyGetMatrix(j.body, m);
  const float x = h.Property(FlipperMembers.x), y = h.Property(FlipperMembers.y);
  const float start = h.GetStartAngle();
  // Body positions count from the middle of the table, and the table's y lies on the world's z
  // axis: X 150 on a table 500 wide needs m[12] = -100. The angle must agree too, so a blade away
  // from its start does not match.
  return std::fabs(x - float(TableInfo::Width) * 0.5f - m[12]) < 0.01f &&
         std::fabs(y - float(TableInfo::Length) * 0.5f - m[14]) < 0.01f &&
         std::fabs(FlipperBodyAngle(m) - start) < 0.01f;
}

// Ties the joint to the one unmatched host flipper at its place; none or
// more than one leaves it for the solenoid test.
void MatchByPosition(std::size_t index) {
  HostFlipper* found = nullptr;
  int matches = 0;
  for (HostFlipper* h : FlipperIdent.unmatched)
    if (MatchesPosition(flipperJoints[index], *h)) {
      found = h;
      ++matches;
    }
  if (matches == 1) Tie(index, found);
}

// Host flippers no joint is tied to.
void ResetUnmatched(bool keepTied) {
  // With keepTied, flippers that have a joint are left out. Without it every host flipper is
  // listed for a new match, but existing ties are not undone here.
  FlipperIdent.unmatched.clear();
  for (const auto& h : hostFlippers) {
    const bool tied = std::any_of(flipperJoints.begin(), flipperJoints.end(),
                                  [&](const FlipperJoint& j) { return j.hostFlipper == h.get(); });
    if (!keepTied || !tied) FlipperIdent.unmatched.push_back(h.get());
  }
}

void EraseJoint(std::size_t index) {
  // The four lists close the gap together. Histories and last angles can be shorter than the joint
  // list, hence the checks. When the third joint goes, the name "4" moves down and is rewritten as
  // "3".
  flipperJoints.erase(flipperJoints.begin() + std::ptrdiff_t(index));
  if (index < flipperHistories.size()) flipperHistories.erase(flipperHistories.begin() + std::ptrdiff_t(index));
  // Identified names follow their joints; the others are their new numbers.
  for (std::size_t i = index; i + 1 < std::size_t(kFlipperNameCount); ++i) flipperNames[i] = flipperNames[i + 1];
  flipperNames[kFlipperNameCount - 1] = nullptr;
  for (int i = 0; i < kFlipperNameCount; ++i)
    if (IsNumberName(flipperNames[i])) flipperNames[i] = g_numbers[i];
  if (index < FlipperIdent.lastAngles.size())
    FlipperIdent.lastAngles.erase(FlipperIdent.lastAngles.begin() + std::ptrdiff_t(index));
}

void InvokeMethod(IDispatch* d, DISPID id) {
  if (!d || id < 0) return;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  d->Invoke(id, IID_NULL, 0x400, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
}

float ReadNumber(const std::string& text) {
  // from_chars ignores the locale, so the decimal sign is a dot on every system, but it rejects
  // leading blanks and a plus sign; they are skipped by hand.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  float value = 0;
  const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  (void)end;
  // Text without a number and a value beyond float's range both read as 0. Characters after a
  // valid number are ignored.
  if (error != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

void AppendPoints(std::string& out, const RotationSpeedChart& chart, char open, char close) {
  for (std::size_t i = 0; i < chart.points.size(); ++i) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%c%.1f,%.1f%c", i ? "," : "", open, double(chart.points[i].time),
                  double(chart.points[i].percent), close);
    out += buf;
  }
}

bool ValidSelection(const RotationSpeedChart& c) {
  return c.selected >= 0 && std::size_t(c.selected) < c.points.size();
}

// The settings reach the charts and the extensions' mass through these.
struct HookFlippers {
  // Runs while the module's globals are constructed, so flipperNames points at its numbers before
  // a joint is registered.
  HookFlippers() {
    ResetNames();
    PhysicsHooks& h = GetPhysicsHooks();
    h.parse_charts = ParseRotationSpeedCharts;
    h.format_charts = FormatRotationSpeedCharts;
    h.apply_flipper_ext_mass = [] {
      FlipperExtMassFlag = false;
      for (FlipperExtState* e : FlipperExtStates()) e->ApplyMass();
    };
  }
} g_hookFlippers;

}  // namespace

// ---- host flippers ---------------------------------------------------------------

void HostFlipper::SolenoidOn() const { InvokeMethod(dispatch, FlipperMembers.solenoidOn); }
void HostFlipper::SolenoidOff() const { InvokeMethod(dispatch, FlipperMembers.solenoidOff); }

// Asks the host object anew at each call. A missing dispatch, an unresolved id, a failed call and
// a type VariantToFloat does not convert all give 0, which callers cannot tell from a real 0.
float HostFlipper::Property(DISPID id) const {
  if (!dispatch || id < 0) return 0;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT v;
  VariantInit(&v);
  float out = 0;
  if (SUCCEEDED(dispatch->Invoke(id, IID_NULL, 0x400, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr)))
    out = VariantToFloat(v);
  // Frees a string or object the host may have returned instead of a number.
  VariantClear(&v);
  return out;
}

float HostFlipper::GetStartAngle() const { return WrapDegrees(Property(FlipperMembers.startAngle)); }

float VariantToFloat(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2: return float(v.iVal);
    case VT_I4: return float(v.lVal);
    case VT_INT: return float(v.intVal);
    case VT_R4: return v.fltVal;
    case VT_R8: return float(v.dblVal);
    case VT_I1: return float(v.cVal);
    case VT_UI1: return float(v.bVal);
    case VT_UI2: return float(v.uiVal);
    case VT_UI4: return float(v.ulVal);
    case VT_UINT: return float(v.uintVal);
    case VT_I8: return float(v.llVal);
    case VT_UI8: return float(v.ullVal);
    default: return 0;
  }
}

void RegisterHostFlipperItem(const char* name, IUnknown* unknown, ITypeInfo* typeInfo) {
  if (!name || !unknown) return;
  for (const auto& h : hostFlippers)
    if (h->itemUnknown == unknown) return;
  FlipperDispIds& ids = FlipperMembers;
  // The ids are shared by all flippers and looked up until SolenoidOn has been resolved. A name
  // that is not found leaves its id as it was, and calls through a negative id do nothing.
  if (ids.solenoidOn < 0 && typeInfo) {
    struct Member {
      const wchar_t* name;
      DISPID* id;
    } members[] = {{L"SolenoidOn", &ids.solenoidOn}, {L"SolenoidOff", &ids.solenoidOff},
                   {L"X", &ids.x},                   {L"Y", &ids.y},
                   {L"StartAngle", &ids.startAngle}, {L"AngleSwing", &ids.angleSwing},
                   {L"Strength", &ids.strength}};
    for (Member& m : members) {
      LPOLESTR names[1] = {const_cast<LPOLESTR>(m.name)};
      MEMBERID id = -1;
      if (SUCCEEDED(typeInfo->GetIDsOfNames(names, 1, &id))) *m.id = id;
    }
  }
  auto h = std::make_unique<HostFlipper>();
  h->name = name;
  h->itemUnknown = unknown;
  // The record keeps no reference, so hostFlippers has to be emptied before the elements are
  // destroyed; RemoveFlipperJoint with null does it.
  IDispatch* d = nullptr;
  if (SUCCEEDED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))) && d) {
    h->dispatch = d;
    d->Release();  // borrowed, like the element itself
  }
  hostFlippers.push_back(std::move(h));
}

// ---- charts ------------------------------------------------------------------------

void RotationSpeedChart::Parse(const std::string& text, char open, char close) {
  // Points are appended, so the caller empties the list first. An empty or unclosed bracket ends
  // the reading. If no point was read, a single one at 100 percent is stored; SampleChart needs
  // two, so the host's scaled speed then stands.
  bool any = false;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t a = text.find(open, pos);
    if (a == std::string::npos) break;
    const std::size_t b = text.find(close, a + 1);
    if (b == std::string::npos) break;
    const std::string cut = text.substr(a + 1, b - a - 1);
    pos = b + 1;
    if (cut.empty()) break;
    const std::size_t comma = cut.find(',');
    ChartPoint p;
    p.time = ReadNumber(cut.substr(0, comma));
    p.percent = comma == std::string::npos ? 0.0f : ReadNumber(cut.substr(comma + 1));
    points.push_back(p);
    any = true;
  }
  if (!any) points.push_back({0.0f, 100.0f, false});
}

void RotationSpeedChart::LoadDefault(RotationSpeedChart& chart) {
  static const float kDefault[][2] = {{0, 15}, {2, 28},  {4, 55},  {6, 70},  {8, 77},
                                      {10, 79}, {12, 79}, {14, 77}, {16, 73}, {50, 30}};
  chart.points.clear();
  for (const auto& p : kDefault) chart.points.push_back({p[0], p[1], false});
}

// Both charts read the same text and pick out their own brackets: "{0,15},{2,28}[0,50]" gives the
// on chart two points and the release chart one. No separator is needed between the two parts.
void ParseRotationSpeedCharts(const char* text) {
  const std::string t = text ? text : "";
  struct Part {
    RotationSpeedChart* chart;
    char open, close;
  } parts[] = {{&onChart, '{', '}'}, {&releaseChart, '[', ']'}};
  for (Part& p : parts) {
    RotationSpeedChart& c = *p.chart;
    c.points.clear();
    c.lastSelected = -1;
    c.selected = 0;
    c.editTime = c.editPercent = 0;
    c.enabled = true;
    c.Parse(t, p.open, p.close);
  }
}

std::string FormatRotationSpeedCharts() {
  std::string out;
  AppendPoints(out, onChart, '{', '}');
  AppendPoints(out, releaseChart, '[', ']');
  return out;
}

void EditChartPoint(RotationSpeedChart& chart, bool write) {
  std::vector<ChartPoint>& p = chart.points;
  if (p.empty()) return;
  // A selection out of range moves to the nearest end and the write becomes a read. Otherwise the
  // edit fields, which were not read from that point, would overwrite it.
  if (chart.selected < 0) {
    chart.selected = 0;
    write = false;
  } else if (std::size_t(chart.selected) >= p.size()) {
    chart.selected = int(p.size()) - 1;
    write = false;
  }
  if (!write) {
    chart.editTime = p[std::size_t(chart.selected)].time;
    chart.editPercent = p[std::size_t(chart.selected)].percent;
    return;
  }
  p[std::size_t(chart.selected)].time = chart.editTime;
  p[std::size_t(chart.selected)].percent = chart.editPercent;
  // The selection follows its point through the sort, then the times shift so that the first is 0.
  // Points at 0, 2 and 4 with the first edited to 3 become 2, 3, 4 and then 0, 1, 2; selected is 1
  // and editTime reads 1.
  SortChart(chart);
  if (p.front().time != 0.0f) {
    const float shift = p.front().time;
    for (ChartPoint& q : p) q.time -= shift;
  }
  chart.editTime = p[std::size_t(chart.selected)].time;
}

void SortChart(RotationSpeedChart& chart) {
  std::vector<ChartPoint>& p = chart.points;
  if (p.empty()) return;
  const bool valid = ValidSelection(chart);
  // The selected point is remembered by value, since sorting may change its index. Of two
  // identical points the first is selected.
  const ChartPoint edited = valid ? p[std::size_t(chart.selected)] : ChartPoint{};
  std::stable_sort(p.begin(), p.end(), [](const ChartPoint& a, const ChartPoint& b) { return a.time < b.time; });
  if (!valid) return;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i].time == edited.time && p[i].percent == edited.percent) {
      chart.selected = int(i);
      break;
    }
}

void InsertChartPoint(RotationSpeedChart& chart) {
  if (!ValidSelection(chart)) return;
  std::vector<ChartPoint>& p = chart.points;
  const std::size_t s = std::size_t(chart.selected);
  // After the last point the new one is a copy 1 ms later. Elsewhere it is the midpoint: 3 ms at
  // 41.5 percent between 2 ms at 28 and 4 ms at 55.
  if (s + 1 == p.size()) {
    ChartPoint q = p[s];
    q.time += 1.0f;
    p.push_back(q);
  } else {
    const ChartPoint q{(p[s].time + p[s + 1].time) * 0.5f, (p[s].percent + p[s + 1].percent) * 0.5f, false};
    p.insert(p.begin() + std::ptrdiff_t(s + 1), q);
  }
  ++chart.selected;
}

void DeleteChartPoint(RotationSpeedChart& chart) {
  // The last remaining point cannot be deleted. Otherwise the selection passes to the following
  // point, or to the new last one.
  if (!ValidSelection(chart) || chart.points.size() < 2) return;
  chart.points.erase(chart.points.begin() + chart.selected);
  if (std::size_t(chart.selected) >= chart.points.size()) chart.selected = int(chart.points.size()) - 1;
}

// ---- Newton flippers ---------------------------------------------------------------

float FlipperBodyAngle(const float m[16]) {
  // The turn about the y axis in degrees, between -180 and 180. The identity matrix gives 0, and
  // so does the zero matrix JointAngle starts from.
  return float(std::atan2(double(m[2]), double(m[10])) * 57.295776);
}

void RegisterFlipperJoint(const NewtonJoint* joint, const NewtonBody* body) {
  FlipperJoint j;
  j.joint = joint;
  j.body = body;
  flipperJoints.push_back(j);
  // The quick match runs at the next StepFlipperSolenoids. If it leaves a host flipper unmatched,
  // restart stays set for the solenoid search.
  FlipperIdent.restart = true;
  FlipperIdent.quickMatchPending = true;
}

void RemoveFlipperJoint(const NewtonJoint* joint) {
  // Null drops the whole table's records, host flippers and names included. A joint that is not
  // listed changes nothing.
  if (!joint) {
    flipperJoints.clear();
    flipperHistories.clear();
    FlipperIdent = FlipperIdentification{};
    hostFlippers.clear();
    ResetNames();
    return;
  }
  for (std::size_t i = 0; i < flipperJoints.size(); ++i)
    if (flipperJoints[i].joint == joint) {
      EraseJoint(i);
      return;
    }
}

void DropFlipperRecords() {
  RemoveFlipperJoint(nullptr);
  ForgetFlipperExtStates();
  ForgetFlipperTestBodies();
}

void OnFlipperSetOmega(const NewtonBody* body, dFloat* omega) {
  FlipperJoint* j = JointOf(body);
  if (!j || !omega) return;
  // The sign of the swing tells which direction is the on stroke: with swing 50 an omega of -20
  // switches on, with swing -50 an omega of 20 does. Until the swing is known, the start angle's
  // sign stands in for it.
  const float reference = j->swingKnown ? j->swing : j->startAngle;
  j->swingsNegative = reference < 0.0f;
  const bool wasOn = j->solenoidOn;
  j->solenoidOn = j->swingsNegative ? omega[1] > 0.0001f : omega[1] < 0.0001f;
  // The host gives its omega again while the blade travels: a chart's clock
  // runs from the call that changed the solenoid, and once the chart's end
  // was passed the host's own speed (scaled) goes on.
  const bool change = j->solenoidOn != wasOn || (j->solenoidOn ? j->onTick : j->offTick) == -1;
  float chart[3];
  if (j->solenoidOn) {
    if (change) j->onTick = NewtonFrameCount;
    // Kept as the chart's 100 percent, so that later steps can sample without another call from
    // the host. The array omega itself is overwritten below, which is how the new speed reaches
    // the caller.
    j->onOmega = omega[1] * OnScale(body);
    j->settled = false;
    if (onChart.enabled && SampleChart(*j, j->onTick, j->onOmega, onChart, false, chart)) {
      std::copy(chart, chart + 3, omega);
      return;
    }
    omega[0] = 0, omega[1] = j->onOmega, omega[2] = 0;
  } else {
    if (change) j->offTick = NewtonFrameCount;
    // A release omega of 18 leaves the host's speed as it is; 9 halves it.
    j->offOmega = omega[1] * GetFlipperReleaseOmega(body) / 18.0f;
    j->settled = false;
    if (releaseChart.enabled && SampleChart(*j, j->offTick, j->offOmega, releaseChart, false, chart)) {
      std::copy(chart, chart + 3, omega);
      return;
    }
    omega[0] = 0, omega[1] = j->offOmega, omega[2] = 0;
  }
}

bool OnFlipperSetMatrix(const NewtonBody* body, const dFloat* matrix) {
  FlipperJoint* j = JointOf(body);
  if (!j || !matrix) return true;
  // The angle is cut to hundredths of a degree. The added 0.0001 makes a value such as 12.3399995
  // come out as 12.34 instead of 12.33.
  const float angle = float(std::trunc(double(FlipperBodyAngle(matrix)) * 100.0 + 0.0001) * 0.01);
  j->settled = false;
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // An identity matrix would read as a pose at 0 degrees, so it must not teach an angle.
  if (std::equal(matrix, matrix + 16, kIdentity)) return true;
  if (j->solenoidOn) {
    // With the solenoid on, a pose more than 0.03 degrees from the start ends the stroke. The
    // first one teaches the swing, taken the short way round: start 170 and angle -140 differ by
    // 310, which is stored as -50.
    float d = j->startAngle - angle;
    if (std::fabs(d) > 0.03f) {
      j->settled = true;
      if (!j->swingKnown) {
        if (std::fabs(d) > 180.0f) d = d < 0 ? d + 360.0f : d - 360.0f;
        j->swing = d;
        j->swingKnown = true;
      }
    }
  } else {
    // With the solenoid off, a pose at the start angle ends the return, and the first pose seen
    // teaches that angle if it is unknown.
    if (std::fabs(j->startAngle - angle) < 0.03f) j->settled = true;
    if (!j->startKnown) {
      j->startAngle = angle;
      j->startKnown = true;
    }
  }
  return true;
}

void StepFlipperSolenoids() {
  // The flippers are tied to their host objects as soon as both are known.
  IdentifyHostFlippers(true);
  ClearFlipperExtContacts();
  if (!onChart.enabled) return;
  for (FlipperJoint& j : flipperJoints) {
    // Without the test for -1, a solenoid that was never switched on would look recent during the
    // first few ticks.
    const bool recent = unsigned(NewtonFrameCount) - unsigned(j.onTick) <= 5u && j.onTick != -1;
    float v[3];
    bool have = false;
    // An on stroke is driven until it settles, and through its first five steps even if settled. A
    // release is driven until SampleChart reports the chart's end; it is skipped before the first
    // release and, if settled, at the very step of the release.
    if (j.solenoidOn) {
      if (!j.settled || recent) {
        float ignored[3];
        if (Real_NewtonBodyGetOmega) Real_NewtonBodyGetOmega(j.body, ignored);
        have = SampleChart(j, j.onTick, j.onOmega, onChart, false, v);
      }
    } else if (!((j.settled && NewtonFrameCount == j.offTick) || j.offTick == -1)) {
      have = SampleChart(j, j.offTick, j.offOmega, releaseChart, false, v);
    }
    if (have && Real_NewtonBodySetOmega) Real_NewtonBodySetOmega(j.body, v);
  }
}

void ApplyFlipperOmega(const NewtonBody* body, float factor) {
  FlipperJoint* j = JointOf(body);
  if (!j || !j->solenoidOn || j->settled || !std::isfinite(factor)) return;
  const float scale = j->onOmega * factor;
  // Without a usable chart the full scaled speed applies. The chart is sampled as forced, so past
  // its end the last percentage still counts.
  float v[3] = {0, scale, 0};
  if (onChart.enabled) {
    float c[3];
    if (SampleChart(*j, j->onTick, scale, onChart, true, c)) std::copy(c, c + 3, v);
  }
  if (Real_NewtonBodySetOmega) Real_NewtonBodySetOmega(body, v);
}

void SampleFlipperStates() {
  UpdateFlipperExtAngles();
  if (flipperHistories.size() < flipperJoints.size()) flipperHistories.resize(flipperJoints.size());
  for (std::size_t i = 0; i < flipperJoints.size(); ++i) {
    FlipperJoint& j = flipperJoints[i];
    FlipperSample s;
    if (Real_NewtonBodyGetOmega) Real_NewtonBodyGetOmega(j.body, s.omega);
    // Travel from the start without a sign: start 170 and joint angle -140 give -310, which wraps
    // to 50.
    s.angle = std::fabs(WrapDegrees(JointAngle(j) - j.startAngle));
    s.tick = NewtonFrameCount;
    s.settled = j.settled;
    FlipperHitInfo hit;
    if (GetFlipperHitInfo(hit, j.body)) {
      s.hit = true;
      s.contactPoint = hit.contactPoint;
      s.ballSpeed = hit.ballSpeed;
    }
    FlipperHistory& h = flipperHistories[i];
    // A solenoid change empties the list of the stroke that begins and leaves the other stroke's
    // list alone. Samples that moved 0.05 degrees or less are not stored, so a resting blade adds
    // none. A frozen history skips one sample and is then released.
    if (!h.frozen) {
      if (j.solenoidOn != h.lastSolenoidOn) (j.solenoidOn ? h.on : h.release).clear();
      j.moved = std::fabs(h.last.angle - s.angle) > 0.05f;
      if (j.moved) (j.solenoidOn ? h.on : h.release).push_back(s);
    }
    h.last = s;
    h.lastSolenoidOn = j.solenoidOn;
    h.frozen = false;
  }
}

void PruneFlipperRecords() {
  // The scan starts over after a removal because the indexes have shifted. It stops when the
  // remaining joints belong to host flippers, even if the counts still differ.
  while (flipperJoints.size() > hostFlippers.size()) {
    bool erased = false;
    for (std::size_t i = 0; i < flipperJoints.size(); ++i) {
      const bool owned = std::any_of(hostFlippers.begin(), hostFlippers.end(), [&](const auto& h) {
        return FindObjectBody(Widen(h->name).c_str()) == flipperJoints[i].body;
      });
      if (!owned) {
        EraseJoint(i);
        erased = true;
        break;
      }
    }
    if (!erased) break;
  }
}

bool IdentifyHostFlippers(bool quick) {
  FlipperIdentification& id = FlipperIdent;
  // The quick way tries positions once per request and fires no solenoid. If it matches every host
  // flipper, it also calls off the pending search.
  if (quick) {
    if (!id.quickMatchPending) return id.state != 0;
    id.quickMatchPending = false;
    ResetUnmatched(false);
    for (std::size_t i = 0; i < flipperJoints.size(); ++i) MatchByPosition(i);
    if (id.unmatched.empty()) {
      id.state = 0;
      id.restart = false;
    }
    return id.state != 0;
  }
  if (id.restart) {
    id.restart = false;
    id.state = 1;
    // 400 lies outside -180..180, so the first comparison counts as movement.
    id.lastAngles.assign(flipperJoints.size(), 400.0f);
    // Flippers tied already stay tied; the search is for the others.
    ResetUnmatched(true);
  }
  if (id.lastAngles.size() < flipperJoints.size()) id.lastAngles.resize(flipperJoints.size(), 400.0f);
  // State 1 switches the solenoids off, 2 waits for rest, 3 matches by position, 4 fires the first
  // unmatched flipper and 5 watches for the joint that answers. Waiting is counted in calls, so
  // the blades need simulation steps between calls.
  switch (id.state) {
    case 1:
      for (const auto& h : hostFlippers) h->SolenoidOff();
      id.countdown = 5;
      id.state = 2;
      [[fallthrough]];
    case 2: {
      bool changed = false;
      for (std::size_t i = 0; i < flipperJoints.size(); ++i) {
        const float a = JointAngle(flipperJoints[i]);
        if (std::fabs(a - id.lastAngles[i]) > 0.01f) {
          id.lastAngles[i] = a;
          changed = true;
        }
      }
      // A movement restarts the count, so state 3 needs five calls in a row with still blades.
      if (changed)
        id.countdown = 5;
      else if (--id.countdown <= 0)
        id.state = 3;
      break;
    }
    case 3:
      for (std::size_t i = 0; i < flipperJoints.size(); ++i)
        if (!flipperJoints[i].hostFlipper) MatchByPosition(i);
      if (id.unmatched.empty()) {
        id.state = 0;
        break;
      }
      // The list is not empty here, as front() below requires.
      id.state = 4;
      [[fallthrough]];
    case 4:
      id.unmatched.front()->SolenoidOn();
      id.state = 5;
      id.countdown = 5;
      break;
    case 5: {
      // OnFlipperSetOmega sets solenoidOn when the host drives a joint, so an untied joint that is
      // on belongs to the flipper just fired. Going back to state 1 lets the blades come to rest
      // before the next one is tried.
      for (std::size_t i = 0; i < flipperJoints.size(); ++i) {
        if (flipperJoints[i].hostFlipper || !flipperJoints[i].solenoidOn || id.unmatched.empty()) continue;
        HostFlipper* h = id.unmatched.front();
        h->SolenoidOff();
        Tie(i, h);
        id.state = 1;
        return true;
      }
      if (id.countdown > 0) --id.countdown;
      // After five calls without an answer the search begins again at the next call; joints tied
      // so far stay tied.
      if (id.countdown == 0) id.restart = true;
      break;
    }
    default:
      break;
  }
  return id.state != 0;
}
