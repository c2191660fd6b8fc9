#include "physics/physics_xml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace {

constexpr std::size_t kNameLimit = 64;
constexpr auto npos = std::string_view::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t from) {
  if (what.empty() || text.size() < what.size()) return npos;
  for (std::size_t i = from; i + what.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < what.size() && Lower(text[i + k]) == Lower(what[k])) ++k;
    if (k == what.size()) return i;
  }
  return npos;
}

}  // namespace

// ---- material classes ----

const char* const kPhysicsMaterialNames[kPhysicsMaterialCount] = {
    "defaultMat", "playfieldMat", "metalMat", "woodMat",  "plasticMat", "rubberHardMat", "rubberIntMat",
    "rubberSoftMat", "gateMat",   "kickerMat", "rampMat", "plungerMat", "spindiskMat"};

int MaterialClassOfGroup(int group) {
  if (group < 0 || group > 34) return -1;
  switch (group) {
    case 0: return 0;
    case 1: case 2: case 4: return -1;  // 2 is the ball
    case 3: return 1;
    case 5: case 6: return 8;
    case 7: return 11;
    case 8: return 9;
    case 9: return 10;
    case 10: return 12;
    default: return 2 + (group - 11) / 4;  // 11..34: metal, wood, plastic, three rubbers
  }
}

// ---- elements and attributes ----

XmlNode XmlNode::Document(std::string_view text) {
  XmlNode node;
  node.text = text;
  node.found = true;
  return node;
}

XmlNode XmlNode::Child(std::string_view name) const {
  XmlNode child;
  name = name.substr(0, kNameLimit);
  if (name.empty()) return child;
  std::size_t at = 0;
  std::size_t start = npos;
  while ((at = text.find('<', at)) != npos) {
    if (text.substr(at + 1, name.size()) == name) {
      start = at;
      break;
    }
    ++at;
  }
  if (start == npos) return child;
  const std::size_t attrFrom = start + 1 + name.size();
  const std::size_t close = text.find('>', attrFrom);
  if (close == npos) return child;  // a start tag that never closes is no element
  child.found = true;
  const bool empty = close > attrFrom && text[close - 1] == '/';
  child.attributes = text.substr(attrFrom, close - attrFrom - (empty ? 1 : 0));
  if (empty) {
    child.text = text.substr(close + 1, 0);
    return child;
  }
  const std::size_t contentFrom = close + 1;
  std::string closing = "</";
  closing.append(name);
  closing.push_back('>');
  const std::size_t end = text.find(closing, contentFrom);
  // Without its closing tag the content runs to the end of the parent.
  child.text = text.substr(contentFrom, (end == npos ? text.size() : end) - contentFrom);
  return child;
}

std::size_t XmlNode::AttributeValueOffset(std::string_view name, std::size_t* length, bool* quoted) const {
  *length = 0;
  *quoted = false;
  name = name.substr(0, kNameLimit);
  if (name.empty()) return npos;
  // Only where an attribute begins: at the start or after white space, and
  // outside any quoted value, so "name=" never matches inside "tablename="
  // or inside another attribute's value.
  bool inQuote = false;
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    const char c = attributes[i];
    if (c == '"') {
      inQuote = !inQuote;
      continue;
    }
    if (inQuote) continue;
    if (i > 0 && !IsBlank(attributes[i - 1])) continue;
    if (attributes.substr(i, name.size()) != name) continue;
    const std::size_t eq = i + name.size();
    if (eq >= attributes.size() || attributes[eq] != '=') continue;
    const std::size_t value = eq + 1;
    if (value < attributes.size() && attributes[value] == '"') {
      *quoted = true;
      const std::size_t end = attributes.find('"', value + 1);
      const std::size_t stop = end == npos ? attributes.size() : end;
      *length = stop - (value + 1);
      return value + 1;
    }
    std::size_t stop = value;
    while (stop < attributes.size() && !IsBlank(attributes[stop])) ++stop;
    *length = stop - value;
    return value;
  }
  return npos;
}

std::string_view XmlNode::Attribute(std::string_view name, bool* quoted) const {
  std::size_t length = 0;
  bool q = false;
  const std::size_t at = AttributeValueOffset(name, &length, &q);
  if (quoted) *quoted = q;
  if (at == npos) return {};
  return attributes.substr(at, length);
}

// ---- numbers ----

float ReadXmlFloat(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  float value = 0;
  const auto [end, error] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  (void)end;
  if (error != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

std::string FormatXmlFloat(float value) {
  std::array<char, 64> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), double(value),
                                    std::chars_format::fixed, 3);
  if (error != std::errc()) return "0";
  std::string text(buffer.data(), end);
  while (text.size() > 1 && text.back() == '0') {
    text.pop_back();
    if (text.back() == '.') {
      text.pop_back();
      break;
    }
  }
  return text;
}

// ---- rewriting ----

