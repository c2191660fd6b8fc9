// The flipper extension in this process: JIX attached over the real Newton
// library, flippers built in the host's pattern, host flipper objects made
// with their own type descriptions. The solenoid model and the speed charts,
// the chart text and its editing, identification by position and by pulse,
// the menus' names, and the FlipperExt objects (limits, per-hit settings, the
// blade's contact geometry).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "elements/host_object_registry.h"
#include "physics/body_materials.h"
#include "entry/dllmain.h"
#include "core/interceptions.h"
#include "files/fpt_file_reader/table_info.h"
#include "physics/ball_storage.h"
#include "physics/contact_trampolines.h"
#include "physics/flipper_ext.h"
#include "physics/flipper_ext_state.h"
#include "physics/newton_hub.h"
#include "physics/physics_settings.h"
#include "physics_core_world.h"
#include "script/objects/flipper_ext_object.h"
#include "script/objects/script_objects.h"
#include "win/oleauto.h"
#include "windows.h"

namespace {

using namespace physics_test;

constexpr float kXmlOmega = 36;

class FlipperExtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_ATTACH, nullptr));
    ASSERT_TRUE(NewtonLibAttached());
    ResetBallStorage();
    NewtonFrameCount = 100;
    LivePhysics.fps = 1000;
    LivePhysics.loadedFlipperOmega = kXmlOmega;
    LivePhysics.flipperOmega = kXmlOmega;
    LivePhysics.flipperReleaseOmega = 18;
    LivePhysics.flipperMass = 40;
    ParseRotationSpeedCharts("");
    BallContactPair = {};
    LastBallContact = {};
    TableInfo::Width = int32_t(kWidth);
    TableInfo::Length = int32_t(kLength);
  }
  void TearDown() override {
    DeleteScriptObjects();
    ResetBallStorage();
    ParseRotationSpeedCharts("");
    ASSERT_TRUE(DllMain(GetModuleHandleA(nullptr), DLL_PROCESS_DETACH, nullptr));
  }
  // The joint record of the flipper made last, its swing known as the host's
  // identification would give it (negative: a positive omega turns it up).
  FlipperJoint& LastJoint(float swing = -60) {
    FlipperJoint& j = flipperJoints.back();
    j.swing = swing;
    j.swingKnown = true;
    return j;
  }
  static float Omega(const NewtonBody* b) {
    float w[3];
    NewtonBodyGetOmega(b, w);
    return w[1];
  }
  // The host's own omega call, through the interception.
  static void HostOmega(const NewtonBody* b, float x, float y, float z) {
    const float w[3] = {x, y, z};
    NewtonBodySetOmega(b, w);
  }
};

// ---- solenoid state and the charts --------------------------------------------------

struct ChartCase {
  const char* chart;
  float fps;
  int steps;       // physics steps after the solenoid turned on
  float percent;   // of the scaled omega
};

// The host gives its omega when the solenoid turns on and again before every
// step of the travel; the chart's clock runs from the first of those calls.
TEST_F(FlipperExtTest, OnChartGivesItsPercentOfTheScaledOmegaStepByStep) {
  const ChartCase cases[] = {
      {"{0,15},{2,28}", 60, 0, 15},   // the on call itself
      {"{0,15},{2,28}", 60, 1, 28},   // 16.7 ms: past the last point, its value once
      // Then the host's next omega goes through as it is: the plain speed.
      {"{0,15},{2,28}", 60, 2, 100},
      {"{0,15},{2,28}", 60, 3, 100},
      {"{0,15},{2,28},{4,55},{6,70},{8,77},{10,79}", 1000, 5, 62.5f},
      {"{0,15},{2,28},{4,55},{6,70},{8,77},{10,79}", 1000, 3, 41.5f},
      {"{0,15},{2,28}", 0, 1, 100},  // no physics rate: steps are no milliseconds
      {"{0,50}", 1000, 1, 100},      // one point is no curve
  };
  for (const ChartCase& c : cases) {
    World w;
    NewtonBody* flipper = w.Flipper(10, 5, 80);
    LastJoint();
    ParseRotationSpeedCharts(c.chart);
    LivePhysics.fps = c.fps;
    NewtonFrameCount = 100;
    HostOmega(flipper, 0, kXmlOmega, 0);
    float seen = Omega(flipper);
    for (int s = 1; s <= c.steps; ++s) {
      if (s > 1) HostOmega(flipper, 0, kXmlOmega, 0);  // the travel goes on
      ++NewtonFrameCount;
      StepFlipperSolenoids();
      seen = Omega(flipper);
    }
    EXPECT_NEAR(seen, kXmlOmega * c.percent * 0.01f, 1e-3f) << c.chart << " at " << c.fps << " fps, step " << c.steps;
    EXPECT_TRUE(flipperJoints.back().solenoidOn);
    ResetBallStorage();
  }
}

TEST_F(FlipperExtTest, SolenoidStateFollowsTheSignOfTheHostsOmegaAgainstTheSwing) {
  World w;
  NewtonBody* flipper = w.Flipper(10, 5, 80);
  FlipperJoint& j = LastJoint(-60);
  HostOmega(flipper, 0, 36, 0);
  EXPECT_TRUE(j.solenoidOn);
  EXPECT_EQ(j.onTick, 100);
  HostOmega(flipper, 0, -18, 0);
  EXPECT_FALSE(j.solenoidOn);
  EXPECT_EQ(j.offTick, 100);
  j.swing = 60;  // the other hand: a negative omega turns it up
  HostOmega(flipper, 0, -36, 0);
  EXPECT_TRUE(j.solenoidOn);
  HostOmega(flipper, 0, 18, 0);
  EXPECT_FALSE(j.solenoidOn);
}

struct ScaleCase {
  const char* what;
  float extOmega, extRelease;  // <= 0: no FlipperExt
  float loadedOmega;
  float request[3];
  float expected[3];
};

