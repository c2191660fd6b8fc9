// The ball path: the host's balls are redrawn the way JIX controls (custom
// colour and textures, a spherical twin list for equirectangular textures,
// and, with the screen turned, one pass of the host's several per ball).
// Host drawing thread only.
#pragma once
#include <GL/gl.h>

#include <vector>

struct Settings;

namespace RE {

// Lights.BallBrightness: a factor on the ball's colour (1 at each context).
extern float BallBrightnessFactor;

// Clamps the ball settings in place (reflection 0..10, shininess 0.1..1000,
// specular 0.1..100) and gives the shininess and specular factor to use:
// x 0.4 and x 2.5 while the new renderer draws.
void ClampBallSettings(Settings& s, bool newRenderer, float* shininess, float* specular);

// Which of the host's passes is kept with the screen turned: 2 with ball
// dirt, else 3 with ball mirrors, else 0.
int BallPassMode(bool ballDirt, bool mirrors);
// The unit-0 texture against the host's three ball textures: 0, 1, 2, or 3
// for any other.
int BallLayer(int texture, const int ballTextures[3]);

// One pass of a turned screen.
struct BallPassPlan {
  bool draw = false;             // false: the pass is swallowed
  bool takeTextures = false;     // layers 0 and 1: dirt and room reflection from this pass
  bool takeMirror = false;       // layer 3: the playfield reflection is this pass's texture
  bool dirt = false;             // unit 0: the dirt texture (else no texture)
  bool mirror = false;           // unit 2: the playfield reflection (else no texture)
};
BallPassPlan PlanBallPass(int layer, bool ballDirt, bool mirrors, bool hasMirrorTexture);

// The colour a ball gets: the brightness factor (when not 0) and the locked
// brightness scale red, green and blue by alpha x factor. `mirrored`: the
// host's mirror pass, whose alpha is its dimming, already in red, green and
// blue: the factors alone apply.
void AdjustBallColour(float colour[4], float factor, bool lockBrightness, double brightness, bool mirrored);

// The spherical twin of one of the first three ball lists when the bound
// texture is wider than 1.8 x its height; else the list itself.
GLuint SphericalTwin(GLuint list, float aspect, const std::vector<GLuint>& ballLists, const GLuint twins[3]);

// Sends the colour, lets a custom ball style change colour and textures, and
// binds them when a style applied or the brightness is locked.
void ApplyBallColour(float colour[4], GLuint textures[3], float* sizeScale);
// Swaps the list for its spherical twin when the unit-0 texture asks for it.
void UseSphericalBallList(GLuint* list);
// The ball path, tried first by every list draw; true when it dealt with the
// ball (drawn or swallowed).
bool DrawBall(GLuint* list, float* sizeScale);

}  // namespace RE
