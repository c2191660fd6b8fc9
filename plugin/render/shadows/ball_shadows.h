// Shadows of the moving parts: a soft dark disc under each ball and a soft
// outline under each flipper, written each frame as textured quads into a
// ring of 500 quads and drawn over the finished scene.
#pragma once
#include <cstdint>
#include <vector>

#include "Newton.h"

namespace ballshadows {

inline constexpr int kMaxQuads = 500;
inline constexpr int kFlipperQuadLimit = 492;
inline constexpr int kQuadsPerFlipper = 7;

// One corner: position x, y, z and uv.
struct QuadVertex {
  float x, y, z, u, v;
};
static_assert(sizeof(QuadVertex) == 20);
struct Quad {
  QuadVertex corner[4];
};

struct Settings {
  float darkLevel = 0, radiusSoft = 0, radiusHard = 0;  // live values
  bool initialised = false;
  float scriptDark = 0.65f, scriptSoft = 1.2f, scriptHard = 0.5f;
  float maxLevel = 1.0f;
  bool removeForInvisible = true;
};

// One flipper's outline in its own plane: (x, z, w = 1, u, v) per vertex.
struct FlipperShadow {
  float outline[14][5];
  float a = 0, b = 0, c = 0;
  const NewtonBody* body = nullptr;
  bool enabled = true;
};
FlipperShadow MakeFlipperShadow(float baseRadius, float tipRadius, const NewtonBody* body, float distance);
// The corner order of the flipper's 7 quads.
extern const int kFlipperQuadOrder[7][4];

// The first quad of this frame: the ring goes back to 0 when this frame's
// quads would not fit after the last frame's.
int RingStart(int endQuad, int flipperCount, int ballCount);

// The disc of a ball of radius e at (x, y, z); with `mini` the quad follows
// that mini-playfield's transform. False when no disc is drawn.
bool MakeBallQuad(float x, float y, float z, float e, const float* mini, const Settings& s, Quad* out);
// A flipper's 7 quads from its body's position, yaw and bottom height.
void MakeFlipperQuads(const FlipperShadow& f, float fx, float fz, float yaw, float bottom, const float* mini,
                      const Settings& s, Quad out[7]);
// The shader's params (soft, hard, dark): the fade always runs outward.
void ShadowParams(const Settings& s, float params[3]);

// The projection and camera of this frame's scene, noted at the host's
// light-0 position call (the camera is loaded then); the shadows are drawn
// in them at the frame's end. Until the first note nothing is drawn.
void NoteSceneMatrices();

// The live state.
extern Settings LiveSettings;
extern std::vector<FlipperShadow> FlipperShadows;
int FirstQuad();
int EndQuad();
const Quad* QuadData();
// Balls as the update reads them (body list), injectable for tests.
extern std::vector<const NewtonBody*> (*ListBalls)();
// A ball's opacity (0 invisible).
extern float (*BallOpacity)(const NewtonBody* body);

}  // namespace ballshadows

void InitBallShadows();
void ReleaseBallShadows();
void UpdateBallShadows();
void DrawBallShadows();
// A new context means a new table: its flippers register again.
void ClearBallShadowList();
void AddFlipperShadow(float baseRadius, float tipRadius, const NewtonBody* body, float distance);
void DisableFlipperShadow(const NewtonBody* body);
void EnableFlipperShadow(const NewtonBody* body);
void SetBallShadows(float darkLevel, float radiusSoft, float radiusHard, float maxLevelAbovePlayfield,
                    bool removeShadowsFromInvisibleBall);
