// Stereo by alternate frames, the part the view code needs: which eye a
// frame is drawn for, how far the player position moves towards it, and the
// one-pixel shift of odd frames. Pure arithmetic over the inputs below plus
// the eye offset it keeps; the GL composition lives in stereo_output.
// Host rendering thread only.
#pragma once
#include <cstdint>

namespace stereo {

// What the stereo maths reads, taken afresh at every use (menu changes act
// from the next frame).
struct Inputs {
  int32_t mode = 0;             // stereoMode: 0 off, 1 split, 2 interlaced, 3 anaglyph, 4 shutter
  int32_t swapEyes = 0;         // 1 inverts every frame's eye
  int32_t eyeSequence = 0;      // mode 4: 1 swaps the two frame parities
  int32_t split = 0;            // 0 vertical, 1 horizontal
  int32_t direction = 1;        // one-pixel shift: 0 adds, else subtracts
  double eyeSeparationCm = 6.5;
  double screenDiagonalIn = 42.0;
  bool quadBufferStereo = false;  // a stereo pixel format is in use
  int32_t frame = 0;              // SwapBufferCount
  bool castar = false;            // "/castar" on the command line
  double viewWidth = 0.0;         // host view after rotation, pixels
  double viewHeight = 0.0;
  double tableLength = 0.0;       // table units
  double tableHeightA = 0.0;
  double tableHeightB = 0.0;
};

// JIX's glue fills these from the live records; tests set their own. With
// no `read` every frame is mono.
struct Links {
  Inputs (*read)() = nullptr;
  // The viewport saved with JIX_Viewport and by the composition (x -1: none).
  void (*savedViewport)(int out[4]) = nullptr;
};
extern Links links;

// Stereo output switched on (the stereo hot key toggles it; set at the
// start of game rendering from stereoOnStart).
extern bool Active;

// The mode the frame is drawn in: the setting while stereo is active, else 0.
int32_t FrameMode(const Inputs& in, bool active);
// The eye of the frame (true: the eye offset is added).
bool CurrentEye(const Inputs& in, bool active);
// The one-pixel shift of the frame added to (px, py).
void PixelShift(const Inputs& in, bool active, float& px, float& py);
// Table units per centimetre of eye distance, divided by the axis length, for
// an eye axis of length `axisLength`; false (the caller keeps its offset)
// for an axis shorter than 0.5 or a geometry that gives no finite factor.
bool EyeOffsetFactor(const Inputs& in, double axisLength, double* k);
// Whether the eye offset moves the player position this frame.
bool AppliesEyeOffset(const Inputs& in, bool active);

// The offset in force: table units per centimetre, and the last axis length.
struct EyeOffsetState {
  double offset[3] = {0.0, 0.0, 0.0};
  double axisLength = 0.0;
};
extern EyeOffsetState EyeOffset;

// The inputs as the glue reads them, or the defaults (mono) without glue.
Inputs ReadInputs();

}  // namespace stereo

namespace JIX {
// Recomputes the eye offset from the tracked eye axis (right minus left eye).
void s3d_EyeOffset(double ax, double ay, double az);
// Moves the player position half the eye distance towards the frame's eye.
void s3d_ApplyEyeOffset(double& x, double& y, double& z);
// The eye of this frame (true: the offset is added).
bool s3d_CurrentEye();
// Adds the one-pixel shift of this frame, in window pixels.
void s3d_PixelShift(float& px, float& py);
// The saved viewport (x -1 when none), which the view re-applies.
void s3d_EyeViewport(int viewport[4]);
}  // namespace JIX
