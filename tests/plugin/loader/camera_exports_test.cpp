// The exported camera images and calibration entry points, called by a real
// plug-in written in C (loaded from a "plugins" folder beside this program,
// its JIX calls bound to the JIX code linked in), on Mesa and on the kernel
// layer's fake clock.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "JIX.h"
#include "core/interceptions.h"  // Real_wglGetProcAddress
#include "gl_fixture.h"
#include "hud/hud_draw.h"
#include "loader/exports_camera.h"
#include "loader/plugins.h"
#include "render/router/routed_gl.h"
#include "render/textures/texture_stream.h"
#include "files/fpt_file_reader/table_info.h"
#include "core/config_path.h"
#include "settings/host_player_settings.h"
#include "settings/settings.h"
#include "stereo_rig.h"
#include "tracking/calibration_files.h"
#include "tracking/samples.h"

namespace {

namespace fs = std::filesystem;

// "C:\\a\\b" as the kernel layer maps it: "/a/b".
fs::path LinuxPath(std::string path) {
  if (path.rfind("C:", 0) == 0) path.erase(0, 2);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

fs::path PluginFolder() { return fs::read_symlink("/proc/self/exe").parent_path() / "plugins"; }

std::vector<uint8_t> ReadTexture(GLuint texture, int width, int height) {
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0xCD);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return pixels;
}

// A driver without buffer objects: every upload is a direct copy.
PROC WINAPI NoBufferObjects(LPCSTR name) {
  if (std::strstr(name, "Buffer")) return nullptr;
  return wglGetProcAddress(name);
}

class CameraExports : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Before JIX's clock is first read, so that its origin is the fake one.
    win::SetClock(&clock_);
  }
  static void TearDownTestSuite() { win::SetClock(nullptr); }

  void SetUp() override {
    plugins::ResetForTests();
    fs::remove_all(PluginFolder());
    fs::create_directories(PluginFolder());
    fs::copy_file(CAMERA_PLUGIN, PluginFolder() / "camera.dll");
    savedMode_ = LiveSettings.trackingMode;
    LiveSettings.trackingMode = 0;  // no tracker selected
    plugins::Load();
    ASSERT_EQ(plugins::Count(), 1) << (plugins::LoadProblems().empty() ? "" : plugins::LoadProblems()[0]);
    plugin_ = GetModuleHandleA((PluginFolder() / "camera.dll").c_str());
    ASSERT_NE(plugin_, nullptr);
    pbo::AllocBuffers();
    pbo::Init();
  }
  void TearDown() override {
    pbo::Release();
    Real_wglGetProcAddress = wglGetProcAddress;
    plugins::ResetForTests();
    LiveSettings.trackingMode = savedMode_;
    fs::remove_all(PluginFolder());
  }

  template <typename F>
  F Plugin(const char* name) {
    auto f = reinterpret_cast<F>(GetProcAddress(plugin_, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  double FillFromThread(int slot, uint8_t r, uint8_t g, uint8_t b) {
    return Plugin<double (*)(int, uint8_t, uint8_t, uint8_t)>("camtest_fill_from_thread")(slot, r, g, b);
  }
  GLuint GetImage(int* w, int* h) { return Plugin<unsigned (*)(int*, int*)>("camtest_get_image")(w, h); }
  static void AdvanceMs(int64_t ms) { clock_.AdvanceMilliseconds(ms); }

  static inline win::FakeClock clock_{int64_t(3600) * 1000000000};
  gltest::GlWindow window_{64, 64};
  HMODULE plugin_ = nullptr;
  int savedMode_ = 0;
};

// Each image filled on the plug-in's own thread reaches the texture that
// JIX_GetCamImage answers, with its size, one frame later through the unpack
// buffer or at once without one; image 3 arrives as image 2 with red and blue
// exchanged. The stamp is JIX's clock.
TEST_F(CameraExports, AnImageFromAPluginThreadReachesItsTexture) {
  struct Case {
    int slot;
    int width, height;
    uint8_t shown[3];  // what the texture holds for the colour (10, 120, 230)
  };
  const Case cases[] = {{0, 320, 240, {10, 120, 230}},
                        {1, 320, 240, {10, 120, 230}},
                        {2, 640, 480, {10, 120, 230}},
                        {3, 640, 480, {230, 120, 10}}};
  for (bool buffers : {true, false}) {
    pbo::Release();
    Real_wglGetProcAddress = buffers ? wglGetProcAddress : NoBufferObjects;
    pbo::AllocBuffers();
    pbo::Init();
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "image " << c.slot << (buffers ? " with" : " without") << " buffers");
      AdvanceMs(20);
      const double stamp = FillFromThread(c.slot, 10, 120, 230);
      EXPECT_EQ(stamp, JIX_GetTime());
      pbo::Update();  // the frame's end
      if (buffers) pbo::Update();
      int w = 0, h = 0;
      const GLuint texture = GetImage(&w, &h);
      ASSERT_NE(texture, 0u);
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
      const std::vector<uint8_t> pixels = ReadTexture(texture, c.width, c.height);
      for (size_t p : {size_t(0), size_t(c.width * c.height / 2 + 7), size_t(c.width * c.height - 1)})
        EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 4 * p, pixels.begin() + 4 * p + 3),
                  std::vector<uint8_t>(c.shown, c.shown + 3))
            << "pixel " << p;
    }
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The newest image is shown for 500 ms of JIX's clock and then no longer; a
// raw picture the plug-in offers through JIX_GetRawCamera becomes the newest,
// with its own size, in the lower-left corner of its texture.
TEST_F(CameraExports, ImagesAgeOutAfter500MsAndARawPictureTakesOver) {
  int w = -1, h = -1;
  EXPECT_EQ(GetImage(&w, &h), 0u) << "no image yet";
  FillFromThread(1, 1, 2, 3);
  AdvanceMs(500);
  const GLuint one = GetImage(&w, &h);
  EXPECT_NE(one, 0u) << "500 ms old";
  AdvanceMs(1);
  EXPECT_EQ(GetImage(&w, &h), 0u) << "501 ms old";

  // Raw pictures are asked of the selected tracker (and of add-ons).
  LiveSettings.trackingMode = plugins::BuiltInModes();
  ASSERT_EQ(plugins::GetActiveTrackerId(), 150);
  auto offer = Plugin<void (*)(uint8_t, uint8_t, uint8_t, int, int)>("camtest_offer_raw");
  offer(40, 50, 60, 64, 32);
  const GLuint raw = GetImage(&w, &h);
  ASSERT_NE(raw, 0u);
  EXPECT_NE(raw, one);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
  pbo::Update();
  pbo::Update();
  const std::vector<uint8_t> pixels = ReadTexture(raw, 2048, 2048);
  auto at = [&](int x, int y) {
    const uint8_t* p = &pixels[(size_t(y) * 2048 + size_t(x)) * 4];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  for (auto [x, y] : {std::pair{0, 0}, {63, 31}, {20, 10}}) EXPECT_EQ(at(x, y), (std::vector<int>{40, 50, 60}));
  EXPECT_EQ(at(64, 0), (std::vector<int>{0, 0, 0}));
  // Asked again, the plug-in has nothing new: the same picture, until it ages.
  EXPECT_EQ(GetImage(&w, &h), raw);
  AdvanceMs(501);
  EXPECT_EQ(GetImage(&w, &h), 0u);
  // A picture claiming more than the 2048 x 2048 texture holds is refused
  // before anything is read from it.
  for (auto [cw, ch] : {std::pair{4096, 16}, {16, 2049}, {0, 32}, {64, -1}}) {
    SCOPED_TRACE(testing::Message() << cw << " x " << ch);
    offer(1, 2, 3, cw, ch);
    EXPECT_EQ(GetImage(&w, &h), 0u);
    pbo::Update();
    pbo::Update();
  }
}

// Indexes outside the images are refused: no buffer for a negative index
// (4 and above wrap as documented), and completing no image answers -1 and
// leaves the newest image as it was.
TEST_F(CameraExports, BadIndexesAreRefused) {
  auto buffer = Plugin<void* (*)(int)>("camtest_buffer");
  auto complete = Plugin<double (*)(int)>("camtest_complete");
  for (int i : {-1, -4, -5, -2147483647 - 1}) EXPECT_EQ(buffer(i), nullptr) << i;
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(buffer(i), nullptr) << i;
    EXPECT_EQ(buffer(i + 4), buffer(i)) << i;
    EXPECT_NE(buffer(i), buffer((i + 1) % 4)) << i;
  }
  FillFromThread(0, 9, 9, 9);
  int w = 0, h = 0;
  const GLuint shown = GetImage(&w, &h);
  ASSERT_NE(shown, 0u);
  AdvanceMs(400);
  for (int slot : {-1, 5, 1000}) EXPECT_EQ(complete(slot), -1.0) << slot;
  AdvanceMs(101);
  EXPECT_EQ(GetImage(&w, &h), 0u) << "a refused index must not refresh the newest image";
  EXPECT_EQ(pbo::LastCamImageTime() + 501.0, JIX_GetTime());
}

