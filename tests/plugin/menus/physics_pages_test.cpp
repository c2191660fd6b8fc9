// The Physics Tweaks page driven by keys: each row changing the live
// physics it drives, the material lines' edit buffer, the presets file
// listed, used, added to and deleted from (and refused when damaged), the
// table's document saved, the document copied as script text, and the
// slow-motion lines.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <time.h>
#include <utility>
#include <vector>

#include "core/config_path.h"
#include "files/fpt_file_reader/table_info.h"
#include "hud/keys.h"
#include "menu_driver.h"
#include "menus/later_pages.h"
#include "menus/physics_pages.h"
#include "physics/newton_hub.h"
#include "physics/physics_presets.h"
#include "physics/physics_settings.h"
#include "physics/physics_xml.h"
#include "write_faults.h"

namespace menutest {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A physics document as tables carry them; `name` empty leaves the
// attribute out.
std::string Doc(const std::string& name, int fps, const char* slope, const char* gravity, const char* defaultSoft,
                const char* metalElastic = "0.5") {
  std::string d = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<document>\r\n<!-- kept by the page -->\r\n";
  d += "<physics fps=\"" + std::to_string(fps) + "\" slope=\"" + slope + "\"";
  if (!name.empty()) d += " name=\"" + name + "\"";
  d += ">\r\n  <ball gravity=\"" + std::string(gravity) + "\" mass=\"18\" damping=\"0.3\" newtonDamping=\"0.001\" />\r\n";
  d += "  <flipper mass=\"40\" omega=\"36\" releaseOmega=\"18\" newtonDamping=\"0.1\" />\r\n";
  d += "  <defaultMat elasticCoef=\"0.4\" softnessCoef=\"" + std::string(defaultSoft) +
       "\" staticFriction=\"0.5\" kineticFriction=\"0.4\" />\r\n";
  d += "  <metalMat elasticCoef=\"" + std::string(metalElastic) +
       "\" softnessCoef=\"0.1\" staticFriction=\"0.15\" kineticFriction=\"0.1\" />\r\n";
  d += "</physics>\r\n</document>";
  return d;
}

class PhysicsPages : public MenuDriver {
 protected:
  void SetUp() override {
    MenuDriver::SetUp();
    savedPhysics_ = LivePhysics;
    savedHooks_ = GetPhysicsHooks();
    savedSlowMotion_ = SlowMotion;
    savedOwnXml_ = TableInfo::OwnXmlPath;
    savedXmlPath_ = TableInfo::XmlPath;
    savedXmlText_ = TableInfo::XmlText;
    savedXmlState_ = TableInfo::XmlState;
    savedSlope_ = TableInfo::Slope;
    TableInfo::Slope = 6;  // the host's gravity force leans with the table
    std::memcpy(savedName_, TableInfo::TableName, sizeof savedName_);
    presets_ = win::ToLinuxPath(GetConfigPath("XML_Presets", "txt"));
    fs::remove_all(presets_);
    ResetPage();
    table_ = Doc("Table", 240, "6.5", "4000", "0.1");
    LoadPhysicsXml(table_.c_str(), 0);
  }
  void TearDown() override {
    fs::remove_all(presets_);
    ResetPage();
    LivePhysics = savedPhysics_;
    GetPhysicsHooks() = savedHooks_;
    SlowMotion = savedSlowMotion_;
    TableInfo::OwnXmlPath = savedOwnXml_;
    TableInfo::XmlPath = savedXmlPath_;
    TableInfo::XmlText = savedXmlText_;
    TableInfo::XmlState = savedXmlState_;
    TableInfo::Slope = savedSlope_;
    std::memcpy(TableInfo::TableName, savedName_, sizeof savedName_);
    MenuDriver::TearDown();
  }
  static void ResetPage() {
    menus::physicsMaterialChoice = 0;
    menus::physicsMaterialShown = -1;
    menus::physicsPresetChoice = 0;
    menus::ForgetPhysicsPresets();
  }
  // The page opened and drawn once (its hooks ran).
  void OpenPage() {
    Open(hud::physicsTweaksPage);
    Frame();
  }
  // Down or Up to the line, then Enter.
  void Enter(const std::string& line) {
    ASSERT_TRUE(Select(line)) << line;
    Press(VK_RETURN);
  }
  // Right on the preset line until preset n (0-based) is chosen.
  void ChoosePreset(int n) {
    ASSERT_TRUE(Select("#-No.:"));
    while (menus::physicsPresetChoice < n) {
      const int before = menus::physicsPresetChoice;
      Press(VK_RIGHT);
      ASSERT_NE(menus::physicsPresetChoice, before) << "no preset " << n;
    }
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const hud::HudMessage& m : hud::QueuedMessages()) out.push_back(m.text);
    return out;
  }
  bool Showed(const std::string& text) const {
    for (const std::string& m : Messages())
      if (m == text) return true;
    return false;
  }

