// What the script's ball objects read of the physics, by record: the body
// records are reached through these functions only, so the script classes
// (which have a class of the same name as the ball record) need not see the
// record type. Host thread only.
#pragma once
#include "Newton.h"

struct NewtonObjectInfo;

namespace ballq {

// The last ball contact as the script saw it when it was entered.
struct ContactSnapshot {
  float position[3] = {};
  float velocity[3] = {};
  const NewtonBody* ball = nullptr;
  int tick = 0;
};
extern ContactSnapshot LastContact;
// Copies the physics' last ball contact into LastContact.
void SnapshotLastBallContact();

// The ball record of `body`, or null.
NewtonObjectInfo* BallRecord(const NewtonBody* body);
// The ball closest to a point of the physics' world, or null.
NewtonObjectInfo* ClosestBall(float x, float y, float z);
// The closest other body, of `group` when it is 0 or more, or null.
NewtonObjectInfo* ClosestObject(int group, float x, float y, float z);
const NewtonBody* BodyOf(NewtonObjectInfo* record);

// The ball's state after the last physics step; false when it has no record.
bool BallState(const NewtonBody* body, float position[3], float velocity[3], float matrix[16], int* tick);

int* ExtInts(NewtonObjectInfo* record);
float* ExtFloats(NewtonObjectInfo* record);
int* TimerStamps(NewtonObjectInfo* record);

// Refreshes the record's position, velocity and angles (once a tick); false
// when they were refreshed in this tick already.
bool UpdateAngles(NewtonObjectInfo* record);
int AnglesTick(NewtonObjectInfo* record);
const float* Position(NewtonObjectInfo* record);
const float* Velocity(NewtonObjectInfo* record);
const float* Angles(NewtonObjectInfo* record);
int MaterialGroup(NewtonObjectInfo* record);

// Physics ticks since the table started, and the loaded steps per second.
int FrameCount();
float LoadedFps();

// Maps a point of the physics' world through the mini-playfield whose box
// holds it; false and unchanged when none does.
bool MapThroughMiniPlayfield(float point[3]);

// The ball values scripts may set: the radius (and its override flag), the
// mass (and its flag), the opacity new styles get.
void SetBallRadius(float radius);
void SetBallMass(float mass);
void SetNewBallOpacity(float opacity);
float NewBallOpacity();

}  // namespace ballq