TEST_F(FlipperExtTest, ExtensionSpeedsScaleTheHostsOmega) {
  // Single-point charts: the plain scaled omega.
  const ScaleCase cases[] = {
      {"no extension: the document's speed", 0, 0, 36, {0, 36, 0}, {0, 36, 0}},
      {"Omega twice the document's doubles the on speed", 72, 18, 36, {0, 36, 0}, {0, 72, 0}},
      {"ReleaseOmega 36 doubles the release speed", 36, 36, 36, {0, -18, 0}, {0, -36, 0}},
      {"release at the settings' 18 stays", 0, 0, 36, {0, -18, 0}, {0, -18, 0}},
      {"a tilted omega is the host's own", 72, 36, 36, {0.5f, 36, 0}, {0.5f, 36, 0}},
      {"a document without omega leaves the host's", 72, 18, 0, {0, 36, 0}, {0, 36, 0}},
  };
  for (const ScaleCase& c : cases) {
    World w;
    NewtonBody* flipper = w.Flipper(10, 5, 80);
    LastJoint(-60);
    LivePhysics.loadedFlipperOmega = c.loadedOmega;
    FlipperExt* ext = nullptr;
    if (c.extOmega > 0) {
      ext = new FlipperExt(L"F", flipper);
      ext->Omega = c.extOmega;
      ext->ReleaseOmega = c.extRelease;
    }
    HostOmega(flipper, c.request[0], c.request[1], c.request[2]);
    float got[3];
    NewtonBodyGetOmega(flipper, got);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(got[i], c.expected[i]) << c.what << ", component " << i;
    if (ext) ext->Release();
    DeleteScriptObjects();
    ResetBallStorage();
  }
}

TEST_F(FlipperExtTest, RestAngleSwingAndSettlingComeFromTheHostsMatrices) {
  World w;
  NewtonBody* flipper = w.Flipper(10, 5, 80);
  FlipperJoint& j = flipperJoints.back();
  auto place = [&](float degrees) {
    const double a = double(degrees) * 3.14159265358979 / 180.0;
    const Matrix m = {float(std::cos(a)), 0, float(std::sin(a)), 0, 0, 1, 0, 0, float(-std::sin(a)), 0,
                      float(std::cos(a)), 0, 0, 0, 300, 1};
    NewtonBodySetMatrix(flipper, m.data());
  };
  place(30);
  EXPECT_TRUE(j.startKnown);
  EXPECT_NEAR(j.startAngle, 30, 0.011f);
  place(10);  // off: the first rest angle stays
  EXPECT_NEAR(j.startAngle, 30, 0.011f);
  EXPECT_FALSE(j.settled) << "off and away from rest";
  place(30);
  EXPECT_TRUE(j.settled) << "off and back at rest";
  j.solenoidOn = true;
  place(30.01f);
  EXPECT_FALSE(j.settled) << "on, within 0.03 of rest";
  EXPECT_FALSE(j.swingKnown);
  place(-20);
  EXPECT_TRUE(j.settled) << "on and away from rest";
  ASSERT_TRUE(j.swingKnown);
  // Both angles are cut to two decimals towards zero first.
  EXPECT_NEAR(j.swing, 50, 0.03f) << "the first deflection";
  // The identity matrix is no pose.
  const Matrix identity = Translation(0, 0, 0);
  NewtonBodySetMatrix(flipper, identity.data());
  EXPECT_NEAR(j.swing, 50, 0.03f);
  Matrix now;
  NewtonBodyGetMatrix(flipper, now.data());
  EXPECT_EQ(now, identity) << "every matrix reaches Newton";
}

// ---- chart text ----------------------------------------------------------------------

TEST_F(FlipperExtTest, DefaultChartIsWrittenInItsKnownForm) {
  ParseRotationSpeedCharts("");
  RotationSpeedChart::LoadDefault(onChart);
  EXPECT_EQ(FormatRotationSpeedCharts(),
            "{0.0,15.0},{2.0,28.0},{4.0,55.0},{6.0,70.0},{8.0,77.0},{10.0,79.0},{12.0,79.0},{14.0,77.0},{16.0,73.0},"
            "{50.0,30.0}[0.0,100.0]");
}

struct TextCase {
  const char* text;
  std::vector<ChartPoint> on, release;
  const char* formatted;
};

TEST_F(FlipperExtTest, ChartTextReadsBothFormsAndWritesOneDecimal) {
  const TextCase cases[] = {
      {"", {{0, 100}}, {{0, 100}}, "{0.0,100.0}[0.0,100.0]"},
      {"{0,15},{2,28}[0,100]", {{0, 15}, {2, 28}}, {{0, 100}}, "{0.0,15.0},{2.0,28.0}[0.0,100.0]"},
      {"{0.0,15.0},{2.5,28.25}[0.0,50.0],[10.0,20.0]",
       {{0, 15}, {2.5f, 28.25f}},
       {{0, 50}, {10, 20}},
       "{0.0,15.0},{2.5,28.2}[0.0,50.0],[10.0,20.0]"},
      {"[0,50][100,50]", {{0, 100}}, {{0, 50}, {100, 50}}, "{0.0,100.0}[0.0,50.0],[100.0,50.0]"},
      {"{ 1 , 2 }", {{1, 2}}, {{0, 100}}, "{1.0,2.0}[0.0,100.0]"},
      {"{7}", {{7, 0}}, {{0, 100}}, "{7.0,0.0}[0.0,100.0]"},
      {"{abc,x}{1e999,nan}", {{0, 0}, {0, 0}}, {{0, 100}}, "{0.0,0.0},{0.0,0.0}[0.0,100.0]"},
      {"{}{1,2}", {{0, 100}}, {{0, 100}}, "{0.0,100.0}[0.0,100.0]"},  // an empty cut ends the list
      {"{1,2", {{0, 100}}, {{0, 100}}, "{0.0,100.0}[0.0,100.0]"},     // never closed
  };
  for (const TextCase& c : cases) {
    ParseRotationSpeedCharts(c.text);
    EXPECT_EQ(onChart.points, c.on) << c.text;
    EXPECT_EQ(releaseChart.points, c.release) << c.text;
    EXPECT_TRUE(onChart.enabled && releaseChart.enabled);
    EXPECT_EQ(onChart.lastSelected, -1);
    const std::string written = FormatRotationSpeedCharts();
    EXPECT_EQ(written, c.formatted) << c.text;
    ParseRotationSpeedCharts(written.c_str());
    EXPECT_EQ(FormatRotationSpeedCharts(), written) << "read back: " << c.text;
  }
}