  fs::path presets_;
  std::string table_;

 private:
  PhysicsSettings savedPhysics_;
  PhysicsHooks savedHooks_;
  SlowMotionState savedSlowMotion_;
  std::string savedOwnXml_, savedXmlPath_, savedXmlText_;
  int savedXmlState_ = 0;
  double savedSlope_ = 0;
  char savedName_[TableInfo::kNameSize] = {};
};

// Right on each number line moves the live value it names by its step (Shift
// by the larger one), and the page pushes it within the frame: the slope
// turns the gravity direction.
TEST_F(PhysicsPages, EachNumberRowChangesTheLiveValueItDrives) {
  // Each push to the balls' bodies, with the mass and damping it carries.
  static std::vector<std::string> pushes;
  pushes.clear();
  GetPhysicsHooks().for_each_ball = [](void (*)(const NewtonBody*, void*), void*) {
    pushes.push_back(std::to_string(LivePhysics.ballMass) + " " + std::to_string(LivePhysics.ballNewtonDamping));
  };
  OpenPage();
  struct Case {
    const char* line;
    float* value;
    double step, shiftStep;
    bool pushed;  // to the balls' bodies
  };
  PhysicsSettings& p = LivePhysics;
  const Case cases[] = {
      {"#-Table Slope:", &p.slope, 0.1, 1.0, false},
      {"#-Mass:", &p.ballMass, 0.01, 0.1, true},
      {"#-Gravity:", &p.ballGravity, 0.1, 1.0, false},
      {"#-Damping:", &p.ballDamping, 0.002, 0.05, false},
      {"#-Newton Damping:", &p.ballNewtonDamping, 0.002, 0.05, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Select(c.line)) << c.line;
    const float before = *c.value;
    pushes.clear();
    Press(VK_RIGHT);
    EXPECT_NEAR(*c.value, before + c.step, 1e-4) << c.line;
    PressWith(VK_LSHIFT, VK_RIGHT);
    EXPECT_NEAR(*c.value, before + c.step + c.shiftStep, 1e-4) << c.line;
    EXPECT_EQ(pushes.size(), c.pushed ? 2u : 0u) << c.line << ": one push per change, in its frame";
  }
  EXPECT_EQ(pushes.back(), std::to_string(p.ballMass) + " " + std::to_string(p.ballNewtonDamping));
  const double s = p.slope * M_PI / 180.0;
  EXPECT_NEAR(p.gravityDirection[2], std::sin(s), 1e-5) << "the slope reached the gravity direction";
  EXPECT_NEAR(p.slope, 6.5 + 1.1, 1e-4);
  // A value below its floor is clamped by the page's push in the same frame.
  ASSERT_TRUE(Select("#-Mass:"));
  for (int i = 0; i < 200; ++i) PressWith(VK_LSHIFT, VK_LEFT);
  EXPECT_NEAR(p.ballMass, 0.01f, 1e-6);
  EXPECT_EQ(Selected(), "#-Mass:#r165##+ #cfff#0.01#r65#");
}

