// The physics document reader and writer, the physics settings filled from it
// and pushed into a real (stand-in) Newton world, and the document reaching
// JIX from each of its sources through the host's resource calls.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log_lines.h"
#include "Newton.h"
#include "files/fpt_file_reader/table_info.h"
#include "files/fpt_file_reader/table_records.h"
#include "files/host_files.h"
#include "core/interceptions.h"
#include "physics/physics_settings.h"
#include "physics/physics_xml.h"
#include "tablebuilder/table_builder.h"
#include "win/kernel.h"
#include "win/user.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stand-in host's own physics resource.
std::string HostXml() { return ReadText(HOST_PHYSICS_XML); }

// ---- the element reader ----

struct NodeCase {
  const char* doc;
  const char* element;
  const char* attribute;
  bool found;
  const char* value;
  bool quoted;
};

TEST(XmlReader, ElementsAndAttributesFollowTheSubstringRules) {
  const NodeCase cases[] = {
      // An element whose name merely starts with the one asked for matches.
      {R"(<ballX mass="3"/><ball mass="5"/>)", "ball", "mass", true, "3", true},
      {R"(<document><ball mass="5"/></document>)", "ball", "mass", true, "5", true},
      // Found anywhere, even inside a comment.
      {R"(<!-- <ball mass="7"/> --><ball mass="5"/>)", "ball", "mass", true, "7", true},
      {R"(<physics fps=60 slope=5>)", "physics", "fps", true, "60", false},
      {R"(<physics fps=60 slope=5/>)", "physics", "slope", true, "5", false},
      {R"(<physics fps="240"/>)", "physics", "slope", true, "", false},
      {R"(<flipper mass="40"/>)", "ball", "mass", false, "", false},
      // A start tag that never closes is no element.
      {R"(<ball mass="5")", "ball", "mass", false, "", false},
      // Attribute names are matched with their case, from where an attribute begins.
      {R"(<ball newtonDamping="2" damping="1"/>)", "ball", "damping", true, "1", true},
      {R"(<ball damping="1" newtonDamping="2"/>)", "ball", "newtonDamping", true, "2", true},
      {R"(<ball newtonDamping="2"/>)", "ball", "damping", true, "", false},
      {R"(<ball Mass="2"/>)", "ball", "mass", true, "", false},
      {R"(<physics tablename="x" name="y"/>)", "physics", "name", true, "y", true},
      {R"(<ball title="a mass=4" mass="9"/>)", "ball", "mass", true, "9", true},
      {"<ball\nmass=\"6\"/>", "ball", "mass", true, "6", true},
      // A value whose quote never closes runs to the end of the tag.
      {R"(<ball mass="12>)", "ball", "mass", true, "12", true},
      {R"(<ball mass=""/>)", "ball", "mass", true, "", true},
      // The chart text is one attribute, braces, brackets and commas included.
      {R"(<flipper rotationSpeedChart="{0,15},{2,28}[0,100]" mass="4"/>)", "flipper", "rotationSpeedChart", true,
       "{0,15},{2,28}[0,100]", true},
  };
  for (const NodeCase& c : cases) {
    const XmlNode node = XmlNode::Document(c.doc).Child(c.element);
    EXPECT_EQ(node.found, c.found) << c.doc;
    bool quoted = !c.quoted;
    EXPECT_EQ(node.Attribute(c.attribute, &quoted), c.value) << c.doc;
    EXPECT_EQ(quoted, c.quoted) << c.doc;
  }
}

TEST(XmlReader, ContentRunsToTheClosingTagOrTheParentsEnd) {
  const std::string doc = R"(<physics fps="1"><ball mass="2"/><flipper mass="3">x</flipper></physics><ball mass="9"/>)";
  const XmlNode physics = XmlNode::Document(doc).Child("physics");
  EXPECT_EQ(physics.text, R"(<ball mass="2"/><flipper mass="3">x</flipper>)");
  EXPECT_EQ(physics.Child("flipper").text, "x");
  EXPECT_EQ(physics.Child("ball").Attribute("mass"), "2");
  EXPECT_TRUE(physics.Child("ball").text.empty());
  EXPECT_EQ(XmlNode::Document(R"(<a k="1">open <b/>)").Child("a").text, "open <b/>");
  // Names are cut to 64 characters.
  const std::string longName(70, 'n');
  const std::string longDoc = "<" + std::string(64, 'n') + "Z v=\"1\"/>";
  EXPECT_EQ(XmlNode::Document(longDoc).Child(longName).Attribute("v"), "1");
  EXPECT_FALSE(XmlNode::Document("<a/>").Child("").found);
}

