// Ball records for the ball objects test (see ball_objects_pool.cpp).
#pragma once
#include "Newton.h"

namespace testpool {
// A ball record for `body` at a point of the physics' world with a velocity.
void AddBall(const NewtonBody* body, float x, float y, float z, float vx, float vy, float vz);
void RemoveBall(const NewtonBody* body);
// A record of another body (its group and matrix unread: no Newton here).
void AddObject(const NewtonBody* body);
void RemoveObject(const NewtonBody* body);
// A ball contact, then the script is entered (the snapshot it reads).
void EnterScriptAfterContact(const NewtonBody* ball, float x, float y, float z, float vx, float vy, float vz);
// Empty pools, tick 0, no frame rate, no styles.
void Reset();
void SetTick(int tick);
void SetFps(float fps);
}  // namespace testpool
