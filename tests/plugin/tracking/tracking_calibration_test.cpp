// Stereo calibration with real OpenCV on synthetic cameras: a known pattern is
// projected through two known cameras, calibrated, and the recovered cameras,
// triangulation and tracker-to-table transform are compared with the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include "tracking/stereo_calibration.h"
#include "stereo_rig.h"

namespace fs = std::filesystem;
using StereoCalibration::Data;
using StereoCalibration::Dot;

namespace {

using namespace stereo_rig;

// Focal lengths are checked relative to their size and the principal point in absolute pixels,
// because a centre shift does not scale with the focal length. With fx 1300 and relTol 0.002 the
// focal length may be off by 2.6 pixels. K is indexed row first, so the centre sits in column 2.
void ExpectCamera(const double K[3][3], const Camera& c, double relTol, double pxTol) {
  EXPECT_NEAR(K[0][0], c.fx, c.fx * relTol);
  EXPECT_NEAR(K[1][1], c.fy, c.fy * relTol);
  EXPECT_NEAR(K[0][2], c.cx, pxTol);
  EXPECT_NEAR(K[1][2], c.cy, pxTol);
}

class CalibrationTest : public ::testing::Test {
 protected:
  // Data is one global that outlives a test. Zeroing it here keeps a test from passing on cameras
  // or flags that an earlier one left behind.
  void SetUp() override { StereoCalibration::SetData(nullptr, 0); }
};

}  // namespace

TEST_F(CalibrationTest, CheckerboardRigIsRecovered) {
  const Rig rig = HorizontalRig(3.0);
  // The middle {3.5, 2.5, 0} is that of 8 by 6 corners at unit spacing. CalibrateCheckerboard is
  // told the corner counts but no square size, so recovered lengths are in squares, and the points
  // triangulated below can be compared without a scale factor.
  const Views v = MakeViews(rig, Checkerboard(8, 6), 15, {3.5, 2.5, 0}, 22.0, 0.0, 11);
  ASSERT_TRUE(StereoCalibration::CalibrateCheckerboard(v.left.data(), v.right.data(), 8, 6, 15));
  ExpectCamera(Data.leftCamera, rig.left, 0.002, 1.0);
  ExpectCamera(Data.rightCamera, rig.right, 0.002, 1.0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(Data.leftDistortion[i], 0.0, 1e-3) << i;
    EXPECT_NEAR(Data.rightDistortion[i], 0.0, 1e-3) << i;
  }
  EXPECT_LT(Data.quality, 1e-3);  // noise-free: points lie on their epipolar lines
  EXPECT_GE(Data.quality, 0.0);
  EXPECT_EQ(Data.verticalPair, 0);
  EXPECT_EQ(Data.calibrated, 1);
  // Calibrating the cameras does not make the tracker-to-table transform usable. That flag is set
  // by a separate solve, as in ThreePointTransform.
  EXPECT_EQ(Data.transformValid, 0);
  // Triangulation: known points come back in the rectified left frame.
  for (Vec3 X : {Vec3{0.5, -0.5, 20}, Vec3{-3, 2, 25}, Vec3{2, 1.5, 17}}) {
    PlayerPosition out;
    const double residual =
        StereoCalibration::TriangulatePair(rig.left.Project(X), rig.right.Project(X), out);
    EXPECT_LT(residual, 1e-3);
    // The result has the axes of the rectified left view, not those of the left camera, so X has
    // to be turned into that frame before the two can be subtracted.
    const Vec3 expected = Rectified(X);
    EXPECT_LT(Norm(V(out) - expected), 0.01) << X.x << " " << X.y << " " << X.z;
  }
}

