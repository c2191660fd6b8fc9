// The physics as the script's ball objects read it (see ball_queries.h).
#include "physics/ball_queries.h"

#include "core/interceptions.h"  // NewtonFrameCount
#include "physics/ball_storage.h"
#include "physics/contact_trampolines.h"
#include "physics/physics_services.h"  // MapThroughContainingMiniPlayfield
#include "physics/physics_settings.h"

namespace ballq {

// Gives script code access to ball and body records without showing it their type. A lookup by
// body or by closest point yields a record pointer, which the small accessors then read. A lookup
// may yield null; BodyOf accepts that, while the other accessors need a real record.
ContactSnapshot LastContact;

// Takes a copy so that later contacts overwriting LastBallContact do not change what the script
// reads.
void SnapshotLastBallContact() {
  for (int i = 0; i < 3; ++i) {
    LastContact.position[i] = LastBallContact.position[i];
    LastContact.velocity[i] = LastBallContact.velocity[i];
  }
  LastContact.ball = LastBallContact.ball;
  LastContact.tick = LastBallContact.tick;
}

// Searches the ball pool only, so a body that is not a ball gives null.
NewtonObjectInfo* BallRecord(const NewtonBody* body) { return body ? BallPool.Find(body) : nullptr; }
NewtonObjectInfo* ClosestBall(float x, float y, float z) { return FindClosestBallInfo(x, y, z); }
NewtonObjectInfo* ClosestObject(int group, float x, float y, float z) {
  return FindClosestObjectInfo(group, x, y, z);
}
const NewtonBody* BodyOf(NewtonObjectInfo* record) { return record ? record->GetBody() : nullptr; }

// When the body has no record, the output arrays and the tick are left as the caller passed them.
// The matrix comes back without its translation, which is in position.
bool BallState(const NewtonBody* body, float position[3], float velocity[3], float matrix[16], int* tick) {
  bool found = false;
  GetBallState(body, position, velocity, matrix, &found, tick);
  return found;
}

// Points into the record itself, so what is written through it stays until Acquire hands the
// record to another body.
int* ExtInts(NewtonObjectInfo* record) { return record->extInt; }
float* ExtFloats(NewtonObjectInfo* record) { return record->extFloat; }
int* TimerStamps(NewtonObjectInfo* record) { return record->timerStamp; }
bool UpdateAngles(NewtonObjectInfo* record) { return record->UpdateAngles(); }
int AnglesTick(NewtonObjectInfo* record) { return record->GetAnglesTick(); }
const float* Position(NewtonObjectInfo* record) { return record->position; }
const float* Velocity(NewtonObjectInfo* record) { return record->velocity; }
const float* Angles(NewtonObjectInfo* record) { return record->angles; }
int MaterialGroup(NewtonObjectInfo* record) { return record->GetMaterialGroup(); }

int FrameCount() { return NewtonFrameCount; }
float LoadedFps() { return LivePhysics.fps; }

bool MapThroughMiniPlayfield(float point[3]) { return MapThroughContainingMiniPlayfield(point); }

// The flag is set along with the value, because a radius equal to the host's own could not
// otherwise be told from one never set.
void SetBallRadius(float radius) {
  CustomBallSettings.radius = radius;
  CustomBallSettings.radiusOverride = true;
}
void SetBallMass(float mass) {
  CustomBallSettings.mass = mass;
  CustomBallSettings.massOverride = true;
}
void SetNewBallOpacity(float opacity) { CustomBallSettings.newBallOpacity = opacity; }
float NewBallOpacity() { return CustomBallSettings.newBallOpacity; }

}  // namespace ballq
