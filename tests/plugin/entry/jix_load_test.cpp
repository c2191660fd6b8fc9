// The built libJIX.so, copied into a fresh folder as JIX keeps its files
// beside itself: loaded and freed in this process through the module layer,
// and loaded into pinball-host playing real tables.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Newton.h"
#include "detours.h"
#include "settings/settings.h"
#include "host_runner.h"
#include "image_decode.h"
#include "jix_interception_names.h"
#include "tablebuilder/table_builder.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using host_runner::ReadText;
using host_runner::RemoveAtEnd;

fs::path FreshDir(const std::string& name) { return host_runner::FreshDir("jix_load", name); }

// JIX as it is installed: the library alone in its folder (or JIX's test
// copy, whose recorder entries recorder plug-ins find).
fs::path CopyJix(const fs::path& dir, const char* library = JIX_LIBRARY_PATH) {
  const fs::path to = dir / "libJIX.so";
  fs::copy_file(library, to, fs::copy_options::overwrite_existing);
  return to;
}

// The file that holds `address`, resolved, or "".
std::string FileOf(const void* address) {
  Dl_info info{};
  if (!address || !dladdr(address, &info) || !info.dli_fname) return "";
  std::error_code ec;
  const fs::path p = fs::canonical(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : p.string();
}

void* Stub(const std::string& name) { return detour_slots::FindStub(name.c_str()); }
int Chain(const std::string& name) { return detour_slots::ChainLength(Stub(name)); }

void ProbeDetour() {}

// What the top of a function's chain calls.
void* BelowTop(const std::string& name) {
  void* pointer = Stub(name);
  void* detour = reinterpret_cast<void*>(&ProbeDetour);
  EXPECT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourAttach(&pointer, detour), NO_ERROR) << name;
  EXPECT_EQ(DetourTransactionCommit(), NO_ERROR);
  void* below = pointer;
  EXPECT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourDetach(&pointer, detour), NO_ERROR) << name;
  EXPECT_EQ(DetourTransactionCommit(), NO_ERROR);
  return below;
}

// ---- in this process ----

// Detours under JIX's: they record who called them, so a call that went
// through JIX's code is seen coming from inside the library.
const void* g_caller = nullptr;
int g_calls = 0;

decltype(&CreateFileA) Below_CreateFileA = CreateFileA;
__attribute__((noinline)) HANDLE WINAPI Under_CreateFileA(LPCSTR n, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa,
                                                          DWORD d, DWORD f, HANDLE t) {
  g_caller = __builtin_return_address(0);
  ++g_calls;
  return Below_CreateFileA(n, a, s, sa, d, f, t);
}
decltype(&NewtonUpdate) Below_NewtonUpdate = NewtonUpdate;
__attribute__((noinline)) void Under_NewtonUpdate(const NewtonWorld* world, dFloat step) {
  g_caller = __builtin_return_address(0);
  ++g_calls;
  Below_NewtonUpdate(world, step);
}