// Unlike a checkerboard, these four points form no regular grid (178.5 against 177 along the two
// long sides), so Calibrate gets their positions explicitly. One board description serves all 20
// views. Everything is in millimetres, including the triangulated point. The tolerances are wider
// than for the checkerboard because there is far less to fit: 80 dots per camera instead of 720.
TEST_F(CalibrationTest, FourLedBoardRig) {
  // The default board of the set-up page, in millimetres, 20 views.
  const std::vector<Vec3> board = {{0, 0, 0}, {178.5, 0, 0}, {0, 122, 0}, {177, 122, 0}};
  const Rig rig = HorizontalRig(200.0);
  const Views v = MakeViews(rig, board, 20, {89, 61, 0}, 1000.0, 0.0, 5);
  std::vector<PlayerPosition> object;
  for (Vec3 p : board) object.push_back(P(p));
  ASSERT_TRUE(StereoCalibration::Calibrate(v.left.data(), v.right.data(), 20, object.data(), 4));
  ExpectCamera(Data.leftCamera, rig.left, 0.01, 3.0);
  ExpectCamera(Data.rightCamera, rig.right, 0.01, 3.0);
  EXPECT_LT(Data.quality, 1e-2);
  PlayerPosition out;
  const Vec3 X{30, -20, 900};
  StereoCalibration::TriangulatePair(rig.left.Project(X), rig.right.Project(X), out);
  EXPECT_LT(Norm(V(out) - Rectified(X)), 0.5);
}

TEST_F(CalibrationTest, VerticalPairAndNoise) {
  const Rig rig = VerticalRig(3.0);
  const Views v = MakeViews(rig, Checkerboard(7, 5), 15, {3, 2, 0}, 22.0, 0.0, 3);
  ASSERT_TRUE(StereoCalibration::CalibrateCheckerboard(v.left.data(), v.right.data(), 7, 5, 15));
  // No argument says how the cameras are mounted; the calibration has to work out the vertical
  // arrangement from the dots themselves.
  EXPECT_EQ(Data.verticalPair, 1);
  const Vec3 X{1, -1, 21};
  PlayerPosition out;
  EXPECT_LT(StereoCalibration::TriangulatePair(rig.left.Project(X), rig.right.Project(X), out), 1e-3);
  EXPECT_LT(Norm(V(out) - Rectified(X)), 0.01);
  // Measured dots are noisy: the quality shows it, the cameras stay close.
  const Views noisy = MakeViews(HorizontalRig(3.0), Checkerboard(7, 5), 20, {3, 2, 0}, 22.0, 0.3, 4);
  ASSERT_TRUE(StereoCalibration::CalibrateCheckerboard(noisy.left.data(), noisy.right.data(), 7, 5, 20));
  // The lower bound matters as much as the upper one: noise-free dots give less than 1e-3 in the
  // first test, so a quality that ignored the noise would fail here.
  EXPECT_GT(Data.quality, 0.05);
  EXPECT_LT(Data.quality, 2.0);
  ExpectCamera(Data.leftCamera, HorizontalRig(3.0).left, 0.03, 15.0);
  // The same process calibrated a vertical pair just before, so this shows that the flag is set
  // anew by a calibration and does not stick.
  EXPECT_EQ(Data.verticalPair, 0);
}

