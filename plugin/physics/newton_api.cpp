// The host's Newton library as JIX reaches it: 47 entry points resolved by
// name from the already loaded "Newton.dll", 28 of them intercepted inside
// DllMain's transactions.
#include <cstdio>

#include "core/debug_log.h"
#include "core/module_globals.h"
#include "core/interceptions.h"
#include "physics/newton_hub.h"

// Resolved by AttachNewtonLib; null until then, and when the library or the
// name is missing.
decltype(&NewtonWorldForEachBodyDo) Real_NewtonWorldForEachBodyDo = nullptr;
// Each pointer takes its type from the library's own declaration, so a call through it is checked
// like a direct call. A new entry point needs a pointer here, a line in kNewtonNames and a higher
// count in the assertion below the table; a pointer without a table line would stay null.
decltype(&NewtonSetWorldSize) Real_NewtonSetWorldSize = nullptr;
decltype(&NewtonBodySetMaterialGroupID) Real_NewtonBodySetMaterialGroupID = nullptr;
decltype(&NewtonDestroyBody) Real_NewtonDestroyBody = nullptr;
decltype(&NewtonMaterialSetCollisionCallback) Real_NewtonMaterialSetCollisionCallback = nullptr;
decltype(&NewtonCreateBox) Real_NewtonCreateBox = nullptr;
decltype(&NewtonCreate) Real_NewtonCreate = nullptr;
decltype(&NewtonUpdate) Real_NewtonUpdate = nullptr;
decltype(&NewtonCreateSphere) Real_NewtonCreateSphere = nullptr;
decltype(&NewtonCreateBody) Real_NewtonCreateBody = nullptr;
decltype(&NewtonBodySetMatrix) Real_NewtonBodySetMatrix = nullptr;
decltype(&NewtonBodySetMassMatrix) Real_NewtonBodySetMassMatrix = nullptr;
decltype(&NewtonBodySetForce) Real_NewtonBodySetForce = nullptr;
decltype(&NewtonBodyAddForce) Real_NewtonBodyAddForce = nullptr;
decltype(&NewtonAddBodyImpulse) Real_NewtonAddBodyImpulse = nullptr;
decltype(&NewtonBodySetAngularDamping) Real_NewtonBodySetAngularDamping = nullptr;
decltype(&NewtonBodySetLinearDamping) Real_NewtonBodySetLinearDamping = nullptr;
decltype(&NewtonConvexCollisionCalculateInertialMatrix) Real_NewtonConvexCollisionCalculateInertialMatrix = nullptr;
decltype(&NewtonCreateCylinder) Real_NewtonCreateCylinder = nullptr;
decltype(&NewtonCreateConvexHull) Real_NewtonCreateConvexHull = nullptr;
decltype(&NewtonCreateCompoundCollision) Real_NewtonCreateCompoundCollision = nullptr;
decltype(&NewtonUserJointSetRowMinimumFriction) Real_NewtonUserJointSetRowMinimumFriction = nullptr;
decltype(&NewtonUserJointSetRowMaximumFriction) Real_NewtonUserJointSetRowMaximumFriction = nullptr;
decltype(&NewtonUserJointSetRowAcceleration) Real_NewtonUserJointSetRowAcceleration = nullptr;
decltype(&NewtonConstraintCreateUserJoint) Real_NewtonConstraintCreateUserJoint = nullptr;
decltype(&NewtonConstraintCreateSlider) Real_NewtonConstraintCreateSlider = nullptr;
decltype(&NewtonDestroyJoint) Real_NewtonDestroyJoint = nullptr;
decltype(&NewtonBodySetOmega) Real_NewtonBodySetOmega = nullptr;
// This pointer and the 18 after it have no entry in kNewtonDetours: they are resolved, but the
// host's own calls to these functions are not intercepted.
decltype(&NewtonBodyGetVelocity) Real_NewtonBodyGetVelocity = nullptr;
decltype(&NewtonBodyGetMatrix) Real_NewtonBodyGetMatrix = nullptr;
decltype(&NewtonBodyGetMaterialGroupID) Real_NewtonBodyGetMaterialGroupID = nullptr;
decltype(&NewtonMaterialSetDefaultElasticity) Real_NewtonMaterialSetDefaultElasticity = nullptr;
decltype(&NewtonMaterialSetDefaultSoftness) Real_NewtonMaterialSetDefaultSoftness = nullptr;
decltype(&NewtonMaterialSetDefaultFriction) Real_NewtonMaterialSetDefaultFriction = nullptr;
decltype(&NewtonBodyGetMassMatrix) Real_NewtonBodyGetMassMatrix = nullptr;
decltype(&NewtonWorldUnfreezeBody) Real_NewtonWorldUnfreezeBody = nullptr;
decltype(&NewtonBodyGetAABB) Real_NewtonBodyGetAABB = nullptr;
decltype(&NewtonBodyGetOmega) Real_NewtonBodyGetOmega = nullptr;
decltype(&NewtonBodySetVelocity) Real_NewtonBodySetVelocity = nullptr;
decltype(&NewtonMaterialGetContactPositionAndNormal) Real_NewtonMaterialGetContactPositionAndNormal = nullptr;
decltype(&NewtonMaterialDisableContact) Real_NewtonMaterialDisableContact = nullptr;
decltype(&NewtonJointGetUserData) Real_NewtonJointGetUserData = nullptr;
decltype(&NewtonUserJointAddLinearRow) Real_NewtonUserJointAddLinearRow = nullptr;
decltype(&NewtonUserJointAddAngularRow) Real_NewtonUserJointAddAngularRow = nullptr;
decltype(&NewtonUserJointSetRowStiffness) Real_NewtonUserJointSetRowStiffness = nullptr;
decltype(&NewtonMaterialSetContactNormalDirection) Real_NewtonMaterialSetContactNormalDirection = nullptr;
decltype(&NewtonWorldGetVersion) Real_NewtonWorldGetVersion = nullptr;

