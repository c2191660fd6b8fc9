// What a table carries for JIX to decode, in the stand-in host running JIX:
// the textures of its model packages and its GIF animations share one
// stated total (JIX_TEXTURE_MB), past which textures are left out and GIF
// loads fail, each said in JIX_debug.log; and a stop signal while a package
// of many materials loads ends the game within a second, or while GIFs load
// ends it too, the NVRAM saved each time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gif_fixtures.h"
#include "host_runner.h"
#include "nvram_lines.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
namespace tb = tablebuilder;
using host_runner::ReadText;

// Lines of `text` that contain `what`.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The demo table without its own model and with `script`, carrying `images`.
tb::TableSpec Table(const std::string& script, const std::vector<tb::TableImage>& images) {
  tb::TableSpec spec = tb::DemoTable();
  tb::RemoveDemoModel(spec);
  spec.script = script;
  spec.images.insert(spec.images.end(), images.begin(), images.end());
  return spec;
}

tb::TableImage Image(const std::string& stream, const std::string& name, const std::string& type,
                     std::vector<uint8_t> data) {
  tb::TableImage image;
  image.stream_name = "Image " + stream;
  image.name = name;
  image.import_path = "C:\\Tables\\Hostile\\" + name + "." + type;
  image.data = std::move(data);
  return image;
}

// A package of `n` materials, each showing its own w x h image.
tb::TableImage Package(const std::string& name, int n, int w, int h) {
  std::vector<std::vector<uint8_t>> images;
  for (int i = 0; i < n; ++i)
    images.push_back(tb::MakeTga(w, h, [i](int, int) { return 0xFF000000u | uint32_t(i * 2654435761u >> 8); }));
  return Image(name, name, "tga", tb::MakeModelPackage(images));
}

// A GIF of one 1 x 1 image on a w x h screen.
tb::TableImage Gif(const std::string& name, int w, int h) {
  giftest::GifSpec gif;
  gif.screenWidth = w;
  gif.screenHeight = h;
  gif.globalMap = {0x0000FF, 0x00FF00};
  giftest::FrameSpec f;
  f.indices = {1};
  gif.frames.push_back(f);
  return Image(name, name, "gif", giftest::WriteGifWithLibrary(gif));
}

// The script of the budget runs: on its first tick it loads the GIF "Big"
// six times (the first load and five copies) and says how many show, and it
// makes a model of the package "Tiles".
// A script whose `body` runs on the host timer's first tick with JIX there;
// `dims` are its variables beside the tick count.
std::string OnFirstTick(const std::string& dims, const std::string& body) {
  return "Dim Ticks, " + dims +
         "\r\n"
         "Ticks = 0\r\n"
         "HostTimer.Interval = 10\r\n"
         "HostTimer.Enabled = True\r\n"
         "Sub HostTimer_Expired()\r\n"
         "  Ticks = Ticks + 1\r\n"
         "  If Ticks <> 1 Or JIX_VERSION = 0 Then Exit Sub\r\n" +
         body + "End Sub\r\n";
}

const std::string kBudgetScript = "Const JIX_VERSION = 0\r\n" +
                                  OnFirstTick("Gifs(5)",
                                              "  Dim i, shown\r\n"
                                              "  shown = 0\r\n"
                                              "  For i = 0 To 5\r\n"
                                              "    Set Gifs(i) = xJIX.LoadGif(\"Big\")\r\n"
                                              "    If Gifs(i).NumFrames > 0 Then shown = shown + 1\r\n"
                                              "  Next\r\n"
                                              "  FuturePinball.AddDebugText \"gifs shown: \" & shown\r\n"
                                              "  xJIX.CreateModel \"Tiles\", 265, 550, 0, 40\r\n");

struct BudgetRun {
  bool ok = false;
  std::string log, debugLog;
};