// Cameras whose principal points differ: the rectification already accounts
// for the difference, so depth must not move with it.
TEST_F(CalibrationTest, PrincipalPointsThatDifferKeepTheDepth) {
  struct Case {
    const char* name;
    Rig rig;
  } cases[] = {
      {"horizontal, right cx higher",
       {{1300, 1300, 470, 380, RotZ(0), {0, 0, 0}}, {1250, 1250, 550, 372, RotY(0.04), {-3.0, 0, 0}}}},
      {"horizontal, right cx lower",
       {{1300, 1300, 560, 380, RotZ(0), {0, 0, 0}}, {1300, 1300, 455, 390, RotY(-0.03), {-3.0, 0, 0}}}},
      {"vertical, cx and cy differ",
       {{1300, 1300, 470, 360, RotZ(0), {0, 0, 0}}, {1300, 1300, 545, 400, RotX(0.03), {0, -3.0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Views v = MakeViews(c.rig, Checkerboard(8, 6), 15, {3.5, 2.5, 0}, 22.0, 0.0, 7);
    ASSERT_TRUE(StereoCalibration::CalibrateCheckerboard(v.left.data(), v.right.data(), 8, 6, 15));
    ExpectCamera(Data.leftCamera, c.rig.left, 0.002, 1.0);
    ExpectCamera(Data.rightCamera, c.rig.right, 0.002, 1.0);
    // In the second case, depth 20 gives a disparity of about 1300 * 3 / 20 = 195 pixels. The
    // centres differ by 560 - 455 = 105 pixels; counting that difference again would make the
    // disparity 300 or 90 and the depth about 13 or 43, far outside the 0.01 allowed.
    for (Vec3 X : {Vec3{0.5, -0.5, 20}, Vec3{-3, 2, 25}, Vec3{2, 1.5, 17}}) {
      PlayerPosition out;
      EXPECT_LT(StereoCalibration::TriangulatePair(c.rig.left.Project(X), c.rig.right.Project(X), out), 1e-3);
      EXPECT_LT(Norm(V(out) - Rectified(X)), 0.01) << X.x << " " << X.y << " " << X.z;
    }
  }
}

// Linux lists the files mapped into the process in /proc/self/maps, so a loaded shared library
// shows up there by path. The callers' leading slash ties the match to the start of a file name,
// while a version suffix after ".so" still matches. If the list cannot be opened, the loop does
// not run and the answer is false.
bool Mapped(const char* part) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// The solver and OpenCV come into the process with the first calibration
// that needs them, not with the tracking code; refused input needs neither.
TEST_F(CalibrationTest, TheSolverLibraryComesWithTheFirstCalibration) {
  // The checks below need a process in which nothing has calibrated yet. Once an earlier test has
  // brought the solver in, its absence can no longer be observed, so the test skips rather than
  // fails.
  if (Mapped("/libjix_stereo.so")) GTEST_SKIP() << "an earlier test in this process loaded the solver";
  EXPECT_FALSE(Mapped("/libopencv_calib3d.so"));
  const Rig rig = HorizontalRig(3.0);
  const Views v = MakeViews(rig, Checkerboard(6, 4), 10, {2.5, 1.5, 0}, 20.0, 0.0, 9);
  // Zero views must be turned down before the solver is loaded; the next line would catch a check
  // that sits behind the load.
  EXPECT_FALSE(StereoCalibration::CalibrateCheckerboard(v.left.data(), v.right.data(), 6, 4, 0));
  EXPECT_FALSE(Mapped("/libjix_stereo.so"));
  ASSERT_TRUE(StereoCalibration::CalibrateCheckerboard(v.left.data(), v.right.data(), 6, 4, 10));
  EXPECT_TRUE(Mapped("/libjix_stereo.so"));
  EXPECT_TRUE(Mapped("/libopencv_calib3d.so"));
  EXPECT_GT(Data.quality, 0.0);
}

// A refused calibration must leave Data as it was, byte for byte, so results may be stored only
// after the whole solve has succeeded. The inputs cover zero and negative counts, a missing board
// and two kinds of bad dots.
TEST_F(CalibrationTest, BadInputKeepsThePreviousCalibration) {
  const Rig rig = HorizontalRig(3.0);
  const Views v = MakeViews(rig, Checkerboard(6, 4), 10, {2.5, 1.5, 0}, 20.0, 0.0, 9);
  ASSERT_TRUE(StereoCalibration::CalibrateCheckerboard(v.left.data(), v.right.data(), 6, 4, 10));
  const StereoCalibrationData before = Data;
  std::vector<Dot> nan = v.left;
  // One bad coordinate among the 240 dots of this camera has to be enough for a refusal.
  nan[3].x = NAN;
  // These dots are finite and the counts are valid, so a plain input check lets them through; the
  // refusal has to come from the geometry.
  std::vector<Dot> line(v.left.size(), Dot{100, 100});  // every dot on one spot
  EXPECT_FALSE(StereoCalibration::CalibrateCheckerboard(v.left.data(), v.right.data(), 6, 4, 0));
  EXPECT_FALSE(StereoCalibration::CalibrateCheckerboard(v.left.data(), v.right.data(), 0, 4, 10));
  EXPECT_FALSE(StereoCalibration::CalibrateCheckerboard(v.left.data(), v.right.data(), 6, 4, -3));
  EXPECT_FALSE(StereoCalibration::CalibrateCheckerboard(nan.data(), v.right.data(), 6, 4, 10));
  EXPECT_FALSE(StereoCalibration::CalibrateCheckerboard(line.data(), line.data(), 6, 4, 10));
  EXPECT_FALSE(StereoCalibration::Calibrate(v.left.data(), v.right.data(), 10, nullptr, 24));
  EXPECT_EQ(std::memcmp(&before, &Data, sizeof(Data)), 0);
}

TEST_F(CalibrationTest, ThreePointTransform) {
  // |P1 - P0| = 100 tracker units, |t1 - t0| = 50 table units: s = 2.
  const PlayerPosition t0{10, 0, 20}, t1{60, 0, 20};
  // A pair holds the table position first and the tracker position second. The third table
  // position is a dummy: {0, 0, 0} lies about 22.4 from t0, yet the point is expected at distance
  // 20. The third point fixes the plane, while the first two fix origin, direction and scale.
  StereoCalibration::PointPair pts[3] = {
      {t0, {5, 5, 5}}, {t1, {105, 5, 5}}, {{0, 0, 0}, {5, 45, 5}}};
  for (double tilt : {0.0, 0.3, -0.5}) {
    ASSERT_TRUE(StereoCalibration::SolveThreePoints(pts, tilt));
    EXPECT_TRUE(StereoCalibration::IsTransformValid());
    PlayerPosition o0, o1, o2;
    StereoCalibration::TransformToTable(pts[0].tracker, o0);
    StereoCalibration::TransformToTable(pts[1].tracker, o1);
    StereoCalibration::TransformToTable(pts[2].tracker, o2);
    EXPECT_LT(Norm(V(o0) - V(t0)), 1e-9);
    EXPECT_LT(Norm(V(o1) - V(t1)), 1e-9);  // along the table's x axis
    const Vec3 d = V(o2) - V(t0);
    // P2 is 40 tracker units from P0, at a right angle to P0-P1, so at s = 2 it lands 20 from t0
    // with no x part. At tilt 0.3 those 20 split into about 19.1 along z and 5.9 along y.
    EXPECT_NEAR(Norm(d), 20.0, 1e-9);  // distances halved
    EXPECT_NEAR(d.x, 0.0, 1e-9);
    // The plane of the points lies on the table plane turned by the tilt.
    EXPECT_NEAR(d.y, -std::sin(tilt) * d.z / std::cos(tilt), 1e-9);
    // No division by the fourth component: a point off the plane keeps its
    // distance too.
    PlayerPosition off;
    StereoCalibration::TransformToTable({5, 5, 45}, off);
    EXPECT_NEAR(Norm(V(off) - V(t0)), 20.0, 1e-9);
  }
}

// Starts from a valid transform so that a refusal can be seen to keep it, flag included. The cases
// take away what the solve needs: a direction from P0 to P1, a plane through three points, or a
// length between the targets. The last targets differ by 9 in z and still count as one spot.
TEST_F(CalibrationTest, DegenerateThreePointsAreRefused) {
  StereoCalibration::PointPair good[3] = {
      {{0, 0, 0}, {0, 0, 0}}, {{10, 0, 0}, {10, 0, 0}}, {{0, 0, 0}, {0, 10, 0}}};
  ASSERT_TRUE(StereoCalibration::SolveThreePoints(good, 0.0));
  const StereoCalibrationData before = Data;
  struct Case {
    const char* what;
    PlayerPosition p0, p1, p2, t0, t1;
  } cases[] = {
      {"three equal points", {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {10, 0, 0}},
      {"P1 on P0", {1, 1, 1}, {1, 1, 1}, {5, 9, 1}, {0, 0, 0}, {10, 0, 0}},
      {"P2 on P0", {1, 1, 1}, {9, 1, 1}, {1, 1, 1}, {0, 0, 0}, {10, 0, 0}},
      {"collinear", {0, 0, 0}, {10, 0, 0}, {25, 0, 0}, {0, 0, 0}, {10, 0, 0}},
      {"targets on one spot", {0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {3, 4, 0}, {3, 4, 9}},
      {"not a number", {0, 0, NAN}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}, {10, 0, 0}},
  };
  for (const Case& c : cases) {
    // The case table lists tracker points before targets, whereas a pair wants the table position
    // first, hence the swapped order.
    StereoCalibration::PointPair pts[3] = {{c.t0, c.p0}, {c.t1, c.p1}, {{0, 0, 0}, c.p2}};
    EXPECT_FALSE(StereoCalibration::SolveThreePoints(pts, 0.0)) << c.what;
    EXPECT_EQ(std::memcmp(&before, &Data, sizeof(Data)), 0) << c.what;
  }
  // The points are good here, so the refusal is due to the tilt alone.
  EXPECT_FALSE(StereoCalibration::SolveThreePoints(good, NAN));
  EXPECT_TRUE(StereoCalibration::IsTransformValid());
}

TEST_F(CalibrationTest, DotsMapToTableUnits) {
  // Calibrate, measure three screen points by their dots, then a fourth
  // point of the screen lands where the table geometry says.
  const Rig rig = HorizontalRig(3.0);
  const Views v = MakeViews(rig, Checkerboard(8, 6), 15, {3.5, 2.5, 0}, 22.0, 0.0, 21);
  ASSERT_TRUE(StereoCalibration::CalibrateCheckerboard(v.left.data(), v.right.data(), 8, 6, 15));
  const Vec3 Q0{-3, 2, 24}, Q1{3, 2, 24}, Q2{0, -2, 21};
  const PlayerPosition t0{100, 0, 200}, t1{112, 0, 200};  // 12 table units for 6 tracker units
  StereoCalibration::DotPair pts[3] = {{t0, rig.left.Project(Q0), rig.right.Project(Q0)},
                                       {t1, rig.left.Project(Q1), rig.right.Project(Q1)},
                                       {{0, 0, 0}, rig.left.Project(Q2), rig.right.Project(Q2)}};
  // The dots are triangulated with the cameras in Data, so this has to come after the calibration
  // above.
  ASSERT_TRUE(StereoCalibration::SolveBoardPoints(pts, 0.0));
  // Q3 lies in the plane of the three measured points, which is why a tilt of 0 must bring it back
  // to table height. Its offset from Q0 is {3.6, -2.4, -1.8}, of length about 4.69.
  const Vec3 Q3 = Q0 + 0.3 * (Q1 - Q0) + 0.6 * (Q2 - Q0);
  PlayerPosition raw, table;
  StereoCalibration::TriangulatePair(rig.left.Project(Q3), rig.right.Project(Q3), raw);
  StereoCalibration::TransformToTable(raw, table);
  const Vec3 d = V(table) - V(t0);
  const Vec3 u = (1.0 / Norm(Q1 - Q0)) * (Q1 - Q0);
  // Lengths and angles are the same in the camera frame and the rectified one, so the true points
  // can be used directly. Doubled, the offset is about 9.37 long with 7.2 along x, because Q0 to
  // Q1 maps onto the table's x axis.
  EXPECT_NEAR(Norm(d), 2.0 * Norm(Q3 - Q0), 0.02);
  EXPECT_NEAR(d.x, 2.0 * Dot3(Q3 - Q0, u), 0.02);
  EXPECT_NEAR(d.y, 0.0, 0.02);  // on the table plane
}

TEST_F(CalibrationTest, SetDataLayouts) {
  std::vector<unsigned char> pattern(2000);
  // Neighbouring bytes differ, so data copied to a shifted offset would not compare equal.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<unsigned char>(i * 7 + 3);
  // 1160 and more: the first 1160 bytes; descriptors and the valid flag are not kept.
  for (size_t n : {size_t(1160), size_t(2000)}) {
    StereoCalibration::SetData(pattern.data(), n);
    const unsigned char* d = reinterpret_cast<const unsigned char*>(&Data);
    // Byte 865 is transformValid. The pattern holds 170 there, so the zero checked next comes from
    // SetData clearing it, not from the input.
    EXPECT_EQ(std::memcmp(d, pattern.data(), 865), 0);
    EXPECT_EQ(Data.transformValid, 0);
    EXPECT_EQ(std::memcmp(d + 866, pattern.data() + 866, 880 - 866), 0);
    for (size_t i = 880; i < 1160; ++i) EXPECT_EQ(d[i], 0) << i;
  }
  // 600: only the leading bytes change.
  const StereoCalibrationData before = Data;
  std::vector<unsigned char> other(600, 0x5A);
  StereoCalibration::SetData(other.data(), other.size());
  const unsigned char* d = reinterpret_cast<const unsigned char*>(&Data);
  EXPECT_EQ(std::memcmp(d, other.data(), 600), 0);
  EXPECT_EQ(std::memcmp(d + 600, reinterpret_cast<const unsigned char*>(&before) + 600, 264), 0);
  // Nothing: all zero.
  StereoCalibration::SetData(nullptr, 0);
  // Data is overwritten in place, so d still points at it. ASSERT stops at the first nonzero byte
  // instead of reporting hundreds.
  for (size_t i = 0; i < sizeof(Data); ++i) ASSERT_EQ(d[i], 0);
}

// The 1112-byte layout stores 5 distortion coefficients per camera where Data has 8. That is 24
// bytes less per camera, 48 in all, which is the gap to 1160. Whatever follows the coefficients
// therefore sits at a different offset and has to be moved field by field.
TEST_F(CalibrationTest, OlderLayoutIsConverted) {
  std::vector<unsigned char> old(1112, 0);
  auto put = [&](size_t at, const std::vector<double>& values) {
    std::memcpy(old.data() + at, values.data(), values.size() * sizeof(double));
  };
  std::vector<double> seq(16);
  for (int i = 0; i < 16; ++i) seq[i] = i + 0.5;
  put(0, {1, 0, 500, 0, 2, 400, 0, 0, 1});
  put(72, {3, 0, 510, 0, 4, 390, 0, 0, 1});
  put(144, {0.1, 0.2, 0.3, 0.4, 0.5});
  put(184, {-0.1, -0.2, -0.3, -0.4, -0.5});
  put(224, std::vector<double>(seq.begin(), seq.begin() + 9));
  // The right-hand matrices start one or two steps further into the sequence than the left ones,
  // so swapped sides or a wrong offset change the values checked below. For instance,
  // leftRectification[2][2] is seq[8] = 8.5 and rightRectification[0][0] is seq[1] = 1.5.
  put(296, std::vector<double>(seq.begin() + 1, seq.begin() + 10));
  put(368, std::vector<double>(seq.begin(), seq.begin() + 12));
  put(464, std::vector<double>(seq.begin() + 2, seq.begin() + 14));
  put(560, seq);
  put(688, {2, 0, 0, 7, 0, 2, 0, 8, 0, 0, 2, 9, 0, 0, 0, 1});
  old[816] = 1;  // no vertical flag in this layout
  old[817] = 1;
  old[818] = 1;
  put(824, {0.75});
  StereoCalibration::SetData(old.data(), old.size());
  EXPECT_EQ(Data.leftCamera[0][2], 500);
  EXPECT_EQ(Data.rightCamera[1][2], 390);
  EXPECT_EQ(Data.leftDistortion[4], 0.5);
  // The added coefficients must be zero. A straight copy would put the right camera's first
  // coefficient, -0.1, here.
  EXPECT_EQ(Data.leftDistortion[5], 0.0);
  EXPECT_EQ(Data.rightDistortion[0], -0.1);
  EXPECT_EQ(Data.rightDistortion[4], -0.5);
  EXPECT_EQ(Data.leftRectification[2][2], 8.5);
  EXPECT_EQ(Data.rightRectification[0][0], 1.5);
  EXPECT_EQ(Data.leftProjection[2][3], 11.5);
  EXPECT_EQ(Data.rightProjection[0][0], 2.5);
  EXPECT_EQ(Data.disparityToDepth[3][3], 15.5);
  EXPECT_EQ(Data.transform[0][3], 7);
  EXPECT_EQ(Data.transform[2][2], 2);
  EXPECT_EQ(Data.quality, 0.75);
  EXPECT_EQ(Data.calibrated, 1);
  EXPECT_EQ(Data.verticalPair, 0);
  EXPECT_EQ(Data.transformValid, 0);
  // The nonzero start shows that the call writes zeros and does not just leave the output alone.
  // Had the loaded matrix been applied, {1, 2, 3} would have become {9, 12, 15}.
  PlayerPosition out{1, 1, 1};
  StereoCalibration::TransformToTable({1, 2, 3}, out);
  EXPECT_EQ(out, PlayerPosition({0, 0, 0}));  // not valid until a solve
}

TEST_F(CalibrationTest, SaveAndLoad) {
  const fs::path dir = fs::temp_directory_path() / ("jix-stereo-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string file = (dir / "stereoCalibrationData.cfg").string();
  // Save skips writing when the data equals what it last saved, and SetUp does not reset that
  // memory. A value of its own makes sure the first save really writes.
  Data.quality = 0.125 + ::getpid();  // differs from anything saved before
  Data.leftCamera[0][0] = 1234;
  ASSERT_TRUE(StereoCalibration::Save(file.c_str()));
  ASSERT_EQ(fs::file_size(file), 1160u);
  // Unchanged: nothing is written.
  fs::remove(file);
  // Save reports success without recreating the file: it compares with what it remembers, not with
  // what is on disk.
  EXPECT_TRUE(StereoCalibration::Save(file.c_str()));
  EXPECT_FALSE(fs::exists(file));
  // A file that cannot be written: no failure for the caller beyond the flag,
  // and the next save still writes.
  Data.leftCamera[0][0] = 4321;
  // A failed write must not be remembered as saved, or the next call would take the data as
  // unchanged and write nothing.
  EXPECT_FALSE(StereoCalibration::Save((dir / "missing" / "x.cfg").string().c_str()));
  EXPECT_TRUE(StereoCalibration::Save(file.c_str()));
  ASSERT_TRUE(fs::exists(file));
  const StereoCalibrationData saved = Data;
  // Wiped first, so that the comparison below can succeed only through what Load reads back.
  StereoCalibration::SetData(nullptr, 0);
  ASSERT_TRUE(StereoCalibration::Load(file.c_str()));
  EXPECT_EQ(std::memcmp(&saved, &Data, sizeof(Data)), 0);
  // A missing file: all zero, quality 0.
  EXPECT_FALSE(StereoCalibration::Load((dir / "none.cfg").string().c_str()));
  EXPECT_EQ(Data.quality, 0.0);
  EXPECT_EQ(Data.leftCamera[0][0], 0.0);
  fs::remove_all(dir);
}
