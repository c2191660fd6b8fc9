// Body records, the two pools and their searches.
#include "physics/ball_storage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/interceptions.h"
#include "physics/physics_services.h"

// Holds the per-body records of balls and other objects, and the searches over them. Each pool
// threads its records through their next pointers onto a free list and an in-use list; Acquire and
// Release move them between the two. RefreshBallStates copies position, velocity and matrix from
// Newton into the ball records, and GetBallState and SortBallsBySpeed read those copies, so they
// are only as fresh as the last refresh. The closest-record searches refresh as they go.
// ResetBallStorage empties everything for the next game.
BallInfoStorage BallPool(kBallPoolSize);
BallInfoStorage ObjectPool(kObjectPoolSize);
CustomBallSettingsRecord CustomBallSettings;
std::vector<const NewtonBody*> CreatedBodyList;
std::vector<FlipperShape> FlipperShapeList;
BallJointListType BallJointList;
// One slot is kept for the null that ends the list, so at most kBallSpeedOrderSize - 1 balls fit.
BallInfo* BallSpeedOrder[kBallSpeedOrderSize] = {};

namespace {

// Leaves m untouched while the Newton function is not resolved, so callers that need defined
// contents zero the matrix first.
void ReadMatrix(const NewtonBody* body, float* m) {
  if (Real_NewtonBodyGetMatrix) Real_NewtonBodyGetMatrix(body, m);
}
void ReadVelocity(const NewtonBody* body, float* v) {
  if (Real_NewtonBodyGetVelocity) Real_NewtonBodyGetVelocity(body, v);
}

// Left squared because only comparisons need it: a distance of 5 gives 25, and the order is the
// same without the root.
float DistanceSquared(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// ---- records --------------------------------------------------------------------

int BallInfo::GetMaterialGroup() {
  // The -1 can never equal a group asked for in FindClosestObjectInfo, which filters only on
  // groups of 0 or more.
  return body && Real_NewtonBodyGetMaterialGroupID ? Real_NewtonBodyGetMaterialGroupID(body) : -1;
}

void BallInfo::Refresh() {
  if (!body) return;
  ReadMatrix(body, bodyMatrix);
  ReadVelocity(body, velocity);
  // Elements 12 to 14 of the matrix are the translation.
  std::memcpy(position, bodyMatrix + 12, sizeof position);
}

// Up to tick 1 it answers one less than the current tick, so the angles never pass for current
// there.
int BallInfo::GetAnglesTick() { return NewtonFrameCount > 1 ? anglesTick : NewtonFrameCount - 1; }

bool BallInfo::UpdateAngles() {
  // Reads each body once per tick at most, except at ticks 0 and 1, where every call reads again.
  if (NewtonFrameCount == anglesTick && anglesTick > 1) return false;
  anglesTick = NewtonFrameCount;
  // Zeroed so that a record without a body gets position and angles of 0 instead of leftovers; its
  // velocity stays as it was.
  float m[16] = {};
  if (body) {
    ReadMatrix(body, m);
    ReadVelocity(body, velocity);
  }
  std::memcpy(position, m + 12, sizeof position);
  MatrixToAngles(m, angles);
  return true;
}

// Goes through a quaternion to three angles in degrees from 0 up to a full turn. For the identity
// the candidates are 3, -1, -1, -1, so r is 1, x, y and z are 0, and all angles are 0.
void MatrixToAngles(const float* m, float* angles) {
  // Quaternion of the rotation part, from the largest of four candidates.
  const float candidates[4] = {m[0] + m[5] + m[10], m[0] - m[5] - m[10], m[5] - m[0] - m[10], m[10] - m[0] - m[5]};
  int chosen = 0;
  for (int i = 1; i < 4; ++i)
    if (candidates[i] > candidates[chosen]) chosen = i;
  // The four candidates add up to 0, so the largest is never negative. That keeps r at 0.5 or more
  // and the division below well away from zero.
  const float r = std::sqrt(candidates[chosen] + 1.0f) * 0.5f;
  const float s = 0.25f / r;
  float x = 0, y = 0, z = 0, w = 0;
  switch (chosen) {
    case 0:
      w = r, x = (m[6] - m[9]) * s, y = (m[8] - m[2]) * s, z = (m[1] - m[4]) * s;
      break;
    case 1:
      x = r, w = (m[6] - m[9]) * s, y = (m[1] + m[4]) * s, z = (m[2] + m[8]) * s;
      break;
    case 2:
      y = r, w = (m[8] - m[2]) * s, x = (m[1] + m[4]) * s, z = (m[6] + m[9]) * s;
      break;
    default:
      z = r, w = (m[1] - m[4]) * s, x = (m[2] + m[8]) * s, y = (m[6] + m[9]) * s;
      break;
  }
  constexpr float kDeg = 57.29578f;
  float a[3];
  a[0] = std::atan2(2 * (z * y + x * w), w * w - x * x - y * y + z * z) * kDeg;
  // Rounding may push the sine a hair past 1.
  a[1] = std::asin(std::clamp(-2 * (z * x - y * w), -1.0f, 1.0f)) * kDeg;
  a[2] = std::atan2(2 * (y * x + z * w), x * x + w * w - y * y - z * z) * kDeg;
  int near180 = 0;
  for (float v : a)
    if (std::fabs(std::fabs(v) - 180.0f) <= 1e-5f) ++near180;
  // Two half turns are the same orientation as none with the third angle mirrored: 180, 10, 180
  // becomes 0, 170, 0.
  if (near180 >= 2)
    for (float& v : a) v = (v < 0 ? -180.0f : 180.0f) - v;
  a[1] = -a[1];
  // Negative angles gain a full turn, so -90 is stored as 270.
  for (int i = 0; i < 3; ++i) angles[i] = a[i] < 0 ? a[i] + 360.0f : a[i];
}

// ---- pools -----------------------------------------------------------------------

// The records are made at the first Acquire: the object pool alone is about
// a megabyte, which JIX's load would otherwise fault in for every host,
// whether a game ever starts or not.
BallInfoStorage::BallInfoStorage(int n) : capacity_(std::max(n, 0)) {}

void BallInfoStorage::Reset() {
  count_ = 0;
  inUse_ = nullptr;
  free_ = nullptr;
  // Runs backwards so the free list starts at the first record, and records are handed out in
  // order with poolIndex 1, 2, 3. Before the first Acquire there are none and the loop does
  // nothing.
  for (std::size_t i = records_.size(); i-- > 0;) {
    records_[i].body = nullptr;
    records_[i].poolIndex = int(i) + 1;
    records_[i].next = free_;
    free_ = &records_[i];
  }
}

BallInfo* BallInfoStorage::Acquire(const NewtonBody* body) {
  // Happens only while the pool is empty. Resizing later would move the records and break the
  // pointers in both lists and those held by callers.
  if (records_.empty() && capacity_ > 0) {
    records_.resize(std::size_t(capacity_));
    Reset();
  }
  BallInfo* r = free_;
  // The pool does not grow, so a full one answers null.
  if (!r) return nullptr;
  free_ = r->next;
  ++count_;
  // New records go to the head, so walks over the pool meet the newest body first.
  r->next = inUse_;
  inUse_ = r;
  r->body = body;
  // A record may have served another body, whose script values must not carry over.
  for (int i = 0; i < 3; ++i) {
    r->extInt[i] = 0;
    r->extFloat[i] = 0;
  }
  r->timerStamp[0] = NewtonFrameCount;
  r->timerStamp[1] = -1;
  r->timerStamp[2] = -1;
  return r;
}

int BallInfoStorage::Release(const NewtonBody* body) {
  int released = 0;
  // Points at the link that leads to the current record, so the head and later records are
  // unlinked the same way. The walk goes on after a match, so duplicates of a body are all
  // released and counted.
  BallInfo** link = &inUse_;
  while (BallInfo* r = *link) {
    if (r->body != body) {
      link = &r->next;
      continue;
    }
    *link = r->next;
    r->body = nullptr;
    // Only valid once the in-use list has been joined past this record; done earlier, the walk
    // would run on into the free list.
    r->next = free_;
    free_ = r;
    --count_;
    ++released;
  }
  return released;
}

BallInfo* BallInfoStorage::Find(const NewtonBody* body) const {
  if (!body) return nullptr;
  for (BallInfo* r = inUse_; r; r = r->next)
    if (r->body == body) return r;
  return nullptr;
}

// ---- lists -----------------------------------------------------------------------

bool BallJointListType::Remove(const NewtonJoint* joint) {
  for (auto it = list_.begin(); it != list_.end(); ++it)
    if (it->joint == joint) {
      // Erasing invalidates the iterator, so the function returns at once.
      list_.erase(it);
      return true;
    }
  return false;
}

bool BallJointListType::Contains(const NewtonBody* ball) const {
  return std::any_of(list_.begin(), list_.end(), [&](const BallJoint& j) { return j.ball == ball; });
}


const NewtonBody* BallJointListType::BallOf(const NewtonJoint* joint) const {
  for (const BallJoint& j : list_)
    if (j.joint == joint) return j.ball;
  return nullptr;
}

// Reads each matrix from Newton directly instead of from the ball records. Gives null when no ball
// is on a joint.
const NewtonBody* BallJointListType::FindClosest(const float* point) const {
  const NewtonBody* best = nullptr;
  float bestDistance = 0;
  for (const BallJoint& j : list_) {
    float m[16] = {};
    ReadMatrix(j.ball, m);
    const float d = DistanceSquared(m + 12, point);
    // The test on best lets the first ball in at any distance, since the starting 0 is no real
    // distance. On a tie the earlier one stays.
    if (!best || d < bestDistance) {
      best = j.ball;
      bestDistance = d;
    }
  }
  return best;
}

// ---- operations ------------------------------------------------------------------

void ReleaseBallByBody(const NewtonBody* body) { BallPool.Release(body); }
void ReleaseObjectByBody(const NewtonBody* body) { ObjectPool.Release(body); }

// The pools keep their memory and only relink the records, so record pointers taken before this
// must not be used afterwards.
void ResetBallStorage() {
  ObjectPool.Reset();
  BallPool.Reset();
  CreatedBodyList.clear();
  FlipperShapeList.clear();
  BallJointList.Clear();
  DropFlipperRecords();
  CustomBallSettings.radius = kHostBallRadius;
  CustomBallSettings.mass = kHostBallMass;
  CustomBallSettings.newBallOpacity = 1.0f;
  // The bodies are gone with the game.
  CustomBallSettings.ballCollision = nullptr;
  CustomBallSettings.ballBody = nullptr;
}

void RefreshBallStates() {
  // Angles are not computed here; UpdateAngles does that when they are asked for.
  for (BallInfo* r = BallPool.InUse(); r; r = r->next) r->Refresh();
}

// Every output may be null and is then skipped. For an unknown body only found is written.
void GetBallState(const NewtonBody* body, float* position, float* velocity, float* matrix, bool* found, int* tick) {
  const BallInfo* r = BallPool.Find(body);
  if (found) *found = r != nullptr;
  if (!r) return;
  if (position) std::memcpy(position, r->position, sizeof r->position);
  if (velocity) std::memcpy(velocity, r->velocity, sizeof r->velocity);
  if (matrix) {
    std::memcpy(matrix, r->bodyMatrix, sizeof r->bodyMatrix);
    // The translation is already given in position, so the matrix carries rotation only.
    matrix[12] = matrix[13] = matrix[14] = 0;
  }
  if (tick) *tick = NewtonFrameCount;
}

BallInfo* FindClosestBallInfo(float x, float y, float z) {
  float query[3] = {x, y, z};
  // The point and each ball are mapped the same way, so their distances are compared in one space
  // even when a ball is on a mini-playfield.
  MapThroughContainingMiniPlayfield(query);
  BallInfo* best = nullptr;
  float bestDistance = 0;
  for (BallInfo* r = BallPool.InUse(); r && r->body; r = r->next) {
    r->Refresh();
    float p[3] = {r->position[0], r->position[1], r->position[2]};
    MapThroughContainingMiniPlayfield(p);
    const float d = DistanceSquared(p, query);
    if (!best || d < bestDistance) {
      best = r;
      bestDistance = d;
    }
  }
  return best;
}

const NewtonBody* FindClosestBallBody(float x, float y, float z) {
  const BallInfo* r = FindClosestBallInfo(x, y, z);
  return r ? r->body : nullptr;
}

BallInfo* FindClosestObjectInfo(int group, float x, float y, float z) {
  const float query[3] = {x, y, z};
  BallInfo* best = nullptr;
  float bestDistance = 0;
  for (BallInfo* r = ObjectPool.InUse(); r && r->body; r = r->next) {
    // A negative group accepts every body. The test comes before UpdateAngles so that bodies of
    // other groups are not read for nothing.
    if (group >= 0 && r->GetMaterialGroup() != group) continue;
    r->UpdateAngles();
    float p[3] = {r->position[0], r->position[1], r->position[2]};
    MapThroughContainingMiniPlayfield(p);
    const float d = DistanceSquared(p, query);
    if (!best || d < bestDistance) {
      best = r;
      bestDistance = d;
    }
  }
  return best;
}

// On entry count is the number of balls wanted, 0 for all; on return it is the number listed. The
// array is shared, so the next call overwrites the result.
BallInfo** SortBallsBySpeed(int& count) {
  constexpr int kStored = kBallSpeedOrderSize - 1;
  int n = 0;
  for (BallInfo* r = BallPool.InUse(); r && n < kStored; r = r->next) {
    r->speedSquared = r->velocity[0] * r->velocity[0] + r->velocity[1] * r->velocity[1] +
                      r->velocity[2] * r->velocity[2];
    BallSpeedOrder[n++] = r;
  }
  BallSpeedOrder[n] = nullptr;
  // Fastest first. Only the n filled slots are sorted, so the null after them stays in place.
  std::sort(BallSpeedOrder, BallSpeedOrder + n,
            [](const BallInfo* a, const BallInfo* b) { return a->speedSquared > b->speedSquared; });
  // Cuts the list short: with 3 balls and a count of 2, slot 2 becomes null and 2 is returned.
  // With a count of 5 the list already ends at slot 3, and the next line lowers count to 3.
  if (count >= 1 && count <= 510) BallSpeedOrder[count] = nullptr;
  if (count == 0 || count > n) count = n;
  return BallSpeedOrder;
}
