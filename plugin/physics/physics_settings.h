// The table's physics values: read from the physics XML document (the host's
// resource, the table's own document, presets, the table script), edited
// while the table runs, pushed into the host's Newton world and written back
// into the document. Host thread only.
#pragma once
#include <string>
#include <string_view>

struct PhysicsDocument;

// The Newton types as its header declares them; users need not see it.
typedef struct NewtonWorld NewtonWorld;
typedef struct NewtonBody NewtonBody;

constexpr int kPhysicsMaterialCount = 13;

// One material class, in the order GetPhysicsMaterial hands it out.
struct PhysicsMaterial {
  float softness = 0;         // softnessCoef
  float elasticity = 0;       // elasticCoef
  float staticFriction = 0;   // staticFriction
  float kineticFriction = 0;  // kineticFriction
  bool operator==(const PhysicsMaterial&) const = default;
};
static_assert(sizeof(PhysicsMaterial) == 16, "four floats, read as a float[4]");

// Element names of the 13 material classes, index = class.
extern const char* const kPhysicsMaterialNames[kPhysicsMaterialCount];

// The host's Newton material groups 0..34 to material classes; -1 for none
// (and for any group outside 0..34).
int MaterialClassOfGroup(int group);

struct PhysicsSettings {
  float hostGravity[3] = {0, 0, 0};       // the host's ball gravity force at the last load
  float gravityDirection[3] = {0, 0, 0};  // (0, -cos s, sin s) of the live slope
  float slope = 0;                        // live, degrees

  // Live values.
  float ballGravity = 0, ballMass = 0, ballDamping = 0, ballNewtonDamping = 0;
  PhysicsMaterial materials[kPhysicsMaterialCount];
  float flipperMass = 0, flipperOmega = 0, flipperReleaseOmega = 0, flipperNewtonDamping = 0;

  // From the last loaded document.
  float loadedSlope = 0;
  float fps = 0;  // physics steps per second; 0 until a document is loaded
  float loadedBallGravity = 0, loadedBallMass = 0, loadedBallDamping = 0, loadedBallNewtonDamping = 0;
  float loadedFlipperMass = 0, loadedFlipperOmega = 0, loadedFlipperReleaseOmega = 0,
        loadedFlipperNewtonDamping = 0;
  std::string name;  // the document's physics name; empty when none
  PhysicsMaterial loadedMaterials[kPhysicsMaterialCount];

  // A document was loaded and its ball values are not compared yet.
  bool freshLoad = false;

  // What was last pushed to Newton.
  float appliedBallDamping = 0, appliedBallMass = 0, appliedBallNewtonDamping = 0;
  PhysicsMaterial appliedMaterials[kPhysicsMaterialCount];
  float appliedFlipperMass = 0, appliedFlipperOmega = 0, appliedFlipperReleaseOmega = 0,
        appliedFlipperNewtonDamping = 0;

  std::string templateText;  // the last loaded document, "<?xml" through "</document>"
  std::string output;        // the document last built by BuildPhysicsXml
  std::string chartText;     // the rotationSpeedChart text last read (written back
                             // as read while no chart owner is hooked in)
};

// The one instance, from library load to unload.
extern PhysicsSettings LivePhysics;
// The document's <physics fps> (the frame limiter, logo fade and GIF timing).
extern float& PhysicsFps;

// What ApplyPhysicsSettings reaches outside this file. Parts of JIX fill the
// members they own; a null member is skipped (nothing of that kind is in play).
struct PhysicsHooks {
  // The host's world (material pair defaults are set on it).
  const NewtonWorld* (*host_world)() = nullptr;
  // Calls fn(body, context) for the body of every in-use ball record.
  void (*for_each_ball)(void (*fn)(const NewtonBody* body, void* context), void* context) = nullptr;
  // Calls fn(body, context) for the body of every flipper joint record.
  void (*for_each_flipper)(void (*fn)(const NewtonBody* body, void* context), void* context) = nullptr;
  // Clears the flipper-extension mass flag and applies every live extension's mass.
  void (*apply_flipper_ext_mass)() = nullptr;
  // The flipper rotation-speed charts: read from the attribute text ("" when
  // absent) and formatted back for the document.
  void (*parse_charts)(const char* text) = nullptr;
  std::string (*format_charts)() = nullptr;
};
PhysicsHooks& GetPhysicsHooks();

// Defaults of library load (also run by the static initialiser).
void InitPhysicsSettings();
// Reads a whole document. keepMenuSlope != 0 (the host's own resource): the
// live slope stays the table's and no material is pushed. Null text reads as
// "". A value out of range takes its default (CheckPhysicsDocument), with a
// log line naming `source`.
void LoadPhysicsXml(const char* text, int keepMenuSlope, const char* source = "physics XML");
// A document from the table script: live values only; the same check.
void SetPhysicsXmlFromScript(const char* text);

// Every value of `doc` outside the range the physics pages clamp it to (or
// not a number) takes what an absent attribute reads as (a slope: none, so
// the table's is used), one log line each naming `source`; in `text` (the
// document's text, when given) the attribute is rewritten to that value (a
// slope emptied). Returns how many.
// `read` is the text `doc` was read from.
int CheckPhysicsDocument(PhysicsDocument& doc, std::string_view read, const char* source, std::string* text);

// Clamps the live values and pushes what changed into the host's world.
void ApplyPhysicsSettings(bool skipMaterialPush);
// The live values written into a copy of the template; valid until the next call.
const std::string& BuildPhysicsXml(bool withSlope, bool stripComments);
// BuildPhysicsXml's text saved to `path` (Windows or Linux form): written
// whole beside it, then renamed over it. False when the template is empty
// or the file cannot be written.
bool SavePhysicsXml(const char* path, bool withSlope, bool stripComments);
// The document as a VBScript comment block.
std::string PhysicsXmlAsComment();
// The four-float record of material class 0..12 of the live table; null outside.
const float* GetPhysicsMaterial(int materialClass);
// The host's gravity force on a ball replaced by JIX's own (see physics_settings.cpp).
bool ReplaceHostGravityForce(const NewtonBody* body, float* out, const float* force);

// Removes the name attributes of a physics document. Returns the input
// pointer itself when there is none; otherwise the stripped text in a buffer
// that the next call refills (the caller copies it at once).
const char* StripPhysicsXmlNames(const char* text);
