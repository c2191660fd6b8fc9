// Pages of the menu tree that pages of other groups link to, declared
// where both can see them.
#pragma once

namespace hud {
class CMenuBase;

// Stereo View - REAL 3D; Player Tracking Options; Anim Sequencer; Camera.
extern CMenuBase* stereoPage[];
extern CMenuBase* playerTrackingPage[];
extern CMenuBase* animSequencerPage[];
extern CMenuBase* cameraPage[];
// Desktop and cabinet camera animation.
extern CMenuBase* desktopCameraAnimPage[];
extern CMenuBase* cabinetCameraAnimPage[];
// DEV options and JIX Textures.
extern CMenuBase* devOptionsPage[];
extern CMenuBase* texturesPage[];
// Shadow Maps; Custom Models.
extern CMenuBase* shadowMapsPage[];
extern CMenuBase* customModelsPage[];
// Physics Tweaks; Flippers Tweaks; Flippers Testing Tool.
extern CMenuBase* physicsTweaksPage[];
extern CMenuBase* flippersTweaksPage[];
extern CMenuBase* flippersTestingPage[];
// DEV Mini-Playfield, its Easing page, DEV Mini-Gravity, DEV Magnetic Fields.
extern CMenuBase* miniPlayfieldPage[];
extern CMenuBase* miniPlayfieldEasingPage[];
extern CMenuBase* miniGravityPage[];
extern CMenuBase* magneticFieldsPage[];
}  // namespace hud