TEST(XmlReader, DocumentDefaultsForAbsentAndEmptyAttributes) {
  struct Case {
    const char* doc;
    float releaseOmega, flipperDamping, fps, mass;
    bool hasSlope;
    const char* chart;
  } cases[] = {
      {R"(<physics/><flipper mass="4"/>)", 18, 1, 0, 4, false, ""},
      {R"(<physics fps="" slope=""/><flipper releaseOmega="" newtonDamping=""/>)", 18, 1, 0, 0, false, ""},
      {R"(<physics fps="240" slope="-3"/><flipper releaseOmega="0" newtonDamping="0"/>)", 0, 0, 240, 0, true, ""},
      {R"(<flipper releaseOmega="25" newtonDamping="0.5" rotationSpeedChart="[0,50][100,50]"/>)", 25, 0.5f, 0, 0,
       false, "[0,50][100,50]"},
      {"", 18, 1, 0, 0, false, ""},
  };
  for (const Case& c : cases) {
    const PhysicsDocument d = ReadPhysicsDocument(c.doc);
    EXPECT_EQ(d.flipperReleaseOmega, c.releaseOmega) << c.doc;
    EXPECT_EQ(d.flipperNewtonDamping, c.flipperDamping) << c.doc;
    EXPECT_EQ(d.fps, c.fps) << c.doc;
    EXPECT_EQ(d.flipperMass, c.mass) << c.doc;
    EXPECT_EQ(d.hasSlope, c.hasSlope) << c.doc;
    EXPECT_EQ(d.rotationSpeedChart, c.chart) << c.doc;
    EXPECT_EQ(d.ballGravity, 0) << c.doc;
  }
}

TEST(XmlReader, MaterialsLandInTheirClasses) {
  const PhysicsDocument d = ReadPhysicsDocument(HostXml());
  const PhysicsMaterial wood{0.1f, 0.45f, 0.3f, 0.25f};
  const PhysicsMaterial spindisk{0.1f, 0.3f, 0.6f, 0.5f};
  EXPECT_EQ(d.materials[3], wood);
  EXPECT_EQ(d.materials[12], spindisk);
  EXPECT_EQ(d.name, "Stand-in host default");
  struct Group {
    int group, cls;
  } groups[] = {{0, 0},   {1, -1},  {2, -1},  {3, 1},   {4, -1}, {5, 8},   {6, 8},  {7, 11},  {8, 9},  {9, 10},
                {10, 12}, {11, 2},  {14, 2},  {15, 3},  {18, 3}, {19, 4},  {22, 4}, {23, 5},  {26, 5}, {27, 6},
                {30, 6},  {31, 7},  {34, 7},  {35, -1}, {-1, -1}};
  for (const Group& g : groups) EXPECT_EQ(MaterialClassOfGroup(g.group), g.cls) << g.group;
}

// ---- numbers ----

TEST(XmlNumbers, FormatTrimsZerosAndReadTakesTheLeadingNumber) {
  struct Out {
    float value;
    const char* text;
  } outs[] = {{12, "12"},  {0.5f, "0.5"}, {0.125f, "0.125"}, {10, "10"},      {1, "1"},        {0, "0"},
              {100, "100"}, {-2.5f, "-2.5"}, {0.0004f, "0"},  {1234.5678f, "1234.568"}, {4000, "4000"}};
  for (const Out& o : outs) EXPECT_EQ(FormatXmlFloat(o.value), o.text) << o.value;
  struct In {
    const char* text;
    float value;
  } ins[] = {{"2.5", 2.5f}, {" 2.5", 2.5f}, {"+3", 3}, {"1e3", 1000}, {"-0.75", -0.75f}, {"2,5", 2},
             {"abc", 0},    {"", 0},        {"inf", 0}, {"nan", 0},   {"1e99", 0}};
  for (const In& i : ins) EXPECT_EQ(ReadXmlFloat(i.text), i.value) << i.text;
}

// ---- rewriting ----

TEST(XmlWriter, AttributesAreReplacedInPlaceOrAdded) {
  struct Case {
    const char* doc;
    const char* element;
    const char* attribute;
    const char* value;
    bool changed;
    const char* expected;
  } cases[] = {
      {R"(<ball mass="18" damping="0.3"/>)", "ball", "mass", "20", true, R"(<ball mass="20" damping="0.3"/>)"},
      // A bare value is replaced where it stands, never added a second time.
      {R"(<physics fps=60 slope=5>)", "physics", "fps", "120", true, R"(<physics fps="120" slope=5>)"},
      {R"(<physics fps=60>)", "physics", "fps", "120", true, R"(<physics fps="120">)"},
      {R"(<ball mass="18"/>)", "ball", "damping", "1", true, R"(<ball mass="18" damping="1"/>)"},
      {R"(<ball mass="18">x</ball>)", "ball", "damping", "1", true, R"(<ball mass="18" damping="1">x</ball>)"},
      {R"(<ball/>)", "ball", "mass", "2", true, R"(<ball mass="2"/>)"},
      {R"(<ball mass="1"/>)", "flipper", "mass", "2", false, R"(<ball mass="1"/>)"},
      {R"(<physics name="a"/>)", "physics", "name", "say \"hi\"", true, R"(<physics name="say 'hi'"/>)"},
      {R"(<ball mass="12>)", "ball", "mass", "3", true, R"(<ball mass="3">)"},
  };
  for (const Case& c : cases) {
    std::string doc = c.doc;
    EXPECT_EQ(SetXmlAttribute(doc, c.element, c.attribute, c.value), c.changed) << c.doc;
    EXPECT_EQ(doc, c.expected) << c.doc;
    if (c.changed) {
      std::string clean = c.value;
      for (char& ch : clean)
        if (ch == '"') ch = '\'';
      EXPECT_EQ(XmlNode::Document(doc).Child(c.element).Attribute(c.attribute), clean) << c.doc;
    }
  }
}

