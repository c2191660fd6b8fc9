// The settings menu's page arrays. Each is a global array of item pointers:
// item 0 is the title, the page ends at the first item whose GetText is null.
// Declared here with no bound so that a page can link to any other page at
// static initialisation (an array's address is known at link time, whatever
// the order in which the pages' files initialise).
#pragma once

// hud/navigation.h holds links to the root and set-up pages among these
// (basicMenuPageLink, ...): the hud sits on a lower floor and cannot name them.
namespace hud {
class CMenuBase;

// The basic menu.
extern CMenuBase* basicMenuPage[];
// Options, Postprocessing and the New Renderer allow/forbid prompt.
extern CMenuBase* optionsPage[];
extern CMenuBase* postprocessingPage[];
extern CMenuBase* newRendererPromptPage[];
// Lights; Post & Pre processing.
extern CMenuBase* lightsPage[];
extern CMenuBase* postPrePage[];
// Table & Lighting (the tracking modes' and the host camera mode's); Backbox.
extern CMenuBase* tableLightingPage[];
extern CMenuBase* tableLightingFpPage[];
extern CMenuBase* backboxPage[];
// The five tracking modes' roots and the head-tracking set-up pages.
extern CMenuBase* modeOffPage[];
extern CMenuBase* modeFuturePinballPage[];
extern CMenuBase* modeStaticCamPage[];
extern CMenuBase* modeWiiMotePage[];
extern CMenuBase* modeTovrinPage[];
extern CMenuBase* calibrationBoardPage[];
extern CMenuBase* calibrationPage[];
extern CMenuBase* threePointsPage[];
// Reality (with its cabinet and desktop lists); Snapshot utility.
extern CMenuBase* realityPage[];
extern CMenuBase* realityCabList[];
extern CMenuBase* realityDesktopList[];
extern CMenuBase* snapshotPage[];
// Configuration; the desktop option list; Redefine keys; Plugins; menu
// preferences.
extern CMenuBase* configurationPage[];
extern CMenuBase* desktopMenuPage[];
extern CMenuBase* redefineKeysPage[];
extern CMenuBase* pluginsPage[];
extern CMenuBase* noPluginsList[];
extern CMenuBase* menuPreferencesPage[];
// Addons; Config Ball; Kick; Trails.
extern CMenuBase* addonsPage[];
extern CMenuBase* configBallPage[];
extern CMenuBase* kickPage[];
extern CMenuBase* trailsPage[];
// Pages of later groups that these pages link to: Stereo View - REAL 3D;
// Player Tracking Options; Anim Sequencer; DEV options; Camera.
extern CMenuBase* stereoPage[];
extern CMenuBase* playerTrackingPage[];
extern CMenuBase* animSequencerPage[];
extern CMenuBase* devOptionsPage[];
extern CMenuBase* cameraPage[];
// Shadow Maps.
extern CMenuBase* shadowMapsPage[];
}  // namespace hud
