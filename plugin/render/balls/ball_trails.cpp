// The ball-trail ring and the trail settings.
#include "render/balls/ball_trails.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "core/interceptions.h"
#include "physics/physics_services.h"
#include "core/gl_state_cache.h"
#include "render/router/routed_gl.h"
#include "settings/settings.h"
#include "settings/reality_settings.h"

namespace RE {

// Remembers where fast balls were in recent physics steps and gives those places back, with a
// fade, while a ball is drawn. In each step ExpireBallTrail has to come first, since it empties
// the step's ball list, and RecordBallTrail then adds each ball. When drawing, FindTrailBall
// matches the drawn object to a ball of that list and rewinds the cursor, and NextStep is called
// until it returns false. Ages are differences of NewtonFrameCount, and the level sets both
// lifetime and strength.
BallTrailRing BallTrail;
ScriptTrailState ScriptTrails;

const char* const kTrailColours[16] = {"FFFFFF", "FFFF7f", "FF0000", "FF6A00", "FFD800", "B6FF00",
                                       "4CFF00", "00FF21", "00FF90", "00FFFF", "0094FF", "0026FF",
                                       "4800FF", "B200FF", "FF00DC", "FF006C"};

int TrailLifetime(double level) {
  const double t = std::floor(kTrailLifetimeBase * level);
  // Written as a negation so that NaN also gives 0. The cap below keeps the conversion to int in
  // range.
  if (!(t > 0)) return 0;
  return t > 1e9 ? 1000000000 : int(t);
}

// Snapshots lie in tick order, so the loop can stop at the first one young enough. The unsigned
// subtraction stays right when the counter wraps.
void BallTrailRing::Expire(uint32_t now, uint32_t maxAge) {
  step_.clear();
  while (tail_ != head_ && now - ring_[tail_].tick > maxAge) tail_ = (tail_ + 1) % kTrailRingSize;
}

void BallTrailRing::Record(const NewtonBody* body, const float world[16], const float local[16], float speed,
                           uint32_t tick) {
  // The slot at head_ is always free, so it is filled before it is known whether the snapshot is
  // kept. Only moving head_ keeps it; otherwise the next call overwrites it.
  BallTrailSnapshot& s = ring_[head_];
  std::memcpy(s.world, world, sizeof s.world);
  std::memcpy(s.local, local, sizeof s.local);
  s.speed = speed;
  s.tick = tick;
  s.body = body;
  // Slow balls are listed too, so a ball that has just slowed down is still found and its older
  // snapshots still fade out.
  if (int(step_.size()) < kTrailStepBalls) {
    StepBall b{body, {}};
    std::memcpy(b.world, world, sizeof b.world);
    step_.push_back(b);
  }
  if (!(speed >= kTrailMinSpeed) || step_.size() > std::size_t(kTrailStepBalls - 1)) return;
  head_ = (head_ + 1) % kTrailRingSize;
  // Equal indices mean an empty ring, so a full one gives up its oldest entry and holds at most
  // 1023.
  if (head_ == tail_) tail_ = (tail_ + 1) % kTrailRingSize;
}

bool BallTrailRing::FindBall(const float t[3]) {
  // Cleared first, so that after a miss NextStep returns false instead of following the previous
  // ball.
  found_ = nullptr;
  for (const StepBall& b : step_) {
    const float d = std::fabs(b.world[12] - t[0]) + std::fabs(b.world[13] - t[1]) + std::fabs(b.world[14] - t[2]);
    if (d < 0.0001f) {
      found_ = b.body;
      cursor_ = tail_;
      return true;
    }
  }
  return false;
}

bool BallTrailRing::NextStep(double level, uint32_t now, float* alpha, const float** local) {
  const int lifetime = TrailLifetime(level);
  if (!found_ || lifetime <= 0) return false;
  const double strength = 0.2 * std::pow(level, 0.75) + 0.07;
  while (cursor_ != head_) {
    const BallTrailSnapshot& s = ring_[cursor_];
    // Moved on before the tests, so a skipped snapshot cannot stall the loop and the next call
    // resumes behind this one.
    cursor_ = (cursor_ + 1) % kTrailRingSize;
    const uint32_t age = now - s.tick;
    // The age test is needed although old entries expire: at level 0.25 the lifetime is 50 ticks,
    // but the ring keeps 100.
    if (s.body != found_ || age > uint32_t(lifetime)) continue;
    // Speed 1050 gives 0.5; at level 1 (lifetime 200) an age of 50 takes off 0.25. The remaining
    // 0.25 times the strength 0.27 is an alpha of about 0.07.
    const double a =
        std::min(1.0, (double(s.speed) - kTrailMinSpeed) / (kTrailFullSpeed - kTrailMinSpeed)) - double(age) / lifetime;
    if (a <= 0.001) continue;
    if (alpha) *alpha = float(a * strength);
    if (local) *local = s.local;
    return true;
  }
  return false;
}

void BallTrailRing::Clear() {
  head_ = tail_ = cursor_ = 0;
  found_ = nullptr;
  step_.clear();
}

bool ParseTrailColour(const char* text, float rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (!text) return false;
  while (*text && !std::isxdigit(static_cast<unsigned char>(*text))) ++text;
  // All six digits are read before rgb is written, so a failure leaves black. "#FF6A00" parses,
  // but "0xFF6A00" fails because its leading 0 already counts as the first digit.
  int value[6];
  for (int i = 0; i < 6; ++i) {
    const char c = text[i];
    if (!c || !std::isxdigit(static_cast<unsigned char>(c))) return false;
    value[i] = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
  }
  for (int i = 0; i < 3; ++i) rgb[i] = float(value[2 * i] * 16 + value[2 * i + 1]) / 255.0f;
  return true;
}

bool TrailsOn() {
  if (ScriptTrails.enabled) return true;
  const int32_t state = LiveSettings.trailsState;
  if (state == 1) return LiveReality.trailsDefault != 0;
  // Integer division: 0 is off, 2 and 3 are on.
  return state / 2 != 0;
}

double TrailLevel() { return ScriptTrails.enabled ? ScriptTrails.level : LiveReality.trailsLevel; }

const float* TrailColour() {
  if (ScriptTrails.enabled) return ScriptTrails.color;
  // -1 matches no valid choice, so the first call always parses.
  static int parsedChoice = -1;
  static float colour[3] = {1, 1, 1};
  int choice = LiveReality.trailsColors;
  if (choice < 0 || choice >= 16) choice = 0;  // a damaged record: white
  if (choice != parsedChoice) {
    ParseTrailColour(kTrailColours[choice], colour);
    parsedChoice = choice;
  }
  return colour;
}

// Snapshots live as long as the fade lasts (200 x level ticks), and at least
// the 100 ticks a level of 0.5 gives, so a level above 0.5 is not cut short.
void ExpireBallTrail() {
  const int lifetime = TrailLifetime(TrailLevel());
  BallTrail.Expire(uint32_t(NewtonFrameCount), uint32_t(lifetime > 100 ? lifetime : 100));
}

void RecordBallTrail(const NewtonBody* ball) {
  if (!ball || !Real_NewtonBodyGetMatrix || !Real_NewtonBodyGetVelocity) return;
  float world[16];
  float v[3] = {0, 0, 0};
  Real_NewtonBodyGetMatrix(ball, world);
  Real_NewtonBodyGetVelocity(ball, v);
  RecordBallTrail(ball, world, v);
}

void RecordBallTrail(const NewtonBody* ball, const float matrix[16], const float velocity[3]) {
  if (!ball) return;
  float world[16];
  std::memcpy(world, matrix, sizeof world);
  const float* v = velocity;
  float local[16];
  float transform[16];
  // Outside a mini-playfield the local matrix is simply the world matrix, so every snapshot has
  // one to draw with.
  if (MiniPlayfieldTransformAt(world + 12, transform)) GlStateCache::Multiply(world, transform, local);
  else std::memcpy(local, world, sizeof local);
  const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  BallTrail.Record(ball, world, local, speed, uint32_t(NewtonFrameCount));
}

bool FindTrailBall() { return BallTrail.FindBall(LastObjectMatrix + 12); }

namespace {

// The physics hub reaches the trails through core's links.
struct TrailLinks {
  TrailLinks() {
    ExpireBallTrailLink = ExpireBallTrail;
    // Without both matrix and velocity, the overload that asks Newton for them is used.
    RecordBallTrailLink = [](const NewtonBody* ball, const float* matrix, const float* velocity) {
      if (matrix && velocity)
        RecordBallTrail(ball, matrix, velocity);
      else
        RecordBallTrail(ball);
    };
  }
};
const TrailLinks trailLinks;

}  // namespace

}  // namespace RE