TEST_F(FlipperExtTest, PhysicsDocumentCarriesTheChartsBothWays) {
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><document><physics fps=\"500\" slope=\"6\">"
      "<flipper mass=\"40\" omega=\"36\" releaseOmega=\"18\" rotationSpeedChart=\"{0,20},{10,80}[0,100],[5,50]\"/>"
      "</physics></document>";
  LoadPhysicsXml(doc.c_str(), 0);
  ASSERT_EQ(onChart.points.size(), 2u);
  EXPECT_EQ(onChart.points[1], (ChartPoint{10, 80}));
  ASSERT_EQ(releaseChart.points.size(), 2u);
  onChart.points[1].percent = 90;
  const std::string built = BuildPhysicsXml(false, false);
  EXPECT_NE(built.find("rotationSpeedChart=\"{0.0,20.0},{10.0,90.0}[0.0,100.0],[5.0,50.0]\""), std::string::npos)
      << built;
}

// ---- chart editing --------------------------------------------------------------------

RotationSpeedChart Chart(std::vector<ChartPoint> points, int selected) {
  RotationSpeedChart c;
  c.points = std::move(points);
  c.selected = selected;
  return c;
}

TEST_F(FlipperExtTest, EditedPointIsSortedShiftedToZeroAndStaysSelected) {
  RotationSpeedChart c = Chart({{0, 15}, {2, 28}, {4, 55}}, 0);
  EditChartPoint(c, false);
  EXPECT_EQ(c.editTime, 0);
  EXPECT_EQ(c.editPercent, 15);
  c.editTime = 5;
  EditChartPoint(c, true);
  EXPECT_EQ(c.points, (std::vector<ChartPoint>{{0, 28}, {2, 55}, {3, 15}}));
  EXPECT_EQ(c.selected, 2);
  EXPECT_EQ(c.editTime, 3);
}

TEST_F(FlipperExtTest, SelectionOutsideTheChartIsClampedAndWritesNothing) {
  RotationSpeedChart low = Chart({{0, 15}, {2, 28}}, -3);
  low.editTime = 9;
  low.editPercent = 9;
  EditChartPoint(low, true);
  EXPECT_EQ(low.selected, 0);
  EXPECT_EQ(low.points, (std::vector<ChartPoint>{{0, 15}, {2, 28}}));
  EXPECT_EQ(low.editPercent, 15) << "the fields show the point instead";
  RotationSpeedChart high = Chart({{0, 15}, {2, 28}}, 7);
  EditChartPoint(high, true);
  EXPECT_EQ(high.selected, 1);
  EXPECT_EQ(high.points, (std::vector<ChartPoint>{{0, 15}, {2, 28}}));
  RotationSpeedChart empty = Chart({}, 0);
  EditChartPoint(empty, true);
  EXPECT_TRUE(empty.points.empty());
}

TEST_F(FlipperExtTest, InsertAndDeleteKeepTheSelectionOnAPoint) {
  RotationSpeedChart c = Chart({{0, 10}, {4, 30}}, 0);
  InsertChartPoint(c);
  EXPECT_EQ(c.points, (std::vector<ChartPoint>{{0, 10}, {2, 20}, {4, 30}}));
  EXPECT_EQ(c.selected, 1);
  c.selected = 2;
  InsertChartPoint(c);
  EXPECT_EQ(c.points.back(), (ChartPoint{5, 30}));
  EXPECT_EQ(c.selected, 3);
  DeleteChartPoint(c);
  EXPECT_EQ(c.points.size(), 3u);
  EXPECT_EQ(c.selected, 2);
  c.selected = 9;
  InsertChartPoint(c);
  DeleteChartPoint(c);
  EXPECT_EQ(c.points.size(), 3u) << "no point is selected";
  RotationSpeedChart one = Chart({{0, 10}}, 0);
  DeleteChartPoint(one);
  EXPECT_EQ(one.points.size(), 1u) << "the last point stays";
}

// ---- host flippers and identification --------------------------------------------------

// A host flipper object: position, angles and solenoids, through its own type
// description as the host's are. Its solenoid drives `body` the host's way.
class FakeHostFlipper final : public IDispatch {
 public:
  float x = 0, y = 0, start = 0, swing = 60;
  const NewtonBody* body = nullptr;
  int ons = 0, offs = 0;