void AttachUnder(bool attach) {
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  auto op = attach ? DetourAttach : DetourDetach;
  EXPECT_EQ(op(reinterpret_cast<void**>(&Below_CreateFileA), reinterpret_cast<void*>(&Under_CreateFileA)), NO_ERROR);
  EXPECT_EQ(op(reinterpret_cast<void**>(&Below_NewtonUpdate), reinterpret_cast<void*>(&Under_NewtonUpdate)),
            NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
}

// Calls CreateFileA and NewtonUpdate the way the host does; returns the files
// the two calls came to the detours under JIX from.
std::vector<std::string> CallersOfHostCalls(NewtonWorld* world) {
  std::vector<std::string> callers;
  g_calls = 0;
  const HANDLE h = CreateFileA("C:\\no such folder\\none.fpt", GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  callers.push_back(FileOf(g_caller));
  NewtonUpdate(world, 1.0f / 60.0f);
  callers.push_back(FileOf(g_caller));
  EXPECT_EQ(g_calls, 2);
  return callers;
}

TEST(JixLoad, LoadLibraryAttachesEveryInterceptionAndFreeLibraryRemovesThem) {
  const fs::path dir = FreshDir("inproc");
  const RemoveAtEnd cleanup{dir};
  const std::string jix = fs::canonical(CopyJix(dir)).string();
  NewtonWorld* world = NewtonCreate(nullptr, nullptr);
  ASSERT_NE(world, nullptr);
  AttachUnder(true);

  const std::vector<std::string> names = jixtest::AllIntercepted();
  std::map<std::string, int> before;
  for (const std::string& n : names) {
    ASSERT_NE(Stub(n), nullptr) << n;
    before[n] = Chain(n);
  }

  HMODULE module = LoadLibraryA(win::ToWindowsPath(jix).c_str());
  ASSERT_NE(module, nullptr);
  for (const std::string& n : names) {
    EXPECT_EQ(Chain(n), before[n] + 1) << n;
    EXPECT_EQ(FileOf(BelowTop(n)), jix) << n << " does not lead into JIX";
  }
  for (const std::string& n : jixtest::kNeverAttached) EXPECT_EQ(Chain(n), 0) << n;
  for (const std::string& caller : CallersOfHostCalls(world)) EXPECT_EQ(caller, jix);

  ASSERT_TRUE(FreeLibrary(module));
  for (const std::string& n : names) {
    EXPECT_EQ(Chain(n), before[n]) << n;
    EXPECT_NE(FileOf(BelowTop(n)), jix) << n;
  }
  // The host's calls now reach the originals (a slot left pointing into the
  // freed library would not come back at all).
  for (const std::string& caller : CallersOfHostCalls(world)) {
    EXPECT_NE(caller, jix);
    EXPECT_FALSE(caller.empty());
  }

  AttachUnder(false);
  NewtonDestroy(world);
  EXPECT_FALSE(fs::exists(dir / "JIX_CRASH.log"));
  // The log may hold the table reader's word on the missing table; a refusal
  // of the kit reads "detour err".
  const std::string log = fs::exists(dir / "JIX_debug.log") ? ReadText(dir / "JIX_debug.log") : std::string();
  EXPECT_EQ(log.find("detour err"), std::string::npos) << "the kit refused an interception:\n" << log;
}

// ---- in the stand-in host ----

struct RunResult {
  bool exited = false;
  int exit_code = -1;
  std::string log;
  std::string trace;
};

// Every run here reads traces, logs and files, or compares which pixels the
// table covers with and without JIX in the same window: a small window (arcade
// mode off, the host's default) does for all of them.
RunResult RunHost(const fs::path& dir, const std::vector<std::string>& args) {
  host_runner::WriteHostWindow(dir, false, 320, 240);
  const std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
  const fs::path trace = dir / "trace.txt";
  fs::remove(trace);
  std::vector<std::string> argv_strings = {PINBALL_HOST_PATH, "--trace", trace.string()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());

  const std::string log_path = (dir / "log.txt").string();
  RunResult r;
  const host_runner::Exit exit = host_runner::Spawn(argv_strings, env, log_path);
  if (!exit.spawned) {
    r.log = "spawn failed";
    return r;
  }
  r.exited = exit.exited;
  r.exit_code = exit.code;
  r.log = ReadText(log_path);
  r.trace = ReadText(trace);
  return r;
}

fs::path WriteTable(const fs::path& dir, const tablebuilder::TableSpec& spec) {
  return host_runner::WriteTable(dir, spec, "table.fpt");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The demo table played by the host alone for 40 frames: the physics JIX's
// runs of the same table are held against. Made once, for the tests that
// read it; its folder goes when the program ends.
constexpr std::size_t kPlainFrames = 40;
const RunResult& PlainDemoRun() {
  static const fs::path dir = FreshDir("plain");
  static const RemoveAtEnd cleanup{dir};
  static const RunResult run =
      RunHost(dir, {"--table", WriteTable(dir, tablebuilder::DemoTable()).string(), "--frames",
                    std::to_string(kPlainFrames)});
  return run;
}

host::Image LoadFrame(const fs::path& path) { return host_runner::LoadPng(path); }

// Pixels below the frame-rate line that the host drew alone and JIX left
// black, or that JIX drew where the host left black in any colour but the
// pure red a DMD's base colour gives its dark dots; -1 when the frames don't
// match in size.
int CoverageDifference(const host::Image& host, const host::Image& jix) {
  if (host.width != jix.width || host.height != jix.height || host.channels != jix.channels || host.pixels.empty())
    return -1;
  auto drawn = [](const host::Image& im, std::size_t at) {
    return im.pixels[at] > 2 || im.pixels[at + 1] > 2 || im.pixels[at + 2] > 2;
  };
  int differing = 0;
  for (int y = 24; y < host.height; ++y)
    for (int x = 0; x < host.width; ++x) {
      const std::size_t at = (std::size_t(y) * host.width + x) * host.channels;
      if (drawn(host, at) == drawn(jix, at)) continue;
      const bool dmdBase = !drawn(host, at) && jix.pixels[at + 1] <= 2 && jix.pixels[at + 2] <= 2;
      differing += !dmdBase;
    }
  return differing;
}

// default.cfg beside JIX with head tracking off in every slot, so the view
// leaves the host's camera and lights alone.
void WriteTrackingOffSettings(const fs::path& dir) {
  SettingsFile file;
  for (int i = 0; i < 3; ++i) file.Slot(i) = BuiltInDefaultSettings();
  file.Upgrade();
  for (int i = 0; i < 3; ++i) file.Slot(i).trackingMode = 0;
  std::ofstream out(dir / "default.cfg", std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.storage), sizeof file.storage);
}

// The first frame at which the two traces differ (their length when none).
std::size_t FirstDifferentLine(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

TEST(JixInHost, DemoTablePlaysAsWithoutJixUntilItsFlipperHullsMeetTheBall) {
  const fs::path dir = FreshDir("demo");
  const RemoveAtEnd cleanup{dir};
  const fs::path jix = CopyJix(dir);
  WriteTrackingOffSettings(jix.parent_path());
  // Without its custom model package: JIX draws that model, which the host
  // alone does not.
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  tablebuilder::RemoveDemoModel(spec);
  const fs::path table = WriteTable(dir, spec);
  // Flippers raised and released, so the ball meets every kind of body. The
  // frame-rate line off from the first frame: with it JIX lays its frame
  // statistics over the top of the view.
  const std::vector<std::string> play = {"--table", table.string(), "--frames", "180", "--every", "90",
                                         "--key", "1:f:down", "--key", "2:f:up",
                                         "--key", "40:lshift:down", "--key", "70:lshift:up",
                                         "--key", "100:rshift:down", "--key", "130:rshift:up"};
  std::vector<std::string> plain_args = play, jix_args = play;
  plain_args.insert(plain_args.end(), {"--out", (dir / "plain").string()});
  jix_args.insert(jix_args.end(), {"--out", (dir / "jix").string(), "--load", jix.string(), "--load", PROBE_PLUGIN_PATH});

  const RunResult plain = RunHost(dir, plain_args);
  ASSERT_TRUE(plain.exited && plain.exit_code == 0) << plain.log;
  const RunResult with = RunHost(dir, jix_args);
  ASSERT_TRUE(with.exited && with.exit_code == 0) << with.log;

  EXPECT_NE(with.log.find("jix-probe: 102 of 102 routed through JIX, 102 with one detour"), std::string::npos)
      << with.log;
  EXPECT_NE(with.log.find("180 frames drawn"), std::string::npos) << with.log;
  const std::vector<std::string> plain_lines = Lines(plain.trace), jix_lines = Lines(with.trace);
  ASSERT_EQ(plain_lines.size(), 180u);
  ASSERT_EQ(jix_lines.size(), 180u);
  // JIX rebuilds the flippers' hulls tangent to their circles: the paths part
  // only where the ball first reaches a flipper (frame 162 of this play).
  EXPECT_GE(FirstDifferentLine(plain_lines, jix_lines), 161u) << with.trace;
  // Frame 90, before that: with head tracking off the host's camera stands,
  // so the table covers exactly the same pixels; JIX's light system shades
  // it its own way, and the DMD's dark dots take the default base colour.
  EXPECT_EQ(CoverageDifference(LoadFrame(dir / "plain" / "frame_00090.png"), LoadFrame(dir / "jix" / "frame_00090.png")),
            0);
}

TEST(JixInHost, HostCodePatchRaisesTheElementLimit) {
  const fs::path dir = FreshDir("limit");
  const RemoveAtEnd cleanup{dir};
  const fs::path jix = CopyJix(dir);
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  for (std::size_t i = spec.elements->size(); i < 900; ++i) {
    hostformat::Element peg;
    peg.kind = hostformat::ElementKind::Toy;
    peg.name = "Peg" + std::to_string(i);
    peg.x = 40 + float(i % 40) * 11;
    peg.y = 40 + float(i / 40) * 11;
    peg.width = peg.length = peg.height = 2;
    peg.colour = 0x00808080;
    spec.elements->push_back(peg);
  }
  const fs::path table = WriteTable(dir, spec);
  const RunResult r = RunHost(dir, {"--table", table.string(), "--frames", "1", "--load", jix.string()});
  ASSERT_TRUE(r.exited && r.exit_code == 0) << r.log;
  EXPECT_NE(r.log.find("elements: 900 of 900 accepted (limit 62240)"), std::string::npos) << r.log;
}

TEST(JixInHost, HostCallsReachJixUpToAFault) {
  const fs::path dir = FreshDir("fault");
  const RemoveAtEnd cleanup{dir};
  const fs::path jix = CopyJix(dir);
  const fs::path table = WriteTable(dir, tablebuilder::DemoTable());
  // The physics steps of the first four frames, from a run without a fault.
  const RunResult& plain = PlainDemoRun();
  ASSERT_TRUE(plain.exited && plain.exit_code == 0) << plain.log;
  const std::vector<std::string> frames = Lines(plain.trace);
  ASSERT_EQ(frames.size(), kPlainFrames);
  int frame = 0, steps = 0, total = -1;
  ASSERT_EQ(std::sscanf(frames[3].c_str(), "%d %d %d", &frame, &steps, &total), 3) << frames[3];
  ASSERT_GT(total, 0);

  const RunResult r = RunHost(dir, {"--table", table.string(), "--frames", "8", "--fault-at-frame", "5", "--load",
                                    jix.string()});
  EXPECT_FALSE(r.exited && r.exit_code == 0) << r.log;
  const std::string report = ReadText(dir / "JIX_CRASH.log");
  ASSERT_FALSE(report.empty()) << r.log;
  // JIX counted every physics step the host made, and its frame interceptions
  // left the last breadcrumb.
  EXPECT_NE(report.find("       NFC: " + std::to_string(total) + "\n"), std::string::npos) << report;
  EXPECT_NE(report.find("         1: TAG: FILE=JIX, LINE="), std::string::npos) << report;
  EXPECT_NE(report.find("FUNC=Routed_SwapBuffers"), std::string::npos) << report;
}


// Every block of the hub's record that starts with a "swap" line.
std::vector<std::vector<std::string>> SwapBlocks(const std::vector<std::string>& steps) {
  std::vector<std::vector<std::string>> blocks;
  for (const std::string& s : steps) {
    if (s == "swap") blocks.emplace_back();
    if (!blocks.empty()) blocks.back().push_back(s);
  }
  return blocks;
}

TEST(JixInHost, FrameHubStartsRunsAndEndsTheGameOnTheHostsSwaps) {
  const fs::path dir = FreshDir("hub");
  const RemoveAtEnd cleanup{dir};
  const fs::path jix = CopyJix(dir, JIX_HOOKS_LIBRARY_PATH);
  const fs::path table = WriteTable(dir, tablebuilder::DemoTable());
  const std::vector<std::string> play = {"--table", table.string(), "--frames", std::to_string(kPlainFrames)};
  const RunResult& plain = PlainDemoRun();
  ASSERT_TRUE(plain.exited && plain.exit_code == 0) << plain.log;

  const fs::path record = dir / "hub.txt";
  setenv("JIX_HUB_RECORD", record.string().c_str(), 1);
  std::vector<std::string> args = play;
  args.insert(args.end(), {"--load", jix.string(), "--load", HUB_RECORDER_PATH});
  const RunResult with = RunHost(dir, args);
  unsetenv("JIX_HUB_RECORD");
  ASSERT_TRUE(with.exited && with.exit_code == 0) << with.log;
  EXPECT_EQ(with.trace, plain.trace) << "the table plays as without JIX";

  const std::vector<std::string> steps = Lines(ReadText(record));
  ASSERT_FALSE(steps.empty()) << with.log;
  // The pixel-format choice runs the start-up loads; the host draws its table
  // from its first frame on.
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps[0], "TableInfo::ReadInfo(" + win::ToWindowsPath(table.string()) + ")");
  EXPECT_EQ(steps[1], "JIX::Start");
  const auto first_swap = std::find(steps.begin(), steps.end(), "swap");
  EXPECT_NE(std::find(steps.begin(), first_swap, "3d-drawn"), first_swap);
  const auto blocks = SwapBlocks(steps);
  ASSERT_EQ(blocks.size(), 40u) << "one swap a frame, no backglass";
  // Frame 1: the first-frame reset, presented, the host told FALSE.
  EXPECT_EQ(blocks[0][1], "path A");
  EXPECT_EQ(blocks[0].back(), "returns 0");
  // Frames 2 to 4 wait; the fourth swap after the first 3D frame starts.
  for (int f = 1; f <= 4; ++f) {
    EXPECT_EQ(blocks[f][1], "path C") << "frame " << f + 1;
    EXPECT_EQ(blocks[f].back(), "returns 1") << "frame " << f + 1;
    const bool starts = std::find(blocks[f].begin(), blocks[f].end(), "OnGameRenderingStart") != blocks[f].end();
    EXPECT_EQ(starts, f == 4) << "frame " << f + 1;
  }
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "OnGameRenderingStart"), 1);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "ReJIX::RE::Init()"), 1);
  // Every later frame runs the end-of-frame pass, in this order.
  const std::vector<std::string> pass = {
      "swap", "path B", "hud::EndFrameStats()", "RE::ClearFrameMarkers()", "DrawBallShadows()", "SyncSettings()",
      "WiiMoteCams::StartIfChosen(LiveSettings.trackingMode)", "hud::BeginHudOverlay()", "ProcessKeyInput()",
      "DrawMiniPlayfieldOutlines()", "DrawFlipperTestResults()",
      "hud::DrawHud()", "CaptureKeys()", "hud::DrawFrameStats()", "RE::CustomModelsFrame(dc)",
      "restore host state", "pbo::Update()", "RE::GifTex::UpdateAll()", "ShadowsOnPlayfield::Tick()",
      "s3d_EndFrame", "frame_queue::EndFrame()", "RE::BeginFrame()", "returns 1"};
  for (std::size_t f = 5; f < 39; ++f) EXPECT_EQ(blocks[f], pass) << "frame " << f + 1;
  // The last frame, then the host releases the game's context: the game
  // ends once, after the last swap.
  std::vector<std::string> last = blocks[39];
  ASSERT_GE(last.size(), pass.size());
  EXPECT_EQ(std::vector<std::string>(last.begin(), last.begin() + pass.size()), pass);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "OnGameRenderingEnd"), 1);
  EXPECT_EQ(last[pass.size()], "OnGameRenderingEnd");
}

}  // namespace
