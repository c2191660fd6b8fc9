// pinball-host running the demo table's script for real: the engine created
// by class identifier (seen by a loaded library through the interception kit),
// the items it is given, key presses from --key reaching the script's Subs,
// the host timer, and element memory read through the objects handed out.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host_runner.h"
#include "nvram_lines.h"
#include "tablebuilder/table_builder.h"

namespace {

namespace fs = std::filesystem;
using host_runner::ReadText;
using hostformat::Element;
using hostformat::ElementKind;
using Line = std::vector<std::string>;

struct HostRun {
  int exit_code = -1;
  std::string log;
  std::vector<Line> trace;  // the plug-in's lines
  std::vector<std::string> debug;  // AddDebugText lines, without the prefix
};

// pinball-host with the script plug-in loaded; its files stay in `dir`.
HostRun RunHost(const fs::path& dir, std::vector<std::string> args) {
  std::map<std::string, std::string> env = host_runner::HostEnvironment(dir);
  env["HOST_SCRIPT_TRACE_FILE"] = (dir / "script.txt").string();
  args.insert(args.begin(), PINBALL_HOST_PATH);

  const std::string log_path = (dir / "log.txt").string();
  HostRun r;
  const host_runner::Exit exit = host_runner::Spawn(args, env, log_path);
  if (!exit.spawned) return r;
  r.exit_code = exit.code;
  r.log = ReadText(log_path);
  std::istringstream log(r.log);
  const std::string prefix = "AddDebugText: ";
  for (std::string line; std::getline(log, line);)
    if (line.rfind(prefix, 0) == 0) r.debug.push_back(line.substr(prefix.size()));
  r.trace = host_runner::ReadFields(dir / "script.txt");
  return r;
}

const char* TypeGuidOf(ElementKind kind) {
  switch (kind) {
    case ElementKind::Playfield: return "{4ACFC6F5-E3FC-452B-B604-69827EE5C81B}";
    case ElementKind::Wall: return "{AF82744E-CB9F-469C-A2F5-64B41F9F5963}";
    case ElementKind::Flipper: return "{5A758F98-EF10-47F7-AD17-964B106B18C9}";
    case ElementKind::BallSpawn: return "{57CA109B-A3BE-411E-8F54-86AA8FC51C05}";
    case ElementKind::Light: return "{3CA32608-459E-409A-92F8-D38FDE5D5BCE}";
    case ElementKind::Toy: return "{3C905B8E-C0A3-47A9-9C23-54A5FB149B49}";
    case ElementKind::HudDMD: return "{7E9D00EB-32FE-476B-818B-726AA8B23BB8}";
    case ElementKind::DispDMD: return "{DEB13CD9-1E9B-4075-A8F8-8FA11BF3D1DF}";
    case ElementKind::Surface: return "{A566CB1E-884D-49E7-98A3-A9E96BF5E9B6}";
    case ElementKind::Flasher: return "{420FFE1B-B4AE-4B0A-A8F9-B198D55820A3}";
    case ElementKind::Insert: return "{0306E9DD-42B9-4903-9DBD-A70680443DB9}";
    case ElementKind::ShapeableLight: return "{AF171EF7-64EC-424D-9DC7-7EE157AAC18A}";
    case ElementKind::ImageLight: return "{17A19F43-B05D-441F-9C16-9BE340D54471}";
    case ElementKind::Overlay: return "{02BC5143-CAC8-4312-9D82-EF7B635A787D}";
    case ElementKind::HudSeg: return "{2A14ECC5-7652-4994-9B23-F34AC0AB49DC}";
    case ElementKind::HudReel: return "{098F5289-173F-48F1-B778-8D98E03B1988}";
    case ElementKind::DispSeg: return "{5C2A10CC-3513-45FC-8BF1-75A31CB4DF4F}";
    case ElementKind::DispReel: return "{58DD4C2B-52E4-4203-9D58-2A0BA2BC61E6}";
    case ElementKind::Bumper: return "{CA8FA6B3-49E8-4D90-BB7F-30E31A4030A5}";
  }
  return "";
}

// One run of the demo table, shared by the tests that read it: the left
// flipper key goes down at frame 5 and up at frame 9; 40 frames of 1/60 s
// pass one 500 ms beat of the host timer.
class ScriptRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::path(testing::TempDir()) / ("pinball_script_" + std::to_string(getpid())));
    fs::remove_all(*dir_);
    fs::create_directories(*dir_ / "tmp");
    spec_ = new tablebuilder::TableSpec(tablebuilder::DemoTable());
    const fs::path table = *dir_ / "demo.fpt";
    std::string error;
    table_ok_ = tablebuilder::WriteTable(table.string(), *spec_, &error);
    run_ = new HostRun(RunHost(*dir_, {"--table", table.string(), "--frames", "40", "--load", SCRIPT_PLUGIN_PATH,
                                   "--key", "5:lshift:down", "--key", "9:lshift:up"}));
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete run_;
    delete spec_;
    delete dir_;
  }
  void SetUp() override {
    ASSERT_TRUE(table_ok_);
    ASSERT_EQ(run_->exit_code, 0) << run_->log;
    ASSERT_FALSE(T().empty()) << run_->log;
  }
  static const std::vector<Line>& T() { return run_->trace; }
  static std::vector<Line> Lines(const std::string& kind) {
    std::vector<Line> out;
    for (const Line& l : T())
      if (!l.empty() && l[0] == kind) out.push_back(l);
    return out;
  }
  static std::size_t IndexOf(const std::string& kind) {
    for (std::size_t i = 0; i < T().size(); ++i)
      if (!T()[i].empty() && T()[i][0] == kind) return i;
    return std::string::npos;
  }

  static fs::path* dir_;
  static tablebuilder::TableSpec* spec_;
  static bool table_ok_;
  static HostRun* run_;
};
fs::path* ScriptRun::dir_ = nullptr;
tablebuilder::TableSpec* ScriptRun::spec_ = nullptr;
bool ScriptRun::table_ok_ = false;
HostRun* ScriptRun::run_ = nullptr;

