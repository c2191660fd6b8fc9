// The ball material's contact callbacks pass through JIX first. For the
// pairs between the ball group and the host's groups 0..34, each distinct
// host callback is replaced by one of a fixed set of trampolines (5 begin,
// 9 process, 3 end) that records the contact and then calls it. A host
// callback beyond the set keeps its place unchanged. Host thread only (the
// callbacks run inside the real NewtonUpdate).
#pragma once
#include "Newton.h"

constexpr int kBeginTrampolines = 5;
constexpr int kProcessTrampolines = 9;
constexpr int kEndTrampolines = 3;

struct ContactPair {
  const NewtonBody* body0 = nullptr;
  const NewtonBody* body1 = nullptr;
};
struct BallContactRecord {
  float position[3] = {};
  float velocity[3] = {};
  const NewtonBody* ball = nullptr;
  int tick = 0;
};

// The bodies of the last begin callback (cleared by the end callback).
extern ContactPair CurrentContactPair;
// The bodies of the last begin callback that involved a ball.
extern ContactPair BallContactPair;
// The arguments of the last process callback.
extern const NewtonMaterial* CurrentContactMaterial;
extern const NewtonContact* CurrentContact;
// Position, velocity, body and tick of the last ball contact.
extern BallContactRecord LastBallContact;
// Raised by the flipper extension in a process callback; cleared at every
// begin and when the host keeps a contact.
extern bool FlipperContactFlag;

// The trampolines standing for the host's callbacks (a null host callback
// gets one too: JIX still sees the contact). Null when the table is full:
// the caller then keeps the host's callback.
NewtonContactBegin BeginTrampolineFor(NewtonContactBegin host);
NewtonContactProcess ProcessTrampolineFor(NewtonContactProcess host);
NewtonContactEnd EndTrampolineFor(NewtonContactEnd host);
// Entries claimed so far in each table.
int BeginTrampolinesUsed();
int ProcessTrampolinesUsed();
int EndTrampolinesUsed();

// What a begin and a process callback do before the host's.
void RecordBallContact(const NewtonBody* body0, const NewtonBody* body1);
void NotifyContactObjects(const NewtonBody* body0, const NewtonBody* body1);
int OnContactProcess(int k, const NewtonMaterial* material, const NewtonContact* contact);

// The world the host created last (contact material overrides go there).
extern const NewtonWorld* PhysicsWorld;
