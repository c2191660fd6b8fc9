// Ball trails: a ring of ball snapshots taken each physics step, from which a
// ball is drawn again at its recent places, fading with age and rising with
// speed. Recorded in the physics step and read while drawing, both on the
// host's thread; no lock.
#pragma once
#include <cstdint>
#include <vector>

#include "Newton.h"

namespace RE {

struct BallTrailSnapshot {
  float world[16];  // the body's matrix
  float local[16];  // the same in the frame of the mini-playfield holding it
  float speed;
  uint32_t tick;
  const NewtonBody* body;
};

inline constexpr int kTrailRingSize = 1024;
inline constexpr int kTrailStepBalls = 255;
inline constexpr float kTrailMinSpeed = 100.0f;
inline constexpr float kTrailFullSpeed = 2000.0f;
inline constexpr double kTrailLifetimeBase = 200.0;  // ticks per unit of level

// Ticks a snapshot lives at `level`: floor(200 x level).
int TrailLifetime(double level);

class BallTrailRing {
 public:
  // A new physics step: forgets the step's balls and drops snapshots older
  // than `maxAge` ticks from the tail.
  void Expire(uint32_t now, uint32_t maxAge);
  // One ball of this step. A snapshot is kept only for a ball of speed 100
  // or more while the step holds at most 254 balls; the oldest goes when the
  // ring is full.
  void Record(const NewtonBody* body, const float world[16], const float local[16], float speed, uint32_t tick);
  // The ball drawn now: the step's ball at `translation` (sum of the three
  // differences under 0.0001). Starts reading at the oldest snapshot.
  bool FindBall(const float translation[3]);
  // The next snapshot of the found ball, from oldest to newest, that is at
  // most `lifetime` ticks old and visible; its alpha factor and local matrix.
  bool NextStep(double level, uint32_t now, float* alpha, const float** local);

  int Count() const { return (head_ - tail_ + kTrailRingSize) % kTrailRingSize; }
  int StepBalls() const { return int(step_.size()); }
  void Clear();

 private:
  struct StepBall {
    const NewtonBody* body;
    float world[16];
  };
  BallTrailSnapshot ring_[kTrailRingSize] = {};
  int head_ = 0;
  int tail_ = 0;
  int cursor_ = 0;
  const NewtonBody* found_ = nullptr;
  std::vector<StepBall> step_;
};

// The one ring; it lives from load to unload, across tables.
extern BallTrailRing BallTrail;

// What the script's Trails object set (Level, Color, Enabled).
struct ScriptTrailState {
  bool enabled = false;
  double level = 0;
  float color[3] = {1, 1, 1};
};
extern ScriptTrailState ScriptTrails;

// The menu's 16 trail colours.
extern const char* const kTrailColours[16];
// "RRGGBB" from its first hex digit, two digits per component, either case;
// false (and black) when fewer than six hex digits follow.
bool ParseTrailColour(const char* text, float rgb[3]);

// Whether trails are on, their level and colour, from the script while its
// Trails object is enabled, else from the table's and the global settings.
bool TrailsOn();
double TrailLevel();
// The colour (re-parsed when the menu's choice changed).
const float* TrailColour();

// The physics step's calls: before the balls, and once per ball body.
void ExpireBallTrail();
void RecordBallTrail(const NewtonBody* ball);
// The same from the body's matrix and velocity as the caller just read them.
void RecordBallTrail(const NewtonBody* ball, const float matrix[16], const float velocity[3]);
// While a ball is drawn.
bool FindTrailBall();

}  // namespace RE
