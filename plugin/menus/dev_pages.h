// Small developer pages hung under DEV options: the router's frame
// statistics, the reflection-rotation switches, the draw mode alone, and the
// HUD font's look.
#pragma once
#include <cstdint>

namespace hud {
class CMenuBase;
extern CMenuBase* statsPage[];
extern CMenuBase* reflectionsPage[];
extern CMenuBase* devDrawModePage[];
extern CMenuBase* fontsPage[];
}  // namespace hud

namespace menus {

// The Reflections page's switches: SEM Rot (0..7), SEM Sub (0..2: sign +1,
// -1, 0) and SEM Axis (0..2: x, y, z).
extern int32_t semRot, semSub, semAxis;
// Title hook of the Reflections page: the four reflection-rotation values
// the renderer uploads, from the switches and the static camera. True.
bool UpdateReflectionRotation();

}  // namespace menus
