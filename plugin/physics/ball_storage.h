// Records of the host's Newton bodies: every body that gets a material group
// gets one, balls (group 2) from a pool of 250, other bodies from a pool of
// 10,000. Searched by position, sorted by speed and refreshed after every
// physics step; also the lists the body interceptions keep while the host
// builds a table (created bodies, recognised flippers, ball joints) and the
// ball values scripts may change. Host thread only.
#pragma once
#include <vector>

#include "Newton.h"

constexpr int kBallGroup = 2;
constexpr int kBallPoolSize = 250;
constexpr int kObjectPoolSize = 10000;
constexpr int kBallSpeedOrderSize = 513;
// The radius and mass the host gives every ball.
constexpr float kHostBallRadius = 13.5f;
constexpr float kHostBallMass = 18.0f;

// One body as JIX sees it. Matrices in Newton's layout: axes in elements
// 0-2, 4-6, 8-10, position in 12-14.
struct NewtonObjectInfo {
  float contactMatrix[16] = {};  // the ball's matrix at its last contact
  float position[3] = {};        // translation of the last read matrix
  float velocity[3] = {};
  float angles[3] = {};          // Euler angles in degrees, each in [0, 360)
  float bodyMatrix[16] = {};     // as last refreshed
  int extInt[3] = {};            // script slots
  float extFloat[3] = {};
  int timerStamp[3] = {-1, -1, -1};  // ticks at which script timers started; -1 stopped
  float speedSquared = 0;            // written by SortBallsBySpeed

  virtual int GetMaterialGroup() = 0;
  // Refreshes position, velocity and angles at most once per tick; false
  // when they were already refreshed in this tick.
  virtual bool UpdateAngles() = 0;
  virtual const NewtonBody* GetBody() = 0;
  virtual int GetAnglesTick() = 0;

 protected:
  ~NewtonObjectInfo() = default;
};

class BallInfoStorage {
 public:
  struct BallInfo final : NewtonObjectInfo {
    const NewtonBody* body = nullptr;  // null while free
    BallInfo* next = nullptr;          // free or in-use list
    int poolIndex = 0;                 // 1-based, fixed
    int anglesTick = 0;

    int GetMaterialGroup() override;
    bool UpdateAngles() override;
    const NewtonBody* GetBody() override { return body; }
    int GetAnglesTick() override;
    // Body matrix, velocity and position read from Newton.
    void Refresh();
  };

  explicit BallInfoStorage(int n);
  BallInfoStorage(const BallInfoStorage&) = delete;
  BallInfoStorage& operator=(const BallInfoStorage&) = delete;

  // The free-list head for `body`, or null when the pool is empty.
  BallInfo* Acquire(const NewtonBody* body);
  // Returns every in-use record of `body` to the free list; the number returned.
  int Release(const NewtonBody* body);
  // The in-use record of `body`, or null.
  BallInfo* Find(const NewtonBody* body) const;
  // Everything back on the free list in index order.
  void Reset();

  BallInfo* InUse() const { return inUse_; }  // newest first
  int Count() const { return count_; }
  int Capacity() const { return capacity_; }

 private:
  int capacity_ = 0;
  std::vector<BallInfo> records_;  // empty until the first Acquire
  BallInfo* inUse_ = nullptr;
  BallInfo* free_ = nullptr;
  int count_ = 0;
};
using BallInfo = BallInfoStorage::BallInfo;

extern BallInfoStorage BallPool;    // ball bodies
extern BallInfoStorage ObjectPool;  // every other body

// ---- ball values set by scripts ----------------------------------------------
struct CustomBallSettingsRecord {
  float radius = kHostBallRadius;
  float mass = kHostBallMass;
  float newBallOpacity = 1.0f;
  float speedLimit = 1300.0f;  // a limit of 1000 or less is off
  bool radiusOverride = false;  // stay set until unload
  bool massOverride = false;
  const NewtonCollision* ballCollision = nullptr;  // made by the radius replacement
  const NewtonBody* ballBody = nullptr;            // the last body made from it
};
extern CustomBallSettingsRecord CustomBallSettings;

// ---- what the body interceptions keep --------------------------------------------
// Every body the host created, in creation order.
extern std::vector<const NewtonBody*> CreatedBodyList;
// One record per recognised flipper: base and tip radius, their distance.
struct FlipperShape {
  float r1, r2, d;
  const NewtonBody* body;
};
extern std::vector<FlipperShape> FlipperShapeList;
// The host's 1-DOF joints on balls, in creation order: the balls in play.
struct BallJoint {
  const NewtonJoint* joint;
  const NewtonBody* ball;
};
class BallJointListType {
 public:
  void Add(const NewtonJoint* joint, const NewtonBody* ball) { list_.push_back({joint, ball}); }
  bool Remove(const NewtonJoint* joint);
  bool Contains(const NewtonBody* ball) const;
  const NewtonBody* BallOf(const NewtonJoint* joint) const;
  // The ball whose matrix translation lies closest to `point` (first of equals).
  const NewtonBody* FindClosest(const float* point) const;
  void Clear() { list_.clear(); }
  const std::vector<BallJoint>& Entries() const { return list_; }

 private:
  std::vector<BallJoint> list_;
};
extern BallJointListType BallJointList;

// ---- operations ----------------------------------------------------------------------
// Returns the ball records of `body` to the ball pool.
void ReleaseBallByBody(const NewtonBody* body);
// Returns the other-body records of `body`, so that no record outlives its body.
void ReleaseObjectByBody(const NewtonBody* body);
// Game end: both pools, the lists above, the flipper records and the custom
// ball values (not the override flags nor the speed limit).
void ResetBallStorage();
// After every real update: matrix, velocity and position of every ball.
void RefreshBallStates();
// The ball record's state; found false (and nothing else written) without one.
void GetBallState(const NewtonBody* body, float* position, float* velocity, float* matrix, bool* found, int* tick);
const NewtonBody* FindClosestBallBody(float x, float y, float z);
BallInfo* FindClosestBallInfo(float x, float y, float z);
// The closest non-ball body, of material group `group` when it is 0 or more.
BallInfo* FindClosestObjectInfo(int group, float x, float y, float z);
// Balls by descending speed, null-terminated; `count` in: how many are wanted
// (0 all), out: how many were stored when it was 0 or larger than that.
BallInfo** SortBallsBySpeed(int& count);
extern BallInfo* BallSpeedOrder[kBallSpeedOrderSize];

// Euler angles (degrees, each in [0, 360)) of a Newton matrix's rotation.
void MatrixToAngles(const float* m, float* angles);
