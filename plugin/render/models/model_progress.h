// The progress screen of the custom models' first-time set-up (also shown
// while ball textures load and shadow maps are built): the view as it was
// captured, greyed and darkened by the post-process program, with one line
// of text centred on it, presented at once.
#pragma once

namespace RE {

// Once: the current view copied into the background texture, and the
// post-process program built.
void CaptureProgressBackground();
// The background over the whole window (nothing before a capture).
void DrawProgressBackground();
// The background with `text` centred on it, shown through the real swap of
// the custom-model frame's device context.
void ShowProgressText(const char* text);
// The background texture and the program let go (the next game captures
// again).
void ReleaseProgressScreen();

// For the tests: the background texture (0 before a capture).
unsigned ProgressBackgroundTexture();

}  // namespace RE
