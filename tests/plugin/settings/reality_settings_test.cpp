// The cabinet record: its defaults at the file's offsets, the unit
// conversions and the transform between table and real-world coordinates.
#include <cmath>
#include <limits>

#include "settings_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

Bytes Image(const RealitySettings& r) {
  Bytes b(kRealityFileSize);
  std::memcpy(b.b.data(), &r, kRealityFileSize);
  return b;
}

TEST(RealityRecord, DefaultsSitAtTheFileOffsets) {
  const Bytes b = Image(RealitySettings());
  const struct {
    std::size_t off;
    double value;
  } doubles[] = {{0, 42.0},    {40, 42.0},  {48, 42.0},  {56, 5.0},   {64, 50.0},   {80, 6.5},
                 {112, 1.0},   {120, 0.5},  {128, 0.6},  {192, 100.0}, {200, 35.0}, {232, 2.0},
                 {256, 99.0},  {288, 100.0}, {296, 0.15}, {328, 4.0},  {352, 999.0}, {376, 1.5},
                 {424, 4.0},   {472, 100.0}, {496, 20.0}, {640, 10.0}, {696, 10.0},  {720, 1.5},
                 {728, 1.0}};
  for (const auto& d : doubles) EXPECT_EQ(b.F64(d.off), d.value) << d.off;
  const struct {
    std::size_t off;
    int32_t value;
  } ints[] = {{8, 0},   {100, 1}, {224, 1}, {340, 2}, {448, 1}, {452, 1}, {456, 1}, {464, 1},
              {508, 1}, {512, 0}, {656, 1}, {692, 2}, {736, 1}, {908, 0}, {916, 0}};
  for (const auto& i : ints) EXPECT_EQ(b.I32(i.off), i.value) << i.off;
  EXPECT_EQ(b.F32(516), 1.0f);
  EXPECT_EQ(b.F32(552), 0.0f);
  EXPECT_EQ(b.F32(620), 1.0f);
  EXPECT_EQ(b.F32(624), 1.0f);
  EXPECT_EQ(b.F32(744), 0.8f);
  // Global presets A, B, C: 13 floats each from 752.
  EXPECT_EQ(b.F32(752), -26.0f);
  EXPECT_EQ(b.F32(752 + 52 + 7 * 4), 40.0f);
  EXPECT_EQ(b.F32(752 + 104 + 7 * 4), -100.0f);
  EXPECT_EQ(b.F32(752 + 104 + 6 * 4), 90.0f);
}

TEST(RealityRecord, PresetsBeyondTheThreeBuiltIn) {
  const CameraPreset p = MakeCameraPreset(7);
  for (int i = 0; i < 13; ++i) {
    const float want = i == 6 ? 50.0f : i == 8 ? 60.0f : i == 9 ? 70.0f : 0.0f;
    EXPECT_EQ(p.v[i], want) << i;
  }
}

class RealityTransformTest : public testing::Test {
 protected:
  void SetUp() override {
    LiveReality = RealitySettings();
    Reality::ResetTransform();
    Reality::Geometry g;
    g.viewWidth = 1024;
    g.viewHeight = 768;
    g.tableLength = 2000;
    g.tableHeightA = 0;
    g.tableHeightB = 0;
    Reality::SetGeometry(g);
  }
  void TearDown() override {
    Reality::SetGeometry(Reality::Geometry());
    Reality::ResetTransform();
    LiveReality = RealitySettings();
  }
  static void Map(const float m[16], double x, double y, double z, double out[3]) {
    const double in[3] = {x, y, z};
    Reality::Apply(m, in, out);
  }
};

TEST_F(RealityTransformTest, WorkedCabinetExample) {
  // Display edges 20 (front) and 35 (rear) above the floor.
  LiveReality.frontGlassPos = 1.0;
  LiveReality.frontCabHeight = 21.0;
  LiveReality.rearGlassPos = 2.0;
  LiveReality.rearCabHeight = 37.0;
  EXPECT_NEAR(Reality::ScreenLengthInches(), 25.2, 1e-12);
  Reality::UpdateTransform();
  const double phi = std::asin(15.0 / 25.2) * 180.0 / kPi;
  EXPECT_NEAR(phi, 36.5, 0.05);
  double far[3];
  Map(Reality::FpToReal, 0, 0, -1000, far);  // far end of the playfield
  EXPECT_NEAR(far[0], 0.0, 1e-4);
  EXPECT_NEAR(far[1], 15.0 - 1.0, 1e-3);
  EXPECT_NEAR(far[2], -20.25, 1e-2);
  double front[3];
  Map(Reality::FpToReal, 0, 0, 1000, front);  // front edge: on the glass's front line
  EXPECT_NEAR(front[1], -1.0, 1e-4);
  EXPECT_NEAR(front[2], 0.0, 1e-4);
  double side[3];
  Map(Reality::FpToReal, 100, 0, 1000, side);  // across: inches per table unit
  EXPECT_NEAR(side[0], 100 * 25.2 / 2000, 1e-5);
}

