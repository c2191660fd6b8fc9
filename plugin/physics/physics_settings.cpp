#include "physics/physics_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/fpt_file_reader/table_info.h"
#include "core/debug_log.h"
#include "core/interceptions.h"
#include "physics/physics_xml.h"
#include "settings/field_check.h"
#include "win/kernel.h"

PhysicsSettings LivePhysics;
float& PhysicsFps = LivePhysics.fps;

namespace {

PhysicsHooks g_hooks;

// Degrees to radians in single precision, as the host computes its gravity.
constexpr float kDegToRad = float(3.14159265358979323846 / 180.0);

// At library load no body exists, and the parts behind the hooks may not be
// constructed yet: the first apply runs without them.
struct InitAtLoad {
  InitAtLoad() {
    const PhysicsHooks hooks = g_hooks;
    g_hooks = PhysicsHooks{};
    InitPhysicsSettings();
    g_hooks = hooks;
  }
} g_initAtLoad;

float TableSlope() { return float(TableInfo::Slope); }

void CopyChartsIn(const std::string& text) {
  LivePhysics.chartText = text;
  if (g_hooks.parse_charts) g_hooks.parse_charts(text.c_str());
}

void ClampTo(float& value, float low) {
  if (!(value >= low)) value = low;  // NaN too
}

// A material's four values, as a document holds them and its page edits them.
constexpr settings::FieldRange kMaterialRanges[] = {
    JIX_FIELD_RANGE(PhysicsMaterial, softness, 'f', 1, 0, 10),
    JIX_FIELD_RANGE(PhysicsMaterial, elasticity, 'f', 1, 0, 10),
    JIX_FIELD_RANGE(PhysicsMaterial, staticFriction, 'f', 1, 0, 10),
    JIX_FIELD_RANGE(PhysicsMaterial, kineticFriction, 'f', 1, 0, 10),
};
const char* const kMaterialAttributes[4] = {"softnessCoef", "elasticCoef", "staticFriction", "kineticFriction"};

void ClampMaterial(PhysicsMaterial& m) {
  for (const settings::FieldRange& row : kMaterialRanges)
    settings::ClampElement(reinterpret_cast<unsigned char*>(&m) + row.offset, row);
}

// Ball re-weighing and damping, for one ball body.
struct BallPush {
  bool mass, damping;
  float m, n;
};

void PushBall(const NewtonBody* body, void* context) {
  const BallPush& push = *static_cast<const BallPush*>(context);
  if (!body) return;
  if (push.mass && Real_NewtonBodyGetAABB && Real_NewtonBodySetMassMatrix) {
    float p0[3] = {0, 0, 0}, p1[3] = {0, 0, 0};
    Real_NewtonBodyGetAABB(body, p0, p1);
    const float r = std::fabs((p1[0] - p0[0]) / 2);
    const float inertia = std::trunc(2 * r * r * push.m) * 0.2f;
    Real_NewtonBodySetMassMatrix(body, push.m, inertia, inertia, inertia);
  }
  if (push.damping) {
    const float angular[3] = {push.n, push.n, push.n};
    if (Real_NewtonBodySetLinearDamping) Real_NewtonBodySetLinearDamping(body, push.n);
    if (Real_NewtonBodySetAngularDamping) Real_NewtonBodySetAngularDamping(body, angular);
  }
}

void PushFlipper(const NewtonBody* body, void* context) {
  const BallPush& push = *static_cast<const BallPush*>(context);
  if (!body) return;
  if (push.mass && Real_NewtonBodyGetMassMatrix && Real_NewtonBodySetMassMatrix) {
    float m0 = 0, ixx = 0, iyy = 0, izz = 0;
    Real_NewtonBodyGetMassMatrix(body, &m0, &ixx, &iyy, &izz);
    // A static body has no mass to scale from.
    if (m0 > 0) {
      const float k = push.m / m0;
      Real_NewtonBodySetMassMatrix(body, push.m, ixx * k, iyy * k, izz * k);
    }
  }
  if (push.damping) {
    const float angular[3] = {push.n, push.n, push.n};
    if (Real_NewtonBodySetLinearDamping) Real_NewtonBodySetLinearDamping(body, push.n);
    if (Real_NewtonBodySetAngularDamping) Real_NewtonBodySetAngularDamping(body, angular);
  }
}

void WriteLiveValues(std::string& doc) {
  const PhysicsSettings& p = LivePhysics;
  SetXmlFloatAttribute(doc, "ball", p.ballGravity, "gravity");
  SetXmlFloatAttribute(doc, "ball", p.ballMass, "mass");
  SetXmlFloatAttribute(doc, "ball", p.ballDamping, "damping");
  SetXmlFloatAttribute(doc, "ball", p.ballNewtonDamping, "newtonDamping");
  SetXmlFloatAttribute(doc, "flipper", p.flipperMass, "mass");
  SetXmlFloatAttribute(doc, "flipper", p.flipperOmega, "omega");
  SetXmlFloatAttribute(doc, "flipper", p.flipperReleaseOmega, "releaseOmega");
  SetXmlFloatAttribute(doc, "flipper", p.flipperNewtonDamping, "newtonDamping");
  // Without a chart owner the text read is written back as it was; an absent
  // chart stays absent.
  const std::string charts = g_hooks.format_charts ? g_hooks.format_charts() : p.chartText;
  if (g_hooks.format_charts || !charts.empty()) SetXmlAttribute(doc, "flipper", "rotationSpeedChart", charts);
  for (int i = 0; i < kPhysicsMaterialCount; ++i) {
    const char* element = kPhysicsMaterialNames[i];
    SetXmlFloatAttribute(doc, element, p.materials[i].elasticity, "elasticCoef");
    SetXmlFloatAttribute(doc, element, p.materials[i].softness, "softnessCoef");
    SetXmlFloatAttribute(doc, element, p.materials[i].staticFriction, "staticFriction");
    SetXmlFloatAttribute(doc, element, p.materials[i].kineticFriction, "kineticFriction");
  }
}

}  // namespace

