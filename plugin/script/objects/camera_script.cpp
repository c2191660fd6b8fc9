// The Camera script object: the player's permission for the table script to
// drive the camera, the desktop and cabinet camera moves it then allows, and
// the keyframe sequences. The object validates and converts; camera control
// blends and plays.
#include <span>
#include <string>

#include "core/library_clock.h"
#include "hud/messages.h"
#include "script/bridge/fp_script.h"
#include "script/objects/script_classes.h"
#include "settings/arcade_mode.h"
#include "settings/host_player_settings.h"
#include "settings/settings.h"
#include "tracking/camera_control.h"
#include "tracking/camera_sequences.h"
#include "tracking/tracking_links.h"  // IsPluginViewActive
#include "tracking/view.h"

namespace {

constexpr double kPermissionTimeoutMs = 30000.0;

bool ScriptMayMoveCamera() { return LiveSettings.scriptCameraAllowed == 1; }

// Table coordinates (x across, y along, z up) to the camera frame.
void ToCameraFrame(float x, float y, float z, float out[3]) {
  out[0] = float(x - view::Cfg.tableWidth / 2);
  out[1] = z;
  out[2] = float(y - view::Cfg.tableLength / 2);
}

double Now() { return tracking::GetTimeMs(); }

// The player answered (or the request lapsed): the prompt may go.
void CloseRequest(Camera& c) {
  c.requestPending = false;
  hud::UnpinMessages();
}

}  // namespace

bool CameraScriptObjectExists() { return ScriptCamera != nullptr; }

void AnswerCameraPermission(int key) {
  Camera* c = ScriptCamera;
  if (!c || !c->requestPending) return;
  if (Now() - kPermissionTimeoutMs > c->requestTime) {
    CloseRequest(*c);
    return;
  }
  int answer = -1;
  if (key == g_FPScript->GetKeyCode(0))
    answer = 0;
  else if (key == g_FPScript->GetKeyCode(1))
    answer = 1;
  if (answer < 0) return;
  CloseRequest(*c);
  hud::ClearMessages();
  LiveSettings.scriptCameraAllowed = answer;
  SaveCommonSettings();
}

HRESULT Camera::get_Mode(INT* retval) {
  if (!retval) return E_POINTER;
  *retval = tracking::IsPluginViewActive() ? 2 : IsArcadeMode() ? 1 : 0;
  return S_OK;
}

HRESULT Camera::get_AspectRatio(FLOAT* retval) {
  if (!retval) return E_POINTER;
  const double w = double(uint32_t(HostScreenWidth)), h = double(uint32_t(HostScreenHeight));
  *retval = w > 0 ? float(h / w) : 0.0f;
  return S_OK;
}

