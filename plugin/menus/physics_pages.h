// Physics Tweaks: the live physics values edited while a table runs, the
// presets file, the table's own document saved, the document copied as
// script text, and the slow-motion key and ratio.
#pragma once
#include <cstdint>
#include <string>

#include "physics/physics_settings.h"

namespace menus {

// The material line's choice, the material shown in the four lines, their
// values and what they held when loaded (an edit is what differs from it).
extern int32_t physicsMaterialChoice;
extern int32_t physicsMaterialShown;
extern PhysicsMaterial physicsMaterialEdit;
extern PhysicsMaterial physicsMaterialLoaded;
// The preset line's choice.
extern int32_t physicsPresetChoice;

// The presets as read this process (and rewritten by every add and delete).
struct PhysicsPresetsState {
  bool read = false;     // the file was read (once per process)
  bool refused = false;  // it was damaged: listed as none and never rewritten
  std::string text;      // the file's text
};
extern PhysicsPresetsState physicsPresets;
// Forgets the presets read (the next showing of the page reads the file again).
void ForgetPhysicsPresets();
// The page's hooks and actions, as the page's lines call them.
bool PhysicsTweaksPageHook();
bool PhysicsPresetsHook();
void UsePhysicsPreset(int32_t key);
void DeletePhysicsPreset(int32_t key);
void AddCurrentPhysicsXml(int32_t key);
void SaveTablePhysicsXml(int32_t key);

// The document as a VBScript assignment to xJIX.PhysicsXML.
std::string PhysicsXmlAssignment(const std::string& document);

}  // namespace menus
