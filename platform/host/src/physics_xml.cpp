#include "physics_xml.h"

#include <cstdlib>
#include <cstring>
#include <optional>

namespace host {

const std::array<const char*, 13> kMaterialElements = {
    "defaultMat", "playfieldMat", "metalMat", "woodMat", "plasticMat", "rubberHardMat", "rubberIntMat",
    "rubberSoftMat", "gateMat", "kickerMat", "rampMat", "plungerMat", "spindiskMat"};

namespace {

// The attribute text of the first element `name` ("<name" then a blank, '/' or '>'),
// up to its closing '>'.
std::optional<std::string_view> ElementTag(std::string_view doc, std::string_view name) {
  std::size_t at = 0;
  while ((at = doc.find('<', at)) != std::string_view::npos) {
    ++at;
    if (doc.substr(at, name.size()) == name && at + name.size() < doc.size()) {
      const char next = doc[at + name.size()];
      if (next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '/' || next == '>') {
        const std::size_t end = doc.find('>', at);
        if (end == std::string_view::npos) return std::nullopt;
        return doc.substr(at + name.size(), end - at - name.size());
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> Attribute(std::string_view tag, std::string_view name) {
  std::size_t at = 0;
  while ((at = tag.find(name, at)) != std::string_view::npos) {
    const bool starts = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\r' ||
                                   tag[at - 1] == '\n');
    std::size_t p = at + name.size();
    at = p;
    if (!starts) continue;
    while (p < tag.size() && tag[p] == ' ') ++p;
    if (p >= tag.size() || tag[p] != '=') continue;
    ++p;
    while (p < tag.size() && tag[p] == ' ') ++p;
    if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) continue;
    const char quote = tag[p++];
    const std::size_t end = tag.find(quote, p);
    if (end == std::string_view::npos) return std::nullopt;
    return tag.substr(p, end - p);
  }
  return std::nullopt;
}

// A decimal float attribute; `fallback` when absent, empty or not a number.
float Number(std::string_view tag, std::string_view name, float fallback) {
  const auto v = Attribute(tag, name);
  if (!v || v->empty() || v->size() > 63) return fallback;
  char buf[64];
  std::memcpy(buf, v->data(), v->size());
  buf[v->size()] = 0;
  char* end = nullptr;
  const float f = std::strtof(buf, &end);
  return end == buf ? fallback : f;
}

}  // namespace

bool ParsePhysicsXml(const char* text, std::size_t size, PhysicsXml& out, std::string& error) {
  out = PhysicsXml{};
  if (!text) return error = "physics XML: no text", false;
  const std::string_view doc(text, strnlen(text, size));
  const auto physics = ElementTag(doc, "physics");
  if (!physics) return error = "physics XML: no <physics> element", false;
  out.fps = Number(*physics, "fps", 0);
  if (!(out.fps >= 1 && out.fps <= 10000)) return error = "physics XML: fps missing or out of range", false;
  out.slope = Number(*physics, "slope", 0);
  if (const auto n = Attribute(*physics, "name")) out.name = std::string(*n);
  if (const auto ball = ElementTag(doc, "ball")) {
    out.ball_gravity = Number(*ball, "gravity", 0);
    out.ball_mass = Number(*ball, "mass", 0);
    out.ball_damping = Number(*ball, "damping", 0);
    out.ball_newton_damping = Number(*ball, "newtonDamping", 0);
  }
  if (const auto flipper = ElementTag(doc, "flipper")) {
    out.flipper_mass = Number(*flipper, "mass", 0);
    out.flipper_omega = Number(*flipper, "omega", 0);
    out.flipper_release_omega = Number(*flipper, "releaseOmega", 18);
    out.flipper_newton_damping = Number(*flipper, "newtonDamping", 1);
  }
  for (std::size_t i = 0; i < kMaterialElements.size(); ++i) {
    if (const auto m = ElementTag(doc, kMaterialElements[i])) {
      out.materials[i] = {Number(*m, "elasticCoef", 0), Number(*m, "softnessCoef", 0),
                          Number(*m, "staticFriction", 0), Number(*m, "kineticFriction", 0)};
    }
  }
  return true;
}

}  // namespace host