TEST_F(ScriptRun, EngineIsCreatedByClassAsTheParseInterface) {
  const std::vector<Line> created = Lines("CoCreateInstance");
  ASSERT_EQ(created.size(), 1u);
  // The VBScript class, no outer object, in-process, asked for IActiveScriptParse32.
  EXPECT_EQ(created[0], (Line{"CoCreateInstance", "{B54F3741-5B07-11CF-A4B0-00AA004A55E8}", "0", "1",
                              "{BB1A2AE2-A4F9-11CF-8F20-00805F2CD064}", "00000000"}));
  // Then IActiveScript from it, the site, InitNew; never the parse interface again.
  const std::vector<Line> asked = Lines("Parse.QueryInterface");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0][1], "{BB1A2AE1-A4F9-11CF-8F20-00805F2CD064}");
  EXPECT_TRUE(Lines("Script.QueryInterface").empty());
  EXPECT_LT(IndexOf("Parse.QueryInterface"), IndexOf("SetScriptSite"));
  EXPECT_LT(IndexOf("SetScriptSite"), IndexOf("InitNew"));
  EXPECT_LT(IndexOf("InitNew"), IndexOf("AddNamedItem"));
}

TEST_F(ScriptRun, ItemsAreAddedInTheHostsOrderThenParsedAndStarted) {
  std::vector<Line> expected = {{"AddNamedItem", "FuturePinball", "6"}, {"AddNamedItem", "FuturePinballnvRam", "2"}};
  for (const Element& e : *spec_->elements) expected.push_back({"AddNamedItem", e.name, "6"});  // playfield first
  expected.push_back({"AddNamedItem", "HostTimer", "6"});
  EXPECT_EQ(Lines("AddNamedItem"), expected);

  const std::size_t last_add = [] {
    std::size_t last = 0;
    for (std::size_t i = 0; i < T().size(); ++i)
      if (T()[i][0] == "AddNamedItem") last = i;
    return last;
  }();
  const std::size_t parse = IndexOf("ParseScriptText");
  ASSERT_NE(parse, std::string::npos);
  EXPECT_GT(parse, last_add);
  EXPECT_EQ(T()[parse][1], std::to_string(spec_->script->size()));
  EXPECT_EQ(T()[parse][2], "00000000");
  const std::vector<Line> state = Lines("SetScriptState");
  ASSERT_EQ(state.size(), 1u);
  EXPECT_EQ(state[0], (Line{"SetScriptState", "2", "00000000"}));
  EXPECT_GT(IndexOf("SetScriptState"), parse);
  EXPECT_TRUE(Lines("OnScriptError").empty()) << run_->log;
  // The game's end closes the engine.
  EXPECT_NE(IndexOf("Close"), std::string::npos);
}