namespace {
// True from a successful AttachNewtonLib until DetachNewtonLib. It decides whether there is
// anything to detach.
bool g_attached = false;
}  // namespace

namespace {

// Holds the address of a pointer as void**, so that one loop can fill pointers of many different
// function types. This relies on function and data pointers having the same size, as they do on
// Windows.
struct NewtonName {
  void** slot;
  const char* name;
};
// Builds both fields from one word, so the variable and the looked-up name can't drift apart:
// NEWTON_NAME(NewtonUpdate) gives the address of Real_NewtonUpdate and the text "NewtonUpdate". A
// misspelt name does not compile, because no such variable exists.
#define NEWTON_NAME(X) NewtonName{reinterpret_cast<void**>(&Real_##X), #X}

// The order matters only for reporting: the first entry in this order that can't be found is the
// one named in the log.
const NewtonName kNewtonNames[] = {
    NEWTON_NAME(NewtonWorldForEachBodyDo),
    NEWTON_NAME(NewtonSetWorldSize),
    NEWTON_NAME(NewtonBodySetMaterialGroupID),
    NEWTON_NAME(NewtonDestroyBody),
    NEWTON_NAME(NewtonMaterialSetCollisionCallback),
    NEWTON_NAME(NewtonCreateBox),
    NEWTON_NAME(NewtonCreate),
    NEWTON_NAME(NewtonUpdate),
    NEWTON_NAME(NewtonCreateSphere),
    NEWTON_NAME(NewtonCreateBody),
    NEWTON_NAME(NewtonBodySetMatrix),
    NEWTON_NAME(NewtonBodySetMassMatrix),
    NEWTON_NAME(NewtonBodySetForce),
    NEWTON_NAME(NewtonBodyAddForce),
    NEWTON_NAME(NewtonAddBodyImpulse),
    NEWTON_NAME(NewtonBodySetAngularDamping),
    NEWTON_NAME(NewtonBodySetLinearDamping),
    NEWTON_NAME(NewtonConvexCollisionCalculateInertialMatrix),
    NEWTON_NAME(NewtonCreateCylinder),
    NEWTON_NAME(NewtonCreateConvexHull),
    NEWTON_NAME(NewtonCreateCompoundCollision),
    NEWTON_NAME(NewtonUserJointSetRowMinimumFriction),
    NEWTON_NAME(NewtonUserJointSetRowMaximumFriction),
    NEWTON_NAME(NewtonUserJointSetRowAcceleration),
    NEWTON_NAME(NewtonConstraintCreateUserJoint),
    NEWTON_NAME(NewtonConstraintCreateSlider),
    NEWTON_NAME(NewtonDestroyJoint),
    NEWTON_NAME(NewtonBodySetOmega),
    NEWTON_NAME(NewtonBodyGetVelocity),
    NEWTON_NAME(NewtonBodyGetMatrix),
    NEWTON_NAME(NewtonBodyGetMaterialGroupID),
    NEWTON_NAME(NewtonMaterialSetDefaultElasticity),
    NEWTON_NAME(NewtonMaterialSetDefaultSoftness),
    NEWTON_NAME(NewtonMaterialSetDefaultFriction),
    NEWTON_NAME(NewtonBodyGetMassMatrix),
    NEWTON_NAME(NewtonWorldUnfreezeBody),
    NEWTON_NAME(NewtonBodyGetAABB),
    NEWTON_NAME(NewtonBodyGetOmega),
    NEWTON_NAME(NewtonBodySetVelocity),
    NEWTON_NAME(NewtonMaterialGetContactPositionAndNormal),
    NEWTON_NAME(NewtonMaterialDisableContact),
    NEWTON_NAME(NewtonJointGetUserData),
    NEWTON_NAME(NewtonUserJointAddLinearRow),
    NEWTON_NAME(NewtonUserJointAddAngularRow),
    NEWTON_NAME(NewtonUserJointSetRowStiffness),
    NEWTON_NAME(NewtonMaterialSetContactNormalDirection),
    NEWTON_NAME(NewtonWorldGetVersion),
};
// Stops the build when a line is lost or added without changing the count. It can't notice one
// name replaced by another.
static_assert(sizeof kNewtonNames / sizeof kNewtonNames[0] == 47);

// Attach and detach order.
const DetourEntry kNewtonDetours[] = {
    JIX_DETOUR(NewtonWorldForEachBodyDo),
    JIX_DETOUR(NewtonSetWorldSize),
    JIX_DETOUR(NewtonBodySetMaterialGroupID),
    JIX_DETOUR(NewtonDestroyBody),
    JIX_DETOUR(NewtonMaterialSetCollisionCallback),
    JIX_DETOUR(NewtonCreateBox),
    JIX_DETOUR(NewtonCreate),
    JIX_DETOUR(NewtonUpdate),
    JIX_DETOUR(NewtonCreateSphere),
    JIX_DETOUR(NewtonCreateBody),
    JIX_DETOUR(NewtonBodySetMatrix),
    JIX_DETOUR(NewtonBodySetMassMatrix),
    JIX_DETOUR(NewtonBodySetForce),
    JIX_DETOUR(NewtonBodyAddForce),
    JIX_DETOUR(NewtonAddBodyImpulse),
    JIX_DETOUR(NewtonBodySetAngularDamping),
    JIX_DETOUR(NewtonBodySetLinearDamping),
    JIX_DETOUR(NewtonConvexCollisionCalculateInertialMatrix),
    JIX_DETOUR(NewtonCreateCylinder),
    JIX_DETOUR(NewtonCreateConvexHull),
    JIX_DETOUR(NewtonCreateCompoundCollision),
    JIX_DETOUR(NewtonUserJointSetRowMinimumFriction),
    JIX_DETOUR(NewtonUserJointSetRowMaximumFriction),
    JIX_DETOUR(NewtonUserJointSetRowAcceleration),
    JIX_DETOUR(NewtonConstraintCreateUserJoint),
    JIX_DETOUR(NewtonConstraintCreateSlider),
    JIX_DETOUR(NewtonDestroyJoint),
    JIX_DETOUR(NewtonBodySetOmega),
};
// The detour list is kept by hand beside the name table. Each function in it must also be in
// kNewtonNames, or its slot would still be null when the detours are attached.
static_assert(sizeof kNewtonDetours / sizeof kNewtonDetours[0] == 28);

}  // namespace