namespace {

// A document's values with the ranges the physics pages clamp them to; what
// an absent attribute reads as lies within, so only damage is replaced. The
// ball's and flippers' masses are raised to 0.01 when applied.
struct DocumentValue {
  const char* element;
  const char* attribute;
  float PhysicsDocument::*value;
  float PhysicsSettings::*live;
  settings::Limits limits;
};
const DocumentValue kDocumentValues[] = {
    {"physics", "fps", &PhysicsDocument::fps, &PhysicsSettings::fps, {0, 100000}},
    {"physics", "slope", &PhysicsDocument::slope, &PhysicsSettings::slope, {-90, 90}},
    {"ball", "gravity", &PhysicsDocument::ballGravity, &PhysicsSettings::ballGravity, {0, 100000}},
    {"ball", "mass", &PhysicsDocument::ballMass, &PhysicsSettings::ballMass, {0, 10000}},
    {"ball", "damping", &PhysicsDocument::ballDamping, &PhysicsSettings::ballDamping, {0, 1000}},
    {"ball", "newtonDamping", &PhysicsDocument::ballNewtonDamping, &PhysicsSettings::ballNewtonDamping, {0, 1000}},
    {"flipper", "mass", &PhysicsDocument::flipperMass, &PhysicsSettings::flipperMass, {0, 100000}},
    {"flipper", "omega", &PhysicsDocument::flipperOmega, &PhysicsSettings::flipperOmega, {0, 10000}},
    {"flipper", "releaseOmega", &PhysicsDocument::flipperReleaseOmega, &PhysicsSettings::flipperReleaseOmega,
     {-10000, 10000}},
    {"flipper", "newtonDamping", &PhysicsDocument::flipperNewtonDamping, &PhysicsSettings::flipperNewtonDamping,
     {0, 1000}},
};

void LogReplaced(const char* source, const char* element, const char* attribute, float bad, const settings::Limits& l,
                 const char* used) {
  char line[300];
  std::snprintf(line, sizeof line, "%s: %s %s = %.9g is outside %g to %g: %s used\n", source, element, attribute, bad,
                l.low, l.high, used);
  WriteDebugLog(line);
}

// The page lines on LivePhysics clamp to the same ranges (the material lines
// edit a copy that ClampMaterial holds to its rows).
[[maybe_unused]] const bool g_pagesClamp = [] {
  static std::vector<settings::FieldRange> rows;
  const auto* base = reinterpret_cast<const unsigned char*>(&LivePhysics);
  for (const DocumentValue& v : kDocumentValues)
    rows.push_back({v.attribute, std::size_t(reinterpret_cast<const unsigned char*>(&(LivePhysics.*v.live)) - base), 'f',
                    1, v.limits.low, v.limits.high});
  settings::AddLiveRecord(&LivePhysics, sizeof LivePhysics, rows);
  return true;
}();

}  // namespace

