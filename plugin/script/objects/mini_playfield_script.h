// Table-script text that recreates mini-playfield slots: every active slot for
// the set-up export, the creation and move text of one slot, and the texts the
// mini-playfield page builds from its edit values. Slot names that could not
// stand in script code are never written into it: the slot is then called by
// its number and a Surface is passed by a string.
#pragma once
#include <string>

namespace script {

// Dim, Set and MoveTo of each active slot, then its easing, rotation order,
// inertia and gravity lines where they differ from the defaults; slots apart
// by an empty line. Makes the slot's script object when it has none.
std::string CopyMiniPlayfieldScript();

// The creation text of `slot`: by the Surface of its name when the box spans
// that Surface (ending in a line end), else by its numbers (no line end).
std::string CopyMiniPlayfieldCreateScript(int slot);
// Time, scale, position and rotation of `slot`'s placement.
std::string CopyMiniPlayfieldMoveScript(int slot);

// The page's texts for slot `index` from its edit values. Creation and move
// end without a line end; easing and gravity end in one.
std::string MiniPlayfieldPageCreateScript(int index, double minX, double maxX, double minY, double maxY,
                                          double minZ, double maxZ, double cenX, double cenY, double cenZ);
std::string MiniPlayfieldPageMoveScript(int index, double x, double y, double z, double rotX, double rotY,
                                        double rotZ, double scale, double time);
std::string MiniPlayfieldPageEasingScript(int index, int easingPosition, int easingRotation, int easingScale,
                                          int rotationOrder, double inertia);
std::string MiniPlayfieldPageGravityScript(int index, double angle, double rotation, double scale);

}  // namespace script