// The calibration entry points hand the plug-in's values on unchanged and
// give it JIX's live records.
TEST_F(CameraExports, CalibrationValuesPassThrough) {
  const int params[9] = {11, -22, 33, 44, 55, 66, 77, -88, 99};
  int answers[2] = {};
  Plugin<void (*)(const int*, int*)>("camtest_params")(params, answers);
  EXPECT_EQ(answers[0], 55);
  EXPECT_EQ(answers[1], 99);
  EXPECT_EQ(std::vector<int>(camexports::CameraParams, camexports::CameraParams + 9),
            std::vector<int>(params, params + 9));

  EXPECT_EQ(Plugin<void* (*)()>("camtest_board")(), static_cast<void*>(&calib::BoardData));
  auto checkerboard = Plugin<double* (*)(int)>("camtest_checkerboard");
  EXPECT_EQ(checkerboard(2), &hud::checkerboardCornersMetres[0][0]);
  EXPECT_EQ(hud::checkerboardMode, 2);
  checkerboard(0);
  EXPECT_EQ(hud::checkerboardMode, 0);

  // Three measured corners: kept in set3points.dat as given, and the board
  // record's screen points come from them.
  const fs::path file = LinuxPath(GetConfigPath("set3points", "dat"));
  fs::remove(file);
  const double corners[4][2] = {{100, 100}, {900, 100}, {100, 700}, {900, 700}};
  std::memcpy(hud::checkerboardCornersHud, corners, sizeof corners);
  const CalibrationBoardData before = calib::BoardData;
  // The screen the points are solved against: they are taken only when they
  // give a transform.
  const HostPlayerSettingsRecord savedHost = HostPlayerSettings;
  const int32_t savedTable[4] = {TableInfo::Width, TableInfo::Length, TableInfo::HeightA, TableInfo::HeightB};
  HostPlayerSettings.Width = 1080, HostPlayerSettings.Height = 810, HostPlayerSettings.RotateDegrees = 0;
  TableInfo::Width = 500, TableInfo::Length = 1000, TableInfo::HeightA = TableInfo::HeightB = 0;
  const double points[9] = {-10, 5, 60, 12, 5, 61, 0, 30, 58};
  Plugin<void (*)(const double*)>("camtest_three_points")(points);
  HostPlayerSettings = savedHost;
  TableInfo::Width = savedTable[0], TableInfo::Length = savedTable[1];
  TableInfo::HeightA = savedTable[2], TableInfo::HeightB = savedTable[3];
  EXPECT_EQ(calib::BoardData.calibrationInForce, 2);
  ASSERT_TRUE(fs::exists(file)) << file;
  ThreePointsRecord kept{};
  std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(&kept), sizeof kept);
  EXPECT_EQ(std::memcmp(kept.points, points, sizeof points), 0);
  EXPECT_EQ(std::memcmp(kept.corners, corners, sizeof corners), 0);
  EXPECT_EQ(calib::BoardData.screenPoint[2][0], points[6]) << "the third point is taken as measured";
  EXPECT_NE(std::memcmp(&before.screenPoint, &calib::BoardData.screenPoint, sizeof before.screenPoint), 0);
  fs::remove(file);
  // Points on one line are refused: nothing kept.
  const double line[9] = {0, 0, 50, 1, 0, 50, 2, 0, 50};
  Plugin<void (*)(const double*)>("camtest_three_points")(line);
  EXPECT_FALSE(fs::exists(file));
  calib::BoardData = before;

  // A checkerboard of 8 x 6 corners in 15 views of a synthetic rig: the
  // plug-in's corners calibrate the pair; a board the calibration cannot use
  // leaves it as it was.
  auto calibrate = Plugin<int (*)(const double*, const double*, int, int, int)>("camtest_calibrate");
  using namespace stereo_rig;
  const Views v = MakeViews(HorizontalRig(3.0), Checkerboard(8, 6), 15, {3.5, 2.5, 0}, 22.0, 0.0, 11);
  const double* left = &v.left[0].x;
  const double* right = &v.right[0].x;
  StereoCalibration::Data.quality = 0;
  StereoCalibration::Data.calibrated = 0;
  ASSERT_EQ(calibrate(left, right, 8, 6, 15), 1);
  EXPECT_EQ(StereoCalibration::Data.calibrated, 1);
  EXPECT_LT(StereoCalibration::Data.quality, 1e-3);
  EXPECT_NEAR(StereoCalibration::Data.leftCamera[0][0], HorizontalRig(3.0).left.fx, 2.0);
  const StereoCalibrationData calibrated = StereoCalibration::Data;
  EXPECT_EQ(calibrate(left, right, 0, 6, 15), 0);
  EXPECT_EQ(calibrate(left, right, 8, 6, 0), 0);
  EXPECT_EQ(std::memcmp(&calibrated, &StereoCalibration::Data, sizeof calibrated), 0);
}

