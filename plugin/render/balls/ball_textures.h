// Ball styles by texture name, and the ball texture packs: zip files in the
// folder "balls" beside the library whose three bitmaps replace the host's
// ball textures on every ball without a style of its own. The player picks a
// pack with the next/previous ball keys; its name is kept in the settings.
// Host drawing thread only.
#pragma once
#include <string>

namespace RE {

// The GL name of the table image called exactly `name`, -1 when none (an
// empty name included).
int BallTextureByName(const std::string& name);

}  // namespace RE

// A ball's colour is what tells its style apart when the host draws it: a
// component outside 0 to 255 is refused, not folded onto another colour.
// False (said on the HUD's debug lines, naming `who`) when one is outside.
// Every way a script gives a ball's colour asks this before anything changes.
bool BallColourInRange(int red, int green, int blue, const char* who);

// Defines custom ball style `style` from its colour (components 0 to 255) and
// three table image names, for the next ball made; `marker` becomes the red
// value that marks styled balls.
void DefineCustomBallStyle(int marker, int style, int red, int green, int blue, const char* dirt,
                           const char* reflection, const char* reflectionInPlayfield);
// Changes a defined style; -1 is the default ball style.
void UpdateCustomBallStyle(int style, int red, int green, int blue, const char* dirt, const char* reflection,
                           const char* reflectionInPlayfield);

// The packs are loaded at the first custom-model frame of a game (the pack
// named in the settings selected again) and freed at its end.
void LoadBallTextures();
void FreeBallTextures();
// Selects the pack named in the settings; false (and the name cleared) when
// no pack has that name.
bool SelectBallTextureByName();
// No pack, the first, ..., the last, no pack again (and backwards).
void SelectNextBallTexture();
void SelectPrevBallTexture();
// The selected pack's name; empty when none is selected.
const char* SelectedBallTextureName();
// How many packs are loaded (the menu and tests).
int BallTexturePackCount();
// The GL name of slot `slot` (0 room reflection, 1 playfield reflection,
// 2 dirt) of the selected pack; 0 when none.
unsigned SelectedBallTexture(int slot);
