// Recognition of the host's flat overlay pass and of its pause and initials
// screens from the host's own GL calls, so that the high-score plug-in can
// draw over them (JIX_DrawOverlay, JIX_DrawPause, JIX_DrawEnterInitials),
// and where the host's own displays land in that pass.
// The GL interceptions feed every operation before they forward the host's
// call; everything runs on the host's drawing thread.
#pragma once
#include <GL/gl.h>

// Position in the host's drawing of a pause or initials screen, 0-14.
extern int PausePassState;
// Set at the first recognised overlay pass; never cleared.
extern bool OverlayPassSeen;
// Set when a dimming quad had an unexpected shape; never cleared. All
// recognition stays out from then on.
extern bool OverlayDetectionFailed;
// 1 initials screen, 2 pause screen (from the dimming quad's shape).
extern int PauseScreenKind;

// True while recognition stays out: no enabled high-score plug-in (asked
// once a frame), the failure latch, or the plug-in itself drawing.
bool HostOverlay_IsIdle();
// Steps of the overlay pass sequence (glMatrixMode, glLoadIdentity).
void HostOverlay_OnMatrixMode(GLenum mode);
void HostOverlay_OnLoadIdentity();
// Pause-screen steps; true: the host's call is not forwarded.
bool HostOverlay_OnBegin(GLenum mode);
bool HostOverlay_OnEnd();
// Only ever advances the pause walk: the host's line width always passes.
void HostOverlay_OnLineWidth(GLfloat width);
// Called only while not idle: records the dimming quad's corners and hides
// the screen's frame lines. True: not forwarded.
bool HostOverlay_OnVertex2d(GLdouble x, GLdouble y);
// True while the host's text of a recognised screen is hidden.
bool HostOverlay_TextSwallowed();
// The overlay pass was recognised: the plug-in draws its overlay.
void HostOverlay_DrawOverlay();
// A dimming quad passed its test: the plug-in draws the pause or initials screen.
void HostOverlay_DrawPauseScreens();

// While the menu is open, where each list the host calls in its overlay pass
// lands on screen is kept for the menu (hud/host_displays.h): true when the
// list now called is to be measured, with the host's own GL state current.
bool HostOverlay_MeasuresLists();
void HostOverlay_MeasureList(GLuint list);

// Both state machines, the latches and the idle cache back to load time (tests).
void HostOverlay_ResetForTests();