// The four material lines edit the chosen material's live record (what the
// contact callbacks read); switching the material shows the other one's
// values without writing the first one's into it.
TEST_F(PhysicsPages, MaterialLinesEditTheChosenMaterialAndSwitchingOnlyLoads) {
  OpenPage();
  ASSERT_TRUE(Select("#-softnessCoef:"));
  EXPECT_EQ(Selected(), "#-softnessCoef:#r165##+ #cfff#0.100");
  Press(VK_RIGHT);
  EXPECT_NEAR(GetPhysicsMaterial(0)[0], 0.102f, 1e-6) << "defaultMat's softness";
  ASSERT_TRUE(Select("#-Name:"));
  EXPECT_EQ(Selected(), "#-Name:#r165##+ #cfff#defaultMat >");
  Press(VK_RIGHT);
  Press(VK_RIGHT);
  EXPECT_EQ(Selected(), "#-Name:#r165##+ #cfff#< metalMat >");
  EXPECT_EQ(Line("#-elasticCoef:"), "#-elasticCoef:#r165##+ #cfff#0.500");
  EXPECT_EQ(Line("#-softnessCoef:"), "#-softnessCoef:#r165##+ #cfff#0.100");
  EXPECT_NEAR(LivePhysics.materials[0].softness, 0.102f, 1e-6) << "defaultMat kept its edit";
  EXPECT_NEAR(LivePhysics.materials[1].softness, 0.0f, 1e-6) << "playfieldMat passed through untouched";
  ASSERT_TRUE(Select("#-kineticFriction:"));
  PressWith(VK_LSHIFT, VK_RIGHT);
  EXPECT_NEAR(LivePhysics.materials[2].kineticFriction, 0.101f, 1e-6);
  EXPECT_NEAR(LivePhysics.materials[0].kineticFriction, 0.4f, 1e-6);
}

// A used preset's values reach the running world, and a change of the live
// materials made elsewhere while the page is shown (a preset used, the table
// script) is shown by the four lines, not undone by them.
TEST_F(PhysicsPages, UsedPresetsMaterialValuesAreShownNotOverwritten) {
  std::string soft = Doc("Soft", 240, "5", "3000", "0.333");
  soft.replace(soft.find("mass=\"18\""), 9, "mass=\"25\"");  // the ball's
  WriteFile(presets_, soft + "\n\r");
  static int pushes;
  pushes = 0;
  GetPhysicsHooks().for_each_ball = [](void (*fn)(const NewtonBody*, void*), void* context) {
    ++pushes;
    fn(nullptr, context);
  };
  float hostForce[3];
  std::copy(std::begin(LivePhysics.hostGravity), std::end(LivePhysics.hostGravity), hostForce);
  ASSERT_TRUE(ReplaceHostGravityForce(nullptr, nullptr, hostForce));
  OpenPage();
  EXPECT_EQ(Line("#-softnessCoef:"), "#-softnessCoef:#r165##+ #cfff#0.100");
  Enter("Use preset#m350#");
  Frame();
  EXPECT_NEAR(LivePhysics.materials[0].softness, 0.333f, 1e-6);
  EXPECT_EQ(Line("#-softnessCoef:"), "#-softnessCoef:#r165##+ #cfff#0.333");
  EXPECT_EQ(LivePhysics.ballGravity, 3000.0f);
  EXPECT_EQ(LivePhysics.slope, 5.0f) << "a preset's slope becomes the live slope";
  // The host still applies the gravity of the document it built the world
  // from: that force is still recognised, and replaced by the preset's.
  EXPECT_TRUE(ReplaceHostGravityForce(nullptr, nullptr, hostForce));
  // The preset's values are pushed, not taken as already in the world.
  EXPECT_EQ(LivePhysics.appliedMaterials[0].softness, 0.333f);
  EXPECT_EQ(LivePhysics.ballMass, 25.0f);
  EXPECT_EQ(pushes, 1) << "the preset's ball mass pushed to the balls";
}

// The list names each document of the file (its physics name, "[FPS] " when
// its rate is not the table's); the entry chosen is the document used, also
// when text that is no document (a stray end mark, notes) stands around them.
TEST_F(PhysicsPages, PresetListNamesEachDocumentAndUsesTheOneChosen) {
  const std::string text = "my presets </DOCUMENT>\r\n" + Doc("Soft", 240, "5", "3000", "0.2") + "\n\r" +
                           "notes between\r\n" + Doc("Fast", 60, "7", "8000", "0.3") + "\n\r";
  WriteFile(presets_, text);
  OpenPage();
  EXPECT_EQ(Line("#-No.:"), "#-No.:#r165##+ #cfff#1: Soft >");
  ChoosePreset(1);
  EXPECT_EQ(Selected(), "#-No.:#r165##+ #cfff#< 2: [FPS] Fast");
  Press(VK_RIGHT);
  EXPECT_EQ(menus::physicsPresetChoice, 1) << "two presets, no more";
  Enter("Use preset#m350#");
  EXPECT_EQ(LivePhysics.ballGravity, 8000.0f);
  EXPECT_EQ(LivePhysics.fps, 60.0f);
  EXPECT_EQ(LivePhysics.name, "Fast");
  EXPECT_EQ(ReadFile(presets_), text) << "using a preset writes nothing";
}