TEST(XmlWriter, CommentsGoAndLinesAreTrimmedToCrLf) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<a>\n  <!-- note -->\n  <b x=\"1\"/>  \n\n</a>", "<a>\r\n<b x=\"1\"/>\r\n</a>\r\n"},
      {"<a><!-- one\nline two --><b/></a>", "<a><b/></a>\r\n"},
      {"\t<a/>\r\n<!-- never closed\n<b/>", "<a/>\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    StripXmlComments(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(XmlWriter, NameStrippingRemovesOnlyNameAttributes) {
  struct Case {
    const char* in;
    const char* out;  // null: the input pointer itself comes back
  } cases[] = {
      {R"(<physics fps="240"/>)", nullptr},
      {R"(<physics tablename="x"/>)", nullptr},
      {R"(<physics name="" fps="1"/>)", R"(<physics fps="1"/>)"},
      {R"(<physics name="Fast" fps="1"/>)", R"(<physics fps="1"/>)"},
      {R"(<physics fps="1" name="Fast">)", R"(<physics fps="1">)"},
      // Nothing after the name's own closing quote is touched.
      {R"(<physics name="Fast" slope="6"><flipper rotationSpeedChart="" mass="4"/>)",
       R"(<physics slope="6"><flipper rotationSpeedChart="" mass="4"/>)"},
      {R"(<a name="1"/><b name="2" c="3"/>)", R"(<a/><b c="3"/>)"},
      {R"(<physics name="never closed)", nullptr},
  };
  for (const Case& c : cases) {
    const char* result = StripPhysicsXmlNames(c.in);
    if (!c.out) {
      EXPECT_EQ(result, c.in) << c.in;
    } else {
      EXPECT_NE(result, c.in) << c.in;
      EXPECT_STREQ(result, c.out) << c.in;
    }
  }
  EXPECT_EQ(StripPhysicsXmlNames(nullptr), nullptr);
}

TEST(XmlWriter, TemplateSpansXmlDeclarationThroughDocumentEnd) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"junk <?XML v?><document>x</DOCUMENT> tail", "<?XML v?><document>x</DOCUMENT>"},
      {"<?xml?><document>", ""},
      {"<document></document>", ""},
      {"</document><?xml?></document></document>", "<?xml?></document>"},
  };
  for (const Case& c : cases) EXPECT_EQ(FindPhysicsTemplate(c.in), c.out) << c.in;
}

// ---- settings, applied to a real world ----

struct Recorded {
  int id0, id1;
  float value;
};
std::vector<Recorded> g_elasticity;
std::vector<Recorded> g_linearDamping;
const NewtonWorld* g_world = nullptr;
std::vector<const NewtonBody*> g_balls, g_flippers;
int g_extMassCalls = 0;
std::string g_chartsSeen;

void RecordElasticity(const NewtonWorld* w, int id0, int id1, dFloat e) {
  g_elasticity.push_back({id0, id1, e});
  NewtonMaterialSetDefaultElasticity(w, id0, id1, e);
}
void RecordLinearDamping(const NewtonBody* body, dFloat d) {
  g_linearDamping.push_back({0, 0, d});
  NewtonBodySetLinearDamping(body, d);
}

class PhysicsSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    TableInfo::Reset();
    TableInfo::Slope = 6.0;
    Real_NewtonBodySetMassMatrix = NewtonBodySetMassMatrix;
    Real_NewtonBodyGetMassMatrix = NewtonBodyGetMassMatrix;
    Real_NewtonBodyGetAABB = NewtonBodyGetAABB;
    Real_NewtonBodySetLinearDamping = RecordLinearDamping;
    Real_NewtonBodySetAngularDamping = NewtonBodySetAngularDamping;
    Real_NewtonMaterialSetDefaultElasticity = RecordElasticity;
    Real_NewtonMaterialSetDefaultSoftness = NewtonMaterialSetDefaultSoftness;
    Real_NewtonMaterialSetDefaultFriction = NewtonMaterialSetDefaultFriction;
    world_ = NewtonCreate(nullptr, nullptr);
    ASSERT_NE(world_, nullptr);
    g_world = world_;
    ball_ = MakeBody(NewtonCreateSphere(world_, 13.5f, 13.5f, 13.5f, nullptr), 18, 1312);
    flipper_ = MakeBody(NewtonCreateBox(world_, 80, 10, 20, nullptr), 40, 100);
    g_balls = {ball_};
    g_flippers = {flipper_};
    PhysicsHooks& h = GetPhysicsHooks();
    h = PhysicsHooks{};
    h.host_world = [] { return g_world; };
    h.for_each_ball = [](void (*fn)(const NewtonBody*, void*), void* ctx) {
      for (const NewtonBody* b : g_balls) fn(b, ctx);
    };
    h.for_each_flipper = [](void (*fn)(const NewtonBody*, void*), void* ctx) {
      for (const NewtonBody* b : g_flippers) fn(b, ctx);
    };
    h.apply_flipper_ext_mass = [] { ++g_extMassCalls; };
    g_elasticity.clear();
    g_linearDamping.clear();
    g_extMassCalls = 0;
    InitPhysicsSettings();
  }
  void TearDown() override {
    GetPhysicsHooks() = PhysicsHooks{};
    NewtonDestroy(world_);
    g_world = nullptr;
    g_balls.clear();
    g_flippers.clear();
    InitPhysicsSettings();
    TableInfo::Reset();
  }
  NewtonBody* MakeBody(NewtonCollision* shape, float mass, float inertia) {
    NewtonBody* body = NewtonCreateBody(world_, shape);
    NewtonReleaseCollision(world_, shape);
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 200, 0, 1};
    NewtonBodySetMatrix(body, m);
    NewtonBodySetMassMatrix(body, mass, inertia, inertia, inertia);
    return body;
  }
  static std::vector<float> Mass(const NewtonBody* body) {
    float m = 0, i = 0, j = 0, k = 0;
    NewtonBodyGetMassMatrix(body, &m, &i, &j, &k);
    return {m, i, j, k};
  }
  NewtonWorld* world_ = nullptr;
  NewtonBody* ball_ = nullptr;
  NewtonBody* flipper_ = nullptr;
};