int CheckPhysicsDocument(PhysicsDocument& doc, std::string_view read, const char* source, std::string* text) {
  static const PhysicsDocument absent = ReadPhysicsDocument("");
  const XmlNode root = XmlNode::Document(read);
  // The reader takes what is not a finite number for 0: such a number is
  // damage all the same.
  auto written = [&](const char* element, const char* attribute, float value) {
    const std::string raw(root.Child(element).Attribute(attribute));
    const double number = raw.empty() ? 0.0 : std::strtod(raw.c_str(), nullptr);
    return std::isfinite(number) ? value : float(number);
  };
  int replaced = 0;
  for (const DocumentValue& v : kDocumentValues) {
    float& value = doc.*v.value;
    value = written(v.element, v.attribute, value);
    if (settings::Within(value, v.limits)) continue;
    if (v.value == &PhysicsDocument::slope) {
      if (!doc.hasSlope) continue;
      LogReplaced(source, v.element, v.attribute, value, v.limits, "the table's slope");
      doc.hasSlope = false;
      value = absent.slope;
      if (text) SetXmlAttribute(*text, v.element, v.attribute, "");
    } else {
      char used[40];
      std::snprintf(used, sizeof used, "%g", double(absent.*v.value));
      LogReplaced(source, v.element, v.attribute, value, v.limits, used);
      value = absent.*v.value;
      if (text) SetXmlFloatAttribute(*text, v.element, value, v.attribute);
    }
    ++replaced;
  }
  for (int i = 0; i < kPhysicsMaterialCount; ++i)
    for (int k = 0; k < 4; ++k) {
      const settings::FieldRange& row = kMaterialRanges[k];
      auto* at = reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(&doc.materials[i]) + row.offset);
      *at = written(kPhysicsMaterialNames[i], kMaterialAttributes[k], *at);
      if (settings::Within(*at, {row.low, row.high})) continue;
      LogReplaced(source, kPhysicsMaterialNames[i], kMaterialAttributes[k], *at, {row.low, row.high}, "0");
      *at = 0;
      if (text) SetXmlFloatAttribute(*text, kPhysicsMaterialNames[i], 0, kMaterialAttributes[k]);
      ++replaced;
    }
  return replaced;
}

PhysicsHooks& GetPhysicsHooks() { return g_hooks; }

void InitPhysicsSettings() {
  LivePhysics = PhysicsSettings{};
  LivePhysics.slope = 12;
  LivePhysics.ballGravity = 4000;
  LivePhysics.ballMass = 18;
  LivePhysics.ballNewtonDamping = 0;
  LivePhysics.flipperReleaseOmega = 18;
  ApplyPhysicsSettings(false);
}

void LoadPhysicsXml(const char* text, int keepMenuSlope, const char* source) {
  const std::string_view whole = text ? std::string_view(text) : std::string_view();
  const bool locked = keepMenuSlope != 0;
  PhysicsSettings& p = LivePhysics;
  p.templateText = std::string(FindPhysicsTemplate(whole));

  PhysicsDocument doc = ReadPhysicsDocument(whole);
  // The template is written back: the damage goes from it too.
  CheckPhysicsDocument(doc, whole, source, &p.templateText);
  p.fps = doc.fps;
  const float tableSlope = TableSlope();
  p.slope = p.loadedSlope = tableSlope;
  if (doc.hasSlope) {
    p.loadedSlope = doc.slope;
    if (!locked) p.slope = doc.slope;
  }
  p.name = doc.name;

  p.loadedBallGravity = doc.ballGravity;
  p.loadedBallMass = doc.ballMass;
  p.loadedBallDamping = doc.ballDamping;
  p.loadedBallNewtonDamping = doc.ballNewtonDamping;
  p.loadedFlipperMass = doc.flipperMass;
  p.loadedFlipperOmega = doc.flipperOmega;
  p.loadedFlipperReleaseOmega = doc.flipperReleaseOmega;
  p.loadedFlipperNewtonDamping = doc.flipperNewtonDamping;
  CopyChartsIn(doc.rotationSpeedChart);
  std::copy(std::begin(doc.materials), std::end(doc.materials), p.loadedMaterials);

  p.ballGravity = p.loadedBallGravity;
  p.ballMass = p.loadedBallMass;
  p.ballDamping = p.loadedBallDamping;
  p.ballNewtonDamping = p.loadedBallNewtonDamping;
  std::copy(std::begin(p.loadedMaterials), std::end(p.loadedMaterials), p.materials);
  std::copy(std::begin(p.loadedMaterials), std::end(p.loadedMaterials), p.appliedMaterials);
  p.flipperMass = p.appliedFlipperMass = p.loadedFlipperMass;
  p.flipperOmega = p.appliedFlipperOmega = p.loadedFlipperOmega;
  p.flipperReleaseOmega = p.appliedFlipperReleaseOmega = p.loadedFlipperReleaseOmega;
  p.flipperNewtonDamping = p.appliedFlipperNewtonDamping = p.loadedFlipperNewtonDamping;
  p.appliedBallNewtonDamping = p.loadedBallNewtonDamping;
  p.appliedBallDamping = -1;
  p.appliedBallMass = -1;
  p.freshLoad = true;

  const float t = tableSlope * kDegToRad;
  p.hostGravity[0] = 0;
  p.hostGravity[1] = -std::cos(t) * p.loadedBallMass * p.loadedBallGravity;
  p.hostGravity[2] = std::sin(t) * p.loadedBallMass * p.loadedBallGravity;

  ApplyPhysicsSettings(locked);
}