// Delete takes out the chosen document and its separator and keeps every
// other byte of the file; the last delete leaves "Not Set".
TEST_F(PhysicsPages, DeleteRemovesTheChosenDocumentAndKeepsAllOtherText) {
  const std::string a = Doc("Soft", 240, "5", "3000", "0.2"), b = Doc("Hard", 240, "6", "5000", "0.4");
  WriteFile(presets_, "notes first\r\n" + a + "\n\r" + "between\r\n" + b + "\n\rtail");
  OpenPage();
  ChoosePreset(1);
  Enter("Delet preset#m350#");
  EXPECT_EQ(ReadFile(presets_), "notes first\r\n" + a + "\n\r" + "between\r\n" + "tail");
  EXPECT_EQ(menus::physicsPresetChoice, 0) << "clamped to the one left";
  EXPECT_EQ(Line("#-No.:"), "#-No.:#r165##+ #cfff#1: Soft");
  Enter("Delet preset#m350#");
  EXPECT_EQ(ReadFile(presets_), "notes first\r\nbetween\r\ntail");
  EXPECT_EQ(Line("#-No.:"), "#-No.:#r165##+ #cfff#Not Set");
  EXPECT_EQ(menus::physicsPresetChoice, 0);
  // Nothing left to delete: the file stays.
  Enter("Delet preset#m350#");
  EXPECT_EQ(ReadFile(presets_), "notes first\r\nbetween\r\ntail");
}

// The current values added as a preset are written to the file and, read
// back in a later process, bring the same values back.
TEST_F(PhysicsPages, AddedPresetIsWrittenAndReadBackEqual) {
  OpenPage();
  EXPECT_EQ(Line("#-No.:"), "#-No.:#r165##+ #cfff#Not Set");
  ASSERT_TRUE(Select("#-Gravity:"));
  PressWith(VK_LSHIFT, VK_RIGHT);  // 4001
  ASSERT_TRUE(Select("#-softnessCoef:"));
  Press(VK_RIGHT);  // 0.102
  Enter("Add current XML#m350#");
  const std::string written = ReadFile(presets_);
  ASSERT_EQ(written, BuildPhysicsXml(true, false) + "\n\r");
  EXPECT_NE(written.find("gravity=\"4001\""), std::string::npos) << written;
  EXPECT_NE(written.find("name=\"Table\""), std::string::npos);
  EXPECT_EQ(Line("#-No.:"), "#-No.:#r165##+ #cfff#1: Table");
  Enter("Add current XML#m350#");
  EXPECT_EQ(ReadFile(presets_), written + written) << "appended after the first";

  // The next process: other values loaded, then the first preset used.
  ResetPage();
  LoadPhysicsXml(Doc("Other", 240, "3", "2000", "0.9").c_str(), 0);
  OpenPage();
  EXPECT_EQ(Line("#-No.:"), "#-No.:#r165##+ #cfff#1: Table >");
  Enter("Use preset#m350#");
  EXPECT_EQ(LivePhysics.ballGravity, 4001.0f);
  EXPECT_NEAR(LivePhysics.materials[0].softness, 0.102f, 1e-6);
  EXPECT_EQ(LivePhysics.slope, 6.5f);
  EXPECT_EQ(BuildPhysicsXml(true, false) + "\n\r", written) << "the same document again";
}