TEST_F(PhysicsSettingsTest, DefaultsAtLoad) {
  const PhysicsSettings& p = LivePhysics;
  EXPECT_EQ(p.slope, 12);
  EXPECT_EQ(p.ballGravity, 4000);
  EXPECT_EQ(p.ballMass, 18);
  EXPECT_EQ(p.flipperMass, 0.01f);  // raised by the first apply
  EXPECT_EQ(p.flipperReleaseOmega, 18);
  EXPECT_EQ(p.fps, 0);
  EXPECT_EQ(PhysicsFps, 0);
  EXPECT_NEAR(p.gravityDirection[1], -std::cos(12 * M_PI / 180), 1e-6);
  EXPECT_NEAR(p.gravityDirection[2], std::sin(12 * M_PI / 180), 1e-6);
  EXPECT_EQ(GetPhysicsMaterial(13), nullptr);
  EXPECT_EQ(GetPhysicsMaterial(-1), nullptr);
}

TEST_F(PhysicsSettingsTest, LoadClampsTakesSlopeAndLeavesBallsAndMaterialsAlone) {
  const std::string doc = R"(<?xml version="1.0"?><document><physics fps="240" slope="-4" name="Test">
<ball gravity="3000" mass="0" damping="-1" newtonDamping="0.25"/>
<flipper mass="40" omega="36"/><woodMat elasticCoef="12" softnessCoef="0.2"/></physics></document>)";
  const std::vector<float> before = Mass(ball_);
  LoadPhysicsXml(doc.c_str(), 0);
  const PhysicsSettings& p = LivePhysics;
  EXPECT_EQ(PhysicsFps, 240);
  EXPECT_EQ(p.slope, -4);  // a negative slope is kept
  EXPECT_EQ(p.loadedSlope, -4);
  EXPECT_EQ(p.name, "Test");
  EXPECT_EQ(p.ballMass, 0.01f);
  EXPECT_EQ(p.loadedBallMass, 0);
  EXPECT_EQ(p.ballDamping, 0);
  // Beyond what its page allows: the value of an absent attribute.
  EXPECT_EQ(p.materials[3].elasticity, 0);
  EXPECT_EQ(p.materials[3].softness, 0.2f);
  EXPECT_EQ(p.flipperReleaseOmega, 18);
  EXPECT_EQ(p.flipperNewtonDamping, 1);
  // The damaged values are gone from the document kept for writing back.
  std::string repaired = doc;
  repaired.replace(repaired.find("damping=\"-1\""), 12, "damping=\"0\"");
  repaired.replace(repaired.find("elasticCoef=\"12\""), 16, "elasticCoef=\"0\"");
  EXPECT_EQ(p.templateText, repaired);
  // The first apply after a load does not touch balls in play; a clamped
  // material is pushed only once edited.
  EXPECT_EQ(Mass(ball_), before);
  EXPECT_TRUE(g_linearDamping.empty());
  EXPECT_FALSE(p.freshLoad);
  EXPECT_GE(g_extMassCalls, 1);
  // Host gravity comes from the table's slope, not the document's.
  const float t = 6.0f * float(M_PI / 180);
  EXPECT_FLOAT_EQ(p.hostGravity[1], -std::cos(t) * 0 * 3000);
  EXPECT_EQ(p.hostGravity[0], 0);

  // Locked: the table's slope stays live.
  LoadPhysicsXml(doc.c_str(), 1);
  EXPECT_EQ(LivePhysics.slope, 6);
  EXPECT_EQ(LivePhysics.loadedSlope, -4);
}

