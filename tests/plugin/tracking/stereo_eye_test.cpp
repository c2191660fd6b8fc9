// The eye of each frame, the eye offset and the odd frames' pixel shift:
// tables of settings against the eye and shift they must give, and the
// offset against the screen's own geometry (half the eye distance, in table
// units, for a screen of known size showing the table's slanted length).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tracking/stereo_eye.h"

namespace {

stereo::Inputs g_in;
stereo::Inputs Read() { return g_in; }

class StereoEye : public ::testing::Test {
 protected:
  void SetUp() override {
    g_in = stereo::Inputs{};
    g_in.viewWidth = 1920;
    g_in.viewHeight = 1080;
    g_in.screenDiagonalIn = 42.0;
    g_in.tableLength = 2000;
    g_in.tableHeightA = 100;
    g_in.tableHeightB = 0;
    stereo::links.read = Read;
    stereo::Active = true;
    stereo::EyeOffset = {};
  }
  void TearDown() override {
    stereo::links = {};
    stereo::Active = false;
    stereo::EyeOffset = {};
  }
};

// Table units per centimetre on the screen, from the screen's height in
// inches (its diagonal split by the aspect) and the table's slanted length
// that fills it.
double UnitsPerCm(const stereo::Inputs& in) {
  const double heightIn = in.screenDiagonalIn * in.viewHeight / std::hypot(in.viewWidth, in.viewHeight);
  const double span = std::hypot(in.tableLength, in.tableHeightA - in.tableHeightB);
  return span / (heightIn * 2.54);
}

TEST_F(StereoEye, EachEyeMovesHalfTheEyeDistanceAlongTheAxis) {
  g_in.mode = 1;
  g_in.eyeSeparationCm = 6.5;
  // A tilted axis of length 2: only its direction counts.
  const double ax = 1.6, ay = 0.0, az = 1.2;
  JIX::s3d_EyeOffset(ax, ay, az);
  EXPECT_DOUBLE_EQ(stereo::EyeOffset.axisLength, 2.0);
  const double half = 6.5 / 2.0 * UnitsPerCm(g_in);
  for (int frame : {0, 1}) {
    g_in.frame = frame;
    double x = 10, y = 20, z = 30;
    JIX::s3d_ApplyEyeOffset(x, y, z);
    const double sign = frame == 1 ? 1.0 : -1.0;  // odd frames are the eye the offset adds to
    EXPECT_NEAR(x, 10 + sign * half * 0.8, 1e-9) << frame;
    EXPECT_NEAR(y, 20, 1e-9) << frame;
    EXPECT_NEAR(z, 30 + sign * half * 0.6, 1e-9) << frame;
    EXPECT_NEAR(std::hypot(x - 10, z - 30), half, 1e-9);
  }
}

TEST_F(StereoEye, ShortAxesAndUnknownGeometryKeepThePreviousOffset) {
  g_in.mode = 3;
  JIX::s3d_EyeOffset(1, 0, 0);
  const double kept = stereo::EyeOffset.offset[0];
  ASSERT_GT(kept, 0.0);
  struct Case {
    const char* what;
    double ax, ay, az;
    double viewWidth, diagonal;
  } cases[] = {
      {"axis 0.49 long", 0.49, 0, 0, 1920, 42},
      {"no axis", 0, 0, 0, 1920, 42},
      {"no view size yet", 0, 0, 1, 0, 42},
      {"no screen diagonal", 0, 1, 0, 1920, 0},
      {"axis not a number", std::numeric_limits<double>::quiet_NaN(), 0, 0, 1920, 42},
  };
  for (const Case& c : cases) {
    g_in.viewWidth = c.viewWidth;
    g_in.screenDiagonalIn = c.diagonal;
    JIX::s3d_EyeOffset(c.ax, c.ay, c.az);
    EXPECT_EQ(stereo::EyeOffset.offset[0], kept) << c.what;
    EXPECT_EQ(stereo::EyeOffset.offset[1], 0.0) << c.what;
    EXPECT_EQ(stereo::EyeOffset.offset[2], 0.0) << c.what;
  }
  // Exactly 0.5 is long enough.
  g_in.viewWidth = 1920;
  g_in.screenDiagonalIn = 42;
  JIX::s3d_EyeOffset(0, 0.5, 0);
  EXPECT_EQ(stereo::EyeOffset.offset[0], 0.0);
  EXPECT_GT(stereo::EyeOffset.offset[1], 0.0);
}

TEST_F(StereoEye, OffsetAppliesOnlyWhereAStereoImageIsMade) {
  JIX::s3d_EyeOffset(1, 0, 0);
  struct Case {
    bool active;
    int mode;
    bool stereoFormat;
    bool moves;
  } cases[] = {
      {true, 0, false, false}, {false, 1, false, false}, {true, 1, false, true},  {true, 2, false, true},
      {true, 3, false, true},  {true, 4, false, false},  {true, 4, true, true},   {false, 4, true, false},
      // Damaged modes are drawn mono, with or without a stereo format.
      {true, 5, false, false}, {true, 9, true, false},   {true, -1, false, false},
  };
  for (const Case& c : cases) {
    stereo::Active = c.active;
    g_in.mode = c.mode;
    g_in.quadBufferStereo = c.stereoFormat;
    g_in.frame = 3;
    double x = 0, y = 0, z = 0;
    JIX::s3d_ApplyEyeOffset(x, y, z);
    EXPECT_EQ(x != 0.0, c.moves) << "active " << c.active << " mode " << c.mode << " format " << c.stereoFormat;
  }
}

TEST_F(StereoEye, CurrentEyeByModeParitySequenceAndSwap) {
  struct Case {
    bool active;
    int mode;
    int frame;
    int eyeSequence;
    int swapEyes;
    bool eye;
  } cases[] = {
      // Modes 1 to 3: the odd frame's eye.
      {true, 1, 1, 0, 0, true},   {true, 1, 2, 0, 0, false}, {true, 2, 7, 0, 0, true},   {true, 3, 4, 0, 0, false},
      {true, 3, 5, 1, 0, true},   // the shutter sequence does not touch them
      {true, 2, 7, 0, 1, false},  {true, 1, 2, 0, 1, true},
      // Mode 4: the even frame's eye, the sequence and the swap each invert it.
      {true, 4, 0, 0, 0, true},   {true, 4, 1, 0, 0, false}, {true, 4, 0, 1, 0, false},  {true, 4, 1, 1, 0, true},
      {true, 4, 0, 0, 1, false},  {true, 4, 0, 1, 1, true},
      // Mode 0, and stereo off: no eye, only the swap inverts it.
      {true, 0, 1, 0, 0, false},  {true, 0, 1, 0, 1, true},  {false, 3, 1, 0, 0, false}, {false, 4, 0, 0, 1, true},
      // A damaged mode counts as none; a negative counter keeps its parity.
      {true, 9, 1, 0, 0, false},  {true, 1, -3, 0, 0, true},
  };
  for (const Case& c : cases) {
    stereo::Active = c.active;
    g_in.mode = c.mode;
    g_in.frame = c.frame;
    g_in.eyeSequence = c.eyeSequence;
    g_in.swapEyes = c.swapEyes;
    EXPECT_EQ(JIX::s3d_CurrentEye(), c.eye) << "active " << c.active << " mode " << c.mode << " frame " << c.frame
                                            << " sequence " << c.eyeSequence << " swap " << c.swapEyes;
  }
}

TEST_F(StereoEye, PixelShiftOfOddFramesByDirectionAndSplit) {
  struct Case {
    bool active;
    int mode, frame, direction, split;
    bool castar;
    float dx, dy;
  } cases[] = {
      {true, 1, 1, 0, 0, false, 1, 0},   {true, 1, 1, 1, 0, false, -1, 0}, {true, 2, 1, 0, 1, false, 0, 1},
      {true, 2, 3, 1, 1, false, 0, -1},  {true, 1, 1, 2, 1, false, 0, 0},  // s = 4: nothing
      {true, 1, 1, -1, 0, false, 0, 0},                                     // s = -1: nothing
      {true, 1, 2, 0, 0, false, 0, 0},   // even frame
      {true, 1, 1, 0, 0, true, 0, 0},    // "/castar"
      {true, 0, 1, 0, 0, false, 0, 0},   {true, 3, 1, 0, 0, false, 0, 0}, {true, 4, 1, 0, 0, false, 0, 0},
      {false, 1, 1, 0, 0, false, 0, 0},  // stereo off
      // Damaged settings whose sum would overflow: nothing, and no overflow.
      {true, 1, 1, 2147483647, 2147483647, false, 0, 0},
  };
  for (const Case& c : cases) {
    stereo::Active = c.active;
    g_in.mode = c.mode;
    g_in.frame = c.frame;
    g_in.direction = c.direction;
    g_in.split = c.split;
    g_in.castar = c.castar;
    float px = 5, py = 7;
    JIX::s3d_PixelShift(px, py);
    EXPECT_EQ(px, 5 + c.dx) << "mode " << c.mode << " frame " << c.frame << " s " << c.direction << "+2*" << c.split;
    EXPECT_EQ(py, 7 + c.dy) << "mode " << c.mode << " frame " << c.frame << " s " << c.direction << "+2*" << c.split;
  }
}

TEST_F(StereoEye, WithoutGlueEveryFrameIsMono) {
  stereo::links = {};
  JIX::s3d_EyeOffset(1, 0, 0);
  double x = 1, y = 2, z = 3;
  JIX::s3d_ApplyEyeOffset(x, y, z);
  EXPECT_EQ(x, 1);
  EXPECT_FALSE(JIX::s3d_CurrentEye());
  int vp[4] = {0, 0, 0, 0};
  JIX::s3d_EyeViewport(vp);
  EXPECT_EQ(vp[0], -1);
}

}  // namespace