// A preset damaged on disk (a gravity of 1e30, a softness of 99): used, its
// damaged values are those of absent attributes, the same as its clean twin
// gives, and Add appends the clean twin's document (the presets file's own
// text stays as it is). The lines then keep typed values within the same
// ranges.
TEST_F(PhysicsPages, ADamagedPresetIsUsedWithItsDefaultsAndTheLinesKeepToTheRanges) {
  auto use = [&](const std::string& doc) {
    fs::remove_all(presets_);
    WriteFile(presets_, doc + "\n\r");
    ResetPage();
    LoadPhysicsXml(table_.c_str(), 0);
    OpenPage();
    Enter("Use preset#m350#");
    Frame();
    Enter("Add current XML#m350#");
    const std::string file = ReadFile(presets_);
    EXPECT_EQ(file.substr(0, doc.size() + 2), doc + "\n\r");
    return std::make_pair(LivePhysics, file.substr(doc.size() + 2));
  };
  const auto [damaged, damagedAdded] = use(Doc("Hurt", 240, "5", "1e30", "99"));
  const auto [clean, cleanAdded] = use(Doc("Hurt", 240, "5", "0", "0"));
  auto values = [](const PhysicsSettings& p) {
    std::vector<float> v = {p.slope,      p.fps,         p.ballGravity, p.ballMass,           p.ballDamping,
                            p.ballNewtonDamping, p.flipperMass, p.flipperOmega, p.flipperReleaseOmega,
                            p.flipperNewtonDamping};
    for (const PhysicsMaterial& m : p.materials) v.insert(v.end(), {m.softness, m.elasticity, m.staticFriction, m.kineticFriction});
    return v;
  };
  EXPECT_EQ(values(damaged), values(clean));
  EXPECT_EQ(damaged.ballGravity, 0.0f);
  EXPECT_EQ(damaged.materials[0].softness, 0.0f);
  EXPECT_EQ(damagedAdded, cleanAdded);
  EXPECT_EQ(damagedAdded.find("1e30"), std::string::npos) << damagedAdded;

  ASSERT_TRUE(Select("#-Gravity:"));
  for (int i = 0; i < 7; ++i) Press('9');
  EXPECT_EQ(LivePhysics.ballGravity, 100000.0f);
  ASSERT_TRUE(Select("#-softnessCoef:"));
  Press('9');
  Press('9');
  EXPECT_EQ(menus::physicsMaterialEdit.softness, 10.0f);
  Frame();
  EXPECT_EQ(LivePhysics.materials[0].softness, 10.0f);
}

// Before any document is loaded there are no values to keep: Add writes
// nothing (no separator alone either).
TEST_F(PhysicsPages, AddWithoutALoadedDocumentWritesNothing) {
  LoadPhysicsXml("", 0);
  OpenPage();
  Enter("Add current XML#m350#");
  EXPECT_FALSE(fs::exists(presets_));
  EXPECT_EQ(Line("#-No.:"), "#-No.:#r165##+ #cfff#Not Set");
}