TEST_F(ScriptRun, SiteAnswersTypeGuidsForEveryItemBeforeAndAfterTheParse) {
  std::map<std::string, std::string> want = {{"FuturePinball", "{CA0ECBCC-279C-4183-8A3F-0F4BDA3CFF1B}"},
                                             {"FuturePinballnvRam", "{974B65A3-F767-4C02-89F0-7027D1245517}"}};
  for (const Element& e : *spec_->elements) want[e.name] = TypeGuidOf(e.kind);
  std::map<std::string, int> typed, objects;
  const std::size_t parse = IndexOf("ParseScriptText");
  std::map<std::string, int> after_parse;
  for (std::size_t i = 0; i < T().size(); ++i) {
    const Line& l = T()[i];
    if (l[0] != "GetItemInfo") continue;
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[3], "00000000") << l[1];
    ASSERT_TRUE(l[2] == "1" || l[2] == "2") << "mask " << l[2];
    if (l[2] == "2") {
      ++typed[l[1]];
      if (want.count(l[1])) {
        EXPECT_EQ(l[4], want[l[1]]) << l[1];
      }
    } else {
      ++objects[l[1]];
    }
    if (i > parse) ++after_parse[l[1]];
  }
  for (const auto& [name, guid] : want) {
    SCOPED_TRACE(name);
    EXPECT_EQ(typed[name], 2);  // when added, and again when the script starts
    EXPECT_EQ(objects[name], 2);
    EXPECT_EQ(after_parse[name], 2);
  }
}

TEST_F(ScriptRun, ElementMemoryIsReadThroughTheObjectsHandedOut) {
  // Every element object is the base of a host block and answers IDispatch.
  for (const Element& e : *spec_->elements) {
    SCOPED_TRACE(e.name);
    bool seen = false;
    for (const Line& l : Lines("Object"))
      if (l[1] == e.name) {
        seen = true;
        EXPECT_EQ(l, (Line{"Object", e.name, "1", "1", TypeGuidOf(e.kind)}));
      }
    EXPECT_TRUE(seen);
  }
  // The application and NVRAM objects are not element blocks.
  for (const Line& l : Lines("Object"))
    if (l[1] == "FuturePinball" || l[1] == "FuturePinballnvRam") {
      EXPECT_EQ(l[2], "0") << l[1];
    }

  // Flippers: angle, pivot in the world frame, the body already made, placement.
  const std::vector<Line> flippers = Lines("FlipperFields");
  ASSERT_EQ(flippers.size(), 2u);
  for (const Line& l : flippers) {
    SCOPED_TRACE(l[1]);
    const Element* f = nullptr;
    for (const Element& e : *spec_->elements)
      if (e.name == l[1]) f = &e;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::stoi(l[2]), int(std::lround(f->start_angle_deg)));
    EXPECT_FLOAT_EQ(std::stof(l[3]), f->x - float(spec_->width) / 2);
    EXPECT_FLOAT_EQ(std::stof(l[4]), f->z);
    EXPECT_FLOAT_EQ(std::stof(l[5]), f->y - float(spec_->length) / 2);
    EXPECT_NE(l[6], "0");  // the body exists before the item is announced
    EXPECT_EQ(l[7], "0");  // on the playfield
  }
  const std::vector<Line> members = Lines("FlipperMember");
  ASSERT_EQ(members.size(), 2u);
  for (const Line& l : members) EXPECT_GE(std::stoi(l[3]), 0) << l[1];
  // Lights: the level the table file asked for.
  for (const Line& l : Lines("BulbFields")) {
    SCOPED_TRACE(l[1]);
    for (const Element& e : *spec_->elements)
      if (e.name == l[1]) {
        EXPECT_EQ(std::stof(l[2]), (e.flags & hostformat::kLit) ? 100.0f : 0.0f);
      }
  }
  EXPECT_EQ(Lines("BulbFields").size(), 6u);  // four bulbs and the two white ones of the stone blocks
  const std::vector<Line> table = Lines("TableFields");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_NE(table[0][2], "0");  // the playfield's display list
}