void SetPhysicsXmlFromScript(const char* text) {
  const std::string_view whole = text ? std::string_view(text) : std::string_view();
  PhysicsDocument doc = ReadPhysicsDocument(whole);
  CheckPhysicsDocument(doc, whole, "table script", nullptr);
  PhysicsSettings& p = LivePhysics;
  if (doc.hasSlope) p.slope = doc.slope;
  p.name = doc.name;
  p.ballGravity = doc.ballGravity;
  p.ballMass = doc.ballMass;
  p.ballDamping = doc.ballDamping;
  p.ballNewtonDamping = doc.ballNewtonDamping;
  p.flipperMass = doc.flipperMass;
  p.flipperOmega = doc.flipperOmega;
  p.flipperReleaseOmega = doc.flipperReleaseOmega;
  p.flipperNewtonDamping = doc.flipperNewtonDamping;
  CopyChartsIn(doc.rotationSpeedChart);
  std::copy(std::begin(doc.materials), std::end(doc.materials), p.materials);
  ApplyPhysicsSettings(false);
}

void ApplyPhysicsSettings(bool skipMaterialPush) {
  PhysicsSettings& p = LivePhysics;
  ClampTo(p.flipperMass, 0.01f);
  ClampTo(p.flipperOmega, 0);
  ClampTo(p.flipperNewtonDamping, 0);
  ClampTo(p.ballGravity, 0);
  ClampTo(p.ballMass, 0.01f);
  ClampTo(p.ballDamping, 0);
  ClampTo(p.ballNewtonDamping, 0);
  for (PhysicsMaterial& m : p.materials) ClampMaterial(m);
  // Slope and release omega may be anything finite; never NaN or infinite.
  if (!std::isfinite(p.slope)) p.slope = 0;
  if (!std::isfinite(p.flipperReleaseOmega)) p.flipperReleaseOmega = 0;

  const float s = p.slope * kDegToRad;
  p.gravityDirection[0] = 0;
  p.gravityDirection[1] = -std::cos(s);
  p.gravityDirection[2] = std::sin(s);

  // Balls: the first apply after a load only takes the values in.
  if (!p.freshLoad && (p.appliedBallNewtonDamping != p.ballNewtonDamping || p.appliedBallDamping != p.ballDamping ||
                       p.appliedBallMass != p.ballMass)) {
    BallPush push{p.appliedBallMass != p.ballMass, p.appliedBallNewtonDamping != p.ballNewtonDamping, p.ballMass,
                  p.ballNewtonDamping};
    if (g_hooks.for_each_ball && (push.mass || push.damping)) g_hooks.for_each_ball(PushBall, &push);
  }
  p.appliedBallNewtonDamping = p.ballNewtonDamping;
  p.appliedBallDamping = p.ballDamping;
  p.appliedBallMass = p.ballMass;
  p.freshLoad = false;

  if (p.flipperMass != p.appliedFlipperMass || p.flipperNewtonDamping != p.appliedFlipperNewtonDamping) {
    BallPush push{p.flipperMass != p.appliedFlipperMass, p.flipperNewtonDamping != p.appliedFlipperNewtonDamping,
                  p.flipperMass, p.flipperNewtonDamping};
    if (g_hooks.for_each_flipper) g_hooks.for_each_flipper(PushFlipper, &push);
    p.appliedFlipperMass = p.flipperMass;
    p.appliedFlipperNewtonDamping = p.flipperNewtonDamping;
  }

  if (g_hooks.apply_flipper_ext_mass) g_hooks.apply_flipper_ext_mass();

  if (std::equal(std::begin(p.materials), std::end(p.materials), std::begin(p.appliedMaterials))) return;
  const NewtonWorld* world = g_hooks.host_world ? g_hooks.host_world() : nullptr;
  if (!skipMaterialPush && world) {
    for (int group = 0; group <= 34; ++group) {
      const int c = MaterialClassOfGroup(group);
      if (c < 0 || p.materials[c] == p.appliedMaterials[c]) continue;
      const PhysicsMaterial& m = p.materials[c];
      const int id0 = group == 0 ? 0 : 2;
      if (Real_NewtonMaterialSetDefaultElasticity) Real_NewtonMaterialSetDefaultElasticity(world, id0, group, m.elasticity);
      if (Real_NewtonMaterialSetDefaultSoftness) Real_NewtonMaterialSetDefaultSoftness(world, id0, group, m.softness);
      if (Real_NewtonMaterialSetDefaultFriction)
        Real_NewtonMaterialSetDefaultFriction(world, id0, group, m.staticFriction, m.kineticFriction);
    }
  }
  std::copy(std::begin(p.materials), std::end(p.materials), p.appliedMaterials);
}