// A presets file that is damaged is listed as none, said so, and neither an
// add nor a delete writes over it.
TEST_F(PhysicsPages, DamagedPresetsFileIsRefusedAndKept) {
  const std::string doc = Doc("Soft", 240, "5", "3000", "0.2");
  struct Case {
    const char* name;
    std::string text;
    const char* why;
    std::set<int> failingReads = {};  // a whole file whose reading fails
  };
  // The second document past the first 64 KiB read.
  const std::string two = doc + "\n\r" + std::string(100000, ' ') + doc + "\n\r";
  const Case cases[] = {
      {"cut short", doc + "\n\r" + doc.substr(0, doc.size() / 2), "has no end"},
      {"cut short, then whole", doc.substr(0, doc.size() / 2) + doc + "\n\r", "has no end"},
      {"NUL byte", doc + "\n\r" + std::string("\0junk", 5), "NUL byte"},
      {"too large", doc + "\n\r" + std::string(presets::kMaxPresetsFile, ' '), "larger than"},
      {"a read that fails at once", two, "cannot be read", {1}},
      {"a read that fails part way", two, "cannot be read", {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPage();
    hud::ClearMessages();
    WriteFile(presets_, c.text);
    ASSERT_TRUE(c.failingReads.empty() || writefaults::ArmReads(presets_.string(), c.failingReads));
    OpenPage();
    writefaults::DisarmReads();
    EXPECT_EQ(Line("#-No.:"), "#-No.:#r165##+ #cfff#Not Set");
    const std::vector<std::string> m = Messages();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back().rfind("#cf00#XML_Presets.txt not used: ", 0), 0u) << m.back();
    EXPECT_NE(m.back().find(c.why), std::string::npos) << m.back();
    Enter("Add current XML#m350#");
    EXPECT_TRUE(Showed("#cf00#XML_Presets.txt is damaged: not changed#m0#"));
    Enter("Delet preset#m350#");
    Enter("Use preset#m350#");
    EXPECT_EQ(LivePhysics.ballGravity, 4000.0f) << "nothing of the damaged file used";
    EXPECT_TRUE(ReadFile(presets_) == c.text) << "the file is kept as it was";
  }
  // A folder in the file's place cannot be read: refused the same way.
  ResetPage();
  hud::ClearMessages();
  fs::remove(presets_);
  fs::create_directory(presets_);
  OpenPage();
  EXPECT_TRUE(Showed("#cf00#XML_Presets.txt not used: cannot be read#m0#"));
}

// An add or delete whose write fails says so; the list keeps the change and
// the next one that can be written brings the file up to date.
TEST_F(PhysicsPages, AFailedAddOrDeleteIsToldAndTheNextWriteKeepsIt) {
  const std::string soft = Doc("Soft", 240, "5", "3000", "0.2");
  WriteFile(presets_, soft + "\n\r");
  OpenPage();
  // A folder in the file's place: the write cannot replace it.
  fs::remove(presets_);
  fs::create_directory(presets_);
  hud::ClearMessages();
  Enter("Add current XML#m350#");
  const std::vector<std::string> told = {"#cf00#XML_Presets.txt save error!#m0#"};
  EXPECT_EQ(Messages(), told);
  EXPECT_TRUE(fs::is_directory(presets_));
  ChoosePreset(1);  // the added one is listed
  EXPECT_EQ(Selected(), "#-No.:#r165##+ #cfff#< 2: Table");
  Press(VK_LEFT);  // back to the first
  ASSERT_EQ(menus::physicsPresetChoice, 0);
  Enter("Delet preset#m350#");
  EXPECT_EQ(Messages(), std::vector<std::string>(2, told[0]));

  fs::remove(presets_);
  hud::ClearMessages();
  Enter("Add current XML#m350#");
  const std::string table = BuildPhysicsXml(true, false) + "\n\r";
  EXPECT_EQ(ReadFile(presets_), table + table) << "the failed add kept, the failed delete too";
  EXPECT_TRUE(Messages().empty());
}

// The presets are read once per process: a file changed behind the page is
// not read again, and the next add writes what the page holds.
TEST_F(PhysicsPages, PresetsAreReadOncePerProcess) {
  WriteFile(presets_, Doc("Soft", 240, "5", "3000", "0.2") + "\n\r");
  OpenPage();
  EXPECT_EQ(Line("#-No.:"), "#-No.:#r165##+ #cfff#1: Soft");
  WriteFile(presets_, "");
  OpenPage();
  EXPECT_EQ(Line("#-No.:"), "#-No.:#r165##+ #cfff#1: Soft");
}

// Save writes the table's own document beside the table (never over the
// pack or the default that may be in force), says so, and makes it the
// document in force.
TEST_F(PhysicsPages, SaveTableXmlWritesTheTablesOwnFile) {
  const fs::path own = dir_ + "/Table.xml", pack = dir_ + "/Table.zip";
  WriteFile(pack, "PK\x03\x04 pack");
  TableInfo::OwnXmlPath = own.string();
  TableInfo::XmlPath = pack.string();
  TableInfo::XmlState = 0;
  std::snprintf(TableInfo::TableName, sizeof TableInfo::TableName, "%s", "Table");
  OpenPage();
  ASSERT_TRUE(Select("#-Table Slope:"));
  Press(VK_RIGHT);  // not written: the table's slope is the table's
  ASSERT_TRUE(Select("#-Gravity:"));
  Press(VK_RIGHT);
  Enter("\\-7#-7\\Save tableName.xml#m350#");
  const std::string saved = ReadFile(own);
  EXPECT_EQ(saved, BuildPhysicsXml(false, false));
  EXPECT_NE(saved.find("gravity=\"4000.1\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("slope=\"6.5\""), std::string::npos) << saved;
  EXPECT_EQ(ReadFile(pack), "PK\x03\x04 pack");
  EXPECT_EQ(TableInfo::XmlText, saved);
  EXPECT_EQ(TableInfo::XmlPath, own.string());
  EXPECT_EQ(TableInfo::XmlState, 2);
  EXPECT_TRUE(Showed("#c0f0#Table.XML saved#m0#"));

  TableInfo::OwnXmlPath = dir_ + "/no such folder/Table.xml";
  hud::ClearMessages();
  Enter("\\-7#-7\\Save tableName.xml#m350#");
  EXPECT_TRUE(Showed("#cf00#Table.XML save error!#m0#"));
}

// Ctrl+C copies the document as a VBScript assignment (quotes doubled, one
// string piece per line); with Shift as a comment block.
TEST_F(PhysicsPages, CtrlCCopiesTheDocumentAsScript) {
  LoadPhysicsXml("<?xml version=\"1.0\"?>\r\n<document>\r\n  <!-- note -->\r\n  <physics fps=\"240\" slope=\"6.5\"/>\r\n"
                 "</document>",
                 0);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  OpenPage();
  PressWith(VK_CONTROL, 'C');
  EXPECT_EQ(Clipboard(),
            "xJIX.PhysicsXML = \"\" & vbcrlf &_\n"
            "\t\"<?xml version=\"\"1.0\"\"?>\" & vbcrlf &_\n"
            "\t\"<document>\" & vbcrlf &_\n"
            "\t\"<physics fps=\"\"240\"\" slope=\"\"6.5\"\"/>\" & vbcrlf &_\n"
            "\t\"</document>\"\n");
  EXPECT_TRUE(Showed("#c0f0#CLIPBOARD: xJIX.PhysicsXML.#m0#"));
  win::SetKeyDown(VK_SHIFT, true);
  PressWith(VK_CONTROL, 'C');
  win::SetKeyDown(VK_SHIFT, false);
  const std::string comment = Clipboard();
  EXPECT_EQ(comment.rfind("'===", 0), 0u) << comment;
  EXPECT_NE(comment.find("\n'<physics fps=\"240\" slope=\"6.5\"/>\n"), std::string::npos) << comment;
  EXPECT_TRUE(Showed("#c0f0#CLIPBOARD: PhysicsXML as comment.#m0#"));
  // C alone copies nothing.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  Press('C');
  EXPECT_EQ(Clipboard(), "");
}

// The slow-motion key is captured into the slow-motion state only (the key
// file is not rewritten); the ratio line picks the level.
TEST_F(PhysicsPages, SlowMotionKeyAndRatio) {
  SlowMotion.key = 0;
  SlowMotion.level = 4;
  OpenPage();
  ASSERT_TRUE(Select("#-Slow motion ratio:"));
  EXPECT_EQ(Selected(), "#-Slow motion ratio:#r165##+ #cfff#60 FPS");
  Press(VK_RIGHT);
  EXPECT_EQ(SlowMotion.level, 5);
  EXPECT_EQ(Selected(), "#-Slow motion ratio:#r165##+ #cfff#30 FPS");
  Enter("#-Slow motion key:");
  const fs::path keyFile = win::ToLinuxPath(KeyConfigPath());
  fs::remove(keyFile);  // read at the first frame; only a capture would write it now
  Press('J');
  EXPECT_EQ(SlowMotion.key, 'J');
  EXPECT_EQ(Line("#-Slow motion key:"), "#-Slow motion key:#r165##+ #cfff#\"J\"");
  EXPECT_FALSE(fs::exists(keyFile)) << "the key file is not written";
}

// The page hangs under DEV options and leads on to Flippers Tweaks and back.
TEST_F(PhysicsPages, ReachedFromDevOptionsAndLeadsToFlippersTweaks) {
  Open(hud::devOptionsPage);
  Frame();
  Enter("Physics Tweaks#m350#");
  ASSERT_EQ(hud::currentPage, hud::physicsTweaksPage);
  EXPECT_EQ(At(0), "Physics Tweaks#m350#");
  Enter("\\-7\\Flippers Tweaks#m350#");
  EXPECT_EQ(hud::currentPage, hud::flippersTweaksPage);
}

// The presets text reader on its own: documents paired the same way for the
// list, the fetch and the delete.
TEST(PhysicsPresetsText, DocumentsListFetchAndDeleteAgree) {
  const std::string a = Doc("A", 240, "5", "1", "0.1"), b = Doc("B", 60, "5", "2", "0.1");
  const std::string text = "x </Document> y " + a + "\n\r" + b;
  ASSERT_EQ(presets::FindDocuments(text).size(), 2u);
  EXPECT_EQ(presets::Document(text, 0), a);
  EXPECT_EQ(presets::Document(text, 1), b);
  EXPECT_EQ(presets::Document(text, 2), "");
  EXPECT_EQ(presets::Document(text, -1), "");
  EXPECT_EQ(presets::ChoiceTexts(text, 240), (std::vector<std::string>{"1: A", "2: [FPS] B"}));
  EXPECT_EQ(presets::ChoiceTexts("no documents", 240), (std::vector<std::string>{"Not Set"}));
  EXPECT_EQ(presets::WithoutDocument(text, 0), "x </Document> y " + b);
  EXPECT_EQ(presets::WithoutDocument(text, 1), "x </Document> y " + a + "\n\r");
  EXPECT_EQ(presets::WithoutDocument(text, 5), text);
  EXPECT_EQ(presets::CheckText(text), "");
  EXPECT_NE(presets::CheckText(text + "<?XML cut"), "");
}

// Thread CPU seconds: what the walks below cost, whatever else the machine runs.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string Starts(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += i % 2 ? "<?xml" : "<?XmL";
  return text;
}