// The budget table played for a few frames; `mb` empty: JIX_TEXTURE_MB unset.
BudgetRun PlayBudget(const std::string& name, const std::string& mb) {
  BudgetRun r;
  host_runner::JixRun run = host_runner::PrepareJix("table_textures", name, false, 320, 240);
  const host_runner::RemoveAtEnd cleanup{run.dir};
  // Each GIF takes 128 * 96 * 16 bytes (192 KB): five fit in 1 MB. The 64 KB
  // they leave hold three of the package's 64 x 64 textures (21,845 bytes
  // each with their mipmaps), not five.
  const fs::path table = host_runner::WriteTable(
      run.dir, Table(kBudgetScript, {Gif("Big", 128, 96), Package("Tiles", 5, 64, 64)}), "t.fpt");
  std::map<std::string, std::string> env = host_runner::HostEnvironment(run.dir);
  if (!mb.empty()) env["JIX_TEXTURE_MB"] = mb;
  host_runner::PlayJix(run, table, 10, 0, env);
  r.ok = run.ok;
  r.log = ReadText(run.dir / "log.txt");
  r.debugLog = ReadText(run.dir / "JIX_debug.log");
  return r;
}

// With JIX_TEXTURE_MB=1 the GIF animations, loaded first, take what they
// fit in, the sixth load fails and says why; the package's textures get
// what the GIFs left: three of five, the other two left out and told. With
// the default total everything loads and nothing is told.
TEST(TableTexturesInHost, GifsAndModelTexturesShareOneStatedTotal) {
  const BudgetRun small = PlayBudget("small", "1");
  ASSERT_TRUE(small.ok) << small.log << small.debugLog;
  EXPECT_EQ(Count(small.log, "AddDebugText: gifs shown: 5\n"), 1) << small.log;
  EXPECT_EQ(Count(small.debugLog,
                  "GIF \"big\": not loaded: its 128 x 96 frames take 192 KB of textures, and the table's textures "
                  "may take 1 MB together (JIX_TEXTURE_MB)."),
            1)
      << small.debugLog;
  EXPECT_EQ(Count(small.debugLog,
                  "Model package \"Tiles\": 2 textures left out: the table's textures may take 1 MB together "
                  "(JIX_TEXTURE_MB)."),
            1)
      << small.debugLog;

  const BudgetRun plenty = PlayBudget("default", "");
  ASSERT_TRUE(plenty.ok) << plenty.log << plenty.debugLog;
  EXPECT_EQ(Count(plenty.log, "AddDebugText: gifs shown: 6\n"), 1) << plenty.log;
  EXPECT_EQ(Count(plenty.debugLog, "JIX_TEXTURE_MB"), 0) << plenty.debugLog;
}

// A host with JIX playing `table` until SIGTERM, sent `delayUs` after
// `readyText` shows in the run's file `readyFile`.
struct StopRun {
  double seconds = 0;  // from the signal to the host's "the game ends"
  bool ended = false;
  int endedBy = 0;     // the signal that ended the host
  std::string log;
};