  FakeHostFlipper() {
    com::TypeInfoBuilder b(GUID{0x5A758F98, 0xEF10, 0x47F7, {0xAD, 0x17, 0x96, 0x4B, 0x10, 0x6B, 0x18, 0xC9}},
                           L"Flipper");
    auto self = [](com::Call& c) { return static_cast<FakeHostFlipper*>(static_cast<IDispatch*>(c.self)); };
    auto r4 = [](com::Call& c, float v) {
      c.result->vt = VT_R4;
      c.result->fltVal = v;
      return S_OK;
    };
    b.Method(L"SolenoidOn", 11, {}, VT_EMPTY, [self](com::Call& c) { return self(c)->Solenoid(true); });
    b.Method(L"SolenoidOff", 12, {}, VT_EMPTY, [self](com::Call& c) { return self(c)->Solenoid(false); });
    b.PropertyGet(L"X", 13, VT_R4, [=](com::Call& c) { return r4(c, self(c)->x); });
    b.PropertyGet(L"Y", 14, VT_R4, [=](com::Call& c) { return r4(c, self(c)->y); });
    b.PropertyGet(L"StartAngle", 15, VT_R4, [=](com::Call& c) { return r4(c, self(c)->start); });
    b.PropertyGet(L"AngleSwing", 16, VT_R4, [=](com::Call& c) { return r4(c, self(c)->swing); });
    b.PropertyGet(L"Strength", 17, VT_R4, [=](com::Call& c) { return r4(c, 1.0f); });
    ti_ = b.Build();
  }
  ~FakeHostFlipper() {
    if (ti_) ti_->Release();
  }
  ITypeInfo* Type() const { return ti_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // owned by the test
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
    ti_->AddRef();
    *out = ti_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID, DISPID* ids) override {
    return DispGetIDsOfNames(ti_, names, n, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result,
                                   EXCEPINFO* ex, UINT* argErr) override {
    return DispInvoke(static_cast<IDispatch*>(this), ti_, id, flags, dp, result, ex, argErr);
  }

 private:
  HRESULT Solenoid(bool on) {
    (on ? ons : offs) += 1;
    // Before identification a joint reads its direction from its rest
    // angle (0 here): a negative omega is "on".
    if (body) {
      const float w[3] = {0, on ? -36.0f : 18.0f, 0};
      NewtonBodySetOmega(body, w);
    }
    return S_OK;
  }
  ITypeInfo* ti_ = nullptr;
  std::atomic<ULONG> refs_{1};
};

// A host flipper standing where a flipper body of this world stands.
void PlaceAt(FakeHostFlipper& h, float pivotX, float pivotZ, float startDegrees) {
  h.x = pivotX + kWidth * 0.5f;
  h.y = pivotZ + kLength * 0.5f;
  h.start = startDegrees;
}

void Register(const char* name, FakeHostFlipper& h) { RegisterHostFlipperItem(name, &h, h.Type()); }

struct PositionCase {
  const char* what;
  float dx, dz, dAngle;  // host values off the body's
  bool tied;
};

TEST_F(FlipperExtTest, QuickIdentificationTiesAJointToTheOneHostFlipperAtItsPlace) {
  const PositionCase cases[] = {
      {"exactly there", 0, 0, 0, true},
      {"within 0.01 across", 0.009f, 0, 0, true},
      {"0.02 across", 0.02f, 0, 0, false},
      {"0.02 along", 0, -0.02f, 0, false},
      {"another rest angle", 0, 0, 0.02f, false},
      {"the same angle a turn later", 0, 0, 360, true},
  };
  for (const PositionCase& c : cases) {
    World w;
    w.Flipper(10, 5, 80, 3, 40);  // pivot (40, 0, 300), angle 0
    FakeHostFlipper h;
    PlaceAt(h, 40 + c.dx, 300 + c.dz, c.dAngle);
    h.swing = -55;
    Register("LeftFlipper", h);
    ASSERT_EQ(hostFlippers.size(), 1u);
    Register("LeftFlipper again", h);
    EXPECT_EQ(hostFlippers.size(), 1u) << "one record per host object";
    const bool searching = IdentifyHostFlippers(true);
    const FlipperJoint& j = flipperJoints.back();
    EXPECT_EQ(j.hostFlipper != nullptr, c.tied) << c.what;
    if (c.tied) {
      EXPECT_FALSE(searching) << c.what;
      EXPECT_EQ(j.swing, -55) << c.what;
      EXPECT_TRUE(j.swingKnown && j.startKnown);
      ASSERT_NE(flipperNames[0], nullptr);
      EXPECT_STREQ(flipperNames[0], "LeftFlipper");
    } else {
      EXPECT_STREQ(flipperNames[0], "1") << c.what << ": named by its number";
    }
    EXPECT_FALSE(FlipperIdent.quickMatchPending) << "quick mode runs once per new joint";
    ResetBallStorage();
  }
}

// Runs full identification until it ends (or `limit` calls).
int RunFullIdentification(int limit) {
  int calls = 0;
  while (calls < limit && IdentifyHostFlippers(false)) ++calls;
  return calls;
}

TEST_F(FlipperExtTest, FlippersAtOnePlaceAreToldApartByPulsingTheirSolenoids) {
  World w;
  NewtonBody* first = w.Flipper(10, 5, 80, 3, 40);
  NewtonBody* second = w.Flipper(10, 5, 80, 3, 40);
  // Announced in the other order than the bodies were made.
  FakeHostFlipper a, b;
  PlaceAt(a, 40, 300, 0);
  PlaceAt(b, 40, 300, 0);
  a.body = second;
  b.body = first;
  Register("A", a);
  Register("B", b);
  IdentifyHostFlippers(true);
  EXPECT_EQ(flipperJoints[0].hostFlipper, nullptr) << "two host flippers match: neither is tied by place";
  EXPECT_EQ(flipperJoints[1].hostFlipper, nullptr);
  const int calls = RunFullIdentification(100);
  EXPECT_LT(calls, 100);
  ASSERT_NE(flipperJoints[0].hostFlipper, nullptr);
  ASSERT_NE(flipperJoints[1].hostFlipper, nullptr);
  EXPECT_EQ(flipperJoints[1].hostFlipper->name, "A") << "A's pulse moved the second body";
  EXPECT_EQ(flipperJoints[0].hostFlipper->name, "B");
  EXPECT_STREQ(flipperNames[0], "B");
  EXPECT_STREQ(flipperNames[1], "A");
  EXPECT_EQ(a.ons, 1);
  EXPECT_GE(a.offs, 2) << "every flipper let go before the search, the pulsed one after";
}

TEST_F(FlipperExtTest, HostFlipperWithoutAJointKeepsTheSearchGoing) {
  World w;
  w.Flipper(10, 5, 80, 3, 40);
  FakeHostFlipper there, nowhere;
  PlaceAt(there, 40, 300, 0);
  PlaceAt(nowhere, -100, 0, 0);
  Register("There", there);
  Register("Nowhere", nowhere);
  EXPECT_EQ(RunFullIdentification(200), 200);
  EXPECT_NE(flipperJoints[0].hostFlipper, nullptr);
  EXPECT_GE(nowhere.ons, 2) << "its pulse is tried again after each restart";
}

TEST_F(FlipperExtTest, MenuNamesAreWholeAgainInTheNextGame) {
  const std::string longName(3000, 'n');
  for (int game = 0; game < 2; ++game) {
    World w;
    std::vector<FakeHostFlipper> hosts(3);
    for (int i = 0; i < 3; ++i) {
      w.Flipper(10, 5, 80, 3, float(40 * i));
      PlaceAt(hosts[std::size_t(i)], float(40 * i), 300, 0);
      Register((longName + char('a' + i)).c_str(), hosts[std::size_t(i)]);
    }
    IdentifyHostFlippers(true);
    for (int i = 0; i < 3; ++i) ASSERT_NE(flipperNames[i], nullptr) << "game " << game << ", flipper " << i;
    EXPECT_EQ(std::string(flipperNames[0]), longName + 'a') << "game " << game;
    EXPECT_EQ(std::string(flipperNames[1]), longName + 'b') << "game " << game;
    // The third does not fit whole: it is cut to what is left.
    EXPECT_EQ(std::string(flipperNames[2]), std::string(kFlipperNamePoolSize - 2 * 3002 - 2, 'n')) << "game " << game;
    ResetBallStorage();  // the game ends
    EXPECT_STREQ(flipperNames[0], "1");
  }
}

TEST_F(FlipperExtTest, OnlyTheFirstHundredJointsAreNamed) {
  World w;
  std::vector<FakeHostFlipper> hosts(101);
  for (int i = 0; i < 101; ++i) {
    w.Flipper(10, 5, 80, 3, float(10 * i));
    PlaceAt(hosts[std::size_t(i)], float(10 * i), 300, 0);
    Register(("F" + std::to_string(i)).c_str(), hosts[std::size_t(i)]);
  }
  IdentifyHostFlippers(true);
  ASSERT_EQ(flipperJoints.size(), 101u);
  EXPECT_NE(flipperJoints[100].hostFlipper, nullptr) << "the last one is tied all the same";
  EXPECT_STREQ(flipperNames[0], "F0");
  EXPECT_STREQ(flipperNames[99], "F99");
  // A joint leaving the list takes its name along; the others keep theirs.
  RemoveFlipperJoint(flipperJoints[0].joint);
  EXPECT_STREQ(flipperNames[0], "F1");
  EXPECT_STREQ(flipperNames[98], "F99");
  EXPECT_STREQ(flipperNames[99], "100") << "the joint that had no entry is named by its number";
}

TEST_F(FlipperExtTest, MaterialTableAnswersOnlyItsThirteenClasses) {
  for (int i = 0; i < kPhysicsMaterialCount; ++i) EXPECT_EQ(GetPhysicsMaterial(i), &LivePhysics.materials[i].softness);
  for (int i : {-1, -13, 13, 1 << 30}) EXPECT_EQ(GetPhysicsMaterial(i), nullptr) << i;
}

// ---- FlipperExt ---------------------------------------------------------------------

TEST_F(FlipperExtTest, PutsKeepTheirLimitsAndOnlyChangesAreFlagged) {
  World w;
  NewtonBody* flipper = w.Flipper(10, 5, 80);
  FlipperExt* ext = new FlipperExt(L"F", flipper);
  EXPECT_EQ(ext->References(), 2u) << "the creator's and the list's";
  float mass = 0;
  ext->get_Mass(&mass);
  EXPECT_EQ(mass, 40);
  ext->put_Mass(40);
  EXPECT_FALSE(ext->massChanged) << "the same value";
  ext->put_Mass(0.5f);
  ext->get_Mass(&mass);
  EXPECT_EQ(mass, 1.0f);
  EXPECT_TRUE(ext->massChanged);
  float m = 0, ix = 0, iy = 0, iz = 0;
  NewtonBodyGetMassMatrix(flipper, &m, &ix, &iy, &iz);
  EXPECT_FLOAT_EQ(m, 1);
  EXPECT_FLOAT_EQ(iy, 1000.0f / 40.0f) << "the inertia scaled with the mass";
  ext->put_Mass(std::nanf(""));
  EXPECT_EQ(ext->Mass, 1.0f);

  float omega = 0;
  ext->get_Omega(&omega);
  EXPECT_EQ(omega, kXmlOmega);
  ext->put_Omega(kXmlOmega);
  EXPECT_FALSE(ext->omegaChanged);
  ext->put_Omega(0.05f);
  ext->get_Omega(&omega);
  EXPECT_FLOAT_EQ(omega, 0.1f);
  EXPECT_TRUE(ext->omegaChanged);
  ext->put_ReleaseOmega(0);
  float release = 0;
  ext->get_ReleaseOmega(&release);
  EXPECT_FLOAT_EQ(release, 0.1f);
  ext->Release();
}

TEST_F(FlipperExtTest, NameWithoutBodyAnswersFromTheSettingsAndTouchesNoBody) {
  NewtonFrameCount = 0;
  FlipperExt* ext = GetFlipperExt(L"Nowhere");
  ASSERT_NE(ext, nullptr);
  FlipperExt* again = GetFlipperExt(L"Nowhere");
  EXPECT_EQ(again, ext) << "asked twice before any body: one object";
  EXPECT_EQ(ext->References(), 3u);
  EXPECT_TRUE(ext->bodyMissing);
  EXPECT_TRUE(FlipperExtMassFlag);
  LivePhysics.flipperMass = 12;
  float v = -1;
  ext->get_Mass(&v);
  EXPECT_EQ(v, 12);
  ext->get_angle(&v);
  EXPECT_EQ(v, 0);
  ext->get_AngleDiff(&v);
  EXPECT_EQ(v, 0);
  ext->put_Mass(30);
  EXPECT_EQ(ext->Mass, 30);
  again->Release();
  ext->Release();
}

TEST_F(FlipperExtTest, OmegaPutInsideAHitAppliesToItAndIsPutBackWhenTheContactEnds) {
  World w;
  NewtonBody* flipper = w.Flipper(10, 5, 80);
  LastJoint(-60);
  FlipperExt* ext = new FlipperExt(L"F", flipper);
  HostOmega(flipper, 0, kXmlOmega, 0);
  ASSERT_FLOAT_EQ(Omega(flipper), kXmlOmega);
  ext->OnPreHit();
  EXPECT_EQ(ext->savedTick, NewtonFrameCount);
  ext->put_Omega(2 * kXmlOmega);
  EXPECT_FLOAT_EQ(Omega(flipper), 2 * kXmlOmega) << "the hit in progress is faster";
  ext->put_Mass(80);
  ext->SetMaterial(0.25f, -1, -1, -1);
  EXPECT_EQ(GetBodyMaterial(flipper, false)[1], 0.25f);
  RestoreFlipperExtHitSettings(flipper);
  float v = 0;
  ext->get_Omega(&v);
  EXPECT_EQ(v, kXmlOmega) << "after the contact Omega reads the old value";
  ext->get_Mass(&v);
  EXPECT_EQ(v, 40);
  EXPECT_EQ(GetBodyMaterial(flipper, false)[1], GetPhysicsMaterial(MaterialClassOfGroup(27))[1]);
  EXPECT_TRUE(ext->omegaChanged) << "the flags keep their values";
  // Outside a hit a put is not applied to the running flip.
  ++NewtonFrameCount;
  ext->put_Omega(3 * kXmlOmega);
  EXPECT_FLOAT_EQ(Omega(flipper), 2 * kXmlOmega) << "the flip under way is left alone";
  ext->Release();
}

TEST_F(FlipperExtTest, SetMaterialKeepsWhatIsMinusOneAndAllMinusOneRestoresTheClass) {
  World w;
  NewtonBody* flipper = w.Flipper(10, 5, 80);
  FlipperExt* ext = new FlipperExt(L"F", flipper);
  const float* cls = GetPhysicsMaterial(MaterialClassOfGroup(27));
  ASSERT_NE(cls, nullptr);
  const std::vector<float> before(cls, cls + 4);
  ext->SetMaterial(0.5f, -1, -1, -1);
  const float* own = GetBodyMaterial(flipper, false);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(std::vector<float>(own, own + 4), (std::vector<float>{before[0], 0.5f, before[2], before[3]}));
  EXPECT_EQ(ListFlipperExts(), std::vector<std::wstring>{L"F"});
  EXPECT_TRUE(ext->materialDiffers);
  ext->SetMaterial(-1, -1, -1, -1);
  ListFlipperExts();
  EXPECT_FALSE(ext->materialDiffers);
  ext->Release();
}

TEST_F(FlipperExtTest, ResetPutsTheLiveSettingsBack) {
  World w;
  NewtonBody* flipper = w.Flipper(10, 5, 80);
  FlipperExt* ext = new FlipperExt(L"F", flipper);
  ext->put_Mass(70);
  ext->put_Omega(50);
  ext->put_ReleaseOmega(30);
  ext->SetMaterial(0.125f, 0.25f, -1, -1);
  ext->Reset();
  EXPECT_EQ(ext->GetMass(), 40);
  EXPECT_EQ(ext->Omega, kXmlOmega);
  EXPECT_EQ(ext->ReleaseOmega, 18);
  EXPECT_FALSE(ext->massChanged || ext->omegaChanged);
  const float* own = GetBodyMaterial(flipper, false);
  const float* cls = GetPhysicsMaterial(MaterialClassOfGroup(27));
  ASSERT_TRUE(own && cls);
  EXPECT_TRUE(std::equal(own, own + 4, cls));
  ext->Release();
}

TEST_F(FlipperExtTest, TweakPageReadsAndWritesAFlippersValues) {
  World w;
  NewtonBody* flipper = w.Flipper(10, 5, 80);
  FlipperExt* ext = new FlipperExt(L"F", flipper);
  FlipperSettings s;
  GetFlipperExtSettings(s, L"F");
  EXPECT_EQ(s.mass, 40);
  EXPECT_EQ(s.omega, kXmlOmega);
  EXPECT_EQ(s.releaseOmega, 18);
  const float* cls = GetPhysicsMaterial(MaterialClassOfGroup(27));
  EXPECT_EQ(s.elasticCoef, cls[1]);
  EXPECT_EQ(s.kineticFriction, cls[3]);
  EXPECT_FALSE(s.massChanged || s.omegaChanged || s.materialDiffers);

  s.mass = 55;
  s.omega = 50;
  s.elasticCoef = 0.875f;
  ApplyFlipperTweaks(s, L"F");
  FlipperSettings back;
  GetFlipperExtSettings(back, L"F");
  EXPECT_EQ(back.mass, 55);
  EXPECT_EQ(back.omega, 50);
  EXPECT_TRUE(back.massChanged && back.omegaChanged);
  EXPECT_EQ(back.elasticCoef, 0.875f);
  EXPECT_TRUE(back.materialDiffers);
  float m = 0, ix = 0, iy = 0, iz = 0;
  NewtonBodyGetMassMatrix(flipper, &m, &ix, &iy, &iz);
  EXPECT_EQ(m, 55);

  back.elasticCoef = cls[1];  // the class's own values again
  ApplyFlipperTweaks(back, L"F");
  GetFlipperExtSettings(back, L"F");
  EXPECT_FALSE(back.materialDiffers);
  EXPECT_EQ(FlipperExtStates().size(), 1u) << "the page reached the one object";
  ext->Release();
}

TEST_F(FlipperExtTest, SamplesRecordEachPhaseOfAFlipWhileTheFlipperMoves) {
  World w;
  NewtonBody* flipper = w.Flipper(10, 5, 80);
  FlipperJoint& j = LastJoint(-60);
  j.startAngle = 0;
  j.startKnown = true;
  auto turnTo = [&](float degrees) {
    const double a = double(degrees) * 3.14159265358979 / 180.0;
    const Matrix m = {float(std::cos(a)), 0, float(std::sin(a)), 0, 0, 1, 0, 0, float(-std::sin(a)), 0,
                      float(std::cos(a)), 0, 0, 0, 300, 1};
    NewtonBodySetMatrix(flipper, m.data());
    ++NewtonFrameCount;
    SampleFlipperStates();
  };
  turnTo(0);
  ASSERT_EQ(flipperHistories.size(), 1u);
  HostOmega(flipper, 0, 36, 0);  // on
  for (float a : {-5.f, -10.f, -10.02f, -20.f}) turnTo(a);
  const FlipperHistory& h = flipperHistories[0];
  ASSERT_EQ(h.on.size(), 3u) << "a turn of 0.05 degrees or less is no move";
  EXPECT_NEAR(h.on[0].angle, 5, 0.01f);
  EXPECT_NEAR(h.on[2].angle, 20, 0.01f);
  EXPECT_EQ(h.on[2].tick, NewtonFrameCount);
  EXPECT_FLOAT_EQ(h.on[2].omega[1], 36);
  EXPECT_TRUE(h.release.empty());
  HostOmega(flipper, 0, -18, 0);  // released
  turnTo(-15);
  EXPECT_EQ(h.on.size(), 3u) << "the on phase is kept for the graph";
  ASSERT_EQ(h.release.size(), 1u);
  HostOmega(flipper, 0, 36, 0);  // on again: a new on phase
  turnTo(-25);
  EXPECT_EQ(h.on.size(), 1u);
  EXPECT_TRUE(j.moved);
  turnTo(-25);
  EXPECT_FALSE(j.moved);
}

TEST_F(FlipperExtTest, SurplusJointsWithoutAHostFlipperArePrunedFromTheFront) {
  World w;
  const NewtonBody* a = w.Flipper(10, 5, 80, 3, 0);
  const NewtonBody* b = w.Flipper(10, 5, 80, 3, 40);
  const NewtonBody* c = w.Flipper(10, 5, 80, 3, 80);
  FakeHostFlipper h;
  Register("Unknown", h);  // no table object of that name: no body
  PruneFlipperRecords();
  ASSERT_EQ(flipperJoints.size(), 1u) << "down to one joint per host flipper";
  EXPECT_EQ(flipperJoints[0].body, c);
  (void)a;
  (void)b;
  PruneFlipperRecords();
  EXPECT_EQ(flipperJoints.size(), 1u);
}

// The blade's edge in the body's frame, for a flipper of base radius r1, tip
// radius r2 and length d turned by `degrees`: a point `out` beyond the edge,
// `along` (0..1) from the pivot's tangent point to the tip's.
Vec EdgePoint(float r1, float r2, float d, float degrees, float along, float out) {
  const float side = degrees < 0 ? 1.0f : -1.0f;
  const float sa = (r1 - r2) / d, ca = std::sqrt(1 - sa * sa);
  const float t1x = side * r1 * ca, t1z = -r1 * sa;
  const float t2x = side * r2 * ca, t2z = -d - r2 * sa;
  const float lx = t1x + (t2x - t1x) * along + side * ca * out;
  const float lz = t1z + (t2z - t1z) * along - sa * out;
  // Body frame to world: the rows of a turn about y, pivot at (0, 0, 300).
  const double a = double(degrees) * 3.14159265358979 / 180.0;
  const float c = float(std::cos(a)), s = float(std::sin(a));
  return {lx * c + lz * -s, 10, lx * s + lz * c + 300};
}

struct GeometryCase {
  float degrees, r1, r2, along, out;
  float contactPoint;
  bool hit;
};

TEST_F(FlipperExtTest, PreHitMeasuresWhereAlongTheBladeTheBallIs) {
  const GeometryCase cases[] = {
      {30, 10, 10, 0.5f, 13.49f, 0.5f, true},    // resting on the middle of the edge
      {-30, 10, 10, 0.5f, 13.49f, 0.5f, true},   // the other hand
      {30, 10, 10, 0.0f, 13.49f, 0.0f, true},    // at the pivot end
      {30, 10, 10, 1.0f, 13.49f, 1.0f, true},    // at the tip end
      {-30, 12, 6, 0.25f, 13.49f, 0.25f, true},  // a tapering blade
      {30, 10, 10, 0.5f, 13.6f, 0, false},       // near, out of reach
      {30, 10, 10, 0.5f, 40, 0, false},          // far
  };
  for (const GeometryCase& c : cases) {
    World w;
    NewtonBody* flipper = w.Flipper(c.r1, c.r2, 80);
    const double a = double(c.degrees) * 3.14159265358979 / 180.0;
    const float co = float(std::cos(a)), si = float(std::sin(a));
    const Matrix pose = {co, 0, si, 0, 0, 1, 0, 0, -si, 0, co, 0, 0, 0, 300, 1};
    NewtonBodySetMatrix(flipper, pose.data());
    const Vec at = EdgePoint(c.r1, c.r2, 80, c.degrees, c.along, c.out);
    NewtonBody* ball = w.Ball(at);
    FlipperExt* ext = new FlipperExt(L"F", flipper);
    BallContactPair = {ball, flipper};
    ext->OnPreHit();
    ASSERT_TRUE(ext->shapeKnown);
    float cp = -1;
    VARIANT_BOOL hit = VARIANT_FALSE;
    ext->get_ContactPoint(&cp);
    ext->get_Hit(&hit);
    EXPECT_NEAR(cp, c.contactPoint, 1e-3f) << c.degrees << " degrees, " << c.along << " along, " << c.out << " out";
    EXPECT_EQ(hit == VARIANT_TRUE, c.hit) << c.degrees << " degrees, " << c.along << " along, " << c.out << " out";
    if (c.hit) {
      EXPECT_NEAR(ext->edgeGap, c.out - 13.5f, 1e-3f);
    }
    float angle = 0;
    ext->get_angle(&angle);
    EXPECT_NEAR(angle, c.degrees, 1e-3f);
    ext->Release();
    BallContactPair = {};
    DeleteScriptObjects();
    ResetBallStorage();
  }
}

TEST_F(FlipperExtTest, BallSpeedsAreMeasuredAlongAndAcrossTheEdge) {
  World w;
  NewtonBody* flipper = w.Flipper(10, 10, 80);  // angle 0: the edge runs along -z at x = -10
  NewtonBody* ball = w.Ball(EdgePoint(10, 10, 80, 0, 0.5f, 13.49f));
  const float v[3] = {3, 0, -4};  // towards the tip and towards the blade
  NewtonBodySetVelocity(ball, v);
  FlipperExt* ext = new FlipperExt(L"F", flipper);
  BallContactPair = {flipper, ball};
  ext->OnPreHit();
  float h = 0, vs = 0;
  ext->get_BallHSpeed(&h);
  ext->get_BallVSpeed(&vs);
  EXPECT_NEAR(h, 4, 1e-4f);
  EXPECT_NEAR(vs, -3, 1e-4f) << "away from the blade (-x here) is positive";
  BallContactPair = {};
  ext->Release();
}

}  // namespace