TEST_F(ScriptRun, DemoScriptWritesItsLinesAndAnswersTheKey) {
  // The start line, the key down and up of the left flipper key (VK_LSHIFT),
  // and one beat of the timer at frame 30.
  EXPECT_EQ(run_->debug,
            (std::vector<std::string>{"Demo table ready", "Key pressed: 160 (1)", "Key released: 160", "Timer: 1"}))
      << run_->log;
}

// The script alone raises the left flipper (no key is pressed): SolenoidOn
// reaches the physics, which keeps the angle in element memory current.
TEST(ScriptRunAlone, ScriptSolenoidMovesTheFlipper) {
  const fs::path dir = fs::path(testing::TempDir()) / ("pinball_solenoid_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  spec.script =
      "HostTimer.Interval = 100\r\n"
      "HostTimer.Enabled = True\r\n"
      "Sub HostTimer_Expired()\r\n"
      "  LeftFlipper.SolenoidOn\r\n"
      "  HostTimer.Enabled = False\r\n"
      "  FuturePinball.AddDebugText \"solenoid on\"\r\n"
      "End Sub\r\n";
  std::string error;
  ASSERT_TRUE(tablebuilder::WriteTable((dir / "t.fpt").string(), spec, &error)) << error;
  const HostRun r =
      RunHost(dir, {"--table", (dir / "t.fpt").string(), "--frames", "30", "--load", SCRIPT_PLUGIN_PATH});
  std::error_code ec;
  fs::remove_all(dir, ec);
  ASSERT_EQ(r.exit_code, 0) << r.log;
  EXPECT_EQ(r.debug, (std::vector<std::string>{"solenoid on"}));
  std::map<std::string, int> angle;
  for (const Line& l : r.trace)
    if (l[0] == "FlipperAngle") angle[l[1]] = std::stoi(l[2]);
  ASSERT_EQ(angle.size(), 2u) << r.log;
  for (const Element& e : *spec.elements) {
    if (e.kind != ElementKind::Flipper) continue;
    SCOPED_TRACE(e.name);
    const float end = e.name == "LeftFlipper" ? e.start_angle_deg + e.swing_deg : e.start_angle_deg;
    EXPECT_NEAR(angle[e.name], end, 1.0);
  }
}

// A table script keeping its state in a class and dictionaries and binding its
// handler with GetRef, run by the host at start and on the host timer's beats.
TEST(ScriptRunAlone, ClassesDictionariesAndHandlersRun) {
  const fs::path dir = fs::path(testing::TempDir()) / ("pinball_classes_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  spec.script =
      "Option Explicit\r\n"
      "Class Scorer\r\n"
      "  Private scores_\r\n"
      "  Private Sub Class_Initialize()\r\n"
      "    Set scores_ = CreateObject(\"Scripting.Dictionary\")\r\n"
      "  End Sub\r\n"
      "  Public Sub Hit(target, points)\r\n"
      "    scores_(target) = scores_(target) + points\r\n"
      "  End Sub\r\n"
      "  Public Default Property Get Total()\r\n"
      "    Dim k: Total = 0\r\n"
      "    For Each k In scores_: Total = Total + scores_(k): Next\r\n"
      "  End Property\r\n"
      "  Public Property Get Report()\r\n"
      "    Report = Join(scores_.Keys, \",\") & \" = \" & Me.Total\r\n"
      "  End Property\r\n"
      "End Class\r\n"
      "Dim scorer, handlers, beats\r\n"
      "Set scorer = New Scorer\r\n"
      "Set handlers = CreateObject(\"Scripting.Dictionary\")\r\n"
      "handlers.Add \"beat\", GetRef(\"OnBeat\")\r\n"
      "FuturePinball.AddDebugText \"lines \" & (UBound(Split(\"a\" & vbCrLf & \"b\", vbCrLf)) + 1)\r\n"
      "Sub OnBeat(n)\r\n"
      "  scorer.Hit \"bumper\", 10 * n\r\n"
      "  scorer.Hit \"ramp\", 5\r\n"
      "End Sub\r\n"
      "Sub HostTimer_Expired()\r\n"
      "  Dim handler: Set handler = handlers(\"beat\")\r\n"
      "  beats = beats + 1\r\n"
      "  handler beats\r\n"
      "  If beats = 2 Then\r\n"
      "    FuturePinball.AddDebugText scorer.Report\r\n"
      "    FuturePinball.AddDebugText TypeName(scorer) & \" \" & scorer\r\n"
      "    HostTimer.Enabled = False\r\n"
      "  End If\r\n"
      "End Sub\r\n"
      "HostTimer.Interval = 100\r\n"
      "HostTimer.Enabled = True\r\n"
      "Dim shell: Set shell = CreateObject(\"No.Such.Component\")\r\n";  // error 429, reported
  std::string error;
  ASSERT_TRUE(tablebuilder::WriteTable((dir / "t.fpt").string(), spec, &error)) << error;
  const HostRun r = RunHost(dir, {"--table", (dir / "t.fpt").string(), "--frames", "30"});
  std::error_code ec;
  fs::remove_all(dir, ec);
  ASSERT_EQ(r.exit_code, 0) << r.log;
  // The error stops the start-up code only: the host plays on and the timer's handler runs.
  EXPECT_EQ(r.debug, (std::vector<std::string>{"lines 2", "bumper,ramp = 40", "Scorer 40"})) << r.log;
  EXPECT_NE(r.log.find("script error 800A01AD at line 39"), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("script error", r.log.find("script error") + 1), std::string::npos) << r.log;
}

TEST(ScriptRunAlone, TableWithoutScriptStillOffersItsItems) {
  const fs::path dir = fs::path(testing::TempDir()) / ("pinball_noscript_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  tablebuilder::TableSpec spec = tablebuilder::DemoTable();
  spec.script = "Sub Broken(\r\n";  // does not parse: reported, the game goes on
  std::string error;
  ASSERT_TRUE(tablebuilder::WriteTable((dir / "t.fpt").string(), spec, &error)) << error;
  const HostRun r = RunHost(dir, {"--table", (dir / "t.fpt").string(), "--frames", "3", "--load", SCRIPT_PLUGIN_PATH,
                              "--key", "2:lshift:down"});
  std::error_code ec;
  fs::remove_all(dir, ec);
  ASSERT_EQ(r.exit_code, 0) << r.log;
  EXPECT_TRUE(r.debug.empty());
  EXPECT_NE(r.log.find("script error"), std::string::npos) << r.log;
  int added = 0;
  for (const Line& l : r.trace) added += l[0] == "AddNamedItem";
  EXPECT_EQ(added, int(spec.elements->size()) + 3);
}

// make-demo-table --script puts a script of one's own into the demo table, and
// the host runs it: loops, arrays, Select Case, With and the Err object at
// start, the host timer's event later; a script that does not parse is
// reported with its line while the host plays on.
TEST(ScriptRunAlone, MakeDemoTableCarriesAGivenScript) {
  const fs::path dir = fs::path(testing::TempDir()) / ("pinball_ownscript_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  const std::string good =
      "Option Explicit\r\n"
      "Dim names(2), total, i, beats\r\n"
      "names(0) = \"Left\": names(1) = \"Right\": names(2) = \"Plunger\"\r\n"
      "total = 0\r\n"
      "For i = 0 To UBound(names)\r\n"
      "  total = total + Len(names(i))\r\n"
      "Next\r\n"
      "Select Case total\r\n"
      "  Case Is > 10: FuturePinball.AddDebugText \"long \" & total\r\n"
      "  Case Else: FuturePinball.AddDebugText \"short\"\r\n"
      "End Select\r\n"
      "With FuturePinball\r\n"
      "  .AddDebugText Join(names, \"+\")\r\n"
      "End With\r\n"
      "On Error Resume Next\r\n"
      "names(9) = 1\r\n"
      "FuturePinball.AddDebugText \"err \" & Err.Number\r\n"
      "On Error GoTo 0\r\n"
      "HostTimer.Interval = 500\r\n"
      "HostTimer.Enabled = True\r\n"
      "Sub HostTimer_Expired()\r\n"
      "  beats = beats + 1\r\n"
      "  Do While beats < 3: beats = beats + 1: Loop\r\n"
      "  FuturePinball.AddDebugText \"beat \" & beats & \" \" & UCase(Trim(\"  done \"))\r\n"
      "End Sub\r\n";
  const std::string bad = "Dim a\r\na = 1\r\nFor i = 1 To 3\r\n  a = a + i\r\n";  // no Next: line 5
  struct Case {
    std::string name, script;
  };
  std::vector<HostRun> runs;
  for (const Case& c : std::vector<Case>{{"good", good}, {"bad", bad}}) {
    const fs::path script = dir / (c.name + ".vbs");
    std::ofstream(script, std::ios::binary) << c.script;
    const fs::path table = dir / (c.name + ".fpt");
    const host_runner::Exit made = host_runner::Spawn({MAKE_DEMO_TABLE, table.string(), "--script", script.string()},
                                                      host_runner::HostEnvironment(dir), (dir / "make.txt").string());
    ASSERT_TRUE(made.spawned);
    ASSERT_EQ(made.code, 0) << ReadText(dir / "make.txt");
    runs.push_back(RunHost(dir, {"--table", table.string(), "--frames", "40"}));
  }
  // A missing script file, or a folder given as one, is refused with its own
  // message and no table.
  struct Refused {
    fs::path script;
    std::string expected;
    std::string message;
    int code = 0;
    bool table_written = false;
  };
  std::vector<Refused> refused{{dir / "nope.vbs", "cannot open script file", "", 0, false},
                               {dir, "is not a regular file", "", 0, false}};
  for (Refused& r : refused) {
    const host_runner::Exit made =
        host_runner::Spawn({MAKE_DEMO_TABLE, (dir / "none.fpt").string(), "--script", r.script.string()},
                           host_runner::HostEnvironment(dir), (dir / "make.txt").string());
    r.message = ReadText(dir / "make.txt");
    r.code = made.code;
    r.table_written = fs::exists(dir / "none.fpt");
  }
  std::error_code ec;
  fs::remove_all(dir, ec);

  ASSERT_EQ(runs[0].exit_code, 0) << runs[0].log;
  EXPECT_EQ(runs[0].debug, (std::vector<std::string>{"long 16", "Left+Right+Plunger", "err 9", "beat 3 DONE"}))
      << runs[0].log;
  EXPECT_EQ(runs[0].log.find("script error"), std::string::npos) << runs[0].log;

  ASSERT_EQ(runs[1].exit_code, 0) << runs[1].log;
  EXPECT_TRUE(runs[1].debug.empty());
  EXPECT_NE(runs[1].log.find("script error 800A03FC at line 5"), std::string::npos) << runs[1].log;

  for (const Refused& r : refused) {
    SCOPED_TRACE(r.script.string());
    EXPECT_NE(r.message.find(r.expected), std::string::npos) << r.message;
    EXPECT_NE(r.code, 0);
    EXPECT_FALSE(r.table_written);
  }
}

// A game whose table's script runs `before`, then every 20 ms a timer that
// writes `word` and runs `body` (its NVRAM's nvRuns at 2 before), started
// with no end to its frames.
struct SignalRun {
  fs::path dir;
  host_runner::RemoveAtEnd cleanup;
  std::string word, nv, own, log;
  pid_t pid = 0;

  SignalRun(const std::string& name, const std::string& before, const std::string& word, const std::string& body)
      : dir(host_runner::FreshDir("pinball_signal", name)), cleanup{dir}, word(word) {
    tablebuilder::TableSpec spec = tablebuilder::DemoTable();
    spec.script = "FuturePinballnvRam.nvRuns = FuturePinballnvRam.nvRuns + 1\r\n" + before +
                  "HostTimer.Interval = 20\r\n"
                  "HostTimer.Enabled = True\r\n"
                  "Sub HostTimer_Expired()\r\n"
                  "  FuturePinball.AddDebugText \"" + word + "\"\r\n" + body +
                  "End Sub\r\n";
    const fs::path table = host_runner::WriteTable(dir, spec, "t.fpt");
    nv = (dir / "t.nv").string();
    own = nvram_lines::OwnLines(0);
    std::ofstream(nv, std::ios::binary) << nvram_lines::kHead << own << "nvRuns 1 I 2\n" << nvram_lines::kTail;
    log = (dir / "log.txt").string();
    // A small window: a frame drawn between the stop and the game's end is short.
    host_runner::WriteHostWindow(dir, false, 320, 240);
    pid = host_runner::Start({PINBALL_HOST_PATH, "--table", table.string(), "--frames", "100000000"},
                             host_runner::HostEnvironment(dir), log);
  }
  // Whether the timer has run (its word written) before the host ended.
  bool Playing() {
    bool playing = false, ended = false;
    for (int polls = 0; pid > 0 && !playing && !ended && polls < 30000; ++polls) {
      playing = ReadText(log).find("AddDebugText: " + word + "\n") != std::string::npos;
      int status = 0;
      ended = !playing && waitpid(pid, &status, WNOHANG) == pid;
      if (!playing && !ended) usleep(10000);
    }
    return playing;
  }
  // Sends `sig`; the host ends by it within `seconds`, saying so, with its
  // NVRAM saved (nvRuns one more). `toEnd`: the seconds from the signal to
  // the game's end (the line saying so), -1 when it never came.
  void StopBy(int sig, int seconds, double* toEnd = nullptr) {
    const std::string ends = "signal " + std::to_string(sig) + ": the game ends";
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, sig), 0);
    if (toEnd) {
      *toEnd = -1;
      for (double waited = 0; waited < seconds; usleep(2000)) {
        waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        if (ReadText(log).find(ends) == std::string::npos) continue;
        *toEnd = waited;
        break;
      }
    }
    const host_runner::Exit exit = host_runner::Wait(pid, seconds);
    EXPECT_EQ(exit.signal, sig) << ReadText(log);
    EXPECT_NE(ReadText(log).find(ends), std::string::npos) << ReadText(log);
    EXPECT_EQ(ReadText(nv), nvram_lines::kHead + own + "nvRuns 1 I 3\n" + nvram_lines::kTail);
  }
};

// Ctrl+C, SIGTERM or SIGHUP ends the game as closing the window does, even
// with its script stuck in a loop that never ends: the script is stopped,
// the table's NVRAM is saved, then the host ends by that signal.
TEST(ScriptRunAlone, StopSignalsEndTheGameWithItsNvRamSaved) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    SignalRun run(std::to_string(sig), "FuturePinball.AddDebugText \"runs \" & FuturePinballnvRam.nvRuns\r\n", "stuck",
                  "  Do : Loop\r\n");
    // Its script has run and is stuck in the timer's loop; the signal comes then.
    ASSERT_TRUE(run.Playing()) << ReadText(run.log);
    run.StopBy(sig, 300);
  }
}

