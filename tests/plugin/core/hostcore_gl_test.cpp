// The OpenGL debug-output log and window snapshots, on real contexts (Mesa).
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "core/crash_report.h"
#include "core/debug_log.h"
#include "hub/window_snapshot.h"

namespace {

namespace fs = std::filesystem;

// A file that does not exist gives an empty string, because an unopened stream has nothing to
// copy. A size taken from this result is therefore 0 when there is no log.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder with a copy of the anchor module, made JIX's module for the test.
class ModuleFolder : public ::testing::Test {
 protected:
  // The folder name holds the test name and the process id, so tests running side by side do not
  // share a log. Leftovers are removed first because copy_file throws when its target already
  // exists.
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           (std::string("hostcore_gl_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(ANCHOR_MODULE_PATH, dir_ / "libhostcore_anchor.so");
    // The copy is loaded, not the original at ANCHOR_MODULE_PATH, since the log is looked for
    // beside the loaded module and has to land in this test's own folder.
    anchor_ = LoadLibraryA((dir_ / "libhostcore_anchor.so").c_str());
    // A failure here skips the test body, but gtest still runs TearDown, which is why the handle
    // is checked for null there.
    ASSERT_NE(anchor_, nullptr);
    SetLogModule(anchor_);
  }
  void TearDown() override {
    // The command line must change before InitGlDebugOutput runs again, because that call takes
    // the switches from it. Without this pair a switch set by one test would still be on in the
    // next.
    win::SetCommandLine("hostcore_gl_test");
    InitGlDebugOutput();  // the switches off again
    // The log lets go of the module before the library is unloaded, so it does not keep a stale
    // handle.
    SetLogModule(nullptr);
    if (anchor_) FreeLibrary(anchor_);
    // With an error_code, remove_all reports a failed clean-up through ec instead of throwing out
    // of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path GlLog() const { return dir_ / "OpenGLdbg.log"; }
  fs::path dir_;
  HMODULE anchor_ = nullptr;
};

using GlDebugLog_ = ModuleFolder;

TEST_F(GlDebugLog_, WithoutTheSwitchNothingIsWritten) {
  gltest::GlWindow window(32, 32);
  // The near miss /opengldbgX shows that a switch has to match as a whole word. A prefix match
  // would turn the log on here.
  win::SetCommandLine("pinball-host demo.fpt /opengldbgX /play");
  InitGlDebugOutput();
  EXPECT_FALSE(OpenGlLogSwitch());
  EXPECT_FALSE(DisableHeadTrackingSwitch());
  glEnable(0x7FFF);  // an error the driver would report
  glGetError();
  // The callback and GlDebugLog are also called directly, so the test does not depend on the
  // driver: both must check the switch themselves. The length -1 marks a null-terminated message.
  OnGlDebugMessage(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 1, GL_DEBUG_SEVERITY_HIGH, -1, "error", nullptr);
  GlDebugLog("text\n");
  EXPECT_FALSE(fs::exists(GlLog()));
}

TEST_F(GlDebugLog_, WithTheSwitchTheDriverReportsIntoTheLogBesideTheModule) {
  gltest::GlWindow window(32, 32);
  // The switch is in mixed case here and in lower case in the next test, and both spellings must
  // be accepted.
  win::SetCommandLine("pinball-host demo.fpt /OpenGLdbg /disableheadtracking");
  InitGlDebugOutput();
  ASSERT_TRUE(OpenGlLogSwitch());
  EXPECT_TRUE(DisableHeadTrackingSwitch());
  EXPECT_EQ(fs::path(win::ToLinuxPath(GlDebugLogPath())), GlLog());
  // Starting the service already writes one block, whose type and severity are empty. Its text is
  // kept so that the driver's own message can be cut out of the longer log below.
  const std::string start = ReadText(GlLog());
  EXPECT_EQ(start,
            "---------------------opengl-callback-start------------\n"
            "message: Starting debug messaging service\n"
            "type: \n"
            "id: 0\n"
            "severity: \n"
            "---------------------opengl-callback-end--------------\n");
  // A real error from the driver arrives through the callback.
  glEnable(0x7FFF);
  // glGetError hands back one recorded error at a time, so the loop runs until none is left and no
  // error leaks into later checks.
  while (glGetError() != GL_NO_ERROR) {
  }
  const std::string after = ReadText(GlLog());
  ASSERT_GT(after.size(), start.size());
  const std::string added = after.substr(start.size());
  // rfind with position 0 can match only at the very start, so this is a "starts with" test. The
  // message text itself is left open because its wording belongs to the driver.
  EXPECT_EQ(added.rfind("---------------------opengl-callback-start------------\nmessage: ", 0), 0u) << added;
  EXPECT_NE(added.find("\ntype: ERROR\n"), std::string::npos) << added;
  EXPECT_NE(added.find("\nseverity: HIGH\n"), std::string::npos) << added;
}

TEST_F(GlDebugLog_, OnlyImportantMessagesAreKept) {
  gltest::GlWindow window(16, 16);
  win::SetCommandLine("host /opengldbg");
  InitGlDebugOutput();
  ASSERT_TRUE(OpenGlLogSwitch());
  glDisable(GL_DEBUG_OUTPUT);  // only the calls below
  const GLenum types[] = {GL_DEBUG_TYPE_ERROR,       GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR, GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR,
                          GL_DEBUG_TYPE_PORTABILITY, GL_DEBUG_TYPE_PERFORMANCE,         GL_DEBUG_TYPE_OTHER,
                          GL_DEBUG_TYPE_MARKER};
  const GLenum severities[] = {GL_DEBUG_SEVERITY_HIGH, GL_DEBUG_SEVERITY_MEDIUM, GL_DEBUG_SEVERITY_LOW,
                               GL_DEBUG_SEVERITY_NOTIFICATION};
  // Seven types with four severities make 28 calls. Four types and two severities (high and
  // notification) pass, so 8 calls add a block and 20 must leave the file as it was.
  for (GLenum type : types)
    for (GLenum severity : severities) {
      const std::size_t before = ReadText(GlLog()).size();
      // The length 5 covers only "hello" of "hello world", so the log must obey the given length
      // and not read on to the terminator.
      OnGlDebugMessage(GL_DEBUG_SOURCE_API, type, 42, severity, 5, "hello world", nullptr);
      const std::string added = ReadText(GlLog()).substr(before);
      const bool ignoredType = type == GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR || type == GL_DEBUG_TYPE_PERFORMANCE ||
                               type == GL_DEBUG_TYPE_OTHER;
      const bool ignoredSeverity = severity == GL_DEBUG_SEVERITY_MEDIUM || severity == GL_DEBUG_SEVERITY_LOW;
      if (ignoredType || ignoredSeverity) {
        EXPECT_EQ(added, "") << std::hex << type << " " << severity;
        continue;
      }
      // A marker is logged, but with an empty type name, just as a notification is logged with an
      // empty severity.
      const char* typeName = type == GL_DEBUG_TYPE_ERROR                ? "ERROR"
                             : type == GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR ? "UNDEFINED_BEHAVIOR"
                             : type == GL_DEBUG_TYPE_PORTABILITY        ? "PORTABILITY"
                                                                        : "";
      const std::string expected = std::string("---------------------opengl-callback-start------------\n") +
                                   "message: hello\ntype: " + typeName + "\nid: 42\nseverity: " +
                                   (severity == GL_DEBUG_SEVERITY_HIGH ? "HIGH" : "") +
                                   "\n---------------------opengl-callback-end--------------\n";
      EXPECT_EQ(added, expected);
    }
}

TEST(CrashReportVersion, NamesTheRendererOfTheCurrentContext) {
  gltest::GlWindow window(16, 16);
  auto handler = std::make_unique<FaultHandler>(nullptr);
  // The renderer and version strings come from glGetString, which needs a current context, so the
  // window has to exist before this call.
  handler->ReadVersionFromContext();
  EXCEPTION_RECORD rec{};
  CONTEXT ctx{};
  rec.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  EXCEPTION_POINTERS info{&rec, &ctx};
  static char buffer[FaultHandler::kReportCapacity];
  ReportText out(buffer, sizeof buffer);
  handler->FormatReport(out, &info);
  // Only the start of the report is compared, since the path that follows depends on where the
  // test runs.
  const std::string expected = std::string("------------------- JIX crash-report -------------\n") +
                               " JIX_Version: JIX v1.5-301 (14 8 2020)  renderer: " +
                               reinterpret_cast<const char*>(glGetString(GL_RENDERER)) + "\n   version: " +
                               reinterpret_cast<const char*>(glGetString(GL_VERSION)) + "\n  JIX path: ";
  EXPECT_EQ(std::string(out.c_str()).rfind(expected, 0), 0u) << out.c_str();
  // llvmpipe is Mesa's software renderer, so this test passes only where Mesa draws in software.
  EXPECT_NE(std::string(out.c_str()).find("llvmpipe"), std::string::npos);
}

// ---- snapshots ----

using Snapshots = ModuleFolder;

// Left half red, right half green, and a blue square at the top-left.
void DrawScene(int w, int h) {
  gltest::SetPixelSpace(w, h);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(0, 1, 0);
  gltest::Quad(w / 2.0f, 0, float(w), float(h));
  glColor3f(0, 0, 1);
  // y counts upwards, so h - 8 to h is the top of the window: 40 to 48 for a height of 48, which
  // is rows 0 to 7 of the saved picture. It is drawn last to cover the red.
  gltest::Quad(0, h - 8.0f, 8, float(h));
}

cv::Vec3b At(const cv::Mat& m, int row, int col) { return m.at<cv::Vec3b>(row, col); }
// OpenCV stores pixels as blue, green, red, so pure red is (0, 0, 255).
const cv::Vec3b kBgrRed(0, 0, 255), kBgrGreen(0, 255, 0), kBgrBlue(255, 0, 0);

// Saved is a plain function without state of its own, so the paths collect here. A test clears the
// list before it counts them.
std::vector<std::string> g_saved;
void Saved(const char* path) { g_saved.push_back(path); }

TEST_F(Snapshots, TheWindowIsSavedAsAPngTopRowFirst) {
  gltest::GlWindow window(64, 48);
  DrawScene(64, 48);
  glFinish();
  SnapshotOptions options;
  // File names are appended to the folder as it stands, so it must end in a slash.
  options.folder = dir_.string() + "/";
  options.backboxFolder = options.folder;
  options.tableName = "Demo Table";
  g_saved.clear();
  const SnapshotWindow target{window.dc(), window.rc()};
  ASSERT_EQ(SaveWindowSnapshots(&target, 1, options, Saved), 1);
  ASSERT_EQ(g_saved.size(), 1u);
  EXPECT_EQ(fs::path(g_saved[0]), dir_ / "Demo Table.png");
  const cv::Mat png = cv::imread((dir_ / "Demo Table.png").string(), cv::IMREAD_COLOR);
  ASSERT_EQ(png.cols, 64);
  ASSERT_EQ(png.rows, 48);
  // The points lie well inside their areas. GL's rows run from the bottom up, so a picture saved
  // without turning the rows over would show red here and blue at row 45.
  EXPECT_EQ(At(png, 2, 2), kBgrBlue);      // top-left
  EXPECT_EQ(At(png, 45, 2), kBgrRed);      // bottom-left
  EXPECT_EQ(At(png, 24, 60), kBgrGreen);   // right
  // Taking a snapshot must leave the caller's context current.
  EXPECT_EQ(wglGetCurrentContext(), window.rc());
}

TEST_F(Snapshots, ThePlayfieldIsTurnedAsSet) {
  gltest::GlWindow window(64, 48);
  DrawScene(64, 48);
  glFinish();
  SnapshotOptions options;
  options.folder = dir_.string() + "/";
  options.tableName = "t";
  // The 64 x 48 picture becomes 48 x 64, and the pixel at row r, column c moves to row c, column
  // 47 - r. Blue at (2, 2) is thus found at (2, 45), and red from (45, 2) at (2, 2).
  options.rotate = 1;  // 90 degrees clockwise: the top-left corner goes top-right
  const SnapshotWindow target{window.dc(), window.rc()};
  ASSERT_EQ(SaveWindowSnapshots(&target, 1, options, nullptr), 1);
  const cv::Mat png = cv::imread((dir_ / "t.png").string(), cv::IMREAD_COLOR);
  ASSERT_EQ(png.cols, 48);
  ASSERT_EQ(png.rows, 64);
  EXPECT_EQ(At(png, 2, 45), kBgrBlue);
  EXPECT_EQ(At(png, 2, 2), kBgrRed);
  EXPECT_EQ(At(png, 60, 24), kBgrGreen);
}

TEST_F(Snapshots, AFileThatCannotBeWrittenIsNotReportedAsSaved) {
  gltest::GlWindow window(16, 16);
  DrawScene(16, 16);
  SnapshotOptions options;
  // This folder is never created, and the snapshot code must not create it: the count stays 0 and
  // the callback is not called.
  options.folder = (dir_ / "no such folder").string() + "/";
  options.tableName = "demo";
  g_saved.clear();
  const SnapshotWindow target{window.dc(), window.rc()};
  EXPECT_EQ(SaveWindowSnapshots(&target, 1, options, Saved), 0);
  EXPECT_TRUE(g_saved.empty());
}

TEST(SnapshotOrientation, FlipsThenTurns) {
  // A 3 x 2 image (3 wide) whose pixels are numbered 0..5 row by row.
  auto image = [] {
    SnapshotImage m;
    m.width = 3;
    m.height = 2;
    // 3 x 2 pixels of 3 bytes each make 18 bytes.
    m.bgr.assign(18, 0);
    // Only the first byte of a pixel carries its number; 4, for instance, goes to row 1, column 1.
    for (int i = 0; i < 6; ++i) m.Pixel(i / 3, i % 3)[0] = uint8_t(i);
    return m;
  };
  auto numbers = [](const SnapshotImage& m) {
    std::vector<std::vector<int>> rows;
    for (int r = 0; r < m.height; ++r) {
      rows.emplace_back();
      for (int c = 0; c < m.width; ++c) rows.back().push_back(m.Pixel(r, c)[0]);
    }
    return rows;
  };
  using Rows = std::vector<std::vector<int>>;
  struct Case {
    int flip, rotate;
    Rows expected;
  };
  const Case cases[] = {
      {0, 0, {{0, 1, 2}, {3, 4, 5}}},
      {1, 0, {{3, 4, 5}, {0, 1, 2}}},
      {2, 0, {{2, 1, 0}, {5, 4, 3}}},
      {3, 0, {{5, 4, 3}, {2, 1, 0}}},
      {0, 1, {{3, 0}, {4, 1}, {5, 2}}},  // clockwise
      {0, 2, {{5, 4, 3}, {2, 1, 0}}},
      {0, 3, {{2, 5}, {1, 4}, {0, 3}}},  // counter-clockwise
      {1, 1, {{0, 3}, {1, 4}, {2, 5}}},
  };
  for (const Case& c : cases) {
    SnapshotImage m = image();
    // The order shows in the case {1, 1}: flipping first gives 3 4 5 over 0 1 2, and the clockwise
    // turn then makes 0 3, 1 4, 2 5. Turning first would end in 5 2, 4 1, 3 0.
    OrientSnapshot(m, c.flip, c.rotate);
    EXPECT_EQ(numbers(m), c.expected) << c.flip << " " << c.rotate;
  }
}

TEST_F(Snapshots, NamesTakeTheFirstFreeNumberOrTheOldestFile) {
  const std::string folder = dir_.string() + "/";
  EXPECT_EQ(ChooseSnapshotName(folder, "demo", ""), folder + "demo.png");
  // Both kinds of slash in a table name become underscores, so the name cannot lead into another
  // folder. The suffix follows without a separator.
  EXPECT_EQ(ChooseSnapshotName(folder, "a\\b/c", "backglass"), folder + "a_b_cbackglass.png");
  const char* names[] = {"demo.png", "demo2.png", "demo3.png", "demo4.png", "demo5.png"};
  const int ages[] = {50, 40, 10, 30, 20};  // seconds before now: demo.png is the oldest
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 5; ++i) {
    std::ofstream(dir_ / names[i]) << "x";
    // The times are set by hand because files written this quickly could otherwise be too close in
    // age to tell apart.
    fs::last_write_time(dir_ / names[i], now - std::chrono::seconds(ages[i]));
    // While a number up to 5 is free, the next one is chosen whatever the ages are. After the
    // fifth file there is no demo6.png; the oldest file's name is used again.
    if (i < 4) {
      EXPECT_EQ(ChooseSnapshotName(folder, "demo", ""), folder + names[i + 1]);
    }
  }
  EXPECT_EQ(ChooseSnapshotName(folder, "demo", ""), folder + "demo.png");
  // With demo.png now the newest, demo2.png is the oldest at 40 seconds, until demo4.png is set
  // back to 100 seconds below.
  fs::last_write_time(dir_ / "demo.png", now);
  EXPECT_EQ(ChooseSnapshotName(folder, "demo", ""), folder + "demo2.png");
  fs::last_write_time(dir_ / "demo4.png", now - std::chrono::seconds(100));
  EXPECT_EQ(ChooseSnapshotName(folder, "demo", ""), folder + "demo4.png");
}

}  // namespace
