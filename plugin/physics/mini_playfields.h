// Mini-playfields: 48 boxes of the table whose content moves as one piece.
// A slot captures the host's bodies and the Bumper and Kicker positions inside
// its box, builds a placement matrix from its position, rotation and scale,
// turns ball gravity inside the box, gives balls an inertia impulse when the
// box accelerates and maps points through the box. The renderer redraws the
// box's display lists through the matrix (render/router/mini_playfield_draw.h); the
// script objects set boxes and placements. Host thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Newton.h"
#include "elements/host_memory.h"

constexpr int kMiniPlayfieldSlots = 48;

struct CapturedBody {
  const NewtonBody* body = nullptr;
  int32_t group = 0;  // the group when captured, later the group saved before a swap
  float matrix[16] = {};  // the body's matrix when captured
};

// A host element's stored position: where it was and where it lives (the
// element's handle plus the field's offset, so a retired element reads and
// writes nothing).
struct CapturedPoint {
  float x = 0, y = 0, z = 0, w = 1;
  hostview::Handle where = 0;
};

struct MiniPlayfieldCapture {
  float boxMin[3] = {}, boxMax[3] = {};  // physics coordinates
  float centre[3] = {};                  // pivot of rotation and scale
  float scale = 1.0f;
  float rotation[3] = {};  // about the table x, y, z axes, degrees
  float position[3] = {};  // of the pivot, physics coordinates
  int32_t active = 0;
  float M[16] = {};  // placement, column-major
  float N[16] = {};  // M with its height row negated (the mirrored pass)
  float R[16] = {};  // the rotation, transposed: R[4i+j] is row i, column j
  float history[3][16] = {};  // M at the last three steps, newest first
  double historyTime[3] = {};  // their times in 10 ms units
  float explicitMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  bool useExplicitMatrix = false;
  bool physicsMove = false;
  bool collidable = true;
  bool groupsSwapped = false;
  std::vector<CapturedBody> bodies;
  std::vector<CapturedPoint> points;
  bool bodiesMoved = false;

  // Restores moved bodies, empties both lists and captures what lies in the
  // box now.
  void Recapture();
  void RestoreBodies();
  void MoveBodies();
  // Around each real physics update.
  void PreUpdate();
  void PostUpdate();
  // Before the host iterates the world's bodies (PostUpdate follows it).
  void PreBodyIteration();
  // Bounds count as inside.
  bool Holds(const float p[3]) const;
  bool Flat(float limit) const;
  // Forgets everything captured without touching the bodies (their world may be gone).
  void Drop();
};

struct MiniPlayfieldState {
  int32_t rotationOrder = 0;  // 0..5: XYZ, XZY, YXZ, YZX, ZXY, ZYX
  float inertia = 100.0f;     // percent
  bool gravityOverride = false;
  float gravityAngle = 9.0f;
  float gravityRotation = 0.0f;
  float gravityScale = 1.0f;
  std::string name;
  MiniPlayfieldCapture capture;
  float drawMatrix[16] = {};
  float drawMatrix2[16] = {};
  bool drawClipFlag = true;
  int32_t drawFrame = -1;
  int32_t mapFrame = -1;
  int32_t transformFrame = -1;

  // M, N and R from the placement; moves the captured bodies when they move
  // physically.
  void BuildMatrix();
  // Once a frame: BuildMatrix and a history step when the animation clock moved.
  void UpdateTransform();
  std::string GetName() const { return name; }
};

// The slot at `index`, null outside 0..47.
MiniPlayfieldState* MiniPlayfieldAt(int index);
int MiniPlayfieldIndexOf(const MiniPlayfieldState* slot);

// The active slots in slot order, rebuilt once a frame by the frame gate.
extern std::vector<MiniPlayfieldState*> ActiveMiniPlayfields;
extern bool AnyMiniPlayfieldActive;
void RebuildActiveMiniPlayfields();
// The first active slot whose box holds `p`, or null.
MiniPlayfieldState* ActiveMiniPlayfieldHolding(const float p[3]);

// Milliseconds of the last animation pass (the script side writes it).
extern double MiniPlayfieldFrameTime;
// The millisecond clock of the body-iteration swap; tests replace it.
extern double (*MiniPlayfieldClockMs)();

// Values of the DEV page.
extern int MiniPlayfieldDevIndex;    // 0..47
extern int MiniPlayfieldDrawBoxes;   // 0 "No", 1 "Yes", 2 "Never"
extern bool MiniPlayfieldBoxFlash;
extern int MiniPlayfieldShowOrigin;  // 0 "Target", 1 "Orgin"

// Slot setters and getters; an index outside 0..47 is ignored (outputs stay
// untouched). Table coordinates unless said otherwise.
void SetMiniPlayfieldBox(int index, const float min[3], const float max[3], const float centre[3]);
void SetMiniPlayfieldMoveTarget(int index, const float position[3], float scale, const float rotation[3]);
void SetMiniPlayfieldMatrix(int index, const float* matrix16);
void SetMiniPlayfieldName(int index, const std::string& name);
// min, max in physics coordinates as stored, centre in table coordinates.
void GetMiniPlayfieldBox(int index, float min[3], float max[3], float centre[3]);
void GetMiniPlayfieldBoxInTable(int index, float min[3], float max[3], float centre[3]);
// Position (table), rotation (degrees), scale and a fifth value, always 0.
void GetMiniPlayfieldMoveTarget(int index, float position[3], float rotation[3], float* scale, float* unused);

// Table and physics coordinates on the open table.
void TableToPhysics(const float table[3], float physics[3]);
void PhysicsToTable(const float physics[3], float table[3]);

// The rotation of `order` for angles about the table axes (degrees), as a
// 3x3 row-major matrix in physics coordinates (column vectors).
void MiniPlayfieldRotation(int order, const float degrees[3], float q[9]);

// Physics hooks.
void MiniPlayfieldsPreUpdate();
void MiniPlayfieldsPostUpdate();
void MiniPlayfieldsPreBodyIteration();
// The gravity `force` of a ball at `position`, turned or replaced in place.
void TransformGravityByMiniPlayfield(dFloat* force, const dFloat* position, bool enable = true);
// The inertia impulse for a ball at `position`; false when none is due.
bool ComputeMiniPlayfieldImpulse(const dFloat* position, dFloat* impulse);

// Point queries. MapThroughContainingMiniPlayfield refreshes the slot's
// transform once a frame; false and unchanged when no box holds the point.
bool MapThroughContainingMiniPlayfield(dFloat* point);
// The slot holding `point` and its M (transform refreshed); none while the
// DEV page shows the boxes at their origin.
MiniPlayfieldState* FindMiniPlayfieldAt(float out[16], const float point[3]);
bool MiniPlayfieldTransformAt(const dFloat* position, dFloat transform[16]);
// A light position (x, y, z, w) moved with the box holding it, M as it stands.
void MapPointThroughMiniPlayfield(float position[4]);

// The captured bodies and points are forgotten (the bodies are not touched).
void ClearMiniPlayfieldCaptures();
// A ball's position (physics) and rotation matrix (no translation) from its
// record; false when the ball is gone.
bool MiniPlayfieldBallState(const NewtonBody* ball, float position[3], float matrix[16]);

// A new world: what the slots captured belongs to the old one and its
// elements, and the old table's boxes must not act on the new table; every
// capture is forgotten and every slot goes inactive.
void ResetMiniPlayfields();

// The per-frame animation of the script side and the DEV page's preview,
// which the frame gate runs once a frame; null until they are linked in.
extern void (*MiniPlayfieldAnimator)();
extern void (*MiniPlayfieldPreview)();