// Camera dots and the test head carry no tracker id: from a plug-in that is
// not the selected tracker they are dropped; once it is selected they count.
TEST_F(CameraExports, PushesWithoutIdComeOnlyFromTheSelectedTracker) {
  auto push = Plugin<void (*)(const double*, double, double, double)>("camtest_push_without_id");
  const double dots[8] = {100, 200, 300, 400, 0, 0, 0, 0};
  for (bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected" : "not selected");
    LiveSettings.trackingMode = selected ? plugins::BuiltInModes() : 0;
    ASSERT_EQ(plugins::GetActiveTrackerId(), selected ? 150 : -1);
    tracking::ResetSampleRing();
    tracking::LastPushMs.store(-1000.0);
    tracking::TrackedPosition.Store({1, 2, 3});
    AdvanceMs(10);
    push(dots, 7, 8, 9);
    if (selected) {
      EXPECT_EQ(tracking::LastPushMs.load(), JIX_GetTime());
      ASSERT_EQ(tracking::Ring.count, 2);
      const tracking::TrackerSample head = tracking::Ring.At(0);
      EXPECT_EQ((PlayerPosition{head.x, head.y, head.z}), (PlayerPosition{7, 8, 9})) << "the test head, pushed last";
    } else {
      EXPECT_EQ(tracking::LastPushMs.load(), -1000.0);
      EXPECT_EQ(tracking::TrackedPosition.Load(), (PlayerPosition{1, 2, 3}));
      EXPECT_EQ(tracking::Ring.count, 0);
    }
  }
  tracking::ResetSampleRing();
}

}  // namespace