bool SetXmlAttribute(std::string& document, std::string_view element, std::string_view attribute,
                     std::string_view value) {
  const XmlNode node = XmlNode::Document(document).Child(element);
  if (!node.found) return false;
  // A quote inside the value would end it early and break the document.
  std::string clean(value);
  std::replace(clean.begin(), clean.end(), '"', '\'');
  const std::size_t tagOffset = std::size_t(node.attributes.data() - document.data());
  std::size_t length = 0;
  bool quoted = false;
  const std::size_t at = node.AttributeValueOffset(attribute, &length, &quoted);
  if (at != npos) {
    // Quoted or bare, the value is replaced where it stands; a bare one
    // becomes quoted so a later blank in it cannot cut it.
    if (quoted) {
      const bool closed = at + length < node.attributes.size() && node.attributes[at + length] == '"';
      document.replace(tagOffset + at, length, closed ? clean : clean + "\"");
    } else {
      document.replace(tagOffset + at, length, "\"" + clean + "\"");
    }
    return true;
  }
  std::string inserted = " ";
  inserted.append(attribute.substr(0, kNameLimit));
  inserted.append("=\"");
  inserted.append(clean);
  inserted.push_back('"');
  // At the end of the start tag, before ">" or "/>".
  document.insert(tagOffset + node.attributes.size(), inserted);
  return true;
}

bool SetXmlFloatAttribute(std::string& document, std::string_view element, float value, std::string_view attribute) {
  return SetXmlAttribute(document, element, attribute, FormatXmlFloat(value));
}

void StripXmlComments(std::string& text) {
  std::string rest;
  rest.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find("<!--", at);
    if (open == npos) {
      rest.append(text, at, npos);
      break;
    }
    rest.append(text, at, open - at);
    const std::size_t close = text.find("-->", open + 4);
    if (close == npos) break;  // an unclosed comment runs to the end
    at = close + 3;
  }
  std::string out;
  out.reserve(rest.size() + rest.size() / 8);
  std::size_t line = 0;
  while (line <= rest.size()) {
    std::size_t end = rest.find('\n', line);
    if (end == npos) end = rest.size();
    std::size_t a = line, b = end;
    while (a < b && IsBlank(rest[a])) ++a;
    while (b > a && IsBlank(rest[b - 1])) --b;
    if (b > a) {
      out.append(rest, a, b - a);
      out.append("\r\n");
    }
    line = end + 1;
  }
  text.swap(out);
}

std::string StripXmlNameAttributes(std::string_view text, bool* changed) {
  // Each ` name="..."` goes as a whole: from its blank through its closing
  // quote, nothing beyond. A value that never closes is left alone.
  static constexpr std::string_view kName = "name=\"";
  std::string out;
  bool any = false;
  std::size_t copied = 0;
  std::size_t at = 0;
  while ((at = text.find(kName, at)) != npos) {
    if (at == 0 || !IsBlank(text[at - 1])) {
      at += kName.size();
      continue;
    }
    const std::size_t close = text.find('"', at + kName.size());
    if (close == npos) break;
    if (!any) out.reserve(text.size());
    any = true;
    out.append(text.substr(copied, at - 1 - copied));
    copied = close + 1;
    at = close + 1;
  }
  if (changed) *changed = any;
  if (!any) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string_view FindPhysicsTemplate(std::string_view text) {
  const std::size_t start = FindNoCase(text, "<?xml", 0);
  if (start == npos) return {};
  static constexpr std::string_view kEnd = "</document>";
  const std::size_t end = FindNoCase(text, kEnd, start + 5);
  if (end == npos) return {};
  return text.substr(start, end + kEnd.size() - start);
}

// ---- the document ----

namespace {

// Present and not empty: its number; else the fallback.
float ReadOr(const XmlNode& node, std::string_view attribute, float fallback) {
  const std::string_view value = node.Attribute(attribute);
  return value.empty() ? fallback : ReadXmlFloat(value);
}

}  // namespace

PhysicsDocument ReadPhysicsDocument(std::string_view text) {
  PhysicsDocument doc;
  const XmlNode root = XmlNode::Document(text);
  const XmlNode physics = root.Child("physics");
  doc.fps = ReadOr(physics, "fps", 0);
  const std::string_view slope = physics.Attribute("slope");
  doc.hasSlope = !slope.empty();
  if (doc.hasSlope) doc.slope = ReadXmlFloat(slope);
  doc.name = std::string(physics.Attribute("name"));

  const XmlNode ball = root.Child("ball");
  doc.ballGravity = ReadOr(ball, "gravity", 0);
  doc.ballMass = ReadOr(ball, "mass", 0);
  doc.ballDamping = ReadOr(ball, "damping", 0);
  doc.ballNewtonDamping = ReadOr(ball, "newtonDamping", 0);

  const XmlNode flipper = root.Child("flipper");
  doc.flipperMass = ReadOr(flipper, "mass", 0);
  doc.flipperOmega = ReadOr(flipper, "omega", 0);
  doc.flipperReleaseOmega = ReadOr(flipper, "releaseOmega", 18);
  doc.flipperNewtonDamping = ReadOr(flipper, "newtonDamping", 1);
  doc.rotationSpeedChart = std::string(flipper.Attribute("rotationSpeedChart"));

  for (int i = 0; i < kPhysicsMaterialCount; ++i) {
    const XmlNode m = root.Child(kPhysicsMaterialNames[i]);
    doc.materials[i].elasticity = ReadOr(m, "elasticCoef", 0);
    doc.materials[i].softness = ReadOr(m, "softnessCoef", 0);
    doc.materials[i].staticFriction = ReadOr(m, "staticFriction", 0);
    doc.materials[i].kineticFriction = ReadOr(m, "kineticFriction", 0);
  }
  return doc;
}