HRESULT Camera::get_ScriptControl(VARIANT_BOOL* retval) {
  if (!retval) return E_POINTER;
  *retval = LiveSettings.scriptCameraAllowed != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// The player is always asked in desktop mode: a request without the prompt
// would let any right-flipper press grant control unknowingly, so the
// argument does not hide it.
HRESULT Camera::RequestForControl(VARIANT_BOOL) {
  INT mode = 0;
  get_Mode(&mode);
  if (mode != 0) {
    LiveSettings.scriptCameraAllowed = 1;
    return S_OK;
  }
  hud::UnpinMessages();
  hud::ClearMessages();
  const unsigned ms = unsigned(kPermissionTimeoutMs);
  hud::PushMessage(540, 330, 4.0f, false, ms, "#caaa#Permission for Game to take over camera control.#m0#");
  hud::PushMessage(50, 90, 7.0f, false, ms, "#cf00#Deny#l0#");
  hud::PushMessage(1030, 90, 7.0f, false, ms, "#c0f0#Allow#r0#");
  hud::PushMessage(50, 50, 3.0f, false, ms, "#cffff#Left Flipper#l0#");
  hud::PushMessage(1030, 50, 3.0f, false, ms, "#cffff#Right Flipper#r0#");
  hud::PinMessages();
  requestTime = Now();
  requestPending = true;
  return S_OK;
}

HRESULT Camera::DesktopSet(FLOAT eyeX, FLOAT eyeY, FLOAT eyeZ, FLOAT atX, FLOAT atY, FLOAT atZ, FLOAT fov,
                           FLOAT delay) {
  if (!ScriptMayMoveCamera()) return S_OK;
  float eye[3], at[3];
  ToCameraFrame(eyeX, eyeY, eyeZ, eye);
  ToCameraFrame(atX, atY, atZ, at);
  camctl::DesktopSet(false, eye, at, fov, double(delay), this);
  return S_OK;
}

HRESULT Camera::DesktopRelease(FLOAT delay) {
  if (ScriptMayMoveCamera()) camctl::RequestDesktopRelease(double(delay));
  return S_OK;
}

HRESULT Camera::DesktopSetLookAt(FLOAT eyeX, FLOAT eyeY, FLOAT eyeZ, FLOAT atX, FLOAT atY, FLOAT atZ, FLOAT fov,
                                 FLOAT delay) {
  if (!ScriptMayMoveCamera()) return S_OK;
  float eye[3], at[3];
  ToCameraFrame(eyeX, eyeY, eyeZ, eye);
  ToCameraFrame(atX, atY, atZ, at);
  camctl::DesktopSetLookAt(false, eye, at, fov, double(delay));
  return S_OK;
}

HRESULT Camera::CabinetSet(FLOAT tX, FLOAT tY, FLOAT tZ, FLOAT sX, FLOAT sY, FLOAT sZ, FLOAT rx, FLOAT ry,
                           FLOAT rz, FLOAT delay) {
  if (!ScriptMayMoveCamera()) return S_OK;
  const double d = delay < 1.0f ? 1.0 : double(delay);
  camctl::CabinetSet(CabinetCameraPose::FromScript(tX, tY, tZ, sX, sY, sZ, rx, ry, rz, d));
  return S_OK;
}

HRESULT Camera::CabinetRelease(FLOAT delay) {
  if (ScriptMayMoveCamera()) camctl::RequestCabinetRelease(double(delay));
  return S_OK;
}

// Building a sequence moves nothing and needs no permission; playing one
// moves the camera, so it is held to the same permission as the direct moves.
HRESULT Camera::DesktopSequenceBegin(INT seqId) {
  camseq::DesktopSequenceBegin(seqId);
  return S_OK;
}

HRESULT Camera::DesktopSequenceEnd() {
  camseq::DesktopSequenceEnd();
  return S_OK;
}

namespace {

// A keyframe left out for a value outside its column's range, told in the
// host's debug text as the other refused script values are.
void ReportRefusedKeyframe(const wchar_t* call, const char* const* names, std::span<const settings::Limits> limits,
                           const double* values, int column) {
  if (column < 0) return;
  const std::string name = names[column];  // ASCII
  const std::wstring wide(name.begin(), name.end());
  g_FPScript->AddDebugText(L"**ERR: %ls: %ls %g is outside %g to %g: keyframe left out.", call, wide.c_str(),
                           values[column], limits[column].low, limits[column].high);
}

}  // namespace

HRESULT Camera::DesktopSequenceAddEntry(FLOAT eyeX, FLOAT eyeY, FLOAT eyeZ, FLOAT atX, FLOAT atY, FLOAT atZ,
                                        FLOAT fov, FLOAT delay) {
  const double values[8] = {eyeX, eyeY, eyeZ, atX, atY, atZ, fov, delay};
  ReportRefusedKeyframe(L"DesktopSequenceAddEntry", camseq::kDesktopColumns, settings::limits::kDesktopKeyframe, values,
                        camseq::DesktopSequenceAddEntry(eyeX, eyeY, eyeZ, atX, atY, atZ, fov, delay));
  return S_OK;
}

HRESULT Camera::DesktopSequencePlay(INT seqId, VARIANT_BOOL Loop) {
  if (ScriptMayMoveCamera()) camseq::DesktopSequencePlay(seqId, Loop != 0);
  return S_OK;
}

HRESULT Camera::CabinetSequenceBegin(INT seqId) {
  camseq::CabinetSequenceBegin(seqId);
  return S_OK;
}

HRESULT Camera::CabinetSequenceEnd() {
  camseq::CabinetSequenceEnd();
  return S_OK;
}

HRESULT Camera::CabinetSequenceAddEntry(FLOAT tX, FLOAT tY, FLOAT tZ, FLOAT sX, FLOAT sY, FLOAT sZ, FLOAT rx,
                                        FLOAT ry, FLOAT rz, FLOAT delay) {
  const double values[10] = {tX, tY, tZ, sX, sY, sZ, rx, ry, rz, delay};
  ReportRefusedKeyframe(L"CabinetSequenceAddEntry", camseq::kCabinetColumns, settings::limits::kCabinetKeyframe, values,
                        camseq::CabinetSequenceAddEntry(tX, tY, tZ, sX, sY, sZ, rx, ry, rz, delay));
  return S_OK;
}

HRESULT Camera::CabinetSequencePlay(INT seqId, VARIANT_BOOL Loop) {
  if (ScriptMayMoveCamera()) camseq::CabinetSequencePlay(seqId, Loop != 0);
  return S_OK;
}
