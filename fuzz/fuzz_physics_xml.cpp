// The physics document reader and writer on arbitrary text: every value read,
// written back into the template, comments and names stripped. Aborts on any
// broken invariant; the sanitizers catch the rest.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "physics/physics_xml.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckMaterial(const PhysicsMaterial& m) {
  Check(std::isfinite(m.softness) && std::isfinite(m.elasticity) && std::isfinite(m.staticFriction) &&
        std::isfinite(m.kineticFriction));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const PhysicsDocument doc = ReadPhysicsDocument(text);
  Check(std::isfinite(doc.fps) && std::isfinite(doc.slope) && std::isfinite(doc.ballMass));
  for (const PhysicsMaterial& m : doc.materials) CheckMaterial(m);

  // Written back as the settings write it, into the document itself so the
  // rewrites meet every shape of tag the input has.
  std::string out(FindPhysicsTemplate(text));
  if (out.empty()) out = text.substr(0, 4096);
  SetXmlFloatAttribute(out, "physics", doc.slope, "slope");
  SetXmlAttribute(out, "physics", "name", doc.name);
  SetXmlFloatAttribute(out, "ball", doc.ballMass, "mass");
  SetXmlFloatAttribute(out, "flipper", doc.flipperReleaseOmega, "releaseOmega");
  SetXmlAttribute(out, "flipper", "rotationSpeedChart", doc.rotationSpeedChart);
  for (int i = 0; i < kPhysicsMaterialCount; ++i)
    SetXmlFloatAttribute(out, kPhysicsMaterialNames[i], doc.materials[i].elasticity, "elasticCoef");
  const PhysicsDocument again = ReadPhysicsDocument(out);
  for (const PhysicsMaterial& m : again.materials) CheckMaterial(m);

  std::string stripped = out;
  StripXmlComments(stripped);
  Check(stripped.empty() || (stripped.size() >= 2 && stripped.compare(stripped.size() - 2, 2, "\r\n") == 0));
  Check(stripped.size() <= out.size() * 2 + 2);

  bool changed = false;
  const std::string noNames = StripXmlNameAttributes(text, &changed);
  Check(changed ? noNames.size() < text.size() : noNames == text);

  Check(std::isfinite(ReadXmlFloat(text)));
  return 0;
}
