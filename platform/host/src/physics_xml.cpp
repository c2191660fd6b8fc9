/*
 * Pulls the physics values out of a small XML text by plain string search, without building a
 * tree. ParsePhysicsXml finds each element's opening tag with ElementTag, then Numbers looks up
 * attributes in that slice through Attribute and converts them to floats. The slices are views
 * into the caller's text, so that text must outlive the parse; results that stay are copied into
 * PhysicsXml. Nesting is ignored: the first tag with a matching name wins, wherever it stands.
 */
#include "physics_xml.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace host {

// A name's position is the index of its coefficients in PhysicsXml::materials, so reordering this
// list moves values between materials.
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
    // The strict < guarantees a character after the name, which must end it: looking for "ball"
    // passes over "<ballast".
    if (doc.substr(at, name.size()) == name && at + name.size() < doc.size()) {
      const char next = doc[at + name.size()];
      if (next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '/' || next == '>') {
        const std::size_t end = doc.find('>', at);
        if (end == std::string_view::npos) return std::nullopt;
        // The blank after the name stays in the slice because Attribute needs one before each
        // attribute: <ball mass="18"> gives 10 characters, starting with that blank.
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
    // Moves on before any continue below, so a rejected match cannot be found again and loop
    // forever.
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
    // An empty value such as mass="" comes back as an empty view, distinct from nullopt for an
    // absent attribute.
    return tag.substr(p, end - p);
  }
  return std::nullopt;
}

// The attributes of one element read as numbers; a text that is not one is
// noted in `notes`.
struct Numbers {
  std::string_view element, tag;
  std::vector<std::string>* notes;

  // A decimal float attribute; `fallback` when absent or empty, or (noted)
  // when its text is not wholly a finite number ("abc", "1,5").
  float operator()(std::string_view name, float fallback) const {
    const auto v = Attribute(tag, name);
    if (!v || v->empty()) return fallback;
    // strtof needs a terminated string and the view has none, so up to 63 characters are copied;
    // longer text goes straight to the note.
    if (v->size() <= 63) {
      char buf[64];
      std::memcpy(buf, v->data(), v->size());
      buf[v->size()] = 0;
      char* end = nullptr;
      const float f = std::strtof(buf, &end);
      while (end != buf && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) ++end;
      // "18 " passes, "1,5" stops at the comma and "1e999" overflows to infinity, so the last two
      // are noted.
      if (end != buf && *end == 0 && std::isfinite(f)) return f;
    }
    char shown[32];
    std::snprintf(shown, sizeof shown, "%g", double(fallback));
    notes->push_back(std::string(element) + " " + std::string(name) + "=\"" + std::string(v->substr(0, 64)) +
                     "\" is not a number: " + shown + " is taken");
    return fallback;
  }
};

}  // namespace

bool ParsePhysicsXml(const char* text, std::size_t size, PhysicsXml& out, std::string& error) {
  out = PhysicsXml{};
  if (!text) return error = "physics XML: no text", false;
  const std::string_view doc(text, strnlen(text, size));
  const auto physics = ElementTag(doc, "physics");
  if (!physics) return error = "physics XML: no <physics> element", false;
  const Numbers physics_number{"physics", *physics, &out.notes};
  out.fps = physics_number("fps", 0);
  // The fallback of 0 fails this test, so a missing fps is an error rather than the struct's 240.
  if (!(out.fps >= 1 && out.fps <= 10000)) return error = "physics XML: fps missing or out of range", false;
  out.slope = physics_number("slope", 0);
  if (const auto n = Attribute(*physics, "name")) out.name = std::string(*n);
  // Without a <ball> the struct defaults stay (mass 18), but a <ball> lacking mass gives 0.
  if (const auto ball = ElementTag(doc, "ball")) {
    const Numbers number{"ball", *ball, &out.notes};
    out.ball_gravity = number("gravity", 0);
    out.ball_mass = number("mass", 0);
    out.ball_damping = number("damping", 0);
    out.ball_newton_damping = number("newtonDamping", 0);
  }
  if (const auto flipper = ElementTag(doc, "flipper")) {
    const Numbers number{"flipper", *flipper, &out.notes};
    out.flipper_mass = number("mass", 0);
    out.flipper_omega = number("omega", 0);
    out.flipper_release_omega = number("releaseOmega", 18);
    out.flipper_newton_damping = number("newtonDamping", 1);
  }
  for (std::size_t i = 0; i < kMaterialElements.size(); ++i) {
    if (const auto m = ElementTag(doc, kMaterialElements[i])) {
      const Numbers number{kMaterialElements[i], *m, &out.notes};
      out.materials[i] = {number("elasticCoef", 0), number("softnessCoef", 0), number("staticFriction", 0),
                          number("kineticFriction", 0)};
    }
  }
  return true;
}

}  // namespace host