const std::string& BuildPhysicsXml(bool withSlope, bool stripComments) {
  PhysicsSettings& p = LivePhysics;
  p.output = p.templateText;
  if (stripComments) StripXmlComments(p.output);
  if (withSlope) SetXmlFloatAttribute(p.output, "physics", p.slope, "slope");
  if (!p.name.empty()) SetXmlAttribute(p.output, "physics", "name", p.name);
  WriteLiveValues(p.output);
  return p.output;
}

bool SavePhysicsXml(const char* path, bool withSlope, bool stripComments) {
  if (!path || LivePhysics.templateText.empty()) return false;
  const std::string& text = BuildPhysicsXml(withSlope, stripComments);
  return win::ReplaceFileContents(path, text.data(), text.size());
}

std::string PhysicsXmlAsComment() {
  static constexpr const char* kBanner = "'=============================== PHYSICS XML ===========================";
  std::string doc = BuildPhysicsXml(true, true);
  while (!doc.empty() && (doc.back() == ' ' || doc.back() == '\t' || doc.back() == '\r' || doc.back() == '\n'))
    doc.pop_back();
  std::string out = kBanner;
  out.append("\n'");
  for (char c : doc) {
    if (c == '\r') continue;
    if (c == '\n') out.append("\n'");
    else out.push_back(c);
  }
  if (out.back() != '\n') out.push_back('\n');
  out.append(kBanner);
  out.push_back('\n');
  return out;
}

const float* GetPhysicsMaterial(int materialClass) {
  if (materialClass < 0 || materialClass >= kPhysicsMaterialCount) return nullptr;
  return &LivePhysics.materials[materialClass].softness;
}

bool ReplaceHostGravityForce(const NewtonBody* body, float* out, const float* force) {
  if (!force) return false;
  if (out) std::memcpy(out, force, 3 * sizeof(float));
  const PhysicsSettings& p = LivePhysics;
  const auto near = [](float value, float host) {
    const float tolerance = std::max(1e-4f * std::max(std::fabs(value), std::fabs(host)), 1e-4f);
    return std::fabs(value - host) <= tolerance;
  };
  if (!(force[0] == 0 && force[2] > 0 && force[1] < 0)) return false;
  if (!near(force[1], p.hostGravity[1]) || !near(force[2], p.hostGravity[2])) return false;
  if (!out) return true;
  float m = 0, ixx = 0, iyy = 0, izz = 0;
  if (Real_NewtonBodyGetMassMatrix && body) Real_NewtonBodyGetMassMatrix(body, &m, &ixx, &iyy, &izz);
  // Multiplied in the host's order, so unchanged settings give the host's
  // own force bit for bit.
  out[1] = p.gravityDirection[1] * m * p.ballGravity;
  out[2] = p.gravityDirection[2] * m * p.ballGravity;
  return true;
}

const char* StripPhysicsXmlNames(const char* text) {
  if (!text) return text;
  static std::string stripped;
  bool changed = false;
  std::string result = StripXmlNameAttributes(text, &changed);
  if (!changed) return text;
  stripped.swap(result);
  return stripped.c_str();
}
