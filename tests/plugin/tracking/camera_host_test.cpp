// Camera sequences in the stand-in host: the demo table's script fills a
// desktop sequence through xJIX.Camera and plays it; the view moves along the
// path and comes to rest on the last keyframe, as a run whose sequence jumps
// straight to that keyframe shows it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host_runner.h"
#include "image_decode.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
using host_runner::RemoveAtEnd;

constexpr int kFrames = 150, kEvery = 3;

struct Key {
  float eyeX, eyeY, eyeZ, atX, atY, atZ, fov, delay;
};

// The demo table whose script asks for the camera as it starts and, when the
// player allows it with the right flipper key, fills slot 2 with `keys` and
// plays it once.
tablebuilder::TableSpec CameraTable(const std::vector<Key>& keys) {
  tablebuilder::TableSpec spec = tablebuilder::DemoTable(tablebuilder::DemoPlay::Keys);
  std::string script = *spec.script;
  const std::string key = "  KeyCount = KeyCount + 1\r\n";
  const std::size_t at = script.find(key);
  if (at == std::string::npos) return spec;
  script.insert(at + key.size(), "  If KeyCode = FuturePinball.GetKeyCode(1) Then StartCameraSequence\r\n");
  script += "\r\nxJIX.Camera.RequestForControl\r\n";
  script += "\r\nSub StartCameraSequence()\r\n  xJIX.Camera.DesktopSequenceBegin 2\r\n";
  for (const Key& k : keys) {
    char line[256];
    std::snprintf(line, sizeof line, "  xJIX.Camera.DesktopSequenceAddEntry %g, %g, %g, %g, %g, %g, %g, %g\r\n",
                  k.eyeX, k.eyeY, k.eyeZ, k.atX, k.atY, k.atZ, k.fov, k.delay);
    script += line;
  }
  script += "  xJIX.Camera.DesktopSequenceEnd\r\n  xJIX.Camera.DesktopSequencePlay 2, False\r\nEnd Sub\r\n";
  spec.script = script;
  return spec;
}

using HostRun = host_runner::JixRun;

HostRun Play(const std::string& name, const tablebuilder::TableSpec& spec) {
  HostRun r = host_runner::PrepareJix("camera_host", name, false, 640, 480);
  const fs::path table = host_runner::WriteTable(r.dir, spec, "table.fpt");
  // The player allows the camera request at once.
  host_runner::PlayJix(r, table, kFrames, kEvery, host_runner::HostEnvironment(r.dir),
                       {"--key", "2:rshift:down", "--key", "3:rshift:up"});
  return r;
}

host::Image FrameOf(const HostRun& r, int frame) { return host_runner::SavedFrame(r.dir, frame); }

// Share of pixels whose colour differs by more than 40 in some channel, below
// the frame statistics over the top of the frame (their times and graphs
// differ from run to run).
double Difference(const host::Image& a, const host::Image& b) {
  if (a.width != b.width || a.height != b.height || a.width == 0) return 1.0;
  const int top = a.height * 3 / 10;  // rows, y counting up from the bottom
  long differing = 0;
  for (int y = 0; y < a.height - top; ++y)
    for (int x = 0; x < a.width; ++x) {
      const host_runner::Rgb p = host_runner::PixelAt(a, x, y), q = host_runner::PixelAt(b, x, y);
      if (std::abs(p.r - q.r) > 40 || std::abs(p.g - q.g) > 40 || std::abs(p.b - q.b) > 40) ++differing;
    }
  return double(differing) / (double(a.width) * (a.height - top));
}

// The last keyframe, held: the path's end pose repeated, the last entry long
// enough to outlast the run, so the view rests there once the move is done.
constexpr Key kEnd = {265, 650, 700, 265, 300, 0, 40, 400};

TEST(CameraInHost, ScriptSequenceMovesTheViewAndEndsOnItsLastKeyframe) {
  Key rest = kEnd;
  rest.delay = 600000;
  const std::vector<Key> path = {{265, 1500, 500, 265, 550, 0, 45, 400},
                                 {60, 1250, 350, 300, 500, 0, 55, 400},
                                 kEnd,
                                 kEnd,
                                 rest};
  // The same end pose reached at once.
  Key jump = kEnd;
  jump.delay = 1;
  const std::vector<Key> direct = {jump, jump, jump, rest};

  const HostRun moving = Play("path", CameraTable(path));
  const RemoveAtEnd cleanMoving{moving.dir};
  ASSERT_TRUE(moving.ok) << moving.log;
  const HostRun reference = Play("direct", CameraTable(direct));
  const RemoveAtEnd cleanReference{reference.dir};
  ASSERT_TRUE(reference.ok) << reference.log;

  const host::Image last = FrameOf(moving, kFrames);
  const host::Image expected = FrameOf(reference, kFrames);
  ASSERT_GT(last.width, 0);
  EXPECT_LT(Difference(last, expected), 0.02) << "the move ends on the last keyframe";

  // Along the way the view differs from where it ends, and from one saved
  // frame to another.
  std::vector<host::Image> away;
  for (int f = kEvery; f < kFrames; f += kEvery) {
    host::Image img = FrameOf(moving, f);
    if (Difference(img, last) > 0.05) away.push_back(std::move(img));
  }
  ASSERT_GE(away.size(), 2u) << moving.log;
  int distinct = 0;
  for (std::size_t i = 1; i < away.size(); ++i) distinct += Difference(away[i], away[i - 1]) > 0.02 ? 1 : 0;
  EXPECT_GE(distinct, 1) << "the saved frames show the view moving";
}

}  // namespace