namespace {

// The contact a process callback reads, and the drops it asks for.
float g_contactAt[3] = {0, 0, 0};
float g_contactNormal[3] = {1, 0, 0};
int g_drops = 0;
void ContactAt(const NewtonMaterial*, dFloat* position, dFloat* normal) {
  std::copy(g_contactAt, g_contactAt + 3, position);
  std::copy(g_contactNormal, g_contactNormal + 3, normal);
}
void CountDrop(const NewtonMaterial*) { ++g_drops; }

struct FilterCase {
  const char* what;
  float along;      // where the first contact point lies on the edge (the pre-hit saw 0.5)
  float normal[3];  // the contact normal
  bool dropped;
};

}  // namespace

// The first contact point after a pre-hit is dropped when it lies elsewhere
// on the edge than the pre-hit foresaw and its normal is not square to the
// edge; never in two steps running; a second point of the step clears it.
TEST_F(FlipperExtTest, ContactFilterDropsAFirstPointOffTheForeseenOneButNeverTwoStepsRunning) {
  const auto savedRead = Real_NewtonMaterialGetContactPositionAndNormal;
  const auto savedDrop = Real_NewtonMaterialDisableContact;
  const auto savedMaterial = CurrentContactMaterial;
  Real_NewtonMaterialGetContactPositionAndNormal = ContactAt;
  Real_NewtonMaterialDisableContact = CountDrop;
  CurrentContactMaterial = reinterpret_cast<const NewtonMaterial*>(&g_drops);  // only its presence matters
  const float tilted = 0.3f / std::sqrt(1.09f);
  const FilterCase cases[] = {
      {"elsewhere, slanted", 0.3f, {1 / std::sqrt(1.09f), 0, tilted}, true},
      {"elsewhere, square to the edge", 0.3f, {1, 0, 0}, false},
      {"where foreseen, slanted", 0.5f, {1 / std::sqrt(1.09f), 0, tilted}, false},
      {"at the tip's end, slanted", 1.0f, {1 / std::sqrt(1.09f), 0, tilted}, false},
  };
  for (const FilterCase& c : cases) {
    World w;
    NewtonBody* flipper = w.Flipper(10, 10, 80);  // angle 0: the edge runs along -z at x = -10
    NewtonBody* ball = w.Ball(EdgePoint(10, 10, 80, 0, 0.5f, 13.49f));
    FlipperExt* ext = new FlipperExt(L"F", flipper);
    BallContactPair = {ball, flipper};
    const Vec at = EdgePoint(10, 10, 80, 0, c.along, 0);
    std::copy(at.begin(), at.end(), g_contactAt);
    std::copy(c.normal, c.normal + 3, g_contactNormal);
    std::vector<int> drops;
    for (int step = 0; step < 4; ++step) {
      ++NewtonFrameCount;
      g_drops = 0;
      ext->OnPreHit();
      ASSERT_NEAR(ext->ContactPoint, 0.5f, 1e-3f) << c.what;
      OnFlipperContact(ball, flipper);
      drops.push_back(g_drops);
    }
    const std::vector<int> expected = c.dropped ? std::vector<int>{1, 0, 1, 0} : std::vector<int>{0, 0, 0, 0};
    EXPECT_EQ(drops, expected) << c.what;
    // A second point in the step lets the next step's first point be
    // dropped again.
    if (c.dropped) {
      ++NewtonFrameCount;
      g_drops = 0;
      ext->OnPreHit();
      OnFlipperContact(ball, flipper);  // dropped
      OnFlipperContact(ball, flipper);  // the second point: kept, the mark cleared
      EXPECT_EQ(g_drops, 1) << c.what;
      ++NewtonFrameCount;
      g_drops = 0;
      ext->OnPreHit();
      OnFlipperContact(ball, flipper);
      EXPECT_EQ(g_drops, 1) << c.what << ": dropped again after a step whose second point cleared the mark";
    }
    ext->Release();
    BallContactPair = {};
    DeleteScriptObjects();
    ResetBallStorage();
  }
  Real_NewtonMaterialGetContactPositionAndNormal = savedRead;
  Real_NewtonMaterialDisableContact = savedDrop;
  CurrentContactMaterial = savedMaterial;
}
