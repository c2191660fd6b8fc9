// Camera control: two per-frame state machines that take the camera from the
// host and move it. The desktop machine drives a look-at camera (eye, target,
// field of view) in place of the host's; the cabinet machine moves the
// translation, scale and rotation of the head-tracked view. Both blend
// linearly to targets, play keyframe sequences with cubic Hermite
// interpolation and give the camera back on request. Host threads only, no
// lock: requests are only looked at by the next update.
#pragma once
#include <cstddef>
#include <vector>

#include "settings/camera_preset.h"

// One entry of a desktop sequence (table order: x across, y along, z up) and
// also an absolute camera-table row. delay: milliseconds of the segment that
// ends here.
struct DesktopKeyframe {
  float eyeX, eyeY, eyeZ, atX, atY, atZ, fov, delay;
};
static_assert(sizeof(DesktopKeyframe) == 32);

// One entry of a cabinet sequence: translation, scale, rotation (degrees),
// delay (ms) and a point carried along.
struct CabinetKeyframe {
  double tX, tY, tZ, sX, sY, sZ, rX, rY, rZ, delay, pX, pY, pZ;
};
static_assert(sizeof(CabinetKeyframe) == 104);

// A desktop camera state: eye and target in world axes, vertical field of
// view in degrees, and the blend time when it is a blend target. The first
// four floats stand in for the host's light position while a pose is in use.
struct DesktopCameraPose {
  float eye[3];
  float at[3];
  float fov;
  double delay;

  // World axes measured from the table's corner: eye = (x, z, y).
  static DesktopCameraPose FromKeyframe(const DesktopKeyframe& k);
  // Moves a corner-based pose to the table's centre.
  DesktopCameraPose ToWorld(double width, double length) const;
};
static_assert(sizeof(DesktopCameraPose) == 40);

// Quaternion (x, y, z, w) from Euler angles in degrees, and back, with the
// conventions of glm's quat(vec3) and pitch/yaw/roll.
void QuatFromEuler(double rx, double ry, double rz, float q[4]);
void EulerFromQuat(const float q[4], double angles[3]);

struct CabinetCameraPose {
  CabinetKeyframe k;
  float q[4];  // x, y, z, w

  // Translation 0, scale 1, rotation 0, delay 100, point (0, 500, 650).
  CabinetCameraPose();
  static CabinetCameraPose FromKeyframe(const CabinetKeyframe& k);
  // The ten script values (point 0).
  static CabinetCameraPose FromScript(double tX, double tY, double tZ, double sX, double sY, double sZ,
                                      double rX, double rY, double rZ, double delay);
  // Recomputes the angles from the quaternion.
  void ToEuler();
};

namespace camctl {

// Seams to the HUD's message queue; null links do nothing.
struct Links {
  void (*clearMessages)() = nullptr;
  void (*pushMessage)(int x, int y, float size, bool shadow, unsigned milliseconds, const char* text) = nullptr;
};
extern Links links;

// GL calls the pose makes outside the host's own interceptions.
struct GlCalls {
  void (*PopMatrix)();
  void (*PushMatrix)();
};
extern GlCalls Gl;

// The text shown when F11 is pressed twice.
inline constexpr const char* kLockMessage = "#cfff#Camera Lock#m0#";

enum Request { kNone = 0, kRelease = 1, kPresetMove = 2, kReturnToHost = 3, kScriptMove = 4, kSequence = 5 };

struct DesktopTarget {
  DesktopCameraPose main{};
  DesktopCameraPose lookAt{};
};

// What both machines keep: the pose shown and the blend's ends, the pending
// request, who holds the camera (0 the script or a sequence, 1 a preset, 2
// the host or the settings) and the sequence asked for and playing.
template <class Pose, class Key>
struct MachineState {
  Pose current{}, from{}, to{};
  double blendStart = 0, requestTime = 0, requestDelay = 333;
  int lastKey = 0;
  bool lock = false;
  int state = 0, request = 0, baseOwner = 2, savedBase = 2;
  bool loop = false;
  const std::vector<Key>* requested = nullptr;
  const std::vector<Key>* active = nullptr;
  double total = 0;
};

struct DesktopState : MachineState<DesktopCameraPose, DesktopKeyframe> {
  DesktopTarget script{}, preset{};
  DesktopCameraPose host{};
  bool tabHeld = false, tabSwitched = false;
  bool lockApplied = false;
};
extern DesktopState Desktop;

struct CabinetState : MachineState<CabinetCameraPose, CabinetKeyframe> {
  CabinetCameraPose scriptMain{}, scriptLookAt{};
  CabinetCameraPose base{};  // the settings' pose
};
extern CabinetState Cabinet;

// ---- desktop machine ----
// Advances once per 3D frame; returns hostParams in state 0, else the
// current pose's floats.
const float* Update(const float* hostParams);
// The host's own camera from the GL matrices.
void ReadHostCamera(DesktopCameraPose& out);
// The host camera from given matrices (column-major).
void HostCameraFromMatrices(const float projection[16], const float modelview[16], DesktopCameraPose& out);
// Loads the pose into GL (modelview and the projection's field of view).
void ApplyPose(const DesktopCameraPose& pose);
// The modelview of a pose: a quarter-turn screen rotation after the look-at.
void PoseViewMatrix(const DesktopCameraPose& pose, int quarterTurns, float out[16]);

// eye and at in world axes. Returns the lock (false for a preset).
bool DesktopSet(bool preset, const float eye[3], const float at[3], float fov, double delay, const void* caller);
void DesktopSetLookAt(bool preset, const float eye[3], const float at[3], float fov, double delay);
void DesktopSequencePlay(const std::vector<DesktopKeyframe>* sequence, bool loop);
void OnCameraKey(int key, double delayMs);
// Release (request 1) over delayMs: scripts and menus.
void RequestDesktopRelease(double delayMs);
// Back to the host's own camera now (the preset key's host entry).
void ReturnToHostCamera(double delayMs);
void GoToPreset(const CameraPreset& preset);
void GoToPercentRow(const CameraPreset& row);
void GoToTableRow(const DesktopKeyframe& row);
void CaptureToRow(DesktopKeyframe& row);
void CaptureToPercentRow(CameraPreset& row, bool zeroOffsets);
void ResetDesktopCamera();

// ---- cabinet machine ----
// Advances once per frame; writes translation, scale and rotation (degrees)
// into pose unless the machine is idle.
void UpdateCabinet(double pose[9]);
void CabinetGoTo(const CabinetKeyframe& keyframe);
// The script's CabinetSet: both script poses, request 4.
void CabinetSet(const CabinetCameraPose& pose);
void RequestCabinetRelease(double delayMs);
void PlayCabinetSequence(const std::vector<CabinetKeyframe>* sequence, bool loop);
void ResetCabinetCamera();
// The current cabinet pose as a keyframe (what the editor captures).
const CabinetKeyframe& CurrentCabinetKeyframe();

// ---- maths ----
// Cubic Hermite basis at u.
void HermiteBasis(float u, float h[4]);
// The tangent rule: (A - C) * (useA ? A.delay : B.delay) / max(1, A.delay + B.delay).
DesktopCameraPose HermiteTangent(const DesktopCameraPose& a, const DesktopCameraPose& b,
                                 const DesktopCameraPose& c, bool useA);
// Spherical interpolation of unit quaternions along the shorter arc; a zero
// input counts as the identity and the result is normalised.
void SlerpQuat(const float a[4], const float b[4], float t, float out[4]);

}  // namespace camctl

// Set while the table script has the host look at the backbox; counts as a
// held Tab key.
extern bool LookAtBackboxActive;
