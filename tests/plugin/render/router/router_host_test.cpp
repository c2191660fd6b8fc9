// The display-list router on the stand-in host's own frames: a recorder
// loaded after JIX notes each list the host calls with the state that
// decides its fate, a recorder loaded before JIX notes what reached the
// driver, and every call is checked against the router's rules under the
// settings the table script made (game room off, cabinet parts masked, the
// host's invisible texture on two objects, one of them with a second texture
// unit on); the dot-matrix display's lists take their wrapper's path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host_runner.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKeyFrame = 10;  // the script changes the settings then
constexpr int kFrames = 40;
constexpr int kCabMask = 0x12;  // the second cabinet part, at both its entries

const char kScript[] =
    "Option Explicit\r\n"
    "Sub FuturePinball_KeyPressed(ByVal KeyCode)\r\n"
    "  xJIX.GameRoom = False\r\n"
    "  xJIX.VisibleCabParts = 18\r\n"
    "  xJIX.SetTexture \"Logo\", \"Host Invisible\", 0\r\n"
    "  xJIX.SetTexture \"ChromeChecker\", \"Host Invisible\", 0\r\n"
    "  FuturePinball.AddDebugText \"router settings made\"\r\n"
    "End Sub\r\n";

// One host call of a list and what the driver received while it ran.
struct HostCall {
  int frame = 0;
  bool game = false, compiling = false;
  uint32_t list = 0;
  bool tex2d0 = false, otherUnits = false;
  uint32_t bound0 = 0;
  std::vector<uint32_t> reached;
};

struct Record {
  bool ok = false;
  std::string log;
  std::map<uint32_t, int> resourceOfList;  // lists compiled under a model resource, in order
  std::vector<uint32_t> compiled;
  std::set<uint32_t> invisibleTextures;
  std::vector<uint32_t> displayLists;
  std::vector<HostCall> calls;
  int strayDriverCalls = 0;  // JIX's own, outside any host call
};

Record* g_record = nullptr;

uint32_t U(const std::string& s) { return uint32_t(std::strtoul(s.c_str(), nullptr, 10)); }

void Parse(const std::vector<std::vector<std::string>>& lines, Record& r) {
  HostCall* open = nullptr;
  for (const std::vector<std::string>& f : lines) {
    const std::string& tag = f[0];
    if (tag == "N" && f.size() == 3) {
      r.resourceOfList[U(f[1])] = std::atoi(f[2].c_str());
      r.compiled.push_back(U(f[1]));
    } else if (tag == "T" && f.size() == 3) {
      if (f[2] == "1") r.invisibleTextures.insert(U(f[1]));
      else r.invisibleTextures.erase(U(f[1]));
    } else if (tag == "M" && f.size() == 4) {
      r.displayLists = {U(f[1]), U(f[2]), U(f[3])};
    } else if (tag == "C" && f.size() == 8) {
      ASSERT_EQ(open, nullptr) << "a host call inside another";
      HostCall c;
      c.frame = std::atoi(f[1].c_str());
      c.game = f[2] == "1";
      c.compiling = f[3] == "1";
      c.list = U(f[4]);
      c.tex2d0 = f[5] == "1";
      c.bound0 = U(f[6]);
      c.otherUnits = f[7] == "1";
      r.calls.push_back(c);
      open = &r.calls.back();
    } else if (tag == "D" && f.size() == 2) {
      if (open) open->reached.push_back(U(f[1]));
      else ++r.strayDriverCalls;
    } else if (tag == "E") {
      ASSERT_NE(open, nullptr) << "an end without a host call";
      open = nullptr;
    }
  }
}

class RouterInHost : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_record = new Record;
    const fs::path dir = host_runner::FreshDir("router_host", "frames");
    const host_runner::RemoveAtEnd cleanup{dir};
    const fs::path jix = dir / "libJIX.so";
    fs::copy_file(JIX_LIBRARY_PATH, jix, fs::copy_options::overwrite_existing);
    tablebuilder::TableSpec spec = tablebuilder::DemoTable();
    spec.script = kScript;
    const fs::path table = host_runner::WriteTable(dir, spec, "demo.fpt");
    std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
    const fs::path record = dir / "lists.txt";
    env["ROUTER_RECORD_FILE"] = record.string();
    const std::string log = (dir / "log.txt").string();
    const std::string key = std::to_string(kKeyFrame) + ":lshift:down";
    const host_runner::Exit exit = host_runner::Spawn(
        {PINBALL_HOST_PATH, "--table", table.string(), "--frames", std::to_string(kFrames), "--key", key, "--load",
         ROUTER_RECORDER_LOWER_PATH, "--load", jix.string(), "--load", ROUTER_RECORDER_UPPER_PATH},
        env, log);
    g_record->log = host_runner::ReadText(log);
    g_record->ok = exit.spawned && exit.exited && exit.code == 0;
    Parse(host_runner::ReadFields(record), *g_record);
  }
  static void TearDownTestSuite() {
    delete g_record;
    g_record = nullptr;
  }
  const Record& rec() const { return *g_record; }
};