StopRun SignalWhilePlaying(const host_runner::JixRun& run, const fs::path& table, const std::string& readyFile,
                           const std::string& readyText, useconds_t delayUs) {
  StopRun r;
  const std::string log = (run.dir / "log.txt").string();
  const pid_t pid = host_runner::Start({PINBALL_HOST_PATH, "--table", table.string(), "--frames", "100000000", "--load",
                                        (run.dir / "libJIX.so").string()},
                                       host_runner::HostEnvironment(run.dir), log);
  if (pid <= 0) return r;
  bool ready = false;
  for (int polls = 0; !ready && polls < 30000; ++polls) {
    ready = ReadText(run.dir / readyFile).find(readyText) != std::string::npos;
    if (!ready) usleep(10000);
  }
  if (!ready) {
    kill(pid, SIGKILL);
    host_runner::Wait(pid, 120);
    r.log = ReadText(log);
    return r;
  }
  usleep(delayUs);
  kill(pid, SIGTERM);
  const auto signalled = std::chrono::steady_clock::now();
  const std::string ends = "signal " + std::to_string(SIGTERM) + ": the game ends";
  int status = 0;
  bool gone = false;
  while (!r.ended && !gone && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(60)) {
    r.ended = ReadText(log).find(ends) != std::string::npos;
    gone = !r.ended && waitpid(pid, &status, WNOHANG) == pid;
    if (!r.ended && !gone) usleep(5000);
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  // Gone: the line was written after the last look, before the host ended.
  r.ended = r.ended || ReadText(log).find(ends) != std::string::npos;
  r.endedBy = gone ? (WIFSIGNALED(status) ? WTERMSIG(status) : 0) : host_runner::Wait(pid, 120).signal;
  r.log = ReadText(log);
  return r;
}

// The table's NVRAM file before a stop run: two runs so far.
std::string WriteNvram(const host_runner::JixRun& run) {
  const std::string nv = (run.dir / "t.nv").string();
  std::ofstream(nv, std::ios::binary) << nvram_lines::kHead << nvram_lines::OwnLines(0) << "nvRuns 1 I 2\n"
                                      << nvram_lines::kTail;
  return nv;
}

// The host said the game ends, ended by the signal, and the table's NVRAM
// (two runs before) counts this one.
void ExpectEndedBySignalWithNvramSaved(const StopRun& r, const std::string& nv) {
  ASSERT_TRUE(r.ended) << r.log;
  EXPECT_EQ(r.endedBy, SIGTERM) << r.log;
  EXPECT_EQ(ReadText(nv), nvram_lines::kHead + nvram_lines::OwnLines(0) + "nvRuns 1 I 3\n" + nvram_lines::kTail);
}

// A stop run's script begins by counting the run.
const std::string kCountsTheRun =
    "Const JIX_VERSION = 0\r\n"
    "FuturePinballnvRam.nvRuns = FuturePinballnvRam.nvRuns + 1\r\n";

// A package of 16,384 materials, each its own image, loads for seconds in
// this build; SIGTERM while it loads stops the load: the host says the game
// ends within a second, JIX says the load was cut short, and the host ends
// by the signal with the table's NVRAM saved.
TEST(TableTexturesInHost, AStopSignalWhileAPackageLoadsEndsTheGameWithinASecond) {
  host_runner::JixRun run = host_runner::PrepareJix("table_textures", "stop", false, 320, 240);
  const host_runner::RemoveAtEnd cleanup{run.dir};
  const std::string script = kCountsTheRun +
      "Sub NeverCalled()\r\n"
      "  xJIX.CreateModel \"Many\", 265, 550, 0, 40\r\n"
      "End Sub\r\n";
  const fs::path table = host_runner::WriteTable(run.dir, Table(script, {Package("Many", 65536, 1, 1)}), "t.fpt");
  const std::string nv = WriteNvram(run);
  // The models' set-up has begun (the rendering library logs its programs)
  // just before the table's packages are looked for.
  const StopRun r = SignalWhilePlaying(run, table, "vordex.log", "shader group JIX", 500000);
  ExpectEndedBySignalWithNvramSaved(r, nv);
  EXPECT_LE(r.seconds, 1.0) << r.log;
  const std::string debugLog = ReadText(run.dir / "JIX_debug.log");
  // Stopped inside the load, or before it began: either way JIX says so.
  EXPECT_EQ(Count(debugLog, "Model package \"Many\": the program is ending; what was not loaded yet is left out.\n") +
                Count(debugLog, "Model package \"Many\": not loaded, the program is ending.\n"),
            1)
      << debugLog;
}

// A script that loads a GIF of a 2048 x 2048 screen again and again (each
// load a frame, two textures and an unpack buffer of 16 MB each): SIGTERM
// in the middle of the loads ends the game by the signal with the NVRAM
// saved. How soon is the stream's own tests' (a load gives its set-up up
// between those steps); a time bound here would measure the machine's load.
TEST(TableTexturesInHost, AStopSignalWhileGifsLoadEndsTheGameWithTheNvramSaved) {
  host_runner::JixRun run = host_runner::PrepareJix("table_textures", "gif_stop", false, 320, 240);
  const host_runner::RemoveAtEnd cleanup{run.dir};
  const std::string script = kCountsTheRun + OnFirstTick("G",
                                                          "  Do\r\n"
                                                          "    Set G = Nothing\r\n"
                                                          "    Set G = xJIX.LoadGif(\"Big\")\r\n"
                                                          "  Loop\r\n");
  const fs::path table = host_runner::WriteTable(run.dir, Table(script, {Gif("Big", 2048, 2048)}), "t.fpt");
  const std::string nv = WriteNvram(run);
  ExpectEndedBySignalWithNvramSaved(SignalWhilePlaying(run, table, "log.txt", "script engine started", 700000), nv);
}

}  // namespace