TEST_F(RealityTransformTest, DesktopAngleNinetyLiesFlat) {
  LiveReality.cabinetMode = 1;
  LiveReality.screenAngleDeg = 90;
  LiveReality.frontGlassPos = 3;
  Reality::UpdateTransform();
  double out[3];
  Map(Reality::FpToReal, 0, 0, -1000, out);
  EXPECT_NEAR(out[1], -3.0, 1e-4);
  EXPECT_NEAR(out[2], -25.2, 1e-4);
}

TEST_F(RealityTransformTest, RiseLongerThanTheDisplayGivesIdentity) {
  LiveReality.frontCabHeight = 10;
  LiveReality.rearCabHeight = 40;  // rise 30 > 25.2
  Reality::UpdateTransform();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(Reality::FpToReal[i], (i % 5 == 0) ? 1.0f : 0.0f);
    EXPECT_EQ(Reality::RealToFp[i], (i % 5 == 0) ? 1.0f : 0.0f);
  }
}

// A cabinet record read from a damaged file can hold values that are not
// numbers: the transform stays the identity instead of carrying NaN.
TEST_F(RealityTransformTest, NonFiniteCabinetValuesGiveIdentity) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    int cabinetMode;
    double RealitySettings::*field;
    double value;
  } cases[] = {
      {1, &RealitySettings::frontGlassPos, inf},
      {1, &RealitySettings::frontGlassPos, std::nan("")},
      {1, &RealitySettings::screenAngleDeg, std::nan("")},
      {0, &RealitySettings::rearCabHeight, inf},
      {0, &RealitySettings::screenDiagonalIn, inf},
      {1, &RealitySettings::frontGlassPos, 1e300},  // finite, but no float holds it
  };
  for (const auto& c : cases) {
    LiveReality = RealitySettings();
    LiveReality.cabinetMode = c.cabinetMode;
    LiveReality.*c.field = c.value;
    Reality::ResetTransform();
    Reality::UpdateTransform();
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(Reality::FpToReal[i], (i % 5 == 0) ? 1.0f : 0.0f) << c.cabinetMode << " " << c.value;
      EXPECT_EQ(Reality::RealToFp[i], (i % 5 == 0) ? 1.0f : 0.0f) << c.cabinetMode << " " << c.value;
    }
  }
}

TEST_F(RealityTransformTest, RoundTripReturnsThePoint) {
  LiveReality.frontGlassPos = 0.5;
  LiveReality.rearGlassPos = 1.5;
  LiveReality.frontCabHeight = 30;
  LiveReality.rearCabHeight = 40;
  Reality::UpdateTransform();
  const double points[][3] = {{0, 0, 0}, {120, 30, -400}, {-250, 5, 900}};
  for (const auto& p : points) {
    double real[3], back[3];
    Map(Reality::FpToReal, p[0], p[1], p[2], real);
    Map(Reality::RealToFp, real[0], real[1], real[2], back);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], p[k], 1e-2);
  }
}

TEST_F(RealityTransformTest, OnlyTheListedInputsTriggerARecompute) {
  LiveReality.frontCabHeight = 30;
  Reality::UpdateTransform();
  EXPECT_TRUE(Reality::InputsUnchanged());
  LiveReality.shiftY = 9;
  EXPECT_TRUE(Reality::InputsUnchanged());
  const float before = Reality::FpToReal[13];
  LiveReality.frontGlassPos = 2;
  EXPECT_FALSE(Reality::InputsUnchanged());
  Reality::UpdateTransform();
  EXPECT_NE(Reality::FpToReal[13], before);
}

TEST_F(RealityTransformTest, DisplayUnits) {
  const struct {
    int units;
    double glassShown, eyesShown;
  } cases[] = {{1, 2.54, 6.5}, {0, 1.0, 6.5 / 2.54}};
  for (const auto& c : cases) {
    LiveReality.displayUnits = c.units;
    EXPECT_NEAR(Reality::ToDisplayUnits(1.0), c.glassShown, 1e-12);
    EXPECT_NEAR(Reality::CmToDisplayUnits(6.5), c.eyesShown, 1e-12);
    EXPECT_EQ(Reality::MetricUnits(), c.units == 1);
  }
  // 25.2 inches of screen show 2000 table units.
  LiveReality.displayUnits = 0;
  EXPECT_NEAR(Reality::TableUnitsToInches(2000), 25.2, 1e-9);
  EXPECT_NEAR(Reality::InchesToTableUnits(25.2), 2000, 1e-9);
  EXPECT_NEAR(Reality::UnitToTable(25.2), 2000, 1e-9);
  LiveReality.displayUnits = 1;
  EXPECT_NEAR(Reality::TableUnitsToDisplayUnits(2000), 25.2 * 2.54, 1e-9);
  EXPECT_NEAR(Reality::UnitToTable(25.2 * 2.54), 2000, 1e-9);
  // Without a known screen nothing converts.
  Reality::SetGeometry(Reality::Geometry());
  EXPECT_EQ(Reality::TableUnitsToInches(100), 0.0);
  EXPECT_EQ(Reality::InchesToTableUnits(100), 0.0);
}

}  // namespace