// What the router does with a host call: the host's own list runs, or it is
// skipped for one of the reasons below.
enum class Fate { Drawn, Display, Invisible, GameRoom, CabinetPart };
const char* Name(Fate f) {
  switch (f) {
    case Fate::Drawn: return "drawn";
    case Fate::Display: return "display, drawn by its wrapper's path";
    case Fate::Invisible: return "invisible texture";
    case Fate::GameRoom: return "game room";
    case Fate::CabinetPart: return "cabinet part";
  }
  return "?";
}

bool IsCabinetResource(int r) { return r == 337 || r == 338 || (r >= 351 && r <= 354); }
bool IsBallResource(int r) { return r == 437 || r == 438; }

// The router's rules for a host call in the game window, after the script
// made its settings. A display's own lists go their wrapper's way before any
// other rule (the display stays visible here). Then the invisible-texture
// skip (Don't draw invisible is on by default; a second texture unit keeps
// the list), the game room and the cabinet mask, whose bits belong to the
// cabinet lists in registration order: those compiled under the cabinet
// resources, then the table's three maskable lists (the same lists again).
Fate Expect(const Record& r, const HostCall& c, const std::vector<uint32_t>& cabinetEntries, uint32_t gameRoom) {
  for (uint32_t l : r.displayLists)
    if (l == c.list) return Fate::Display;
  if (c.tex2d0 && c.bound0 != 0 && r.invisibleTextures.count(c.bound0) && !c.otherUnits) return Fate::Invisible;
  if (c.list == gameRoom) return Fate::GameRoom;
  for (std::size_t i = 0; i < cabinetEntries.size(); ++i)
    if (cabinetEntries[i] == c.list && !((kCabMask >> i) & 1)) return Fate::CabinetPart;
  return Fate::Drawn;
}

TEST_F(RouterInHost, TheRunEndsCleanlyWithTheSettingsMade) {
  EXPECT_TRUE(rec().ok) << rec().log;
  EXPECT_NE(rec().log.find("AddDebugText: router settings made\n"), std::string::npos) << rec().log;
}

TEST_F(RouterInHost, EveryListTheHostCallsIsRoutedByTheRules) {
  const Record& r = rec();
  ASSERT_EQ(r.displayLists.size(), 3u) << "the display's lists were not seen";
  ASSERT_FALSE(r.invisibleTextures.empty()) << "the host made no invisible texture";
  std::vector<uint32_t> cabinet;
  uint32_t gameRoom = 0;
  std::set<uint32_t> balls;
  for (uint32_t list : r.compiled) {
    const int resource = r.resourceOfList.at(list);
    if (IsCabinetResource(resource)) cabinet.push_back(list);
    if (resource == 391 && gameRoom == 0) gameRoom = list;
    if (IsBallResource(resource)) balls.insert(list);
  }
  ASSERT_EQ(cabinet.size(), 3u);
  ASSERT_NE(gameRoom, 0u);
  ASSERT_FALSE(balls.empty());
  const std::vector<uint32_t> cabinetEntries = {cabinet[0], cabinet[1], cabinet[2], cabinet[0], cabinet[1], cabinet[2]};

  std::map<std::string, int> seen;  // how often each decision was checked
  int ballsDrawn = 0, invisibleButLayered = 0, cabinetPartShown = 0;
  for (const HostCall& c : r.calls) {
    if (!c.game || c.compiling) continue;  // backglass window, list compiles
    // The script makes its settings while the key's frame is handled; the
    // frames around it are left out, whichever side of the swap that falls.
    if (c.frame >= kKeyFrame - 1 && c.frame <= kKeyFrame + 1) continue;
    SCOPED_TRACE("frame " + std::to_string(c.frame) + " list " + std::to_string(c.list));
    const bool after = c.frame > kKeyFrame;
    Fate fate = after ? Expect(r, c, cabinetEntries, gameRoom) : Fate::Drawn;
    if (!after && std::count(r.displayLists.begin(), r.displayLists.end(), c.list)) fate = Fate::Display;
    ++seen[std::string(after ? "after: " : "before: ") + Name(fate)];
    if (fate == Fate::Drawn || fate == Fate::Display) {
      EXPECT_EQ(c.reached, std::vector<uint32_t>{c.list}) << Name(fate) << ": the host's own list should have run";
      if (!after) continue;
      if (balls.count(c.list)) ++ballsDrawn;
      if (c.tex2d0 && r.invisibleTextures.count(c.bound0)) ++invisibleButLayered;
      if (c.list == cabinet[1]) ++cabinetPartShown;
    } else {
      EXPECT_TRUE(c.reached.empty()) << Name(fate) << ": the list reached the driver";
    }
  }
  // Every kind of decision occurred, or the run proves nothing about it.
  for (Fate f : {Fate::Drawn, Fate::Display}) EXPECT_GT(seen[std::string("before: ") + Name(f)], 0) << Name(f);
  for (Fate f : {Fate::Drawn, Fate::Display, Fate::Invisible, Fate::GameRoom, Fate::CabinetPart})
    EXPECT_GT(seen[std::string("after: ") + Name(f)], 0) << Name(f);
  EXPECT_GT(ballsDrawn, 0) << "no ball list was drawn after the settings";
  EXPECT_GT(invisibleButLayered, 0) << "no invisible texture with a second unit on was drawn";
  EXPECT_GT(cabinetPartShown, 0) << "the cabinet part the mask shows was not drawn";
}

}  // namespace