TEST_F(PhysicsSettingsTest, EditsReweighBallsAndRescaleFlippers) {
  LoadPhysicsXml(HostXml().c_str(), 1);
  const std::vector<float> flipperBefore = Mass(flipper_);
  LivePhysics.ballMass = 30;
  LivePhysics.ballNewtonDamping = 0.5f;
  LivePhysics.flipperMass = 80;
  ApplyPhysicsSettings(false);
  float p0[3], p1[3];
  NewtonBodyGetAABB(ball_, p0, p1);
  const float r = std::fabs((p1[0] - p0[0]) / 2);
  ASSERT_GT(r, 10);
  const float inertia = std::trunc(2 * r * r * 30) * 0.2f;
  EXPECT_EQ(Mass(ball_), (std::vector<float>{30, inertia, inertia, inertia}));
  ASSERT_EQ(g_linearDamping.size(), 1u);
  EXPECT_EQ(g_linearDamping[0].value, 0.5f);
  const float k = 80 / flipperBefore[0];
  EXPECT_EQ(Mass(flipper_), (std::vector<float>{80, flipperBefore[1] * k, flipperBefore[2] * k, flipperBefore[3] * k}));
  // Nothing changed: nothing pushed again.
  g_linearDamping.clear();
  ApplyPhysicsSettings(false);
  EXPECT_TRUE(g_linearDamping.empty());
  EXPECT_EQ(Mass(ball_)[0], 30);
}

TEST_F(PhysicsSettingsTest, MaterialsArePushedOnlyWhenEditedToEveryGroupOfTheClass) {
  LoadPhysicsXml(HostXml().c_str(), 0);
  EXPECT_TRUE(g_elasticity.empty());  // live equals applied after a load
  LivePhysics.materials[3].elasticity = 0.9f;  // wood: groups 15..18
  LivePhysics.materials[0].elasticity = 0.7f;  // default: group 0, pair (0, 0)
  ApplyPhysicsSettings(false);
  std::vector<std::pair<int, int>> pairs;
  for (const Recorded& r : g_elasticity) pairs.emplace_back(r.id0, r.id1);
  EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{0, 0}, {2, 15}, {2, 16}, {2, 17}, {2, 18}}));
  EXPECT_EQ(g_elasticity[0].value, 0.7f);
  EXPECT_EQ(g_elasticity[1].value, 0.9f);
  // Skipped pushes still count as applied.
  g_elasticity.clear();
  LivePhysics.materials[7].elasticity = 0.1f;
  ApplyPhysicsSettings(true);
  EXPECT_TRUE(g_elasticity.empty());
  ApplyPhysicsSettings(false);
  EXPECT_TRUE(g_elasticity.empty());
  EXPECT_EQ(GetPhysicsMaterial(7)[1], 0.1f);
  EXPECT_EQ(GetPhysicsMaterial(3)[0], LivePhysics.materials[3].softness);
}

TEST_F(PhysicsSettingsTest, HostGravityIsRecognisedWithinTheTolerance) {
  LoadPhysicsXml(HostXml().c_str(), 1);  // mass 18, gravity 4000, table slope 6
  const float* g = LivePhysics.hostGravity;
  ASSERT_LT(g[1], -1);
  ASSERT_GT(g[2], 1);
  struct Case {
    float x, y, z;
    bool replaced;
  } cases[] = {
      {0, g[1], g[2], true},
      {0, g[1] * 1.00005f, g[2], true},
      {0, g[1], g[2] * 0.99995f, true},
      {0, g[1] * 1.0002f, g[2], false},
      {0, g[1], g[2] * 1.0002f, false},
      {0.001f, g[1], g[2], false},
      {0, -g[1], g[2], false},
  };
  for (const Case& c : cases) {
    const float force[3] = {c.x, c.y, c.z};
    float out[3] = {-1, -1, -1};
    EXPECT_EQ(ReplaceHostGravityForce(ball_, out, force), c.replaced) << c.y << " " << c.z;
    EXPECT_EQ(ReplaceHostGravityForce(ball_, nullptr, force), c.replaced);
    if (!c.replaced) {
      EXPECT_EQ(std::vector<float>(out, out + 3), std::vector<float>(force, force + 3));
    }
  }
  LivePhysics.ballGravity = 2000;
  LivePhysics.slope = 3;
  ApplyPhysicsSettings(false);
  float out[3];
  ASSERT_TRUE(ReplaceHostGravityForce(ball_, out, g));
  const float s = 3.0f * float(M_PI / 180);
  EXPECT_FLOAT_EQ(out[1], -std::cos(s) * 2000 * 18);
  EXPECT_FLOAT_EQ(out[2], std::sin(s) * 2000 * 18);
  EXPECT_EQ(out[0], 0);

  // A flat table: the host's force has no z and is never recognised.
  TableInfo::Slope = 0;
  LoadPhysicsXml(HostXml().c_str(), 1);
  const float flat[3] = {0, LivePhysics.hostGravity[1], LivePhysics.hostGravity[2]};
  EXPECT_FALSE(ReplaceHostGravityForce(ball_, nullptr, flat));
}

TEST_F(PhysicsSettingsTest, ScriptDocumentChangesLiveValuesOnly) {
  LoadPhysicsXml(HostXml().c_str(), 1);
  const PhysicsSettings before = LivePhysics;
  SetPhysicsXmlFromScript(R"(<physics slope="8"/><ball gravity="5000" mass="20"/><metalMat elasticCoef="0.2"/>)");
  const PhysicsSettings& p = LivePhysics;
  EXPECT_EQ(p.slope, 8);
  EXPECT_EQ(p.ballGravity, 5000);
  EXPECT_EQ(p.name, "");
  EXPECT_EQ(p.materials[2].elasticity, 0.2f);
  EXPECT_EQ(p.materials[3].elasticity, 0);
  EXPECT_EQ(p.loadedBallGravity, before.loadedBallGravity);
  EXPECT_EQ(p.templateText, before.templateText);
  EXPECT_EQ(std::vector<float>(p.hostGravity, p.hostGravity + 3),
            std::vector<float>(before.hostGravity, before.hostGravity + 3));
  EXPECT_EQ(p.loadedMaterials[2], before.loadedMaterials[2]);
  // Materials changed by a script are pushed (the world's pairs).
  EXPECT_FALSE(g_elasticity.empty());
}

