// The ball pool as the ball objects test sets it up: kept apart because the
// pool's record and the script class share a name.
#include "ball_objects_pool.h"

#include "core/interceptions.h"
#include "physics/ball_queries.h"
#include "physics/ball_storage.h"
#include "physics/ball_styles.h"
#include "physics/contact_trampolines.h"
#include "physics/physics_settings.h"

namespace testpool {

// Coordinates are the physics world's, with y up and the origin at the table's middle: on the
// test's 500 by 1000 table, x 10 and z 20 read back in script as 260 and 520.
void AddBall(const NewtonBody* body, float x, float y, float z, float vx, float vy, float vz) {
  BallInfo* r = BallPool.Acquire(body);
  r->position[0] = x, r->position[1] = y, r->position[2] = z;
  r->velocity[0] = vx, r->velocity[1] = vy, r->velocity[2] = vz;
  r->bodyMatrix[0] = r->bodyMatrix[5] = r->bodyMatrix[10] = r->bodyMatrix[15] = 1;
  // The matrix's translation repeats the position, so the two must change together.
  r->bodyMatrix[12] = x, r->bodyMatrix[13] = y, r->bodyMatrix[14] = z;
}

void RemoveBall(const NewtonBody* body) { BallPool.Release(body); }

void AddObject(const NewtonBody* body) { ObjectPool.Acquire(body); }
void RemoveObject(const NewtonBody* body) { ObjectPool.Release(body); }

void EnterScriptAfterContact(const NewtonBody* ball, float x, float y, float z, float vx, float vy, float vz) {
  LastBallContact.ball = ball;
  LastBallContact.position[0] = x, LastBallContact.position[1] = y, LastBallContact.position[2] = z;
  LastBallContact.velocity[0] = vx, LastBallContact.velocity[1] = vy, LastBallContact.velocity[2] = vz;
  // Stamped with the current tick, so call SetTick before this.
  LastBallContact.tick = NewtonFrameCount;
  // Comes last because the script reads the snapshot, which must already see the contact filled in
  // above.
  ballq::SnapshotLastBallContact();
}

void Reset() {
  BallPool.Reset();
  ObjectPool.Reset();
  LastBallContact = BallContactRecord{};
  // Taken again after clearing, or the previous test's contact would stay readable.
  ballq::SnapshotLastBallContact();
  NewtonFrameCount = 0;
  LivePhysics.fps = 0;
  ballstyles::ResetAll();
  CustomBallSettings.newBallOpacity = 1.0f;
}

void SetTick(int tick) { NewtonFrameCount = tick; }
// At 100, 50 ticks read as 0.5 s on a ball's script timer; at 0 it reads 0.
void SetFps(float fps) { LivePhysics.fps = fps; }

}  // namespace testpool
