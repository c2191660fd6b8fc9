#include "physics/body_materials.h"

#include <algorithm>
#include <array>
#include <map>

#include "core/debug_text.h"
#include "core/interceptions.h"
#include "elements/host_object_registry.h"  // emptied with the host objects
#include "physics/physics_settings.h"

namespace {
std::map<const NewtonBody*, std::array<float, 4>> BodyMaterials[kPhysicsMaterialCount];
// Whether a class handed an override out since its default was last asked for.
bool ClassUsed[kPhysicsMaterialCount];
// Whether an override was made since the host objects were last cleared.
bool BodyMaterialsMade = false;

void ClearBodyMaterials() {
  for (auto& m : BodyMaterials) m.clear();
  for (bool& used : ClassUsed) used = false;
  BodyMaterialsMade = false;
}
const bool kClearedWithHostObjects = (OnClearHostObjects(&ClearBodyMaterials), true);

int MaterialClassOf(const NewtonBody* body) {
  if (!body || !Real_NewtonBodyGetMaterialGroupID) return -1;
  return MaterialClassOfGroup(Real_NewtonBodyGetMaterialGroupID(body));
}

float* BodyMaterialRecord(const NewtonBody* body, bool create) {
  // Until the table makes an override, a lookup without `create` finds
  // nothing: every contact asks for both bodies, so it skips the library.
  if (!create && !BodyMaterialsMade) return nullptr;
  const int c = MaterialClassOf(body);
  if (c < 0 || c >= kPhysicsMaterialCount) return nullptr;
  auto& map = BodyMaterials[c];
  const auto it = map.find(body);
  if (it != map.end()) {
    ClassUsed[c] = true;
    return it->second.data();
  }
  const float* fallback = GetPhysicsMaterial(c);
  if (!fallback) return nullptr;
  if (create) {
    BodyMaterialsMade = true;
    std::array<float, 4>& record = map[body];
    std::copy(fallback, fallback + 4, record.begin());
    return record.data();
  }
  if (ClassUsed[c]) {
    // The class default, handed out once so a body that lost its override
    // gets the class values back.
    ClassUsed[c] = false;
    return const_cast<float*>(fallback);
  }
  return nullptr;
}
}  // namespace

const float* GetBodyMaterial(const NewtonBody* body, bool create) { return BodyMaterialRecord(body, create); }

const float* GetDefaultBodyMaterial(const NewtonBody* body) {
  const int c = MaterialClassOf(body);
  if (c < 0 || c >= kPhysicsMaterialCount) return nullptr;
  ClassUsed[c] = false;
  return GetPhysicsMaterial(c);
}

void SetBodyMaterial(float elasticity, float softness, const NewtonBody* body, float staticFriction,
                     float kineticFriction) {
  float* record = BodyMaterialRecord(body, true);
  if (!record) {
    HostDebugText(L"**ERR: SetMaterial - dont exist or is not supported.");
    return;
  }
  // Record order: softness, elasticity, static friction, kinetic friction.
  if (elasticity != -1) record[1] = elasticity;
  if (elasticity == -1 && softness == -1 && staticFriction == -1 && kineticFriction == -1) {
    if (const float* fallback = GetDefaultBodyMaterial(body)) std::copy(fallback, fallback + 4, record);
    return;
  }
  if (softness != -1) record[0] = softness;
  if (staticFriction != -1) record[2] = staticFriction;
  if (kineticFriction != -1) record[3] = kineticFriction;
}

int BodyMaterialOverrideCount() {
  int n = 0;
  for (const auto& m : BodyMaterials) n += int(m.size());
  return n;
}