// Every live value of two settings records, for round trips.
void ExpectSameLiveValues(const PhysicsSettings& a, const PhysicsSettings& b) {
  EXPECT_EQ(a.slope, b.slope);
  EXPECT_EQ(a.fps, b.fps);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.ballGravity, b.ballGravity);
  EXPECT_EQ(a.ballMass, b.ballMass);
  EXPECT_EQ(a.ballDamping, b.ballDamping);
  EXPECT_EQ(a.ballNewtonDamping, b.ballNewtonDamping);
  EXPECT_EQ(a.flipperMass, b.flipperMass);
  EXPECT_EQ(a.flipperOmega, b.flipperOmega);
  EXPECT_EQ(a.flipperReleaseOmega, b.flipperReleaseOmega);
  EXPECT_EQ(a.flipperNewtonDamping, b.flipperNewtonDamping);
  EXPECT_EQ(a.chartText, b.chartText);
  for (int i = 0; i < kPhysicsMaterialCount; ++i) EXPECT_EQ(a.materials[i], b.materials[i]) << i;
}

bool WellFormed(const std::string& text) {
  xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "physics.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return false;
  xmlFreeDoc(doc);
  return true;
}

TEST_F(PhysicsSettingsTest, WrittenBackDocumentReadsAgainEqual) {
  LoadPhysicsXml(HostXml().c_str(), 0);
  PhysicsSettings& p = LivePhysics;
  p.slope = 7.25f;
  p.ballMass = 21.5f;
  p.ballDamping = 0.125f;
  p.flipperOmega = 40;
  p.flipperReleaseOmega = 12.5f;
  p.chartText = "{0,15},{2,28}[0,100]";
  p.materials[5] = {0.25f, 0.875f, 1.5f, 2};
  ApplyPhysicsSettings(false);
  const PhysicsSettings edited = p;

  const std::string plain = BuildPhysicsXml(true, false);
  EXPECT_TRUE(WellFormed(plain)) << plain;
  EXPECT_NE(plain.find(R"(slope="7.25")"), std::string::npos);
  EXPECT_NE(plain.find(R"(mass="21.5")"), std::string::npos);
  EXPECT_NE(plain.find(R"(rotationSpeedChart="{0,15},{2,28}[0,100]")"), std::string::npos);
  const std::string stripped = BuildPhysicsXml(true, true);
  EXPECT_TRUE(WellFormed(stripped)) << stripped;
  EXPECT_EQ(stripped.find('\n'), stripped.find("\r\n") + 1);

  // Saved as a file, replaced whole, and loaded from it.
  const fs::path dir = fs::path(testing::TempDir()) / ("physics_xml_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "table.xml";
  { std::ofstream(file) << "old contents that are longer than nothing"; }
  ASSERT_TRUE(SavePhysicsXml(file.c_str(), true, true));
  const std::string saved = ReadText(file);
  EXPECT_EQ(saved, stripped);
  LoadPhysicsXml(saved.c_str(), 0);
  ExpectSameLiveValues(LivePhysics, edited);
  EXPECT_EQ(BuildPhysicsXml(true, true), stripped);
  fs::remove_all(dir);

  // Without slope the document keeps its own.
  LoadPhysicsXml(plain.c_str(), 0);
  LivePhysics.slope = 1;
  EXPECT_NE(BuildPhysicsXml(false, false).find(R"(slope="7.25")"), std::string::npos);
}

// What JIX_debug.log beside the test program gained since it held `before` bytes.
std::string DebugLogSince(std::uintmax_t before) {
  const std::string all = ReadText(fs::read_symlink("/proc/self/exe").parent_path() / "JIX_debug.log");
  return before <= all.size() ? all.substr(before) : all;
}
std::uintmax_t DebugLogSize() { return ReadText(fs::read_symlink("/proc/self/exe").parent_path() / "JIX_debug.log").size(); }

// A preset damaged on disk: each value beyond what its page allows (infinite,
// not a number, huge, negative) is used as an absent attribute would be, one
// log line each, and the document written back is the one the same document
// with those attributes at their defaults writes.
TEST_F(PhysicsSettingsTest, ADamagedDocumentValueTakesItsDefaultAndIsNeverWrittenBack) {
  struct Damage {
    const char* element;
    const char* attribute;
    const char* damaged;
    const char* clean;
  };
  const Damage damage[] = {
      {"physics", "fps", "inf", "0"},           {"physics", "slope", "400", ""},
      {"ball", "gravity", "1e30", "0"},         {"flipper", "omega", "-5", "0"},
      {"flipper", "releaseOmega", "nan", "18"}, {"metalMat", "staticFriction", "50", "0"},
  };
  std::string damaged = HostXml(), clean = HostXml();
  for (const Damage& d : damage) {
    ASSERT_TRUE(SetXmlAttribute(damaged, d.element, d.attribute, d.damaged)) << d.attribute;
    ASSERT_TRUE(SetXmlAttribute(clean, d.element, d.attribute, d.clean)) << d.attribute;
  }
  const std::uintmax_t before = DebugLogSize();
  LoadPhysicsXml(damaged.c_str(), 0, "XML_Presets.txt");
  const PhysicsSettings fromDamaged = LivePhysics;
  const std::string writtenDamaged = BuildPhysicsXml(false, false);
  EXPECT_EQ(jixtest::LinesStartingWith(DebugLogSince(before), "XML_Presets.txt: "),
            "XML_Presets.txt: physics fps = inf is outside 0 to 100000: 0 used\n"
            "XML_Presets.txt: physics slope = 400 is outside -90 to 90: the table's slope used\n"
            "XML_Presets.txt: ball gravity = 1.00000002e+30 is outside 0 to 100000: 0 used\n"
            "XML_Presets.txt: flipper omega = -5 is outside 0 to 10000: 0 used\n"
            "XML_Presets.txt: flipper releaseOmega = nan is outside -10000 to 10000: 18 used\n"
            "XML_Presets.txt: metalMat staticFriction = 50 is outside 0 to 10: 0 used\n");

  LoadPhysicsXml(clean.c_str(), 0);
  ExpectSameLiveValues(fromDamaged, LivePhysics);
  EXPECT_EQ(std::vector<float>(fromDamaged.hostGravity, fromDamaged.hostGravity + 3),
            std::vector<float>(LivePhysics.hostGravity, LivePhysics.hostGravity + 3));
  EXPECT_EQ(fromDamaged.slope, 6.0f) << "the table's slope";
  EXPECT_EQ(writtenDamaged, BuildPhysicsXml(false, false));
  EXPECT_EQ(writtenDamaged.find("1e30"), std::string::npos);
}

TEST_F(PhysicsSettingsTest, CommentBlockCarriesTheDocumentBackThroughAScript) {
  LoadPhysicsXml(HostXml().c_str(), 0);
  LivePhysics.ballGravity = 4321;
  ApplyPhysicsSettings(false);
  const PhysicsSettings edited = LivePhysics;
  const std::string block = PhysicsXmlAsComment();
  const std::string banner = "'=============================== PHYSICS XML ===========================\n";
  ASSERT_EQ(block.rfind(banner, 0), 0u);
  EXPECT_EQ(block.substr(block.size() - banner.size()), banner);
  EXPECT_EQ(block.find('\r'), std::string::npos);
  EXPECT_NE(block.find("\n'<?xml"), std::string::npos);
  // The table reader's script scan finds it again.
  const std::string script = "Sub Table_Init\nEnd Sub\n" + block + "' trailing comment\n";
  const std::string found = fpt::ExtractScriptXml(script.data(), script.size());
  ASSERT_FALSE(found.empty());
  LoadPhysicsXml(found.c_str(), 0);
  ExpectSameLiveValues(LivePhysics, edited);
}

TEST_F(PhysicsSettingsTest, ChartTextGoesToTheChartOwnerAndBack) {
  GetPhysicsHooks().parse_charts = [](const char* text) { g_chartsSeen = text; };
  GetPhysicsHooks().format_charts = [] { return std::string("{1,2}[3,4]"); };
  g_chartsSeen = "unset";
  LoadPhysicsXml(HostXml().c_str(), 0);
  EXPECT_EQ(g_chartsSeen, "");  // present and empty
  const std::string built = BuildPhysicsXml(false, false);
  EXPECT_EQ(XmlNode::Document(built).Child("flipper").Attribute("rotationSpeedChart"), "{1,2}[3,4]");
  LoadPhysicsXml(R"(<?xml?><document><flipper mass="3"/></document>)", 0);
  EXPECT_EQ(g_chartsSeen, "");  // absent
  SetPhysicsXmlFromScript(R"(<flipper rotationSpeedChart="{0,10}"/>)");
  EXPECT_EQ(g_chartsSeen, "{0,10}");
}

TEST_F(PhysicsSettingsTest, EmptyTemplateWritesNothing) {
  LoadPhysicsXml("<physics fps=\"60\"/>", 0);
  EXPECT_EQ(PhysicsFps, 60);
  EXPECT_EQ(BuildPhysicsXml(true, true), "");
  EXPECT_FALSE(SavePhysicsXml("/nonexistent/dir/x.xml", true, true));
  LoadPhysicsXml(nullptr, 0);
  EXPECT_EQ(PhysicsFps, 0);
}

// Numbers must not follow the process locale: try a comma-decimal one, made
// here with localedef when none is installed.
bool UseCommaLocale(const fs::path& dir) {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
    if (std::setlocale(LC_ALL, name)) return true;
  fs::create_directories(dir);
  const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0 && !fs::exists(dir / "de_DE.UTF-8")) return false;
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST_F(PhysicsSettingsTest, NumbersRoundTripUnderACommaLocale) {
  const fs::path dir = fs::path(testing::TempDir()) / ("physics_locale_" + std::to_string(getpid()));
  if (!UseCommaLocale(dir)) {
    fs::remove_all(dir);
    GTEST_SKIP() << "no comma-decimal locale available";
  }
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5");  // the locale really is in force
  LoadPhysicsXml(HostXml().c_str(), 0);
  EXPECT_EQ(LivePhysics.ballDamping, 0.3f);
  EXPECT_EQ(LivePhysics.slope, 6.5f);
  LivePhysics.ballNewtonDamping = 0.375f;
  ApplyPhysicsSettings(false);
  const PhysicsSettings edited = LivePhysics;
  const std::string doc = BuildPhysicsXml(true, false);
  EXPECT_NE(doc.find(R"(newtonDamping="0.375")"), std::string::npos) << doc;
  EXPECT_NE(doc.find(R"(damping="0.3")"), std::string::npos);
  EXPECT_EQ(FormatXmlFloat(2.5f), "2.5");
  EXPECT_EQ(ReadXmlFloat("2.5"), 2.5f);
  LoadPhysicsXml(doc.c_str(), 0);
  EXPECT_EQ(LivePhysics.ballNewtonDamping, 0.375f);
  EXPECT_EQ(LivePhysics.ballDamping, edited.ballDamping);
  EXPECT_EQ(LivePhysics.slope, edited.slope);
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  fs::remove_all(dir);
}

// ---- the document from each source, through the host's resource calls ----

struct SourcesFolder {
  fs::path dir;
  SourcesFolder() {
    dir = fs::path(testing::TempDir()) / ("physics_sources_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~SourcesFolder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// A host lookup as the host does it: find, load, lock.
std::string HostResourceText() {
  const HRSRC found = Routed_FindResourceA(nullptr, MAKEINTRESOURCEA(464), "XML");
  if (!found) return {};
  const HGLOBAL loaded = Routed_LoadResource(nullptr, found);
  const char* text = static_cast<const char*>(Routed_LockResource(loaded));
  return text ? std::string(text) : std::string();
}

std::string DocWithFps(int fps, const char* name) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<document>\r\n<physics fps=\"") +
         std::to_string(fps) + "\" slope=\"5\" name=\"" + name +
         "\">\r\n<ball gravity=\"3500\" mass=\"" + std::to_string(fps / 10) +
         "\"/>\r\n</physics>\r\n</document>\r\n";
}

TEST_F(PhysicsSettingsTest, DocumentComesFromScriptPackFileOrHost) {
  const std::string host = HostXml();
  ASSERT_TRUE(win::RegisterResource(nullptr, "XML", MAKEINTRESOURCEA(464), host.data(), DWORD(host.size())));
  struct Case {
    bool script, pack, file;
    int fps;
  } cases[] = {{true, true, true, 60}, {false, true, true, 120}, {false, false, true, 90}, {false, false, false, 240}};
  for (const Case& c : cases) {
    SourcesFolder folder;
    tablebuilder::TableSpec spec = tablebuilder::DemoTable();
    spec.script = "Sub Table_Init\r\nEnd Sub\r\n";
    if (c.script) *spec.script += tablebuilder::XmlCommentLines(DocWithFps(60, "From script"));
    std::string error;
    const fs::path table = folder.dir / "Demo.fpt";
    ASSERT_TRUE(tablebuilder::WriteTable(table.string(), spec, &error)) << error;
    if (c.pack) {
      const std::string packed = DocWithFps(120, "From pack");
      ASSERT_TRUE(tablebuilder::WritePack((folder.dir / "Demo.zip").string(),
                                          {{"XML/464.XML", std::vector<uint8_t>(packed.begin(), packed.end()), true}},
                                          &error))
          << error;
    }
    if (c.file) std::ofstream(folder.dir / "Demo.xml", std::ios::binary) << DocWithFps(90, "From file");

    ResetHostFileState();
    TableInfo::Reset();
    TableInfo::ReadInfo(table.c_str());
    ASSERT_NEAR(TableInfo::Slope, 6.0, 1e-3);
    const std::string served = HostResourceText();
    SCOPED_TRACE(c.fps);
    EXPECT_EQ(PhysicsFps, float(c.fps));
    // The host never sees a name; JIX loads the stripped text.
    EXPECT_EQ(served.find(" name="), std::string::npos) << served;
    EXPECT_EQ(LivePhysics.name, "");
    EXPECT_NEAR(LivePhysics.slope, 6.0f, 1e-3);  // locked: the table's slope stays
    EXPECT_EQ(LivePhysics.loadedSlope, c.fps == 240 ? 6.5f : 5.0f);
    EXPECT_EQ(LivePhysics.ballMass, c.fps == 240 ? 18.0f : float(c.fps / 10));

    // Applied, written back and read again equal.
    LivePhysics.ballGravity = 3900;
    ApplyPhysicsSettings(false);
    const PhysicsSettings edited = LivePhysics;
    const std::string written = BuildPhysicsXml(true, true);
    EXPECT_TRUE(WellFormed(written)) << written;
    LoadPhysicsXml(written.c_str(), 0);
    ExpectSameLiveValues(LivePhysics, edited);
  }
  ResetHostFileState();
}

}  // namespace