// The array itself is private to this unit, so other code gets a pointer to it; a pointer carries
// no length, hence the separate count.
const DetourEntry* const NewtonDetours = kNewtonDetours;
const int NewtonDetourCount = int(sizeof kNewtonDetours / sizeof kNewtonDetours[0]);

// Fills all 47 slots or none. A null module clears the slots and reports the library's name;
// otherwise missing receives the first name that was not found, or null on success. The reported
// text is a string literal, so the caller may keep it. missing itself may be null if the caller
// only needs the result.
bool ResolveNewtonApi(HMODULE module, const char** missing) {
  if (missing) *missing = module ? nullptr : "Newton.dll";
  bool all = module != nullptr;
  for (const NewtonName& n : kNewtonNames) {
    *n.slot = module ? reinterpret_cast<void*>(GetProcAddress(module, n.name)) : nullptr;
    // all turns false at the first gap, so later gaps do not replace the reported name. If
    // NewtonCreateBox and NewtonWorldGetVersion both fail, NewtonCreateBox is reported.
    if (!*n.slot && all) {
      all = false;
      if (missing) *missing = n.name;
    }
  }
  // Half a library is no library: every caller checks the slots or this flag.
  if (!all)
    for (const NewtonName& n : kNewtonNames) *n.slot = nullptr;
  return all;
}

// While this is true, all 47 slots were found and can be called without testing each one.
bool NewtonLibAttached() { return g_attached; }

void AttachNewtonLib() {
  SetBreadcrumb("TAG: FILE=BallManager.cpp, LINE=1837, FUNC=AttachNewtonLib");
  // The host loads the library before JIX arrives; JIX never loads it itself.
  const char* missing = nullptr;
  // GetModuleHandleA only finds a module that is already loaded and does not add a reference to
  // it, so the slots are good only as long as the host keeps the library loaded. If it is not
  // loaded, the null handle leads to the failure branch below.
  g_attached = ResolveNewtonApi(GetModuleHandleA("Newton.dll"), &missing);
  if (g_attached) {
    // Reached only when the whole table resolved, so no detour is attached to an empty slot and
    // the host never runs with half of its physics calls intercepted.
    AttachDetourList(kNewtonDetours, NewtonDetourCount);
  } else {
    // The host's physics then runs without JIX.
    char line[200];
    // snprintf cuts the text to the buffer and always ends it with a zero, so a long name shortens
    // the line instead of overrunning it.
    std::snprintf(line, sizeof line, "physics: %s not found; the host's physics is left alone\n",
                  missing ? missing : "Newton.dll");
    WriteDebugLog(line);
  }
  SetBreadcrumb("TAG: FILE=BallManager.cpp, LINE=1933, FUNC=AttachNewtonLib");
}

void DetachNewtonLib() {
  // After a failed attach nothing was hooked, so there is nothing to remove. Clearing the flag
  // afterwards makes a second call harmless, and the list and count are the same as at attach, so
  // each hook set there is taken out again.
  if (g_attached) DetachDetourList(kNewtonDetours, NewtonDetourCount);
  g_attached = false;
}