// A text of nothing but starts is the worst a walk that searches on from
// each start meets. The walk's cost grows with the text: sixteen times the
// text costs what sixteen walks of the short one cost, where a search from
// each start costs sixteen times more again. The least of alternating rounds.
TEST(PhysicsPresetsText, AWalkCostsInProportionToTheText) {
  const std::string small = Starts(500), large = Starts(8000);
  constexpr int kRepeats = 16;
  double best[2] = {1e9, 1e9};
  std::size_t unended = 0;
  for (int round = 0; round < 6; ++round) {
    const int which = round % 2;
    const double start = ThreadSeconds();
    if (which == 0) {
      for (int k = 0; k < kRepeats; ++k) unended += presets::WalkDocuments(small).unended;
    } else {
      unended += presets::WalkDocuments(large).unended;
    }
    best[which] = std::min(best[which], ThreadSeconds() - start);
  }
  EXPECT_EQ(unended, 0u);
  EXPECT_LT(best[1], 4 * best[0]) << "short text x" << kRepeats << ": " << best[0] << " s, long text: " << best[1]
                                  << " s";
}

TEST(PhysicsPresetsText, StartsWithoutAnEndAreNoDocuments) {
  const std::string starts = Starts(4000);
  presets::Walk w = presets::WalkDocuments(starts);
  EXPECT_TRUE(w.documents.empty());
  EXPECT_EQ(w.unended, 0u);
  EXPECT_EQ(presets::CheckText(starts), "a document at offset 0 has no end");
  EXPECT_EQ(presets::ChoiceTexts(starts, 240), (std::vector<std::string>{"Not Set"}));

  // The last start closed at the very end: one document, the others unended.
  w = presets::WalkDocuments(starts + "</DOCUMENT>");
  ASSERT_EQ(w.documents.size(), 1u);
  EXPECT_EQ(w.documents[0].begin, starts.size() - 5);
  EXPECT_EQ(w.documents[0].end, starts.size() + 11);
  EXPECT_EQ(w.unended, 0u);

  // Documents between other text, an end before any start ignored.
  const std::string a = Doc("A", 240, "5", "1", "0.1"), b = Doc("B", 60, "5", "2", "0.1");
  const std::string text = "x </Document> y " + a + "\n\r" + b;
  w = presets::WalkDocuments(text);
  const std::size_t at_a = text.find(a), at_b = text.find(b);
  ASSERT_EQ(w.documents.size(), 2u);
  EXPECT_EQ(w.documents[0].begin, at_a);
  EXPECT_EQ(w.documents[0].end, at_a + a.size());
  EXPECT_EQ(w.documents[1].begin, at_b);
  EXPECT_EQ(w.documents[1].end, at_b + b.size());
  EXPECT_EQ(w.unended, std::string_view::npos);
}

}  // namespace
}  // namespace menutest