// A stop signal ends the game the same way while one statement of the
// script runs built-in functions over long texts, which unstopped would run
// for minutes (each Replace some seconds in this build): the function
// itself gives way to the stop, and the game ends within a second of the
// signal.
TEST(ScriptRunAlone, StopSignalEndsTheGameInsideALongBuiltin) {
  std::string terms;
  for (int i = 0; i < 240; ++i) terms += " + Len(Replace(big, \"a\", \"bc\"))";
  SignalRun run("builtin", "big = String(2000000, \"a\")\r\n", "replacing", "  n = 0" + terms + "\r\n");
  ASSERT_TRUE(run.Playing()) << ReadText(run.log);
  double toEnd = -1;
  run.StopBy(SIGTERM, 60, &toEnd);
  EXPECT_GE(toEnd, 0.0) << ReadText(run.log);
  EXPECT_LT(toEnd, 1.0) << ReadText(run.log);
}

// A reader of standard output that went away (`pinball-host ... | head`)
// and a file size limit (`ulimit -f`) make writes fail: each is told, and
// the run ends as any other, its NVRAM saved, or left as it was when the
// limit keeps the save from being written.
TEST(ScriptRunAlone, ABrokenPipeOrASizeLimitIsAFailedWriteNeverALostRun) {
  struct Case {
    const char* name;
    bool closedStdout;
    rlim_t sizeLimit;  // 0: none
    const char* told;
    const char* nvRuns;  // the NVRAM value after the run
  };
  const Case cases[] = {
      {"pipe", true, 0, "AddDebugText lines cannot be written to standard output: Broken pipe", "3"},
      {"limit", false, 256 * 1024, "File too large", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = host_runner::FreshDir("pinball_write_signals", c.name);
    host_runner::RemoveAtEnd cleanup{dir};
    tablebuilder::TableSpec spec = tablebuilder::DemoTable();
    spec.script =
        "FuturePinballnvRam.nvRuns = FuturePinballnvRam.nvRuns + 1\r\n"
        "FuturePinball.AddDebugText \"runs \" & FuturePinballnvRam.nvRuns\r\n";
    const fs::path table = host_runner::WriteTable(dir, spec, "t.fpt");
    const std::string nv = (dir / "t.nv").string();
    const std::string own = nvram_lines::OwnLines(0);
    // Lines kept as read make the save larger than the limit, which the
    // table's own temporary copy is not.
    std::string kept;
    for (int i = 0; i < 4000; ++i) kept += "; kept " + std::string(90, 'k') + "\n";
    std::ofstream(nv, std::ios::binary) << nvram_lines::kHead << own << "nvRuns 1 I 2\n" << kept << nvram_lines::kTail;

    std::vector<std::string> args = {PINBALL_HOST_PATH, "--table", table.string(), "--frames", "5"};
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : host_runner::HostEnvironment(dir)) envStrings.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    // Closed before the host starts: its first write to standard output breaks.
    if (c.closedStdout) close(out[0]);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (c.sizeLimit) {
        rlimit r{};
        getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = c.sizeLimit;
        setrlimit(RLIMIT_FSIZE, &r);
      }
      dup2(c.closedStdout ? out[1] : err[1], 1);
      dup2(err[1], 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    std::string log;
    char chunk[4096];
    for (;;) {
      const ssize_t n = read(err[0], chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      log.append(chunk, std::size_t(n));
    }
    close(err[0]);
    if (!c.closedStdout) close(out[0]);
    const host_runner::Exit exit = host_runner::Wait(pid);
    EXPECT_TRUE(exit.exited && exit.code == 0) << "signal " << exit.signal << "\n" << log;
    EXPECT_NE(log.find(c.told), std::string::npos) << log;
    EXPECT_EQ(ReadText(nv), nvram_lines::kHead + own + "nvRuns 1 I " + c.nvRuns + "\n" + kept + nvram_lines::kTail)
        << log;
  }
}

}  // namespace
