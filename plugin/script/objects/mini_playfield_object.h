// The MiniPlayfield script object: a table script's handle on one
// mini-playfield slot (physics/mini_playfields.h). It keeps the targets of the
// next move (position, rotation, scale, time and one easing curve for each)
// and, once a frame, eases the slot's placement toward them or makes the box
// follow a ball. Made by xJIX.CreateMiniPlayfield and by the slot operations
// of the DEV page; lives until the game's script objects are deleted.
#pragma once
#include "script/objects/script_object.h"

class BallInfo;

class MiniPlayfield final : public ListedObject<MiniPlayfield, IMiniPlayfield>, public CPutCallback {
 public:
  // A position and a rotation as the script left them (a rounded position
  // reads with two decimals).
  struct Pose {
    float position[3] = {0, 0, 0};
    bool rounding = true;
    float rotation[3] = {0, 0, 0};
  };

  explicit MiniPlayfield(int index = 0);

  int index;
  BallInfo* trackedBall = nullptr;  // one reference held while tracked
  bool traceBallRotation = false;
  Vec3DRW position;  // target, table coordinates
  Vec3DRW rotation;  // target, degrees
  float scale = 0;
  float currentScale = 0;
  float time = 0;  // seconds of the next move
  int easingPosition = 0, easingRotation = 0, easingScale = 0;
  Pose start;
  float startScale = 0;
  double startTime = 0;  // ms; 0: no move runs
  Pose end;
  float endScale = 0;
  double endTime = 0;
  bool gravityOverride = false;
  float gravityAngle = 9.0f, gravityRotation = 0.0f, gravityScale = 1.0f;

  void OnPut(IDispatch*) override { StartMove(); }
  void RestoreTargets();
  void StartMove();
  // time 0, the three easings 0, no ball tracked.
  void ResetMove();
  void SetTrackedBall(BallInfo* ball);
  void SetName(const wchar_t* name);
  // One frame of the move (or of following the ball) at `now` ms.
  void Animate(double now);

  HRESULT STDMETHODCALLTYPE get_Position(IVec3DRW** retval) override;
  HRESULT STDMETHODCALLTYPE get_Rotation(IVec3DRW** retval) override;
  HRESULT STDMETHODCALLTYPE get_scale(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_scale(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_Time(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_Time(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE MoveTo(FLOAT X, FLOAT Y, FLOAT Z, FLOAT RotX, FLOAT RotY, FLOAT RotZ, FLOAT scale,
                                   FLOAT Time) override;
  HRESULT STDMETHODCALLTYPE put_Easing(INT value) override;
  HRESULT STDMETHODCALLTYPE put_EasingPosition(INT value) override;
  HRESULT STDMETHODCALLTYPE put_EasingRotation(INT value) override;
  HRESULT STDMETHODCALLTYPE put_EasingScale(INT value) override;
  HRESULT STDMETHODCALLTYPE get_TargetPosition(IVec3DRW** retval) override;
  HRESULT STDMETHODCALLTYPE get_TargetRotation(IVec3DRW** retval) override;
  HRESULT STDMETHODCALLTYPE get_TargetScale(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE get_CurrentPosition(IVec3DRW** retval) override;
  HRESULT STDMETHODCALLTYPE get_CurrentRotation(IVec3DRW** retval) override;
  HRESULT STDMETHODCALLTYPE get_CurrentScale(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_RotationOrder(INT value) override;
  // Only JIX's own ball objects are tracked; anything else stops tracking.
  HRESULT STDMETHODCALLTYPE put_TrackedBall(IDispatch* value) override;
  HRESULT STDMETHODCALLTYPE get_TrackedBall(IBallInfo** retval) override;
  HRESULT STDMETHODCALLTYPE get_TrackedBallExist(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE TrackedBallStop() override;
  HRESULT STDMETHODCALLTYPE put_Inertia(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE put_TraceBallRotation(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE put_GravityAngle(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_GravityAngle(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_GravityRotation(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_GravityRotation(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE put_GravityScale(FLOAT value) override;
  HRESULT STDMETHODCALLTYPE get_GravityScale(FLOAT* retval) override;
  HRESULT STDMETHODCALLTYPE SetGravity(FLOAT angle, FLOAT Rotation, FLOAT scale) override;
  HRESULT STDMETHODCALLTYPE put_Collidable(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Collidable(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE put_PhysicsMove(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_PhysicsMove(VARIANT_BOOL* retval) override;
  HRESULT STDMETHODCALLTYPE Update(FLOAT minX, FLOAT maxX, FLOAT minY, FLOAT maxY, FLOAT minZ, FLOAT maxZ,
                                   FLOAT cenX, FLOAT cenY, FLOAT cenZ) override;

 private:
  ~MiniPlayfield() override;
  // The ball's position (table) and rotation matrix; false when it is gone.
  bool TrackedBallState(float position[3], float matrix[16]);
  void FollowBall(float position[3]);
};

// Angles to -179.99..180, two decimals (-180 gives 180, 190 gives -170).
void NormalizeAngles(float angles[3]);

// The DEV page's operations by slot index (0..47; others do nothing and give
// null or zeros). The object of an index is the first in list order.
MiniPlayfield* FindOrCreateMiniPlayfield(int index);
void MoveMiniPlayfield(int index, float x, float y, float z, float rx, float ry, float rz, float scale,
                       float time);
void GetMiniPlayfieldEasing(int index, int* position, int* rotation, int* scale, float* time);
void SetMiniPlayfieldEasing(int index, int position, int rotation, int scale, float time);

// Once a frame (the mini-playfields' frame gate calls it).
void AnimateMiniPlayfields();
